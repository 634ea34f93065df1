#include "co/trace/diagnostics.h"

#include "co/trace/trace.h"

void reportDiagnostics() {
  try {
    const ModuleLoader& loader = currentModuleLoader();
    HMODULE lib = loader.loadLibrary(kDiagnosticsLibraryName);
    if (!lib) return;
    if (auto report = findProc<PFN_Do_DiagnosticsReport>(loader, lib, "Do_DiagnosticsReport")) report();
  } catch (...) {
  }
}

CSmartFreeMemChecker::CSmartFreeMemChecker(const CContextHolder* holder) {
  TraceCtx ctx(__FILE__, "CSmartFreeMemChecker::CSmartFreeMemChecker");
  try {
    IUnknown* context = holder ? holder->getContext() : nullptr;
    if (!context) return;
    IMemoryChecker* checker = nullptr;
    if (FAILED(context->QueryInterface(&checker)) || !checker) return;
    m_checker = checker;  // the query's reference becomes the held one
    DWORD ret = 0;
    HRESULT hr = m_checker->checkMemory(&ret);
    if (FAILED(hr) || ret != 0) {
      ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
      traceMsg(ctx, "error calling checkMemory");
    }
  } catch (...) {
    reportDiagnostics();
    ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
    traceMsg(ctx, "caught any unhandled exception");
  }
}

CSmartFreeMemChecker::~CSmartFreeMemChecker() {
  TraceCtx ctx(__FILE__, "CSmartFreeMemChecker::~CSmartFreeMemChecker");
  if (!m_checker) return;
  try {
    IMemoryChecker* checker = nullptr;
    if (SUCCEEDED(m_checker->QueryInterface(&checker)) && checker) {
      // Released by the guard even when endCheckingFrame throws.
      struct Release {
        IMemoryChecker* p;
        ~Release() { p->Release(); }
      } release{checker};
      if (FAILED(checker->endCheckingFrame())) {
        ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
        traceMsg(ctx, "error calling endCheckingFrame");
      }
    }
  } catch (...) {
    reportDiagnostics();
    ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
    traceMsg(ctx, "caught any unhandled exception");
  }
  try {
    m_checker->Release();
  } catch (...) {
  }
}
