// Private helpers of the progress classes: one-line traces and the call frame of calls into
// a caller's interface (catch-all, "caught exeption calling ...", "error calling ... hr =
// 0x%X (%s)"). Thread rules: none; they only trace.
#pragma once

#include <cstdarg>

#include "co/trace/diagnostics.h"
#include "co/trace/trace.h"
#include "platform/hresult.h"

namespace progress_detail {

inline void traceAt(const char* source, const char* function, int level, int line, const char* format, ...) {
  TraceCtx ctx(source, function);
  ctx.setLevelAndLine(level, line);
  va_list args;
  va_start(args, format);
  getTraceClient().traceV(ctx, format, args);
  va_end(args);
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

// The catch-all of a host-called method.
inline HRESULT caughtAny(const char* source, const char* function) {
  reportDiagnostics();
  traceAt(source, function, TRACE_ERROR, __LINE__, "caught any unhandled exception");
  return E_FAIL;
}

}  // namespace progress_detail
