// GUIDs: the record, its order (Data1, Data2, Data3 unsigned, then the Data4 bytes), hashing,
// creation and the braced upper-case text form, and the binding of an interface id to an
// interface type (`uuidof<I>()`, the `__uuidof` stand-in).
#pragma once

#include <compare>
#include <cstddef>
#include <functional>

#include "platform/types.h"

struct GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];

  friend constexpr bool operator==(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i)
      if (a.Data4[i] != b.Data4[i]) return false;
    return true;
  }
  friend constexpr std::strong_ordering operator<=>(const GUID& a, const GUID& b) {
    if (auto c = a.Data1 <=> b.Data1; c != 0) return c;
    if (auto c = a.Data2 <=> b.Data2; c != 0) return c;
    if (auto c = a.Data3 <=> b.Data3; c != 0) return c;
    for (int i = 0; i < 8; ++i)
      if (auto c = a.Data4[i] <=> b.Data4[i]; c != 0) return c;
    return std::strong_ordering::equal;
  }
};
static_assert(sizeof(GUID) == 16);

using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;
using LPGUID = GUID*;
using LPIID = IID*;
using LPCLSID = CLSID*;

inline constexpr GUID GUID_NULL{};
inline constexpr const GUID& IID_NULL = GUID_NULL;
inline constexpr const GUID& CLSID_NULL = GUID_NULL;

inline bool IsEqualGUID(REFGUID a, REFGUID b) { return a == b; }
inline bool IsEqualIID(REFIID a, REFIID b) { return a == b; }
inline bool IsEqualCLSID(REFCLSID a, REFCLSID b) { return a == b; }

namespace platform {

// Parses "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" (optionally braced) at compile time; a
// malformed literal fails to compile.
consteval GUID makeGuid(const char* s) {
  auto hex = [](char c) -> unsigned {
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
    throw "bad hex digit in GUID literal";
  };
  if (*s == '{') ++s;
  auto take = [&](int digits) {
    unsigned long long v = 0;
    for (int i = 0; i < digits; ++i) v = v * 16 + hex(*s++);
    return v;
  };
  auto dash = [&] {
    if (*s++ != '-') throw "missing dash in GUID literal";
  };
  GUID g{};
  g.Data1 = static_cast<DWORD>(take(8));
  dash();
  g.Data2 = static_cast<WORD>(take(4));
  dash();
  g.Data3 = static_cast<WORD>(take(4));
  dash();
  g.Data4[0] = static_cast<BYTE>(take(2));
  g.Data4[1] = static_cast<BYTE>(take(2));
  dash();
  for (int i = 2; i < 8; ++i) g.Data4[i] = static_cast<BYTE>(take(2));
  return g;
}

// Interface-id binding: specialised by QVX_DECLARE_UUID for every interface.
template <class T>
struct UuidOf;

}  // namespace platform

template <class T>
constexpr const IID& uuidof() {
  return platform::UuidOf<T>::value;
}
template <class T>
constexpr const IID& uuidof(const T*) {
  return platform::UuidOf<T>::value;
}

// Binds `iid` (text without braces) to `type`; use at global scope after the declaration.
#define QVX_DECLARE_UUID(type, iid)                                   \
  template <>                                                         \
  struct platform::UuidOf<type> {                                     \
    static constexpr GUID value = platform::makeGuid(iid);            \
  }

template <>
struct std::hash<GUID> {
  std::size_t operator()(const GUID& g) const noexcept;
};

// A random (version 4) GUID.
HRESULT CoCreateGuid(GUID* pguid);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case; returns the characters written
// including the terminating zero (39), or 0 when cchMax is too small.
int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax);
// The same text in task memory (free with CoTaskMemFree).
HRESULT StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz);
HRESULT StringFromIID(REFIID rclsid, LPOLESTR* lplpsz);
// Braced text to GUID: CO_E_CLASSSTRING (CLSID) or E_INVALIDARG (IID) for malformed text.
HRESULT CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid);
HRESULT IIDFromString(LPCOLESTR lpsz, LPIID lpiid);
