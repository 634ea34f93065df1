/*
 * Gives callers a project handle that serves as its own holder: getHolder and getProjectHdl both
 * return this same object under another interface, with a reference added for the caller.
 * Attribute reads, tool class lookups and type cache removals go on to the CHostProject given to
 * init, so init has to come before them. A null output pointer is refused through the HRESULT,
 * while a component or tool that can't be found comes back as S_OK with a nonzero code in *pdwRet.
 */
#include "testhost/project_handle.h"

#include "hostif/protection.h"
#include "platform/com_runtime.h"
#include "testhost/project.h"

namespace testhost {

void CProjectHandle::init(CHostProject* project) { m_project = project; }

STDMETHODIMP CProjectHandle::reserved1(DWORD*) { return E_NOTIMPL; }
STDMETHODIMP CProjectHandle::reserved2(DWORD*) { return E_NOTIMPL; }

STDMETHODIMP CProjectHandle::getHolder(IUnknown** ppHolder) {
  if (ppHolder == nullptr) return E_POINTER;
  *ppHolder = static_cast<IMC_ProjectHdlHolder*>(this);
  (*ppHolder)->AddRef();
  return S_OK;
}

STDMETHODIMP CProjectHandle::createInterfaceByCLSID(CLSID clsid, DWORD, IUnknown** ppUnk, DWORD* pdwRet) {
  if (ppUnk == nullptr || pdwRet == nullptr) return E_POINTER;
  *ppUnk = nullptr;
  // A failed creation still ends in S_OK; the caller sees it by kNoComponent in *pdwRet.
  const HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(ppUnk));
  *pdwRet = SUCCEEDED(hr) ? 0 : kNoComponent;
  return S_OK;
}

STDMETHODIMP CProjectHandle::getProjectHdl(IUnknown** ppHdl) {
  if (ppHdl == nullptr) return E_POINTER;
  *ppHdl = nullptr;
  // Once the handle is closed the call succeeds with a null *ppHdl, so callers must test the
  // pointer as well as the HRESULT.
  if (m_closed.load()) return S_OK;
  *ppHdl = static_cast<IMC_InternalProjectHdl*>(this);
  (*ppHdl)->AddRef();
  return S_OK;
}

STDMETHODIMP CProjectHandle::reservedMethod1(DWORD*) { return E_NOTIMPL; }
STDMETHODIMP CProjectHandle::reservedMethod2(DWORD*) { return E_NOTIMPL; }
STDMETHODIMP CProjectHandle::reservedMethod3(DWORD*) { return E_NOTIMPL; }
STDMETHODIMP CProjectHandle::reservedMethod5(DWORD*) { return E_NOTIMPL; }
STDMETHODIMP CProjectHandle::reservedMethod7(DWORD*) { return E_NOTIMPL; }
STDMETHODIMP CProjectHandle::reservedMethod8(DWORD*) { return E_NOTIMPL; }
STDMETHODIMP CProjectHandle::reservedMethod9(DWORD*) { return E_NOTIMPL; }
STDMETHODIMP CProjectHandle::reservedMethod10(DWORD*) { return E_NOTIMPL; }
#define QVX_HOST_RESERVED(name) \
  STDMETHODIMP CProjectHandle::name(DWORD*) { return E_NOTIMPL; }
QVX_HOST_DETAILS_RESERVED(QVX_HOST_RESERVED)
#undef QVX_HOST_RESERVED

STDMETHODIMP CProjectHandle::removeTypeObjectFromCache(GUID typeID, DWORD protect, IUnknown*, DWORD* pdwRet) {
  if (pdwRet == nullptr) return E_POINTER;
  // Recorded before protect is judged, so a refused removal is recorded too.
  m_project->recordTypeCacheRemoval(typeID, protect);
  *pdwRet = 0;
  // Only the HRESULT tells of a refusal; *pdwRet is 0 either way.
  return protect == ESProtectType ? S_OK : E_ACCESSDENIED;
}

STDMETHODIMP CProjectHandle::getClsidByToolTypeID(GUID toolTypeID, DWORD, CLSID* pClsid, DWORD* pdwRet) {
  if (pClsid == nullptr || pdwRet == nullptr) return E_POINTER;
  *pdwRet = m_project->toolClass(toolTypeID, *pClsid) ? 0 : kNoTool;
  return S_OK;
}

STDMETHODIMP CProjectHandle::getAttributeByTypeID(GUID typeID, BSTR name, BSTR* pValue, DWORD* pdwRet) {
  return m_project->getAttributeByTypeID(typeID, name, pValue, pdwRet);
}

}  // namespace testhost
