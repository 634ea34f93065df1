/*
 * Replaces substrings in place from left to right, without searching the inserted text again.
 */
#include "onl/YDBservice/ydb_text.h"

namespace ydb_text {

int replaceAll(std::string& text, const std::string& from, const std::string& to) {
  // An empty pattern matches everywhere, so the loop would never end.
  if (from.empty()) return 0;
  int count = 0;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
    ++count;
  }
  return count;
}

}  // namespace ydb_text
