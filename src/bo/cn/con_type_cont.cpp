/*
 * Keeps a type's connectors in a map ordered by id and answers lookups and listings from it, which
 * is what makes the lists ascending.
 */
#include "bo/cn/con_type_cont.h"

CBoConTypeCont::~CBoConTypeCont() = default;

bool CBoConTypeCont::addConnector(USHORT id, const CBoConProps& props) {
  // try_emplace leaves an existing entry as it is, so the first connector under an id wins.
  return m_connectors.try_emplace(id, props).second;
}

const CBoConProps* CBoConTypeCont::findConnector(USHORT id) const {
  auto it = m_connectors.find(id);
  // Points into the map; valid until clearConnectors or the table's end.
  return it == m_connectors.end() ? nullptr : &it->second;
}

bool CBoConTypeCont::getConProps(USHORT id, CBoConProps& props) const {
  const CBoConProps* found = findConnector(id);
  if (found == nullptr) return false;
  props = *found;
  return true;
}

void CBoConTypeCont::getIfIDList(std::vector<USHORT>& ids) const {
  ids.clear();
  for (const auto& entry : m_connectors) ids.push_back(entry.first);
}

bool CBoConTypeCont::getConPropsList(std::list<CBoConProps>& list) const {
  list.clear();
  for (const auto& entry : m_connectors) list.push_back(entry.second);
  return true;
}
