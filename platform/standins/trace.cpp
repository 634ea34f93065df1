// Stand-in of the trace library "j6wtrcax.dll". A session (traceapi_Init2) reads its settings
// once, from HKEY_LOCAL_MACHINE\SOFTWARE\QVX\Diagnostics\Trace:
//   "TraceFile"       text   file the records are appended to; no file, no trace
//   "ReleasedLevels"  DWORD  bit n set releases level n (0 when missing)
// One line per record: time, "L<level>", "<componentId>:<subId>" in hexadecimal, the caller's
// header and the message. Silent records go to the file named at the time of the call.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "common.h"
#include "platform/makerlibs.h"

namespace {

// A snapshot taken at traceapi_Init2; later changes in the registry do not reach an open session.
struct Session {
  DWORD levels = 0;
  std::string file;
};

// Guards the session map and the handle counter below.
std::mutex g_mu;
std::map<DWORD, Session> g_sessions;
// Starts at 1, since traceapi_DeInit2 leaves 0 in the caller's variable to mean no session.
DWORD g_nextHandle = 1;

// The range test has to come before the shift, which is undefined for negative counts or 32 and
// more. Levels 0x5 release levels 0 and 2.
bool released(const Session& s, INT level) { return !s.file.empty() && level >= 0 && level < 32 && (s.levels >> level) & 1; }

// The limit lets it read fixed-size fields that are filled to the end without a zero.
std::string text(const char* s, std::size_t max) { return s ? std::string(s, ::strnlen(s, max)) : std::string(); }

// Formats into a stack buffer and repeats into an exact one only for long messages. Each pass uses
// up its argument list, hence a fresh copy for each.
std::string format(const char* fmt, va_list args) {
  if (!fmt) return {};
  char small[1024];
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(small, sizeof small, fmt, copy);
  va_end(copy);
  if (n < 0) return "<format error>";
  // n leaves out the zero, so 1023 characters still fit and 1024 take the second pass.
  if (static_cast<std::size_t>(n) < sizeof small) return std::string(small, static_cast<std::size_t>(n));
  std::string big(static_cast<std::size_t>(n) + 1, '\0');
  va_copy(copy, args);
  std::vsnprintf(big.data(), big.size(), fmt, copy);
  va_end(copy);
  big.pop_back();
  return big;
}

// Trailing line ends are cut so that a message with its own newline does not add an empty line;
// newlines inside it stay.
std::string record(INT level, const std::string& rest) {
  std::string line = standin::timestamp() + " L" + std::to_string(level) + " " + rest;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line + "\n";
}

}  // namespace

extern "C" {

// Reads the registry before taking the lock, to keep it short. Returns 1 even when no settings are
// found.
INT traceapi_Init2(DWORD, DWORD, DWORD* handle, DWORD) {
  if (!handle) return 0;
  Session s;
  standin::readDword(HKEY_LOCAL_MACHINE, standin::kTraceKey, "ReleasedLevels", s.levels);
  standin::readString(HKEY_LOCAL_MACHINE, standin::kTraceKey, "TraceFile", s.file);
  std::lock_guard<std::mutex> lock(g_mu);
  *handle = g_nextHandle++;
  g_sessions[*handle] = std::move(s);
  return 1;
}

INT IsTraceReleased2(DWORD handle, DWORD, DWORD, INT level) {
  std::lock_guard<std::mutex> lock(g_mu);
  auto it = g_sessions.find(handle);
  return it != g_sessions.end() && released(it->second, level) ? 1 : 0;
}

void VTraceMsg2(DWORD handle, DWORD componentId, DWORD subId, INT level, const void* context, const char* fmt,
                va_list args) {
  std::string file;
  {
    std::lock_guard<std::mutex> lock(g_mu);
    auto it = g_sessions.find(handle);
    if (it == g_sessions.end() || !released(it->second, level)) return;
    // The name is copied so that formatting and file writing run without the lock.
    file = it->second.file;
  }
  char ids[32];
  std::snprintf(ids, sizeof ids, "%x:%x", static_cast<unsigned>(componentId), static_cast<unsigned>(subId));
  const std::string header = text(static_cast<const char*>(context), TRACE_CTX_TEXT_CHARS);
  standin::appendToFile(file, record(level, std::string(ids) + " " + header + " " + format(fmt, args)));
}

// Needs no session and tests no level. The format text is written as it stands, without arguments
// filled in.
void TraceMsgSilent(const TraceSilentRecord* r) {
  if (!r) return;
  std::string file;
  if (!standin::readString(HKEY_LOCAL_MACHINE, standin::kTraceKey, "TraceFile", file)) return;
  standin::appendToFile(file, record(r->level, "silent " + text(r->functionName, sizeof r->functionName) + " [" +
                                                   text(r->sourcePath, sizeof r->sourcePath) + " (" +
                                                   std::to_string(r->line) + ")] " +
                                                   text(r->format, sizeof r->format)));
}

// Clears the caller's handle even if it was unknown, so a repeated call returns 0.
INT traceapi_DeInit2(DWORD* handle) {
  if (!handle) return 0;
  std::lock_guard<std::mutex> lock(g_mu);
  const bool known = g_sessions.erase(*handle) != 0;
  *handle = 0;
  return known ? 1 : 0;
}

// The counter is not reset, so handles from before do not match sessions opened later.
void traceapi_ProcessDetach() {
  std::lock_guard<std::mutex> lock(g_mu);
  g_sessions.clear();
}

}  // extern "C"
