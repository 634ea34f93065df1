// The path tokens of the containers' path walks: a plain dotted path split without the
// scanner gives exactly the scanner's tokens, texts and positions; any other text is the
// scanner's own reading.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bo/bf/bf_path_tokens.h"

namespace {

// One step of a walk. The defaulted comparison covers token, text and position, so two walks are
// equal only if they agree in all three at each step.
struct PathToken {
  int token;
  std::string text;
  int consumed;
  bool operator==(const PathToken&) const = default;
};

// Ends both loops even if a reader never delivers an end or error token.
constexpr int kMostTokens = 64;

// The reference reading. The closing end or error token is recorded too, so "x.y" gives four
// entries: name, dot, name, end.
std::vector<PathToken> scannerTokens(SyVarScannerFlexLexer& scanner, const String& path) {
  std::vector<PathToken> out;
  scanner.start(path);
  for (int i = 0; i < kMostTokens; ++i) {
    const int token = scanner.yylex();
    // Text counts for names only; other tokens are compared by kind and position.
    const std::string text = token == SY_TOK_IDENT || token == SY_TOK_AT_IDENT ? scanner.YYText().chars() : "";
    out.push_back({token, text, scanner.consumed()});
    if (token == SY_TOK_END || token == SY_TOK_ERROR) break;
  }
  scanner.stop();
  return out;
}

// Records the same three values through CBfPathTokens, and reports in plain whether the path was
// split without the scanner.
std::vector<PathToken> pathTokens(SyVarScannerFlexLexer& scanner, const String& path, bool& plain) {
  std::vector<PathToken> out;
  CBfPathTokens tokens(scanner, path);
  plain = tokens.plain();
  for (int i = 0; i < kMostTokens; ++i) {
    const int token = tokens.next();
    const std::string text = token == SY_TOK_IDENT || token == SY_TOK_AT_IDENT ? std::string(tokens.text()) : "";
    out.push_back({token, text, tokens.consumed()});
    if (token == SY_TOK_END || token == SY_TOK_ERROR) break;
  }
  return out;
}

struct PathCase {
  const char* path;
  bool plain;
};

// Plain means names joined by single dots, each with at most one leading "@". The words true and
// false in any case, indexes, blanks and empty steps are not plain. "trueValue" merely begins with
// such a word, and "@true" is a name because of its "@".
const PathCase kPaths[] = {
    {"input", true},
    {"input.analog.filterParameter.controlTimeConstant", true},
    {"output.out.PWM_.binaryDevice.logicAddress", true},
    {"_hidden.a1_b2.Z9", true},
    {"trueValue.falsehood", true},
    {"TRUE", false},
    {"a.false.b", false},
    {"a[3].b", false},
    {"a.b[0]", false},
    {"a. b", false},
    {" a.b", false},
    {"a..b", false},
    {"a.", false},
    {".a", false},
    {"", false},
    {"a.1b", false},
    {"@BfMainType", true},
    {"a.@hidden", true},
    {"innerLimitCheck.@subCmdInnerOuter", true},
    {"@true.@FALSE", true},
    {"@_x9.b", true},
    {"@", false},
    {"a.@", false},
    {"@.a", false},
    {"@1a", false},
    {"@@a", false},
    {"a@b", false},
    {"@a@b", false},
    {"@a[1]", false},
    {"int#5", false},
    {"t#1s", false},
    {"a-b", false},
    {"a.b$c", false},
};

TEST(BfPathTokens, PlainPathsGiveTheScannersTokensAndOthersAreTheScannersOwn) {
  SyVarScannerFlexLexer scanner;
  for (const PathCase& c : kPaths) {
    SCOPED_TRACE(c.path);
    bool plain = false;
    // The walks share one scanner, so this one is finished before the reference walk starts, and
    // each must leave the scanner usable for the next case, even after an error.
    const std::vector<PathToken> got = pathTokens(scanner, String(c.path), plain);
    EXPECT_EQ(plain, c.plain);
    EXPECT_EQ(got, scannerTokens(scanner, String(c.path)));
  }
}

TEST(BfPathTokens, AnOverLongNameIsLeftToTheScanner) {
  SyVarScannerFlexLexer scanner;
  // One character over the limit, while the other name fills it exactly, so the two pin down the
  // boundary.
  const std::string longName(static_cast<size_t>(SyInternalVarScannerFlexLexer::kMaxTokenLength) + 1, 'n');
  const std::string fits(static_cast<size_t>(SyInternalVarScannerFlexLexer::kMaxTokenLength), 'n');
  // Starts as the opposite of the expected result, so the check below proves that the walk set it.
  bool plain = true;
  EXPECT_EQ(pathTokens(scanner, String(("a." + longName).c_str()), plain).back().token, SY_TOK_ERROR);
  EXPECT_FALSE(plain);
  const String path(("a." + fits).c_str());
  EXPECT_EQ(pathTokens(scanner, path, plain), scannerTokens(scanner, path));
  EXPECT_TRUE(plain);
}

// A path walk inside another one's scan (a hook that resolves a name) leaves the outer scan
// where it was.
TEST(BfPathTokens, APlainWalkInsideAScanLeavesTheScanAlone) {
  SyVarScannerFlexLexer scanner;
  // The index keeps this path from being plain, so its position is held in the shared scanner
  // while the inner walk runs.
  CBfPathTokens outer(scanner, String("a[1].b"));
  ASSERT_FALSE(outer.plain());
  EXPECT_EQ(outer.next(), SY_TOK_IDENT);
  {
    bool plain = false;
    const std::vector<PathToken> inner = pathTokens(scanner, String("x.y"), plain);
    EXPECT_TRUE(plain);
    EXPECT_EQ(inner.size(), 4u);
  }
  // The outer walk had read only "a", so it must go on at the bracket.
  EXPECT_EQ(outer.next(), SY_TOK_LBRACKET);
  EXPECT_EQ(outer.next(), SY_TOK_INTEGER);
  EXPECT_EQ(outer.next(), SY_TOK_RBRACKET);
  EXPECT_EQ(outer.next(), SY_TOK_DOT);
  EXPECT_EQ(outer.next(), SY_TOK_IDENT);
  EXPECT_EQ(outer.text(), "b");
  EXPECT_EQ(outer.next(), SY_TOK_END);
}

}  // namespace
