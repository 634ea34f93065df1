// Callback threads on real threads: the delayed finish reaches the caller only after the
// worker's thread has ended and the kept-alive objects go after that; getCallback outside the
// worker; the executer starting a thread of its own; a zombie executer replaced by a direct
// start. Every job reports exactly one processFinished to the caller.
#include <gtest/gtest.h>

#include <memory>

#include "cbthread_test_support.h"
#include "platform/thread.h"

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

// The help thread deletes itself; the worker object's owner joins it: once the object is gone
// no thread of the job runs, though the help thread was still releasing the kept objects when
// the owner let the object go (it goes on only as the object goes).
TEST_F(CbThreadTest, TheWorkerObjectsOwnerJoinsTheHelpThread) {
  Event released;
  Event gate;
  {
    CComPtr<CKeepAlive> keep = testhost::make<CKeepAlive>();
    ASSERT_TRUE(keep);
    keep->released = &released;
    keep->gate = &gate;
    Job job;
    job.setWhenDestroyed = &gate;
    ASSERT_TRUE(job.addObjectToKeepAliveList(static_cast<IMC_ErrorDisplay*>(keep.p)));
    keep.Release();
    ASSERT_TRUE(job.createCbThread(sinkUnk(), nullptr, kFlags));
    ASSERT_TRUE(sink->waitFinished(10000));
    EXPECT_EQ(0u, job.waitForThread(INFINITE));
    ASSERT_TRUE(released.wait());  // the help thread is inside the release
  }
  EXPECT_TRUE(PlatformWaitForThreads(0)) << "the help thread outlived the worker object";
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
  EXPECT_FALSE(job.isDelayPending());  // no delayed finish for an executed job
  job.release.set();
  ASSERT_TRUE(sink->waitFinished(10000));
  EXPECT_EQ(0u, job.waitForThread(INFINITE));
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
