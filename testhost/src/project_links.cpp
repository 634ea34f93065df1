// The links of the simulated project that objects make and remove through their contexts.
#include "testhost/project.h"

#include <algorithm>

#include "platform/taskmem.h"

namespace testhost {

// The result is a copy taken under the lock, so the caller can walk it while links come and go.
std::map<DWORD, ProjectLink> CHostProject::links() const {
  std::lock_guard lock(m_mutex);
  return m_links;
}

HRESULT CHostProject::createLink(const GUID& source, const GUID& destination, LONG sort, DWORD type,
                                 const VARIANT& data, DWORD* pLinkID, DWORD* pdwRet) {
  if (pLinkID == nullptr || pdwRet == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  record("internalCreateLink", destination);
  // pdwRet goes along to find for the result code, since the call itself returns S_OK for a
  // missing end.
  if (find(source, pdwRet) == nullptr || find(destination, pdwRet) == nullptr) return S_OK;
  if (data.vt != VT_EMPTY && data.vt != VT_BSTR) {
    *pdwRet = kUnsupportedLinkData;
    return S_OK;
  }
  ProjectLink link{source, destination, sort, type, data.vt, {}};
  // SysStringLen keeps text behind an embedded null character. A null BSTR counts as empty text,
  // while dataType still says VT_BSTR.
  if (data.vt == VT_BSTR && data.bstrVal != nullptr) link.dataText.assign(data.bstrVal, SysStringLen(data.bstrVal));
  *pLinkID = m_nextLinkId++;
  m_linkIndex.addMadeLink(*pLinkID, source, destination);
  m_links.emplace(*pLinkID, std::move(link));
  *pdwRet = 0;
  return S_OK;
}

HRESULT CHostProject::removeLink(DWORD linkID, DWORD* pdwRet) {
  if (pdwRet == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  record("internalRemoveLink", GUID{});
  if (const std::optional<HRESULT> hr = injected("internalRemoveLink", pdwRet)) return *hr;
  // Ids are given out counting up, so a missing id below m_nextLinkId was removed earlier. With
  // m_nextLinkId at kFirstMadeLink + 3, a missing kFirstMadeLink + 1 gives kLinkGone and
  // kFirstMadeLink + 3 gives kUnknownLink.
  if (const auto it = m_links.find(linkID); it != m_links.end()) {
    // The index goes first, because it needs the two GUIDs held in the entry that erase destroys.
    m_linkIndex.removeMadeLink(linkID, it->second.source, it->second.destination);
    m_links.erase(it);
    *pdwRet = 0;
  } else {
    *pdwRet = linkID >= kFirstMadeLink && linkID < m_nextLinkId ? kLinkGone : kUnknownLink;
  }
  return S_OK;
}

// False means the id lies outside the made range and nothing was written; true means *pdwRet holds
// the answer, even for a removed link. It takes no lock itself, so the caller must hold m_mutex.
bool CHostProject::madeLinkData(DWORD linkID, QVX_LinkData* pData, DWORD* pdwRet) const {
  if (linkID < kFirstMadeLink || linkID >= m_nextLinkId) return false;
  auto it = m_links.find(linkID);
  if (it == m_links.end()) {
    *pdwRet = kLinkGone;
    return true;
  }
  const ProjectLink& link = it->second;
  pData->first = link.source;
  pData->second = link.destination;
  pData->kind = static_cast<DWORD>(link.sort);
  pData->type = link.type;
  VariantInit(&pData->data);
  if (link.dataType == VT_BSTR) {
    pData->data.bstrVal = SysAllocStringLen(link.dataText.data(), static_cast<UINT>(link.dataText.size()));
    // vt is set only once there is a string, so it stays VT_EMPTY if the allocation fails.
    if (pData->data.bstrVal != nullptr) pData->data.vt = VT_BSTR;
  }
  *pdwRet = 0;
  return true;
}

}  // namespace testhost
