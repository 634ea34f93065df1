// Text helpers of the variable containers' debug dumps.
//
// Thread rules: none.
#pragma once

#include <ostream>

#include "bo/boframe/var_ext_key.h"

// One printf-formatted line.
void dumpLine(std::ostream& os, const char* format, ...) __attribute__((format(printf, 2, 3)));
// "{0x%08X, 0x%08X} -> " without line end.
void dumpKey(std::ostream& os, const VarExtKey& key);
