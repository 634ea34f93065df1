// The executer's paths that run in the calling thread: synchronous execution, cancellation by
// release, refusals while prepared, and the argument checks.
#include <gtest/gtest.h>

#include "cbthread_test_support.h"

namespace {

using cbtest::CbThreadTest;
using cbtest::Job;

// Prepares `job` for the host and returns the executer (one host reference).
CComPtr<IMC_AsyncExecute> prepare(Job& job, IUnknown* callback) {
  // The pointer comes back carrying one reference. Attach takes that reference over without adding
  // another, so a single Release of the returned pointer gives the host's share back.
  CAsyncExecuter* raw = nullptr;
  EXPECT_EQ(0u, job.registerAsyncExecute(&raw));
  CComPtr<IMC_AsyncExecute> exec;
  exec.Attach(raw);
  // With an executer registered beforehand, this call only prepares the job; threadProc waits for
  // executeAction. Registering after it would be refused, so the order matters.
  EXPECT_TRUE(job.createCbThread(callback, nullptr, CO_THREAD_WORKER | CO_THREAD_MTA));
  return exec;
}

// A row sets what onInitThread and threadProc answer. A failing init wins over the procedure: with
// 9 and 0 the host reads 9 and threadProc never runs. The finish code is checked only for being
// zero or not, because the caller gets a failure in widened form.
struct SyncCase {
  const char* name;
  DWORD initResult;
  DWORD procResult;
  DWORD expectedResult;
  bool procRuns;
  bool finishedIsZero;
};

class SyncRun : public CbThreadTest, public ::testing::WithParamInterface<SyncCase> {};

TEST_P(SyncRun, RunsInTheCallersThreadAndReportsOneFinish) {
  const SyncCase& c = GetParam();
  Job job;
  job.initResult = c.initResult;
  job.procResult = c.procResult;
  CComPtr<IMC_AsyncExecute> exec = prepare(job, sinkUnk());
  ASSERT_TRUE(exec);
  // A prepared job already counts as running, although no code of it has run yet.
  EXPECT_TRUE(job.isRunning());

  // No row expects 0x1234, so the check of the result fails if executeAction leaves the variable
  // untouched.
  DWORD result = 0x1234;
  EXPECT_EQ(S_OK, exec->executeAction(0, &result));
  EXPECT_EQ(c.expectedResult, result);
  if (c.procRuns) {
    EXPECT_EQ(GetCurrentThreadId(), job.procThread.load());
    // The job reports the borrowed thread as its own while it runs; further down the id must be 0
    // again.
    EXPECT_EQ(GetCurrentThreadId(), job.idDuringRun.load());
  } else {
    // threadProc is the one place that sets procThread, so 0 proves it was skipped.
    EXPECT_EQ(0u, job.procThread.load());
  }
  EXPECT_FALSE(job.isRunning());
  EXPECT_EQ(0u, job.getThreadId());
  EXPECT_FALSE(job.isDelayPending());  // no help thread for an executed job
  const auto finished = sink->finishedResults();
  ASSERT_EQ(1u, finished.size());
  EXPECT_EQ(c.finishedIsZero, finished[0] == 0);

  // A second executeAction finds no job.
  result = 0x1234;
  // The first call used the job up. The executer stays callable, answers 0 and sends the caller no
  // second finish.
  EXPECT_EQ(S_OK, exec->executeAction(0, &result));
  EXPECT_EQ(0u, result);
  EXPECT_EQ(1u, sink->finishedResults().size());
}

INSTANTIATE_TEST_SUITE_P(Cases, SyncRun,
                         ::testing::Values(SyncCase{"Success", 0, 0, 0, true, true},
                                           SyncCase{"ProcFails", 0, 5, 5, true, false},
                                           SyncCase{"InitFails", 9, 0, 9, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CbThreadTest, InitFailureReportsTheWidenedCodeToTheCaller) {
  Job job;
  job.initResult = 9;
  CComPtr<IMC_AsyncExecute> exec = prepare(job, sinkUnk());
  DWORD result = 0;
  ASSERT_EQ(S_OK, exec->executeAction(0, &result));
  EXPECT_TRUE(com_test::traced("Error onInitThread", TRACE_ERROR));
  const auto finished = sink->finishedResults();
  ASSERT_EQ(1u, finished.size());
  // The host reads the plain 9 through the result pointer, while the callback receives the same
  // failure passed through widenResult.
  EXPECT_EQ(CProcessFinishedCaller::widenResult(9, 0), finished[0]);
}

TEST_F(CbThreadTest, ReleasingTheExecuterUnusedCancelsTheJob) {
  Job job;
  CComPtr<IMC_AsyncExecute> exec = prepare(job, sinkUnk());
  // This is the host's only reference, so the executer goes here and takes the prepared job with
  // it. The job object must still exist at this point, which its earlier declaration ensures.
  exec.Release();
  EXPECT_TRUE(com_test::traced("Releasing non executed executer!", TRACE_WARNING));
  EXPECT_EQ(0u, job.procThread.load());
  // The deinit step runs once even though threadProc was never entered, so cleanup placed there
  // also covers a cancelled job.
  EXPECT_EQ(1, job.deinitCalls.load());
  EXPECT_FALSE(job.isRunning());
  ASSERT_EQ(1u, sink->finishedResults().size());
  EXPECT_EQ(CO_CB_RESULT_CANCELLED, sink->finishedResults()[0]);
}

TEST_F(CbThreadTest, PreparedJobRefusesNewExecuterAndKeepAliveObjects) {
  Job job;
  CComPtr<IMC_AsyncExecute> exec = prepare(job, sinkUnk());
  CAsyncExecuter* second = nullptr;
  EXPECT_EQ(CO_CB_RESULT_ALREADY_RUNNING, job.registerAsyncExecute(&second));
  // A refusal leaves the out pointer null, so there is nothing to release.
  EXPECT_EQ(nullptr, second);
  EXPECT_TRUE(com_test::traced("Already running!", TRACE_ERROR));
  EXPECT_FALSE(job.addObjectToKeepAliveList(sinkUnk()));
  EXPECT_TRUE(com_test::traced("Thread is already running!", TRACE_ERROR));
  EXPECT_FALSE(job.prepareCbThread(sinkUnk()));
  DWORD result = 0;
  // The three refusals above must leave the prepared run intact: it can still be executed and
  // succeeds.
  EXPECT_EQ(S_OK, exec->executeAction(0, &result));
  EXPECT_EQ(0u, result);
}

TEST_F(CbThreadTest, NewExecuterCutsTheOldOneOff) {
  Job job;
  CAsyncExecuter* raw = nullptr;
  ASSERT_EQ(0u, job.registerAsyncExecute(&raw));
  CComPtr<IMC_AsyncExecute> first;
  first.Attach(raw);
  // Registering again inside prepare detaches the first executer from the job. The host may still
  // hold and call it, but only the second one starts the job.
  CComPtr<IMC_AsyncExecute> second = prepare(job, sinkUnk());
  DWORD result = 0x1234;
  EXPECT_EQ(S_OK, first->executeAction(0, &result));  // no job behind it
  EXPECT_EQ(0u, result);
  EXPECT_EQ(0u, job.procThread.load());
  EXPECT_EQ(S_OK, second->executeAction(0, &result));
  EXPECT_EQ(GetCurrentThreadId(), job.procThread.load());
  EXPECT_EQ(1u, sink->finishedResults().size());
}

TEST_F(CbThreadTest, DestroyedJobLeavesTheHostsExecuterHarmless) {
  // Declared outside the block so that the executer outlives the job, as it does when a host keeps
  // its reference too long.
  CComPtr<IMC_AsyncExecute> exec;
  {
    Job job;
    exec = prepare(job, sinkUnk());
    job.finishAsyncExecute();  // the owner ends the prepared run itself
  }
  DWORD result = 0x1234;
  // Bit 0 asks for a thread of its own, but with no job left nothing starts and the call answers
  // 0.
  EXPECT_EQ(S_OK, exec->executeAction(1, &result));
  EXPECT_EQ(0u, result);
  exec.Release();
  // Neither finishAsyncExecute nor the late release reports a finish; an owner that ends the run
  // itself gets no callback.
  EXPECT_TRUE(sink->finishedResults().empty());
}

TEST_F(CbThreadTest, ArgumentChecks) {
  Job job;
  // A null out pointer is accepted and answers 0, whereas a null job is a failure.
  EXPECT_EQ(0u, job.registerAsyncExecute(nullptr));
  EXPECT_EQ(0u, markAsAsyncExecute(&job, nullptr));
  CAsyncExecuter* raw = nullptr;
  EXPECT_EQ(CO_CB_RESULT_FAILURE, markAsAsyncExecute(nullptr, &raw));
  EXPECT_TRUE(com_test::traced("Thread-Pointer Error", TRACE_ERROR));
  EXPECT_FALSE(job.prepareCbThread(nullptr));
  EXPECT_FALSE(job.createCbThread(nullptr, nullptr, CO_THREAD_WORKER));
  EXPECT_FALSE(CCoCbThread::createCbThread(std::shared_ptr<CCoCbThread>(), sinkUnk(), nullptr, CO_THREAD_WORKER));
  EXPECT_TRUE(com_test::traced("null pointer argument spSelf", TRACE_ERROR));

  ASSERT_EQ(0u, markAsAsyncExecute(&job, &raw));
  CComPtr<IMC_AsyncExecute> exec;
  exec.Attach(raw);
  // The job is registered but not prepared here; the null result pointer is refused with
  // E_POINTER.
  EXPECT_EQ(E_POINTER, exec->executeAction(0, nullptr));
  EXPECT_TRUE(com_test::traced("error: NULL pointer argument", TRACE_ERROR));
  CComPtr<IUnknown> marshal;
  // The executer answers for IMarshal itself, so COM asks it how to marshal instead of using the
  // standard proxy.
  EXPECT_EQ(S_OK, exec->QueryInterface(IID_IMarshal, reinterpret_cast<void**>(&marshal.p)));
}

}  // namespace
