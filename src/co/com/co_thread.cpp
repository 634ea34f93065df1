#include "co/com/co_thread.h"

#include <cstring>

#include "co/co_lock.h"
#include "co/com/co_coinit.h"
#include "co/settings/cached_settings.h"
#include "co/settings/rtmm.h"
#include "co/trace/diagnostics.h"
#include "co/trace/module_loader.h"
#include "co/trace/trace.h"
#include "platform/thread.h"
#include "platform/wintime.h"

namespace {

constexpr const char* kSource = "co/co_thread";
constexpr const char* kPlatformContextLibrary = "j6cputax.dll";

std::atomic<DWORD> g_threadStartTimeOut{0};

unsigned u(DWORD v) { return static_cast<unsigned>(v); }

void closeAndClear(HANDLE& h) {
  if (h) {
    CloseHandle(h);
    h = nullptr;
  }
}

}  // namespace

// What the creator and the thread of one start share. It outlives both sides' use of it, so a
// thread given up after the start time-out never reaches into a freed object.
struct CCoThread::RunState {
  enum Phase : int { kStarting = 0, kStarted = 1, kGivenUp = 2, kFailed = 3 };

  HANDLE hStartEvent = nullptr;   // set by the thread once it has started
  HANDLE hCreatorDone = nullptr;  // set by the creator when it no longer touches the object
  HANDLE hExited = nullptr;       // set by the thread when it no longer touches the object
  std::atomic<int> phase{kStarting};
  std::atomic<DWORD> threadId{0};

  RunState()
      : hStartEvent(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
        hCreatorDone(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
        hExited(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
  ~RunState() {
    closeAndClear(hStartEvent);
    closeAndClear(hCreatorDone);
    closeAndClear(hExited);
  }
  RunState(const RunState&) = delete;
  RunState& operator=(const RunState&) = delete;
  bool valid() const { return hStartEvent && hCreatorDone && hExited; }

  // The thread's claim of the start's outcome; false when the creator gave it up first.
  bool claim(Phase outcome) {
    int expected = kStarting;
    return phase.compare_exchange_strong(expected, outcome);
  }
};

namespace {

struct ThreadArg {
  CCoThread* self;
  std::shared_ptr<void> run;  // the RunState, typed in the thread procedure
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

template <class Fn>
Fn platformFunction(const char* name) {
  // One binding per entry point, made on first use; the library stays loaded.
  if (std::strcmp(name, "J6P_GetPlatformContextOfCurrentThread") == 0) {
    static const CCoDllFunction fn(kPlatformContextLibrary, "J6P_GetPlatformContextOfCurrentThread");
    return fn.get<Fn>();
  }
  if (std::strcmp(name, "J6P_AttachCurrentThreadToPlatformContext") == 0) {
    static const CCoDllFunction fn(kPlatformContextLibrary, "J6P_AttachCurrentThreadToPlatformContext");
    return fn.get<Fn>();
  }
  static const CCoDllFunction fn(kPlatformContextLibrary, "J6P_DetachCurrentThreadFromPlatformContext");
  return fn.get<Fn>();
}

}  // namespace

bool PlatformContextHelper::getPlatformContextForCurrentThread(BYTE* context) {
  TraceCtx ctx(kSource, "PlatformContextHelper::getPlatformContextForCurrentThread");
  auto fn = platformFunction<PFN_J6P_GetPlatformContextOfCurrentThread>("J6P_GetPlatformContextOfCurrentThread");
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
  TraceCtx ctx(kSource, "PlatformContextHelper::attachToPlatformContext");
  auto fn = platformFunction<PFN_J6P_AttachCurrentThreadToPlatformContext>("J6P_AttachCurrentThreadToPlatformContext");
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
  TraceCtx ctx(kSource, "PlatformContextHelper::detachFromPlatformContext");
  auto fn =
      platformFunction<PFN_J6P_DetachCurrentThreadFromPlatformContext>("J6P_DetachCurrentThreadFromPlatformContext");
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
    TraceCtx ctx(kSource, "CCoThreadWindow::onCoThreadWndMessage");
    ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
    traceMsg(ctx, "caught any unhandled exception");
    bHandled = TRUE;
  }
  return 0;
}

bool CCoThreadWindow::postThreadMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  TraceCtx ctx(kSource, "CCoThreadWindow::postThreadMessage");
  if (!IsWindow()) {
    ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
    traceMsg(ctx, "thread window not exists");
    return false;
  }
  if (!PostMessageA(m_hWnd, msg, wParam, lParam)) {
    ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
    traceLastWin32Error(ctx, "failed to call PostMessage");
    return false;
  }
  return true;
}

// ---- client ----

CCoThreadClient::CCoThreadClient() : m_pSharedLock(CCoThreadLockBlock::create()) {}

CCoThreadClient::~CCoThreadClient() {
  try {
    {
      CCoSynchronize lock(getSharedLock());
      if (m_pThread) m_pThread->detachClient();
      m_pThread = nullptr;
    }
    m_pSharedLock->release();
    m_pSharedLock = nullptr;
  } catch (...) {
    reportDiagnostics();
    TraceCtx ctx(kSource, "CCoThreadClient::~CCoThreadClient");
    ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
    traceMsg(ctx, "caught any unhandled exception");
  }
}

void CCoThreadClient::setThread(CCoThread* pThread) {
  CCoSynchronize lock(getSharedLock());
  m_pThread = pThread;
}

CCoThread* CCoThreadClient::getThreadPtr() {
  LPCRITICAL_SECTION cs = getSharedLock();
  if (cs && cs->OwningThread.load() != GetCurrentThreadId()) {
    TraceCtx ctx(kSource, "CCoThreadClient::getThreadPtr");
    ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
    traceMsg(ctx, "error thread-ptr not locked for thread 0x%X", u(GetCurrentThreadId()));
    return nullptr;
  }
  return m_pThread;
}

// ---- thread ----

CCoThread::CCoThread() {
  TraceCtx ctx(kSource, "CCoThread::CCoThread");
  ctx.setLevelAndLine(TRACE_CTORDTOR, __LINE__);
  traceMsg(ctx, "CTOR: CCoThread");
}

CCoThread::~CCoThread() {
  TraceCtx ctx(kSource, "CCoThread::~CCoThread");
  ctx.setLevelAndLine(TRACE_CTORDTOR, __LINE__);
  traceMsg(ctx, "DTOR: CCoThread");
  try {
    internalTerminateThread(INFINITE);
    releaseThreadResources();
  } catch (...) {
    reportDiagnostics();
    ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
    traceMsg(ctx, "caught any unhandled exception");
  }
  // Threads given up after a time-out may still be inside this object: wait until they left.
  for (const auto& run : m_strays) {
    if (run->threadId.load() != GetCurrentThreadId()) WaitForSingleObject(run->hExited, INFINITE);
  }
  setSelfReference(nullptr);
  m_hWnd = nullptr;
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

bool CCoThread::startThread(CCoThreadClient* pClient, DWORD dwFlags) {
  return createThread(pClient, dwFlags & CO_THREAD_PUBLIC_MASK);
}

bool CCoThread::startThread(const std::shared_ptr<CCoThread>& spSelf, CCoThreadClient* pClient, DWORD dwFlags) {
  return createThread(spSelf, pClient, dwFlags & CO_THREAD_PUBLIC_MASK);
}

bool CCoThread::createThread(const std::shared_ptr<CCoThread>& spSelf, CCoThreadClient* pClient, DWORD dwFlags) {
  TraceCtx ctx(kSource, "CCoThread::createThread");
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
  TraceCtx ctx(kSource, "CCoThread::createThread");
  const bool resume = (dwFlags & CO_THREAD_RESUME) != 0;

  if (!resume) {
    if (isRunning()) {
      ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
      traceMsg(ctx, "thread is already running 0x%X (%s)", u(getThreadId()), name.chars());
      return false;
    }
    releaseThreadResources();
    m_pSharedLock = pClient ? pClient->getLockBlock() : nullptr;
    if (m_pSharedLock) m_pSharedLock->addRef();
  }

  bool ok = false;
  std::shared_ptr<RunState> run;
  bool givenUp = false;
  if (resume || checkFlags(dwFlags)) {
    if (!resume) {
      m_dwFlags = dwFlags & CO_THREAD_PUBLIC_MASK;
      {
        CCoSynchronize lock(getSharedLock());
        m_pClient = pClient;
        if (pClient) pClient->setThread(this);
      }
      m_hStopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    }
    if (!resume && (dwFlags & CO_THREAD_DEFERRED)) {
      m_hRunEvent = CreateEventA(nullptr, TRUE, TRUE, nullptr);
      m_dwThreadId = 0;
      ok = m_hRunEvent != nullptr;
    } else if (getEnvironmentPlatform() != 0 && !PlatformContextHelper::getPlatformContextForCurrentThread(m_platformContext)) {
      ok = false;
    } else {
      const bool autoDelete = (m_dwFlags & CO_THREAD_AUTODELETE) != 0;
      try {
        run = std::make_shared<RunState>();
      } catch (...) {
        run.reset();
      }
      if (run && run->valid()) {
        m_spRun = run;
        auto* arg = new ThreadArg{this, run};
        unsigned tid = 0;
        // Suspended until the handle is stored: the thread may use (and with
        // CO_THREAD_AUTODELETE delete) the object as soon as it runs.
        const std::uintptr_t h = _beginthreadex(nullptr, 0, &CCoThread::internalThreadProc, arg, CREATE_SUSPENDED, &tid);
        if (!h) {
          delete arg;
          ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
          traceMsg(ctx, "error _beginthreadex (%s)", name.chars());
        } else {
          HANDLE hThread = reinterpret_cast<HANDLE>(h);
          m_hThread = hThread;
          m_dwThreadId = tid;
          run->threadId = tid;
          ctx.setLevelAndLine(TRACE_NOTE, __LINE__);
          traceMsg(ctx, "thread created 0x%X (%s)", u(tid), name.chars());
          ResumeThread(hThread);
          const DWORD timeOut = getThreadStartTimeOut();
          // Also ends when the thread returns during its start: waiting longer is pointless.
          const HANDLE waits[2] = {run->hStartEvent, hThread};
          const DWORD w = WaitForMultipleObjects(2, waits, FALSE, timeOut);
          if (w != WAIT_OBJECT_0 && w != WAIT_OBJECT_0 + 1) {
            int expected = RunState::kStarting;  // the thread may have claimed its start just now
            run->phase.compare_exchange_strong(expected, RunState::kGivenUp);
          }
          const int phase = run->phase.load();
          if (phase == RunState::kStarted) {
            ctx.setLevelAndLine(TRACE_NOTE, __LINE__);
            traceMsg(ctx, "thread is running 0x%X (%s)", u(tid), name.chars());
            SetEvent(run->hCreatorDone);
            if (autoDelete) return true;  // the object is the thread's now
            ok = true;
          } else if (phase == RunState::kGivenUp) {
            ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
            traceMsg(ctx, "timeout (%u ms) for starting thread 0x%X (%s) -> terminating", u(timeOut), u(tid),
                     name.chars());
            TerminateThread(hThread, 1);
            closeAndClear(m_hThread);
            givenUp = true;
          } else {
            // The thread failed during its start and is returning (or has returned).
            WaitForSingleObject(hThread, INFINITE);
            DWORD exitCode = 0;
            GetExitCodeThread(hThread, &exitCode);
            ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
            traceMsg(ctx, "thread 0x%X (%s) ended during its start, exit code 0x%X", u(tid), name.chars(), u(exitCode));
            closeAndClear(m_hThread);
          }
        }
      }
    }
  }
  if (!ok) {
    const bool autoDelete = (m_dwFlags & CO_THREAD_AUTODELETE) != 0 || (dwFlags & CO_THREAD_AUTODELETE) != 0;
    if (givenUp && !autoDelete) m_strays.push_back(run);
    releaseThreadResources();
    if (run) SetEvent(run->hCreatorDone);
    // A given-up thread owns an auto-delete object from here and deletes it when it ends.
    if (autoDelete && !givenUp) delete this;
  }
  return ok;
}

unsigned CCoThread::internalThreadProc(void* pArg) {
  std::unique_ptr<ThreadArg> arg(static_cast<ThreadArg*>(pArg));
  CoInit coInit;
  CSmartPlatformContext platformContext;
  CCoThread* self = arg ? arg->self : nullptr;
  if (!self) {
    TraceCtx ctx(kSource, "CCoThread::internalThreadProc");
    ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
    traceMsg(ctx, "invalid parameter 0x%X", u(GetCurrentThreadId()));
    return CO_THREAD_EXIT_FAILURE;
  }
  std::shared_ptr<RunState> run = std::static_pointer_cast<RunState>(arg->run);
  arg.reset();
  // The procedure proper; coInit and platformContext end after it, in reverse order.
  return self->runThread(run, coInit, platformContext);
}

unsigned CCoThread::runThread(const std::shared_ptr<RunState>& run, CoInit& coInit,
                              CSmartPlatformContext& platformContext) {
  TraceCtx ctx(kSource, "CCoThread::internalThreadProc");
  CCoThread* self = this;
  // Fixed before the thread was created; later changes by the creator do not concern us.
  const DWORD flags = m_dwFlags;
  const bool autoDelete = (flags & CO_THREAD_AUTODELETE) != 0;
  const DWORD tid = GetCurrentThreadId();
  String name("???");
  std::shared_ptr<CCoThread> spSelf;
  DWORD result = 0;
  bool givenUp = false;
  bool initFailed = false;

  // Leaves the object: from here the creator may delete it, or a given-up thread's last owner.
  auto leave = [&] {
    SetEvent(run->hExited);
    spSelf.reset();
  };
  // A start that failed in the thread: the creator deletes an auto-delete object, unless it
  // gave the thread up already, in which case the object is ours to delete.
  auto failStart = [&] {
    if (!run->claim(RunState::kFailed)) {
      WaitForSingleObject(run->hCreatorDone, INFINITE);
      if (autoDelete) {
        self->setRunState(false);
        delete self;
        self = nullptr;
      }
    } else if (self) {
      self->setRunState(false);
    }
    leave();
    return CO_THREAD_EXIT_FAILURE;
  };

  try {
    platformContext.assign(m_platformContext);
    spSelf = takeSelfReference();
    coInit.initApartment(flags);
    name = getThreadName();
    MSG msg{};
    PeekMessageA(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    const String title = "CCoThreadWindow(" + name + ")";
    if (!createThreadWindow(title.chars())) {
      ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
      traceMsg(ctx, "error creating thread window for thread \"%s\"", name.chars());
      return failStart();
    }
    DWORD initResult = 0;
    try {
      initResult = onInitThread();
    } catch (...) {
      reportDiagnostics();
      initResult = CO_THREAD_EXIT_FAILURE;
      ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
      traceMsg(ctx, "caught exception calling onInitThread 0x%X (%s)", u(tid), name.chars());
    }
    if (initResult != 0) {
      ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
      traceMsg(ctx, "onInitThread failed ret=0x%X  0x%X (%s)", u(initResult), u(tid), name.chars());
      result = initResult;
      initFailed = true;
    }
    if (run->claim(RunState::kStarted)) {
      SetEvent(run->hStartEvent);
    } else {
      // Given up by the creator: wait until it is done with the object, then only clean up.
      givenUp = true;
      WaitForSingleObject(run->hCreatorDone, INFINITE);
    }
  } catch (...) {
    reportDiagnostics();
    ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
    traceMsg(ctx, "caught exception during thread startup 0x%X (%s)", u(tid), name.chars());
    return failStart();
  }

  if (!initFailed && !givenUp) {
    if (flags & CO_THREAD_WORKER) {
      RTMMTraceScope rtmm("0", (name + ":threadProc").chars());
      try {
        result = threadProc();
      } catch (...) {
        reportDiagnostics();
        result = CO_THREAD_EXIT_FAILURE;
        ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
        traceMsg(ctx, "caught exception calling threadProc 0x%X (%s)", u(tid), name.chars());
      }
    } else if (flags & CO_THREAD_MESSAGE) {
      MSG msg{};
      while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
      }
    } else {
      ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
      traceMsg(ctx, "invalid thread flags 0x%X (%s)", u(flags), name.chars());
    }
  }

  try {
    const DWORD deinit = onDeinitThread();
    if (deinit != 0) {
      ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
      traceMsg(ctx, "error calling onDeinitThread 0x%X (%s)", u(deinit), name.chars());
      if (result == 0) result = deinit;
    }
    if (!DestroyWindow()) {
      ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
      traceMsg(ctx, "error calling destroyThreadWindwo");
    }
  } catch (...) {
    reportDiagnostics();
    if (result == 0) result = CO_THREAD_EXIT_FAILURE;
    ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
    traceMsg(ctx, "caught exception calling onDeinitThread  0x%X (%s)", u(tid), name.chars());
  }

  try {
    setRunState(false);
    if (autoDelete) {
      self = nullptr;
      delete this;
    }
  } catch (...) {
    reportDiagnostics();
    if (result == 0) result = CO_THREAD_EXIT_FAILURE;
    ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
    traceMsg(ctx, "caught exception during cleanup 0x%X (%s)", u(tid), name.chars());
  }

  ctx.setLevelAndLine(TRACE_NOTE, __LINE__);
  traceMsg(ctx, "thread finished 0x%X (%s)", u(tid), name.chars());
  leave();  // may destroy the object (the last reference of the shared-pointer form)
  return result;
}

bool CCoThread::terminateThread(DWORD dwTimeOut) {
  if (isCurrentThread()) {
    TraceCtx ctx(kSource, "CCoThread::terminateThread");
    ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
    traceMsg(ctx, "do not call terminateThread inside the thread 0x%X (%s)", u(getThreadId()),
             getThreadName().chars());
    return false;
  }
  internalTerminateThread(dwTimeOut);
  return true;
}

void CCoThread::internalTerminateThread(DWORD dwTimeOut) {
  if (!isRunning()) return;
  if (InterlockedIncrement(&m_lTerminating) == 1) {
    TraceCtx ctx(kSource, "CCoThread::internalTerminateThread");
    if (isCurrentThread()) {
      ctx.setLevelAndLine(TRACE_NOTE, __LINE__);
      traceMsg(ctx, "finish thread called inside the thread 0x%X (%s)", u(getThreadId()), getThreadName().chars());
    } else {
      if (m_hStopEvent) SetEvent(m_hStopEvent);
      if (m_dwFlags & CO_THREAD_MESSAGE) PostThreadMessageA(getThreadId(), WM_QUIT, 0, 0);
      if (waitForThread(dwTimeOut) != 0) {
        ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
        traceMsg(ctx, "timeout while waiting for thread finishing 0x%X (%s) -> terminating", u(getThreadId()),
                 getThreadName().chars());
        if (m_hThread) {
          TerminateThread(m_hThread, 1);
          // The given-up thread runs on in this object until it returns by itself.
          if (m_spRun && !(m_dwFlags & CO_THREAD_AUTODELETE)) m_strays.push_back(m_spRun);
        }
      }
    }
    releaseThreadResources();
  }
  InterlockedDecrement(&m_lTerminating);
}

bool CCoThread::isRunning() { return waitForThread(0) == WAIT_TIMEOUT; }

DWORD CCoThread::waitForThread(DWORD dwTimeOut) {
  HANDLE handles[2];
  DWORD count = 0;
  if (m_hThread) handles[count++] = m_hThread;
  if (m_hRunEvent) handles[count++] = m_hRunEvent;
  if (count == 0) return WAIT_OBJECT_0;
  const DWORD w = WaitForMultipleObjects(count, handles, TRUE, dwTimeOut);
  return w == WAIT_OBJECT_0 ? 0 : w;
}

bool CCoThread::isCurrentThread() const { return m_dwThreadId.load() == GetCurrentThreadId(); }

void CCoThread::setRunState(bool bRunning) {
  if (!m_hRunEvent) return;
  if (bRunning) {
    ResetEvent(m_hRunEvent);
  } else {
    SetEvent(m_hRunEvent);
    m_dwThreadId = 0;
  }
}

bool CCoThread::checkFlags(DWORD dwFlags) {
  if (dwFlags != 0) return true;
  TraceCtx ctx(kSource, "CCoThread::checkFlags");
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
  closeAndClear(m_hThread);
  closeAndClear(m_hRunEvent);
  closeAndClear(m_hStopEvent);
  m_dwThreadId = 0;
  m_dwFlags = 0;
  if (m_pSharedLock) {
    m_pSharedLock->release();
    m_pSharedLock = nullptr;
  }
}

void CCoThread::detachClient() {
  CCoSynchronize lock(getSharedLock());
  m_pClient = nullptr;
}

CCoThreadClient* CCoThread::getClientPtr() {
  LPCRITICAL_SECTION cs = getSharedLock();
  if (cs && cs->OwningThread.load() != GetCurrentThreadId()) {
    TraceCtx ctx(kSource, "CCoThread::getClientPtr");
    ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
    traceMsg(ctx, "error client-ptr not locked for thread 0x%X (%s)", u(GetCurrentThreadId()),
             getThreadName().chars());
    return nullptr;
  }
  return m_pClient;
}

LPCRITICAL_SECTION CCoThread::getSharedLock() const { return m_pSharedLock ? &m_pSharedLock->cs : nullptr; }

DWORD CCoThread::getThreadStartTimeOut() {
  DWORD cached = g_threadStartTimeOut.load();
  if (cached != 0) return cached;
  const DWORD setting = getCreateThreadTimeOut();
  cached = setting != 0 ? setting : CO_THREAD_DEFAULT_START_TIMEOUT;
  g_threadStartTimeOut.store(cached);
  return cached;
}

void CCoThread::resetThreadStartTimeOut() { g_threadStartTimeOut.store(0); }
