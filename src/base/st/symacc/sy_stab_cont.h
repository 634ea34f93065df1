// SyStabCont: the symbol-table container of a type or an instance, a virtual base of both. It
// binds symbol tables (not owned) to small indexes (0 is the standard table) and lets the
// object reload a table before it is handed out (callReloadSymbolData), so that tables can be
// loaded on demand.
//
// Thread rules: the owning object's; one thread at a time.
#pragma once

#include <map>

#include "base/st/symacc/sy_st_symbtable.h"
#include "platform/types.h"

class SyStabCont {
 public:
  // Index of the standard symbol table.
  static constexpr LONG kStandardStab = 0;
  // checkStabs over every table.
  static constexpr LONG kAllStabs = -1;

  SyStabCont() = default;
  virtual ~SyStabCont() = default;
  SyStabCont(const SyStabCont&) = delete;
  SyStabCont& operator=(const SyStabCont&) = delete;

  // Loads the table of the index again; false here (nothing to load).
  virtual bool reloadSymbolData(LONG /*index*/) { return false; }
  // reloadSymbolData before a table is handed out; false when that failed.
  virtual bool callReloadSymbolData(LONG index) { return reloadSymbolData(index); }
  // Told when a table was bound to the index; nothing here.
  virtual void onStabModified(LONG /*index*/) {}

  // Binds the table (null unbinds) and reports it modified.
  void insertStab(LONG index, SyStSymbTable* table);
  // The table of the index after callReloadSymbolData; null when there is none or the reload
  // failed.
  SyStSymbTable* getStab(LONG index);
  // The bound table without reloading; null when there is none.
  SyStSymbTable* peekStab(LONG index) const;
  // The first nonzero error state of the tables (index or kAllStabs); 1 for an index without
  // table; 0 when all are good.
  LONG checkStabs(LONG index) const;

 private:
  std::map<LONG, SyStSymbTable*> m_stabs;
};
