/*
 * Copies and prints constants; a clone gets its own element and variable offset, but shares the
 * link pointer with its original, so whatever the link points to must outlive both.
 */
#include "base/st/stsymtab/st_operand_const.h"

StASMConstOperand::StASMConstOperand(const StASMConstOperand& other)
    : StASMOperand(other),
      m_elem(other.m_elem ? std::make_unique<StConstantElem>(*other.m_elem) : nullptr),
      m_link(other.m_link),
      m_varOff(cloneOperand(other.m_varOff)),
      m_constSymID(other.m_constSymID),
      m_isArray(other.m_isArray) {}

StASMOperandPtr StASMConstOperand::clone() const { return std::make_unique<StASMConstOperand>(*this); }

std::ostream& StASMConstOperand::dump(std::ostream& os) const {
  os << "ConstOperand -> ";
  if (m_elem) m_elem->dump(os);
  return dumpBase(os);
}
