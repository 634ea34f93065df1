// Bit and character accesses: StASMBitAccessOperand (one bit of a base operand, the bit
// number given by a second operand) and StASMStringAccessOperand (one character of a string
// operand at an index operand). Both own their two operands; takeX hands one out and
// forgets it, getX only lends it.
//
// Thread rules: as StASMOperand.
#pragma once

#include "base/st/stsymtab/st_operand.h"

class StASMBitAccessOperand : public StASMOperand {
 public:
  // Takes both over; the source position comes from the base operand.
  StASMBitAccessOperand(StASMOperandPtr baseOp, StASMOperandPtr bitOp);
  StASMBitAccessOperand(const StASMBitAccessOperand& other);

  LONG getOperandKind() const override { return ST_OPK_BITACCESS; }
  StASMOperandPtr clone() const override;
  LONG getStorageClass() const override { return ST_OPS_BIT_OR_CHAR; }
  LONG getAccessMode() const override { return ST_OPA_BIT_OR_CHAR; }
  bool isSimpleOperand() const override { return false; }
  bool hasStaticAddress() const override { return false; }
  // The index expression is the base operand's.
  StASMOperandPtr* getVarOffsetRef() override { return m_base ? m_base->getVarOffsetRef() : nullptr; }
  StASMOperand* getVarOffset() const override { return m_base ? m_base->getVarOffset() : nullptr; }
  std::ostream& dump(std::ostream& os) const override;

  StASMOperand* getBaseOperand() const { return m_base.get(); }
  StASMOperand* getBitOperand() const { return m_bit.get(); }
  StASMOperandPtr takeBaseOperand() { return std::move(m_base); }
  StASMOperandPtr takeBitOperand() { return std::move(m_bit); }

 private:
  StASMOperandPtr m_base;
  StASMOperandPtr m_bit;
};

class StASMStringAccessOperand : public StASMOperand {
 public:
  // Takes both over.
  StASMStringAccessOperand(StASMOperandPtr stringOp, StASMOperandPtr indexOp)
      : StASMOperand(StTypeID::invalid, ST_VC_NONE), m_string(std::move(stringOp)), m_index(std::move(indexOp)) {}
  StASMStringAccessOperand(const StASMStringAccessOperand& other);

  LONG getOperandKind() const override { return ST_OPK_STRINGACCESS; }
  StASMOperandPtr clone() const override;
  LONG getStorageClass() const override { return ST_OPS_BIT_OR_CHAR; }
  LONG getAccessMode() const override { return ST_OPA_BIT_OR_CHAR; }
  bool isSimpleOperand() const override { return false; }
  bool hasStaticAddress() const override { return false; }
  std::ostream& dump(std::ostream& os) const override;

  StASMOperand* getStringOperand() const { return m_string.get(); }
  StASMOperand* getIndexOperand() const { return m_index.get(); }
  StASMOperandPtr takeStringOperand() { return std::move(m_string); }
  StASMOperandPtr takeIndexOperand() { return std::move(m_index); }

 private:
  StASMOperandPtr m_string;
  StASMOperandPtr m_index;
};
