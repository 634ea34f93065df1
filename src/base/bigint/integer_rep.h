// IntegerRep: the digit record behind Integer, with the record primitives and the arithmetic on
// records. Integer (integer.h) is the value class callers use; these functions are its engine and
// are public for code that works on records directly (literal parsing, fit tests).
//
// Record: length, capacity, sign, then `capacity` 16-bit digits, least significant first
// (base 65536). A record for n digits needs 2n + 8 bytes: up to 4 digits it is an element of
// the 16-byte pool with capacity 5, above that a heap block of the smallest power of two that
// holds it, with capacity (block - 6) / 2. Blocks of 2^17 bytes or more are refused with
// "Requested length out of range", so a record holds at most 32765 digits.
//
// Capacity 0 marks the three shared static records (zero, one, minus one); they are never
// written or given back. Every result is normalised: no leading zero digits, and zero (length 0)
// is positive.
//
// Result convention: each function that produces a record takes the target's old record
// (null, static or owned) and returns the record the target holds afterwards. A static or too
// small old record is replaced by a fresh one and a replaced owned record is given back, so the
// caller must not use the old pointer again. The old record may be one of the operands.
//
// Errors go to the library error handler with the class name "Integer". A null operand reports
// "operation on uninitialized Integer" and then counts as zero; a length out of range reports
// and throws int 0, as pool exhaustion does.
//
// Thread rules: no locks; a record is used by one thread at a time. The static records are
// only read, so any thread may share them.
#pragma once

#include <cstdint>

struct IntegerRep {
  std::uint16_t len;  // digits in use
  std::uint16_t sz;   // digits held; 0 for the static records
  std::int16_t sgn;   // kIntegerPositive or kIntegerNegative
  std::uint16_t* s() { return reinterpret_cast<std::uint16_t*>(this + 1); }
  const std::uint16_t* s() const { return reinterpret_cast<const std::uint16_t*>(this + 1); }
};
static_assert(sizeof(IntegerRep) == 6, "the digits follow the three 16-bit header fields");

inline constexpr std::int16_t kIntegerPositive = 1;  // zero and positive values
inline constexpr std::int16_t kIntegerNegative = 0;
inline constexpr int kIntegerMaxDigits = 32765;

// The shared static records.
IntegerRep* integerRepZero();
IntegerRep* integerRepOne();
IntegerRep* integerRepMinusOne();
bool isStaticIntegerRep(const IntegerRep* rep);

// Bytes of the block for a record of n digits (16, 32, 64, ...), 0 when out of range.
std::uint32_t integerRepAllocSize(int digits);
// A fresh record able to hold n digits (length and sign not set).
IntegerRep* newIntegerRep(int digits);
// Gives a record back to its pool or the heap; null and static records are ignored.
void freeIntegerRep(IntegerRep* rep);

// Record primitives (see the result convention above).
// length := newLength, sign set, the first srcCount digits copied from src, the rest zeroed.
IntegerRep* allocIntegerRep(IntegerRep* old, const std::uint16_t* src, int srcCount, std::int16_t sign,
                            int newLength);
// length := newLength, positive, all digits zero.
IntegerRep* zeroedIntegerRep(IntegerRep* old, int newLength);
// Digits and sign kept, new digits zeroed.
IntegerRep* resizeIntegerRep(IntegerRep* old, int newLength);
// A null source gives zero in place.
IntegerRep* copyIntegerRep(IntegerRep* old, const IntegerRep* source);
IntegerRep* integerRepFromUnsigned(IntegerRep* old, std::uint32_t value);
IntegerRep* integerRepFromSigned(IntegerRep* old, std::int32_t value);
// In place on a writable record; a null or static one gives the static record.
IntegerRep* setIntegerRepToZero(IntegerRep* old);
IntegerRep* setIntegerRepToOne(IntegerRep* old, bool negative);

// Drops leading zero digits and makes zero positive.
void normaliseIntegerRep(IntegerRep* rep);
// Reports "operation on uninitialized Integer" for null and answers the static zero then.
const IntegerRep* integerOperand(const IntegerRep* rep);

// Ordering: negative below positive; then lengths; then digits from the top; negated for two
// negative values. Only the sign of the result counts.
int compareIntegerRep(const IntegerRep* x, const IntegerRep* y);
int compareIntegerRep(const IntegerRep* x, std::int32_t y);
// Magnitudes only.
int ucompareIntegerRep(const IntegerRep* x, const IntegerRep* y);
int ucompareIntegerRep(const IntegerRep* x, std::int32_t y);

// Signed 32-bit value; values outside saturate to 2^31 - 1 or -2^31.
std::int32_t integerRepToLong(const IntegerRep* x);
bool integerRepFitsLong(const IntegerRep* x);

// Arithmetic. `r` is the old target record (result convention above).
// r := (negateX ? -x : x) + (negateY ? -y : y)
IntegerRep* addIntegerRep(const IntegerRep* x, bool negateX, const IntegerRep* y, bool negateY, IntegerRep* r);
IntegerRep* addIntegerRepLong(const IntegerRep* x, bool negateX, std::int32_t y, IntegerRep* r);
IntegerRep* negateIntegerRep(const IntegerRep* x, IntegerRep* r);
IntegerRep* absIntegerRep(const IntegerRep* x, IntegerRep* r);
IntegerRep* multiplyIntegerRep(const IntegerRep* x, const IntegerRep* y, IntegerRep* r);
IntegerRep* multiplyIntegerRepLong(const IntegerRep* x, std::int32_t y, IntegerRep* r);
// Quotient truncated toward zero; the remainder takes the dividend's sign. A zero divisor
// reports "attempted division by zero" and gives quotient 0 and remainder x.
IntegerRep* divideIntegerRep(const IntegerRep* x, const IntegerRep* y, IntegerRep* q);
IntegerRep* divideIntegerRepLong(const IntegerRep* x, std::int32_t y, IntegerRep* q);
IntegerRep* modIntegerRep(const IntegerRep* x, const IntegerRep* y, IntegerRep* r);
IntegerRep* modIntegerRepLong(const IntegerRep* x, std::int32_t y, IntegerRep* r);
// q and r are the old records of the two targets, replaced in place.
void divideModIntegerRep(const IntegerRep* x, const IntegerRep* y, IntegerRep*& q, IntegerRep*& r);
// Shifts the magnitude left by `bits` (right when negative); the sign is kept.
IntegerRep* shiftIntegerRep(const IntegerRep* x, std::int64_t bits, IntegerRep* r);
// Shift by an Integer converted to 32 bits, negated first when `negate` is set.
IntegerRep* shiftIntegerRepBy(const IntegerRep* x, const IntegerRep* bits, bool negate, IntegerRep* r);

enum class IntegerBitOp { And, Or, Xor };
// Digit by digit on the magnitudes; the result takes x's sign.
IntegerRep* bitOpIntegerRep(const IntegerRep* x, const IntegerRep* y, IntegerBitOp op, IntegerRep* r);
IntegerRep* bitOpIntegerRepLong(const IntegerRep* x, std::int32_t y, IntegerBitOp op, IntegerRep* r);
IntegerRep* complementIntegerRep(const IntegerRep* x, IntegerRep* r);
// Bits of the magnitude; negative indexes are ignored (testing gives false).
IntegerRep* setBitIntegerRep(IntegerRep* x, std::int32_t bit);
IntegerRep* clearBitIntegerRep(IntegerRep* x, std::int32_t bit);
bool testBitIntegerRep(const IntegerRep* x, std::int32_t bit);

// Index of the highest set bit, 0 for zero.
std::int32_t lgIntegerRep(const IntegerRep* x);

// The literal parser: leading whitespace, an optional sign, then digits 0-9, a-z, A-Z below the
// radix (2..36); the first other character ends the number. Never fails: no digits give zero.
IntegerRep* parseIntegerRep(const char* text, int radix);

// Valid when the record exists, length <= capacity (unless static), the sign is 0 or 1 and it
// is normalised; otherwise reports "invariant failure".
bool checkIntegerRep(const IntegerRep* x);
// Reports through the library error handler with the class name "Integer".
void integerError(const char* message);
