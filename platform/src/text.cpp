// Code-page conversions: Windows-1252 (the fixed ANSI code page), ISO-8859-1 and UTF-8.
#include "platform/text.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/hresult.h"

namespace {

enum class Page { Win1252, Latin1, Utf8, Unknown };

// The ANSI aliases share one page with 1252, so the result does not depend on the system's locale.
Page pageOf(UINT codePage) {
  switch (codePage) {
    case CP_ACP:
    case CP_THREAD_ACP:
    case CP_WINDOWS_1252:
      return Page::Win1252;
    case CP_ISO_8859_1:
      return Page::Latin1;
    case CP_UTF8:
      return Page::Utf8;
    default:
      return Page::Unknown;
  }
}

// Windows-1252 bytes 0x80..0x9F. The five unassigned bytes map to the C1 control of the same
// value, as Windows' own table does, so every byte round-trips.
constexpr char16_t kWin1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80..87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88..8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90..97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98..9F
};

constexpr char32_t kReplacement = 0xFFFD;

// Byte of `cp` in the single-byte page, or -1 when the page has none.
int sbcsByte(Page page, char32_t cp) {
  // Latin-1 bytes equal their code points, so 0x00 to 0xFF need no table.
  if (page == Page::Latin1) return cp <= 0xFF ? static_cast<int>(cp) : -1;
  // Outside 0x80..0x9F Windows-1252 agrees with Latin-1. U+20AC is found at index 0 of the table
  // and gives byte 0x80, while U+0080 is not in the table and gives -1.
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
  for (int i = 0; i < 32; ++i) {
    if (kWin1252High[i] == cp) return 0x80 + i;
  }
  return -1;
}

// Output that either counts (capacity 0) or writes, remembering an overflow.
template <typename T>
struct Sink {
  T* out;
  // In units of T, not bytes; 0 selects counting, and then out is not touched and may be null.
  std::size_t capacity;
  std::size_t count = 0;
  bool overflow = false;

  // What was written before an overflow stays in the buffer. The count stops at the capacity, so
  // it is not the size needed; only a counting call gives that.
  void put(T v) {
    if (capacity != 0) {
      if (count >= capacity) {
        overflow = true;
        return;
      }
      out[count] = v;
    }
    ++count;
  }
};

void putUtf16(Sink<WCHAR>& sink, char32_t cp) {
  if (cp >= 0x10000) {
    // The 20 bits left are split into two halves of 10. U+1F600 leaves 0xF600, which gives 0xD83D
    // and 0xDE00.
    cp -= 0x10000;
    sink.put(static_cast<WCHAR>(0xD800 + (cp >> 10)));
    sink.put(static_cast<WCHAR>(0xDC00 + (cp & 0x3FF)));
  } else {
    sink.put(static_cast<WCHAR>(cp));
  }
}

// The caller must not pass a surrogate, as it would be encoded like any other value. U+20AC takes
// the three-byte branch and gives E2 82 AC.
void putUtf8(Sink<char>& sink, char32_t cp) {
  auto b = [&](unsigned v) { sink.put(static_cast<char>(static_cast<unsigned char>(v))); };
  if (cp < 0x80) {
    b(cp);
  } else if (cp < 0x800) {
    b(0xC0 | (cp >> 6));
    b(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    b(0xE0 | (cp >> 12));
    b(0x80 | ((cp >> 6) & 0x3F));
    b(0x80 | (cp & 0x3F));
  } else {
    b(0xF0 | (cp >> 18));
    b(0x80 | ((cp >> 12) & 0x3F));
    b(0x80 | ((cp >> 6) & 0x3F));
    b(0x80 | (cp & 0x3F));
  }
}

// Decodes UTF-8; each maximal subpart of an ill-formed sequence (Unicode's recommended
// practice) is one error. Returns false on an error when `strict`.
bool decodeUtf8(const unsigned char* s, std::size_t n, bool strict, Sink<WCHAR>& sink) {
  std::size_t i = 0;
  // An overflow ends the loop early and still returns true, so the caller must check the sink as
  // well.
  while (i < n && !sink.overflow) {
    const unsigned lead = s[i];
    if (lead < 0x80) {
      sink.put(static_cast<WCHAR>(lead));
      ++i;
      continue;
    }
    // Stays 0 for a byte that cannot start a sequence (0x80..0xC1 and 0xF5..0xFF); that byte alone
    // is then one error.
    int need = 0;
    char32_t cp = 0;
    // The range allowed for the next continuation byte; some leads narrow it for the second byte
    // only.
    unsigned lower = 0x80;
    unsigned upper = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      need = 1;
      cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      need = 2;
      cp = lead & 0x0F;
      if (lead == 0xE0) lower = 0xA0;  // overlong
      if (lead == 0xED) upper = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      need = 3;
      cp = lead & 0x07;
      if (lead == 0xF0) lower = 0x90;  // overlong
      if (lead == 0xF4) upper = 0x8F;  // above U+10FFFF
    }
    std::size_t j = i + 1;
    bool complete = need > 0;
    for (int k = 0; k < need; ++k) {
      // The offending byte is not consumed, since it may start the next character. E2 82 41 gives
      // one U+FFFD for the first two bytes, and then 'A'.
      if (j >= n || s[j] < lower || s[j] > upper) {
        complete = false;
        break;
      }
      cp = (cp << 6) | (s[j] & 0x3F);
      ++j;
      // From the third byte on, the full continuation range applies again.
      lower = 0x80;
      upper = 0xBF;
    }
    i = j;
    if (!complete) {
      if (strict) return false;
      cp = kReplacement;
    }
    putUtf16(sink, cp);
  }
  return true;
}

}  // namespace

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR mb, int cbMultiByte, LPWSTR wide, int cchWideChar) {
  // Input and output may not be the same buffer, and a null output is accepted only with size 0,
  // which asks for the length.
  if (mb == nullptr || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0 ||
      (wide == nullptr && cchWideChar != 0) || static_cast<const void*>(mb) == static_cast<const void*>(wide)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const Page page = pageOf(codePage);
  if (page == Page::Unknown) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const DWORD allowed = page == Page::Utf8 ? MB_ERR_INVALID_CHARS : (MB_PRECOMPOSED | MB_ERR_INVALID_CHARS);
  if ((flags & ~allowed) != 0) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  // With -1 the terminator is converted and counted too; with an explicit length the result is
  // terminated only if the input holds a zero.
  const std::size_t n = cbMultiByte == -1 ? std::strlen(mb) + 1 : static_cast<std::size_t>(cbMultiByte);
  const auto* bytes = reinterpret_cast<const unsigned char*>(mb);
  Sink<WCHAR> sink{wide, static_cast<std::size_t>(cchWideChar)};

  if (page == Page::Utf8) {
    if (!decodeUtf8(bytes, n, (flags & MB_ERR_INVALID_CHARS) != 0, sink)) {
      SetLastError(ERROR_NO_UNICODE_TRANSLATION);
      return 0;
    }
  } else {
    for (std::size_t i = 0; i < n && !sink.overflow; ++i) {
      const unsigned b = bytes[i];
      // Every byte has a character in both single-byte pages, so MB_ERR_INVALID_CHARS is accepted
      // but can find no error here.
      const bool high = page == Page::Win1252 && b >= 0x80 && b <= 0x9F;
      sink.put(high ? kWin1252High[b - 0x80] : static_cast<WCHAR>(b));
    }
  }
  if (sink.overflow) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // Only a counting call can get here, because a written result is bounded by the int capacity.
  if (sink.count > static_cast<std::size_t>(INT32_MAX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return static_cast<int>(sink.count);
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int cchWideChar, LPSTR mb, int cbMultiByte,
                        LPCSTR lpDefaultChar, LPBOOL lpUsedDefaultChar) {
  if (wide == nullptr || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0 ||
      (mb == nullptr && cbMultiByte != 0) || static_cast<const void*>(mb) == static_cast<const void*>(wide)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const Page page = pageOf(codePage);
  if (page == Page::Unknown) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // UTF-8 can encode every code point, so a default character has no meaning and asking for one is
  // an error.
  if (page == Page::Utf8 && (lpDefaultChar != nullptr || lpUsedDefaultChar != nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Single-byte conversion looks for exact matches only, so WC_NO_BEST_FIT_CHARS changes nothing.
  const DWORD allowed = page == Page::Utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  if ((flags & ~allowed) != 0) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  std::size_t n = 0;
  if (cchWideChar == -1) {
    while (wide[n] != 0) ++n;
    ++n;
  } else {
    n = static_cast<std::size_t>(cchWideChar);
  }
  // Only the first byte of the default string is used, as both pages that use it have single-byte
  // characters.
  const char defaultChar = lpDefaultChar != nullptr ? lpDefaultChar[0] : '?';
  bool usedDefault = false;
  Sink<char> sink{mb, static_cast<std::size_t>(cbMultiByte)};

  for (std::size_t i = 0; i < n && !sink.overflow; ++i) {
    char32_t cp = wide[i];
    bool valid = true;
    // The bound on i + 1 makes a high surrogate at the very end count as unpaired. D83D DE00 gives
    // 0x10000 + 0xF400 + 0x200 = 0x1F600.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
      // The low half is used up here, so a pair that a single-byte page lacks yields one default
      // character, not two.
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      valid = false;
    }
    if (page == Page::Utf8) {
      if (!valid) {
        if ((flags & WC_ERR_INVALID_CHARS) != 0) {
          SetLastError(ERROR_NO_UNICODE_TRANSLATION);
          return 0;
        }
        // An unpaired surrogate becomes U+FFFD, three bytes in UTF-8, unless the caller asked for
        // an error.
        cp = kReplacement;
      }
      putUtf8(sink, cp);
      continue;
    }
    const int b = valid ? sbcsByte(page, cp) : -1;
    if (b < 0) {
      usedDefault = true;
      sink.put(defaultChar);
    } else {
      sink.put(static_cast<char>(static_cast<unsigned char>(b)));
    }
  }
  if (sink.overflow) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (sink.count > static_cast<std::size_t>(INT32_MAX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Written only on success; after a failure the caller's flag keeps its old value.
  if (lpUsedDefaultChar != nullptr) *lpUsedDefaultChar = usedDefault ? TRUE : FALSE;
  return static_cast<int>(sink.count);
}

UINT GetACP() { return CP_WINDOWS_1252; }
