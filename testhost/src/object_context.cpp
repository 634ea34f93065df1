#include "testhost/object_context.h"

#include <array>
#include <cstddef>
#include <cstdint>

#include "testhost/objects.h"
#include "testhost/project.h"
#include "testhost/project_handle.h"

namespace testhost {

namespace {

// Where in a map the walk for an IID may start, by the low byte of the IID's first word
// (Data1): at the first row with that byte, as no row before it can be the IID's. A query whose
// byte no row has is refused at once. A map with a row without IID (a chain, which may answer
// any query) is always walked whole, and so is IUnknown, answered by the first row.
class MapRowIndex {
 public:
  explicit MapRowIndex(const platform::ComMapEntry* rows) : m_rows(rows) {
    m_first.fill(kNoRow);
    for (std::size_t at = 0; !isEnd(rows[at]); ++at) {
      if (rows[at].piid == nullptr || at >= kNoRow) {
        m_walkAll = true;
        return;
      }
      std::uint8_t& first = m_first[keyOf(*rows[at].piid)];
      if (first == kNoRow) first = static_cast<std::uint8_t>(at);
    }
  }
  // The row the walk starts at, or null where no row can answer iid.
  const platform::ComMapEntry* startFor(REFIID iid) const {
    if (m_walkAll || IsEqualIID(iid, IID_IUnknown)) return m_rows;
    const std::uint8_t first = m_first[keyOf(iid)];
    return first == kNoRow ? nullptr : m_rows + first;
  }

 private:
  static constexpr DWORD kKeyMask = 0xFF;
  static constexpr std::uint8_t kNoRow = 0xFF;
  static std::size_t keyOf(REFIID iid) { return iid.Data1 & kKeyMask; }
  static bool isEnd(const platform::ComMapEntry& row) {
    return row.piid == nullptr && row.cast == nullptr && row.resolve == nullptr;
  }

  const platform::ComMapEntry* m_rows;
  std::array<std::uint8_t, kKeyMask + 1> m_first{};
  bool m_walkAll = false;
};

}  // namespace

HRESULT CIndexedObjectContext::_InternalQueryInterface(REFIID iid, void** ppvObject) {
  static const MapRowIndex index(CObjectContext::_GetEntries());
  if (ppvObject == nullptr) return CObjectContext::_InternalQueryInterface(iid, ppvObject);
  const platform::ComMapEntry* start = index.startFor(iid);
  if (start == nullptr) {
    *ppvObject = nullptr;
    return E_NOINTERFACE;
  }
  return platform::comMapQueryInterface(static_cast<CObjectContext*>(this), start, iid, ppvObject);
}

void CObjectContext::init(CHostProject* project, const GUID& id, bool offerNotify) {
  m_project = project;
  m_services = static_cast<IMC_Context*>(project);
  m_notify = offerNotify ? m_services : nullptr;
  if (offerNotify) m_notifications = project->notificationService()->GetUnknown();
  m_id = id;
  if (CComPtr<CProjectHandle> handle = make<CProjectHandle>()) {
    handle->init(project);
    handle->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&m_installation));
  }
}

STDMETHODIMP CObjectContext::getObjectStorage(IStorage** ppStg, DWORD* pdwRet) {
  if (ppStg == nullptr || pdwRet == nullptr) return E_POINTER;
  CComPtr<IStorage> storage = m_project->objectStorage(m_id);
  *pdwRet = storage ? 0 : kNoStorage;
  *ppStg = storage.Detach();
  return S_OK;
}

STDMETHODIMP CObjectContext::reservedMethod2(DWORD*) { return E_NOTIMPL; }
STDMETHODIMP CObjectContext::reservedMethod3(DWORD*) { return E_NOTIMPL; }
STDMETHODIMP CObjectContext::reservedMethod5(DWORD*) { return E_NOTIMPL; }

STDMETHODIMP CObjectContext::getInterfaceByCLSID(CLSID clsid, IUnknown** ppUnk, DWORD* pdwRet) {
  if (ppUnk == nullptr || pdwRet == nullptr) return E_POINTER;
  *ppUnk = nullptr;
  if (clsid != CLSID_CQVXProjectHdl) return m_project->getInterfaceByCLSID(clsid, ppUnk, pdwRet);
  CComPtr<CProjectHandle> handle = make<CProjectHandle>();
  if (!handle) return E_OUTOFMEMORY;
  handle->init(m_project);
  *pdwRet = 0;
  return handle->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(ppUnk));
}

}  // namespace testhost

namespace testhost {

STDMETHODIMP CObjectContext::internalCreateLink(GUID destination, LONG sort, DWORD type, VARIANT data, DWORD* pLinkID,
                                                DWORD* pdwRet) {
  return m_project->createLink(m_id, destination, sort, type, data, pLinkID, pdwRet);
}

STDMETHODIMP CObjectContext::internalRemoveLink(DWORD linkID, DWORD* pdwRet) {
  return m_project->removeLink(linkID, pdwRet);
}

}  // namespace testhost
