#include "platform/guid.h"

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <random>
#include <utility>

#include "platform/hresult.h"
#include "platform/taskmem.h"

std::size_t std::hash<GUID>::operator()(const GUID& g) const noexcept {
  // FNV-1a over the 16 bytes, field by field so that padding never matters.
  std::uint64_t h = 1469598103934665603ull;
  auto mix = [&h](std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) {
      h ^= (v >> (8 * i)) & 0xFF;
      h *= 1099511628211ull;
    }
  };
  mix(g.Data1, 4);
  mix(g.Data2, 2);
  mix(g.Data3, 2);
  for (BYTE b : g.Data4) mix(b, 1);
  return static_cast<std::size_t>(h);
}

namespace {

// One generator for the process, seeded once: seeding a large engine per thread cost more than
// the short-lived job threads that take GUIDs spend on anything else. It only seeds each
// thread's small generator, so that a GUID costs no lock. GUIDs are identifiers, not secrets.
// Never destroyed: static objects may take GUIDs from their destructors at exit.
class SeedSource {
 public:
  SeedSource() {
    std::random_device rd;
    std::seed_seq seq{rd(), rd(), rd(), rd(), rd(), rd(), rd(), rd()};
    engine_.seed(seq);
  }
  void fill(std::uint64_t (&state)[4]) {
    std::lock_guard<std::mutex> lock(mu_);
    do {
      for (std::uint64_t& word : state) word = engine_();
    } while ((state[0] | state[1] | state[2] | state[3]) == 0);  // the one state it cannot leave
  }

 private:
  std::mutex mu_;
  std::mt19937_64 engine_;
};

SeedSource& seedSource() {
  static SeedSource* source = new SeedSource;
  return *source;
}

// xoshiro256**: 256 bits of state per thread, seeded from the process's generator at the
// thread's first GUID.
class ThreadGuidSource {
 public:
  ThreadGuidSource() { seedSource().fill(state_); }
  std::uint64_t next() {
    const std::uint64_t result = rotl(state_[1] * 5, 7) * 9;
    const std::uint64_t t = state_[1] << 17;
    state_[2] ^= state_[0];
    state_[3] ^= state_[1];
    state_[1] ^= state_[2];
    state_[0] ^= state_[3];
    state_[2] ^= t;
    state_[3] = rotl(state_[3], 45);
    return result;
  }

 private:
  static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  std::uint64_t state_[4];
};

std::pair<std::uint64_t, std::uint64_t> nextGuidBits() {
  thread_local ThreadGuidSource source;
  const std::uint64_t a = source.next();
  return {a, source.next()};
}

}  // namespace

HRESULT CoCreateGuid(GUID* pguid) {
  if (pguid == nullptr) return E_INVALIDARG;
  const auto [a, b] = nextGuidBits();
  pguid->Data1 = static_cast<DWORD>(a);
  pguid->Data2 = static_cast<WORD>(a >> 32);
  pguid->Data3 = static_cast<WORD>(((a >> 48) & 0x0FFF) | 0x4000);  // version 4
  for (int i = 0; i < 8; ++i) pguid->Data4[i] = static_cast<BYTE>(b >> (8 * i));
  pguid->Data4[0] = static_cast<BYTE>((pguid->Data4[0] & 0x3F) | 0x80);  // RFC 4122 variant
  return S_OK;
}

namespace {

constexpr int kGuidChars = 38;  // without the terminating zero

void formatGuid(REFGUID g, char (&out)[kGuidChars + 1]) {
  std::snprintf(out, sizeof out, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
}

int hexValue(OLECHAR c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

bool parseGuid(LPCOLESTR s, GUID* out) {
  if (s == nullptr || s[0] != u'{') return false;
  static constexpr int groups[] = {8, 4, 4, 4, 12};
  std::uint64_t values[5] = {};
  int pos = 1;
  for (int gi = 0; gi < 5; ++gi) {
    for (int i = 0; i < groups[gi]; ++i) {
      const int v = hexValue(s[pos++]);
      if (v < 0) return false;
      values[gi] = values[gi] * 16 + static_cast<unsigned>(v);
    }
    const OLECHAR sep = gi < 4 ? u'-' : u'}';
    if (s[pos++] != sep) return false;
  }
  if (s[pos] != 0) return false;
  out->Data1 = static_cast<DWORD>(values[0]);
  out->Data2 = static_cast<WORD>(values[1]);
  out->Data3 = static_cast<WORD>(values[2]);
  out->Data4[0] = static_cast<BYTE>(values[3] >> 8);
  out->Data4[1] = static_cast<BYTE>(values[3]);
  for (int i = 0; i < 6; ++i) out->Data4[2 + i] = static_cast<BYTE>(values[4] >> (8 * (5 - i)));
  return true;
}

HRESULT guidToTaskString(REFGUID g, LPOLESTR* out) {
  if (out == nullptr) return E_INVALIDARG;
  *out = static_cast<LPOLESTR>(CoTaskMemAlloc((kGuidChars + 1) * sizeof(OLECHAR)));
  if (*out == nullptr) return E_OUTOFMEMORY;
  StringFromGUID2(g, *out, kGuidChars + 1);
  return S_OK;
}

}  // namespace

int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax) {
  if (lpsz == nullptr || cchMax < kGuidChars + 1) return 0;
  char text[kGuidChars + 1];
  formatGuid(rguid, text);
  for (int i = 0; i <= kGuidChars; ++i) lpsz[i] = static_cast<OLECHAR>(text[i]);
  return kGuidChars + 1;
}

HRESULT StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz) { return guidToTaskString(rclsid, lplpsz); }

HRESULT StringFromIID(REFIID riid, LPOLESTR* lplpsz) { return guidToTaskString(riid, lplpsz); }

HRESULT CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid) {
  if (pclsid == nullptr) return E_INVALIDARG;
  if (!parseGuid(lpsz, pclsid)) {
    *pclsid = GUID_NULL;
    return CO_E_CLASSSTRING;
  }
  return S_OK;
}

HRESULT IIDFromString(LPCOLESTR lpsz, LPIID lpiid) {
  if (lpiid == nullptr) return E_INVALIDARG;
  if (!parseGuid(lpsz, lpiid)) {
    *lpiid = GUID_NULL;
    return E_INVALIDARG;
  }
  return S_OK;
}
