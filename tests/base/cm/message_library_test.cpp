// The shipped message libraries against the message numbers the system's code names: every
// number has a text in each language, and each text takes the parameters that the default
// (English) text asks for.
//
// What counts as a message number. The sources of the system (src/, *.h and *.cpp) are scanned
// line by line when the test runs:
// - A name "kMsg" followed by an upper-case letter that is given a value with "=" (a constant
//   or an enumerator) is a message number, and its value is a decimal literal:
//   `constexpr DWORD kMsgSysVarNoValue = 4179;`. Nothing else carries the prefix.
// - outputMsg and outputMsgArgs take such a name or a value computed at run time, never a
//   number literal.
// The framework's own folder (src/base/cm) is not held to the second rule: its exitMsg reports
// number 0, the end of a run, which no library lists.
// Result codes reported as messages (0xBEmmxxxx, the codes a value check answers) are values
// computed at run time and not covered here.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "acx_test_files.h"
#include "base/cm/msg_handler.h"
#include "base/cm/msg_table.h"
#include "base/str/std_regex.h"
#include "cm_test_env.h"
#include "platform/resource.h"

namespace {

namespace fs = std::filesystem;

// The libraries as the build puts them beside the stand-in libraries.
constexpr std::array<const char*, 2> kShippedLibraries{".\\j6bx00ta.dll", ".\\j6bx00tb.dll"};
constexpr int kMaxMsgParams = 9;

struct MessageConstant {
  std::string where;  // file and line
  std::string name;
  std::string value;
};

struct SourceScan {
  std::vector<MessageConstant> constants;
  std::vector<std::string> literalSends;  // where and the line
};

bool isSource(const fs::path& file) { return file.extension() == ".h" || file.extension() == ".cpp"; }

bool isDecimal(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Applies the rule above to every source below `root`; `framework` is the folder exempt from
// the second rule.
SourceScan scanSources(const fs::path& root, const fs::path& framework) {
  static const std::regex constant(R"(\b(kMsg[A-Z]\w*)\s*=(?!=)\s*([^;,}]*))");
  static const std::regex literalSend(R"(\boutputMsg(Args)?\s*\(\s*[0-9])");
  SourceScan scan;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file() || !isSource(entry.path())) continue;
    const bool inFramework = entry.path().string().rfind(framework.string(), 0) == 0;
    std::ifstream in(entry.path());
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      // The regular expressions are slow: only lines naming one of the words reach them.
      const bool namesConstant = line.find("kMsg") != std::string::npos;
      const bool namesSend = !inFramework && line.find("outputMsg") != std::string::npos;
      if (!namesConstant && !namesSend) continue;
      const std::string where = fs::relative(entry.path(), root).string() + ":" + std::to_string(number);
      for (std::sregex_iterator it(line.begin(), line.end(), constant), end; it != end; ++it) {
        std::string value = (*it)[2].str();
        value.erase(value.find_last_not_of(" \t") + 1);
        scan.constants.push_back({where, (*it)[1].str(), value});
      }
      if (namesSend && std::regex_search(line, literalSend)) scan.literalSends.push_back(where + ": " + line);
    }
  }
  return scan;
}

std::u16string ascii16(const std::string& text) { return std::u16string(text.begin(), text.end()); }

std::u16string u16(const WString& text) { return std::u16string(text.chars(), static_cast<std::size_t>(text.length())); }

// Keeps the lines the handler sends.
class LibraryLineOut : public CmMsgOut {
 public:
  void msgOut(BSTR text, int kind, DWORD, BSTR) override { lines.push_back({text, kind}); }
  void msgOutExt(BSTR text, int kind, DWORD, BSTR, DWORD, DWORD) override { lines.push_back({text, kind}); }
  std::vector<std::pair<std::u16string, int>> lines;
};

// The conversions of a text's placeholders in the order the expansion fills them.
std::string placeholders(const std::u16string& text) {
  std::string conversions;
  for (std::size_t at = text.find(u'%'); at != std::u16string::npos && at + 1 < text.size();
       at = text.find(u'%', at + 1)) {
    const char16_t c = text[at + 1];
    if (c == u'd' || c == u'x' || c == u'f' || c == u's') conversions.push_back(static_cast<char>(c));
  }
  return conversions;
}

// Parameters for a list of conversions and what each must look like in the line.
struct ParamsForText {
  std::array<CmMsgParam, kMaxMsgParams> params;
  std::vector<std::u16string> expected;
  std::vector<std::string> texts;  // kept alive for the text parameters
};

void makeParams(const std::string& conversions, ParamsForText& out) {
  out.texts.reserve(kMaxMsgParams);
  for (std::size_t i = 0; i < conversions.size() && i < kMaxMsgParams; ++i) {
    const int n = static_cast<int>(i) + 1;
    CmMsgParam& p = out.params[i];
    switch (conversions[i]) {
      case 'd':
        p.setInt(-4100 - n);
        out.expected.push_back(ascii16(std::to_string(-4100 - n)));
        break;
      case 'x':
        p.setInt(0xA0 + n);
        out.expected.push_back(ascii16("0xa" + std::to_string(n)));
        break;
      case 'f':
        p.setReal(n + 0.5);
        out.expected.push_back(ascii16(std::to_string(n) + ".5"));
        break;
      default:
        out.texts.push_back("param" + std::to_string(n));
        p.setText(out.texts.back().c_str());
        out.expected.push_back(ascii16(out.texts.back()));
        break;
    }
  }
}

// The text of `number` in `library`; empty when either is missing.
std::u16string messageText(DWORD number, const char* library) {
  CmResourceTable table(library, nullptr, 0);
  int kind = 0;
  int group = 0;
  DWORD helpId = 0;
  WString helpFile;
  return u16(table.findMsg(number, kind, group, helpId, helpFile));
}

// A message string starts with kind, group and help id, each followed by one blank; without
// them the text would be read as an information message.
bool hasNumbersInFront(HMODULE library, DWORD number) {
  WCHAR raw[512];
  const int n = LoadStringW(library, number, raw, 512);
  int at = 0;
  for (int field = 0; field < 3; ++field) {
    const int start = at;
    while (at < n && raw[at] >= u'0' && raw[at] <= u'9') ++at;
    if (at == start || at >= n || raw[at] != u' ') return false;
    ++at;
  }
  return true;
}

// What is wrong with message `number` in `library`: sent with a parameter for each of
// `conversions` (those of the default language's text) through the handler's expansion, the
// line must show text, number and every parameter, and no own text of a failure. Empty when
// nothing is.
std::vector<std::string> textProblems(DWORD number, const char* library, const std::string& conversions) {
  std::vector<std::string> problems;
  CmResourceTable table(library, nullptr, 0);
  if (table.loadedName().empty()) return {"library not found"};
  int kind = CM_KIND_UNCLASSIFIED;
  int group = 0;
  DWORD helpId = 0;
  WString helpFile;
  const std::u16string text = u16(table.findMsg(number, kind, group, helpId, helpFile));
  if (text.empty()) return {"no text"};
  if (!hasNumbersInFront(table.library(), number)) problems.push_back("no kind, group and help id");
  if (kind < CM_KIND_INFO || kind > CM_KIND_SAFETY) problems.push_back("kind " + std::to_string(kind));
  if (conversions.size() > kMaxMsgParams) return {"more than nine placeholders"};

  ParamsForText made;
  makeParams(conversions, made);
  LibraryLineOut out;
  CmMessageHandler handler(&table, &out);
  handler.setMsgMode({2, false});
  handler.setMsgPrefix(WString(u"Obj"));
  std::array<CmMsgParam*, kMaxMsgParams> p{};
  for (std::size_t i = 0; i < made.expected.size(); ++i) p[i] = &made.params[i];
  handler.outputMsg(number, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8]);
  if (out.lines.size() != 1) return {"sent " + std::to_string(out.lines.size()) + " lines"};
  const std::u16string& line = out.lines[0].first;

  // The handler takes its own texts from the library of the selected language, which settings
  // that earlier tests left may have chosen: a failure text of any shipped language counts.
  for (const DWORD failure : {kCmHandlerTextBase + CM_TEXT_INTERNAL_ERROR, kCmHandlerTextBase + CM_TEXT_UNKNOWN,
                              kCmHandlerTextBase + CM_TEXT_PARAM_ERROR, kCmHandlerTextBase + CM_TEXT_FORMAT_ERROR}) {
    bool shown = false;
    for (const char* shipped : kShippedLibraries) {
      CmResourceTable language(shipped, nullptr, 0);
      const std::u16string own = u16(language.findMsg(failure, kind, group, helpId, helpFile));
      shown = shown || (!own.empty() && line.find(own) != std::u16string::npos);
    }
    if (shown) problems.push_back("shows its own text " + std::to_string(failure));
  }
  if (line.find(u16(numberText(number))) == std::u16string::npos) problems.push_back("number missing");
  for (const std::u16string& value : made.expected) {
    if (line.find(value) == std::u16string::npos) problems.push_back("parameter value missing");
  }
  if (line.find(u'%') != std::u16string::npos) problems.push_back("placeholder left");
  return problems;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string all;
  for (const std::string& part : parts) all += part + "; ";
  return all;
}

std::set<unsigned> idsOfFile(const fs::path& file) {
  std::set<unsigned> ids;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    ids.insert(static_cast<unsigned>(std::stoul(line.substr(0, line.find_first_of(" \t")))));
  }
  return ids;
}

class MessageLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("QVX_LIBRARY_PATH", QVX_STANDIN_LIBRARY_DIR, 1); }

  static SourceScan systemScan() {
    const fs::path src = fs::path(QVX_SOURCE_DIR) / "src";
    return scanSources(src, src / "base" / "cm");
  }
};

TEST_F(MessageLibraryTest, EveryMessageNumberOfTheCodeHasATextInEachLanguage) {
  const SourceScan scan = systemScan();
  ASSERT_FALSE(scan.constants.empty()) << "no message number found below " << QVX_SOURCE_DIR;
  for (const MessageConstant& c : scan.constants) {
    SCOPED_TRACE(c.where + " " + c.name + " = " + c.value);
    ASSERT_TRUE(isDecimal(c.value)) << "a kMsg name is a message number with a decimal value";
    const DWORD number = static_cast<DWORD>(std::stoul(c.value));
    const std::string conversions = placeholders(messageText(number, kShippedLibraries[0]));
    for (const char* library : kShippedLibraries) {
      SCOPED_TRACE(library);
      EXPECT_EQ(joined(textProblems(number, library, conversions)), "");
    }
  }
}

TEST_F(MessageLibraryTest, CodeSendsNoMessageNumberAsALiteral) {
  const SourceScan scan = systemScan();
  EXPECT_TRUE(scan.literalSends.empty()) << "name the number as a kMsg constant: " << joined(scan.literalSends);
}

// The rule catches a message added later: its constant is found, and without a text the check
// reports it.
TEST_F(MessageLibraryTest, ScanFindsWhatTheRuleCounts) {
  struct Case {
    const char* name;
    const char* line;
    std::vector<std::string> constants;  // name=value
    bool literalSend;
  };
  const std::array<Case, 6> cases{{
      {"constant", "constexpr DWORD kMsgNewWarning = 4321;", {"kMsgNewWarning=4321"}, false},
      {"enumerator", "enum { kMsgFirst = 7001, kMsgSecond = 7002 };", {"kMsgFirst=7001", "kMsgSecond=7002"}, false},
      {"hex value is found and refused", "inline constexpr DWORD kMsgFlags = 0xC;", {"kMsgFlags=0xC"}, false},
      {"use and comparison", "number = kMsgNewWarning; if (kMsgNewWarning == n) f();", {}, false},
      {"literal send", "  handler.outputMsg(1234, &p1);", {}, true},
      {"named send", "  handler.outputMsg(kMsgNewWarning);", {}, false},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    acxtest::ScratchDir dir;
    std::ofstream(dir.path() / "x.cpp") << "// lead\n" << c.line << "\n";
    const SourceScan scan = scanSources(dir.path(), dir.path() / "framework");
    std::vector<std::string> found;
    for (const MessageConstant& m : scan.constants) found.push_back(m.name + "=" + m.value);
    EXPECT_EQ(found, c.constants);
    for (const MessageConstant& m : scan.constants) EXPECT_EQ(m.where, "x.cpp:2");
    EXPECT_EQ(!scan.literalSends.empty(), c.literalSend);
  }
  EXPECT_EQ(joined(textProblems(4321, kShippedLibraries[0], "")), "no text; ");
}

// Library strings that show what the check finds: the handler's own "Line " text is a message
// string without parameters; a translation that lost a parameter of the default text gets
// one it cannot place; string 65534, the help-file name, is no message string.
TEST_F(MessageLibraryTest, TextCheckFindsMisfitStrings) {
  struct Case {
    const char* name;
    DWORD number;
    const char* conversions;
    const char* problems;
  };
  const std::array<Case, 3> cases{{
      {"fits", kCmHandlerTextBase + CM_TEXT_LINE, "", ""},
      {"parameter lost", kCmHandlerTextBase + CM_TEXT_LINE, "s",
       "shows its own text 32706; parameter value missing; "},
      {"no message string", kCmHelpFileStringId, "", "no kind, group and help id; "},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(joined(textProblems(c.number, kShippedLibraries[0], c.conversions)), c.problems);
  }
}

TEST_F(MessageLibraryTest, LanguageFilesListTheSameNumbers) {
  const fs::path data = fs::path(QVX_SOURCE_DIR) / "data" / "messages";
  const std::set<unsigned> english = idsOfFile(data / "j6bx00ta.strings");
  EXPECT_FALSE(english.empty());
  EXPECT_EQ(idsOfFile(data / "j6bx00tb.strings"), english);
}

}  // namespace
