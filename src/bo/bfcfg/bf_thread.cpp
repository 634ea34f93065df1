/*
 * Turns an activate or clear call into one configuration request that a worker thread sends to the
 * device. The owner's thread first gathers what the worker needs: the online interface, the
 * logical address with its lookup code, and the mode. threadProc then picks the job body by mode,
 * and both bodies run the same request path with a different request code. One result code travels
 * through the steps: once it is nonzero the remaining device work is skipped, while the progress
 * reports and the final report still go out.
 */
#include "bo/bfcfg/bf_thread.h"

#include "base/progress/progress_helper.h"
#include "bo/bfcfg/bo_config.h"
#include "co/com/co_thread.h"
#include "onl/YDBservice/config_to_stream.h"
#include "co/trace/diagnostics.h"
#include "co/trace/trace.h"

namespace {
constexpr DWORD kThreadFlags = CO_THREAD_WORKER | CO_THREAD_MTA;
}  // namespace

// The worker uses the holder until its end. Its thread holds a shared-owned object while it runs
// (the configuration's hold, CCoCbThreadOwner), so the destructor then comes once the thread has
// ended or on the thread itself (stopThread does nothing there); only a creator-owned object's
// thread is ended here.
CBfThread::~CBfThread() {
  stopThread();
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
  // The running worker reads the holder and the address, so a second call must leave them alone.
  // It falls through to createThreadHelper, which answers 77, or 0xFFFF when the callback is null,
  // because that is tested first.
  if (!isRunning()) {
    if (m_pBoConfig == nullptr) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "m_pBoConfig is invalid");
      return kFailed;
    }
    IUnknown* online = m_pBoConfig->getOnline();
    if (online == nullptr) return kNotOnline;
    if (!m_online.setInterface(online)) return kFailed;
    // A failed lookup does not stop the start: the code is stored, the call can still answer 0,
    // and prepareRequest later brings the code to the callback.
    m_logAddrResult = m_pBoConfig->getObjLogAddr(m_logAddr);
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
  // The object lives until the job's end has been reported: the caller may let it go from inside
  // the job's reports, and its end waits for the job's thread.
  if (!addObjectToKeepAliveList(static_cast<IMC_Config*>(m_pBoConfig))) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "the object cannot be kept for the job");
    return kFailed;
  }
  // Set before the thread is created, because threadProc and getThreadName choose by it.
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
  // Preset so that a throw from the job leaves this code as the thread's result as well as the one
  // reported.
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
      // This path ends without a report to the callback, since finish is called from the job
      // bodies and the exception handler.
      return kUnknownMode;
  }
}

DWORD CBfThread::internalActivate() {
  return runCfgDataRequest("CBfThread::internalActivate", J6_CFGDATA_ACTIVATE, "error CFGDATA_ACTIVATE");
}

DWORD CBfThread::internalClear() {
  return runCfgDataRequest("CBfThread::internalClear", J6_CFGDATA_CLEAN, "error CFGDATA_CLEAN");
}

DWORD CBfThread::runCfgDataRequest(const char* fn, DWORD request, const char* errorText) {
  TraceCtx ctx(__FILE__, fn);
  CComPtr<IMC_ProcessProgress> callback = getCallback();
  if (!callback) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "pIErrDisp is invalid");
    return kFailed;
  }
  ConfigTOStream stream(getOnlineInterface());
  // An ended job (the object went offline or shut down) sends nothing more.
  stream.stopSendingWhen(sendStop());
  if (!stream.isOnline()) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "not online");
    finish(kJobNotOnline);
    return kJobNotOnline;
  }
  // A refusal here does not return early. With 76, prepareRequest keeps the code and still reports
  // 15 and 20, the request is skipped and finish reports 76.
  DWORD result = canContinue(callback) ? 0 : kCancelled;
  processProgress(callback, kProgressStarted);
  result = prepareRequest(ctx, callback, stream, result);
  // The request goes out only with result 0, and any nonzero answer of the device becomes 48.
  if (result == 0 && stream.requestCfgData(request) != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, errorText);
    result = kRequestFailed;
  }
  finish(result);
  return result;
}

DWORD CBfThread::prepareRequest(TraceCtx& ctx, IMC_ProcessProgress* callback, ConfigTOStream& stream,
                                DWORD result) {
  // An earlier refusal outranks the lookup code: entering with 76, the result stays 76 even if the
  // lookup failed.
  if (result == 0 && m_logAddrResult != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error getObjLogAddr");
    result = m_logAddrResult;
  }
  if (result == 0 && !canContinue(callback)) result = kCancelled;
  processProgress(callback, kProgressAddressed);
  if (result == 0) {
    if (!stream.setObjLogAddr(m_logAddr)) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error setTOAdr");
      result = kFailed;
    } else if (!canContinue(callback)) {
      result = kCancelled;
    }
  }
  processProgress(callback, kProgressReady);
  return result;
}
