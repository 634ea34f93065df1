/*
 * Keeps an instance's connections as one list per connector and moves them to and from a section.
 * Binding the type's connector table creates the keys, and this must come before loading, because
 * a loaded map is checked against those keys. Loading works on local copies and replaces the stamp
 * and the lists only after every check has passed. Lists store host link ids instead of the
 * objects at the other end, so lookups and the clean-up of vanished links ask the host through a
 * CLinkHelper made for that call.
 */
#include "bo/cn/con_containers.h"

#include <cstring>

#include "base/fs/fs_defs.h"
#include "bo/Lnk/link_helper.h"
#include "co/trace/host_call.h"
#include "co/trace/trace.h"
#include "hostif/project_services.h"
#include "hostif/protection.h"
#include "hostif/type_config.h"
#include "platform/hresult.h"

namespace {

constexpr const char kConContSource[] = "bo/cn/bocncont";

constexpr GUID kAllBitsGuid{0xFFFFFFFF, 0xFFFF, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
// Stands for "no stamp": a new container starts with it, and isProxy compares against it.
constexpr QVX_VersionStamp kInvalidStamp{kAllBitsGuid, 0xFFFF, 0xFFFF};

bool sameStamp(const QVX_VersionStamp& a, const QVX_VersionStamp& b) {
  return IsEqualGUID(a.guid, b.guid) && a.major == b.major && a.minor == b.minor;
}

}  // namespace

CBoConInstCont::CBoConInstCont() : m_stamp(kInvalidStamp) {}

CBoConInstCont::~CBoConInstCont() = default;

// Binding drops all connections held so far, even when the same table is bound again. A null table
// leaves the map empty.
void CBoConInstCont::setConTypeCont(const CBoConTypeCont* table) {
  TraceCtx ctx(kConContSource, "CBoConInstCont::CBoConInstCont");
  m_pConTypeCont = table;
  m_connections.clear();
  if (table == nullptr) return;
  std::vector<USHORT> ids;
  table->getIfIDList(ids);
  for (const USHORT id : ids) {
    // A repeated id is only traced; the list made for its first occurrence stays and the loop goes
    // on.
    if (!m_connections.emplace(id, std::list<TargetEntry>{}).second)
      traceAt(ctx, TRACE_ERROR, __LINE__, "error building connector list");
  }
}

std::vector<USHORT> CBoConInstCont::getConnectorIds() const {
  std::vector<USHORT> ids;
  ids.reserve(m_connections.size());
  for (const auto& entry : m_connections) ids.push_back(entry.first);
  return ids;
}

bool CBoConInstCont::getConProps(const GUID& own, const ESConID& id, CBoConProps& props) const {
  if (!IsEqualGUID(id.objectId, own) || m_pConTypeCont == nullptr) return false;
  return m_pConTypeCont->getConProps(id.connectorId, props);
}

// ---- keeping step with the host's links ----

DWORD CBoConInstCont::updateConnections(const GUID& own, IUnknown* host, bool& removed) {
  removed = false;
  bool any = false;
  // With every list empty there is nothing to ask, so the host is not involved at all.
  for (const auto& entry : m_connections) any = any || !entry.second.empty();
  if (!any) return 0;
  CLinkHelper links(own, host, ESProtectObject);
  for (auto& [id, list] : m_connections) {
    for (auto it = list.begin(); it != list.end();) {
      DWORD linkId = it->linkId;
      // An error return can follow earlier erasures, so removed may be true together with a
      // nonzero code and callers should look at both.
      if (const DWORD code = links.updateLink(linkId); code != 0) return code;
      // The link check marks a vanished link by setting the local copy to kInvalidLink. erase
      // hands back the next entry, so the iterator moves on only in the other branch.
      if (linkId == kInvalidLink) {
        it = list.erase(it);
        removed = true;
      } else {
        ++it;
      }
    }
  }
  return 0;
}

// ---- the section "connections" ----

DWORD CBoConInstCont::saveConnections(FsSecCl* section) const {
  TraceCtx ctx(kConContSource, "CBoConInstCont::saveConnections");
  if (section == nullptr) return kConInternal;
  FsSecCl& s = *section;
  s << String(kConSectionVersion);
  // The line break is for the text encoding only; the binary form has no separator here.
  if (!s.isBinary()) s << "\r\n";
  s << m_stamp << fsBlank;
  writeMap(s);
  if (s.getError() != FS_SEC_OK) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error writing connections");
    return kConWriteError;
  }
  return 0;
}

// Connector 3 with a single link 7 to connector 2 is written as the values 1, 3, 1, 7, 2:
// connector count, id, entry count, link, target. On a stream error it just stops, and
// saveConnections reports it.
void CBoConInstCont::writeMap(FsSecCl& s) const {
  s << static_cast<ULONG>(m_connections.size()) << fsBlank;
  for (const auto& [id, list] : m_connections) {
    if (s.getError() != FS_SEC_OK) return;
    s << id << fsBlank << static_cast<ULONG>(list.size()) << fsBlank;
    for (const TargetEntry& e : list) s << static_cast<ULONG>(e.linkId) << fsBlank << e.targetConnectorId << fsBlank;
    s << fsBlank;
  }
}

bool CBoConInstCont::readMap(FsSecCl& s, ConnectionMap& map) const {
  map.clear();
  ULONG connectors = 0;
  s >> connectors;
  if (s.getError() != FS_SEC_OK) connectors = 0;
  for (ULONG i = 0; i < connectors && s.getError() == FS_SEC_OK; ++i) {
    USHORT id = kInvalidConnectorId;
    s >> id;
    if (s.getError() != FS_SEC_OK) break;
    std::list<TargetEntry>& list = map[id];
    // For a repeated id the later list replaces the earlier one, but the size check at the end
    // rejects such a map: ids 1, 1, 2 under count 3 leave 2 connectors.
    list.clear();
    ULONG entries = 0;
    s >> entries;
    for (ULONG k = 0; k < entries && s.getError() == FS_SEC_OK; ++k) {
      ULONG linkId = 0;
      USHORT target = kInvalidConnectorId;
      s >> linkId >> target;
      if (s.getError() == FS_SEC_OK) list.push_back(TargetEntry{linkId, target});
    }
  }
  // An id stored twice leaves fewer connectors than the count said.
  if (s.getError() == FS_SEC_OK && map.size() < connectors) s.setFormatError();
  return s.getError() == FS_SEC_OK;
}

DWORD CBoConInstCont::loadConnections(FsSecCl* section, DWORD flags) {
  TraceCtx ctx(kConContSource, "CBoConInstCont::loadConnections");
  if (section == nullptr) return kConInternal;
  FsSecCl& s = *section;
  String version;
  s >> version;
  // The version text must match exactly; no other format is read.
  if (s.getError() != FS_SEC_OK || std::strcmp(version.chars(), kConSectionVersion) != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "invalid format");
    return kConInvalidFormat;
  }
  QVX_VersionStamp stamp = m_stamp;
  s >> stamp;
  ConnectionMap loaded;
  if (s.getError() != FS_SEC_OK || !readMap(s, loaded)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error reading connections!");
    return kConReadError;
  }
  // Has to run before the commit, since it compares with the keys of the current m_connections and
  // may copy lists from it.
  if (fitToType(loaded, flags) != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error difference between instance and typ connectors");
    return kConTypeDiffers;
  }
  m_stamp = stamp;
  m_connections = std::move(loaded);
  return 0;
}

// With type connectors 1 and 2 and a loaded map holding 2 and 3, a plain load fails at 3. A
// repairing load drops 3 with its connections and adds 1, so afterwards the keys equal those of
// the type.
DWORD CBoConInstCont::fitToType(ConnectionMap& loaded, DWORD flags) const {
  const bool repair = (flags & kConLoadRepair) != 0;
  for (auto it = loaded.begin(); it != loaded.end();) {
    if (m_connections.contains(it->first)) {
      ++it;
    } else if (repair) {
      it = loaded.erase(it);
    } else {
      return kConTypeDiffers;
    }
  }
  for (const auto& [id, list] : m_connections) {
    if (loaded.contains(id)) continue;
    if (!repair) return kConTypeDiffers;
    // A connector absent from the section takes the list the instance holds now, which is empty
    // only if nothing was connected since binding.
    loaded.emplace(id, list);
  }
  return 0;
}

// ---- lookups ----

DWORD CBoConInstCont::getTargetList(const GUID& own, const ESConID& id, IUnknown* host,
                                    std::list<ESConID>& targets) const {
  TraceCtx ctx(kConContSource, "CBoConInstCont::getTargetList");
  const auto found = m_connections.find(id.connectorId);
  if (!IsEqualGUID(id.objectId, own) || found == m_connections.end()) {
    traceAt(ctx, TRACE_WARNING, __LINE__, "warning invalid connector id");
    return kConRefused;
  }
  CLinkHelper links(own, host, ESProtectObject);
  for (const TargetEntry& e : found->second) {
    GUID other{};
    // Targets found before a failing link stay in the caller's list, so on a nonzero code the list
    // may be partly filled.
    if (const DWORD code = links.getObjectID(e.linkId, other); code != 0) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error 0x%X getting ObjectID", code);
      return code;
    }
    targets.push_back(ESConID{other, e.targetConnectorId, 0});
  }
  return 0;
}

// Goes from the object to its type id, from there to the type object, and asks that for its proxy
// stamp. Each failure is traced and answered with false, so false does not prove that the object
// is no proxy.
bool CBoConInstCont::isProxy(const GUID& object, IUnknown* host) {
  TraceCtx ctx(kConContSource, "CBoConInstCont::isProxy");
  CComQIPtr<IMC_ProjectNavigate> navigate(host);
  CComQIPtr<IMC_InstallNavigate> install(host);
  if (!navigate || !install) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error QI for IMC_ProjectNavigate or IMC_InstallNavigate");
    return false;
  }
  GUID typeId{};
  DWORD ret = 0;
  HRESULT hr = navigate->getTypeIDByObjectID(object, &typeId, &ret);
  // The host reports failure in two places, the HRESULT and the result word, and both must be
  // clear before typeId is used.
  if (FAILED(hr) || ret != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "getTypeIDByObjectID failed - hr = 0x%08X, dwRet = 0x%08X",
            static_cast<unsigned>(hr), ret);
    return false;
  }
  CComPtr<IUnknown> type;
  hr = install->getTypeByID(typeId, &type, &ret);
  if (FAILED(hr) || ret != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "getTypeByID failed - hr = 0x%08X, dwRet = 0x%08X", static_cast<unsigned>(hr),
            ret);
    return false;
  }
  CComQIPtr<IMC_InternalBOType> boType(type.p);
  if (!boType) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error QI for IMC_InternalBOType");
    return false;
  }
  // Preset so that a type which succeeds without filling in a stamp counts as having no proxy.
  QVX_VersionStamp proxy = kInvalidStamp;
  hr = boType->getProxyTypeID(&proxy);
  if (FAILED(hr)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "getProxyTypeID failed - hr = 0x%08X", static_cast<unsigned>(hr));
    return false;
  }
  return !sameStamp(proxy, kInvalidStamp);
}

DWORD CBoConInstCont::getObjectIdent(const GUID& object, IUnknown* host, CComPtr<IMC_Ident>& ident) {
  TraceCtx ctx(kConContSource, "CBoConInstCont::getObjectIdent");
  // Released first, so a failure never leaves the caller with the identity from an earlier call.
  ident.Release();
  CComQIPtr<IMC_ProjectNavigate> navigate(host);
  if (!navigate) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error getting IMC_ProjectNavigate");
    return kConInternal;
  }
  CComPtr<IUnknown> found;
  DWORD ret = 0;
  const DWORD code = hostCall(ctx, __LINE__, "spIPrjNav->getObjectByID(objID(), pIIdent, &dwRet)", ret,
                              [&] { return navigate->getObjectByID(object, &found, &ret); });
  if (code != 0) return code;
  ident = CComQIPtr<IMC_Ident>(found.p);
  // An object that was found but does not offer IMC_Ident counts as an internal error, so a 0
  // result means ident is set.
  return ident ? 0 : kConInternal;
}
