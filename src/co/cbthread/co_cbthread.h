// Callback threads. A long job runs on a CCoCbThread: a CCoThread that reports to the caller's
// progress callback (held as a cross-apartment cookie) and keeps caller objects alive while it
// runs.
// - Delayed finish: the first getCallback in the running worker starts a CCoCbHelpThread that
//   puts a concentrator between the worker and the caller, with the entities "<name>:
//   RealProcess" (the worker's reports from then on) and "<name>: DelayedFinish" (finished by
//   the help thread once the worker's thread handle is signalled). So the caller hears
//   "finished" only after the worker's thread has ended; the kept-alive objects go after that.
//   The help thread deletes itself. The caller may call the object from inside that report (start
//   the next job, let the object go), and the report's thread waits for it. Nothing waits for a
//   help thread: after the worker it reports to the caller and releases what it kept, calls into
//   the host that take as long as the host takes. It holds nothing of the object, ends by itself,
//   and the library stays loaded under it. The kept-alive objects (the frame keeps its instance)
//   outlive the report, so an owner kept that way is never destroyed before its help thread is
//   past it.
// - Asynchronous execution: registerAsyncExecute hands the host a CAsyncExecuter; createCbThread
//   then only prepares the job (deferred, no thread), and the host's executeAction runs it on a
//   thread of its own (bit 0, with the delayed finish of a direct start) or in the calling
//   thread (whose report follows the run's end); releasing the executer unused cancels it
//   (processFinished(76)).
//
// - Ownership: an object held by a shared pointer (CCoCbThreadOwner, co_cbthread_owner.h) is
//   always started in the self-referenced form (CCoThread::createThread with the shared pointer):
//   its thread holds it until the thread procedure returns, so no owner waits for the thread
//   before letting the object go, and the destructor then runs once the thread has ended or on
//   the thread itself at its end. A creator-owned object (no shared pointer) keeps CCoThread's
//   contract: its destructor joins the thread.
//
// Threads: everything but getCallback/startDelayThread runs in the creating thread before the
// start; those two run in the worker. executeAction and the executer's last release run on any
// host thread; takeThread hands the job to exactly one of them.
#pragma once
#include <list>
#include <memory>
#include <mutex>

#include "base/progress/progress_conc.h"
#include "co/com/co_ifcookie.h"
#include "co/com/co_send_gate.h"
#include "co/com/co_thread.h"
#include "hostif/async_execute.h"
#include "hostif/process_progress.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"
#include "platform/sync.h"

class CAsyncExecuter;

// Result codes of the callback threads.
inline constexpr DWORD CO_CB_RESULT_CREATE_FAILED = 0x16;
inline constexpr DWORD CO_CB_RESULT_CANCELLED = 0x4C;
inline constexpr DWORD CO_CB_RESULT_ALREADY_RUNNING = 0x4D;
inline constexpr DWORD CO_CB_RESULT_FAILURE = 0xFFFF;

using CCoKeepAliveList = std::list<std::unique_ptr<CCoIfHolderPtr<IUnknown>>>;

class CCoCbThread : public CCoThread, public std::enable_shared_from_this<CCoCbThread> {
 public:
  CCoCbThread() = default;
  ~CCoCbThread() override;

  bool createCbThread(IUnknown* pCallback, CCoThreadClient* pClient, DWORD dwFlags);
  static bool createCbThread(const std::shared_ptr<CCoCbThread>& spSelf, IUnknown* pCallback,
                             CCoThreadClient* pClient, DWORD dwFlags);
  bool prepareCbThread(IUnknown* pCallback);
  // The callback for the calling thread; in the worker the first call starts the delayed finish.
  CComPtr<IMC_ProcessProgress> getCallback();
  void startDelayThread();
  bool addObjectToKeepAliveList(IUnknown* pUnk);
  void cleanupCbThread();

  DWORD onInitThread() override;
  DWORD onDeinitThread() override;

  // Asks a running or prepared job to end (its stop event: the job's cancel and its transports'
  // stop) and closes the run's send gate: no request of the job goes to the device after the
  // return, which waits at most CCoSendGate::kCloseWaitMs for one under way. The job ends by
  // itself with a failure and reports that end.
  void askToEnd();
  // What the run's transports stop at: the stop event and the run's send gate (made for each
  // start; null before the first).
  CCoSendStop sendStop() const;

  DWORD registerAsyncExecute(CAsyncExecuter** ppExecuter);
  DWORD cancelAsyncExecuter();
  void finishAsyncExecute();
  DWORD AsyncExecute(bool bOwnThread, bool bCancel);

  bool isDelayPending() const { return m_bDelayPending; }
  size_t keepAliveCount() const { return m_keepAlive.size(); }

 private:
  bool createCbThreadImpl(const std::shared_ptr<CCoCbThread>* pspSelf, IUnknown* pCallback, CCoThreadClient* pClient,
                          DWORD dwFlags);
  void detachExecuter();

  CAsyncExecuter* m_pExecuter = nullptr;  // one internal reference while attached
  CCoIfHolderPtr<IMC_ProcessProgress> m_callback;
  bool m_bDelayPending = true;
  CCoKeepAliveList m_keepAlive;
  // The current run's gate of requests to the device, open from its start: askToEnd (any thread)
  // closes it, the worker's transports pass it.
  mutable std::mutex m_sendGateMutex;
  std::shared_ptr<CCoSendGate> m_spSendGate;  // guarded
};

// markAsAsyncExecute: registerAsyncExecute on a thread that may be null.
DWORD markAsAsyncExecute(CCoCbThread* pThread, CAsyncExecuter** ppExecuter);

class CCoCbHelpThread : public CCoThread {
 public:
  // Takes over the worker's keep-alive list (the worker's list is empty afterwards).
  explicit CCoCbHelpThread(CCoKeepAliveList& keepAlive);
  ~CCoCbHelpThread() override;

  // Starts the (self-deleting) help thread. Owns the two handles from the call on, also when it
  // fails (they are closed exactly once). 0 or 0xFFFF; on failure the object is gone.
  DWORD createHelpThread(const String& name, IMC_ProcessProgress* pCallback, UniqueHandle hWorkerThread,
                         UniqueHandle hWorkerStop);
  CComPtr<IMC_ProcessProgress> getRealProcessCallback() { return m_realProcess.getInterface(); }
  // The real-process holder itself: usable after the start even if the help thread has ended
  // (and deleted itself) at once because its set-up failed; it is then empty.
  std::shared_ptr<CCoIfHolder<IMC_ProcessProgress>> getRealProcessHolder() { return m_realProcess.getHolder(); }

  String getThreadName() const override;
  DWORD onInitThread() override;
  DWORD threadProc() override;
  DWORD onDeinitThread() override;

 private:
  // Finishes "DelayedFinish" and waits until the caller has heard the end: the concentrator's
  // result, or 0xFFFF.
  DWORD reportEnd();
  void releaseAll();

  String m_workerName;
  CCoIfHolderPtr<IMC_ProcessProgress> m_callerCallback;
  CCoIfHolderPtr<IMC_ProcessProgress> m_realProcess;
  UniqueHandle m_hWorkerThread;
  UniqueHandle m_hWorkerStop;  // handed to the concentrator once it exists
  CProgressConcentrator* m_pConc = nullptr;
  CComPtr<IMC_ProcessProgress> m_spConc;
  CComPtr<IMC_ProcessProgress> m_spDelayedFinish;
  CCoKeepAliveList m_keepAlive;
};

class CAsyncExecuter : public CComObjectRootEx<CComMultiThreadModel>, public IMC_AsyncExecute {
 public:
  BEGIN_COM_MAP(CAsyncExecuter)
    COM_INTERFACE_ENTRY(IMC_AsyncExecute)
    COM_INTERFACE_ENTRY_AGGREGATE(IID_IMarshal, m_spIUnkMarshaler.p)
  END_COM_MAP()
  DECLARE_GET_CONTROLLING_UNKNOWN()

  CAsyncExecuter() = default;
  virtual ~CAsyncExecuter();

  HRESULT FinalConstruct();
  void FinalRelease();
  // Hides the model's release: dropping the last outside reference cancels an unexecuted job.
  ULONG InternalRelease();

  STDMETHOD(executeAction)(DWORD dwAction, DWORD* pdwResult) override;

  void set(CCoCbThread* pThread) { m_pThread.store(pThread); }
  CCoCbThread* takeThread();
  // Clears the thread pointer when it is still pThread (a detached thread must not be reached).
  void forgetThread(CCoCbThread* pThread);
  bool isZombie();
  void internalAddRef();
  void internalRelease();

  CComPtr<IUnknown> m_spIUnkMarshaler;

 private:
  std::atomic<CCoCbThread*> m_pThread{nullptr};
  std::atomic<LONG> m_lInternalRef{0};
};
