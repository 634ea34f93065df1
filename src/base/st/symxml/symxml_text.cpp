/*
 * Converts 8-bit text to UTF-16 and turns a path into one that opens here.
 */
#include "base/st/symxml/symxml_text.h"

#include <vector>

#include "platform/text.h"

namespace symxml_text {

WString widen(const char* text) {
  if (text == nullptr || *text == '\0') return WString(u"");
  // Length -1 counts the terminator, so the filled buffer ends in zero.
  const int size = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (size <= 0) return WString(u"");
  std::vector<WCHAR> out(static_cast<size_t>(size));
  MultiByteToWideChar(CP_ACP, 0, text, -1, out.data(), size);
  return WString(out.data());
}

}  // namespace symxml_text

#include "platform/paths.h"

namespace symxml_text {

String openablePath(const String& path) {
  // If combining fails, the path returns unchanged.
  char out[MAX_PATH] = {};
  return PathCombineA(out, path.chars(), nullptr) != nullptr ? String(out) : path;
}

}  // namespace symxml_text
