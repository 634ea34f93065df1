#include "co/settings/language.h"

#include "co/settings/tool_library.h"

namespace {

// Each text is at most 63 characters; the library's capacity counts the terminating zero.
constexpr DWORD kLanguageChars = 63;

}  // namespace

String getSelectedLanguage() { return getSelectedLanguage(toolLibrary()); }

String getSelectedLanguage(const ToolLibrary& tool) {
  String language("A");
  const ToolEntries* entries = tool.entries();
  if (!entries || !entries->getSelectedLanguage) return language;
  char name[kLanguageChars + 1] = {};
  char selected[kLanguageChars + 1] = {};
  if (entries->getSelectedLanguage(name, sizeof name, selected, sizeof selected) != 0) return language;
  selected[kLanguageChars] = '\0';  // whatever the library wrote, the text ends here
  // An empty text would leave the callers without a language letter.
  if (selected[0] != '\0') language = selected;
  return language;
}
