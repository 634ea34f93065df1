/*
 * Checks the conversions between bytes and UTF-16 for the ANSI, Latin-1 and UTF-8 code pages, and
 * the errors for calls they refuse. The helpers toWide and toBytes serve most of the tables: each
 * asks for the length first, then converts into a buffer of that size and expects the same count
 * again. They pass explicit lengths, so zeros inside the text survive. The tests of the
 * terminating zero and of short buffers call the functions directly with length -1. Where an error
 * code is checked, the last error is cleared beforehand.
 */
#include <array>
#include <string>

#include <gtest/gtest.h>

#include "platform/hresult.h"
#include "platform/text.h"

namespace {

std::u16string toWide(UINT cp, const std::string& s, DWORD flags = 0) {
  const int n = MultiByteToWideChar(cp, flags, s.data(), static_cast<int>(s.size()), nullptr, 0);
  // A refused input ends here, and so does an empty string, since a length of 0 is itself an
  // error. The marker makes a failure visible in a comparison.
  if (n == 0) return u"<fail>";
  std::u16string w(static_cast<std::size_t>(n), u'\0');
  EXPECT_EQ(MultiByteToWideChar(cp, flags, s.data(), static_cast<int>(s.size()), w.data(), n), n);
  return w;
}

std::string toBytes(UINT cp, const std::u16string& w, const char* def = nullptr, BOOL* used = nullptr,
                    DWORD flags = 0) {
  // def and used go to both calls, so for UTF-8 the caller must leave both null or the length
  // query already fails.
  const int n = WideCharToMultiByte(cp, flags, w.data(), static_cast<int>(w.size()), nullptr, 0, def, used);
  if (n == 0) return "<fail>";
  std::string s(static_cast<std::size_t>(n), '\0');
  EXPECT_EQ(WideCharToMultiByte(cp, flags, w.data(), static_cast<int>(w.size()), s.data(), n, def, used), n);
  return s;
}

TEST(CodePage, RoundTripsInEachPage) {
  struct Case {
    const char* name;
    UINT cp;
    std::string bytes;
    std::u16string wide;
  };
  // The five bytes that 1252 leaves unassigned map to the control characters of the same value, so
  // they come back unchanged. In the surrogate case 5 bytes become 3 units: one for the letter and
  // two for the pair. The embedded zero needs explicit lengths, or both strings would end after
  // the first letter.
  const std::array<Case, 12> cases{{
      {"ACP a-umlaut", CP_ACP, "\xE4", u"\u00E4"},
      {"ACP euro", CP_ACP, "\x80", u"\u20AC"},
      {"thread ACP euro", CP_THREAD_ACP, "x\x80y", u"x\u20ACy"},
      {"1252 unassigned 0x81", CP_WINDOWS_1252, "\x81\x8D\x8F\x90\x9D", u"\u0081\u008D\u008F\u0090\u009D"},
      {"1252 0x9F", CP_WINDOWS_1252, "\x9F\x8A", u"\u0178\u0160"},
      {"latin1 a-umlaut", CP_ISO_8859_1, "\xE4", u"\u00E4"},
      {"latin1 0x80 is C1", CP_ISO_8859_1, "\x80", u"\u0080"},
      {"utf8 a-umlaut", CP_UTF8, "\xC3\xA4", u"\u00E4"},
      {"utf8 euro", CP_UTF8, "\xE2\x82\xAC", u"\u20AC"},
      {"utf8 surrogate pair", CP_UTF8, "a\xF0\x9D\x84\x9E", u"a\U0001D11E"},
      {"utf8 largest", CP_UTF8, "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
      {"embedded zero kept", CP_UTF8, std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
  }};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(toWide(c.cp, c.bytes), c.wide);
    // Starts as TRUE, so the check below proves that the call wrote FALSE.
    BOOL used = TRUE;
    EXPECT_EQ(toBytes(c.cp, c.wide, nullptr, c.cp == CP_UTF8 ? nullptr : &used), c.bytes);
    if (c.cp != CP_UTF8) {
      EXPECT_EQ(used, FALSE);
    }
  }
}

TEST(CodePage, EveryWindows1252ByteRoundTrips) {
  std::string all;
  // Starts at 1 and so leaves out the zero byte, which gives 255 bytes.
  for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
  // With this flag an unassigned byte reported as invalid would fail the whole call, and the size
  // of the marker string would not match below.
  const std::u16string w = toWide(CP_ACP, all, MB_ERR_INVALID_CHARS);
  ASSERT_EQ(w.size(), all.size());
  BOOL used = TRUE;
  EXPECT_EQ(toBytes(CP_ACP, w, nullptr, &used), all);
  EXPECT_EQ(used, FALSE);
}

TEST(CodePage, MinusOneLengthCountsTerminatingZero) {
  // Three bytes for the euro, one for "!" and the zero become 3 units. In the other direction the
  // same text takes 3 + 1 + 1 = 5 bytes in UTF-8 and 1 + 1 + 1 = 3 in 1252. An empty string still
  // counts 1, for its zero.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xE2\x82\xAC!", -1, nullptr, 0), 3);
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "", -1, nullptr, 0), 1);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u20AC!", -1, nullptr, 0, nullptr, nullptr), 5);
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\u20AC!", -1, nullptr, 0, nullptr, nullptr), 3);

  // Filled with x so that the third unit shows the call wrote only the two it reported.
  WCHAR w[4] = {u'x', u'x', u'x', u'x'};
  ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, "\x80", -1, w, 4), 2);
  EXPECT_EQ(w[0], u'\u20AC');
  EXPECT_EQ(w[1], u'\0');
  EXPECT_EQ(w[2], u'x');

  char b[8] = "xxxxxxx";
  ASSERT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u00E4", -1, b, 8, nullptr, nullptr), 3);
  EXPECT_STREQ(b, "\xC3\xA4");
  EXPECT_EQ(b[3], 'x');
}

TEST(CodePage, TooSmallBufferFailsWithInsufficientBuffer) {
  struct Case {
    const char* name;
    bool toWide;
    UINT cp;
    // Counted in units of the output, WCHARs or bytes. In UTF-8 the euro takes bytes 1 to 3 and
    // the umlaut 4 and 5, so a size of 4 cuts the umlaut in half and 5 leaves no room for the
    // zero.
    int size;
  };
  // "€ä" needs 3 units with the zero in UTF-16, 6 bytes in UTF-8 and 3 in 1252.
  const std::array<Case, 4> cases{{
      {"to wide", true, CP_UTF8, 2},
      {"to utf8 mid-sequence", false, CP_UTF8, 4},
      {"to utf8 without zero", false, CP_UTF8, 5},
      {"to 1252", false, CP_ACP, 2},
  }};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WCHAR w[8];
    char b[8];
    SetLastError(ERROR_SUCCESS);
    const int r = c.toWide ? MultiByteToWideChar(c.cp, 0, "\xE2\x82\xAC\xC3\xA4", -1, w, c.size)
                           : WideCharToMultiByte(c.cp, 0, u"\u20AC\u00E4", -1, b, c.size, nullptr, nullptr);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  }
}

TEST(CodePage, UnmappableCharactersBecomeDefaultChar) {
  struct Case {
    const char* name;
    UINT cp;
    std::u16string wide;
    const char* def;
    std::string expected;
    BOOL used;
  };
  // U+0100 must become "?" and not a plain A. U+0080 has no byte because 0x80 stands for the euro
  // in 1252. A surrogate pair is two units but gives one default character, and only the first
  // byte of a longer default string is used.
  const std::array<Case, 7> cases{{
      {"no best fit", CP_ACP, u"A\u0100B", nullptr, "A?B", TRUE},
      {"given default", CP_ACP, u"\u4E2D", "*", "*", TRUE},
      {"only first default byte", CP_ACP, u"\u4E2D", "#@", "#", TRUE},
      {"euro not in latin1", CP_ISO_8859_1, u"\u20AC", nullptr, "?", TRUE},
      {"C1 0x80 not in 1252", CP_ACP, u"\u0080", nullptr, "?", TRUE},
      {"pair is one char", CP_ACP, u"a\U0001D11Eb", nullptr, "a?b", TRUE},
      {"lone surrogate", CP_ACP, std::u16string(1, char16_t(0xDC00)), nullptr, "?", TRUE},
  }};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BOOL used = FALSE;
    EXPECT_EQ(toBytes(c.cp, c.wide, c.def, &used), c.expected);
    EXPECT_EQ(used, c.used);
  }
  // Without lpUsedDefaultChar the conversion still succeeds.
  EXPECT_EQ(toBytes(CP_ACP, u"\u0100"), "?");
}

TEST(CodePage, InvalidUtf8BecomesReplacementOrFails) {
  struct Case {
    const char* name;
    std::string bytes;
    std::u16string wide;
  };
  // A sequence that is merely cut short gives one U+FFFD for all its bytes, as E2 82 does. Where
  // the second byte is already impossible after the lead, each byte is replaced on its own: ED A0
  // 80 gives three and F4 90 80 80 four. Some literals are split because a hex escape would
  // otherwise take the following letter as another digit.
  const std::array<Case, 8> cases{{
      {"lone continuation", "a\x80z", u"a\uFFFDz"},
      {"overlong two bytes", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"overlong three bytes", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"truncated then ascii", "\xE2\x82" "A", u"\uFFFD" "A"},
      {"truncated at end", "x\xF0\x9D\x84", u"x\uFFFD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"invalid lead", "\xFF" "a", u"\uFFFD" "a"},
  }};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(toWide(CP_UTF8, c.bytes), c.wide);
    SetLastError(ERROR_SUCCESS);
    WCHAR w[16];
    // 16 units are room enough for each case, so a result of 0 can only come from the invalid
    // bytes.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, c.bytes.data(), static_cast<int>(c.bytes.size()),
                                  w, 16),
              0);
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
  }
}

TEST(CodePage, LoneSurrogateToUtf8) {
  const std::u16string lone = {u'a', char16_t(0xD800), u'b'};
  EXPECT_EQ(toBytes(CP_UTF8, lone), "a\xEF\xBF\xBD" "b");
  SetLastError(ERROR_SUCCESS);
  // The length query already fails here, so toBytes makes no second call and the last error is
  // still the one from that query.
  EXPECT_EQ(toBytes(CP_UTF8, lone, nullptr, nullptr, WC_ERR_INVALID_CHARS), "<fail>");
  EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
}

TEST(CodePage, BadArgumentsAreRefused) {
  char b[4];
  WCHAR w[4];
  BOOL used = FALSE;
  // Each call is evaluated right before its last error is read.
  const auto run = [&](auto call, DWORD expectedError, const char* name) {
    SCOPED_TRACE(name);
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(call(), 0);
    EXPECT_EQ(GetLastError(), expectedError);
  };
  // UTF-8 can encode any character, so it has no use for a default one; both the flag pointer and
  // the default string are refused, each tested alone.
  run([&] { return WideCharToMultiByte(CP_UTF8, 0, u"a", -1, b, 4, nullptr, &used); }, ERROR_INVALID_PARAMETER,
      "utf8 with used-default flag");
  run([&] { return WideCharToMultiByte(CP_UTF8, 0, u"a", -1, b, 4, "?", nullptr); }, ERROR_INVALID_PARAMETER,
      "utf8 with default char");
  run([&] { return MultiByteToWideChar(437, 0, "a", -1, w, 4); }, ERROR_INVALID_PARAMETER, "unknown page");
  run([&] { return MultiByteToWideChar(CP_ACP, 0, "a", 0, w, 4); }, ERROR_INVALID_PARAMETER, "empty input");
  run([&] { return MultiByteToWideChar(CP_ACP, 0, "a", -2, w, 4); }, ERROR_INVALID_PARAMETER, "length -2");
  // A null output is allowed only with size 0, where it asks for the length; with a size of 4 it
  // is an error.
  run([&] { return MultiByteToWideChar(CP_ACP, 0, "a", -1, nullptr, 4); }, ERROR_INVALID_PARAMETER, "null output");
  run([&] { return MultiByteToWideChar(CP_UTF8, MB_PRECOMPOSED, "a", -1, w, 4); }, ERROR_INVALID_FLAGS,
      "utf8 precomposed");
  run([&] { return WideCharToMultiByte(CP_ACP, WC_ERR_INVALID_CHARS, u"a", -1, b, 4, nullptr, nullptr); },
      ERROR_INVALID_FLAGS, "1252 with utf8 flag");
}

// The tables above that pass CP_ACP expect 1252 bytes and depend on this.
TEST(CodePage, AnsiCodePageIs1252) { EXPECT_EQ(GetACP(), 1252u); }

}  // namespace
