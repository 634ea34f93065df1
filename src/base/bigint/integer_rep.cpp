/*
 * Allocates, replaces, compares and converts the digit records that the arithmetic works on.
 * Functions that build a record from digits pass through allocIntegerRep, which reuses the
 * target's record when it can, otherwise takes a new one from newIntegerRep, and gives the old one
 * back only after copying. Capacity drives the whole scheme: 0 marks a record that must not be
 * written, and any other value tells freeIntegerRep which block size to return. The three static
 * records are the only state shared here.
 */
#include "base/bigint/integer_rep.h"

#include <cstddef>
#include <cstring>

#include "base/bigint/integer_detail.h"
#include "base/falloc/alloc_pool.h"
#include "base/str/string.h"

namespace {

constexpr std::uint32_t kPoolBlock = 16;
constexpr int kPoolCapacity = 5;                   // (16 - 6) / 2
constexpr std::uint32_t kMaxBlock = 1u << 16;      // blocks of 2^17 bytes or more are refused
constexpr std::size_t kHeaderBytes = sizeof(IntegerRep);

// A static record with room for its one digit.
struct StaticRecord {
  IntegerRep rep;
  std::uint16_t digit;
};
// s() finds the digits directly behind the header, so padding in between would make it read the
// wrong bytes.
static_assert(offsetof(StaticRecord, digit) == kHeaderBytes);

StaticRecord g_zero{{0, 0, kIntegerPositive}, 0};
StaticRecord g_one{{1, 0, kIntegerPositive}, 1};
StaticRecord g_minusOne{{1, 0, kIntegerNegative}, 1};

// Recovers the block size from the capacity, since it is not stored: capacity 13 gives 13 * 2 + 6
// = 32. sz must therefore never change after allocation.
std::uint32_t blockBytesOf(const IntegerRep* rep) {
  return rep->sz <= kPoolCapacity ? kPoolBlock : static_cast<std::uint32_t>(rep->sz) * 2 + kHeaderBytes;
}

// Allocation and release both choose the pool here, so a block returns to where it came from.
CAllocPoolImpl* poolOf(std::uint32_t blockBytes) { return blockBytes == kPoolBlock ? getStaticPool(kPoolBlock) : nullptr; }

// The record to write a result of n digits into: old when it is writable and large enough,
// else a fresh one. The replaced record is not given back here.
IntegerRep* writable(IntegerRep* old, int n) {
  // A larger record is kept for a shorter result, so capacity never shrinks through reuse.
  if (old && !isStaticIntegerRep(old) && n <= old->sz) return old;
  return newIntegerRep(n);
}

void zeroDigits(IntegerRep* rep, int from, int to) {
  if (to > from) std::memset(rep->s() + from, 0, static_cast<std::size_t>(to - from) * 2);
}

}  // namespace

IntegerRep* integerRepZero() { return &g_zero.rep; }
IntegerRep* integerRepOne() { return &g_one.rep; }
IntegerRep* integerRepMinusOne() { return &g_minusOne.rep; }
// A LongRecord also has capacity 0 and so counts as static, which protects it from being written
// or freed. Null does not count.
bool isStaticIntegerRep(const IntegerRep* rep) { return rep && rep->sz == 0; }

void integerError(const char* message) { libError("Integer", message); }

std::uint32_t integerRepAllocSize(int digits) {
  // 4 digits need 16 bytes and fit the pool block; 5 need 18 and get 32 bytes. 32764 need exactly
  // 65536, the largest block, and one digit more gives 0.
  const std::uint32_t need = static_cast<std::uint32_t>(digits < 0 ? 0 : digits) * 2 + 8;
  if (need <= kPoolBlock) return kPoolBlock;
  std::uint32_t block = kPoolBlock;
  while (block < need && block <= kMaxBlock) block <<= 1;
  return block <= kMaxBlock ? block : 0;
}

IntegerRep* newIntegerRep(int digits) {
  const std::uint32_t block = integerRepAllocSize(digits);
  if (block == 0) {
    integerError("Requested length out of range");
    throw 0;  // a handler that returns must not get a record that is too small
  }
  auto* rep = static_cast<IntegerRep*>(poolAlloc(poolOf(block), block));
  // A 32-byte block holds (32 - 6) / 2 = 13 digits. The capacity is never 0 here, so an allocated
  // record cannot pass for a static one.
  rep->sz = static_cast<std::uint16_t>(block == kPoolBlock ? kPoolCapacity : (block - kHeaderBytes) / 2);
  rep->len = 0;
  rep->sgn = kIntegerPositive;
  return rep;
}

void freeIntegerRep(IntegerRep* rep) {
  if (!rep || isStaticIntegerRep(rep)) return;
  poolFree(poolOf(blockBytesOf(rep)), rep);
}

IntegerRep* allocIntegerRep(IntegerRep* old, const std::uint16_t* src, int srcCount, std::int16_t sign,
                            int newLength) {
  if (srcCount > newLength) srcCount = newLength;
  IntegerRep* rep = writable(old, newLength);
  // memmove allows src to overlap the target. When src already is the target's digit array, there
  // is nothing to move.
  if (src && srcCount > 0 && src != rep->s()) std::memmove(rep->s(), src, static_cast<std::size_t>(srcCount) * 2);
  // Digits beyond the source are cleared because a reused record still holds old ones. The result
  // may have leading zeros, so callers that can produce them normalise.
  zeroDigits(rep, srcCount < 0 ? 0 : srcCount, newLength);
  rep->len = static_cast<std::uint16_t>(newLength);
  rep->sgn = sign;
  if (rep != old) freeIntegerRep(old);  // after the copy: src may have lived in old
  return rep;
}

IntegerRep* zeroedIntegerRep(IntegerRep* old, int newLength) {
  return allocIntegerRep(old, nullptr, 0, kIntegerPositive, newLength);
}

IntegerRep* resizeIntegerRep(IntegerRep* old, int newLength) {
  if (!old) return zeroedIntegerRep(nullptr, newLength);
  // Shrinking drops the high digits. Growing leaves zeros on top, so the record is not normalised
  // until the caller fills or trims them.
  const int keep = old->len < newLength ? old->len : newLength;
  return allocIntegerRep(old, old->s(), keep, old->sgn, newLength);
}

IntegerRep* copyIntegerRep(IntegerRep* old, const IntegerRep* source) {
  // Self-copy needs no work. Two null pointers fall through and give the static zero.
  if (old == source && old) return old;
  if (!source) return setIntegerRepToZero(old);
  return allocIntegerRep(old, source->s(), source->len, source->sgn, source->len);
}

IntegerRep* integerRepFromUnsigned(IntegerRep* old, std::uint32_t value) {
  const std::uint16_t digits[2] = {static_cast<std::uint16_t>(value), static_cast<std::uint16_t>(value >> 16)};
  const int n = value == 0 ? 0 : (value >> 16) == 0 ? 1 : 2;
  return allocIntegerRep(old, digits, n, kIntegerPositive, n);
}

IntegerRep* integerRepFromSigned(IntegerRep* old, std::int32_t value) {
  const std::uint32_t magnitude = value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  IntegerRep* rep = integerRepFromUnsigned(old, magnitude);
  // Writing the sign is allowed because allocIntegerRep never returns a static record, and a
  // negative value is never zero.
  if (value < 0) rep->sgn = kIntegerNegative;
  return rep;
}

IntegerRep* setIntegerRepToZero(IntegerRep* old) {
  // The result can be the shared zero, so a caller that wants to write digits must resize it
  // first.
  if (!old || isStaticIntegerRep(old)) return integerRepZero();
  old->len = 0;
  old->sgn = kIntegerPositive;
  return old;
}

IntegerRep* setIntegerRepToOne(IntegerRep* old, bool negative) {
  if (!old || isStaticIntegerRep(old)) return negative ? integerRepMinusOne() : integerRepOne();
  old->len = 1;
  old->s()[0] = 1;
  old->sgn = negative ? kIntegerNegative : kIntegerPositive;
  return old;
}

void normaliseIntegerRep(IntegerRep* rep) {
  // Static records are already normalised and must not be written, not even with the same values.
  if (isStaticIntegerRep(rep)) return;
  int n = rep->len;
  while (n > 0 && rep->s()[n - 1] == 0) --n;
  rep->len = static_cast<std::uint16_t>(n);
  if (n == 0) rep->sgn = kIntegerPositive;
}

const IntegerRep* integerOperand(const IntegerRep* rep) {
  if (rep) return rep;
  integerError("operation on uninitialized Integer");
  return integerRepZero();
}

int ucompareIntegerRep(const IntegerRep* x, const IntegerRep* y) {
  x = integerOperand(x);
  y = integerOperand(y);
  // Comparing lengths first is valid only for normalised records, where more digits mean a larger
  // magnitude.
  if (x->len != y->len) return x->len - y->len;
  for (int i = x->len - 1; i >= 0; --i) {
    if (x->s()[i] != y->s()[i]) return static_cast<int>(x->s()[i]) - static_cast<int>(y->s()[i]);
  }
  return 0;
}

int compareIntegerRep(const IntegerRep* x, const IntegerRep* y) {
  x = integerOperand(x);
  y = integerOperand(y);
  if (x->sgn != y->sgn) return x->sgn - y->sgn;
  const int magnitude = ucompareIntegerRep(x, y);
  // For -3 and -5 the magnitudes compare as below, and the negation makes -3 the larger.
  return x->sgn == kIntegerNegative ? -magnitude : magnitude;
}


int compareIntegerRep(const IntegerRep* x, std::int32_t y) {
  const LongRecord ly(y);
  return compareIntegerRep(x, &ly.rep);
}

int ucompareIntegerRep(const IntegerRep* x, std::int32_t y) {
  // Only the magnitude of y counts, so -5 compares like 5.
  const LongRecord ly(y);
  return ucompareIntegerRep(x, &ly.rep);
}

std::int32_t integerRepToLong(const IntegerRep* x) {
  x = integerOperand(x);
  std::int64_t magnitude;
  if (x->len == 0) return 0;
  if (x->len == 1) {
    magnitude = x->s()[0];
  } else if (x->len == 2 && x->s()[1] < 0x8000) {
    magnitude = static_cast<std::int64_t>(x->s()[1]) * 65536 + x->s()[0];
  } else {
    // Exactly -2^31 also arrives here and gets its correct value from the saturation.
    return x->sgn == kIntegerNegative ? INT32_MIN : INT32_MAX;
  }
  return static_cast<std::int32_t>(x->sgn == kIntegerNegative ? -magnitude : magnitude);
}

bool integerRepFitsLong(const IntegerRep* x) {
  x = integerOperand(x);
  if (x->len <= 1) return true;
  if (x->len > 2) return false;
  if (x->s()[1] < 0x8000) return true;
  // -2^31 is the one fitting value whose top digit reaches 0x8000. integerRepToLong gives the same
  // answer for it and for anything lower, so this test tells them apart.
  return x->sgn == kIntegerNegative && x->s()[1] == 0x8000 && x->s()[0] == 0;
}

bool checkIntegerRep(const IntegerRep* x) {
  // Static records skip the capacity test because their capacity is 0 while one and minus one have
  // length 1. For the others it comes before the top digit is read, keeping that read inside the
  // record.
  const bool ok = x && (isStaticIntegerRep(x) || x->len <= x->sz) &&
                  (x->sgn == kIntegerPositive || x->sgn == kIntegerNegative) &&
                  (x->len == 0 ? x->sgn == kIntegerPositive : x->s()[x->len - 1] != 0);
  if (!ok) integerError("invariant failure");
  return ok;
}
