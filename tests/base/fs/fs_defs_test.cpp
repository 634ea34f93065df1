/*
 * Tests the section stream FsSecCl and its in-memory form FsSecClMem: how numbers, strings, GUIDs,
 * streams, containers and VARIANTs are written, read back and refused. Values pass through a
 * window in front of an IStream, so tests flush or destroy a section before looking at the raw
 * stream. Text needs separators between values, while binary ignores them. A failed operator sets
 * an error that makes ordinary operators after it do nothing until clearError, so one getError
 * check can cover a whole chain of them.
 */
#include "base/fs/fs_defs.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "base/fs/fs_mem.h"
#include "fs_test_util.h"
#include "platform/safearray.h"
#include "test_support/variants.h"

using fstest::contentOf;
using fstest::streamWith;

namespace {

// No two bytes are equal, so a swapped or misplaced byte shows up.
constexpr GUID kGuid{0x12345678, 0x9ABC, 0xDEF0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};

// Everything the section stream writes, one value of each type.
struct Record {
  bool flag = false;
  unsigned char byte = 0;
  SHORT shortValue = 0;
  USHORT ushortValue = 0;
  LONG longValue = 0;
  ULONG ulongValue = 0;
  float floatValue = 0;
  double doubleValue = 0;
  String text;
  GUID guid{};
  FILETIME time{};
  QVX_VersionStamp stamp{};

  // The explicit blanks keep neighbouring values apart in text. None follows the GUID because its
  // text form ends with a blank of its own.
  void write(FsSecCl& s) const {
    s << flag << fsBlank << byte << fsBlank << shortValue << fsBlank << ushortValue << fsBlank << longValue << fsBlank
      << ulongValue << fsBlank << floatValue << fsBlank << doubleValue << fsBlank << text << fsBlank << guid << time
      << fsBlank << stamp << writeNewLine;
  }
  // Takes the values in the order write puts them out. Separators need no counterpart here: the
  // readers skip them.
  void read(FsSecCl& s) {
    s >> flag >> byte >> shortValue >> ushortValue >> longValue >> ulongValue >> floatValue >> doubleValue >> text >>
        guid >> time >> stamp;
  }
};

Record sample() {
  Record r;
  r.flag = true;
  r.byte = 250;
  r.shortValue = -32768;
  r.ushortValue = 65535;
  // Written as a subtraction because 2147483648 does not fit a 32-bit int, so the plain negative
  // literal would not have that type.
  r.longValue = -2147483647 - 1;
  r.ulongValue = 0xFFFFFFFFu;
  r.floatValue = -1.25e-3f;
  r.doubleValue = 3.141592653589793;
  r.text = "two words\r\n with\tseparators ";  // counted, never tokenised
  r.guid = kGuid;
  r.time = FILETIME{0x89ABCDEFu, 0x01D2u};
  r.stamp = QVX_VersionStamp{kGuid, 7, 65535};
  return r;
}

// Floating-point values are compared exactly, so the text form has to carry enough digits to give
// back the same float and double.
void expectSame(const Record& a, const Record& b) {
  EXPECT_EQ(a.flag, b.flag);
  EXPECT_EQ(a.byte, b.byte);
  EXPECT_EQ(a.shortValue, b.shortValue);
  EXPECT_EQ(a.ushortValue, b.ushortValue);
  EXPECT_EQ(a.longValue, b.longValue);
  EXPECT_EQ(a.ulongValue, b.ulongValue);
  EXPECT_EQ(a.floatValue, b.floatValue);
  EXPECT_EQ(a.doubleValue, b.doubleValue);
  EXPECT_EQ(a.text, b.text);
  EXPECT_TRUE(a.guid == b.guid);
  EXPECT_EQ(a.time.dwLowDateTime, b.time.dwLowDateTime);
  EXPECT_EQ(a.time.dwHighDateTime, b.time.dwHighDateTime);
  EXPECT_TRUE(a.stamp == b.stamp);
}

struct Encoding {
  const char* name;
  bool binary;
  LONG radix;
};
// The radix matters for text alone; the 10 in the binary row has no effect.
constexpr std::array<Encoding, 3> kEncodings{{{"text radix 10", false, 10}, {"text radix 16", false, 16}, {"binary", true, 10}}};

}  // namespace

TEST(FsSecCl, EveryOperatorRoundTripsInEachEncoding) {
  for (const Encoding& e : kEncodings) {
    SCOPED_TRACE(e.name);
    FsSecClMem s;
    s.setBinary(e.binary);
    s.setRadix(e.radix);
    Record written = sample();
    // Three records in a row show that reading one leaves the position right for the next.
    for (int i = 0; i < 3; ++i) written.write(s);
    ASSERT_EQ(s.getError(), FS_SEC_OK);
    s.seek(0, 0);
    for (int i = 0; i < 3; ++i) {
      Record read;
      read.read(s);
      // Stops before the comparison, since values behind an error keep their defaults and would
      // only add misleading failures.
      ASSERT_EQ(s.getError(), FS_SEC_OK) << "at " << s.getErrorPos();
      expectSame(written, read);
    }
    // Nothing is left but the final separator(s).
    EXPECT_LE(s.remaining(), 2u);
  }
}

TEST(FsSecCl, TextFormsAreExact) {
  struct Case {
    const char* name;
    std::function<void(FsSecCl&)> write;
    std::string expected;
  };
  // In radix 16 a negative number appears as its 32-bit pattern, so -1 becomes "ffffffff", while a
  // string length stays decimal: 12 and not "c". The version stamp has two blanks after the GUID,
  // the GUID's own and the separator.
  const std::array<Case, 12> cases{{
      {"bool", [](FsSecCl& s) { s << true << fsBlank << false; }, "1 0"},
      {"negative long", [](FsSecCl& s) { s << LONG{-42}; }, "-42"},
      {"negative long radix 16", [](FsSecCl& s) { s.setRadix(16); s << LONG{-1}; }, "ffffffff"},
      {"unsigned radix 16", [](FsSecCl& s) { s.setRadix(16); s << ULONG{0xABCDu}; }, "abcd"},
      {"empty String", [](FsSecCl& s) { s << String(); }, "0 "},
      {"String keeps its bytes", [](FsSecCl& s) { s << String("a b\n"); }, "4 a b\n"},
      {"String length is decimal in radix 16", [](FsSecCl& s) { s.setRadix(16); s << String("0123456789ab"); },
       "12 0123456789ab"},
      {"GUID", [](FsSecCl& s) { s << kGuid; }, "{12345678-9ABC-DEF0-0123-456789ABCDEF} "},
      {"version stamp", [](FsSecCl& s) { s << QVX_VersionStamp{kGuid, 3, 4}; },
       "{12345678-9ABC-DEF0-0123-456789ABCDEF}  3 4 "},
      {"FILETIME", [](FsSecCl& s) { s << FILETIME{5, 6}; }, "5 6"},
      {"new line", [](FsSecCl& s) { s << LONG{1} << writeNewLine; }, "1\r\n"},
      {"EMPTY VARIANT is only its type", [](FsSecCl& s) { VARIANT v; VariantInit(&v); s << v; }, "0 "},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CComPtr<IStream> stream = streamWith("");
    {
      // The inner block ends the section's life, which writes its window to the stream before
      // contentOf looks at it.
      FsSecCl s(stream);
      c.write(s);
      EXPECT_EQ(s.getError(), FS_SEC_OK);
    }
    EXPECT_EQ(contentOf(stream), c.expected);
  }
}

TEST(FsSecCl, BinaryFormsAreLittleEndianAndFixedWidth) {
  CComPtr<IStream> stream = streamWith("");
  {
    FsSecCl s(stream);
    s.setBinary(true);
    s << SHORT{0x0102} << fsBlank << ULONG{0x03040506u} << String("ab") << writeNewLine << true;
  }
  // The SHORT takes 2 bytes, the ULONG 4, the string length 4, "ab" 2 and the bool 1, which makes
  // 13; fsBlank and writeNewLine add nothing. The literal is split because "\x00ab" would be read
  // as one hex escape.
  EXPECT_EQ(contentOf(stream), std::string("\x02\x01\x06\x05\x04\x03\x02\x00\x00\x00" "ab\x01", 13));
}

// The window is 16 KB; values that straddle its end are read through the token fallback.
TEST(FsSecCl, ValuesAcrossTheWindowEdge) {
  struct Case {
    const char* name;
    size_t fill;  // blanks before the digits
  };
  // The window ends at 0x4000 = 16384. With 16379 blanks the digits fill bytes 16379 to 16383;
  // with 16381 the window holds "123" and "45" follows in the next; with 16378 the blank behind
  // the number is byte 16383.
  const std::array<Case, 4> cases{{{"number ends at the window end", 0x4000 - 5},
                                   {"number split by the window end", 0x4000 - 3},
                                   {"number starts at the window end", 0x4000},
                                   {"separator is the window's last byte", 0x4000 - 6}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes(c.fill, ' ');
    bytes += "12345 -77 3 abc 2.5";
    CComPtr<IStream> stream = streamWith(bytes);
    FsSecCl s(stream);
    ULONG u = 0;
    LONG l = 0;
    String str;
    double d = 0;
    s >> u >> l >> str >> d;
    ASSERT_EQ(s.getError(), FS_SEC_OK) << "at " << s.getErrorPos();
    EXPECT_EQ(u, 12345u);
    EXPECT_EQ(l, -77);
    EXPECT_EQ(str, "abc");
    EXPECT_EQ(d, 2.5);
    EXPECT_EQ(s.remaining(), 0u);
  }
}

TEST(FsSecCl, LongContentCrossesManyWindows) {
  for (const Encoding& e : kEncodings) {
    SCOPED_TRACE(e.name);
    FsSecClMem s;
    s.setBinary(e.binary);
    s.setRadix(e.radix);
    // The product wraps modulo 2^32, which spreads the values over the whole range. Even in binary
    // this gives 20000 * 4 = 80000 bytes, more than three windows (49152).
    for (ULONG i = 0; i < 20000; ++i) s << i * 2654435761u << fsBlank;
    ASSERT_EQ(s.getError(), FS_SEC_OK);
    EXPECT_GT(s.getSize(), 3 * FsSecCl::kWindowSize);
    s.seek(0, 0);
    for (ULONG i = 0; i < 20000; ++i) {
      ULONG v = 0;
      s >> v;
      ASSERT_EQ(v, i * 2654435761u) << i;
    }
    EXPECT_EQ(s.getError(), FS_SEC_OK);
  }
}

TEST(FsSecCl, TextReadErrors) {
  struct Case {
    const char* name;
    std::string text;
    std::function<void(FsSecCl&)> read;
    LONG error;
  };
  // "10 abc" claims 10 characters with 3 left. "3 abcd" fails for a BSTR although 4 bytes are
  // left, because 3 UTF-16 characters need 6. 1e39 is a valid double but exceeds the largest
  // float, about 3.4e38. In the last case 6 is VT_CY, a type the reader does not support, and the
  // VARIANT stays empty.
  const std::array<Case, 20> cases{{
      {"unsigned followed by a letter", "12x ", [](FsSecCl& s) { ULONG v; s >> v; }, FS_SEC_NOT_UNSIGNED},
      {"signed followed by a letter", "12x ", [](FsSecCl& s) { LONG v; s >> v; }, FS_SEC_NOT_SIGNED},
      {"not a number", "abc ", [](FsSecCl& s) { ULONG v; s >> v; }, FS_SEC_NOT_UNSIGNED},
      {"a sign alone", "- 5 ", [](FsSecCl& s) { LONG v; s >> v; }, FS_SEC_NOT_SIGNED},
      {"two signs", "--5 ", [](FsSecCl& s) { ULONG v; s >> v; }, FS_SEC_NOT_UNSIGNED},
      {"a blank after the sign", "+ 5 ", [](FsSecCl& s) { ULONG v; s >> v; }, FS_SEC_NOT_UNSIGNED},
      {"nothing left", "  ", [](FsSecCl& s) { ULONG v; s >> v; }, FS_SEC_END_OF_DATA},
      {"short out of range", "40000 ", [](FsSecCl& s) { SHORT v; s >> v; }, FS_SEC_SHORT_RANGE},
      {"unsigned short out of range", "70000 ", [](FsSecCl& s) { USHORT v; s >> v; }, FS_SEC_USHORT_RANGE},
      {"unsigned char out of range", "256 ", [](FsSecCl& s) { unsigned char v; s >> v; }, FS_SEC_UCHAR_RANGE},
      {"bool above 1", "2 ", [](FsSecCl& s) { bool v; s >> v; }, FS_SEC_BOOL},
      {"float out of range", "1e39 ", [](FsSecCl& s) { float v; s >> v; }, FS_SEC_FLOAT_RANGE},
      {"double with rest", "1.5x ", [](FsSecCl& s) { double v; s >> v; }, FS_SEC_DOUBLE},
      {"double not finite", "inf ", [](FsSecCl& s) { double v; s >> v; }, FS_SEC_DOUBLE},
      {"bad braced GUID", "{12345678-9ABC-DEF0-0123-456789ABCDEG} ", [](FsSecCl& s) { GUID g; s >> g; }, FS_SEC_GUID},
      {"String longer than the section", "10 abc", [](FsSecCl& s) { String t; s >> t; }, FS_SEC_STRING_LENGTH},
      {"BSTR longer than the section", "3 abcd", [](FsSecCl& s) { BSTR b = nullptr; s >> b; }, FS_SEC_STRING_LENGTH},
      {"64-bit integer", "1 ", [](FsSecCl& s) { LONGLONG v; s >> v; }, FS_SEC_END_OF_DATA},
      {"char past the end", "", [](FsSecCl& s) { s.readChar(); }, FS_SEC_END_OF_DATA},
      {"CY VARIANT", "6 1 ", [](FsSecCl& s) { VARIANT v; VariantInit(&v); s >> v; EXPECT_EQ(v.vt, VT_EMPTY); },
       FS_SEC_END_OF_DATA},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CComPtr<IStream> stream = streamWith(c.text);
    FsSecCl s(stream);
    c.read(s);
    EXPECT_EQ(s.getError(), c.error);
  }
}

// Decimal numbers as the readers meet them: short ones, ones at the edge of what nine digits
// hold, ones too long or signed, leading zeros, blanks and separators of each kind, and
// overflow, which saturates as strtol and strtoul do rather than failing.
TEST(FsSecCl, DecimalNumbersReadAsTheRuntimeParsesThem) {
  struct Case {
    const char* name;
    std::string text;
    ULONG unsignedValue;
    LONG signedValue;
    DWORD position;  // after the number and its one separator
  };
  // A minus sign also works for an unsigned target and wraps: -2147483649 becomes 0x7FFFFFFF,
  // while the signed reader stops at its minimum. The position counts the number and one
  // separator, so "56\r\n" ends at 3 with the line feed unread.
  const std::array<Case, 20> cases{{
      {"one digit", "7 9", 7, 7, 2},
      {"most negative of nine digits", "-999999999 ", 0xC4653601u, -999999999, 11},
      {"most negative", "-2147483648 ", 0x80000000u, -2147483647 - 1, 12},
      {"below the signed range", "-2147483649 ", 0x7FFFFFFFu, -2147483647 - 1, 12},
      {"most negative unsigned", "-4294967295 ", 1, -2147483647 - 1, 12},
      {"new line left by the number before", "\n8 ", 8, 8, 3},
      {"vertical tab is skipped, not a separator", "\v9 ", 9, 9, 3},
      {"zero", "0\t", 0, 0, 2},
      {"leading zeros stay decimal", "0010 ", 10, 10, 5},
      {"nine digits", "999999999 ", 999999999u, 999999999, 10},
      {"ten digits", "2147483647 ", 2147483647u, 2147483647, 11},
      {"largest unsigned", "4294967295 ", 0xFFFFFFFFu, 2147483647, 11},
      {"unsigned overflow saturates", "4294967296 ", 0xFFFFFFFFu, 2147483647, 11},
      {"many digits", "000000000000012 ", 12, 12, 16},
      {"negative", "-5 ", 0xFFFFFFFBu, -5, 3},
      {"plus sign", "+5 ", 5, 5, 3},
      {"leading blank", " 5 ", 5, 5, 3},
      {"ended by a new line", "12\n", 12, 12, 3},
      {"ended by a null", std::string("34\0", 3), 34, 34, 3},
      {"ended by a carriage return", "56\r\n", 56, 56, 3},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool isSigned : {false, true}) {
      // Reading moves the position, so the signed and the unsigned pass get a stream each. The
      // extra "1 " puts more data behind the number, which must stay unread.
      CComPtr<IStream> stream = streamWith(c.text + "1 ");
      FsSecCl s(stream);
      if (isSigned) {
        LONG v = 0;
        s >> v;
        EXPECT_EQ(v, c.signedValue);
      } else {
        ULONG v = 0;
        s >> v;
        EXPECT_EQ(v, c.unsignedValue);
      }
      ASSERT_EQ(s.getError(), FS_SEC_OK);
      EXPECT_EQ(s.position(), c.position);
    }
  }
}

TEST(FsSecCl, ErrorIsSetAtTheOffendingCharacterAndSticks) {
  CComPtr<IStream> stream = streamWith("7 12x 9 ");
  FsSecCl s(stream);
  ULONG first = 0;
  ULONG second = 55;
  ULONG third = 66;
  // The chain reads 7, fails at the x of "12x" and skips the 9, although that would be readable.
  // The two failed targets keep 55 and 66.
  s >> first >> second >> third;
  EXPECT_EQ(first, 7u);
  EXPECT_EQ(s.getError(), FS_SEC_NOT_UNSIGNED);
  EXPECT_EQ(s.getErrorPos(), 4u);  // the letter
  EXPECT_EQ(second, 55u);
  EXPECT_EQ(third, 66u);
  // Writers are inert as well.
  DWORD size = s.getSize();
  // A pending error from reading also stops writing, so the size must not grow.
  s << ULONG{1} << "text";
  EXPECT_EQ(s.getSize(), size);
  s.clearError();
  EXPECT_EQ(s.getError(), FS_SEC_OK);
}

TEST(FsSecCl, CrLfAfterANumberLeavesTheLfForTheNextNumber) {
  CComPtr<IStream> stream = streamWith("12\r\n34 ");
  FsSecCl s(stream);
  LONG a = 0;
  s >> a;
  EXPECT_EQ(a, 12);
  // A number consumes one separator only. The line feed stays and is skipped as leading white
  // space by the next read.
  EXPECT_EQ(s.position(), 3u);  // CR consumed
  LONG b = 0;
  s >> b;
  EXPECT_EQ(b, 34);
  EXPECT_EQ(s.getError(), FS_SEC_OK);
}

TEST(FsSecCl, BinaryReadPastTheEndSetsEndOfData) {
  // Three bytes are one short of a LONG; the target must keep its 99 instead of taking a partial
  // value.
  CComPtr<IStream> stream = streamWith(std::string("\x01\x02\x03", 3));
  FsSecCl s(stream);
  s.setBinary(true);
  LONG v = 99;
  s >> v;
  EXPECT_EQ(s.getError(), FS_SEC_END_OF_DATA);
  EXPECT_EQ(v, 99);
}

TEST(FsSecCl, WritingWithoutWriteModeIsRefusedAndChangesNothing) {
  CComPtr<IStream> stream = streamWith("keep");
  {
    FsSecCl s;
    // Mode 0 attaches for reading, so the attach itself succeeds and the first write is what
    // fails.
    ASSERT_EQ(s.attach(stream, 0), 0);
    s << "xyz";
    EXPECT_EQ(s.getError(), FS_SEC_WRITE_REFUSED);
    s.clearError();
    s << LONGLONG{1};  // a refused writer wins over the 64-bit error
    EXPECT_EQ(s.getError(), FS_SEC_WRITE_REFUSED);
  }
  EXPECT_EQ(contentOf(stream), "keep");
}

TEST(FsSecCl, AttachAndOpenResults) {
  FsSecCl s;
  EXPECT_EQ(s.attach(nullptr, 1), 1);
  CComPtr<IStream> stream = streamWith("abc");
  EXPECT_EQ(s.attach(stream, 1), 0);
  EXPECT_EQ(s.getSize(), 3u);
  // A section that already has a stream answers 3 to attach and to open alike; open does so even
  // with a null storage.
  EXPECT_EQ(s.attach(stream, 1), 3);
  EXPECT_EQ(s.open(nullptr, "x", 0), 3);
}

TEST(FsSecCl, ReadTokenWordAndUntil) {
  CComPtr<IStream> stream = streamWith("  \r\nalpha beta0123456789 a b,c=d|e;f\ng h|rest");
  FsSecCl s(stream);
  char token[8];
  // The leading blanks and line break are skipped, and the blank behind "alpha" is consumed with
  // the token.
  EXPECT_EQ(s.readToken(token, sizeof token), 5u);
  EXPECT_STREQ(token, "alpha");
  // The limit holds for the next token only: the read after "beta" runs up to the buffer's
  // capacity of 7 characters and the terminating null.
  s.setTokenLimit(4);
  EXPECT_EQ(s.readToken(token, sizeof token), 4u);  // "beta", and "0" consumed with it
  EXPECT_STREQ(token, "beta");
  EXPECT_EQ(s.readToken(token, sizeof token), 7u);  // capacity bounds an unlimited token
  EXPECT_STREQ(token, "1234567");
  EXPECT_EQ(s.readToken(token, sizeof token), 1u);  // "8" went with the full buffer
  EXPECT_STREQ(token, "9");
  String word;
  EXPECT_FALSE(s.readWord(word));
  // readWord stops at ',', '=' or '|' and drops the blanks on the way, whereas readUntil below
  // stops only at the given character and keeps blanks and ';'.
  EXPECT_EQ(word, "ab");  // blanks dropped, ',' ends it
  EXPECT_FALSE(s.readWord(word));
  EXPECT_EQ(word, "c");
  EXPECT_FALSE(s.readWord(word));
  EXPECT_EQ(word, "d");
  EXPECT_FALSE(s.readUntil(word, '\n'));
  EXPECT_EQ(word, "e;f");
  EXPECT_FALSE(s.readUntil(word, '|'));
  EXPECT_EQ(word, "g h");
  // A true result says that the section ended before a terminator came. The word is still
  // delivered and no error is set.
  EXPECT_TRUE(s.readWord(word));
  EXPECT_EQ(word, "rest");
  EXPECT_EQ(s.getError(), FS_SEC_OK);

  s.setBinary(true);
  // Tokens exist in text only, so asking for one in binary mode is an error.
  s.readToken(token, sizeof token);
  EXPECT_EQ(s.getError(), FS_SEC_TOKEN_BINARY);
}

TEST(FsSecCl, SeekAndSetSize) {
  FsSecClMem s;
  // A plain character literal is written without a length in front, so the section holds exactly
  // 10 bytes.
  s << "0123456789";
  EXPECT_EQ(s.seek(-3, 2), 7u);
  EXPECT_EQ(s.readChar(), '7');
  // readChar moved the position from 7 to 8. 8 + 5 = 13 lies beyond the 10 bytes and 8 - 9 = -1
  // before the start, so neither seek moves it.
  EXPECT_EQ(s.seek(5, 1), 8u);  // beyond the end: unchanged
  EXPECT_EQ(s.seek(-9, 1), 8u);  // before the start: unchanged
  EXPECT_EQ(s.seek(0, 7), 8u);   // unknown origin
  EXPECT_EQ(s.setSize(4), 0);
  // The position was 8, beyond the new end, and is pulled back to 4.
  EXPECT_EQ(s.position(), 4u);
  EXPECT_EQ(s.getSize(), 4u);
  s.seek(0, 0);
  String rest;
  // There is no null in the content, so this reads up to the end.
  s.readUntil(rest, '\0');
  EXPECT_EQ(rest, "0123");
  FsSecCl none;
  // Without a stream there is nothing to resize, which has a result of its own.
  EXPECT_EQ(none.setSize(0), 9);
}

TEST(FsSecCl, AssignmentCopiesContentButNeverOntoItself) {
  FsSecClMem source;
  for (LONG i = 0; i < 10000; ++i) source << i << fsBlank;
  FsSecClMem target;
  target << "old content";
  // The target must end up with exactly the source's bytes: its old content is replaced, not added
  // to.
  target = source;
  EXPECT_EQ(target.getError(), FS_SEC_OK);
  ASSERT_EQ(target.getSize(), source.getSize());
  EXPECT_EQ(contentOf(target.stream()), contentOf(source.stream()));

  DWORD size = source.getSize();
  FsSecClMem& sameSource = source;  // named apart: clang warns of a plain self-assignment
  source = sameSource;
  // Two sections on one stream are also a case of copying onto itself: clearing the target first
  // would empty the source.
  FsSecCl sameStream(source.stream());
  sameStream = source;
  EXPECT_EQ(source.getSize(), size);
  EXPECT_EQ(sameStream.getSize(), size);
  EXPECT_EQ(sameStream.getError(), FS_SEC_OK);
}

TEST(FsSecCl, HandedOutStreamLocksUntilUnlock) {
  FsSecClMem s;
  s << "abc";
  CComPtr<IStream> out;
  s.getIStreamPtr(&out.p);
  ASSERT_TRUE(out);
  // While the stream is out, the lock is reported as an error, so ordinary writes do nothing.
  // Otherwise the section and the holder of the stream could both change it.
  EXPECT_EQ(s.getError(), FS_SEC_LOCKED);
  EXPECT_EQ(contentOf(out), "abc");  // flushed before it was handed out
  s << "ignored";
  EXPECT_EQ(s.getError(), FS_SEC_LOCKED);
  ULONG written = 0;
  out->Write("defg", 4, &written);  // appended after "abc" by contentOf's read position
  EXPECT_EQ(s.Unlock(), 0);
  EXPECT_EQ(s.getError(), FS_SEC_OK);
  // Unlock takes the size from the stream again, 3 + 4 = 7 bytes, and starts over at position 0.
  EXPECT_EQ(s.getSize(), 7u);
  EXPECT_EQ(s.position(), 0u);
  EXPECT_EQ(s.Unlock(), 1);  // not locked
}

TEST(FsSecCl, SixtyFourBitValuesAreNotSupported) {
  FsSecClMem s;
  s << ULONGLONG{5};
  EXPECT_EQ(s.getError(), FS_SEC_END_OF_DATA);
  // The refused value must leave no partial bytes behind.
  EXPECT_EQ(s.getSize(), 0u);
}

// Large writes pass whole windows straight to the stream; the section must read the same
// as if every byte had gone through the window, wherever the writes start and end.
TEST(FsSecCl, LargeWritesMatchByteWiseWrites) {
  constexpr DWORD W = FsSecCl::kWindowSize;
  struct Piece {
    LONG seekTo;  // -1: continue where the last write ended
    DWORD size;
  };
  struct Case {
    const char* name;
    std::vector<Piece> pieces;
  };
  // With W = 16384, the third case writes 5 W bytes, replaces bytes 8192 to 40962 and then appends
  // 2 W, which makes 7 W. The last case starts 5 bytes before the end and grows the section to 4
  // W.
  const std::array<Case, 4> cases{{
      {"aligned whole windows", {{-1, 4 * W}, {-1, W}}},
      {"unaligned start and end", {{-1, 100}, {-1, 3 * W + 17}, {-1, W - 1}}},
      {"overwrite inside, then append", {{-1, 5 * W}, {W / 2, 2 * W + 3}, {static_cast<LONG>(5 * W), 2 * W}}},
      {"overwrite across the end", {{-1, W + 5}, {W, 3 * W}}},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FsSecClMem s;
    s.setBinary(true);
    // Holds the content the section should have, built by plain string operations with no window
    // involved.
    std::string model;
    unsigned seed = 1;
    for (const Piece& p : c.pieces) {
      if (p.seekTo >= 0) {
        ASSERT_EQ(s.seek(p.seekTo, 0), static_cast<DWORD>(p.seekTo));
      }
      std::string data(p.size, '\0');
      // A simple number generator whose seed runs on across the pieces, so an overwrite puts
      // different bytes there. The unsigned arithmetic wraps by definition, and the fixed start
      // value makes the data the same in each run.
      for (char& ch : data) ch = static_cast<char>(seed = seed * 1103515245u + 12345u);
      const size_t at = s.position();
      s.writeBytes(data.data(), p.size);
      ASSERT_EQ(s.getError(), FS_SEC_OK);
      // Grows the model before the copy when a piece passes the old end; a piece inside leaves the
      // length alone.
      if (model.size() < at + p.size) model.resize(at + p.size);
      model.replace(at, p.size, data);
      EXPECT_EQ(s.position(), at + p.size);
    }
    EXPECT_EQ(s.getSize(), model.size());
    s.seek(0, 0);
    std::string back(model.size(), '#');
    s.readBytes(back.data(), static_cast<DWORD>(back.size()));
    EXPECT_EQ(s.getError(), FS_SEC_OK);
    // Compares inside EXPECT_TRUE so that a mismatch does not print both strings of many thousand
    // bytes.
    EXPECT_TRUE(back == model);
    // The last piece may still be in the window, so the stream itself is compared only after a
    // flush.
    s.flush();
    EXPECT_TRUE(contentOf(s.stream()) == model);
  }
}

TEST(FsSecCl, SixtyFourBitOperatorsReplaceAnEarlierError) {
  const std::array<std::function<void(FsSecCl&)>, 4> ops{{
      [](FsSecCl& s) { LONGLONG v = 0; s >> v; },
      [](FsSecCl& s) { ULONGLONG v = 0; s >> v; },
      [](FsSecCl& s) { s << LONGLONG{1}; },
      [](FsSecCl& s) { s << ULONGLONG{1}; },
  }};
  for (size_t i = 0; i < ops.size(); ++i) {
    SCOPED_TRACE(i);
    CComPtr<IStream> stream = streamWith("x ");
    FsSecCl s(stream);
    ULONG v = 0;
    s >> v;
    // Makes sure an ordinary error is pending. The 64-bit operators are an exception to the rule
    // that the first error stays: they replace it.
    ASSERT_EQ(s.getError(), FS_SEC_NOT_UNSIGNED);
    ops[i](s);
    EXPECT_EQ(s.getError(), FS_SEC_END_OF_DATA);
  }
}

TEST(FsSecCl, EmbeddedStreamRoundTrips) {
  std::string payload;
  // As 7 and 256 have no common factor, the payload runs through all 256 byte values, including
  // null, CR and LF, which must not act as separators.
  for (int i = 0; i < 3000; ++i) payload += static_cast<char>(i * 7);
  for (const Encoding& e : kEncodings) {
    SCOPED_TRACE(e.name);
    CComPtr<IStream> source = streamWith(payload);
    FsSecClMem s;
    s.setBinary(e.binary);
    s.setRadix(e.radix);
    // A null stream is written like an empty one. The 42 behind it shows that reading took exactly
    // the bytes of both streams.
    s << static_cast<IStream*>(source) << static_cast<IStream*>(nullptr) << LONG{42};
    s.seek(0, 0);
    CComPtr<IStream> copy = streamWith("previous content longer than nothing");
    CComPtr<IStream> empty = streamWith("x");
    // Unlike the other readers this operator returns a flag, false on success. Whatever the target
    // held before is replaced, down to nothing for the empty stream.
    EXPECT_FALSE(s >> copy);
    EXPECT_FALSE(s >> empty);
    LONG tail = 0;
    s >> tail;
    EXPECT_EQ(s.getError(), FS_SEC_OK);
    EXPECT_EQ(contentOf(copy), payload);
    EXPECT_EQ(contentOf(empty), "");
    EXPECT_EQ(tail, 42);
  }
}

TEST(FsSecCl, EmbeddedStreamSizeBeyondTheSectionIsAnError) {
  CComPtr<IStream> stream = streamWith("4000000000 abc");
  FsSecCl s(stream);
  CComPtr<IStream> target = streamWith("keep");
  // The announced 4000000000 bytes are checked against what is left before the target is touched,
  // so it keeps its content.
  EXPECT_TRUE(s >> target);
  EXPECT_EQ(s.getError(), FS_SEC_END_OF_DATA);
  EXPECT_EQ(contentOf(target), "keep");
}

// ---------------------------------------------------------------------------------------------
// Containers.

TEST(FsSecClContainers, RoundTripInEachEncoding) {
  for (const Encoding& e : kEncodings) {
    SCOPED_TRACE(e.name);
    std::list<String> names{"a", "", "b c"};
    std::vector<LONG> numbers{1, -2, 3};
    std::map<String, LONG> byName{{"x", 1}, {"y", -1}};
    std::map<ULONG, LONG> byId{{7, 70}, {8, -80}};
    std::vector<std::vector<USHORT>> nested{{1, 2}, {}, {3}};
    FsSecClMem s;
    s.setBinary(e.binary);
    s.setRadix(e.radix);
    // No blanks are needed between the containers, because they write the separators of their
    // counts and elements themselves.
    s << names << numbers << byName << byId << nested;
    s.seek(0, 0);
    // Some targets start with old entries to show that reading replaces the content and does not
    // add to it.
    std::list<String> names2{"stale"};
    std::vector<LONG> numbers2{9};
    std::map<String, LONG> byName2{{"stale", 0}};
    std::map<ULONG, LONG> byId2;
    std::vector<std::vector<USHORT>> nested2;
    s >> names2 >> numbers2 >> byName2 >> byId2 >> nested2;
    ASSERT_EQ(s.getError(), FS_SEC_OK);
    EXPECT_EQ(names2, names);
    EXPECT_EQ(numbers2, numbers);
    EXPECT_EQ(byName2, byName);
    EXPECT_EQ(byId2, byId);
    EXPECT_EQ(nested2, nested);
  }
}

TEST(FsSecClContainers, BadCounts) {
  struct Case {
    const char* name;
    std::string text;
    std::function<size_t(FsSecCl&)> read;
    LONG error;
    size_t size;
  };
  // "3 1 2" keeps the two elements it could read and then reports the end of data. "2 1 5 1 6"
  // holds the pairs 1/5 and 1/6: the later value wins in both kinds of map, but with ULONG keys
  // the repeat is also a format error.
  const std::array<Case, 4> cases{{
      {"count beyond the section is refused before allocating", "4000000000 1 2 ",
       [](FsSecCl& s) { std::vector<LONG> v; s >> v; return v.size(); }, FS_SEC_FORMAT, 0},
      {"count larger than the elements", "3 1 2 ",
       [](FsSecCl& s) { std::list<LONG> v; s >> v; return v.size(); }, FS_SEC_END_OF_DATA, 2},
      {"duplicate key overwrites", "2 1 5 1 6 ",
       [](FsSecCl& s) { std::map<LONG, LONG> m; s >> m; EXPECT_EQ(m[1], 6); return m.size(); }, FS_SEC_OK, 1},
      {"id map with a duplicate key is a format error", "2 1 5 1 6 ",
       [](FsSecCl& s) { std::map<ULONG, LONG> m; s >> m; EXPECT_EQ(m[1], 6); return m.size(); }, FS_SEC_FORMAT, 1},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CComPtr<IStream> stream = streamWith(c.text);
    FsSecCl s(stream);
    EXPECT_EQ(c.read(s), c.size);
    EXPECT_EQ(s.getError(), c.error);
  }
}

// ---------------------------------------------------------------------------------------------
// VARIANT.

namespace {

using test_support::of;

// Declared ahead because arrays can hold VARIANTs and VARIANTs can hold arrays, so the two helpers
// call each other.
void expectSameVariant(const VARIANT& a, const VARIANT& b);

void expectSameArray(SAFEARRAY* a, SAFEARRAY* b) {
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(SafeArrayGetDim(a), SafeArrayGetDim(b));
  // Becomes the product of the dimension lengths, so the data can be walked as one flat run:
  // bounds of 2 and 3 elements give 6.
  LONG count = 1;
  for (UINT d = 1; d <= SafeArrayGetDim(a); ++d) {
    LONG la, lb, ua, ub;
    SafeArrayGetLBound(a, d, &la);
    SafeArrayGetLBound(b, d, &lb);
    SafeArrayGetUBound(a, d, &ua);
    SafeArrayGetUBound(b, d, &ub);
    EXPECT_EQ(la, lb);
    EXPECT_EQ(ua, ub);
    count *= ua - la + 1;
  }
  VARTYPE ta, tb;
  SafeArrayGetVartype(a, &ta);
  SafeArrayGetVartype(b, &tb);
  ASSERT_EQ(ta, tb);
  void* da;
  void* db;
  // Locks the data for direct access. Only EXPECT checks follow, which do not leave the function,
  // so the unlocking calls at the end are reached even after a mismatch.
  SafeArrayAccessData(a, &da);
  SafeArrayAccessData(b, &db);
  for (LONG i = 0; i < count; ++i) {
    // BSTR elements are pointers, which differ between two arrays, so the strings behind them are
    // compared; VARIANT elements need the recursive comparison for the same reason.
    if (ta == VT_BSTR) {
      BSTR x = static_cast<BSTR*>(da)[i];
      BSTR y = static_cast<BSTR*>(db)[i];
      EXPECT_EQ(std::u16string(x, SysStringLen(x)), std::u16string(y, SysStringLen(y)));
    } else if (ta == VT_VARIANT) {
      expectSameVariant(static_cast<VARIANT*>(da)[i], static_cast<VARIANT*>(db)[i]);
    } else {
      // The remaining element types hold their value directly and can be compared as raw bytes of
      // the element size.
      UINT size = SafeArrayGetElemsize(a);
      EXPECT_EQ(std::memcmp(static_cast<BYTE*>(da) + i * size, static_cast<BYTE*>(db) + i * size, size), 0);
    }
  }
  SafeArrayUnaccessData(a);
  SafeArrayUnaccessData(b);
}

void expectSameVariant(const VARIANT& a, const VARIANT& b) {
  ASSERT_EQ(a.vt, b.vt);
  // Tested before the switch, because VT_ARRAY is a flag combined with the element type and would
  // match none of the cases.
  if ((a.vt & VT_ARRAY) != 0) return expectSameArray(a.parray, b.parray);
  switch (a.vt) {
    case VT_BSTR:
      EXPECT_EQ(std::u16string(a.bstrVal, SysStringLen(a.bstrVal)), std::u16string(b.bstrVal, SysStringLen(b.bstrVal)));
      break;
    case VT_R8: case VT_DATE: EXPECT_EQ(a.dblVal, b.dblVal); break;
    case VT_R4: EXPECT_EQ(a.fltVal, b.fltVal); break;
    // Types of the same width share a branch, which compares only the bytes that belong to the
    // value. The rest of the union need not be equal.
    case VT_I2: case VT_BOOL: case VT_UI2: EXPECT_EQ(a.uiVal, b.uiVal); break;
    case VT_I1: case VT_UI1: EXPECT_EQ(a.bVal, b.bVal); break;
    case VT_EMPTY: case VT_NULL: break;
    default: EXPECT_EQ(a.ulVal, b.ulVal); break;
  }
}

// Creates an array and calls `fill` with the start of the data and a flat index from 0 to count -
// 1; the callback does the casting. The array belongs to the caller, who normally puts it into a
// VARIANT that destroys it.
SAFEARRAY* makeArray(VARTYPE vt, std::vector<SAFEARRAYBOUND> bounds, std::function<void(void*, LONG)> fill) {
  SAFEARRAY* psa = SafeArrayCreate(vt, static_cast<UINT>(bounds.size()), bounds.data());
  void* data;
  SafeArrayAccessData(psa, &data);
  LONG count = 1;
  for (auto& b : bounds) count *= static_cast<LONG>(b.cElements);
  for (LONG i = 0; i < count; ++i) fill(data, i);
  SafeArrayUnaccessData(psa);
  return psa;
}

}  // namespace

// Sections carry the element sizes of the original 32-bit system's files, and read both
// those and the in-memory sizes earlier versions wrote.
TEST(FsSecClVariant, ArrayElementSizeIsTheThirtyTwoBitOne) {
  struct Case {
    VARTYPE vt;
    ULONG stored;
  };
  const std::array<Case, 4> cases{{{VT_BSTR, 4}, {VT_VARIANT, 16}, {VT_I4, 4}, {VT_R8, 8}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vt);
    auto fill = [vt = c.vt](void* d, LONG i) {
      if (vt == VT_BSTR) {
        static_cast<BSTR*>(d)[i] = SysAllocString(u"ab");
      } else if (vt == VT_VARIANT) {
        static_cast<VARIANT*>(d)[i].vt = VT_I4;
        static_cast<VARIANT*>(d)[i].lVal = i + 7;
      } else {
        const size_t size = vt == VT_I4 ? 4 : 8;
        // Gives the elements different bytes, 0x11 repeated for the first and 0x22 for the second.
        std::memset(static_cast<BYTE*>(d) + i * size, 0x11 * (i + 1), size);
      }
    };
    const OwnedVariant v = of(VT_ARRAY | c.vt, [&](VARIANT& x) { x.parray = makeArray(c.vt, {{2, 0}}, fill); });
    std::string bytes;
    {
      FsSecClMem s;
      s.setBinary(true);
      s << v.v;
      ASSERT_EQ(s.getError(), FS_SEC_OK);
      CComPtr<IStream> stream;
      // Handing out the stream flushes the section first, so contentOf sees all of it.
      s.getIStreamPtr(&stream.p);
      bytes = contentOf(stream);
      s.Unlock();
    }
    // type, dimensions, element type, lower bound, count, then the element size
    ASSERT_GE(bytes.size(), 20u);
    // The fields before the size take 2 + 4 + 2 + 4 + 4 = 16 bytes for one dimension, so the
    // 4-byte size starts at offset 16.
    ULONG size = 0;
    std::memcpy(&size, bytes.data() + 16, 4);
    EXPECT_EQ(size, c.stored);
    // Reads the section once with the stored size and once with the 64-bit in-memory one, 8 for a
    // BSTR and 24 for a VARIANT. For the other two types both passes use the same number.
    for (ULONG written : {c.stored, static_cast<ULONG>(c.vt == VT_BSTR ? 8 : c.vt == VT_VARIANT ? 24 : c.stored)}) {
      std::string changed = bytes;
      // Only the size field changes and the elements stay as written, so the reader must accept
      // either number without letting it decide how many bytes an element takes.
      std::memcpy(changed.data() + 16, &written, 4);
      CComPtr<IStream> stream = streamWith(changed);
      FsSecCl s(stream);
      s.setBinary(true);
      VARIANT back;
      VariantInit(&back);
      s >> back;
      EXPECT_EQ(s.getError(), FS_SEC_OK);
      expectSameVariant(v.v, back);
      EXPECT_EQ(s.remaining(), 0u);
      VariantClear(&back);
    }
  }
}

TEST(FsSecClVariant, ScalarsAndArraysRoundTripInEachEncoding) {
  std::vector<OwnedVariant> values;
  values.push_back(of(VT_EMPTY, [](VARIANT&) {}));
  values.push_back(of(VT_NULL, [](VARIANT&) {}));
  values.push_back(of(VT_I2, [](VARIANT& v) { v.iVal = -300; }));
  values.push_back(of(VT_BOOL, [](VARIANT& v) { v.boolVal = VARIANT_TRUE; }));
  values.push_back(of(VT_I4, [](VARIANT& v) { v.lVal = -70000; }));
  values.push_back(of(VT_INT, [](VARIANT& v) { v.intVal = 123456; }));
  values.push_back(of(VT_R4, [](VARIANT& v) { v.fltVal = 0.1f; }));
  values.push_back(of(VT_R8, [](VARIANT& v) { v.dblVal = -1.0 / 3; }));
  values.push_back(of(VT_DATE, [](VARIANT& v) { v.date = 45000.25; }));
  values.push_back(of(VT_BSTR, [](VARIANT& v) { v.bstrVal = SysAllocString(u"h\u00e9llo w\u20acrld"); }));
  values.push_back(of(VT_ERROR, [](VARIANT& v) { v.scode = static_cast<SCODE>(0x80004005u); }));
  values.push_back(of(VT_UI4, [](VARIANT& v) { v.ulVal = 0xFFFFFFFEu; }));
  values.push_back(of(VT_UINT, [](VARIANT& v) { v.uintVal = 17; }));
  values.push_back(of(VT_I1, [](VARIANT& v) { v.cVal = -5; }));
  values.push_back(of(VT_UI1, [](VARIANT& v) { v.bVal = 200; }));
  values.push_back(of(VT_UI2, [](VARIANT& v) { v.uiVal = 65000; }));
  values.push_back(of(VT_ARRAY | VT_I4, [](VARIANT& v) {
    // Six elements from -2500 to 2500 in two dimensions with the lower bounds 1 and -1, so bounds
    // other than 0 must survive as well.
    v.parray = makeArray(VT_I4, {{2, 1}, {3, -1}}, [](void* d, LONG i) { static_cast<LONG*>(d)[i] = i * 1000 - 2500; });
  }));
  values.push_back(of(VT_ARRAY | VT_BSTR, [](VARIANT& v) {
    v.parray = makeArray(VT_BSTR, {{3, 0}}, [](void* d, LONG i) {
      static_cast<BSTR*>(d)[i] = SysAllocString(i == 1 ? u"" : u"one two");
    });
  }));
  values.push_back(of(VT_ARRAY | VT_VARIANT, [](VARIANT& v) {
    // The array mixes a string with a nested byte array (250 to 253), which takes both the writer
    // and the reader through their recursion.
    v.parray = makeArray(VT_VARIANT, {{2, 5}}, [](void* d, LONG i) {
      VARIANT& e = static_cast<VARIANT*>(d)[i];
      if (i == 0) {
        e.vt = VT_BSTR;
        e.bstrVal = SysAllocString(u"inner");
      } else {
        e.vt = VT_ARRAY | VT_UI1;
        e.parray = makeArray(VT_UI1, {{4, 0}}, [](void* b, LONG j) { static_cast<BYTE*>(b)[j] = static_cast<BYTE>(250 + j); });
      }
    });
  }));
  for (const Encoding& e : kEncodings) {
    SCOPED_TRACE(e.name);
    FsSecClMem s;
    s.setBinary(e.binary);
    s.setRadix(e.radix);
    for (const OwnedVariant& v : values) s << v.v;
    // A number behind the last array shows whether reading stopped at exactly the right place.
    s << LONG{77};
    ASSERT_EQ(s.getError(), FS_SEC_OK);
    s.seek(0, 0);
    for (const OwnedVariant& v : values) {
      VARIANT r;
      VariantInit(&r);
      s >> r;
      // Names the type and the error position, since the loop alone would not tell which value
      // failed.
      ASSERT_EQ(s.getError(), FS_SEC_OK) << "vt " << v.v.vt << " at " << s.getErrorPos();
      expectSameVariant(v.v, r);
      // The VARIANT read here owns its string or array, so it is released before the next one.
      VariantClear(&r);
    }
    LONG tail = 0;
    s >> tail;
    EXPECT_EQ(tail, 77);
  }
}

TEST(FsSecClVariant, ByReferenceValuesAreWrittenAsTheirValue) {
  LONG value = 4711;
  VARIANT ref;
  VariantInit(&ref);
  ref.vt = VT_I4 | VT_BYREF;
  // Points to a local variable that the VARIANT does not own, so there is nothing to clear
  // afterwards.
  ref.plVal = &value;
  FsSecClMem s;
  s << ref;
  s.flush();
  // The type is written as 3, VT_I4 without the VT_BYREF flag, since an address would mean nothing
  // to a later reader.
  EXPECT_EQ(contentOf(s.stream()), "3 4711 ");
}

TEST(FsSecClVariant, HostileArrayHeadersAreFormatErrors) {
  struct Case {
    const char* name;
    std::string text;
    LONG error;
  };
  // The first number is VT_ARRAY (8192) plus the element type: 8195 for VT_I4, 8204 for
  // VT_VARIANT, 8205 for type 13. In the second case 65536 * 65536 is 2^32, which is 0 in 32 bits,
  // so a check on a 32-bit product would let it pass.
  const std::array<Case, 4> cases{{
      {"dimensions beyond the section", "8195 4000000000 3 ", FS_SEC_FORMAT},
      {"elements beyond the section", "8195 2 3 0 65536 0 65536 4 1 2 3 ", FS_SEC_FORMAT},
      {"too deeply nested", "", FS_SEC_FORMAT},
      {"unknown element type is skipped", "8205 1 13 0 4 8 ", FS_SEC_OK},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = c.text;
    if (text.empty()) {
      // The empty text stands for this generated input: 40 arrays, each with one VARIANT element
      // that is the next array. The reader has to stop at a depth limit.
      for (int i = 0; i < 40; ++i) text += "8204 1 12 0 1 24 ";
    }
    CComPtr<IStream> stream = streamWith(text);
    FsSecCl s(stream);
    VARIANT v;
    VariantInit(&v);
    s >> v;
    EXPECT_EQ(s.getError(), c.error);
    if (c.error != FS_SEC_OK) {
      // After a format error the target is empty and not a half-built array, so the VariantClear
      // below has nothing partial to release.
      EXPECT_EQ(v.vt, VT_EMPTY);
    }
    VariantClear(&v);
  }
}

TEST(FsSecClVariant, UnacceptedArraysAreConsumedAndLeaveEmpty) {
  // A CLSID array is written but not created on reading; the value after it still reads.
  FsSecClMem s;
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_ARRAY | VT_CLSID;
  v.parray = makeArray(VT_CLSID, {{2, 0}}, [](void* d, LONG i) { static_cast<GUID*>(d)[i] = kGuid; });
  s << v << LONG{-9};
  // The section already holds the written bytes, so the source array can go before reading starts.
  VariantClear(&v);
  s.seek(0, 0);
  VARIANT r;
  VariantInit(&r);
  LONG tail = 0;
  s >> r >> tail;
  EXPECT_EQ(s.getError(), FS_SEC_OK);
  // The skipped array leaves no value and no error, and the -9 behind it proves that its elements
  // were read past completely.
  EXPECT_EQ(r.vt, VT_EMPTY);
  EXPECT_EQ(tail, -9);
}
