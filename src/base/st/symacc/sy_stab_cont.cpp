/*
 * Maps indexes to borrowed tables; getStab runs the reload hook before its lookup, while
 * checkStabs judges the tables as they are bound.
 */
#include "base/st/symacc/sy_stab_cont.h"

namespace {
constexpr LONG kInvalidIndex = 1;
}  // namespace

void SyStabCont::insertStab(LONG index, SyStSymbTable* table) {
  if (table == nullptr) {
    // Null is never stored, so checkStabs can use each mapped table without a test.
    m_stabs.erase(index);
  } else {
    m_stabs[index] = table;
  }
  onStabModified(index);
}

SyStSymbTable* SyStabCont::getStab(LONG index) {
  // Runs first because the hook may bind the table that peekStab then finds.
  if (!callReloadSymbolData(index)) return nullptr;
  return peekStab(index);
}

SyStSymbTable* SyStabCont::peekStab(LONG index) const {
  auto it = m_stabs.find(index);
  return it == m_stabs.end() ? nullptr : it->second;
}

LONG SyStabCont::checkStabs(LONG index) const {
  if (index == kAllStabs) {
    for (const auto& [i, table] : m_stabs) {
      if (table->getStatus() != 0) return table->getStatus();
    }
    return 0;
  }
  const SyStSymbTable* table = peekStab(index);
  if (table == nullptr) return kInvalidIndex;
  return table->getStatus();
}
