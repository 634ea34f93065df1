// Fuzz target of the string-resource reader and of the message-string parser. The input is
// loaded as the resource file of a resource-only module in memory. The strings of the ids
// that start its lines are written out again in the file format; that file must load without
// a problem to the same strings. Each string is parsed as a message string; the message must
// be what stands behind the numbers, and the numbers written in front of it again must parse
// to the same numbers and message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "fuzz_accept.h"
#include "base/cm/msg_table.h"
#include "platform/module.h"
#include "platform/resource.h"
#include "platform/text.h"

namespace {

// Far beyond any message library of ours; keeps each run short.
constexpr std::size_t kMaxText = 4096;
constexpr UINT kMaxId = 0xFFFF;

void check(bool ok) {
  if (!ok) std::abort();
}

using Strings = std::map<UINT, std::u16string>;

// The ids written at the start of the lines (after blanks), as far as they are in range.
std::set<UINT> lineIds(std::string_view text) {
  std::set<UINT> ids;
  for (std::size_t pos = 0; pos <= text.size();) {
    std::size_t i = pos;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    UINT id = 0;
    bool digits = false;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && id <= kMaxId) {
      id = id * 10 + static_cast<UINT>(text[i++] - '0');
      digits = true;
    }
    if (digits && id <= kMaxId) ids.insert(id);
    const auto end = text.find('\n', pos);
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  return ids;
}

// The strings of `ids`, with the checks of LoadString's buffer forms.
Strings loadStrings(HMODULE module, const std::set<UINT>& ids) {
  Strings strings;
  for (UINT id : ids) {
    const WCHAR* text = nullptr;
    const int length = LoadStringW(module, id, reinterpret_cast<LPWSTR>(&text), 0);
    if (length == 0) continue;
    check(text != nullptr && text[length] == 0);
    WCHAR small[4];
    const int cut = LoadStringW(module, id, small, 4);
    check(cut == (length < 3 ? length : 3) && std::u16string_view(small, cut) == std::u16string_view(text, cut));
    char narrow[64];
    check(LoadStringA(module, id, narrow, sizeof narrow) < static_cast<int>(sizeof narrow));
    strings[id] = std::u16string(text, static_cast<std::size_t>(length));
  }
  return strings;
}

std::string utf8Of(const std::u16string& text) {
  const int length = static_cast<int>(text.size());
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text.data(), length, out.data(), n, nullptr, nullptr);
  return out;
}

// The resource file of the strings, as a writer of message libraries makes it.
std::string fileOf(const Strings& strings) {
  std::string out;
  for (const auto& [id, text] : strings) {
    out += std::to_string(id) + ' ';
    for (char c : utf8Of(text)) {
      switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out += c;
      }
    }
    out += '\n';
  }
  return out;
}

void parseMessage(const std::u16string& full) {
  const std::u16string text = full.substr(0, full.find(u'\0'));  // what a C string of it holds
  int kind = 0;
  int group = 0;
  DWORD helpId = 0;
  WString message;
  cmParseResourceString(text.c_str(), kind, group, helpId, message);
  const std::u16string_view rest(message.chars(), static_cast<std::size_t>(message.length()));
  check(rest.size() <= text.size() && std::u16string_view(text).substr(text.size() - rest.size()) == rest);

  std::u16string again;
  for (DWORD n : {static_cast<DWORD>(kind), static_cast<DWORD>(group), helpId}) {
    for (char c : std::to_string(n)) again += static_cast<char16_t>(c);
    again += u' ';
  }
  again += rest;
  int kind2 = 0;
  int group2 = 0;
  DWORD helpId2 = 0;
  WString message2;
  cmParseResourceString(again.c_str(), kind2, group2, helpId2, message2);
  check(kind2 == kind && group2 == group && helpId2 == helpId && message2 == message);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxText) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  HMODULE module = PlatformLoadStringsFromText("fuzzin.strings", text);
  check(module != nullptr);
  const auto ids = lineIds(text);
  const Strings strings = loadStrings(module, ids);
  if (PlatformResourceProblems(module).empty() && !strings.empty()) fuzzAccepted();
  FreeLibrary(module);
  for (const auto& [id, s] : strings) parseMessage(s);

  module = PlatformLoadStringsFromText("fuzzout.strings", fileOf(strings));
  check(module != nullptr);
  check(PlatformResourceProblems(module).empty());
  check(loadStrings(module, ids) == strings);
  FreeLibrary(module);
  return 0;
}
