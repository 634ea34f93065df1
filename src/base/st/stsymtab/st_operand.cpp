/*
 * Supplies what the operand classes share: the base fields they append to their own dump text, and
 * the test behind isSameOperand. That test first compares the fields common to both operands, then
 * lets the kind decide what else must agree, such as the address, the owner or the frames.
 */
#include "base/st/stsymtab/st_operand.h"

#include <climits>

#include "base/st/stsymtab/st_operand_user.h"

LONG StASMOperand::getAddress() const { return INT_MAX; }

std::ostream& StASMOperand::dump(std::ostream& os) const { return dumpBase(os); }

std::ostream& StASMOperand::dumpBase(std::ostream& os) const {
  return os << " TID: " << m_typeID << " MachMode: " << m_machMode << " FixOff: " << m_fixOff
            << " SrcOrd/Ln: " << m_srcOrd << '/' << m_ln;
}

void dumpOptionalOperand(std::ostream& os, const char* label, const StASMOperand* op) {
  if (!op) return;
  os << label << '(';
  op->dump(os);
  os << ')';
}

namespace {

bool sameCommonPart(const StASMOperand& a, const StASMOperand& b) {
  // Equal kinds come first, so isSameOperand can switch on a's kind alone. The source position is
  // not compared: one variable used on two source lines still matches, while FixOff 4 and FixOff 8
  // of the same variable do not.
  if (a.getOperandKind() != b.getOperandKind()) return false;
  if (a.getOperandType() != b.getOperandType() || a.getID() != b.getID() ||
      a.getMachMode() != b.getMachMode() || a.getFixOff() != b.getFixOff()) {
    return false;
  }
  // An index expression makes the datum depend on run time.
  if (a.getVarOffset() || b.getVarOffset()) return false;
  return a.getSymID() == b.getSymID() && a.getStorageClass() == b.getStorageClass() &&
         a.getAccessMode() == b.getAccessMode();
}

// The casts also accept by-reference parameters, which derive from StASMFuncParamOperand.
bool sameFrames(const StASMOperand& a, const StASMOperand& b) {
  const auto* pa = dynamic_cast<const StASMFuncParamOperand*>(&a);
  const auto* pb = dynamic_cast<const StASMFuncParamOperand*>(&b);
  if (!pa || !pb) return false;
  return pa->getCurrFrameID() == pb->getCurrFrameID() &&
         pa->getCallFrameID() == pb->getCallFrameID();
}

}  // namespace

bool isSameOperand(const StASMOperand* a, const StASMOperand* b) {
  if (!a || !b || !sameCommonPart(*a, *b)) return false;
  switch (a->getOperandKind()) {
    case ST_OPK_DIRECT:
      // getAddress already includes FixOff for this kind.
      return a->getAddress() == b->getAddress() && a->getBitOffset() == b->getBitOffset();
    case ST_OPK_USER:
    case ST_OPK_TEMP:
    case ST_OPK_USERREF:
      return true;
    case ST_OPK_SYSVAR:
    case ST_OPK_EXTINTERF:
      return a->getOwnerID() == b->getOwnerID();
    case ST_OPK_FUNCPARAM:
    case ST_OPK_FUNCPARAMREF:
      return sameFrames(*a, *b);
    default:
      return false;
  }
}
