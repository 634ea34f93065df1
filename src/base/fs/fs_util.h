// Helpers private to the fs target: element names between the ANSI code page and UTF-16,
// traces of the storage layer, and the LE byte order the binary formats assume.
//
// No state; any thread.
#pragma once

#include <bit>
#include <string>

#include "base/str/string.h"
#include "platform/types.h"

static_assert(std::endian::native == std::endian::little, "binary section formats are written as in memory");

// ANSI (Windows-1252) to UTF-16 and back; texts of any length.
std::u16string fsToWide(const char* text);
String fsToAnsi(const OLECHAR* text);

// Writes one trace message at `level` under source `source` and function `function`.
void fsTrace(const char* source, const char* function, int level, int line, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
