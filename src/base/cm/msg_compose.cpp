/*
 * Converts texts between the wide form and the system's 8-bit code page; empty input or a failed
 * conversion gives an empty string.
 */
#include "base/cm/msg_compose.h"

#include <cstring>
#include <string>

#include "platform/text.h"

String cmNarrowText(const WString& text) {
  if (text.length() == 0) return String();
  // The first call has no buffer and returns the byte count that the second call then fills.
  const int bytes = WideCharToMultiByte(CP_ACP, 0, text.chars(), text.length(), nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return String();
  std::string narrow(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.chars(), text.length(), narrow.data(), bytes, nullptr, nullptr);
  return String(narrow.c_str());
}

WString cmWideText(const char* text) {
  const int length = text != nullptr ? static_cast<int>(std::strlen(text)) : 0;
  if (length == 0) return WString();
  std::u16string wide(static_cast<std::size_t>(length), u'\0');
  const int n = MultiByteToWideChar(CP_ACP, 0, text, length, wide.data(), length);
  wide.resize(static_cast<std::size_t>(n > 0 ? n : 0));
  return WString(wide.c_str());
}
