// The connection data of an instance (the type's connector table is CBoConTypeCont,
// con_type_cont.h, which this header brings along). CBoConInstCont holds an instance's
// connections: per connector of its type the list of its connections (TargetEntry: the host
// link that carries it and the connector at the other end). The object at the other end is
// never stored; it is read from the link whenever it is needed. The instance's data container
// derives from it and binds its type's connector table, which gives the instance one list per
// connector of the type; connecting and disconnecting change the lists, never the keys.
//
// con_containers.cpp: the map, its lookups, keeping it in step with the host's links and the
// section "connections"; con_inst_rules.cpp: the connection rules (canConnect);
// con_inst_connect.cpp: connecting, completing and disconnecting; con_inst_check.cpp: the check
// of all connections.
//
// Results are bare 16-bit codes (the kCon* constants) or a host call's result word; the COM
// layer (CBoConInstBase) adds the component bits. Every operation that talks to the host takes
// the IUnknown of the instance's host context and keeps no interface beyond the call.
//
// Thread rules: owned by one instance and used by the thread that calls the instance's
// interfaces; no lock.
#pragma once

#include <list>
#include <map>
#include <vector>

#include "base/str/string.h"
#include "bo/cn/con_type_cont.h"
#include "hostif/connect.h"
#include "hostif/ident.h"
#include "hostif/version_stamp.h"
#include "platform/com_ptr.h"
#include "platform/guid.h"
#include "platform/types.h"
#include "platform/unknown.h"

class FsSecCl;
class CmMessageHandler;

// Codes of the connection operations.
inline constexpr DWORD kConRefused = 1;             // refused request, invalid connector
inline constexpr DWORD kConPropsMismatch = 10;      // connector properties do not fit
inline constexpr DWORD kConWriteError = 21;
inline constexpr DWORD kConExclusiveConflict = 25;
inline constexpr DWORD kConReadError = 27;
inline constexpr DWORD kConInvalidFormat = 29;
inline constexpr DWORD kConTypeDiffers = 38;        // instance and type connectors differ
inline constexpr DWORD kConRequiredOpen = 52;
inline constexpr DWORD kConAlreadyConnected = 53;
inline constexpr DWORD kConRuleViolated = 83;       // properties or the multipoint rule
inline constexpr DWORD kConOtherDevice = 129;
inline constexpr DWORD kConInternal = 0xFFFF;

// Load flags of loadConnections and CBoConInstBase::load.
inline constexpr DWORD kConLoadRepair = 0x4;     // accept connector differences and repair them
inline constexpr DWORD kConLoadKeepLinks = 0x8;  // no updateConnections after loading

// The version text of the section "connections".
inline constexpr const char kConSectionVersion[] = "ConnectionContainer_V2.0";

// One connection of one own connector.
struct TargetEntry {
  DWORD linkId = 0xFFFFFFFF;
  USHORT targetConnectorId = kInvalidConnectorId;
  bool operator==(const TargetEntry&) const = default;
};

using ConnectionMap = std::map<USHORT, std::list<TargetEntry>>;

// Whether connections over this interface leave the objects' online-consistency flags alone.
bool isInterfaceWithoutConsistencyReset(const GUID& interfaceGuid);

class CBoConInstCont {
 public:
  CBoConInstCont();
  virtual ~CBoConInstCont();
  CBoConInstCont(const CBoConInstCont&) = delete;
  CBoConInstCont& operator=(const CBoConInstCont&) = delete;

  // Binds the connector table of the instance's type (not owned; null: no connectors) and
  // builds the map anew: one empty list per connector of the table.
  void setConTypeCont(const CBoConTypeCont* table);
  const CBoConTypeCont* getConTypeCont() const { return m_pConTypeCont; }
  // The instance's connector ids, ascending.
  std::vector<USHORT> getConnectorIds() const;
  const ConnectionMap& connections() const { return m_connections; }
  const QVX_VersionStamp& versionStamp() const { return m_stamp; }
  // The properties of connector id of the instance own: false when id names another object or
  // a connector its type does not have.
  bool getConProps(const GUID& own, const ESConID& id, CBoConProps& props) const;

  // Drops the entries whose host link is gone (removed: whether any was dropped); stops at the
  // first other failure of the link check, keeping what it dropped.
  DWORD updateConnections(const GUID& own, IUnknown* host, bool& removed);
  // The section "connections": 0, kConWriteError or kConInternal (null section).
  DWORD saveConnections(FsSecCl* section) const;
  // 0, kConReadError, kConInvalidFormat, kConTypeDiffers or kConInternal; a failed load leaves
  // the stamp and every list as they were.
  DWORD loadConnections(FsSecCl* section, DWORD flags);
  // Appends the other ends of own connector id's connections to targets: 0, kConRefused for a
  // connector that is not the instance's, or the first failing link lookup's code.
  DWORD getTargetList(const GUID& own, const ESConID& id, IUnknown* host, std::list<ESConID>& targets) const;
  // Whether the object's type names a proxy type; false whenever that cannot be found out.
  static bool isProxy(const GUID& object, IUnknown* host);
  // The identity of another object of the project: 0 or the host's code.
  static DWORD getObjectIdent(const GUID& object, IUnknown* host, CComPtr<IMC_Ident>& ident);

  // ---- the rules and connecting (con_inst_rules.cpp, con_inst_connect.cpp) ----
  DWORD canConnect(const GUID& own, const ESConID& source, const ESConID& destination, IUnknown* host) const;
  DWORD connect(const GUID& own, const ESConID& source, const ESConID& destination, IUnknown* host);
  // The destination's side of connect: own is this object's connector, other the source's.
  DWORD connectInternal(const GUID& own, const ESConID& ownConnector, const ESConID& other, IUnknown* host,
                        DWORD linkId);
  DWORD disconnect(const GUID& own, const ESConID& ownConnector, const ESConID& other, IUnknown* host);
  // Clears the state bits 0x04 and 0x80 of both objects; failures are only traced.
  static void resetOnlConsistencyFlags(const GUID& first, const GUID& second, IUnknown* host);

  // ---- the check (con_inst_check.cpp) ----
  // Checks every connection, reporting each violation to messages: the first problem's code.
  DWORD checkConnections(const GUID& own, IUnknown* host, IMC_PmObjectAccessor* accessor,
                         CmMessageHandler& messages) const;

 private:
  void writeMap(FsSecCl& section) const;
  // False on a stream error (set on the section).
  bool readMap(FsSecCl& section, ConnectionMap& map) const;
  // Fits a loaded map to the type's connectors: 0 or kConTypeDiffers.
  DWORD fitToType(ConnectionMap& loaded, DWORD flags) const;

  const CBoConTypeCont* m_pConTypeCont = nullptr;
  ConnectionMap m_connections;
  QVX_VersionStamp m_stamp;
};
