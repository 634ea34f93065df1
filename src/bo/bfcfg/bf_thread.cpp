#include "bo/bfcfg/bf_thread.h"

#include "bo/bfcfg/bo_config.h"
#include "co/com/co_thread.h"
#include "co/trace/diagnostics.h"
#include "co/trace/trace.h"

namespace {
constexpr DWORD kThreadFlags = CO_THREAD_WORKER | CO_THREAD_MTA;
}  // namespace

CBfThread::~CBfThread() {
  // The worker uses the holder until its end.
  waitForThread(INFINITE);
  m_online.setInterface(nullptr);
}

DWORD CBfThread::activate(IUnknown* pCallback) {
  return startJob(kModeActivate, pCallback, "CBfThread::activate");
}

DWORD CBfThread::clear(IUnknown* pCallback) {
  return startJob(kModeClear, pCallback, "CBfThread::clear");
}

DWORD CBfThread::startJob(Mode mode, IUnknown* pCallback, const char* fn) {
  TraceCtx ctx(__FILE__, fn);
  if (!isRunning()) {
    if (m_pBoConfig == nullptr) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "m_pBoConfig is invalid");
      return kFailed;
    }
    IUnknown* online = m_pBoConfig->getOnline();
    if (online == nullptr) return kNotOnline;
    if (!m_online.setInterface(online)) return kFailed;
  }
  return createThreadHelper(mode, pCallback);
}

DWORD CBfThread::createThreadHelper(Mode mode, IUnknown* pCallback) {
  TraceCtx ctx(__FILE__, "CBfThread::createThreadHelper");
  if (m_pBoConfig == nullptr) return kFailed;
  if (pCallback == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "invalid callback interface");
    return kFailed;
  }
  if (isRunning()) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "thread is already running");
    return kRunning;
  }
  m_mode = mode;
  if (!createCbThread(pCallback, nullptr, kThreadFlags)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "thread couldn't be created");
    return kFailed;
  }
  return kStarted;
}

void CBfThread::finish(DWORD result) {
  if (CComPtr<IMC_ProcessProgress> callback = getCallback()) callback->processFinished(result);
}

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
  DWORD result = kJobException;
  try {
    result = runJob();
  } catch (...) {
    traceCaughtAny(ctx, __LINE__);
    finish(kJobException);
  }
  m_online.setInterface(nullptr);
  cleanupCbThread();
  traceAt(ctx, TRACE_THREAD, __LINE__, "END threadProc");
  return result;
}

DWORD CBfThread::runJob() {
  switch (m_mode) {
    case kModeActivate:
      return internalActivate();
    case kModeClear:
      return internalClear();
    default:
      return kUnknownMode;
  }
}

DWORD CBfThread::internalActivate() {
  TraceCtx ctx(__FILE__, "CBfThread::internalActivate");
  traceAt(ctx, TRACE_ERROR, __LINE__, "not built yet");
  finish(kJobNotBuilt);
  return kJobNotBuilt;
}

DWORD CBfThread::internalClear() {
  TraceCtx ctx(__FILE__, "CBfThread::internalClear");
  traceAt(ctx, TRACE_ERROR, __LINE__, "not built yet");
  finish(kJobNotBuilt);
  return kJobNotBuilt;
}
