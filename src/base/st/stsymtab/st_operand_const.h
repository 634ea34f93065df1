// StASMConstOperand: a literal or constant as an operand. It owns its constant element and an
// optional variable offset (an index into a constant array); the constant link is a pointer
// of the creator's choosing that the operand only stores and hands back.
//
// Thread rules: as StASMOperand.
#pragma once

#include <memory>

#include "base/st/stsymtab/st_const_elem.h"
#include "base/st/stsymtab/st_operand.h"

class StASMConstOperand : public StASMOperand {
 public:
  StASMConstOperand() : StASMOperand(StTypeID::invalid, ST_VC_NONE) {}
  // Takes the element over (may be null).
  StASMConstOperand(std::unique_ptr<StConstantElem> elem, StTypeID typeID, LONG machMode)
      : StASMOperand(typeID, machMode), m_elem(std::move(elem)) {}
  StASMConstOperand(const StASMConstOperand& other);

  LONG getOperandKind() const override { return ST_OPK_CONST; }
  StASMOperandPtr clone() const override;
  LONG getStorageClass() const override { return ST_OPS_CONST; }
  LONG getAccessMode() const override { return ST_OPA_VALUE; }
  bool isSimpleOperand() const override { return !m_varOff; }
  bool hasStaticAddress() const override { return false; }
  StASMOperandPtr* getVarOffsetRef() override { return &m_varOff; }
  StASMOperand* getVarOffset() const override { return m_varOff.get(); }
  bool isArray() const override { return m_isArray != 0; }
  // Keeps only the flag; a constant has no array walk.
  void setArray(bool on, StTypeID /*arrayType*/) override { m_isArray = on ? 1 : 0; }
  StConstantElem* getConstElem() const override { return m_elem.get(); }
  StConstantElem* getValueElem() const override { return m_elem.get(); }
  void setConstLink(void* link) override { m_link = link; }
  void* getConstLink() const override { return m_link; }
  void setConstSymID(StSymbEntryID id) override { m_constSymID = id; }
  StSymbEntryID getConstSymID() const override { return m_constSymID; }
  std::ostream& dump(std::ostream& os) const override;

 private:
  std::unique_ptr<StConstantElem> m_elem;
  void* m_link = nullptr;  // not owned
  StASMOperandPtr m_varOff;
  StSymbEntryID m_constSymID;
  BYTE m_isArray = 0;
};
