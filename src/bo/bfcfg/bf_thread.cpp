#include "bo/bfcfg/bf_thread.h"

#include "co/trace/diagnostics.h"
#include "co/trace/trace.h"

String CBfThread::getThreadName() const {
  switch (m_mode) {
    case kModeActivate:
      return String("BfActivateThread");
    case kModeClear:
      return String("BfClearThread");
    default:
      return String("BfThread");
  }
}

DWORD CBfThread::threadProc() {
  TraceCtx ctx(__FILE__, "CBfThread::threadProc");
  traceAt(ctx, TRACE_THREAD, __LINE__, "BEGIN threadProc");
  const DWORD result = guardCall(ctx, kJobNotBuilt, [&]() -> DWORD {
    switch (m_mode) {
      case kModeActivate:
        return internalActivate();
      case kModeClear:
        return internalClear();
      default:
        return kUnknownMode;
    }
  });
  cleanupCbThread();
  traceAt(ctx, TRACE_THREAD, __LINE__, "END threadProc");
  return result;
}

DWORD CBfThread::internalActivate() {
  TraceCtx ctx(__FILE__, "CBfThread::internalActivate");
  traceAt(ctx, TRACE_ERROR, __LINE__, "not built yet");
  return kJobNotBuilt;
}

DWORD CBfThread::internalClear() {
  TraceCtx ctx(__FILE__, "CBfThread::internalClear");
  traceAt(ctx, TRACE_ERROR, __LINE__, "not built yet");
  return kJobNotBuilt;
}
