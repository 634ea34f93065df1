// The symbol side of the scoped-name parser's tests and fuzz target: the engine fixture's
// standard table with the namespace words in the container of a checker's loader, and the
// symbol access over it.
#pragma once

#include <memory>
#include <string>

#include "../base/st/symacc/sy_engine_fixtures.h"
#include "sc/stab_loader.h"

namespace sctest {

// An owner whose container is a checker's loader.
class LoaderOwner : public ISymbolAccessOwner {
 public:
  ~LoaderOwner() { loader.removeStab(SyStabCont::kStandardStab); }
  SyStabCont& getStabCont() override { return loader; }
  CSymbolCheckerStabLoader loader;
};

struct ScopeEngine {
  ScopeEngine() : builder(sytest::standardTable()), table(builder.release()), engine(owner) {
    sytest::addNamespaceWords(*table);
    owner.loader.insertStab(SyStabCont::kStandardStab, table.get(), true);
  }
  DWORD find(const char* name, OperandEntryAuto& entry) {
    owner.loader.resetScopes();
    return engine.findMcSymbol(name, SymbolAccessImpl::kLookupAll, entry, StRangeID::invalid, StRangeID::invalid, true,
                               SymbolAccessImpl::kLookupVisible, SymbolAccessImpl::kAllStabs, false);
  }
  std::string nameOf(const OperandEntry& entry) {
    String name;
    engine.getOperandName(entry, name);
    return name.chars();
  }

  sytest::TableBuilder builder;
  std::unique_ptr<sytest::TestSymbTable> table;
  LoaderOwner owner;
  SymbolAccessImpl engine;
};

}  // namespace sctest
