// The callback handler: one thread per (client callback, job ID), reused by a second job of
// the pair; re-keying on update; removal; dropping of finished entries; offline relays; job IDs.
#include <array>
#include <set>
#include <thread>
#include <vector>

#include "base/st/stsymtab/st_stdconst.h"
#include "base/st/symacc/cbjobs/sy_cb_thread.h"
#include "sy_cb_test_support.h"

namespace {

using cbjobs::CbJobsTest;
using cbjobs::DestroyedWatch;
using cbjobs::Event;
using cbjobs::fakeOnl;

// The top bit puts this in the range of client identifiers, away from the offline ones that start
// at 0x10000. Tests with several jobs count up from it.
constexpr DWORD kHandlerJob = 0x80000200;

// Adds nothing to the shared fixture; it only gives these tests a suite name of their own.
class CbHandler : public CbJobsTest {};

TEST_F(CbHandler, ASecondJobOfTheSameClientAndJobIdReusesItsThread) {
  CComPtr<IMC_YDBDecode> decode1, decode2, decode3;
  CComPtr<IReadVarAsyncCallback> sink1, sink2, sink3;
  const CJEntry job = cbjobs::cyclicJob(kHandlerJob);
  ASSERT_TRUE(insertOnline(kHandlerJob, decode1, sink1, job));
  // A repeated insert brings a decode list of its own; the thread keeps the one it has and the
  // new one is freed (the leak sanitizer watches).
  SyDecodeList again;
  again.push_back(std::make_unique<StStdConstantVal>(ST_DINT, false));
  EXPECT_TRUE(handler->insertClientAndMakeThread(clientUnk(), nullptr, kHandlerJob, 0, std::move(again), &decode2, &sink2,
                                                 &job));
  EXPECT_EQ(decode2.p, decode1.p);
  EXPECT_FALSE(sink2) << "a reused thread hands out its IMC_YDBDecode only";
  EXPECT_EQ(handler->clientCount(), 1u);

  // The same client with another job identifier is another pair, so it gets a thread and an entry
  // of its own.
  const CJEntry other = cbjobs::cyclicJob(kHandlerJob + 1);
  ASSERT_TRUE(insertOnline(kHandlerJob + 1, decode3, sink3, other));
  EXPECT_NE(decode3.p, decode1.p);
  EXPECT_EQ(handler->clientCount(), 2u);
  EXPECT_EQ(handler->jobCount(), 2u);
}

TEST_F(CbHandler, AnUpdateWithAnotherJobIdMovesTheJob) {
  CComPtr<IMC_YDBDecode> decode;
  CComPtr<IReadVarAsyncCallback> sink;
  ASSERT_TRUE(insertOnline(kHandlerJob, decode, sink, cbjobs::cyclicJob(kHandlerJob), 1));
  // The entry changes the job's kind as well as its identifier. The job must answer under the new
  // number alone and keep its IVar setting, which was given at the insert and is not passed again
  // here.
  const CJEntry moved = cbjobs::cyclicJob(kHandlerJob + 5, kJobKindCollection);
  ASSERT_TRUE(handler->updateCJobEntry(kHandlerJob, &moved));
  EXPECT_FALSE(handler->hasJob(kHandlerJob));
  EXPECT_TRUE(handler->hasJob(kHandlerJob + 5));
  EXPECT_TRUE(handler->useIVarService(kHandlerJob + 5));
  EXPECT_FALSE(handler->useIVarService(kHandlerJob));
  EXPECT_FALSE(handler->removeSingleService(kHandlerJob, nullptr));
  DWORD kind = 9;
  EXPECT_TRUE(handler->removeSingleService(kHandlerJob + 5, &kind));
  EXPECT_EQ(kind, SyCallbackHandler::kKindOnline);
}

TEST_F(CbHandler, AnUpdateOntoAnotherJobsIdIsRefused) {
  CComPtr<IMC_YDBDecode> d1, d2;
  CComPtr<IReadVarAsyncCallback> s1, s2;
  ASSERT_TRUE(insertOnline(kHandlerJob, d1, s1, cbjobs::cyclicJob(kHandlerJob)));
  ASSERT_TRUE(insertOnline(kHandlerJob + 1, d2, s2, cbjobs::cyclicJob(kHandlerJob + 1)));
  // Jobs are looked up by identifier, so letting two share one would leave one of them out of
  // reach. The refused update must leave both jobs as they were.
  const CJEntry clash = cbjobs::cyclicJob(kHandlerJob + 1);
  EXPECT_FALSE(handler->updateCJobEntry(kHandlerJob, &clash));
  EXPECT_TRUE(handler->hasJob(kHandlerJob));
  EXPECT_TRUE(handler->hasJob(kHandlerJob + 1));
}

TEST_F(CbHandler, RemovalOfAnUnknownJobFailsAndTouchesNothing) {
  CComPtr<IMC_YDBDecode> decode;
  CComPtr<IReadVarAsyncCallback> sink;
  ASSERT_TRUE(insertOnline(kHandlerJob, decode, sink, cbjobs::cyclicJob(kHandlerJob)));
  EXPECT_FALSE(handler->removeSingleService(kHandlerJob + 9, nullptr));
  EXPECT_TRUE(handler->hasJob(kHandlerJob));
  EXPECT_EQ(handler->clientCount(), 1u);
}

TEST_F(CbHandler, AJobOfOneDeliveryEndsItsThreadAndIsDroppedAfterwards) {
  // Set up before the job exists, so the end of its thread cannot be missed.
  DestroyedWatch destroyed;
  CJEntry once = cbjobs::cyclicJob(kHandlerJob);
  // With cyclic at 0 the job is over after its first delivery, without a removal by the client.
  once.cyclic = 0;
  CComPtr<IMC_YDBDecode> decode;
  CComPtr<IReadVarAsyncCallback> sink;
  ASSERT_TRUE(insertOnline(kHandlerJob, decode, sink, once));
  ASSERT_EQ(cbjobs::Report(kHandlerJob, {3}).sendTo(sink), S_OK);
  ASSERT_TRUE(client->waitForCalls(1, 20000));
  // The thread's end waits until the sink is released, so both references have to go before the
  // wait for its destruction.
  decode.Release();
  sink.Release();
  ASSERT_TRUE(destroyed.wait());
  // Clears the entries whose threads have ended; the job and its client entry must both be gone
  // after it.
  handler->removeFinishedEntries();
  EXPECT_FALSE(handler->hasJob(kHandlerJob));
  EXPECT_EQ(handler->clientCount(), 0u);
  EXPECT_EQ(client->calls().size(), 1u) << "no end notice for a job of one delivery";
}

TEST_F(CbHandler, OfflineValuesAreRelayedToTheClientsThread) {
  const DWORD job = handler->getNewSysVarJobID();
  // An offline job needs no decode object or sink. Its values come in through onDataChanged, which
  // finds the thread by job identifier and reports false for a number it does not hold.
  ASSERT_TRUE(handler->insertClientAndMakeThread(clientUnk(), SyCallbackHandler::kKindSysVar, job, 0));
  cbjobs::Report report(job, {11, 12});
  ASSERT_TRUE(handler->onDataChanged(job, report.values, report.qualities));
  ASSERT_TRUE(client->waitForCalls(1, 20000));
  const testhost::ReadVarCall call = client->calls()[0];
  EXPECT_EQ(call.numbers, (std::vector<double>{11, 12}));
  EXPECT_EQ(call.handle, job);
  // The client must be called on the job's thread and not on the one that reported the change.
  EXPECT_NE(call.thread, GetCurrentThreadId());
  EXPECT_FALSE(handler->onDataChanged(job + 1, report.values, report.qualities));
  DWORD kind = 0;
  EXPECT_TRUE(handler->removeSingleService(job, &kind));
  EXPECT_EQ(kind, SyCallbackHandler::kKindSysVar);
}

TEST_F(CbHandler, ResetRemovesEveryJobAndEntry) {
  // With no jobs at all a reset is a success.
  EXPECT_TRUE(handler->resetAllServices());
  CComPtr<IMC_YDBDecode> d1, d2;
  CComPtr<IReadVarAsyncCallback> s1, s2;
  ASSERT_TRUE(insertOnline(kHandlerJob, d1, s1, cbjobs::cyclicJob(kHandlerJob)));
  ASSERT_TRUE(insertOnline(kHandlerJob + 1, d2, s2, cbjobs::cyclicJob(kHandlerJob + 1)));
  EXPECT_TRUE(handler->resetAllServices());
  EXPECT_EQ(handler->jobCount(), 0u);
  EXPECT_EQ(handler->clientCount(), 0u);
}

// An end of all jobs while a cyclic job's start has not returned: its client never knew the job,
// so it hears nothing of it, and the start learns the job is gone. A job handed out hears its end.
TEST_F(CbHandler, AnEndOfAllJobsDropsAJobWhoseStartHasNotReturnedWithoutAWord) {
  CComPtr<IMC_YDBDecode> d1, d2;
  CComPtr<IReadVarAsyncCallback> s1, s2;
  const CJEntry starting = cbjobs::cyclicJob(kHandlerJob);
  // Inserted without the handOut that would complete the start, so for the handler this job is
  // still being started when the reset comes.
  ASSERT_TRUE(handler->insertClientAndMakeThread(clientUnk(), nullptr, kHandlerJob, 0, SyDecodeList{}, &d1, &s1,
                                                 &starting));
  // This job counts as handed out, so its client is told of its end.
  ASSERT_TRUE(insertOnline(kHandlerJob + 1, d2, s2, cbjobs::cyclicJob(kHandlerJob + 1)));
  EXPECT_TRUE(handler->resetAllServices());
  // handOut is where a start finds out that its job was ended in the meantime; false means it must
  // not report the job to its client as running.
  EXPECT_FALSE(handler->handOut(kHandlerJob)) << "the start took a job the end of all jobs ended";
  d1.Release();
  s1.Release();
  d2.Release();
  s2.Release();
  // Dropping the handler joins the callback threads, so the calls read below are complete and no
  // timed wait is needed.
  handler.reset();
  std::vector<DWORD> told;
  for (const testhost::ReadVarCall& call : client->calls()) told.push_back(call.handle);
  EXPECT_EQ(told, std::vector<DWORD>{kHandlerJob + 1});
}

TEST_F(CbHandler, NullCallbacksMakeNoThread) {
  // The one-time read answers with a code and the two inserts with false. None of them may leave
  // an entry behind.
  EXPECT_EQ(handler->startOneTimeAsynchReadThread(nullptr, nullptr, kHandlerJob, {}, {}, 0), SyCallbackHandler::kNullCallback);
  EXPECT_FALSE(handler->insertClientAndMakeThread(nullptr, SyCallbackHandler::kKindSysVar, 0x10000, 0));
  CComPtr<IMC_YDBDecode> decode;
  CComPtr<IReadVarAsyncCallback> sink;
  const CJEntry job = cbjobs::cyclicJob(kHandlerJob);
  EXPECT_FALSE(handler->insertClientAndMakeThread(nullptr, nullptr, kHandlerJob, 0, {}, &decode, &sink, &job));
  EXPECT_EQ(handler->clientCount(), 0u);
}

TEST_F(CbHandler, ClientJobIdsStartAbove0x80000000AndWrapToIt) {
  SyCallbackHandler::setJobCounters(0x80000000, 0xFFFF);
  EXPECT_EQ(SyCallbackHandler::getNewClientJobID(), 0x80000001u);
  EXPECT_EQ(SyCallbackHandler::getNewClientJobID(), 0x80000002u);
  // After the overflow the count goes on from 0x80000000 itself, a number the normal start skips
  // because the counter is stepped first.
  SyCallbackHandler::setJobCounters(0xFFFFFFFE, 0xFFFF);
  EXPECT_EQ(SyCallbackHandler::getNewClientJobID(), 0xFFFFFFFFu);
  EXPECT_EQ(SyCallbackHandler::getNewClientJobID(), 0x80000000u);
  EXPECT_EQ(SyCallbackHandler::getNewClientJobID(), 0x80000001u);
}

TEST_F(CbHandler, OfflineJobIdsStartAt0x10000SkipHeldOnesAndStayBelowTheTopBit) {
  SyCallbackHandler::setJobCounters(0x80000000, 0xFFFF);
  EXPECT_EQ(handler->getNewSysVarJobID(), 0x10000u);
  // Occupies 0x10001, the number the counter would reach next, so the following call has to go on
  // to 0x10002.
  ASSERT_TRUE(handler->insertClientAndMakeThread(clientUnk(), SyCallbackHandler::kKindSysVar, 0x10001, 0));
  EXPECT_EQ(handler->getNewSysVarJobID(), 0x10002u);
  // The next step would be 0x80000000, which belongs to the client identifiers, so the count
  // returns to 0x10000.
  SyCallbackHandler::setJobCounters(0x80000000, 0x7FFFFFFF);
  EXPECT_EQ(handler->getNewSysVarJobID(), 0x10000u);
  // A counter below the offline range is lifted to its start: from 0 the next identifier is
  // 0x10000, not 1.
  SyCallbackHandler::setJobCounters(0x80000000, 0);
  EXPECT_EQ(handler->getNewSysVarJobID(), 0x10000u);
}

TEST_F(CbHandler, JobIdsTakenOnManyThreadsAtOnceAreDistinct) {
  constexpr int kThreads = 4;
  constexpr int kEach = 2000;
  // Sized before the threads start, so each one appends to its own inner vector and the outer one
  // never moves. No lock is needed in the test, and the only shared state is the counter being
  // tested.
  std::vector<std::vector<DWORD>> taken(kThreads);
  std::vector<std::thread> threads;
  // The index is captured by value, because the loop changes t while the threads are already
  // running.
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&taken, t] {
      for (int i = 0; i < kEach; ++i) taken[t].push_back(SyCallbackHandler::getNewClientJobID());
    });
  for (std::thread& t : threads) t.join();
  std::set<DWORD> all;
  for (const std::vector<DWORD>& ids : taken) all.insert(ids.begin(), ids.end());
  // A set drops duplicates, so it reaches 4 * 2000 = 8000 entries only if no identifier was handed
  // out twice.
  EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kEach));
}

}  // namespace

namespace {

// Dropping the handler (its instance going) joins its callback threads: none runs on after it,
// not even one whose end waits for its sink's release.
TEST_F(CbHandler, DroppingTheHandlerJoinsItsCallbackThreads) {
  // Sets how long a thread's end waits for its sink. This test runs into that wait on purpose by
  // keeping its sinks.
  CSyCBThread::setReleaseWaitForTests(300);
  CComPtr<IMC_YDBDecode> decode1, decode2;
  CComPtr<IReadVarAsyncCallback> sink1, sink2;
  ASSERT_TRUE(insertOnline(kHandlerJob, decode1, sink1, cbjobs::cyclicJob(kHandlerJob)));
  ASSERT_TRUE(insertOnline(kHandlerJob + 1, decode2, sink2, cbjobs::cyclicJob(kHandlerJob + 1)));
  handler.reset();  // the sinks are still held: the threads' ends wait for their release
  // Checked directly after the drop with no wait in between, so it holds only if the handler
  // joined the threads itself.
  EXPECT_EQ(CCoThread::liveThreadCount(), 0) << "a callback thread outlived its handler";
}

// While the first job's removal is made at the server, the next two end on their own (their
// back-end ended them): each is told its end once, and no thread outlives the handler.
TEST_F(CbHandler, DroppingTheHandlerCopesWithJobsEndingWhileItDeletesAnother) {
  CSyCBThread::setReleaseWaitForTests(300);
  std::array<CComPtr<IMC_YDBDecode>, 3> decodes;
  std::array<CComPtr<IReadVarAsyncCallback>, 3> sinks;
  for (DWORD i = 0; i < 3; ++i) {
    const CJEntry job = cbjobs::cyclicJob(kHandlerJob + i);  // with a back-end that is told of the deletes
    ASSERT_TRUE(handler->insertClientAndMakeThread(clientUnk(), clientUnk(), job.jobId, 0, SyDecodeList{}, &decodes[i],
                                                   &sinks[i], &job));
    // Completes the start. Only a job that was handed out is told of its end, and the count of
    // three calls at the bottom relies on that.
    ASSERT_TRUE(handler->handOut(job.jobId));
  }
  // Written by the hook below through a reference, so the handler has to be dropped while this
  // variable still exists.
  bool endedMeanwhile = false;
  {
    std::lock_guard<std::mutex> guard(fakeOnl().lock);
    fakeOnl().onCancel = [&] {  // inside the first job's removal
      for (DWORD i = 1; i < 3; ++i) {
        DWORD ret = 1;
        // Ends the job through its own decode object, the way a back-end would, and not through
        // the handler that is busy with the first job.
        decodes[i]->deleteJob(kHandlerJob + i, 0, &ret);
        // Releasing both references lets this job's thread finish without sitting out the release
        // wait.
        decodes[i].Release();
        sinks[i].Release();
      }
      // Holds up the first removal until both end notices are in. The handler therefore surely
      // goes on with entries whose jobs ended while it was occupied.
      endedMeanwhile = client->waitForCalls(2, 20000);  // their end notices: both threads are done
    };
  }
  // Only the first job's references are released here; the hook still needs the other two decode
  // objects to end their jobs.
  decodes[0].Release();
  sinks[0].Release();
  handler.reset();
  EXPECT_TRUE(endedMeanwhile);
  EXPECT_EQ(CCoThread::liveThreadCount(), 0) << "a callback thread outlived its handler";
  // Two notices from the jobs that ended on their own and one from the removed job. A fourth call
  // would mean the handler had ended a finished job again.
  EXPECT_EQ(client->calls().size(), 3u);
}

}  // namespace
