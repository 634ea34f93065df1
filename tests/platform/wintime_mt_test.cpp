/*
 * Starts eight threads that each record GetCurrentThreadId before and after a shared latch, then
 * checks from the main thread that the ids are stable, non-zero and distinct, the main thread's
 * own included.
 */
#include "platform/wintime.h"

#include <array>
#include <latch>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(WinTimeThreads, ThreadIdsAreStableAndDistinctAmongLiveThreads) {
  constexpr int kThreads = 8;
  std::array<DWORD, kThreads> first{};
  std::array<DWORD, kThreads> second{};
  // Every thread stays alive until all have read their id, so ids cannot be reused.
  std::latch allRead(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      first[i] = GetCurrentThreadId();
      allRead.arrive_and_wait();
      second[i] = GetCurrentThreadId();
    });
  }
  for (auto& t : threads) t.join();
  // Duplicates collapse in the set, so eight distinct worker ids plus the main thread's must leave
  // nine entries.
  std::set<DWORD> ids(first.begin(), first.end());
  ids.insert(GetCurrentThreadId());
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(kThreads) + 1);
  EXPECT_EQ(ids.count(0u), 0u);
  EXPECT_EQ(first, second);
}

}  // namespace
