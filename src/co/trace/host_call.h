// hostCall: the one convention for calling a method of the host that answers an HRESULT and a
// result word. An exception is caught (diagnostics report, "caught exception calling <call>")
// and counts as E_FAIL; a failed HRESULT or a non-zero result word is traced as "error calling
// <call> hr = 0x.. (<text>), ret=0x..".
//
// Thread rules: runs on the calling thread.
#pragma once

#include "co/trace/diagnostics.h"
#include "co/trace/trace.h"
#include "platform/hresult.h"
#include "platform/types.h"

// The answer of a call that failed without a result word of its own.
inline constexpr DWORD kHostCallFailed = 0xFFFF;

// 0 when the call succeeded; else the host's result word, or kHostCallFailed when it gave none.
template <class Fn>
DWORD hostCall(TraceCtx& ctx, int line, const char* callText, const DWORD& ret, Fn&& fn) {
  HRESULT hr = S_OK;
  try {
    hr = fn();
  } catch (...) {
    reportDiagnostics();
    traceAt(ctx, TRACE_ERROR, line, "caught exception calling %s", callText);
    hr = E_FAIL;
  }
  if (SUCCEEDED(hr) && ret == 0) return 0;
  traceAt(ctx, TRACE_ERROR, line, "error calling %s hr = 0x%X (%s), ret=0x%X", callText, static_cast<unsigned>(hr),
          HResultText(hr).c_str(), ret);
  return ret ? ret : kHostCallFailed;
}
