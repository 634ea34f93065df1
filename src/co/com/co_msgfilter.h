// The framework's message filter (IMessageFilter of a single-threaded apartment): decides how
// the thread treats calls that arrive while it waits in an outgoing call, and what it does when
// a callee rejects or postpones a call. CoInit registers it with 0x202 on every thread started
// with CO_THREAD_STA: unrelated top-level calls are answered "retry later", and outgoing calls
// answered "retry later" are retried after 100 ms, indefinitely, unless a CCoRetryGiveUpScope
// of the calling thread says the call is no longer wanted. Everything else goes to the filter
// that was registered before (kept with a reference of its own).
//
// Threads: a filter lives in one apartment and is called only by COM on that thread
// (single-threaded model). It does not hold the module lock (CComObjectNoLock).
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "platform/com_object.h"
#include "platform/com_ptr.h"
#include "platform/com_runtime.h"

// Filter flags: at most one of each group (handle 0x1/0x2, retry 0x100/0x200).
inline constexpr DWORD CoMsgFlg_Handle_Accept = 0x1;       // SERVERCALL_ISHANDLED
inline constexpr DWORD CoMsgFlg_Handle_RetryLater = 0x2;   // SERVERCALL_RETRYLATER
inline constexpr DWORD CoMsgFlg_Retry_Cancel = 0x100;      // cancel (-1)
inline constexpr DWORD CoMsgFlg_Retry_After100ms = 0x200;  // retry after 100 ms

class CCoMessageFilter : public CComObjectRootEx<CComSingleThreadModel>, public IMessageFilter {
 public:
  BEGIN_COM_MAP(CCoMessageFilter)
    COM_INTERFACE_ENTRY(IMessageFilter)
  END_COM_MAP()

  STDMETHOD_(DWORD, HandleInComingCall)(DWORD dwCallType, HTASK htaskCaller, DWORD dwTickCount,
                                         LPINTERFACEINFO lpInterfaceInfo) override;
  STDMETHOD_(DWORD, RetryRejectedCall)(HTASK htaskCallee, DWORD dwTickCount, DWORD dwRejectType) override;
  STDMETHOD_(DWORD, MessagePending)(HTASK htaskCallee, DWORD dwTickCount, DWORD dwPendingType) override;

  // Set once after a successful registration.
  void setPrevious(IMessageFilter* pPrevious) { m_spPrevious = pPrevious; }
  void setFlags(DWORD dwFlags) { m_dwFlags = dwFlags; }
  DWORD getFlags() const { return m_dwFlags; }
  IMessageFilter* getPrevious() const { return m_spPrevious; }

 protected:
  CCoMessageFilter() = default;
  ~CCoMessageFilter() = default;

 private:
  CComPtr<IMessageFilter> m_spPrevious;
  DWORD m_dwFlags = 0;
};

// While it lives, an outgoing call of the calling thread that its callee puts off ("retry later")
// is given up (RPC_E_CALL_REJECTED to the caller) instead of retried as soon as giveUp() answers
// true: a call nobody wants any more must not keep knocking at an apartment that is busy in a
// call of its own, and whoever waits for the caller is not held by it. Scopes nest on a thread;
// the innermost decides. giveUp runs on the scope's thread, inside RetryRejectedCall.
class CCoRetryGiveUpScope {
 public:
  explicit CCoRetryGiveUpScope(std::function<bool()> giveUp);
  ~CCoRetryGiveUpScope();
  CCoRetryGiveUpScope(const CCoRetryGiveUpScope&) = delete;
  CCoRetryGiveUpScope& operator=(const CCoRetryGiveUpScope&) = delete;
  // The calling thread's innermost scope gives its call up (false without a scope).
  static bool givesUp();

 private:
  std::function<bool()> m_giveUp;
  CCoRetryGiveUpScope* m_pOuter;
};

// Registers a new CCoMessageFilter with `dwFlags` for the calling thread's apartment, keeping
// the previous filter in it. False for contradicting flags (0x3, 0x300) or when
// CoRegisterMessageFilter fails (the apartment keeps its former handling).
bool registerMessageFilter(DWORD dwFlags);

// The filter of a wait for one other thread (a creator's start wait with
// CO_THREAD_START_SERVES_OWN, a client's join of its thread): the calls that thread (or a call
// already running here) makes into the waiting apartment run, also those made on its behalf in
// a chain of nested calls through other apartments (PlatformIncomingCallIsFrom); every other top-level call is
// answered "retry later" and comes again once the wait is over. A thread that serves calls
// while it starts and joins threads thus never starts one nested inside such a wait, so the
// nesting stays one level deep. A wait nested in a call that an enclosing wait served takes its
// own thread's calls: it hands them to the filter beneath the enclosing wait's, not to that one.
class CCoThreadWaitFilter : public CComObjectRootEx<CComSingleThreadModel>, public IMessageFilter {
 public:
  BEGIN_COM_MAP(CCoThreadWaitFilter)
    COM_INTERFACE_ENTRY(IMessageFilter)
  END_COM_MAP()

  STDMETHOD_(DWORD, HandleInComingCall)(DWORD dwCallType, HTASK htaskCaller, DWORD dwTickCount,
                                         LPINTERFACEINFO lpInterfaceInfo) override;
  STDMETHOD_(DWORD, RetryRejectedCall)(HTASK htaskCallee, DWORD dwTickCount, DWORD dwRejectType) override;
  STDMETHOD_(DWORD, MessagePending)(HTASK htaskCallee, DWORD dwTickCount, DWORD dwPendingType) override;

  void setServedThreads(std::vector<DWORD> served) { m_served = std::move(served); }
  void setPrevious(IMessageFilter* pPrevious) { m_spPrevious = pPrevious; }
  IMessageFilter* getPrevious() const { return m_spPrevious; }

 protected:
  CCoThreadWaitFilter() = default;
  ~CCoThreadWaitFilter() = default;

 private:
  [[nodiscard]] bool isServed(DWORD dwCallType, HTASK htaskCaller) const;

  CComPtr<IMessageFilter> m_spPrevious;
  std::vector<DWORD> m_served;
};

// Registers a CCoThreadWaitFilter serving dwServedThread (or each of served, for one wait for
// several threads) for the calling thread's apartment for its lifetime and puts the previous
// filter back at the end. Outside a single-threaded apartment it does nothing.
class CCoThreadWaitFilterScope {
 public:
  explicit CCoThreadWaitFilterScope(DWORD dwServedThread)
      : CCoThreadWaitFilterScope(std::vector<DWORD>{dwServedThread}) {}
  explicit CCoThreadWaitFilterScope(std::vector<DWORD> served);
  ~CCoThreadWaitFilterScope();
  CCoThreadWaitFilterScope(const CCoThreadWaitFilterScope&) = delete;
  CCoThreadWaitFilterScope& operator=(const CCoThreadWaitFilterScope&) = delete;

 private:
  bool m_registered = false;
  CComPtr<IMessageFilter> m_spPrevious;
};
