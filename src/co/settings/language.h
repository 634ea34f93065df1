// The language of the engineering user interface, as the host's tool library reports it. Its
// first letter replaces the "x" in names of language-dependent resource files (message tables).
//
// Thread rules: no state; callable from any thread. The query reads the store on every call.
#pragma once

#include "base/str/string.h"

class ToolLibrary;

// Whether `c` may stand as the language letter in a file name: an ASCII letter or digit. Any
// other character (a separator, a dot) would name another file than a language variant.
bool isLanguageLetter(char32_t c);

// The language of the engineering user interface (at most 63 characters); "A" when the tool
// library is missing or reports no language, or one whose first character is no language
// letter.
String getSelectedLanguage();
// The same through a given binding of the tool library.
String getSelectedLanguage(const ToolLibrary& tool);
