// The connector data of a type and the connection data of an instance. CBoConTypeCont maps a
// connector interface id to its properties (CBoConProps); the type's data container derives
// from it and fills it from the type description. CBoConInstCont holds an instance's
// connections; the instance's data container derives from it and binds its type's connector
// table, which gives the instance one connector per connector of the type.
//
// Thread rules: owned by one type or instance and used by one thread at a time.
#pragma once

#include <map>
#include <vector>

#include "base/str/string.h"
#include "hostif/connect.h"
#include "platform/guid.h"
#include "platform/types.h"

// One connector of a type.
struct CBoConProps {
  String name;
  USHORT interfaceId = 0;
  GUID interfaceGuid{};
  bool incoming = false;
  bool outgoing = false;
  bool remote = false;
  bool multipoint = false;
  bool required = false;
  LONG exclusiveGroup = 0;
  USHORT majorVersion = 0;
  USHORT minorVersion = 0;
};

class CBoConTypeCont {
 public:
  CBoConTypeCont() = default;
  virtual ~CBoConTypeCont();
  CBoConTypeCont(const CBoConTypeCont&) = delete;
  CBoConTypeCont& operator=(const CBoConTypeCont&) = delete;

  // Stores or replaces the connector under its interface id.
  void addConnector(const CBoConProps& props) { m_connectors[props.interfaceId] = props; }
  // Stores or replaces the connector under the id the description gives it.
  void addConnector(USHORT interfaceId, const CBoConProps& props) { m_connectors[interfaceId] = props; }
  // Null when the type has no connector of that interface id.
  const CBoConProps* findConnector(USHORT interfaceId) const;
  const std::map<USHORT, CBoConProps>& connectors() const { return m_connectors; }
  void clearConnectors() { m_connectors.clear(); }

 private:
  std::map<USHORT, CBoConProps> m_connectors;
};

class CBoConInstCont {
 public:
  CBoConInstCont() = default;
  virtual ~CBoConInstCont();
  CBoConInstCont(const CBoConInstCont&) = delete;
  CBoConInstCont& operator=(const CBoConInstCont&) = delete;

  // The connector table of the instance's type (not owned; null: the type has no connectors).
  void setConTypeCont(const CBoConTypeCont* table) { m_pConTypeCont = table; }
  const CBoConTypeCont* getConTypeCont() const { return m_pConTypeCont; }
  // The instance's connector ids, ascending.
  std::vector<USHORT> getConnectorIds() const;
  // The properties of connector id of the instance own: false when id names another object or
  // a connector its type does not have.
  bool getConProps(const GUID& own, const ESConID& id, CBoConProps& props) const;

 private:
  const CBoConTypeCont* m_pConTypeCont = nullptr;
};
