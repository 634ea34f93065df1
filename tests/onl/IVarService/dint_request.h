// A 32-bit variable of an object at an offset, as the engine describes it, and
// the one value of its read request: what the tests of the back-end's
// asynchronous starts ask for.
#pragma once

#include "base/st/stsymtab/st_typeword.h"
#include "onl/IVarService/sym_access.h"
#include "onl/YDBservice/upp_deb_data.h"

namespace sytest {

inline SyAddrDescr dintAt(WORD object, DWORD address) {
  constexpr DWORD kAreaKind = 0;
  SyAddrDescr addr;
  addr.valClass = ST_VC_DINT;
  addr.objNumber = object;
  addr.word5 = kAreaKind;
  addr.word4 = object;
  addr.address = address;
  return addr;
}

inline MCVarVariantList oneDint() {
  MCVarVariantList list;
  list.emplace_back(Upp_DataVariant::kInt32, 0);
  return list;
}

} // namespace sytest
