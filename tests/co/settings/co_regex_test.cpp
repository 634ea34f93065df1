/*
 * Pins down what the shared regular expressions accept, mainly at their edges. The table applies
 * regex_match, which must consume the whole text, while the drive letter pattern is tried with
 * regex_search, which may hit anywhere and so shows that the pattern itself is bound to the start.
 */
#include "co/settings/co_regex.h"

#include <array>
#include <string>

#include <gtest/gtest.h>

namespace {

TEST(FrameworkRegex, WholeTextMatches) {
  struct Case {
    const char* name;
    // A reference, so each case runs the shared object itself and not a copy.
    const boost::regex& re;
    std::string text;
    bool matches;
  };
  // A double needs a digit on at least one side of its point, and its exponent needs a sign:
  // "3.2E-10" passes, "1e5" does not.
  const std::array cases{
      Case{"white: all six characters", regexWhite, " \n\t\r\v\f", true},
      Case{"white: a letter", regexWhite, " a", false},
      Case{"int: negative", regexInt, "-12", true},
      Case{"int: plus sign", regexInt, "+12", false},
      Case{"double: trailing point", regexDouble, "1.", true},
      Case{"double: leading point", regexDouble, "-.5", true},
      Case{"double: signed exponent", regexDouble, "3.2E-10", true},
      Case{"double: exponent needs its sign", regexDouble, "1e5", false},
      Case{"double: point alone", regexDouble, ".", false},
      Case{"fixed: needs both parts", regexFixed, "1.", false},
      Case{"dot pair", regexDotPair, ".3.14", true},
      Case{"identifier: leading digit", regexIdentifier, "1a", false},
      Case{"iec: single underscores", regexIecIdentifier, "_a_b_", true},
      Case{"iec: underscore and digit", regexIecIdentifier, "_1", true},
      Case{"iec: double underscore", regexIecIdentifier, "a__b", false},
      Case{"iec: leading double underscore", regexIecIdentifier, "__a", false},
      Case{"hex", regexHex, "0aF9", true},
      Case{"subscript: bracket", regexSubscript, "[", true},
      Case{"subscript: point", regexSubscript, ".", true},
      Case{"subscript: any other", regexSubscript, "x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(boost::regex_match(c.text, c.re), c.matches);
  }
}

TEST(FrameworkRegex, DriveLetterOnlyAtTheStart) {
  EXPECT_TRUE(boost::regex_search(std::string("c:\\x"), regexDriveLetter));
  // "c:" stands at index 1 here, where an unbound pattern would find it.
  EXPECT_FALSE(boost::regex_search(std::string("\\c:\\x"), regexDriveLetter));
  EXPECT_FALSE(boost::regex_search(std::string("1:"), regexDriveLetter));
}

}  // namespace
