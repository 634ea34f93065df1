#include "co/settings/language.h"

#include "co/settings/tool_library.h"

namespace {

// Each text is at most 63 characters; the library's capacity counts the terminating zero.
constexpr DWORD kLanguageChars = 63;

}  // namespace

bool isLanguageLetter(char32_t c) {
  return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9');
}

String getSelectedLanguage() { return getSelectedLanguage(toolLibrary()); }

String getSelectedLanguage(const ToolLibrary& tool) {
  String language("A");
  const ToolEntries* entries = tool.entries();
  if (!entries || !entries->getSelectedLanguage) return language;
  char name[kLanguageChars + 1] = {};
  char selected[kLanguageChars + 1] = {};
  if (entries->getSelectedLanguage(name, sizeof name, selected, sizeof selected) != 0) return language;
  selected[kLanguageChars] = '\0';  // whatever the library wrote, the text ends here
  // An empty text would leave the callers without a language letter; the letter becomes part
  // of file names.
  if (isLanguageLetter(static_cast<unsigned char>(selected[0]))) language = selected;
  return language;
}
