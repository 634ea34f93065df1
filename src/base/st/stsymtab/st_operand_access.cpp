/*
 * Implements copying and printing for operands that are built from two other operands. A clone
 * goes through the copy constructor, which clones both parts, so original and copy can be changed
 * or destroyed independently. Either part may be null, for instance after a take call, and then
 * stays null in the copy and prints as a bare label.
 */
#include "base/st/stsymtab/st_operand_access.h"

namespace {
// " <label>" and the operand's dump when there is one.
void dumpPart(std::ostream& os, const char* label, const StASMOperand* op) {
  os << label;
  if (op) op->dump(os);
}
}  // namespace

StASMBitAccessOperand::StASMBitAccessOperand(StASMOperandPtr baseOp, StASMOperandPtr bitOp)
    : StASMOperand(StTypeID::invalid, ST_VC_NONE), m_base(std::move(baseOp)), m_bit(std::move(bitOp)) {
  // Reads m_base, not baseOp: the parameter was emptied by the move in the initializer list.
  if (m_base) setSourcePos(m_base->getSrcOrd(), m_base->getLn());
}

StASMBitAccessOperand::StASMBitAccessOperand(const StASMBitAccessOperand& other)
    : StASMOperand(other), m_base(cloneOperand(other.m_base)), m_bit(cloneOperand(other.m_bit)) {}

StASMOperandPtr StASMBitAccessOperand::clone() const {
  return std::make_unique<StASMBitAccessOperand>(*this);
}

std::ostream& StASMBitAccessOperand::dump(std::ostream& os) const {
  os << "StASMBitAccessOperand ->  ";
  dumpBase(os) << ' ';
  dumpPart(os, " BaseOperand: ", m_base.get());
  dumpPart(os, " BitOperand:  ", m_bit.get());
  return os << ' ';
}

// The owning pointers cannot be copied, so each part is cloned.
StASMStringAccessOperand::StASMStringAccessOperand(const StASMStringAccessOperand& other)
    : StASMOperand(other), m_string(cloneOperand(other.m_string)), m_index(cloneOperand(other.m_index)) {}

StASMOperandPtr StASMStringAccessOperand::clone() const {
  return std::make_unique<StASMStringAccessOperand>(*this);
}

std::ostream& StASMStringAccessOperand::dump(std::ostream& os) const {
  os << "StASMStringAccessOperand ->  ";
  dumpBase(os) << ' ';
  dumpPart(os, " StringOperand: ", m_string.get());
  dumpPart(os, " IndexOperand:  ", m_index.get());
  return os << ' ';
}
