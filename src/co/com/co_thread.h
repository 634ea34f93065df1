// Threads with hidden windows. Every thread the system starts is a CCoThread: an object that
// owns one thread and a hidden window created in that thread, so that other threads hand it
// work by posting window messages (WM_USER + n, through postThreadMessage, handled in
// onMessage). A worker (CO_THREAD_WORKER) runs threadProc once; a message thread
// (CO_THREAD_MESSAGE) runs a message loop until WM_QUIT. The creator (createThread /
// startThread) waits until the new thread has entered its apartment (CoInit), attached to the
// host's platform context, made its window and run onInitThread; a thread that does not get
// there within getThreadStartTimeOut() is given up with TerminateThread and the start fails.
//
// Ownership: the creator owns the object; or, through the shared-pointer form of createThread,
// shares it with the running thread (the self-reference), so the object lives at least until
// its thread procedure ends; or, with CO_THREAD_AUTODELETE, the thread owns it and deletes it
// when it ends (and a failed start deletes it).
//
// Giving up (docs/platform/threads-and-messages.md): a thread that misses the start time-out or
// the time-out of terminateThread is given up (TerminateThread) only when the thread keeps its
// object alive itself: auto-delete and self-referenced objects. They are detached: the thread
// runs on until it returns by itself and the object is free for the creator to drop. A
// creator-owned object is never detached: after such a time-out the start fails (or
// terminateThread returns false) but the object keeps its thread, isRunning stays true, and
// the thread, told to stop, skips its work. The creator ends it before deleting the object.
//
// Destruction contract: a class derived from CCoThread calls stopThread() first in its
// destructor, and a creator that owns the object ends its thread (terminateThread(INFINITE)
// or waitForThread) before deleting it. ~CCoThread waits for the thread as a last resort only:
// by then the derived parts that the thread may still use are gone.
//
// Clients (CCoThreadClient) talk to a thread from other threads; the two pointers between them
// are guarded by a shared lock block. Lock it with CCoSynchronize(getSharedLock()) around
// getThreadPtr / getClientPtr and the use of the pointer.
//
// Threads: the creator's thread runs createThread, terminateThread and the destructor; the new
// thread runs the thread procedure and every virtual operation but the destructor; onMessage
// runs in the thread for messages any thread posts. postThreadMessage, isRunning and
// waitForThread may be called from any thread while the object lives. Waits of the creator
// that the thread may call back into (the start wait, waitForThread, terminateThread) serve the
// calls into the waiting thread's single-threaded apartment.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <utility>
#include <vector>

#include "base/str/string.h"
#include "co/com/co_handle.h"
#include "platform/atlwin.h"
#include "platform/com_ptr.h"
#include "platform/guid.h"
#include "platform/makerlibs.h"
#include "platform/sync.h"
#include "platform/types.h"

// Thread flag word.
inline constexpr DWORD CO_THREAD_WORKER = 0x1;
inline constexpr DWORD CO_THREAD_MESSAGE = 0x2;
inline constexpr DWORD CO_THREAD_STA = 0x4;
inline constexpr DWORD CO_THREAD_MTA = 0x8;
inline constexpr DWORD CO_THREAD_AUTODELETE = 0x10000;
// The creator's start wait serves only the calls the new thread makes into the creator's
// apartment; other callers are asked to retry later (CCoThreadWaitFilter). For creators that
// serve calls which start threads: their starts then never nest.
inline constexpr DWORD CO_THREAD_START_SERVES_OWN = 0x20000;
// Internal (cleared by the public start): prepare without a thread, the run event standing for
// it; later create the thread for such a prepared object.
inline constexpr DWORD CO_THREAD_DEFERRED = 0x10000000;
inline constexpr DWORD CO_THREAD_RESUME = 0x20000000;
inline constexpr DWORD CO_THREAD_PUBLIC_MASK = 0x0FFFFFFF;

// Exit code of a thread procedure that caught an exception or could not make its window.
inline constexpr DWORD CO_THREAD_EXIT_FAILURE = 0xAFFE;
// Start time-out when "CreateThreadTimeOut" is 0 or missing, milliseconds.
inline constexpr DWORD CO_THREAD_DEFAULT_START_TIMEOUT = 3000;

// The lock shared by a client and its thread: a critical section and a reference count. The
// last release deletes it.
struct CCoThreadLockBlock {
  CRITICAL_SECTION cs;
  LONG refCount;

  static CCoThreadLockBlock* create();  // count 1
  void addRef();
  void release();
};

// A function of an optional library, loaded once through the current module loader. The
// library is never freed.
class CCoDllFunction {
 public:
  CCoDllFunction(const char* library, const char* function);
  template <class Fn>
  Fn get() const {
    return reinterpret_cast<Fn>(m_proc);
  }

 private:
  const char* m_library;
  const char* m_function;
  HMODULE m_module = nullptr;
  void (*m_proc)() = nullptr;
};

// The host's platform context of threads ("j6cputax.dll"). Works without the library: every
// operation then traces "no function pointer found" and fails.
struct PlatformContextHelper {
  static bool getPlatformContextForCurrentThread(BYTE* context);
  static HRESULT attachToPlatformContext(const BYTE* context);
  static HRESULT detachFromPlatformContext(const BYTE* context);
};

// The platform context of a thread procedure: assigning a context attaches the current thread
// (when the environment platform is on and the context is not all zero); destruction detaches.
class CSmartPlatformContext {
 public:
  CSmartPlatformContext() = default;
  ~CSmartPlatformContext();
  CSmartPlatformContext(const CSmartPlatformContext&) = delete;
  CSmartPlatformContext& operator=(const CSmartPlatformContext&) = delete;
  void assign(const BYTE* context);

 private:
  BYTE m_context[J6P_CONTEXT_BYTES] = {};
  bool m_attached = false;
};

// The hidden window of a thread. Every message it receives goes to onMessage.
class CCoThreadWindow : public CWindowImpl<CCoThreadWindow, CWindow, CWinTraits<0x56000000, 0>> {
 public:
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                            DWORD dwMsgMapID = 0) override;

  // A message of the thread window (number, WPARAM, LPARAM; window, time and point zero);
  // true when handled.
  virtual bool onMessage(const MSG& msg);
  virtual ~CCoThreadWindow() = default;

  // PostMessageA to the thread window; false (traced) when the window is gone or posting fails.
  // Any thread.
  bool postThreadMessage(UINT msg, WPARAM wParam, LPARAM lParam);

 protected:
  // The window that postThreadMessage posts to (m_hWnd belongs to the window's own thread):
  // published once the window exists, withdrawn before the thread ends. Once withdrawn no post
  // is in flight, so what the queue holds then is all that the thread must drain.
  void publishWindow(HWND hWnd);

  // Calls onMessage inside a catch-all; an exception counts as handled. Result always 0.
  LRESULT onCoThreadWndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);

 private:
  std::shared_mutex m_postMutex;  // posts share it; publishing takes it alone
  HWND m_hPostWnd = nullptr;      // guarded by m_postMutex
};

class CCoThreadClient;
class CoInit;

class CCoThread : public CCoThreadWindow {
 public:
  CCoThread();
  ~CCoThread() override;
  CCoThread(const CCoThread&) = delete;
  CCoThread& operator=(const CCoThread&) = delete;

  // Shown in every trace of the thread and in its window title. Default "NoName".
  virtual String getThreadName() const;
  // In the new thread before the creator is released; 0 means success. A nonzero result still
  // releases the creator, and the thread goes straight to onDeinitThread.
  virtual DWORD onInitThread();
  // The body of a worker; its result is the thread's exit code.
  virtual DWORD threadProc();
  // In the thread before it ends; 0 means success. postThreadMessage no longer reaches the
  // window: a thread whose messages own resources takes what is still queued here.
  virtual DWORD onDeinitThread();

  // createThread with the flag word masked by CO_THREAD_PUBLIC_MASK.
  bool startThread(CCoThreadClient* pClient, DWORD dwFlags);
  static bool startThread(const std::shared_ptr<CCoThread>& spSelf, CCoThreadClient* pClient, DWORD dwFlags);

  // The start protocol. False when the start failed; with CO_THREAD_AUTODELETE the object is
  // then gone (and after a successful start the creator must not touch it again).
  bool createThread(CCoThreadClient* pClient, DWORD dwFlags);
  // Shared-pointer form: refuses null, CO_THREAD_AUTODELETE and a running thread; the thread
  // keeps a reference to the object until its procedure ends.
  static bool createThread(const std::shared_ptr<CCoThread>& spSelf, CCoThreadClient* pClient, DWORD dwFlags);

  // Sets the stop event, posts WM_QUIT to a message thread and waits up to dwTimeOut ms
  // (INFINITE allowed). After the time-out an auto-delete or self-referenced object gives its
  // thread up; a creator-owned one keeps it and the result is false. From inside the thread:
  // false, nothing done.
  bool terminateThread(DWORD dwTimeOut);

  bool isRunning();
  // WAIT_OBJECT_0 when there is neither thread nor run event, 0 when the wait was satisfied,
  // else the wait's result. Serves calls into the caller's single-threaded apartment while it
  // waits (not for a time-out of 0).
  DWORD waitForThread(DWORD dwTimeOut);
  bool isCurrentThread() const;
  // Deferred starts only: running resets the run event; not running sets it and clears the id.
  void setRunState(bool bRunning);
  // False only for 0 (traced with the thread's name).
  bool checkFlags(DWORD dwFlags);
  void releaseThreadResources();
  void detachClient();

  // The attached client, for a caller that holds the shared lock (null and traced otherwise).
  CCoThreadClient* getClientPtr();
  // The shared lock block's section, or null without a client.
  LPCRITICAL_SECTION getSharedLock() const;

  // The stop event (set when the thread is asked to end); null when not started. Owned by the
  // object: valid until the thread's resources are released.
  HANDLE getStopEvent() const;
  DWORD getThreadId() const { return m_dwThreadId.load(); }
  DWORD getFlags() const { return m_dwFlags.load(); }
  // The thread's handle (owned by the object, valid as the stop event); null when no thread.
  HANDLE getThreadHandle() const;

  // "CreateThreadTimeOut" in ms, 3000 when 0 or missing; cached for the process.
  static DWORD getThreadStartTimeOut();
  // Forgets the cached time-out. For tests only.
  static void resetThreadStartTimeOut();

  // The component's threads that have not yet returned from their procedure (given-up ones
  // too): nothing of the component may run after its owners are gone, so instances join their
  // threads; and each thread holds the library it runs in until it has left the library's code
  // (PlatformBeginThreadInModule), so the library stays loaded for the rest.
  static LONG liveThreadCount();
  // Until liveThreadCount() is 0 (not counting the calling thread when it is one of them);
  // false when some still run after dwTimeOut ms. A plain wait: it serves no calls.
  static bool waitForLiveThreads(DWORD dwTimeOut);

  // A tool object (the symbol checker's external compiler) for the calling thread: from the
  // host's object cache when it has one for this thread, else created from the class that the
  // installation names for toolID, and cached. 0 when *ppUnk was filled; 0xFFFF or the host's
  // result code otherwise.
  static DWORD getToolForCurrentApartment(GUID toolID, IUnknown* pInstallation, IUnknown* pObjectCache,
                                          CComPtr<IUnknown>* ppUnk);

 protected:
  // The first statement of every derived destructor: ends the thread, waiting without limit,
  // unless called by the thread itself (an auto-delete object deleted by its thread).
  void stopThread();
  // The calling thread is this object's thread (also while it ends).
  bool isOwnThread() const;
  void internalTerminateThread(DWORD dwTimeOut);
  // For a deferred object run without a thread of its own: the caller takes over the
  // self-reference (it keeps the object alive for the run) and stands in as the thread.
  std::shared_ptr<CCoThread> takeOverSelfReference() { return takeSelfReference(); }
  void setThreadIdForRun(DWORD dwThreadId) { m_dwThreadId = dwThreadId; }
  // Makes the thread window in the calling (new) thread; null on failure. Overridable so
  // that tests can make window creation fail.
  virtual HWND createThreadWindow(const char* title);

 private:
  struct RunState;
  enum class StartOutcome { started, initFailed, givenUp, failed };
  enum class LaunchOutcome { running, ownedByThread, keptRunning, givenUp, failed };
  // The handles that other threads may wait on; replaced only under m_stateMutex, and shared
  // so that a waiter keeps them open while another thread releases them.
  using SharedHandle = std::shared_ptr<const CCoHandle>;

  // The creator's side of the start, in order.
  bool prepareStart(CCoThreadClient* pClient, DWORD dwFlags);
  LaunchOutcome launchThread(const String& name);
  void keepHandleForClient(HANDLE hThread, DWORD dwThreadId);
  // Static: an auto-delete object may be gone as soon as its thread has started.
  static DWORD waitForStart(RunState& run, HANDLE hThread);
  LaunchOutcome giveUpStart(const std::shared_ptr<RunState>& run, HANDLE hThread, const String& name);
  // The thread's side, in order.
  static unsigned internalThreadProc(void* pArg);
  unsigned runThread(const std::shared_ptr<RunState>& run, std::shared_ptr<CCoThread> spSelf, CoInit& coInit,
                     CSmartPlatformContext& platformContext);
  StartOutcome startInThread(RunState& run, CoInit& coInit, CSmartPlatformContext& platformContext,
                             const String& name, DWORD& result);
  DWORD runBody(DWORD flags, const String& name);
  DWORD endInThread(const String& name, DWORD result);
  unsigned failStartInThread(const std::shared_ptr<RunState>& run, std::shared_ptr<CCoThread> spSelf);

  // Gives the current run up after a time-out when the thread keeps the object alive itself.
  bool detachGivenUpThread(HANDLE hThread);
  bool hasSelfReference();
  bool hasStrayInside();
  std::shared_ptr<CCoThread> takeSelfReference();
  void setSelfReference(std::shared_ptr<CCoThread> sp);
  void setHandles(SharedHandle thread, SharedHandle runEvent, SharedHandle stopEvent);
  // A wait (WaitForMultipleObjects result) that serves the calls into the caller's STA.
  static DWORD waitServingCalls(DWORD count, const HANDLE* handles, bool all, DWORD dwTimeOut);

  std::atomic<CCoThreadLockBlock*> m_pSharedLock{nullptr};
  std::shared_ptr<CCoThread> m_spSelf;
  std::mutex m_selfMutex;  // guards m_spSelf: the creator and the thread both change it
  CCoThreadClient* m_pClient = nullptr;  // guarded by the shared lock
  mutable std::mutex m_stateMutex;       // guards the three handles
  SharedHandle m_spThread;
  SharedHandle m_spRunEvent;
  SharedHandle m_spStopEvent;
  std::atomic<DWORD> m_dwThreadId{0};
  std::atomic<DWORD> m_dwFlags{0};
  LONG volatile m_lTerminating = 0;
  BYTE m_platformContext[J6P_CONTEXT_BYTES] = {};
  std::shared_ptr<RunState> m_spRun;                  // the current run's shared state (creator side)
  std::vector<std::shared_ptr<RunState>> m_strays;    // given-up runs that may still use us
};

// The join of a thread that owns its object (auto-delete): its handle and id, kept by the
// thread's client or taken over from it by an owner that lets the client go first.
class CCoThreadJoin {
 public:
  CCoThreadJoin() = default;
  CCoThreadJoin(CCoHandle hThread, DWORD dwThreadId) : m_hThread(std::move(hThread)), m_dwThreadId(dwThreadId) {}
  // Until the thread has returned, serving the calls it makes into the caller's
  // single-threaded apartment meanwhile (others retry later, CCoThreadWaitFilter); true also
  // without a thread.
  bool wait(DWORD dwTimeOut) const { return waitFor(m_hThread.get(), m_dwThreadId, dwTimeOut); }
  bool ended() const { return !m_hThread || WaitForSingleObject(m_hThread.get(), 0) == WAIT_OBJECT_0; }
  // The calling thread is the joined one (which must never wait for itself).
  bool isCurrentThread() const;
  // Until hEvent is set or the thread has returned, serving the thread's calls as wait does.
  bool waitForEvent(HANDLE hEvent, DWORD dwTimeOut) const;
  static bool waitFor(HANDLE hThread, DWORD dwThreadId, DWORD dwTimeOut);

  // One of the threads awaited at once: done once event (if any) is set or the thread has returned.
  struct Awaited {
    const CCoThreadJoin* join = nullptr;
    HANDLE event = nullptr;
  };
  // One wait, until each awaited is done or dwTimeOut has passed, serving meanwhile the calls that
  // any of them makes (as wait does): a call of one is not refused while another is awaited.
  // Whether each is done.
  [[nodiscard]] static std::vector<bool> waitForAll(const std::vector<Awaited>& awaited, DWORD dwTimeOut);

 private:
  [[nodiscard]] static bool isDone(const Awaited& awaited);

  CCoHandle m_hThread;
  DWORD m_dwThreadId = 0;
};

// Base of objects that talk to a thread from other threads.
class CCoThreadClient {
 public:
  CCoThreadClient();
  virtual ~CCoThreadClient();
  CCoThreadClient(const CCoThreadClient&) = delete;
  CCoThreadClient& operator=(const CCoThreadClient&) = delete;

  // Stores the thread pointer under the shared lock.
  void setThread(CCoThread* pThread);
  // The thread, for a caller that holds the shared lock (null and traced otherwise).
  CCoThread* getThreadPtr();
  LPCRITICAL_SECTION getSharedLock() const { return m_pSharedLock ? &m_pSharedLock->cs : nullptr; }
  CCoThreadLockBlock* getLockBlock() const { return m_pSharedLock; }

  // The join of the thread last started for this client (kept by the start, under the shared
  // lock), so that the client can join a thread that owns its object (auto-delete).
  void keepThreadJoin(CCoThreadJoin join);
  // CCoThreadJoin::wait for that thread; true also when there is none. The client's owner
  // calls it, never the thread itself.
  bool waitForThreadEnd(DWORD dwTimeOut);
  // CCoThreadJoin::waitForEvent for that thread (the owner's call, as waitForThreadEnd).
  bool waitForThreadEvent(HANDLE hEvent, DWORD dwTimeOut);
  // Hands the join over (the client keeps none), to an owner that lets the client go before
  // the thread has ended.
  CCoThreadJoin takeThreadJoin();

 protected:
  // The thread forgets this client, under the shared lock. A derived client whose thread may
  // reach it through its derived type calls it first in its destructor, so the thread never
  // meets it half destroyed; the base's destructor calls it again (then a no-op).
  void unlinkThread();

 private:
  CCoThread* m_pThread = nullptr;
  CCoThreadJoin m_join;  // guarded by the shared lock
  CCoThreadLockBlock* m_pSharedLock = nullptr;
};
