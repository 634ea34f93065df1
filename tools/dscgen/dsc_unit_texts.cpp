/*
 * Turns the unit table into resource text and writes the same text once per language letter. Names
 * go from Windows-1252 to UTF-8, then through the escaping shared with the other resource files,
 * and are joined into one string before a file is opened.
 */
#include "dscgen/dsc_unit_texts.h"

#include <fstream>
#include <string>

#include "bo/unitdim/unit_table.h"
#include "dscgen/dsc_data.h"
#include "platform/text.h"

namespace dscgen {

namespace {

// The table's names are Windows-1252 bytes; resource files hold UTF-8.
std::string utf8FromAnsi(const char* text) {
  // A length of -1 makes the call count the terminating zero too, so both buffers hold it and the
  // one in the result has to be cut off.
  const int wide = MultiByteToWideChar(CP_WINDOWS_1252, 0, text, -1, nullptr, 0);
  std::u16string u16(static_cast<size_t>(wide), u'\0');
  MultiByteToWideChar(CP_WINDOWS_1252, 0, text, -1, u16.data(), wide);
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, u16.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, u16.c_str(), -1, out.data(), bytes, nullptr, nullptr);
  out.resize(out.size() - 1);  // the terminating zero
  return out;
}

}  // namespace

std::string unitTextResource() {
  std::string out = "# generated from the unit table: string <row> is the text of unit-table row <row>\n";
  for (LONG row = 0; row < kUnitTableSize; ++row) {
    const char* name = g_unitTable[static_cast<size_t>(row)].name;
    // Skipped rows leave gaps: the number written is the table row, not a running count.
    if (name == nullptr || *name == '\0') continue;
    out += std::to_string(row) + ' ' + escapeResourceText(utf8FromAnsi(name)) + '\n';
  }
  return out;
}

void writeUnitTextFiles(const std::string& dir) {
  const std::string text = unitTextResource();
  for (const char* letter = kUnitTextLetters; *letter != '\0'; ++letter) {
    const std::string path = dir + "/" + kUnitTextStem + *letter + ".strings";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // A failed open also shows up here, because the stream stays in its failed state.
    if (!out.flush()) throw DscDataError(path + ": writing the unit texts failed");
  }
}

}  // namespace dscgen
