// StASMBfOperand: the operand of one configuration value, as the boot-function symbol table
// makes it from a name within a type's scope and follows it through member and element
// steps. It names the variable (type, entry, the symbol within its boot-function type), the
// instance it belongs to, its address relative to that instance, and the value objects of its
// minimum, actual and maximum value. It is an assembler operand of the symbol table: type,
// entry (the base's ID), machine mode and fixed offset live in the base.
//
// The value pointers are not owned: they point into the constant table of the instance
// container (or are null when the maker gave none), so deleting an operand leaves them.
//
// Thread rules: an operand belongs to its maker's caller, one thread at a time.
#pragma once

#include <list>
#include <memory>

#include "base/st/stsymtab/st_constval.h"
#include "base/st/stsymtab/st_id.h"
#include "base/st/stsymtab/st_operand.h"
#include "base/str/string.h"
#include "bo/bf/bf_inst_id.h"
#include "platform/types.h"

class StASMBfOperand : public StASMOperand {
 public:
  // The operand's kind among the symbol table's operands, and its fixed access properties.
  static constexpr LONG kOperandClass = 1;
  static constexpr LONG kStorageKind = 3;
  static constexpr LONG kAccessMode = 0;
  static constexpr LONG kMachMode = 13;

  StASMBfOperand() : StASMOperand(StTypeID::invalid, kMachMode) {}
  // Root and current symbol both sid; offset 0, no type yet.
  StASMBfOperand(StSymbEntryID sid, const CBfInstID& inst, StConstantVal* min, StConstantVal* act,
                 StConstantVal* max, bool carriesValues)
      : StASMOperand(StTypeID::invalid, kMachMode), m_root(sid), m_instID(inst), m_current(sid), m_min(min),
        m_act(act), m_max(max), m_valueFlag(carriesValues ? 1 : 0) {}
  // A copy takes the whole base, source position included.
  StASMBfOperand(const StASMBfOperand&) = default;
  // Assignment keeps the target's own source position: it names where the target was written.
  StASMBfOperand& operator=(const StASMBfOperand& other);

  LONG getOperandKind() const override { return kOperandClass; }
  StASMOperandPtr clone() const override { return std::make_unique<StASMBfOperand>(*this); }
  LONG getStorageClass() const override { return kStorageKind; }
  LONG getAccessMode() const override { return kAccessMode; }
  bool isSimpleOperand() const override { return true; }
  bool hasStaticAddress() const override { return false; }
  LONG getOperandClass() const { return kOperandClass; }
  LONG getStorageKind() const { return kStorageKind; }

  StTypeID getTypeID() const { return getOperandType(); }
  // The entry of the value: the variable, or the member or element reached by the steps.
  StSymbEntryID getEntryID() const { return getID(); }
  // The symbol the path starts at (the variable in its boot-function type).
  StSymbEntryID getRootSID() const { return m_root; }
  void setRootSID(StSymbEntryID sid) { m_root = sid; }
  // The symbol the operand points at now (the member after a member step).
  StSymbEntryID getCurrentSID() const { return m_current; }
  void setCurrentSID(StSymbEntryID sid) { m_current = sid; }
  // The user type of the value (its members or elements); invalid for an elementary value.
  StSymbEntryID getTypeRef() const { return m_typeRef; }
  // The boot-function instance that holds the values.
  const CBfInstID& getInstID() const { return m_instID; }
  void setInstID(const CBfInstID& id) { m_instID = id; }
  LONG getAdrOffset() const { return m_adrOffset; }
  void setAdrOffset(LONG offset) { m_adrOffset = offset; }
  StConstantVal* getMinVal() const { return m_min; }
  StConstantVal* getActVal() const { return m_act; }
  StConstantVal* getMaxVal() const { return m_max; }
  void setMinVal(StConstantVal* value) { m_min = value; }
  void setActVal(StConstantVal* value) { m_act = value; }
  void setMaxVal(StConstantVal* value) { m_max = value; }
  // True when the operand carries the three values of its element.
  bool carriesValues() const { return m_valueFlag != 0; }
  // The name with its member and element steps.
  const String& getPath() const { return m_path; }

 private:
  friend class CBfSymbTable;

  // Moves the type (machine mode 13) and entry on and adds nodes to both offsets.
  void step(StTypeID type, StSymbEntryID entry, LONG nodes);

  StSymbEntryID m_root;
  CBfInstID m_instID;
  StSymbEntryID m_current;
  StSymbEntryID m_typeRef;
  LONG m_adrOffset = 0;
  StConstantVal* m_min = nullptr;
  StConstantVal* m_act = nullptr;
  StConstantVal* m_max = nullptr;
  BYTE m_valueFlag = 0;
  String m_path;
};

using StASMBfOperandPtr = std::unique_ptr<StASMBfOperand>;
using StASMBfOperandList = std::list<StASMBfOperandPtr>;
