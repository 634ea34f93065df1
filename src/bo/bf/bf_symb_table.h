// CBfSymbTable: the boot-function symbol table of a type. The type container and every
// instance container of the type share it; they reach it through a holder (a pointer to the
// table pointer) so that a reloaded table is seen by all of them.
//
// Beyond the symbol-access table it answers what the configuration asks of a member symbol:
// its address within its structure, whether it belongs to a scope, its initial value, and
// name lookups within a scope.
//
// Thread rules: one thread at a time (the owning type's).
#pragma once

#include <string_view>
#include <vector>

#include "base/st/stsymtab/st_id.h"
#include "base/st/symacc/sy_st_symbtable.h"
#include "bo/bf/bf_operand.h"
#include "platform/types.h"

inline constexpr LONG BF_NO_ADDRESS = 0x7FFFFFFF;

class StSyBaseSymbEntry;

class CBfSymbTable : public SyStSymbTable {
 public:
  CBfSymbTable() = default;

  // The address of a symbol within its structure (its storage place); BF_NO_ADDRESS when the
  // symbol is missing or has none.
  LONG getSymbAddress(StSymbEntryID sid) const;
  // True when the symbol's validity and name range are the given ones.
  bool isInScope(StSymbEntryID sid, StRangeID vr, StRangeID nr) const;
  // The symbol of that name declared in exactly these ranges; invalid when none.
  StSymbEntryID findName(std::string_view name, StRangeID vr, StRangeID nr) const;
  // The CID of the symbol's initial value; invalid when none.
  StConstEntryID getInitValCID(StSymbEntryID sid) const;
  // The number of addresses a symbol occupies in the pre-order numbering of a configuration:
  // 1 for a scalar, 1 plus its members' or elements' counts for a structure or an array.
  LONG getSymbElemCount(StSymbEntryID sid) const;

  // The operand of the variable named within the ranges (or of sid), carrying the given
  // values and instance ID; null ("Status", "Symbol not found", "unknown entryclass") when
  // none can be made.
  StASMBfOperandPtr createSimpleASMBfOperand(std::string_view name, StRangeID vr, StRangeID nr, StConstantVal* min,
                                             StConstantVal* act, StConstantVal* max, const CBfInstID& inst) const;
  StASMBfOperandPtr createSimpleASMBfOperand(StSymbEntryID sid, StConstantVal* min, StConstantVal* act,
                                             StConstantVal* max, const CBfInstID& inst) const;
  // Replaces op by the operand of its member (of element index); false, op unchanged, when op
  // is no structure (array) or has no such member (element).
  bool traceStructASMBfOperand(StASMBfOperandPtr& op, std::string_view member) const;
  bool traceElementASMBfOperand(StASMBfOperandPtr& op, LONG index) const;
  // Fills list with the operands of op's members or elements: 0; 1 when op has none.
  LONG traceASMBfOperand(const StASMBfOperand& op, StASMBfOperandList& list) const;
  // The operand's name with its member and element steps.
  String getOperandContents(const StASMBfOperand& op) const { return op.getPath(); }

 private:
  // The user types being counted, outermost first.
  using TypePath = std::vector<StSymbEntryID>;
  LONG countOfEntry(StSymbEntryID sid, TypePath& path) const;
  LONG countOfUserType(StSymbEntryID userType, TypePath& path) const;
  LONG countOfUserTypeOnPath(const StSyBaseSymbEntry& entry, StSymbEntryID userType, TypePath& path) const;
  // The array type of an operand's value and its bounds; false when it is no array.
  bool arrayOf(const StASMBfOperand& op, StTypeID& array, LONG& lower, LONG& upper) const;
  void structMembers(StSymbEntryID userType, StSymbEntryIDVect& ids) const;
};

// The holder through which containers reach the shared table.
using CBfSymbTableHolder = CBfSymbTable* const*;
