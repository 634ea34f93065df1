// taskMemCopy: the CoTaskMem copy of a text that host records take; the conversion fills the
// host's enumeration records with it, the table's and the engine's descriptions theirs.
#pragma once

#include "base/str/string.h"

// A CoTaskMem copy of text, as host records take their texts; null when it cannot be had.
char* taskMemCopy(const String& text);
