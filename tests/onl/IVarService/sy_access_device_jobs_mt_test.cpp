// The owner of a device's collection jobs as a host with several instances and clients meets it
// through the symbol access: cancels made from inside callbacks of other reads (in either
// apartment), a server silent while the owner makes a removal it put off again between changes,
// many starts at once, a cancel at a silent server, a cancel of a job another instance holds,
// releases while changes queue at an owner held at its server, a removal the server fails, a
// drive collection job with the number of a collection job of the server, a start refused for a
// null callback, a cancel whose wait for a slow client's delivery runs out, and a start the end
// of all jobs overtakes. Faults enter through the device double's server (answers, holds) and
// drive (its numbers); times are asserted as bounds only.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "base/st/symacc/cbjobs/sy_async_service_handler.h"
#include "base/st/symacc/cbjobs/sy_callback_handler.h"
#include "base/st/symacc/cbjobs/sy_cb_delivery_gate.h"
#include "base/st/symacc/cbjobs/sy_cb_thread.h"
#include "base/st/symacc/cbjobs/sy_device_jobs.h"
#include "base/st/symacc/cbjobs/sy_onl_var_services.h"
#include "base/st/symacc/conv/sy_result_codes.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "platform/wintime.h"
#include "sy_access_instances.h"
#include "sy_access_online_fixture.h"
#include "test_support/threads.h"
#include "testhost/device.h"
#include "testhost/objects.h"
#include "testhost/read_var_callback.h"

// Named: the suite compiles in unity batches with the other files of the folder.
namespace device_jobs_test {

using sytest::CReactingReader;
using sytest::DriveInstance;
using sytest::endsOf;
using sytest::handleOn;
using sytest::isEndNotice;
using sytest::PeerInstance;
using Reader = CComPtr<testhost::CRecordingReadVarCallback>;

constexpr DWORD kWait = 20000;
// Slack on the component's own bounds for a loaded machine and the sanitizers.
constexpr ULONGLONG kSlackMs = 500;
// A cancel from inside a callback waits this long at most for another read's delivery under way.
constexpr ULONGLONG kNestedBoundMs = SyCBDeliveryGate::kNestedWaitMs + kSlackMs;
// A call that meets the owner held at a silent server answers once the owner is taken for silent.
constexpr ULONGLONG kSilentBoundMs = SyDeviceJobs::kSilentMs + kSlackMs;
// A call that has nothing to wait for (the owner already taken for silent, a cancel in the call
// chain of the delivery it would wait for): well below the short bounds, which a call that
// waited would take.
constexpr ULONGLONG kAtOnceMs = 150;
// A cancel that holds the owner's last handle at a silent server: its wait for the removal and
// the handle's wait for the owner's thread, each within the silent bound.
constexpr ULONGLONG kLastHandleBoundMs = 2 * SyDeviceJobs::kSilentMs + kSlackMs;
// The end of all jobs of an instance waits within its one bound.
constexpr ULONGLONG kEndBoundMs = SyCallbackHandler::kEndWaitMs + kSlackMs;
// A server hold a fault leaves in place is answered this late, so that no test hangs.
constexpr DWORD kLateAnswerMs = 5000;
constexpr DWORD kPeriod = 100;
// How long a job's thread waits here for the release of its sink that the server keeps.
constexpr DWORD kReleaseGivenUpMs = 20;

ULONGLONG timed(const std::function<void()>& call) {
  const ULONGLONG before = GetTickCount64();
  call();
  return GetTickCount64() - before;
}

// The server's gate for the next call of a method: answered at the end of the scope, at
// release(), or at the latest kLateAnswerMs after it was set.
class ServerHold {
 public:
  ServerHold(testhost::CHostDevice& device, const char* method) {
    device.holdNextCall(method, m_entered.get(), m_release.get());
  }
  ServerHold(const ServerHold&) = delete;
  ServerHold& operator=(const ServerHold&) = delete;
  [[nodiscard]] bool reached() const { return WaitForSingleObject(m_entered.get(), kWait) == WAIT_OBJECT_0; }
  void release() { m_late.answerNow(); }

 private:
  UniqueHandle m_entered{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  UniqueHandle m_release{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  test_support::LateAnswer m_late{m_release.get(), kLateAnswerMs};
};

// A cyclic read of name by an instance for client: its job. The start's answer goes to *result
// when given, else it is asserted 0.
DWORD startRead(sytest::EngineFixture& on, IReadVarAsyncCallback* client, const char* name, DWORD period = kPeriod,
                DWORD* result = nullptr) {
  VARIANT hdl = handleOn(on.engine, name);
  DWORD job = 0;
  DWORD answer = 0xDEAD;
  EXPECT_EQ(on.engine.readAsynchByHdl(1, &hdl, 1, period, client, job, answer), S_OK);
  VariantClear(&hdl);
  if (result != nullptr)
    *result = answer;
  else
    EXPECT_EQ(answer, 0u) << "the read of " << name << " was refused";
  return job;
}

// The collection job at the server that job is a member of; 0 when none.
DWORD collectionJobOf(testhost::CHostDevice& device, DWORD job) {
  for (const auto& [cj, entry] : device.cjServerJobs())
    if (entry.members.count(job) != 0) return cj;
  return 0;
}

// Waits until the client has heard job's end; true when it heard it once within kWait.
bool toldItsEndOnce(const testhost::CRecordingReadVarCallback& client, DWORD job) {
  static_cast<void>(test_support::eventually([&] { return endsOf(client.calls(), job) != 0; }, kWait));  // judged below
  return endsOf(client.calls(), job) == 1;
}

// Nothing of the reads is left: no thread, nothing on the device, nothing at the server.
void expectNothingLeft(testhost::CHostDevice& device) {
  EXPECT_TRUE(PlatformWaitForThreads(kWait)) << "a thread of the reads still runs";
  EXPECT_TRUE(device.cyclicJobs().empty()) << device.cyclicJobs().size() << " jobs left on the device";
  EXPECT_TRUE(device.cjServerJobs().empty()) << device.cjServerJobs().size() << " collection jobs left at the server";
  EXPECT_TRUE(device.cjRequests().empty()) << device.cjRequests().size() << " read requests left at the server";
}

class DeviceJobsFromOutside : public ::testing::Test, public sytest::OnlineEngineFixture {
 protected:
  DeviceJobsFromOutside() : OnlineEngineFixture(COINIT_MULTITHREADED) {}
  ~DeviceJobsFromOutside() override { CSyCBThread::setReleaseWaitForTests(CSyCBThread::kReleaseWaitMs); }
};

// Two free-threaded clients read in one collection job; inside its first values each cancels the
// other's read (two views of a host closing each other), while the other's delivery is under way
// and waits for it. Each cancel waits for that delivery only the short nested bound, each read's
// client hears its end once, and nothing stays.
TEST_F(DeviceJobsFromOutside, CrossCancelsFromInsideCallbacksReturnWithinTheNestedBound) {
  auto a = testhost::make<CReactingReader>();
  auto b = testhost::make<CReactingReader>();
  ASSERT_EQ(a->makeFreeThreaded(), S_OK);
  ASSERT_EQ(b->makeFreeThreaded(), S_OK);
  const DWORD jobA = startRead(*this, a, "pos");
  const DWORD jobB = startRead(*this, b, "temp");
  const UniqueHandle insideA{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  const UniqueHandle insideB{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  std::atomic<ULONGLONG> tookA{0};
  std::atomic<ULONGLONG> tookB{0};
  std::atomic<DWORD> resultA{0xDEAD};
  std::atomic<DWORD> resultB{0xDEAD};
  // Each waits until the other is inside its callback too: both deliveries are under way.
  const auto crossCancel = [this](HANDLE mine, HANDLE theirs, DWORD job, std::atomic<ULONGLONG>& took,
                                  std::atomic<DWORD>& result) {
    SetEvent(mine);
    EXPECT_EQ(WaitForSingleObject(theirs, kWait), WAIT_OBJECT_0) << "the other client's values never came";
    DWORD answer = 0xDEAD;
    took = timed([&] { EXPECT_EQ(engine.cancelAsynchService(job, answer), S_OK); });
    result = answer;
  };
  a->reactOnce([&] { crossCancel(insideA.get(), insideB.get(), jobB, tookB, resultB); });
  b->reactOnce([&] { crossCancel(insideB.get(), insideA.get(), jobA, tookA, resultA); });
  const CReactingReader::Armed armedA{*a};
  const CReactingReader::Armed armedB{*b};
  device->setVariable(var(0), 5);
  ASSERT_GE(device->runCycle(), 1u);
  ASSERT_TRUE(a->waitReacted(kWait)) << "A's cancel of B did not return";
  ASSERT_TRUE(b->waitReacted(kWait)) << "B's cancel of A did not return";
  EXPECT_LE(tookB.load(), kNestedBoundMs) << "A's cancel waited for B's delivery, which waits for A";
  EXPECT_LE(tookA.load(), kNestedBoundMs) << "B's cancel waited for A's delivery, which waits for B";
  EXPECT_EQ(resultA.load(), 0u);
  EXPECT_EQ(resultB.load(), 0u);
  // A cancel whose wait ran out leaves the notice to the job's thread, once its delivery returned.
  EXPECT_TRUE(toldItsEndOnce(*a, jobA)) << "A's read was not told its end once";
  EXPECT_TRUE(toldItsEndOnce(*b, jobB)) << "B's read was not told its end once";
  expectNothingLeft(*device);
}

// The server puts a cancel's removal off ("retry later"); the owner makes it again between
// changes, and the server is silent on that retry. The owner counts as held at a silent server
// then as in any change: the next start waits only the silent bound and is refused, the starts
// and the cancel after it wait for nothing, the end of all jobs keeps its bound, and once the
// server answers nothing stays.
TEST_F(DeviceJobsFromOutside, ASilentServerAtTheRetryOfAPutOffRemovalIsTakenForSilent) {
  // More than the owner's retries (every 50 ms) until the test holds one.
  constexpr int kPutOffs = 100;
  Reader one = testhost::make<testhost::CRecordingReadVarCallback>();
  Reader other = testhost::make<testhost::CRecordingReadVarCallback>();
  const DWORD first = startRead(*this, one, "pos");
  const DWORD second = startRead(*this, other, "temp", 2 * kPeriod);
  // The server puts the removal and its retries off until it holds one of them.
  for (int i = 0; i < kPutOffs; ++i) device->answerNextCall("removeJob", RPC_E_CALL_REJECTED, 0);
  DWORD result = 0xDEAD;
  ASSERT_EQ(engine.cancelAsynchService(first, result), S_OK);
  EXPECT_EQ(result, 0u) << "a cancel the server put off is final for its client";
  EXPECT_EQ(endsOf(one->calls(), first), 1);
  ServerHold hold(*device, "removeJob");
  ASSERT_TRUE(hold.reached()) << "the owner never made the put-off removal again";
  ASSERT_GT(device->nextAnswersLeft("removeJob"), 0u) << "the owner made the removal again too often to hold it";
  constexpr size_t kStarts = 4;
  std::array<ULONGLONG, kStarts> took{};
  std::array<DWORD, kStarts> refused{};
  std::vector<Reader> clients;
  for (size_t i = 0; i < kStarts; ++i) {
    clients.push_back(testhost::make<testhost::CRecordingReadVarCallback>());
    took[i] = timed([&] { startRead(*this, clients.back(), i % 2 == 0 ? "pos" : "temp", 300 + 100 * i, &refused[i]); });
  }
  for (size_t i = 0; i < kStarts; ++i) {
    SCOPED_TRACE(testing::Message() << "start " << i);
    EXPECT_EQ(refused[i], kSyRetFailed) << "a start at an owner held at a silent server was not refused";
    EXPECT_LE(took[i], i == 0 ? kSilentBoundMs : kAtOnceMs) << "the start waited for the silent server";
  }
  const ULONGLONG cancel = timed([&] { EXPECT_EQ(engine.cancelAsynchService(second, result), S_OK); });
  EXPECT_LE(cancel, kAtOnceMs) << "the cancel waited for the silent server";
  EXPECT_EQ(endsOf(other->calls(), second), 1);
  const ULONGLONG endAll = timed([&] { EXPECT_EQ(instance().jobs.removeAllAsyncServices(), 0u); });
  EXPECT_LE(endAll, kEndBoundMs) << "the end of all jobs waited for the silent server";
  device->forgetNextAnswers("removeJob");
  hold.release();
  expectNothingLeft(*device);
}

// Many instances on one device start two cyclic reads each at once, each instance on a thread of
// its own, the server answering: the owner makes the starts one at a time, so each period gets
// one collection job, set up by its first start and joined by the others, and none waits so
// long behind the others that it is refused. Every read delivers, and once every instance has
// ended nothing stays.
TEST_F(DeviceJobsFromOutside, ManyStartsAtOnceAtOneOwnerAreAllMade) {
  constexpr size_t kPeriods = 3;
  for (const size_t instances : {size_t{16}, size_t{48}}) {
    SCOPED_TRACE(testing::Message() << instances << " instances");
    std::vector<std::unique_ptr<PeerInstance>> peers;
    std::vector<Reader> clients;
    for (size_t i = 0; i < instances; ++i) {
      peers.push_back(std::make_unique<PeerInstance>(online()));
      clients.push_back(testhost::make<testhost::CRecordingReadVarCallback>());
    }
    std::atomic<int> refused{0};
    const UniqueHandle go{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
    std::vector<std::thread> threads;
    for (size_t i = 0; i < instances; ++i)
      threads.emplace_back([&, i] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        WaitForSingleObject(go.get(), kWait);
        for (const char* name : {"pos", "temp"}) {
          DWORD result = 0;
          startRead(*peers[i], clients[i], name, kPeriod * (1 + i % kPeriods), &result);
          if (result != 0) ++refused;
        }
        CoUninitialize();
      });
    SetEvent(go.get());
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(refused.load(), 0) << "starts refused at an owner that only had others to make first";
    EXPECT_EQ(device->cjServerJobs().size(), kPeriods) << "starts of one period set up collection jobs of their own";
    device->setVariable(var(0), 8);
    EXPECT_GE(device->runCycle(), 1u);
    for (size_t i = 0; i < instances; ++i)
      EXPECT_TRUE(clients[i]->waitForCalls(2, kWait)) << "the reads of instance " << i << " do not deliver";
    peers.clear();
    expectNothingLeft(*device);
  }
}

// A client's cancel of the only read on the device while the server holds its removal. The
// job's thread gives the release of its sink (which the server keeps) up quickly here and ends,
// so the cancel's handle of the device's owner is the last one, whose end waits for the owner's
// thread, held at the server. The cancel answers within the two silent bounds, the client heard
// the end before, and once the server answers nothing stays.
TEST_F(DeviceJobsFromOutside, ACancelAtASilentServerHoldingTheLastHandleAnswersWithinItsBound) {
  CSyCBThread::setReleaseWaitForTests(kReleaseGivenUpMs);
  Reader one = testhost::make<testhost::CRecordingReadVarCallback>();
  const DWORD first = startRead(*this, one, "pos");
  ServerHold hold(*device, "removeJob");
  DWORD result = 0xDEAD;
  const ULONGLONG took = timed([&] { EXPECT_EQ(engine.cancelAsynchService(first, result), S_OK); });
  EXPECT_LE(took, kLastHandleBoundMs)
      << "the cancel or its end of the owner's last handle waited for the silent server";
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(endsOf(one->calls(), first), 1) << "the client was not told the end before the cancel returned";
  EXPECT_TRUE(hold.reached()) << "the removal never reached the server";
  hold.release();
  expectNothingLeft(*device);
}

// A second instance on the device cancels the job number of the first instance's read (a host
// that mixes its instances up, or cancels a number again that another instance now holds). It
// answers "no such job" and asks the server nothing: the first instance's read goes on
// delivering, untold of any end.
TEST_F(DeviceJobsFromOutside, ACancelOfAJobTheInstanceDoesNotHoldEndsNoOtherInstancesRead) {
  PeerInstance peer(online());
  Reader reader = testhost::make<testhost::CRecordingReadVarCallback>();
  const DWORD job = startRead(*this, reader, "pos");
  const size_t asked = device->cjServerCalls().size();
  DWORD result = 0xDEAD;
  EXPECT_EQ(peer.engine.cancelAsynchService(job, result), S_OK);
  EXPECT_EQ(result, CSyAsyncServiceHandler::kNoSuchJob);
  EXPECT_EQ(device->cjServerCalls().size(), asked) << "the other instance's cancel asked the server";
  EXPECT_NE(collectionJobOf(*device, job), 0u) << "the read left its collection job at the server";
  const size_t before = reader->calls().size();
  device->setVariable(var(0), 12);
  ASSERT_GE(device->runCycle(), 1u) << "the read no longer runs on the device";
  ASSERT_TRUE(reader->waitForCalls(before + 1, kWait)) << "the first instance's read stopped delivering";
  EXPECT_EQ(reader->calls()[before].handle, job);
  EXPECT_EQ(reader->calls()[before].numbers, std::vector<double>{12.0});
  EXPECT_EQ(endsOf(reader->calls(), job), 0) << "the first instance's read was told an end";
  EXPECT_EQ(engine.cancelAsynchService(job, result), S_OK);
  EXPECT_EQ(result, 0u);
  expectNothingLeft(*device);
}

// The server holds a cancel's removal, and more changes queue at the held owner: a second
// cancel, a start, the end of all of the instance's jobs from another thread, and a second
// instance released from inside a callback of its own read. Each answers within its bound, the
// start refused; each read's client hears its end once, and once the server answers nothing
// stays, no read request either.
TEST_F(DeviceJobsFromOutside, ReleasesWhileChangesAreQueuedAtAHeldOwnerKeepTheirBounds) {
  auto peer = std::make_unique<PeerInstance>(online());
  Reader mine = testhost::make<testhost::CRecordingReadVarCallback>();
  auto theirs = testhost::make<CReactingReader>();
  ASSERT_EQ(theirs->makeFreeThreaded(), S_OK);
  const DWORD a = startRead(*this, mine, "pos");
  const DWORD b = startRead(*this, mine, "temp", 2 * kPeriod);
  const DWORD c = startRead(*peer, theirs, "pos", 3 * kPeriod);
  ServerHold hold(*device, "removeJob");
  DWORD result = 0xDEAD;
  const ULONGLONG cancelA = timed([&] { EXPECT_EQ(engine.cancelAsynchService(a, result), S_OK); });
  ASSERT_TRUE(hold.reached()) << "the removal never reached the server";
  const ULONGLONG cancelB = timed([&] { EXPECT_EQ(engine.cancelAsynchService(b, result), S_OK); });
  Reader late = testhost::make<testhost::CRecordingReadVarCallback>();
  DWORD started = 0;
  const ULONGLONG start = timed([&] { startRead(*this, late, "temp", 4 * kPeriod, &started); });
  std::atomic<ULONGLONG> released{0};
  theirs->reactOnce([&] { released = timed([&] { peer.reset(); }); });
  const CReactingReader::Armed armed{*theirs};
  std::atomic<ULONGLONG> endAll{0};
  std::thread ender([&] {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    endAll = timed([&] { EXPECT_EQ(instance().jobs.removeAllAsyncServices(), 0u); });
    CoUninitialize();
  });
  // The device's cycle runs the second instance's read: its client releases the instance.
  device->setVariable(var(0), 3);
  device->runCycle();
  const bool releasedInside = theirs->waitReacted(kWait);
  ender.join();
  EXPECT_LE(cancelA, kSilentBoundMs) << "the cancel waited for the silent server";
  EXPECT_LE(cancelB, kAtOnceMs) << "the cancel waited at an owner already held at a silent server";
  EXPECT_LE(start, kAtOnceMs) << "the start waited at an owner already held at a silent server";
  EXPECT_EQ(started, kSyRetFailed) << "a start at an owner held at a silent server was not refused";
  EXPECT_LE(endAll.load(), kEndBoundMs) << "the end of all jobs waited for the silent server";
  EXPECT_TRUE(releasedInside) << "the release from inside the callback did not return";
  EXPECT_LE(released.load(), kEndBoundMs) << "the release from inside the callback waited for the silent server";
  EXPECT_EQ(endsOf(mine->calls(), a), 1);
  EXPECT_EQ(endsOf(mine->calls(), b), 1);
  EXPECT_EQ(endsOf(theirs->calls(), c), 1);
  hold.release();
  peer.reset();
  expectNothingLeft(*device);
}

// The server fails a cancel's removal outright (not "retry later"). The cancel is final for its
// client all the same (its end told once, nothing after) and answers the failure; the job stays
// a member of its collection job at the server, which the device goes on running, also once the
// other read of the period is cancelled, until the end of all jobs removes the collection job
// the owner holds without reads. Then nothing stays.
TEST_F(DeviceJobsFromOutside, ARemovalTheServerFailsIsAnsweredAndTheJobStaysUntilItsCollectionJobGoes) {
  // The server keeps the failed job's decode sink until its collection job goes: the job's
  // thread waits for that release only briefly here.
  CSyCBThread::setReleaseWaitForTests(200);
  struct Case {
    const char* name;
    bool otherRead;  // a second read of the period
  };
  const Case cases[] = {{"another read of the period goes on", true}, {"the collection job's only read", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reader one = testhost::make<testhost::CRecordingReadVarCallback>();
    Reader two = testhost::make<testhost::CRecordingReadVarCallback>();
    const DWORD first = startRead(*this, one, "pos");
    const DWORD second = c.otherRead ? startRead(*this, two, "temp") : 0;
    const DWORD cj = collectionJobOf(*device, first);
    ASSERT_NE(cj, 0u);
    device->answerNextCall("removeJob", E_FAIL, 0);
    DWORD result = 0xDEAD;
    ASSERT_EQ(engine.cancelAsynchService(first, result), S_OK);
    EXPECT_EQ(result, kOnlRetServiceFailed) << "the failed removal was answered as made";
    EXPECT_EQ(endsOf(one->calls(), first), 1);
    const size_t told = one->calls().size();
    EXPECT_EQ(collectionJobOf(*device, first), cj) << "the job left a collection job whose removal failed";
    device->setVariable(var(0), 7);
    EXPECT_GE(device->runCycle(), 1u) << "the device no longer runs the collection job";
    if (c.otherRead) {
      ASSERT_TRUE(two->waitForCalls(1, kWait)) << "the other read stopped delivering";
      ASSERT_EQ(engine.cancelAsynchService(second, result), S_OK);
      EXPECT_EQ(result, 0u);
      EXPECT_EQ(collectionJobOf(*device, first), cj) << "the failed job left its collection job with the other read";
    }
    EXPECT_EQ(instance().jobs.removeAllAsyncServices(), 0u);
    expectNothingLeft(*device);
    EXPECT_EQ(one->calls().size(), told) << "a callback of the job came after its cancel returned";
  }
}

// The drive numbers its jobs, its collection jobs too, and the server its own: a drive
// collection job may have the number of a collection job of the server. The owner knows each by
// its kind and number: setting up the drive's ends no thread of the other, whose read by name
// goes on delivering beside the drive's reads.
TEST_F(DeviceJobsFromOutside, ADriveCollectionJobWithACollectionJobsNumberEndsNoOtherRead) {
  DriveInstance drive(online());
  Reader byName = testhost::make<testhost::CRecordingReadVarCallback>();
  Reader driveClient = testhost::make<testhost::CRecordingReadVarCallback>();
  const DWORD named = startRead(*this, byName, "pos");
  const DWORD cj = collectionJobOf(*device, named);
  ASSERT_NE(cj, 0u);
  // Two drive reads of one period: their drive jobs, then their drive collection job numbered cj.
  constexpr DWORD kDriveJobsFirst = 2;
  device->setNextDriveJob(cj - kDriveJobsFirst);
  DWORD d1 = 0;
  DWORD d2 = 0;
  DWORD result = 0xDEAD;
  ASSERT_EQ(drive.read({"pos"}, 2 * kPeriod, driveClient, d1, result), S_OK);
  ASSERT_EQ(result, 0u);
  ASSERT_EQ(drive.read({"temp"}, 2 * kPeriod, driveClient, d2, result), S_OK);
  ASSERT_EQ(result, 0u);
  ASSERT_EQ(device->cjDriveCJobs().count(cj), 1u) << "the drive numbered its collection job otherwise";
  for (const int value : {6, 7}) {
    const size_t before = byName->calls().size();
    device->setVariable(var(0), value);
    ASSERT_GE(device->runCycle(), 1u) << "the device no longer runs the collection job of the read by name";
    ASSERT_TRUE(byName->waitForCalls(before + 1, kWait)) << "the read by name stopped delivering";
    EXPECT_EQ(byName->calls()[before].handle, named);
    EXPECT_EQ(byName->calls()[before].numbers, std::vector<double>{static_cast<double>(value)});
  }
  EXPECT_EQ(endsOf(byName->calls(), named), 0) << "the read by name was told an end";
  ASSERT_GE(device->runDriveCycle(), 1u);
  ASSERT_TRUE(driveClient->waitForCalls(2, kWait)) << "the drive's reads do not deliver";
  EXPECT_EQ(engine.cancelAsynchService(named, result), S_OK);
  EXPECT_EQ(drive.engine.cancelAsynchService(d1, result), S_OK);
  EXPECT_EQ(drive.engine.cancelAsynchService(d2, result), S_OK);
  expectNothingLeft(*device);
  EXPECT_TRUE(device->driveJobs().empty());
  EXPECT_TRUE(device->cjDriveJobs().empty());
  EXPECT_TRUE(device->cjDriveCJobs().empty());
}

// A cyclic read with a null callback (a host's mistake) is refused after its request reached the
// server (or the drive's job the drive): the refused start leaves nothing there.
TEST_F(DeviceJobsFromOutside, AStartRefusedForANullCallbackLeavesNothingAtTheServer) {
  struct Case {
    const char* name;
    bool drive;
  };
  const Case cases[] = {{"a read by name", false}, {"a read of drive parameters", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DWORD job = 0;
    DWORD result = 0;
    if (c.drive) {
      DriveInstance drive(online());
      ASSERT_EQ(drive.read({"pos"}, kPeriod, nullptr, job, result), S_OK);
    } else {
      startRead(*this, nullptr, "pos", kPeriod, &result);
    }
    EXPECT_NE(result, 0u) << "a read without a callback was taken";
    expectNothingLeft(*device);
    EXPECT_TRUE(device->driveJobs().empty()) << "the drive's job stays on the drive";
    EXPECT_TRUE(device->cjDriveJobs().empty()) << "the drive's job stays at the server";
  }
}

// A client whose first value callback takes until the test releases it, and which notes any
// call that comes while that one is under way.
class CSlowReader : public testhost::CRecordingReadVarCallback {
 public:
  STDMETHOD(OnDataChanged)(VARIANT values, VARIANT qualities, VARIANT handles) override {
    if (m_inCall.exchange(true)) m_overlapped = true;
    if (m_slow.exchange(false)) {
      SetEvent(m_inside.get());
      static_cast<void>(WaitForSingleObject(m_release.get(), kWait));
    }
    const HRESULT hr = CRecordingReadVarCallback::OnDataChanged(values, qualities, handles);
    m_inCall = false;
    return hr;
  }
  void slowDownNextCall() { m_slow = true; }
  [[nodiscard]] bool inside() const { return WaitForSingleObject(m_inside.get(), kWait) == WAIT_OBJECT_0; }
  void release() { SetEvent(m_release.get()); }
  bool overlapped() const { return m_overlapped; }

 private:
  std::atomic<bool> m_slow{false};
  std::atomic<bool> m_inCall{false};
  std::atomic<bool> m_overlapped{false};
  UniqueHandle m_inside{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  UniqueHandle m_release{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
};

// A read's client takes longer over its values than a cancel from inside another delivery waits
// for it. Cancelled so, from inside another instance's callback (in its collection job or in one
// of another period), or from a plain thread, the client is never called beside the delivery under
// way, and hears its end once, after those values: a cancel whose wait ran out leaves the notice to
// the job's thread.
TEST_F(DeviceJobsFromOutside, ACancelWhoseWaitForADeliveryRunsOutNeverCallsTheClientBesideIt) {
  struct Case {
    const char* name;
    bool fromACallback;
    DWORD cancellersPeriod;
  };
  const std::array<Case, 3> cases{{
      {"from a plain thread", false, kPeriod},
      {"from a callback of a read in its collection job", true, kPeriod},
      {"from a callback of a read of another period", true, 2 * kPeriod},
  }};
  // Longer than the nested bound, so that such a cancel's wait runs out.
  constexpr DWORD kClientTakesMs = SyCBDeliveryGate::kNestedWaitMs + 350;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PeerInstance target(online());
    PeerInstance other(online());
    auto slow = testhost::make<CSlowReader>();
    auto canceller = testhost::make<CReactingReader>();
    const DWORD job = startRead(target, slow, "pos");
    const DWORD otherJob = startRead(other, canceller, "temp", c.cancellersPeriod);
    slow->slowDownNextCall();
    device->setVariable(var(0), 5);
    ASSERT_GE(device->runCycle(), 1u);
    ASSERT_TRUE(slow->inside()) << "the read's values never came";
    std::thread releaser([&] {
      Sleep(kClientTakesMs);
      slow->release();
    });
    DWORD answer = 0xDEAD;
    const auto cancel = [&] { EXPECT_EQ(target.engine.cancelAsynchService(job, answer), S_OK); };
    if (c.fromACallback) {
      canceller->reactOnce(cancel);
      const CReactingReader::Armed armed{*canceller};
      device->setVariable(var(1), 0x40490FDB);
      ASSERT_GE(device->runCycle(), 1u);
      EXPECT_TRUE(canceller->waitReacted(kWait)) << "the cancel from inside the callback did not return";
    } else {
      cancel();
    }
    releaser.join();
    EXPECT_EQ(answer, 0u);
    ASSERT_TRUE(slow->waitForCalls(2, kWait)) << "the read's end never came";
    Sleep(SyCBDeliveryGate::kNestedWaitMs);  // anything later would come by now
    const std::vector<testhost::ReadVarCall> calls = slow->calls();
    EXPECT_FALSE(slow->overlapped()) << "the client was called while its delivery of the job was under way";
    EXPECT_EQ(endsOf(calls, job), 1);
    EXPECT_TRUE(sytest::isEndNotice(calls.back())) << "the end came before the values under way";
    DWORD done = 0xDEAD;
    EXPECT_EQ(other.engine.cancelAsynchService(otherJob, done), S_OK);
    target.instance().jobs.removeAllAsyncServices();
    other.instance().jobs.removeAllAsyncServices();
    expectNothingLeft(*device);
  }
}

// A start whose first call to the device (the back-end's query of its transport) comes back
// only once its instance has ended all its jobs, by a shut-down or an offline switch: the end
// came during the start, so the start fails, its client hears nothing, and nothing of it runs
// after the end, on the device or at the server.
TEST_F(DeviceJobsFromOutside, AStartTheEndOfAllJobsOvertakesFailsAndLeavesNothing) {
  struct Case {
    const char* name;
    bool offline;
  };
  const std::array<Case, 2> cases{{{"a shut-down", false}, {"an offline switch", true}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PeerInstance peer(online());
    Reader reader = testhost::make<testhost::CRecordingReadVarCallback>();
    const UniqueHandle entered{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
    const UniqueHandle release{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
    test_support::LateAnswer late{release.get(), kLateAnswerMs};
    device->holdNextQuery(uuidof<IJ6YDBService>(), entered.get(), release.get());
    DWORD job = 0;
    DWORD result = 0;
    test_support::BoundedCall start([&] { job = startRead(peer, reader, "pos", kPeriod, &result); });
    ASSERT_EQ(WaitForSingleObject(entered.get(), kWait), WAIT_OBJECT_0) << "the start asked the device nothing";
    if (c.offline) {
      EXPECT_EQ(peer.instance().jobs.removeDeviceAsyncServices(), 0u);
    } else {
      EXPECT_EQ(peer.instance().jobs.removeAllAsyncServices(), 0u);
    }
    late.answerNow();
    ASSERT_TRUE(start.returnedWithin(kWait));
    EXPECT_NE(result, 0u) << "a start the end of all jobs overtook answered success";
    EXPECT_FALSE(peer.instance().jobs.hasJob(job));
    device->setVariable(var(0), 9);
    static_cast<void>(device->runCycle());
    Sleep(SyDeviceJobs::kSilentMs);  // a delivery would come by now
    EXPECT_TRUE(reader->calls().empty()) << "the overtaken start's client was called";
    expectNothingLeft(*device);
  }
}

// A drive read whose first call to the device comes back only once its instance has ended all
// its jobs (a shut-down or an offline switch): the start fails, its client hears nothing (the job
// was never its), and nothing of it stays on the drive or at the server. The device answers that
// first call once per device: one end per test.
void overtakeADriveStart(testhost::CHostDevice& device, IUnknown* online, bool offline) {
  DriveInstance drive(online);
  Reader client = testhost::make<testhost::CRecordingReadVarCallback>();
  const UniqueHandle entered{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  const UniqueHandle release{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  test_support::LateAnswer late{release.get(), kLateAnswerMs};
  device.holdNextQuery(uuidof<IJ6YDBService>(), entered.get(), release.get());
  DWORD job = 0;
  DWORD result = 0;
  test_support::BoundedCall start([&] { EXPECT_EQ(drive.read({"pos"}, kPeriod, client, job, result), S_OK); });
  ASSERT_EQ(WaitForSingleObject(entered.get(), kWait), WAIT_OBJECT_0) << "the drive start asked the device nothing";
  if (offline)
    EXPECT_EQ(drive.instance().jobs.removeDeviceAsyncServices(), 0u);
  else
    EXPECT_EQ(drive.instance().jobs.removeAllAsyncServices(), 0u);
  late.answerNow();
  ASSERT_TRUE(start.returnedWithin(kWait));
  EXPECT_NE(result, 0u) << "a drive start the end of all jobs overtook answered success";
  EXPECT_FALSE(drive.instance().jobs.hasJob(job));
  const size_t heardBeforeACycle = client->calls().size();
  static_cast<void>(device.runDriveCycle());
  Sleep(SyDeviceJobs::kSilentMs);  // a delivery would come by now
  EXPECT_EQ(heardBeforeACycle, 0u) << "the client heard of the overtaken start before any drive cycle";
  for (const testhost::ReadVarCall& call : client->calls())
    ADD_FAILURE() << "the overtaken start's client was called: job " << call.handle << " (start's " << job << ")"
                  << (isEndNotice(call) ? ", an end notice" : ", values");
  expectNothingLeft(device);
  EXPECT_TRUE(device.driveJobs().empty()) << "the overtaken start's job stays on the drive";
  EXPECT_TRUE(device.cjDriveJobs().empty()) << "the overtaken start's job stays at the server";
}

TEST_F(DeviceJobsFromOutside, ADriveStartAShutDownOvertakesFailsWithoutAWord) {
  overtakeADriveStart(*device, online(), false);
}

TEST_F(DeviceJobsFromOutside, ADriveStartAnOfflineSwitchOvertakesFailsWithoutAWord) {
  overtakeADriveStart(*device, online(), true);
}

// The engine and its clients in the host's single-threaded apartment: every callback is
// marshalled to the host thread, which serves them while it waits.
class DeviceJobsFromTheHostApartment : public ::testing::Test, public sytest::OnlineEngineFixture {
 protected:
  DeviceJobsFromTheHostApartment() : OnlineEngineFixture(COINIT_APARTMENTTHREADED) {}
};

// Two clients of the host's apartment read in one collection job; inside its first callback each
// cancels the other's read. The host thread serves the other's callback while the first cancel
// waits for that delivery, so the second cancel runs in the call chain of the first client's
// delivery: it waits for none, and the first cancel's wait ends as soon as the nested callback
// returns. Each read's client hears its end once, and nothing stays.
TEST_F(DeviceJobsFromTheHostApartment, CrossCancelsFromInsideCallbacksWaitForNoDelivery) {
  auto a = testhost::make<CReactingReader>();
  auto b = testhost::make<CReactingReader>();
  const DWORD jobA = startRead(*this, a, "pos");
  const DWORD jobB = startRead(*this, b, "temp");
  ULONGLONG tookA = 0;
  ULONGLONG tookB = 0;
  a->reactOnce([&] {
    DWORD result = 0xDEAD;
    tookB = timed([&] { EXPECT_EQ(engine.cancelAsynchService(jobB, result), S_OK); });
  });
  b->reactOnce([&] {
    DWORD result = 0xDEAD;
    tookA = timed([&] { EXPECT_EQ(engine.cancelAsynchService(jobA, result), S_OK); });
  });
  const CReactingReader::Armed armedA{*a};
  const CReactingReader::Armed armedB{*b};
  device->setVariable(var(0), 5);
  ASSERT_GE(device->runCycle(), 1u);
  ASSERT_TRUE(a->waitReacted(kWait)) << "A's cancel of B did not return";
  ASSERT_TRUE(b->waitReacted(kWait)) << "B's cancel of A did not return";
  EXPECT_LE(tookB, kAtOnceMs) << "A's cancel waited for B's delivery past its nested callback";
  EXPECT_LE(tookA, kAtOnceMs) << "B's cancel waited for A's delivery, in whose call chain it runs";
  EXPECT_EQ(endsOf(a->calls(), jobA), 1) << "A's read was not told its end once";
  EXPECT_EQ(endsOf(b->calls(), jobB), 1) << "B's read was not told its end once";
  expectNothingLeft(*device);
}

}  // namespace device_jobs_test
