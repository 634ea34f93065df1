/*
 * Holds text in m_buffer, which points either at the inline array or at the heap block m_heap
 * owns. Whatever adds characters goes through reserve, which may lower the wanted number; callers
 * then go on with the lowered one, so the closing zero has room.
 */
#include "onl/YDBservice/gen_exstring.h"

#include <cctype>
#include <cstring>
#include <new>

namespace {

constexpr DWORD kFirstGrowth = 64;
constexpr DWORD kDoublingLimit = 0x7FFF8000;
constexpr DWORD kLargestCapacity = 0xFFFF0000;

}  // namespace

Gen_ExString::Gen_ExString() = default;

Gen_ExString::Gen_ExString(const char* text)
    : Gen_ExString(text, text == nullptr ? 0 : static_cast<DWORD>(std::strlen(text))) {}

Gen_ExString::Gen_ExString(const char* text, DWORD n) { append(text, n); }

Gen_ExString::Gen_ExString(const Gen_ExString& other) { append(other.m_buffer, other.m_length); }

Gen_ExString& Gen_ExString::operator=(const Gen_ExString& other) {
  if (this == &other) return *this;
  m_length = 0;
  m_buffer[0] = 0;
  append(other.m_buffer, other.m_length);
  return *this;
}

DWORD Gen_ExString::reserve(DWORD& n) {
  // The 1 is for the closing zero; summed in 64 bits, so a huge n cannot wrap to a small need.
  const unsigned long long need = 1ULL + n + m_length;
  if (m_capacity >= need) return m_capacity;
  // Doubles from at least 64: capacity 48 and a need of 100 give 128. Past the doubling limit it
  // jumps to the largest capacity, and if that is too small nothing is allocated.
  unsigned long long capacity = m_capacity > kFirstGrowth ? m_capacity : kFirstGrowth;
  while (capacity < need) {
    capacity *= 2;
    if (capacity > kDoublingLimit) {
      capacity = kLargestCapacity;
      break;
    }
  }
  std::unique_ptr<char[]> grown(capacity >= need ? new (std::nothrow) char[capacity] : nullptr);
  if (grown) {
    std::memcpy(grown.get(), m_buffer, m_length + 1);
    // An old heap block is freed here, after its text was copied.
    m_heap = std::move(grown);
    m_buffer = m_heap.get();
    m_capacity = static_cast<DWORD>(capacity);
    return m_capacity;
  }
  m_ok = 0;
  // What still fits: capacity 48 with length 40 leaves 7.
  n = m_capacity - m_length - 1;
  return m_capacity;
}

void Gen_ExString::append(const char* text, DWORD n) {
  if (n == 0 || text == nullptr) return;
  reserve(n);
  std::memcpy(m_buffer + m_length, text, n);
  m_length += n;
  m_buffer[m_length] = 0;
}

char* Gen_ExString::setLength(DWORD n) {
  // Emptied first, so reserve counts n alone.
  m_length = 0;
  m_buffer[0] = 0;
  reserve(n);
  m_length = n;
  m_buffer[m_length] = 0;
  return m_buffer;
}

Gen_ExString Gen_ExString::operator+(char c) const {
  Gen_ExString out(*this);
  out.append(&c, 1);
  return out;
}

Gen_ExString Gen_ExString::operator+(const char* text) const {
  Gen_ExString out(*this);
  if (text != nullptr) out.append(text, static_cast<DWORD>(std::strlen(text)));
  return out;
}

Gen_ExString Gen_ExString::operator+(const Gen_ExString& other) const {
  Gen_ExString out(*this);
  out.append(other.m_buffer, other.m_length);
  return out;
}

Gen_ExString Gen_ExString::plusCounted(const BYTE* counted) const {
  Gen_ExString out(*this);
  if (counted != nullptr) out.append(reinterpret_cast<const char*>(counted + 2), counted[1]);
  return out;
}

void Gen_ExString::toLower() {
  for (DWORD i = 0; i < m_length; ++i)
    m_buffer[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(m_buffer[i])));
}

void Gen_ExString::toUpper() {
  for (DWORD i = 0; i < m_length; ++i)
    m_buffer[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(m_buffer[i])));
}

DWORD Gen_ExString::findExtension() const {
  for (DWORD i = m_length; i > 0; --i) {
    const char c = m_buffer[i - 1];
    if (c == '.') return i - 1;
    // Stops at the folder: "dir/file.txt" gives 8, "a.b/c" gives its length 5.
    if (c == '/' || c == '\\') break;
  }
  return m_length;
}
