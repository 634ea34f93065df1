// Helpers shared by the record functions of Integer; private to this folder.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/bigint/integer_rep.h"

// A signed 32-bit value as a record on the stack, so the 32-bit forms of the operations run
// through the general ones. Capacity 0: never written or given back.
struct LongRecord {
  IntegerRep rep;
  std::uint16_t digits[2];
  explicit LongRecord(std::int32_t value) {
    const std::uint32_t m = value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    digits[0] = static_cast<std::uint16_t>(m);
    digits[1] = static_cast<std::uint16_t>(m >> 16);
    rep.len = static_cast<std::uint16_t>(m == 0 ? 0 : (m >> 16) == 0 ? 1 : 2);
    rep.sz = 0;
    rep.sgn = value < 0 ? kIntegerNegative : kIntegerPositive;
  }
  LongRecord(const LongRecord&) = delete;
  LongRecord& operator=(const LongRecord&) = delete;
};
static_assert(offsetof(LongRecord, digits) == sizeof(IntegerRep), "digits right after the header");
