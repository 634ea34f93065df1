// Stand-in of the constructor/destructor tracer "j6bt09ax.dll": appends each finished text as
// a "CTORDTOR" record to the trace file of the trace library's settings ("TraceFile" under
// HKEY_LOCAL_MACHINE\SOFTWARE\QVX\Diagnostics\Trace), read at each call.
#include <cstring>
#include <string>

#include "common.h"
#include "platform/makerlibs.h"

extern "C" void tuTraceCTORDTOR(const char* text) {
  std::string file;
  if (!text || !standin::readString(HKEY_LOCAL_MACHINE, standin::kTraceKey, "TraceFile", file)) return;
  standin::appendToFile(file, standin::timestamp() + " CTORDTOR " + std::string(text, ::strnlen(text, 4096)) + "\n");
}
