#include "onl/tempname/temp_name.h"

#include <cstdio>
#include <cstdlib>

#include "platform/crt.h"
#include "platform/wintime.h"

String& makeTempName(String& name, bool withIds) {
  name.clear();
  char prefix[32] = "mctmp";
  if (withIds) {
    int n = std::snprintf(prefix, sizeof prefix, "mctmp%.8x%.8x", static_cast<unsigned>(GetCurrentProcessId()),
                          static_cast<unsigned>(GetCurrentThreadId()));
    if (n <= 0) return name;
  }
  const char* tmp = std::getenv("TMP");
  char* made = _tempnam(tmp != nullptr ? tmp : ".", prefix);
  if (made == nullptr) return name;
  name = made;
  std::free(made);
  return name;
}
