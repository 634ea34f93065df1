/*
 * Checks how StStdConstantVal turns literal text into typed values and moves values between types.
 * Small helpers build a constant in one of two states: untyped, as parsing leaves it (ST_ANYINT or
 * ST_ANYREAL), or already typed and filled through a setter. The tables then drive one operation
 * each, from parsing through the implicit check to explicit conversion. convertLiteral and
 * convertType change the constant in place, so their table rows work on a fresh constant or a
 * copy, and refused rows also check what must survive.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>

#include "base/st/stsymtab/st_stdconst.h"
#include "st_test_util.h"

namespace {

using Const = StStdConstantVal;

using sttest::rawU32;

// Parses text into an untyped ST_ANYINT constant. The radix is passed separately from the prefix
// in the text, so "16#FF" goes with 16. EXPECT_EQ is used because gtest's fatal ASSERT macros work
// only in functions returning void; a failed parse is reported with its text and the constant is
// still returned.
Const anyInt(const char* text, int radix = 10) {
  Const c;
  EXPECT_EQ(c.parseInteger(text, radix), ST_PARSE_OK) << text;
  return c;
}

// Insists on ST_PARSE_OK, so a text that parses with a range report, such as "1e-310", can't come
// through here; the precision test calls parseReal itself for that reason.
Const anyReal(const char* text) {
  Const c;
  EXPECT_EQ(c.parseReal(text), ST_PARSE_OK) << text;
  return c;
}

// Tries the signed setter first and falls back to the unsigned one when the type refuses it, so
// one helper serves both kinds of integer type. The cast to ULONG keeps the bit pattern of a value
// like 0xFFFFFFFF even where LONG has 32 bits and holds it as -1.
Const typed(LONG type, LONG value) {
  Const c(type, false);
  if (!c.setIntValue(value)) c.setUIntValue(static_cast<ULONG>(value));
  return c;
}

// Sets the float without going through text, which makes values such as NaN available to the
// tables.
Const real(float f) {
  Const c(ST_REAL, false);
  c.setRealValue(f);
  return c;
}

Const lreal(double d) {
  Const c(ST_LREAL, false);
  c.setLRealValue(d);
  return c;
}

// --- parsing ---

struct ParseIntCase {
  const char* text;
  int radix;
  LONG result;
  // Raw 32-bit content. Decimal text stores the absolute value here, so "-2147483648" gives
  // 0x80000000 and the minus is found only in the sign. Not looked at when the parse fails.
  ULONG magnitude;
  // 1 or -1 for decimal text, 0 for radix 2, 8 and 16. The 0 marks a bit pattern rather than a
  // number, and later conversions depend on it: 16#FF fits SINT, decimal 255 does not.
  LONG sign;
};

// The accepted decimal range is wider than either 32-bit type: it runs from the DINT minimum to
// the UDINT maximum. "-2147483649" is refused although its magnitude would fit 32 bits, because a
// negative number has to fit DINT.
TEST(StConvertTest, ParseIntegerLimitsAndRadices) {
  const std::array<ParseIntCase, 12> cases{{
      {"0", 10, 0, 0, 1},
      {"2147483647", 10, 0, 0x7FFFFFFF, 1},
      {"-2147483648", 10, 0, 0x80000000, -1},
      {"-2147483649", 10, 1, 0, 0},
      {"2147483648", 10, 0, 0x80000000, 1},
      {"4294967295", 10, 0, 0xFFFFFFFF, 1},
      {"4294967296", 10, 1, 0, 0},
      {"16#FF", 16, 0, 0xFF, 0},
      {"2#1010", 2, 0, 10, 0},
      {"8#777", 8, 0, 511, 0},
      {"16#FFFFFFFF", 16, 0, 0xFFFFFFFF, 0},
      {"16#1_0000_0000", 16, 0, 1, 0},  // digits stop at the first other character
  }};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Const v;
    ASSERT_EQ(v.parseInteger(c.text, c.radix), c.result);
    if (c.result != 0) {
      EXPECT_EQ(v.getStdType(), ST_ANYTYPE);  // unchanged
      continue;
    }
    EXPECT_EQ(v.getStdType(), ST_ANYINT);
    EXPECT_EQ(rawU32(v), c.magnitude);
    EXPECT_EQ(v.getSign(), c.sign);
  }
}

struct ParseRealCase {
  const char* text;
  // 0 for success, 1 for trailing characters or overflow, 2 for underflow.
  LONG result;
};

// Empty text counts as success. Overflow (1e400) and underflow (1e-400) have different codes
// because an underflowed value can still be used. The type becomes ST_ANYREAL even when the result
// is not 0, unlike parseInteger, which leaves ST_ANYTYPE after a failure.
TEST(StConvertTest, ParseReal) {
  const std::array<ParseRealCase, 6> cases{{
      {"1.5", 0}, {"", 0}, {"1.5x", 1}, {"1e400", 1}, {"1e-400", 2}, {"-2.5e3", 0}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Const v;
    EXPECT_EQ(v.parseReal(c.text), c.result);
    EXPECT_EQ(v.getStdType(), ST_ANYREAL);
  }
}

// --- effective type ---

struct TypeCodeCase {
  const char* text;
  int radix;
  LONG type;
};

// getTypeCode picks the narrowest type for the value. The POS_ codes stand for values that fit
// both the signed and the unsigned type of that width: 127 is ST_POS_SINT, but 128 no longer fits
// SINT and becomes ST_BYTE, and 256 starts again with ST_POS_INT. Text in radix 16 is a bit
// pattern that may fill a signed type, so 16#C8 stays ST_POS_SINT where decimal 200 gives ST_BYTE.
TEST(StConvertTest, EffectiveTypeOfIntegerLiterals) {
  const std::array<TypeCodeCase, 18> cases{{
      {"0", 10, ST_BOOL},
      {"1", 10, ST_BOOL},
      {"2", 10, ST_POS_SINT},
      {"127", 10, ST_POS_SINT},
      {"128", 10, ST_BYTE},
      {"200", 10, ST_BYTE},
      {"16#C8", 16, ST_POS_SINT},
      {"256", 10, ST_POS_INT},
      {"32768", 10, ST_WORD},
      {"16#8000", 16, ST_POS_INT},
      {"65536", 10, ST_POS_DINT},
      {"2147483648", 10, ST_DWORD},
      {"16#80000000", 16, ST_POS_DINT},
      {"-128", 10, ST_SINT},
      {"-129", 10, ST_INT},
      {"-32768", 10, ST_INT},
      {"-32769", 10, ST_DINT},
      {"-1", 10, ST_SINT},
  }};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(anyInt(c.text, c.radix).getTypeCode(), c.type);
  }
}

// ST_REAL needs zero or a magnitude within the normal float range. 3.4028235e38 is slightly above
// FLT_MAX as a double but still rounds to it, so it counts as REAL; 3.5e38 does not. At the low
// end 1e-39 would only be a subnormal float and becomes ST_LREAL.
TEST(StConvertTest, EffectiveTypeOfRealLiterals) {
  EXPECT_EQ(anyReal("0").getTypeCode(), ST_REAL);
  EXPECT_EQ(anyReal("3.4028235e38").getTypeCode(), ST_REAL);
  EXPECT_EQ(anyReal("3.5e38").getTypeCode(), ST_LREAL);
  EXPECT_EQ(anyReal("1.1754944e-38").getTypeCode(), ST_REAL);
  EXPECT_EQ(anyReal("1e-39").getTypeCode(), ST_LREAL);
  EXPECT_EQ(anyReal("-1e300").getTypeCode(), ST_LREAL);
}

// --- implicit conversion check ---

struct CheckCase {
  const char* name;
  Const value;
  LONG target;
  StConvCheck expected;
};

TEST(StConvertTest, CheckConversionTable) {
  // The next constants hold bit patterns instead of numbers. BYTE and WORD made from radix 16 text
  // may go to SINT and INT, while the decimal literals 200 and 40000, which have the same
  // effective types, are denied.
  Const byteBits = anyInt("16#FF", 16);
  byteBits.convertLiteral(ST_BYTE, false);
  Const wordBits = anyInt("16#FFFF", 16);
  wordBits.convertLiteral(ST_WORD, false);
  Const dwordBits = anyInt("16#FFFFFFFF", 16);
  dwordBits.convertLiteral(ST_DWORD, false);  // takes the sign word 1
  Const rawDword;  // a DWORD bit pattern as read in raw form: sign word 0
  {
    // Reading the raw form avoids convertLiteral, which would write the sign word 1. That word
    // alone decides the two DINT rows below: 0 is allowed, 1 is denied, though both constants are
    // DWORDs with all bits set.
    std::istringstream is("0 4 0 4294967295 2147483647 ");
    rawDword.read(is);
  }
  // Most integer rows are judged by type: INT 1 to SINT is denied although 1 would fit. DINT or
  // UDINT to REAL also looks at the value, since a float has 24 significant bits: 0xFFFFFF is
  // allowed and 0x1000000 gives ST_CHECK_LOSS, even though that particular number is exact in a
  // float. WORD to REAL needs no such check, because 16 bits always fit.
  const std::array<CheckCase, 37> cases{{
      {"same type", typed(ST_INT, 1), ST_INT, ST_CHECK_SAME},
      {"TIME not elementary number", Const(ST_TIME, false), ST_DINT, ST_CHECK_DENIED},
      {"BYTE from BOOL", anyInt("1"), ST_BYTE, ST_CHECK_ALLOWED},
      {"USINT from POS_SINT", anyInt("5"), ST_USINT, ST_CHECK_ALLOWED},
      {"BYTE from WORD", typed(ST_WORD, 1), ST_BYTE, ST_CHECK_DENIED},
      {"BYTE from SINT", anyInt("-1"), ST_BYTE, ST_CHECK_DENIED},
      {"WORD from USINT", typed(ST_USINT, 1), ST_WORD, ST_CHECK_ALLOWED},
      {"UINT from POS_INT", anyInt("300"), ST_UINT, ST_CHECK_ALLOWED},
      {"WORD from SINT", typed(ST_SINT, 1), ST_WORD, ST_CHECK_DENIED},
      {"DWORD from DINT", typed(ST_DINT, 1), ST_DWORD, ST_CHECK_ALLOWED},
      {"DWORD from negative", anyInt("-1"), ST_DWORD, ST_CHECK_DENIED},
      {"UDINT from REAL", real(1), ST_UDINT, ST_CHECK_DENIED},
      {"UDINT from DWORD", typed(ST_DWORD, 1), ST_UDINT, ST_CHECK_ALLOWED},
      {"SINT from POS_SINT", anyInt("100"), ST_SINT, ST_CHECK_ALLOWED},
      {"SINT from BYTE", anyInt("200"), ST_SINT, ST_CHECK_DENIED},
      {"SINT from BYTE bits", byteBits, ST_SINT, ST_CHECK_ALLOWED},
      {"SINT from INT", typed(ST_INT, 1), ST_SINT, ST_CHECK_DENIED},
      {"INT from SINT", anyInt("-5"), ST_INT, ST_CHECK_ALLOWED},
      {"INT from USINT", typed(ST_USINT, 1), ST_INT, ST_CHECK_ALLOWED},
      {"INT from WORD", anyInt("40000"), ST_INT, ST_CHECK_DENIED},
      {"INT from WORD bits", wordBits, ST_INT, ST_CHECK_ALLOWED},
      {"INT from UINT", typed(ST_UINT, 1), ST_INT, ST_CHECK_DENIED},
      {"DINT from POS_DINT", anyInt("70000"), ST_DINT, ST_CHECK_ALLOWED},
      {"DINT from UDINT", typed(ST_UDINT, 1), ST_DINT, ST_CHECK_DENIED},
      {"DINT from DWORD", anyInt("3000000000"), ST_DINT, ST_CHECK_DENIED},
      {"DINT from DWORD typed", dwordBits, ST_DINT, ST_CHECK_DENIED},
      {"DINT from DWORD bits", rawDword, ST_DINT, ST_CHECK_ALLOWED},
      {"DINT from REAL", real(1), ST_DINT, ST_CHECK_DENIED},
      {"REAL from DINT small", typed(ST_DINT, 0xFFFFFF), ST_REAL, ST_CHECK_ALLOWED},
      {"REAL from DINT large", typed(ST_DINT, 0x1000000), ST_REAL, ST_CHECK_LOSS},
      {"REAL from POS_DINT large", anyInt("16777217"), ST_REAL, ST_CHECK_LOSS},
      {"REAL from UDINT large", typed(ST_UDINT, 0x1000000), ST_REAL, ST_CHECK_LOSS},
      {"REAL from WORD", typed(ST_WORD, 0xFFFF), ST_REAL, ST_CHECK_ALLOWED},
      {"REAL from DWORD", typed(ST_DWORD, 1), ST_REAL, ST_CHECK_DENIED},
      {"REAL from LREAL", lreal(1), ST_REAL, ST_CHECK_DENIED},
      {"LREAL from DWORD", typed(ST_DWORD, 1), ST_LREAL, ST_CHECK_ALLOWED},
      {"TIME target", typed(ST_DINT, 1), ST_TIME, ST_CHECK_DENIED},
  }};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StConvCheck got = c.value.checkConversion(c.target);
    EXPECT_EQ(got.code, c.expected.code);
    EXPECT_EQ(got.flag, c.expected.flag);
  }
}

// --- literal conversion ---

struct LiteralCase {
  const char* text;
  int radix;
  LONG target;
  // 0 when converted, 1 when impossible; 2, converted with loss, can't occur for the integer-like
  // targets in this table.
  LONG result;
};

// Rows mostly come in pairs, the last value that fits and the first that does not. For signed
// targets radix 16 text only has to fit the width, so 16#FF goes to SINT and 16#FFFFFFFF to DINT,
// while decimal 255 and 2147483648 fail. The 64-bit targets refuse even 1. TOD ends at 86399999,
// one millisecond before 24 hours.
TEST(StConvertTest, IntegerLiteralsAtAndPastEachLimit) {
  const std::array<LiteralCase, 44> cases{{
      {"1", 10, ST_BOOL, 0},          {"2", 10, ST_BOOL, 1},
      {"-0", 10, ST_BOOL, 0},         {"-1", 10, ST_BOOL, 1},
      {"255", 10, ST_BYTE, 0},        {"256", 10, ST_BYTE, 1},
      {"255", 10, ST_USINT, 0},       {"-1", 10, ST_USINT, 1},
      {"65535", 10, ST_WORD, 0},      {"65536", 10, ST_WORD, 1},
      {"65535", 10, ST_UINT, 0},      {"65536", 10, ST_UINT, 1},
      {"4294967295", 10, ST_DWORD, 0}, {"-1", 10, ST_UDINT, 1},
      {"4294967295", 10, ST_STRUCT_TASK_ID, 0},
      {"127", 10, ST_SINT, 0},        {"128", 10, ST_SINT, 1},
      {"-128", 10, ST_SINT, 0},       {"-129", 10, ST_SINT, 1},
      {"16#FF", 16, ST_SINT, 0},      {"16#100", 16, ST_SINT, 1},
      {"255", 10, ST_SINT, 1},
      {"32767", 10, ST_INT, 0},       {"32768", 10, ST_INT, 1},
      {"-32768", 10, ST_INT, 0},      {"-32769", 10, ST_INT, 1},
      {"16#FFFF", 16, ST_INT, 0},     {"16#10000", 16, ST_INT, 1},
      {"2147483647", 10, ST_DINT, 0}, {"2147483648", 10, ST_DINT, 1},
      {"-2147483648", 10, ST_DINT, 0}, {"16#FFFFFFFF", 16, ST_DINT, 0},
      {"2147483648", 10, ST_STRUCT_ALARM_ID, 1},
      {"0", 10, ST_ANYOBJECT, 0},     {"1", 10, ST_ANYOBJECT, 1},
      {"5", 10, ST_MEMADR, 0},        {"-5", 10, ST_TIME, 1},
      {"0", 10, ST_DATE, 0},          {"1", 10, ST_DT, 1},
      {"86399999", 10, ST_TOD, 0},    {"86400000", 10, ST_TOD, 1},
      {"1", 10, ST_LWORD, 1},         {"1", 10, ST_LINT, 1},
      {"1", 10, ST_ULINT, 1},
  }};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " to " + std::to_string(c.target));
    Const v = anyInt(c.text, c.radix);
    BYTE before[8];
    LONG beforeType = 0, beforeSign = 0;
    v.getRawValue(before, beforeType, beforeSign);
    EXPECT_EQ(v.convertLiteral(c.target, false), c.result);
    // A refused literal stays ST_ANYINT with its sign, so the same constant can still be tried
    // against another target.
    EXPECT_EQ(v.getStdType(), c.result == 1 ? ST_ANYINT : c.target);
    if (c.result == 1) {
      EXPECT_EQ(v.getSign(), beforeSign);
    }
  }
}

// The limit for REAL is the same as in checkConversion: 16777215 converts with 0, while 16777216
// reports 2 although the float stores it exactly. A caller must therefore treat 2 as a converted
// value, not as a failure.
TEST(StConvertTest, IntegerLiteralsToReals) {
  Const exact = anyInt("16777215");
  EXPECT_EQ(exact.convertLiteral(ST_REAL, false), 0);
  Const lossy = anyInt("16777216");
  EXPECT_EQ(lossy.convertLiteral(ST_REAL, false), 2);
  float f = 0;
  ASSERT_TRUE(lossy.getRealValue(f));
  EXPECT_EQ(f, 16777216.0F);
  Const negative = anyInt("-5");
  EXPECT_EQ(negative.convertLiteral(ST_LREAL, false), 0);
  double d = 0;
  negative.getLRealValue(d);
  EXPECT_EQ(d, -5.0);
  // The minus now lives in the double itself, so the sign word goes back to 1; keeping -1 there
  // would record it twice.
  EXPECT_EQ(negative.getSign(), 1);
}

// Parsing radix 16 text leaves the sign word 0. Conversion to a 32-bit unsigned type replaces it
// with 1, and with that the value loses its mark as a bit pattern, which checkConversion needs to
// allow DWORD to DINT.
TEST(StConvertTest, DwordTargetsTakeASignOfOne) {
  Const bits = anyInt("16#FFFFFFFF", 16);
  ASSERT_EQ(bits.convertLiteral(ST_UDINT, false), 0);
  EXPECT_EQ(bits.getSign(), 1);
}

struct RealCase {
  const char* text;
  LONG target;
  LONG result;
  // Value read back as a double. For ST_REAL it is the float widened again, hence the casts from
  // float constants in the table. Ignored when the result is 1.
  double stored;
};

TEST(StConvertTest, RealLiteralsThatLosePrecision) {
  const std::array<RealCase, 12> cases{{
      {"0.1", ST_REAL, 0, static_cast<double>(0.1F)},
      {"1e-40", ST_REAL, 2, 0.0},
      {"0", ST_REAL, 0, 0.0},
      {"3.4028235e38", ST_REAL, 2, static_cast<double>(3.4028235e38F)},  // FLT_MAX prints 3.40282347
      {"3.5e38", ST_REAL, 1, 0.0},
      {"16777217", ST_REAL, 2, 16777216.0},
      {"0.123456789", ST_REAL, 2, static_cast<double>(0.123456789F)},
      {"1234567.5", ST_REAL, 0, 1234567.5},
      {"1.00000001", ST_REAL, 2, 1.0},
      {"1e-310", ST_LREAL, 2, 0.0},
      {"2.5e-300", ST_LREAL, 0, 2.5e-300},
      {"1.5", ST_DINT, 1, 0.0},
  }};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " to " + std::to_string(c.target));
    Const v;
    v.parseReal(c.text);  // 1e-310 reports ERANGE but keeps its value
    EXPECT_EQ(v.convertLiteral(c.target, false), c.result);
    if (c.result == 1) {
      EXPECT_EQ(v.getStdType(), ST_ANYREAL);
      continue;
    }
    // No row stores -1, so a getter that returned true without writing would be noticed.
    double got = -1;
    ASSERT_TRUE(v.getDoubleValue(got));
    EXPECT_EQ(got, c.stored);
  }
}

// These constants already have a type, so the second argument is true, where the untyped literals
// above pass false. INT 300 does not fit BYTE: the call returns 1 and both the type and the 300
// must still be there. A conversion to the type it already has succeeds.
TEST(StConvertTest, TypedLiteralConversionRestoresTheFormerValueOnFailure) {
  Const sint = typed(ST_SINT, -3);
  EXPECT_EQ(sint.convertLiteral(ST_INT, true), 0);
  LONG v = 0;
  sint.getIntValue(v);
  EXPECT_EQ(v, -3);
  Const tooBig = typed(ST_INT, 300);
  EXPECT_EQ(tooBig.convertLiteral(ST_BYTE, true), 1);
  EXPECT_EQ(tooBig.getStdType(), ST_INT);
  tooBig.getIntValue(v);
  EXPECT_EQ(v, 300);
  Const r = real(0.5F);
  EXPECT_EQ(r.convertLiteral(ST_LREAL, true), 0);
  double d = 0;
  r.getLRealValue(d);
  EXPECT_EQ(d, 0.5);
  Const same = typed(ST_DINT, 1);
  EXPECT_EQ(same.convertLiteral(ST_DINT, true), 0);
  Const time(ST_TIME, false);
  EXPECT_EQ(time.convertLiteral(ST_DINT, true), 1);
}

// A constructor can't return a code, so it comes back through the err argument with the same
// meanings as from convertLiteral: 0, 1 for impossible, 2 for lost precision. Text for a type the
// constructor can't parse gives 1 as well.
TEST(StConvertTest, LiteralConstructorReportsConversion) {
  LONG err = -1;
  Const ok("-128", ST_SINT, err, 10, false);
  EXPECT_EQ(err, 0);
  Const impossible("-129", ST_SINT, err, 10, false);
  EXPECT_EQ(err, 1);
  Const lossy("0.3333333333", ST_REAL, err, 10, false);
  EXPECT_EQ(err, 2);
  Const noParser("x", ST_DT, err, 10, false);
  EXPECT_EQ(err, 1);
}

// --- rounding ---

TEST(StConvertTest, RoundHalfEven) {
  // Only exact ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4, but 2.5000001 gives 3.
  // The row 4294967294.5 lies beyond the signed 32-bit range, so rounding through a 32-bit signed
  // integer would fail here.
  const std::array<std::pair<double, double>, 12> cases{{{2.5, 2},
                                                         {3.5, 4},
                                                         {-2.5, -2},
                                                         {-3.5, -4},
                                                         {2.4999, 2},
                                                         {0.5, 0},
                                                         {-0.5, -0.0},
                                                         {1.5, 2},
                                                         {-1.5, -2},
                                                         {2.5000001, 3},
                                                         {4294967294.5, 4294967294.0},
                                                         {7, 7}}};
  for (const auto& [x, want] : cases) {
    SCOPED_TRACE(x);
    double got = roundHalfEven(x);
    EXPECT_EQ(got, want);
    // EXPECT_EQ treats 0.0 and -0.0 as equal, so the sign needs its own check: -0.5 has to give
    // -0.0.
    EXPECT_EQ(std::signbit(got), std::signbit(x));
  }
}

// --- explicit conversion ---

struct TypeCase {
  const char* name;
  Const value;
  LONG target;
  // 0 when converted. Otherwise nothing was converted: 3 for a pair of types without a conversion,
  // 4 for a real value the target can't hold or bits that make no finite REAL, 2 for the DATE
  // source.
  LONG result;
  double expected;  // getDoubleValue after success
};

TEST(StConvertTest, ConvertTypeTable) {
  Const time(ST_TIME, false);
  // 70 s are 70000 ms. Conversion to INT keeps the low 16 bits, so the table expects 70000 - 65536
  // = 4464.
  time.parseTime("T#70s");
  // DWORD to REAL takes over the bits unchanged, whereas UDINT to REAL converts the number: UDINT
  // 0xFFFFFFFF becomes 4294967296.0, the nearest float. Bits that form an infinity are refused
  // with 4.
  Const dwordOne(ST_DWORD, false);
  dwordOne.setUIntValue(0x3F800000);  // bits of 1.0f
  Const dwordInf(ST_DWORD, false);
  dwordInf.setUIntValue(0x7F800000);
  Const date(ST_DATE, false);
  // Narrowing integers cuts to the low bits instead of failing: DINT 0x12345 to INT gives 0x2345.
  // SINT to a wider unsigned type fills with zeros, so -1 becomes 255, not 65535, while SINT to
  // INT keeps -5. Real sources are rounded half to even before the range check: 255.5 becomes 256
  // and fails for BYTE, 254.5 becomes 254, -0.5 becomes 0 and passes, and -128.5 becomes -128 and
  // still fits SINT.
  const std::array<TypeCase, 56> cases{{
      {"BOOL to INT", typed(ST_BOOL, 1), ST_INT, 0, 1},
      {"BOOL to REAL", typed(ST_BOOL, 1), ST_REAL, 0, 1},
      {"BOOL to TIME", typed(ST_BOOL, 1), ST_TIME, 3, 0},
      {"BYTE to BOOL bit 0", typed(ST_BYTE, 6), ST_BOOL, 0, 0},
      {"USINT to DINT", typed(ST_USINT, 200), ST_DINT, 0, 200},
      {"BYTE to LREAL", typed(ST_BYTE, 255), ST_LREAL, 0, 255},
      {"BYTE to DT", typed(ST_BYTE, 1), ST_DT, 3, 0},
      {"WORD to BYTE low byte", typed(ST_WORD, 0x1234), ST_BYTE, 0, 0x34},
      {"UINT to UDINT", typed(ST_UINT, 0xFFFF), ST_UDINT, 0, 65535},
      {"WORD to LWORD", typed(ST_WORD, 1), ST_LWORD, 3, 0},
      {"WORD to TIME", typed(ST_WORD, 1), ST_TIME, 3, 0},
      {"DWORD to WORD", typed(ST_DWORD, 0x12345678), ST_WORD, 0, 0x5678},
      {"UDINT to TIME", typed(ST_UDINT, 1000), ST_TIME, 0, 0},
      {"UDINT to REAL", typed(ST_UDINT, 0xFFFFFFFF), ST_REAL, 0, 4294967296.0},
      {"DWORD to REAL bits", dwordOne, ST_REAL, 0, 1.0},
      {"DWORD to REAL infinite bits", dwordInf, ST_REAL, 4, 0},
      {"DWORD to LREAL", typed(ST_DWORD, 0x80000000), ST_LREAL, 0, 2147483648.0},
      {"UDINT to ULINT", typed(ST_UDINT, 1), ST_ULINT, 3, 0},
      {"SINT -1 to BYTE", typed(ST_SINT, -1), ST_BYTE, 0, 255},
      {"SINT -1 to WORD", typed(ST_SINT, -1), ST_WORD, 0, 255},
      {"SINT -1 to UDINT", typed(ST_SINT, -1), ST_UDINT, 0, 255},
      {"SINT -5 to INT", typed(ST_SINT, -5), ST_INT, 0, -5},
      {"SINT 0x80 to DINT", typed(ST_SINT, -128), ST_DINT, 0, -128},
      {"SINT -5 to REAL", typed(ST_SINT, -5), ST_REAL, 0, -5},
      {"SINT to TIME", typed(ST_SINT, 1), ST_TIME, 3, 0},
      {"INT -1 to SINT", typed(ST_INT, -1), ST_SINT, 0, 255},
      {"INT -2 to UINT", typed(ST_INT, -2), ST_UINT, 0, 65534},
      {"INT -1 to TIME", typed(ST_INT, -1), ST_TIME, 0, 0},
      {"INT -300 to DINT", typed(ST_INT, -300), ST_DINT, 0, -300},
      {"INT to LREAL", typed(ST_INT, -300), ST_LREAL, 0, -300},
      {"DINT -1 to UDINT", typed(ST_DINT, -1), ST_UDINT, 0, 4294967295.0},
      {"DINT 0x12345 to INT", typed(ST_DINT, 0x12345), ST_INT, 0, 0x2345},
      {"DINT to TIME", typed(ST_DINT, 1), ST_TIME, 3, 0},
      {"DINT to LREAL", typed(ST_DINT, -2147483647 - 1), ST_LREAL, 0, -2147483648.0},
      {"REAL 255.5 to BYTE", real(255.5F), ST_BYTE, 4, 0},
      {"REAL 255.4 to BYTE", real(255.4F), ST_BYTE, 0, 255},
      {"REAL 254.5 to BYTE", real(254.5F), ST_BYTE, 0, 254},
      {"REAL -0.5 to BYTE", real(-0.5F), ST_BYTE, 0, 0},
      {"REAL -0.6 to BYTE", real(-0.6F), ST_BYTE, 4, 0},
      {"REAL 127.5 to SINT", real(127.5F), ST_SINT, 4, 0},
      {"REAL -128.5 to SINT", real(-128.5F), ST_SINT, 0, -128},
      {"LREAL 4294967295.4 to UDINT", lreal(4294967295.4), ST_UDINT, 0, 4294967295.0},
      {"LREAL 4294967295.5 to UDINT", lreal(4294967295.5), ST_UDINT, 4, 0},
      {"LREAL -2147483648.5 to DINT", lreal(-2147483648.5), ST_DINT, 0, -2147483648.0},
      {"REAL -128.4 to SINT", real(-128.4F), ST_SINT, 0, -128},
      {"REAL -2.5 to INT", real(-2.5F), ST_INT, 0, -2},
      {"REAL 3e9 to DINT", real(3e9F), ST_DINT, 4, 0},
      {"REAL 3e9 to UDINT", real(3e9F), ST_UDINT, 0, 3e9},
      {"REAL to TIME", real(1.5F), ST_TIME, 0, 0},
      {"REAL NaN to INT", real(std::numeric_limits<float>::quiet_NaN()), ST_INT, 4, 0},
      {"LREAL 1e10 to UDINT", lreal(1e10), ST_UDINT, 4, 0},
      {"LREAL 1e39 to REAL", lreal(1e39), ST_REAL, 4, 0},
      {"LREAL 1e-39 to REAL", lreal(1e-39), ST_REAL, 4, 0},
      {"LREAL to TIME", lreal(1), ST_TIME, 3, 0},
      {"TIME to INT", time, ST_INT, 0, 70000 - 65536},
      {"DATE to DINT", date, ST_DINT, 2, 0},
  }};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // convertType works in place and the table is const, so each row converts a copy.
    Const v = c.value;
    BYTE before[8];
    LONG beforeType = 0, beforeSign = 0;
    v.getRawValue(before, beforeType, beforeSign);
    ASSERT_EQ(v.convertType(c.target), c.result);
    BYTE after[8];
    LONG afterType = 0, afterSign = 0;
    v.getRawValue(after, afterType, afterSign);
    if (c.result != 0) {
      EXPECT_EQ(afterType, beforeType);
      EXPECT_EQ(afterSign, beforeSign);
      // A refused conversion must leave all eight value bytes alone, not just the ones its type
      // uses.
      EXPECT_EQ(std::memcmp(after, before, 8), 0);
      continue;
    }
    EXPECT_EQ(afterType, c.target);
    double d = 0;
    // getDoubleValue returns false for a type such as TIME; the expected value is then not
    // compared, which is why UDINT 1000 to TIME can list 0.
    if (v.getDoubleValue(d)) {
      EXPECT_EQ(d, c.expected);
    }
  }
}

// ST_ANYTYPE as a target reports success but does not become the constant's type.
TEST(StConvertTest, ConvertTypeToSameOrAnyChangesNothing) {
  Const v = typed(ST_INT, 5);
  EXPECT_EQ(v.convertType(ST_INT), 0);
  EXPECT_EQ(v.convertType(ST_ANYTYPE), 0);
  EXPECT_EQ(v.getStdType(), ST_INT);
}

// Floats just below 2^32 are 256 apart, so the next one after 4294967040 is 2^32 itself, which is
// out of range. The result is above the DINT maximum and is therefore read as unsigned.
TEST(StConvertTest, RealToUnsignedRoundsWithinRange) {
  Const v = real(4294967040.0F);  // the largest float below 2^32
  ASSERT_EQ(v.convertType(ST_UDINT), 0);
  ULONG u = 0;
  ASSERT_TRUE(v.getUnsignedValue(u));
  EXPECT_EQ(u, 4294967040UL);
}

}  // namespace
