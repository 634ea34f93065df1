/*
 * Checks the low-memory decision with made-up figures and then once with the real machine. The
 * fixture installs a fake status source that hands out the global values below, so a test sets
 * those and calls isMemoryLow. The source has to be installed again after a change of the plain
 * total, because the conclusion drawn from it is cached.
 */
#include "co/tools/co_memcheck.h"

#include <gtest/gtest.h>

#include <array>

namespace {

constexpr ULONGLONG kMB = 1024 * 1024;

CoMemoryStatus g_status;
ULONGLONG g_plainTotal = 0;
bool g_available = true;
int g_calls = 0;

// Takes no context argument, which is why its values live in globals. Both outputs are filled even
// when it reports failure.
bool fakeStatus(CoMemoryStatus& status, ULONGLONG& plainTotal) {
  ++g_calls;
  status = g_status;
  plainTotal = g_plainTotal;
  return g_available;
}

class MemoryLowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_status = CoMemoryStatus{};
    g_status.totalVirtual = 1ull << 47;
    g_plainTotal = g_status.totalVirtual;  // a large address space
    g_available = true;
    g_calls = 0;
    // Comes last because installing a source also drops the cached answer of the test before.
    setMemoryStatusSource(&fakeStatus);
  }
  // Without this, later tests such as the one for the real machine would still read the fake
  // figures.
  void TearDown() override { setMemoryStatusSource(nullptr); }
};

}  // namespace

TEST_F(MemoryLowTest, LowWhenVirtualMemoryOrPageFileRunsShort) {
  struct Case {
    const char* name;
    DWORD load;
    ULONGLONG availVirtual;
    ULONGLONG availPageFile;
    DWORD maxLoad;
    bool low;
  };
  // Memory is low when virtual memory or page file is below the minimum and the load is also above
  // the limit. So 9 MB against 10 is short and 10 is not, a load of 90 with limit 90 is not low,
  // and limit 0 lets a load of 50 count.
  const std::array<Case, 7> cases{{
      {"plenty", 50, 100 * kMB, 100 * kMB, 0, false},
      {"virtual short", 50, 9 * kMB, 100 * kMB, 0, true},
      {"page file short", 50, 100 * kMB, 9 * kMB, 0, true},
      {"exactly the minimum is enough", 50, 10 * kMB, 10 * kMB, 0, false},
      {"short but load at the limit", 90, 1 * kMB, 1 * kMB, 90, false},
      {"short and load above the limit", 91, 1 * kMB, 100 * kMB, 90, true},
      {"load above the limit but plenty free", 99, 100 * kMB, 100 * kMB, 90, false},
  }};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g_status.memoryLoad = c.load;
    g_status.availVirtual = c.availVirtual;
    g_status.availPageFile = c.availPageFile;
    EXPECT_EQ(isMemoryLow(static_cast<DWORD>(10 * kMB), c.maxLoad), c.low);
  }
}

TEST_F(MemoryLowTest, WithoutALargeAddressSpaceOnlyTwoGigabytesCount) {
  // 4 GiB of virtual memory, 2.5 GiB free, but the process can use only its low 2 GiB.
  g_status.totalVirtual = 4096 * kMB;
  g_plainTotal = 2047 * kMB;  // the plain status disagrees: no large address space
  g_status.availVirtual = 2560 * kMB;
  g_status.availPageFile = 4096 * kMB;
  setMemoryStatusSource(&fakeStatus);
  // 2560 MB - (4096 MB - 0x7FFDFFFF) is about 512 MB.
  EXPECT_TRUE(isMemoryLow(static_cast<DWORD>(600 * kMB), 0));
  // About 511.9 MB are usable, which covers 400 MB but not the 600 MB above.
  EXPECT_FALSE(isMemoryLow(static_cast<DWORD>(400 * kMB), 0));

  g_plainTotal = g_status.totalVirtual;  // the answer is cached until the source changes
  EXPECT_TRUE(isMemoryLow(static_cast<DWORD>(600 * kMB), 0));
  // The same function again, yet the cache is dropped; now the full 2560 MB count and 600 MB fit.
  setMemoryStatusSource(&fakeStatus);
  EXPECT_FALSE(isMemoryLow(static_cast<DWORD>(600 * kMB), 0));
}

TEST_F(MemoryLowTest, NoStatusIsNotLow) {
  g_available = false;
  EXPECT_FALSE(isMemoryLow(0xFFFFFFFFu, 0));
  // Also shows that installing the source in SetUp does not call it.
  EXPECT_EQ(g_calls, 1);  // asked at every call
}

TEST(SystemMemoryStatus, ReportsThisMachine) {
  CoMemoryStatus status;
  ULONGLONG plainTotal = 0;
  ASSERT_TRUE(systemMemoryStatus(status, plainTotal));
  EXPECT_GT(status.totalPhys, 0u);
  EXPECT_LE(status.availPhys, status.totalPhys);
  EXPECT_LE(status.memoryLoad, 100u);
  EXPECT_GE(status.availPageFile, status.availPhys);
  EXPECT_EQ(plainTotal, status.totalVirtual);
  // Strictly less, because the running process itself takes up address space.
  EXPECT_LT(status.availVirtual, status.totalVirtual);
  EXPECT_FALSE(isMemoryLow(1, 0));  // one byte is always free
}
