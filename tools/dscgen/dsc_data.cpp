#include "dscgen/dsc_data.h"

namespace dscgen {

// The base classes keep a reference to the holder; the table exists before anything is added.
GenTypeVarCont::GenTypeVarCont()
    : CBOFrameTypeVarCont(m_constHolder), CBOTypeVarCont(m_constHolder, m_module, m_comment) {
  m_constHolder = std::make_unique<CBOFrameConstValTable>();
}

StSymbEntryID StructureClassIDs::allocate() {
  const StSymbEntryID id = peekNext();
  m_next = id.value() + 1;
  return id;
}

StSymbEntryID StructureClassIDs::peekNext() const {
  DWORD next = m_next;
  while (m_reserved.count(next) != 0) ++next;
  return StSymbEntryID{next};
}

bool StructureClassIDs::sync(const StSymbEntryMap* entries) {
  if (entries == nullptr) return true;
  for (const auto& [id, entry] : *entries) {
    if (!isFixed(id) && id.value() >= m_next) m_next = id.value() + 1;
  }
  return true;
}

}  // namespace dscgen
