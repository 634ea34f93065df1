#include "co/com/co_thread.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>

#include "co/co_lock.h"
#include "co/com/co_coinit.h"
#include "co/com/co_msgfilter.h"
#include "co/settings/cached_settings.h"
#include "co/settings/rtmm.h"
#include "co/trace/diagnostics.h"
#include "co/trace/module_loader.h"
#include "co/trace/trace.h"
#include "platform/com_runtime.h"
#include "platform/module.h"
#include "platform/thread.h"
#include "platform/wintime.h"

namespace {

constexpr const char* kThreadSource = "co/co_thread";
constexpr const char* kPlatformContextLibrary = "j6cputax.dll";

std::atomic<DWORD> g_threadStartTimeOut{0};

// The count of live threads and its change signal.
struct LiveThreads {
  std::mutex mutex;
  std::condition_variable changed;
  LONG count = 0;
};

LiveThreads& liveThreads() {
  static LiveThreads live;
  return live;
}

thread_local bool t_inComponentThread = false;

// Counts the thread procedure from its first statement to its last, so that the count reaches
// 0 only when no code of the component runs on any of its threads.
class LiveThreadScope {
 public:
  LiveThreadScope() {
    std::lock_guard lock(liveThreads().mutex);
    ++liveThreads().count;
    t_inComponentThread = true;
  }
  ~LiveThreadScope() {
    LiveThreads& live = liveThreads();
    std::lock_guard lock(live.mutex);
    t_inComponentThread = false;  // a wait on the rest of this thread's way out counts it no more
    --live.count;
    live.changed.notify_all();
  }
  LiveThreadScope(const LiveThreadScope&) = delete;
  LiveThreadScope& operator=(const LiveThreadScope&) = delete;
};

// The module whose code the threads run (the library that linked this file): each thread holds
// it until it has left that code. Looked up once: the answer holds while the library is mapped,
// and the look-up (dladdr searches the library's symbols) costs more than a short job's own work.
HMODULE ownModule() {
  static const HMODULE own = PlatformModuleFromAddress(&g_threadStartTimeOut);
  return own;
}

unsigned u(DWORD v) { return static_cast<unsigned>(v); }

HANDLE newManualEvent(BOOL initialState) { return CreateEventA(nullptr, TRUE, initialState, nullptr); }

}  // namespace

// What the creator and the thread of one start share. It outlives both sides' use of it, so a
// thread given up after a time-out never reaches into a freed record.
struct CCoThread::RunState {
  enum Phase : int { kStarting = 0, kStarted = 1, kGivenUp = 2, kFailed = 3 };

  CCoHandle startEvent{newManualEvent(FALSE)};   // set by the thread once it has started
  CCoHandle creatorDone{newManualEvent(FALSE)};  // set by the creator when it is done with the start
  CCoHandle exited{newManualEvent(FALSE)};       // set by the thread when it no longer touches the object
  std::atomic<int> phase{kStarting};
  std::atomic<DWORD> threadId{0};
  DWORD flags = 0;          // the run's flag word, fixed before the thread starts
  bool detachable = false;  // the thread keeps the object alive: auto-delete or self-referenced
  // A reference to the shared lock block: a given-up thread may still lock it.
  CCoThreadLockBlock* lockBlock = nullptr;

  RunState() = default;
  ~RunState() {
    if (lockBlock) lockBlock->release();
  }
  RunState(const RunState&) = delete;
  RunState& operator=(const RunState&) = delete;
  bool valid() const { return startEvent && creatorDone && exited; }

  // One side's claim of the start's outcome; false when the other side decided it first.
  bool claim(Phase outcome) {
    int expected = kStarting;
    return phase.compare_exchange_strong(expected, outcome);
  }
};

namespace {

struct ThreadArg {
  CCoThread* self;
  std::shared_ptr<void> run;         // the RunState, typed in the thread procedure
  std::shared_ptr<CCoThread> keep;   // the self-reference, handed over at the launch
};

}  // namespace

// ---- shared lock block ----

CCoThreadLockBlock* CCoThreadLockBlock::create() {
  auto* block = new CCoThreadLockBlock;
  InitializeCriticalSection(&block->cs);
  block->refCount = 1;
  return block;
}

void CCoThreadLockBlock::addRef() { InterlockedIncrement(&refCount); }

void CCoThreadLockBlock::release() {
  if (InterlockedDecrement(&refCount) == 0) {
    DeleteCriticalSection(&cs);
    delete this;
  }
}

// ---- optional library functions and the platform context ----

CCoDllFunction::CCoDllFunction(const char* library, const char* function) : m_library(library), m_function(function) {
  const ModuleLoader& loader = currentModuleLoader();
  m_module = loader.loadLibrary(m_library);
  if (m_module) m_proc = loader.getProcAddress(m_module, m_function);
}

namespace {

constexpr const char* kGetContext = "J6P_GetPlatformContextOfCurrentThread";
constexpr const char* kAttachContext = "J6P_AttachCurrentThreadToPlatformContext";
constexpr const char* kDetachContext = "J6P_DetachCurrentThreadFromPlatformContext";

// One binding per entry point, made on first use; the library stays loaded. Null for a name
// that is not one of the library's entry points.
template <class Fn>
Fn platformFunction(const char* name) {
  if (std::strcmp(name, kGetContext) == 0) {
    static const CCoDllFunction fn(kPlatformContextLibrary, kGetContext);
    return fn.get<Fn>();
  }
  if (std::strcmp(name, kAttachContext) == 0) {
    static const CCoDllFunction fn(kPlatformContextLibrary, kAttachContext);
    return fn.get<Fn>();
  }
  if (std::strcmp(name, kDetachContext) == 0) {
    static const CCoDllFunction fn(kPlatformContextLibrary, kDetachContext);
    return fn.get<Fn>();
  }
  TraceCtx ctx(kThreadSource, "platformFunction");
  ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
  traceMsg(ctx, "unknown entry point %s of %s", name, kPlatformContextLibrary);
  return nullptr;
}

}  // namespace

bool PlatformContextHelper::getPlatformContextForCurrentThread(BYTE* context) {
  TraceCtx ctx(kThreadSource, "PlatformContextHelper::getPlatformContextForCurrentThread");
  auto fn = platformFunction<PFN_J6P_GetPlatformContextOfCurrentThread>(kGetContext);
  if (!fn) {
    ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
    traceMsg(ctx, "no function pointer found");
    return false;
  }
  if (FAILED(fn(context))) {
    ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
    traceMsg(ctx, "failed to call J6P_GetPlatformContextOfCurrentThread");
    return false;
  }
  return true;
}

HRESULT PlatformContextHelper::attachToPlatformContext(const BYTE* context) {
  TraceCtx ctx(kThreadSource, "PlatformContextHelper::attachToPlatformContext");
  auto fn = platformFunction<PFN_J6P_AttachCurrentThreadToPlatformContext>(kAttachContext);
  if (!fn) {
    ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
    traceMsg(ctx, "no function pointer found");
    return E_FAIL;
  }
  const HRESULT hr = fn(context);
  if (FAILED(hr)) {
    ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
    traceMsg(ctx, "Failed to call J6P_AttachCurrentThreadToPlatformContext");
  }
  return hr;
}

HRESULT PlatformContextHelper::detachFromPlatformContext(const BYTE* context) {
  TraceCtx ctx(kThreadSource, "PlatformContextHelper::detachFromPlatformContext");
  auto fn =
      platformFunction<PFN_J6P_DetachCurrentThreadFromPlatformContext>(kDetachContext);
  if (!fn) {
    ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
    traceMsg(ctx, "no function pointer found");
    return E_FAIL;
  }
  const HRESULT hr = fn(context);
  if (FAILED(hr)) {
    ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
    traceMsg(ctx, "Failed to call J6P_DetachCurrentThreadFromPlatformContext");
  }
  return hr;
}

void CSmartPlatformContext::assign(const BYTE* context) {
  if (m_attached) {
    PlatformContextHelper::detachFromPlatformContext(m_context);
    m_attached = false;
  }
  std::memcpy(m_context, context, sizeof m_context);
  bool allZero = true;
  for (BYTE b : m_context) allZero = allZero && b == 0;
  if (getEnvironmentPlatform() != 0 && !allZero)
    m_attached = SUCCEEDED(PlatformContextHelper::attachToPlatformContext(m_context));
}

CSmartPlatformContext::~CSmartPlatformContext() {
  if (m_attached) PlatformContextHelper::detachFromPlatformContext(m_context);
}

// ---- thread window ----

BOOL CCoThreadWindow::ProcessWindowMessage(HWND, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                           DWORD dwMsgMapID) {
  if (dwMsgMapID != 0) return FALSE;
  BOOL bHandled = TRUE;
  lResult = onCoThreadWndMessage(uMsg, wParam, lParam, bHandled);
  return bHandled;
}

bool CCoThreadWindow::onMessage(const MSG&) { return false; }

LRESULT CCoThreadWindow::onCoThreadWndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  MSG msg{};
  msg.message = uMsg;
  msg.wParam = wParam;
  msg.lParam = lParam;
  try {
    bHandled = onMessage(msg) ? TRUE : FALSE;
  } catch (...) {
    reportDiagnostics();
    TraceCtx ctx(kThreadSource, "CCoThreadWindow::onCoThreadWndMessage");
    ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
    traceMsg(ctx, "caught any unhandled exception");
    bHandled = TRUE;
  }
  return 0;
}

bool CCoThreadWindow::postThreadMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  TraceCtx ctx(kThreadSource, "CCoThreadWindow::postThreadMessage");
  BOOL posted = FALSE;
  bool exists = false;
  {
    std::shared_lock lock(m_postMutex);
    exists = m_hPostWnd && ::IsWindow(m_hPostWnd);
    if (exists) posted = PostMessageA(m_hPostWnd, msg, wParam, lParam);
  }
  if (!exists) {
    ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
    traceMsg(ctx, "thread window not exists");
    return false;
  }
  if (!posted) {
    ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
    traceLastWin32Error(ctx, "failed to call PostMessage");
    return false;
  }
  return true;
}

void CCoThreadWindow::publishWindow(HWND hWnd) {
  std::unique_lock lock(m_postMutex);
  m_hPostWnd = hWnd;
}

// ---- client ----

CCoThreadClient::CCoThreadClient() : m_pSharedLock(CCoThreadLockBlock::create()) {}

CCoThreadClient::~CCoThreadClient() {
  TraceCtx ctx(kThreadSource, "CCoThreadClient::~CCoThreadClient");
  guardCall(ctx, [this] {
    unlinkThread();
    m_pSharedLock->release();
    m_pSharedLock = nullptr;
  });
}

void CCoThreadClient::unlinkThread() {
  CCoSynchronize lock(getSharedLock());
  if (m_pThread) m_pThread->detachClient();
  m_pThread = nullptr;
}

void CCoThreadClient::setThread(CCoThread* pThread) {
  CCoSynchronize lock(getSharedLock());
  m_pThread = pThread;
}

void CCoThreadClient::keepThreadJoin(CCoThreadJoin join) {
  CCoSynchronize lock(getSharedLock());
  m_join = std::move(join);
}

CCoThreadJoin CCoThreadClient::takeThreadJoin() {
  CCoSynchronize lock(getSharedLock());
  return std::exchange(m_join, CCoThreadJoin());
}

bool CCoThreadClient::waitForThreadEnd(DWORD dwTimeOut) {
  // The owner's thread alone keeps or takes the join: it stays while we wait.
  return m_join.wait(dwTimeOut);
}

bool CCoThreadClient::waitForThreadEvent(HANDLE hEvent, DWORD dwTimeOut) { return m_join.waitForEvent(hEvent, dwTimeOut); }

bool CCoThreadJoin::isCurrentThread() const { return m_hThread && m_dwThreadId == GetCurrentThreadId(); }

bool CCoThreadJoin::waitForEvent(HANDLE hEvent, DWORD dwTimeOut) const {
  const CCoThreadWaitFilterScope ownCallsOnly(m_dwThreadId);
  HANDLE waits[2] = {hEvent, m_hThread.get()};
  DWORD index = 0;
  return CoWaitForMultipleHandles(0, dwTimeOut, m_hThread ? 2 : 1, waits, &index) == S_OK;
}

bool CCoThreadJoin::isDone(const Awaited& awaited) {
  const auto set = [](HANDLE handle) { return WaitForSingleObject(handle, 0) == WAIT_OBJECT_0; };
  if (awaited.event != nullptr && set(awaited.event)) return true;
  const HANDLE thread = awaited.join != nullptr ? awaited.join->m_hThread.get() : nullptr;
  return thread != nullptr ? set(thread) : awaited.event == nullptr;
}

std::vector<bool> CCoThreadJoin::waitForAll(const std::vector<Awaited>& awaited, DWORD dwTimeOut) {
  std::vector<bool> done(awaited.size(), false);
  std::vector<DWORD> served;
  for (const Awaited& one : awaited)
    if (one.join != nullptr && one.join->m_hThread) served.push_back(one.join->m_dwThreadId);
  const CCoThreadWaitFilterScope theirCallsOnly(std::move(served));
  const ULONGLONG end = GetTickCount64() + dwTimeOut;
  for (;;) {
    // Those beyond the handles one wait takes are looked at each time it returns.
    std::vector<HANDLE> handles;
    for (size_t i = 0; i < awaited.size(); ++i) {
      if (!done[i]) done[i] = isDone(awaited[i]);
      if (done[i]) continue;
      if (handles.size() + 2 >= MAXIMUM_WAIT_OBJECTS) continue;
      if (awaited[i].event != nullptr) handles.push_back(awaited[i].event);
      if (awaited[i].join != nullptr && awaited[i].join->m_hThread) handles.push_back(awaited[i].join->m_hThread.get());
    }
    const ULONGLONG now = GetTickCount64();
    if (handles.empty() || now >= end) return done;
    DWORD index = 0;
    const HRESULT hr = CoWaitForMultipleHandles(0, static_cast<DWORD>(end - now), static_cast<ULONG>(handles.size()),
                                                handles.data(), &index);
    if (hr != S_OK && hr != RPC_S_CALLPENDING) return done;
  }
}

bool CCoThreadJoin::waitFor(HANDLE hThread, DWORD dwThreadId, DWORD dwTimeOut) {
  if (!hThread) return true;
  const CCoThreadWaitFilterScope ownCallsOnly(dwThreadId);
  DWORD index = 0;
  const HRESULT hr = CoWaitForMultipleHandles(0, dwTimeOut, 1, &hThread, &index);
  if (hr != S_OK) {
    TraceCtx ctx(kThreadSource, "CCoThreadJoin::wait");
    ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
    traceMsg(ctx, "thread 0x%X not ended within %u ms (hr = 0x%X)", u(dwThreadId), u(dwTimeOut),
             u(static_cast<DWORD>(hr)));
    return false;
  }
  return true;
}

CCoThread* CCoThreadClient::getThreadPtr() {
  LPCRITICAL_SECTION cs = getSharedLock();
  if (cs && cs->OwningThread.load() != GetCurrentThreadId()) {
    TraceCtx ctx(kThreadSource, "CCoThreadClient::getThreadPtr");
    ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
    traceMsg(ctx, "error thread-ptr not locked for thread 0x%X", u(GetCurrentThreadId()));
    return nullptr;
  }
  return m_pThread;
}

// ---- thread: life cycle and state ----

CCoThread::CCoThread() {
  TraceCtx ctx(kThreadSource, "CCoThread::CCoThread");
  ctx.setLevelAndLine(TRACE_CTORDTOR, __LINE__);
  traceMsg(ctx, "CTOR: CCoThread");
}

CCoThread::~CCoThread() {
  TraceCtx ctx(kThreadSource, "CCoThread::~CCoThread");
  ctx.setLevelAndLine(TRACE_CTORDTOR, __LINE__);
  traceMsg(ctx, "DTOR: CCoThread");
  guardCall(ctx, [this, &ctx] {
    if (isRunning() && !isOwnThread()) {
      // The derived destructors broke the contract: the thread may have used their parts.
      ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
      traceMsg(ctx, "thread 0x%X still running while its object is destroyed -> waiting", u(getThreadId()));
    }
    internalTerminateThread(INFINITE);
    releaseThreadResources();
  });
  // Given-up threads of a self-referenced object may still be inside it: wait until they left.
  for (const auto& run : m_strays) {
    if (run->threadId.load() != GetCurrentThreadId()) WaitForSingleObject(run->exited.get(), INFINITE);
  }
  setSelfReference(nullptr);
  m_hWnd = nullptr;
}

void CCoThread::stopThread() {
  if (!isOwnThread()) internalTerminateThread(INFINITE);
}

bool CCoThread::isOwnThread() const {
  // The run's id still tells after the run state cleared the object's (a deferred object).
  return isCurrentThread() || (m_spRun && m_spRun->threadId.load() == GetCurrentThreadId());
}

String CCoThread::getThreadName() const { return "NoName"; }
DWORD CCoThread::onInitThread() { return 0; }
DWORD CCoThread::threadProc() { return 0; }
DWORD CCoThread::onDeinitThread() { return 0; }

HWND CCoThread::createThreadWindow(const char* title) {
  return Create(nullptr, rcDefault, title, WS_OVERLAPPEDWINDOW, WS_EX_LEFT);
}

std::shared_ptr<CCoThread> CCoThread::takeSelfReference() {
  std::lock_guard lock(m_selfMutex);
  return std::move(m_spSelf);
}

void CCoThread::setSelfReference(std::shared_ptr<CCoThread> sp) {
  std::shared_ptr<CCoThread> old;
  {
    std::lock_guard lock(m_selfMutex);
    old = std::exchange(m_spSelf, std::move(sp));
  }
  // `old` goes outside the lock; it is never the last reference while we run in the object.
}

bool CCoThread::hasSelfReference() {
  std::lock_guard lock(m_selfMutex);
  return m_spSelf != nullptr;
}

bool CCoThread::hasStrayInside() {
  for (const auto& run : m_strays)
    if (WaitForSingleObject(run->exited.get(), 0) != WAIT_OBJECT_0) return true;
  return false;
}

void CCoThread::setHandles(SharedHandle thread, SharedHandle runEvent, SharedHandle stopEvent) {
  // The old handles close outside the lock, once no waiter holds them.
  SharedHandle oldThread, oldRun, oldStop;
  std::lock_guard lock(m_stateMutex);
  oldThread = std::exchange(m_spThread, std::move(thread));
  oldRun = std::exchange(m_spRunEvent, std::move(runEvent));
  oldStop = std::exchange(m_spStopEvent, std::move(stopEvent));
}

HANDLE CCoThread::getStopEvent() const {
  std::lock_guard lock(m_stateMutex);
  return m_spStopEvent ? m_spStopEvent->get() : nullptr;
}

HANDLE CCoThread::getThreadHandle() const {
  std::lock_guard lock(m_stateMutex);
  return m_spThread ? m_spThread->get() : nullptr;
}

// ---- thread: the creator's side of the start ----

bool CCoThread::startThread(CCoThreadClient* pClient, DWORD dwFlags) {
  return createThread(pClient, dwFlags & CO_THREAD_PUBLIC_MASK);
}

bool CCoThread::startThread(const std::shared_ptr<CCoThread>& spSelf, CCoThreadClient* pClient, DWORD dwFlags) {
  return createThread(spSelf, pClient, dwFlags & CO_THREAD_PUBLIC_MASK);
}

bool CCoThread::createThread(const std::shared_ptr<CCoThread>& spSelf, CCoThreadClient* pClient, DWORD dwFlags) {
  TraceCtx ctx(kThreadSource, "CCoThread::createThread");
  if (!spSelf) {
    ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
    traceMsg(ctx, "NULL pointer argument spSelf");
    return false;
  }
  if (dwFlags & CO_THREAD_AUTODELETE) {
    ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
    traceMsg(ctx, "CO_THREAD_AUTODELETE not supported for this method");
    return false;
  }
  if (spSelf->isRunning()) {
    ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
    traceMsg(ctx, "thread is already running 0x%X (%s)", u(spSelf->getThreadId()), spSelf->getThreadName().chars());
    return false;
  }
  spSelf->setSelfReference(spSelf);
  CCoThread* self = spSelf.get();
  CCoScopeGuard guard([self] { self->releaseThreadResources(); });
  const bool ok = spSelf->createThread(pClient, dwFlags);
  // The start protocol has released the resources of a failed start itself; the guard is for
  // an exception only.
  guard.dismiss();
  if (!ok) {
    // A self-reference the thread did not take over would keep the object alive for ever.
    spSelf->setSelfReference(nullptr);
    ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
    traceMsg(ctx, "error calling createThread");
  }
  return ok;
}

bool CCoThread::createThread(CCoThreadClient* pClient, DWORD dwFlags) {
  const String name = getThreadName();
  RTMMTraceScope rtmm("0", (name + ":createThread").chars());
  const bool resume = (dwFlags & CO_THREAD_RESUME) != 0;
  if (!resume) {
    if (isRunning() || hasStrayInside()) {
      TraceCtx ctx(kThreadSource, "CCoThread::createThread");
      ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
      traceMsg(ctx, "thread is already running 0x%X (%s)", u(getThreadId()), name.chars());
      return false;
    }
  }
  LaunchOutcome outcome = LaunchOutcome::failed;
  if (resume || prepareStart(pClient, dwFlags)) {
    if (!resume && (dwFlags & CO_THREAD_DEFERRED)) {
      // Prepared without a thread: the run event stands for it until a resume.
      auto runEvent = std::make_shared<const CCoHandle>(newManualEvent(TRUE));
      if (*runEvent) {
        setHandles(nullptr, runEvent, m_spStopEvent);
        m_dwThreadId = 0;
        return true;
      }
    } else if (getEnvironmentPlatform() == 0 || PlatformContextHelper::getPlatformContextForCurrentThread(m_platformContext)) {
      outcome = launchThread(name);
    }
  }
  switch (outcome) {
    case LaunchOutcome::running:
    case LaunchOutcome::ownedByThread:
      return true;
    case LaunchOutcome::keptRunning:
      return false;  // the object keeps its thread until it returns
    case LaunchOutcome::givenUp:
      return false;  // the thread keeps (or deletes) the object
    case LaunchOutcome::failed:
      break;
  }
  const bool autoDelete = ((m_dwFlags.load() | dwFlags) & CO_THREAD_AUTODELETE) != 0;
  releaseThreadResources();
  if (autoDelete) delete this;
  return false;
}

// Takes the client's lock, the flag word and a new stop event for a fresh start.
bool CCoThread::prepareStart(CCoThreadClient* pClient, DWORD dwFlags) {
  releaseThreadResources();
  CCoThreadLockBlock* block = pClient ? pClient->getLockBlock() : nullptr;
  if (block) block->addRef();
  m_pSharedLock = block;
  if (!checkFlags(dwFlags)) return false;
  m_dwFlags = dwFlags & CO_THREAD_PUBLIC_MASK;
  {
    CCoSynchronize lock(getSharedLock());
    m_pClient = pClient;
    if (pClient) pClient->setThread(this);
  }
  setHandles(nullptr, nullptr, std::make_shared<const CCoHandle>(newManualEvent(FALSE)));
  return true;
}

// Creates the thread suspended, stores its handle, resumes it and waits for its start.
CCoThread::LaunchOutcome CCoThread::launchThread(const String& name) {
  TraceCtx ctx(kThreadSource, "CCoThread::createThread");
  std::shared_ptr<RunState> run;
  try {
    run = std::make_shared<RunState>();
  } catch (const std::bad_alloc&) {
    return LaunchOutcome::failed;
  }
  if (!run->valid()) return LaunchOutcome::failed;
  run->flags = m_dwFlags.load();
  run->detachable = (run->flags & CO_THREAD_AUTODELETE) != 0 || hasSelfReference();
  run->lockBlock = m_pSharedLock.load();
  if (run->lockBlock) run->lockBlock->addRef();
  m_spRun = run;

  // The thread holds the self-reference from its launch: a start given up before the thread
  // has run must not leave it to the creator, who may drop the object at once.
  auto arg = std::make_unique<ThreadArg>(ThreadArg{this, run, takeSelfReference()});
  unsigned tid = 0;
  // Suspended until the handle is stored: the thread may use (and with CO_THREAD_AUTODELETE
  // delete) the object as soon as it runs.
  // The thread holds the module until its procedure has returned: the library is not unloaded
  // under it, whoever lets the library go meanwhile.
  const std::uintptr_t h = PlatformBeginThreadInModule(ownModule(), 0, &CCoThread::internalThreadProc, arg.get(),
                                                       CREATE_SUSPENDED, &tid);
  if (!h) {
    ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
    traceMsg(ctx, "error _beginthreadex (%s)", name.chars());
    return LaunchOutcome::failed;
  }
  static_cast<void>(arg.release());  // the thread's now
  auto thread = std::make_shared<const CCoHandle>(reinterpret_cast<HANDLE>(h));
  SharedHandle runEvent, stopEvent;
  {
    std::lock_guard lock(m_stateMutex);
    runEvent = m_spRunEvent;
    stopEvent = m_spStopEvent;
  }
  setHandles(thread, runEvent, stopEvent);
  m_dwThreadId = tid;
  run->threadId = tid;
  keepHandleForClient(thread->get(), tid);
  ctx.setLevelAndLine(TRACE_NOTE, __LINE__);
  traceMsg(ctx, "thread created 0x%X (%s)", u(tid), name.chars());
  ResumeThread(thread->get());

  const DWORD w = waitForStart(*run, thread->get());
  if (w != WAIT_OBJECT_0 && w != WAIT_OBJECT_0 + 1) run->claim(RunState::kGivenUp);  // unless it started just now
  switch (run->phase.load()) {
    case RunState::kStarted: {
      ctx.setLevelAndLine(TRACE_NOTE, __LINE__);
      traceMsg(ctx, "thread is running 0x%X (%s)", u(tid), name.chars());
      const bool ownedByThread = (run->flags & CO_THREAD_AUTODELETE) != 0;
      SetEvent(run->creatorDone.get());  // from here an auto-delete object is the thread's
      return ownedByThread ? LaunchOutcome::ownedByThread : LaunchOutcome::running;
    }
    case RunState::kGivenUp:
      return giveUpStart(run, thread->get(), name);
    default: {
      // The thread failed during its start and is returning (or has returned).
      WaitForSingleObject(thread->get(), INFINITE);
      DWORD exitCode = 0;
      GetExitCodeThread(thread->get(), &exitCode);
      ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
      traceMsg(ctx, "thread 0x%X (%s) ended during its start, exit code 0x%X", u(tid), name.chars(), u(exitCode));
      SetEvent(run->creatorDone.get());
      return LaunchOutcome::failed;
    }
  }
}

// The client may have to join a thread that deletes its object itself.
void CCoThread::keepHandleForClient(HANDLE hThread, DWORD dwThreadId) {
  CCoSynchronize lock(getSharedLock());
  if (!m_pClient) return;
  HANDLE dup = nullptr;
  if (DuplicateHandle(GetCurrentProcess(), hThread, GetCurrentProcess(), &dup, SYNCHRONIZE, FALSE, 0))
    m_pClient->keepThreadJoin(CCoThreadJoin(CCoHandle(dup), dwThreadId));
}

// Until the thread has started, or has returned during its start (waiting longer is
// pointless), or the start time-out.
DWORD CCoThread::waitForStart(RunState& run, HANDLE hThread) {
  std::optional<CCoThreadWaitFilterScope> ownCallsOnly;
  if (run.flags & CO_THREAD_START_SERVES_OWN) ownCallsOnly.emplace(run.threadId.load());
  const HANDLE waits[2] = {run.startEvent.get(), hThread};
  return waitServingCalls(2, waits, false, getThreadStartTimeOut());
}

CCoThread::LaunchOutcome CCoThread::giveUpStart(const std::shared_ptr<RunState>& run, HANDLE hThread,
                                                const String& name) {
  TraceCtx ctx(kThreadSource, "CCoThread::createThread");
  ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
  traceMsg(ctx, "timeout (%u ms) for starting thread 0x%X (%s) -> terminating", u(getThreadStartTimeOut()),
           u(run->threadId.load()), name.chars());
  if (const HANDLE stop = getStopEvent()) SetEvent(stop);
  const bool detached = detachGivenUpThread(hThread);
  if (detached) releaseThreadResources();
  // From here the thread skips its work and ends; a given-up auto-delete object is its own.
  SetEvent(run->creatorDone.get());
  return detached ? LaunchOutcome::givenUp : LaunchOutcome::keptRunning;
}

bool CCoThread::detachGivenUpThread(HANDLE hThread) {
  if (!m_spRun || !m_spRun->detachable) {
    TraceCtx ctx(kThreadSource, "CCoThread::detachGivenUpThread");
    ctx.setLevelAndLine(TRACE_WARNING, __LINE__);
    traceMsg(ctx, "creator-owned thread 0x%X (%s) is kept until it returns", u(getThreadId()),
             getThreadName().chars());
    return false;
  }
  TerminateThread(hThread, 1);
  // A self-referenced object may be dropped by its creator; the thread keeps it alive and the
  // object must not start again while the thread is inside.
  if (!(m_spRun->flags & CO_THREAD_AUTODELETE)) m_strays.push_back(m_spRun);
  return true;
}

// ---- thread: the thread's side ----

unsigned CCoThread::internalThreadProc(void* pArg) {
  const LiveThreadScope live;  // first in, last out
  std::unique_ptr<ThreadArg> arg(static_cast<ThreadArg*>(pArg));
  CoInit coInit;
  CSmartPlatformContext platformContext;
  CCoThread* self = arg ? arg->self : nullptr;
  if (!self) {
    TraceCtx ctx(kThreadSource, "CCoThread::internalThreadProc");
    ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
    traceMsg(ctx, "invalid parameter 0x%X", u(GetCurrentThreadId()));
    return CO_THREAD_EXIT_FAILURE;
  }
  std::shared_ptr<RunState> run = std::static_pointer_cast<RunState>(arg->run);
  std::shared_ptr<CCoThread> keep = std::move(arg->keep);
  arg.reset();
  // The procedure proper; coInit and platformContext end after it, in reverse order.
  return self->runThread(run, std::move(keep), coInit, platformContext);
}

// spSelf keeps a self-referenced object alive for the run; released last.
unsigned CCoThread::runThread(const std::shared_ptr<RunState>& run, std::shared_ptr<CCoThread> spSelf,
                              CoInit& coInit, CSmartPlatformContext& platformContext) {
  const String name = getThreadName();
  DWORD result = 0;
  StartOutcome start = StartOutcome::failed;
  try {
    start = startInThread(*run, coInit, platformContext, name, result);
  } catch (...) {
    reportDiagnostics();
    TraceCtx ctx(kThreadSource, "CCoThread::internalThreadProc");
    ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
    traceMsg(ctx, "caught exception during thread startup 0x%X (%s)", u(GetCurrentThreadId()), name.chars());
  }
  if (start == StartOutcome::failed) return failStartInThread(run, std::move(spSelf));
  if (start == StartOutcome::started) result = runBody(run->flags, name);
  result = endInThread(name, result);
  if (run->flags & CO_THREAD_AUTODELETE) delete this;
  SetEvent(run->exited.get());
  spSelf.reset();  // may destroy the object (the last reference of the shared-pointer form)
  return result;
}

// Enters the apartment and the platform context, makes the window and runs onInitThread; then
// tells the creator, unless the creator has given the start up.
CCoThread::StartOutcome CCoThread::startInThread(RunState& run, CoInit& coInit,
                                                 CSmartPlatformContext& platformContext, const String& name,
                                                 DWORD& result) {
  TraceCtx ctx(kThreadSource, "CCoThread::internalThreadProc");
  platformContext.assign(m_platformContext);
  coInit.initApartment(run.flags);
  MSG msg{};
  PeekMessageA(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);  // the queue exists before the start returns
  const String title = "CCoThreadWindow(" + name + ")";
  const HWND hWnd = createThreadWindow(title.chars());
  if (!hWnd) {
    ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
    traceMsg(ctx, "error creating thread window for thread \"%s\"", name.chars());
    return StartOutcome::failed;
  }
  publishWindow(hWnd);
  DWORD initResult = 0;
  try {
    initResult = onInitThread();
  } catch (...) {
    reportDiagnostics();
    initResult = CO_THREAD_EXIT_FAILURE;
    ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
    traceMsg(ctx, "caught exception calling onInitThread 0x%X (%s)", u(GetCurrentThreadId()), name.chars());
  }
  if (initResult != 0) {
    ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
    traceMsg(ctx, "onInitThread failed ret=0x%X  0x%X (%s)", u(initResult), u(GetCurrentThreadId()), name.chars());
    result = initResult;
  }
  if (!run.claim(RunState::kStarted)) {
    // Given up by the creator: wait until it is done with the start, then only clean up.
    WaitForSingleObject(run.creatorDone.get(), INFINITE);
    return StartOutcome::givenUp;
  }
  SetEvent(run.startEvent.get());
  return initResult != 0 ? StartOutcome::initFailed : StartOutcome::started;
}

// threadProc for a worker, the message loop for a message thread.
DWORD CCoThread::runBody(DWORD flags, const String& name) {
  TraceCtx ctx(kThreadSource, "CCoThread::internalThreadProc");
  if (flags & CO_THREAD_WORKER) {
    RTMMTraceScope rtmm("0", (name + ":threadProc").chars());
    try {
      return threadProc();
    } catch (...) {
      reportDiagnostics();
      ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
      traceMsg(ctx, "caught exception calling threadProc 0x%X (%s)", u(GetCurrentThreadId()), name.chars());
      return CO_THREAD_EXIT_FAILURE;
    }
  }
  if (flags & CO_THREAD_MESSAGE) {
    MSG msg{};
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    return 0;
  }
  ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
  traceMsg(ctx, "invalid thread flags 0x%X (%s)", u(flags), name.chars());
  return 0;
}

// No more posts; onDeinitThread (which drains what is still queued), then the window goes and
// the run state says the thread is done.
DWORD CCoThread::endInThread(const String& name, DWORD result) {
  TraceCtx ctx(kThreadSource, "CCoThread::internalThreadProc");
  publishWindow(nullptr);
  try {
    const DWORD deinit = onDeinitThread();
    if (deinit != 0) {
      ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
      traceMsg(ctx, "error calling onDeinitThread 0x%X (%s)", u(deinit), name.chars());
      if (result == 0) result = deinit;
    }
  } catch (...) {
    reportDiagnostics();
    if (result == 0) result = CO_THREAD_EXIT_FAILURE;
    ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
    traceMsg(ctx, "caught exception calling onDeinitThread  0x%X (%s)", u(GetCurrentThreadId()), name.chars());
  }
  if (!DestroyWindow()) {
    ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
    traceMsg(ctx, "error calling destroyThreadWindwo");
  }
  setRunState(false);
  ctx.setLevelAndLine(TRACE_NOTE, __LINE__);
  traceMsg(ctx, "thread finished 0x%X (%s)", u(GetCurrentThreadId()), name.chars());
  return result;
}

// A start that failed in the thread: the creator deletes an auto-delete object, unless it gave
// the thread up already, in which case the object is ours to delete.
unsigned CCoThread::failStartInThread(const std::shared_ptr<RunState>& run, std::shared_ptr<CCoThread> spSelf) {
  publishWindow(nullptr);
  if (m_hWnd) DestroyWindow();
  if (run->claim(RunState::kFailed)) {
    setRunState(false);
  } else {
    WaitForSingleObject(run->creatorDone.get(), INFINITE);
    setRunState(false);
    if (run->flags & CO_THREAD_AUTODELETE) delete this;
  }
  SetEvent(run->exited.get());
  spSelf.reset();
  return CO_THREAD_EXIT_FAILURE;
}

// ---- thread: ending it and waiting for it ----

bool CCoThread::terminateThread(DWORD dwTimeOut) {
  if (isCurrentThread()) {
    TraceCtx ctx(kThreadSource, "CCoThread::terminateThread");
    ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
    traceMsg(ctx, "do not call terminateThread inside the thread 0x%X (%s)", u(getThreadId()),
             getThreadName().chars());
    return false;
  }
  internalTerminateThread(dwTimeOut);
  return !isRunning();
}

void CCoThread::internalTerminateThread(DWORD dwTimeOut) {
  if (!isRunning()) return;
  if (InterlockedIncrement(&m_lTerminating) == 1) {
    TraceCtx ctx(kThreadSource, "CCoThread::internalTerminateThread");
    bool release = true;
    if (isOwnThread()) {
      ctx.setLevelAndLine(TRACE_NOTE, __LINE__);
      traceMsg(ctx, "finish thread called inside the thread 0x%X (%s)", u(getThreadId()), getThreadName().chars());
    } else {
      if (const HANDLE stop = getStopEvent()) SetEvent(stop);
      if (m_dwFlags.load() & CO_THREAD_MESSAGE) PostThreadMessageA(getThreadId(), WM_QUIT, 0, 0);
      if (waitForThread(dwTimeOut) != 0) {
        ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
        traceMsg(ctx, "timeout while waiting for thread finishing 0x%X (%s) -> terminating", u(getThreadId()),
                 getThreadName().chars());
        const HANDLE hThread = getThreadHandle();
        release = !hThread || detachGivenUpThread(hThread);
      }
    }
    if (release) releaseThreadResources();
  }
  InterlockedDecrement(&m_lTerminating);
}

bool CCoThread::isRunning() { return waitForThread(0) == WAIT_TIMEOUT; }

DWORD CCoThread::waitForThread(DWORD dwTimeOut) {
  SharedHandle thread, runEvent;  // kept open for the wait
  {
    std::lock_guard lock(m_stateMutex);
    thread = m_spThread;
    runEvent = m_spRunEvent;
  }
  HANDLE handles[2];
  DWORD count = 0;
  if (thread) handles[count++] = thread->get();
  if (runEvent) handles[count++] = runEvent->get();
  if (count == 0) return WAIT_OBJECT_0;
  const DWORD w = waitServingCalls(count, handles, true, dwTimeOut);
  return w == WAIT_OBJECT_0 ? 0 : w;
}

DWORD CCoThread::waitServingCalls(DWORD count, const HANDLE* handles, bool all, DWORD dwTimeOut) {
  if (dwTimeOut == 0) return WaitForMultipleObjects(count, handles, all ? TRUE : FALSE, 0);  // a poll serves nothing
  DWORD index = 0;
  const HRESULT hr = CoWaitForMultipleHandles(all ? COWAIT_WAITALL : 0, dwTimeOut, count,
                                              const_cast<LPHANDLE>(handles), &index);
  if (hr == S_OK) return WAIT_OBJECT_0 + index;
  return hr == RPC_S_CALLPENDING ? WAIT_TIMEOUT : WAIT_FAILED;
}

bool CCoThread::isCurrentThread() const { return m_dwThreadId.load() == GetCurrentThreadId(); }

void CCoThread::setRunState(bool bRunning) {
  SharedHandle runEvent;
  {
    std::lock_guard lock(m_stateMutex);
    runEvent = m_spRunEvent;
  }
  if (!runEvent) return;
  if (bRunning) {
    ResetEvent(runEvent->get());
  } else {
    // The id goes first: whoever sees the event set finds the thread gone.
    m_dwThreadId = 0;
    SetEvent(runEvent->get());
  }
}

bool CCoThread::checkFlags(DWORD dwFlags) {
  if (dwFlags != 0) return true;
  TraceCtx ctx(kThreadSource, "CCoThread::checkFlags");
  ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
  traceMsg(ctx, "choose either worker- or message- thread (%s)", getThreadName().chars());
  return false;
}

void CCoThread::releaseThreadResources() {
  if (isRunning() && InterlockedCompareExchange(&m_lTerminating, 0, 0) == 0) return;
  {
    CCoSynchronize lock(getSharedLock());
    if (m_pClient) m_pClient->setThread(nullptr);
    m_pClient = nullptr;
  }
  setHandles(nullptr, nullptr, nullptr);
  m_spRun.reset();
  m_dwThreadId = 0;
  m_dwFlags = 0;
  if (CCoThreadLockBlock* block = m_pSharedLock.exchange(nullptr)) block->release();
}

void CCoThread::detachClient() {
  CCoSynchronize lock(getSharedLock());
  m_pClient = nullptr;
}

CCoThreadClient* CCoThread::getClientPtr() {
  LPCRITICAL_SECTION cs = getSharedLock();
  if (cs && cs->OwningThread.load() != GetCurrentThreadId()) {
    TraceCtx ctx(kThreadSource, "CCoThread::getClientPtr");
    ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
    traceMsg(ctx, "error client-ptr not locked for thread 0x%X (%s)", u(GetCurrentThreadId()),
             getThreadName().chars());
    return nullptr;
  }
  return m_pClient;
}

LPCRITICAL_SECTION CCoThread::getSharedLock() const {
  CCoThreadLockBlock* block = m_pSharedLock.load();
  return block ? &block->cs : nullptr;
}

DWORD CCoThread::getThreadStartTimeOut() {
  DWORD cached = g_threadStartTimeOut.load();
  if (cached != 0) return cached;
  const DWORD setting = getCreateThreadTimeOut();
  cached = setting != 0 ? setting : CO_THREAD_DEFAULT_START_TIMEOUT;
  g_threadStartTimeOut.store(cached);
  return cached;
}

void CCoThread::resetThreadStartTimeOut() { g_threadStartTimeOut.store(0); }

LONG CCoThread::liveThreadCount() {
  LiveThreads& live = liveThreads();
  std::lock_guard lock(live.mutex);
  return live.count;
}

bool CCoThread::waitForLiveThreads(DWORD dwTimeOut) {
  LiveThreads& live = liveThreads();
  const LONG own = t_inComponentThread ? 1 : 0;
  std::unique_lock lock(live.mutex);
  const auto done = [&live, own] { return live.count <= own; };
  if (dwTimeOut == INFINITE) {
    live.changed.wait(lock, done);
    return true;
  }
  return live.changed.wait_for(lock, std::chrono::milliseconds(dwTimeOut), done);
}
