// How a value job's life ends, whoever ends it, over the debug-service back-end, the host's
// collection-job server and the device double: the end of all of an instance's jobs (its
// shut-down, going offline) with reads that share a collection job, a removal that the server
// puts off ("retry later") at such an end or at a client's cancel, and the reads of a second
// instance that share a collection job with the first one's.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "base/st/symacc/conv/sy_result_codes.h"
#include "onl/IVarService/sym_access.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "sy_access_instances.h"
#include "sy_access_online_fixture.h"
#include "testhost/device.h"
#include "testhost/objects.h"
#include "testhost/read_var_callback.h"
#include "test_support/threads.h"

// Named: the suite compiles in unity batches with the other files of the folder.
namespace job_ends_test {

constexpr DWORD kWait = 20000;
using Reader = CComPtr<testhost::CRecordingReadVarCallback>;

using sytest::endsOf;
using sytest::handleOn;
using sytest::PeerInstance;

class JobEnds : public ::testing::Test, public sytest::OnlineEngineFixture {
 protected:
  JobEnds() : OnlineEngineFixture(COINIT_MULTITHREADED) {}
  // A cyclic read of name (period 100) for client: the job, asserted started.
  DWORD startRead(sytest::EngineFixture& on, IReadVarAsyncCallback* client, const char* name, DWORD option = 1) {
    VARIANT hdl = handleOn(on.engine, name);
    DWORD job = 0;
    DWORD result = 0xDEAD;
    EXPECT_EQ(on.engine.readAsynchByHdl(1, &hdl, option, 100, client, job, result), S_OK);
    EXPECT_EQ(result, 0u);
    VariantClear(&hdl);
    return job;
  }
  // Nothing of a read is left: on the device, at the server or as a thread.
  void expectNothingLeft() {
    EXPECT_TRUE(PlatformWaitForThreads(kWait)) << "a thread of the reads still runs";
    EXPECT_TRUE(device->cyclicJobs().empty());
    EXPECT_TRUE(device->cjServerJobs().empty());
    EXPECT_EQ(device->runCycle(), 0u);
  }
};

struct CyclicRead {
  const char* name;
  DWORD option;
};
constexpr CyclicRead kCyclicReads[] = {{"in a collection job", 1}, {"of high priority", 0x10001}};


// The end of all jobs of an instance (its shut-down, going offline) whose reads of one period
// the server merged into one collection job: every read's client hears the end exactly once,
// also those whose removal the server answered "the collection job goes on" (0x80), and nothing
// of them stays. For 2 and 8 reads.
TEST_F(JobEnds, EndingAllJobsTellsEveryReadOfASharedCollectionJobOnce) {
  for (const CyclicRead& kind : kCyclicReads) {
    for (const size_t n : {size_t{2}, size_t{8}}) {
      SCOPED_TRACE(testing::Message() << kind.name << ", " << n << " reads");
      std::vector<Reader> readers;
      std::vector<DWORD> jobs;
      for (size_t i = 0; i < n; ++i) {
        readers.push_back(testhost::make<testhost::CRecordingReadVarCallback>());
        jobs.push_back(startRead(*this, readers.back(), i % 2 == 0 ? "pos" : "temp", kind.option));
      }
      ASSERT_EQ(device->cjServerJobs().size(), 1u) << "the reads do not share one collection job";
      EXPECT_EQ(instance().jobs.removeAllAsyncServices(), 0u);
      for (size_t i = 0; i < n; ++i) {
        SCOPED_TRACE(testing::Message() << "read " << i);
        EXPECT_TRUE(readers[i]->waitForCalls(1, kWait)) << "the read ended without its client told";
      }
      expectNothingLeft();
      for (size_t i = 0; i < n; ++i) EXPECT_EQ(endsOf(readers[i]->calls(), jobs[i]), 1) << "read " << i;
    }
  }
}

// The end of all jobs meets a server that puts removals off ("retry later"): the read's and its
// collection job's own. The component makes them again until the server takes them: the
// collection job does not stay at the server or on the device, the read's client hears its end
// once, and a later read of the period sets up a collection job that a thread serves and that
// delivers (it joins none that no thread serves).
TEST_F(JobEnds, RemovalsPutOffAtTheEndOfAllJobsAreMadeAgainAndALaterReadJoinsNoOrphan) {
  for (const CyclicRead& kind : kCyclicReads) {
    SCOPED_TRACE(kind.name);
    Reader first = testhost::make<testhost::CRecordingReadVarCallback>();
    const DWORD job = startRead(*this, first, "pos", kind.option);
    device->answerNextCall("removeJob", RPC_E_CALL_REJECTED, 0);
    device->answerNextCall("removeJob", RPC_E_CALL_REJECTED, 0);
    EXPECT_EQ(instance().jobs.removeAllAsyncServices(), 0u);
    EXPECT_TRUE(first->waitForCalls(1, kWait)) << "the read ended without its client told";
    expectNothingLeft();
    EXPECT_EQ(endsOf(first->calls(), job), 1);

    Reader later = testhost::make<testhost::CRecordingReadVarCallback>();
    const DWORD next = startRead(*this, later, "pos", kind.option);
    device->setVariable(var(0), 9);
    ASSERT_GE(device->runCycle(), 1u);
    ASSERT_TRUE(later->waitForCalls(1, kWait)) << "the later read joined a collection job no thread serves";
    EXPECT_EQ(later->calls()[0].handle, next);
    EXPECT_EQ(later->calls()[0].numbers, std::vector<double>{9.0});
    DWORD result = 0xDEAD;
    EXPECT_EQ(engine.cancelAsynchService(next, result), S_OK);
    EXPECT_EQ(result, 0u);
    expectNothingLeft();
  }
}

// Two instances on one device read with one period: the server merges their reads into one
// collection job, whose thread belongs to the instance that read first. Ending the jobs of either
// instance (its shut-down, going offline) ends that instance's read only, told once; the other's
// read goes on delivering at the next cycles, and once it is cancelled nothing stays.
TEST_F(JobEnds, EndingOneInstancesJobsKeepsTheOtherInstancesReadOfTheirCollectionJobServed) {
  struct Case {
    const char* name;
    bool firstEnds;  // the instance whose read set the collection job up
    bool offline;
  };
  const Case cases[] = {
      {"the first instance shuts down", true, false},
      {"the first instance goes offline", true, true},
      {"the second instance shuts down", false, false},
  };
  for (const CyclicRead& kind : kCyclicReads) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << kind.name << ", " << c.name);
      PeerInstance peer(online());
      Reader first = testhost::make<testhost::CRecordingReadVarCallback>();
      Reader second = testhost::make<testhost::CRecordingReadVarCallback>();
      const DWORD one = startRead(*this, first, "pos", kind.option);
      const DWORD two = startRead(peer, second, "pos", kind.option);
      ASSERT_EQ(device->cjServerJobs().size(), 1u) << "the reads do not share one collection job";
      sytest::RecordingInstance& ending = c.firstEnds ? instance() : peer.instance();
      sytest::EngineFixture& going = c.firstEnds ? static_cast<sytest::EngineFixture&>(peer) : *this;
      const Reader& ended = c.firstEnds ? first : second;
      const Reader& goesOn = c.firstEnds ? second : first;
      const DWORD endedJob = c.firstEnds ? one : two;
      const DWORD goesOnJob = c.firstEnds ? two : one;
      EXPECT_EQ(ending.jobs.removeAllAsyncServices(), 0u);
      if (c.offline) ending.online = nullptr;
      ASSERT_TRUE(ended->waitForCalls(1, kWait)) << "the ended read's client was not told";
      for (const int value : {7, 8}) {
        const size_t before = goesOn->calls().size();
        device->setVariable(var(0), value);
        ASSERT_GE(device->runCycle(), 1u) << "the other instance's read no longer runs on the device";
        ASSERT_TRUE(goesOn->waitForCalls(before + 1, kWait)) << "the other instance's read stopped delivering";
        EXPECT_EQ(goesOn->calls()[before].handle, goesOnJob);
        EXPECT_EQ(goesOn->calls()[before].numbers, std::vector<double>{static_cast<double>(value)});
      }
      EXPECT_EQ(endsOf(goesOn->calls(), goesOnJob), 0) << "the other instance's read was ended";
      DWORD result = 0xDEAD;
      EXPECT_EQ(going.engine.cancelAsynchService(goesOnJob, result), S_OK);
      EXPECT_EQ(result, 0u);
      expectNothingLeft();
      EXPECT_EQ(endsOf(ended->calls(), endedJob), 1);
      EXPECT_EQ(endsOf(goesOn->calls(), goesOnJob), 1);
      ending.online = online();
    }
  }
}

// Two instances of one device read one variable at one period: one collection job, set up by
// the first instance's start. Their clients cancel both reads, the first instance's first: the
// collection job's thread ends once the server has removed the collection job, whichever read was
// last; none stays behind for the instance that set it up. 12 rounds.
TEST_F(JobEnds, CancellingTheReadThatSetUpTheCollectionJobFirstLeavesNoThread) {
  PeerInstance peer(online());
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    Reader first = testhost::make<testhost::CRecordingReadVarCallback>();
    Reader second = testhost::make<testhost::CRecordingReadVarCallback>();
    const DWORD setUp = startRead(*this, first, "pos");
    const DWORD joined = startRead(peer, second, "pos");
    ASSERT_EQ(device->cjServerJobs().size(), 1u) << "the reads do not share one collection job";
    DWORD result = 0xDEAD;
    ASSERT_EQ(engine.cancelAsynchService(setUp, result), S_OK);
    EXPECT_EQ(result, 0u);
    ASSERT_EQ(peer.engine.cancelAsynchService(joined, result), S_OK);
    EXPECT_EQ(result, 0u);
    expectNothingLeft();
  }
}

// A second device, a station whose collection-job server numbers its jobs alike.
struct OtherDevice {
  OtherDevice() : peer(static_cast<IJ6Online*>(device.p)) {}
  // Makes the server's next identifier id (it issues them in order from its first).
  void issueUpTo(DWORD id) {
    while (issued + 1 < id) issued = device->nextServerID();
  }
  CComPtr<testhost::CHostDevice> device = testhost::make<testhost::CHostDevice>();
  DWORD issued = testhost::CHostCJServer::kFirstID - 1;
  PeerInstance peer;
};

// This device's server keeps a collection job of period 100 that no thread serves (another
// client of the server left it); the other device's server has one of the same number, which a
// thread there serves. A read here must not be taken for served by that thread: the orphan goes
// and the read delivers. Nothing about a collection job is judged across devices.
TEST_F(JobEnds, ACollectionJobOfTheSameNumberOnAnotherDeviceHidesNoOrphanHere) {
  // The server's kind of a read's collection job, from a read of its own.
  Reader probe = testhost::make<testhost::CRecordingReadVarCallback>();
  const DWORD probed = startRead(*this, probe, "pos");
  ASSERT_EQ(device->cjServerJobs().size(), 1u);
  const DWORD kind = device->cjServerJobs().begin()->second.kind;
  DWORD result = 0xDEAD;
  ASSERT_EQ(engine.cancelAsynchService(probed, result), S_OK);
  DWORD orphan = 0;
  DWORD status = 0;
  DWORD ret = 0xDEAD;
  ASSERT_EQ(device->getNewESJobID(&orphan, &status), S_OK);
  ASSERT_EQ(device->initCJService(100, kind, orphan, nullptr, &ret), S_OK);
  ASSERT_EQ(ret, 0u);

  OtherDevice other;
  other.issueUpTo(orphan - 1);  // the read's job, then its collection job
  Reader there = testhost::make<testhost::CRecordingReadVarCallback>();
  const DWORD thereJob = startRead(other.peer, there, "pos");
  ASSERT_EQ(other.device->cjServerJobs().count(orphan), 1u) << "no collection job of the orphan's number there";

  Reader here = testhost::make<testhost::CRecordingReadVarCallback>();
  const DWORD hereJob = startRead(*this, here, "pos");
  EXPECT_EQ(device->cjServerJobs().count(orphan), 0u) << "the orphan stays at the server";
  device->setVariable(var(0), 41);
  ASSERT_GE(device->runCycle(), 1u);
  ASSERT_TRUE(here->waitForCalls(1, kWait)) << "the read joined the orphan and never delivers";
  EXPECT_EQ(here->calls()[0].handle, hereJob);
  EXPECT_EQ(here->calls()[0].numbers, std::vector<double>{41});
  ASSERT_EQ(engine.cancelAsynchService(hereJob, result), S_OK);
  EXPECT_EQ(result, 0u);
  ASSERT_EQ(other.peer.engine.cancelAsynchService(thereJob, result), S_OK);
  EXPECT_EQ(result, 0u);
  expectNothingLeft();
  EXPECT_TRUE(other.device->cjServerJobs().empty());
}

// A cyclic read on each of two devices; the other device's server holds the removal its
// client's cancel asks for. A cancel here, its own server answering at once, is as it is with
// no silent server anywhere: it answers success, its read is told its end once before it
// returns, and nothing of the read stays here. A silent server changes nothing for another
// device's jobs.
TEST_F(JobEnds, AnotherDevicesSilentServerChangesNoCancelHere) {
  OtherDevice other;
  Reader there = testhost::make<testhost::CRecordingReadVarCallback>();
  const DWORD thereJob = startRead(other.peer, there, "pos");
  Reader here = testhost::make<testhost::CRecordingReadVarCallback>();
  const DWORD hereJob = startRead(*this, here, "pos");
  const UniqueHandle entered{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  const UniqueHandle release{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  other.device->holdNextCall("removeJob", entered.get(), release.get());
  DWORD thereResult = 0xDEAD;
  test_support::BoundedCall cancelThere(
      [&] { EXPECT_EQ(other.peer.engine.cancelAsynchService(thereJob, thereResult), S_OK); });
  ASSERT_EQ(WaitForSingleObject(entered.get(), kWait), WAIT_OBJECT_0) << "the removal there never reached its server";
  EXPECT_TRUE(cancelThere.returnedWithin(kWait));
  DWORD result = 0xDEAD;
  const ULONGLONG before = GetTickCount64();
  ASSERT_EQ(engine.cancelAsynchService(hereJob, result), S_OK);
  const ULONGLONG took = GetTickCount64() - before;
  const size_t toldBeforeReturn = here->calls().size();
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(endsOf(here->calls(), hereJob), 1) << "the read here was not told its end before the cancel returned";
  EXPECT_LT(took, 1000u);
  EXPECT_TRUE(device->cyclicJobs().empty()) << "the removal here was not made";
  EXPECT_TRUE(device->cjServerJobs().empty());
  SetEvent(release.get());
  EXPECT_TRUE(PlatformWaitForThreads(kWait)) << "a thread of the reads still runs";
  EXPECT_EQ(here->calls().size(), toldBeforeReturn) << "a callback came after the cancel returned";
  EXPECT_EQ(endsOf(there->calls(), thereJob), 1);
  EXPECT_TRUE(other.device->cyclicJobs().empty());
  EXPECT_TRUE(other.device->cjServerJobs().empty());
}

}  // namespace job_ends_test
