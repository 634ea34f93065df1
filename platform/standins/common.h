// Helpers shared by the stand-ins: settings reads through the registry, and appending
// records to a log file.
#pragma once

#include <string>

#include "platform/registry.h"

namespace standin {

// Where the stand-ins keep their own settings (tool-library location 18 and its base 1).
inline constexpr const char* kDiagnosticsKey = "SOFTWARE\\QVX\\Diagnostics";
inline constexpr const char* kTraceKey = "SOFTWARE\\QVX\\Diagnostics\\Trace";

// REG_SZ / REG_EXPAND_SZ text without its terminating zero; false when missing or of another type.
bool readString(HKEY root, const char* key, const char* value, std::string& out);
// REG_DWORD; false when missing or of another type.
bool readDword(HKEY root, const char* key, const char* value, DWORD& out);

// Appends `text` to the file with one write (O_APPEND), creating it with mode 0600, so that
// records of several threads and processes never interleave. False on failure.
bool appendToFile(const std::string& path, const std::string& text);

// "YYYY-MM-DD hh:mm:ss.mmm" local time.
std::string timestamp();
// The kernel's id of the calling thread.
unsigned long threadId();

}  // namespace standin
