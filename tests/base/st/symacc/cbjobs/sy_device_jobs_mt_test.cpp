// The owner of a device's collection jobs: its changes one at a time in order on its own thread,
// the bounded waits for it (and none while its server is silent, for its own device only), one
// owner per device identity, the removals a server puts off, the threads it holds, and its end
// with its last handle.
#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/st/symacc/cbjobs/sy_device_jobs.h"
#include "co/com/co_thread.h"
#include "platform/wintime.h"
#include "sy_cb_test_support.h"
#include "testhost/device.h"

namespace {

using cbjobs::CbJobsTest;
using cbjobs::Event;
using cbjobs::fakeOnl;

constexpr DWORD kOwnerWaitMs = 20000;
constexpr DWORD kOwnedCollectionJob = 70;

size_t entriesOf(const std::string& entry) {
  const std::vector<std::string> log = fakeOnl().entries();
  return static_cast<size_t>(std::count(log.begin(), log.end(), entry));
}

// A device double is no more than an identity here: the fake back-ends stand for its server.
class DeviceJobs : public CbJobsTest {
 protected:
  void TearDown() override {
    SyDeviceJobs::setBoundsForTests(SyDeviceJobs::kSilentMs, SyDeviceJobs::kRemovalRetryBoundMs);
    other.Release();
    CbJobsTest::TearDown();
  }
  IUnknown* device() { return clientUnk(); }
  CComPtr<testhost::CRecordingReadVarCallback> other = testhost::make<testhost::CRecordingReadVarCallback>();
};

TEST_F(DeviceJobs, ChangesOfADeviceRunOneAtATimeInTheOrderPostedOnTheOwnersThread) {
  const std::shared_ptr<SyDeviceJobs> jobs = SyDeviceJobs::of(device());
  ASSERT_TRUE(jobs);
  constexpr int kPosters = 8;
  constexpr int kChanges = 50;
  std::mutex lock;
  std::map<int, std::vector<int>> seen;  // per poster, the changes in the order run
  std::vector<DWORD> threads;
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  std::vector<std::thread> posters;
  for (int p = 0; p < kPosters; ++p)
    posters.emplace_back([&, p] {
      for (int c = 0; c < kChanges; ++c)
        jobs->post([&, p, c](SyDeviceJobs::Jobs&) {
          if (inside.fetch_add(1) != 0) overlapped = true;
          {
            std::lock_guard<std::mutex> guard(lock);
            seen[p].push_back(c);
            threads.push_back(GetCurrentThreadId());
          }
          inside.fetch_sub(1);
        });
    });
  for (std::thread& poster : posters) poster.join();
  ASSERT_TRUE(jobs->submit([](SyDeviceJobs::Jobs&) {}, kOwnerWaitMs));  // everything posted before has run
  EXPECT_FALSE(overlapped) << "two changes ran at once";
  std::lock_guard<std::mutex> guard(lock);
  for (int p = 0; p < kPosters; ++p) {
    std::vector<int> inOrder(kChanges);
    for (int c = 0; c < kChanges; ++c) inOrder[c] = c;
    EXPECT_EQ(seen[p], inOrder) << "poster " << p;
  }
  ASSERT_EQ(threads.size(), static_cast<size_t>(kPosters * kChanges));
  EXPECT_TRUE(std::all_of(threads.begin(), threads.end(), [&](DWORD id) { return id == threads.front(); }));
  EXPECT_NE(threads.front(), GetCurrentThreadId());
}

// A change held at a silent server: the wait for it ends at the short bound, later waits for the
// same owner do not wait at all, and a change that was to be skipped when late never runs; the
// other device's owner answers as ever. Once the server answers, the changes queued run in order.
TEST_F(DeviceJobs, ASilentServerHoldsTheWaitsOfItsOwnDeviceOnly) {
  const std::shared_ptr<SyDeviceJobs> held = SyDeviceJobs::of(device());
  const std::shared_ptr<SyDeviceJobs> free = SyDeviceJobs::of(other);
  ASSERT_TRUE(held && free);
  ASSERT_NE(held->key(), free->key());
  Event entered;
  Event release;
  std::vector<int> order;
  held->post([&](SyDeviceJobs::Jobs&) {
    entered.set();
    release.wait(kOwnerWaitMs);
  });
  ASSERT_TRUE(entered.wait());
  ULONGLONG begin = GetTickCount64();
  EXPECT_FALSE(held->submit([&](SyDeviceJobs::Jobs&) { order.push_back(1); }, kOwnerWaitMs));
  const ULONGLONG first = GetTickCount64() - begin;
  EXPECT_LT(first, 2 * SyDeviceJobs::kSilentMs + 200) << "the wait outlasted the short bound";
  EXPECT_TRUE(held->silent());
  begin = GetTickCount64();
  EXPECT_FALSE(held->submit([&](SyDeviceJobs::Jobs&) { order.push_back(99); }, kOwnerWaitMs, true));
  EXPECT_FALSE(held->submit([&](SyDeviceJobs::Jobs&) { order.push_back(2); }, kOwnerWaitMs));
  EXPECT_LT(GetTickCount64() - begin, 100u) << "a later wait waited for the silent server";
  begin = GetTickCount64();
  EXPECT_TRUE(free->submit([](SyDeviceJobs::Jobs&) {}, kOwnerWaitMs)) << "another device's owner was held";
  EXPECT_FALSE(free->silent());
  EXPECT_LT(GetTickCount64() - begin, 1000u);
  release.set();
  // Taken as silent until the held change has returned.
  for (int i = 0; i < 2000 && held->silent(); ++i) Sleep(5);
  EXPECT_TRUE(held->submit([&](SyDeviceJobs::Jobs&) { order.push_back(3); }, kOwnerWaitMs));
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_FALSE(held->silent());
}

TEST_F(DeviceJobs, OneOwnerPerDeviceIdentity) {
  // Two interfaces of one device at different addresses: its online service and its server.
  CComPtr<testhost::CHostDevice> station = testhost::make<testhost::CHostDevice>();
  IUnknown* const online = static_cast<IJ6Online*>(station.p);
  IUnknown* const server = static_cast<IMC_CollectionJobSymAcc*>(station.p);
  ASSERT_NE(static_cast<void*>(online), static_cast<void*>(server));
  const std::shared_ptr<SyDeviceJobs> byCallback = SyDeviceJobs::of(online);
  const std::shared_ptr<SyDeviceJobs> byIdentity = SyDeviceJobs::of(server);
  const std::shared_ptr<SyDeviceJobs> another = SyDeviceJobs::of(device());
  ASSERT_TRUE(byCallback && byIdentity && another);
  EXPECT_EQ(byCallback->key(), byIdentity->key());
  EXPECT_NE(byCallback->key(), another->key());
  EXPECT_FALSE(SyDeviceJobs::of(nullptr));
  // One owner: a change posted through one handle runs behind one posted through the other.
  std::vector<int> order;
  Event release;
  byCallback->post([&](SyDeviceJobs::Jobs&) {
    release.wait(kOwnerWaitMs);
    order.push_back(1);
  });
  byIdentity->post([&](SyDeviceJobs::Jobs&) { order.push_back(2); });
  release.set();
  ASSERT_TRUE(byIdentity->submit([](SyDeviceJobs::Jobs&) {}, kOwnerWaitMs));
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

// The server puts a member's removal off ("retry later"). Within the retry bound the owner makes
// it again by itself; past it, at the next change posted to it (a start, an end, a reply), until
// the server takes it. Nothing is given up while a handle is held.
TEST_F(DeviceJobs, ARemovalTheServerPutsOffIsKeptAndMadeAgain) {
  constexpr DWORD kRetryBoundMs = 200;
  SyDeviceJobs::setBoundsForTests(SyDeviceJobs::kSilentMs, kRetryBoundMs);
  struct Case {
    const char* name;
    DWORD takenAfterMs;  // the server takes the removal after this
    bool byItself;       // the owner's own retry makes it, no change needed
  };
  const std::array<Case, 2> cases{{{"taken within the retry bound", 50, true},
                                   {"taken past the retry bound: made at the next change", 3 * kRetryBoundMs, false}}};
  DWORD job = 0x80000400;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakeOnl().reset();
    const std::shared_ptr<SyDeviceJobs> jobs = SyDeviceJobs::of(device());
    {
      std::lock_guard<std::mutex> guard(fakeOnl().lock);
      fakeOnl().memberCancel.putOff = true;
    }
    ++job;
    auto answer = std::make_shared<SyRemovalAnswer>();
    ASSERT_TRUE(jobs->submit([job, answer](SyDeviceJobs::Jobs& device) { device.removeMember(job, false, *answer); },
                             kOwnerWaitMs));
    EXPECT_TRUE(answer->putOff);
    EXPECT_EQ(jobs->putOffCount(), 1u);
    Sleep(c.takenAfterMs);
    {
      std::lock_guard<std::mutex> guard(fakeOnl().lock);
      fakeOnl().memberCancel.putOff = false;
    }
    const std::string removal = "cancelMember:" + std::to_string(job);
    if (c.byItself) {
      for (int i = 0; i < 400 && jobs->putOffCount() != 0; ++i) Sleep(5);
      EXPECT_EQ(jobs->putOffCount(), 0u) << "the owner did not make the removal again by itself";
    } else {
      Sleep(2 * SyDeviceJobs::kRemovalRetryMs);
      const size_t before = entriesOf(removal);
      Sleep(4 * SyDeviceJobs::kRemovalRetryMs);
      EXPECT_EQ(entriesOf(removal), before) << "retried past the bound without an occasion";
      jobs->post([](SyDeviceJobs::Jobs&) {});  // the next change on the device
      EXPECT_EQ(jobs->putOffCount(), 0u) << "the next change did not make the removal again";
      EXPECT_EQ(entriesOf(removal), before + 1);
    }
  }
}

// What a member's removal answer leaves: 0x20 (left empty) stops the collection job at the device
// and ends its thread; 0x80 (it goes on) hands its thread the new description, or without a
// thread of the owner's has the server push the request set.
TEST_F(DeviceJobs, AMemberRemovalEndsItsCollectionJobOrLetsItGoOn) {
  struct Case {
    const char* name;
    DWORD action;
    bool threadHeld;
    const char* made;  // what the back-end is asked for the collection job
    std::vector<DWORD> left;
  };
  const std::array<Case, 3> cases{{
      {"0x20: the collection job was left empty", OnlVarServices::kActionRemoveCJ, true, "cancel:70", {}},
      {"0x80: it goes on with its thread", OnlVarServices::kActionCJGoesOn, true, nullptr, {kOwnedCollectionJob}},
      {"0x80: it goes on, no thread of it", OnlVarServices::kActionCJGoesOn, false, "updateCJ:70", {}},
  }};
  DWORD job = 0x80000600;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakeOnl().reset();
    const std::shared_ptr<SyDeviceJobs> jobs = SyDeviceJobs::of(device());
    if (c.threadHeld) ASSERT_TRUE(cbjobs::setUpCollectionJob(*jobs, kOwnedCollectionJob, kJobKindCollection));
    {
      std::lock_guard<std::mutex> guard(fakeOnl().lock);
      fakeOnl().memberCancel = {kOwnedCollectionJob, c.action};
      fakeOnl().memberCancelDescribes = kOwnedCollectionJob;
    }
    ++job;
    auto answer = std::make_shared<SyRemovalAnswer>();
    ASSERT_TRUE(jobs->submit([job, answer](SyDeviceJobs::Jobs& device) { device.removeMember(job, false, *answer); },
                             kOwnerWaitMs));
    EXPECT_EQ(entriesOf("cancelMember:" + std::to_string(job)), 1u);
    if (c.made != nullptr) EXPECT_EQ(entriesOf(c.made), 1u);
    EXPECT_EQ(entriesOf("updateCJ:70") + entriesOf("cancel:70"), c.made != nullptr ? 1u : 0u);
    EXPECT_EQ(jobs->collectionJobs(), c.left);
    jobs->post([](SyDeviceJobs::Jobs& device) {
      for (const DWORD cj : device.collectionJobs()) device.end(cj, false, "the case is over");
    });
  }
}

// A member's removal answered "the collection job goes on" under a new identifier (a drive
// collection job replaced): its thread is known by the new one, and the next removal, planned
// against that one, moves it again. The last removal's answer "removed" ends it.
TEST_F(DeviceJobs, ARemovalThatReplacesTheCollectionJobMovesItsThreadToTheNewIdentifier) {
  const std::shared_ptr<SyDeviceJobs> jobs = SyDeviceJobs::of(device());
  ASSERT_TRUE(cbjobs::setUpCollectionJob(*jobs, kOwnedCollectionJob, kJobKindCollection, true));
  struct Step {
    DWORD cj;
    DWORD action;
    DWORD describes;
    std::vector<DWORD> left;
  };
  const std::array<Step, 3> steps{
      {{kOwnedCollectionJob, OnlVarServices::kActionCJGoesOn, kOwnedCollectionJob + 1, {kOwnedCollectionJob + 1}},
       {kOwnedCollectionJob + 1, OnlVarServices::kActionCJGoesOn, kOwnedCollectionJob + 2, {kOwnedCollectionJob + 2}},
       {kOwnedCollectionJob + 2, OnlVarServices::kActionRemoveCJ, 0, {}}}};
  DWORD job = 0x80000500;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.cj);
    {
      std::lock_guard<std::mutex> guard(fakeOnl().lock);
      fakeOnl().memberCancel = {step.cj, step.action};
      fakeOnl().memberCancelDescribes = step.describes;
    }
    auto answer = std::make_shared<SyRemovalAnswer>();
    ++job;
    ASSERT_TRUE(jobs->submit([job, answer](SyDeviceJobs::Jobs& device) { device.removeMember(job, true, *answer); },
                             kOwnerWaitMs));
    EXPECT_EQ(jobs->collectionJobs(), step.left);
  }
}

// With its last handle the owner ends: a collection job the server never removed is removed at
// the device and its thread ends; no thread of the owner's outlives it.
TEST_F(DeviceJobs, TheLastHandleEndsTheOwnerAndWhatTheServerNeverRemoved) {
  ASSERT_EQ(CCoThread::liveThreadCount(), 0);
  {
    const std::shared_ptr<SyDeviceJobs> jobs = SyDeviceJobs::of(device());
    ASSERT_TRUE(cbjobs::setUpCollectionJob(*jobs, kOwnedCollectionJob, kJobKindCollection));
    EXPECT_EQ(CCoThread::liveThreadCount(), 2) << "the owner's thread and the collection job's";
  }
  EXPECT_TRUE(CCoThread::waitForLiveThreads(kOwnerWaitMs));
  EXPECT_EQ(entriesOf("cancel:" + std::to_string(kOwnedCollectionJob)), 1u);
  // A new handle gets a new owner, which knows nothing of the one that ended.
  const std::shared_ptr<SyDeviceJobs> again = SyDeviceJobs::of(device());
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->collectionJobs().empty());
}

}  // namespace
