/*
 * Checks the big-integer arithmetic against independent references: fixed texts, native __int128
 * results printed by toDecimal, and, for operands too long for a native type, the division
 * identity. Operands enter through Integer::parse, often by way of fromInt128, and most results
 * are compared as decimal text, so a fault in parse or dec shows up in the arithmetic tests as
 * well. Values are chosen around the 16-bit digit borders, where carries, borrows and quotient
 * estimates are hardest. ErrorRecorder replaces the process-wide library error handler for the
 * length of one test and collects the reports in a static list.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/bigint/integer.h"
#include "base/str/string.h"

namespace {

using Int128 = __int128;

// Renders the reference value without using the code under test. The remainder by ten yields the
// lowest digit first, so each character is inserted at the front. Zero returns early because the
// loop would leave an empty string for it.
std::string toDecimal(Int128 v) {
  if (v == 0) return "0";
  const bool negative = v < 0;
  // The negation is done in unsigned arithmetic because the most negative __int128 has no positive
  // counterpart, and negating it as a signed value would overflow.
  unsigned __int128 m = negative ? static_cast<unsigned __int128>(0) - static_cast<unsigned __int128>(v)
                                 : static_cast<unsigned __int128>(v);
  std::string s;
  for (; m != 0; m /= 10) s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(m % 10)));
  return negative ? "-" + s : s;
}

// The value goes through decimal text, so operands wider than the 32-bit constructor argument can
// be built.
Integer fromInt128(Int128 v) { return Integer::parse(toDecimal(v).c_str(), 10); }

// Records what reaches the library error handler while a test runs.
class ErrorRecorder {
 public:
  // Keeps the handler that was installed before, so the destructor can put it back and later tests
  // are not affected.
  ErrorRecorder() { m_previous = setLibErrorHandler(&ErrorRecorder::record); }
  ~ErrorRecorder() { setLibErrorHandler(m_previous); }
  // A copy would restore the previous handler when it is destroyed, while the first recorder is
  // still meant to be active.
  ErrorRecorder(const ErrorRecorder&) = delete;
  ErrorRecorder& operator=(const ErrorRecorder&) = delete;
  // The handler is a static function without an object to write to, so the list is static too. It
  // outlives the recorder and is not emptied by the constructor; a test has to clear it before it
  // counts on the contents.
  static std::vector<std::string>& messages() {
    static std::vector<std::string> list;
    return list;
  }

 private:
  static void record(const char* className, const char* message) {
    messages().push_back(std::string(className) + ": " + message);
  }
  LibErrorHandler m_previous;
};

TEST(IntegerTest, ParseRadixForms) {
  struct Case {
    const char* name;
    const char* text;
    int radix;
    const char* decimal;
    bool fits;
    // When the value does not fit, this is the limit on its side: INT32_MAX for positive values
    // and INT32_MIN for negative ones.
    std::int32_t asLong;
  };
  // Parsing ends at the first character that is no digit of the radix and keeps what was read:
  // "778" in radix 8 stops at the 8 and gives 7 * 8 + 7 = 63. Letters count in both cases: "Zz" in
  // radix 36 is 35 * 36 + 35 = 1295. Text without a digit gives zero, not an error.
  const std::array<Case, 14> cases{{
      {"hex ff", "ff", 16, "255", true, 255},
      {"-(2^31-1) in hex", "-7fffffff", 16, "-2147483647", true, -2147483647},
      {"2^31 does not fit", "80000000", 16, "2147483648", false, INT32_MAX},
      {"-2^31 fits", "-80000000", 16, "-2147483648", true, INT32_MIN},
      {"stops at a non-digit", "12z", 10, "12", true, 12},
      {"blank and plus, binary", " +101", 2, "5", true, 5},
      {"minus zero is zero", "-0", 10, "0", true, 0},
      {"no digits", "xyz", 10, "0", true, 0},
      {"empty", "", 10, "0", true, 0},
      {"digit not below radix ends", "778", 8, "63", true, 63},
      {"radix 36 mixed case", "Zz", 36, "1295", true, 1295},
      {"leading whitespace", "\t\n-12", 10, "-12", true, -12},
      {"twenty hex digits", "FFFFFFFFFFFFFFFFFFFF", 16, "1208925819614629174706175", false, INT32_MAX},
      {"thirty decimal digits", "-123456789012345678901234567890", 10, "-123456789012345678901234567890", false,
       INT32_MIN},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Integer x = Integer::parse(c.text, c.radix);
    EXPECT_STREQ(dec(x), c.decimal);
    EXPECT_EQ(x.fitsInLong(), c.fits);
    EXPECT_EQ(x.asLong(), c.asLong);
    EXPECT_TRUE(x.checkInvariant());
  }
  // Zero has one representation, with the positive sign. If "-0" kept its sign, there would be two
  // zeros and comparison by sign would tell them apart.
  const Integer minusZero = Integer::parse("-0", 10);
  EXPECT_EQ(minusZero.rep()->sgn, kIntegerPositive);
  EXPECT_EQ(minusZero, Integer());
}

TEST(IntegerTest, CompareFollowsSignLengthThenDigits) {
  const Integer two40 = Integer(1) << 40;
  const Integer two32 = Integer(1) << 32;
  struct Case {
    const char* name;
    Integer x;
    Integer y;
    int sign;  // of compare(x, y)
  };
  const std::array<Case, 8> cases{{
      {"-1 below 1", -1, 1, -1},
      {"-2 below -1", -2, -1, -1},
      {"equal", 77, 77, 0},
      {"longer positive above", two40, two32, 1},
      {"longer negative below", -two40, -two32, -1},
      {"zero above minus one", 0, -1, 1},
      {"top digit decides", two40 + 1, two40 + 2, -1},
      {"low digit decides, negative", -(two40 + 1), -(two40 + 2), 1},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int r = c.x.compare(c.y);
    // Reduces the result to -1, 0 or 1, because for equal signs just the sign of compare is relied
    // upon, not its size.
    EXPECT_EQ((r > 0) - (r < 0), c.sign);
  }
  EXPECT_EQ(Integer(-1).compare(Integer(1)), -1);  // signs differ: exactly sign(x) - sign(y)
  EXPECT_LT(Integer(-5).compare(3), 0);
  // 2^32 needs 33 bits and so three 16-bit digits, against two for INT32_MAX: the longer operand
  // wins before any digit is looked at.
  EXPECT_GT(two32.compare(INT32_MAX), 0);
  EXPECT_EQ(Integer(-7).compareMagnitude(7), 0);
  EXPECT_TRUE(Integer(3) < Integer(4));
  EXPECT_TRUE(-two40 < INT32_MIN);
}

TEST(IntegerTest, FitsAndConvertsToSigned32Bit) {
  const Integer two40 = Integer(1) << 40;
  struct Case {
    const char* name;
    Integer x;
    bool fits;
    std::int32_t value;
  };
  // The range is not symmetric: a magnitude of 2^31 fits with a negative sign and saturates with a
  // positive one. In the last row the magnitude is 0x7FFF0000, so the top digit is the largest
  // that fits with either sign and the low digit is zero.
  const std::array<Case, 8> cases{{
      {"2^40 saturates", two40, false, INT32_MAX},
      {"-2^40 saturates", -two40, false, INT32_MIN},
      {"max", INT32_MAX, true, INT32_MAX},
      {"min", INT32_MIN, true, INT32_MIN},
      {"2^31", Integer::fromUnsigned(0x80000000u), false, INT32_MAX},
      {"-(2^31 + 1)", Integer(INT32_MIN) - 1, false, INT32_MIN},
      {"65536: two digits", 65536, true, 65536},
      {"-(2^31 - 65536): top 0x7FFF", -(INT32_MAX - 65535), true, -(INT32_MAX - 65535)},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.x.fitsInLong(), c.fits);
    EXPECT_EQ(c.x.asLong(), c.value);
  }
}

TEST(IntegerTest, ArithmeticCarriesAcrossDigitsAndSigns) {
  const Int128 two64 = static_cast<Int128>(1) << 64;
  struct Case {
    const char* name;
    Int128 x;
    Int128 y;
  };
  // The rows also pin the direction of rounding: division truncates toward zero and the remainder
  // takes the dividend's sign, as in C++. For instance 2^90 leaves 1 when divided by 7, so -2^90 %
  // 7 is -1; 5 divided by -(2^64 + 1) gives quotient 0 and remainder 5.
  const std::array<Case, 14> cases{{
      {"carry out of one digit", 0xFFFF, 1},
      {"carry through two digits", 0xFFFFFFFF, 1},
      {"carry through four digits", two64 - 1, 1},
      {"borrow through digits", 0x10000, 1},
      {"borrow to a shorter result", two64, -1},
      {"negative plus positive, larger negative", -(two64 + 5), 3},
      {"equal magnitudes cancel", -(two64 - 3), two64 - 3},
      {"both negative", -0xFFFFFFFFLL, -0xFFFFFFFFLL},
      {"zero operand", 0, -12345},
      {"all-ones digits", (two64 - 1) * 0xFFFF, two64 - 1},
      {"mixed signs, long divisor", (static_cast<Int128>(1) << 100) + 12345, -(two64 / 3)},
      {"divisor one digit", -(static_cast<Int128>(1) << 90), 7},
      {"divisor above dividend", 5, -(two64 + 1)},
      {"equal magnitudes divide", -(two64 + 9), two64 + 9},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Integer x = fromInt128(c.x);
    const Integer y = fromInt128(c.y);
    EXPECT_STREQ(dec(x + y), toDecimal(c.x + c.y).c_str());
    EXPECT_STREQ(dec(x - y), toDecimal(c.x - c.y).c_str());
    const Int128 two63 = two64 / 2;
    // The native product is the reference, so it must not overflow: with both magnitudes below
    // 2^63 it stays below 2^126. Rows with larger operands skip the multiplication check.
    if (c.x < two63 && c.x > -two63 && c.y < two63 && c.y > -two63) {
      EXPECT_STREQ(dec(x * y), toDecimal(c.x * c.y).c_str());
    }
    // Native division by zero is undefined, so there is no reference value; the library's own
    // answer is tested with the error handler.
    if (c.y != 0) {
      EXPECT_STREQ(dec(x / y), toDecimal(c.x / c.y).c_str());
      EXPECT_STREQ(dec(x % y), toDecimal(c.x % c.y).c_str());
    }
    EXPECT_TRUE((x + y).checkInvariant());
    EXPECT_TRUE((x - y).checkInvariant());
  }
}

// Random 1- to 4-digit operands with digits drawn from the values that provoke carries, borrows
// and quotient corrections, checked against __int128.
TEST(IntegerTest, ArithmeticMatchesInt128OnRandomOperands) {
  // The fixed seed makes the engine deliver the same sequence in each run, so a failing pair can
  // be reproduced.
  std::mt19937_64 random(20261214);
  const std::array<std::uint16_t, 6> digits{0, 1, 0x7FFF, 0x8000, 0xFFFE, 0xFFFF};
  auto operand = [&] {
    const int n = static_cast<int>(random() % 4) + 1;
    Int128 v = 0;
    for (int i = 0; i < n; ++i)
      v = (v << 16) | (random() % 3 == 0 ? static_cast<std::uint16_t>(random()) : digits[random() % digits.size()]);
    // Four digits can fill 64 bits; the mask clears bit 63.
    v &= (static_cast<Int128>(1) << 63) - 1;  // products stay inside __int128
    return random() % 2 ? -v : v;
  };
  for (int i = 0; i < 3000; ++i) {
    const Int128 a = operand();
    const Int128 b = operand();
    const Integer x = fromInt128(a);
    const Integer y = fromInt128(b);
    ASSERT_STREQ(dec(x + y), toDecimal(a + b).c_str()) << toDecimal(a) << " + " << toDecimal(b);
    ASSERT_STREQ(dec(x - y), toDecimal(a - b).c_str()) << toDecimal(a) << " - " << toDecimal(b);
    ASSERT_STREQ(dec(x * y), toDecimal(a * b).c_str()) << toDecimal(a) << " * " << toDecimal(b);
    // The skip comes after the sum, difference and product checks, so a zero second operand is
    // still covered there.
    if (b == 0) continue;
    Integer q;
    Integer r;
    Integer::divide(x, y, q, r);
    ASSERT_STREQ(dec(q), toDecimal(a / b).c_str()) << toDecimal(a) << " / " << toDecimal(b);
    ASSERT_STREQ(dec(r), toDecimal(a % b).c_str()) << toDecimal(a) << " % " << toDecimal(b);
  }
}

// Long division of operands far beyond 128 bits: q * y + r == x with |r| < |y|.
TEST(IntegerTest, LongDivisionRebuildsTheDividend) {
  std::mt19937_64 random(7);
  // Appends n digits below a starting zero, shifting one digit position per step. Half of the
  // digits are random and the rest are 0xFFFF or 0x8000, values at which an estimated quotient
  // digit tends to need correcting.
  auto operand = [&](int n) {
    Integer v;
    for (int i = 0; i < n; ++i) {
      v <<= 16;
      const std::uint16_t d = random() % 2 ? static_cast<std::uint16_t>(random()) : (random() % 2 ? 0xFFFF : 0x8000);
      // The digit is widened from unsigned 16 bits, so 0xFFFF adds 65535 and not -1.
      v += static_cast<std::int32_t>(d);
    }
    return random() % 2 ? -v : v;
  };
  for (int i = 0; i < 400; ++i) {
    const Integer x = operand(static_cast<int>(random() % 30) + 2);
    const Integer y = operand(static_cast<int>(random() % 12) + 2);
    if (y.isZero()) continue;
    Integer q;
    Integer r;
    Integer::divide(x, y, q, r);
    // The identity alone would accept q = 0 and r = x. Together with the two checks below, the
    // remainder smaller than the divisor and with the dividend's sign, it leaves one possible
    // pair.
    ASSERT_EQ(q * y + r, x) << dec(x) << " / " << dec(y);
    ASSERT_LT(r.compareMagnitude(y), 0);
    ASSERT_TRUE(r.isZero() || r.isNegative() == x.isNegative());
  }
}

TEST(IntegerTest, CompoundAssignmentMayUseItsOwnRecord) {
  // The operands are named through references, so that clang does not take the self-operations
  // for slips.
  Integer x = Integer::parse("123456789012345678901234567890", 10);
  const Integer& sameX = x;
  // Source and destination share a record here, so the operator must not overwrite digits or
  // release storage that it still has to read as the right operand.
  x += sameX;
  EXPECT_STREQ(dec(x), "246913578024691357802469135780");
  x -= sameX;
  EXPECT_TRUE(x.isZero());
  Integer y = Integer::parse("-99999999999999999999", 10);
  const Integer& sameY = y;
  // With 20 nines the operand is -(10^20 - 1), and its square is 10^40 - 2 * 10^20 + 1, the text
  // expected below. The result needs a longer record than the operand it is still reading.
  y *= sameY;
  EXPECT_STREQ(dec(y), "9999999999999999999800000000000000000001");
  y /= sameY;
  EXPECT_EQ(y, 1);
  Integer z = 65535;
  z -= INT32_MIN;  // z - (-2^31): the 32-bit operand is negated as a record
  EXPECT_STREQ(dec(z), "2147549183");
}

TEST(IntegerTest, RecordSizes) {
  // This is a raw record without an Integer to own it, so the test has to free it itself.
  IntegerRep* four = newIntegerRep(4);
  EXPECT_EQ(four->sz, 5);  // 4 digits: a 16-byte pool element
  freeIntegerRep(four);
  EXPECT_EQ(Integer::parse("ffffffffffff", 16).rep()->sz, 5);  // parsing a short literal stays in the pool
  const Integer five = Integer::parse("10000000000000000", 16);
  EXPECT_EQ(five.length(), 5);
  // The expected sizes fit 2 * n + 8 bytes rounded up to a power of two: 5 digits need 18 bytes
  // and take 32, 32764 digits need exactly 65536, and one digit more is refused with 0.
  EXPECT_EQ(integerRepAllocSize(5), 32u);
  EXPECT_EQ(five.rep()->sz, 13);
  EXPECT_EQ(integerRepAllocSize(32764), 65536u);
  EXPECT_EQ(integerRepAllocSize(32765), 0u);
  // A default-constructed value points at the shared zero record instead of allocating one.
  EXPECT_EQ(Integer().rep(), integerRepZero());
  EXPECT_EQ(integerRepOne()->sz, 0);
}

TEST(IntegerTest, ErrorsReachTheLibraryHandler) {
  ErrorRecorder recorder;
  ErrorRecorder::messages().clear();

  const Integer uninitialised(static_cast<IntegerRep*>(nullptr));
  EXPECT_EQ(uninitialised + 1, 1);  // reported, then counted as zero

  Integer q;
  Integer r;
  // Division by zero reports and carries on with quotient 0 and the dividend as remainder, so q *
  // y + r == x still holds.
  Integer::divide(Integer(17), Integer(0), q, r);
  EXPECT_EQ(q, 0);
  EXPECT_EQ(r, 17);

  EXPECT_EQ(sqrt(Integer(-4)), 0);
  // The recording handler returns normally, so the exception comes from the library itself, after
  // the report.
  EXPECT_THROW(newIntegerRep(kIntegerMaxDigits + 1), int);

  struct BadRecord {
    IntegerRep rep;
    std::uint16_t digit;
  } bad{{1, 1, 2}, 5};
  EXPECT_FALSE(checkIntegerRep(&bad.rep));

  const std::vector<std::string> expected{
      "Integer: operation on uninitialized Integer", "Integer: attempted division by zero",
      "Integer: Attempted square root of negative Integer", "Integer: Requested length out of range",
      "Integer: invariant failure"};
  // The whole list is compared, so each of the five operations has to report exactly once and in
  // this order. Adding a reporting call above needs an entry at the same place in the expected
  // list.
  EXPECT_EQ(ErrorRecorder::messages(), expected);
}

TEST(IntegerTest, ShiftsAndBits) {
  const Integer big = Integer::parse("123456789abcdef0123", 16);
  EXPECT_EQ((big << 37) >> 37, big);
  // 5 >> 1 is 2 and the sign is put back, giving -2; an arithmetic shift of a native int would
  // give -3.
  EXPECT_EQ(Integer(-5) >> 1, -2);  // the magnitude is shifted: rounds toward zero
  EXPECT_EQ(Integer(-5) << 3, -40);
  EXPECT_EQ(Integer(1) >> 1, 0);
  // The second argument turns the shift to the right: 3 >> 4 is 0, while the same count without it
  // gives 3 * 16 = 48.
  EXPECT_EQ(Integer(3).shifted(Integer(4), true), 0);
  EXPECT_EQ(Integer(3).shifted(Integer(4)), 48);
  // The magnitudes are 1100 and 1010 in binary, which share 1000, and the minus of -12 is kept:
  // -8. In the next line the first operand is positive, so the minus of -3 is dropped.
  EXPECT_EQ(Integer(-12) & 10, -8);  // magnitudes, first operand's sign
  EXPECT_EQ(Integer(12) | Integer(-3), 15);
  EXPECT_EQ(Integer(12) ^ 10, 6);
  EXPECT_EQ(Integer(0x10001) & 0x10000, 0x10000);

  Integer x;
  x.setBit(70);
  EXPECT_EQ(x, Integer(1) << 70);
  EXPECT_TRUE(x.testBit(70));
  EXPECT_FALSE(x.testBit(-1));
  // A negative bit number changes nothing: x is zero once bit 70 is cleared again.
  x.setBit(-3);
  // Bit 70 lies in the fifth digit. Clearing it leaves five zero digits, which must be dropped
  // from the length, or the value would no longer count as zero.
  x.clearBit(70);
  EXPECT_TRUE(x.isZero());
  EXPECT_TRUE(x.checkInvariant());
  Integer one = 1;  // the static record: set in a copy
  one.setBit(0);
  EXPECT_EQ(Integer(1), 1);

  // Complement: low digits inverted; the top digit's bits complemented and reversed.
  EXPECT_EQ(~Integer(5), 2);
  // 6 is 110 in binary: complemented 001, reversed 100, which is 4. For 5 the complement 010 reads
  // the same both ways, so this line is the one that shows the reversal.
  EXPECT_EQ(~Integer(6), 4);
  // The low digit 0x00FF becomes 0xFF00; the top digit 1 has a single bit, which becomes 0 and
  // drops out.
  EXPECT_EQ(~Integer(0x100FF), 0xFF00);
  EXPECT_EQ(~Integer(-6), -4);
}

TEST(IntegerTest, NumberTheoryOperations) {
  const Integer two64 = Integer(1) << 64;
  EXPECT_EQ(gcd(Integer(12), 18), 6);
  EXPECT_EQ(gcd(Integer(-12), 0), 12);
  // The operands are 2^64 and 3 * 2^40, so the common divisor is the power of two alone and is
  // itself longer than 32 bits.
  EXPECT_EQ(gcd(two64, (Integer(1) << 40) * 3), Integer(1) << 40);
  EXPECT_EQ(lcm(Integer(4), 6), 12);
  EXPECT_EQ(lcm(Integer(0), 5), 0);
  EXPECT_STREQ(dec(pow(Integer(2), 100)), "1267650600228229401496703205376");
  EXPECT_EQ(pow(Integer(-2), 3), -8);
  EXPECT_EQ(pow(Integer(-1), 5), -1);
  EXPECT_EQ(pow(Integer(-1), 4), 1);
  EXPECT_EQ(pow(Integer(0), 0), 1);
  EXPECT_EQ(pow(Integer(0), 5), 0);
  // A negative exponent means a reciprocal cut to an integer: 1/2 becomes 0, while a base of 1
  // stays 1.
  EXPECT_EQ(pow(Integer(2), -1), 0);
  EXPECT_EQ(pow(Integer(1), -3), 1);
  EXPECT_EQ(sqrt(Integer(0)), 0);
  EXPECT_EQ(sqrt(Integer(2)), 1);
  EXPECT_EQ(sqrt(Integer(99)), 9);
  EXPECT_EQ(sqrt(Integer(100)), 10);
  EXPECT_STREQ(dec(sqrt(pow(Integer(10), 40))), "100000000000000000000");
  // The root is rounded down: (10^20)^2 is one more than the argument, so the answer is 10^20 - 1.
  EXPECT_STREQ(dec(sqrt(pow(Integer(10), 40) - 1)), "99999999999999999999");
  EXPECT_EQ(lg(Integer(0)), 0);
  EXPECT_EQ(lg(Integer(1)), 0);
  EXPECT_EQ(lg(two64), 64);
  EXPECT_EQ(abs(Integer(-3)), 3);
}

TEST(IntegerTest, TextOutput) {
  const Integer x = -255;
  EXPECT_STREQ(dec(x), "-255");
  EXPECT_STREQ(hex(x), "-ff");
  // 255 is 377 in octal, and the width counts the sign, so two blanks fill the six places.
  EXPECT_STREQ(oct(x, 6), "  -377");
  EXPECT_STREQ(dec(0), "0");
  // The pointer is kept on purpose: later calls must leave its text alone for a while, which lets
  // one expression use several dec results, as the failure messages of the division test do.
  const char* first = dec(1);
  for (int i = 0; i < 19; ++i) dec(i);
  EXPECT_STREQ(first, "1");  // 20 buffers: still intact

  struct Case {
    const char* name;
    std::ios_base::fmtflags flags;
    int width;
    const char* text;
  };
  const std::array<Case, 5> cases{{
      {"hex with base, upper case", std::ios_base::hex | std::ios_base::showbase | std::ios_base::uppercase, 0,
       "0XFF"},
      {"octal with base", std::ios_base::oct | std::ios_base::showbase, 0, "0377"},
      {"plus sign", std::ios_base::dec | std::ios_base::showpos, 0, "+255"},
      {"right adjusted", std::ios_base::dec | std::ios_base::right, 6, "***255"},
      {"left adjusted", std::ios_base::dec | std::ios_base::left, 6, "255***"},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream os;
    // Replaces the complete flag set, including the stream's defaults, so a row gets exactly the
    // flags it lists.
    os.flags(c.flags);
    os.fill('*');
    os.width(c.width);
    os << Integer(255);
    EXPECT_EQ(os.str(), c.text);
  }
}

TEST(IntegerTest, StreamInput) {
  struct Case {
    const char* name;
    const char* text;
    std::ios_base::fmtflags base;
    bool fails;
    // Null where extraction fails; the content of x is then not checked.
    const char* value;
    int next;  // the character left in the stream, -1 at its end
  };
  const std::array<Case, 8> cases{{
      {"decimal then rest", "  -123 rest", std::ios_base::dec, false, "-123", ' '},
      {"hex flag", "fF!", std::ios_base::hex, false, "255", '!'},
      {"detected hex", "0x1F", std::ios_base::fmtflags{}, false, "31", -1},
      {"detected octal", "017 ", std::ios_base::fmtflags{}, false, "15", ' '},
      {"a lone zero", "0", std::ios_base::fmtflags{}, false, "0", -1},
      {"sign at the end", "-", std::ios_base::dec, true, nullptr, -1},
      {"prefix at the end", "0x", std::ios_base::fmtflags{}, true, nullptr, -1},
      {"no digits", "abc", std::ios_base::dec, true, nullptr, 'a'},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::istringstream is(c.text);
    // An empty base clears the base field, and the prefix then decides: 0x for hexadecimal, a
    // leading 0 for octal. Skipping of leading blanks stays on by default.
    is.setf(c.base, std::ios_base::basefield);
    Integer x = 99;
    is >> x;
    EXPECT_EQ(is.fail(), c.fails);
    if (c.value) {
      EXPECT_STREQ(dec(x), c.value);
    }
    // peek() reports the end of input for a stream in a failed state, so the state is cleared
    // first to see which character was really left.
    is.clear();
    EXPECT_EQ(is.peek(), c.next == -1 ? std::char_traits<char>::eof() : c.next);
  }
}

}  // namespace
