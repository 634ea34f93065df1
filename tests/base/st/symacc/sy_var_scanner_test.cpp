/*
 * Checks the scanner that splits variable names into tokens. start sets the text, each yylex call
 * returns the next token code, and YYText gives the text of that token. Blanks between tokens are
 * skipped, and SY_TOK_END marks the end. Texts can be nested: start puts the current one aside and
 * stop returns to it, so each start needs its stop.
 */
#include "base/st/symacc/sy_var_scanner.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

// The token codes and texts of a whole name.
std::vector<std::pair<int, std::string>> scanAll(SyVarScannerFlexLexer& scanner, const char* text) {
  scanner.start(text);
  std::vector<std::pair<int, std::string>> tokens;
  for (int code = scanner.yylex(); code != SY_TOK_END; code = scanner.yylex()) {
    tokens.emplace_back(code, scanner.YYText().chars());
    // The error token is kept in the list, so a case can name the offending character, and
    // scanning ends there.
    if (code == SY_TOK_ERROR) break;
  }
  scanner.stop();
  return tokens;
}

}  // namespace

TEST(SyVarScanner, TokensOfNames) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<std::pair<int, std::string>> tokens;
  };
  const std::array cases = {
      Case{"dotted", "a.b_2", {{SY_TOK_IDENT, "a"}, {SY_TOK_DOT, "."}, {SY_TOK_IDENT, "b_2"}}},
      Case{"at name", "@BfMain.x", {{SY_TOK_AT_IDENT, "@BfMain"}, {SY_TOK_DOT, "."}, {SY_TOK_IDENT, "x"}}},
      Case{"index",
           "arr[ 0x1F ]",
           {{SY_TOK_IDENT, "arr"}, {SY_TOK_LBRACKET, "["}, {SY_TOK_INTEGER, "0x1F"}, {SY_TOK_RBRACKET, "]"}}},
      Case{"negative index", "a[-3]",
           {{SY_TOK_IDENT, "a"}, {SY_TOK_LBRACKET, "["}, {SY_TOK_INTEGER, "-3"}, {SY_TOK_RBRACKET, "]"}}},
      Case{"bad character", "a+b", {{SY_TOK_IDENT, "a"}, {SY_TOK_ERROR, "+"}}},
      Case{"lone at", "@1", {{SY_TOK_ERROR, "@"}}},
      Case{"empty", "", {}},
  };
  // One scanner serves all cases, so the stop in scanAll must leave it ready for the next text,
  // even after an error.
  SyVarScannerFlexLexer scanner;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(scanAll(scanner, c.text), c.tokens);
  }
}

TEST(SyVarScanner, ConsumedCountsTheCurrentToken) {
  SyVarScannerFlexLexer scanner;
  scanner.start("ab . c");
  EXPECT_EQ(scanner.yylex(), SY_TOK_IDENT);
  EXPECT_EQ(scanner.consumed(), 2);
  EXPECT_EQ(scanner.yylex(), SY_TOK_DOT);
  // The count includes skipped blanks: "ab" ends at 2, and the blank and the dot bring it to 4.
  EXPECT_EQ(scanner.consumed(), 4);
  EXPECT_EQ(scanner.yylex(), SY_TOK_IDENT);
  EXPECT_EQ(scanner.yylex(), SY_TOK_END);
  // Reading past the end is allowed and repeats the end token.
  EXPECT_EQ(scanner.yylex(), SY_TOK_END);
}

TEST(SyVarScanner, ErrorTextNamesTheCharacter) {
  SyVarScannerFlexLexer scanner;
  scanner.start("x#");
  scanner.yylex();
  EXPECT_EQ(scanner.yylex(), SY_TOK_ERROR);
  EXPECT_NE(std::string(scanner.errorText().chars()).find('#'), std::string::npos);
}

// A nested start leaves the outer scan where it was once stopped.
TEST(SyVarScanner, NestedScanResumesOuterText) {
  SyVarScannerFlexLexer scanner;
  scanner.start("outer.rest");
  EXPECT_EQ(scanner.yylex(), SY_TOK_IDENT);
  // start returns the text it interrupts, here the outer one.
  const String previous = scanner.start("inner");
  EXPECT_STREQ(previous.chars(), "outer.rest");
  EXPECT_EQ(scanner.yylex(), SY_TOK_IDENT);
  EXPECT_STREQ(scanner.YYText().chars(), "inner");
  scanner.stop();
  EXPECT_EQ(scanner.yylex(), SY_TOK_DOT);
  EXPECT_EQ(scanner.yylex(), SY_TOK_IDENT);
  EXPECT_STREQ(scanner.YYText().chars(), "rest");
  scanner.stop();
  scanner.stop();  // unmatched: nothing to return to
}
