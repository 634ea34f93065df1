/*
 * Checks how String manages its buffers and what its basic operations return. Many tests compare
 * the address from rep() before and after an operation, which shows whether a buffer was reused,
 * replaced, taken over by a move or is the shared static record for empty Strings. Others cover
 * comparison, case conversion and stream input and output. The tests on the StringErrors fixture
 * record the library's reports, so that an invalid index or an excessive length can be checked
 * without ending the run.
 */
#include "base/str/string.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "lib_errors.h"

namespace {

// Records library errors instead of aborting.
using StringErrors = str_test::LibErrors;

// The expected capacity is the buffer size less 12 bytes: 16 gives 4, 32 gives 20, 64 gives 52 and
// 128 gives 116. The rows sit on both sides of these limits, so a text one character longer has to
// move to the next size.
TEST(StringRepTest, BufferSizesAndCapacitiesAtThePoolBoundaries) {
  struct Case {
    const char* name;
    int length;
    int capacity;
    CAllocPoolImpl* pool;  // null: heap
  };
  const std::array<Case, 6> cases{{
      {"0", 0, 4, getStaticPool(16)},
      {"4 fits 16", 4, 4, getStaticPool(16)},
      {"5 needs 32", 5, 20, getStaticPool(32)},
      {"20 fits 32", 20, 20, getStaticPool(32)},
      {"52 fits 64", 52, 52, getStaticPool(64)},
      {"53 needs 128 from the heap", 53, 116, nullptr},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text(static_cast<std::size_t>(c.length), 'x');
    // Taken before the Strings are made, as the baseline for the growth check; the heap row has no
    // pool to ask.
    std::size_t before = c.pool ? c.pool->blockCount() : 0;
    std::vector<String> many(200, String(text.c_str()));  // enough to need a new pool block
    EXPECT_EQ(many[0].capacity(), c.capacity);
    EXPECT_EQ(many[0].length(), c.length);
    EXPECT_STREQ(many[0].chars(), text.c_str());
    // Block growth is checked only where a pool is expected and the pools are not passing requests
    // through.
    if (c.pool && !isPoolPassThrough()) {
      EXPECT_GT(c.pool->blockCount(), before);
    }
  }
}

// Only default construction, a copy of such a String and clear() give the shared record here.
// Assigning "", constructing from null or replicating zero times gives an own buffer of capacity
// 4, although the length is 0 as well.
TEST(StringTest, EmptyStringsShareTheStaticRecordUntilAssigned) {
  String a;
  String b(a);
  EXPECT_EQ(a.rep(), nilStringRep());
  EXPECT_EQ(b.rep(), nilStringRep());
  a = "";
  EXPECT_NE(a.rep(), nilStringRep());
  EXPECT_EQ(a.capacity(), 4);
  EXPECT_EQ(a.length(), 0);
  String fromNull(static_cast<const char*>(nullptr));
  EXPECT_NE(fromNull.rep(), nilStringRep());
  String none = replicateChar('x', 0);
  EXPECT_NE(none.rep(), nilStringRep());
  EXPECT_EQ(none.capacity(), 4);
  a.clear();
  EXPECT_EQ(a.rep(), nilStringRep());
}

TEST(StringTest, AssignmentReusesTheBufferWhileTheTextFits) {
  // Exactly 20 characters, which fills a buffer of capacity 20, so the next 20-character text just
  // fits and the 33-character one does not.
  String s("a text of twenty b..");
  const StringRep* buffer = s.rep();
  s = "short";
  EXPECT_EQ(s.rep(), buffer);
  s = String("other twenty chars..");
  EXPECT_EQ(s.rep(), buffer);
  s = "a text that is longer than twenty";
  EXPECT_NE(s.rep(), buffer);
  EXPECT_EQ(s, "a text that is longer than twenty");
}

TEST(StringTest, ConcatenationWithAViewOfItsOwnText) {
  String x("abcdef");
  // Makes room for the 9-character result in advance, so a changed buffer below cannot be put down
  // to lack of space.
  x.reserve(40);
  const StringRep* buffer = x.rep();
  catStrings(x, String(), x.substr(1, 3), x);  // x := x + x(1,3): the view must be read first
  EXPECT_EQ(x, "abcdefbcd");
  EXPECT_NE(x.rep(), buffer);  // a fresh buffer because the source lay inside
  String y("12");
  y += y;
  y += '3';
  y += "45";
  EXPECT_EQ(y, "121234" "5");
  EXPECT_EQ(String("ab") + "cd" + 'e' + String("f"), "abcdef");
  EXPECT_EQ("<" + String("x") + ">", "<x>");
}

// The capacities are 16, 32, 64, 128 and 256 less 12. The fifth character forces the step from 4
// to 20 and the 117th the step to 244, so 120 appends reach the last value.
TEST(StringTest, AppendingDoublesTheBuffer) {
  String s;
  std::vector<int> capacities;
  for (int i = 0; i < 120; ++i) {
    s += 'a';
    if (capacities.empty() || capacities.back() != s.capacity()) capacities.push_back(s.capacity());
  }
  EXPECT_EQ(capacities, (std::vector<int>{4, 20, 52, 116, 244}));
}

// `result` is either the value compare returned or, for rows with a condition, 0 or 1. Bytes
// compare as signed, so 0x80 counts as -128 and sorts before 'a'. Against null, a String "abc"
// gives 1 but a view of the same text gives its length, 3.
TEST(StringTest, CompareForms) {
  struct Case {
    const char* name;
    int result;
    int expected;
  };
  const String empty;
  const String abc("abc");
  // The view of the middle "abc" is followed by an 'x', so comparing past the view's length would
  // give a wrong result.
  String host("xabcx");
  const std::array<Case, 12> cases{{
      {"a < b", compare(String("a"), String("b")), -1},
      {"signed bytes: 0x80 < a", compare(String("\x80"), "a") < 0, 1},
      {"against null, non-empty", compare(abc, static_cast<const char*>(nullptr)), 1},
      {"against null, empty", compare(empty, static_cast<const char*>(nullptr)), 0},
      {"noCase abc ABD", compareNoCase(String("abc"), String("ABD")), -1},
      {"noCase ab abc", compareNoCase(String("ab"), String("abc")), -1},
      {"noCase equal", compareNoCase(String("HeLLo"), String("hello")), 0},
      {"noCase folds only a-z: [ vs {", compareNoCase(String("["), String("{")) != 0, 1},
      {"view vs String", compare(host.substr(1, 3), abc), 0},
      {"view vs longer text", compare(host.substr(1, 3), "abcd"), -1},
      {"view vs null", compare(host.substr(1, 3), static_cast<const char*>(nullptr)), 3},
      {"view vs shorter", compare(host.substr(1, 3), String("ab")), 1},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.result, c.expected);
  }
}

TEST(StringTest, CaseConversionTouchesOnlyAsciiLetters) {
  // The bytes 0x80 and 0xE4 and the '{' just after 'z' must come through both conversions
  // unchanged.
  String s("aZ\x80\xe4 1{");
  s.upcase();
  EXPECT_EQ(s, "AZ\x80\xe4 1{");
  s.downcase();
  EXPECT_EQ(s, "az\x80\xe4 1{");
  EXPECT_EQ(upcase(String("mixed Case")), "MIXED CASE");
  EXPECT_EQ(reverse(String("abc")), "cba");
  EXPECT_EQ(replicate(String("ab"), 3), "ababab");
  EXPECT_EQ(replicateChar('z', 3), "zzz");
}

TEST(StringTest, ReserveKeepsText) {
  String s("keep");
  s.reserve(100);
  EXPECT_GE(s.capacity(), 100);
  EXPECT_EQ(s, "keep");
  EXPECT_TRUE(s.checkInvariant());
}

TEST(StringStreamTest, WordInput) {
  std::istringstream in("  abc def");
  String w;
  in >> w;
  EXPECT_EQ(w, "abc");
  EXPECT_EQ(in.peek(), 'd');  // the blank after the word was consumed
  in >> w;
  EXPECT_EQ(w, "def");
  // The second word ends at the end of input, which sets eof but not fail, because characters were
  // read.
  EXPECT_TRUE(in.eof());
  EXPECT_FALSE(in.fail());
  in >> w;
  // With nothing left to read the extraction fails, and the String keeps its previous word.
  EXPECT_TRUE(in.fail());
  EXPECT_EQ(w, "def");
}

TEST(StringStreamTest, LongWordGrowsTheBuffer) {
  // Longer than the 244 characters that a 256-byte buffer holds, so the text has to be carried
  // over while reading.
  std::string word(300, 'w');
  std::istringstream in(word + " next");
  String w;
  in >> w;
  EXPECT_EQ(std::string(w.chars()), word);
  EXPECT_TRUE(w.checkInvariant());
}

TEST(StringStreamTest, Readline) {
  std::istringstream in("first line\nsecond\nlast");
  String line;
  // By default the terminator is consumed but neither stored nor counted. Passing false keeps it,
  // which makes "second" plus the newline 7.
  EXPECT_EQ(readline(in, line), 10);
  EXPECT_EQ(line, "first line");
  EXPECT_EQ(readline(in, line, '\n', false), 7);
  EXPECT_EQ(line, "second\n");
  EXPECT_EQ(readline(in, line), 4);
  EXPECT_TRUE(in.eof());
  std::ostringstream out;
  String host("hello");
  out << host.substr(1, 3) << '|' << host;
  EXPECT_EQ(out.str(), "ell|hello");
}

TEST_F(StringErrors, InvalidIndexIsReportedAndHarmless) {
  String s("abc");
  const String& cs = s;
  EXPECT_EQ(cs[2], 'c');
  // 3 equals the length, so the position just behind the last character is already invalid, as is
  // a negative index.
  for (int i : {3, -1}) {
    SCOPED_TRACE(i);
    errors().clear();
    s[i] = 'X';  // the handler returns: the write lands on a scratch byte
    EXPECT_EQ(cs[i], '\0');
    // One report comes from the write through `s`, the other from the read through the const
    // reference.
    EXPECT_EQ(errors(), (std::vector<std::string>{"String: invalid index", "String: invalid index"}));
  }
  EXPECT_EQ(s, "abc");
  errors().clear();
  String empty;
  EXPECT_EQ(empty.lastChar(), '\0');
  EXPECT_EQ(errors(), std::vector<std::string>{"String: invalid index"});
}

TEST_F(StringErrors, LengthOutOfRangeIsReportedAndThrows) {
  String s;
  try {
    // The buffer's 12 extra bytes would take this length past the largest int, 0x7FFFFFFF.
    s.reserve(0x7FFFFFF8);
    FAIL() << "no exception";
  } catch (int e) {
    EXPECT_EQ(e, 0);
  }
  EXPECT_EQ(errors(), std::vector<std::string>{"String: Requested length out of range"});
  EXPECT_EQ(s.length(), 0);
}

// Lengths whose sum passes 2^31 are out of range, not wrapped into a short buffer. The
// primitives are given the lengths only: the check comes before any byte is read.
TEST_F(StringErrors, LengthSumsOutOfRangeAreReportedAndThrow) {
  static const char text[] = "abc";
  constexpr int kLong = 0x30000000;  // three of these pass 2^31, two do not fit a buffer either
  struct Case {
    const char* name;
    std::function<void()> run;
  };
  // In a 32-bit int, twice 0x7FFFFFF0 would wrap to -32, and 4 * 0x20000000 to a negative number.
  // The replicateChar length still fits an int by itself and goes out of range only with the extra
  // bytes of the buffer.
  const std::array<Case, 5> cases{{
      {"three parts", [] { freeStringRep(cat3StringRep(nullptr, text, kLong, text, kLong, text, kLong)); }},
      {"two parts", [] { freeStringRep(catStringRep(nullptr, text, 0x7FFFFFF0, text, 0x7FFFFFF0)); }},
      {"prepend", [] {
         // A record that claims a long text: only its length and capacity may be read.
         struct {
           StringRep rep;
           char text[4];
         } claimed{{0x60000000, 0x60000000}, {}};
         prependStringRep(&claimed.rep, text, kLong);
       }},
      {"replicate", [] { replicate(String("abcd"), 0x20000000); }},
      {"replicateChar", [] { replicateChar('x', 0x7FFFFFFE); }},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    errors().clear();
    try {
      c.run();
      // Unlike FAIL, this does not leave the function, so the remaining rows still run.
      ADD_FAILURE() << "no exception";
    } catch (int e) {
      EXPECT_EQ(e, 0);
    }
    EXPECT_EQ(errors(), std::vector<std::string>{"String: Requested length out of range"});
  }
}

TEST(StringTest, MoveTakesTheBufferOrKeepsOursWhereTheTextFits) {
  String source("a text of twenty b..");
  const StringRep* buffer = source.rep();
  String moved(std::move(source));
  EXPECT_EQ(moved.rep(), buffer);
  EXPECT_EQ(source.rep(), nilStringRep());  // NOLINT: the moved-from String is empty
  EXPECT_EQ(moved, "a text of twenty b..");

  // 21 characters, one too many for capacity 20, hence the next size.
  String target("twenty-one characters");  // capacity 52
  const StringRep* own = target.rep();
  target = String("short");  // fits: our buffer stays, as with a copy
  EXPECT_EQ(target.rep(), own);
  EXPECT_EQ(target, "short");
  // 56 characters, more than the 52 the target holds.
  String longer("a text longer than fifty-two characters, which needs 128");
  const StringRep* theirs = longer.rep();
  target = std::move(longer);  // does not fit: theirs is taken instead of a fresh one
  EXPECT_EQ(target.rep(), theirs);
  EXPECT_EQ(longer.rep(), nilStringRep());  // NOLINT
  String empty;
  empty = std::move(moved);
  EXPECT_EQ(empty.rep(), buffer);
  String& sameTarget = target;  // named apart: clang warns of a plain self-move
  // Moving a String onto itself must not empty it: the 56 characters stay.
  target = std::move(sameTarget);
  EXPECT_EQ(target.length(), 56);
}

// The reserved 40 would hold the 20 characters of the doubled text, so the new buffer after s += s
// is due to the overlap alone.
TEST(StringTest, AppendingInPlaceKeepsTheBufferUnlessTheTextIsItsOwn) {
  String s("abc");
  s.reserve(40);
  const StringRep* buffer = s.rep();
  s += "defg";
  s += 'h';
  s += String("ij");
  EXPECT_EQ(s.rep(), buffer);
  EXPECT_EQ(s, "abcdefghij");
  s += s;  // its own text: a fresh buffer, as the concatenation rules say
  EXPECT_NE(s.rep(), buffer);
  EXPECT_EQ(s, "abcdefghijabcdefghij");
  String e;
  e += "";  // the shared empty record is never written: an own buffer instead
  EXPECT_NE(e.rep(), nilStringRep());
  EXPECT_EQ(e.capacity(), 4);
}

TEST(StringPoolTest, HeapStringObjectsComeFromThe16BytePool) {
  // A String object has to fit the 16-byte block, so a larger object stops the build here. The
  // same pool serves the smallest text buffers.
  static_assert(sizeof(String) == 16);
  EXPECT_EQ(String::getPool(sizeof(String)), getStaticPool(16));
  String* s = new String("x");
  EXPECT_EQ(*s, "x");
  delete s;
}

}  // namespace
