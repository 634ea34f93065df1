/*
 * Checks VariantChangeTypeEx and VariantChangeType, mostly through tables. A row gives a source
 * value, a target type, the expected HRESULT and the expected result as plain data; run() turns
 * the source into a real VARIANT with make(), converts it into an empty destination and compares
 * with expectValue(), or requires the destination to be still empty after a failure. The last
 * three tests call the conversion directly, because they need one variant as both source and
 * destination, references or interface pointers, which the tables cannot describe.
 */
#include <array>
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "counted_object.h"
#include "platform/variant.h"

namespace {

using oleauto_test::CountedObject;

// A value description that tables can hold; strings are allocated when made.
struct Val {
  // The type decides which of the members below counts; the others keep their defaults. A Val
  // written as {} has type 0, VT_EMPTY, and fills the unused result of failing rows.
  VARTYPE vt;
  long long i = 0;  // integers (UI8 as its bit pattern), BOOL, CY scaled by 10000
  double r = 0;     // R4, R8, DATE
  const char16_t* s = nullptr;
};

Val I1(int v) { return {VT_I1, v}; }
Val UI1(int v) { return {VT_UI1, v}; }
Val I2(int v) { return {VT_I2, v}; }
Val UI2(int v) { return {VT_UI2, v}; }
Val I4(long long v) { return {VT_I4, v}; }
Val UI4(long long v) { return {VT_UI4, v}; }
Val I8(long long v) { return {VT_I8, v}; }
// The cast keeps the bits: ~0ull is stored as -1, and make() and expectValue() cast it back to the
// same unsigned value.
Val UI8(unsigned long long v) { return {VT_UI8, static_cast<long long>(v)}; }
// A VARIANT_BOOL is true as -1, all bits set, not as 1.
Val Bool(bool v) { return {VT_BOOL, v ? -1 : 0}; }
// Takes the scaled integer, so Cy(12346) stands for 1.2346.
Val Cy(long long scaled) { return {VT_CY, scaled}; }
Val R4(double v) { return {VT_R4, 0, v}; }
Val R8(double v) { return {VT_R8, 0, v}; }
Val Date(double v) { return {VT_DATE, 0, v}; }
Val Str(const char16_t* s) { return {VT_BSTR, 0, 0, s}; }
// For types that need no value, such as VT_EMPTY and VT_NULL, and for type numbers that the
// conversion has to reject.
Val Of(VARTYPE vt) { return {vt}; }

// The caller owns the result and must clear it, since a VT_BSTR holds a newly allocated string.
VARIANT make(const Val& v) {
  VARIANT out;
  VariantInit(&out);
  out.vt = v.vt;
  // Zeroes the 8-byte value first, so narrow types leave no stale bytes beside them and types that
  // fall to the default case still have a defined value.
  out.llVal = 0;
  switch (v.vt) {
    case VT_I1: out.cVal = static_cast<CHAR>(v.i); break;
    case VT_UI1: out.bVal = static_cast<BYTE>(v.i); break;
    case VT_I2: out.iVal = static_cast<SHORT>(v.i); break;
    case VT_UI2: out.uiVal = static_cast<USHORT>(v.i); break;
    case VT_I4: out.lVal = static_cast<LONG>(v.i); break;
    case VT_UI4: out.ulVal = static_cast<ULONG>(v.i); break;
    case VT_I8: out.llVal = v.i; break;
    case VT_UI8: out.ullVal = static_cast<ULONGLONG>(v.i); break;
    case VT_BOOL: out.boolVal = static_cast<VARIANT_BOOL>(v.i); break;
    case VT_CY: out.cyVal.int64 = v.i; break;
    // The code is fixed, because the tables only use an error value as a source that must be
    // refused.
    case VT_ERROR: out.scode = DISP_E_PARAMNOTFOUND; break;
    case VT_R4: out.fltVal = static_cast<float>(v.r); break;
    case VT_R8: out.dblVal = v.r; break;
    case VT_DATE: out.date = v.r; break;
    case VT_BSTR: out.bstrVal = SysAllocString(v.s); break;
    default: break;
  }
  return out;
}

// A wrong type returns from this function at once, so no union member is read under the wrong tag.
// The calling test carries on.
void expectValue(const VARIANT& got, const Val& want) {
  ASSERT_EQ(got.vt, want.vt);
  switch (want.vt) {
    // Plain char may be unsigned on some platforms; the cast makes -128 compare as -128 and not as
    // 128.
    case VT_I1: EXPECT_EQ(static_cast<signed char>(got.cVal), want.i); break;
    case VT_UI1: EXPECT_EQ(got.bVal, want.i); break;
    case VT_I2: EXPECT_EQ(got.iVal, want.i); break;
    case VT_UI2: EXPECT_EQ(got.uiVal, want.i); break;
    case VT_I4: EXPECT_EQ(got.lVal, want.i); break;
    case VT_UI4: EXPECT_EQ(got.ulVal, want.i); break;
    case VT_INT: EXPECT_EQ(got.intVal, want.i); break;
    case VT_I8: EXPECT_EQ(got.llVal, want.i); break;
    case VT_UI8: EXPECT_EQ(got.ullVal, static_cast<ULONGLONG>(want.i)); break;
    case VT_BOOL: EXPECT_EQ(got.boolVal, want.i); break;
    case VT_CY: EXPECT_EQ(got.cyVal.int64, want.i); break;
    // The expected value is kept as a double, so it has to be narrowed the same way: 0.1 as a
    // double differs from 0.1f.
    case VT_R4: EXPECT_EQ(got.fltVal, static_cast<float>(want.r)); break;
    case VT_R8: EXPECT_EQ(got.dblVal, want.r); break;
    case VT_DATE: EXPECT_EQ(got.date, want.r); break;
    // Compares by the stored length and not up to the first null, so surplus characters behind a
    // terminator would show up.
    case VT_BSTR: EXPECT_EQ(std::u16string(got.bstrVal, SysStringLen(got.bstrVal)), std::u16string(want.s)); break;
    default: break;
  }
}

// Rows list the members in this order. flags comes last with a default, so only a row that needs a
// flag mentions it.
struct Case {
  const char* name;
  Val from;
  VARTYPE to;
  HRESULT hr;
  Val want;  // used when hr is S_OK
  USHORT flags = 0;
};

// Runs one row. The locale is a fixed argument, so separators in text do not depend on the
// machine's settings. Both variants are cleared at the end, which frees any strings.
void run(const Case& c) {
  SCOPED_TRACE(c.name);
  VARIANT src = make(c.from);
  VARIANT dest;
  VariantInit(&dest);
  EXPECT_EQ(VariantChangeTypeEx(&dest, &src, 1033, c.flags, c.to), c.hr);
  if (c.hr == S_OK) {
    expectValue(dest, c.want);
  } else {
    // A failed conversion must not leave a half-written result: dest began empty and has to stay
    // so.
    EXPECT_EQ(dest.vt, VT_EMPTY);
  }
  VariantClear(&dest);
  VariantClear(&src);
}

// NaN compares false with every bound, so a check for "below the minimum or above the maximum"
// alone would let it through; the table expects an overflow.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Values sit on or just past a limit: -128 fits I1 and -129 does not, and 0xFFFFFFFF (4294967295)
// fits I8 but not I4. A negative source overflows an unsigned target instead of wrapping round.
TEST(VariantChange, IntegersCheckTheirRange) {
  const std::array<Case, 12> cases = {{
      {"I4 to I2 overflow", I4(70000), VT_I2, DISP_E_OVERFLOW, {}},
      {"I4 to I2 lowest", I4(-32768), VT_I2, S_OK, I2(-32768)},
      {"I4 -1 to UI4", I4(-1), VT_UI4, DISP_E_OVERFLOW, {}},
      {"UI4 max to I4", UI4(0xFFFFFFFF), VT_I4, DISP_E_OVERFLOW, {}},
      {"UI4 max to I8", UI4(0xFFFFFFFF), VT_I8, S_OK, I8(0xFFFFFFFF)},
      {"I2 -129 to I1", I2(-129), VT_I1, DISP_E_OVERFLOW, {}},
      {"I2 -128 to I1", I2(-128), VT_I1, S_OK, I1(-128)},
      {"UI1 255 to I1", UI1(255), VT_I1, DISP_E_OVERFLOW, {}},
      {"I8 to UI8 negative", I8(-1), VT_UI8, DISP_E_OVERFLOW, {}},
      {"UI8 max to I8", UI8(~0ull), VT_I8, DISP_E_OVERFLOW, {}},
      {"UI2 to INT", UI2(65535), VT_INT, S_OK, {VT_INT, 65535}},
      {"empty to I4", Of(VT_EMPTY), VT_I4, S_OK, I4(0)},
  }};
  for (const Case& c : cases) run(c);
}

TEST(VariantChange, RealsRoundHalfToEven) {
  const std::array<Case, 12> cases = {{
      {"2.5 to I4", R8(2.5), VT_I4, S_OK, I4(2)},
      {"3.5 to I4", R8(3.5), VT_I4, S_OK, I4(4)},
      {"-2.5 to I4", R8(-2.5), VT_I4, S_OK, I4(-2)},
      {"-3.5 to I4", R8(-3.5), VT_I4, S_OK, I4(-4)},
      {"2.4999 to I4", R8(2.4999), VT_I4, S_OK, I4(2)},
      {"2.5001 to I4", R8(2.5001), VT_I4, S_OK, I4(3)},
      {"-0.5 to UI1 rounds to 0", R8(-0.5), VT_UI1, S_OK, UI1(0)},
      {"-0.6 to UI1", R8(-0.6), VT_UI1, DISP_E_OVERFLOW, {}},
      {"32767.5 rounds out of I2", R8(32767.5), VT_I2, DISP_E_OVERFLOW, {}},
      {"NaN to I4", R8(kNaN), VT_I4, DISP_E_OVERFLOW, {}},
      {"R8 beyond R4", R8(1e300), VT_R4, DISP_E_OVERFLOW, {}},
      {"date 2.5 to I4", Date(2.5), VT_I4, S_OK, I4(2)},
  }};
  for (const Case& c : cases) run(c);
}

// Text that is no number is a type mismatch; a number too large for the target is an overflow.
// Commas are dropped wherever they stand, so "1,5" reads as 15. The I8 and UI8 limits must come
// out exactly, which a detour through double would spoil: 9223372036854775807 would round up to
// 9223372036854775808.
TEST(VariantChange, TextParsesAsEnglishNumbers) {
  const std::array<Case, 16> cases = {{
      {"1.5 to R8", Str(u"1.5"), VT_R8, S_OK, R8(1.5)},
      {"blanks and sign", Str(u"  -12 "), VT_I4, S_OK, I4(-12)},
      {"plus sign", Str(u"+7"), VT_I2, S_OK, I2(7)},
      {"thousands separators", Str(u"1,000"), VT_I4, S_OK, I4(1000)},
      {"exponent", Str(u"1e3"), VT_I2, S_OK, I2(1000)},
      {"fraction only", Str(u".25"), VT_R4, S_OK, R4(0.25)},
      {"2.5 rounds to even", Str(u"2.5"), VT_I4, S_OK, I4(2)},
      {"0.5 rounds to 0", Str(u"0.5"), VT_I4, S_OK, I4(0)},
      {"I8 max exactly", Str(u"9223372036854775807"), VT_I8, S_OK, I8(std::numeric_limits<long long>::max())},
      {"UI8 max exactly", Str(u"18446744073709551615"), VT_UI8, S_OK, UI8(~0ull)},
      {"beyond I8", Str(u"9223372036854775808"), VT_I8, DISP_E_OVERFLOW, {}},
      {"garbage", Str(u"abc"), VT_I4, DISP_E_TYPEMISMATCH, {}},
      {"trailing garbage", Str(u"12x"), VT_R8, DISP_E_TYPEMISMATCH, {}},
      {"empty text", Str(u""), VT_I4, DISP_E_TYPEMISMATCH, {}},
      {"comma as decimal point is grouping", Str(u"1,5"), VT_R8, S_OK, R8(15)},
      {"huge exponent", Str(u"1e400"), VT_R8, DISP_E_OVERFLOW, {}},
  }};
  for (const Case& c : cases) run(c);
}

// True converts as the number -1. UI1 is the special case: it takes the low byte, 255, where an
// ordinary -1 would overflow. In the other direction anything but zero is true, and 0.4 is not
// rounded to 0 first.
TEST(VariantChange, BooleansAreMinusOneOrZero) {
  const std::array<Case, 13> cases = {{
      {"true to I4", Bool(true), VT_I4, S_OK, I4(-1)},
      {"true to UI1 keeps all bits", Bool(true), VT_UI1, S_OK, UI1(255)},
      {"true to R8", Bool(true), VT_R8, S_OK, R8(-1)},
      {"true to CY", Bool(true), VT_CY, S_OK, Cy(-10000)},
      {"I4 5 to BOOL", I4(5), VT_BOOL, S_OK, Bool(true)},
      {"R8 0.4 to BOOL", R8(0.4), VT_BOOL, S_OK, Bool(true)},
      {"R8 0 to BOOL", R8(0), VT_BOOL, S_OK, Bool(false)},
      {"True text", Str(u"True"), VT_BOOL, S_OK, Bool(true)},
      {"false text any case", Str(u" fALSE "), VT_BOOL, S_OK, Bool(false)},
      {"numeric text", Str(u"2"), VT_BOOL, S_OK, Bool(true)},
      {"other word", Str(u"yes"), VT_BOOL, DISP_E_TYPEMISMATCH, {}},
      {"to text numeric by default", Bool(true), VT_BSTR, S_OK, Str(u"-1")},
      {"to text as word", Bool(false), VT_BSTR, S_OK, Str(u"False"), VARIANT_ALPHABOOL},
  }};
  for (const Case& c : cases) run(c);
}

// 1.23456 scales to 12345.6 and rounds to 12346. The text rows are exact ties, 12344.5 to 12344
// and 12345.5 to 12346, which hold only if the decimal digits are used and not a nearby double.
// 922337203685478 times 10000 exceeds the 64-bit maximum.
TEST(VariantChange, CurrencyIsScaledByTenThousand) {
  const std::array<Case, 12> cases = {{
      {"R8 1.23456", R8(1.23456), VT_CY, S_OK, Cy(12346)},
      {"CY to R8", Cy(12346), VT_R8, S_OK, R8(1.2346)},
      {"CY 2.5 to I4", Cy(25000), VT_I4, S_OK, I4(2)},
      {"CY 3.5 to I4", Cy(35000), VT_I4, S_OK, I4(4)},
      {"CY -2.5 to I4", Cy(-25000), VT_I4, S_OK, I4(-2)},
      {"text half to even down", Str(u"1.23445"), VT_CY, S_OK, Cy(12344)},
      {"text half to even up", Str(u"1.23455"), VT_CY, S_OK, Cy(12346)},
      {"I4 to CY", I4(-7), VT_CY, S_OK, Cy(-70000)},
      {"I8 beyond CY", I8(922337203685478), VT_CY, DISP_E_OVERFLOW, {}},
      {"CY to text", Cy(12346), VT_BSTR, S_OK, Str(u"1.2346")},
      {"CY fraction to text", Cy(-5000), VT_BSTR, S_OK, Str(u"-0.5")},
      {"CY whole to text", Cy(20000), VT_BSTR, S_OK, Str(u"2")},
  }};
  for (const Case& c : cases) run(c);
}

// R8 shows up to 15 significant digits and R4 up to 7. The exponent form starts when the decimal
// exponent is below -4 or reaches that digit count: 0.0001 stays plain and 0.00001 becomes 1E-05,
// while 1e15 and the R4 value 1e7 switch and 1234567 does not. The sign of negative zero is
// dropped.
TEST(VariantChange, NumbersToTextUseTheShortestGeneralForm) {
  const std::array<Case, 16> cases = {{
      {"0.1", R8(0.1), VT_BSTR, S_OK, Str(u"0.1")},
      {"1e20", R8(1e20), VT_BSTR, S_OK, Str(u"1E+20")},
      {"1.5e-7", R8(1.5e-7), VT_BSTR, S_OK, Str(u"1.5E-07")},
      {"15 digits stay plain", R8(123456789012345.0), VT_BSTR, S_OK, Str(u"123456789012345")},
      {"1e15", R8(1e15), VT_BSTR, S_OK, Str(u"1E+15")},
      {"a third", R8(1.0 / 3.0), VT_BSTR, S_OK, Str(u"0.333333333333333")},
      {"0.0001", R8(0.0001), VT_BSTR, S_OK, Str(u"0.0001")},
      {"0.00001", R8(0.00001), VT_BSTR, S_OK, Str(u"1E-05")},
      {"negative", R8(-2.5), VT_BSTR, S_OK, Str(u"-2.5")},
      {"negative zero", R8(-0.0), VT_BSTR, S_OK, Str(u"0")},
      {"R4 0.1 has 7 digits", R4(0.1), VT_BSTR, S_OK, Str(u"0.1")},
      {"R4 1e7", R4(1e7), VT_BSTR, S_OK, Str(u"1E+07")},
      {"R4 1234567", R4(1234567), VT_BSTR, S_OK, Str(u"1234567")},
      {"I1", I1(-5), VT_BSTR, S_OK, Str(u"-5")},
      {"UI8 max", UI8(~0ull), VT_BSTR, S_OK, Str(u"18446744073709551615")},
      {"empty is empty text", Of(VT_EMPTY), VT_BSTR, S_OK, Str(u"")},
  }};
  for (const Case& c : cases) run(c);
}

// Tells two refusals apart: a known type with no conversion is a type mismatch, while a number
// that is no valid target or source type, VT_BYREF targets included, is a bad type. 3000000 fails
// for its size, as the last day a DATE can hold is 2958465.
TEST(VariantChange, TypesWithoutConversionAreRefused) {
  const std::array<Case, 12> cases = {{
      {"null to I4", Of(VT_NULL), VT_I4, DISP_E_TYPEMISMATCH, {}},
      {"null to text", Of(VT_NULL), VT_BSTR, DISP_E_TYPEMISMATCH, {}},
      {"null to null", Of(VT_NULL), VT_NULL, S_OK, Of(VT_NULL)},
      {"empty to null", Of(VT_EMPTY), VT_NULL, S_OK, Of(VT_NULL)},
      {"error to I4", Of(VT_ERROR), VT_I4, DISP_E_TYPEMISMATCH, {}},
      {"I4 to error", I4(1), VT_ERROR, DISP_E_TYPEMISMATCH, {}},
      {"date to text is left out", Date(1.0), VT_BSTR, DISP_E_TYPEMISMATCH, {}},
      {"I4 beyond dates", I4(3000000), VT_DATE, DISP_E_OVERFLOW, {}},
      {"I4 to date", I4(2), VT_DATE, S_OK, Date(2.0)},
      {"unknown target", I4(1), 15, DISP_E_BADVARTYPE, {}},
      {"unknown source", Of(15), VT_I4, DISP_E_BADVARTYPE, {}},
      {"reference target", I4(1), VT_I4 | VT_BYREF, DISP_E_BADVARTYPE, {}},
  }};
  for (const Case& c : cases) run(c);
}

TEST(VariantChange, InPlaceConversionReplacesTheValue) {
  VARIANT v = make(Str(u"  42 "));
  // Source and destination are the same variant, so the text must be parsed before its string is
  // freed and the number stored.
  ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_I4), S_OK);  // frees the string
  expectValue(v, I4(42));
  ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_BSTR), S_OK);
  expectValue(v, Str(u"42"));
  // A failure leaves the value as it was.
  VARIANT keep = make(Str(u"not a number"));
  EXPECT_EQ(VariantChangeType(&keep, &keep, 0, VT_R8), DISP_E_TYPEMISMATCH);
  expectValue(keep, Str(u"not a number"));
  // Same type: a copy.
  VARIANT copy;
  VariantInit(&copy);
  ASSERT_EQ(VariantChangeType(&copy, &keep, 0, VT_BSTR), S_OK);
  // Different pointers show that the string was duplicated; with a shared one, the two clears
  // below would free it twice.
  EXPECT_NE(copy.bstrVal, keep.bstrVal);
  VariantClear(&copy);
  VariantClear(&keep);
  VariantClear(&v);
}

// A VT_BYREF source points at the caller's variable, and the conversion uses the value found
// there.
TEST(VariantChange, ReferencesAreReadThrough) {
  LONG value = 1234;
  VARIANT ref;
  VariantInit(&ref);
  ref.vt = VT_I4 | VT_BYREF;
  ref.plVal = &value;
  // The destination starts with a string of its own, so the conversion meets a value that it has
  // to replace.
  VARIANT out = make(Str(u"replaced"));
  ASSERT_EQ(VariantChangeType(&out, &ref, 0, VT_BSTR), S_OK);
  expectValue(out, Str(u"1234"));
  // In place, the reference itself gives way to a plain R8 and value stays untouched. ref then
  // owns nothing, so it needs no clearing.
  ASSERT_EQ(VariantChangeType(&ref, &ref, 0, VT_R8), S_OK);
  expectValue(ref, R8(1234));
  EXPECT_EQ(value, 1234);
  VariantClear(&out);
}

TEST(VariantChange, InterfacesConvertOnlyBetweenThemselves) {
  CountedObject plain(false);
  CountedObject dispatch(true);
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_UNKNOWN;
  // Stored without AddRef, so v only borrows the object. Clearing v would release a reference it
  // never took, which is why only out is cleared.
  v.punkVal = &plain;
  VARIANT out;
  VariantInit(&out);
  EXPECT_EQ(VariantChangeType(&out, &v, 0, VT_BSTR), DISP_E_TYPEMISMATCH);
  // The target type is acceptable here, but the object does not offer the interface, hence a
  // different error. Neither failure may leave an extra reference behind.
  EXPECT_EQ(VariantChangeType(&out, &v, 0, VT_DISPATCH), E_NOINTERFACE);
  EXPECT_EQ(plain.refs, 1u);

  v.punkVal = &dispatch;
  ASSERT_EQ(VariantChangeType(&out, &v, 0, VT_DISPATCH), S_OK);
  EXPECT_EQ(out.vt, VT_DISPATCH);
  // One reference is the object's own and one belongs to out, which gives it back when cleared.
  EXPECT_EQ(dispatch.refs, 2u);
  VariantClear(&out);
  EXPECT_EQ(dispatch.refs, 1u);
}

}  // namespace
