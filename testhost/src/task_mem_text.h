// Texts the simulated host hands out in task memory, for the caller to free.
#pragma once

#include <cstring>
#include <string>

#include "platform/taskmem.h"

namespace testhost {

// A copy of `text` in task memory; null when the allocation fails.
inline char* taskMemCopy(const std::string& text) {
  auto* copy = static_cast<char*>(CoTaskMemAlloc(text.size() + 1));
  if (copy != nullptr) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

}  // namespace testhost
