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

#include "base/st/stsymtab/st_id.h"
#include "base/st/symacc/sy_st_symbtable.h"
#include "platform/types.h"

inline constexpr LONG BF_NO_ADDRESS = 0x7FFFFFFF;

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
};

// The holder through which containers reach the shared table.
using CBfSymbTableHolder = CBfSymbTable* const*;
