/*
 * Checks the table of physical units and the functions that classify its rows and convert between
 * them. Apart from row 0, a row is either a heading, with index -1 and factor 0, or a unit whose
 * factor and offset lead to the base unit of its dimension. The first tests check the table's
 * data: its structure, sample rows, text round trips and agreement between related rows. The later
 * ones check conversions and row queries, which rely on that structure. The tests share just the
 * table and do not write to it, so their order does not matter.
 */
#include "bo/unitdim/unit_table.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>

namespace {

// Dimensions run from 0 to 85, so the counting arrays below need one element more than this
// number.
constexpr LONG kLastDimension = 85;

// A row outside the table makes at() throw, which fails the test instead of reading past the end.
// A negative row becomes a huge index and throws too.
const UnitTableEntry& row(LONG r) { return g_unitTable.at(static_cast<std::size_t>(r)); }

TEST(UnitTable, RowKindsHoldTheirInvariants) {
  ASSERT_EQ(g_unitTable.size(), 429u);
  EXPECT_EQ(row(0).physDim, -1);
  EXPECT_EQ(row(0).index, -1);
  EXPECT_STREQ(row(0).name, "-");

  std::set<std::pair<LONG, LONG>> unitIndices;  // (dimension, index) of every unit row
  std::array<int, kLastDimension + 1> headings{};
  std::array<int, kLastDimension + 1> baseUnits{};
  for (LONG r = 1; r < kUnitTableSize; ++r) {
    SCOPED_TRACE(r);
    const UnitTableEntry& e = row(r);
    ASSERT_NE(e.name, nullptr);
    // These two checks must stop the test on failure, because physDim indexes the counting arrays
    // below.
    ASSERT_GE(e.physDim, 0);
    ASSERT_LE(e.physDim, kLastDimension);
    if (e.index < 0) {
      EXPECT_EQ(e.index, -1);
      EXPECT_EQ(e.factor, 0.0);
      EXPECT_EQ(e.offset, 0.0);
      ++headings[static_cast<std::size_t>(e.physDim)];
      continue;
    }
    EXPECT_TRUE(std::isfinite(e.factor));
    // Converting into a unit undoes the multiplication by its factor, which a factor of 0 would
    // make impossible.
    EXPECT_GT(e.factor, 0.0);
    EXPECT_TRUE(unitIndices.insert({e.physDim, e.index}).second) << "index used twice";
    // Index 0 marks the base unit, whose values pass through conversion unchanged: (x - 0) * 1.
    if (e.index == 0) {
      ++baseUnits[static_cast<std::size_t>(e.physDim)];
      EXPECT_EQ(e.factor, 1.0);
      EXPECT_EQ(e.offset, 0.0);
    }
  }
  for (std::size_t d = 0; d < headings.size(); ++d) {
    SCOPED_TRACE(d);
    // Dimension 0 has two headings, rows 1 and 2; the other dimensions have one each.
    EXPECT_EQ(headings[d], d == 0 ? 2 : 1);
    EXPECT_EQ(baseUnits[d], 1);
  }
  // Only temperatures have a zero point of their own.
  for (LONG r = 0; r < kUnitTableSize; ++r) {
    if (r != 93 && r != 94) {
      EXPECT_EQ(row(r).offset, 0.0) << r;
    }
  }
}

TEST(UnitTable, TellingRowsMatchTheirDecimalText) {
  struct Case {
    LONG row;
    LONG dimension;
    const char* name;  // Windows-1252
    const char* factor;
    const char* offset;
  };
  // "\xB0" "C" is split because a hex escape takes in all hex digits that follow, and C and F are
  // such digits. "\xB0/s" needs no split.
  const std::array<Case, 17> cases{{
      {0, -1, "-", "0", "0"},
      {1, 0, "L\xE4nge", "0", "0"},
      {2, 0, "Position", "0", "0"},
      {3, 0, "m", "1", "0"},
      {4, 0, "mm", "0.001", "0"},
      {13, 2, "l", "0.001", "0"},
      {16, 3, "min", "60", "0"},
      {92, 15, "K", "1", "0"},
      {93, 15, "\xB0" "C", "1", "-273.15"},
      {94, 15, "\xB0" "F", "0.5555555555555556", "-459.67"},
      {148, 33, "\xB0/s", "1", "0"},
      {186, 33, "rad/s", "57.29577950560105", "0"},
      {175, 39, "\xB0" "F/s", "0.5555555555555556", "0"},
      {237, 56, "", "0", "0"},
      {341, 0, "in", "0.0254", "0"},
      {363, 14, "lbf ft", "1.3558179483314003", "0"},
      {428, 58, "lbf/Aeff", "4.4482216152605", "0"},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    const UnitTableEntry& e = row(c.row);
    EXPECT_EQ(e.physDim, c.dimension);
    EXPECT_STREQ(e.name, c.name);
    // The comparison is exact: strtod turns the decimal text into a double, and the table must
    // hold that very value.
    EXPECT_EQ(e.factor, std::strtod(c.factor, nullptr));
    EXPECT_EQ(e.offset, std::strtod(c.offset, nullptr));
  }
  EXPECT_STREQ(row(57).name, "\"");
  EXPECT_STREQ(row(58).name, "'");
}

// Stored and exchanged texts carry factors as "%.18g"; every one must come back unchanged.
TEST(UnitTable, FactorsAndOffsetsSurviveEighteenDigitText) {
  for (const UnitTableEntry& e : g_unitTable) {
    SCOPED_TRACE(e.name);
    for (double v : {e.factor, e.offset}) {
      char text[64];
      std::snprintf(text, sizeof text, "%.18g", v);
      const double back = std::strtod(text, nullptr);
      // Comparing bytes also tells 0.0 from -0.0, which == would treat as equal.
      EXPECT_EQ(std::memcmp(&back, &v, sizeof v), 0) << text;
    }
  }
}

// Rows defined through other rows must agree with them, so a slip in one copied number shows.
TEST(UnitTable, DerivedFactorsAgreeWithTheirDefinitions) {
  struct Case {
    const char* name;
    LONG row;
    double expected;
  };
  // The expected values are built from other rows of the table, so this test proves agreement
  // between rows, not that the shared ones are right.
  const double lbf = row(352).factor;
  const double in = row(341).factor;
  const double ft = row(342).factor;
  const double psi = row(358).factor;
  const double lb = row(385).factor;
  const double tfm = row(390).factor;
  // Row 186 is rad/s measured in degrees per second, so its factor also serves as degrees per
  // radian.
  const double degPerRad = row(186).factor;
  // Some compound units count lengths in millimetres, hence the division by row 4 or the factor
  // 1000: in/rev is 0.0254 / 0.001 = 25.4.
  const std::array<Case, 24> cases{{
      {"lbf ft", 363, lbf * ft},
      {"lbf in", 362, lbf * in},
      {"ozf", 353, lbf / 16},
      {"pdl", 354, lb * ft},
      {"tfs", 391, 2000 * lbf},
      {"psf", 359, lbf / (ft * ft)},
      {"psi/s", 360, psi},
      {"lbf*ft/A", 421, lbf * ft},
      {"lbf*ft*s/rad", 424, lbf * ft},
      {"lbfs/ft", 426, lbf / ft},
      {"lb*ft2", 423, lb * ft * ft},
      {"HP", 412, 550 * ft * lbf},
      {"gallon/s", 418, 231 * row(415).factor},
      {"inch3/s", 415, in * in * in},
      {"in/rev", 351, in / row(4).factor},
      {"in/(lbf*s)", 366, 1000 * in / lbf},
      {"in/(tfm*s)", 394, 1000 * in / tfm},
      {"in/psi", 381, 1000 * in / psi},
      {"degree in rad", 59, 1 / degPerRad},
      {"second of arc", 57, row(59).factor / 3600},
      {"minute of arc", 58, row(59).factor / 60},
      {"rad/s2", 182, degPerRad},
      {"gon/s", 188, row(60).factor * degPerRad},
      {"Temp.-Differenz degF", 181, row(94).factor},
  }};
  // The quotient is compared with 1, which makes the tolerance relative, so tiny factors such as
  // the second of arc are held as strictly as large ones.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Within two units in the last place: the rows hold the nearest double to the exact size.
    EXPECT_NEAR(row(c.row).factor / c.expected, 1.0, 5e-16);
  }
}

TEST(UnitTable, ConvertsBetweenRowsOfOneDimension) {
  struct Case {
    const char* name;
    double x;
    LONG from;
    LONG to;
    double expected;
  };
  // A value goes through the base unit: 100 degC is (100 + 273.15) * 1 = 373.15 K, and 373.15 /
  // 0.5556 - 459.67 gives 212 degF. Temperature differences have rows of their own without an
  // offset, so 9 degF becomes 9 * 0.5556 = 5 K.
  const std::array<Case, 12> cases{{
      {"293.15 K is 20 degC", 293.15, 92, 93, 20},
      {"100 degC is 212 degF", 100, 93, 94, 212},
      {"-40 degC is -40 degF", -40, 93, 94, -40},
      {"32 degF is 273.15 K", 32, 94, 92, 273.15},
      {"68 degF is 20 degC", 68, 94, 93, 20},
      {"9 degF difference is 5 K", 9, 181, 96, 5},
      {"1 degF/s is 5/9 K/s", 1, 175, 172, 5.0 / 9.0},
      {"1 ft is 304.8 mm", 1, 342, 4, 304.8},
      {"2 min is 120000 ms", 2, 16, 19, 120000},
      {"1 rad/s in deg/s", 1, 186, 148, 57.29577950560105},
      {"1 psi in bar", 1, 358, 29, 0.0689475729},
      {"1 lbf ft in Nm", 1, 363, 88, 1.3558179483314003},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<double> y = convertUnit(c.x, c.from, c.to);
    ASSERT_TRUE(y.has_value());
    // The tolerance grows with expected values above 1 and stays at 1e-12 below that; for 120000
    // it is 1.2e-7.
    EXPECT_NEAR(*y, c.expected, 1e-12 * std::max(1.0, std::fabs(c.expected)));
  }
}

TEST(UnitTable, ConvertsEveryUnitToItsBaseAndBack) {
  for (LONG r = 0; r < kUnitTableSize; ++r) {
    if (!isUnitRow(r)) continue;
    SCOPED_TRACE(r);
    // If no base unit is found, base stays -1, convertUnit refuses it and the assertion below
    // stops the test.
    LONG base = -1;
    for (LONG b = 0; b < kUnitTableSize; ++b) {
      if (isUnitRow(b) && row(b).index == 0 && row(b).physDim == row(r).physDim) base = b;
    }
    const std::optional<double> inBase = convertUnit(12.5, r, base);
    ASSERT_TRUE(inBase.has_value());
    // The offset is in the row's own unit and is taken off before scaling: 12.5 degF gives (12.5 +
    // 459.67) * 0.5556, about 262.32 K.
    EXPECT_DOUBLE_EQ(*inBase, (12.5 - row(r).offset) * row(r).factor);
    const std::optional<double> back = convertUnit(*inBase, base, r);
    ASSERT_TRUE(back.has_value());
    EXPECT_NEAR(*back, 12.5, 1e-9);
  }
}

TEST(UnitTable, RefusesConversionsOutsideOneDimensionsUnits) {
  struct Case {
    const char* name;
    LONG from;
    LONG to;
  };
  // Sharing a dimension is not enough: 91 and 92 do, but 91 is a heading with factor 0. Row 0 is
  // refused even as a conversion to itself.
  const std::array<Case, 7> cases{{
      {"temperature to angular speed", 92, 148},
      {"temperature to temperature difference", 94, 181},
      {"heading row", 91, 92},
      {"row 0", 0, 0},
      {"to a heading row", 92, 91},
      {"past the table", 92, 429},
      {"negative", -1, 92},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(convertUnit(1.0, c.from, c.to).has_value());
  }
}

TEST(UnitTable, RowQueriesKnowTheRowKinds) {
  struct Case {
    LONG row;
    bool unit;
    bool heading;
    LONG firstHeading;
  };
  // Rows of one dimension need not be adjacent: row 236 still leads back to heading 1. Heading row
  // 2 also answers 1, the first heading of its dimension.
  const std::array<Case, 12> cases{{
      {0, false, false, -1},
      {1, false, true, 1},
      {2, false, true, 1},
      {4, true, false, 1},
      {236, true, false, 1},
      {93, true, false, 91},
      {181, true, false, 95},
      {237, false, true, 237},
      {422, true, false, 163},
      {428, true, false, 241},
      {429, false, false, -1},
      {-1, false, false, -1},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    EXPECT_EQ(isUnitRow(c.row), c.unit);
    EXPECT_EQ(isHeadingRow(c.row), c.heading);
    EXPECT_EQ(firstHeadingRow(c.row), c.firstHeading);
  }
  // The pointer leads into the table itself, not to a copy.
  EXPECT_EQ(findUnitRow(428), &g_unitTable[428]);
  EXPECT_EQ(findUnitRow(429), nullptr);
  // The smallest 32-bit number is written as a difference because 2147483648 does not fit an int
  // before the minus sign is applied.
  EXPECT_EQ(findUnitRow(-2147483647 - 1), nullptr);
}

}  // namespace
