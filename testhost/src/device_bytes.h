// Byte helpers of the device double's request parsers (device_ydb.cpp, device_retain.cpp,
// device_sysvars.cpp): reading request bytes in either byte order, writing big-endian reply
// words, and the system header in front of a runtime-database file.
//
// No state; any thread.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/types.h"

namespace testhost {

// Big-endian reading of request bytes; every read past the end fails the reader.
class Reader {
 public:
  Reader(const BYTE* data, size_t size) : m_data(data), m_size(size) {}
  bool ok() const { return m_ok; }
  size_t position() const { return m_pos; }
  size_t left() const { return m_ok ? m_size - m_pos : 0; }
  const BYTE* here() const { return m_data + m_pos; }
  bool skip(size_t n) {
    if (!m_ok || left() < n) return m_ok = false;
    m_pos += n;
    return true;
  }
  DWORD big(size_t n) {
    if (!m_ok || left() < n) {
      m_ok = false;
      return 0;
    }
    DWORD v = 0;
    for (size_t i = 0; i < n; ++i) v = (v << 8) | m_data[m_pos + i];
    m_pos += n;
    return v;
  }
  DWORD little(size_t n) {
    if (!m_ok || left() < n) {
      m_ok = false;
      return 0;
    }
    DWORD v = 0;
    for (size_t i = n; i > 0; --i) v = (v << 8) | m_data[m_pos + i - 1];
    m_pos += n;
    return v;
  }

 private:
  const BYTE* m_data;
  size_t m_size;
  size_t m_pos = 0;
  bool m_ok = true;
};

// The low n bytes of value, most significant first.
inline void putBig(std::vector<BYTE>& out, DWORD value, size_t n) {
  for (size_t i = n; i > 0; --i) out.push_back(static_cast<BYTE>(value >> (8 * (i - 1))));
}

// A version stamp as the device's files carry it: identifier and two counters.
inline constexpr size_t kStampSize = 20;

// The length of the system header at the start of a file (stamp, count, entries); 0 when the
// bytes hold none.
inline size_t sysHeaderLength(const std::vector<BYTE>& file) {
  Reader in(file.data(), file.size());
  in.skip(kStampSize);
  const DWORD count = in.big(2);
  for (DWORD i = 0; i < count && in.ok(); ++i) {
    const DWORD length = in.big(4);
    in.skip(length);
    in.skip(kStampSize);
  }
  return in.ok() ? in.position() : 0;
}

}  // namespace testhost
