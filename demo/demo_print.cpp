#include "demo_print.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "platform/module.h"
#include "platform/resource.h"
#include "platform/text.h"
#include "testhost/objects.h"

namespace demo {

namespace {

constexpr size_t kStepColumn = 58;
constexpr size_t kCellWidth = 6;
// The display's message mode that shows each message with its text.
constexpr DWORD kMessagesWithTexts = 2;
// The framework's message library in the host's language; a result code takes the text of its
// low word.
constexpr const char* kMessageLibrary = QVX_STANDIN_LIBRARY_DIR "/j6bx00ta.dll";
constexpr DWORD kTextIdMask = 0xFFFF;
// The fields in front of a message string's text: kind, group, help id.
constexpr int kMessageFields = 3;

// The transcript being kept, and whether its lines are printed as well.
Transcript* g_transcript = nullptr;
bool g_print = true;

// Characters on the terminal: UTF-8 continuation bytes take no column.
size_t columns(const std::string& text) {
  size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

std::string padded(const std::string& text, size_t width) {
  const size_t used = columns(text);
  return text + std::string(used < width ? width - used : 1, ' ');
}

void printStep(const Shown& s) {
  std::printf("  %s%s%s%s\n", padded(s.what, kStepColumn).c_str(), s.ok ? "ok" : "FAILED", s.detail.empty() ? "" : "  ",
              s.detail.c_str());
}

void printNote(const std::string& text) { std::printf("      %s\n", text.c_str()); }

void printHeading(const std::string& text) { std::printf("  -- %s\n", text.c_str()); }

// The text with a version's number, as "3.1" or "3_1", made "<v>", so that answers that differ
// only by it compare equal. A number inside a longer one ("12.1") stays.
std::string withoutVersion(std::string text, const std::string& version) {
  std::string underscored = version;
  std::replace(underscored.begin(), underscored.end(), '.', '_');
  const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  for (const std::string& form : {version, underscored}) {
    for (size_t at = text.find(form); at != std::string::npos; at = text.find(form, at + 1)) {
      const size_t end = at + form.size();
      if ((at > 0 && isDigit(text[at - 1])) || (end < text.size() && isDigit(text[end]))) continue;
      text.replace(at, form.size(), "<v>");
    }
  }
  return text;
}

Shown withoutVersion(const Shown& s, const std::string& version) {
  Shown out = s;
  out.what = withoutVersion(s.what, version);
  out.detail = withoutVersion(s.detail, version);
  for (std::string& n : out.notes) n = withoutVersion(n, version);
  return out;
}

bool sameAnswer(const Shown& a, const Shown& b) { return a.ok == b.ok && a.detail == b.detail && a.notes == b.notes; }

// A row of the comparison: the step as the printed version showed it (or as the first version
// that has it), and each version's line, when it has one.
struct Row {
  Shown shown;
  std::vector<const Shown*> cells;  // per version; null when the version did not reach the step
};

// Rows matched by the step's text (version number aside) and how often it came before.
std::vector<Row> matchRows(const Transcript& shown, const std::vector<Transcript>& others) {
  std::vector<Row> rows;
  std::map<std::pair<std::string, int>, size_t> index;
  std::map<std::string, int> seen;
  for (const Shown& s : shown) {
    index[{s.what, seen[s.what]++}] = rows.size();
    rows.push_back({s, std::vector<const Shown*>(others.size(), nullptr)});
  }
  for (size_t v = 0; v < others.size(); ++v) {
    std::map<std::string, int> count;
    for (const Shown& s : others[v]) {
      const auto key = std::make_pair(s.what, count[s.what]++);
      auto found = index.find(key);
      if (found == index.end()) {
        found = index.emplace(key, rows.size()).first;
        rows.push_back({s, std::vector<const Shown*>(others.size(), nullptr)});
      }
      rows[found->second].cells[v] = &s;
    }
  }
  return rows;
}

// Under a row: each answer that differs from the printed version's, as its version printed it;
// versions that answered alike together, their own number shown as "<v>".
void printDifferences(const Row& row, const std::vector<std::string>& names, const std::vector<const Shown*>& printed) {
  std::vector<bool> done(names.size(), false);
  for (size_t v = 0; v < names.size(); ++v) {
    const Shown* cell = row.cells[v];
    if (done[v] || cell == nullptr || sameAnswer(*cell, row.shown)) continue;
    std::string who = names[v];
    for (size_t w = v + 1; w < names.size(); ++w) {
      if (row.cells[w] != nullptr && sameAnswer(*row.cells[w], *cell)) {
        who += ", " + names[w];
        done[w] = true;
      }
    }
    const Shown& own = who == names[v] ? *printed[v] : *cell;
    printNote(who + ": " + (own.ok ? "ok" : "FAILED") + (own.detail.empty() ? "" : "  " + own.detail));
    for (const std::string& n : own.notes) printNote("  " + n);
  }
}

}  // namespace

bool step(bool ok, const std::string& what, const std::string& detail) {
  Shown s;
  s.what = what;
  s.ok = ok;
  s.detail = detail;
  if (g_transcript != nullptr) g_transcript->push_back(s);
  if (g_print) printStep(s);
  return ok;
}

void note(const std::string& text) {
  if (g_transcript != nullptr && !g_transcript->empty()) g_transcript->back().notes.push_back(text);
  if (g_print) printNote(text);
}

void action(const std::string& who, const std::string& text) {
  const std::string line = who + ": " + text;
  if (g_transcript != nullptr) {
    Shown s;
    s.isAction = true;
    s.what = line;
    g_transcript->push_back(s);
  }
  if (g_print) std::printf("  %s\n", line.c_str());
}

void heading(const std::string& text) {
  if (g_transcript != nullptr) {
    Shown s;
    s.isHeading = true;
    s.what = text;
    g_transcript->push_back(s);
  }
  if (g_print) printHeading(text);
}

Recording::Recording(Transcript& into, bool print) {
  g_transcript = &into;
  g_print = print;
}

Recording::~Recording() {
  g_transcript = nullptr;
  g_print = true;
}

void printBeside(const std::string& shownName, const Transcript& shown,
                 const std::vector<std::pair<std::string, Transcript>>& others) {
  std::vector<std::string> names;
  std::vector<Transcript> normalised;
  Transcript shownNormalised;
  // Only the component's answers: the host's and the device's own actions are left out.
  for (const Shown& s : shown)
    if (!s.isAction) shownNormalised.push_back(withoutVersion(s, shownName));
  for (const auto& [name, transcript] : others) {
    names.push_back(name);
    Transcript t;
    for (const Shown& s : transcript) t.push_back(s.isAction ? s : withoutVersion(s, name));
    normalised.push_back(std::move(t));
  }
  std::string header = padded("step", kStepColumn);
  for (const std::string& name : names) header += padded(name, kCellWidth);
  header.erase(header.find_last_not_of(' ') + 1);
  std::printf("  %s\n", header.c_str());
  for (const Row& row : matchRows(shownNormalised, normalised)) {
    if (row.shown.isAction) continue;
    if (row.shown.isHeading) {
      printHeading(row.shown.what);
      continue;
    }
    std::string line = padded(row.shown.what, kStepColumn);
    std::vector<const Shown*> printed(names.size(), nullptr);
    for (size_t v = 0; v < names.size(); ++v) {
      const Shown* cell = row.cells[v];
      const std::string mark = cell == nullptr ? "-" : sameAnswer(*cell, row.shown) ? "=" : cell->ok ? "ok" : "FAILED";
      line += padded(mark, kCellWidth);
      if (cell != nullptr) printed[v] = &others[v].second[static_cast<size_t>(cell - normalised[v].data())];
    }
    line.erase(line.find_last_not_of(' ') + 1);
    std::printf("  %s\n", line.c_str());
    printDifferences(row, names, printed);
  }
}

std::string hex(DWORD value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

std::string inWords(DWORD code) {
  const HMODULE library = LoadLibraryExA(kMessageLibrary, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (library == nullptr) return hex(code);
  char text[512] = {};
  const int length = LoadStringA(library, code & kTextIdMask, text, sizeof text);
  FreeLibrary(library);
  std::string words = length > 0 ? std::string(text, static_cast<size_t>(length)) : std::string();
  for (int field = 0; field < kMessageFields && !words.empty(); ++field) {
    const size_t blank = words.find(' ');
    words = blank == std::string::npos ? std::string() : words.substr(blank + 1);
  }
  return words.empty() ? hex(code) : hex(code) + " \"" + words + "\"";
}

std::string answer(HRESULT hr, DWORD ret) { return "hr " + hex(static_cast<DWORD>(hr)) + ", result " + inWords(ret); }

std::string failure(HRESULT hr, DWORD ret) { return hr == S_OK && ret == 0 ? std::string() : answer(hr, ret); }

std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

CComPtr<testhost::CRecordingProgress> makeDisplay() {
  CComPtr<testhost::CRecordingProgress> sink = testhost::make<testhost::CRecordingProgress>();
  sink->setMsgMode(kMessagesWithTexts, FALSE);
  return sink;
}

std::u16string wide(const char* s) { return std::u16string(s, s + std::char_traits<char>::length(s)); }

std::string narrow(const std::u16string& s) {
  const int size = static_cast<int>(s.size());
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, s.data(), size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, s.data(), size, out.data(), bytes, nullptr, nullptr);
  return out;
}

}  // namespace demo
