#include <gtest/gtest.h>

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

}  // namespace
