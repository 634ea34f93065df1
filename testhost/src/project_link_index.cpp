/*
 * Answers which objects lie under a parent and which made links leave or reach an object, without
 * a scan over all links. Entries are found by their GUIDs, so a removal must name the same GUIDs
 * as the addition did.
 */
#include "testhost/project_link_index.h"

namespace testhost {

void ProjectLinkIndex::addParentLink(const GUID& child, const GUID& parent) {
  // GUID{} stands for no parent, so objects without one are not gathered as its children.
  if (parent != GUID{}) insert(m_children, parent, child);
}

void ProjectLinkIndex::removeParentLink(const GUID& child, const GUID& parent) { erase(m_children, parent, child); }

void ProjectLinkIndex::clearParentLinks() { m_children.clear(); }

void ProjectLinkIndex::addMadeLink(DWORD id, const GUID& source, const GUID& destination) {
  // One id is entered under both ends, and removeMadeLink has to clear both.
  insert(m_madeFrom, source, id);
  insert(m_madeTo, destination, id);
}

void ProjectLinkIndex::removeMadeLink(DWORD id, const GUID& source, const GUID& destination) {
  erase(m_madeFrom, source, id);
  erase(m_madeTo, destination, id);
}

void ProjectLinkIndex::clearMadeLinks() {
  m_madeFrom.clear();
  m_madeTo.clear();
}

const std::set<GUID>& ProjectLinkIndex::childrenOf(const GUID& parent) const { return lookUp(m_children, parent); }

const std::set<DWORD>& ProjectLinkIndex::madeFrom(const GUID& source) const { return lookUp(m_madeFrom, source); }

const std::set<DWORD>& ProjectLinkIndex::madeTo(const GUID& destination) const {
  return lookUp(m_madeTo, destination);
}

}  // namespace testhost
