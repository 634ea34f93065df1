/*
 * Puts reference-counted strings and array locks under load from several threads. A latch releases
 * the threads together so that their first calls overlap, and results are checked only after all
 * have been joined.
 */
#include <array>
#include <latch>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/combstr.h"
#include "platform/safearray.h"

namespace {

constexpr int kOleAutoThreads = 4;

TEST(BstrShared, CopiesOnManyThreadsShareOneAnsiCache) {
  std::array<const char*, kOleAutoThreads> seen{};
  {
    _bstr_t original(u"shared text \u00E9");
    std::latch start(kOleAutoThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kOleAutoThreads; ++t) {
      // Each thread owns a copy made before it starts, and all copies refer to the same string
      // data.
      threads.emplace_back([&, t, copy = original] {
        start.arrive_and_wait();
        for (int i = 0; i < 100; ++i) {
          _bstr_t another = copy;  // count traffic on the shared string
          // Each thread writes only its own slot, so the array needs no lock.
          seen[t] = another;
        }
      });
    }
    for (std::thread& th : threads) th.join();
    // Checked while original is alive, because the pointers lead into the cache it shares.
    for (const char* text : seen) {
      EXPECT_EQ(text, seen[0]);  // one conversion won, every thread got it
      EXPECT_STREQ(text, "shared text \xE9");
    }
  }
}

TEST(SafeArrayLocks, ConcurrentLocksBalance) {
  SAFEARRAY* psa = SafeArrayCreateVector(VT_I4, 0, 8);
  ASSERT_NE(psa, nullptr);
  std::latch start(kOleAutoThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kOleAutoThreads; ++t) {
    threads.emplace_back([&] {
      start.arrive_and_wait();
      for (int i = 0; i < 1000; ++i) {
        void* data = nullptr;
        if (SUCCEEDED(SafeArrayAccessData(psa, &data))) SafeArrayUnaccessData(psa);
      }
    });
  }
  for (std::thread& th : threads) th.join();
  // A lost update in 4000 lock and unlock pairs would leave a count here, and a locked array can't
  // be destroyed.
  EXPECT_EQ(psa->cLocks, 0u);
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

}  // namespace
