#include "base/st/stsymtab/st_id_mgr.h"

StSymbEntryID StSysVarIDMgr::allocate() {
  StSymbEntryID id = m_next;
  if (m_next.isValid()) m_next = m_next.value() + 1;
  return id;
}

void StSysVarIDMgr::release(StSymbEntryID /*id*/) {
  // IDs are not reused: the system-variable numbers are fixed and the rest only grows.
}

bool StSysVarIDMgr::sync(const StSymbEntryMap* entries) {
  if (entries == nullptr) return true;
  for (const auto& [id, entry] : *entries) {
    if (!isFixed(id) && !(id < m_next)) m_next = id;
  }
  // Once more, whatever the walk found; an invalid ID stays invalid, since wrapping to 0
  // would hand out the fixed system-variable numbers.
  if (m_next.isValid()) m_next = m_next.value() + 1;
  return true;
}
