/*
 * Decides what becomes of COM calls that reach a waiting apartment and of outgoing calls that a
 * callee puts off. One filter follows fixed flags and stays registered after setup; the other is
 * registered by a scope for the length of one wait. Both pass what they do not decide to the
 * filter stored as previous, or use a fixed answer when there is none. A thread-local chain of
 * give-up scopes is consulted only by the flag filter, so the wait filter reaches it just through
 * the filter beneath.
 */
#include "co/com/co_msgfilter.h"

#include <algorithm>
#include <utility>

#include "co/trace/trace.h"
#include "platform/guid.h"
#include "platform/text.h"
#include "platform/wintime.h"

namespace {

constexpr const char* kFilterTraceSource = "coMsgFilterImpl";
// Head of the calling thread's chain of scopes, linked through m_pOuter; null when no scope is
// alive.
thread_local CCoRetryGiveUpScope* t_pGiveUpScope = nullptr;

// The interface id of a call in the ANSI code page, for traces.
void iidText(const INTERFACEINFO* info, char* text, int cch) {
  // Terminates the text first, so a call without interface info is traced with an empty id.
  text[0] = '\0';
  if (!info) return;
  // A GUID in braces takes 38 characters and a terminator, so 40 is enough.
  OLECHAR wide[40] = {};
  if (StringFromGUID2(info->iid, wide, 40) <= 0) return;
  WideCharToMultiByte(CP_ACP, 0, wide, -1, text, cch, nullptr, nullptr);
}

}  // namespace

STDMETHODIMP_(DWORD)
CCoMessageFilter::HandleInComingCall(DWORD dwCallType, HTASK htaskCaller, DWORD dwTickCount,
                                     LPINTERFACEINFO lpInterfaceInfo) {
  DWORD result = SERVERCALL_ISHANDLED;
  // The flags cover only a new top-level call that arrives while this thread waits in an outgoing
  // call; other call types go straight to the previous filter.
  if (dwCallType != CALLTYPE_TOPLEVEL_CALLPENDING) {
    return m_spPrevious ? m_spPrevious->HandleInComingCall(dwCallType, htaskCaller, dwTickCount, lpInterfaceInfo)
                        : SERVERCALL_ISHANDLED;
  }
  // A handle flag overrides the previous filter, which is then not asked. With 0x202, the test for
  // 0x1 fails and the one for 0x2 succeeds, giving "retry later". With neither flag nor a previous
  // filter, the initial SERVERCALL_ISHANDLED stands.
  if (m_dwFlags & CoMsgFlg_Handle_Accept)
    result = SERVERCALL_ISHANDLED;
  else if (m_dwFlags & CoMsgFlg_Handle_RetryLater)
    result = SERVERCALL_RETRYLATER;
  else if (m_spPrevious)
    result = m_spPrevious->HandleInComingCall(dwCallType, htaskCaller, dwTickCount, lpInterfaceInfo);

  const bool retryLater = result == SERVERCALL_RETRYLATER;
  // Accepting a call here means reentrance, so it is traced as a warning regardless of the debug
  // setting. Postponed calls may come back many times and are traced only in debug mode.
  if (result == SERVERCALL_ISHANDLED || (retryLater && getTraceClient().debugTrace())) {
    TraceCtx ctx(kFilterTraceSource, "CCoMessageFilter::HandleInComingCall");
    char iid[64];
    iidText(lpInterfaceInfo, iid, sizeof iid);
    const auto obj = static_cast<unsigned>(reinterpret_cast<UINT_PTR>(lpInterfaceInfo ? lpInterfaceInfo->pUnk : nullptr));
    const int method = lpInterfaceInfo ? lpInterfaceInfo->wMethod : 0;
    ctx.setLevelAndLine(retryLater ? TRACE_NOTE : TRACE_WARNING, __LINE__);
    traceMsg(ctx,
             retryLater ? "CALLTYPE_TOPLEVEL_CALLPENDING(retry later) this = 0x%X caller = 0x%X tick = 0x%X obj = 0x%X "
                          "if = %s method = %d"
                        : "CALLTYPE_TOPLEVEL_CALLPENDING(reentrance) this = 0x%X caller = 0x%X tick = 0x%X obj = 0x%X "
                          "if = %s method = %d",
             static_cast<unsigned>(GetCurrentThreadId()), static_cast<unsigned>(htaskCaller),
             static_cast<unsigned>(dwTickCount), obj, iid, method);
  }
  return result;
}

STDMETHODIMP_(DWORD) CCoMessageFilter::RetryRejectedCall(HTASK htaskCallee, DWORD dwTickCount, DWORD dwRejectType) {
  if (getTraceClient().debugTrace()) {
    TraceCtx ctx(kFilterTraceSource, "CCoMessageFilter::RetryRejectedCall");
    ctx.setLevelAndLine(TRACE_NOTE, __LINE__);
    const char* format = dwRejectType == SERVERCALL_REJECTED     ? "SERVERCALL_REJECTED this = 0x%X callee = 0x%X tick = 0x%X"
                         : dwRejectType == SERVERCALL_RETRYLATER ? "SERVERCALL_RETRYLATER this = 0x%X callee = 0x%X tick = 0x%X"
                                                                 : "UNKNOWN_SERVERCALL this = 0x%X callee = 0x%X tick = 0x%X";
    traceMsg(ctx, format, static_cast<unsigned>(GetCurrentThreadId()), static_cast<unsigned>(htaskCallee),
             static_cast<unsigned>(dwTickCount));
  }
  if (dwRejectType == SERVERCALL_RETRYLATER) {
    // Asked before the retry flags on every postponed attempt, so a call retried every 100 ms ends
    // at the first retry after giveUp turns true. A SERVERCALL_REJECTED answer never gets here.
    if (CCoRetryGiveUpScope::givesUp()) {
      TraceCtx ctx(kFilterTraceSource, "CCoMessageFilter::RetryRejectedCall");
      ctx.setLevelAndLine(TRACE_NOTE, __LINE__);
      traceMsg(ctx, "call put off by 0x%X no longer wanted: given up", static_cast<unsigned>(htaskCallee));
      return static_cast<DWORD>(-1);
    }
    if (m_dwFlags & CoMsgFlg_Retry_Cancel) return static_cast<DWORD>(-1);
    // COM reads values from 0 to 99 as "retry at once" and larger ones as a delay in milliseconds,
    // so 100 is the shortest real delay.
    if (m_dwFlags & CoMsgFlg_Retry_After100ms) return 100;
  }
  return m_spPrevious ? m_spPrevious->RetryRejectedCall(htaskCallee, dwTickCount, dwRejectType) : static_cast<DWORD>(-1);
}

STDMETHODIMP_(DWORD) CCoMessageFilter::MessagePending(HTASK htaskCallee, DWORD dwTickCount, DWORD dwPendingType) {
  if (getTraceClient().debugTrace()) {
    TraceCtx ctx(kFilterTraceSource, "CCoMessageFilter::MessagePending");
    ctx.setLevelAndLine(TRACE_NOTE, __LINE__);
    const char* format = dwPendingType == PENDINGTYPE_TOPLEVEL ? "PENDINGTYPE_TOPLEVEL this = 0x%X callee = 0x%X tick = 0x%X"
                         : dwPendingType == PENDINGTYPE_NESTED ? "PENDINGTYPE_NESTED this = 0x%X callee = 0x%X tick = 0x%X"
                                                               : "UNKNOWN_PENDINGTYPE this = 0x%X callee = 0x%X tick = 0x%X";
    traceMsg(ctx, format, static_cast<unsigned>(GetCurrentThreadId()), static_cast<unsigned>(htaskCallee),
             static_cast<unsigned>(dwTickCount));
  }
  // Without a previous filter, COM goes on waiting for the reply and does not dispatch the pending
  // message.
  return m_spPrevious ? m_spPrevious->MessagePending(htaskCallee, dwTickCount, dwPendingType) : PENDINGMSG_WAITNOPROCESS;
}

bool registerMessageFilter(DWORD dwFlags) {
  TraceCtx ctx(kFilterTraceSource, "registerMessageFilter");
  CComObjectNoLock<CCoMessageFilter>* pFilter = nullptr;
  if (FAILED(CComObjectNoLock<CCoMessageFilter>::CreateInstance(&pFilter)) || !pFilter) return false;
  // CreateInstance hands the object out with a reference count of zero; this reference keeps it
  // alive and also destroys it on the early returns below.
  CComPtr<IMessageFilter> spFilter(pFilter);  // our own reference
  if ((dwFlags & CoMsgFlg_Handle_Accept) && (dwFlags & CoMsgFlg_Handle_RetryLater)) {
    ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
    traceMsg(ctx, "invalid flags for CoMsgFlg_Handle_...");
    return false;
  }
  if ((dwFlags & CoMsgFlg_Retry_Cancel) && (dwFlags & CoMsgFlg_Retry_After100ms)) {
    ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
    traceMsg(ctx, "invalid flags for CoMsgFlg_Retry_...");
    return false;
  }
  // Flags first: the runtime may consult the filter as soon as it is registered.
  pFilter->setFlags(dwFlags);
  IMessageFilter* pPrevious = nullptr;
  const HRESULT hr = CoRegisterMessageFilter(spFilter, &pPrevious);
  if (FAILED(hr)) {
    ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
    traceMsg(ctx, "Failed to call CoRegisterMessageFilter");
    return false;
  }
  // The former filter is known only after registration. setPrevious adds a reference, so the one
  // COM handed back is released next.
  pFilter->setPrevious(pPrevious);
  if (pPrevious) pPrevious->Release();
  return true;  // COM holds the filter until the apartment ends
}

// ---- giving up calls that are no longer wanted

CCoRetryGiveUpScope::CCoRetryGiveUpScope(std::function<bool()> giveUp)
    : m_giveUp(std::move(giveUp)), m_pOuter(std::exchange(t_pGiveUpScope, this)) {}

// Scopes must end in reverse order on the thread that made them. With A and then B inside it, the
// head goes from null to A to B, then back to A and to null; ending A first would leave the head
// pointing at a dead scope.
CCoRetryGiveUpScope::~CCoRetryGiveUpScope() { t_pGiveUpScope = m_pOuter; }

// An innermost scope with an empty function answers false and still hides the outer ones.
bool CCoRetryGiveUpScope::givesUp() {
  const CCoRetryGiveUpScope* pScope = t_pGiveUpScope;
  return pScope != nullptr && pScope->m_giveUp && pScope->m_giveUp();
}

// ---- the filter of a wait for one thread

STDMETHODIMP_(DWORD)
CCoThreadWaitFilter::HandleInComingCall(DWORD dwCallType, HTASK htaskCaller, DWORD dwTickCount,
                                       LPINTERFACEINFO lpInterfaceInfo) {
  // The served thread's calls also come through other apartments: a callback of it that calls
  // here. And a thread whose apartment the served one waits on may hold it with its call here.
  if (!isServed(dwCallType, htaskCaller)) return SERVERCALL_RETRYLATER;
  // Being served is not yet acceptance: the previous filter still decides, and a CCoMessageFilter
  // with CoMsgFlg_Handle_RetryLater puts off a CALLTYPE_TOPLEVEL_CALLPENDING call.
  return m_spPrevious ? m_spPrevious->HandleInComingCall(dwCallType, htaskCaller, dwTickCount, lpInterfaceInfo)
                      : SERVERCALL_ISHANDLED;
}

// Nested calls belong to a call this thread is itself waiting on, so refusing them could block
// both sides. With an empty m_served, they are the only ones served.
bool CCoThreadWaitFilter::isServed(DWORD dwCallType, HTASK htaskCaller) const {
  if (dwCallType == CALLTYPE_NESTED) return true;
  return std::any_of(m_served.begin(), m_served.end(), [&](DWORD served) {
    // If thread 7 is served and waits on a call to 9, a call from 9 is let in too, since putting
    // it off would keep 7 waiting.
    return htaskCaller == served || PlatformIncomingCallIsFrom(served) || PlatformWaitsOnCallTo(served, htaskCaller);
  });
}

STDMETHODIMP_(DWORD) CCoThreadWaitFilter::RetryRejectedCall(HTASK htaskCallee, DWORD dwTickCount, DWORD dwRejectType) {
  return m_spPrevious ? m_spPrevious->RetryRejectedCall(htaskCallee, dwTickCount, dwRejectType) : static_cast<DWORD>(-1);
}

STDMETHODIMP_(DWORD) CCoThreadWaitFilter::MessagePending(HTASK htaskCallee, DWORD dwTickCount, DWORD dwPendingType) {
  return m_spPrevious ? m_spPrevious->MessagePending(htaskCallee, dwTickCount, dwPendingType) : PENDINGMSG_WAITNOPROCESS;
}

CCoThreadWaitFilterScope::CCoThreadWaitFilterScope(std::vector<DWORD> served) {
  APTTYPE type = APTTYPE_CURRENT;
  APTTYPEQUALIFIER qualifier = APTTYPEQUALIFIER_NONE;
  if (FAILED(CoGetApartmentType(&type, &qualifier)) || type != APTTYPE_STA) return;
  CComObjectNoLock<CCoThreadWaitFilter>* pFilter = nullptr;
  if (FAILED(CComObjectNoLock<CCoThreadWaitFilter>::CreateInstance(&pFilter)) || !pFilter) return;
  CComPtr<IMessageFilter> spFilter(pFilter);
  pFilter->setServedThreads(std::move(served));
  IMessageFilter* pPrevious = nullptr;
  if (FAILED(CoRegisterMessageFilter(spFilter, &pPrevious))) {
    TraceCtx ctx(kFilterTraceSource, "CCoThreadWaitFilterScope::CCoThreadWaitFilterScope");
    ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
    traceMsg(ctx, "Failed to call CoRegisterMessageFilter");
    return;
  }
  // Set only after registration worked. After an earlier return the destructor must not touch the
  // apartment, because registering the null m_spPrevious would remove the filter in place.
  m_registered = true;
  // A wait nested in a call that an enclosing wait served: the calls this wait needs are its
  // own; the enclosing wait's filter would refuse them, so the application's filter beneath it
  // decides instead.
  const auto* pEnclosing = dynamic_cast<const CCoThreadWaitFilter*>(pPrevious);
  // With application filter F and enclosing wait A, pPrevious is A but this filter chains to F.
  // One step down is enough, because A skipped any wait filter above F in the same way.
  pFilter->setPrevious(pEnclosing != nullptr ? pEnclosing->getPrevious() : pPrevious);
  // Keeps the filter that was really registered, A in that case and not F, for the destructor to
  // put back.
  m_spPrevious.Attach(pPrevious);  // the reference CoRegisterMessageFilter handed back
}

CCoThreadWaitFilterScope::~CCoThreadWaitFilterScope() {
  // Must run on the constructing thread, inner scopes before outer ones, or a finished wait's
  // filter would be put back. A null m_spPrevious leaves the apartment without a filter, as it was
  // before.
  if (m_registered) CoRegisterMessageFilter(m_spPrevious, nullptr);
}
