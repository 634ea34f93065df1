#include <latch>
#include <thread>
#include <unordered_set>
#include <vector>

#include <gtest/gtest.h>

#include "platform/guid.h"
#include "platform/hresult.h"

namespace {

// Job threads each take GUIDs as soon as they start: threads started together must not share
// a sequence, and every GUID keeps the version 4 layout.
TEST(GuidThreads, GuidsTakenOnManyThreadsAtOnceAreDistinct) {
  constexpr int kThreads = 16;
  constexpr int kPerThread = 200;
  std::vector<std::vector<GUID>> taken(kThreads);
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      for (int n = 0; n < kPerThread; ++n) {
        GUID g{};
        if (CoCreateGuid(&g) == S_OK) taken[i].push_back(g);
      }
    });
  }
  for (auto& t : threads) t.join();
  std::unordered_set<GUID> seen;
  int repeated = 0;
  int badLayout = 0;
  for (const auto& guids : taken) {
    ASSERT_EQ(guids.size(), static_cast<std::size_t>(kPerThread));
    for (const GUID& g : guids) {
      if (g.Data3 >> 12 != 4 || (g.Data4[0] & 0xC0) != 0x80) ++badLayout;
      if (!seen.insert(g).second) ++repeated;
    }
  }
  EXPECT_EQ(repeated, 0);
  EXPECT_EQ(badLayout, 0) << "version 4, variant bits 10";
}

}  // namespace
