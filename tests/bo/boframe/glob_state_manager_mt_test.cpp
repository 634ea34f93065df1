#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

#include "state_probe.h"

namespace {

constexpr int kThreads = 4;
constexpr int kRounds = 500;

// Changes reported by several threads at once: each report is one transition and one
// notification, none is lost.
TEST(GlobStateManagerMtTest, ConcurrentChangesEachNotifyOnce) {
  ProbePtr probe = makeProbeIn(GS_Exclusive);
  std::latch start(kThreads);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      start.arrive_and_wait();
      for (int i = 0; i < kRounds; ++i) {
        DWORD dwRet = 0xFF;
        if (probe->setModified(ESProtectProject, 0, &dwRet) != S_OK || dwRet != OBJSTATE_RET_OK) ++failures;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(probe->getState(), GS_ExclusiveModified);
  EXPECT_EQ(probe->callCount(), size_t{kThreads * kRounds});
}

// A worker job uses the object while the host's thread takes it online and offline and locks
// an action of a long operation: every use is accepted and sees a consistent state.
TEST(GlobStateManagerMtTest, WorkerUsesWhileHostSwitchesAndLocks) {
  ProbePtr probe = makeProbeIn(GS_Exclusive);
  std::latch start(2);
  std::atomic<int> refused{0};
  std::atomic<int> oddStates{0};
  std::thread worker([&] {
    start.arrive_and_wait();
    for (int i = 0; i < kRounds * 4; ++i) {
      if (!probe->doAction(GA_Use)) ++refused;
      DWORD state = 0;
      probe->getObjectState(&state);
      if (state != GS_Exclusive && state != GS_ExclusiveOnline) ++oddStates;
    }
  });
  start.arrive_and_wait();
  for (int i = 0; i < kRounds; ++i) {
    ASSERT_TRUE(probe->doAction(GA_GoOnline));
    ASSERT_TRUE(probe->lockAction(GA_Load));
    ASSERT_TRUE(probe->unlockAction(GA_Load));
    ASSERT_TRUE(probe->doAction(GA_GoOffline));
  }
  worker.join();
  EXPECT_EQ(refused.load(), 0);
  EXPECT_EQ(oddStates.load(), 0);
  EXPECT_EQ(probe->getState(), GS_Exclusive);
  EXPECT_EQ(probe->callCount(), size_t{2 * kRounds});
}

// A worker's uses race the host's moves and finally the shutdown: each use is accepted before
// the shutdown and refused after it, never refused while the object is still open.
TEST(GlobStateManagerMtTest, UseRacingTheShutDownIsBeforeOrAfterIt) {
  ProbePtr probe = makeProbeIn(GS_Exclusive);
  std::latch start(2);
  std::atomic<bool> shuttingDown{false};
  std::atomic<int> refusedEarly{0};
  std::thread worker([&] {
    start.arrive_and_wait();
    for (;;) {
      const bool asked = probe->canDo(GA_Use);
      const bool reported = probe->doAction(GA_Use);
      if (asked && reported) continue;
      if (!shuttingDown.load()) ++refusedEarly;
      if (!reported) break;
    }
  });
  start.arrive_and_wait();
  bool moved = true;
  for (int i = 0; i < kRounds; ++i) moved = probe->doAction(GA_GoOnline) && probe->doAction(GA_GoOffline) && moved;
  shuttingDown.store(true);
  // The worker ends at its first refused report, so the shutdown is always made.
  const bool shutDown = probe->doAction(GA_ShutDown);
  worker.join();
  EXPECT_TRUE(moved);
  EXPECT_TRUE(shutDown);
  EXPECT_EQ(refusedEarly.load(), 0);
  EXPECT_FALSE(probe->canDo(GA_Use));
}

// Two threads that use a fresh object first at the same moment fetch its table once.
TEST(GlobStateManagerMtTest, FirstUseFromTwoThreadsFetchesTheTableOnce) {
  for (int round = 0; round < 50; ++round) {
    ProbePtr probe = makeProbeIn(GS_Shared);
    std::latch start(2);
    std::atomic<int> accepted{0};
    auto use = [&] {
      start.arrive_and_wait();
      if (probe->canDo(GA_Use)) ++accepted;
    };
    std::thread first(use);
    std::thread second(use);
    first.join();
    second.join();
    EXPECT_EQ(accepted.load(), 2);
    EXPECT_EQ(probe->tableFetches(), 1);
  }
}

}  // namespace
