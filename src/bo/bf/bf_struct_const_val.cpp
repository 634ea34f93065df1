/*
 * Copies, assigns and prints a structure value that only points at its members. Copies are
 * shallow: a clone shares the member values, but setMember on one leaves the other's list alone.
 */
#include "bo/bf/bf_struct_const_val.h"

#include "base/fs/fs_defs.h"

StConstantValPtr CBfStructConstantVal::cloneShared(bool shared) const {
  auto copy = std::make_unique<CBfStructConstantVal>(m_type, m_members);
  copy->setShared(shared);
  return copy;
}

StConstantValPtr CBfStructConstantVal::clone() const { return cloneShared(isShared()); }

LONG CBfStructConstantVal::assign(const StConstantVal* other) {
  const auto* source = dynamic_cast<const CBfStructConstantVal*>(other);
  // The cast also gives null for a null other, so that is refused in the same way.
  if (source == nullptr) return 1;
  m_type = source->m_type;
  m_members = source->m_members;
  return 0;
}

StConstantVal* CBfStructConstantVal::getElement(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= m_members.size()) return nullptr;
  return m_members[static_cast<size_t>(index)];
}

bool CBfStructConstantVal::setMember(size_t index, StConstantVal* member) {
  if (index >= m_members.size()) return false;
  m_members[index] = member;
  return true;
}

// The members are values of the table under CIDs of their own; the structure stores none.
void CBfStructConstantVal::writeValue(FsSecCl& /*s*/) const {}

void CBfStructConstantVal::readValue(FsSecCl& s) { s.setBadDataError(); }

void CBfStructConstantVal::printLiteral(std::ostream& os) const {
  os << "(";
  for (size_t i = 0; i < m_members.size(); ++i) {
    if (i > 0) os << ",";
    // A null member keeps its comma, so 1, null and 3 print as "(1,,3)".
    if (m_members[i] != nullptr) m_members[i]->printLiteral(os);
  }
  os << ")";
}
