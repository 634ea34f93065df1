#include "base/st/symacc/table/sy_segment_place.h"

DWORD findFreeOffset(DWORD start, DWORD size, DWORD alignment, DWORD limit, const SyOccupancyMap& placed) {
  DWORDLONG candidate = alignUp(start, alignment);
  for (const auto& [at, length] : placed) {
    const DWORDLONG end = DWORDLONG{at} + length;
    if (end <= candidate) continue;
    if (candidate + size <= at) break;
    candidate = alignUp(end, alignment);
  }
  // The whole variable must lie inside the segment, not only its first byte.
  if (candidate >= limit || candidate + size > limit) return limit;
  return static_cast<DWORD>(candidate);
}
