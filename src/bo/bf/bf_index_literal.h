// Index literals of configuration names ("a[3]", "a[0x10]").
#pragma once

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "base/str/string.h"
#include "platform/types.h"

// An index literal read with base detection (0x hex, 0 octal) and saturated to 32 bits, as a
// 32-bit strtol does; false when the text is not entirely a number.
inline bool parseIndexLiteral(const String& text, LONG& value) {
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text.chars(), &end, 0);
  if (end == text.chars() || *end != '\0') return false;
  if (errno == ERANGE || v > INT_MAX) {
    value = INT_MAX;
  } else if (v < INT_MIN) {
    value = INT_MIN;
  } else {
    value = static_cast<LONG>(v);
  }
  return true;
}
