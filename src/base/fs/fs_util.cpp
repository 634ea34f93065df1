/*
 * Converts names between the ANSI code page and UTF-16, and forwards formatted trace messages to
 * the trace client. Both conversions call the platform function twice, first for the length and
 * then for the text.
 */
#include "base/fs/fs_util.h"

#include <cstdarg>
#include <vector>

#include "co/trace/trace.h"
#include "platform/text.h"

std::u16string fsToWide(const char* text) {
  if (text == nullptr || *text == '\0') return {};
  int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (n <= 0) return {};
  std::u16string out(static_cast<size_t>(n), u'\0');
  MultiByteToWideChar(CP_ACP, 0, text, -1, out.data(), n);
  // The length of -1 makes the count include the terminator: "abc" gives n = 4, and the string is
  // cut to 3.
  out.resize(static_cast<size_t>(n - 1));
  return out;
}

String fsToAnsi(const OLECHAR* text) {
  if (text == nullptr || *text == 0) return String();
  int n = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return String();
  // The buffer holds the terminator too, which String needs to find the end.
  std::vector<char> out(static_cast<size_t>(n));
  WideCharToMultiByte(CP_ACP, 0, text, -1, out.data(), n, nullptr, nullptr);
  return String(out.data());
}

void fsTrace(const char* source, const char* function, int level, int line, const char* format, ...) {
  TraceCtx ctx(source, function);
  ctx.setLevelAndLine(level, line);
  va_list args;
  va_start(args, format);
  getTraceClient().traceV(ctx, format, args);
  va_end(args);
}
