#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <latch>
#include <thread>
#include <vector>

#include "base/falloc/alloc_pool.h"

namespace {

// Four threads allocate and free on one pool at once; every element stays theirs alone.
TEST(AllocPoolMtTest, ThreadsShareOnePool) {
  CAllocPoolImpl pool(24, 16, CAllocPoolImpl::Mode::Pooled);
  std::latch start(4);
  std::atomic<int> corrupt{0};
  auto work = [&](int id) {
    start.arrive_and_wait();  // all four contend from the first call
    std::vector<unsigned char*> mine;
    for (int round = 0; round < 200; ++round) {
      for (int i = 0; i < 40; ++i) {
        auto* p = static_cast<unsigned char*>(pool.alloc(24));
        std::memset(p, id, 24);
        mine.push_back(p);
      }
      for (unsigned char* p : mine) {
        for (int k = 0; k < 24; ++k)
          if (p[k] != id) ++corrupt;
        pool.free(p);
      }
      mine.clear();
    }
  };
  std::vector<std::thread> threads;
  for (int id = 1; id <= 4; ++id) threads.emplace_back(work, id);
  for (auto& t : threads) t.join();
  EXPECT_EQ(corrupt.load(), 0);
  EXPECT_LE(pool.blockCount(), 1u);  // all given back: at most the spare remains
}

// The same with the per-thread cache, and elements freed by another thread than the one that
// took them: each thread's cache goes back to the pool when the thread ends.
TEST(AllocPoolMtTest, CachingPoolTakesBackEveryThreadsCacheAtThreadEnd) {
  CAllocPoolImpl pool(24, 16, CAllocPoolImpl::Mode::Pooled, CAllocPoolImpl::Caching::PerThread);
  constexpr int kThreads = 4;
  constexpr int kPerThread = 300;
  std::array<std::vector<unsigned char*>, kThreads> handOver;
  std::latch taken(kThreads);
  std::atomic<int> corrupt{0};
  auto work = [&](int id) {
    auto& mine = handOver[static_cast<std::size_t>(id)];
    for (int i = 0; i < kPerThread; ++i) {
      auto* p = static_cast<unsigned char*>(pool.alloc(24));
      std::memset(p, id + 1, 24);
      mine.push_back(p);
    }
    taken.arrive_and_wait();  // every thread holds its elements; now free a neighbour's
    for (unsigned char* p : handOver[static_cast<std::size_t>((id + 1) % kThreads)]) {
      for (int k = 0; k < 24; ++k)
        if (p[k] != (id + 1) % kThreads + 1) ++corrupt;
    }
  };
  std::vector<std::thread> threads;
  for (int id = 0; id < kThreads; ++id) threads.emplace_back(work, id);
  for (auto& t : threads) t.join();
  EXPECT_EQ(corrupt.load(), 0);

  // Each thread frees the elements another thread took; its cache fills, drains in batches,
  // and is given back as the thread ends.
  std::latch start(kThreads);
  threads.clear();
  for (int id = 0; id < kThreads; ++id) {
    threads.emplace_back([&, id] {
      start.arrive_and_wait();
      for (unsigned char* p : handOver[static_cast<std::size_t>((id + 1) % kThreads)]) pool.free(p);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(pool.blockCount(), 1u);  // all given back: only the spare remains
  EXPECT_TRUE(pool.hasSpare());
}

}  // namespace
