#include "bo/Lnk/link_helper.h"

#include "co/trace/diagnostics.h"
#include "co/trace/host_call.h"
#include "co/trace/trace.h"

namespace {

constexpr const char kLinkSource[] = "bo/Lnk/bolkhelp";

// getLinkData with the record's link data cleared afterwards: the HRESULT (E_FAIL for an
// exception, which is traced as callText says).
HRESULT linkData(TraceCtx& ctx, IMC_Link* link, const GUID& source, DWORD linkId, QVX_LinkData& data, DWORD& ret,
                 const char* callText) {
  data = QVX_LinkData{};
  HRESULT hr = E_FAIL;
  try {
    hr = link->getLinkData(source, linkId, &data, &ret);
  } catch (...) {
    reportDiagnostics();
    traceAt(ctx, TRACE_ERROR, __LINE__, "caught exeption calling %s", callText);
  }
  VariantClear(&data.data);
  return hr;
}

}  // namespace

CLinkHelper::CLinkHelper(const GUID& objectId, IUnknown* hostObject, DWORD protect)
    : m_spIPrjNav(CComQIPtr<IMC_ProjectNavigate>(hostObject)),
      m_spIOD(CComQIPtr<IMC_PmObjectData>(hostObject)),
      m_spILink(CComQIPtr<IMC_Link>(hostObject)),
      m_spIIntLink(CComQIPtr<IMC_InternalLink>(hostObject)),
      m_srcID(objectId),
      m_protect(protect) {}

DWORD CLinkHelper::createLink(const GUID& destination, LONG sort, DWORD type, const VARIANT& data, DWORD& linkId) {
  TraceCtx ctx(kLinkSource, "CLinkHelper::createLink");
  linkId = kInvalidLink;
  if (!m_spIIntLink) return kLinkInternal;
  DWORD newId = kInvalidLink;
  DWORD ret = 0;
  const DWORD code = hostCall(
      ctx, __LINE__, "m_spIIntLink->internalCreateLink(dstID(), lkSort, dwLkType, varLkData, &lkID, &dwRet)", ret,
      [&] { return m_spIIntLink->internalCreateLink(destination, sort, type, data, &newId, &ret); });
  if (code == 0) linkId = newId;
  return code;
}

DWORD CLinkHelper::createLink(const GUID& destination, LONG sort, DWORD type, DWORD& linkId) {
  VARIANT empty;
  VariantInit(&empty);
  const DWORD code = createLink(destination, sort, type, empty, linkId);
  VariantClear(&empty);
  return code;
}

DWORD CLinkHelper::removeLink(DWORD linkId) {
  TraceCtx ctx(kLinkSource, "CLinkHelper::removeLink");
  if (!m_spIIntLink) return kLinkInternal;
  DWORD ret = 0;
  return hostCall(ctx, __LINE__, "m_spIIntLink->internalRemoveLink(lkID(), &dwRet)", ret,
                  [&] { return m_spIIntLink->internalRemoveLink(linkId, &ret); });
}

DWORD CLinkHelper::updateLink(DWORD& linkId) {
  TraceCtx ctx(kLinkSource, "CLinkHelper::updateLink");
  if (linkId == kNoLink || linkId == kInvalidLink) return 0;
  if (!m_spILink) return kLinkInternal;
  QVX_LinkData data;
  DWORD ret = 0;
  const HRESULT hr = linkData(ctx, m_spILink, m_srcID, linkId, data, ret,
                              "m_spILink->getLinkData(m_srcID(), refLk(), &lkData, &dwRet)");
  if (FAILED(hr)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error calling m_spILink->getLinkData(m_srcID(), refLk(), &lkData, &dwRet) hr = 0x%X (%s)",
            static_cast<unsigned>(hr), HResultText(hr).c_str());
    return kLinkInternal;
  }
  // The service's "no such link" comes with or without its component bits.
  if ((ret & 0xFFFF) == kLinkResultGone) {
    linkId = kInvalidLink;
    return 0;
  }
  return ret;
}

DWORD CLinkHelper::getObjectID(DWORD linkId, GUID& objectId) {
  TraceCtx ctx(kLinkSource, "CLinkHelper::getObjectID");
  if (!m_spILink) return kLinkInternal;
  QVX_LinkData data;
  DWORD ret = 0;
  const char* callText = "m_spILink->getLinkData(m_srcID(), lkID(), &lkData, &dwRet)";
  const HRESULT hr = linkData(ctx, m_spILink, m_srcID, linkId, data, ret, callText);
  if (FAILED(hr) || ret != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error calling %s hr = 0x%X (%s), ret=0x%X", callText,
            static_cast<unsigned>(hr), HResultText(hr).c_str(), ret);
    return ret != 0 ? ret : kLinkInternal;
  }
  if (IsEqualGUID(data.first, m_srcID)) {
    objectId = data.second;
  } else if (IsEqualGUID(data.second, m_srcID)) {
    objectId = data.first;
  } else {
    return kLinkInternal;
  }
  return 0;
}

DWORD CLinkHelper::getObjectIDList(const std::list<DWORD>& linkIds, std::list<GUID>& objectIds) {
  objectIds.clear();
  for (const DWORD linkId : linkIds) {
    GUID other{};
    if (getObjectID(linkId, other) == 0) objectIds.push_back(other);
  }
  return 0;
}

DWORD CLinkHelper::updateLinkList(std::list<DWORD>& linkIds) {
  for (auto it = linkIds.begin(); it != linkIds.end();) {
    if (const DWORD code = updateLink(*it); code != 0) return code;
    it = *it == kInvalidLink ? linkIds.erase(it) : std::next(it);
  }
  return 0;
}

DWORD CMappingHelper::setMappingLink(DWORD& linkId, DWORD newId) {
  if (linkId != kNoLink) return kLinkAlreadySet;
  linkId = newId;
  if (const DWORD code = updateMappingLink(linkId); code != 0) return code;
  if (linkId == kNoLink) return kLinkDropped;
  return resetOnlineConsistencyFlags();
}

DWORD CMappingHelper::clearMappingLink(DWORD& linkId) {
  if (linkId == kNoLink) return kLinkNotSet;
  linkId = kNoLink;
  return resetOnlineConsistencyFlags();
}

DWORD CMappingHelper::updateMappingLink(DWORD& linkId) {
  const DWORD code = updateLink(linkId);
  if (linkId == kInvalidLink) linkId = kNoLink;
  return code;
}

DWORD CMappingHelper::resetOnlineConsistencyFlags() {
  TraceCtx ctx(kLinkSource, "CMappingHelper::resetOnlineConsistencyFlags");
  if (!m_spIOD) return kLinkInternal;
  const DWORD dwMask = kOnlineConsistencyFlags;
  DWORD dwTmp = 0;
  const HRESULT hr = m_spIOD->setFlagsByID(srcID(), PmStateFlags, dwMask, 0, &dwTmp);
  if (FAILED(hr) || dwTmp != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__,
            "error calling m_spIOD->setFlagsByID(m_srcID(), PmStateFlags, dwMask, 0, &dwTmp) hr = 0x%X (%s), ret=0x%X",
            static_cast<unsigned>(hr), HResultText(hr).c_str(), dwTmp);
  }
  return FAILED(hr) ? kLinkInternal : dwTmp;
}
