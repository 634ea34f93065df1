// The unit-text library of the stand-in runtime: one resource file per language whose string
// `row` is the display text of unit-table row `row`, the form the instances' unit queries load.
#pragma once

#include <string>

namespace dscgen {

// The library's name as the system loads it; the letter before ".dll" is the language.
inline constexpr char kUnitTextStem[] = "j6bx01a";
// The languages written: "a" and "b", the system's fallback; unit symbols need no translation.
inline constexpr char kUnitTextLetters[] = "ab";

// The resource file's text: one "row text" line per row that has a name, in UTF-8.
std::string unitTextResource();
// Writes <dir>/j6bx01a<letter>.strings for each language; DscDataError when one fails.
void writeUnitTextFiles(const std::string& dir);

}  // namespace dscgen
