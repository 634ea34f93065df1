// A 32-bit variable of an object at an offset, as the engine describes it, and
// the one value of its read request: what the tests of the back-end's
// asynchronous starts ask for.
#pragma once

#include <gtest/gtest.h>

#include "base/st/stsymtab/st_typeword.h"
#include "onl/IVarService/sym_access.h"
#include "onl/YDBservice/upp_deb_data.h"
#include "platform/taskmem.h"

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

// A cyclic read of the object's variable at the address, created and started on its own
// through the collection-job path (the server then holds the job); its replies go to decode.
inline void startOwnJob(IUnknown* online, SyAddrDescr addr, DWORD period, DWORD job, IMC_YDBDecode* decode) {
  SymAccess access(online);
  DWORD created = job;
  DWORD ret = 0xDEAD;
  ASSERT_EQ(access.getASynchValOnlineCreate(addr, oneDint(), period, 0, &created, 1, 1, &ret), S_OK);
  ASSERT_EQ(ret, 0u);
  OnlStartResult started;
  started.rtService = job;
  CJEntry entry{};
  VariantInit(&entry.value);
  ASSERT_EQ(access.getASynchValOnlineStart(period, decode, nullptr, 0, started, entry, &ret), S_OK);
  VariantClear(&entry.value);
  CoTaskMemFree(entry.pRqEntries);
  ASSERT_EQ(ret, 0u);
}

} // namespace sytest
