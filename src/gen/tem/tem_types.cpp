#include "gen/tem/tem_types.h"

#include <new>

#include "bo/bf/bf_sid_number.h"
#include "co/trace/trace.h"

template <WORD kMajor, WORD kMinor>
std::unique_ptr<CBfBootFktInst> CTOTemInstBase<kMajor, kMinor>::createBfInst(const CBfInstID& id) {
  // No generated boot-function class is built here, so every structure type is one the
  // version has no class for.
  TraceCtx ctx(__FILE__, "CTOTemInstBase::createBfInst");
  traceAt(ctx, TRACE_ERROR, __LINE__, "No class for ID(%i, %i)", sidNumber(id.getSID()), static_cast<int>(id.getIndex()));
  return CBfBootFktInstCont::createBfInst(id);
}

template class CTOTemInstBase<2, 1>;
template class CTOTemInstBase<3, 0>;
template class CTOTemInstBase<3, 1>;
template class CTOTemInstBase<3, 2>;

namespace {

template <class Type>
std::unique_ptr<BaseObjectType> createTypeBase(const TOFileMap& fileMap) {
  return std::unique_ptr<BaseObjectType>(new (std::nothrow) Type(fileMap));
}

}  // namespace

std::unique_ptr<BaseObjectType> createCTOTem_v2_1TypeBase(const TOFileMap& fileMap) {
  return createTypeBase<CTOTem_v2_1TypeBase>(fileMap);
}
std::unique_ptr<BaseObjectType> createCTOTem_v3_0TypeBase(const TOFileMap& fileMap) {
  return createTypeBase<CTOTem_v3_0TypeBase>(fileMap);
}
std::unique_ptr<BaseObjectType> createCTOTem_v3_1TypeBase(const TOFileMap& fileMap) {
  return createTypeBase<CTOTem_v3_1TypeBase>(fileMap);
}
std::unique_ptr<BaseObjectType> createCTOTem_v3_2TypeBase(const TOFileMap& fileMap) {
  return createTypeBase<CTOTem_v3_2TypeBase>(fileMap);
}
