/*
 * Creates the configuration's value classes for the constant table, removes values without
 * touching borrowed members, and writes the values of a CID list to a telegram through
 * writeConstToTel.
 */
#include "bo/bf/bf_const_val_table.h"

#include "bo/bf/bf_const_val.h"

StConstantValPtr CBfConstValTable::createConstOfClass(LONG constClass) const {
  switch (constClass) {
    case ST_CONST_STD: return std::make_unique<CBfStdConstantVal>();
    case ST_CONST_STRUCT: return std::make_unique<CBfStructConstantVal>();
    case ST_CONST_STRING: return std::make_unique<CBfStringConstantVal>();
    default: return nullptr;
  }
}

StConstEntryID CBfConstValTable::insertConstVal(StConstantValPtr value) {
  if (value == nullptr) return StConstEntryID::invalid;
  return insert(value);
}

LONG CBfConstValTable::removeConstVal(StConstEntryID id) {
  StConstantVal* value = findConstVal(id);
  if (value == nullptr) return NOT_FOUND;
  // Only a borrowing structure is emptied beforehand; on an owning one releaseMembers would delete
  // the elements.
  if (auto* structure = dynamic_cast<CBfStructConstantVal*>(value); structure != nullptr && structure->borrowsMembers()) {
    structure->releaseMembers();
  }
  return remove(id);
}

LONG CBfConstValTable::writeToTel(const std::list<StConstEntryID>& ids, FsBootTel& tel, size_t* failedAt) const {
  size_t position = 0;
  for (StConstEntryID id : ids) {
    const StConstantVal* value = findConstVal(id);
    if (value == nullptr || writeConstToTel(*value, tel) != 0) {
      // Positions count from 0: if the second of three CIDs has no value, failedAt receives 1. It
      // is not written on success, and values appended before the failure remain in the telegram.
      if (failedAt != nullptr) *failedAt = position;
      return TEL_INCOMPLETE;
    }
    ++position;
  }
  return TEL_WRITTEN;
}

void CBfConstValTable::dump(std::ostream& os) const {
  os << " " << size() << "\n";
  for (const auto& [id, value] : constants()) {
    os << id.value() << " ";
    if (value != nullptr) {
      value->dump(os);
    } else {
      os << "NULL";
    }
    os << "\n";
  }
}
