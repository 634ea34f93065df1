/*
 * Pins how CTypeVersion turns the dotted numbers after a type name into major, minor, build and
 * revision, and how two versions compare. A table of names drives the parsing through the four
 * accessors; the later tests build versions from text to check wrap-around, ordering and equality.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "bo/boframe/type_version.h"

namespace {

TEST(TypeVersionTest, ReadsTheNumbersAfterTheName) {
  struct Case {
    const char* name;
    const char* text;
    CTypeVersion expected;
  };
  // An empty part counts as zero but keeps its place, so "T..2" gives minor 2. In "T.3a.10beta" a
  // part ends at its first non-digit and the next dot still starts a new one, giving 3 and 10.
  const std::array cases{
      Case{"two parts", "TOTemperatureControllerType.3.2", {3, 2, 0, 0}},
      Case{"four parts", "TOTemperatureControllerType.3.2.7.9", {3, 2, 7, 9}},
      Case{"fifth part ignored", "T.1.2.3.4.5", {1, 2, 3, 4}},
      Case{"no version", "TOTemperatureControllerType", {0, 0, 0, 0}},
      Case{"empty parts", "T..2", {0, 2, 0, 0}},
      Case{"leading digits only", "T.3a.10beta", {3, 10, 0, 0}},
      Case{"no digits", "T.x.y", {0, 0, 0, 0}},
      Case{"empty", "", {0, 0, 0, 0}},
      Case{"null", nullptr, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CTypeVersion v(c.text);
    EXPECT_EQ(v.major(), c.expected.major());
    EXPECT_EQ(v.minor(), c.expected.minor());
    EXPECT_EQ(v.build(), c.expected.build());
    EXPECT_EQ(v.revision(), c.expected.revision());
  }
}

TEST(TypeVersionTest, LongNumbersWrapAt16BitsWithoutOverflow) {
  // The overlong second part must be consumed as one number; build stays 0 because no third part
  // follows.
  const CTypeVersion v("T.65537.99999999999999999999999999");
  EXPECT_EQ(v.major(), 1);  // 65537 mod 65536
  EXPECT_EQ(v.build(), 0);
}

TEST(TypeVersionTest, ComparesNumbersInOrderOfSignificance) {
  struct Case {
    const char* lower;
    const char* higher;
  };
  constexpr std::array cases{
      Case{"T.3.2", "T.3.10"},  // numbers, not text
      Case{"T.2.1", "T.3.0"},
      Case{"T.3.0", "T.3.1"},
      Case{"T.3.2", "T.3.2.1"},
      Case{"T.3.2.1", "T.3.2.1.1"},
      Case{"T.2.9.9.9", "T.3.0.0.0"},
      Case{"T.3.1.9", "T.3.2.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lower) + " < " + c.higher);
    // Asking in both directions and for equality proves a strict order, which a comparison that is
    // true both ways round would fail.
    EXPECT_TRUE(CTypeVersion(c.lower) < CTypeVersion(c.higher));
    EXPECT_FALSE(CTypeVersion(c.higher) < CTypeVersion(c.lower));
    EXPECT_FALSE(CTypeVersion(c.lower) == CTypeVersion(c.higher));
  }
}

TEST(TypeVersionTest, MissingPartsEqualZero) {
  EXPECT_EQ(CTypeVersion("TOTemperatureControllerType.3.2"), CTypeVersion("TOTemperatureControllerType.3.2.0.0"));
  EXPECT_EQ(CTypeVersion("A.3.2"), CTypeVersion("B.3.2"));  // the name itself does not count
  EXPECT_FALSE(CTypeVersion("T.3.2") < CTypeVersion("T.3.2.0"));
}

}  // namespace
