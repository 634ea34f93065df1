#include "bo/boframe/type_version.h"

#include <cstring>

namespace {

constexpr int kVersionParts = 4;

// The decimal number of the leading digits, 0 without any; kept to 16 bits as it grows, so a
// long run of digits cannot overflow.
WORD leadingNumber(const char* text) {
  WORD value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) value = static_cast<WORD>(value * 10 + (*text - '0'));
  return value;
}

}  // namespace

CTypeVersion::CTypeVersion(const char* versionedName) {
  if (versionedName == nullptr) return;
  WORD* const parts[kVersionParts] = {&m_major, &m_minor, &m_build, &m_revision};
  const char* dot = std::strchr(versionedName, '.');
  for (WORD* part : parts) {
    if (dot == nullptr) break;
    *part = leadingNumber(dot + 1);
    dot = std::strchr(dot + 1, '.');
  }
}
