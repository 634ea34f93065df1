/*
 * Checks the two memory status calls, the extended one and the plain one, against each other and
 * against limits that hold on any machine. Exact amounts can't be expected, so the tests compare
 * fields within one result, and across the two calls compare totals only. The extended call
 * accepts a record only if its length field was set to the right size beforehand, and otherwise
 * reports an invalid parameter.
 */
#include "platform/memstatus.h"

#include <array>

#include <gtest/gtest.h>

#include "platform/hresult.h"

namespace {

// 2^47 less 0x20000 is 0x7FFFFFFE0000, the exact total expected of the 64-bit address space.
constexpr DWORDLONG kTotalVirtual64 = (1ull << 47) - 0x20000ull;

TEST(MemStatus, ExtendedStatusIsPlausible) {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  ASSERT_TRUE(GlobalMemoryStatusEx(&status));
  EXPECT_EQ(status.dwLength, sizeof status);
  EXPECT_GT(status.ullTotalPhys, 0u);
  EXPECT_LE(status.ullAvailPhys, status.ullTotalPhys);
  EXPECT_LE(status.dwMemoryLoad, 100u);
  // The page file figures count physical memory too, so they can't be below the physical ones.
  EXPECT_GE(status.ullTotalPageFile, status.ullTotalPhys);
  EXPECT_GE(status.ullAvailPageFile, status.ullAvailPhys);
  EXPECT_LE(status.ullAvailPageFile, status.ullTotalPageFile);
  EXPECT_EQ(status.ullTotalVirtual, kTotalVirtual64);
  EXPECT_GT(status.ullAvailVirtual, 0u);  // this process maps something, but not everything
  EXPECT_LT(status.ullAvailVirtual, status.ullTotalVirtual);
  EXPECT_EQ(status.ullAvailExtendedVirtual, 0u);
}

TEST(MemStatus, ExtendedStatusWantsItsOwnSize) {
  struct Case {
    const char* name;
    DWORD length;
  };
  // Only the exact size is accepted: a smaller record and one a single byte larger are both
  // refused.
  const std::array<Case, 3> cases{{
      {"zero", 0},
      {"the plain status's size", static_cast<DWORD>(sizeof(MEMORYSTATUS))},
      {"one more", static_cast<DWORD>(sizeof(MEMORYSTATUSEX) + 1)},
  }};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Zeroed first, so a total that is still zero afterwards shows the record was left alone.
    MEMORYSTATUSEX status{};
    status.dwLength = c.length;
    // Cleared so that an error left by the previous case can't satisfy the check below.
    SetLastError(0);
    EXPECT_FALSE(GlobalMemoryStatusEx(&status));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(status.ullTotalPhys, 0u);  // nothing written
  }
  SetLastError(0);
  EXPECT_FALSE(GlobalMemoryStatusEx(nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(MemStatus, PlainStatusAgreesWithTheExtendedOne) {
  MEMORYSTATUS plain{};
  // This call returns nothing and needs no length beforehand; it fills in dwLength itself.
  GlobalMemoryStatus(&plain);
  MEMORYSTATUSEX ex{};
  ex.dwLength = sizeof ex;
  ASSERT_TRUE(GlobalMemoryStatusEx(&ex));
  EXPECT_EQ(plain.dwLength, sizeof plain);
  // The totals are fixed; available amounts move between the two calls.
  EXPECT_EQ(plain.dwTotalPhys, ex.ullTotalPhys);
  EXPECT_EQ(plain.dwTotalPageFile, ex.ullTotalPageFile);
  EXPECT_EQ(plain.dwTotalVirtual, ex.ullTotalVirtual);  // 64-bit: not capped
  EXPECT_LE(plain.dwAvailPhys, plain.dwTotalPhys);
  EXPECT_LE(plain.dwMemoryLoad, 100u);
  EXPECT_GT(plain.dwAvailVirtual, 0u);
  EXPECT_LT(plain.dwAvailVirtual, plain.dwTotalVirtual);
}

}  // namespace
