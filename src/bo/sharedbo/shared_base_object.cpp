/*
 * Runs the life of an instance-side object that aggregates two inner COM objects, an optional
 * extension and an OEM part. FinalConstruct creates them, and initSharedObjInstance then gives
 * them and the object's own holders the type, object id and context; calls are counted, and the
 * last matching deinit takes these values back. Loading and saving go to the extension, events go
 * to the host through the context, and the cache and shutdown methods go through shutDownAll.
 * Inner and host calls are mostly wrapped so that an exception turns into E_FAIL.
 */
#include "bo/sharedbo/shared_base_object.h"

#include <algorithm>

#include "base/fs/fs_seman.h"
#include "base/progress/progress_helper.h"
#include "co/settings/cached_settings.h"
#include "co/settings/module_version.h"
#include "co/trace/com_frame.h"
#include "co/trace/diagnostics.h"
#include "hostif/host_objects.h"
#include "hostif/project_services.h"
#include "hostif/protection.h"
#include "platform/com_runtime.h"
#include "platform/hresult.h"

namespace {

// The context's answer when it offers no project handle on the platform environment.
constexpr DWORD kContextNotSupported = 9;

// All three values must be the "nothing" ones. A null type together with a valid id or a context
// still counts as an init and raises the count.
bool isDeinit(const CBoTypeIdentImpl* pType, const GUID& objID, const IMC_Context* pContext) {
  return pType == nullptr && objID == g_guidInvalid && pContext == nullptr;
}

// Both null, or both answering IUnknown with the same pointer.
bool sameObject(IUnknown* a, IUnknown* b) {
  if (a == nullptr || b == nullptr) return a == b;
  // COM guarantees one fixed pointer per object only for IUnknown. Two other interface pointers of
  // the same object may differ, so comparing `a` and `b` directly could report a false difference.
  CComPtr<IUnknown> idA;
  CComPtr<IUnknown> idB;
  a->QueryInterface(uuidof<IUnknown>(), reinterpret_cast<void**>(&idA));
  b->QueryInterface(uuidof<IUnknown>(), reinterpret_cast<void**>(&idB));
  return idA == idB;
}

// Runs one host call; an exception counts as E_FAIL, traced with `callText`.
template <class F>
HRESULT callGuarded(TraceCtx& ctx, int line, const char* callText, F&& fn) {
  // `fn` returns the HRESULT of the call. Values it wrote before throwing stay in the caller's
  // variables, so a return code may be set even though the result is E_FAIL.
  try {
    return fn();
  } catch (...) {
    reportDiagnostics();
    traceAt(ctx, TRACE_ERROR, line, "caught exeption calling %s", callText);
    return E_FAIL;
  }
}

}  // namespace

// Does not depend on FinalRelease having run. Releasing a pointer that is already empty does
// nothing.
CSharedBaseObject::~CSharedBaseObject() {
  m_suppressedCodes.clear();
  m_spIInnerUnkExt.Release();
  m_spIInnerUnkOEM.Release();
}

// Answers two questions: whether there is an extension and, if `pClsid` is given, which class it
// has. Callers that need only the first pass null.
bool CSharedBaseObject::getExtensionClsid(CLSID* pClsid) {
  if (pClsid != nullptr) *pClsid = CLSID_CExtensionObj;
  return true;
}

DWORD CSharedBaseObject::createConsistencyEntries() { return SHAREDBO_RET_OK; }

// --- aggregation ---

HRESULT CSharedBaseObject::createInner(CComPtr<IUnknown>& spInner, const CLSID& clsid, const char* callText) {
  TraceCtx ctx(__FILE__, "CSharedBaseObject::FinalConstruct");
  HRESULT hr = S_OK;
  try {
    // Passing the controlling unknown makes the new object part of this aggregate: its outer
    // interfaces and reference count are those of the whole. The matching pointer must therefore
    // be an IUnknown.
    hr = spInner.CoCreateInstance(clsid, GetControllingUnknown());
  } catch (...) {
    reportDiagnostics();
    traceAt(ctx, TRACE_ERROR, __LINE__, "caught exception calling %s", callText);
    hr = E_FAIL;
  }
  if (FAILED(hr))
    traceAt(ctx, TRACE_ERROR, __LINE__, "error calling %s hr = 0x%X (%s)", callText, static_cast<unsigned>(hr),
            HResultText(hr).c_str());
  return hr;
}

HRESULT CSharedBaseObject::FinalConstruct() {
  if (m_bFinalConstructed) return S_OK;
  // Set before the parts are created, so that FinalRelease also releases the extension when
  // creating the OEM part fails afterwards.
  m_bFinalConstructed = true;
  CLSID clsid{};
  // The extension is optional, but if it is wanted and cannot be created, construction ends here
  // and the OEM part is not attempted.
  if (getExtensionClsid(&clsid)) {
    const HRESULT hr =
        createInner(m_spIInnerUnkExt, clsid, "m_spIInnerUnkExt.CoCreateInstance(clsid, GetControllingUnknown())");
    if (FAILED(hr)) return hr;
  }
  return createInner(m_spIInnerUnkOEM, CLSID_CCorviaOemObj,
                     "m_spIInnerUnkOEM.CoCreateInstance(CLSID_CCorviaOemObj, GetControllingUnknown())");
}

// Undoes FinalConstruct. Clearing the flag makes a second call do nothing and lets a later
// FinalConstruct create the parts again.
void CSharedBaseObject::FinalRelease() {
  if (!m_bFinalConstructed) return;
  m_bFinalConstructed = false;
  m_spIInnerUnkExt.Release();
  m_spIInnerUnkOEM.Release();
}

// --- initialisation ---

bool CSharedBaseObject::initSharedObjInstance(CBoTypeIdentImpl* pType, const GUID& objID, IMC_Context* pContext) {
  TraceCtx ctx(__FILE__, "CSharedBaseObject::initSharedObjInstance");
  const bool deinit = isDeinit(pType, objID, pContext);
  if (deinit) {
    // Checked before the decrement: the count must not go below zero, or later inits would no
    // longer be recognised as the first.
    if (m_dwInitCount == 0) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "internal error: deinit called without matching init");
      return false;
    }
    // Only the last deinit does the work. After two inits, the first deinit takes the count from 2
    // to 1 and returns; the second takes it to 0 and continues below.
    if (--m_dwInitCount > 0) return true;
  } else if (++m_dwInitCount > 1) {
    const bool same = pType == typeIdent() && objID == getObjectID() && sameObject(pContext, getIContext());
    // A difference is only traced. The values of the first init stay in force, and this call has
    // still been counted, so it needs its own deinit.
    if (!same) traceAt(ctx, TRACE_ERROR, __LINE__, "internal error: init called with differen parameters");
    return true;
  }

  // Collects failures instead of returning at once, so the holders below are updated even when the
  // extension could not be initialised.
  bool result = true;
  if (getExtensionClsid(nullptr) && !initExtension(pType, pContext)) result = false;
  // On a deinit these three calls store the null type, the invalid id and the null context, after
  // the extension has been told.
  setTypeIdent(pType);
  CObjIdHolder::init(objID);
  setContext(pContext);
  if (!m_spIInnerUnkOEM) return result;
  // The call stands first so that it runs even if `result` is already false; with the operands
  // swapped, an extension error would leave the project handle in place.
  if (deinit) return clearProjectHandle() && result;
  // An init may come without a context as long as the type or the id is set. There is then nobody
  // to ask for a project handle.
  if (pContext == nullptr) return result;
  return passProjectHandle(pContext) && result;
}

bool CSharedBaseObject::initExtension(CBoTypeIdentImpl* pType, IMC_Context* pContext) {
  TraceCtx ctx(__FILE__, "CSharedBaseObject::initSharedObjInstance");
  CComPtr<IMC_ExtensionInit> spIExtInit = CComQIPtr<IMC_ExtensionInit>(m_spIInnerUnkExt);
  if (!spIExtInit) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "couldn't get IMC_ExtensionInit");
    return false;
  }
  // Serves both directions: on a deinit the type is null, and the extension receives the invalid
  // GUID with a null context.
  const GUID typeID = pType != nullptr ? pType->typeID() : g_guidInvalid;
  const HRESULT hr =
      callGuarded(ctx, __LINE__, "spIExtInit->initInstance( pType ? pType->getTypeID()() : QVXTypeID::end(), pIContext)",
                  [&] { return spIExtInit->initInstance(typeID, pContext); });
  if (SUCCEEDED(hr)) return true;
  traceAt(ctx, TRACE_ERROR, __LINE__,
          "error calling spIExtInit->initInstance( pType ? pType->getTypeID()() : QVXTypeID::end(), pIContext) hr = "
          "0x%X (%s)",
          static_cast<unsigned>(hr), HResultText(hr).c_str());
  return false;
}

// Fetches the project handle object from the context, takes its holder and gives that to the OEM
// part. A missing link in this chain makes the init fail; an error from initPrjHdl itself is only
// traced.
bool CSharedBaseObject::passProjectHandle(IMC_Context* pContext) {
  TraceCtx ctx(__FILE__, "CSharedBaseObject::initSharedObjInstance");
  CComPtr<IUnknown> spIUnk;
  DWORD dwRet = 0;
  const HRESULT hr = callGuarded(ctx, __LINE__, "m_pIContext->getInterfaceByCLSID(CLSID_CQVXProjectHdl, &spIUnk, &dwRet)",
                                 [&] { return pContext->getInterfaceByCLSID(CLSID_CQVXProjectHdl, &spIUnk, &dwRet); });
  if (FAILED(hr) || dwRet != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__,
            "error calling m_pIContext->getInterfaceByCLSID(CLSID_CQVXProjectHdl, &spIUnk, &dwRet) hr = 0x%X (%s), "
            "ret=0x%X",
            static_cast<unsigned>(hr), HResultText(hr).c_str(), dwRet);
    // Gives a call that failed without a code a nonzero one. There is no return here, because the
    // next check still has to sort out the one answer that is acceptable.
    if (dwRet == 0) dwRet = SHAREDBO_RET_INTERNAL;
  }
  // The platform environment runs without a project handle.
  if (getEnvironmentPlatform() != 0 && dwRet == kContextNotSupported) return true;
  // Other errors end here: with no object in `spIUnk` the query yields nothing and the method
  // returns false.
  CComPtr<IMC_InternalProjectHdl> spIHdl = CComQIPtr<IMC_InternalProjectHdl>(spIUnk);
  CComPtr<IMC_InternalPrjHdlInit> spIOEMInit = CComQIPtr<IMC_InternalPrjHdlInit>(m_spIInnerUnkOEM);
  if (!spIHdl || !spIOEMInit) return false;
  CComPtr<IUnknown> spIHolder;
  if (FAILED(spIHdl->getHolder(&spIHolder)) || !spIHolder) return false;
  const HRESULT hrInit = callGuarded(ctx, __LINE__, "spIOEMInit->initPrjHdl(spIHolder)",
                                     [&] { return spIOEMInit->initPrjHdl(spIHolder); });
  if (FAILED(hrInit))
    traceAt(ctx, TRACE_ERROR, __LINE__, "error calling spIOEMInit->initPrjHdl(spIHolder) hr = 0x%X (%s)",
            static_cast<unsigned>(hrInit), HResultText(hrInit).c_str());
  return true;
}

// Counterpart of passProjectHandle for the last deinit. A null holder replaces the one passed
// earlier. It fails only if the OEM part lacks the interface.
bool CSharedBaseObject::clearProjectHandle() {
  TraceCtx ctx(__FILE__, "CSharedBaseObject::initSharedObjInstance");
  CComPtr<IMC_InternalPrjHdlInit> spIOEMInit = CComQIPtr<IMC_InternalPrjHdlInit>(m_spIInnerUnkOEM);
  if (!spIOEMInit) return false;
  const HRESULT hr =
      callGuarded(ctx, __LINE__, "spIOEMInit->initPrjHdl(NULL)", [&] { return spIOEMInit->initPrjHdl(nullptr); });
  if (FAILED(hr))
    traceAt(ctx, TRACE_ERROR, __LINE__, "error calling spIOEMInit->initPrjHdl(NULL) hr = 0x%X (%s)",
            static_cast<unsigned>(hr), HResultText(hr).c_str());
  return true;
}

// --- object data ---

DWORD CSharedBaseObject::callExtensionData(IStorage* pIStg, DWORD dwLoadSaveFlags, bool save) {
  // Load and save differ only in the method called and in the trace texts, so `save` selects both
  // and the error handling is shared.
  TraceCtx ctx(__FILE__, save ? "CSharedBaseObject::saveSharedObjInstance" : "CSharedBaseObject::loadSharedObjInstance");
  CComPtr<IMC_ExtensionInit> spIExtInit = CComQIPtr<IMC_ExtensionInit>(m_spIInnerUnkExt);
  if (!spIExtInit) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "couldn't get IMC_ExtensionInit");
    return SHAREDBO_RET_INTERNAL;
  }
  const char* callText = save ? "spIExtInit->saveExtensions(pIStg, dwLoadSaveFlags, ESProtectObject, &dwRet)"
                              : "spIExtInit->loadExtensions(pIStg, dwLoadSaveFlags, ESProtectObject, &dwRet)";
  DWORD dwRet = 0;
  HRESULT hr = S_OK;
  try {
    hr = save ? spIExtInit->saveExtensions(pIStg, dwLoadSaveFlags, ESProtectObject, &dwRet)
              : spIExtInit->loadExtensions(pIStg, dwLoadSaveFlags, ESProtectObject, &dwRet);
  } catch (...) {
    reportDiagnostics();
    traceAt(ctx, TRACE_ERROR, __LINE__, "caught exception calling %s", callText);
    hr = E_FAIL;
  }
  if (SUCCEEDED(hr) && dwRet == 0) return SHAREDBO_RET_OK;
  traceAt(ctx, TRACE_ERROR, __LINE__, "error calling %s hr = 0x%X (%s), ret=0x%X", callText, static_cast<unsigned>(hr),
          HResultText(hr).c_str(), dwRet);
  // The extension's own code wins. SHAREDBO_RET_INTERNAL stands in when only the HRESULT failed,
  // so that a failure never comes back as 0.
  return dwRet != 0 ? dwRet : SHAREDBO_RET_INTERNAL;
}

// The extension saves first. If it fails, its code is returned and the module version section is
// not written, so that section is not updated for an incomplete save.
DWORD CSharedBaseObject::saveSharedObjInstance(IStorage* pIStg, DWORD dwLoadSaveFlags) {
  if (getExtensionClsid(nullptr)) {
    const DWORD ret = callExtensionData(pIStg, dwLoadSaveFlags, true);
    if (ret != SHAREDBO_RET_OK) return ret;
  }
  FsSectMan sections(pIStg);
  const DWORD ret = updateModuleVersionSection(sections);
  return CProcessFinishedCaller::widenResult(ret, SHAREDBO_COMPONENT_PART);
}

// Reads the extension data only; the version section written on save is not evaluated here.
// Without an extension there is nothing to load, which counts as success.
DWORD CSharedBaseObject::loadSharedObjInstance(IStorage* pIStg, DWORD dwLoadSaveFlags) {
  if (!getExtensionClsid(nullptr)) return SHAREDBO_RET_OK;
  return callExtensionData(pIStg, dwLoadSaveFlags, false);
}

// --- object state ---

void CSharedBaseObject::notify(DWORD dwCode) {
  TraceCtx ctx(__FILE__, "CSharedBaseObject::notify");
  // The binary search needs m_suppressedCodes in ascending order. A code inserted out of order
  // might not be found and would reach the host despite being listed.
  if (std::binary_search(m_suppressedCodes.begin(), m_suppressedCodes.end(), dwCode)) return;
  // Asked for on each event, since the context changes with init and deinit. Without a context or
  // without IMC_Notify, the event is dropped silently.
  CComPtr<IMC_Notify> spINotify = CComQIPtr<IMC_Notify>(getIContext());
  if (!spINotify) return;
  const GUID objID = getObjectID();
  // The id is passed as an array of one. It points to a local copy that ends with this call.
  if (FAILED(spINotify->onNotifyEvent(0, dwCode, 1, &objID)))
    traceAt(ctx, TRACE_ERROR, __LINE__, "error calling onNotifyEvent");
}

void CSharedBaseObject::onInitShadow() { setShadowFlag(); }

void CSharedBaseObject::onShutDown() {
  TraceCtx ctx(__FILE__, "CSharedBaseObject::onShutDown");
  if (getExtensionClsid(nullptr)) {
    CComPtr<IMC_ExtensionInit> spIExtInit = CComQIPtr<IMC_ExtensionInit>(m_spIInnerUnkExt);
    if (!spIExtInit) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "couldn't get IMC_ExtensionInit");
    } else {
      // Tells the extension to let go with the same arguments a deinit uses, but without touching
      // m_dwInitCount.
      const HRESULT hr = callGuarded(ctx, __LINE__, "spIExtInit->initInstance(QVXTypeID::end(), NULL)",
                                     [&] { return spIExtInit->initInstance(g_guidInvalid, nullptr); });
      if (FAILED(hr))
        traceAt(ctx, TRACE_ERROR, __LINE__, "error calling spIExtInit->initInstance(QVXTypeID::end(), NULL) hr = 0x%X (%s)",
                static_cast<unsigned>(hr), HResultText(hr).c_str());
    }
  }
  // Runs whatever happened to the extension, so a failure there does not keep the rest from
  // shutting down. With no return value, the trace is the only report.
  if (shutDownAll() != 0) traceAt(ctx, TRACE_ERROR, __LINE__, "Failed to call shutDownAll!");
}

STDMETHODIMP CSharedBaseObject::enterCacheState(DWORD dwProtect, DWORD* pdwRet) {
  const ComFrame<> frame{.function = "CSharedBaseObject::enterCacheState", .result = pdwRet,
                         .checkedHolder = static_cast<const CContextHolder*>(this)};
  // Refusals and failures inside are reported through `*pdwRet` with S_OK as the HRESULT, so a
  // caller has to look at both.
  return comFrame(this, frame, [&](TraceCtx& ctx) {
    if (dwProtect != ESProtectProject) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "protection error");
      *pdwRet = OBJSTATE_RET_PROTECTION_ERROR;
      return S_OK;
    }
    // Asked before shutDownAll, so an object whose state forbids the cache is turned away while it
    // is still running.
    if (!canDo(GA_EnterCache)) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "state error");
      *pdwRet = OBJSTATE_RET_STATE_ERROR;
      return S_OK;
    }
    if (const DWORD ret = shutDownAll(); ret != 0) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error calling shutDownAll");
      *pdwRet = CProcessFinishedCaller::widenResult(ret, SHAREDBO_COMPONENT_PART);
      return S_OK;
    }
    // The state changes only after the shutdown has succeeded. If shutDownAll fails, the action is
    // not carried out.
    if (!doAction(GA_EnterCache)) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "internal error calling done");
      *pdwRet = OBJSTATE_RET_INTERNAL_ERROR;
    }
    return S_OK;
  });
}

void CSharedBaseObject::updateOnlFlag(const GUID* pId, bool bOnl, DWORD dwSuppress) {
  TraceCtx ctx(__FILE__, "CSharedBaseObject::updateOnlFlag");
  // Any nonzero value turns the call into a no-op, before the id is even checked.
  if (dwSuppress != 0) return;
  if (pId == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error: NULL pointer argument");
    return;
  }
  CComPtr<IMC_PmObjectData> spIOD = CComQIPtr<IMC_PmObjectData>(getIContext());
  if (!spIOD) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error getting Context-Interface");
    return;
  }
  DWORD dwRet = 0;
  // The flag is set for the object named by `pId`, which need not be this one. PmFlg_Online is
  // passed in both cases as the flag concerned, followed by the flag itself to set it or 0 to
  // clear it.
  const HRESULT hr = callGuarded(
      ctx, __LINE__, "spIOD->setFlagsByID(id(),PmStateFlags,PmFlg_Online,bOnl ? PmFlg_Online : 0,&dwRet)",
      [&] { return spIOD->setFlagsByID(*pId, PmStateFlags, PmFlg_Online, bOnl ? PmFlg_Online : 0, &dwRet); });
  if (FAILED(hr) || dwRet != 0)
    traceAt(ctx, TRACE_ERROR, __LINE__,
            "error calling spIOD->setFlagsByID(id(),PmStateFlags,PmFlg_Online,bOnl ? PmFlg_Online : 0,&dwRet) hr = "
            "0x%X (%s), ret=0x%X",
            static_cast<unsigned>(hr), HResultText(hr).c_str(), dwRet);
}

// --- IMC_InternalShadow ---

STDMETHODIMP CSharedBaseObject::loadESDataContents(IStorage*, DWORD, DWORD, DWORD, DWORD*) {
  // The return code pointer is left unwritten, so a caller must go by the HRESULT and not read the
  // DWORD.
  return SHAREDBO_ESDATA_NOT_IMPLEMENTED;
}

// Same contract as loadESDataContents: nothing is stored, and only the HRESULT carries the answer.
STDMETHODIMP CSharedBaseObject::saveESDataContents(IStorage*, DWORD, DWORD, DWORD, DWORD*) {
  return SHAREDBO_ESDATA_NOT_IMPLEMENTED;
}
