#include "bo/Lnk/link_helper.h"

#include "co/trace/trace.h"

CLinkHelper::CLinkHelper(const GUID& objectId, IUnknown* context, DWORD protect)
    : m_spIPrjNav(CComQIPtr<IMC_ProjectNavigate>(context)),
      m_spIOD(CComQIPtr<IMC_PmObjectData>(context)),
      m_spILink(CComQIPtr<IMC_Link>(context)),
      m_srcID(objectId),
      m_protect(protect) {}

DWORD CLinkHelper::getObjectID(DWORD linkId, GUID& objectId) {
  TraceCtx ctx(__FILE__, "CLinkHelper::getObjectID");
  objectId = GUID{};
  if (!m_spILink) return kLinkInternal;
  QVX_LinkData lkData{};
  DWORD dwRet = 0;
  const HRESULT hr = m_spILink->getLinkData(m_srcID, linkId, &lkData, &dwRet);
  if (FAILED(hr)) {
    traceAt(ctx, TRACE_ERROR, __LINE__,
            "error calling m_spILink->getLinkData(m_srcID(), lkID(), &lkData, &dwRet) hr = 0x%X (%s), ret=0x%X",
            static_cast<unsigned>(hr), HResultText(hr).c_str(), dwRet);
    return kLinkInternal;
  }
  if (dwRet == 0) objectId = lkData.first;
  return dwRet;
}

DWORD CLinkHelper::updateLink(DWORD& linkId) {
  TraceCtx ctx(__FILE__, "CLinkHelper::updateLink");
  if (linkId == kNoLink) return 0;
  if (!m_spILink) return kLinkInternal;
  QVX_LinkData lkData{};
  DWORD dwRet = 0;
  const HRESULT hr = m_spILink->getLinkData(m_srcID, linkId, &lkData, &dwRet);
  if (FAILED(hr)) {
    traceAt(ctx, TRACE_ERROR, __LINE__,
            "error calling m_spILink->getLinkData(m_srcID(), refLk(), &lkData, &dwRet) hr = 0x%X (%s)",
            static_cast<unsigned>(hr), HResultText(hr).c_str());
    return kLinkInternal;
  }
  if (dwRet == kLinkGone) {
    linkId = kNoLink;
    return 0;
  }
  return dwRet;
}

DWORD CMappingHelper::setMappingLink(DWORD& linkId, DWORD newId) {
  if (linkId != kNoLink) return kLinkAlreadySet;
  linkId = newId;
  if (const DWORD code = updateLink(linkId); code != 0) return code;
  if (linkId == kNoLink) return kLinkDropped;
  return resetOnlineConsistencyFlags();
}

DWORD CMappingHelper::clearMappingLink(DWORD& linkId) {
  if (linkId == kNoLink) return kLinkNotSet;
  linkId = kNoLink;
  return resetOnlineConsistencyFlags();
}

DWORD CMappingHelper::resetOnlineConsistencyFlags() {
  TraceCtx ctx(__FILE__, "CMappingHelper::resetOnlineConsistencyFlags");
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
