/*
 * Implements a value class for big integers as a thin owner of one digit record, leaving the
 * arithmetic to the record functions. Those take the operands and a destination record and return
 * the record that holds the result. The compound operators pass their own record as destination
 * and must store what comes back, since it can be a different one; the binary operators pass null
 * to get a fresh record, which a new Integer adopts. The number-theory functions at the end are
 * built from these operators.
 */
#include "base/bigint/integer.h"

#include <utility>

Integer::Integer(std::int32_t value) : m_rep(integerRepFromSigned(nullptr, value)) {}

// The source goes through integerOperand first, so copying an uninitialised Integer reports the
// error and yields zero.
Integer::Integer(const Integer& other) : m_rep(copyIntegerRep(nullptr, integerOperand(other.m_rep))) {}

// The source is left with the zero record, not null, so it stays a usable Integer.
Integer::Integer(Integer&& other) noexcept : m_rep(std::exchange(other.m_rep, integerRepZero())) {}

// Also receives the zero record that default construction and moves leave behind, so
// freeIntegerRep has to accept that one.
Integer::~Integer() { freeIntegerRep(m_rep); }

Integer& Integer::operator=(const Integer& other) {
  // The old record is offered as destination, so its storage can be reused. The self test keeps a
  // record from being both source and destination.
  if (this != &other) m_rep = copyIntegerRep(m_rep, integerOperand(other.m_rep));
  return *this;
}

Integer& Integer::operator=(Integer&& other) noexcept {
  // Swapping hands the old record to the source, whose destructor frees it; nothing is allocated.
  if (this != &other) std::swap(m_rep, other.m_rep);
  return *this;
}

Integer& Integer::operator=(std::int32_t value) {
  m_rep = integerRepFromSigned(m_rep, value);
  return *this;
}

Integer Integer::fromUnsigned(std::uint32_t value) { return Integer(integerRepFromUnsigned(nullptr, value)); }

Integer Integer::parse(const char* text, int radix) { return Integer(parseIntegerRep(text, radix)); }

int Integer::sign() const {
  const IntegerRep* x = integerOperand(m_rep);
  // The length is tested first, so zero gives 0 whatever its sign field holds.
  if (x->len == 0) return 0;
  return x->sgn == kIntegerNegative ? -1 : 1;
}

bool Integer::isZero() const { return integerOperand(m_rep)->len == 0; }
bool Integer::isNegative() const { return integerOperand(m_rep)->sgn == kIntegerNegative; }
int Integer::length() const { return integerOperand(m_rep)->len; }
std::int32_t Integer::asLong() const { return integerRepToLong(m_rep); }
bool Integer::fitsInLong() const { return integerRepFitsLong(m_rep); }

Integer& Integer::operator+=(const Integer& y) {
  // For x += x all three records are the same one, so the record functions must cope with a
  // destination that is also an operand. The flags negate an operand: subtraction below differs
  // only in the second one.
  m_rep = addIntegerRep(m_rep, false, y.m_rep, false, m_rep);
  return *this;
}
Integer& Integer::operator+=(std::int32_t y) {
  m_rep = addIntegerRepLong(m_rep, false, y, m_rep);
  return *this;
}
Integer& Integer::operator-=(const Integer& y) {
  m_rep = addIntegerRep(m_rep, false, y.m_rep, true, m_rep);
  return *this;
}
Integer& Integer::operator-=(std::int32_t y) {
  // -y cannot overflow here: the value is negated as a record, not as a 32-bit number.
  m_rep = addIntegerRepLong(m_rep, true, y, m_rep);
  // The line above computed y - x, and this turns it into x - y: for 5 -= 7 it left 2, which
  // becomes -2.
  m_rep = negateIntegerRep(m_rep, m_rep);
  return *this;
}
Integer& Integer::operator*=(const Integer& y) {
  m_rep = multiplyIntegerRep(m_rep, y.m_rep, m_rep);
  return *this;
}
Integer& Integer::operator*=(std::int32_t y) {
  m_rep = multiplyIntegerRepLong(m_rep, y, m_rep);
  return *this;
}
Integer& Integer::operator/=(const Integer& y) {
  m_rep = divideIntegerRep(m_rep, y.m_rep, m_rep);
  return *this;
}
Integer& Integer::operator/=(std::int32_t y) {
  m_rep = divideIntegerRepLong(m_rep, y, m_rep);
  return *this;
}
Integer& Integer::operator%=(const Integer& y) {
  m_rep = modIntegerRep(m_rep, y.m_rep, m_rep);
  return *this;
}
Integer& Integer::operator%=(std::int32_t y) {
  m_rep = modIntegerRepLong(m_rep, y, m_rep);
  return *this;
}
Integer& Integer::operator<<=(std::int32_t bits) {
  m_rep = shiftIntegerRep(m_rep, bits, m_rep);
  return *this;
}
Integer& Integer::operator>>=(std::int32_t bits) {
  // A right shift is a left shift by the negated count. Widening to 64 bits first matters for a
  // count of -2^31, whose negation does not fit 32 bits.
  m_rep = shiftIntegerRep(m_rep, -std::int64_t{bits}, m_rep);
  return *this;
}
Integer& Integer::operator&=(const Integer& y) {
  m_rep = bitOpIntegerRep(m_rep, y.m_rep, IntegerBitOp::And, m_rep);
  return *this;
}
Integer& Integer::operator&=(std::int32_t y) {
  m_rep = bitOpIntegerRepLong(m_rep, y, IntegerBitOp::And, m_rep);
  return *this;
}
Integer& Integer::operator|=(const Integer& y) {
  m_rep = bitOpIntegerRep(m_rep, y.m_rep, IntegerBitOp::Or, m_rep);
  return *this;
}
Integer& Integer::operator|=(std::int32_t y) {
  m_rep = bitOpIntegerRepLong(m_rep, y, IntegerBitOp::Or, m_rep);
  return *this;
}
Integer& Integer::operator^=(const Integer& y) {
  m_rep = bitOpIntegerRep(m_rep, y.m_rep, IntegerBitOp::Xor, m_rep);
  return *this;
}
Integer& Integer::operator^=(std::int32_t y) {
  m_rep = bitOpIntegerRepLong(m_rep, y, IntegerBitOp::Xor, m_rep);
  return *this;
}

void Integer::negate() { m_rep = negateIntegerRep(m_rep, m_rep); }
void Integer::abs() { m_rep = absIntegerRep(m_rep, m_rep); }

Integer Integer::shifted(const Integer& bits, bool negate) const {
  return Integer(shiftIntegerRepBy(m_rep, bits.m_rep, negate, nullptr));
}

void Integer::setBit(std::int32_t bit) { m_rep = setBitIntegerRep(m_rep, bit); }
void Integer::clearBit(std::int32_t bit) { m_rep = clearBitIntegerRep(m_rep, bit); }
bool Integer::testBit(std::int32_t bit) const { return testBitIntegerRep(m_rep, bit); }

void Integer::divide(const Integer& x, const Integer& y, Integer& q, Integer& r) {
  // Results go to fresh records first: q or r may be x or y.
  IntegerRep* quotient = nullptr;
  // Both start as null so that divideModIntegerRep makes new records.
  IntegerRep* remainder = nullptr;
  divideModIntegerRep(x.m_rep, y.m_rep, quotient, remainder);
  // By now x and y are no longer needed, so overwriting them through q or r does no harm. The move
  // assignment swaps, and the temporary frees the old record. If q and r are the same object, the
  // remainder is what stays.
  q = Integer(quotient);
  r = Integer(remainder);
}

void Integer::divide(const Integer& x, std::int32_t y, Integer& q, Integer& r) { divide(x, Integer(y), q, r); }

Integer operator-(const Integer& x) { return Integer(negateIntegerRep(x.rep(), nullptr)); }
Integer operator~(const Integer& x) { return Integer(complementIntegerRep(x.rep(), nullptr)); }

Integer operator+(const Integer& x, const Integer& y) { return Integer(addIntegerRep(x.rep(), false, y.rep(), false, nullptr)); }
Integer operator+(const Integer& x, std::int32_t y) { return Integer(addIntegerRepLong(x.rep(), false, y, nullptr)); }
Integer operator-(const Integer& x, const Integer& y) { return Integer(addIntegerRep(x.rep(), false, y.rep(), true, nullptr)); }
Integer operator-(const Integer& x, std::int32_t y) {
  // Works on a copy to share the double negation of operator-=, which the record functions do not
  // offer in one call.
  Integer r = x;
  return r -= y;
}
Integer operator*(const Integer& x, const Integer& y) { return Integer(multiplyIntegerRep(x.rep(), y.rep(), nullptr)); }
Integer operator*(const Integer& x, std::int32_t y) { return Integer(multiplyIntegerRepLong(x.rep(), y, nullptr)); }
Integer operator/(const Integer& x, const Integer& y) { return Integer(divideIntegerRep(x.rep(), y.rep(), nullptr)); }
Integer operator/(const Integer& x, std::int32_t y) { return Integer(divideIntegerRepLong(x.rep(), y, nullptr)); }
Integer operator%(const Integer& x, const Integer& y) { return Integer(modIntegerRep(x.rep(), y.rep(), nullptr)); }
Integer operator%(const Integer& x, std::int32_t y) { return Integer(modIntegerRepLong(x.rep(), y, nullptr)); }
Integer operator<<(const Integer& x, std::int32_t bits) { return Integer(shiftIntegerRep(x.rep(), bits, nullptr)); }
Integer operator>>(const Integer& x, std::int32_t bits) {
  return Integer(shiftIntegerRep(x.rep(), -std::int64_t{bits}, nullptr));
}
Integer operator&(const Integer& x, const Integer& y) {
  return Integer(bitOpIntegerRep(x.rep(), y.rep(), IntegerBitOp::And, nullptr));
}
Integer operator&(const Integer& x, std::int32_t y) {
  return Integer(bitOpIntegerRepLong(x.rep(), y, IntegerBitOp::And, nullptr));
}
Integer operator|(const Integer& x, const Integer& y) {
  return Integer(bitOpIntegerRep(x.rep(), y.rep(), IntegerBitOp::Or, nullptr));
}
Integer operator|(const Integer& x, std::int32_t y) {
  return Integer(bitOpIntegerRepLong(x.rep(), y, IntegerBitOp::Or, nullptr));
}
Integer operator^(const Integer& x, const Integer& y) {
  return Integer(bitOpIntegerRep(x.rep(), y.rep(), IntegerBitOp::Xor, nullptr));
}
Integer operator^(const Integer& x, std::int32_t y) {
  return Integer(bitOpIntegerRepLong(x.rep(), y, IntegerBitOp::Xor, nullptr));
}

Integer abs(const Integer& x) { return Integer(absIntegerRep(x.rep(), nullptr)); }

namespace {
// Trailing zero bits of a non-zero magnitude.
std::int32_t trailingZeros(const Integer& x) {
  // Zero has no set bit to stop the loop, so gcd tests for zero before each call.
  std::int32_t n = 0;
  while (!x.testBit(n)) ++n;
  return n;
}
}  // namespace

// For 12 and 18 the trailing zeros are 2 and 1, so one factor of 2 is common and the odd parts are
// 3 and 9. The loop goes 9 - 3 = 6, halved to 3, then 3 - 3 = 0, and 3 shifted left by 1 gives 6.
Integer gcd(const Integer& x, const Integer& y) {
  Integer a = abs(x);
  Integer b = abs(y);
  // These exits give gcd(0, y) = |y| and gcd(0, 0) = 0, and keep zero away from trailingZeros.
  if (a.isZero()) return b;
  if (b.isZero()) return a;
  // Stein: common factors of 2 first, then subtract the smaller odd value from the larger.
  const std::int32_t za = trailingZeros(a);
  const std::int32_t zb = trailingZeros(b);
  const std::int32_t common = za < zb ? za : zb;
  a >>= za;
  b >>= zb;
  while (!b.isZero()) {
    // Keeps the smaller value in a, so the difference cannot become negative. Both are odd here,
    // so it is even.
    if (a.compare(b) > 0) std::swap(a, b);
    b -= a;
    // Makes b odd again for the next round. The factors of 2 dropped here are not common ones,
    // because a is odd.
    if (!b.isZero()) b >>= trailingZeros(b);
  }
  return a <<= common;
}

Integer lcm(const Integer& x, const Integer& y) {
  // The 1 avoids dividing by the zero that gcd(0, 0) returns.
  Integer g = x.isZero() || y.isZero() ? Integer(1) : gcd(x, y);
  // Dividing first is exact and keeps the intermediate value small: for 4 and 6 it is 4 / 2 * 6 =
  // 12. The sign follows the operands, so -4 and 6 give -12.
  return x / g * y;
}

Integer pow(const Integer& x, std::int32_t exponent) {
  const bool odd = (exponent & 1) != 0;
  // Comes before the test for negative exponents, so -1 to the power -3 is still -1, and zero to
  // the power 0 is 1.
  if (exponent == 0 || x.compareMagnitude(1) == 0) return Integer(x.isNegative() && odd ? -1 : 1);
  if (x.isZero() || exponent < 0) return Integer();
  Integer result(1);
  Integer square = abs(x);
  // Square and multiply over the bits of the exponent, lowest first. For 3 to the power 5, the
  // result takes 3 at bit 0, skips 9 at bit 1 and takes 81 at bit 2, giving 243.
  for (std::uint32_t e = static_cast<std::uint32_t>(exponent);;) {
    if (e & 1) result *= square;
    e >>= 1;
    // Leaving before the squaring saves the largest multiplication, whose result would not be
    // used.
    if (e == 0) break;
    square *= square;
  }
  if (x.isNegative() && odd) result.negate();
  return result;
}

Integer sqrt(const Integer& x) {
  if (x.isNegative()) {
    Integer::error("Attempted square root of negative Integer");
    // Reached only when the error handler returns.
    return Integer();
  }
  if (x.isZero()) return Integer();
  // Newton from above: the estimate falls toward the floor of the root and stops there.
  Integer estimate = x >> (lg(x) / 2);
  // The starting value is at least the floor of the root, which the descent relies on. For 10, lg
  // is 3, so it starts at 10 >> 1 = 5; the quotient 2 is smaller, and the mean (5 + 2) >> 1 is 3.
  // Then 10 / 3 = 3 is no longer smaller, and 3 is the answer.
  for (Integer q = x / estimate; q.compare(estimate) < 0; q = x / estimate) {
    estimate += q;
    estimate >>= 1;
  }
  return estimate;
}

std::int32_t lg(const Integer& x) { return lgIntegerRep(x.rep()); }
