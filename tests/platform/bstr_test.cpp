/*
 * Checks the BSTR allocation functions and their two owning wrappers, CComBSTR and _bstr_t. The
 * Bstr tests look at raw memory: a byte count in front of the text, the text itself and a
 * terminator that the count leaves out. The wrapper tests compare string pointers to tell sharing,
 * copying and handing over apart. Strings that a test holds as a plain BSTR are its own to free
 * with SysFreeString, unless a wrapper has taken them over.
 */
#include <array>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform/bstr.h"
#include "platform/combstr.h"
#include "platform/com_error.h"

namespace {

// Takes the length from the caller, because a BSTR may contain zeros and a search for the
// terminator would stop at the first one.
std::u16string text(const OLECHAR* s, UINT n) { return std::u16string(s, n); }

// Reads the byte count straight from the four bytes before the text, so that the length functions
// are checked against memory and not only against each other.
DWORD prefixOf(BSTR b) {
  DWORD count;
  std::memcpy(&count, reinterpret_cast<const char*>(b) - 4, sizeof(count));
  return count;
}

TEST(Bstr, AllocationKeepsLengthPrefixAndTerminator) {
  struct Case {
    const char* name;
    // Captureless lambdas convert to this plain function pointer, so each case allocates its
    // string only when the loop calls it.
    BSTR (*make)();
    UINT chars;
    UINT bytes;
    std::u16string content;
  };
  // Lengths are given in UTF-16 units and in bytes. In the last case the bytes 0x61 0x62 and 0x00
  // 0x63 pair up in little-endian order as 0x6261 and 0x6300, giving two units from four bytes.
  const std::array<Case, 6> cases = {{
      {"string", [] { return SysAllocString(u"abc"); }, 3, 6, u"abc"},
      {"empty string", [] { return SysAllocString(u""); }, 0, 0, u""},
      {"prefix of longer text", [] { return SysAllocStringLen(u"abcdef", 4); }, 4, 8, u"abcd"},
      {"embedded zero", [] { return SysAllocStringLen(u"a\0b", 3); }, 3, 6, std::u16string(u"a\0b", 3)},
      {"uninitialised is zeroed", [] { return SysAllocStringLen(nullptr, 2); }, 2, 4, std::u16string(2, u'\0')},
      {"bytes pair into units", [] { return SysAllocStringByteLen("ab\0c", 4); }, 2, 4, std::u16string{u'\u6261', u'\u6300'}},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BSTR b = c.make();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(SysStringLen(b), c.chars);
    EXPECT_EQ(SysStringByteLen(b), c.bytes);
    EXPECT_EQ(prefixOf(b), c.bytes);
    EXPECT_EQ(text(b, SysStringLen(b)), c.content);
    EXPECT_EQ(b[c.chars], u'\0');
    // The text, not the prefix, is aligned to eight bytes.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b) % 8, 0u);
    SysFreeString(b);
  }
}

TEST(Bstr, OddByteLengthSurvivesAndIsTerminatedByTwoZeroBytes) {
  BSTR b = SysAllocStringByteLen("abcde", 5);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(SysStringByteLen(b), 5u);
  // The length in characters is rounded down, 5 / 2 = 2, so the last byte shows only in the byte
  // length. The terminator follows at bytes 5 and 6, directly behind the data and not at an even
  // address.
  EXPECT_EQ(SysStringLen(b), 2u);
  const auto* bytes = reinterpret_cast<const unsigned char*>(b);
  EXPECT_EQ(std::memcmp(bytes, "abcde", 5), 0);
  EXPECT_EQ(bytes[5], 0);
  EXPECT_EQ(bytes[6], 0);
  SysFreeString(b);

  BSTR zeros = SysAllocStringByteLen(nullptr, 3);
  ASSERT_NE(zeros, nullptr);
  EXPECT_EQ(SysStringByteLen(zeros), 3u);
  // Compares the three data bytes and both terminator bytes in one go.
  EXPECT_EQ(std::memcmp(zeros, "\0\0\0\0\0", 5), 0);
  SysFreeString(zeros);
}

TEST(Bstr, NullIsEmptyAndNullInputGivesNull) {
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysStringByteLen(nullptr), 0u);
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  SysFreeString(nullptr);
  // Lengths beyond what the 32-bit byte prefix can hold fail without allocating.
  EXPECT_EQ(SysAllocStringLen(nullptr, 0x80000000u), nullptr);
}

TEST(Bstr, ReallocationMayReadFromTheOldString) {
  BSTR b = SysAllocString(u"hello world");
  // The source points into the string being replaced, six units in, past "hello ". The new string
  // has to be filled before the old one is freed, or "world" would be read from freed memory.
  ASSERT_TRUE(SysReAllocString(&b, b + 6));
  EXPECT_EQ(text(b, SysStringLen(b)), u"world");
  ASSERT_TRUE(SysReAllocStringLen(&b, b, 3));
  EXPECT_EQ(text(b, SysStringLen(b)), u"wor");
  // A null source gives an empty string here and not a null one, unlike SysAllocString(nullptr).
  ASSERT_TRUE(SysReAllocString(&b, nullptr));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(SysStringLen(b), 0u);
  SysFreeString(b);

  BSTR fresh = nullptr;
  ASSERT_TRUE(SysReAllocStringLen(&fresh, u"xy", 2));
  EXPECT_EQ(text(fresh, SysStringLen(fresh)), u"xy");
  SysFreeString(fresh);
  EXPECT_FALSE(SysReAllocString(nullptr, u"x"));
}

TEST(ComBstr, ConvertsAnsiTextFromWindows1252) {
  // The byte 0x80 becomes U+20AC, so conversion goes through the code page; merely widening the
  // bytes would give U+0080. Empty text makes a real string of length 0, while a null pointer
  // makes none.
  CComBSTR b("A\xE4\x80");  // A, a umlaut, euro sign
  EXPECT_EQ(std::u16string(b.m_str, b.Length()), u"A\u00E4\u20AC");
  CComBSTR empty("");
  ASSERT_NE(empty.m_str, nullptr);
  EXPECT_EQ(empty.Length(), 0u);
  CComBSTR none(static_cast<LPCSTR>(nullptr));
  EXPECT_EQ(none.m_str, nullptr);
}

TEST(ComBstr, CopiesOwnTheirStrings) {
  CComBSTR a(u"text");
  CComBSTR b(a);
  EXPECT_NE(a.m_str, b.m_str);
  EXPECT_TRUE(a == b);
  BSTR c = a.Copy();
  EXPECT_NE(c, a.m_str);
  EXPECT_EQ(std::u16string(c), u"text");
  SysFreeString(c);

  BSTR out = nullptr;
  EXPECT_EQ(a.CopyTo(&out), S_OK);
  EXPECT_EQ(std::u16string(out), u"text");
  SysFreeString(out);
  EXPECT_EQ(a.CopyTo(nullptr), E_POINTER);

  // Moving passes the string on and leaves the source null, so only one of the two frees it.
  CComBSTR moved(std::move(b));
  EXPECT_EQ(b.m_str, nullptr);
  EXPECT_EQ(moved.Length(), 4u);
}

TEST(ComBstr, AttachDetachAndOutParameter) {
  CComBSTR b(u"old");
  b.Attach(SysAllocString(u"new"));  // frees "old"
  EXPECT_EQ(std::u16string(b.m_str), u"new");
  // After Detach the wrapper no longer owns the string, which is why raw is freed by hand.
  BSTR raw = b.Detach();
  EXPECT_EQ(b.m_str, nullptr);
  EXPECT_TRUE(!b);
  SysFreeString(raw);

  CComBSTR out;
  // The address of the wrapper is the address of its BSTR, so a function with an out parameter can
  // fill it directly. The wrapper then owns the result, and Empty frees it.
  BSTR* slot = &out;
  *slot = SysAllocString(u"filled");
  EXPECT_EQ(out.Length(), 6u);
  out.Empty();
  EXPECT_EQ(out.m_str, nullptr);
}

TEST(ComBstr, AppendVariants) {
  CComBSTR b;
  EXPECT_EQ(b.Append(u"ab"), S_OK);
  EXPECT_EQ(b.Append("c\xE9"), S_OK);
  EXPECT_EQ(b.Append(u'!'), S_OK);
  EXPECT_EQ(b.Append('?'), S_OK);
  // The count limits what is appended: two of the three characters, "xy".
  EXPECT_EQ(b.Append(u"xyz", 2), S_OK);
  EXPECT_EQ(b.Append(CComBSTR(u"1")), S_OK);
  b += u"2";
  b += "3";
  EXPECT_EQ(std::u16string(b.m_str, b.Length()), u"abc\u00E9!?xy123");

  // Byte strings are joined by byte length. Counted in characters, "abc" would be one unit and
  // lose its "c"; here 3 + 2 bytes give 5. The comparison of six bytes takes in the first
  // terminator byte.
  BSTR odd = SysAllocStringByteLen("abc", 3);
  CComBSTR bytes;
  EXPECT_EQ(bytes.AppendBSTR(odd), S_OK);
  EXPECT_EQ(bytes.ByteLength(), 3u);
  EXPECT_EQ(bytes.AppendBytes("de", 2), S_OK);
  EXPECT_EQ(bytes.ByteLength(), 5u);
  EXPECT_EQ(std::memcmp(bytes.m_str, "abcde", 6), 0);
  SysFreeString(odd);
}

TEST(ComBstr, ComparisonTreatsNullAsEmptyOnlyBetweenWrappers) {
  CComBSTR null;
  CComBSTR empty(u"");
  EXPECT_TRUE(null == empty);
  EXPECT_TRUE(null == nullptr);
  EXPECT_FALSE(empty == nullptr);
  EXPECT_FALSE(empty == static_cast<LPCOLESTR>(nullptr));
  EXPECT_TRUE(empty == u"");
  EXPECT_TRUE(CComBSTR(u"abc") == u"abc");
  EXPECT_FALSE(CComBSTR(u"abc") == u"abd");
  EXPECT_TRUE(CComBSTR(u"ab") < CComBSTR(u"abc"));
  // The code units decide, 0x42 for B against 0x61 for a; a dictionary order would put a first.
  EXPECT_TRUE(CComBSTR(u"B") < CComBSTR(u"a"));  // ordinal, not collation
}

TEST(ComBstr, GuidTextIsBracedUpperCase) {
  constexpr GUID g = platform::makeGuid("549aee00-f953-11d2-b193-00105a2dc995");
  CComBSTR b(g);
  EXPECT_EQ(std::u16string(b.m_str), u"{549AEE00-F953-11D2-B193-00105A2DC995}");
}

TEST(BstrT, CopiesShareOneString) {
  _bstr_t a(u"shared");
  _bstr_t b = a;
  EXPECT_EQ(static_cast<const OLECHAR*>(a), static_cast<const OLECHAR*>(b));
  // Appending gives a its own new string. The one it shared with b must stay as it was, because b
  // still points to it.
  a += _bstr_t(u"!");
  EXPECT_EQ(std::u16string(static_cast<const OLECHAR*>(a)), u"shared!");
  EXPECT_EQ(std::u16string(static_cast<const OLECHAR*>(b)), u"shared");
  EXPECT_EQ(b.length(), 6u);
}

TEST(BstrT, AnsiViewIsConvertedOnceAndCached) {
  _bstr_t s(u"Gr\u00FC\u00DFe \u20AC");
  const char* first = s;
  const char* again = s;
  EXPECT_EQ(first, again);
  // The literal is split after \xDF because a hex escape takes in all hex digits that follow, and
  // the e would become part of it.
  EXPECT_STREQ(first, "Gr\xFC\xDF" "e \x80");

  _bstr_t fromAnsi("caf\xE9");
  EXPECT_EQ(std::u16string(static_cast<const OLECHAR*>(fromAnsi)), u"caf\u00E9");

  _bstr_t null;
  EXPECT_EQ(static_cast<const char*>(null), nullptr);
  EXPECT_EQ(static_cast<const OLECHAR*>(null), nullptr);
  EXPECT_TRUE(!null);
  EXPECT_STREQ(static_cast<const char*>(_bstr_t(u"")), "");
}

TEST(BstrT, ConcatenationAndComparison) {
  _bstr_t joined = "a" + _bstr_t(u"b") + _bstr_t("c");
  joined = u"<" + joined;
  EXPECT_EQ(std::u16string(static_cast<const OLECHAR*>(joined)), u"<abc");
  EXPECT_TRUE(_bstr_t() == _bstr_t(u""));
  EXPECT_TRUE(_bstr_t(u"abc") == _bstr_t("abc"));
  EXPECT_TRUE(_bstr_t(u"abc") != _bstr_t(u"abd"));
  EXPECT_TRUE(_bstr_t(u"ab") < _bstr_t(u"abc"));
  EXPECT_TRUE(_bstr_t(u"b") > _bstr_t(u"abc"));
}

TEST(BstrT, OwnershipTransfers) {
  BSTR raw = SysAllocString(u"owned");
  // With false the wrapper takes over raw itself and will free it; with true, below, it makes its
  // own copy and raw stays with its owner.
  _bstr_t taken(raw, false);
  EXPECT_EQ(static_cast<OLECHAR*>(taken), raw);
  _bstr_t copied(raw, true);
  EXPECT_NE(static_cast<OLECHAR*>(copied), raw);

  BSTR c = taken.copy();
  EXPECT_NE(c, raw);
  SysFreeString(c);
  // copy(false) returns the wrapper's own pointer without making a copy, so the result must not be
  // freed here.
  EXPECT_EQ(taken.copy(false), raw);

  // Sole owner: Detach hands over the very string.
  BSTR detached = taken.Detach();
  EXPECT_EQ(detached, raw);
  EXPECT_TRUE(!taken);
  SysFreeString(detached);

  // Shared: the other copy keeps its string, the caller gets its own.
  _bstr_t other = copied;
  BSTR mine = copied.Detach();
  EXPECT_NE(mine, static_cast<OLECHAR*>(other));
  EXPECT_EQ(std::u16string(mine), u"owned");
  EXPECT_EQ(std::u16string(static_cast<const OLECHAR*>(other)), u"owned");
  SysFreeString(mine);

  _bstr_t filled(u"old");
  *filled.GetAddress() = SysAllocString(u"new");
  EXPECT_EQ(std::u16string(static_cast<const OLECHAR*>(filled)), u"new");
  filled.Attach(SysAllocString(u"attached"));
  EXPECT_EQ(filled.length(), 8u);
  filled.Assign(other.GetBSTR());
  // Assign makes a copy, so filled and other hold equal texts in separate strings and each can
  // free its own.
  EXPECT_NE(filled.GetBSTR(), other.GetBSTR());
  EXPECT_TRUE(filled == other);
}

}  // namespace
