#include "bo/cn/con_containers.h"

CBoConTypeCont::~CBoConTypeCont() = default;

const CBoConProps* CBoConTypeCont::findConnector(USHORT interfaceId) const {
  auto it = m_connectors.find(interfaceId);
  return it == m_connectors.end() ? nullptr : &it->second;
}

CBoConInstCont::~CBoConInstCont() = default;
