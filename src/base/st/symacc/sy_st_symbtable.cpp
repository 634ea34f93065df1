#include "base/st/symacc/sy_st_symbtable.h"

#include "base/st/stsymtab/st_entry.h"

StConstantVal* SyStSymbTable::getConstVal(StConstEntryID id) const {
  if (!id.isValid()) return nullptr;
  return getConstant(id);
}

StSymbEntryID SyStSymbTable::getTypeRefID(StSymbEntryID id) const {
  const StSyBaseSymbEntry* entry = findEntry(id);
  return entry == nullptr ? StSymbEntryID::invalid : entry->getTypeRef();
}
