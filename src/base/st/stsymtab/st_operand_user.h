// The user-derived operands: StASMUserOperand (a variable of a program unit) and the classes
// built on it: system-variable, symbolic and interface-variable operands, temporaries,
// virtual (namespace) operands, user memory blocks, function parameters by value and by
// reference, and by-reference user operands.
//
// A user operand adds the variable's entry (SymID), an owned variable offset (VarOff, an
// index expression), a flag word, the array type and offset of an addressed array element,
// the scope (0 local, 1 global, 2 constant) and the unit entry of a global variable. Copies
// clone the VarOff but forget the array type: a copy is not inside the array walk of its
// creator any more, so later offsets no longer count into the array offset.
//
// Thread rules: as StASMOperand.
#pragma once

#include "base/st/stsymtab/st_operand.h"
#include "base/str/string.h"

// Bits of the user operand's flag word.
enum StASMUserFlag : DWORD {
  ST_OPF_ARRAY = 0x01,              // array element access
  ST_OPF_READONLY_MEMBER = 0x02,    // a member on the path is read-only
  ST_OPF_WRITEONLY_MEMBER = 0x04,   // a member on the path is write-only
  ST_OPF_REF_ACCESS = 0x10,         // reached through a reference
  ST_OPF_NAMED_CONST = 0x20,        // stands for a named constant
};

// Scopes of a user operand.
enum StASMUserScope : LONG {
  ST_OPSCOPE_LOCAL = 0,
  ST_OPSCOPE_GLOBAL = 1,
  ST_OPSCOPE_CONST = 2,
};

class StASMUserOperand : public StASMOperand {
 public:
  StASMUserOperand() : StASMOperand(StTypeID::invalid, ST_VC_NONE) {}
  StASMUserOperand(StSymbEntryID symID, StTypeID typeID, LONG machMode, LONG fixOff, LONG scope,
                   StSymbEntryID unitID);
  StASMUserOperand(const StASMUserOperand& other);

  LONG getOperandKind() const override { return ST_OPK_USER; }
  StASMOperandPtr clone() const override;
  // By scope: local, global, anything else constant.
  LONG getStorageClass() const override;
  LONG getAccessMode() const override;
  bool isSimpleOperand() const override;
  bool hasStaticAddress() const override;
  StSymbEntryID getSymID() const override { return m_symID; }
  // Inside an array walk the offset also counts into the array offset.
  void addOffset(LONG n) override;
  StASMOperandPtr* getVarOffsetRef() override { return &m_varOff; }
  StASMOperand* getVarOffset() const override { return m_varOff.get(); }
  bool isArray() const override { return (m_flags & ST_OPF_ARRAY) != 0; }
  StTypeID getArrayInfo(LONG& offset) const override;
  // On keeps the first array type; off forgets type and offset.
  void setArray(bool on, StTypeID arrayType) override;
  StSymbEntryID getUnitID() const override { return m_unitID; }
  std::ostream& dump(std::ostream& os) const override;

  void markReadOnlyMember() { m_flags |= ST_OPF_READONLY_MEMBER; }
  void markWriteOnlyMember() { m_flags |= ST_OPF_WRITEONLY_MEMBER; }
  // True when a read-only member is on the path and no write-only one; false for null.
  static bool isReadOnlyMemberPath(const StASMUserOperand* op);
  void setRefAccess() { m_flags |= ST_OPF_REF_ACCESS; }
  void clearRefAccess() { m_flags &= ~static_cast<DWORD>(ST_OPF_REF_ACCESS); }
  void markNamedConstant() { m_flags |= ST_OPF_NAMED_CONST; }
  DWORD getFlags() const { return m_flags; }
  LONG getScope() const { return m_scope; }

 protected:
  // The answers of the plain user operand, for subclasses that keep them.
  bool userIsSimple() const { return !m_varOff && (m_flags & ST_OPF_REF_ACCESS) == 0; }
  bool userHasStaticAddress() const { return !m_varOff && (m_flags & ST_OPF_NAMED_CONST) == 0; }
  // Drops the VarOff and takes the member's place (system-variable and interface operands).
  void assignVariable(StSymbEntryID symID, StTypeID typeID, LONG machMode, LONG fixOff);
  void setSymID(StSymbEntryID symID) { m_symID = symID; }
  // " VarOff: (...)" when there is one.
  void dumpVarOff(std::ostream& os) const { dumpOptionalOperand(os, " VarOff: ", m_varOff.get()); }
  std::ostream& dumpUser(std::ostream& os) const;

 private:
  StSymbEntryID m_symID;
  StASMOperandPtr m_varOff;
  DWORD m_flags = 0;
  StTypeID m_arrayType;
  LONG m_arrayOffset = 0;
  LONG m_scope = ST_OPSCOPE_LOCAL;
  StSymbEntryID m_unitID;
};

// A member of a system variable of a technology object (ToID: the object's entry or the
// entry of the type that declares the variable), possibly reached through an owned
// TO-reference operand.
class StASMSysVarOperand : public StASMUserOperand {
 public:
  StASMSysVarOperand() = default;
  explicit StASMSysVarOperand(StSymbEntryID toID) : m_toID(toID) {}
  StASMSysVarOperand(const StASMSysVarOperand& other);

  LONG getOperandKind() const override { return ST_OPK_SYSVAR; }
  StASMOperandPtr clone() const override;
  LONG getStorageClass() const override { return ST_OPS_SYSVAR; }
  bool isSimpleOperand() const override { return false; }
  void setVariable(StSymbEntryID symID, StTypeID typeID, LONG machMode, LONG fixOff) override {
    assignVariable(symID, typeID, machMode, fixOff);
  }
  void setTORefOperand(StASMOperandPtr toRef) override { m_toRef = std::move(toRef); }
  StASMOperand* getTORefOperand() const override { return m_toRef.get(); }
  StSymbEntryID getOwnerID() const override { return m_toID; }
  void setOwnerID(StSymbEntryID id) override { m_toID = id; }
  std::ostream& dump(std::ostream& os) const override;

 private:
  StSymbEntryID m_toID;
  StASMOperandPtr m_toRef;
};

// A system-variable member addressed by prefix and name instead of by entry; writable only
// when its writable byte is set.
class StASMSymbolicOperand : public StASMSysVarOperand {
 public:
  StASMSymbolicOperand() = default;
  // Takes owner, type, ID word, MachMode and source position of source (may be null); the
  // source's SymID becomes the owner when the source has none, else the SymID.
  StASMSymbolicOperand(const StASMOperand* source, BYTE writable, const String& prefix);
  StASMSymbolicOperand(const StASMSymbolicOperand& other) = default;

  LONG getOperandKind() const override { return ST_OPK_SYMBOLIC; }
  StASMOperandPtr clone() const override;
  bool hasStaticAddress() const override { return false; }
  LONG getAddress() const override { return getFixOff(); }
  std::ostream& dump(std::ostream& os) const override;

  // Names the member instead of an entry; true when nothing was added to the address yet.
  bool setName(const String& name, StTypeID typeID, StSymbEntryID idWord, LONG machMode);
  const String& getPrefix() const { return m_prefix; }
  const String& getName() const { return m_name; }
  BYTE getWritable() const { return m_writable; }

 private:
  String m_prefix;
  String m_name;
  BYTE m_writable = 0;
};

// A device interface variable (DvID: the device entry).
class StASMExtInterfOperand : public StASMUserOperand {
 public:
  StASMExtInterfOperand() = default;
  explicit StASMExtInterfOperand(StSymbEntryID dvID) : m_dvID(dvID) {}
  StASMExtInterfOperand(const StASMExtInterfOperand& other) = default;

  LONG getOperandKind() const override { return ST_OPK_EXTINTERF; }
  StASMOperandPtr clone() const override;
  LONG getStorageClass() const override { return ST_OPS_INTERFACE; }
  bool isSimpleOperand() const override { return false; }
  bool hasStaticAddress() const override { return false; }
  void setVariable(StSymbEntryID symID, StTypeID typeID, LONG machMode, LONG fixOff) override {
    assignVariable(symID, typeID, machMode, fixOff);
  }
  StSymbEntryID getOwnerID() const override { return m_dvID; }
  void setOwnerID(StSymbEntryID id) override { m_dvID = id; }
  std::ostream& dump(std::ostream& os) const override;

 private:
  StSymbEntryID m_dvID;
};

// A temporary of the code generator (local scope, no unit).
class StASMTempOperand : public StASMUserOperand {
 public:
  StASMTempOperand() = default;
  StASMTempOperand(StSymbEntryID symID, StTypeID typeID, LONG machMode, LONG fixOff)
      : StASMUserOperand(symID, typeID, machMode, fixOff, ST_OPSCOPE_LOCAL, StSymbEntryID::invalid) {}
  StASMTempOperand(const StASMTempOperand& other) = default;

  LONG getOperandKind() const override { return ST_OPK_TEMP; }
  StASMOperandPtr clone() const override;
  bool hasStaticAddress() const override { return false; }
  std::ostream& dump(std::ostream& os) const override;
};

// A namespace-like entry (type, function, function block, program, device, unit or
// namespace) as an operand: its SymID is that entry's number.
class StASMVirtualOperand : public StASMTempOperand {
 public:
  StASMVirtualOperand() = default;
  explicit StASMVirtualOperand(StSymbEntryID number)
      : StASMTempOperand(number, StTypeID::invalid, ST_VC_NONE, 0) {}
  explicit StASMVirtualOperand(const String& name) : m_name(name) {}
  StASMVirtualOperand(const StASMVirtualOperand& other) = default;

  LONG getOperandKind() const override { return ST_OPK_VIRTUAL; }
  StASMOperandPtr clone() const override;
  std::ostream& dump(std::ostream& os) const override;

  const String& getName() const { return m_name; }

 private:
  String m_name;
};

// A user operand seen as a memory block of a given size.
class StASMUserMemBlkOperand : public StASMUserOperand {
 public:
  StASMUserMemBlkOperand(const StASMUserOperand& user, LONG blockSize)
      : StASMUserOperand(user), m_blockSize(blockSize) {}
  StASMUserMemBlkOperand(const StASMUserMemBlkOperand& other) = default;

  StASMOperandPtr clone() const override;
  std::ostream& dump(std::ostream& os) const override;

  LONG getBlockSize() const { return m_blockSize; }

 private:
  LONG m_blockSize;
};

// A function parameter passed by value, with the frames of the callee (curr) and caller.
class StASMFuncParamOperand : public StASMUserOperand {
 public:
  StASMFuncParamOperand(StSymbEntryID symID, StTypeID typeID, LONG machMode, LONG fixOff)
      : StASMUserOperand(symID, typeID, machMode, fixOff, ST_OPSCOPE_LOCAL, StSymbEntryID::invalid) {}
  StASMFuncParamOperand(const StASMFuncParamOperand& other) = default;

  LONG getOperandKind() const override { return ST_OPK_FUNCPARAM; }
  StASMOperandPtr clone() const override;
  bool hasStaticAddress() const override { return false; }
  bool exchangeFrameIDs(StSymbEntryID& currFrameID, StSymbEntryID& callFrameID) override;
  std::ostream& dump(std::ostream& os) const override;

  StSymbEntryID getCurrFrameID() const { return m_currFrameID; }
  StSymbEntryID getCallFrameID() const { return m_callFrameID; }

 private:
  StSymbEntryID m_currFrameID;
  StSymbEntryID m_callFrameID;
};

// A function parameter passed by reference: always a reference access.
class StASMFuncParamRefOperand : public StASMFuncParamOperand {
 public:
  using StASMFuncParamOperand::StASMFuncParamOperand;
  StASMFuncParamRefOperand(const StASMFuncParamRefOperand& other) = default;

  LONG getOperandKind() const override { return ST_OPK_FUNCPARAMREF; }
  StASMOperandPtr clone() const override;
  LONG getAccessMode() const override { return ST_OPA_REF_ACCESS; }
  bool isSimpleOperand() const override { return true; }
};

// A user variable passed by reference.
class StASMUserRefOperand : public StASMUserOperand {
 public:
  StASMUserRefOperand(StSymbEntryID symID, StTypeID typeID, LONG machMode, LONG fixOff)
      : StASMUserOperand(symID, typeID, machMode, fixOff, ST_OPSCOPE_LOCAL, StSymbEntryID::invalid) {}
  StASMUserRefOperand(const StASMUserRefOperand& other) = default;

  LONG getOperandKind() const override { return ST_OPK_USERREF; }
  StASMOperandPtr clone() const override;
  LONG getAccessMode() const override { return ST_OPA_BY_REFERENCE; }
  bool isSimpleOperand() const override { return false; }
};
