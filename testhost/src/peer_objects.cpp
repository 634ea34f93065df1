/*
 * Answers COM queries about peer objects and their devices from values set in advance, and
 * remembers what was asked. A test fills an object through the plain setters; the code under test
 * finds it by id through CHostObjectAccessor and reads it through the COM methods. Two results
 * travel separately: the HRESULT tells whether the call itself worked, and *pdwRet carries the
 * host's own answer, so an unknown object is S_OK with kUnknownObject. Text and arrays go out as
 * CoTaskMemAlloc blocks that the caller frees. State shared between setters and queries is read
 * and written under m_mutex.
 */
#include "testhost/peer_objects.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "hostif/project_services.h"
#include "hostif/protection.h"
#include "platform/taskmem.h"

namespace testhost {

namespace {

// Copies the text with its terminator, so "abc" takes 4 bytes. An empty text still gives a
// one-byte block, which leaves null to mean that memory ran out.
LPSTR peerTaskText(const std::string& text) {
  auto* copy = static_cast<LPSTR>(CoTaskMemAlloc(text.size() + 1));
  if (copy) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// A task-memory copy of the elements (a valid block also when there are none).
template <class T>
T* peerTaskArray(const std::vector<T>& elements) {
  auto* copy = static_cast<T*>(CoTaskMemAlloc(elements.size() * sizeof(T)));
  // An empty vector's data() may be null, which memcpy must not be given even for zero bytes. The
  // byte copy limits T to trivially copyable types.
  if (copy && !elements.empty()) std::memcpy(copy, elements.data(), elements.size() * sizeof(T));
  return copy;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// CHostPhysicalDevice

void CHostPhysicalDevice::setIOAreas(DWORD hostAreaType, std::vector<ESIOAddrInfo> areas) {
  // Replaces the list of this area type; other types keep theirs.
  std::lock_guard lock(m_mutex);
  m_areas[hostAreaType] = std::move(areas);
}

// Either value alone makes GetIOAddrInfo answer without areas: a failing hr, or a non-zero ret
// beside a succeeding hr.
void CHostPhysicalDevice::setResult(HRESULT hr, DWORD ret) {
  std::lock_guard lock(m_mutex);
  m_hr = hr;
  m_ret = ret;
}

// Returns a copy in call order, so it can be read while further calls are recorded.
std::vector<DWORD> CHostPhysicalDevice::areaTypesAsked() const {
  std::lock_guard lock(m_mutex);
  return m_asked;
}

STDMETHODIMP CHostPhysicalDevice::GetIOAddrInfo(DWORD dwAreaType, WORD* pwCount, ESIOAddrInfo** ppAreas,
                                                DWORD* pdwDetail, DWORD* pdwRet) {
  if (pwCount == nullptr || ppAreas == nullptr || pdwDetail == nullptr || pdwRet == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  // Recorded before the set result is looked at, so failed queries show up in areaTypesAsked too.
  m_asked.push_back(dwAreaType);
  *pwCount = 0;
  *ppAreas = nullptr;
  *pdwDetail = 0;
  *pdwRet = m_ret;
  // With m_hr at S_OK and m_ret at 5 the caller gets S_OK, *pdwRet 5, a count of 0 and a null
  // list.
  if (FAILED(m_hr) || m_ret != 0) return m_hr;
  // operator[] adds an empty list for a type never set, so such a type reads as S_OK with a count
  // of 0.
  const std::vector<ESIOAddrInfo>& areas = m_areas[dwAreaType];
  *ppAreas = peerTaskArray(areas);
  if (*ppAreas == nullptr) return E_OUTOFMEMORY;
  *pwCount = static_cast<WORD>(areas.size());
  return S_OK;
}

// ---------------------------------------------------------------------------------------------
// CHostPeerObject

void CHostPeerObject::setIdentity(const GUID& id, std::string name, std::string typeName) {
  // The connector queries compare ESConID::objectId with this id, so changing it makes connector
  // ids handed out earlier unknown.
  std::lock_guard lock(m_mutex);
  m_id = id;
  m_name = std::move(name);
  m_typeName = std::move(typeName);
}

// A failing hr makes getTypeName return it with a null name; a succeeding one lets the stored name
// through.
void CHostPeerObject::setTypeNameResult(HRESULT hr) {
  std::lock_guard lock(m_mutex);
  m_typeNameResult = hr;
}

// Makes the connector exist: the count, the id list, the target list and connectInternal go by
// m_connectors. A second call with the same id replaces its targets. Properties are kept apart, so
// getConnectorPropsByID knows the connector only after setConnectorProps.
void CHostPeerObject::addConnector(USHORT connectorId, std::vector<ESConID> targets) {
  std::lock_guard lock(m_mutex);
  m_connectors[connectorId] = std::move(targets);
}

// Affects getConnectorIDList only; getConnectorCount goes on reporting the real number.
void CHostPeerObject::setConnectorListResult(HRESULT hr, DWORD ret) {
  std::lock_guard lock(m_mutex);
  m_connectorListHr = hr;
  m_connectorListRet = ret;
}

void CHostPeerObject::setParent(const GUID& parentId) {
  std::lock_guard lock(m_mutex);
  m_hasParent = true;
  m_parent = parentId;
}

void CHostPeerObject::setPhysicalDevice(IUnknown* device) {
  std::lock_guard lock(m_mutex);
  m_device = device;
}

void CHostPeerObject::setActiveConfiguration(DWORD configuration) {
  std::lock_guard lock(m_mutex);
  m_configuration = configuration;
}

void CHostPeerObject::setValue(const std::string& name, const VARIANT& value) {
  std::lock_guard lock(m_mutex);
  VARIANT& slot = m_values[name];
  // A new slot is value-initialized and thus VT_EMPTY, so clearing works for a first value as well
  // as a replaced one. VariantCopy then gives the map its own copy, and the caller keeps ownership
  // of value.
  VariantClear(&slot);
  VariantCopy(&slot, &value);
}

std::vector<DWORD> CHostPeerObject::valueAccesses() const {
  std::lock_guard lock(m_mutex);
  return m_valueAccesses;
}

void CHostPeerObject::FinalRelease() {
  // VARIANT has no destructor, so strings and references held in the map must be given back by
  // hand.
  for (auto& [name, value] : m_values) VariantClear(&value);
  m_device.Release();
}

STDMETHODIMP CHostPeerObject::getName(LPSTR* pszName) {
  if (pszName == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  *pszName = peerTaskText(m_name);
  return *pszName != nullptr ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CHostPeerObject::getID(GUID* pObjId) {
  if (pObjId == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  *pObjId = m_id;
  return S_OK;
}

STDMETHODIMP CHostPeerObject::getTypeName(LPSTR* pszName) {
  if (pszName == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  *pszName = nullptr;
  if (FAILED(m_typeNameResult)) return m_typeNameResult;
  *pszName = peerTaskText(m_typeName);
  return *pszName != nullptr ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CHostPeerObject::getTypeId(GUID* pTypeId) {
  if (pTypeId == nullptr) return E_POINTER;
  *pTypeId = GUID{};
  return S_OK;
}

STDMETHODIMP CHostPeerObject::getConnectorCount(DWORD* pdwCount, DWORD* pdwRet) {
  if (pdwCount == nullptr || pdwRet == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  *pdwCount = static_cast<DWORD>(m_connectors.size());
  *pdwRet = 0;
  return S_OK;
}

STDMETHODIMP CHostPeerObject::getConnectorIDList(DWORD* pdwCount, ESConID** ppIDs, DWORD* pdwRet) {
  if (pdwCount == nullptr || ppIDs == nullptr || pdwRet == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  *pdwCount = 0;
  *ppIDs = nullptr;
  *pdwRet = m_connectorListRet;
  if (FAILED(m_connectorListHr) || m_connectorListRet != 0) return m_connectorListHr;
  std::vector<ESConID> ids;
  // Each id carries the object's own m_id, which is what lets getTargetConnectorIDList and
  // connectInternal accept it back.
  for (const auto& [connectorId, targets] : m_connectors) ids.push_back(ESConID{m_id, connectorId, 0});
  *ppIDs = peerTaskArray(ids);
  if (*ppIDs == nullptr) return E_OUTOFMEMORY;
  *pdwCount = static_cast<DWORD>(ids.size());
  return S_OK;
}

// The name is stored apart from the struct because ESConProps::name is a block the caller will
// own; getConnectorPropsByID makes a fresh copy for each query.
void CHostPeerObject::setConnectorProps(USHORT connectorId, const std::string& name, const GUID& interfaceGuid,
                                        bool incoming, bool outgoing, bool remote, bool multipoint) {
  std::lock_guard lock(m_mutex);
  ESConProps props{};
  props.id = connectorId;
  props.interfaceGuid = interfaceGuid;
  props.incoming = incoming ? 1 : 0;
  props.outgoing = outgoing ? 1 : 0;
  props.remote = remote ? 1 : 0;
  props.multipoint = multipoint ? 1 : 0;
  props.exclusiveGroup = -1;
  props.major = 1;
  m_props[connectorId] = props;
  m_propNames[connectorId] = name;
}

// The project is asked for IMC_Link only when connectInternal runs; without that interface the
// attempt answers kUnknownObject.
void CHostPeerObject::setLinkService(IUnknown* project) {
  std::lock_guard lock(m_mutex);
  m_linkService = project;
}

void CHostPeerObject::setConnectResult(DWORD ret) {
  std::lock_guard lock(m_mutex);
  m_connectResult = ret;
}

std::vector<PeerConnection> CHostPeerObject::connections() const {
  std::lock_guard lock(m_mutex);
  return m_connections;
}

STDMETHODIMP CHostPeerObject::getConnectorPropsByID(ESConID id, ESConProps* pProps, DWORD* pdwRet) {
  if (pProps == nullptr || pdwRet == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  const auto it = m_props.find(id.connectorId);
  // Both parts must match: a connector number that exists here but comes with another object's id
  // is unknown.
  if (id.objectId != m_id || it == m_props.end()) {
    *pdwRet = CHostObjectAccessor::kUnknownObject;
    return S_OK;
  }
  *pProps = it->second;
  // Attached after the struct copy, which would otherwise overwrite it.
  pProps->name = peerTaskText(m_propNames[id.connectorId]);
  *pdwRet = 0;
  return pProps->name != nullptr ? S_OK : E_OUTOFMEMORY;
}

// Connects a connector of this object to one of the object at the other end of link linkID. The
// link service names both ends; the one that is not this object joins the targets that
// getTargetConnectorIDList reports.
STDMETHODIMP CHostPeerObject::connectInternal(ESConID own, DWORD linkID, USHORT otherConnectorId, DWORD dwProtect,
                                              DWORD* pdwRet) {
  if (pdwRet == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  if (dwProtect != ESProtectObject) return E_ACCESSDENIED;
  const auto it = m_connectors.find(own.connectorId);
  CComQIPtr<IMC_Link> links(m_linkService.p);
  if (own.objectId != m_id || it == m_connectors.end() || !links) {
    *pdwRet = CHostObjectAccessor::kUnknownObject;
    return S_OK;
  }
  // Comes after the checks, so an unknown connector answers kUnknownObject even when a result is
  // set. Targets and connections() stay unchanged.
  if (m_connectResult != 0) {
    *pdwRet = m_connectResult;
    return S_OK;
  }
  QVX_LinkData data{};
  const HRESULT hr = links->getLinkData(m_id, linkID, &data, pdwRet);
  // data starts zeroed, hence VT_EMPTY, so clearing it is valid also when getLinkData failed
  // before filling it.
  VariantClear(&data.data);
  if (FAILED(hr) || *pdwRet != 0) return hr;
  // For a link with first A and second B, object A gets B as the other end and B gets A.
  const ESConID other{data.first == m_id ? data.second : data.first, otherConnectorId, 0};
  // Only this object's side changes; the object at the other end is not told.
  it->second.push_back(other);
  m_connections.push_back(PeerConnection{own.connectorId, linkID, other});
  return S_OK;
}

STDMETHODIMP CHostPeerObject::getConnectorPropsList(DWORD*, ESConProps**, DWORD*) { return E_NOTIMPL; }

STDMETHODIMP CHostPeerObject::getTargetConnectorIDList(ESConID id, DWORD* pdwCount, ESConID** ppIDs, DWORD* pdwRet) {
  if (pdwCount == nullptr || ppIDs == nullptr || pdwRet == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  *pdwCount = 0;
  *ppIDs = nullptr;
  const auto it = m_connectors.find(id.connectorId);
  if (id.objectId != m_id || it == m_connectors.end()) {
    *pdwRet = CHostObjectAccessor::kUnknownObject;
    return S_OK;
  }
  *pdwRet = 0;
  *ppIDs = peerTaskArray(it->second);
  if (*ppIDs == nullptr) return E_OUTOFMEMORY;
  *pdwCount = static_cast<DWORD>(it->second.size());
  return S_OK;
}

STDMETHODIMP CHostPeerObject::getParent(GUID* pParentID, BOOL* pbHasParent) {
  if (pParentID == nullptr || pbHasParent == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  *pParentID = m_hasParent ? m_parent : GUID{};
  *pbHasParent = m_hasParent ? TRUE : FALSE;
  return S_OK;
}

void CHostPeerObject::setTObjects(std::vector<GUID> ids) {
  std::lock_guard lock(m_mutex);
  m_tobjects = std::move(ids);
}

STDMETHODIMP CHostPeerObject::getTObjectIDList(DWORD* pCount, GUID** ppIds) {
  if (pCount == nullptr || ppIds == nullptr) return E_POINTER;
  *pCount = 0;
  *ppIds = nullptr;
  std::lock_guard lock(m_mutex);
  // Unlike the connector lists, an empty list is answered with a null pointer and no block.
  if (m_tobjects.empty()) return S_OK;
  *ppIds = static_cast<GUID*>(CoTaskMemAlloc(m_tobjects.size() * sizeof(GUID)));
  if (*ppIds == nullptr) return E_OUTOFMEMORY;
  std::copy(m_tobjects.begin(), m_tobjects.end(), *ppIds);
  *pCount = static_cast<DWORD>(m_tobjects.size());
  return S_OK;
}

STDMETHODIMP CHostPeerObject::getProcessingUnit(GUID* pPuID, DWORD* pdwRet) {
  if (pPuID == nullptr || pdwRet == nullptr) return E_POINTER;
  *pPuID = GUID{};
  *pdwRet = CHostObjectAccessor::kUnknownObject;
  return S_OK;
}

STDMETHODIMP CHostPeerObject::getPackageList(DWORD* pCount, QVX_DevPackage** ppPackages, DWORD* pdwRet) {
  if (pCount == nullptr || ppPackages == nullptr || pdwRet == nullptr) return E_POINTER;
  *pCount = 0;
  *ppPackages = nullptr;
  *pdwRet = 0;
  return S_OK;
}

STDMETHODIMP CHostPeerObject::getPhysicalDevice(IUnknown** ppDevice, DWORD* pdwRet) {
  if (ppDevice == nullptr || pdwRet == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  *ppDevice = m_device;
  // The added reference is the caller's to release. Without a device the answer is a null pointer
  // with *pdwRet 0, not an error.
  if (*ppDevice != nullptr) (*ppDevice)->AddRef();
  *pdwRet = 0;
  return S_OK;
}

STDMETHODIMP CHostPeerObject::getCfgActConfiguration(ConfigurationDsc* pDsc, DWORD* pdwRet) {
  if (pDsc == nullptr || pdwRet == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  pDsc->id = m_configuration;
  pDsc->text = peerTaskText("configuration");
  *pdwRet = 0;
  return S_OK;
}

STDMETHODIMP CHostPeerObject::getCfgActValByName(const char* name, DWORD dwAccess, VARIANT* pValue, DWORD* pdwRet) {
  if (name == nullptr || pValue == nullptr || pdwRet == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  m_valueAccesses.push_back(dwAccess);
  // The caller's VARIANT is treated as uninitialized: VariantCopy needs a valid destination, and a
  // name never set then reads as VT_EMPTY with S_OK.
  VariantInit(pValue);
  *pdwRet = 0;
  const auto it = m_values.find(name);
  return it != m_values.end() ? VariantCopy(pValue, &it->second) : S_OK;
}

// ---------------------------------------------------------------------------------------------
// CHostObjectAccessor

void CHostObjectAccessor::addObject(const GUID& id, IMC_Ident* object) {
  std::lock_guard lock(m_mutex);
  m_objects[id] = object;
}

void CHostObjectAccessor::removeObject(const GUID& id) {
  CComPtr<IMC_Ident> object;  // released outside the lock: its last release may call back
  std::lock_guard lock(m_mutex);
  const auto it = m_objects.find(id);
  if (it == m_objects.end()) return;
  // Moving the pointer out first leaves erase no reference to release while the lock is held.
  object = std::move(it->second);
  m_objects.erase(it);
}

std::vector<GUID> CHostObjectAccessor::idsAsked() const {
  std::lock_guard lock(m_mutex);
  return m_ids;
}

std::vector<DWORD> CHostObjectAccessor::modesAsked() const {
  std::lock_guard lock(m_mutex);
  return m_modes;
}

void CHostObjectAccessor::FinalRelease() { m_objects.clear(); }

STDMETHODIMP CHostObjectAccessor::getObjectByIDAndAccessMode(GUID objID, DWORD dwAccessMode, IMC_Ident** ppIdent,
                                                             DWORD* pdwRet) {
  if (ppIdent == nullptr || pdwRet == nullptr) return E_POINTER;
  std::lock_guard lock(m_mutex);
  // Ids and modes are added together under one lock, so entry i of idsAsked belongs to entry i of
  // modesAsked. Failed lookups are included.
  m_ids.push_back(objID);
  m_modes.push_back(dwAccessMode);
  *ppIdent = nullptr;
  const auto it = m_objects.find(objID);
  if (it == m_objects.end()) {
    *pdwRet = kUnknownObject;
    return S_OK;
  }
  *pdwRet = 0;
  *ppIdent = it->second;
  (*ppIdent)->AddRef();
  return S_OK;
}

}  // namespace testhost
