// Result words: a component's bare code (1 to 0xFFFF) carries the component's upper bits
// once it leaves the component; 0 (success) and words that are full already stay as they are.
#pragma once

#include "platform/types.h"

inline constexpr DWORD kBareCodeMax = 0xFFFF;

[[nodiscard]] constexpr DWORD widenCode(DWORD code, DWORD componentBits) {
  return code != 0 && code <= kBareCodeMax ? (code | componentBits) : code;
}
