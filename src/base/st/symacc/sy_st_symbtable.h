// SyStSymbTable: the symbol table of an object as symbol access uses it. It adds the lookups
// of symbol access to the compiled table, which it shares as a virtual base with the table
// classes of the objects (the frame's system-variable table).
//
// Thread rules: as StSymbTable, one thread at a time.
#pragma once

#include "base/st/stsymtab/st_constval.h"
#include "base/st/stsymtab/st_id.h"
#include "base/st/stsymtab/st_symbtable.h"

class SyStSymbTable : public virtual StSymbTable {
 public:
  SyStSymbTable() = default;
  ~SyStSymbTable() override = default;

  // The constant value of the table under id; null for an invalid id or a table in error.
  StConstantVal* getConstVal(StConstEntryID id) const;
  // The type reference of an entry (the user type a variable is declared with); invalid when
  // the entry is missing or has none.
  StSymbEntryID getTypeRefID(StSymbEntryID id) const;
  // The ranges in which the members of a structured entry (a user type) are declared; false
  // when the entry is missing or has no member range of its own.
  bool getMemberRange(StSymbEntryID id, StRangeID& vr, StRangeID& nr) const;
};
