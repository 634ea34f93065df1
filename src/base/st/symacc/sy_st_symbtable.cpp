#include "base/st/symacc/sy_st_symbtable.h"

StConstantVal* SyStSymbTable::getConstVal(StConstEntryID id) const {
  if (!id.isValid()) return nullptr;
  return getConstant(id);
}
