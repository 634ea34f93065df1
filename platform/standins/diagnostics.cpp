// Stand-in of the diagnostics library "j6bt03ax.dll": Do_DiagnosticsReport appends a report
// (time, process, thread, executable and the caller's stack) to the file named by the
// environment variable QVX_DIAGNOSTICS_FILE, else by the text "ReportFile" under
// HKEY_LOCAL_MACHINE\SOFTWARE\QVX\Diagnostics. Without either it writes nothing.
#include <execinfo.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "common.h"
#include "platform/hresult.h"
#include "platform/makerlibs.h"

extern "C" LONG Do_DiagnosticsReport() {
  std::string file;
  if (const char* env = std::getenv("QVX_DIAGNOSTICS_FILE"); env && env[0]) {
    file = env;
  } else if (!standin::readString(HKEY_LOCAL_MACHINE, standin::kDiagnosticsKey, "ReportFile", file) || file.empty()) {
    return 1;
  }
  std::string report = "=== diagnostics report " + standin::timestamp() + " process " + std::to_string(::getpid()) +
                       " thread " + std::to_string(standin::threadId()) + "\n";
  char exe[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  report += "executable: " + (n > 0 ? std::string(exe, static_cast<std::size_t>(n)) : std::string("?")) + "\n";
  void* frames[64];
  const int count = ::backtrace(frames, 64);
  if (char** symbols = ::backtrace_symbols(frames, count)) {
    for (int i = 1; i < count; ++i) report += std::string("  ") + symbols[i] + "\n";  // frame 0 is this function
    std::free(symbols);
  }
  report += "=== end of report\n";
  return standin::appendToFile(file, report) ? 0 : E_FAIL;
}
