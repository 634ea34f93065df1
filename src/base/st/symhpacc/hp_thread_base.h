// What the high-priority threads of both accessor families share: the thread part
// (CHighPrioAccThreadBase: the done event, the holders of the published accessor, of the
// online service and of the context, the handling of message 1035 and of the thread's end)
// and the client part (CHighPrioAccClientBase: create and delete over the thread messages,
// each waiting up to kHighPrioAnswerTimeOut for the done event while the caller's messages
// keep flowing). The families differ in their interfaces, their traces and in how the
// thread creates its accessor (CHighPrioSymAccThread, CHighPrioPZDAccThread).
//
// Threads: the thread part runs in the accessor's thread; the client part on the caller's
// thread, taking the shared lock only to reach the thread and never across a wait. All three
// holders keep their interface in the global interface table, so each thread fetches its own
// usable pointer.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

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

template <class Acc, class AccInit>
class CHighPrioAccThreadBase : public CCoThread {
 public:
  using AccessorHolder = typename CCoIfHolderPtr<Acc>::Holder;

  CHighPrioAccThreadBase() : m_doneEvent(CreateEventA(nullptr, FALSE, FALSE, nullptr)) {}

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
  CCoHandle m_doneEvent;
  CCoIfHolderPtr<Acc> m_accessor;
  CCoIfHolderPtr<IUnknown> m_online;
  CCoIfHolderPtr<IMC_Context> m_context;
};

// The threads of clients a handler let go before their threads had ended (a thread that missed
// the answer time-out finishes its message later): joined at the latest when the handler (its
// instance) goes, so no high-priority thread outlives it.
class HpEndingThreads {
 public:
  HpEndingThreads() = default;
  ~HpEndingThreads() {
    for (const CCoThreadJoin& join : m_joins) join.wait(INFINITE);
  }
  HpEndingThreads(const HpEndingThreads&) = delete;
  HpEndingThreads& operator=(const HpEndingThreads&) = delete;

  // Deletes the client (its destructor tells the thread to quit) and keeps its thread's join.
  template <class Client>
  void drop(std::unique_ptr<Client>& client) {
    std::erase_if(m_joins, [](const CCoThreadJoin& join) { return join.ended(); });
    if (!client) return;
    m_joins.push_back(client->takeThreadJoin());
    client.reset();
  }

 private:
  std::vector<CCoThreadJoin> m_joins;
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
