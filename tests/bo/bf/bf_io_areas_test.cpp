/*
 * Checks two lookups of the IO areas against fixed tables: the telegram length for a type and
 * direction, and the host area type for a caller's one.
 */
#include "bo/bf/bf_io_areas.h"

#include <gtest/gtest.h>

#include <array>

namespace {

TEST(BfIOAreasTest, TelegramLengthsByTypeAndDirection) {
  constexpr std::array<WORD, 16> kInput = {1, 4, 8, 18, 28, 18, 28, 10, 20, 30, 30, 20, 30, 30, 32, 0};
  constexpr std::array<WORD, 16> kOutput = {1, 4, 8, 10, 12, 18, 20, 14, 12, 14, 14, 20, 22, 22, 32, 0};
  for (DWORD type = 0; type < kTelegramTypeCount; ++type) {
    SCOPED_TRACE(type);
    EXPECT_EQ(telegramLength(type, true), kInput[type]);
    EXPECT_EQ(telegramLength(type, false), kOutput[type]);
  }
  // The arrays above cover types 0 to 15, so 16 is the first value past them and 0xFFFFFFFF the
  // largest DWORD.
  EXPECT_EQ(telegramLength(16, true), 0);
  EXPECT_EQ(telegramLength(0xFFFFFFFF, false), 0);
}

TEST(BfIOAreasTest, CallerAreaTypesMapToTheHostsAndFourIsRefused) {
  struct Case {
    DWORD caller;
    bool valid;
    DWORD host;
  };
  constexpr std::array<Case, 9> kCases = {{{0, true, 5},
                                           {1, true, 0},
                                           {2, true, 1},
                                           {3, true, 2},
                                           {4, false, 0},
                                           {5, true, 3},
                                           {6, true, 4},
                                           {7, false, 0},
                                           {0xFFFFFFFF, false, 0}}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.caller);
    // No row expects 77, so finding it afterwards shows that a refused type such as 4 left the
    // output alone, while type 3 overwrites it with 2.
    DWORD host = 77;
    EXPECT_EQ(toHostAreaType(c.caller, &host), c.valid);
    EXPECT_EQ(host, c.valid ? c.host : 77u);
  }
}

}  // namespace
