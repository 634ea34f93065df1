// Shared by the callback-thread tests: a job that records where and how it ran, an object for
// the keep-alive list that signals its release, and the fixture (recording traces, settings,
// a free-threaded recording progress sink, the test thread in the MTA).
#pragma once

#include <atomic>

#include "../com/com_test_util.h"
#include "../com/thread_test_env.h"
#include "../settings/settings_test_env.h"
#include "base/progress/progress_helper.h"
#include "co/cbthread/co_cbthread.h"
#include "platform/com_runtime.h"
#include "platform/thread.h"
#include "platform/wintime.h"
#include "testhost/objects.h"
#include "testhost/progress_sink.h"

namespace cbtest {

struct Event {
  HANDLE h = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ~Event() { CloseHandle(h); }
  bool wait(DWORD ms = 10000) const { return WaitForSingleObject(h, ms) == WAIT_OBJECT_0; }
  bool isSet() const { return WaitForSingleObject(h, 0) == WAIT_OBJECT_0; }
  void set() const { SetEvent(h); }
};

class Job : public CCoCbThread {
 public:
  ~Job() override {
    stopThread();  // the thread uses the events below
    if (setWhenDestroyed) setWhenDestroyed->set();
  }
  String getThreadName() const override { return "Job"; }
  DWORD onInitThread() override {
    const DWORD r = CCoCbThread::onInitThread();
    return initResult != 0 ? initResult : r;
  }
  DWORD threadProc() override {
    procThread = GetCurrentThreadId();
    idDuringRun = getThreadId();
    if (waitGo) go.wait();
    if (dropCallback) cleanupCbThread();
    CComPtr<IMC_ProcessProgress> cb = getCallback();
    if (callTwice) cb = getCallback();
    if (cb) processFinished(cb, 0);  // the job's own end, through whatever it was given
    reported.set();
    if (waitRelease) release.wait();
    return procResult;
  }
  DWORD onDeinitThread() override {
    ++deinitCalls;
    return CCoCbThread::onDeinitThread();
  }

  DWORD initResult = 0;
  DWORD procResult = 0;
  bool waitGo = false;
  bool waitRelease = false;
  bool callTwice = false;
  bool dropCallback = false;
  const Event* setWhenDestroyed = nullptr;  // set as the object goes, before its base parts
  std::atomic<DWORD> procThread{0};
  std::atomic<DWORD> idDuringRun{0};
  std::atomic<int> deinitCalls{0};
  Event go;
  Event reported;
  Event release;
};

// Kept alive by a job; on its release records whether the caller had heard the finish.
class CKeepAlive : public CComObjectRootEx<CComMultiThreadModel>, public IMC_ErrorDisplay {
 public:
  BEGIN_COM_MAP(CKeepAlive)
    COM_INTERFACE_ENTRY(IMC_ErrorDisplay)
  END_COM_MAP()
  STDMETHOD(showMsg)(BSTR, DWORD, DWORD, BSTR) override { return S_OK; }
  STDMETHOD(getMsgMode)(DWORD*, BOOL*) override { return S_OK; }
  void FinalRelease() {
    if (sink && finishedAtRelease) *finishedAtRelease = sink->finishedResults().size();
    if (released) released->set();
    if (gate) gate->wait(INFINITE);
  }
  testhost::CRecordingProgress* sink = nullptr;
  Event* released = nullptr;
  Event* gate = nullptr;  // when set, the release waits for it
  std::atomic<size_t>* finishedAtRelease = nullptr;
};

class CbThreadTest : public settings_test::SettingsTest {
 protected:
  void SetUp() override {
    fake::state().reset();
    thread_test::setStartTimeOut(env, thread_test::kLoadedMachineStartTimeOut);
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    sink = testhost::make<testhost::CRecordingProgress>();
    ASSERT_TRUE(sink);
    ASSERT_TRUE(SUCCEEDED(sink->makeFreeThreaded()));
  }
  void TearDown() override {
    // Auto-deleting jobs still trace after their owners stopped waiting for them.
    PlatformWaitForThreads(10000);
    sink.Release();
    CoUninitialize();
  }
  IUnknown* sinkUnk() { return static_cast<IMC_ProcessProgress*>(sink.p); }

  CComPtr<testhost::CRecordingProgress> sink;
};

}  // namespace cbtest
