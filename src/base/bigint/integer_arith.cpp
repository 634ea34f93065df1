// Arithmetic on digit records. Addition, subtraction and multiplication by a 32-bit value run
// in ascending digit order and so may write into an operand's own record; the other operations
// build their result in a scratch vector and copy it into the target at the end.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "base/bigint/integer_detail.h"
#include "base/bigint/integer_rep.h"

namespace {

using Digit = std::uint16_t;
using Digits = std::vector<Digit>;

// The sign codes are 1 and 0, not 1 and -1, so a sign is swapped by comparison and never by
// arithmetic negation.
std::int16_t flipped(std::int16_t sign) { return sign == kIntegerPositive ? kIntegerNegative : kIntegerPositive; }

// The sign of x after an optional negation; zero stays positive.
std::int16_t signOf(const IntegerRep* x, bool negate) { return negate && x->len ? flipped(x->sgn) : x->sgn; }

// Makes r a record of n digits for a result computed in ascending digit order. When r is one of
// the operands its digits are kept and the operand pointer follows r.
IntegerRep* prepareInPlace(IntegerRep* r, int n, const IntegerRep*& x, const IntegerRep*& y) {
  // Both tests are made before r changes: the resize may give the old record back, and an operand
  // pointer still aimed at it would dangle.
  const bool xIsR = r && x == r;
  const bool yIsR = r && y == r;
  // Taking the larger of n and r->len keeps the resize from cutting off operand digits. Without a
  // shared operand nothing in r is needed, so it starts from zeros.
  r = (xIsR || yIsR) ? resizeIntegerRep(r, std::max<int>(n, r->len)) : zeroedIntegerRep(r, n);
  if (xIsR) x = r;
  if (yIsR) y = r;
  // From here an operand that shares r shows length n instead of its own, so callers must read
  // both lengths before the call. They also set the sign and normalise afterwards.
  r->len = static_cast<std::uint16_t>(n);
  return r;
}

// r := digits with sign, normalised.
IntegerRep* assign(IntegerRep* r, const Digits& digits, std::int16_t sign) {
  const int n = static_cast<int>(digits.size());
  // The vector may carry leading zeros. One that is all zeros ends as length 0 and positive,
  // whatever sign was passed.
  r = allocIntegerRep(r, digits.data(), n, sign, n);
  normaliseIntegerRep(r);
  return r;
}

// Returns a copy, which lets a division overwrite the record of x or y with its quotient or
// remainder.
Digits digitsOf(const IntegerRep* x) { return Digits(x->s(), x->s() + x->len); }

// The 64-bit parameter lets a huge shift count be rejected before it is narrowed or used to size a
// vector. The throw ends the operation even when the error handler returns.
void requireLength(std::int64_t n) {
  if (n <= kIntegerMaxDigits) return;
  integerError("Requested length out of range");
  throw 0;
}

// q := u / v and rem := u % v on magnitudes, v of one digit.
void divideByDigit(const Digits& u, Digit v, Digits& q, Digits& rem) {
  // Needs a nonzero v. Going from the top digit down, carry stays below v, so each cur / v fits
  // one digit. For 65536 / 10 the digit 1 gives 0 with carry 1, then 65536 / 10 gives 6553 with
  // carry 6.
  q.assign(u.size(), 0);
  std::uint32_t carry = 0;
  for (std::size_t i = u.size(); i-- > 0;) {
    const std::uint32_t cur = (carry << 16) | u[i];
    q[i] = static_cast<Digit>(cur / v);
    carry = cur % v;
  }
  rem.assign(1, static_cast<Digit>(carry));
}

// Long division of magnitudes, |u| > |v|, v of at least two digits. Both are first scaled by
// 65536 / (top digit of v + 1), which brings the top divisor digit to at least 32768 so that
// each estimated quotient digit is at most two too large.
void divideLong(const Digits& u, const Digits& v, Digits& q, Digits& rem) {
  // Example: 2^32 / 65537 has u = {0, 0, 1} and v = {1, 1}. The scale is 32768, so un = {0, 0,
  // 32768, 0} and vn = {32768, 32768}. For j = 1 the guess 1 is corrected to 0, for j = 0 the
  // guess 65536 is corrected to 65535. The scaled remainder 32768 divided by the scale gives 1.
  const std::size_t n = v.size();
  const std::size_t m = u.size() - n;
  // v must be normalised: a top digit of at least 1 keeps the scale at 32768 or below, so the
  // 32-bit products in the scaling loops cannot overflow.
  const std::uint32_t scale = 65536 / (static_cast<std::uint32_t>(v[n - 1]) + 1);
  // Scaling can push the dividend into one more digit, hence the extra element. The divisor cannot
  // grow, because (top digit + 1) * scale is at most 65536, so the carry left by its loop is 0 and
  // is not stored.
  Digits un(u.size() + 1, 0);
  Digits vn(n, 0);
  std::uint32_t carry = 0;
  for (std::size_t i = 0; i < u.size(); ++i) {
    const std::uint32_t t = u[i] * scale + carry;
    un[i] = static_cast<Digit>(t);
    carry = t >> 16;
  }
  un[u.size()] = static_cast<Digit>(carry);
  carry = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t t = v[i] * scale + carry;
    vn[i] = static_cast<Digit>(t);
    carry = t >> 16;
  }

  q.assign(m + 1, 0);
  for (std::size_t j = m + 1; j-- > 0;) {
    // The guess divides the top two digits of the running remainder by the top divisor digit
    // alone; un[j .. j+n] holds that remainder.
    const std::uint64_t num = (std::uint64_t{un[j + n]} << 16) | un[j + n - 1];
    std::uint64_t qhat = num / vn[n - 1];
    std::uint64_t rhat = num % vn[n - 1];
    // The second divisor digit corrects the guess, which is why v needs two digits. Once rhat
    // reaches 65536 the right side would exceed any qhat * vn[n - 2] with a one-digit qhat, so the
    // loop can stop.
    while (qhat >= 65536 || qhat * vn[n - 2] > ((rhat << 16) | un[j + n - 2])) {
      --qhat;
      rhat += vn[n - 1];
      if (rhat >= 65536) break;
    }
    // un[j .. j+n] -= qhat * vn
    std::int64_t borrow = 0;
    std::uint64_t mulCarry = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint64_t p = qhat * vn[i] + mulCarry;
      mulCarry = p >> 16;
      // p contributes only its low digit here; its high part travels in mulCarry. A negative t
      // wraps to the right digit through the mask and passes a borrow of 1 upwards.
      const std::int64_t t = std::int64_t{un[i + j]} - static_cast<std::int64_t>(p & 0xFFFF) - borrow;
      un[i + j] = static_cast<Digit>(t & 0xFFFF);
      borrow = t < 0 ? 1 : 0;
    }
    const std::int64_t top = std::int64_t{un[j + n]} - static_cast<std::int64_t>(mulCarry) - borrow;
    un[j + n] = static_cast<Digit>(top & 0xFFFF);
    if (top < 0) {  // one too large: add the divisor back
      --qhat;
      std::uint32_t addCarry = 0;
      for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t s = std::uint32_t{un[i + j]} + vn[i] + addCarry;
        un[i + j] = static_cast<Digit>(s);
        addCarry = s >> 16;
      }
      // The carry out of this digit cancels the borrow that made top negative, so it is dropped by
      // the cast.
      un[j + n] = static_cast<Digit>(un[j + n] + addCarry);
    }
    q[j] = static_cast<Digit>(qhat);
  }

  // Undo the scaling of the remainder.
  rem.assign(n, 0);
  // un now holds the true remainder times scale, so this short division comes out even and r ends
  // at 0.
  std::uint32_t r = 0;
  for (std::size_t i = n; i-- > 0;) {
    const std::uint32_t cur = (r << 16) | un[i];
    rem[i] = static_cast<Digit>(cur / scale);
    r = cur % scale;
  }
}

}  // namespace

IntegerRep* addIntegerRep(const IntegerRep* x, bool negateX, const IntegerRep* y, bool negateY, IntegerRep* r) {
  x = integerOperand(x);
  y = integerOperand(y);
  // Signs and lengths are saved first because r may be x or y and is changed below.
  const std::int16_t xs = signOf(x, negateX);
  const std::int16_t ys = signOf(y, negateY);
  const int xl = x->len;
  const int yl = y->len;
  // With a zero operand the result is the other one under its effective sign. allocIntegerRep
  // accepts digits that live in r itself.
  if (yl == 0) return allocIntegerRep(r, x->s(), xl, xs, xl);
  if (xl == 0) return allocIntegerRep(r, y->s(), yl, ys, yl);

  if (xs == ys) {
    const bool xLonger = xl >= yl;
    // One digit is added for the final carry: 65535 + 1 gives {0, 1}. If there is no carry,
    // normalising drops it again.
    r = prepareInPlace(r, std::max(xl, yl) + 1, x, y);
    // Digit pointers may be taken only now, since prepareInPlace can move an operand to another
    // record.
    const Digit* a = (xLonger ? x : y)->s();
    const Digit* b = (xLonger ? y : x)->s();
    const int al = std::max(xl, yl);
    const int bl = std::min(xl, yl);
    Digit* out = r->s();
    std::uint32_t carry = 0;
    for (int i = 0; i < al; ++i) {
      const std::uint32_t sum = std::uint32_t{a[i]} + (i < bl ? b[i] : 0u) + carry;
      out[i] = static_cast<Digit>(sum);
      carry = sum >> 16;
    }
    out[al] = static_cast<Digit>(carry);
    r->sgn = xs;
    normaliseIntegerRep(r);
    return r;
  }

  // Opposite signs: the smaller magnitude is subtracted from the larger, so no borrow is left
  // after the top digit. This comparison needs the operands intact and so comes before
  // prepareInPlace.
  const int order = ucompareIntegerRep(x, y);
  if (order == 0) return setIntegerRepToZero(r);
  const bool xLarger = order > 0;
  const int al = xLarger ? xl : yl;
  const int bl = xLarger ? yl : xl;
  r = prepareInPlace(r, al, x, y);
  const Digit* a = (xLarger ? x : y)->s();
  const Digit* b = (xLarger ? y : x)->s();
  Digit* out = r->s();
  std::int32_t borrow = 0;
  for (int i = 0; i < al; ++i) {
    std::int32_t diff = std::int32_t{a[i]} - (i < bl ? std::int32_t{b[i]} : 0) - borrow;
    borrow = diff < 0 ? 1 : 0;
    // A borrow adds 65536 to the digit. For 65536 - 1, the digits {0, 1} minus {1} give 0 - 1 =
    // 65535 with borrow 1, then 1 - 1 = 0, and normalising leaves {65535}.
    out[i] = static_cast<Digit>(diff + (borrow << 16));
  }
  r->sgn = xLarger ? xs : ys;
  normaliseIntegerRep(r);
  return r;
}

IntegerRep* addIntegerRepLong(const IntegerRep* x, bool negateX, std::int32_t y, IntegerRep* r) {
  // ly must live until the call returns; the digits are copied into the result, so nothing keeps
  // pointing at the stack.
  const LongRecord ly(y);
  return addIntegerRep(x, negateX, &ly.rep, false, r);
}

IntegerRep* negateIntegerRep(const IntegerRep* x, IntegerRep* r) {
  x = integerOperand(x);
  // signOf keeps zero positive. When r is x and owned, the digits stay where they are and only the
  // sign changes.
  return allocIntegerRep(r, x->s(), x->len, signOf(x, true), x->len);
}

IntegerRep* absIntegerRep(const IntegerRep* x, IntegerRep* r) {
  x = integerOperand(x);
  return allocIntegerRep(r, x->s(), x->len, kIntegerPositive, x->len);
}

IntegerRep* multiplyIntegerRep(const IntegerRep* x, const IntegerRep* y, IntegerRep* r) {
  x = integerOperand(x);
  y = integerOperand(y);
  const int xl = x->len;
  const int yl = y->len;
  if (xl == 0 || yl == 0) return setIntegerRepToZero(r);
  // Partial products accumulate into digits the operands may still need: write elsewhere.
  const bool aliased = r && (r == x || r == y);
  // The zeroed start matters because each row adds to the digits left by the rows before it. The
  // product of xl and yl digits never needs more than xl + yl.
  IntegerRep* out = zeroedIntegerRep(aliased ? nullptr : r, xl + yl);
  const Digit* a = x->s();
  const Digit* b = y->s();
  Digit* d = out->s();
  for (int i = 0; i < xl; ++i) {
    const std::uint32_t ai = a[i];
    std::uint32_t carry = 0;
    for (int j = 0; j < yl; ++j) {
      // At most 65535 * 65535 + 2 * 65535 = 2^32 - 1: the 32-bit partial product never overflows.
      const std::uint32_t t = ai * b[j] + d[i + j] + carry;
      d[i + j] = static_cast<Digit>(t);
      carry = t >> 16;
    }
    // Plain assignment is enough: earlier rows reached no further than d[i + yl - 1]. For 65535 *
    // 65535 the single step leaves 1 in d[0] and the carry 65534 goes here.
    d[i + yl] = static_cast<Digit>(carry);
  }
  // The operand signs are read before r, which may be one of them, is given back.
  out->sgn = x->sgn == y->sgn ? kIntegerPositive : kIntegerNegative;
  normaliseIntegerRep(out);
  if (aliased) freeIntegerRep(r);
  return out;
}

IntegerRep* multiplyIntegerRepLong(const IntegerRep* x, std::int32_t y, IntegerRep* r) {
  x = integerOperand(x);
  const int xl = x->len;
  if (xl == 0 || y == 0) return setIntegerRepToZero(r);
  const std::int16_t sign = (x->sgn == kIntegerNegative) == (y < 0) ? kIntegerPositive : kIntegerNegative;
  // Unsigned subtraction gives the magnitude of -2^31 as well, which has no positive 32-bit
  // counterpart.
  const std::uint64_t m = y < 0 ? 0u - static_cast<std::uint32_t>(y) : static_cast<std::uint32_t>(y);
  const IntegerRep* none = nullptr;
  // The multiplier can be as large as 2^31, so the last carry may fill two digits. The null second
  // operand never matches r.
  r = prepareInPlace(r, xl + 2, x, none);
  const Digit* a = x->s();
  Digit* d = r->s();
  std::uint64_t carry = 0;
  for (int i = 0; i < xl; ++i) {  // d[i] is written only after a[i] was read
    const std::uint64_t t = a[i] * m + carry;
    d[i] = static_cast<Digit>(t);
    carry = t >> 16;
  }
  d[xl] = static_cast<Digit>(carry);
  d[xl + 1] = static_cast<Digit>(carry >> 16);
  r->sgn = sign;
  normaliseIntegerRep(r);
  return r;
}

void divideModIntegerRep(const IntegerRep* x, const IntegerRep* y, IntegerRep*& q, IntegerRep*& r) {
  x = integerOperand(x);
  y = integerOperand(y);
  if (y->len == 0) {
    integerError("attempted division by zero");
    r = copyIntegerRep(r, x);
    q = setIntegerRepToZero(q);
    return;
  }
  // Both signs are read before q or r is written, because either may be the record of x or y.
  const std::int16_t quotientSign = x->sgn == y->sgn ? kIntegerPositive : kIntegerNegative;
  const std::int16_t remainderSign = x->sgn;
  const int order = ucompareIntegerRep(x, y);
  if (order < 0) {
    r = copyIntegerRep(r, x);  // before q: q may be x's record
    q = setIntegerRepToZero(q);
    return;
  }
  if (order == 0) {
    q = setIntegerRepToOne(q, quotientSign == kIntegerNegative);
    r = setIntegerRepToZero(r);
    return;
  }
  Digits quotient;
  Digits remainder;
  // divideLong reads the second digit from the top of the divisor, so a divisor of one digit needs
  // its own path.
  if (y->len == 1)
    divideByDigit(digitsOf(x), y->s()[0], quotient, remainder);
  else
    divideLong(digitsOf(x), digitsOf(y), quotient, remainder);
  // Truncation and signs for -7 / 2: the magnitudes give 3 and 1, stored as -3 and -1. A zero
  // remainder is made positive by assign.
  q = assign(q, quotient, quotientSign);
  r = assign(r, remainder, remainderSign);
}

IntegerRep* divideIntegerRep(const IntegerRep* x, const IntegerRep* y, IntegerRep* q) {
  // The unwanted remainder may come back as the static zero, which freeIntegerRep ignores.
  IntegerRep* rem = nullptr;
  divideModIntegerRep(x, y, q, rem);
  freeIntegerRep(rem);
  return q;
}

IntegerRep* divideIntegerRepLong(const IntegerRep* x, std::int32_t y, IntegerRep* q) {
  // A zero y becomes a record of length 0 and so takes the zero-divisor branch of
  // divideModIntegerRep.
  const LongRecord ly(y);
  return divideIntegerRep(x, &ly.rep, q);
}

IntegerRep* modIntegerRep(const IntegerRep* x, const IntegerRep* y, IntegerRep* r) {
  IntegerRep* quotient = nullptr;
  divideModIntegerRep(x, y, quotient, r);
  freeIntegerRep(quotient);
  return r;
}

IntegerRep* modIntegerRepLong(const IntegerRep* x, std::int32_t y, IntegerRep* r) {
  const LongRecord ly(y);
  return modIntegerRep(x, &ly.rep, r);
}

IntegerRep* shiftIntegerRep(const IntegerRep* x, std::int64_t bits, IntegerRep* r) {
  x = integerOperand(x);
  const int xl = x->len;
  if (xl == 0 || bits == 0) return allocIntegerRep(r, x->s(), xl, x->sgn, xl);
  const Digit* a = x->s();
  Digits out;
  if (bits > 0) {
    const std::int64_t digitShift = bits / 16;
    const int bitShift = static_cast<int>(bits % 16);
    requireLength(xl + digitShift + 1);
    out.assign(static_cast<std::size_t>(xl + digitShift + 1), 0);
    for (int i = 0; i < xl; ++i) {
      const std::uint32_t t = std::uint32_t{a[i]} << bitShift;
      // Neighbouring digits overlap in the output, so both halves are merged with OR. Shifting
      // 0x8001 by 17 moves it one digit and one bit: t = 0x10002 puts 2 in out[1] and 1 in out[2].
      out[static_cast<std::size_t>(i + digitShift)] |= static_cast<Digit>(t);
      out[static_cast<std::size_t>(i + digitShift + 1)] |= static_cast<Digit>(t >> 16);
    }
  } else {
    // This exit also catches the lowest 64-bit count before it would be negated, and guarantees
    // that at least one digit remains below.
    if (bits <= -std::int64_t{xl} * 16) return setIntegerRepToZero(r);  // every bit shifted out
    const std::int64_t right = -bits;
    const std::int64_t digitShift = right / 16;
    const int bitShift = static_cast<int>(right % 16);
    const int n = xl - static_cast<int>(digitShift);
    out.assign(static_cast<std::size_t>(n), 0);
    for (int i = 0; i < n; ++i) {
      const std::uint32_t low = a[i + digitShift];
      const std::uint32_t high = i + 1 < n ? a[i + digitShift + 1] : 0u;
      // Each output digit takes its upper bits from the next digit. Only the magnitude is shifted,
      // so -5 shifted right by 1 gives -2.
      out[static_cast<std::size_t>(i)] = static_cast<Digit>(((high << 16) | low) >> bitShift);
    }
  }
  return assign(r, out, x->sgn);
}

IntegerRep* shiftIntegerRepBy(const IntegerRep* x, const IntegerRep* bits, bool negate, IntegerRep* r) {
  // A count outside 32 bits saturates: for nonzero x, such a left shift then fails the length
  // check and such a right shift gives zero. Held in 64 bits, -2^31 can be negated.
  const std::int64_t count = integerRepToLong(bits);
  return shiftIntegerRep(x, negate ? -count : count, r);
}

IntegerRep* bitOpIntegerRep(const IntegerRep* x, const IntegerRep* y, IntegerBitOp op, IntegerRep* r) {
  x = integerOperand(x);
  y = integerOperand(y);
  const int xl = x->len;
  const int yl = y->len;
  // And needs only the shorter length, as digits missing from one operand count as zero. For Or
  // and Xor the longer operand's upper digits pass through.
  const int n = op == IntegerBitOp::And ? std::min(xl, yl) : std::max(xl, yl);
  Digits out(static_cast<std::size_t>(n), 0);
  for (int i = 0; i < n; ++i) {
    const Digit a = i < xl ? x->s()[i] : 0;
    const Digit b = i < yl ? y->s()[i] : 0;
    out[static_cast<std::size_t>(i)] = static_cast<Digit>(op == IntegerBitOp::And ? (a & b)
                                                          : op == IntegerBitOp::Or ? (a | b)
                                                                                   : (a ^ b));
  }
  return assign(r, out, x->sgn);
}

IntegerRep* bitOpIntegerRepLong(const IntegerRep* x, std::int32_t y, IntegerBitOp op, IntegerRep* r) {
  // A negative y acts through its magnitude, not as a two's complement mask: -1 selects just bit
  // 0.
  const LongRecord ly(y);
  return bitOpIntegerRep(x, &ly.rep, op, r);
}

IntegerRep* complementIntegerRep(const IntegerRep* x, IntegerRep* r) {
  x = integerOperand(x);
  Digits out = digitsOf(x);
  // Zero has no top digit to read, so it stays zero.
  if (!out.empty()) {
    for (std::size_t i = 0; i + 1 < out.size(); ++i) out[i] = static_cast<Digit>(~out[i]);
    // The top digit: the complements of its bits up to the highest set one, in reverse order.
    Digit a = out.back();
    Digit b = 0;
    while (a != 0) {
      b = static_cast<Digit>(b << 1);
      if (!(a & 1)) b |= 1;
      a = static_cast<Digit>(a >> 1);
    }
    out.back() = b;
  }
  return assign(r, out, x->sgn);
}

IntegerRep* setBitIntegerRep(IntegerRep* x, std::int32_t bit) {
  if (!x) x = const_cast<IntegerRep*>(integerOperand(x));  // the static zero, replaced below
  if (bit < 0) return x;
  const int digit = bit / 16;
  requireLength(std::int64_t{digit} + 1);
  // A static record is copied even when it is long enough, since it must not be written. The
  // caller must go on with the returned pointer. Bit 35 needs digit 2, and the digits added before
  // it are zero.
  if (digit >= x->len || isStaticIntegerRep(x)) x = resizeIntegerRep(x, std::max<int>(x->len, digit + 1));
  x->s()[digit] = static_cast<Digit>(x->s()[digit] | (1u << (bit % 16)));
  return x;
}

IntegerRep* clearBitIntegerRep(IntegerRep* x, std::int32_t bit) {
  if (!x) x = const_cast<IntegerRep*>(integerOperand(x));
  if (bit < 0 || bit / 16 >= x->len) return x;
  // Resizing to the same length gives a static record a writable copy.
  if (isStaticIntegerRep(x)) x = resizeIntegerRep(x, x->len);
  x->s()[bit / 16] = static_cast<Digit>(x->s()[bit / 16] & ~(1u << (bit % 16)));
  // Clearing the top bit can empty leading digits: {5, 1} without bit 16 becomes {5}.
  normaliseIntegerRep(x);
  return x;
}

bool testBitIntegerRep(const IntegerRep* x, std::int32_t bit) {
  x = integerOperand(x);
  if (bit < 0 || bit / 16 >= x->len) return false;
  return (x->s()[bit / 16] >> (bit % 16)) & 1;
}

std::int32_t lgIntegerRep(const IntegerRep* x) {
  x = integerOperand(x);
  if (x->len == 0) return 0;
  std::int32_t top = (x->len - 1) * 16;
  // Relies on a nonzero top digit. {0, 5} starts at 16 and two halvings of 5 give 18.
  for (Digit d = x->s()[x->len - 1]; d > 1; d = static_cast<Digit>(d >> 1)) ++top;
  return top;
}

IntegerRep* parseIntegerRep(const char* text, int radix) {
  if (!text) text = "";
  int log2Radix = 0;
  for (int v = radix; v > 1; v >>= 1) ++log2Radix;
  // Enough digits for any value of this many characters, so the loop below stays in place.
  const std::int64_t need = static_cast<std::int64_t>(std::strlen(text)) * (log2Radix + 1) / 16 + 1;
  requireLength(need);
  IntegerRep* r = zeroedIntegerRep(nullptr, static_cast<int>(need));
  // The value starts at zero while the capacity just obtained is kept.
  r->len = 0;

  const char* p = text;
  while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
  bool negative = false;
  if (*p == '-') {
    negative = true;
    ++p;
  } else if (*p == '+') {
    ++p;
  }
  for (; *p; ++p) {
    const char c = *p;
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (c >= 'a' && c <= 'z')
      digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'Z')
      digit = c - 'A' + 10;
    else
      break;
    if (digit >= radix) break;
    // value = value * radix + digit, with r as both operand and target. "1f" in radix 16 goes 1,
    // then 16 + 15 = 31.
    r = multiplyIntegerRepLong(r, radix, r);
    r = addIntegerRepLong(r, false, digit, r);
  }
  // The sign comes last so that the loop adds only nonnegative values; "-0" stays positive.
  if (negative && r->len) r->sgn = kIntegerNegative;
  return r;
}
