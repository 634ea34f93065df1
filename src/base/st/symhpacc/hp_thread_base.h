// What the high-priority threads of both accessor families share: the thread part
// (CHighPrioAccThreadBase: the done event, the holders of the published accessor, of the
// online service and of the context, the answers to messages 1034 and 1035 and the thread's
// end), the client part (CHighPrioAccClientBase: create and delete over the thread messages,
// each waiting up to kHighPrioAnswerTimeOut for the done event while the caller's messages
// keep flowing) and the handler part (CHighPrioAccHandlerBase: at most one client and its
// thread per object). The families differ in their interfaces, their traces and in how the
// thread creates its accessor (CHighPrioSymAccThread, CHighPrioPZDAccThread).
//
// Threads: the thread part runs in the accessor's thread; the client and handler parts on the
// caller's thread, taking the shared lock only to reach the thread and never across a wait. All
// three holders keep their interface in the global interface table, so each thread fetches its
// own usable pointer. Nothing waits for a thread to end: a client let go tells its thread to quit.
#pragma once

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "co/com/co_handle.h"
#include "co/com/co_ifcookie.h"
#include "co/com/co_thread.h"
#include "co/co_lock.h"
#include "co/tools/co_waits.h"
#include "co/trace/diagnostics.h"
#include "co/trace/trace.h"
#include "hostif/context.h"
#include "hostif/protection.h"
#include "platform/com_ptr.h"
#include "platform/sync.h"
#include "platform/window.h"

// Thread messages of the high-priority threads.
inline constexpr UINT kHighPrioCreateMessage = WM_USER + 10;  // 1034
inline constexpr UINT kHighPrioDeleteMessage = WM_USER + 11;  // 1035
// A message thread in a single-threaded apartment with message filter that deletes itself.
inline constexpr DWORD kHighPrioThreadFlags = CO_THREAD_MESSAGE | CO_THREAD_STA | CO_THREAD_AUTODELETE;
// How long a client waits for the thread's answer to 1034 or 1035, ms.
inline constexpr DWORD kHighPrioAnswerTimeOut = 3000;
// Result words of the handlers.
inline constexpr DWORD kHpHandlerNotOnline = 24;
inline constexpr DWORD kHpHandlerExists = 4;
inline constexpr DWORD kHpHandlerFailed = 0xFFFF;

// The traces that tell the two families' threads apart.
struct HpThreadTexts {
  const char* family;          // "HighPrioSymAcc", "HighPrioPZDAcc"
  bool traceShutDownFailure;   // the thread's end traces a failed shut-down
};

template <class Acc, class AccInit>
class CHighPrioAccThreadBase : public CCoThread {
 public:
  using AccessorHolder = typename CCoIfHolderPtr<Acc>::Holder;

  explicit CHighPrioAccThreadBase(const HpThreadTexts& texts)
      : m_texts(texts), m_doneEvent(CreateEventA(nullptr, FALSE, FALSE, nullptr)) {}

  // Messages 1034 and 1035; false for any other.
  bool onMessage(const MSG& msg) override {
    TraceCtx ctx(__FILE__, "CHighPrioAccThread::onMessage");
    if (msg.message == kHighPrioCreateMessage) {
      onCreate(ctx);
      return true;
    }
    if (msg.message == kHighPrioDeleteMessage) {
      onDelete(ctx);
      return true;
    }
    return false;
  }

  // Shuts a published accessor down: kHpHandlerFailed when that failed, else the base's result.
  DWORD onDeinitThread() override {
    TraceCtx ctx(__FILE__, "CHighPrioAccThread::onDeinitThread");
    const bool shutDown = shutDownAtEnd(ctx, m_texts.traceShutDownFailure);
    const DWORD base = CCoThread::onDeinitThread();
    return shutDown ? base : kHpHandlerFailed;
  }

  HANDLE getDoneEvent() const { return m_doneEvent.get(); }
  bool setHPSymbolIf(Acc* accessor) { return m_accessor.setInterface(accessor); }
  CComPtr<Acc> getHPSymbolIf() { return m_accessor.getInterface(); }
  std::shared_ptr<AccessorHolder> getAccessorHolder() { return m_accessor.getHolder(); }
  bool setOnlInterface(IUnknown* online) { return m_online.setInterface(online); }
  CComPtr<IUnknown> getOnlInterface() { return m_online.getInterface(); }
  bool setCxtInterface(IMC_Context* context) { return m_context.setInterface(context); }
  CComPtr<IMC_Context> getCxtInterface() { return m_context.getInterface(); }

 protected:
  // The set-up interface of the published accessor, null when none is published.
  CComPtr<AccInit> existingInit() {
    CComQIPtr<AccInit> init(getHPSymbolIf());
    return CComPtr<AccInit>(init);
  }

  void signalDone(TraceCtx& ctx) {
    if (!SetEvent(m_doneEvent.get())) traceAt(ctx, TRACE_ERROR, __LINE__, "SetEvent failed");
  }

  // Drops the online service and the accessor (the last reference to it); traced failures.
  void clearHolders(TraceCtx& ctx) {
    if (!m_online.setInterface(nullptr)) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error calling setOnlInterface(NULL) for delete HP");
    }
    if (!m_accessor.setInterface(nullptr)) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error calling setHPSymbolIf(NULL) for delete HP");
    }
  }

  // A new accessor of the family, its set-up interface in init (owning it also when the
  // creation failed).
  virtual HRESULT createInit(CComPtr<AccInit>& init) = 0;

  // Message 1034: a new accessor set up with the online service and the context, published
  // (nothing is, when that failed or there is no online service), then the done event.
  void onCreate(TraceCtx& ctx) {
    if (existingInit()) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "%s already exist", m_texts.family);
      signalDone(ctx);
      return;
    }
    CComPtr<Acc> published;
    if (CComPtr<IUnknown> online = getOnlInterface()) {
      CComPtr<AccInit> init;
      DWORD result = 0;
      if (const HRESULT hr = createInit(init); hr != S_OK || !init) {
        traceAt(ctx, TRACE_ERROR, __LINE__, "create %s failed %i", m_texts.family, static_cast<int>(hr));
        result = kHpHandlerFailed;
      } else if (init->setOnlineAccess(ESProtectObject, online, 0, getCxtInterface(), &result) != S_OK) {
        traceAt(ctx, TRACE_ERROR, __LINE__, "setOnlineAccess failed");
        result = kHpHandlerFailed;
      }
      if (result == 0) init.QueryInterface(&published);
    }
    if (!setHPSymbolIf(published)) traceAt(ctx, TRACE_ERROR, __LINE__, "error calling setHPSymbolIf");
    signalDone(ctx);
  }

  // Message 1035: the accessor shut down and dropped, then the done event. The context stays
  // until the thread object goes.
  void onDelete(TraceCtx& ctx) {
    if (CComPtr<AccInit> init = existingInit(); init && init->shutDown(ESProtectObject) != S_OK) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "shutDown failed");
    }
    clearHolders(ctx);
    signalDone(ctx);
  }

  // The end of the thread: an accessor still published is shut down first. False when its
  // shut-down failed.
  bool shutDownAtEnd(TraceCtx& ctx, bool traceFailure) {
    bool ok = true;
    if (CComPtr<AccInit> init = existingInit(); init && init->shutDown(ESProtectObject) != S_OK) {
      if (traceFailure) traceAt(ctx, TRACE_ERROR, __LINE__, "error calling shutDown");
      ok = false;
    }
    clearHolders(ctx);
    return ok;
  }

 private:
  HpThreadTexts m_texts;
  CCoHandle m_doneEvent;
  CCoIfHolderPtr<Acc> m_accessor;
  CCoIfHolderPtr<IUnknown> m_online;
  CCoIfHolderPtr<IMC_Context> m_context;
};

// The traces that tell the two families apart.
struct HpClientTexts {
  const char* createFailed;    // "create HighPrio...Acc failed"
  const char* deleteFailed;    // "delete HighPrio...Acc failed"
  const char* contextFailed;   // the context holder refused
  bool traceQuitFailure;       // the destructor traces a failed WM_QUIT post
};

template <class Thread>
class CHighPrioAccClientBase : public CCoThreadClient {
 public:
  using ThreadType = Thread;
  using Acc = std::remove_reference_t<decltype(*std::declval<Thread&>().getHPSymbolIf().p)>;

  explicit CHighPrioAccClientBase(const HpClientTexts& texts) : m_texts(texts) {}

  // Posts WM_QUIT: the thread ends and deletes itself.
  ~CHighPrioAccClientBase() override {
    TraceCtx ctx(__FILE__, "CHighPrioAccClient::~CHighPrioAccClient");
    try {
      CCoSynchronize lock(getSharedLock());
      Thread* thread = lockedThread();
      if (thread != nullptr && !thread->postThreadMessage(WM_QUIT, 0, 0) && m_texts.traceQuitFailure) {
        traceAt(ctx, TRACE_ERROR, __LINE__, "error getThreadPtr/postThreadMessage");
      }
    } catch (...) {
      reportDiagnostics();
      traceAt(ctx, TRACE_ERROR, __LINE__, "caught any unhandled exception");
    }
  }

  // The published accessor as a new reference valid here, or null.
  CComPtr<Acc> getHPSymbolIf() {
    std::shared_ptr<typename Thread::AccessorHolder> holder;
    {
      CCoSynchronize lock(getSharedLock());
      if (Thread* thread = lockedThread()) holder = thread->getAccessorHolder();
    }
    return holder ? holder->getInterface() : CComPtr<Acc>();
  }

  // Message 1034 with the online service and the context; true when an accessor is published
  // within the time-out.
  bool createAcc(IUnknown* online, IMC_Context* context) {
    TraceCtx ctx(__FILE__, "CHighPrioAccClient::createHighPrioAcc");
    if (getHPSymbolIf()) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "high prio interface already exists");
      return false;
    }
    HANDLE done = nullptr;
    bool posted = false;
    {
      CCoSynchronize lock(getSharedLock());
      if (Thread* thread = lockedThread()) {
        done = thread->getDoneEvent();
        if (!thread->setCxtInterface(context)) traceAt(ctx, TRACE_ERROR, __LINE__, m_texts.contextFailed);
        if (!thread->setOnlInterface(online)) {
          traceAt(ctx, TRACE_ERROR, __LINE__, "error calling setOnlInterface");
        } else if (!(posted = thread->postThreadMessage(kHighPrioCreateMessage, 0, 0))) {
          traceAt(ctx, TRACE_ERROR, __LINE__, "error calling postThreadMessage");
        }
      }
    }
    const bool ok = posted && waitWithMessageLoop(done, kHighPrioAnswerTimeOut) == 1 && getHPSymbolIf();
    if (!ok) traceAt(ctx, TRACE_ERROR, __LINE__, m_texts.createFailed);
    return ok;
  }

  // Message 1035; true when the thread answered within the time-out.
  bool deleteAcc() {
    TraceCtx ctx(__FILE__, "CHighPrioAccClient::deleteHighPrioAcc");
    HANDLE done = nullptr;
    bool posted = false;
    {
      CCoSynchronize lock(getSharedLock());
      if (Thread* thread = lockedThread()) {
        done = thread->getDoneEvent();
        posted = thread->postThreadMessage(kHighPrioDeleteMessage, 0, 0);
      }
    }
    const bool ok = posted && waitWithMessageLoop(done, kHighPrioAnswerTimeOut) == 1;
    if (!ok) traceAt(ctx, TRACE_ERROR, __LINE__, m_texts.deleteFailed);
    return ok;
  }

 private:
  // For a caller that holds the shared lock.
  Thread* lockedThread() { return static_cast<Thread*>(getThreadPtr()); }

  HpClientTexts m_texts;
};

// An object's handler of one family: at most one accessor, in a thread of its own that the
// client reaches. The family's handler names the operations and makes the thread.
template <class Client>
class CHighPrioAccHandlerBase {
 public:
  using Thread = typename Client::ThreadType;

  CHighPrioAccHandlerBase(const CHighPrioAccHandlerBase&) = delete;
  CHighPrioAccHandlerBase& operator=(const CHighPrioAccHandlerBase&) = delete;

  bool hasAccessor() const { return m_client != nullptr; }

 protected:
  explicit CHighPrioAccHandlerBase(const char* family) : m_family(family) {}

  virtual ~CHighPrioAccHandlerBase() {
    TraceCtx ctx(__FILE__, "CHighPrioAccHandler::~CHighPrioAccHandler");
    try {
      if (remove() != 0) traceAt(ctx, TRACE_ERROR, __LINE__, "error calling remove %s", m_family);
    } catch (...) {
      reportDiagnostics();
      traceAt(ctx, TRACE_ERROR, __LINE__, "caught any unhandled exception");
    }
    m_client.reset();
  }

  // 0 with the accessor in out (valid here); kHpHandlerNotOnline without online service;
  // kHpHandlerExists (out untouched) while one exists; kHpHandlerFailed, also when makeThread
  // makes none.
  DWORD create(IUnknown* online, IMC_Context* context, CComPtr<IUnknown>& out,
               const std::function<std::unique_ptr<Thread>()>& makeThread) {
    TraceCtx ctx(__FILE__, "CHighPrioAccHandler::create");
    if (online == nullptr) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "not online");
      return kHpHandlerNotOnline;
    }
    if (m_client != nullptr) return kHpHandlerExists;
    std::unique_ptr<Thread> thread = makeThread();
    m_client = std::make_unique<Client>();
    // Started, the thread owns itself (auto-delete), also when the start fails.
    if (thread == nullptr || !thread.release()->startThread(m_client.get(), kHighPrioThreadFlags)) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "createThread failed");
      return failCreate();
    }
    if (!m_client->createAcc(online, context)) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "create %s failed", m_family);
      return failCreate();
    }
    out = m_client->getHPSymbolIf();
    if (!out) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "getHPSymbolIf failed");
      return failCreate();
    }
    return 0;
  }

  // The published accessor: 0, or kHpHandlerFailed without one.
  DWORD published(CComPtr<IUnknown>& out) {
    TraceCtx ctx(__FILE__, "CHighPrioAccHandler::published");
    if (m_client != nullptr) out = m_client->getHPSymbolIf();
    if (m_client != nullptr && out) return 0;
    traceAt(ctx, TRACE_ERROR, __LINE__, "getHPSymbolIf failed");
    return kHpHandlerFailed;
  }

  // 0, or kHpHandlerFailed when the thread did not answer; the client goes in both cases.
  DWORD remove() {
    TraceCtx ctx(__FILE__, "CHighPrioAccHandler::remove");
    if (m_client == nullptr) {
      traceAt(ctx, TRACE_WARNING, __LINE__, "no Entry");
      return 0;
    }
    DWORD result = 0;
    if (!m_client->deleteAcc()) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "delete %s failed", m_family);
      result = kHpHandlerFailed;
    }
    m_client.reset();
    return result;
  }

 private:
  // Drops the client after a failed create (its destructor tells the thread to quit).
  DWORD failCreate() {
    m_client.reset();
    return kHpHandlerFailed;
  }

  const char* m_family;
  // Its destructor tells the thread to quit; the handler never waits for the thread, which may
  // still be at the connection (one that missed the answer time-out finishes its message later):
  // the thread holds what it uses, deletes itself once done, and the library stays loaded under
  // it.
  std::unique_ptr<Client> m_client;
};
