/*
 * Copies a text with its terminating zero into COM task memory, which the receiver releases with
 * CoTaskMemFree.
 */
#include "base/st/symacc/conv/sy_taskmem_text.h"

#include <cstring>

#include "platform/taskmem.h"

char* taskMemCopy(const String& text) {
  const char* chars = text.chars();
  const size_t size = std::strlen(chars) + 1;
  auto* copy = static_cast<char*>(CoTaskMemAlloc(size));
  if (copy != nullptr) std::memcpy(copy, chars, size);
  return copy;
}
