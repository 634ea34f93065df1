// The language of the engineering user interface, as the host's tool library reports it. Its
// first letter replaces the "x" in names of language-dependent resource files (message tables).
//
// Thread rules: no state; callable from any thread. The query reads the store on every call.
#pragma once

#include "base/str/string.h"

class ToolLibrary;

// The language of the engineering user interface (at most 63 characters); "A" when the tool
// library is missing or reports no language.
String getSelectedLanguage();
// The same through a given binding of the tool library.
String getSelectedLanguage(const ToolLibrary& tool);
