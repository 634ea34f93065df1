// CTypeVersion: the version part of a versioned type name ("TOTemperatureControllerType.3.2"):
// major, minor, build and revision, 0 where the name gives none. Compared as numbers, so 3.10
// is above 3.2, and 3.2 equals 3.2.0.0.
#pragma once

#include <compare>

#include "platform/types.h"

class CTypeVersion {
 public:
  CTypeVersion() = default;
  CTypeVersion(WORD major, WORD minor, WORD build, WORD revision)
      : m_major(major), m_minor(minor), m_build(build), m_revision(revision) {}
  // The name's parts after the first four dots; each part counts by its leading digits.
  explicit CTypeVersion(const char* versionedName);

  WORD major() const { return m_major; }
  WORD minor() const { return m_minor; }
  WORD build() const { return m_build; }
  WORD revision() const { return m_revision; }

  friend bool operator==(const CTypeVersion&, const CTypeVersion&) = default;
  friend std::strong_ordering operator<=>(const CTypeVersion&, const CTypeVersion&) = default;

 private:
  // Declaration order is the order of comparison.
  WORD m_major = 0;
  WORD m_minor = 0;
  WORD m_build = 0;
  WORD m_revision = 0;
};
