/*
 * Runs a job that reports to a progress callback, either on a worker thread or through an executer
 * object the caller triggers later. A start first stores the callback and a new send gate, then
 * either starts the thread or, with an executer attached, creates it deferred and arms the
 * executer. In a directly started worker the first getCallback swaps the stored callback for a
 * concentrator entity owned by a help thread, which finishes the report after the worker's handle
 * is signalled. With an executer, execution, cancellation and the last outside release compete for
 * one atomic thread pointer, and whoever takes it handles the job. Callback and keep-alive list
 * are set before the start and emptied at the run's end or on a failed start.
 */
#include "co/cbthread/co_cbthread.h"

#include <memory>
#include <new>
#include <utility>

#include "base/progress/progress_helper.h"
#include "base/progress/progress_impl.h"
#include "co/co_lock.h"
#include "co/trace/com_frame.h"
#include "co/trace/diagnostics.h"
#include "co/trace/trace.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "platform/wintime.h"
#include "platform/window.h"

namespace {

constexpr const char* kSource = "co/co_cbthread";

unsigned u(DWORD v) { return static_cast<unsigned>(v); }

// The text goes through "%s" rather than serving as the format, so a percent sign in it is printed
// as it stands.
void trace(const char* function, int level, int line, const char* text) {
  TraceCtx ctx(kSource, function);
  ctx.setLevelAndLine(level, line);
  traceMsg(ctx, "%s", text);
}

// A SYNCHRONIZE-only, non-inheritable duplicate; null for null or on failure.
UniqueHandle duplicateForWait(HANDLE h) {
  if (!h) return nullptr;
  HANDLE dup = nullptr;
  // SYNCHRONIZE allows waiting on the duplicate and nothing more. The duplicate has its own
  // lifetime, so it stays valid after the source handle is closed.
  if (!DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &dup, SYNCHRONIZE, FALSE, 0)) return nullptr;
  return UniqueHandle(dup);
}

// Closes now rather than when the holder goes, so that a failed close is traced.
void closeHandle(UniqueHandle& h, const char* function) {
  if (!h) return;
  // release() empties the holder before the close, so even a failed close is not tried again by
  // the holder's destructor.
  if (!CloseHandle(h.release())) trace(function, TRACE_ERROR, __LINE__, "error calling CloseHandle");
}

}  // namespace

// ---------------------------------------------------------------- CCoCbThread

CCoCbThread::~CCoCbThread() {
  stopThread();  // the thread may still use what goes below
  // An executer still attached would call into a destroyed object: cut it off.
  detachExecuter();
}

bool CCoCbThread::createCbThread(IUnknown* pCallback, CCoThreadClient* pClient, DWORD dwFlags) {
  // A shared-owned object is its thread's while it runs: its owner never waits for the thread.
  const std::shared_ptr<CCoCbThread> spSelf = weak_from_this().lock();
  // lock() gives null for an object no shared pointer owns; the start then uses the plain form,
  // without a self-reference.
  return createCbThreadImpl(spSelf ? &spSelf : nullptr, pCallback, pClient, dwFlags);
}

bool CCoCbThread::createCbThread(const std::shared_ptr<CCoCbThread>& spSelf, IUnknown* pCallback,
                                 CCoThreadClient* pClient, DWORD dwFlags) {
  if (!spSelf) {
    trace("CCoCbThread::createCbThread", TRACE_ERROR, __LINE__, "null pointer argument spSelf");
    return false;
  }
  return spSelf->createCbThreadImpl(&spSelf, pCallback, pClient, dwFlags);
}

// Common body of both starts. The guard empties the callback and the keep-alive list on each
// failing exit, so a caller must add its keep-alive objects again before another try.
bool CCoCbThread::createCbThreadImpl(const std::shared_ptr<CCoCbThread>* pspSelf, IUnknown* pCallback,
                                     CCoThreadClient* pClient, DWORD dwFlags) {
  CCoScopeGuard guard([this] { cleanupCbThread(); });
  if (!prepareCbThread(pCallback)) return false;
  // A zombie executer has only this object's internal reference left, so no host can trigger it
  // any more. It is dropped and the job starts directly below.
  if (m_pExecuter && m_pExecuter->isZombie()) {
    cancelAsyncExecuter();
    detachExecuter();
  }
  bool ok = false;
  if (m_pExecuter) {
    // With the flag off, getCallback in a run on the host's own thread hands out the stored
    // callback without starting a help thread. AsyncExecute turns it on again when the job gets
    // its own thread.
    m_bDelayPending = false;
    // Of the caller's flags only the public ones pass; the deferred flag is added so that nothing
    // runs before executeAction.
    const DWORD flags = (dwFlags & CO_THREAD_PUBLIC_MASK) | CO_THREAD_DEFERRED;
    ok = pspSelf ? CCoThread::createThread(std::static_pointer_cast<CCoThread>(*pspSelf), pClient, flags)
                 : createThread(pClient, flags);
    if (ok) {
      setRunState(true);
      // Arming comes last: once the pointer is stored, a host thread may take the job at once, so
      // the run state must already be set.
      m_pExecuter->set(this);
    }
  } else {
    ok = pspSelf ? CCoThread::startThread(std::static_pointer_cast<CCoThread>(*pspSelf), pClient, dwFlags)
                 : startThread(pClient, dwFlags);
    if (!ok) {
      trace("CCoCbThread::createCbThread", TRACE_ERROR, __LINE__, "Failed to call create thread!");
      // A failed auto-delete start has deleted the object: nothing left to clean up.
      if (dwFlags & CO_THREAD_AUTODELETE) guard.dismiss();
    }
  }
  // After a good start the callback and the kept-alive objects belong to the run, and
  // onDeinitThread or the help thread releases them.
  if (ok) guard.dismiss();
  return ok;
}

// Checks and stores what a run needs without starting anything. It fails for a null callback, a
// running thread, lack of memory, or a callback without the progress interface; on failure the
// caller does the clean-up.
bool CCoCbThread::prepareCbThread(IUnknown* pCallback) {
  if (!pCallback) return false;
  if (isRunning()) {
    trace("CCoCbThread::prepareCbThread", TRACE_ERROR, __LINE__, "thread is already running");
    return false;
  }
  // A gate of its own for each run: one closed for the last run stays closed for what held it.
  std::shared_ptr<CCoSendGate> spGate;
  try {
    spGate = std::make_shared<CCoSendGate>();
  } catch (const std::bad_alloc&) {
    trace("CCoCbThread::prepareCbThread", TRACE_ERROR, __LINE__, "out of memory");
    return false;
  }
  {
    // The gate is built outside the lock and only moved in under it, because askToEnd and sendStop
    // may read the pointer from other threads.
    std::lock_guard lock(m_sendGateMutex);
    m_spSendGate = std::move(spGate);
  }
  CComPtr<IMC_ProcessProgress> spCb;
  if (FAILED(pCallback->QueryInterface(uuidof<IMC_ProcessProgress>(), reinterpret_cast<void**>(&spCb.p))) || !spCb ||
      !m_callback.setInterface(spCb)) {
    trace("CCoCbThread::prepareCbThread", TRACE_ERROR, __LINE__, "Failed to set callback interface!");
    return false;
  }
  return true;
}

CComPtr<IMC_ProcessProgress> CCoCbThread::getCallback() {
  // May replace m_callback, so the interface is fetched after it: the first call in a direct
  // worker already returns the RealProcess entity. If the help thread cannot be set up, the stored
  // callback is returned instead.
  if (m_bDelayPending) startDelayThread();
  return m_callback.getInterface();
}

void CCoCbThread::startDelayThread() {
  static constexpr const char* kFn = "CCoCbThread::startDelayThread";
  // Outside the worker the pending flag stays set, so an early call from another thread does not
  // use up the worker's one attempt.
  if (!isRunning() || !isCurrentThread()) {
    trace(kFn, TRACE_NOTE, __LINE__, "startDelayThread called outside the thread -> do nothing");
    return;
  }
  if (!m_bDelayPending) {
    trace(kFn, TRACE_ERROR, __LINE__, "invalid call to startDelayThread");
    return;
  }
  // Cleared before anything can fail, so there is one attempt per run; later getCallback calls do
  // not come back here.
  m_bDelayPending = false;
  CComPtr<IMC_ProcessProgress> spCb = m_callback.getInterface();
  if (!spCb) {
    trace(kFn, TRACE_WARNING, __LINE__, "no callback interface -> do nothing");
    return;
  }
  // The constructor splices the keep-alive list out of this object, so from here on the help
  // thread decides when those objects go.
  auto* pHelp = new (std::nothrow) CCoCbHelpThread(m_keepAlive);
  if (!pHelp) {
    trace(kFn, TRACE_ERROR, __LINE__, "out of memory");
    return;
  }
  m_keepAlive.clear();
  // Taken before the start: the help thread may end and delete itself at any time after it.
  auto spReal = pHelp->getRealProcessHolder();
  // The help thread gets duplicates because it can outlive this object and must not depend on
  // handles that close with it.
  const DWORD r = pHelp->createHelpThread(getThreadName(), spCb, duplicateForWait(getThreadHandle()),
                                          duplicateForWait(getStopEvent()));
  spCb.Release();
  if (r != 0) {
    trace(kFn, TRACE_ERROR, __LINE__, "error calling createHelpThread");
    return;
  }
  // An empty holder means the help thread's set-up failed. m_callback then keeps the caller's
  // interface, and the worker goes on reporting directly.
  CComPtr<IMC_ProcessProgress> spReal2 = spReal ? spReal->getInterface() : CComPtr<IMC_ProcessProgress>();
  if (!spReal2 || !m_callback.setInterface(spReal2)) {
    trace(kFn, TRACE_ERROR, __LINE__, "error calling setCallback()");
  }
}

bool CCoCbThread::addObjectToKeepAliveList(IUnknown* pUnk) {
  // The list has no lock of its own and the running worker may hand it over at any moment, so
  // additions are refused during a run.
  if (isRunning()) {
    trace("CCoCbThread::addObjectToKeepAliveList", TRACE_ERROR, __LINE__, "Thread is already running!");
    return false;
  }
  std::unique_ptr<CCoIfHolderPtr<IUnknown>> spHolder(new (std::nothrow) CCoIfHolderPtr<IUnknown>());
  if (!spHolder || !spHolder->setInterface(pUnk)) {
    trace("CCoCbThread::addObjectToKeepAliveList", TRACE_ERROR, __LINE__, "Failed to call set Interface!");
    return false;
  }
  m_keepAlive.push_back(std::move(spHolder));
  return true;
}

// Drops the callback first and then the kept-alive objects. Calling it again is harmless, as both
// are then already empty.
void CCoCbThread::cleanupCbThread() {
  if (!m_callback.setInterface(nullptr))
    trace("CCoCbThread::cleanupCbThread", TRACE_ERROR, __LINE__, "error calling setCallback(NULL)");
  m_keepAlive.clear();
}

DWORD CCoCbThread::onInitThread() {
  const DWORD r = CCoThread::onInitThread();
  // Sets the flag afresh for each direct run, so a restarted object gets a delayed finish again.
  // With an executer attached, the value chosen at the start or by AsyncExecute stands.
  if (!m_pExecuter) m_bDelayPending = true;
  return r;
}

DWORD CCoCbThread::onDeinitThread() {
  cleanupCbThread();
  return 0;
}

void CCoCbThread::askToEnd() {
  if (!isRunning()) return;
  // The event is signalled before the gate is closed, so the job is already told to stop while
  // close waits for a request under way.
  if (const HANDLE stop = getStopEvent()) SetEvent(stop);
  std::shared_ptr<CCoSendGate> spGate;
  {
    // Only the pointer is copied under the lock. close() can wait, and holding the mutex meanwhile
    // would block sendStop.
    std::lock_guard lock(m_sendGateMutex);
    spGate = m_spSendGate;
  }
  if (spGate && !spGate->close())
    trace("CCoCbThread::askToEnd", TRACE_WARNING, __LINE__, "a request to the device outlasted the close's wait");
}

CCoSendStop CCoCbThread::sendStop() const {
  CCoSendStop stop{getStopEvent(), nullptr};
  std::lock_guard lock(m_sendGateMutex);
  stop.gate = m_spSendGate;
  return stop;
}

// A null ppExecuter means no asynchronous execution is wanted and counts as success. Otherwise an
// earlier executer is cancelled and replaced, and the caller receives a reference it must release.
DWORD CCoCbThread::registerAsyncExecute(CAsyncExecuter** ppExecuter) {
  if (!ppExecuter) return 0;
  if (isRunning()) {
    trace("CCoCbThread::registerAsyncExecute", TRACE_ERROR, __LINE__, "Already running!");
    return CO_CB_RESULT_ALREADY_RUNNING;
  }
  if (m_pExecuter) {
    cancelAsyncExecuter();
    detachExecuter();
  }
  CComObject<CAsyncExecuter>* p = nullptr;
  if (FAILED(CComObject<CAsyncExecuter>::CreateInstance(&p)) || !p) {
    trace("CCoCbThread::registerAsyncExecute", TRACE_ERROR, __LINE__, "Error creating Async Executer!");
    return CO_CB_RESULT_CREATE_FAILED;
  }
  // A new ATL object starts at count 0. The internal reference makes it 1 and the caller's makes
  // it 2, with the internal counter at 1; isZombie and InternalRelease compare these two numbers.
  p->internalAddRef();
  m_pExecuter = p;
  p->AddRef();
  *ppExecuter = p;
  return 0;
}

DWORD CCoCbThread::cancelAsyncExecuter() {
  if (!m_pExecuter) return 0;
  // A thread pointer taken here can no longer be taken by executeAction, so the job will not run
  // and resetting the state is enough. If someone else has taken it, the run may be in progress
  // and the thread is terminated instead.
  if (m_pExecuter->takeThread() || m_pExecuter->isZombie()) {
    finishAsyncExecute();
  } else {
    terminateThread(INFINITE);
  }
  return 0;
}

void CCoCbThread::detachExecuter() {
  // The member is emptied first, so a nested or repeated call finds null and the internal
  // reference is given back only once.
  CAsyncExecuter* p = std::exchange(m_pExecuter, nullptr);
  if (!p) return;
  // Must precede internalRelease, which may destroy the executer. If the host still holds it, a
  // later executeAction finds no thread and cannot reach this object.
  p->forgetThread(this);
  p->internalRelease();
}

void CCoCbThread::finishAsyncExecute() {
  setThreadIdForRun(0);
  detachExecuter();
  setRunState(false);
}

// Three ways through: bCancel reports the cancellation and cleans up without running the job;
// bOwnThread resumes the deferred thread and returns at once; otherwise the whole run, from
// onInitThread to the final report, happens in the calling thread. The caller must already have
// taken the thread pointer from the executer.
DWORD CCoCbThread::AsyncExecute(bool bOwnThread, bool bCancel) {
  static constexpr const char* kFn = "CCoCbThread::AsyncExecute";
  // Keeps a shared-pointer-owned object alive for the run; it goes last.
  std::shared_ptr<CCoThread> spKeep;
  try {
    if (bCancel) {
      spKeep = takeOverSelfReference();
      // What the job keeps alive (its owner, which may own this object) goes only once
      // nothing here touches this object any more.
      const CCoKeepAliveList keptAlive = std::exchange(m_keepAlive, {});
      CComPtr<IMC_ProcessProgress> spCb = getCallback();
      if (spCb) processFinished(spCb, CO_CB_RESULT_CANCELLED);
      const DWORD deinit = onDeinitThread();
      if (deinit != 0) trace(kFn, TRACE_ERROR, __LINE__, "Error calling onDeinitThread during cancel!");
      finishAsyncExecute();
      return deinit;
    }
    if (bOwnThread) {
      // A delayed finish, as for a direct start: the caller hears the end once the thread has
      // ended, so a job started from inside that report finds this one gone, and what the job
      // keeps alive (its owner) goes only after the thread.
      m_bDelayPending = true;
      if (createThread(nullptr, CO_THREAD_RESUME)) {
        detachExecuter();
        return 0;
      }
      // Reset before the cancel path, whose getCallback would otherwise try to start a help
      // thread. That path tells the caller 0x4C, while the host gets 0x16 as the result.
      m_bDelayPending = false;
      AsyncExecute(false, true);
      return CO_CB_RESULT_CREATE_FAILED;
    }
    spKeep = takeOverSelfReference();
    // The calling thread stands in as the job's thread for this run; finishAsyncExecute sets the
    // ID back to 0.
    setThreadIdForRun(GetCurrentThreadId());
    CComPtr<IMC_ProcessProgress> spCb = getCallback();
    if (!spCb) {
      finishAsyncExecute();
      return CO_CB_RESULT_FAILURE;
    }
    DWORD result = CO_CB_RESULT_FAILURE;
    // The finisher is given the address of result, not its value, so an exit that still reports
    // through it must set result first. The initial failure value covers an exception.
    CProcessFinishedCaller finisher(spCb, &result, 0);
    const DWORD init = onInitThread();
    if (init != 0) {
      trace(kFn, TRACE_ERROR, __LINE__, "Error onInitThread");
      finishAsyncExecute();
      result = init;
      return init;
    }
    CComPtr<IMC_ProcessProgress> spReal;
    CComPtr<IMC_ProcessProgress> spDelayed;
    {
      CProgressConcManager manager(spCb);
      if (CProgressConcentrator* pConc = manager.getConcentrator()) {
        // The concentrator takes over the duplicated event, so the holder lets go of it. Without a
        // duplicate no cancel event is set and the run goes on.
        if (UniqueHandle hStop = duplicateForWait(getStopEvent())) pConc->setCancelEvent(hStop.release());
        const String name = getThreadName();
        CProgressEntityManager::createEntity(&spReal.p, pConc, name + ": RealProcess", 1.0);
        CProgressEntityManager::createEntity(&spDelayed.p, pConc, name + ": DelayedFinish", 0.001);
      }
    }
    // Once an entity exists the concentrator reports the job's end (when its entities are
    // done); a direct report as well would give the caller two.
    if (spReal || spDelayed) finisher.detach();
    // From here getCallback inside threadProc returns the RealProcess entity, so the job's own
    // finish does not yet complete the report.
    if (spReal && !m_callback.setInterface(spReal))
      trace(kFn, TRACE_ERROR, __LINE__, "error calling setCallback()");
    const DWORD tp = threadProc();
    if (tp != 0) trace(kFn, TRACE_ERROR, __LINE__, "Error calling ThreadProc");
    const DWORD deinit = onDeinitThread();
    // The run state is reset before the final report, so a caller that starts the next job from
    // inside that report does not find this one running.
    finishAsyncExecute();
    // The last local reference to the RealProcess entity goes before DelayedFinish is finished, so
    // only the delayed entity is left to complete the report.
    spReal.Release();
    if (spDelayed) processFinished(spDelayed, tp);
    result = tp;
    // The job's result outranks the clean-up's: threadProc 3 with onDeinitThread 5 gives 3, while
    // threadProc 0 with onDeinitThread 5 gives 5.
    return tp == 0 ? deinit : tp;
  } catch (...) {
    // spKeep is declared outside the try block, so the object still exists here although the
    // block's own locals have been unwound.
    reportDiagnostics();
    trace(kFn, TRACE_ERROR, __LINE__, "caught any unhandled exception");
    cleanupCbThread();
    finishAsyncExecute();
    return CO_CB_RESULT_FAILURE;
  }
}

DWORD markAsAsyncExecute(CCoCbThread* pThread, CAsyncExecuter** ppExecuter) {
  // Checked before the thread, so a caller that wants no executer gets 0 even with a null thread.
  if (!ppExecuter) return 0;
  if (!pThread) {
    trace("markAsAsyncExecute", TRACE_ERROR, __LINE__, "Thread-Pointer Error");
    return CO_CB_RESULT_FAILURE;
  }
  return pThread->registerAsyncExecute(ppExecuter);
}

// ---------------------------------------------------------------- CCoCbHelpThread

CCoCbHelpThread::CCoCbHelpThread(CCoKeepAliveList& keepAlive) { m_keepAlive.splice(m_keepAlive.end(), keepAlive); }

CCoCbHelpThread::~CCoCbHelpThread() {
  // The thread must be down first, because it waits on the handle and uses the interfaces released
  // below.
  stopThread();
  closeHandle(m_hWorkerThread, "CCoCbHelpThread::~CCoCbHelpThread");
  closeHandle(m_hWorkerStop, "CCoCbHelpThread::~CCoCbHelpThread");
  m_keepAlive.clear();
  releaseAll();
}

DWORD CCoCbHelpThread::createHelpThread(const String& name, IMC_ProcessProgress* pCallback,
                                        UniqueHandle hWorkerThread, UniqueHandle hWorkerStop) {
  static constexpr const char* kFn = "CCoCbHelpThread::createHelpThread";
  // The object serves one start only. A worker thread handle is required, since its signal
  // triggers the report; a missing stop event is accepted.
  if (m_hWorkerThread || !hWorkerThread || m_pConc || m_spConc || m_spDelayedFinish || isRunning()) {
    closeHandle(hWorkerThread, kFn);
    closeHandle(hWorkerStop, kFn);
    // No member may be touched after this; the trace uses only static text.
    delete this;
    trace(kFn, TRACE_ERROR, __LINE__, "invalid preconditions for starting helper thread");
    return CO_CB_RESULT_FAILURE;
  }
  m_callerCallback.setInterface(pCallback);
  m_realProcess.setInterface(nullptr);
  m_workerName = name;
  m_hWorkerThread = std::move(hWorkerThread);
  m_hWorkerStop = std::move(hWorkerStop);
  if (!startThread(nullptr, CO_THREAD_WORKER | CO_THREAD_STA | CO_THREAD_AUTODELETE)) {
    // A failed auto-delete start has already deleted the object, so this branch must not touch
    // members either.
    trace(kFn, TRACE_ERROR, __LINE__, "error calling createThread");
    return CO_CB_RESULT_FAILURE;
  }
  return 0;
}

String CCoCbHelpThread::getThreadName() const { return "processFinishedDelayThread for " + m_workerName; }

DWORD CCoCbHelpThread::onInitThread() {
  static constexpr const char* kFn = "CCoCbHelpThread::onInitThread";
  // Each early return releases whatever was set up so far; only a complete set-up dismisses the
  // guard.
  CCoScopeGuard guard([this] { releaseAll(); });
  // The interface is fetched from the holder on this thread, in its own apartment, and the holder
  // is emptied as it is needed only here.
  CComPtr<IMC_ProcessProgress> spCb = m_callerCallback.getInterface();
  m_callerCallback.setInterface(nullptr);
  if (!spCb) {
    trace(kFn, TRACE_ERROR, __LINE__, "no callback interface -> do nothing");
    return CO_CB_RESULT_FAILURE;
  }
  CProgressConcManager manager(spCb);
  m_pConc = manager.getConcentrator();
  if (m_pConc) {
    // Attach takes over the manager's reference without adding one, so the concentrator outlives
    // the local manager. m_pConc is a plain pointer that stays valid only while m_spConc holds it.
    m_spConc.Attach(static_cast<IMC_ProcessProgress*>(manager.detach()));
    m_pConc->setCancelEvent(m_hWorkerStop.release());
  }
  CComPtr<IMC_ProcessProgress> spReal;
  CComPtr<IMC_ProcessProgress> spDelayed;
  if (m_pConc) {
    CProgressEntityManager::createEntity(&spReal.p, m_pConc, m_workerName + ": RealProcess", 1.0);
    CProgressEntityManager::createEntity(&spDelayed.p, m_pConc, m_workerName + ": DelayedFinish", 0.001);
  }
  if (!spReal || !spDelayed) {
    trace(kFn, TRACE_ERROR, __LINE__, "error creating entities");
    return CO_CB_RESULT_FAILURE;
  }
  // Publishes the entity through the holder that startDelayThread took before the start; the
  // worker picks it up from there.
  if (!m_realProcess.setInterface(spReal)) {
    trace(kFn, TRACE_ERROR, __LINE__, "unable to realize delayed processFinish");
    return CO_CB_RESULT_FAILURE;
  }
  m_spDelayedFinish = spDelayed;
  guard.dismiss();
  return 0;
}

DWORD CCoCbHelpThread::threadProc() {
  static constexpr const char* kFn = "CCoCbHelpThread::threadProc";
  if (!m_spDelayedFinish) {
    trace(kFn, TRACE_ERROR, __LINE__, "no callback interface");
    return CO_CB_RESULT_FAILURE;
  }
  // The help thread is an apartment that others may call: it dispatches while it waits, and
  // a WM_QUIT (a terminate request) ends the wait and stays for the thread's own loop.
  if (!AtlWaitWithMessageLoop(m_hWorkerThread.get())) {
    trace(kFn, TRACE_ERROR, __LINE__, "error calling AtlWaitWithMessageLoop");
    return CO_CB_RESULT_FAILURE;
  }
  // The kept-alive objects are released only after the report has returned, since the caller may
  // still use them from inside it.
  const DWORD result = reportEnd();
  m_keepAlive.clear();
  return result;
}

DWORD CCoCbHelpThread::reportEnd() {
  static constexpr const char* kFn = "CCoCbHelpThread::threadProc";
  // The caller hears the end now and may call the job's owner from inside it.
  // The worker has ended: a real-process entity it never finished must not keep the
  // concentrator waiting for ever.
  m_realProcess.setInterface(nullptr);
  HRESULT hr = S_OK;
  try {
    hr = m_spDelayedFinish->processFinished(0);
  } catch (...) {
    reportDiagnostics();
    trace(kFn, TRACE_ERROR, __LINE__, "caught exception calling m_spICBDeleayedFinish->processFinished(0x00000000UL)");
    // An exception becomes a failed HRESULT, so both kinds of failure leave through the one check
    // below.
    hr = E_FAIL;
  }
  if (FAILED(hr)) {
    TraceCtx ctx(kSource, kFn);
    ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
    traceMsg(ctx, "error calling m_spICBDeleayedFinish->processFinished(0x00000000UL) hr = 0x%X (%s), ret=0x%X",
             u(static_cast<DWORD>(hr)), HResultText(hr).c_str(), 0u);
    return CO_CB_RESULT_FAILURE;
  }
  // Once this is empty, releaseAll no longer cuts the concentrator off from the caller. That is
  // intended after a finished report.
  m_spDelayedFinish.Release();
  return m_pConc ? m_pConc->waitForFinished() : 0;
}

DWORD CCoCbHelpThread::onDeinitThread() {
  releaseAll();
  return 0;
}

// Runs after a failed set-up, at the thread's end and in the destructor, so it has to work on
// members that are already empty.
void CCoCbHelpThread::releaseAll() {
  m_callerCallback.setInterface(nullptr);
  // Detached first: entities released below must not make it report to the caller.
  if (m_pConc && m_spDelayedFinish) m_pConc->setProgressInterface(nullptr);
  m_realProcess.setInterface(nullptr);
  // The plain pointer is cleared before m_spConc is released, as that release may destroy the
  // concentrator.
  m_pConc = nullptr;
  m_spDelayedFinish.Release();
  m_spConc.Release();
}

// ---------------------------------------------------------------- CAsyncExecuter

CAsyncExecuter::~CAsyncExecuter() {
  m_pThread.store(nullptr);
  m_spIUnkMarshaler.Release();
}

HRESULT CAsyncExecuter::FinalConstruct() {
  static constexpr const char* kFn = "CAsyncExecuter::FinalConstruct";
  if (m_spIUnkMarshaler) {
    trace(kFn, TRACE_ERROR, __LINE__, "internal error aggregated FreeThreadedMarshaler already exists");
    try {
      m_spIUnkMarshaler.Release();
    } catch (...) {
      reportDiagnostics();
      trace(kFn, TRACE_ERROR, __LINE__, "caught exeption calling m_spIUnkMarshaler.Release()");
    }
  }
  HRESULT hr = E_FAIL;
  try {
    // Aggregating the free-threaded marshaler lets any apartment of the process call the executer
    // directly, without a proxy. That is why the thread pointer and the counters are atomic.
    hr = CoCreateFreeThreadedMarshaler(GetControllingUnknown(), &m_spIUnkMarshaler.p);
  } catch (...) {
    reportDiagnostics();
    trace(kFn, TRACE_ERROR, __LINE__,
          "caught exeption calling CoCreateFreeThreadedMarshaler(GetControllingUnknown(), &m_spIUnkMarshaler.p)");
    return E_FAIL;
  }
  if (FAILED(hr)) {
    TraceCtx ctx(kSource, kFn);
    ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
    traceMsg(ctx, "error calling CoCreateFreeThreadedMarshaler(GetControllingUnknown(), &m_spIUnkMarshaler.p) hr = 0x%X (%s)",
             u(static_cast<DWORD>(hr)), HResultText(hr).c_str());
  }
  // A failure here makes CreateInstance fail, which registerAsyncExecute answers with
  // CO_CB_RESULT_CREATE_FAILED.
  return hr;
}

void CAsyncExecuter::FinalRelease() {
  try {
    m_spIUnkMarshaler.Release();
  } catch (...) {
    reportDiagnostics();
    trace("CAsyncExecuter::FinalRelease", TRACE_ERROR, __LINE__, "caught exeption calling m_spIUnkMarshaler.Release()");
  }
}

ULONG CAsyncExecuter::InternalRelease() {
  const LONG internal = m_lInternalRef.load();
  // A total of internal + 1 means the reference now being dropped is the last outside one: total 2
  // with internal 1 qualifies, total 3 does not.
  if (internal > 0 && CComMultiThreadModel::Value(&m_dwRef) == internal + 1) {
    if (CCoCbThread* pThread = takeThread()) {
      trace("CAsyncExecuter::InternalRelease", TRACE_WARNING, __LINE__, "Releasing non executed executer!");
      // The cancel detaches this executer and drops the internal reference, taking the total from
      // 2 to 1. The reference being released here still keeps the object alive until the call
      // below.
      if (pThread->AsyncExecute(false, true) != 0)
        trace("CAsyncExecuter::InternalRelease", TRACE_ERROR, __LINE__, "Error AsyncExecute for Cancel!");
    }
  }
  return CComObjectRootEx<CComMultiThreadModel>::InternalRelease();
}

STDMETHODIMP CAsyncExecuter::executeAction(DWORD dwAction, DWORD* pdwResult) {
  static constexpr const char* kFn = "CAsyncExecuter::executeAction";
  return comFrame(this, {.function = kFn, .result = pdwResult, .guardMemory = false, .source = kSource}, [&] {
    // Only the first call gets the thread; a repeated one, or one after a cancel, runs nothing and
    // still answers S_OK. Bit 0 picks the thread: action 1 runs on the job's own, action 2 on the
    // calling one.
    if (CCoCbThread* pThread = takeThread()) {
      const DWORD r = pThread->AsyncExecute((dwAction & 1) != 0, false);
      *pdwResult = r;
      if (r != 0) trace(kFn, TRACE_ERROR, __LINE__, "Error AsyncExecute");
    }
    return S_OK;
  });
}

CCoCbThread* CAsyncExecuter::takeThread() {
  CCoCbThread* p = m_pThread.load();
  // A failed exchange reloads p, so the loop ends either with the pointer taken or with null. Of
  // several competing callers just one gets the thread.
  while (p && !m_pThread.compare_exchange_weak(p, nullptr)) {
  }
  return p;
}

void CAsyncExecuter::forgetThread(CCoCbThread* pThread) {
  // A local copy is needed because a failed exchange overwrites the expected value. If the pointer
  // is already null or names another thread, it stays as it is.
  CCoCbThread* expected = pThread;
  m_pThread.compare_exchange_strong(expected, nullptr);
}

// Equal counts mean no outside reference is left: total 1 with internal 1 is a zombie, total 2
// with internal 1 is still held by someone.
bool CAsyncExecuter::isZombie() { return CComMultiThreadModel::Value(&m_dwRef) == m_lInternalRef.load(); }

void CAsyncExecuter::internalAddRef() {
  ++m_lInternalRef;
  AddRef();
}

void CAsyncExecuter::internalRelease() {
  // The counter must drop before Release. With total 2 and internal still 1, InternalRelease would
  // take this for the host's last release and could cancel the job; with internal 0 it releases
  // plainly.
  --m_lInternalRef;
  Release();
}
