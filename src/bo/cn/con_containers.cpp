#include "bo/cn/con_containers.h"

CBoConTypeCont::~CBoConTypeCont() = default;

const CBoConProps* CBoConTypeCont::findConnector(USHORT interfaceId) const {
  auto it = m_connectors.find(interfaceId);
  return it == m_connectors.end() ? nullptr : &it->second;
}

CBoConInstCont::~CBoConInstCont() = default;

std::vector<USHORT> CBoConInstCont::getConnectorIds() const {
  std::vector<USHORT> ids;
  if (m_pConTypeCont == nullptr) return ids;
  for (const auto& entry : m_pConTypeCont->connectors()) ids.push_back(entry.first);
  return ids;
}

bool CBoConInstCont::getConProps(const GUID& own, const ESConID& id, CBoConProps& props) const {
  if (!IsEqualGUID(id.objectId, own) || m_pConTypeCont == nullptr) return false;
  const CBoConProps* found = m_pConTypeCont->findConnector(id.connectorId);
  if (found == nullptr) return false;
  props = *found;
  return true;
}
