/*
 * Implements variable operands and the specialised kinds derived from them. The base class keeps
 * the symbol, offsets, flags and scope, and its helpers for assigning, answering and dumping are
 * reused by the subclasses. Creators typically build an operand, add offsets along the member path
 * and may install an index expression; the flags and that expression then decide whether the
 * operand is simple or has a static address. Each concrete class overrides clone with its own
 * type, because an inherited clone would cut the copy down to the base class.
 */
#include "base/st/stsymtab/st_operand_user.h"

// ---------------------------------------------------------------------------------------------
// StASMUserOperand

StASMUserOperand::StASMUserOperand(StSymbEntryID symID, StTypeID typeID, LONG machMode, LONG fixOff,
                                   LONG scope, StSymbEntryID unitID)
    : StASMOperand(typeID, machMode), m_symID(symID), m_scope(scope), m_unitID(unitID) {
  // Set in the body because the StASMOperand constructor takes only type and MachMode and leaves
  // FixOff at 0.
  setFixOff(fixOff);
}

// The array type is left out of the list on purpose, while the array flag and array offset are
// carried over. With an array offset of 8, addOffset(4) on the copy raises FixOff by 4 but leaves
// the array offset at 8.
StASMUserOperand::StASMUserOperand(const StASMUserOperand& other)
    : StASMOperand(other),
      m_symID(other.m_symID),
      m_varOff(cloneOperand(other.m_varOff)),
      m_flags(other.m_flags),
      m_arrayOffset(other.m_arrayOffset),
      m_scope(other.m_scope),
      m_unitID(other.m_unitID) {}

StASMOperandPtr StASMUserOperand::clone() const { return std::make_unique<StASMUserOperand>(*this); }

LONG StASMUserOperand::getStorageClass() const {
  switch (m_scope) {
    case ST_OPSCOPE_LOCAL:
      return ST_OPS_LOCAL;
    case ST_OPSCOPE_GLOBAL:
      return ST_OPS_GLOBAL;
    // Every scope other than local and global counts as constant; dumpUser makes the same choice.
    default:
      return ST_OPS_CONST;
  }
}

LONG StASMUserOperand::getAccessMode() const {
  return (m_flags & ST_OPF_REF_ACCESS) != 0 ? ST_OPA_REF_ACCESS : ST_OPA_VALUE;
}

bool StASMUserOperand::isSimpleOperand() const { return userIsSimple(); }

bool StASMUserOperand::hasStaticAddress() const { return userHasStaticAddress(); }

void StASMUserOperand::addOffset(LONG n) {
  // The qualified call is needed: addOffset is virtual, so a plain call would recurse. FixOff
  // takes every offset, the array offset only those added once an array type is known. For
  // example, addOffset(16), setArray(true, type), addOffset(4) on a new operand gives FixOff 20
  // and array offset 4.
  StASMOperand::addOffset(n);
  if (m_arrayType.isValid()) m_arrayOffset += n;
}

StTypeID StASMUserOperand::getArrayInfo(LONG& offset) const {
  offset = m_arrayOffset;
  return m_arrayType;
}

void StASMUserOperand::setArray(bool on, StTypeID arrayType) {
  if (on) {
    m_flags |= ST_OPF_ARRAY;
    // In nested array accesses the first type stays, so it keeps matching the array offset, which
    // has been counted since that first call.
    if (!m_arrayType.isValid()) m_arrayType = arrayType;
    return;
  }
  // Ends the array walk only; the bytes already added to FixOff remain part of the address.
  m_flags &= ~static_cast<DWORD>(ST_OPF_ARRAY);
  m_arrayOffset = 0;
  m_arrayType = StTypeID::invalid;
}

bool StASMUserOperand::isReadOnlyMemberPath(const StASMUserOperand* op) {
  // The write-only mark wins: flags 0x02 answer true, 0x06 answer false.
  return op && (op->m_flags & ST_OPF_READONLY_MEMBER) != 0 &&
         (op->m_flags & ST_OPF_WRITEONLY_MEMBER) == 0;
}

void StASMUserOperand::assignVariable(StSymbEntryID symID, StTypeID typeID, LONG machMode,
                                      LONG fixOff) {
  // The old index expression belonged to the previous variable and would shift the new one. Flags,
  // array state, scope, unit and the type-reference ID are not touched here, so a caller reusing
  // an operand must set those itself.
  m_varOff.reset();
  m_symID = symID;
  setTypeAndMode(typeID, machMode);
  setFixOff(fixOff);
}

std::ostream& StASMUserOperand::dumpUser(std::ostream& os) const {
  os << "UserOperand -> " << "SymID: " << m_symID;
  switch (m_scope) {
    case ST_OPSCOPE_GLOBAL:
      os << " Global ";
      break;
    case ST_OPSCOPE_LOCAL:
      os << " Local ";
      break;
    default:
      os << " Const ";
      break;
  }
  if (isArray()) os << " hasArray ";
  dumpVarOff(os);
  return dumpBase(os);
}

std::ostream& StASMUserOperand::dump(std::ostream& os) const { return dumpUser(os); }

// ---------------------------------------------------------------------------------------------
// StASMSysVarOperand

StASMSysVarOperand::StASMSysVarOperand(const StASMSysVarOperand& other)
    : StASMUserOperand(other), m_toID(other.m_toID), m_toRef(cloneOperand(other.m_toRef)) {}

StASMOperandPtr StASMSysVarOperand::clone() const {
  return std::make_unique<StASMSysVarOperand>(*this);
}

std::ostream& StASMSysVarOperand::dump(std::ostream& os) const {
  os << "SystemVarOperand ->" << " ToID: " << m_toID << " SymID: " << getSymID();
  dumpVarOff(os);
  dumpOptionalOperand(os, " ToREF: ", m_toRef.get());
  return dumpBase(os);
}

// ---------------------------------------------------------------------------------------------
// StASMSymbolicOperand

StASMSymbolicOperand::StASMSymbolicOperand(const StASMOperand* source, BYTE writable,
                                           const String& prefix)
    : m_prefix(prefix), m_writable(writable) {
  // With a null source only the prefix and the writable byte are set; all else keeps its default.
  if (!source) return;
  setOwnerID(source->getOwnerID());
  setTypeAndMode(source->getOperandType(), source->getMachMode());
  setID(source->getID());
  setSourcePos(source->getSrcOrd(), source->getLn());
  // A source without an owner is the object itself.
  if (!getOwnerID().isValid()) {
    // A source with SymID 12 and no owner gives owner 12 and an invalid SymID; one with owner 5
    // and SymID 12 keeps both. FixOff and VarOff are not taken from the source, so the new operand
    // starts at address 0.
    setOwnerID(source->getSymID());
  } else {
    setSymID(source->getSymID());
  }
}

StASMOperandPtr StASMSymbolicOperand::clone() const {
  return std::make_unique<StASMSymbolicOperand>(*this);
}

bool StASMSymbolicOperand::setName(const String& name, StTypeID typeID, StSymbEntryID idWord,
                                   LONG machMode) {
  m_name = name;
  // The name now identifies the member, so an earlier entry number must not remain beside it.
  setSymID(StSymbEntryID::invalid);
  setTypeAndMode(typeID, machMode);
  setID(idWord);
  // Only reports whether an offset or index is already present; neither is reset.
  return getFixOff() == 0 && !getVarOffset();
}

std::ostream& StASMSymbolicOperand::dump(std::ostream& os) const {
  os << "SymbolicOperand ->" << " Prefix: " << m_prefix << " Name: " << m_name
     << " ToID: " << getOwnerID() << " SymID: " << getSymID();
  dumpVarOff(os);
  return dumpBase(os);
}

// ---------------------------------------------------------------------------------------------
// StASMExtInterfOperand

StASMOperandPtr StASMExtInterfOperand::clone() const {
  return std::make_unique<StASMExtInterfOperand>(*this);
}

std::ostream& StASMExtInterfOperand::dump(std::ostream& os) const {
  os << "InterfaceVarOperand ->" << " DvID: " << m_dvID << " SymID: " << getSymID();
  dumpVarOff(os);
  return dumpBase(os);
}

// ---------------------------------------------------------------------------------------------
// Temporaries and virtual operands

StASMOperandPtr StASMTempOperand::clone() const { return std::make_unique<StASMTempOperand>(*this); }

std::ostream& StASMTempOperand::dump(std::ostream& os) const {
  os << "TempOperand -> " << "SymID: " << getSymID();
  dumpVarOff(os);
  return dumpBase(os);
}

StASMOperandPtr StASMVirtualOperand::clone() const {
  return std::make_unique<StASMVirtualOperand>(*this);
}

std::ostream& StASMVirtualOperand::dump(std::ostream& os) const {
  os << "VirtualOperand -> " << "SymID of Namespace: " << getSymID();
  return dumpBase(os);
}

// ---------------------------------------------------------------------------------------------
// StASMUserMemBlkOperand

StASMOperandPtr StASMUserMemBlkOperand::clone() const {
  return std::make_unique<StASMUserMemBlkOperand>(*this);
}

std::ostream& StASMUserMemBlkOperand::dump(std::ostream& os) const {
  // Calls the shared helper rather than a virtual dump, then appends the size to the same text.
  dumpUser(os);
  return os << " Blocksize: " << m_blockSize << ' ';
}

// ---------------------------------------------------------------------------------------------
// Parameters and references

StASMOperandPtr StASMFuncParamOperand::clone() const {
  return std::make_unique<StASMFuncParamOperand>(*this);
}

namespace {
// Works in both directions for one ID: a valid argument overwrites the stored ID, an invalid one
// is filled from it. If nothing was stored yet, the argument stays invalid.
void exchangeOne(StSymbEntryID& arg, StSymbEntryID& stored) {
  if (arg.isValid()) {
    stored = arg;
  } else {
    arg = stored;
  }
}
}  // namespace

bool StASMFuncParamOperand::exchangeFrameIDs(StSymbEntryID& currFrameID,
                                             StSymbEntryID& callFrameID) {
  // The two IDs are handled independently, so one call can store the current frame and read back
  // the calling frame.
  exchangeOne(currFrameID, m_currFrameID);
  exchangeOne(callFrameID, m_callFrameID);
  return true;
}

std::ostream& StASMFuncParamOperand::dump(std::ostream& os) const {
  // The kind is asked through the virtual call, which lets the by-reference subclass inherit this
  // dump and still print its own heading.
  os << (getOperandKind() == ST_OPK_FUNCPARAM ? "FuncParamOperand ->" : "FuncParamReferenceOperand ->")
     << " currFrameID: " << m_currFrameID << " callFrameID: " << m_callFrameID << ' ';
  return dumpUser(os);
}

StASMOperandPtr StASMFuncParamRefOperand::clone() const {
  return std::make_unique<StASMFuncParamRefOperand>(*this);
}

StASMOperandPtr StASMUserRefOperand::clone() const {
  return std::make_unique<StASMUserRefOperand>(*this);
}
