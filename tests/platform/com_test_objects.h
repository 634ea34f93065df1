// Test doubles for the COM runtime: a probe interface with its apartment proxy (declared the
// way later code declares proxies), a single-threaded probe object that tells where it runs
// and where it was released, and a message filter that records and answers as scripted.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/apartment_proxy.h"
#include "platform/com_module.h"
#include "platform/com_ptr.h"
#include "platform/sync.h"
#include "platform/wintime.h"

struct DECLSPEC_NOVTABLE ITestProbe : IUnknown {
  // The thread the call runs on.
  STDMETHOD(whereAmI)(DWORD* threadId) PURE;
  // Fetches `cookie` from the global interface table on the thread the call runs on and asks
  // that probe whereAmI.
  STDMETHOD(callBack)(DWORD cookie, DWORD* threadId) PURE;

 protected:
  ~ITestProbe() = default;
};
QVX_DECLARE_UUID(ITestProbe, "3F5A0C2E-7B41-4C9D-8E26-1A9B5D0F7C44");

class CTestProbeProxy final : public platform::ApartmentProxy<ITestProbe> {
 public:
  using ApartmentProxy::ApartmentProxy;
  STDMETHOD(whereAmI)(DWORD* threadId) override { return call(&ITestProbe::whereAmI, threadId); }
  STDMETHOD(callBack)(DWORD cookie, DWORD* threadId) override { return call(&ITestProbe::callBack, cookie, threadId); }
};
QVX_APARTMENT_PROXY(ITestProbe, CTestProbeProxy);

namespace comtest {

// Where a probe ended: set by its FinalRelease, which first runs `onRelease` when given.
struct ProbeEnd {
  ProbeEnd() : released(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
  ~ProbeEnd() { CloseHandle(released); }
  bool waitReleased(DWORD ms = 10000) const { return WaitForSingleObject(released, ms) == WAIT_OBJECT_0; }
  HANDLE released;
  std::atomic<DWORD> thread{0};
  std::function<void()> onRelease;
};

// Single-threaded model on purpose: a call from a wrong thread is a data race ThreadSanitizer
// reports.
class CProbe : public CComObjectRootEx<CComSingleThreadModel>, public ITestProbe {
 public:
  BEGIN_COM_MAP(CProbe)
    COM_INTERFACE_ENTRY(ITestProbe)
    COM_INTERFACE_ENTRY_AGGREGATE(IID_IMarshal, m_ftm.p)
  END_COM_MAP()
  DECLARE_GET_CONTROLLING_UNKNOWN()

  // `onWhereAmI` runs inside each whereAmI, on the probe's thread, before it answers.
  static CComPtr<ITestProbe> make(ProbeEnd* end = nullptr, bool freeThreaded = false,
                                  std::function<void()> onWhereAmI = {}) {
    CComObject<CProbe>* p = nullptr;
    if (FAILED(CComObject<CProbe>::CreateInstance(&p))) return nullptr;
    CComPtr<ITestProbe> probe(p);
    p->m_end = end;
    p->m_onWhereAmI = std::move(onWhereAmI);
    if (freeThreaded) CoCreateFreeThreadedMarshaler(p->GetControllingUnknown(), &p->m_ftm.p);
    return probe;
  }
  void FinalRelease() {
    m_ftm.Release();
    if (m_end != nullptr) {
      if (m_end->onRelease) m_end->onRelease();
      m_end->thread = GetCurrentThreadId();
      SetEvent(m_end->released);
    }
  }

  STDMETHOD(whereAmI)(DWORD* threadId) override {
    ++m_calls;  // plain count: racing calls would show up under ThreadSanitizer
    if (m_onWhereAmI) m_onWhereAmI();
    *threadId = GetCurrentThreadId();
    return S_OK;
  }
  STDMETHOD(callBack)(DWORD cookie, DWORD* threadId) override {
    CComPtr<IGlobalInterfaceTable> git;
    HRESULT hr = git.CoCreateInstance(CLSID_StdGlobalInterfaceTable);
    if (FAILED(hr)) return hr;
    CComPtr<ITestProbe> other;
    hr = git->GetInterfaceFromGlobal(cookie, uuidof<ITestProbe>(), reinterpret_cast<void**>(&other));
    if (FAILED(hr)) return hr;
    return other->whereAmI(threadId);
  }

  CComPtr<IUnknown> m_ftm;

 private:
  ProbeEnd* m_end = nullptr;
  std::function<void()> m_onWhereAmI;
  int m_calls = 0;
};

// Records incoming calls and answers them from a script (then SERVERCALL_ISHANDLED);
// RetryRejectedCall runs the hook given to onRetry, on the caller's thread, then answers `retry`.
class CScriptedFilter : public CComObjectRootEx<CComMultiThreadModel>, public IMessageFilter {
 public:
  BEGIN_COM_MAP(CScriptedFilter)
    COM_INTERFACE_ENTRY(IMessageFilter)
  END_COM_MAP()

  static CComPtr<CScriptedFilter> make() {
    CComObject<CScriptedFilter>* p = nullptr;
    CComObject<CScriptedFilter>::CreateInstance(&p);
    return CComPtr<CScriptedFilter>(p);
  }

  void script(std::deque<DWORD> answers, DWORD retry) {
    std::lock_guard lock(m_mutex);
    m_answers = std::move(answers);
    m_retry = retry;
  }
  void onRetry(std::function<void()> hook) {
    std::lock_guard lock(m_mutex);
    m_onRetry = std::move(hook);
  }
  std::vector<DWORD> callTypes() const {
    std::lock_guard lock(m_mutex);
    return m_callTypes;
  }
  std::vector<WORD> methods() const {
    std::lock_guard lock(m_mutex);
    return m_methods;
  }
  std::vector<DWORD> rejectTypes() const {
    std::lock_guard lock(m_mutex);
    return m_rejectTypes;
  }

  // Runs inside each HandleInComingCall, before the answer.
  void onIncoming(std::function<void()> hook) {
    std::lock_guard lock(m_mutex);
    m_onIncoming = std::move(hook);
  }

  STDMETHOD_(DWORD, HandleInComingCall)(DWORD dwCallType, HTASK, DWORD, LPINTERFACEINFO info) override {
    std::function<void()> hook;
    {
      std::lock_guard lock(m_mutex);
      hook = m_onIncoming;
    }
    if (hook) hook();
    std::lock_guard lock(m_mutex);
    m_callTypes.push_back(dwCallType);
    m_methods.push_back(info != nullptr ? info->wMethod : 0xFFFF);
    if (m_answers.empty()) return SERVERCALL_ISHANDLED;
    const DWORD answer = m_answers.front();
    m_answers.pop_front();
    return answer;
  }
  STDMETHOD_(DWORD, RetryRejectedCall)(HTASK, DWORD, DWORD dwRejectType) override {
    std::function<void()> hook;
    {
      std::lock_guard lock(m_mutex);
      m_rejectTypes.push_back(dwRejectType);
      hook = m_onRetry;
    }
    if (hook) hook();
    std::lock_guard lock(m_mutex);
    return m_retry;
  }
  STDMETHOD_(DWORD, MessagePending)(HTASK, DWORD, DWORD) override { return PENDINGMSG_WAITNOPROCESS; }

 private:
  mutable std::mutex m_mutex;
  std::deque<DWORD> m_answers;
  DWORD m_retry = 0xFFFFFFFF;
  std::function<void()> m_onRetry;
  std::function<void()> m_onIncoming;
  std::vector<DWORD> m_callTypes;
  std::vector<WORD> m_methods;
  std::vector<DWORD> m_rejectTypes;
};

// The standard table, or a failed test.
inline CComPtr<IGlobalInterfaceTable> git() {
  CComPtr<IGlobalInterfaceTable> table;
  table.CoCreateInstance(CLSID_StdGlobalInterfaceTable);
  return table;
}

}  // namespace comtest
