// StASMOperand: one accessible datum as the code generator and the run-time access services
// see it (a variable, a system-variable member, an interface variable, a literal, a
// temporary, a parameter, a direct process-image address, a bit or a character of another
// operand). It carries the type ID, the value class of the machine representation
// (MachMode), a fixed byte offset accumulated along a member path (FixOff), optionally a
// variable offset (an index expression) and the IDs of the entries involved.
//
// Operands are made by the symbol tables and by their holders; an operand never looks
// anything up: it stores, copies (clone, deep), compares (isSameOperand) and prints (dump).
// The base answers every virtual operation with a neutral value (invalid ID, null, 0,
// INT_MAX for "no address") and ignores every setter; each class overrides what applies.
// The classes live in st_operand_user.h (user-derived operands), st_operand_const.h,
// st_operand_direct.h and st_operand_access.h (bit and character accesses).
//
// Thread rules: an operand belongs to its holder, so to one thread at a time.
#pragma once

#include <memory>
#include <ostream>

#include "base/falloc/alloc_pool.h"
#include "base/st/stsymtab/st_id.h"
#include "base/st/stsymtab/st_typeword.h"
#include "platform/types.h"

class StConstantElem;
class StASMOperand;
using StASMOperandPtr = std::unique_ptr<StASMOperand>;

// Answers of getOperandKind.
enum StASMOperandKind : LONG {
  ST_OPK_DIRECT = 0,
  ST_OPK_USER = 1,  // also user memory blocks
  ST_OPK_SYSVAR = 2,
  ST_OPK_SYMBOLIC = 3,
  ST_OPK_EXTINTERF = 4,
  ST_OPK_CONST = 5,
  ST_OPK_TEMP = 6,
  ST_OPK_FUNCPARAM = 7,
  ST_OPK_FUNCPARAMREF = 8,
  ST_OPK_USERREF = 9,
  ST_OPK_VIRTUAL = 10,
  ST_OPK_BITACCESS = 11,
  ST_OPK_STRINGACCESS = 12,
};

// Answers of getStorageClass.
enum StASMStorageClass : LONG {
  ST_OPS_LOCAL = 1,
  ST_OPS_DIRECT = 2,
  ST_OPS_GLOBAL = 3,
  ST_OPS_SYSVAR = 4,
  ST_OPS_INTERFACE = 5,
  ST_OPS_CONST = 6,
  ST_OPS_BIT_OR_CHAR = 7,
};

// Answers of getAccessMode.
enum StASMAccessMode : LONG {
  ST_OPA_VALUE = 0,
  ST_OPA_BY_REFERENCE = 1,
  ST_OPA_REF_ACCESS = 2,
  ST_OPA_BIT_OR_CHAR = 3,
};

class StASMOperand : public CAllocPool<> {
 public:
  StASMOperand(StTypeID typeID, LONG machMode) : m_typeID(typeID), m_machMode(machMode) {}
  StASMOperand(const StASMOperand& other) = default;
  StASMOperand& operator=(const StASMOperand&) = delete;
  ~StASMOperand() override = default;

  virtual LONG getOperandKind() const = 0;
  // A deep copy of the same class.
  virtual StASMOperandPtr clone() const = 0;
  virtual LONG getStorageClass() const = 0;
  virtual LONG getAccessMode() const = 0;
  virtual bool isSimpleOperand() const = 0;
  virtual bool hasStaticAddress() const = 0;
  // INT_MAX: no address.
  virtual LONG getAddress() const;
  virtual void setBitOffset(LONG /*bitOffset*/) {}
  virtual LONG getBitOffset() const { return 0; }
  virtual StSymbEntryID getSymID() const { return StSymbEntryID::invalid; }
  virtual void addOffset(LONG n) { m_fixOff += n; }
  // Where the variable offset lives, so a creator can install an index expression; null for
  // a class without one.
  virtual StASMOperandPtr* getVarOffsetRef() { return nullptr; }
  virtual StASMOperand* getVarOffset() const { return nullptr; }
  virtual bool isArray() const { return false; }
  virtual StTypeID getArrayInfo(LONG& offset) const {
    offset = 0;
    return StTypeID::invalid;
  }
  virtual void setArray(bool /*on*/, StTypeID /*arrayType*/) {}
  virtual StSymbEntryID getUnitID() const { return StSymbEntryID::invalid; }
  virtual StConstantElem* getConstElem() const { return nullptr; }
  virtual StConstantElem* getValueElem() const { return nullptr; }
  virtual void setConstLink(void* /*link*/) {}
  virtual void* getConstLink() const { return nullptr; }
  virtual void setConstSymID(StSymbEntryID /*id*/) {}
  virtual StSymbEntryID getConstSymID() const { return StSymbEntryID::invalid; }
  virtual void setVariable(StSymbEntryID /*symID*/, StTypeID /*typeID*/, LONG /*machMode*/,
                           LONG /*fixOff*/) {}
  // The base drops an operand it cannot hold.
  virtual void setTORefOperand(StASMOperandPtr /*toRef*/) {}
  virtual StASMOperand* getTORefOperand() const { return nullptr; }
  virtual StSymbEntryID getOwnerID() const { return StSymbEntryID::invalid; }
  virtual void setOwnerID(StSymbEntryID /*id*/) {}
  // Parameter operands: an invalid argument receives the stored frame ID, a valid one is
  // stored; true. Every other class answers false and leaves the arguments alone.
  virtual bool exchangeFrameIDs(StSymbEntryID& /*currFrameID*/, StSymbEntryID& /*callFrameID*/) {
    return false;
  }
  // Reserved slot; no class answers anything but 0.
  virtual LONG queryReserved() const { return 0; }
  virtual std::ostream& dump(std::ostream& os) const;

  StTypeID getOperandType() const { return m_typeID; }
  void setTypeAndMode(StTypeID typeID, LONG machMode) {
    m_typeID = typeID;
    m_machMode = machMode;
  }
  // The type-reference entry of the creating entry.
  StSymbEntryID getID() const { return m_id; }
  void setID(StSymbEntryID id) { m_id = id; }
  LONG getMachMode() const { return m_machMode; }
  LONG getFixOff() const { return m_fixOff; }
  LONG getSrcOrd() const { return m_srcOrd; }
  LONG getLn() const { return m_ln; }
  void setSourcePos(LONG srcOrd, LONG ln) {
    m_srcOrd = srcOrd;
    m_ln = ln;
  }

 protected:
  // " TID: ... MachMode: ... FixOff: ... SrcOrd/Ln: a/b".
  std::ostream& dumpBase(std::ostream& os) const;
  void setFixOff(LONG fixOff) { m_fixOff = fixOff; }

 private:
  StTypeID m_typeID;
  StSymbEntryID m_id;
  LONG m_machMode;
  LONG m_fixOff = 0;
  LONG m_srcOrd = 0;
  LONG m_ln = 0;
};

// Whether b stands for the same datum as a, so a holder can find an operand again. Only
// operands without a variable offset can match; symbolic, constant, virtual, bit and
// character accesses never do. False when either is null.
bool isSameOperand(const StASMOperand* a, const StASMOperand* b);

// Deep copy of an optional operand.
inline StASMOperandPtr cloneOperand(const StASMOperandPtr& op) { return op ? op->clone() : nullptr; }

// " <label>(<dump>)" when op exists; nothing otherwise.
void dumpOptionalOperand(std::ostream& os, const char* label, const StASMOperand* op);
