/*
 * Plays a project host with one object that serves many COM interfaces: objects, links, type data,
 * version entries and notifications. Tests fill it through plain setters and read back what was
 * called; a typical COM query checks its pointers, takes m_mutex, records itself, looks the object
 * up with find and copies a field out. m_byId, m_byName and m_linkIndex are derived from m_objects
 * and m_links, so a change of an object's name, class or parent, or of the links, must update them
 * too. Helpers that take no lock, such as find and record, need the caller to hold m_mutex.
 */
#include "testhost/project.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

#include "platform/taskmem.h"
#include "platform/wintime.h"
#include "task_mem_text.h"
#include "zip_archive.h"

namespace testhost {

void CHostProject::setObject(const GUID& id, ProjectObject object) {
  std::lock_guard lock(m_mutex);
  putObject(id, std::move(object));
}

// Adds or replaces one object and keeps the indexes in step; takes no lock itself.
void CHostProject::putObject(const GUID& id, ProjectObject object) {
  // try_emplace leaves an existing object where it is, so the pointers in m_byId and m_lastFound
  // stay good across the assignment below.
  auto [it, added] = m_objects.try_emplace(id);
  if (added) {
    m_byId.emplace(id, &it->second);
  } else {
    // The index entries are found by the old name, class and parent, so they must go before the
    // assignment overwrites these. Renaming A to B drops the entry for A here and adds the one for
    // B below.
    m_byName.remove(id, it->second.name, it->second.objClass);
    m_linkIndex.removeParentLink(id, it->second.linkedParent);
  }
  it->second = std::move(object);
  m_byName.add(id, it->second.name, it->second.objClass);
  m_linkIndex.addParentLink(id, it->second.linkedParent);
}

// Exchanges all objects at once and rebuilds what is derived from them. It takes no lock, so the
// caller must hold m_mutex.
void CHostProject::replaceObjects(std::map<GUID, ProjectObject> objects) {
  m_objects = std::move(objects);
  m_lastFound = nullptr;  // it pointed into the objects just replaced
  m_byId.clear();
  m_byId.reserve(m_objects.size());
  // Addresses are taken after the move, from the map that now owns the objects.
  for (auto& [id, object] : m_objects) m_byId.emplace(id, &object);
  m_byName.clear();
  m_linkIndex.clearParentLinks();
  for (const auto& [id, object] : m_objects) {
    m_byName.add(id, object.name, object.objClass);
    m_linkIndex.addParentLink(id, object.linkedParent);
  }
}

void CHostProject::replaceLinks(std::map<DWORD, ProjectLink> links) {
  m_links = std::move(links);
  // Made links and parent links share the index. Only the made ones are cleared, as parent links
  // come from the objects, which do not change here.
  m_linkIndex.clearMadeLinks();
  for (const auto& [id, link] : m_links) m_linkIndex.addMadeLink(id, link.source, link.destination);
}

void CHostProject::setLastModified(const GUID& id, FILETIME time) {
  std::lock_guard lock(m_mutex);
  // An unknown id is ignored. Going to m_objects directly instead of through find keeps this out
  // of idLookups and leaves the remembered object alone.
  if (auto it = m_objects.find(id); it != m_objects.end()) it->second.modified = time;
}

void CHostProject::setVersionEntries(const GUID& id, std::vector<VersionEntry> entries) {
  std::lock_guard lock(m_mutex);
  if (auto it = m_objects.find(id); it != m_objects.end()) it->second.versionEntries = std::move(entries);
}

// Overwrites the state flags and the flags of each version entry, so earlier bits are lost rather
// than merged. False means the id is unknown and nothing changed.
bool CHostProject::markDownloaded(const GUID& id) {
  std::lock_guard lock(m_mutex);
  const auto it = m_objects.find(id);
  if (it == m_objects.end()) return false;
  it->second.stateFlags = kDownloadedFlags;
  for (VersionEntry& entry : it->second.versionEntries) entry.flags = kEntryDownloaded;
  return true;
}

// While this is off, getInterfaceByCLSID answers kNoComponent for any class.
void CHostProject::setOfferComponents(bool offer) {
  std::lock_guard lock(m_mutex);
  m_offerComponents = offer;
}

// Reported by getObjVersionEntry for entries that exist. The stamp is filled in all the same, so a
// non-zero result arrives together with data.
void CHostProject::setEntryResult(DWORD result) {
  std::lock_guard lock(m_mutex);
  m_entryResult = result;
}

void CHostProject::setTimeStamp(LONG seconds, LONG result) {
  std::lock_guard lock(m_mutex);
  m_timeStamp = seconds;
  m_timeStampResult = result;
}

void CHostProject::setThrowInGetTimeStamp(bool throws) {
  std::lock_guard lock(m_mutex);
  m_throwInGetTimeStamp = throws;
}

std::vector<ProjectCall> CHostProject::calls() const {
  std::lock_guard lock(m_mutex);
  std::vector<ProjectCall> out;
  out.reserve(m_calls.size());
  for (const RecordedCall& call : m_calls) out.push_back(ProjectCall{call.method, call.object, call.threadId});
  return out;
}

std::vector<CLSID> CHostProject::requestedClasses() const {
  std::lock_guard lock(m_mutex);
  return m_requestedClasses;
}

std::vector<std::string> CHostProject::entriesRead() const {
  std::lock_guard lock(m_mutex);
  std::vector<std::string> names;
  // The names lie end to end, each closed by a zero. For ab and c the zeros are at 2 and 4: the
  // first name is 0 to 2, the second starts at 3, and at then becomes 5, the size, which ends the
  // loop.
  for (size_t at = 0; at < m_entriesRead.size();) {
    const size_t end = m_entriesRead.find('\0', at);
    names.emplace_back(m_entriesRead, at, end - at);
    at = end + 1;
  }
  return names;
}

// Counts only lookups that get as far as m_byId; a repeated query for the object found last is not
// counted. Asking for A, A, B, A in that order gives 3.
size_t CHostProject::idLookups() const {
  std::lock_guard lock(m_mutex);
  return m_idLookups;
}

std::vector<ZipCall> CHostProject::zipCalls() const {
  std::lock_guard lock(m_mutex);
  return m_zipCalls;
}

// The caller must hold m_mutex. The thread noted is the one the recorded call runs on.
void CHostProject::record(const char* method, const GUID& object) {
  m_calls.push_back(RecordedCall{method, object, GetCurrentThreadId()});
}

// Sets *pdwRet in either case, 0 or kUnknownObject, and callers rely on this when they return S_OK
// without writing it again. Only hits are remembered, so an object added after a failed lookup is
// found the next time.
const ProjectObject* CHostProject::find(const GUID& id, DWORD* pdwRet) const {
  // A creation asks about its one object hundreds of times in a row.
  if (m_lastFound != nullptr && m_lastFoundId == id) {
    *pdwRet = 0;
    return m_lastFound;
  }
  ++m_idLookups;
  const auto it = m_byId.find(id);
  if (it == m_byId.end()) {
    *pdwRet = kUnknownObject;
    return nullptr;
  }
  *pdwRet = 0;
  m_lastFoundId = id;
  m_lastFound = it->second;
  return it->second;
}

ProjectObject* CHostProject::find(const GUID& id, DWORD* pdwRet) {
  // as_const selects the const overload; without it this would call itself without end. Casting
  // const away is allowed because the objects belong to this non-const project.
  return const_cast<ProjectObject*>(std::as_const(*this).find(id, pdwRet));
}

// Absence has two codes: kUnknownObject from find, and kPmNoSuchEntry when the object exists
// without that entry. Names are compared exactly, case included. The result points into the
// object's vector, so it must not be used after entries are added or removed.
VersionEntry* CHostProject::findEntry(const GUID& id, LPCSTR name, DWORD* pdwRet) {
  ProjectObject* o = find(id, pdwRet);
  if (o == nullptr) return nullptr;
  const std::string_view wanted(name);  // measured once, not again per entry
  for (VersionEntry& entry : o->versionEntries) {
    if (entry.name == wanted) return &entry;
  }
  *pdwRet = kPmNoSuchEntry;
  return nullptr;
}

void CHostProject::setObjectInterface(const GUID& id, IUnknown* object) {
  std::lock_guard lock(m_mutex);
  // Null closes the object: getObjectByID then answers kObjectNotOpen, while the project still
  // knows the id.
  if (object == nullptr)
    m_open.erase(id);
  else
    m_open[id] = object;
}

// Copies the object under the lock, so later changes do not reach the caller. For an unknown id
// out is left as it was.
bool CHostProject::object(const GUID& id, ProjectObject& out) const {
  std::lock_guard lock(m_mutex);
  auto it = m_objects.find(id);
  if (it == m_objects.end()) return false;
  out = it->second;
  return true;
}

// Naming a type is also what makes it known to getTypeIDByRTID.
void CHostProject::setTypeName(const GUID& typeID, const std::string& name) {
  std::lock_guard lock(m_mutex);
  m_typeNames[typeID] = name;
}

void CHostProject::setAttribute(const GUID& typeID, const std::string& name, const std::string& value) {
  std::lock_guard lock(m_mutex);
  m_attributes[{typeID, name}] = value;
}

std::vector<Notification> CHostProject::notifications() const {
  std::lock_guard lock(m_mutex);
  return m_notifications;
}

// Codes come in order of arrival. A notification that lists the object twice contributes its code
// twice.
std::vector<DWORD> CHostProject::notificationCodes(const GUID& id) const {
  std::lock_guard lock(m_mutex);
  std::vector<DWORD> codes;
  for (const Notification& n : m_notifications) {
    for (const GUID& object : n.objects) {
      if (object == id) codes.push_back(n.code);
    }
  }
  return codes;
}

std::vector<std::pair<GUID, DWORD>> CHostProject::typeCacheRemovals() const {
  std::lock_guard lock(m_mutex);
  return m_typeCacheRemovals;
}

void CHostProject::recordTypeCacheRemoval(const GUID& typeID, DWORD protect) {
  std::lock_guard lock(m_mutex);
  m_typeCacheRemovals.emplace_back(typeID, protect);
}

// ---- IMC_Context ----

STDMETHODIMP CHostProject::getObjectStorage(IStorage**, DWORD*) { return E_NOTIMPL; }
STDMETHODIMP CHostProject::reservedMethod2(DWORD*) { return E_NOTIMPL; }
STDMETHODIMP CHostProject::reservedMethod3(DWORD*) { return E_NOTIMPL; }
STDMETHODIMP CHostProject::reservedMethod5(DWORD*) { return E_NOTIMPL; }

STDMETHODIMP CHostProject::getInterfaceByCLSID(CLSID clsid, IUnknown** ppUnk, DWORD* pdwRet) {
  if (ppUnk == nullptr || pdwRet == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  record("getInterfaceByCLSID", GUID{});
  // The class is logged whether or not it is offered. What is handed out is this same object,
  // which implements the component methods further down.
  m_requestedClasses.push_back(clsid);
  *ppUnk = nullptr;
  const bool component = clsid == uuidof<BeQvxZip>() || clsid == uuidof<QVXTavioApi>();
  if (!m_offerComponents || !component) {
    *pdwRet = kNoComponent;
    return S_OK;
  }
  *pdwRet = 0;
  *ppUnk = static_cast<IMC_Context*>(this);
  (*ppUnk)->AddRef();
  return S_OK;
}

// ---- IMC_ProjectNavigate ----

STDMETHODIMP CHostProject::getObjectNameByID(GUID objID, LPSTR* pszName, DWORD* pdwRet) {
  if (pszName == nullptr || pdwRet == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  record("getObjectNameByID", objID);
  // A result from injected ends the call before the lookup, so it applies to unknown objects as
  // well.
  if (const std::optional<HRESULT> hr = injected("getObjectNameByID", pdwRet)) return *hr;
  *pszName = nullptr;
  const ProjectObject* o = find(objID, pdwRet);
  // An unknown object is not a failed call: find has put kUnknownObject in *pdwRet, and the name
  // stays null.
  if (!o) return S_OK;
  *pszName = taskMemCopy(o->name);
  return *pszName ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CHostProject::getObjClass(GUID objID, LONG* plClass, DWORD* pdwRet) {
  if (plClass == nullptr || pdwRet == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  record("getObjClass", objID);
  if (const std::optional<HRESULT> hr = injected("getObjClass", pdwRet)) return *hr;
  // *plClass is written only for a known object, so the caller must look at *pdwRet before using
  // it.
  if (const ProjectObject* o = find(objID, pdwRet)) *plClass = o->objClass;
  return S_OK;
}

STDMETHODIMP CHostProject::getSuperObject(GUID objID, GUID* pSuperID, DWORD* pdwRet) {
  if (pSuperID == nullptr || pdwRet == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  record("getSuperObject", objID);
  if (const ProjectObject* o = find(objID, pdwRet)) *pSuperID = o->super;
  // The set result replaces only a success, so an unknown object keeps kUnknownObject. The super
  // id has been written by then and comes along with the error.
  if (*pdwRet == 0) *pdwRet = m_superObjectResult;
  return S_OK;
}

// Zero switches the failure off again.
void CHostProject::failSuperObject(DWORD result) {
  std::lock_guard lock(m_mutex);
  m_superObjectResult = result;
}

STDMETHODIMP CHostProject::getTypeIDByObjectID(GUID objID, GUID* pTypeID, DWORD* pdwRet) {
  if (pTypeID == nullptr || pdwRet == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  record("getTypeIDByObjectID", objID);
  if (const std::optional<HRESULT> hr = injected("getTypeIDByObjectID", pdwRet)) return *hr;
  if (const ProjectObject* o = find(objID, pdwRet)) *pTypeID = o->type;
  return S_OK;
}

// Tells three cases apart: kUnknownObject for an id the project lacks, kObjectNotOpen for one
// without an interface from setObjectInterface, and 0 with a reference the caller must release.
STDMETHODIMP CHostProject::getObjectByID(GUID objID, IUnknown** ppObject, DWORD* pdwRet) {
  if (ppObject == nullptr || pdwRet == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  record("getObjectByID", objID);
  *ppObject = nullptr;
  if (!find(objID, pdwRet)) return S_OK;
  auto it = m_open.find(objID);
  if (it == m_open.end()) {
    *pdwRet = kObjectNotOpen;
    return S_OK;
  }
  *ppObject = it->second;
  (*ppObject)->AddRef();
  return S_OK;
}

STDMETHODIMP CHostProject::getObjectIdListByClass(LONG lClass, DWORD* pCount, GUID** ppIds) {
  if (pCount == nullptr || ppIds == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  record("getObjectIdListByClass", GUID{});
  std::vector<GUID> ids;
  // m_byName is keyed by name first and cannot answer for a class alone, so all objects are
  // scanned.
  for (const auto& [id, object] : m_objects)
    if (object.objClass == lClass) ids.push_back(id);
  *pCount = 0;
  *ppIds = static_cast<GUID*>(CoTaskMemAlloc(std::max<size_t>(ids.size(), 1) * sizeof(GUID)));
  // Room for at least one id is requested even when there are none, so null means only that memory
  // ran out.
  if (*ppIds == nullptr) return E_OUTOFMEMORY;
  std::copy(ids.begin(), ids.end(), *ppIds);
  *pCount = static_cast<DWORD>(ids.size());
  return S_OK;
}

// ---- IMC_PmCreateObjectAccessor, IMC_PmObjectAccessor ----

STDMETHODIMP CHostProject::createAsyncObjectAccessor(IMC_PmObjectAccessor** ppAccessor, DWORD* pdwRet) {
  // The project acts as its own accessor; the caller gets one more reference to it.
  if (ppAccessor == nullptr || pdwRet == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  record("createAsyncObjectAccessor", GUID{});
  *pdwRet = 0;
  *ppAccessor = this;
  (*ppAccessor)->AddRef();
  return S_OK;
}

// Fetches the open object through getObjectByID and asks it for IMC_Ident. One call can therefore
// leave two records, its own and that of getObjectByID.
STDMETHODIMP CHostProject::getObjectByIDAndAccessMode(GUID objID, DWORD /*dwAccessMode*/, IMC_Ident** ppIdent,
                                                      DWORD* pdwRet) {
  if (ppIdent == nullptr || pdwRet == nullptr) return E_POINTER;
  *ppIdent = nullptr;
  {
    // The lock ends with this block because getObjectByID takes it again.
    std::lock_guard lock(m_mutex);
    record("getObjectByIDAndAccessMode", objID);
  }
  CComPtr<IUnknown> object;
  const HRESULT hr = getObjectByID(objID, &object, pdwRet);
  if (FAILED(hr) || *pdwRet != 0) return hr;
  CComQIPtr<IMC_Ident> ident(object.p);
  // An open object without IMC_Ident counts as not open. Detach passes the reference on to the
  // caller, or null in that case.
  if (!ident) *pdwRet = kObjectNotOpen;
  *ppIdent = ident.Detach();
  return S_OK;
}

// ---- IMC_Link ----

template <class Fits>
void CHostProject::addParentLinkOf(const GUID& child, const Fits& fits, std::vector<DWORD>& found) const {
  const auto it = m_objects.find(child);
  if (it == m_objects.end()) return;
  const GUID& parent = it->second.linkedParent;
  // A parent link is not stored in m_links but derived from the child, with the parent as first
  // end and the child as second. Its id is the Data1 of the child's GUID.
  if (parent != GUID{} && fits(parent, child, kParentLinkSort, kParentLinkType)) found.push_back(child.Data1);
}

STDMETHODIMP CHostProject::reservedLink3(DWORD*) {
  std::lock_guard lock(m_mutex);
  record("reservedLink3", GUID{});
  return E_NOTIMPL;
}

STDMETHODIMP CHostProject::reservedLink4(DWORD*) {
  std::lock_guard lock(m_mutex);
  record("reservedLink4", GUID{});
  return E_NOTIMPL;
}

// Collects the ids of the links that match each field selected by mask. One end must be given,
// because candidates are reached through that end and not by scanning all links. Finding nothing
// is S_OK with a count of 0 and a null list.
STDMETHODIMP CHostProject::findLinks(QVX_LinkData pattern, DWORD mask, DWORD* pCount, DWORD** ppIds) {
  if (pCount == nullptr || ppIds == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  record("findLinks", pattern.second);
  *pCount = 0;
  *ppIds = nullptr;
  constexpr DWORD kServed = QVX_LINKMASK_FIRST | QVX_LINKMASK_SECOND | QVX_LINKMASK_KIND | QVX_LINKMASK_TYPE;
  // Bits that are not served are refused rather than ignored; ignoring one would return links the
  // caller meant to exclude.
  if ((mask & ~kServed) != 0 || (mask & (QVX_LINKMASK_FIRST | QVX_LINKMASK_SECOND)) == 0) return E_INVALIDARG;
  // A field whose bit is clear matches anything. With FIRST and TYPE set, a link fits when those
  // two agree, whatever its second end and kind.
  const auto fits = [&](const GUID& first, const GUID& second, DWORD kind, DWORD type) {
    return ((mask & QVX_LINKMASK_FIRST) == 0 || first == pattern.first) &&
           ((mask & QVX_LINKMASK_SECOND) == 0 || second == pattern.second) &&
           ((mask & QVX_LINKMASK_KIND) == 0 || kind == pattern.kind) &&
           ((mask & QVX_LINKMASK_TYPE) == 0 || type == pattern.type);
  };
  std::vector<DWORD> found;
  // The objects' parent links first, then the links made through the contexts; each by the end
  // the pattern names.
  const bool byFirst = (mask & QVX_LINKMASK_FIRST) != 0;
  // With both ends given, the first one picks the candidates and fits checks the second.
  if (byFirst) {
    for (const GUID& child : m_linkIndex.childrenOf(pattern.first)) addParentLinkOf(child, fits, found);
  } else {
    // An object has one linkedParent at most, so the child's side yields no more than one parent
    // link.
    addParentLinkOf(pattern.second, fits, found);
  }
  for (DWORD linkId : byFirst ? m_linkIndex.madeFrom(pattern.first) : m_linkIndex.madeTo(pattern.second)) {
    // Relies on the index naming only ids that are in m_links; at() throws if the two get out of
    // step.
    const ProjectLink& link = m_links.at(linkId);
    if (fits(link.source, link.destination, static_cast<DWORD>(link.sort), link.type)) found.push_back(linkId);
  }
  if (found.empty()) return S_OK;
  *ppIds = static_cast<DWORD*>(CoTaskMemAlloc(found.size() * sizeof(DWORD)));
  if (*ppIds == nullptr) return E_OUTOFMEMORY;
  std::copy(found.begin(), found.end(), *ppIds);
  *pCount = static_cast<DWORD>(found.size());
  return S_OK;
}

STDMETHODIMP CHostProject::getLinkData(GUID objID, DWORD linkID, QVX_LinkData* pData, DWORD* pdwRet) {
  if (pData == nullptr || pdwRet == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  record("getLinkData", objID);
  const ProjectObject* o = find(objID, pdwRet);
  if (!o) return S_OK;
  // Made links are tried first, so they win when an id would fit a parent link too.
  if (madeLinkData(linkID, pData, pdwRet)) return S_OK;
  // A parent link answers to both its ends: the child (whose Data1 is the link's id) and its parent.
  GUID child = objID;
  // Say child C has Data1 0x20 and parent P. Asked with C and 0x20, this is skipped and C is used
  // directly. Asked with P and 0x20, C is found among P's children. Both answers have P as first
  // and C as second.
  if (linkID != objID.Data1) {
    const std::set<GUID>& children = m_linkIndex.childrenOf(objID);
    const auto it = std::find_if(children.begin(), children.end(), [&](const GUID& id) { return id.Data1 == linkID; });
    if (it == children.end()) {
      *pdwRet = kUnknownLink;
      return S_OK;
    }
    child = *it;
    o = &m_objects.at(child);
  }
  // The id is right by the child's Data1, but the object has no parent now. That is reported as
  // kLinkGone, apart from kUnknownLink for an id that fits nothing.
  if (o->linkedParent == GUID{}) {
    *pdwRet = kLinkGone;
    return S_OK;
  }
  *pData = QVX_LinkData{};
  pData->first = o->linkedParent;
  pData->second = child;
  pData->kind = kParentLinkSort;
  pData->type = kParentLinkType;
  *pdwRet = 0;
  return S_OK;
}

// ---- IMC_InstallNavigate ----

STDMETHODIMP CHostProject::getTypeClass(GUID typeID, LONG* plTypeClass, DWORD* pdwRet) {
  // Consults no table: the class is the type id's Data1, so a type id with Data1 7 has class 7
  // whether or not the type was named.
  if (plTypeClass == nullptr || pdwRet == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  record("getTypeClass", typeID);
  if (const std::optional<HRESULT> hr = injected("getTypeClass", pdwRet)) return *hr;
  *pdwRet = 0;
  *plTypeClass = static_cast<LONG>(typeID.Data1);
  return S_OK;
}

STDMETHODIMP CHostProject::getTypeNameByID(GUID typeID, LPSTR* pszName, DWORD* pdwRet) {
  if (pszName == nullptr || pdwRet == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  record("getTypeNameByID", typeID);
  *pszName = nullptr;
  auto it = m_typeNames.find(typeID);
  if (it == m_typeNames.end()) {
    *pdwRet = kUnknownType;
    return S_OK;
  }
  *pdwRet = 0;
  *pszName = taskMemCopy(it->second);
  return *pszName != nullptr ? S_OK : E_OUTOFMEMORY;
}

// Builds the stamp around the type id itself, which lets getTypeIDByRTID turn it back by reading
// guid. The stamp is filled in even when failRuntimeId has set an error, and the type need not be
// known.
STDMETHODIMP CHostProject::getRTIDByTypeID(GUID typeID, QVX_VersionStamp* pRTID, DWORD* pdwRet) {
  if (pRTID == nullptr || pdwRet == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  record("getRTIDByTypeID", typeID);
  *pdwRet = m_runtimeIdResult;
  *pRTID = QVX_VersionStamp{typeID, 1, 0};
  return S_OK;
}

STDMETHODIMP CHostProject::getTypeIDByRTID(QVX_VersionStamp rtid, GUID* pTypeID, DWORD* pdwRet) {
  if (pTypeID == nullptr || pdwRet == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  record("getTypeIDByRTID", rtid.guid);
  const bool known = m_typeNames.count(rtid.guid) != 0;
  *pdwRet = known ? 0 : kUnknownType;
  *pTypeID = known ? rtid.guid : GUID{};
  return S_OK;
}

void CHostProject::failRuntimeId(DWORD result) {
  std::lock_guard lock(m_mutex);
  m_runtimeIdResult = result;
}

// ---- IMC_PmObjectData ----

STDMETHODIMP CHostProject::getLastModifyTimeByID(GUID objID, FILETIME* pTime, DWORD* pdwRet) {
  if (pTime == nullptr || pdwRet == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  record("getLastModifyTimeByID", objID);
  if (const ProjectObject* o = find(objID, pdwRet)) *pTime = o->modified;
  return S_OK;
}

STDMETHODIMP CHostProject::setFlagsByID(GUID objID, DWORD group, DWORD mask, DWORD value, DWORD* pdwRet) {
  if (pdwRet == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  record("setFlagsByID", objID);
  if (group != PmStateFlags) return E_INVALIDARG;
  // Only bits in mask change. In binary, flags 1100 with mask 0110 and value 0010 become 1000
  // after clearing and 1010 in the end.
  if (ProjectObject* o = find(objID, pdwRet)) o->stateFlags = (o->stateFlags & ~mask) | (value & mask);
  return S_OK;
}

STDMETHODIMP CHostProject::getFlagsByID(GUID objID, DWORD group, DWORD* pFlags, DWORD* pdwRet) {
  if (pFlags == nullptr || pdwRet == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  record("getFlagsByID", objID);
  if (group != PmStateFlags) return E_INVALIDARG;
  if (const ProjectObject* o = find(objID, pdwRet)) *pFlags = o->stateFlags;
  return S_OK;
}

STDMETHODIMP CHostProject::getInstAddrByID(GUID objID, DWORD* pAddr, DWORD* pdwRet) {
  if (pAddr == nullptr || pdwRet == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  record("getInstAddrByID", objID);
  if (const ProjectObject* o = find(objID, pdwRet)) *pAddr = o->logicalAddress;
  return S_OK;
}

STDMETHODIMP CHostProject::setInstAddrByID(GUID objID, DWORD addr, DWORD* pdwRet) {
  if (pdwRet == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  record("setInstAddrByID", objID);
  // The call is already recorded, so an attempt that fails here still shows up in calls, while the
  // address keeps its value.
  if (const std::optional<HRESULT> hr = injected("setInstAddrByID", pdwRet)) return *hr;
  if (ProjectObject* o = find(objID, pdwRet)) o->logicalAddress = addr;
  return S_OK;
}

STDMETHODIMP CHostProject::reserved1(DWORD*) { return E_NOTIMPL; }
STDMETHODIMP CHostProject::reserved2(DWORD*) { return E_NOTIMPL; }
STDMETHODIMP CHostProject::reserved3(DWORD*) { return E_NOTIMPL; }
STDMETHODIMP CHostProject::reserved4(DWORD*) { return E_NOTIMPL; }
STDMETHODIMP CHostProject::reserved5(DWORD*) { return E_NOTIMPL; }
STDMETHODIMP CHostProject::reserved7(DWORD*) { return E_NOTIMPL; }
STDMETHODIMP CHostProject::reserved8(DWORD*) { return E_NOTIMPL; }
STDMETHODIMP CHostProject::reserved11(DWORD*) { return E_NOTIMPL; }
STDMETHODIMP CHostProject::reserved12(DWORD*) { return E_NOTIMPL; }
STDMETHODIMP CHostProject::reserved13(DWORD*) { return E_NOTIMPL; }
STDMETHODIMP CHostProject::reserved15(DWORD*) { return E_NOTIMPL; }
STDMETHODIMP CHostProject::reserved17(DWORD*) { return E_NOTIMPL; }
STDMETHODIMP CHostProject::reserved18(DWORD*) { return E_NOTIMPL; }

// ---- IMC_InternalPmObjectData ----

STDMETHODIMP CHostProject::getObjVersionEntryList(GUID objID, DWORD protect, DWORD* pCount, LPSTR** ppNames,
                                                  DWORD* pdwRet) {
  if (pCount == nullptr || ppNames == nullptr || pdwRet == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  record("getObjVersionEntryList", objID);
  *pCount = 0;
  *ppNames = nullptr;
  // The list of names may be read under ESProtectParent as well; getObjVersionEntry, which reads a
  // stamp, accepts ESProtectObject only.
  if (protect != ESProtectObject && protect != ESProtectParent) return E_ACCESSDENIED;
  const ProjectObject* o = find(objID, pdwRet);
  if (!o) return S_OK;
  *ppNames = static_cast<LPSTR*>(CoTaskMemAlloc(sizeof(LPSTR) * (o->versionEntries.size() + 1)));
  // One pointer more than needed was requested, so the size is not zero for an object without
  // entries, which gets a block and a count of 0.
  if (*ppNames == nullptr) return E_OUTOFMEMORY;
  // Each name is a block of its own, so the caller frees the names as well as the array.
  for (const VersionEntry& entry : o->versionEntries) (*ppNames)[(*pCount)++] = taskMemCopy(entry.name);
  return S_OK;
}

STDMETHODIMP CHostProject::getObjVersionEntry(GUID objID, DWORD protect, LPCSTR name, QVX_VersionStamp* pStamp,
                                              FILETIME* pTime, DWORD* pdwRet) {
  if (name == nullptr || pStamp == nullptr || pdwRet == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  record("getObjVersionEntry", objID);
  // Noted before the protection check and the lookup, so entriesRead also lists reads that were
  // refused or found nothing. The zero added next is what entriesRead splits at.
  m_entriesRead.append(name);
  m_entriesRead.push_back('\0');
  if (protect != ESProtectObject) return E_ACCESSDENIED;
  const VersionEntry* entry = findEntry(objID, name, pdwRet);
  if (entry == nullptr) return S_OK;
  *pdwRet = m_entryResult;
  *pStamp = entry->stamp;
  // The time is optional, unlike the other outputs.
  if (pTime != nullptr) *pTime = entry->time;
  return S_OK;
}

STDMETHODIMP CHostProject::getInstanceIdentification(GUID objID, DWORD protect, GUID* pIdent, DWORD* pdwRet) {
  if (pIdent == nullptr || pdwRet == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  record("getInstanceIdentification", objID);
  if (protect != ESProtectObject) return E_ACCESSDENIED;
  *pIdent = GUID{};
  if (const ProjectObject* o = find(objID, pdwRet)) *pIdent = o->instanceIdent;
  return S_OK;
}

STDMETHODIMP CHostProject::changeInstanceIdentification(GUID objID, DWORD protect, GUID ident,
                                                        QVX_VersionStamp* pStamp, DWORD* pdwRet) {
  if (pStamp == nullptr || pdwRet == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  record("changeInstanceIdentification", objID);
  if (protect != ESProtectObject) return E_ACCESSDENIED;
  ProjectObject* o = find(objID, pdwRet);
  if (o == nullptr) return S_OK;
  // A null identification asks the host for a fresh one.
  if (ident == GUID{}) CoCreateGuid(&ident);
  // The value also goes back in the stamp, which is how the caller learns a freshly generated one.
  o->instanceIdent = ident;
  *pStamp = QVX_VersionStamp{ident, 0, 0};
  return S_OK;
}

STDMETHODIMP CHostProject::addObjVersionEntryList(GUID objID, DWORD protect, LONG count, LPSTR* names,
                                                  DWORD* pdwRet) {
  if (pdwRet == nullptr || (count > 0 && names == nullptr)) return E_POINTER;
  std::lock_guard lock(m_mutex);
  record("addObjVersionEntryList", objID);
  if (protect != ESProtectObject) return E_ACCESSDENIED;
  ProjectObject* o = find(objID, pdwRet);
  if (o == nullptr) return S_OK;
  for (LONG i = 0; i < count; ++i) {
    // Names ahead of a null one have been added by now and stay.
    if (names[i] == nullptr) return E_POINTER;
    // For a new name findEntry reports kPmNoSuchEntry, which is the normal case here; the separate
    // variable keeps that out of *pdwRet.
    DWORD existing = 0;
    // A name already present keeps its stamp and flags. A name given twice in one call is added
    // once, since the second round finds the first.
    if (findEntry(objID, names[i], &existing) == nullptr) o->versionEntries.emplace_back(names[i], QVX_VersionStamp{});
  }
  return S_OK;
}

STDMETHODIMP CHostProject::removeObjVersionEntryList(GUID objID, DWORD protect, LONG count, LPSTR* names,
                                                     DWORD* pdwRet) {
  if (pdwRet == nullptr || (count > 0 && names == nullptr)) return E_POINTER;
  std::lock_guard lock(m_mutex);
  record("removeObjVersionEntryList", objID);
  if (protect != ESProtectObject) return E_ACCESSDENIED;
  ProjectObject* o = find(objID, pdwRet);
  if (o == nullptr) return S_OK;
  for (LONG i = 0; i < count; ++i) {
    if (names[i] == nullptr) return E_POINTER;
    // A name the object does not have is no error: nothing is erased and *pdwRet stays 0.
    std::erase_if(o->versionEntries, [&](const VersionEntry& e) { return e.name == names[i]; });
  }
  return S_OK;
}

STDMETHODIMP CHostProject::setObjVersionEntryStamp(GUID objID, DWORD protect, LPCSTR name, QVX_VersionStamp stamp,
                                                   DWORD* pdwRet) {
  if (name == nullptr || pdwRet == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  record("setObjVersionEntryStamp", objID);
  if (protect != ESProtectObject) return E_ACCESSDENIED;
  // The pointer leads into the stored object, so this changes the project itself. Without such an
  // entry nothing changes and *pdwRet holds the reason.
  if (VersionEntry* entry = findEntry(objID, name, pdwRet)) entry->stamp = stamp;
  return S_OK;
}

STDMETHODIMP CHostProject::setObjVersionEntryTime(GUID objID, DWORD protect, LPCSTR name, FILETIME time,
                                                  DWORD* pdwRet) {
  if (name == nullptr || pdwRet == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  record("setObjVersionEntryTime", objID);
  if (protect != ESProtectObject) return E_ACCESSDENIED;
  if (VersionEntry* entry = findEntry(objID, name, pdwRet)) entry->time = time;
  return S_OK;
}

STDMETHODIMP CHostProject::getObjVersionEntryFlags(GUID objID, DWORD protect, LPCSTR name, DWORD* pFlags,
                                                   DWORD* pdwRet) {
  if (name == nullptr || pFlags == nullptr || pdwRet == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  record("getObjVersionEntryFlags", objID);
  if (protect != ESProtectObject) return E_ACCESSDENIED;
  if (const VersionEntry* entry = findEntry(objID, name, pdwRet)) *pFlags = entry->flags;
  return S_OK;
}

STDMETHODIMP CHostProject::setObjVersionEntryFlags(GUID objID, DWORD protect, LPCSTR name, DWORD mask, DWORD value,
                                                   DWORD* pdwRet) {
  if (name == nullptr || pdwRet == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  record("setObjVersionEntryFlags", objID);
  // Comes before the protection check, so an injected result wins over E_ACCESSDENIED.
  if (const std::optional<HRESULT> hr = injected("setObjVersionEntryFlags", pdwRet)) return *hr;
  if (protect != ESProtectObject && protect != ESProtectParent) return E_ACCESSDENIED;
  // Bits outside mask are kept: flags 5 with mask 1 and value 0 become 4.
  if (VersionEntry* entry = findEntry(objID, name, pdwRet)) entry->flags = (entry->flags & ~mask) | (value & mask);
  return S_OK;
}

// Writes the online stamp and time only; the entry's own stamp and time keep their values beside
// them.
STDMETHODIMP CHostProject::setObjOnlVersionEntry(GUID objID, DWORD protect, LPCSTR name, QVX_VersionStamp stamp,
                                                 FILETIME time, DWORD* pdwRet) {
  if (name == nullptr || pdwRet == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  record("setObjOnlVersionEntry", objID);
  if (protect != ESProtectObject && protect != ESProtectParent) return E_ACCESSDENIED;
  if (VersionEntry* entry = findEntry(objID, name, pdwRet)) {
    entry->onlineStamp = stamp;
    entry->onlineTime = time;
  }
  return S_OK;
}

STDMETHODIMP CHostProject::reserved9(DWORD*) { return E_NOTIMPL; }
STDMETHODIMP CHostProject::reserved14(DWORD*) { return E_NOTIMPL; }

// ---- IMC_InstallationDetails ----

STDMETHODIMP CHostProject::getAttributeByTypeID(GUID typeID, BSTR name, BSTR* pValue, DWORD* pdwRet) {
  if (name == nullptr || pValue == nullptr || pdwRet == nullptr) return E_POINTER;
  *pValue = nullptr;
  std::lock_guard lock(m_mutex);
  record("getAttributeByTypeID", typeID);
  // The keys are narrow strings while the name arrives as UTF-16, so it is narrowed unit by unit
  // up to its zero. ASCII names come through unchanged.
  std::string key;
  for (const OLECHAR* c = name; *c != 0; ++c) key.push_back(static_cast<char>(*c));
  auto it = m_attributes.find({typeID, key});
  if (it == m_attributes.end()) {
    *pdwRet = kNoSuchAttribute;
    return S_OK;
  }
  // Widened again because SysAllocString takes UTF-16; the caller frees the result with
  // SysFreeString.
  const std::u16string value(it->second.begin(), it->second.end());
  *pValue = SysAllocString(value.c_str());
  *pdwRet = 0;
  return *pValue != nullptr ? S_OK : E_OUTOFMEMORY;
}

// ---- IMC_Notify ----

STDMETHODIMP CHostProject::onNotifyEvent(DWORD dwSource, DWORD code, DWORD count, const GUID* objIDs) {
  // Null is accepted with a count of 0, as the vector below is then built from an empty range.
  if (count > 0 && objIDs == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  // The ids are copied because the array belongs to the caller and may be gone after the call.
  m_notifications.push_back(Notification{dwSource, code, std::vector<GUID>(objIDs, objIDs + count), GetCurrentThreadId()});
  return S_OK;
}

// ---- IMC_QvxZip ----

STDMETHODIMP CHostProject::compressOrUncompressStream(IStream* pSource, IStream* pTarget, BOOL bCompress,
                                                      DWORD* pdwRet) {
  // Moves no data: it notes the direction and which streams were given, and answers kMissingStream
  // unless both are there.
  if (pdwRet == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  record("compressOrUncompressStream", GUID{});
  m_zipCalls.push_back(ZipCall{bCompress, pSource != nullptr, pTarget != nullptr, GetCurrentThreadId()});
  *pdwRet = pSource && pTarget ? 0 : kMissingStream;
  return S_OK;
}

STDMETHODIMP CHostProject::zipFiles(const char* archive, DWORD, const char* folder, DWORD count, const char** names,
                                    DWORD* pdwRet) {
  if (pdwRet == nullptr || archive == nullptr || folder == nullptr || (count != 0 && names == nullptr))
    return E_POINTER;
  // Names are checked and copied before anything is recorded or written, so a null among them ends
  // the call without a trace.
  std::vector<std::string> files;
  for (DWORD i = 0; i < count; ++i) {
    if (names[i] == nullptr) return E_POINTER;
    files.emplace_back(names[i]);
  }
  {
    // The lock covers only the record and the set result; the file work runs without it and does
    // not hold up other calls.
    std::lock_guard lock(m_mutex);
    record("zipFiles", GUID{});
    *pdwRet = m_zipResult;
  }
  // A non-zero result from setZipResult takes the place of the work, and no archive is written.
  if (*pdwRet == 0) *pdwRet = zipFilesInto(archive, folder, files);
  return S_OK;
}

STDMETHODIMP CHostProject::unzipFiles(const char* archive, const char* folder, const char* options, DWORD* pdwRet) {
  // options must be given but has no influence on the unpacking.
  if (pdwRet == nullptr || archive == nullptr || folder == nullptr || options == nullptr) return E_POINTER;
  UnzipHook afterUnzip;
  {
    std::lock_guard lock(m_mutex);
    record("unzipFiles", GUID{});
    *pdwRet = m_zipResult;
    // Copied under the lock and run after its release, so the hook may call back into the project
    // or replace itself through setAfterUnzip.
    afterUnzip = m_afterUnzip;
  }
  if (*pdwRet == 0) *pdwRet = unzipFilesInto(archive, folder);
  // Runs whatever the result is, also when setZipResult has kept the unpacking from happening.
  if (afterUnzip) afterUnzip(archive, folder);
  return S_OK;
}

void CHostProject::setZipResult(DWORD result) {
  std::lock_guard lock(m_mutex);
  m_zipResult = result;
}

void CHostProject::setAfterUnzip(UnzipHook hook) {
  std::lock_guard lock(m_mutex);
  m_afterUnzip = std::move(hook);
}

// ---- IMC_TavioClassicInternals ----

STDMETHODIMP CHostProject::GetTimeStamp(LONG, LONG, LONG, LONG, LONG, LONG, LONG* pTime, LONG* pResult) {
  // The six leading arguments are ignored; the answer is what setTimeStamp stored.
  if (pTime == nullptr || pResult == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  record("GetTimeStamp", GUID{});
  // The call is recorded before the throw and so still shows in calls. The lock_guard frees
  // m_mutex as the exception leaves, and neither output is written.
  if (m_throwInGetTimeStamp) throw 1;
  *pTime = m_timeStamp;
  *pResult = m_timeStampResult;
  return S_OK;
}

}  // namespace testhost
