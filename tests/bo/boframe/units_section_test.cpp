/*
 * Pins the stored form of a unit conversion list followed by the map of current units, in text and
 * binary. Expected binary strings are assembled from little-endian helpers, written sections are
 * compared with them byte for byte and then read back. The remaining tests feed damaged input and
 * check both the stream error and what the containers hold afterwards.
 */
#include "bo/boframe/units_section.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <limits>
#include <string>

#include "base/fs/fs_mem.h"
#include "frame_var_cont_doubles.h"

namespace {

using frame_test::bytesOf;
using frame_test::sectionOf;

// Low byte first: 7 becomes 07 00 00 00. A std::string keeps the embedded zero bytes.
std::string le32(DWORD v) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(v >> (8 * i));
  return out;
}

// Copies the double's memory as it lies, which is low byte first on a little-endian host.
std::string le64(double d) {
  std::string out(8, '\0');
  std::memcpy(out.data(), &d, 8);
  return out;
}

TEST(UnitsSectionTest, GoldenBytes) {
  struct Case {
    const char* name;
    UnitConvList list;
    CurrentUnitMap units;
    std::string text;
    std::string binary;
  };
  // The last case inserts dimension 91 before 1 but expects 1 first, because the map is written in
  // ascending key order. Its 0.1 needs the long decimal form to survive the text round trip.
  const std::array cases{
      Case{"empty", {}, {}, "0 \r\n0 ", le32(0) + le32(0)},
      Case{"one each", {{5, 1.0, 0.0}}, {{3, 7}}, "1 5 1 0 \r\n1 3 7 ",
           le32(1) + le32(5) + le64(1.0) + le64(0.0) + le32(1) + le32(3) + le32(7)},
      Case{"negative and fraction", {{-2, 0.1, -17.5}}, {{91, 94}, {1, 3}},
           "1 -2 0.100000000000000006 -17.5 \r\n2 1 3 91 94 ",
           le32(1) + le32(static_cast<DWORD>(-2)) + le64(0.1) + le64(-17.5) + le32(2) + le32(1) + le32(3) + le32(91) +
               le32(94)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool binary : {false, true}) {
      SCOPED_TRACE(binary ? "binary" : "text");
      FsSecClMem s;
      s.setBinary(binary);
      writeUnitsSection(s, c.list, c.units);
      ASSERT_EQ(s.getError(), FS_SEC_OK);
      const std::string bytes = bytesOf(s);
      EXPECT_EQ(bytes, binary ? c.binary : c.text);
      // Both containers start with a foreign entry, so the comparison fails unless reading
      // replaces the old content.
      UnitConvList list{{9, 9.0, 9.0}};
      CurrentUnitMap units{{9, 9}};
      auto in = sectionOf(bytes, binary);
      readUnitsSection(*in, list, units);
      EXPECT_EQ(in->getError(), FS_SEC_OK);
      EXPECT_EQ(list, c.list);  // 0.1 reads back to the same double
      EXPECT_EQ(units, c.units);
    }
  }
}

TEST(UnitsSectionTest, RepeatedDimensionKeepsTheLastUnitAndIsAFormatError) {
  auto s = sectionOf("0 \r\n2 3 7 3 8 ", false);
  UnitConvList list;
  CurrentUnitMap units;
  readUnitsSection(*s, list, units);
  EXPECT_EQ(s->getError(), FS_SEC_FORMAT);
  EXPECT_EQ(units, (CurrentUnitMap{{3, 8}}));
}

// Two complete entries and a third from what could be read; the table is not read.
TEST(UnitsSectionTest, ListCutShortKeepsWhatWasRead) {
  auto s = sectionOf("3 1 2 3 4 5 6 7 ", false);
  UnitConvList list;
  // The old entry must go even though the read stops before the table.
  CurrentUnitMap units{{1, 1}};
  readUnitsSection(*s, list, units);
  EXPECT_NE(s->getError(), FS_SEC_OK);
  EXPECT_EQ(list, (UnitConvList{{1, 2.0, 3.0}, {4, 5.0, 6.0}, {7, 0.0, 0.0}}));
  EXPECT_TRUE(units.empty());
}

TEST(UnitsSectionTest, BadNumbersAreStreamErrors) {
  struct Case {
    const char* name;
    const char* text;
    LONG error;
  };
  // 1e999 lies beyond the range of a double, so it reads as infinite; in "2x" the number is fine
  // but the rest of the token is not.
  for (const Case& c : std::array{Case{"characters after a double", "1 1 2x 3 ", FS_SEC_DOUBLE},
                                  Case{"infinite double", "1 1 1e999 3 ", FS_SEC_DOUBLE}}) {
    SCOPED_TRACE(c.name);
    auto s = sectionOf(c.text, false);
    UnitConvList list;
    *s >> list;
    EXPECT_EQ(s->getError(), c.error);
  }
  // Writing refuses an infinite value with the same error as reading one.
  FsSecClMem out;
  out << UnitConvList{{1, std::numeric_limits<double>::infinity(), 0.0}};
  EXPECT_EQ(out.getError(), FS_SEC_DOUBLE);
}

}  // namespace
