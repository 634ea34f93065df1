// The connection data of an instance (the type's connector table is CBoConTypeCont,
// con_type_cont.h, which this header brings along). CBoConInstCont holds an instance's
// connections; the instance's data container derives from it and binds its type's connector
// table, which gives the instance one connector per connector of the type.
//
// Thread rules: owned by one type or instance and used by one thread at a time.
#pragma once

#include <vector>

#include "bo/cn/con_type_cont.h"
#include "hostif/connect.h"
#include "platform/guid.h"
#include "platform/types.h"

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
