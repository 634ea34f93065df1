/*
 * Formats dump text in fixed stack buffers before streaming it; the bounded print calls cut a line
 * after 511 characters instead of overrunning.
 */
#include "bo/boframe/var_cont_dump.h"

#include <cstdarg>
#include <cstdio>

void dumpLine(std::ostream& os, const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  os << text << '\n';
}

void dumpKey(std::ostream& os, const VarExtKey& key) {
  char text[64];
  std::snprintf(text, sizeof text, "{0x%08X, 0x%08X} -> ", static_cast<DWORD>(key.adr), key.cfg);
  os << text;
}
