/*
 * Feeds short texts to SyVarScannerFlexLexer and compares the token codes, the collected value
 * text and the type code that come back. Literal texts go in through setText, while variable paths
 * go through start and stop, which nest and also accept integers such as 0x1F. Value text and type
 * code stay in the scanner from token to token, so a dot or a bracket is expected with the text of
 * the token before it. Further cases cover quoted strings, the raw mode, tokens above the length
 * limit, the unread rest of a text and the escapes that read back as characters.
 */
#include "base/st/symacc/conv/sy_var_scanner.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

// A token as the tests see it: code, value text, type code.
struct Token {
  int code;
  std::string value;
  LONG type;
  // Lets EXPECT_EQ compare whole token vectors, so a missing or an extra token fails as well as a
  // wrong one.
  bool operator==(const Token&) const = default;
};

// GoogleTest prints tokens through this operator; without it a failed comparison would show only
// raw bytes.
std::ostream& operator<<(std::ostream& os, const Token& t) {
  return os << "{" << t.code << ", \"" << t.value << "\", " << t.type << "}";
}

// The tokens of a whole text on a fresh scanner (setText), up to the end or 1000.
std::vector<Token> scanText(const char* text, bool raw = false) {
  // Value and type code carry over between tokens, so a fresh scanner keeps one case from
  // colouring the next.
  SyVarScannerFlexLexer scanner;
  scanner.setRaw(raw);
  EXPECT_TRUE(scanner.setText(text));
  std::vector<Token> tokens;
  // The bound of 100 ends the loop even if a scanner never reports the end. The error token is
  // stored before the break, so a caller can find it with back(). Codes 55 and 100 do not stop the
  // loop, since scanning continues behind them.
  for (int guard = 0; guard < 100; ++guard) {
    const int code = scanner.yylex();
    if (code == SY_TOK_END) break;
    tokens.push_back(Token{code, scanner.getValue().chars(), scanner.getTypeCode()});
    if (code == SY_TOK_ERROR) break;
  }
  return tokens;
}

// The token codes and texts of a variable path (start/stop).
std::vector<std::pair<int, std::string>> scanPath(SyVarScannerFlexLexer& scanner, const char* text) {
  // The text that start returns is dropped here, because no outer scan has to be checked.
  scanner.start(text);
  std::vector<std::pair<int, std::string>> tokens;
  for (int code = scanner.yylex(); code != SY_TOK_END; code = scanner.yylex()) {
    tokens.emplace_back(code, scanner.YYText().chars());
    if (code == SY_TOK_ERROR) break;
  }
  // Reached after an error token too, so each start is paired and the caller can pass the same
  // scanner again.
  scanner.stop();
  return tokens;
}

constexpr LONG kAny = SY_TYPE_ANY;
constexpr LONG kAnyInt = SY_TYPE_ANYINT;

// Each row gives code, value and type code. A prefix such as INT# yields no token of its own but
// sets the type code for what follows: INT#-16#FF gives -16 with type 7, then the # sign and the
// name FF, both still with type 7.
TEST(SyVarScanner, TokenLanguage) {
  struct Case {
    const char* text;
    std::vector<Token> tokens;
  };
  // Several rows show where a literal stops. T#1h1d ends after 1h because a day may not follow an
  // hour, so 1 and d come out as separate tokens that keep type 18. TOD#12:3:4.1234 takes three
  // fraction digits and leaves the 4. D#1999-1-31 has a one-digit month and falls apart into a
  // name, a # and three integers.
  const std::vector<Case> cases = {
      {"a.b[3]",
       {{51, "a", kAny}, {4, "a", kAny}, {51, "b", kAny}, {1, "b", kAny}, {53, "3", kAnyInt}, {2, "3", kAnyInt}}},
      {"INT#-16#FF", {{63, "-16", 7}, {6, "-16", 7}, {51, "FF", 7}}},
      {"1_000", {{63, "1000", SY_TYPE_ANYREAL}}},
      {"1000", {{53, "1000", kAnyInt}}},
      {"-2.5e3", {{63, "-2.5e3", SY_TYPE_ANYREAL}}},
      {"T#1h1d", {{56, "T#1h", 18}, {63, "1", 18}, {51, "d", 18}}},
      {"T#1s_5ms", {{56, "T#1s5ms", 18}}},
      {"t#1.5s", {{56, "t#1.5s", 18}}},
      {"TIME#MAX", {{56, "TIME#MAX", 18}}},
      {"T#-1s", {{51, "T", kAny}, {6, "T", kAny}, {53, "-1", kAnyInt}, {51, "s", kAnyInt}}},
      {"TOD#12:3:4.1234", {{57, "TOD#12:3:4.123", 20}, {63, "4", 20}}},
      {"D#1999-01-31", {{58, "D#1999-01-31", 19}}},
      {"D#1999-1-31",
       {{51, "D", kAny}, {6, "D", kAny}, {53, "1999", kAnyInt}, {53, "-1", kAnyInt}, {53, "-31", kAnyInt}}},
      {"DT#2001-02-03-04:05:06.7", {{59, "DT#2001-02-03-04:05:06.7", 21}}},
      {"%IX1.0", {{54, "IX1.0", kAny}}},
      {"%qw4", {{54, "QW4", kAny}}},
      {"%I1.99", {{54, "I1.9", kAny}, {53, "9", kAnyInt}}},
      {"%MD10", {{55, "unknown character: %", kAny}, {51, "MD10", kAny}}},
      {"TSI#a.b", {{60, "TSI#a.b", kAny}}},
      {"tsi#a.", {{60, "TSI#a", kAny}, {4, "TSI#a", kAny}}},
      {"SINT#MAX", {{63, "MAX", 6}}},
      {"LINT#MAX", {{51, "MAX", 9}}},
      {"UDINT# min", {{51, "min", 12}}},
      {"sint#max", {{63, "max", 6}}},
      {"uDInt# min", {{51, "min", 12}}},
      {"true False", {{63, "1", 1}, {63, "0", 1}}},
      {"2#1_01 8#17 16#fF", {{63, "101", kAnyInt}, {63, "17", kAnyInt}, {63, "fF", kAnyInt}}},
      {"@x1 , \\ #", {{52, "@x1", kAny}, {3, "@x1", kAny}, {5, "@x1", kAny}, {6, "@x1", kAny}}},
      {"STRINGCONST>\t", {{100, "", kAny}}},
      {"a\f", {{51, "a", kAny}, {55, "unknown character: \f", kAny}}},
      {"@", {{55, "unknown character: @", kAny}}},
      {"\xFF", {{55, "unknown character: \xFF", kAny}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(scanText(c.text), c.tokens);
  }
}

TEST(SyVarScanner, StringState) {
  struct Case {
    const char* text;
    std::vector<Token> tokens;
  };
  // A $ starts an escape: $L becomes a line feed, and two hex digits give a character code, so $4a
  // is 0x4A, the letter J. An unknown escape such as $G yields code 100, after which the string
  // still closes with its own token 61.
  const std::vector<Case> cases = {
      {"'a$Lb'", {{61, "a\nb", kAny}}},
      {"'$G'", {{100, "", kAny}, {61, "", kAny}}},  // the offending character is consumed
      {"'$4a'", {{61, "J", kAny}}},
      {"'$$$'$t$n$R$p'", {{61, "$'\t\r\n\r\f", kAny}}},
      {"'a b\n'", {{61, "a b\n", kAny}}},
      {"x 'y'", {{51, "x", kAny}, {61, "xy", kAny}}},  // the string is appended to the value
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(scanText(c.text), c.tokens);
  }
  // The end of input inside a string ends the scan; what was read stays.
  SyVarScannerFlexLexer scanner;
  // The missing closing quote gives the end code instead of an error, so a caller can notice it
  // only by finding no string token.
  scanner.setText("'abc");
  EXPECT_EQ(scanner.yylex(), SY_TOK_END);
  EXPECT_STREQ(scanner.getValue().chars(), "abc");
}

TEST(SyVarScanner, RawState) {
  struct Case {
    const char* text;
    std::vector<Token> tokens;
  };
  // In raw mode an unquoted run is one token 62, blanks included, while a leading quote still
  // opens a string. Two adjacent strings share the value text, so 'a''b c' gives a and then ab c.
  const std::vector<Case> cases = {
      {"it is", {{62, "it is", kAny}}},
      {"it's", {{100, "", kAny}, {62, "s", kAny}}},  // run and quote are consumed
      {"", {}},
      {"'a b'", {{61, "a b", kAny}}},
      {"'a''b c'", {{61, "a", kAny}, {61, "ab c", kAny}}},
      {"x$", {{100, "", kAny}}},
      {"\t", {{100, "", kAny}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(scanText(c.text, true), c.tokens);
  }
}

TEST(SyVarScanner, OverLongTokensAreScannerErrors) {
  // The limit itself is still accepted; one character more turns the token into an error.
  const std::string longest(SyInternalVarScannerFlexLexer::kMaxTokenLength, 'a');
  EXPECT_EQ(scanText(longest.c_str()), (std::vector<Token>{{51, longest, kAny}}));

  const std::string tooLong = longest + "a";
  SyVarScannerFlexLexer scanner;
  scanner.setText(("x " + tooLong + " y").c_str());
  EXPECT_EQ(scanner.yylex(), SY_TOK_IDENT);
  EXPECT_EQ(scanner.yylex(), SY_TOK_ERROR);
  EXPECT_STREQ(scanner.errorText().chars(), SyInternalVarScannerFlexLexer::kOverflowText);
  EXPECT_EQ(scanner.yylex(), SY_TOK_IDENT) << "the scanner goes on after the long token";
  EXPECT_STREQ(scanner.getValue().chars(), "y");
  EXPECT_EQ(scanner.yylex(), SY_TOK_END);

  // A long raw run is one token too; a long string is read character by character.
  EXPECT_EQ(scanText(tooLong.c_str(), true).back().code, SY_TOK_ERROR);
  // Quoted text collects in the value one character at a time, so the token limit does not apply
  // to it and the same over-long text passes.
  const std::string quoted = "'" + tooLong + "'";
  EXPECT_EQ(scanText(quoted.c_str()), (std::vector<Token>{{61, tooLong, kAny}}));
}

TEST(SyVarScanner, InnerScannerAnswersErrorsWith1000Too) {
  SyInternalVarScannerFlexLexer scanner;
  const std::string tooLong(SyInternalVarScannerFlexLexer::kMaxTokenLength + 1, 'b');
  scanner.setText(tooLong.c_str());
  // The capture has to start before yylex, because the inner scanner writes its message to
  // standard error during that call.
  testing::internal::CaptureStderr();
  EXPECT_EQ(scanner.yylex(), SY_TOK_ERROR);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(SyInternalVarScannerFlexLexer::kOverflowText) + "\n");
}

TEST(SyVarScanner, EndOfInputStaysTheEnd) {
  SyVarScannerFlexLexer scanner;
  scanner.setText("a");
  EXPECT_EQ(scanner.yylex(), SY_TOK_IDENT);
  EXPECT_EQ(scanner.yylex(), SY_TOK_END);
  EXPECT_EQ(scanner.yylex(), SY_TOK_END);
  // A new setText is enough to leave the end state; the scanner needs no other reset.
  EXPECT_TRUE(scanner.setText("b"));
  EXPECT_EQ(scanner.yylex(), SY_TOK_IDENT);
}

// REAL# sets type code 14, and both 5 and 7 are then typed tokens. After setText the same 7 is a
// plain integer again.
TEST(SyVarScanner, TypePrefixStaysUntilCleared) {
  SyVarScannerFlexLexer scanner;
  scanner.setText("REAL# 5 7");
  EXPECT_EQ(scanner.yylex(), SY_TOK_TYPED);
  EXPECT_EQ(scanner.getTypeCode(), 14);
  EXPECT_EQ(scanner.yylex(), SY_TOK_TYPED);
  scanner.setText("7");
  EXPECT_EQ(scanner.yylex(), SY_TOK_INTEGER) << "setText clears the token";
}

TEST(SyVarScanner, ReadRemainingTakesTheRestOfTheInput) {
  SyVarScannerFlexLexer scanner;
  // The literal is split because a hex escape takes as many hex digits as follow, and d is one.
  // The byte 0xFF checks that reading the rest does not take it for the end of input.
  scanner.setText(
      "ab c\xFF"
      "d");
  EXPECT_EQ(scanner.yylex(), SY_TOK_IDENT);
  String rest("<");
  // The rest is appended, so the < already in the string stays in front.
  scanner.readRemaining(rest);
  EXPECT_STREQ(rest.chars(),
               "< c\xFF"
               "d");
  EXPECT_EQ(scanner.yylex(), SY_TOK_END);
  String none;
  scanner.readRemaining(none);
  EXPECT_STREQ(none.chars(), "");
}

TEST(SyVarScanner, EscapesOfStringCharacters) {
  struct Case {
    char c;
    char next;
    const char* escape;
    int used;
  };
  // The last column is the number of characters used up: 2 when a carriage return is followed by a
  // line feed, since $N stands for the pair, otherwise 1. A caller must advance by that count or
  // it would escape the line feed twice.
  for (const Case& c : {Case{'\t', 'x', "$T", 1}, Case{'\n', 0, "$L", 1}, Case{'\f', 0, "$P", 1},
                        Case{'\r', '\n', "$N", 2}, Case{'\r', 'x', "$R", 1}, Case{'$', 0, "$$", 1},
                        Case{'\'', 0, "$'", 1}, Case{'\x1B', 0, "$1B", 1}, Case{'\xE9', 0, "$E9", 1}}) {
    SCOPED_TRACE(c.escape);
    int used = 0;
    EXPECT_STREQ(escapeStringChar(c.c, c.next, used).chars(), c.escape);
    EXPECT_EQ(used, c.used);
  }
  // The escapes read back as the characters.
  int used = 0;
  // The scanned text is '$1B$N', which must come back as the three bytes 0x1B, 0x0D and 0x0A.
  const std::string text =
      std::string("'") + escapeStringChar('\x1B', 0, used).chars() + escapeStringChar('\r', '\n', used).chars() + "'";
  EXPECT_EQ(scanText(text.c_str()), (std::vector<Token>{{61, "\x1B\r\n", kAny}}));
}

// Variable paths as the boot-function model scans them: C-form integers too.
TEST(SyVarScanner, TokensOfPaths) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<std::pair<int, std::string>> tokens;
  };
  const std::array cases = {
      Case{"dotted", "a.b_2", {{SY_TOK_IDENT, "a"}, {SY_TOK_DOT, "a"}, {SY_TOK_IDENT, "b_2"}}},
      Case{"at name", "@BfMain.x", {{SY_TOK_AT_IDENT, "@BfMain"}, {SY_TOK_DOT, "@BfMain"}, {SY_TOK_IDENT, "x"}}},
      Case{"hex index",
           "arr[ 0x1F ]",
           {{SY_TOK_IDENT, "arr"}, {SY_TOK_LBRACKET, "arr"}, {SY_TOK_INTEGER, "0x1F"}, {SY_TOK_RBRACKET, "0x1F"}}},
      Case{"negative index",
           "a[-3]",
           {{SY_TOK_IDENT, "a"}, {SY_TOK_LBRACKET, "a"}, {SY_TOK_INTEGER, "-3"}, {SY_TOK_RBRACKET, "-3"}}},
      Case{
          "bad character", "a+b", {{SY_TOK_IDENT, "a"}, {SY_TOK_UNKNOWN, "unknown character: +"}, {SY_TOK_IDENT, "b"}}},
      Case{"lone at", "@1", {{SY_TOK_UNKNOWN, "unknown character: @"}, {SY_TOK_INTEGER, "1"}}},
      Case{"empty", "", {}},
  };
  // One scanner serves the whole table, which also checks that stop leaves nothing behind for the
  // next path.
  SyVarScannerFlexLexer scanner;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(scanPath(scanner, c.text), c.tokens);
  }
  // Without path mode 0x1F is no integer.
  EXPECT_EQ(scanText("0x1F").front(), (Token{53, "0", kAnyInt}));
}

TEST(SyVarScanner, ConsumedCountsTheCurrentToken) {
  SyVarScannerFlexLexer scanner;
  scanner.start("ab . c");
  EXPECT_EQ(scanner.yylex(), SY_TOK_IDENT);
  // The count includes skipped blanks: ab ends at 2, and the blank and the dot behind it bring the
  // count to 4.
  EXPECT_EQ(scanner.consumed(), 2);
  EXPECT_EQ(scanner.yylex(), SY_TOK_DOT);
  EXPECT_EQ(scanner.consumed(), 4);
  EXPECT_EQ(scanner.yylex(), SY_TOK_IDENT);
  EXPECT_EQ(scanner.yylex(), SY_TOK_END);
  EXPECT_EQ(scanner.yylex(), SY_TOK_END);
  scanner.stop();
  EXPECT_EQ(scanner.yylex(), SY_TOK_END) << "after the last stop: an empty text, never standard input";
}

// A nested start leaves the outer scan where it was once stopped.
TEST(SyVarScanner, NestedScanResumesOuterText) {
  SyVarScannerFlexLexer scanner;
  scanner.start("outer.rest");
  EXPECT_EQ(scanner.yylex(), SY_TOK_IDENT);
  // The return value is the whole interrupted text, not just its unread part. The position is kept
  // by the scanner, so after stop the next token is the dot behind outer.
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

}  // namespace
