// Byte helpers of the device double's request parsers (device_ydb.cpp, device_retain.cpp):
// reading request bytes in either byte order and writing big-endian reply words.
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

}  // namespace testhost
