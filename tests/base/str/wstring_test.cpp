/*
 * Exercises a UTF-16 string class whose text lives in a record that also holds the length and an
 * ANSI copy made on demand. Most tests are tables: a row names an operation and its expected
 * number or text, and one loop runs or checks the rows under a SCOPED_TRACE name. The pointer from
 * rep(), compared before and after a call, tells reuse from reallocation, and rep()->ansi tells
 * whether the converted copy was kept or dropped. The tests of error paths use a fixture that
 * collects the messages, so execution goes on after a report. The last test leaves the default
 * handler in place and expects the process to die.
 */
#include "base/str/wstring.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "lib_errors.h"
#include "platform/text.h"

namespace {

// Copies by length and not up to a zero: a view may end in the middle of its parent's text, where
// no terminator stands.
std::u16string text(const WString& s) { return std::u16string(s.chars(), static_cast<std::size_t>(s.length())); }
std::u16string text(const WSubString& v) { return std::u16string(v.chars(), static_cast<std::size_t>(v.length())); }

// The Windows-1252 bytes of U+00E4 and U+20AC.
const std::string kAe = "\xE4";
// Joined to other text with + because a hex escape takes in every hex digit that follows: "\xE4bc"
// would be read as one oversized escape, not as E4 followed by bc.
const std::string kEuro = "\x80";

// Records library errors instead of aborting.
using WStringErrors = str_test::LibErrors;

// Record sizes are powers of two from 32 up, the smallest that holds 2n + 24 bytes, and the
// capacity is what that size leaves, (size - 24) / 2. For 21 units, 2 * 21 + 24 = 66 goes up to
// 128, and (128 - 24) / 2 = 52.
TEST(WStringRepTest, RecordSizesAndCapacitiesAtTheStringBoundaries) {
  struct Case {
    const char* name;
    int length;
    std::int64_t size;  // b: the record takes b - 4 bytes
    int capacity;
  };
  // After the empty text the rows come in pairs, the last length that fits a size and the first
  // that needs the next one. to_array takes the row count from the list.
  const auto cases = std::to_array<Case>({
      {"0", 0, 32, 4},
      {"4 fits the smallest", 4, 32, 4},
      {"5 needs 64", 5, 64, 20},
      {"20 fits 64", 20, 64, 20},
      {"21 needs 128", 21, 128, 52},
      {"52 fits 128", 52, 128, 52},
      {"53 needs 256", 53, 256, 116},
      {"116 fits 256", 116, 256, 116},
      {"117 needs 512", 117, 512, 244},
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(wstringRepAllocSize(c.length), c.size);
    std::u16string t(static_cast<std::size_t>(c.length), u'x');
    WString s(t.c_str());
    EXPECT_EQ(s.capacity(), c.capacity);
    EXPECT_EQ(s.length(), c.length);
    EXPECT_EQ(text(s), t);
    EXPECT_EQ(s.rep()->ansi, nullptr);  // a fresh record has no ANSI copy
  }
  EXPECT_EQ(wstringRepAllocSize(536870900), std::int64_t{1} << 30);  // 2n + 24 = 2^30
  // One unit more needs 2^30 + 2 bytes, and the next power of two is beyond a signed 32-bit int,
  // so the answer is 0. The same length handed to newWStringRep further down ends in the reported
  // length error.
  EXPECT_EQ(wstringRepAllocSize(536870901), 0);                      // would need 2^31
}

// There are two kinds of empty string: one on the static record, as after default construction,
// copying such a string or clear(), and one with a record of its own and length 0, as after
// assigning u"" or replicating zero times.
TEST(WStringTest, EmptyStringsShareTheStaticRecordUntilAssigned) {
  WString a;
  WString b(a);
  EXPECT_EQ(a.rep(), nilWStringRep());
  EXPECT_EQ(b.rep(), nilWStringRep());
  EXPECT_STREQ(a.ansiChars(), "");
  EXPECT_EQ(nilWStringRep()->ansi, nullptr);  // the shared record is never written
  a = u"";
  EXPECT_NE(a.rep(), nilWStringRep());
  EXPECT_EQ(a.capacity(), 4);
  EXPECT_STREQ(a.ansiChars(), "");
  EXPECT_NE(a.rep()->ansi, nullptr);
  WString none = replicateChar(u'x', 0);
  EXPECT_NE(none.rep(), nilWStringRep());
  a.clear();
  EXPECT_EQ(a.rep(), nilWStringRep());
}

TEST(WStringTest, AssignmentReusesTheRecordAndAppendingDoublesIt) {
  // Twenty units fill a record of 64 bytes. The 5-unit text therefore reuses it, while the 33-unit
  // one cannot fit and must bring a new record.
  WString s(u"a text of twenty b..");
  const WStringRep* record = s.rep();
  s = u"short";
  EXPECT_EQ(s.rep(), record);
  s = u"a text that is longer than twenty";
  EXPECT_NE(s.rep(), record);
  EXPECT_EQ(text(s), u"a text that is longer than twenty");

  WString grown;
  std::vector<int> capacities;
  // 120 appends are enough to pass 116 and reach the fifth capacity. An entry is added when the
  // capacity differs from the last one, so the test fixes the sequence of capacities but not the
  // append at which each change comes.
  for (int i = 0; i < 120; ++i) {
    grown += u'a';
    if (capacities.empty() || capacities.back() != grown.capacity()) capacities.push_back(grown.capacity());
  }
  EXPECT_EQ(capacities, (std::vector<int>{4, 20, 52, 116, 244}));
}

TEST(WStringTest, ConcatenationWithAViewOfItsOwnText) {
  WString x(u"abcdef");
  // With room for 40 units the 9-unit result would fit in place, so the new record expected below
  // can come from the overlap alone.
  x.reserve(40);
  const WStringRep* record = x.rep();
  // The last argument is the target and the three before it are joined in order: abcdef, nothing,
  // and bcd seen through a view of the target itself.
  catWStrings(x, WString(), x.substr(1, 3), x);
  EXPECT_EQ(text(x), u"abcdefbcd");
  EXPECT_NE(x.rep(), record);  // the source lay inside: a fresh record
  WString y(u"12");
  // Source and target are the same string, so the append must work with the length it had at the
  // start: 12 becomes 1212, then 12123, then 1212345.
  y += y;
  y += u'3';
  y += u"45";
  EXPECT_EQ(text(y), u"1212345");
  EXPECT_EQ(text(WString(u"ab") + u"cd" + u'e' + WString(u"f")), u"abcdef");
  EXPECT_EQ(text(u"<" + WString(u"x") + u">"), u"<x>");
  WString host(u"xyz");
  EXPECT_EQ(text(host.substr(0, 2) + WString(u"!")), u"xy!");
  EXPECT_EQ(text(WString(u"!") + host.substr(1, 2)), u"!yz");
}

// The expected bytes hold for Windows-1252. U+0100 has no byte there and must come out as a
// question mark, not as a similar letter.
TEST(WStringAnsiTest, ConvertsToTheAnsiCodePage) {
  struct Case {
    const char* name;
    const char16_t* wide;
    std::string ansi;
  };
  const auto cases = std::to_array<Case>({
      {"empty record", u"", ""},
      {"a umlaut", u"\u00E4", kAe},
      {"euro sign", u"\u20AC", kEuro},
      {"mixed", u"a\u00E4\u20ACz", std::string("a") + kAe + kEuro + "z"},
      {"outside the code page", u"x\u0100y", "x?y"},
      {"twenty units fill the record", u"\u00E4bcdefghijklmnopqrs", kAe + "bcdefghijklmnopqrs"},
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WString s(c.wide);
    // The right side is a std::string, so the texts are compared. With a char pointer on both
    // sides EXPECT_EQ compares addresses, which the next but one test uses to prove that no new
    // copy was made.
    EXPECT_EQ(s.ansiChars(), c.ansi);
  }
}

TEST(WStringAnsiTest, RoundTripFromAnsiText) {
  const std::string ansi = "Gr\xFC\xDF" + kEuro + "5 " + kAe;
  WCHAR wide[32] = {};
  // Length -1 makes the conversion include the terminating zero, which the WString constructor
  // needs to find the end. A result of 0 means failure, and then there is no point in going on.
  ASSERT_GT(MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, wide, 32), 0);
  WString s(wide);
  EXPECT_EQ(text(s),
            u"Gr\u00FC\u00DF\u20AC"
            u"5 \u00E4");
  EXPECT_EQ(s.ansiChars(), ansi);
}

TEST(WStringAnsiTest, CopyIsMadeOnceAndKeptWhileTheTextStays) {
  WString s(u"\u00E4\u20AC");
  const char* first = s.ansiChars();
  EXPECT_EQ(s.rep()->ansi, first);
  EXPECT_EQ(s.ansiChars(), first);  // no second conversion

  // Operations that leave the text alone keep the copy.
  const WString& cs = s;
  s = cs;  // self-assignment
  // Read through the const reference, because indexing the non-const s is the form that can write,
  // and a write drops the copy.
  EXPECT_EQ(cs[0], u'\u00E4');
  // Position 5 lies past the two units, zz does not occur and neither end has a blank, so the
  // erase and trim calls here find nothing to remove.
  s.erase(5, 1);
  s.erase(u"zz");
  s.trimLeft();
  s.trimRight();
  EXPECT_EQ(s.replaceAll(u"zz", u"y"), 0);
  EXPECT_TRUE(s.contains(u'\u20AC'));
  WString copy(s);
  EXPECT_EQ(copy.rep()->ansi, nullptr);  // a copy has its own record and no copy yet
  EXPECT_EQ(s.rep()->ansi, first);
  EXPECT_EQ(s.ansiChars(), first);
}

// Each row starts from three units in a record of capacity 4 with its ANSI copy already made.
// Results of rows that must keep the record stay within four units for that reason; a longer one
// would force a new record and hide a stale copy.
TEST(WStringAnsiTest, EveryChangeDropsTheCopy) {
  struct Case {
    const char* name;
    std::function<void(WString&)> change;
    std::string after;  // ANSI text afterwards
    bool sameRecord;    // the change kept the record, so a stale copy would survive
  };
  const WString other(u"\u20ACxyz");
  // Assigning a default-constructed WString empties the text but keeps the record, where clear()
  // would go back to the static one. Rows marked false do not compare records at all.
  const auto cases = std::to_array<Case>({
      {"assign WString", [&](WString& s) { s = other; }, kEuro + "xyz", true},
      {"assign empty WString", [](WString& s) { s = WString(); }, "", true},
      {"assign text", [](WString& s) { s = u"\u00E4"; }, kAe, true},
      {"assign view", [&](WString& s) { s = s.substr(1, 2); }, "bc", true},
      {"append WString", [](WString& s) { s += WString(u"\u20AC"); }, kAe + "bc" + kEuro, true},
      {"append text", [](WString& s) { s += u"\u20AC"; }, kAe + "bc" + kEuro, true},
      {"append up to the capacity", [](WString& s) { s += u"d"; }, kAe + "bcd", true},
      {"append a code unit", [](WString& s) { s += u'\u00E4'; }, kAe + "bc" + kAe, true},
      {"catWStrings into itself", [&](WString& s) { catWStrings(other, s, s); }, kEuro + "xyz" + kAe + "bc", false},
      {"erase by position", [](WString& s) { s.erase(0, 1); }, "bc", true},
      {"erase a pattern", [](WString& s) { s.erase(u"b"); }, kAe + "c", true},
      {"erase a code unit", [](WString& s) { s.erase(u'c'); }, kAe + "b", true},
      {"element write", [](WString& s) { s[1] = u'\u20AC'; }, kAe + kEuro + "c", true},
      {"view write, same length", [](WString& s) { s.substr(1, 1) = u"\u20AC"; }, kAe + kEuro + "c", true},
      {"view write, shorter", [](WString& s) { s.substr(1, 2) = u"x"; }, kAe + "x", true},
      // Growing to the capacity takes a fresh record, so make room first.
      {"view write, longer",
       [](WString& s) {
         // Reserving 10 units moves the text out of the record of capacity 4, so the ANSI copy is
         // made again before the view write that the row is about.
         s.reserve(10);
         (void)s.ansiChars();
         s.substr(0, 1) = u"ab";
       },
       "abbc", false},
      {"replace all, copied back", [](WString& s) { s.replaceAll(u"b", u"\u20AC"); }, kAe + kEuro + "c", true},
      {"upcase", [](WString& s) { s.upcase(); }, kAe + "BC", true},
      {"downcase",
       [](WString& s) {
         // This write puts in an upper-case letter for downcase() to change, but it also drops the
         // copy. Without the fresh ansiChars() call after it, the null check in the loop would
         // pass even if downcase() kept a stale copy.
         s.substr(1, 1) = u"B";
         (void)s.ansiChars();
         s.downcase();
       },
       kAe + "bc", true},
      {"capitalize",
       [](WString& s) {
         // Four units are exactly the capacity of the starting record, so the record pointer still
         // matches at the end.
         s = u"a bc";
         (void)s.ansiChars();
         s.capitalize();
       },
       "A Bc", true},
      {"reverse", [](WString& s) { s.reverse(); }, std::string("cb") + kAe, true},
      {"reserve within the capacity", [](WString& s) { s.reserve(3); }, kAe + "bc", true},
      {"trim", [](WString& s) { s.trimRight(u'c'); }, kAe + "b", true},
      {"split into it", [](WString& s) { splitString(WString(u"x,y"), &s, 1, WString(u",")); }, "x", true},
      {"prepend primitive",
       [](WString& s) {
         // The record primitives return the record to go on with. It has to be the same one here,
         // since s keeps its old pointer, and 3 + 1 units just fit the capacity of 4.
         auto* rep = const_cast<WStringRep*>(s.rep());
         EXPECT_EQ(prependWStringRep(rep, u"\u20AC", 1), rep);
       },
       kEuro + kAe + "bc", true},
      {"resize primitive",
       [](WString& s) {
         // After the cut to two units the zero behind the text is written by hand;
         // checkInvariant() in the loop reports a record that lacks it.
         auto* rep = const_cast<WStringRep*>(s.rep());
         EXPECT_EQ(resizeWStringRep(rep, 2), rep);
         rep->s()[2] = 0;
       },
       kAe + "b", true},
      {"allocate primitive, new length above the text",
       [](WString& s) {
         // One unit of text is handed over but a length of 3 is asked for, so the units behind q
         // are not filled by the caller. The length is therefore set to 1 before the text is
         // converted.
         auto* rep = const_cast<WStringRep*>(s.rep());
         EXPECT_EQ(allocWStringRep(rep, u"q", 1, 3), rep);
         rep->len = 1;
       },
       "q", true},
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WString s(u"\u00E4bc");
    EXPECT_EQ(s.ansiChars(), kAe + "bc");
    // Proves that a copy existed before the change; otherwise a null pointer afterwards would say
    // nothing about the change.
    ASSERT_NE(s.rep()->ansi, nullptr);
    const WStringRep* record = s.rep();
    c.change(s);
    if (c.sameRecord) {
      EXPECT_EQ(s.rep(), record);
    }
    // Must be read before the next ansiChars() call, which fills the field again.
    EXPECT_EQ(s.rep()->ansi, nullptr);
    EXPECT_EQ(s.ansiChars(), c.after);
    EXPECT_TRUE(s.checkInvariant());
  }
}

// A view write changes the record of its parent and just reads the source. A pointer that a caller
// got earlier from source.ansiChars() must stay good.
TEST(WStringAnsiTest, ViewWriteToAnotherStringDropsOnlyTheParentsCopy) {
  WString target(u"abc");
  WString source(u"\u00E4");
  EXPECT_STREQ(target.ansiChars(), "abc");
  EXPECT_EQ(source.ansiChars(), kAe);
  const char* sourceCopy = source.rep()->ansi;
  target.substr(0, 1) = source;
  EXPECT_EQ(target.ansiChars(), kAe + "bc");
  EXPECT_EQ(source.rep()->ansi, sourceCopy);
}

TEST(WStringTest, CompareForms) {
  struct Case {
    const char* name;
    // compare() gives a difference of units and not just a sign: U+00E4 against a is 0xE4 - 0x61 =
    // 131. Against a longer text the end counts as a zero unit, so ab against abc gives 0 - 99 =
    // -99.
    int result;
    int expected;
  };
  const WString empty;
  const WString abc(u"abc");
  // An x stands on both sides of abc, so a compare of the view that ran on to the terminator would
  // see abcx and fail.
  WString host(u"xabcx");
  // The rows with > 0 test the sign and would fail if units were taken as signed 16-bit numbers,
  // where FFFF is -1. Expected values for views match the difference of lengths once one text is a
  // prefix of the other: abc against abcd is 3 - 4 = -1, against ab 3 - 2 = 1, and against null 3.
  // Ignoring case leaves U+00E4 and U+00C4 apart, 0xE4 - 0xC4 = 32.
  const auto cases = std::to_array<Case>({
      {"a < b", compare(WString(u"a"), WString(u"b")), -1},
      {"unsigned: a umlaut > a", compare(WString(u"\u00E4"), WString(u"a")), 0xE4 - 0x61},
      {"unsigned: FFFF > a", compare(WString(u"\uFFFF"), u"a") > 0, 1},
      {"shorter text is smaller", compare(WString(u"ab"), u"abc"), -u'c'},
      {"against null, non-empty", compare(abc, static_cast<const WCHAR*>(nullptr)), 1},
      {"against null, empty", compare(empty, static_cast<const WCHAR*>(nullptr)), 0},
      {"noCase abc ABD", compareNoCase(WString(u"abc"), WString(u"ABD")), -1},
      {"noCase ab abc", compareNoCase(WString(u"ab"), WString(u"abc")), -1},
      {"noCase equal", compareNoCase(WString(u"HeLLo"), WString(u"hello")), 0},
      {"noCase folds only a-z", compareNoCase(WString(u"\u00E4"), WString(u"\u00C4")), 0xE4 - 0xC4},
      {"noCase unsigned", compareNoCase(WString(u"\uFFFF"), WString(u"a")) > 0, 1},
      {"view vs WString", compare(host.substr(1, 3), abc), 0},
      {"view vs longer text", compare(host.substr(1, 3), u"abcd"), -1},
      {"view vs null", compare(host.substr(1, 3), static_cast<const WCHAR*>(nullptr)), 3},
      {"view vs shorter", compare(host.substr(1, 3), WString(u"ab")), 1},
      {"view vs view, unsigned", compare(WString(u"\u00E4").substr(0, 1), host.substr(1, 1)), 0xE4 - 0x61},
  });
  // The calls already ran while the table was built, so the loop just names and checks stored
  // results.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.result, c.expected);
  }
  EXPECT_TRUE(WString(u"abc") == u"abc");
  EXPECT_TRUE(WString(u"a") < WString(u"\u00E4"));
  EXPECT_TRUE(host.substr(1, 3) == abc);
}

// One row: an operation on a fresh WString, giving a number and the text afterwards.
struct EditCase {
  const char* name;
  const char16_t* text;
  std::function<int(WString&)> op;
  int result;
  const char16_t* after;  // null: unchanged
};

// A view as a checkable number: its position, -1 for the empty view on the static WString,
// -2 when the viewed text differs.
int viewAt(const WSubString& v, const char16_t* expected) {
  // The address of the parent tells the static view from an ordinary empty one. -3 stands for a
  // view on the static WString that has a length or a position, so such a view cannot pass as the
  // expected -1.
  if (&v.parent() == &nilWString()) return v.length() == 0 && v.position() == 0 ? -1 : -3;
  return text(v) == expected ? v.position() : -2;
}

// A negative start searches backward, counted from the end: in abcabc, -1 finds bc at 4, while -3
// puts that match out of range and gives 1. A match returns the matched length or -1, and the
// exact form wants the whole text. frequency() counts overlapping places, so aa occurs three times
// in aaaa, and an empty pattern is never found.
TEST(WStringSearchTest, SearchViewEditAndTrimForms) {
  // A range that runs past the end is refused whole and not clipped: s(2, 2) on abc gives the
  // static empty view and erase(2, 10) on abcde removes nothing, while (3, 0) at the end of abc is
  // a valid view. Some rows pass views of s to operations on s, which must not read text they have
  // already changed: in a.b.c each dot becomes a.b, giving aa.bba.bc.
  const auto cases = std::to_array<EditCase>({
      {"bc from 0", u"abcabc", [](WString& s) { return s.search(0, s.length(), u"bc"); }, 1, nullptr},
      {"bc from 2", u"abcabc", [](WString& s) { return s.search(2, s.length(), u"bc"); }, 4, nullptr},
      {"bc backward -1", u"abcabc", [](WString& s) { return s.search(-1, s.length(), u"bc"); }, 4, nullptr},
      {"bc must end by 3", u"abcabc", [](WString& s) { return s.search(-3, s.length(), u"bc"); }, 1, nullptr},
      {"unit from >= L", u"abc", [](WString& s) { return s.search(3, s.length(), u'a'); }, -1, nullptr},
      {"unit backward < -L", u"abc", [](WString& s) { return s.search(-4, s.length(), u'a'); }, -1, nullptr},
      {"wide unit", u"a\u20ACb\u20AC", [](WString& s) { return s.search(-1, s.length(), u'\u20AC'); }, 3, nullptr},
      {"match exact whole", u"abc", [](WString& s) { return s.match(-1, s.length(), true, u"abc"); }, 3, nullptr},
      {"match exact tail only", u"abc", [](WString& s) { return s.match(-1, s.length(), true, u"bc"); }, -1, nullptr},
      {"frequency overlapping", u"aaaa", [](WString& s) { return s.frequency(u"aa"); }, 3, nullptr},
      {"frequency of a WString", u"aaaa", [](WString& s) { return s.frequency(WString(u"aaa")); }, 2, nullptr},
      {"frequency of a view", u"abab", [](WString& s) { return s.frequency(s.substr(0, 2)); }, 2, nullptr},
      {"frequency of a unit", u"banana", [](WString& s) { return s.frequency(u'a'); }, 3, nullptr},
      {"empty pattern never found", u"abc", [](WString& s) { return s.contains(u"") ? 1 : s.frequency(u""); }, 0, nullptr},
      {"headBefore :", u"ab:cd", [](WString& s) { return viewAt(s.headBefore(u':'), u"ab"); }, 0, nullptr},
      {"tailAfter :", u"ab:cd", [](WString& s) { return viewAt(s.tailAfter(u":"), u"cd"); }, 3, nullptr},
      {"headThrough :", u"ab:cd", [](WString& s) { return viewAt(s.headThrough(WString(u":")), u"ab:"); }, 0, nullptr},
      {"tailFrom :", u"ab:cd", [](WString& s) { return viewAt(s.tailFrom(u':'), u":cd"); }, 2, nullptr},
      {"substrAt", u"ab:cd", [](WString& s) { return viewAt(s.substrAt(u"b:c"), u"b:c"); }, 1, nullptr},
      {"missing: headThrough", u"ab:cd", [](WString& s) { return viewAt(s.headThrough(u';'), u""); }, -1, nullptr},
      {"missing: tailAfter", u"ab:cd", [](WString& s) { return viewAt(s.tailAfter(u";"), u""); }, -1, nullptr},
      {"tailAfter(pos >= L)", u"abc", [](WString& s) { return viewAt(s.tailAfter(3), u""); }, -1, nullptr},
      {"substr past end", u"abc", [](WString& s) { return viewAt(s(2, 2), u""); }, -1, nullptr},
      {"substr (L, 0) at end", u"abc", [](WString& s) { return viewAt(s.substr(3, 0), u""); }, 3, nullptr},
      {"view from own text", u"abcdef", [](WString& s) { s.substr(0, 2) = s.substr(3, 3); return s.length(); }, 7,
       u"defcdef"},
      {"erase past end", u"abcde", [](WString& s) { s.erase(2, 10); return s.length(); }, 5, nullptr},
      {"erase a view's text", u"a-b-c", [](WString& s) { s.erase(s.substr(1, 1), 2); return s.length(); }, 4,
       u"a-bc"},
      {"replace a by xyz", u"banana", [](WString& s) { return s.replaceAll(u"a", u"xyz"); }, 3, u"bxyznxyznxyz"},
      {"replace in empty", u"", [](WString& s) { return s.replaceAll(u"a", u"b"); }, 0, nullptr},
      {"replace with own text", u"a.b.c", [](WString& s) { return s.replaceAll(s.substr(1, 1), s.substr(0, 3)); }, 2,
       u"aa.bba.bc"},
      {"trim only blanks", u" \t\r\n ", [](WString& s) { s.trimLeft(); return s.length(); }, 0, u""},
      {"trim both", u"xx ab xx", [](WString& s) { s.trimLeft(u'x'); s.trimRight(u"x "); return s.length(); }, 3,
       u" ab"},
      {"trim wide set", u"\u20ACab\u00E4", [](WString& s) { s.trimLeft(u"\u20AC"); s.trimRight(u"\u00E4"); return s.length(); }, 2,
       u"ab"},
  });
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    WString s(c.text);
    EXPECT_EQ(c.op(s), c.result);
    // A null after compares with the starting text, so rows that just search also prove that
    // searching changes nothing. An expected empty text must be given as u"", not as null.
    EXPECT_EQ(text(s), c.after ? c.after : c.text);
    EXPECT_TRUE(s.checkInvariant());
  }
}

TEST(WStringSearchTest, EmptyViewsAreNotWritable) {
  WString s(u"abc");
  WSubString none = s.substr(2, 5);
  EXPECT_EQ(&none.parent(), &nilWString());
  // The write has to vanish. The static WString stands behind the views of failed lookups, so text
  // stored in it would show up in unrelated ones.
  none = u"lost";
  EXPECT_EQ(nilWString().length(), 0);
  EXPECT_EQ(nilWString().rep(), nilWStringRep());
  EXPECT_EQ(text(s), u"abc");
  WString blank;
  blank.substr(0, 0) = u"new";  // a view on an empty WString of its own is writable
  EXPECT_EQ(text(blank), u"new");
}

TEST(WStringSplitTest, PiecesAtASeparator) {
  struct SplitCase {
    const char* name;
    const char16_t* text;
    int n;
    std::vector<std::u16string> pieces;
  };
  // A separator ends a piece: the last comma of "a,b," closes b and no empty third piece follows,
  // while the two adjacent commas in "a,b,,c" do enclose an empty one.
  const auto cases = std::to_array<SplitCase>({
      {"adjacent separators give an empty piece", u"a,b,,c", 10, {u"a", u"b", u"", u"c"}},
      {"no empty last piece", u"a,b,", 10, {u"a", u"b"}},
      {"at most n", u"a,b,,c", 2, {u"a", u"b"}},
      {"n = 0", u"a,b", 0, {}},
      {"empty source", u"", 10, {}},
  });
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::array<WString, 10> out;
    int n = splitString(WString(c.text), out.data(), c.n, WString(u","));
    // The count has to match before the loop uses it as the bound for c.pieces.
    ASSERT_EQ(n, static_cast<int>(c.pieces.size()));
    for (int i = 0; i < n; ++i) EXPECT_EQ(text(out[i]), c.pieces[i]);
  }
  // The first piece, x, goes into the very string that is being split, so the split must not
  // depend on self[0] still holding x;y when it cuts the second piece.
  std::array<WString, 4> self{WString(u"x;y")};
  EXPECT_EQ(splitString(self[0], self.data(), 4, WString(u";")), 2);  // the source is a result
  EXPECT_EQ(text(self[0]), u"x");
  EXPECT_EQ(text(self[1]), u"y");
}

TEST(WStringTest, CapitalizeJoinAndCommonParts) {
  struct Case {
    const char* name;
    std::u16string got;
    std::u16string expected;
  };
  WString capital(u"hello world's end");
  capital.capitalize();
  // Shows what starts a word: the hyphen does, as in Try, but the apostrophe and a leading digit
  // do not, so the results are O'neil and 2nd. Letters inside a word are made small.
  WString mixed(u"hELLO 2nd-TRY o'NEIL");
  mixed.capitalize();
  const std::array<WString, 3> parts{WString(u"a"), WString(), WString(u"c")};
  // The optional last argument is where the comparison starts in both texts. From 1, abcd and xbcy
  // share bc. For a suffix it counts from the end: -2 starts at c, goes back over b and stops at a
  // against x. A start outside the shorter text gives an empty result.
  const auto cases = std::to_array<Case>({
      {"capitalize", text(capital), u"Hello World's End"},
      {"capitalize mixed case and digits", text(mixed), u"Hello 2nd-Try O'neil"},
      {"join", text(join(parts.data(), 3, WString(u", "))), u"a, , c"},
      {"join one", text(join(parts.data(), 1, WString(u"-"))), u"a"},
      {"join none", text(join(parts.data(), 0, WString(u"-"))), u""},
      {"prefix", text(commonPrefix(WString(u"abcd"), WString(u"abxd"))), u"ab"},
      {"prefix from 2", text(commonPrefix(WString(u"abcd"), WString(u"xbcy"), 1)), u"bc"},
      {"prefix start past the end", text(commonPrefix(WString(u"ab"), WString(u"abc"), 2)), u""},
      {"suffix", text(commonSuffix(WString(u"abcd"), WString(u"abxd"))), u"d"},
      {"suffix of different lengths", text(commonSuffix(WString(u"xyzabc"), WString(u"zabc"))), u"zabc"},
      {"suffix ending before the last", text(commonSuffix(WString(u"abcd"), WString(u"xbcy"), -2)), u"bc"},
      {"suffix start before the text", text(commonSuffix(WString(u"ab"), WString(u"b"), -2)), u""},
      {"suffix of equal texts", text(commonSuffix(WString(u"same"), WString(u"same"))), u"same"},
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.expected);
  }
}

TEST(WStringTest, CaseConversionReplicationAndReversal) {
  // The brace is the code unit right after z, so a range check one too wide would turn it into a
  // square bracket in upcase().
  WString s(u"aZ \u20AC1{");
  s.upcase();
  EXPECT_EQ(text(s), u"AZ \u20AC1{");
  s.downcase();
  EXPECT_EQ(text(s), u"az \u20AC1{");
  EXPECT_EQ(text(upcase(WString(u"mixed Case"))), u"MIXED CASE");
  EXPECT_EQ(text(downcase(WString(u"MIXED Case"))), u"mixed case");
  EXPECT_EQ(text(reverse(WString(u"ab\u00E4"))), u"\u00E4ba");
  EXPECT_EQ(text(replicate(WString(u"a\u00E4"), 3)), u"a\u00E4a\u00E4a\u00E4");
  EXPECT_EQ(text(replicateChar(u'\u20AC', 3)), u"\u20AC\u20AC\u20AC");
  WString kept(u"keep");
  kept.reserve(100);
  EXPECT_GE(kept.capacity(), 100);
  EXPECT_EQ(text(kept), u"keep");
}

TEST_F(WStringErrors, InvalidIndexIsReportedAndHarmless) {
  WString s(u"abc");
  const WString& cs = s;
  EXPECT_EQ(cs[2], u'c');
  EXPECT_STREQ(s.ansiChars(), "abc");
  // 3 is the place of the terminating zero and already invalid as an index; -1 checks the lower
  // side.
  for (int i : {3, -1}) {
    SCOPED_TRACE(i);
    errors().clear();
    s[i] = u'X';  // the handler returns: the write lands on a scratch unit
    // Must read 0 and not the X just written, so a refused write may not leave its value for the
    // next refused read.
    EXPECT_EQ(cs[i], 0);
    // The write and the const read above each report once.
    EXPECT_EQ(errors(), (std::vector<std::string>{"WString: invalid index", "WString: invalid index"}));
  }
  EXPECT_EQ(text(s), u"abc");
  EXPECT_NE(s.rep()->ansi, nullptr);  // a refused write changes nothing
  errors().clear();
  WString empty;
  EXPECT_EQ(empty.lastChar(), 0);
  EXPECT_EQ(errors(), std::vector<std::string>{"WString: invalid index"});
}

TEST_F(WStringErrors, LengthOutOfRangeIsReportedAndThrows) {
  struct Case {
    const char* name;
    std::function<void()> op;
  };
  WString s(u"ab");
  // The replicate row multiplies 2 units by 2^30, which is 2^31 and no longer fits a signed 32-bit
  // int, so the total must be checked before it is used as a length. The rows that build a string
  // or record from nothing must fail in the same way as reserve() on an existing one.
  const auto cases = std::to_array<Case>({
      {"reserve", [&] { s.reserve(0x7FFFFFF0); }},
      {"first length past the limit", [] { freeWStringRep(newWStringRep(536870901)); }},
      {"replicate whose total wraps 32 bits", [&] { (void)replicate(s, 0x40000000); }},
      {"replicateChar", [] { (void)replicateChar(u'x', 0x7FFFFFFF); }},
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    errors().clear();
    // The library throws an int of value 0. Another type would pass this handler by and fail the
    // test, and ADD_FAILURE covers an operation that returns normally.
    try {
      c.op();
      ADD_FAILURE() << "no exception";
    } catch (int e) {
      EXPECT_EQ(e, 0);
    }
    // One message and no more: the error is reported once before the throw, and the text of s
    // stays as it was.
    EXPECT_EQ(errors(), std::vector<std::string>{"WString: Requested length out of range"});
    EXPECT_EQ(text(s), u"ab");
  }
}

TEST_F(WStringErrors, InvariantFailureIsReported) {
  WString s(u"ab");
  EXPECT_TRUE(s.checkInvariant());
  auto* rep = const_cast<WStringRep*>(s.rep());
  rep->s()[2] = u'x';  // the zero after the text is gone
  EXPECT_FALSE(s.checkInvariant());
  // The zero is put back so that s is destroyed with an intact record.
  rep->s()[2] = 0;
  EXPECT_EQ(errors(), std::vector<std::string>{"WString: invariant failure"});
}

TEST(WStringDeathTest, DefaultHandlerWritesTheClassNameAndAborts) {
  // The threadsafe style runs the test program again for the child process instead of going on
  // from a plain fork, which matters when other threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // No fixture replaces the handler here, so the error aborts the child. The expected text is
  // matched as a pattern against what the child wrote to stderr.
  EXPECT_DEATH(
      {
        WString s;
        (void)s.lastChar();
      },
      "WString Error: invalid index");
}

}  // namespace
