#include "bo/bf/bf_symb_table.h"

#include "base/st/stsymtab/st_entry.h"

LONG CBfSymbTable::getSymbAddress(StSymbEntryID sid) const {
  const StSyBaseSymbEntry* entry = findEntry(sid);
  return entry == nullptr ? BF_NO_ADDRESS : entry->getAddress();
}

bool CBfSymbTable::isInScope(StSymbEntryID sid, StRangeID vr, StRangeID nr) const {
  const StSyBaseSymbEntry* entry = findEntry(sid);
  return entry != nullptr && entry->getVR() == vr && entry->getNR() == nr;
}

StSymbEntryID CBfSymbTable::findName(std::string_view name, StRangeID vr, StRangeID nr) const {
  return getEntryIDByName(name, vr, nr);
}

StConstEntryID CBfSymbTable::getInitValCID(StSymbEntryID sid) const {
  const StSyBaseSymbEntry* entry = findEntry(sid);
  return entry == nullptr ? StConstEntryID::invalid : entry->getInitCID();
}
