/*
 * Pins the byte form in which a VARIANT enters a hash: a four-byte type word, low byte first, then
 * the value. Most tests build a variant, turn it into that form and compare it as hex text,
 * covering scalars, strings, references and arrays. The last test ties the form to the digest
 * itself, so a change to these bytes also changes digests computed from them.
 */
#include "bo/boframe/var_digest.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "platform/bstr.h"
#include "platform/safearray.h"

namespace {

std::string hex(const std::vector<BYTE>& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (BYTE c : bytes) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string digestForm(const VARIANT& v) {
  std::vector<BYTE> bytes;
  appendVariantDigestForm(bytes, v);
  return hex(bytes);
}


TEST(VarDigestTest, ScalarsByType) {
  struct Case {
    const char* name;
    VARTYPE vt;
    LONGLONG raw;  // the value's bytes
    const char* form;
  };
  // One-byte values are widened to four bytes, I1 by sign and UI1 with zeros, while two-byte
  // values stay two bytes long. I8 leaves just its type word, so two different I8 values have the
  // same form.
  const std::array<Case, 12> cases{{
      {"I1 sign-extended", VT_I1, 0xFF, "10 00 00 00 FF FF FF FF"},
      {"UI1 zero-extended", VT_UI1, 0xFF, "11 00 00 00 FF 00 00 00"},
      {"I2", VT_I2, 0x1234, "02 00 00 00 34 12"},
      {"BOOL", VT_BOOL, 0xFFFF, "0B 00 00 00 FF FF"},
      {"UI2", VT_UI2, 0x8001, "12 00 00 00 01 80"},
      {"I4", VT_I4, 0x01020304, "03 00 00 00 04 03 02 01"},
      {"ERROR", VT_ERROR, 0x80004005, "0A 00 00 00 05 40 00 80"},
      {"UINT", VT_UINT, 7, "17 00 00 00 07 00 00 00"},
      {"R8", VT_R8, 0x3FF0000000000000, "05 00 00 00 00 00 00 00 00 00 F0 3F"},
      {"CY", VT_CY, 0x0102030405060708, "06 00 00 00 08 07 06 05 04 03 02 01"},
      {"EMPTY", VT_EMPTY, 0, "00 00 00 00"},
      {"I8 adds nothing", VT_I8, 5, "14 00 00 00"},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VARIANT v;
    VariantInit(&v);
    v.vt = c.vt;
    // The union members share their storage, so on a little-endian host the low bytes of raw
    // become the value of the narrower types.
    v.llVal = c.raw;
    EXPECT_EQ(digestForm(v), c.form);
  }
}

TEST(VarDigestTest, StringIsItsCodeUnitsOnly) {
  OwnedVariant v;
  v.v.vt = VT_BSTR;
  v.v.bstrVal = SysAllocString(u"A\u00e9");
  // Two UTF-16 code units, with neither a length before them nor a terminator after them.
  EXPECT_EQ(digestForm(v.v), "08 00 00 00 41 00 E9 00");
}

TEST(VarDigestTest, ByReferenceValueCountsAsThePlainValue) {
  SHORT value = 0x1234;
  VARIANT v;
  VariantInit(&v);
  // The reference flag must not reach the type word: 02 00 is expected, not 02 40.
  v.vt = VT_I2 | VT_BYREF;
  v.piVal = &value;
  EXPECT_EQ(digestForm(v), "02 00 00 00 34 12");
  CHAR c = -1;
  v.vt = VT_I1 | VT_BYREF;
  v.pcVal = &c;
  EXPECT_EQ(digestForm(v), "10 00 00 00 FF FF FF FF");
}

TEST(VarDigestTest, ArrayGivesShapeThenElements) {
  SAFEARRAYBOUND bounds{3, 1};  // three elements from index 1
  OwnedVariant v;
  v.v.vt = VT_ARRAY | VT_I1;
  v.v.parray = SafeArrayCreate(VT_I1, 1, &bounds);
  ASSERT_NE(v.v.parray, nullptr);
  for (LONG i = 1; i <= 3; ++i) {
    // Stores -1, -2 and -3, that is FF, FE and FD. As array elements they are padded with zeros,
    // unlike a single I1.
    CHAR value = static_cast<CHAR>(-i);
    ASSERT_EQ(SafeArrayPutElement(v.v.parray, &i, &value), S_OK);
  }
  // type, dims, element type, bounds 1..3, element size 1, each element zero-extended.
  EXPECT_EQ(digestForm(v.v),
            "10 20 00 00 01 00 00 00 10 00 01 00 00 00 03 00 00 00 01 00 00 00 FF 00 00 00 FE 00 00 00 FD 00 00 00");
  // By reference the same array gives the same form with the same type word.
  VARIANT ref;
  // A plain VARIANT that only points at the array; v remains its owner and frees it.
  VariantInit(&ref);
  ref.vt = VT_ARRAY | VT_I1 | VT_BYREF;
  ref.pparray = &v.v.parray;
  EXPECT_EQ(digestForm(ref), digestForm(v.v));
}

TEST(VarDigestTest, ArrayOfVariantsNestsTheirForms) {
  SAFEARRAYBOUND bounds{2, 0};
  OwnedVariant v;
  v.v.vt = VT_ARRAY | VT_VARIANT;
  v.v.parray = SafeArrayCreate(VT_VARIANT, 1, &bounds);
  ASSERT_NE(v.v.parray, nullptr);
  // SafeArrayPutElement copies the variant, so first and second still own and free their own
  // content.
  OwnedVariant first;
  first.v.vt = VT_I1;
  first.v.cVal = -1;
  OwnedVariant second;
  second.v.vt = VT_BSTR;
  second.v.bstrVal = SysAllocString(u"x");
  LONG i = 0;
  ASSERT_EQ(SafeArrayPutElement(v.v.parray, &i, &first.v), S_OK);
  i = 1;
  ASSERT_EQ(SafeArrayPutElement(v.v.parray, &i, &second.v), S_OK);
  // After the shape, with bounds 0 to 1 and element size 0x18 (24 bytes, a VARIANT on 64-bit),
  // each element brings its own type word. The nested I1 is sign-extended like a single value.
  EXPECT_EQ(digestForm(v.v),
            "0C 20 00 00 01 00 00 00 0C 00 00 00 00 00 01 00 00 00 18 00 00 00 "
            "10 00 00 00 FF FF FF FF 08 00 00 00 78 00");
}

TEST(VarDigestTest, DigestOfTheFormIsStable) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = 1;
  CCoBufferedHash a;
  addVariantToDigest(a, v);
  CCoBufferedHash b;
  std::vector<BYTE> bytes;
  appendVariantDigestForm(bytes, v);
  // Hashing the finished form in one piece must match what addVariantToDigest feeds in.
  b.addData(bytes.data(), static_cast<DWORD>(bytes.size()));
  GUID ga{};
  GUID gb{};
  ASSERT_TRUE(a.getHashAsGUID(&ga));
  ASSERT_TRUE(b.getHashAsGUID(&gb));
  EXPECT_EQ(ga, gb);
}

}  // namespace
