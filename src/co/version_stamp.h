// Version stamps: a GUID naming a line of versions plus 16-bit major and minor change
// counters (QVX_VersionStamp, the host's record, and CVersionStamp with its renewal and wrap
// rules); their order, equality and compatibility; the six-field PLC object descriptor's
// order; the GUID text forms; and the framework's "not set" constants (all bits one).
//
// Values without locks; use one object from one thread at a time.
#pragma once

#include <iosfwd>

#include "base/str/string.h"
#include "hostif/version_stamp.h"
#include "platform/guid.h"
#include "platform/types.h"

class CVersionStamp : public QVX_VersionStamp {
 public:
  CVersionStamp(const QVX_VersionStamp& record) : QVX_VersionStamp(record) {}  // NOLINT: a record is a stamp
  CVersionStamp(const GUID& guid, const WORD& major, const WORD& minor) : QVX_VersionStamp{guid, major, minor} {}
  CVersionStamp(const CVersionStamp& other) = default;
  CVersionStamp& operator=(const QVX_VersionStamp& record) {
    static_cast<QVX_VersionStamp&>(*this) = record;
    return *this;
  }
  CVersionStamp& operator=(const CVersionStamp& other) = default;

  // A fresh GUID with both counters 0.
  virtual void renew();
  // minor := 0, major + 1; a major that wraps to 0 renews the stamp.
  virtual void incMajor();
  // minor + 1; a minor that wraps to 0 increments the major.
  virtual void incMinor();
};

// The stamp as a plain record (drops nothing: the record is all a stamp holds).
inline const QVX_VersionStamp& record(const CVersionStamp& s) { return s; }

// Order: by GUID (the platform's GUID order: Data1, Data2, Data3 unsigned, then the Data4
// bytes); for equal GUIDs by major, then minor.
bool operator<(const QVX_VersionStamp& lhs, const QVX_VersionStamp& rhs);
bool operator==(const QVX_VersionStamp& lhs, const QVX_VersionStamp& rhs);

// True when the GUIDs are equal and second's major is not below first's; minors are ignored.
bool isCompatibleStamp(const QVX_VersionStamp& first, const QVX_VersionStamp& second);

// The six-field PLC object descriptor: ordered and compared field by field as signed numbers.
struct Z4OD {
  LONG field[6];
};
bool operator<(const Z4OD& lhs, const Z4OD& rhs);
bool operator==(const Z4OD& lhs, const Z4OD& rhs);

// Registry form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" as one word; failbit on failure.
std::ostream& operator<<(std::ostream& os, const GUID& guid);
// Reads one word and parses the registry form; failbit when it is not one.
std::istream& operator>>(std::istream& is, GUID& guid);
// The registry form, or "{???}" when the conversion fails.
String guidToString(const GUID& guid);
// Parses the registry form; true on success.
bool stringToGuid(const char* text, GUID& out);

inline constexpr GUID g_guidNull{};
inline constexpr GUID g_guidInvalid{0xFFFFFFFFu, 0xFFFF, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
inline constexpr DWORD g_idInvalid = 0xFFFFFFFFu;
inline constexpr DWORD g_idZero = 0;
inline constexpr QVX_VersionStamp g_stampNull{g_guidNull, 0, 0};
inline constexpr QVX_VersionStamp g_stampInvalid{g_guidInvalid, 0xFFFF, 0xFFFF};
