/*
 * Carries out the ownership of OperandEntryAuto: the base fields are copied as plain pointers,
 * then an owned operand is replaced by a clone so that source and copy do not delete the same one.
 */
#include "base/st/symacc/table/sy_operand_entry.h"

OperandEntryAuto::OperandEntryAuto(const OperandEntryAuto& other) : OperandEntry(other), m_owner(other.m_owner) {
  if (other.isOwner() && other.getOperand() != nullptr) setOperand(other.getOperand()->clone().release());
}

OperandEntryAuto& OperandEntryAuto::operator=(const OperandEntryAuto& other) {
  // Without this test the operand would be deleted before it could be cloned.
  if (this == &other) return *this;
  deleteOwned();
  OperandEntry::operator=(other);
  m_owner = other.m_owner;
  if (other.isOwner() && other.getOperand() != nullptr) setOperand(other.getOperand()->clone().release());
  return *this;
}

OperandEntryAuto::~OperandEntryAuto() { deleteOwned(); }

void OperandEntryAuto::reset(StASMOperandPtr operand, LONG stabNo) {
  deleteOwned();
  // Assigning a fresh entry also clears the resolved flag and the table pointers.
  OperandEntry::operator=(OperandEntry(operand.release(), stabNo));
  m_owner = 1;
}

void OperandEntryAuto::deleteOwned() {
  // Operand destructors do not throw (they are noexcept), so nothing is left to catch here.
  if (isOwner()) StASMOperandPtr owned(getOperand());
  setOperand(nullptr);
}
