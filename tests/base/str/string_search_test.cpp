/*
 * Runs small operations on String objects and compares both the number they give and the text they
 * leave behind. Searching, views, edits, trimming and regex replacement share one table, whose
 * loop builds a String from the row's text, runs the row's operation and then checks result, text
 * and invariant. Views enter that table through two helpers that turn a view into a position.
 * Splitting has a table of its own, followed by direct checks of regex separators, collected
 * matches and the views around a match.
 */
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <list>
#include <string>

#include "base/str/string_regex.h"

namespace {

// One row: an operation on a fresh String holding `text`, giving a number and the text after.
struct Case {
  const char* name;
  const char* text;
  // Takes the String by reference, so an edit made here is what the loop reads back afterwards.
  std::function<int(String&)> op;
  int result;
  const char* after;  // the String afterwards (null: unchanged)
};

// Copies the viewed bytes to `out` and returns their count, or -1 if the view belongs to the
// static nil String. Comparing the parent's address tells a failed lookup from a valid view of
// length 0, such as substr(3, 0) on "abc".
int viewLength(const SubString& v, std::string& out) {
  // The length is passed because a view can end in the middle of its parent's text, where no
  // terminator stands.
  out.assign(v.chars(), static_cast<std::size_t>(v.length()));
  return &v.parent() == &nilString() ? -1 : v.length();
}

// A view as a checkable number: its position, or -1 for the empty view on the static String.
int viewAt(const SubString& v, const char* expected) {
  std::string got;
  if (viewLength(v, got) < 0) return -1;
  // Wrong text gives -2, a value no row expects, so it cannot pass for a position or for the
  // missing view's -1.
  return got == expected ? v.position() : -2;
}

const boost::regex kDigits("[0-9]+");

// A negative start counts from the end and searches backward: in "abcabc", -3 means 6 - 3 = 3, so
// "bc" at 4 is out of reach and 1 is found. The regex rows pack position and length as p * 10 + l:
// the last digits of "x1y22z333" start at 6 with length 3, giving 63, so a backward search still
// returns the whole run and not just its final digit.
TEST(StringSearchTest, SearchViewEditSplitTrimAndRegexForms) {
  // For the editing rows the number is mostly the new length. Assigning substr(3, 3) of "abcdef"
  // to its substr(0, 2) puts "def" before "cdef", 7 characters, though source and target share a
  // buffer. An erase reaching past the end changes nothing instead of being cut short. Overlapping
  // matches count in frequency: "aa" lies in "aaaa" at 0, 1 and 2.
  const std::array<Case, 44> cases{{
      // search
      {"bc from 0", "abcabc", [](String& s) { return s.search(0, s.length(), "bc"); }, 1, nullptr},
      {"bc from 2", "abcabc", [](String& s) { return s.search(2, s.length(), "bc"); }, 4, nullptr},
      {"bc backward -1", "abcabc", [](String& s) { return s.search(-1, s.length(), "bc"); }, 4, nullptr},
      {"bc must end by 3", "abcabc", [](String& s) { return s.search(-3, s.length(), "bc"); }, 1, nullptr},
      {"byte from >= L", "abc", [](String& s) { return s.search(3, s.length(), 'a'); }, -1, nullptr},
      {"byte backward < -L", "abc", [](String& s) { return s.search(-4, s.length(), 'a'); }, -1, nullptr},
      {"byte backward", "abca", [](String& s) { return s.search(-1, s.length(), 'a'); }, 3, nullptr},
      {"match exact whole", "abc", [](String& s) { return s.match(-1, s.length(), true, "abc"); }, 3, nullptr},
      {"match exact tail only", "abc", [](String& s) { return s.match(-1, s.length(), true, "bc"); }, -1, nullptr},
      {"match anchored tail", "abc", [](String& s) { return s.match(-1, s.length(), false, "bc"); }, 2, nullptr},
      {"frequency overlapping", "aaaa", [](String& s) { return s.frequency("aa"); }, 3, nullptr},
      {"frequency byte", "banana", [](String& s) { return s.frequency('a'); }, 3, nullptr},
      {"empty pattern: contains", "abc", [](String& s) { return s.contains("") ? 1 : 0; }, 0, nullptr},
      {"empty pattern: frequency", "abc", [](String& s) { return s.frequency(""); }, 0, nullptr},
      {"empty String contains nothing", "", [](String& s) { return s.contains("") || s.contains("a") ? 1 : 0; }, 0,
       nullptr},
      // views
      {"headBefore :", "ab:cd", [](String& s) { return viewAt(s.headBefore(':'), "ab"); }, 0, nullptr},
      {"tailAfter :", "ab:cd", [](String& s) { return viewAt(s.tailAfter(':'), "cd"); }, 3, nullptr},
      {"headThrough :", "ab:cd", [](String& s) { return viewAt(s.headThrough(":"), "ab:"); }, 0, nullptr},
      {"tailFrom :", "ab:cd", [](String& s) { return viewAt(s.tailFrom(String(":")), ":cd"); }, 2, nullptr},
      {"missing: headBefore", "ab:cd", [](String& s) { return viewAt(s.headBefore(';'), ""); }, -1, nullptr},
      {"missing: tailAfter", "ab:cd", [](String& s) { return viewAt(s.tailAfter(';'), ""); }, -1, nullptr},
      {"missing: headThrough", "ab:cd", [](String& s) { return viewAt(s.headThrough(";"), ""); }, -1, nullptr},
      {"missing: tailFrom", "ab:cd", [](String& s) { return viewAt(s.tailFrom(";"), ""); }, -1, nullptr},
      {"tailAfter(pos >= L)", "abc", [](String& s) { return viewAt(s.tailAfter(3), ""); }, -1, nullptr},
      {"substr negative pos", "abc", [](String& s) { return viewAt(s.substr(-1, 2), ""); }, -1, nullptr},
      {"substr past end", "abc", [](String& s) { return viewAt(s(2, 2), ""); }, -1, nullptr},
      {"substr (L, 0) at end", "abc", [](String& s) { return viewAt(s.substr(3, 0), ""); }, 3, nullptr},
      // writing through a view
      {"view shrinks", "abcdef", [](String& s) { s.substr(1, 3) = "X"; return s.length(); }, 4, "aXef"},
      {"view grows", "abcdef", [](String& s) { s.substr(1, 1) = "XYZ"; return s.length(); }, 8, "aXYZcdef"},
      {"view from own text", "abcdef", [](String& s) { s.substr(0, 2) = s.substr(3, 3); return s.length(); }, 7,
       "defcdef"},
      // erasing
      {"erase past end", "abcde", [](String& s) { s.erase(2, 10); return s.length(); }, 5, "abcde"},
      {"erase middle", "abcde", [](String& s) { s.erase(1, 2); return s.length(); }, 3, "ade"},
      {"erase pattern", "a-b-c", [](String& s) { s.erase("-", 2); return s.length(); }, 4, "a-bc"},
      {"erase empty pattern", "abc", [](String& s) { s.erase(""); return s.length(); }, 3, "abc"},
      // replacing
      {"replace a by xyz", "banana", [](String& s) { return s.replaceAll("a", "xyz"); }, 3, "bxyznxyznxyz"},
      {"replace in empty", "", [](String& s) { return s.replaceAll("a", "b"); }, 0, ""},
      {"replace empty pattern", "abc", [](String& s) { return s.replaceAll("", "b"); }, 0, "abc"},
      {"replace shrinking", "aXXbXX", [](String& s) { return s.replaceAll("XX", "-"); }, 2, "a-b-"},
      // trimming
      {"trim only blanks", " \t\r\n ", [](String& s) { s.trimLeft(); return s.length(); }, 0, ""},
      {"trim both", "xx ab xx", [](String& s) { s.trimLeft('x'); s.trimRight("x "); return s.length(); }, 3, " ab"},
      // regular expressions
      {"regex first", "x1y22z333", [](String& s) { int l; int p = s.searchRegex(0, s.length(), kDigits, l); return p * 10 + l; }, 11, nullptr},
      {"regex last", "x1y22z333", [](String& s) { int l; int p = s.searchRegex(-1, s.length(), kDigits, l); return p * 10 + l; }, 63, nullptr},
      {"regex last up to 5", "x1y22z333", [](String& s) { int l; int p = s.searchRegex(-4, s.length(), kDigits, l); return p * 10 + l; }, 32, nullptr},
      {"regex replace", "x1y22z333", [](String& s) { return s.replaceAllRegex(kDigits, "#"); }, 3, "x#y#z#"},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    String s(c.text);
    // The operation has to run before the text is compared, since it may edit `s`.
    EXPECT_EQ(c.op(s), c.result);
    EXPECT_EQ(std::string(s.chars()), c.after ? c.after : c.text);
    // Checked after searches as well as edits, so a row that leaves the record inconsistent fails
    // even if its text looks right.
    EXPECT_TRUE(s.checkInvariant());
  }
}

// A separator ends a piece: "a,b,,c" holds an empty piece between its adjacent commas, but the
// comma ending "a,b," opens no further one.
TEST(StringSplitTest, PiecesAtASeparator) {
  struct SplitCase {
    const char* name;
    const char* text;
    // The most pieces splitString may store; it must not exceed the 10 elements of `out`.
    int n;
    std::vector<std::string> pieces;
  };
  const std::array<SplitCase, 6> cases{{
      {"adjacent separators give an empty piece", "a,b,,c", 10, {"a", "b", "", "c"}},
      {"no empty last piece", "a,b,", 10, {"a", "b"}},
      {"at most n", "a,b,,c", 2, {"a", "b"}},
      {"n = 0", "a,b", 0, {}},
      {"empty source", "", 10, {}},
      {"no separator", "abc", 10, {"abc"}},
  }};
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::array<String, 10> out;
    int n = splitString(String(c.text), out.data(), c.n, String(","));
    // Stops the test on a wrong count, because the loop below indexes `pieces` up to n.
    ASSERT_EQ(n, static_cast<int>(c.pieces.size()));
    for (int i = 0; i < n; ++i) EXPECT_EQ(std::string(out[i].chars()), c.pieces[i]);
  }
  // Storing the first piece "x" into self[0] overwrites the source "x;y", yet the second piece
  // must still come out as "y".
  std::array<String, 4> self{String("x;y")};
  EXPECT_EQ(splitString(self[0], self.data(), 4, String(";")), 2);  // the source is a result
  EXPECT_EQ(self[0], "x");
  EXPECT_EQ(self[1], "y");
}

TEST(StringSplitTest, RegexSeparatorsAndCollectedMatches) {
  std::array<String, 10> out;
  const boost::regex blanks(" +");
  // The pattern takes both blanks after "a" as one separator, so no empty piece appears and the
  // count is 3.
  EXPECT_EQ(splitStringRegex(String("a  b c"), out.data(), 10, blanks), 3);
  EXPECT_EQ(out[0], "a");
  EXPECT_EQ(out[1], "b");
  EXPECT_EQ(out[2], "c");
  EXPECT_EQ(splitStringRegex(String("a b c d"), out.data(), 2, blanks), 2);
  EXPECT_EQ(out[1], "b");  // two pieces asked: the rest of the text is not stored

  std::list<String> matches;
  // Returns the number of matches and appends them to the list in text order.
  EXPECT_EQ(String("x1y22z333").collectRegexMatches(matches, kDigits), 3);
  EXPECT_EQ(matches, (std::list<String>{String("1"), String("22"), String("333")}));
  String s("key=42;");
  EXPECT_TRUE(s.hasRegexMatch(kDigits));
  // The match must start at the given position and is not searched for: 4 up to 6 is "42", while
  // starting at 3 puts the '=' in front of the digits.
  EXPECT_TRUE(s.matchesRegex(4, 6, kDigits));
  EXPECT_FALSE(s.matchesRegex(3, 6, kDigits));
  // The three views cut "key=42;" around the same first match, and together they give the whole
  // text again.
  EXPECT_EQ(String(s.substrAtRegex(kDigits)), "42");
  EXPECT_EQ(String(s.headBeforeRegex(kDigits)), "key=");
  EXPECT_EQ(String(s.tailAfterRegex(kDigits)), ";");
  s.eraseRegex(kDigits);
  EXPECT_EQ(s, "key=;");
}

}  // namespace
