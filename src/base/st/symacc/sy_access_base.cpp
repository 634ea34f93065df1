#include "base/st/symacc/sy_access_base.h"

bool SymbolTypeAccessBase::setStabReference(SyStSymbTable* table, CSymAccInterface* varCont, bool /*keep*/) {
  insertStab(kStandardStab, table);
  m_varCont = varCont;
  return true;
}

bool SymbolExtAccessBase::setStabReference(SyStSymbTable* table, CSymAccInterface* varCont) {
  const bool ok = SymbolTypeAccessBase::setStabReference(table, varCont, true);
  m_stab = ok ? table : nullptr;
  m_stabVarCont = ok ? varCont : nullptr;
  return ok;
}
