#include "testhost/object_context.h"

#include <bitset>
#include <cstddef>

#include "testhost/objects.h"
#include "testhost/project.h"
#include "testhost/project_handle.h"

namespace testhost {

namespace {

// Which IIDs the rows of a map may answer, by the low byte of their first word (Data1): a
// query whose byte no row has is refused at once, any other one walks the map. Nothing is
// refused while a row without IID (a chain) may answer any query.
class MapRowIndex {
 public:
  explicit MapRowIndex(const platform::ComMapEntry* rows) {
    m_bytes.set(keyOf(IID_IUnknown));  // answered by the first row
    for (const platform::ComMapEntry* row = rows; row->piid != nullptr || row->cast != nullptr || row->resolve != nullptr;
         ++row) {
      if (row->piid == nullptr) {
        m_bytes.set();
        return;
      }
      m_bytes.set(keyOf(*row->piid));
    }
  }
  // False only where no row can answer iid.
  bool mayAnswer(REFIID iid) const { return m_bytes[keyOf(iid)]; }

 private:
  static constexpr DWORD kKeyMask = 0xFF;
  static std::size_t keyOf(REFIID iid) { return iid.Data1 & kKeyMask; }

  std::bitset<kKeyMask + 1> m_bytes;
};

}  // namespace

HRESULT CIndexedObjectContext::_InternalQueryInterface(REFIID iid, void** ppvObject) {
  static const MapRowIndex index(CObjectContext::_GetEntries());
  if (ppvObject != nullptr && !index.mayAnswer(iid)) {
    *ppvObject = nullptr;
    return E_NOINTERFACE;
  }
  return CObjectContext::_InternalQueryInterface(iid, ppvObject);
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
