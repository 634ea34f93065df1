// The occupancy of a memory segment while variables are placed in it, and the search for a
// free aligned place. Offsets and sizes are unsigned 32-bit; the search computes in 64 bits, so
// no sum wraps.
#pragma once

#include <map>

#include "platform/types.h"

// Start offset -> size of the variables already placed.
using SyOccupancyMap = std::map<DWORD, DWORD>;

// The first offset at or after start, a multiple of alignment (0 counts as 1), where size bytes
// fit between the placed variables and end at or before limit; limit when there is none.
DWORD findFreeOffset(DWORD start, DWORD size, DWORD alignment, DWORD limit, const SyOccupancyMap& placed);

// value rounded up to a multiple of alignment (0 counts as 1), in 64 bits.
inline DWORDLONG alignUp(DWORDLONG value, DWORD alignment) {
  if (alignment <= 1) return value;
  return (value + alignment - 1) / alignment * alignment;
}
