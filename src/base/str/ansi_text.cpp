/*
 * Narrows UTF-16 text in two passes, one to measure and one to fill.
 */
#include "base/str/ansi_text.h"

#include "platform/text.h"

std::string toAnsi(const OLECHAR* text) {
  if (text == nullptr || *text == 0) return std::string();
  const int size = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  // 0 means failure, 1 the terminator alone; both give "".
  if (size <= 1) return std::string();
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, 0, text, -1, out.data(), size, nullptr, nullptr);
  out.resize(static_cast<size_t>(size - 1));  // the terminating zero
  return out;
}
