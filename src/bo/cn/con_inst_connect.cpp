// Connecting two objects (CBoConInstCont::connect on the source, connectInternal on the
// destination), disconnecting, and the reset of both objects' online-consistency flags. A
// connection is a host link from the source to the destination plus one TargetEntry on each
// side; connect makes the link, lets the destination record its entry and records its own
// only after that.
#include <algorithm>

#include "bo/cn/con_containers.h"
#include "bo/Lnk/link_helper.h"
#include "co/trace/host_call.h"
#include "co/trace/trace.h"
#include "hostif/project_services.h"
#include "hostif/protection.h"
#include "platform/bstr.h"
#include "platform/variant.h"

namespace {

constexpr const char kConConnectSource[] = "bo/cn/bocncont";

// The link of a connection.
constexpr LONG kConnectionLinkSort = 1;
constexpr DWORD kConnectionLinkType = 2;
// The state bits a connection change clears: 0x04 and 0x80.
constexpr DWORD kConnectionResetMask = 0x84;

// The link data: the source connector's interface GUID in registry form.
void linkDataOf(const GUID& interfaceGuid, VARIANT& data) {
  VariantInit(&data);
  OLECHAR text[40] = {};
  if (StringFromGUID2(interfaceGuid, text, 40) == 0) return;
  data.bstrVal = SysAllocString(text);
  if (data.bstrVal != nullptr) data.vt = VT_BSTR;
}

void clearStateBits(TraceCtx& ctx, IMC_PmObjectData* data, const GUID& object, const char* callText) {
  DWORD ret = 0;
  hostCall(ctx, __LINE__, callText, ret,
           [&] { return data->setFlagsByID(object, PmStateFlags, kConnectionResetMask, 0, &ret); });
}

}  // namespace

DWORD CBoConInstCont::connect(const GUID& own, const ESConID& source, const ESConID& destination, IUnknown* host) {
  TraceCtx ctx(kConConnectSource, "CBoConInstCont::connect");
  if (const DWORD code = canConnect(own, source, destination, host); code != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "connection not possible");
    return code;
  }
  const auto list = m_connections.find(source.connectorId);
  CBoConProps props;
  if (list == m_connections.end() || !getConProps(own, source, props)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error invalid ConnectorID");
    return kConRefused;
  }
  CComPtr<IMC_Ident> ident;
  if (const DWORD code = getObjectIdent(destination.objectId, host, ident); code != 0) return code;
  CComQIPtr<IMC_InternalConnect> remote(ident.p);
  if (!remote) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error getting IMC_InternalConnect");
    return kConInternal;
  }
  VARIANT data;
  linkDataOf(props.interfaceGuid, data);
  CLinkHelper links(own, host, ESProtectObject);
  DWORD linkId = kInvalidLink;
  const DWORD created =
      links.createLink(destination.objectId, kConnectionLinkSort, kConnectionLinkType, data, linkId);
  VariantClear(&data);
  if (created != 0) return created;

  DWORD ret = 0;
  const DWORD accepted = hostCall(
      ctx, __LINE__, "spIConnect->connectInternal(dstID(), lkID(), srcID().ifID, ESProtectObject, &dwRet)", ret,
      [&] { return remote->connectInternal(destination, linkId, source.connectorId, ESProtectObject, &ret); });
  if (accepted != 0) {
    if (links.removeLink(linkId) != 0) {
      // The link stays in the project: the source keeps it as its entry, so that it is not
      // orphaned - a disconnect removes it, and updateConnections drops it once it is gone.
      traceAt(ctx, TRACE_ERROR, __LINE__, "error calling removeLink (error roll back)");
      list->second.push_back(TargetEntry{linkId, destination.connectorId});
    }
    return accepted;
  }
  list->second.push_back(TargetEntry{linkId, destination.connectorId});
  if (!isInterfaceWithoutConsistencyReset(props.interfaceGuid))
    resetOnlConsistencyFlags(own, destination.objectId, host);
  return 0;
}

DWORD CBoConInstCont::connectInternal(const GUID& own, const ESConID& ownConnector, const ESConID& other,
                                      IUnknown* host, DWORD linkId) {
  TraceCtx ctx(kConConnectSource, "CBoConInstCont::connectInternal");
  if (const DWORD code = canConnect(own, ownConnector, other, host); code != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "connection not possible");
    return code;
  }
  const auto list = m_connections.find(ownConnector.connectorId);
  if (!IsEqualGUID(ownConnector.objectId, own) || list == m_connections.end()) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error invalid ConnectorID");
    return kConRefused;
  }
  list->second.push_back(TargetEntry{linkId, other.connectorId});
  return 0;
}

DWORD CBoConInstCont::disconnect(const GUID& own, const ESConID& ownConnector, const ESConID& other, IUnknown* host) {
  TraceCtx ctx(kConConnectSource, "CBoConInstCont::disconnect");
  const auto list = m_connections.find(ownConnector.connectorId);
  CBoConProps props;
  if (list == m_connections.end() || !getConProps(own, ownConnector, props)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error invalid ConnectorID");
    return kConRefused;
  }
  CLinkHelper links(own, host, ESProtectObject);
  const std::list<TargetEntry> entries = list->second;
  for (const TargetEntry& entry : entries) {
    GUID end{};
    if (const DWORD code = links.getObjectID(entry.linkId, end); code != 0) return code;
    if (!IsEqualGUID(end, other.objectId) || entry.targetConnectorId != other.connectorId) continue;
    if (links.removeLink(entry.linkId) != 0) continue;
    // The host reports the removal as a deleted link; it may not have done so yet.
    if (const auto stale = std::ranges::find(list->second, entry); stale != list->second.end()) {
      traceAt(ctx, TRACE_WARNING, __LINE__, "link data not automatic updated");
      list->second.erase(stale);
    }
    if (!isInterfaceWithoutConsistencyReset(props.interfaceGuid)) resetOnlConsistencyFlags(own, other.objectId, host);
    return 0;
  }
  return kConRefused;
}

void CBoConInstCont::resetOnlConsistencyFlags(const GUID& first, const GUID& second, IUnknown* host) {
  TraceCtx ctx(kConConnectSource, "CBoConInstCont::resetOnlConsistencyFlags");
  CComQIPtr<IMC_PmObjectData> data(host);
  if (!data) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "can't get IMC_PmObjectData");
    return;
  }
  clearStateBits(ctx, data, first, "spIOD->setFlagsByID(objId1(), PmStateFlags, dwMask, dwFlags, &dwRet)");
  clearStateBits(ctx, data, second, "spIOD->setFlagsByID(objId2(), PmStateFlags, dwMask, dwFlags, &dwRet)");
}
