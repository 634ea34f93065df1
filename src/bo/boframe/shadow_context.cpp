/*
 * Puts a shadow's host context in front of its source's context. init has to run first: it stores
 * the source context and asks it for seven interfaces, to which the forwarding bases then pass
 * calls. The overrides here cut single calls out of that path and answer E_NOTIMPL, while
 * getInterfaceByCLSID and reservedMethod5 go straight to the stored context.
 */
#include "bo/boframe/shadow_context.h"

#include "platform/hresult.h"

// Overriding the same virtual methods puts these refusals ahead of the forwarder. They leave
// pdwRet untouched, so a caller must test the HRESULT before reading it.
STDMETHODIMP CShadowPmObjectData::reserved1(DWORD*) { return E_NOTIMPL; }
STDMETHODIMP CShadowPmObjectData::reserved3(DWORD*) { return E_NOTIMPL; }
STDMETHODIMP CShadowPmObjectData::setFlagsByID(GUID, DWORD, DWORD, DWORD, DWORD*) { return E_NOTIMPL; }
STDMETHODIMP CShadowPmObjectData::reserved8(DWORD*) { return E_NOTIMPL; }
STDMETHODIMP CShadowPmObjectData::reserved11(DWORD*) { return E_NOTIMPL; }
STDMETHODIMP CShadowPmObjectData::reserved12(DWORD*) { return E_NOTIMPL; }
STDMETHODIMP CShadowPmObjectData::reserved13(DWORD*) { return E_NOTIMPL; }
STDMETHODIMP CShadowPmObjectData::setInstAddrByID(GUID, DWORD, DWORD*) { return E_NOTIMPL; }

STDMETHODIMP CShadowInternalPmObjectData::addObjVersionEntryList(GUID, DWORD, LONG, LPSTR*, DWORD*) {
  return E_NOTIMPL;
}
STDMETHODIMP CShadowInternalPmObjectData::removeObjVersionEntryList(GUID, DWORD, LONG, LPSTR*, DWORD*) {
  return E_NOTIMPL;
}
STDMETHODIMP CShadowInternalPmObjectData::setObjVersionEntryStamp(GUID, DWORD, LPCSTR, QVX_VersionStamp, DWORD*) {
  return E_NOTIMPL;
}
STDMETHODIMP CShadowInternalPmObjectData::setObjVersionEntryTime(GUID, DWORD, LPCSTR, FILETIME, DWORD*) {
  return E_NOTIMPL;
}
STDMETHODIMP CShadowInternalPmObjectData::reserved9(DWORD*) { return E_NOTIMPL; }
STDMETHODIMP CShadowInternalPmObjectData::setObjVersionEntryFlags(GUID, DWORD, LPCSTR, DWORD, DWORD, DWORD*) {
  return E_NOTIMPL;
}
STDMETHODIMP CShadowInternalPmObjectData::setObjOnlVersionEntry(GUID, DWORD, LPCSTR, QVX_VersionStamp, FILETIME,
                                                               DWORD*) {
  return E_NOTIMPL;
}

// The QueryInterface result can go unchecked: by COM rule a failure leaves spI null, and null is
// then the delegate. The qualified call names one of the seven CIfDelegator bases; a bare
// setDelegate would be ambiguous.
template <class I>
void CShadowContextObject::takeFromSource() {
  CComPtr<I> spI;
  m_spISourceContext->QueryInterface(uuidof<I>(), reinterpret_cast<void**>(&spI));
  CIfDelegator<I>::setDelegate(spI);
}

void CShadowContextObject::init(IMC_Context* pSourceContext) {
  m_spISourceContext = pSourceContext;
  if (!m_spISourceContext) return;
  takeFromSource<IMC_Link>();
  takeFromSource<IMC_ProjectNavigate>();
  takeFromSource<IMC_PmObjectData>();
  takeFromSource<IMC_InternalPmObjectData>();
  takeFromSource<IMC_InstallNavigate>();
  takeFromSource<IMC_InstallationDetails>();
  takeFromSource<IMC_PePhysicalDeviceAccess>();
}

// The refusal travels in *pdwRet as 9 alongside S_OK, so testing the HRESULT alone misses it.
// ppStg may be null, pdwRet may not.
STDMETHODIMP CShadowContextObject::getObjectStorage(IStorage** ppStg, DWORD* pdwRet) {
  if (pdwRet == nullptr) return E_FAIL;
  if (ppStg != nullptr) *ppStg = nullptr;
  *pdwRet = SHADOWCTX_RET_NO_STORAGE;
  return S_OK;
}

STDMETHODIMP CShadowContextObject::reservedMethod2(DWORD*) { return E_NOTIMPL; }
STDMETHODIMP CShadowContextObject::reservedMethod3(DWORD*) { return E_NOTIMPL; }

STDMETHODIMP CShadowContextObject::getInterfaceByCLSID(CLSID clsid, IUnknown** ppUnk, DWORD* pdwRet) {
  if (!m_spISourceContext) return E_FAIL;
  return m_spISourceContext->getInterfaceByCLSID(clsid, ppUnk, pdwRet);
}

STDMETHODIMP CShadowContextObject::reservedMethod5(DWORD* pdwRet) {
  if (!m_spISourceContext) return E_FAIL;
  return m_spISourceContext->reservedMethod5(pdwRet);
}
