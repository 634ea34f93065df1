/*
 * Creates, lists, hands out, writes back and shuts down the shadows of one object. createShadow
 * has the object's type make a second object with the same id, enters it in the table, copies the
 * source's data into it through a memory storage and may then start an upload.
 * rewriteDataFromShadow takes the opposite way: it checks the content flags against container
 * versions, then moves the chosen data from shadow to source through another memory storage. The
 * public methods share the table and the GA_Use check. Completion of a creation is reported by one
 * party only, which the reported flags keep track of.
 */
#include "bo/boframe/shadow_object_cont.h"

#include <cstring>

#include "base/fs/fs_mem.h"
#include "base/progress/progress_helper.h"
#include "bo/boframe/shadow_context.h"
#include "co/trace/com_frame.h"
#include "co/trace/diagnostics.h"
#include "hostif/protection.h"
#include "platform/com_object.h"
#include "platform/hresult.h"
#include "platform/taskmem.h"

namespace {

// Keeps a failure from looking like success: a call that fails but leaves its code at 0 yields
// 0xFFFF, while a code such as 5 stays 5.
DWORD orInternal(DWORD ret) { return ret != 0 ? ret : SHADOW_RET_INTERNAL; }

// The frame of the six methods: result and outputs zeroed once every pointer is there.
ComFrame<> shadowFrame(const char* function, DWORD* result, std::initializer_list<ComOut> outputs = {}) {
  ComFrame<> frame{.function = function, .result = result};
  frame.takeSlots(outputs);
  return frame;
}

}  // namespace

// --- the table ---

DWORD CShadowObjectCont::addShadow(IUnknown* pShadow, DWORD dwTag, DWORD* pdwIndex) {
  TraceCtx ctx(__FILE__, "CShadowObjectCont::addShadow");
  // Searches upwards from 1, so with 1, 2 and 4 taken the result is 3. When all 256 are taken the
  // loop ends at 257, and the function fails without writing *pdwIndex.
  DWORD index = 1;
  while (index <= SHADOW_MAX_INDEX && m_shadows.count(index) != 0) ++index;
  if (index > SHADOW_MAX_INDEX) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error calling ");
    return SHADOW_RET_INTERNAL;
  }
  *pdwIndex = index;
  // The record's CComPtr holds a reference of its own, so the shadow lives at least as long as its
  // entry.
  if (!m_shadows.emplace(index, ShadowRecord{CComPtr<IUnknown>(pShadow), dwTag}).second) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error inserting shadow object in map");
    return SHADOW_RET_INTERNAL;
  }
  return 0;
}

// Releases the table's reference without calling shutDown. makeShadow uses it as the fallback when
// a proper shutdown has failed.
DWORD CShadowObjectCont::delShadow(DWORD dwIndex) { return m_shadows.erase(dwIndex) != 0 ? 0 : 1; }

// On failure the entry stays in the table and the caller decides what becomes of it: shutDownAll
// and makeShadow remove it themselves, deleteShadow leaves it, so the same index can be tried
// again.
DWORD CShadowObjectCont::internalShutDownShadow(DWORD dwIndex) {
  TraceCtx ctx(__FILE__, "CShadowObjectCont::internalShutDownShadow");
  const auto it = m_shadows.find(dwIndex);
  if (it == m_shadows.end()) return SHADOW_RET_NOT_FOUND;
  CComQIPtr<IMC_PersistObject> spPersist(it->second.spShadow);
  if (!spPersist) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "cannot QI on IMC_PersistObject for shadow");
    return SHADOW_RET_INTERNAL;
  }
  if (FAILED(spPersist->shutDown(ESProtectObject))) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "Failed to call shutDown on shodow object");
    return SHADOW_RET_INTERNAL;
  }
  // Erased only after shutDown has succeeded. Until the function returns, spPersist still holds a
  // reference, so the object outlives its entry here.
  m_shadows.erase(dwIndex);
  return 0;
}

DWORD CShadowObjectCont::shutDownAll() {
  TraceCtx ctx(__FILE__, "CShadowObjectCont::shutDownAll");
  DWORD result = 0;
  // Each round takes the lowest index afresh and removes that entry either way, so the loop ends.
  // If shadow 2 of 1, 2 and 3 fails with 0xFFFF, shadow 3 is still shut down and the result is
  // 0xFFFF.
  while (!m_shadows.empty()) {
    const DWORD index = m_shadows.begin()->first;
    const DWORD ret = internalShutDownShadow(index);
    if (ret == 0) continue;
    // A shadow that refuses would be tried forever: drop it and report the failure.
    traceAt(ctx, TRACE_ERROR, __LINE__, "Failed to call internalShutDownShadow!");
    m_shadows.erase(index);
    if (result == 0) result = ret;
  }
  return result;
}

// --- IMC_ShadowObjectAccess ---

STDMETHODIMP CShadowObjectCont::createShadow(DWORD dwTag, DWORD dwContents, IMC_ProcessProgress* pICB,
                                             DWORD* pdwIndex, DWORD* pdwRet) {
  return comFrame(this, shadowFrame("CShadowObjectCont::createShadow", pdwRet, {pdwIndex}), [&](TraceCtx& ctx) {
    *pdwIndex = 0xFFFFFFFF;
    // Without a callback there is nobody to report a completion to, so this check comes before the
    // reporter is made. The caller sees the error in *pdwRet and the index 0xFFFFFFFF.
    if (pICB == nullptr) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "pCallBack is invalid");
      *pdwRet = SHADOW_ERR_INTERNAL;
      return S_OK;
    }
    // The reporter gets the address of the result, not its value, because makeShadow fills in the
    // code later.
    CProcessFinishedCaller reporter(pICB, pdwRet, SHADOW_COMPONENT_PART);
    bool reported = false;
    const HRESULT hr = makeShadow(dwTag, dwContents, pICB, pdwIndex, *pdwRet, reported);
    // The initialisation or the upload it started has reported the completion already.
    if (reported) reporter.detach();
    return hr;
  });
}

// Failures come back in two ways: some set ret and return S_OK, others return a failing HRESULT as
// well. A caller has to look at both. reported stays false on each exit before internalInitShadow,
// which leaves the completion to createShadow's reporter.
HRESULT CShadowObjectCont::makeShadow(DWORD dwTag, DWORD dwContents, IMC_ProcessProgress* pICB, DWORD* pdwIndex,
                                      DWORD& ret, bool& reported) {
  TraceCtx ctx(__FILE__, "CShadowObjectCont::createShadow");
  if (!canDo(GA_Use)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "state error");
    ret = SHADOW_RET_STATE_ERROR;
    return S_OK;
  }
  if (isShadow()) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "already shadow");
    ret = SHADOW_ERR_ALREADY_SHADOW;
    return E_FAIL;
  }
  GUID objID{};
  HRESULT hr = getID(&objID);
  if (FAILED(hr)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error calling getID(&objID) hr = 0x%X", static_cast<unsigned>(hr));
    ret = SHADOW_RET_INTERNAL;
    return hr;
  }
  // The object's own type acts as the factory, so the shadow is created by the same type as its
  // source.
  CComQIPtr<IMC_Instantiate> spType(static_cast<IMC_TypeIdent*>(typeIdent()));
  if (!spType) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "invalid type pointer");
    ret = SHADOW_ERR_INTERNAL;
    return E_FAIL;
  }
  CComObject<CShadowContextObject>* pCtx = nullptr;
  hr = CComObject<CShadowContextObject>::CreateInstance(&pCtx);
  if (FAILED(hr)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error calling CComObject<CShadowContextObject>::CreateInstance(&pC) hr = 0x%X",
            static_cast<unsigned>(hr));
    ret = SHADOW_RET_INTERNAL;
    return hr;
  }
  // As usual in ATL, CreateInstance returns an object with a reference count of 0. This pointer
  // takes the first reference, so each later return releases the context properly.
  CComPtr<IMC_Context> spShadowCtx(pCtx);
  pCtx->init(getIContext());
  CComPtr<IMC_Ident> spShadowIdent;
  // The shadow gets the source's object id. Success needs three things: a good HRESULT, ret 0 and
  // a non-null object. S_OK with ret 0 but no object ends as ret 0xFFFF.
  hr = spType->createObject(objID, ESProtectObject, spShadowCtx, &spShadowIdent, &ret);
  if (FAILED(hr) || ret != 0 || !spShadowIdent) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error calling pIBOType->createObject hr = 0x%X, ret=0x%X",
            static_cast<unsigned>(hr), ret);
    ret = orInternal(ret);
    return FAILED(hr) ? hr : S_OK;
  }
  CComQIPtr<IUnknown> spUnk(spShadowIdent);
  if (!spUnk) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "cannot get IUnknown for shadow");
    ret = SHADOW_ERR_INTERNAL;
    return S_OK;
  }
  // Entered before it is initialised, because the cleanup after a failed initialisation finds the
  // shadow by its index.
  if (addShadow(spUnk, dwTag, pdwIndex) != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "cannot add shadow to internal queue");
    ret = SHADOW_ERR_INTERNAL;
    return S_OK;
  }
  ret = internalInitShadow(pICB, spShadowIdent, dwContents);
  // internalInitShadow reports its own completion, success or failure, exactly once.
  reported = true;
  if (ret != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "can't initialise shadow object");
    // The half-made shadow is shut down, not just dropped.
    if (internalShutDownShadow(*pdwIndex) != 0 && delShadow(*pdwIndex) != 0)
      traceAt(ctx, TRACE_ERROR, __LINE__, "error calling delShadow");
  }
  return S_OK;
}

DWORD CShadowObjectCont::internalInitShadow(IMC_ProcessProgress* pICB, IMC_Ident* pShadow, DWORD dwContents) {
  TraceCtx ctx(__FILE__, "CShadowObjectCont::internalInitShadow");
  if (pICB == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "pCallBack is invalid");
    return SHADOW_ERR_INTERNAL;
  }
  // ret is declared before the reporter that holds its address. Locals are destroyed in reverse
  // order, so ret still exists when the reporter goes.
  DWORD ret = 0;
  CProcessFinishedCaller reporter(pICB, &ret, SHADOW_COMPONENT_PART);
  bool reported = false;
  ret = initShadowSteps(pICB, pShadow, dwContents, reported);
  if (reported) reporter.detach();
  return ret;
}

// Runs on the source object, with pShadow as the target. A failure part way is not undone here;
// makeShadow then removes the whole shadow.
DWORD CShadowObjectCont::initShadowSteps(IMC_ProcessProgress* pICB, IMC_Ident* pShadow, DWORD dwContents,
                                         bool& reported) {
  TraceCtx ctx(__FILE__, "CShadowObjectCont::internalInitShadow");
  CComQIPtr<IMC_PersistObject> spShadowPersist(pShadow);
  // The shadow must be a CShadowObjectCont itself, since methods outside the COM interfaces are
  // called on it. The cast adds no reference; the caller's pointer keeps the object alive. A null
  // pShadow ends in the check below.
  auto* pShadowCont = dynamic_cast<CShadowObjectCont*>(pShadow);
  if (!spShadowPersist || pShadowCont == nullptr) return SHADOW_RET_INTERNAL;
  if (!pShadowCont->canDo(GA_InitShadow)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "state error - cannot make shadow");
    return SHADOW_RET_INTERNAL;
  }
  pShadowCont->doAction(GA_InitShadow);
  CComPtr<IStorage> spStg;
  if (const DWORD ret = copySourceData(spStg); ret != 0) return ret;
  DWORD ret = 0;
  HRESULT hr = pShadowCont->setAccessMode(ESProtectProject, AccessExclusive, &ret);
  if (FAILED(hr) || ret != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error calling spIObjState->setAccessMode hr = 0x%X, ret=0x%X",
            static_cast<unsigned>(hr), ret);
    return orInternal(ret);
  }
  // The data has to come from the memory storage, because the shadow's own context answers
  // getObjectStorage with 9, no storage.
  hr = spShadowPersist->loadObjectData(spStg, 0x2, nullptr, ESProtectObject, &ret);
  if (FAILED(hr) || ret != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error calling pShadow->loadObjectData hr = 0x%X, ret=0x%X",
            static_cast<unsigned>(hr), ret);
    return orInternal(ret);
  }
  // Source and shadow share one online interface, each holding its own reference. It is set before
  // uploadContents is called on the shadow.
  pShadowCont->setOnline(getOnline());
  CComQIPtr<IMC_ObjectOnline> spOnline(pShadow);
  if (!spOnline) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "QI to IMC_ObjectOnline on shadow failed");
    return SHADOW_RET_INTERNAL;
  }
  // With no contents requested there is no upload to report the end, so reported stays false and
  // internalInitShadow's reporter does it.
  if (dwContents == 0) return 0;
  hr = spOnline->uploadContents(dwContents, pICB, &ret);
  if (FAILED(hr) || ret != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error calling spIObjOnline->uploadContents hr = 0x%X, ret=0x%X",
            static_cast<unsigned>(hr), ret);
    return orInternal(ret);
  }
  reported = true;  // the upload reports its completion itself
  return 0;
}

// Builds the data in two layers: first the stored state, then the unsaved changes on top. In the
// opposite order, the copy could replace newer data with older.
DWORD CShadowObjectCont::copySourceData(CComPtr<IStorage>& spStg) {
  TraceCtx ctx(__FILE__, "CShadowObjectCont::internalInitShadow");
  if (!fsCreateMemStorage(&spStg)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error generating memory file");
    return SHADOW_RET_INTERNAL;
  }
  DWORD ret = 0;
  CComPtr<IStorage> spSrc;
  IMC_Context* pContext = getIContext();
  // A null context is turned into E_FAIL so that it takes the same branch as a failed call.
  const HRESULT hrStg = pContext != nullptr ? pContext->getObjectStorage(&spSrc, &ret) : E_FAIL;
  if (FAILED(hrStg) || ret != 0 || !spSrc) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error calling m_pIContext->getObjectStorage hr = 0x%X, ret=0x%X",
            static_cast<unsigned>(hrStg), ret);
    // A source without readable storage is not an error: the copy goes on with an empty memory
    // storage. The code is cleared because ret is used again for saveObjectData.
    ret = 0;
  } else if (FAILED(spSrc->CopyTo(0, nullptr, nullptr, spStg))) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "assignFrom failed");
    return SHADOW_RET_INTERNAL;
  }
  DWORD state = 0;
  if (FAILED(getObjectState(&state))) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error calling getObjectState(&state)");
    return SHADOW_RET_INTERNAL;
  }
  CComQIPtr<IMC_PersistObject> spPersist(static_cast<IMC_Ident*>(this));
  if (!spPersist) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error can't QI on IMC_StoreStream");
    return SHADOW_RET_INTERNAL;
  }
  // With no modified flag set, the stored copy is already current and nothing needs to be saved
  // over it.
  if ((state & OBJSTATE_MODIFIED_FLAGS) == 0) return 0;
  const HRESULT hr = spPersist->saveObjectData(spStg, 0x1, nullptr, ESProtectObject, &ret);
  if (FAILED(hr) || ret != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error calling pIOrgStream->saveObjectData hr = 0x%X, ret=0x%X",
            static_cast<unsigned>(hr), ret);
    return orInternal(ret);
  }
  return 0;
}

// The start of the lookup methods: result 0, then GA_Use; true (result set) when refused.
bool CShadowObjectCont::refuseUse(TraceCtx& ctx, DWORD* pdwRet, bool traceState) {
  *pdwRet = 0;
  // On refusal the callers return S_OK, so the host finds the state error only in *pdwRet, already
  // as a full code.
  if (canDo(GA_Use)) return false;
  if (traceState) traceAt(ctx, TRACE_ERROR, __LINE__, "state error");
  *pdwRet = SHADOW_ERR_STATE;
  return true;
}

STDMETHODIMP CShadowObjectCont::deleteShadow(DWORD dwIndex, DWORD* pdwRet) {
  return comFrame(this, shadowFrame("CShadowObjectCont::deleteShadow", pdwRet), [&](TraceCtx& ctx) {
    if (refuseUse(ctx, pdwRet, false)) return S_OK;
    // The result is 0, 13 or 0xFFFF, and widenResult combines it with the component part before
    // the host sees it.
    const DWORD ret = internalShutDownShadow(dwIndex);
    *pdwRet = CProcessFinishedCaller::widenResult(ret, SHADOW_COMPONENT_PART);
    return S_OK;
  });
}

STDMETHODIMP CShadowObjectCont::getShadowList(DWORD* pdwCount, DWORD** ppIndices, DWORD* pdwRet) {
  return comFrame(this, shadowFrame("CShadowObjectCont::getShadowList", pdwRet, {pdwCount, ppIndices}),
                  [&](TraceCtx& ctx) {
    if (refuseUse(ctx, pdwRet, true)) return S_OK;
    *pdwCount = static_cast<DWORD>(m_shadows.size());
    // An empty table is a success with count 0 and the null array pointer set by the frame.
    if (m_shadows.empty()) return S_OK;
    // The array comes from the COM task allocator, so the caller frees it with CoTaskMemFree. The
    // map is ordered, so indices 1 and 3 arrive as {1, 3} in 8 bytes.
    auto* indices = static_cast<DWORD*>(CoTaskMemAlloc(m_shadows.size() * sizeof(DWORD)));
    if (indices == nullptr) return E_OUTOFMEMORY;
    DWORD n = 0;
    for (const auto& entry : m_shadows) indices[n++] = entry.first;
    *ppIndices = indices;
    return S_OK;
  });
}

STDMETHODIMP CShadowObjectCont::getShadowObject(DWORD dwIndex, IUnknown** ppShadow, DWORD* pdwRet) {
  return comFrame(this, shadowFrame("CShadowObjectCont::getShadowObject", pdwRet, {ppShadow}), [&](TraceCtx& ctx) {
    if (refuseUse(ctx, pdwRet, true)) return S_OK;
    // The caller receives a counted reference and must release it. That reference keeps the object
    // alive even after its entry has been deleted.
    const auto it = m_shadows.find(dwIndex);
    if (it == m_shadows.end()) {
      *pdwRet = SHADOW_RET_NOT_FOUND;
      return S_OK;
    }
    *ppShadow = it->second.spShadow;
    (*ppShadow)->AddRef();
    return S_OK;
  });
}

STDMETHODIMP CShadowObjectCont::getShadowInfo(DWORD dwIndex, DWORD* pdwTag, DWORD* pdwRet) {
  return comFrame(this, shadowFrame("CShadowObjectCont::getShadowInfo", pdwRet, {pdwTag}), [&](TraceCtx& ctx) {
    *pdwTag = 0xFFFFFFFF;
    // The tag is preset to 0xFFFFFFFF before this check, so a refusal or an unknown index leaves
    // that value. createShadow accepts any tag, so only *pdwRet tells the cases apart.
    if (refuseUse(ctx, pdwRet, true)) return S_OK;
    const auto it = m_shadows.find(dwIndex);
    if (it == m_shadows.end()) {
      *pdwRet = SHADOW_RET_NOT_FOUND;
      return S_OK;
    }
    *pdwTag = it->second.dwTag;
    return S_OK;
  });
}

STDMETHODIMP CShadowObjectCont::rewriteDataFromShadow(DWORD dwIndex, DWORD dwContents, DWORD* pdwRet) {
  return comFrame(this, shadowFrame("CShadowObjectCont::rewriteDataFromShadow", pdwRet), [&](TraceCtx& ctx) {
    if (refuseUse(ctx, pdwRet, false)) return S_OK;
    const auto it = m_shadows.find(dwIndex);
    if (it == m_shadows.end()) {
      *pdwRet = SHADOW_RET_NOT_FOUND;
      return S_OK;
    }
    // This pointer holds its own reference during the rewrite, independent of the table entry.
    CComQIPtr<IMC_Ident> spIdent(it->second.spShadow);
    if (!spIdent) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "shadow interface in map is null");
      *pdwRet = SHADOW_RET_INTERNAL;
      return S_OK;
    }
    *pdwRet = internalRewriteDataFromShadow(spIdent, dwContents);
    return S_OK;
  });
}

DWORD CShadowObjectCont::internalRewriteDataFromShadow(IMC_Ident* pShadow, DWORD dwContents) {
  TraceCtx ctx(__FILE__, "CShadowObjectCont::internalRewriteDataFromShadow");
  if (pShadow == nullptr) return SHADOW_RET_INTERNAL;
  // The flags are tested before any data moves, so a refused combination leaves this object
  // unchanged.
  if (const DWORD ret = testRewriteFlags(pShadow, dwContents); ret != 0) return ret;
  CComPtr<IStorage> spStg;
  if (!fsCreateMemStorage(&spStg)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error can't get storage pointer");
    return SHADOW_RET_INTERNAL;
  }
  DWORD ret = 0;
  CComQIPtr<IMC_InternalShadow> spFrom(pShadow);
  // Any result other than S_OK counts as failure, S_FALSE included. A failed save returns before
  // the load, so this object never receives a partly written storage.
  if (!spFrom || spFrom->saveESDataContents(spStg, dwContents, 8, ESProtectObject, &ret) != S_OK)
    return SHADOW_RET_INTERNAL;
  if (ret != 0) return ret;
  CComQIPtr<IMC_InternalShadow> spTo(static_cast<IMC_Ident*>(this));
  if (!spTo || spTo->loadESDataContents(spStg, dwContents, 2, ESProtectObject, &ret) != S_OK)
    return SHADOW_RET_INTERNAL;
  return ret;
}

namespace {

constexpr DWORD kVarContents = ESDataContents_SysVar | ESDataContents_CfgVar;

// Configuration and units depend on both variable kinds.
bool dependentVarsMissing(DWORD contents) { return (contents & kVarContents) != kVarContents; }

}  // namespace

// Applies two rules. Configuration or units may be written only together with both variable kinds,
// and variables may go without configuration or units only where source and shadow already have
// equal container versions.
DWORD CShadowObjectCont::testRewriteFlags(IMC_Ident* pShadow, DWORD dwContents) {
  TraceCtx ctx(__FILE__, "CShadowObjectCont::testRewriteFlags");
  if (pShadow == nullptr) return SHADOW_RET_INTERNAL;
  if ((dwContents & ESDataContents_Configuration) != 0 && dependentVarsMissing(dwContents)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "RewriteShadow: missing flags for rewrite Configuration");
    return SHADOW_ERR_MISSING_FLAGS;
  }
  if ((dwContents & ESDataContents_Unit) != 0 && dependentVarsMissing(dwContents)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "RewriteShadow: missing flags for rewrite Unit");
    return SHADOW_ERR_MISSING_FLAGS;
  }
  CComQIPtr<IMC_InternalObjVersion> spMine(static_cast<IMC_Ident*>(this));
  CComQIPtr<IMC_InternalObjVersion> spTheirs(pShadow);
  if (!spMine || !spTheirs) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error QI for IMC_InternalObjVersion");
    return SHADOW_RET_INTERNAL;
  }
  // Configuration or units without variables were refused above, so none of the four flags is set
  // here and no versions need comparing.
  if ((dwContents & kVarContents) == 0) return 0;
  constexpr DWORD kUnits = 2;
  constexpr DWORD kConfiguration = 1;
  QVX_VersionStamp stamps[4];
  // The stamps are compared byte by byte. Equal prefilling makes bytes that a call leaves
  // unwritten compare equal instead of holding random stack contents.
  std::memset(stamps, 0xFF, sizeof(stamps));
  // The entries form pairs of shadow and source: 0 and 1 for units, 2 and 3 for configuration. At
  // i = 2 the shadow is asked for kind 1.
  IMC_InternalObjVersion* const sources[4] = {spTheirs, spMine, spTheirs, spMine};
  const DWORD kinds[4] = {kUnits, kUnits, kConfiguration, kConfiguration};
  for (int i = 0; i < 4; ++i) {
    DWORD ret = 0;
    const HRESULT hr =
        sources[i]->getContainerVersion(ESProtectObject, kinds[i], SHADOW_VERSION_FLAGS_ONLINE_DATA, &stamps[i], &ret);
    if (FAILED(hr) || ret != 0) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error get container version");
      if (FAILED(hr)) return SHADOW_ERR_INTERNAL;
      return CProcessFinishedCaller::widenResult(ret, SHADOW_COMPONENT_PART);
    }
  }
  const bool unitsDiffer = std::memcmp(&stamps[0], &stamps[1], sizeof(QVX_VersionStamp)) != 0;
  const bool configDiffers = std::memcmp(&stamps[2], &stamps[3], sizeof(QVX_VersionStamp)) != 0;
  // If the configurations differ, SysVar, CfgVar and Unit together are refused; adding
  // Configuration lets the request pass. With both pairs equal, the variables alone are enough.
  if ((configDiffers && (dwContents & ESDataContents_Configuration) == 0) ||
      (unitsDiffer && (dwContents & ESDataContents_Unit) == 0)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "RewriteShadow: missing flags for rewrite SysVar/CfgVar");
    return SHADOW_ERR_MISSING_FLAGS;
  }
  return 0;
}
