#include "testhost/object_context.h"

#include "testhost/objects.h"
#include "testhost/project.h"
#include "testhost/project_handle.h"

namespace testhost {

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
