/*
 * Assigns one operand to another and moves an operand one step along its path, using the base's
 * setters for type, mode, entry and fixed offset.
 */
#include "bo/bf/bf_operand.h"

StASMBfOperand& StASMBfOperand::operator=(const StASMBfOperand& other) {
  if (this == &other) return *this;
  setTypeAndMode(other.getOperandType(), other.getMachMode());
  setID(other.getID());
  setFixOff(other.getFixOff());
  // A new member must be added to this list by hand; the defaulted copy constructor takes it
  // automatically.
  m_root = other.m_root;
  m_instID = other.m_instID;
  m_current = other.m_current;
  m_typeRef = other.m_typeRef;
  m_adrOffset = other.m_adrOffset;
  m_min = other.m_min;
  m_act = other.m_act;
  m_max = other.m_max;
  m_valueFlag = other.m_valueFlag;
  m_path = other.m_path;
  return *this;
}

void StASMBfOperand::step(StTypeID type, StSymbEntryID entry, LONG nodes) {
  setTypeAndMode(type, kMachMode);
  setID(entry);
  // Offsets wrap like the address words they become instead of overflowing.
  setFixOff(static_cast<LONG>(static_cast<DWORD>(getFixOff()) + static_cast<DWORD>(nodes)));
  m_adrOffset = static_cast<LONG>(static_cast<DWORD>(m_adrOffset) + static_cast<DWORD>(nodes));
}
