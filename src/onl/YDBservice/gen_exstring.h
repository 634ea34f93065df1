// Gen_ExString: the small growable text of telegrams and runtime-database headers. The text is
// always zero-terminated; the first 47 characters live in an inline buffer. A growth that
// cannot be had clears the ok flag and clamps the request, so nothing is written past the
// buffer.
#pragma once

#include <memory>

#include "platform/types.h"

class Gen_ExString {
 public:
  static constexpr DWORD kInline = 48;

  Gen_ExString();
  explicit Gen_ExString(const char* text);
  Gen_ExString(const char* text, DWORD n);
  Gen_ExString(const Gen_ExString& other);
  Gen_ExString& operator=(const Gen_ExString& other);
  ~Gen_ExString() = default;

  // Room for n more characters; answers the capacity.
  DWORD reserve(DWORD& n);
  void append(const char* text, DWORD n);
  // Empties the text and sizes it to n characters (fewer when growth failed); the caller fills
  // the buffer answered.
  char* setLength(DWORD n);

  Gen_ExString operator+(char c) const;
  Gen_ExString operator+(const char* text) const;
  Gen_ExString operator+(const Gen_ExString& other) const;
  // A counted text: its length is the byte at offset 1, its characters begin at offset 2.
  Gen_ExString plusCounted(const BYTE* counted) const;

  void toLower();
  void toUpper();
  // Index of the last '.' of the file part; the length when there is none.
  DWORD findExtension() const;

  const char* chars() const { return m_buffer; }
  DWORD length() const { return m_length; }
  DWORD capacity() const { return m_capacity; }
  bool ok() const { return m_ok != 0; }
  bool isInline() const { return m_buffer == m_inline; }

 private:
  DWORD m_capacity = kInline;
  DWORD m_length = 0;
  char* m_buffer = m_inline;
  DWORD m_ok = 1;
  std::unique_ptr<char[]> m_heap;
  char m_inline[kInline] = {};
};
