/*
 * Answers lookups on the compiled table, where a miss is a plain result: null, the invalid ID or
 * false.
 */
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

bool SyStSymbTable::getMemberRange(StSymbEntryID id, StRangeID& vr, StRangeID& nr) const {
  const StSyBaseSymbEntry* entry = findEntry(id);
  if (entry == nullptr) return false;
  const StRangeID membNR = entry->getMembNRange();
  // A member range equal to the entry's own range does not count as one; vr and nr then stay
  // untouched.
  if (!membNR.isValid() || membNR == entry->getNR()) return false;
  vr = entry->getMembVRange();
  nr = membNR;
  return true;
}
