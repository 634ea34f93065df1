/*
 * Brings the calling thread into a COM apartment and takes it out again on destruction.
 * m_bInitialized joins the two halves: initApartment sets it only when CoInitializeEx succeeds,
 * and the destructor drops the module lock and calls CoUninitialize only when it is set.
 */
#include "co/com/co_coinit.h"

#include "co/com/co_module_lock.h"
#include "co/com/co_msgfilter.h"
#include "co/com/co_thread.h"
#include "co/trace/diagnostics.h"
#include "co/trace/trace.h"
#include "platform/com_runtime.h"

namespace {
constexpr const char* kCoInitSource = "co/co_thread";
}

void CoInit::initApartment(DWORD dwThreadFlags) {
  TraceCtx ctx(kCoInitSource, "CoInit::initApartment");
  if (m_bInitialized) {
    ctx.setLevelAndLine(TRACE_WARNING, __LINE__);
    traceMsg(ctx, "COM already initialized");
    return;
  }
  if (!(dwThreadFlags & (CO_THREAD_STA | CO_THREAD_MTA))) {
    ctx.setLevelAndLine(TRACE_WARNING, __LINE__);
    traceMsg(ctx, "no COM initialization");
    return;
  }
  // The single-threaded bit wins when both are given: flags 0xC (0x4 and 0x8) enter the STA.
  const bool sta = (dwThreadFlags & CO_THREAD_STA) != 0;
  const HRESULT hr = CoInitializeEx(nullptr, sta ? COINIT_APARTMENTTHREADED : COINIT_MULTITHREADED);
  // S_FALSE, the answer on a thread already in this kind of apartment, counts as success: it too
  // needs a matching CoUninitialize.
  m_bInitialized = SUCCEEDED(hr);
  if (m_bInitialized) lockModule();
  if (!sta) {
    ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
    traceMsg(ctx, "created MTA thread (NO message filter capabilities)");
  } else if (!registerMessageFilter(CoMsgFlg_Handle_RetryLater | CoMsgFlg_Retry_After100ms)) {
    ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
    traceMsg(ctx, "Failed to register message filter!");
  }
  if (!m_bInitialized) {
    ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
    traceMsg(ctx, "error calling CoInitializeEx");
  }
}

CoInit::~CoInit() {
  if (!m_bInitialized) return;
  try {
    unlockModule();
    CoUninitialize();
  } catch (...) {
    reportDiagnostics();
  }
}
