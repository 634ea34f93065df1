// StASMBfOperand: the operand of one configuration value, as the boot-function symbol table
// makes it from a name within a type's scope and follows it through member and element
// steps. It names the variable (type, entry, the symbol within its boot-function type), the
// instance it belongs to, its address relative to that instance, and the value objects of its
// minimum, actual and maximum value.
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
#include "base/str/string.h"
#include "bo/bf/bf_inst_id.h"
#include "platform/types.h"

class StASMBfOperand {
 public:
  StASMBfOperand() = default;
  StASMBfOperand(const StASMBfOperand&) = default;
  StASMBfOperand& operator=(const StASMBfOperand&) = default;

  StTypeID getTypeID() const { return m_type; }
  // The entry of the value: the variable, or the member or element reached by the steps.
  StSymbEntryID getEntryID() const { return m_entry; }
  LONG getFixOff() const { return m_fixOff; }
  // The variable's symbol in its boot-function type (the first name of the operand).
  StSymbEntryID getBfVarSID() const { return m_bfVar; }
  StSymbEntryID getVarSID() const { return m_var; }
  StSymbEntryID getBaseSID() const { return m_base; }
  // The user type of the value (its members or elements); invalid for an elementary value.
  StSymbEntryID getTypeRef() const { return m_typeRef; }
  const CBfInstID& getInstID() const { return m_instID; }
  void setInstID(const CBfInstID& id) { m_instID = id; }
  LONG getAdrOffset() const { return m_adrOffset; }
  void setAdrOffset(LONG offset) { m_adrOffset = offset; }
  StConstantVal* getMinVal() const { return m_min; }
  StConstantVal* getActVal() const { return m_act; }
  StConstantVal* getMaxVal() const { return m_max; }
  bool isInstOperand() const { return m_instOperand != 0; }
  void setInstOperand(bool on) { m_instOperand = on ? 1 : 0; }
  // The name with its member and element steps.
  const String& getPath() const { return m_path; }

 private:
  friend class CBfSymbTable;

  StTypeID m_type;
  StSymbEntryID m_entry;
  LONG m_fixOff = 0;
  StSymbEntryID m_bfVar;
  CBfInstID m_instID;
  StSymbEntryID m_var;
  StSymbEntryID m_base;
  StSymbEntryID m_typeRef;
  LONG m_adrOffset = 0;
  StConstantVal* m_min = nullptr;
  StConstantVal* m_act = nullptr;
  StConstantVal* m_max = nullptr;
  BYTE m_instOperand = 0;
  String m_path;
};

using StASMBfOperandPtr = std::unique_ptr<StASMBfOperand>;
using StASMBfOperandList = std::list<StASMBfOperandPtr>;
