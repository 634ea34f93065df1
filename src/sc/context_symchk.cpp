/*
 * Serves as a switchable front for the host's context: one call to setContext replaces the kept
 * context and all ten forwarders, and a null context empties them all. The IMC_Context methods do
 * not use a forwarder, so each passed-on one tests the kept pointer itself.
 */
#include "sc/context_symchk.h"

#include "platform/hresult.h"

template <class I>
void CContextSymChk::takeFrom(IMC_Context* pContext) {
  // Starts null and is handed over whatever the query returns, so an interface the new context
  // lacks clears the forwarder instead of leaving the previous context's pointer in it.
  CComPtr<I> spI;
  if (pContext != nullptr) pContext->QueryInterface(uuidof<I>(), reinterpret_cast<void**>(&spI));
  CIfDelegator<I>::setDelegate(spI);
}

void CContextSymChk::setContext(IMC_Context* pContext) {
  m_spIContext = pContext;
  takeFrom<IMC_ProjectNavigate>(pContext);
  takeFrom<IMC_InstallNavigate>(pContext);
  takeFrom<IMC_InstallationDetails>(pContext);
  takeFrom<IMC_InternalInstallation>(pContext);
  takeFrom<IMC_PmCreateObjectAccessor>(pContext);
  takeFrom<IMC_Notify>(pContext);
  takeFrom<IMC_NotifySubscribe>(pContext);
  takeFrom<IMC_Link>(pContext);
  takeFrom<IMC_InternalSignal>(pContext);
  takeFrom<IMC_InternalSignalSubscribe>(pContext);
}

STDMETHODIMP CContextSymChk::getObjectStorage(IStorage**, DWORD*) { return E_NOTIMPL; }
STDMETHODIMP CContextSymChk::reservedMethod2(DWORD*) { return E_NOTIMPL; }
STDMETHODIMP CContextSymChk::reservedMethod3(DWORD*) { return E_NOTIMPL; }

STDMETHODIMP CContextSymChk::getInterfaceByCLSID(CLSID clsid, IUnknown** ppUnk, DWORD* pdwRet) {
  if (!m_spIContext) return E_FAIL;
  return m_spIContext->getInterfaceByCLSID(clsid, ppUnk, pdwRet);
}

STDMETHODIMP CContextSymChk::reservedMethod5(DWORD* pdwRet) {
  if (!m_spIContext) return E_FAIL;
  return m_spIContext->reservedMethod5(pdwRet);
}
