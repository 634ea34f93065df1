/*
 * Gives catch-all handlers and the memory-check guard one way to deal with exceptions: a caught
 * one first requests the diagnostics report and is then traced, while checker failures are only
 * traced.
 */
#include "co/trace/diagnostics.h"

#include "co/trace/trace.h"
#include "platform/com_ptr.h"

void reportDiagnostics() {
  // Called from catch handlers, so an exception raised in here is swallowed rather than escaping
  // the handler.
  try {
    const ModuleLoader& loader = currentModuleLoader();
    HMODULE lib = loader.loadLibrary(kDiagnosticsLibraryName);
    if (!lib) return;
    if (auto report = findProc<PFN_Do_DiagnosticsReport>(loader, lib, "Do_DiagnosticsReport")) report();
  } catch (...) {
  }
}

void traceCaughtAny(TraceCtx& ctx, int line) {
  reportDiagnostics();
  traceAt(ctx, TRACE_ERROR, line, "caught any unhandled exception");
}

CSmartFreeMemChecker::CSmartFreeMemChecker(const CContextHolder* holder) {
  TraceCtx ctx(__FILE__, "CSmartFreeMemChecker::CSmartFreeMemChecker");
  guardCall(ctx, [&] {
    IUnknown* context = holder ? holder->getContext() : nullptr;
    if (!context) return;
    // The query's reference becomes the held one.
    if (FAILED(context->QueryInterface(&m_checker.p)) || !m_checker) return;
    DWORD ret = 0;
    HRESULT hr = m_checker->checkMemory(&ret);
    // A failed check is only traced; m_checker stays set, so the destructor still ends the frame.
    if (FAILED(hr) || ret != 0) traceAt(ctx, TRACE_ERROR, __LINE__, "error calling checkMemory");
  });
}

void CSmartFreeMemChecker::endCheckingFrame() {
  TraceCtx ctx(__FILE__, "CSmartFreeMemChecker::~CSmartFreeMemChecker");
  guardCall(ctx, [&] {
    // This second reference is released when the body ends, before the one m_checker holds.
    CComPtr<IMemoryChecker> checker;
    if (SUCCEEDED(m_checker->QueryInterface(&checker.p)) && checker &&
        FAILED(checker->endCheckingFrame()))
      traceAt(ctx, TRACE_ERROR, __LINE__, "error calling endCheckingFrame");
  });
}
