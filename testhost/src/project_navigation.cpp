// The project's navigation and installation methods that the symbol checker calls beside the
// older ones: sub-objects, lookups by name and class, name maps, types and installed tools,
// and the per-method failure injection.
#include <algorithm>
#include <set>

#include "platform/taskmem.h"
#include "task_mem_text.h"
#include "testhost/project.h"

namespace testhost {

namespace {

// The ids in task memory (at least one element, so an empty list is not a null array).
HRESULT handOutIds(const std::vector<GUID>& ids, DWORD* pCount, GUID** ppIds) {
  *ppIds = static_cast<GUID*>(CoTaskMemAlloc(std::max<size_t>(ids.size(), 1) * sizeof(GUID)));
  if (*ppIds == nullptr) return E_OUTOFMEMORY;
  // Three ids take 48 bytes with *pCount 3; an empty list still takes 16 bytes with *pCount 0. The
  // caller frees the block in both cases.
  std::copy(ids.begin(), ids.end(), *ppIds);
  *pCount = static_cast<DWORD>(ids.size());
  return S_OK;
}

}  // namespace

// A null tool removes the entry, after which getToolByToolTypeID answers kNoTool.
void CHostProject::setTool(const GUID& toolTypeID, IUnknown* tool) {
  std::lock_guard lock(m_mutex);
  if (tool == nullptr)
    m_tools.erase(toolTypeID);
  else
    m_tools[toolTypeID] = tool;
}

// CLSID_NULL removes the entry; CHostToolClass uses that when it is destroyed.
void CHostProject::setToolClass(const GUID& toolTypeID, const CLSID& clsid) {
  std::lock_guard lock(m_mutex);
  if (clsid == CLSID_NULL)
    m_toolClasses.erase(toolTypeID);
  else
    m_toolClasses[toolTypeID] = clsid;
}

bool CHostProject::toolClass(const GUID& toolTypeID, CLSID& clsid) const {
  std::lock_guard lock(m_mutex);
  const auto it = m_toolClasses.find(toolTypeID);
  // clsid is left alone when nothing is found, so getClsidByToolTypeID then leaves its caller's
  // output as it was.
  if (it == m_toolClasses.end()) return false;
  clsid = it->second;
  return true;
}

// The failure applies to each later call of the method until it is replaced, or cleared by S_OK
// with 0. S_OK with 5 is a failure too: the call returns S_OK and *pdwRet is 5. The key is the
// text the method passes to injected, such as "internalRemoveLink" for removeLink.
void CHostProject::failCall(const std::string& method, HRESULT hr, DWORD result) {
  std::lock_guard lock(m_mutex);
  if (hr == S_OK && result == 0)
    m_failures.erase(method);
  else
    m_failures[method] = {hr, result};
}

// No value means carry on; a value means return it at once. The optional is needed because S_OK
// can itself be the injected result. The caller must hold m_mutex, as no lock is taken here.
std::optional<HRESULT> CHostProject::injected(const char* method, DWORD* pdwRet) const {
  auto it = m_failures.find(method);
  if (it == m_failures.end()) return std::nullopt;
  if (pdwRet != nullptr) *pdwRet = it->second.second;
  return it->second.first;
}

STDMETHODIMP CHostProject::getSubObjectIDList(GUID objID, DWORD* pCount, GUID** ppIds, DWORD* pdwRet) {
  if (pCount == nullptr || ppIds == nullptr || pdwRet == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  // Recording comes before the injected failure, so calls that are made to fail are recorded as
  // well.
  record("getSubObjectIDList", objID);
  if (const std::optional<HRESULT> hr = injected("getSubObjectIDList", pdwRet)) return *hr;
  if (find(objID, pdwRet) == nullptr) return S_OK;
  std::vector<GUID> ids;
  // Only direct sub-objects match, those whose super is objID itself; deeper levels need a call of
  // their own.
  for (const auto& [id, object] : m_objects)
    if (object.objClass == QVX_OBJCLASS_SUBOBJECT && object.super == objID) ids.push_back(id);
  return handOutIds(ids, pCount, ppIds);
}

STDMETHODIMP CHostProject::getObjectIdByNameAndClass(LPCSTR name, LONG lClass, GUID* pID, DWORD* pdwRet) {
  if (name == nullptr || pID == nullptr || pdwRet == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  record("getObjectIdByNameAndClass", GUID{});
  if (const std::optional<HRESULT> hr = injected("getObjectIdByNameAndClass", pdwRet)) return *hr;
  const std::set<GUID>& ids = m_byName.find(name, lClass);
  *pdwRet = ids.empty() ? kUnknownObject : 0;
  // Several objects can share a name and class. The first in the set's GUID order is given, so the
  // choice doesn't depend on the order in which they were added.
  if (!ids.empty()) *pID = *ids.begin();
  return S_OK;
}

STDMETHODIMP CHostProject::getObjectIdListByNameAndClass(LPCSTR name, LONG lClass, DWORD* pCount, GUID** ppIds,
                                                         DWORD* pdwRet) {
  if (name == nullptr || pCount == nullptr || ppIds == nullptr || pdwRet == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  record("getObjectIdListByNameAndClass", GUID{});
  if (const std::optional<HRESULT> hr = injected("getObjectIdListByNameAndClass", pdwRet)) return *hr;
  *pdwRet = 0;
  // No match is a success here, with *pdwRet 0 and *pCount 0, whereas getObjectIdByNameAndClass
  // reports kUnknownObject.
  const std::set<GUID>& ids = m_byName.find(name, lClass);
  return handOutIds(std::vector<GUID>(ids.begin(), ids.end()), pCount, ppIds);
}

STDMETHODIMP CHostProject::getObjectNameMapByClass(LONG lClass, DWORD* pCount, QVX_ObjectName** ppMap) {
  if (pCount == nullptr || ppMap == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  record("getObjectNameMapByClass", GUID{});
  // This method has no pdwRet, so only the HRESULT half of an injected failure reaches the caller.
  if (const std::optional<HRESULT> hr = injected("getObjectNameMapByClass", nullptr)) return *hr;
  // The matches are gathered first so that the array can be allocated once at its full size. The
  // pointers into m_objects hold because the lock is kept and the map isn't changed meanwhile.
  std::vector<const std::pair<const GUID, ProjectObject>*> matches;
  for (const auto& entry : m_objects)
    if (entry.second.objClass == lClass) matches.push_back(&entry);
  *ppMap = static_cast<QVX_ObjectName*>(CoTaskMemAlloc(std::max<size_t>(matches.size(), 1) * sizeof(QVX_ObjectName)));
  if (*ppMap == nullptr) return E_OUTOFMEMORY;
  *pCount = 0;
  // Each name is a task memory block of its own, so the caller frees the names and then the array.
  // A name is null if its copy could not be allocated.
  for (const auto* entry : matches) (*ppMap)[(*pCount)++] = QVX_ObjectName{entry->first, taskMemCopy(entry->second.name)};
  return S_OK;
}

STDMETHODIMP CHostProject::getTypeByID(GUID typeID, IUnknown** ppType, DWORD* pdwRet) {
  if (ppType == nullptr || pdwRet == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  record("getTypeByID", typeID);
  if (const std::optional<HRESULT> hr = injected("getTypeByID", pdwRet)) return *hr;
  // Only types in m_open can be found; any other id gives kUnknownType and leaves *ppType
  // unwritten.
  auto it = m_open.find(typeID);
  *pdwRet = it == m_open.end() ? kUnknownType : 0;
  // The temporary CComPtr adds a reference and Detach passes it to the caller, who must release
  // it.
  if (it != m_open.end()) *ppType = CComPtr<IUnknown>(it->second).Detach();
  return S_OK;
}

STDMETHODIMP CHostProject::getToolByToolTypeID(GUID toolTypeID, IUnknown** ppTool, DWORD* pdwRet) {
  if (ppTool == nullptr || pdwRet == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  record("getToolByToolTypeID", toolTypeID);
  if (const std::optional<HRESULT> hr = injected("getToolByToolTypeID", pdwRet)) return *hr;
  auto it = m_tools.find(toolTypeID);
  *pdwRet = it == m_tools.end() ? kNoTool : 0;
  // As in getTypeByID, the caller receives a reference of its own.
  if (it != m_tools.end()) *ppTool = CComPtr<IUnknown>(it->second).Detach();
  return S_OK;
}

STDMETHODIMP CHostProject::reservedNav6(DWORD*) { return E_NOTIMPL; }
STDMETHODIMP CHostProject::reservedNav7(DWORD*) { return E_NOTIMPL; }
STDMETHODIMP CHostProject::reservedNav10(DWORD*) { return E_NOTIMPL; }
STDMETHODIMP CHostProject::reservedNav11(DWORD*) { return E_NOTIMPL; }
STDMETHODIMP CHostProject::reservedNav15(DWORD*) { return E_NOTIMPL; }
#define QVX_HOST_RESERVED(name) \
  STDMETHODIMP CHostProject::name(DWORD*) { return E_NOTIMPL; }
// Expands the list to one E_NOTIMPL method per name; the macro is dropped right after.
QVX_HOST_INSTALL_RESERVED(QVX_HOST_RESERVED)
#undef QVX_HOST_RESERVED

}  // namespace testhost
