/*
 * Checks conversion between SYSTEMTIME and FILETIME, refusal of invalid input, comparison, and the
 * clock, tick count and process id calls. Two helpers translate between the two 32-bit halves of a
 * FILETIME and one 64-bit count of 100-nanosecond ticks since 1601, so that the tables can state
 * expected values as plain numbers. The table-driven tests name their row through SCOPED_TRACE, so
 * a failure tells which case broke.
 */
#include "platform/wintime.h"

#include <array>
#include <chrono>
#include <cstdint>

#include <gtest/gtest.h>

#include "platform/hresult.h"

namespace {

std::uint64_t ticksOf(const FILETIME& ft) {
  // The high word is widened before the shift, because shifting a 32-bit value by 32 bits is
  // undefined.
  return (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

FILETIME fileTimeOf(std::uint64_t ticks) {
  // The low word comes first: 0x100000002 becomes low 2, high 1.
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

TEST(WinTime, KnownConversionsBothWays) {
  struct Case {
    const char* name;
    SYSTEMTIME st;  // wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds
    std::uint64_t ticks;
  };
  // The epoch row can be checked by hand: 134774 days from 1601 to 1970 times 864000000000 ticks a
  // day gives 116444736000000000. The weekday is verified on the way back, where the ticks are its
  // only source.
  const std::array<Case, 7> cases{{
      {"origin", {1601, 1, 1, 1, 0, 0, 0, 0}, 0},
      {"Unix epoch", {1970, 1, 4, 1, 0, 0, 0, 0}, 116444736000000000ull},
      {"leap day", {2024, 2, 4, 29, 12, 30, 45, 123}, 133536834451230000ull},
      {"day after leap day", {2024, 3, 5, 1, 0, 0, 0, 0}, 133537248000000000ull},
      {"century non-leap 2100-03-01", {2100, 3, 1, 1, 0, 0, 0, 0}, 157520160000000000ull},
      {"end of a 400-year leap 2000-12-31", {2000, 12, 0, 31, 23, 59, 59, 999}, 126227807999990000ull},
      {"latest", {30827, 12, 5, 31, 23, 59, 59, 999}, 0x7FFF35F4F06C58F0ull},
  }};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FILETIME ft{};
    ASSERT_TRUE(SystemTimeToFileTime(&c.st, &ft));
    EXPECT_EQ(ticksOf(ft), c.ticks);
    SYSTEMTIME back{};
    const FILETIME in = fileTimeOf(c.ticks);
    ASSERT_TRUE(FileTimeToSystemTime(&in, &back));
    EXPECT_EQ(back.wYear, c.st.wYear);
    EXPECT_EQ(back.wMonth, c.st.wMonth);
    EXPECT_EQ(back.wDayOfWeek, c.st.wDayOfWeek);
    EXPECT_EQ(back.wDay, c.st.wDay);
    EXPECT_EQ(back.wHour, c.st.wHour);
    EXPECT_EQ(back.wMinute, c.st.wMinute);
    EXPECT_EQ(back.wSecond, c.st.wSecond);
    EXPECT_EQ(back.wMilliseconds, c.st.wMilliseconds);
  }
}

TEST(WinTime, InvalidFieldsAreRefused) {
  struct Case {
    const char* name;
    SYSTEMTIME st;
  };
  // Apart from the weekday, each row breaks a single rule. 1900 divides by 100 but not by 400, so
  // it has no February 29, and 1600 lies before the origin of the tick count.
  const std::array<Case, 8> cases{{
      {"month 13", {2024, 13, 0, 1, 0, 0, 0, 0}},
      {"month 0", {2024, 0, 0, 1, 0, 0, 0, 0}},
      {"Feb 29 in a common year", {2023, 2, 0, 29, 0, 0, 0, 0}},
      {"Feb 29 in 1900", {1900, 2, 0, 29, 0, 0, 0, 0}},
      {"day 0", {2024, 1, 0, 0, 0, 0, 0, 0}},
      {"before 1601", {1600, 12, 0, 31, 0, 0, 0, 0}},
      {"hour 24", {2024, 1, 0, 1, 24, 0, 0, 0}},
      {"millisecond 1000", {2024, 1, 0, 1, 0, 0, 0, 1000}},
  }};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FILETIME ft{0x1234, 0x5678};
    // Cleared for each row, so the code read below cannot be left over from the row before.
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(SystemTimeToFileTime(&c.st, &ft));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  // With the top bit set the count is negative as a signed 64-bit number, which the conversion
  // must refuse.
  const FILETIME negative = fileTimeOf(0x8000000000000000ull);
  SYSTEMTIME st{};
  EXPECT_FALSE(FileTimeToSystemTime(&negative, &st));
}

TEST(WinTime, CompareFileTimeOrdersByFullValue) {
  struct Case {
    const char* name;
    std::uint64_t a;
    std::uint64_t b;
    LONG expected;
  };
  // In the second row the halves are high 1, low 0 against high 0, low 0xFFFFFFFF, so comparing
  // low words first would answer -1. The last row would turn to -1 if the high word were compared
  // as signed.
  const std::array<Case, 4> cases{{
      {"equal", 42, 42, 0},
      {"high word decides over low", 0x100000000ull, 0xFFFFFFFFull, 1},
      {"low word when high equal", 0x100000001ull, 0x100000002ull, -1},
      {"unsigned high word", 0x8000000000000000ull, 1, 1},
  }};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FILETIME a = fileTimeOf(c.a);
    const FILETIME b = fileTimeOf(c.b);
    EXPECT_EQ(CompareFileTime(&a, &b), c.expected);
    EXPECT_EQ(CompareFileTime(&b, &a), -c.expected);
  }
}

TEST(WinTime, NowAgreesWithTheSystemClock) {
  const auto before = std::chrono::system_clock::now();
  FILETIME ft{};
  ASSERT_EQ(CoFileTimeNow(&ft), S_OK);
  const auto after = std::chrono::system_clock::now();
  // Microseconds since 1970 times 10 give ticks, and the constant moves the origin to 1601: one
  // second after the epoch becomes 116444736010000000.
  const auto toTicks = [](std::chrono::system_clock::time_point t) {
    return static_cast<std::uint64_t>(
               std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count()) *
               10 +
           116444736000000000ull;
  };
  // Ten ticks are one microsecond, the slack for what duration_cast cuts off. It is added to the
  // smaller side, as unsigned subtraction could wrap.
  EXPECT_GE(ticksOf(ft) + 10, toTicks(before));
  EXPECT_LE(ticksOf(ft), toTicks(after) + 10);

  SYSTEMTIME st{};
  GetSystemTime(&st);
  FILETIME back{};
  ASSERT_TRUE(SystemTimeToFileTime(&st, &back));
  // The two readings are milliseconds apart at most.
  EXPECT_LT(ticksOf(back) - ticksOf(ft) + 10'000'000, 20'000'000u);
}

TEST(WinTime, TickCountsAgreeAndAdvance) {
  const ULONGLONG t64 = GetTickCount64();
  const DWORD t32 = GetTickCount();
  // The 32-bit count is the low half of the 64-bit one (wrapping); allow a second between reads.
  EXPECT_LT(static_cast<DWORD>(t32 - static_cast<DWORD>(t64)), 1000u);
  EXPECT_GE(GetTickCount64(), t64);
}

TEST(WinTime, ProcessIdIsStable) {
  EXPECT_NE(GetCurrentProcessId(), 0u);
  EXPECT_EQ(GetCurrentProcessId(), GetCurrentProcessId());
}

}  // namespace
