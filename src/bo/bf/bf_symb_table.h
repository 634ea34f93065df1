// CBfSymbTable: the boot-function symbol table of a type. The type container and every
// instance container of the type share it; they reach it through a holder (a pointer to the
// table pointer) so that a reloaded table is seen by all of them.
//
// Its constant table is a CBfConstValTable, so initial values read with the table are the
// configuration's value classes. It is both a compiler-side and a symbol-access table over one
// shared symbol table. Beyond those it answers what the configuration asks of a symbol:
// case-blind name lookups (through a lower-cased name index once buildNameIndex has run), the limits of elementary types, initial values, node counts
// and addresses, and the operands of configuration paths.
//
// Thread rules: one thread at a time (the owning type's); lookups resolve index records
// lazily, so even they must not run on two threads at once.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/st/stsymtab/cp_symbtable.h"
#include "base/st/stsymtab/st_id.h"
#include "base/st/stsymtab/st_stringtable.h"
#include "base/st/symacc/table/sy_st_symbtable.h"
#include "bo/bf/bf_const_val_table.h"
#include "bo/bf/bf_operand.h"
#include "platform/types.h"

inline constexpr LONG BF_NO_ADDRESS = 0x7FFFFFFF;

class StSyBaseSymbEntry;

class CBfSymbTable : public CpSymbTable, public SyStSymbTable {
 public:
  CBfSymbTable();
  ~CBfSymbTable() override;
  CBfSymbTable(const CBfSymbTable&) = delete;
  CBfSymbTable& operator=(const CBfSymbTable&) = delete;

  using StSymbTable::findEntry;

  CBfConstValTable& bfConstants() const { return *m_bfConstants; }
  // (Re)fills the lower-cased name index from the string table; lookups use it from then on.
  void buildNameIndex();
  bool hasNameIndex() const { return m_nameIndex != nullptr && m_nameIndex->valid; }

  // The symbol of that name, ignoring case, declared in exactly these ranges; invalid (entry
  // null) when none or the table is in error.
  StSymbEntryID findEntry(std::string_view name, StRangeID vr, StRangeID nr,
                          const StSyBaseSymbEntry** entry = nullptr) const;
  // The symbol of that name, ignoring case, visible from the ranges and nearest to them.
  // baseOnly: the exact-case lookup of the base alone.
  StSymbEntryID findVisibleEntry(std::string_view name, StRangeID vr, StRangeID nr, bool baseOnly = false) const;
  // The ID the symbol names as its type entry (itself for a type); invalid when missing.
  StSymbEntryID getTypeEntryID(StSymbEntryID sid) const;
  // The flattened node count of the symbol's type; INT_MAX when the symbol is missing.
  LONG getEntrySize(StSymbEntryID sid) const;
  // The nodes a symbol occupies in the pre-order numbering of a configuration: 1 for a
  // scalar, 1 plus its members' or elements' counts for a structure or an array; INT_MAX when
  // the symbol is missing. Kept per symbol while the name index stands (see m_nodeCounts).
  LONG countEntryNodes(StSymbEntryID sid) const;
  // Moves on whenever the kept node counts are dropped, to a number no table of the process
  // had before; what is computed from the counts is valid while the name index stands and this
  // number is unchanged.
  ULONGLONG nodeCountsGeneration() const { return m_nodeCountsGeneration; }
  // Drops the kept node counts before the base resizes the array.
  bool setArrayDimension(LONG address, LONG count) override;
  // The stored address word of a variable or of a symbol without address, else its storage
  // place; INT_MAX when the symbol is missing.
  LONG getAddress(StSymbEntryID sid) const;
  // The address of a symbol within its structure (its address word); BF_NO_ADDRESS when the
  // symbol is missing.
  LONG getSymbAddress(StSymbEntryID sid) const;
  // The CID of the symbol's initial value; invalid when none.
  StConstEntryID getInitValCID(StSymbEntryID sid) const;
  // True when the symbol exists and is declared in exactly these ranges.
  bool isEntryInRange(StSymbEntryID sid, StRangeID vr, StRangeID nr) const;
  // Gives the symbol an elementary type (below 30): 0, or 2 when the table is in error, the
  // symbol is missing or the type is none.
  LONG setEntryType(StSymbEntryID sid, StTypeID type);
  // Gives each symbol in order the running offset as address and adds its size: the end
  // offset, INT_MAX when a symbol is missing.
  LONG assignOffsets(const std::vector<StSymbEntryID>& sids, LONG start);

  // The symbol's initial value; one of its type's zero is made and kept when it has none.
  // Null ("entry not found for SID(%i)") for a missing symbol.
  StConstantVal* getInitVal(StSymbEntryID sid);
  // Stores a value in the constant table: its CID, invalid for none or a table in error.
  StConstEntryID appendConstantVal(StConstantValPtr value);
  // The lowest and highest value of an elementary type (enumerations count as DINT, REAL and
  // LREAL printed with "%G"), owned by the caller; null for a type without limits.
  StConstantValPtr getMin(StTypeID type) const;
  StConstantValPtr getMax(StTypeID type) const;

  // The operand of the variable named within the ranges (or of sid), carrying the given
  // values and instance ID; null ("Status", "Symbol not found", "unknown entryclass") when
  // none can be made.
  StASMBfOperandPtr createSimpleASMBfOperand(std::string_view name, StRangeID vr, StRangeID nr, StConstantVal* min,
                                             StConstantVal* act, StConstantVal* max, const CBfInstID& inst) const;
  StASMBfOperandPtr createSimpleASMBfOperand(StSymbEntryID sid, StConstantVal* min, StConstantVal* act,
                                             StConstantVal* max, const CBfInstID& inst) const;
  // Moves op on to its member (case-blind) or to its element index; false, with op deleted,
  // when op is no structure (array) or has no such member (the index is out of bounds).
  bool traceStructASMBfOperand(StASMBfOperandPtr& op, std::string_view member) const;
  bool traceElementASMBfOperand(StASMBfOperandPtr& op, LONG index) const;
  // Appends the operands of op's members (hidden "@" members left out) or elements: 0; 1 when
  // op has neither; 2 when one cannot be made or the table is in error.
  LONG traceASMBfOperand(const StASMBfOperand& op, StASMBfOperandList& list) const;
  // The path of the operand's element, rebuilt from its root symbol and node offset (e.g.
  // "a[3].b"); "???" when the offset names no element. The second form also gives the
  // element's initial value (null when there is none); a root without initial value gets its
  // type's zero, kept by the table.
  String getOperandContents(const StASMBfOperand& op) const { return contentsOf(op, nullptr, nullptr); }
  String getOperandContents(const StASMBfOperand& op, StConstantVal*& initVal);

 private:
  // Calls visit(entry) for each entry of the name (case-blind), in chain order, until it
  // answers false.
  template <class Visit>
  void visitEntriesNamed(std::string_view name, Visit visit) const;
  template <class Visit>
  bool visitChain(StSymbEntryID first, Visit& visit) const;
  StConstantValPtr limitOf(StTypeID type, bool maximum) const;

  // The user types being counted, outermost first.
  using TypePath = std::vector<StSymbEntryID>;
  LONG countOfEntry(StSymbEntryID sid, TypePath& path) const;
  LONG countOfUserType(StSymbEntryID userType, TypePath& path) const;
  LONG countOfUserTypeOnPath(const StSyBaseSymbEntry& entry, StSymbEntryID userType, TypePath& path) const;
  // The array type of an operand's value and its bounds; false when it is no array.
  bool arrayOf(const StASMBfOperand& op, StTypeID& array, LONG& lower, LONG& upper) const;
  void structMembers(StSymbEntryID userType, StSymbEntryIDVect& ids) const;
  // The path walk of getOperandContents from the root's value; the element's value into out.
  String contentsOf(const StASMBfOperand& op, StConstantVal* rootVal, StConstantVal** out) const;
  // The entry whose members or array bounds describe sid's elements: sid itself when it is a
  // structure type or has no user type, else its user type.
  StSymbEntryID elementHolder(StSymbEntryID sid) const;
  // One step of that walk into an array or a structure: false when the offset names no element.
  bool contentsStepArray(StSymbEntryID& current, LONG& remaining, String& text, StConstantVal*& value) const;
  bool contentsStepStruct(StSymbEntryID& current, LONG& remaining, String& text, StConstantVal*& value) const;
  // Moves op onto the member, step nodes on, its values to the member's value element.
  void moveToMember(StASMBfOperand& op, StSymbEntryID sid, const StSyBaseSymbEntry& entry, LONG step,
                    LONG valueIndex) const;

  CBfConstValTable* m_bfConstants;  // the base's constant table
  std::unique_ptr<StLowerCaseNames> m_nameIndex;
  // Node counts by symbol ID. Building the instances' trees asks for the same counts over and
  // over (each a walk of the type's members), so they are kept once the table is complete,
  // which building the name index marks; a new name index and every change of a symbol's type
  // or array size through this class drop them.
  mutable std::unordered_map<DWORD, LONG> m_nodeCounts;
  ULONGLONG m_nodeCountsGeneration = 0;
  void dropNodeCounts();
  // findVisibleEntry's answers by name as asked and ranges (visibleKey): the trees of all
  // instances look up the same few names from the same types. Kept like the node counts.
  struct VisibleKeyHash {
    using is_transparent = void;
    size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
  };
  mutable std::unordered_map<std::string, StSymbEntryID, VisibleKeyHash, std::equal_to<>> m_visible;
};

// The holder through which containers reach the shared table.
using CBfSymbTableHolder = CBfSymbTable* const*;
