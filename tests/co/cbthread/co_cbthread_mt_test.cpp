// Callback threads on real threads: the delayed finish reaches the caller only after the
// worker's thread has ended and the kept-alive objects go after that; getCallback outside the
// worker; the executer starting a thread of its own; a zombie executer replaced by a direct
// start. Every job reports exactly one processFinished to the caller.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cbthread_test_support.h"
#include "platform/thread.h"
#include "platform/window.h"
#include "platform/wintime.h"
#include "test_support/threads.h"

namespace {

using cbtest::CbThreadTest;
using cbtest::CKeepAlive;
using cbtest::Event;
using cbtest::Job;

constexpr DWORD kFlags = CO_THREAD_WORKER | CO_THREAD_MTA;

TEST_F(CbThreadTest, DelayedFinishComesAfterTheWorkerEndedAndBeforeTheKeptObjectsGo) {
  Event released;
  std::atomic<size_t> finishedAtRelease{99};
  {
    CComPtr<CKeepAlive> keep = testhost::make<CKeepAlive>();
    ASSERT_TRUE(keep);
    keep->sink = sink;
    keep->released = &released;
    keep->finishedAtRelease = &finishedAtRelease;
    Job job;
    job.waitRelease = true;
    job.callTwice = true;
    ASSERT_TRUE(job.addObjectToKeepAliveList(static_cast<IMC_ErrorDisplay*>(keep.p)));
    keep.Release();
    ASSERT_TRUE(job.createCbThread(sinkUnk(), nullptr, kFlags));

    ASSERT_TRUE(job.reported.wait());  // the job has reported its end, but still runs
    EXPECT_TRUE(sink->finishedResults().empty());
    EXPECT_FALSE(released.isSet());
    EXPECT_EQ(0u, job.keepAliveCount());  // handed to the help thread
    job.release.set();

    ASSERT_TRUE(sink->waitFinished(10000));
    EXPECT_EQ(0u, job.waitForThread(0));  // heard only once the worker's handle is signalled
    ASSERT_TRUE(released.wait());
    EXPECT_EQ(1u, finishedAtRelease.load());  // released only after the caller heard the finish
    EXPECT_EQ(0u, job.waitForThread(INFINITE));
  }
  const auto finished = sink->finishedResults();
  ASSERT_EQ(1u, finished.size());
  EXPECT_EQ(0u, finished[0]);
}

// The help thread deletes itself, and nothing waits for it: the worker object's owner lets the
// object go while the help thread is still inside the release of a kept object (a host object
// answering its release late). The object goes at once, and the help thread ends by itself once
// the release has returned.
TEST_F(CbThreadTest, TheWorkerObjectsEndLeavesTheHelpThreadToEndByItself) {
  constexpr DWORD kLateMs = 3000;
  constexpr DWORD kAtOnceMs = 1000;
  constexpr DWORD kEndMs = 10000;
  Event released;
  Event gate;
  test_support::LateAnswer host([&gate] { gate.set(); }, kLateMs);
  ULONGLONG took = 0;
  {
    CComPtr<CKeepAlive> keep = testhost::make<CKeepAlive>();
    ASSERT_TRUE(keep);
    keep->released = &released;
    keep->gate = &gate;
    auto job = std::make_unique<Job>();
    ASSERT_TRUE(job->addObjectToKeepAliveList(static_cast<IMC_ErrorDisplay*>(keep.p)));
    keep.Release();
    ASSERT_TRUE(job->createCbThread(sinkUnk(), nullptr, kFlags));
    ASSERT_TRUE(sink->waitFinished(kEndMs));
    EXPECT_EQ(0u, job->waitForThread(INFINITE));
    ASSERT_TRUE(released.wait());  // the help thread is inside the release
    const ULONGLONG start = GetTickCount64();
    job.reset();
    took = GetTickCount64() - start;
  }
  host.answerNow();
  EXPECT_LT(took, kAtOnceMs) << "the object's end waited for its help thread";
  EXPECT_TRUE(PlatformWaitForThreads(kEndMs)) << "the help thread did not end";
}

TEST_F(CbThreadTest, GetCallbackOutsideTheWorkerStartsNothing) {
  Job job;
  job.waitGo = true;
  ASSERT_TRUE(job.createCbThread(sinkUnk(), nullptr, kFlags));
  fake::state().takeRecords();
  EXPECT_TRUE(job.getCallback());
  EXPECT_TRUE(com_test::traced("startDelayThread called outside the thread -> do nothing", TRACE_NOTE));
  EXPECT_TRUE(job.isDelayPending());
  job.go.set();
  ASSERT_TRUE(sink->waitFinished(10000));
  EXPECT_EQ(0u, job.waitForThread(INFINITE));
  EXPECT_EQ(1u, sink->finishedResults().size());
}

TEST_F(CbThreadTest, WorkerWithoutCallbackStartsNoHelpThread) {
  Job job;
  job.dropCallback = true;
  ASSERT_TRUE(job.createCbThread(sinkUnk(), nullptr, kFlags));
  ASSERT_TRUE(job.reported.wait());
  EXPECT_EQ(0u, job.waitForThread(INFINITE));
  EXPECT_TRUE(com_test::traced("no callback interface -> do nothing", TRACE_WARNING));
  EXPECT_TRUE(sink->finishedResults().empty());
}

TEST_F(CbThreadTest, ExecuteActionWithBit0RunsTheJobOnItsOwnThread) {
  Job job;
  job.waitRelease = true;
  CAsyncExecuter* raw = nullptr;
  ASSERT_EQ(0u, job.registerAsyncExecute(&raw));
  CComPtr<IMC_AsyncExecute> exec;
  exec.Attach(raw);
  ASSERT_TRUE(job.createCbThread(sinkUnk(), nullptr, kFlags));
  DWORD result = 0x1234;
  ASSERT_EQ(S_OK, exec->executeAction(1, &result));
  EXPECT_EQ(0u, result);
  ASSERT_TRUE(job.reported.wait());
  EXPECT_NE(GetCurrentThreadId(), job.procThread.load());
  // The delayed finish of a direct start: the caller hears the end once the thread has ended.
  EXPECT_FALSE(job.isDelayPending());
  EXPECT_TRUE(sink->finishedResults().empty());
  job.release.set();
  ASSERT_TRUE(sink->waitFinished(10000));
  EXPECT_EQ(0u, job.waitForThread(0));
  exec.Release();  // executed: nothing to cancel
  EXPECT_EQ(1u, sink->finishedResults().size());
}

TEST_F(CbThreadTest, ZombieExecuterIsDroppedAndTheThreadStartsDirectly) {
  auto job = std::make_shared<Job>();
  CAsyncExecuter* raw = nullptr;
  ASSERT_EQ(0u, job->registerAsyncExecute(&raw));
  raw->Release();  // the host drops it before the job is prepared
  ASSERT_TRUE(CCoCbThread::createCbThread(job, sinkUnk(), nullptr, kFlags));
  ASSERT_TRUE(sink->waitFinished(10000));
  EXPECT_EQ(0u, job->waitForThread(INFINITE));
  EXPECT_NE(GetCurrentThreadId(), job->procThread.load());
  EXPECT_EQ(1u, sink->finishedResults().size());
}

struct HostCall {
  IMC_AsyncExecute* exec;
  DWORD result = 0;
  HRESULT hr = E_FAIL;
  DWORD thread = 0;
};

unsigned callFromHostThread(void* p) {
  auto* call = static_cast<HostCall*>(p);
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  call->thread = GetCurrentThreadId();
  call->hr = call->exec->executeAction(0, &call->result);
  CoUninitialize();
  return 0;
}

TEST_F(CbThreadTest, SynchronousRunHappensInWhicheverThreadTheHostCallsFrom) {
  Job job;
  CAsyncExecuter* raw = nullptr;
  ASSERT_EQ(0u, job.registerAsyncExecute(&raw));
  CComPtr<IMC_AsyncExecute> exec;
  exec.Attach(raw);
  ASSERT_TRUE(job.createCbThread(sinkUnk(), nullptr, kFlags));
  HostCall call{exec};
  const std::uintptr_t h = _beginthreadex(nullptr, 0, &callFromHostThread, &call, 0, nullptr);
  ASSERT_NE(0u, h);
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(reinterpret_cast<HANDLE>(h), 10000));
  CloseHandle(reinterpret_cast<HANDLE>(h));
  EXPECT_EQ(S_OK, call.hr);
  EXPECT_EQ(0u, call.result);
  EXPECT_EQ(call.thread, job.procThread.load());
  EXPECT_EQ(call.thread, job.idDuringRun.load());
  EXPECT_EQ(1u, sink->finishedResults().size());
}

}  // namespace

// ---- calls from inside the caller's callbacks ----

// A sink that does what a test asks inside its first processFinished, before recording it.
class CActingSink : public testhost::CRecordingProgress {
 public:
  std::function<void()> atFirstFinish;
  STDMETHOD(processFinished)(DWORD dwRet) override {
    if (std::function<void()> act = std::exchange(atFirstFinish, nullptr)) act();
    return CRecordingProgress::processFinished(dwRet);
  }
};

// The caller lives in a single-threaded apartment (the test's thread), as a host does.
class CbThreadCallbackTest : public settings_test::SettingsTest {
 protected:
  void SetUp() override {
    fake::state().reset();
    thread_test::setStartTimeOut(env, thread_test::kLoadedMachineStartTimeOut);
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    sink = testhost::make<CActingSink>();
    ASSERT_TRUE(sink);
    threadsBefore = CCoThread::liveThreadCount();
  }
  void TearDown() override {
    sink.Release();
    CoUninitialize();
  }
  IUnknown* sinkUnk() { return static_cast<IMC_ProcessProgress*>(sink.p); }

  // Serves this apartment until the sink heard `finishes` ends and no thread of the component
  // runs beyond those that ran before the test; false after kServeMs.
  bool serveUntilFinished(size_t finishes) {
    const ULONGLONG end = GetTickCount64() + kServeMs;
    while (GetTickCount64() < end) {
      MSG msg{};
      while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
      if (sink->finishedResults().size() >= finishes && CCoThread::liveThreadCount() <= threadsBefore) return true;
      MsgWaitForMultipleObjects(0, nullptr, FALSE, kPollMs, QS_ALLINPUT);
    }
    return false;
  }
  static constexpr DWORD kServeMs = 20000;
  static constexpr DWORD kPollMs = 10;
  // A hang inside a callback blocks this thread itself: the watchdog ends the process.
  static constexpr DWORD kWatchdogMs = 30000;

  CComPtr<CActingSink> sink;
  LONG threadsBefore = 0;
};

// What the caller does with the job at its end.
enum class AtFinish { startNext, startNextFreeThreaded, dropJob };

struct FinishCase {
  const char* name;
  AtFinish action;
  bool insideCallback;  // false: the same call after the finish was heard (the control)
};

const FinishCase kFinishCases[] = {
    {"startNextInside", AtFinish::startNext, true},
    {"startNextAfter", AtFinish::startNext, false},
    {"startNextInsideFreeThreaded", AtFinish::startNextFreeThreaded, true},
    {"startNextAfterFreeThreaded", AtFinish::startNextFreeThreaded, false},
    {"dropJobInside", AtFinish::dropJob, true},
    {"dropJobAfter", AtFinish::dropJob, false},
};

// A caller may start the next job, or let the job object go, from inside the finish
// notification of the last one: the help thread that delivers it is left to end by itself, so
// the call returns, and once it has returned no thread of the job stays.
class CbThreadFinishCall : public CbThreadCallbackTest, public ::testing::WithParamInterface<FinishCase> {};

TEST_P(CbThreadFinishCall, ReturnsAndLeavesNoThreadOfTheJob) {
  const FinishCase& c = GetParam();
  if (c.action == AtFinish::startNextFreeThreaded) ASSERT_EQ(S_OK, sink->makeFreeThreaded());
  Event destroyed;
  auto job = std::make_unique<Job>();
  job->setWhenDestroyed = &destroyed;
  bool started = false;
  const auto act = [&] {
    if (c.action == AtFinish::dropJob) {
      job.reset();
    } else {
      started = job->createCbThread(sinkUnk(), nullptr, kFlags);
    }
  };
  if (c.insideCallback) sink->atFirstFinish = act;
  test_support::Watchdog watchdog(kWatchdogMs, c.name);
  ASSERT_TRUE(watchdog.armed());
  ASSERT_TRUE(job->createCbThread(sinkUnk(), nullptr, kFlags));
  ASSERT_TRUE(serveUntilFinished(1));
  if (!c.insideCallback) act();
  const size_t finishes = c.action == AtFinish::dropJob ? 1u : 2u;
  EXPECT_TRUE(serveUntilFinished(finishes));
  if (c.action != AtFinish::dropJob) EXPECT_TRUE(started);
  EXPECT_EQ(std::vector<DWORD>(finishes, 0u), sink->finishedResults());
  job.reset();
  EXPECT_TRUE(destroyed.isSet());
  EXPECT_EQ(CCoThread::liveThreadCount(), threadsBefore) << "a thread of the job outlived it";
}

INSTANTIATE_TEST_SUITE_P(Cases, CbThreadFinishCall, ::testing::ValuesIn(kFinishCases),
                         [](const ::testing::TestParamInfo<FinishCase>& info) { return std::string(info.param.name); });
