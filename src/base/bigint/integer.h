// Integer: the framework's arbitrary-precision signed integer. The symbol table parses integer
// literals of any width and radix with it, tests whether they fit 32 bits, compares, adds and
// negates them; the class offers the full integer arithmetic besides.
//
// An Integer holds one pointer to its digit record (integer_rep.h). Zero, one and minus one may
// share static records; values of up to 4 digits (64 bits) live in 16-byte pool elements, so
// typical literals never touch the heap. A null record is an uninitialised Integer (only made
// by adopting a null record): every operation given one reports
// "operation on uninitialized Integer" and goes on with zero. Errors go to the library error
// handler (base/str/string.h) with the class name "Integer"; the default ends the process.
//
// Thread rules: a value type without locks; one object is used by one thread at a time. The
// text forms dec/oct/hex return a buffer of a ring of 20 kept per thread, valid until the same
// thread has asked for 20 more texts.
#pragma once

#include <compare>
#include <cstdint>
#include <iosfwd>

#include "base/bigint/integer_rep.h"

class Integer {
 public:
  Integer() : m_rep(integerRepZero()) {}
  Integer(std::int32_t value);  // NOLINT: implicit, numbers mix freely with Integers
  // Adopts a record (null makes an uninitialised Integer).
  explicit Integer(IntegerRep* rep) : m_rep(rep) {}
  Integer(const Integer& other);
  Integer(Integer&& other) noexcept;
  ~Integer();

  Integer& operator=(const Integer& other);
  Integer& operator=(Integer&& other) noexcept;
  Integer& operator=(std::int32_t value);

  static Integer fromUnsigned(std::uint32_t value);
  // The literal parser: whitespace, a sign, then digits below the radix up to the first other
  // character. Never fails: text without digits gives zero.
  static Integer parse(const char* text, int radix);

  const IntegerRep* rep() const { return m_rep; }
  bool initialised() const { return m_rep != nullptr; }
  // -1, 0 or 1.
  int sign() const;
  bool isZero() const;
  bool isNegative() const;
  // Digits (base 65536) in use.
  int length() const;

  // Signed 32-bit value, saturating to 2^31 - 1 or -2^31 outside.
  std::int32_t asLong() const;
  bool fitsInLong() const;

  // Only the sign of the result counts.
  int compare(const Integer& y) const { return compareIntegerRep(m_rep, y.m_rep); }
  int compare(std::int32_t y) const { return compareIntegerRep(m_rep, y); }
  int compareMagnitude(const Integer& y) const { return ucompareIntegerRep(m_rep, y.m_rep); }
  int compareMagnitude(std::int32_t y) const { return ucompareIntegerRep(m_rep, y); }

  Integer& operator+=(const Integer& y);
  Integer& operator+=(std::int32_t y);
  Integer& operator-=(const Integer& y);
  Integer& operator-=(std::int32_t y);
  Integer& operator*=(const Integer& y);
  Integer& operator*=(std::int32_t y);
  Integer& operator/=(const Integer& y);
  Integer& operator/=(std::int32_t y);
  Integer& operator%=(const Integer& y);
  Integer& operator%=(std::int32_t y);
  Integer& operator<<=(std::int32_t bits);
  Integer& operator>>=(std::int32_t bits);
  Integer& operator&=(const Integer& y);
  Integer& operator&=(std::int32_t y);
  Integer& operator|=(const Integer& y);
  Integer& operator|=(std::int32_t y);
  Integer& operator^=(const Integer& y);
  Integer& operator^=(std::int32_t y);
  Integer& operator++() { return *this += 1; }
  Integer& operator--() { return *this -= 1; }

  void negate();
  void abs();
  // Shift by an Integer converted to 32 bits, negated first when `negate` is set.
  Integer shifted(const Integer& bits, bool negate = false) const;

  // Bits of the magnitude; negative indexes are ignored and test false.
  void setBit(std::int32_t bit);
  void clearBit(std::int32_t bit);
  bool testBit(std::int32_t bit) const;

  // q := x / y (truncated toward zero) and r := x % y (the dividend's sign) at once.
  static void divide(const Integer& x, const Integer& y, Integer& q, Integer& r);
  static void divide(const Integer& x, std::int32_t y, Integer& q, Integer& r);

  // Valid when the record exists, fits its capacity, has a sign of 0 or 1 and is normalised;
  // otherwise reports "invariant failure".
  bool checkInvariant() const { return checkIntegerRep(m_rep); }
  static void error(const char* message) { integerError(message); }

 private:
  IntegerRep* m_rep;
};

inline bool operator==(const Integer& x, const Integer& y) { return x.compare(y) == 0; }
inline bool operator==(const Integer& x, std::int32_t y) { return x.compare(y) == 0; }
inline std::strong_ordering operator<=>(const Integer& x, const Integer& y) { return x.compare(y) <=> 0; }
inline std::strong_ordering operator<=>(const Integer& x, std::int32_t y) { return x.compare(y) <=> 0; }

Integer operator-(const Integer& x);
Integer operator~(const Integer& x);
Integer operator+(const Integer& x, const Integer& y);
Integer operator+(const Integer& x, std::int32_t y);
Integer operator-(const Integer& x, const Integer& y);
Integer operator-(const Integer& x, std::int32_t y);
Integer operator*(const Integer& x, const Integer& y);
Integer operator*(const Integer& x, std::int32_t y);
Integer operator/(const Integer& x, const Integer& y);
Integer operator/(const Integer& x, std::int32_t y);
Integer operator%(const Integer& x, const Integer& y);
Integer operator%(const Integer& x, std::int32_t y);
Integer operator<<(const Integer& x, std::int32_t bits);
Integer operator>>(const Integer& x, std::int32_t bits);
Integer operator&(const Integer& x, const Integer& y);
Integer operator&(const Integer& x, std::int32_t y);
Integer operator|(const Integer& x, const Integer& y);
Integer operator|(const Integer& x, std::int32_t y);
Integer operator^(const Integer& x, const Integer& y);
Integer operator^(const Integer& x, std::int32_t y);

Integer abs(const Integer& x);
// Of the magnitudes; gcd(x, 0) = |x|.
Integer gcd(const Integer& x, const Integer& y);
// x / gcd(x, y) * y, with gcd 1 when either is zero.
Integer lcm(const Integer& x, const Integer& y);
// Exponent 0 or a base of magnitude one gives +-1; a zero base or a negative exponent gives 0.
Integer pow(const Integer& x, std::int32_t exponent);
// Floor of the square root; a negative x reports "Attempted square root of negative Integer".
Integer sqrt(const Integer& x);
// Index of the highest set bit of the magnitude, 0 for zero.
std::int32_t lg(const Integer& x);

// Text in base 8, 10 or 16 (other bases: 10), at least `width` characters, right-adjusted with
// blanks. The text lives in the calling thread's ring of 20 buffers.
const char* dec(const Integer& x, int width = 0);
const char* oct(const Integer& x, int width = 0);
const char* hex(const Integer& x, int width = 0);

// Stream forms: the base, show-base, upper-case, show-plus, fill, width and adjustment of the
// stream apply. Input skips whitespace, takes a sign and reads digits in the stream's base;
// without a base flag a 0x/0X prefix means hexadecimal and a leading 0 octal.
std::ostream& operator<<(std::ostream& os, const Integer& x);
std::istream& operator>>(std::istream& is, Integer& x);
