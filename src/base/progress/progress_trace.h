// Private helpers of the progress classes: one-line traces and the call frame of calls into
// a caller's interface (catch-all, "caught exeption calling ...", "error calling ... hr =
// 0x%X (%s)"). Thread rules: none; they only trace.
#pragma once

#include "co/trace/diagnostics.h"
#include "co/trace/trace.h"
#include "platform/hresult.h"

namespace progress_detail {

// One message from a function without a trace context of its own.
template <class... Args>
void traceAt(const char* source, const char* function, int level, int line, const char* format, Args... args) {
  TraceCtx ctx(source, function);
  ::traceAt(ctx, level, line, format, args...);
}

// Runs `call` (returning an HRESULT); an exception counts as E_FAIL, a failure is traced with
// `callText` at level 4.
template <class F>
HRESULT callTraced(const char* source, const char* function, const char* callText, F&& call) {
  HRESULT hr = E_FAIL;
  try {
    hr = call();
  } catch (...) {
    reportDiagnostics();
    traceAt(source, function, TRACE_ERROR, __LINE__, "caught exeption calling %s", callText);
    hr = E_FAIL;
  }
  if (FAILED(hr)) {
    traceAt(source, function, TRACE_ERROR, __LINE__, "error calling %s hr = 0x%X (%s)", callText,
            static_cast<unsigned>(hr), HResultText(hr).c_str());
  }
  return hr;
}

// The catch-all of a host-called method, for bodies not yet inside guardCall.
inline HRESULT caughtAny(const char* source, const char* function) {
  TraceCtx ctx(source, function);
  traceCaughtAny(ctx, __LINE__);
  return E_FAIL;
}

}  // namespace progress_detail
