// String resources: the reader of ".strings" files and LoadString over the module table.
#include "platform/resource.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string_view>

#include "module_internal.h"
#include "platform/hresult.h"
#include "platform/text.h"

using platform::detail::StringTable;

namespace {

constexpr std::size_t kMaxFileBytes = 16u << 20;  // larger files are refused, not read
// Messages past this many are dropped, so a badly broken file cannot grow the report without
// bound.
constexpr int kMaxProblems = 100;

// Resolves the escapes; false for an unknown escape or a backslash at the end.
bool unescape(std::string_view in, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c == '\\') {
      if (++i == in.size()) return false;
      switch (in[i]) {
        case 'n':
          c = '\n';
          break;
        case 't':
          c = '\t';
          break;
        case 'r':
          c = '\r';
          break;
        case '\\':
          c = '\\';
          break;
        default:
          return false;
      }
    }
    out.push_back(c);
  }
  return true;
}

// Measures with a first call, then converts into a buffer of that size. MB_ERR_INVALID_CHARS makes
// malformed bytes fail instead of being replaced. Empty input returns early because a zero length
// makes the API return 0, which would read as a failure.
bool utf8ToWide(const std::string& s, std::u16string& out) {
  out.clear();
  if (s.empty()) return true;
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), static_cast<int>(s.size()), nullptr, 0);
  if (n <= 0) return false;
  out.resize(static_cast<std::size_t>(n));
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), static_cast<int>(s.size()), out.data(), n);
  return true;
}

// Fills a table line by line; a bad line adds a problem and parsing goes on with the next one.
// Path and table are held by reference, so both must outlive the reader.
class TableReader {
 public:
  TableReader(const std::string& path, StringTable& table) : path_(path), table_(table) {}

  void parse(std::string_view text) {
    // A byte order mark left in place would make the first line fail the id check.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    int lineNo = 0;
    while (!text.empty()) {
      const auto end = text.find('\n');
      std::string_view line = text.substr(0, end);
      // A last line without a newline gives npos; dropping all remaining text then ends the loop.
      text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
      ++lineNo;
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (const char* why = parseLine(line)) problem(lineNo, why);
    }
  }

  void problem(int lineNo, const std::string& what) {
    if (++problems_ > kMaxProblems) return;
    table_.problems += path_ + ":" + (lineNo ? std::to_string(lineNo) + ":" : std::string()) + " " + what + "\n";
  }

 private:
  // Returns null when the line was stored or skipped, otherwise the reason it was refused.
  const char* parseLine(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i == line.size() || line[i] == '#') return nullptr;
    UINT id = 0;
    const std::size_t digits = i;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9') {
      id = id * 10 + static_cast<UINT>(line[i] - '0');
      // Checked after every digit, so a long run of digits cannot overflow: 65536 is refused at
      // its last digit.
      if (id > 0xFFFF) return "id out of range";
      ++i;
    }
    if (i == digits) return "line does not start with an id";
    if (i < line.size()) {
      if (line[i] != ' ' && line[i] != '\t') return "id not followed by a blank";
      // Only one blank separates id and text; further blanks belong to the text.
      ++i;
    }
    std::string utf8;
    if (!unescape(line.substr(i), utf8)) return "unknown escape";
    std::u16string text;
    if (!utf8ToWide(utf8, text)) return "text is not UTF-8";
    // The first entry for an id stays; a later one is only reported.
    if (!table_.strings.emplace(id, std::move(text)).second) return "duplicate id";
    return nullptr;
  }

  const std::string& path_;
  StringTable& table_;
  int problems_ = 0;
};

// The returned pointer keeps the table alive, so callers must hold it while they use *text. An
// empty string counts as not found.
std::shared_ptr<const StringTable> tableOf(HINSTANCE module, UINT id, const std::u16string** text) {
  *text = nullptr;
  auto table = platform::detail::ModuleStringTable(module);
  if (table) {
    if (auto it = table->strings.find(id); it != table->strings.end() && !it->second.empty()) *text = &it->second;
  }
  return table;
}

}  // namespace

// Never returns null: on failure the table is empty and its problems say why.
std::shared_ptr<const StringTable> platform::detail::ReadStringTable(const std::string& path) {
  auto table = std::make_shared<StringTable>();
  TableReader reader(path, *table);
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    reader.problem(0, "cannot be read");
    return table;
  }
  std::string data;
  char buf[65536];
  // The last, short chunk makes read() fail but still has a nonzero gcount, so it is processed
  // too.
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    if (data.size() + static_cast<std::size_t>(in.gcount()) > kMaxFileBytes) {
      reader.problem(0, "larger than the limit of 16 MiB; not read");
      return table;
    }
    data.append(buf, static_cast<std::size_t>(in.gcount()));
  }
  reader.parse(data);
  return table;
}

std::shared_ptr<const StringTable> platform::detail::ParseStringTable(const std::string& path, std::string_view text) {
  auto table = std::make_shared<StringTable>();
  TableReader(path, *table).parse(text);
  return table;
}

int LoadStringW(HINSTANCE hInstance, UINT uID, LPWSTR lpBuffer, int cchBufferMax) {
  if (!lpBuffer || cchBufferMax < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::u16string* text = nullptr;
  auto table = tableOf(hInstance, uID, &text);
  // With a size of 0, lpBuffer is taken as the address of a pointer, which receives the stored
  // string itself instead of a copy.
  if (cchBufferMax == 0) {
    // The table lives as long as the module's record holds it.
    *reinterpret_cast<LPCWSTR*>(lpBuffer) = text ? text->c_str() : nullptr;
    if (!text) SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return text ? static_cast<int>(text->size()) : 0;
  }
  lpBuffer[0] = u'\0';
  if (!text) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return 0;
  }
  // One unit is kept for the terminator: "Hello" into a buffer of 4 copies "Hel" and returns 3.
  const std::size_t n = std::min(text->size(), static_cast<std::size_t>(cchBufferMax - 1));
  std::memcpy(lpBuffer, text->data(), n * sizeof(WCHAR));
  lpBuffer[n] = u'\0';
  return static_cast<int>(n);
}

int LoadStringA(HINSTANCE hInstance, UINT uID, LPSTR lpBuffer, int cchBufferMax) {
  // Unlike LoadStringW, a size of 0 is an error here.
  if (!lpBuffer || cchBufferMax <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  lpBuffer[0] = '\0';
  const std::u16string* text = nullptr;
  auto table = tableOf(hInstance, uID, &text);
  if (!text) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return 0;
  }
  const int wlen = static_cast<int>(text->size());
  const int need = WideCharToMultiByte(CP_ACP, 0, text->data(), wlen, nullptr, 0, nullptr, nullptr);
  // A failed conversion leaves this empty, so the caller gets an empty string and 0.
  std::string ansi(static_cast<std::size_t>(std::max(need, 0)), '\0');
  if (need > 0) WideCharToMultiByte(CP_ACP, 0, text->data(), wlen, ansi.data(), need, nullptr, nullptr);
  // The limit counts bytes of the converted text, not UTF-16 units.
  const std::size_t n = std::min(ansi.size(), static_cast<std::size_t>(cchBufferMax - 1));
  std::memcpy(lpBuffer, ansi.data(), n);
  lpBuffer[n] = '\0';
  return static_cast<int>(n);
}

std::string PlatformResourceProblems(HMODULE hModule) {
  auto table = platform::detail::ModuleStringTable(hModule);
  return table ? table->problems : std::string();
}
