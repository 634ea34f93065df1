/*
 * Runs the critical section and the events across real threads, to check what one thread cannot
 * show: exclusion, how many waiters a set lets through, and when a wait-all returns. Most steps
 * are ordered by events used as signals between the threads, not by sleeping. Where a test must
 * show that nothing happens, it waits 50 ms for a signal and expects a timeout. The main thread's
 * waits on events are bounded, so a lost signal fails the test instead of hanging there. Threads
 * are joined before the handles and locks they use are closed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/sync.h"
#include "platform/wintime.h"

namespace {

TEST(SyncCriticalSectionMt, TryEnterFailsWhileAnotherThreadOwnsIt) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  HANDLE entered = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::atomic<DWORD> ownerId{0};
  std::thread owner([&] {
    // Stored before the lock is taken and before entered is set, so the id is valid once the main
    // thread has seen that event.
    ownerId = GetCurrentThreadId();
    EnterCriticalSection(&cs);
    SetEvent(entered);
    WaitForSingleObject(release, INFINITE);
    LeaveCriticalSection(&cs);
  });
  ASSERT_EQ(WaitForSingleObject(entered, 5000), WAIT_OBJECT_0);
  // The try must return at once; a blocking enter here would hang, since the owner leaves only
  // after release is set further down.
  EXPECT_FALSE(TryEnterCriticalSection(&cs));
  EXPECT_EQ(cs.OwningThread, ownerId.load()) << "the waiting side reads who holds the lock";
  LeaveCriticalSection(&cs);  // not the owner: must change nothing
  EXPECT_EQ(cs.OwningThread, ownerId.load());
  SetEvent(release);
  EnterCriticalSection(&cs);  // blocks until the owner has left
  EXPECT_EQ(cs.OwningThread, GetCurrentThreadId());
  LeaveCriticalSection(&cs);
  owner.join();
  CloseHandle(entered);
  CloseHandle(release);
  DeleteCriticalSection(&cs);
}

TEST(SyncCriticalSectionMt, ExcludesConcurrentWriters) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  long counter = 0;  // plain: ThreadSanitizer reports any unguarded access
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        EnterCriticalSection(&cs);
        // The second enter nests, so each round needs two leaves; with only one the thread would
        // keep the lock and the others would block for good.
        EnterCriticalSection(&cs);
        ++counter;
        LeaveCriticalSection(&cs);
        LeaveCriticalSection(&cs);
      }
    });
  }
  for (auto& t : threads) t.join();
  // 4 threads times 2000 rounds; a lost update would leave less.
  EXPECT_EQ(counter, 8000);
  DeleteCriticalSection(&cs);
}

TEST(SyncEventMt, AutoResetReleasesExactlyOneWaiterPerSet) {
  constexpr int kWaiters = 4;
  HANDLE gate = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE released = CreateEventA(nullptr, FALSE, FALSE, nullptr);  // one waiter came through
  std::atomic<int> through{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < kWaiters; ++i) {
    waiters.emplace_back([&] {
      if (WaitForSingleObject(gate, INFINITE) == WAIT_OBJECT_0) {
        // Counted before released is set, so the main thread already finds this waiter in through
        // when its wait returns.
        ++through;
        SetEvent(released);
      }
    });
  }
  for (int i = 1; i <= kWaiters; ++i) {
    // The next set comes only after the last waiter has reported. Two sets in a row could fall
    // together, since an event that is already signalled cannot be signalled twice, and one waiter
    // would be left behind.
    SetEvent(gate);
    ASSERT_EQ(WaitForSingleObject(released, 5000), WAIT_OBJECT_0);
    // Whoever came through has reported; a second one could only come through on this set.
    EXPECT_EQ(WaitForSingleObject(released, 50), WAIT_TIMEOUT) << "a second waiter passed on set " << i;
    EXPECT_EQ(through.load(), i);
  }
  for (auto& t : waiters) t.join();
  CloseHandle(gate);
  CloseHandle(released);
}

TEST(SyncEventMt, ManualResetReleasesAllWaiters) {
  constexpr int kWaiters = 4;
  HANDLE gate = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::atomic<int> through{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < kWaiters; ++i) {
    waiters.emplace_back([&] {
      // A manual-reset event stays set, so a thread that begins to wait only after SetEvent passes
      // as well and no handshake is needed.
      if (WaitForSingleObject(gate, 5000) == WAIT_OBJECT_0) ++through;
    });
  }
  SetEvent(gate);
  for (auto& t : waiters) t.join();
  EXPECT_EQ(through.load(), kWaiters);
  CloseHandle(gate);
}

TEST(SyncWaitMt, WaitAllReturnsOnlyOnceEveryEventIsSet) {
  constexpr int kEvents = 3;
  HANDLE events[kEvents];
  // One step event for each event under test lets the main thread decide when the setter sets the
  // next one.
  HANDLE step[kEvents];
  for (int i = 0; i < kEvents; ++i) {
    events[i] = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    step[i] = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  }
  HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::thread setter([&] {
    for (int i = 0; i < kEvents; ++i) {
      WaitForSingleObject(step[i], INFINITE);
      SetEvent(events[i]);
    }
  });
  // WAIT_FAILED as the start value cannot be mistaken for the success expected at the end.
  std::atomic<DWORD> result{WAIT_FAILED};
  std::thread waiter([&] {
    result = WaitForMultipleObjects(kEvents, events, TRUE, 10000);
    SetEvent(done);
  });
  // Sets the first two of the three events; after each, the waiter must still be blocked.
  for (int i = 0; i < kEvents - 1; ++i) {
    SetEvent(step[i]);
    EXPECT_EQ(WaitForSingleObject(done, 50), WAIT_TIMEOUT) << "returned with only " << i + 1 << " set";
  }
  SetEvent(step[kEvents - 1]);
  EXPECT_EQ(WaitForSingleObject(done, 5000), WAIT_OBJECT_0);
  waiter.join();
  setter.join();
  EXPECT_EQ(result.load(), WAIT_OBJECT_0);
  for (int i = 0; i < kEvents; ++i) {
    // The events are auto-reset, so a wait with timeout 0 finds them unsignalled only if the
    // wait-all consumed each of them.
    EXPECT_EQ(WaitForSingleObject(events[i], 0), WAIT_TIMEOUT) << "wait-all must have acquired event " << i;
    CloseHandle(events[i]);
    CloseHandle(step[i]);
  }
  CloseHandle(done);
}

}  // namespace
