#include "bo/cn/con_containers.h"

CBoConInstCont::~CBoConInstCont() = default;

std::vector<USHORT> CBoConInstCont::getConnectorIds() const {
  std::vector<USHORT> ids;
  if (m_pConTypeCont != nullptr) m_pConTypeCont->getIfIDList(ids);
  return ids;
}

bool CBoConInstCont::getConProps(const GUID& own, const ESConID& id, CBoConProps& props) const {
  if (!IsEqualGUID(id.objectId, own) || m_pConTypeCont == nullptr) return false;
  return m_pConTypeCont->getConProps(id.connectorId, props);
}
