/*
 * Ties a type object's life to an inner COM object aggregated under it and to the host's cache of
 * type objects. FinalConstruct creates the inner object and initPrjHdl stores the project-handle
 * holder, in either order: whichever comes second makes the holder reach the inner object.
 * FinalRelease undoes this, using the stored holder to find the cache before it lets the inner
 * object go.
 */
#include "bo/boframe/shared_base_type.h"

#include "co/trace/diagnostics.h"
#include "hostif/installation.h"
#include "hostif/protection.h"
#include "platform/com_runtime.h"
#include "platform/hresult.h"

HRESULT CSharedBaseObjectType::FinalConstruct() {
  TraceCtx ctx(__FILE__, "CSharedBaseObjectType::FinalConstruct");
  if (m_bFinalConstructed) return S_OK;
  // Set before the creation is tried, so that FinalRelease does its cleanup even after a failed
  // creation.
  m_bFinalConstructed = true;
  HRESULT hr = S_OK;
  try {
    hr = m_spIInnerUnkOEM.CoCreateInstance(CLSID_CCorviaOemObj, GetControllingUnknown());
  } catch (...) {
    reportDiagnostics();
    traceAt(ctx, TRACE_ERROR, __LINE__,
            "caught exception calling m_spIInnerUnkOEM.CoCreateInstance(CLSID_CCorviaOemObj, GetControllingUnknown())");
    hr = E_FAIL;
  }
  if (FAILED(hr)) {
    traceAt(ctx, TRACE_ERROR, __LINE__,
            "error calling m_spIInnerUnkOEM.CoCreateInstance(CLSID_CCorviaOemObj, GetControllingUnknown()) hr = 0x%X "
            "(%s)",
            static_cast<unsigned>(hr), HResultText(hr).c_str());
    return hr;
  }
  // A holder the host handed over before the inner object existed reaches it now.
  if (IMC_ProjectHdlHolder* holder = prjHdlHolder()) return initPrjHdl(holder);
  return hr;
}

STDMETHODIMP CSharedBaseObjectType::initPrjHdl(IUnknown* pHolder) {
  CComPtr<IMC_ProjectHdlHolder> spHolder;
  if (pHolder != nullptr)
    pHolder->QueryInterface(uuidof<IMC_ProjectHdlHolder>(), reinterpret_cast<void**>(&spHolder));
  // Stored before the inner object is looked at, because FinalConstruct picks the holder up from
  // here when there is no inner object yet.
  setPrjHdlHolder(spHolder);
  if (!m_spIInnerUnkOEM) return S_OK;
  CComPtr<IMC_InternalPrjHdlInit> spInnerInit;
  m_spIInnerUnkOEM->QueryInterface(uuidof<IMC_InternalPrjHdlInit>(), reinterpret_cast<void**>(&spInnerInit));
  if (!spInnerInit) return S_OK;
  // The caller's own pointer goes on, not the queried one, so a null that clears the holder
  // reaches the inner object too.
  return spInnerInit->initPrjHdl(pHolder);
}

void CSharedBaseObjectType::FinalRelease() {
  if (!m_bFinalConstructed) return;
  m_bFinalConstructed = false;
  removeFromTypeCache();
  m_spIInnerUnkOEM.Release();
}

void CSharedBaseObjectType::removeFromTypeCache() {
  TraceCtx ctx(__FILE__, "CSharedBaseObjectType::FinalRelease");
  IMC_ProjectHdlHolder* holder = prjHdlHolder();
  if (holder == nullptr) return;
  CComPtr<IUnknown> spHandle;
  if (FAILED(holder->getProjectHdl(&spHandle)) || !spHandle) return;
  CComPtr<IMC_InternalInstallation> spIInst;
  spHandle->QueryInterface(uuidof<IMC_InternalInstallation>(), reinterpret_cast<void**>(&spIInst));
  if (!spIInst) return;
  DWORD dwRet = 0;
  HRESULT hr = S_OK;
  try {
    // The class has more than one interface base; the cast fixes which interface pointer the cache
    // is given.
    hr = spIInst->removeTypeObjectFromCache(typeID(), ESProtectType, static_cast<IMC_TypeIdent*>(this), &dwRet);
  } catch (...) {
    reportDiagnostics();
    traceAt(ctx, TRACE_ERROR, __LINE__,
            "caught exeption calling spIInst->removeTypeObjectFromCache(id, ESProtectType, this, &dwRet)");
    return;
  }
  if (FAILED(hr) || dwRet != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__,
            "error calling spIInst->removeTypeObjectFromCache(id, ESProtectType, this, &dwRet) hr = 0x%X (%s), "
            "ret=0x%X",
            static_cast<unsigned>(hr), HResultText(hr).c_str(), dwRet);
  }
}
