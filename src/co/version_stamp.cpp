/*
 * Advances and compares version stamps, and converts GUIDs to and from text. A counter that wraps
 * carries upward, from minor to major to a new GUID, so a stamp does not fall back to lower
 * counters under the same GUID. The stream operators and the string functions share the same two
 * conversion helpers and differ in how they report failure.
 */
#include "co/version_stamp.h"

#include <cstring>
#include <iostream>
#include <string>

#include "platform/hresult.h"
#include "platform/taskmem.h"
#include "platform/text.h"

void CVersionStamp::renew() {
  major = 0;
  minor = 0;
  CoCreateGuid(&guid);  // a failure leaves the GUID as the system left it
}

// From major 65535 the sum is cut to 16 bits and gives 0, which triggers the renewal.
void CVersionStamp::incMajor() {
  minor = 0;
  major = static_cast<WORD>(major + 1);
  if (major == 0) renew();
}

// Major 3, minor 65535 becomes major 4, minor 0.
void CVersionStamp::incMinor() {
  minor = static_cast<WORD>(minor + 1);
  if (minor == 0) incMajor();
}

bool operator<(const QVX_VersionStamp& lhs, const QVX_VersionStamp& rhs) {
  if (lhs.guid < rhs.guid) return true;
  if (lhs.guid != rhs.guid) return false;
  if (lhs.major != rhs.major) return lhs.major < rhs.major;
  return lhs.minor < rhs.minor;
}

bool operator==(const QVX_VersionStamp& lhs, const QVX_VersionStamp& rhs) {
  return lhs.guid == rhs.guid && lhs.major == rhs.major && lhs.minor == rhs.minor;
}

// The test is directional: with equal GUIDs, first major 2 and second major 3 are compatible, but
// not the other way round.
bool isCompatibleStamp(const QVX_VersionStamp& first, const QVX_VersionStamp& second) {
  return first.guid == second.guid && second.major >= first.major;
}

bool operator<(const Z4OD& lhs, const Z4OD& rhs) {
  // The first differing field decides, and later fields are ignored.
  for (int i = 0; i < 6; ++i)
    if (lhs.field[i] != rhs.field[i]) return lhs.field[i] < rhs.field[i];
  return false;
}

bool operator==(const Z4OD& lhs, const Z4OD& rhs) {
  for (int i = 0; i < 6; ++i)
    if (lhs.field[i] != rhs.field[i]) return false;
  return true;
}

namespace {

// Wide text to the ANSI code page; false when the conversion fails.
bool toAnsi(LPCWSTR wide, std::string& out) {
  // Length -1 makes the count include the terminator: a 38-character GUID text gives 39, and the
  // final resize drops the extra character.
  int n = WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return false;
  out.assign(static_cast<std::size_t>(n), '\0');
  if (WideCharToMultiByte(CP_ACP, 0, wide, -1, out.data(), n, nullptr, nullptr) != n) return false;
  out.resize(static_cast<std::size_t>(n - 1));
  return true;
}

bool parseGuid(const char* text, GUID& out) {
  if (!text) return false;
  int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (n <= 0) return false;
  std::u16string wide(static_cast<std::size_t>(n), u'\0');
  if (MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), n) != n) return false;
  return SUCCEEDED(CLSIDFromString(wide.c_str(), &out));
}

}  // namespace

std::ostream& operator<<(std::ostream& os, const GUID& guid) {
  LPOLESTR wide = nullptr;
  std::string text;
  bool ok = SUCCEEDED(StringFromCLSID(guid, &wide)) && wide && toAnsi(wide, text);
  // Runs on success and failure alike; `wide` starts as null, which CoTaskMemFree accepts.
  CoTaskMemFree(wide);
  if (!ok) {
    os.setstate(std::ios::failbit);
    return os;
  }
  return os << text;
}

std::istream& operator>>(std::istream& is, GUID& guid) {
  std::string word;
  // When no word can be read, the stream has already set its failure state and `guid` is
  // untouched.
  if (!(is >> word)) return is;
  if (!parseGuid(word.c_str(), guid)) is.setstate(std::ios::failbit);
  return is;
}

String guidToString(const GUID& guid) {
  OLECHAR wide[128];
  std::string text;
  if (StringFromGUID2(guid, wide, 128) == 0 || !toAnsi(wide, text)) return String("{???}");
  return String(text.c_str());
}

bool stringToGuid(const char* text, GUID& out) { return parseGuid(text, out); }
