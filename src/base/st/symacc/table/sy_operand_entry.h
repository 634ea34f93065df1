// OperandEntry: a resolved symbol inside the process, an operand of the compiled symbol table
// together with the number of the table it belongs to, and three pointers into that table
// (the entry of the operand's ID, the entry of its variable, the type node of its type) that
// SyStSymbTable::resolveOperandEntry fills once on request. The operand is not owned.
//
// OperandEntryAuto adds an owner flag: when it is set the entry owns its operand, deletes it
// when destroyed or overwritten, and a copy receives its own clone.
//
// Thread rules: an entry belongs to its holder, one thread at a time.
#pragma once

#include "base/st/stsymtab/st_entry.h"
#include "base/st/stsymtab/st_operand.h"
#include "base/st/stsymtab/st_typenode.h"
#include "platform/types.h"

class OperandEntry {
 public:
  OperandEntry() = default;
  OperandEntry(StASMOperand* operand, LONG stabNo) : m_operand(operand), m_stabNo(stabNo) {}
  OperandEntry(const OperandEntry& other) = default;
  OperandEntry& operator=(const OperandEntry& other) = default;
  // Forgets the operand and the resolved pointers; stab number and flag stay.
  virtual ~OperandEntry() { forget(); }

  StASMOperand* getOperand() const { return m_operand; }
  LONG getStabNo() const { return m_stabNo; }
  void setStabNo(LONG stabNo) { m_stabNo = stabNo; }
  bool isResolved() const { return m_resolved != 0; }
  const StSyBaseSymbEntry* getSymEntry() const { return m_symEntry; }
  const StSyBaseSymbEntry* getVarEntry() const { return m_varEntry; }
  const StSyBaseTypeNode* getTypeNode() const { return m_typeNode; }
  // Sets the resolved flag and the three borrowed pointers (the table adapter's step).
  void setResolved(const StSyBaseSymbEntry* symEntry, const StSyBaseSymbEntry* varEntry,
                   const StSyBaseTypeNode* typeNode) {
    m_resolved = 1;
    m_symEntry = symEntry;
    m_varEntry = varEntry;
    m_typeNode = typeNode;
  }

 protected:
  void setOperand(StASMOperand* operand) { m_operand = operand; }
  void forget() {
    m_operand = nullptr;
    m_symEntry = nullptr;
    m_varEntry = nullptr;
    m_typeNode = nullptr;
  }

 private:
  StASMOperand* m_operand = nullptr;
  LONG m_stabNo = 0;
  BYTE m_resolved = 0;
  const StSyBaseSymbEntry* m_symEntry = nullptr;
  const StSyBaseSymbEntry* m_varEntry = nullptr;
  const StSyBaseTypeNode* m_typeNode = nullptr;
};

class OperandEntryAuto : public OperandEntry {
 public:
  // Empty, owner flag set.
  OperandEntryAuto() = default;
  // Takes the operand over.
  OperandEntryAuto(StASMOperandPtr operand, LONG stabNo) : OperandEntry(operand.release(), stabNo) {}
  // The source's fields and owner flag; an owned operand is cloned.
  OperandEntryAuto(const OperandEntryAuto& other);
  OperandEntryAuto& operator=(const OperandEntryAuto& other);
  // Deletes an owned operand.
  ~OperandEntryAuto() override;

  // Takes the operand over in place of the one held (without a clone, unlike an assignment);
  // nothing resolved yet.
  void reset(StASMOperandPtr operand, LONG stabNo);

  bool isOwner() const { return m_owner != 0; }
  // Clear: the operand is borrowed from now on.
  void setOwner(bool owner) { m_owner = owner ? 1 : 0; }

 private:
  void deleteOwned();

  BYTE m_owner = 1;
};
