// Text helpers of the runtime-database accessors: replacing in device paths and conversions
// between std::string and String.
#pragma once

#include <string>

#include "base/str/string.h"

namespace ydb_text {

// Replaces every `from` by `to`; answers the number of replacements.
int replaceAll(std::string& text, const std::string& from, const std::string& to);
inline std::string str(const String& s) { return std::string(s.chars(), static_cast<size_t>(s.length())); }
inline String toString(const std::string& s) { return String(s.c_str()); }

}  // namespace ydb_text
