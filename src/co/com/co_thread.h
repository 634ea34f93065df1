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
// when it ends (and a failed start deletes it). A thread given up after a start time-out keeps
// running until it returns by itself (platform/thread.h): its object is kept for it (the
// self-reference, or the thread's own deletion for CO_THREAD_AUTODELETE), and the destructor
// of a creator-owned object waits until such a thread has left it.
//
// Clients (CCoThreadClient) talk to a thread from other threads; the two pointers between them
// are guarded by a shared lock block. Lock it with CCoSynchronize(getSharedLock()) around
// getThreadPtr / getClientPtr and the use of the pointer.
//
// Threads: the creator's thread runs createThread, terminateThread and the destructor; the new
// thread runs the thread procedure and every virtual operation but the destructor; onMessage
// runs in the thread for messages any thread posts. postThreadMessage, isRunning and
// waitForThread may be called from any thread while the object lives.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "base/str/string.h"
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
  bool postThreadMessage(UINT msg, WPARAM wParam, LPARAM lParam);

 protected:
  // Calls onMessage inside a catch-all; an exception counts as handled. Result always 0.
  LRESULT onCoThreadWndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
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
  // In the thread before it ends; 0 means success.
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

  // Sets the stop event, posts WM_QUIT to a message thread, waits up to dwTimeOut ms (INFINITE
  // allowed) and gives the thread up after that. From inside the thread: false, nothing done.
  bool terminateThread(DWORD dwTimeOut);

  bool isRunning();
  // WAIT_OBJECT_0 when there is neither thread nor run event, 0 when the wait was satisfied,
  // else the wait's result.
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

  // The stop event (set when the thread is asked to end); null when not started.
  HANDLE getStopEvent() const { return m_hStopEvent; }
  DWORD getThreadId() const { return m_dwThreadId.load(); }
  DWORD getFlags() const { return m_dwFlags; }
  // The thread's handle (owned by the object); null when no thread was created.
  HANDLE getThreadHandle() const { return m_hThread; }

  // "CreateThreadTimeOut" in ms, 3000 when 0 or missing; cached for the process.
  static DWORD getThreadStartTimeOut();
  // Forgets the cached time-out. For tests only.
  static void resetThreadStartTimeOut();

  // A tool object (the symbol checker's external compiler) for the calling thread: from the
  // host's object cache when it has one for this thread, else created from the class that the
  // installation names for toolID, and cached. 0 when *ppUnk was filled; 0xFFFF or the host's
  // result code otherwise.
  static DWORD getToolForCurrentApartment(GUID toolID, IUnknown* pInstallation, IUnknown* pObjectCache,
                                          CComPtr<IUnknown>* ppUnk);

 protected:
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

  static unsigned internalThreadProc(void* pArg);
  unsigned runThread(const std::shared_ptr<RunState>& run, CoInit& coInit, CSmartPlatformContext& platformContext);
  std::shared_ptr<CCoThread> takeSelfReference();
  void setSelfReference(std::shared_ptr<CCoThread> sp);

  CCoThreadLockBlock* m_pSharedLock = nullptr;
  std::shared_ptr<CCoThread> m_spSelf;
  std::mutex m_selfMutex;  // guards m_spSelf: the creator and the thread both change it
  CCoThreadClient* m_pClient = nullptr;
  HANDLE m_hThread = nullptr;
  HANDLE m_hRunEvent = nullptr;
  HANDLE m_hStopEvent = nullptr;
  std::atomic<DWORD> m_dwThreadId{0};
  DWORD m_dwFlags = 0;
  LONG volatile m_lTerminating = 0;
  BYTE m_platformContext[J6P_CONTEXT_BYTES] = {};
  std::shared_ptr<RunState> m_spRun;                  // the current run's shared state
  std::vector<std::shared_ptr<RunState>> m_strays;    // given-up runs that may still use us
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

 private:
  CCoThread* m_pThread = nullptr;
  CCoThreadLockBlock* m_pSharedLock = nullptr;
};
