// CBoConTypeCont: the connector table of a type, connector id -> properties (CBoConProps). The
// type's data container derives from it and fills it once from the type description's section
// "connectors" (con_props_section.h); init and initFromTypeDescr fill it from the host's
// installation data (type attributes, installation document) instead, for types that describe their connectors there. Every list it
// hands out is in ascending connector id.
//
// Results of the initialisations are bare 16-bit codes: 0, kConTableInternal, or the code the
// host answered.
//
// Thread rules: filled on the thread that loads the type, read-only afterwards; no lock.
#pragma once

#include <list>
#include <map>
#include <vector>

#include "bo/cn/con_props.h"
#include "hostif/project_services.h"
#include "platform/guid.h"
#include "platform/types.h"
#include "platform/unknown.h"

// An internal error of a table initialisation.
inline constexpr DWORD kConTableInternal = 0xFFFF;

class CBoConTypeCont {
 public:
  CBoConTypeCont() = default;
  virtual ~CBoConTypeCont();
  CBoConTypeCont(const CBoConTypeCont&) = delete;
  CBoConTypeCont& operator=(const CBoConTypeCont&) = delete;

  // Inserts the connector under id; false, with the table unchanged, when id is taken.
  bool addConnector(USHORT id, const CBoConProps& props);
  // The same under the connector's own id.
  bool addConnector(const CBoConProps& props) { return addConnector(props.interfaceId, props); }
  // Null when the type has no connector of that id.
  const CBoConProps* findConnector(USHORT id) const;
  // True and a copy when the id is in the table; false with props unchanged otherwise.
  bool getConProps(USHORT id, CBoConProps& props) const;
  void getIfIDList(std::vector<USHORT>& ids) const;
  // Copies of all entries; always true.
  bool getConPropsList(std::list<CBoConProps>& list) const;
  const std::map<USHORT, CBoConProps>& connectors() const { return m_connectors; }
  void clearConnectors() { m_connectors.clear(); }

  // Builds the table from the type attributes BI_TYPE_CONNCOUNT, BI_TYPE_CONN(i) and
  // BI_TYPE_CONNPROPS(i) of type typeId (con_type_cont_init.cpp). An entry with fewer than five
  // fields in either text is refused with kConTableInternal; a missing properties attribute
  // ends the table before its entry, with 0.
  DWORD init(const GUID& typeId, IMC_InstallationDetails* details);
  // Adds, without clearing the table, the <Connector> elements of type typeId's <Device> in the
  // installation document of hostObject (IMC_InternalInstClassification, con_type_cont_descr.cpp):
  // 0 (also for a device without connectors), the host's code, or kConTableInternal without
  // a document, without the type's device, for an interface that is no GUID or an id taken. A
  // missing attribute or one that does not convert throws its conversion's _com_error.
  DWORD initFromTypeDescr(const GUID& typeId, IUnknown* hostObject);

 private:
  std::map<USHORT, CBoConProps> m_connectors;
};
