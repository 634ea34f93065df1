// CCoThread::getToolForCurrentApartment: one tool object per thread, through the host's
// object cache.
#include "co/com/co_thread.h"

#include "co/trace/diagnostics.h"
#include "co/trace/trace.h"
#include "hostif/installation.h"
#include "hostif/project_services.h"
#include "platform/com_runtime.h"
#include "platform/wintime.h"

namespace {
constexpr const char* kThreadToolSource = "co/co_thread";
constexpr DWORD kNotCached = 5;  // low word of the cache's answer: nothing cached for the thread
}  // namespace

// Asks the cache first and creates an object only when that yields none, then offers the new one
// to the cache. The key given to the cache is the tool id with the current thread id, which ties
// an object to the thread that made it. Without a usable cache, each call creates a new object.
// Returns 0 with *ppUnk set; every other return leaves *ppUnk as it was.
DWORD CCoThread::getToolForCurrentApartment(GUID toolID, IUnknown* pInstallation, IUnknown* pObjectCache,
                                            CComPtr<IUnknown>* ppUnk) {
  TraceCtx ctx(kThreadToolSource, "CCoThread::getToolForCurrentApartment");
  if (!ppUnk) return 0xFFFF;
  CComPtr<IMC_ObjectCache> spIOACache;
  // A null pObjectCache, or one without this interface, leaves spIOACache empty, and both cache
  // steps are skipped.
  if (pObjectCache) pObjectCache->QueryInterface(uuidof<IMC_ObjectCache>(), reinterpret_cast<void**>(&spIOACache));
  const DWORD dwThreadId = GetCurrentThreadId();
  CComPtr<IUnknown> spIUnk;

  if (spIOACache) {
    DWORD dwRet = 0;
    HRESULT hr = E_FAIL;
    try {
      hr = spIOACache->getCachedObjectIF(toolID, dwThreadId, &spIUnk, &dwRet);
    } catch (...) {
      reportDiagnostics();
      ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
      traceMsg(ctx, "caught exeption calling spIOACache->getCachedObjectIF(toolID, dwThreadId, &spIUnk, &dwRet)");
      hr = E_FAIL;
    }
    if (FAILED(hr)) {
      ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
      traceMsg(ctx, "error calling spIOACache->getCachedObjectIF(toolID, dwThreadId, &spIUnk, &dwRet) hr = 0x%X (%s)",
               static_cast<unsigned>(hr), HResultText(hr).c_str());
    }
    // The cache's own code counts only with S_OK. After E_FAIL or S_FALSE it becomes 0xFFFF, which
    // is not kNotCached, so the error branch below handles it.
    if (hr != S_OK) dwRet = 0xFFFF;
    // Only the low word is compared, so an answer with upper bits set, such as 0x00120005, is
    // still a miss. A miss is a normal case: the code goes back to 0.
    if ((dwRet & 0xFFFF) == kNotCached) {
      dwRet = 0;
      ctx.setLevelAndLine(TRACE_NOTE, __LINE__);
      traceMsg(ctx, "external compiler not in cache");
    } else if (dwRet != 0) {
      ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
      traceMsg(ctx, "error calling getCachedObjectIF for external compiler");
    }
    // Emptying the pointer sends a cache error down the same creation path as a miss, so a failing
    // cache does not fail the call.
    if (dwRet != 0 || hr != S_OK) spIUnk.Release();  // nothing usable came back
  }

  if (!spIUnk) {
    CComPtr<IMC_InternalInstallation> spIIntInst;
    if (pInstallation)
      pInstallation->QueryInterface(uuidof<IMC_InternalInstallation>(), reinterpret_cast<void**>(&spIIntInst));
    // The installation is needed only for creation; a cache hit succeeds even when pInstallation
    // is null.
    if (!spIIntInst) {
      ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
      traceMsg(ctx, "Failed to get IMC_InternalInstallation");
      return 0xFFFF;
    }
    CLSID clsidTool = CLSID_NULL;
    DWORD dwRet = 0;
    HRESULT hr = E_FAIL;
    try {
      hr = spIIntInst->getClsidByToolTypeID(toolID, ESProtectObject, &clsidTool, &dwRet);
    } catch (...) {
      reportDiagnostics();
      ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
      traceMsg(ctx, "caught exception calling spIIntInst->getClsidByToolTypeID(toolID, ESProtectObject, &clsidTool, &dwRet)");
      hr = E_FAIL;
    }
    if (FAILED(hr) || dwRet != 0) {
      ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
      traceMsg(ctx,
               "error calling spIIntInst->getClsidByToolTypeID(toolID, ESProtectObject, &clsidTool, &dwRet) hr = 0x%X "
               "(%s), ret=0x%X",
               static_cast<unsigned>(hr), HResultText(hr).c_str(), static_cast<unsigned>(dwRet));
      // A failed HRESULT with code 0 must become 0xFFFF, because returning 0 would tell the caller
      // that *ppUnk was set.
      return dwRet != 0 ? dwRet : 0xFFFF;
    }
    hr = CoCreateInstance(clsidTool, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&spIUnk));
    if (SUCCEEDED(hr) && spIUnk) {
      CComPtr<IMarshal> spMarshal;
      // An in-process object that answers IMarshal is taken for a proxy into another apartment and
      // refused before it can reach the cache. The out-of-process path below has no such test,
      // since its objects are reached through proxies anyway.
      if (SUCCEEDED(spIUnk->QueryInterface(IID_IMarshal, reinterpret_cast<void**>(&spMarshal))) && spMarshal) {
        ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
        traceMsg(ctx, "Received proxy object");
        return 0xFFFF;
      }
    } else {
      // The pointer is emptied before its address is passed out again for the second attempt.
      spIUnk.Release();
      hr = CoCreateInstance(clsidTool, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown, reinterpret_cast<void**>(&spIUnk));
      if (FAILED(hr) || !spIUnk) {
        ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
        traceMsg(ctx, "error calling spIUnk.CoCreateInstance(clsidTool, NULL, CLSCTX_LOCAL_SERVER) hr = 0x%X (%s)",
                 static_cast<unsigned>(hr), HResultText(hr).c_str());
        return 0xFFFF;
      }
    }
    if (spIOACache) {
      DWORD dwCacheRet = 0;
      HRESULT hrCache = E_FAIL;
      try {
        hrCache = spIOACache->cacheObjectIF(toolID, dwThreadId, spIUnk, &dwCacheRet);
      } catch (...) {
        reportDiagnostics();
        ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
        traceMsg(ctx, "caught exeption calling spIOACache->cacheObjectIF(toolID, dwThreadId, spIUnk, &dwRet)");
        hrCache = E_FAIL;
      }
      // A failure to cache is only logged: the object itself is good for this call, and the next
      // call creates another.
      if (FAILED(hrCache) || dwCacheRet != 0) {
        ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
        traceMsg(ctx, "error calling spIOACache->cacheObjectIF(toolID, dwThreadId, spIUnk, &dwRet) hr = 0x%X (%s), ret=0x%X",
                 static_cast<unsigned>(hrCache), HResultText(hrCache).c_str(), static_cast<unsigned>(dwCacheRet));
      }
    }
  }
  *ppUnk = spIUnk;
  return 0;
}
