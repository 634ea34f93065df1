/*
 * Checks a message's whole path through the handler: look the number up in a table, apply the
 * filters, count it, compose a line from mode, prefix and severity, and send it to an output.
 * FakeTable supplies the messages and RecordingOut keeps what arrives, so tests can compare lines,
 * kinds and counters. Further tests cover the library chosen for the handler's own words, exit
 * processing, and CmStdMessageHandler, which reports to a COM display. The fixture selects German
 * before each test and empties the registry afterwards.
 */
#include "base/cm/msg_handler.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdarg>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "acx_test_files.h"
#include "base/fs/fs_file.h"
#include "cm_test_env.h"
#include "platform/com_object.h"
#include "testhost/error_display.h"

namespace {

std::u16string handlerText(const WString& w) { return std::u16string(w.chars(), static_cast<std::size_t>(w.length())); }

struct Entry {
  int kind;
  int group;
  const char16_t* text;
};

// An unknown number returns an empty text and leaves the output arguments alone, so the kind of an
// unlisted message is the handler's choice; the tests expect 2, an error. The entries are public
// so that a test can add its own, as the printf test does with 106.
class FakeTable : public CmMsgTable {
 public:
  WString findMsg(DWORD number, int& kind, int& group, DWORD& helpId, WString& helpFile) override {
    const auto it = entries.find(number);
    if (it == entries.end()) return WString();
    kind = it->second.kind;
    group = it->second.group;
    helpId = 77;
    helpFile = u"h.chm";
    return WString(it->second.text);
  }
  WString getText(DWORD id) override { return id == 5 ? WString(u"five") : WString(); }
  bool getEnumText(const CmRtMsgData&, const WString&, unsigned, WString&, WString&) override { return false; }
  // Besides kinds 0 to 3 there is kind 7 outside that range, a message in group 12, and 70000,
  // which the handler writes in hexadecimal as 0x11170. Text 101 has a single placeholder, so a
  // second parameter brings out the error text.
  std::map<DWORD, Entry> entries{{100, {2, 0, u"Value %d, text %s"}},
                                 {101, {3, 0, u"safety %d"}},
                                 {102, {7, 0, u"odd kind"}},
                                 {103, {0, 12, u"info in group 12"}},
                                 {104, {1, 0, u"warning"}},
                                 {105, {1, 0, u"name %s, value %d%%"}},
                                 {70000, {1, 0, u"big"}}};
};

// The extended flag tells which of the two output calls arrived; number is 0 for the plain call,
// which carries none.
struct Sent {
  std::u16string text;
  int kind;
  DWORD helpId;
  bool extended;
  DWORD number;
};

class RecordingOut : public CmMsgOut {
 public:
  void msgOut(BSTR text, int kind, DWORD helpId, BSTR) override { sent.push_back({text, kind, helpId, false, 0}); }
  void msgOutExt(BSTR text, int kind, DWORD helpId, BSTR, DWORD, DWORD number) override {
    sent.push_back({text, kind, helpId, true, number});
  }
  std::vector<Sent> sent;
};

// German own texts come from the "b" library: language D, which no library has.
class CmHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override { cmtest::writeRegistry(cmtest::languageReg("Deutsch") + cmtest::kProductDirReg); }
  // The settings store serves the whole process, so German left in the registry could still be
  // selected in tests that run later.
  void TearDown() override { cmtest::writeRegistry(""); }

  FakeTable table;
  RecordingOut out;
};

TEST_F(CmHandlerTest, LineByModePrefixAndKind) {
  struct Case {
    const char* name;
    int mode;
    bool ext;
    DWORD number;
    const char16_t* line;
    int kind;
  };
  // Every row sends the same two parameters, 5 and "abc". Message 101 has room for one, so its
  // line ends with the error text. Message 104 has no placeholder at all, but modes 0 and 1 leave
  // the text out, and no error shows.
  const std::array<Case, 10> cases{{
      {"mode 0: severity and number only", 0, false, 104, u"Warnung 104 ", 1},
      {"mode 1: prefix, severity, number", 1, false, 104, u"Obj%1: Warnung 104 ", 1},
      {"mode 2: everything", 2, false, 100, u"Obj%1: Fehler 100 Value 5, text abc", 2},
      {"mode 3: prefix and text", 3, false, 100, u"Obj%1: Value 5, text abc", 2},
      {"mode 4: text only", 4, false, 100, u"Value 5, text abc", 2},
      {"kind 3 in mode 2", 2, false, 101, u"Obj%1: Sicherheitsrelevanter Fehler 101 safety 5 Msg-Parameterfehler", 3},
      {"kind 7 is sent as an error", 1, false, 102, u"Obj%1: Unbekannte Meldung 102 ", 2},
      {"unlisted number in mode 0 still begins with \": \"", 0, false, 999, u": Interner Fehler 999", 2},
      {"number 70000 in hexadecimal", 0, false, 70000, u"Warnung 0x11170 ", 1},
      {"extended display: only the expanded text", 2, true, 100, u"Value 5, text abc", 2},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CmMessageHandler handler(&table, &out);
    handler.setMsgMode({c.mode, c.ext});
    // The percent sign must come through unchanged: parameters are filled into the message text,
    // not into the prefix.
    handler.setMsgPrefix(WString(u"Obj%1"));
    out.sent.clear();
    CmMsgParam p1, p2;
    p1.setInt(5);
    p2.setText("abc");
    handler.outputMsg(c.number, &p1, &p2);
    ASSERT_EQ(out.sent.size(), 1u);
    EXPECT_EQ(out.sent[0].text, c.line);
    EXPECT_EQ(out.sent[0].kind, c.kind);
    EXPECT_EQ(out.sent[0].extended, c.ext);
    if (c.ext) {
      EXPECT_EQ(out.sent[0].number, c.number);
    }
  }
}

TEST_F(CmHandlerTest, CountersByKind) {
  CmMessageHandler handler(&table, &out);
  // 103 counts under 0, 101 and 104 under 1, and 100, 102 and 999 under 2: 1 + 2 + 3 gives the six
  // messages sent. Kind 3 reaches the output as 3 yet counts with the warnings. Index 9 has no
  // counter and reads 0.
  for (DWORD number : {100u, 101u, 102u, 103u, 104u, 999u}) handler.outputMsg(number);
  EXPECT_EQ(handler.getMsgCount(0), 1u);
  EXPECT_EQ(handler.getMsgCount(1), 2u) << "warning and safety-relevant error";
  EXPECT_EQ(handler.getMsgCount(2), 3u) << "error, kind 7, unlisted";
  EXPECT_EQ(handler.getMsgCount(3), 3u);
  EXPECT_EQ(handler.getMsgCount(9), 0u);
}

TEST_F(CmHandlerTest, Filters) {
  CmMessageHandler handler(&table, &out);
  // 104 is a warning and 103 belongs to the group, so both vanish without being counted. 100 is an
  // error, and suppression does not hold it back.
  handler.suppressMsg(104);
  handler.suppressMsg(100);
  handler.suppressGroup(12);
  handler.outputMsg(104);
  handler.outputMsg(100);
  handler.outputMsg(103);
  ASSERT_EQ(out.sent.size(), 1u) << "only the error passes";
  EXPECT_EQ(handler.getMsgCount(1), 0u);
  EXPECT_EQ(handler.getMsgCount(0), 0u);

  handler.allowMsg(103);
  handler.outputMsg(103);
  EXPECT_EQ(out.sent.size(), 2u) << "allowed beats the group";
  // 104 is still suppressed at this point; promotion makes it an error, and so it gets through.
  handler.promoteMsg(104);
  handler.outputMsg(104);
  ASSERT_EQ(out.sent.size(), 3u);
  EXPECT_EQ(out.sent.back().kind, 2) << "promoted to an error";
  handler.unsuppressGroup(12);
  EXPECT_FALSE(handler.isGroupSuppressed(12));
}

TEST_F(CmHandlerTest, FormatMsgAndTableHandling) {
  CmMessageHandler handler(&table, &out);
  handler.setMsgMode({2, false});
  handler.setMsgPrefix(WString(u"P"));
  WString line;
  CmMsgParam p1;
  p1.setInt(-3);
  EXPECT_TRUE(handler.formatMsg(line, 101, &p1));
  EXPECT_EQ(handlerText(line), u"P: Sicherheitsrelevanter Fehler 101 safety -3");
  handler.setMsgMode({1, false});
  EXPECT_TRUE(handler.formatMsg(line, 101, &p1));
  EXPECT_EQ(handlerText(line), u"P: Sicherheitsrelevanter Fehler 101 ") << "mode 1: no text";
  // False means that the number is not listed, but the line is written all the same.
  EXPECT_FALSE(handler.formatMsg(line, 999));
  EXPECT_EQ(handlerText(line), u"P: Interner Fehler 999");
  EXPECT_TRUE(out.sent.empty());
  // A null table is refused, and the call returns null rather than the current table; a null
  // output, by contrast, selects the default one.
  EXPECT_EQ(handler.setMsgTable(nullptr), nullptr);
  EXPECT_EQ(handler.getMsgTable(), &table) << "null keeps the table";
  handler.setMsgOut(nullptr);
  EXPECT_EQ(handler.getMsgOut(), cmDefaultMsgOut());
}

// Packs its variable arguments into the va_list that outputMsgArgs takes. The compiler cannot
// check them: they must match, in order and type, the conversions in the table's text for the
// number.
void reportArgs(CmMessageHandler& handler, DWORD number, ...) {
  va_list args;
  va_start(args, number);
  handler.outputMsgArgs(number, args);
  va_end(args);
}

TEST_F(CmHandlerTest, PrintfStyleReportNeverReadsThePrefixAsFormat) {
  CmMessageHandler handler(&table, &out);
  handler.setMsgMode({2, true});
  handler.setMsgPrefix(WString(u"Obj%s%n"));
  // The argument "Temp%d" must not be expanded a second time, unlike in expandMsgParams, where an
  // inserted %d takes the next parameter.
  reportArgs(handler, 105, "Temp%d", 42);
  ASSERT_EQ(out.sent.size(), 1u);
  EXPECT_EQ(out.sent[0].text, u"Obj%s%n: Warnung 105 name Temp%d, value 42%");
  EXPECT_FALSE(out.sent[0].extended) << "always the plain output";
  // %n and %q stay as they stand and use up no argument, so 2.25 belongs to %5.1f. It lies
  // halfway, rounds to the even 2.2 and is padded to five characters; %-4s pads "ab" on the right,
  // and 1 << 40 needs %lld because it exceeds 32 bits.
  table.entries[106] = {2, 0, u"%n %q %5.1f|%-4s|%lld"};
  reportArgs(handler, 106, 2.25, "ab", 1ll << 40);
  EXPECT_EQ(out.sent[1].text, u"Obj%s%n: Fehler 106 %n %q   2.2|ab  |1099511627776");
}

class NumberedRtMsg : public CmRtMsg {
 public:
  explicit NumberedRtMsg(DWORD number) { data.number = number; }
  const CmRtMsgData& getMsgData() override { return data; }
  CmRtMsgData data{};
};

// The four entry points share one composition; where their lines differ (an unlisted number's
// leading ": ", the prefix in mode 4, the number in decimal) is what each row shows.
TEST_F(CmHandlerTest, TheEntryPointsComposeTheirLinesByTheirRules) {
  // Hides the struct of the same name inside this test.
  enum class Entry { Report, Format, Printf, Runtime };
  struct Case {
    const char* name;
    Entry entry;
    int mode;
    const char16_t* prefix;
    DWORD number;
    const char16_t* line;
  };
  const std::array<Case, 20> cases{{
      {"report, listed, prefix", Entry::Report, 1, u"P", 104, u"P: Warnung 104 "},
      {"format, listed, prefix", Entry::Format, 1, u"P", 104, u"P: Warnung 104 "},
      {"printf, listed, prefix", Entry::Printf, 1, u"P", 104, u"P: Warnung 104 "},
      {"runtime, listed, prefix", Entry::Runtime, 1, u"P", 104, u"P: Warnung 104 "},
      {"report, unlisted, no prefix", Entry::Report, 2, u"", 999, u": Interner Fehler 999"},
      {"format, unlisted, no prefix", Entry::Format, 2, u"", 999, u"Interner Fehler 999"},
      {"printf, unlisted, no prefix", Entry::Printf, 2, u"", 999, u"Interner Fehler 999"},
      {"runtime, unlisted, no prefix", Entry::Runtime, 2, u"", 999, u"Interner Fehler 999"},
      {"report, unlisted, prefix", Entry::Report, 3, u"P", 999, u"P: Interner Fehler 999"},
      {"format, unlisted, prefix", Entry::Format, 3, u"P", 999, u"P: Interner Fehler 999"},
      {"printf, unlisted, prefix", Entry::Printf, 3, u"P", 999, u"P: Interner Fehler 999"},
      {"runtime, unlisted, prefix", Entry::Runtime, 3, u"P", 999, u"P: Interner Fehler 999"},
      {"report, mode 4 drops the prefix", Entry::Report, 4, u"P", 104, u"warning"},
      {"format, mode 4 drops the prefix", Entry::Format, 4, u"P", 104, u"warning"},
      {"printf, mode 4 drops the prefix", Entry::Printf, 4, u"P", 104, u"warning"},
      {"runtime, mode 4 keeps the prefix", Entry::Runtime, 4, u"P", 104, u"P: warning"},
      {"report, unlisted big number in hexadecimal", Entry::Report, 0, u"P", 70001, u": Interner Fehler 0x11171"},
      {"format, unlisted big number in hexadecimal", Entry::Format, 0, u"P", 70001, u"Interner Fehler 0x11171"},
      {"printf, unlisted big number in hexadecimal", Entry::Printf, 0, u"P", 70001, u"Interner Fehler 0x11171"},
      {"runtime, unlisted big number in decimal", Entry::Runtime, 0, u"P", 70001, u"Interner Fehler 70001"},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CmMessageHandler handler(&table, &out);
    handler.setMsgMode({c.mode, false});
    handler.setMsgPrefix(WString(c.prefix));
    out.sent.clear();
    WString line;
    // An unlisted number must make the two formatting calls return false, so the expected result
    // is read from the table.
    const bool listed = table.entries.count(c.number) != 0;
    // Report and Printf deliver through the output, so their line is fetched from the record;
    // Format and Runtime hand it back and must leave the record empty.
    switch (c.entry) {
      case Entry::Report:
        handler.outputMsg(c.number);
        ASSERT_EQ(out.sent.size(), 1u);
        line = WString(out.sent[0].text.c_str());
        break;
      case Entry::Printf:
        reportArgs(handler, c.number);
        ASSERT_EQ(out.sent.size(), 1u);
        line = WString(out.sent[0].text.c_str());
        break;
      case Entry::Format:
        EXPECT_EQ(handler.formatMsg(line, c.number), listed);
        EXPECT_TRUE(out.sent.empty());
        break;
      case Entry::Runtime: {
        NumberedRtMsg msg(c.number);
        EXPECT_EQ(handler.formatRtMsg(line, &msg), listed);
        EXPECT_TRUE(out.sent.empty());
        break;
      }
    }
    EXPECT_EQ(handlerText(line), c.line);
  }
}

TEST_F(CmHandlerTest, OwnTextsComeFromTheLibraryOfTheLanguage) {
  struct Case {
    const char* name;
    std::string registry;
    const char16_t* word;
  };
  const std::array<Case, 2> cases{{
      {"product folder set: .\\j6bx00tx.dll, D missing, b", cmtest::languageReg("Deutsch") + cmtest::kProductDirReg,
       u"Fehler"},
      {"no product folder: .\\j6bx00ta.dll", cmtest::languageReg("Deutsch"), u"Error"},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cmtest::writeRegistry(c.registry);
    CmMessageHandler handler(&table, &out);
    DWORD help = 0;
    WString file;
    EXPECT_EQ(handlerText(handler.getHandlerText(CM_TEXT_ERROR, help, file)), c.word);
    EXPECT_EQ(help, 32703u);
    EXPECT_EQ(handlerText(file), u"qvx_messages.chm");
    EXPECT_TRUE(handler.getHandlerText(11).empty());
  }
  acxtest::ScratchDir empty;
  cmtest::writeRegistry(cmtest::languageReg("Deutsch"));
  {
    ::setenv("QVX_LIBRARY_PATH", empty.path().c_str(), 1);  // no message library anywhere
    // With no library to load, the parameter error still gets a German text, with kCmNoHelpId in
    // place of a help id. The block then puts the search path back, because the environment
    // belongs to the process and later tests need the libraries.
    CmMessageHandler handler(&table, &out);
    DWORD help = 0;
    WString file;
    EXPECT_EQ(handlerText(handler.getHandlerText(CM_TEXT_PARAM_ERROR, help, file)), u"Msg-Parameterfehler");
    EXPECT_EQ(help, kCmNoHelpId);
    ::setenv("QVX_LIBRARY_PATH", QVX_STANDIN_LIBRARY_DIR, 1);
  }
}

class CountingExit : public CmExitObject {
 public:
  void onHandlerExit() override { ++calls; }
  int calls = 0;
};

// The result of onExit becomes the return value of exitMsg, so 4 comes back as 5, and codes
// records which exits got this far. With reenter set, errorExit is called while an exit is already
// running.
class ExitCode : public CmMessageHandler {
 public:
  using CmMessageHandler::CmMessageHandler;
  int onExit(int code) override {
    codes.push_back(code);
    if (reenter) errorExit("again", 99);
    return code + 1;
  }
  std::vector<int> codes;
  bool reenter = false;
};

TEST_F(CmHandlerTest, ExitProcessing) {
  acxtest::ScratchDir dir;
  FsStdFile kept, removed;
  ASSERT_EQ(removed.openFile((dir / "removed.txt").c_str(), std::ios::out | std::ios::trunc), 0);
  ASSERT_EQ(kept.openFile((dir / "kept.txt").c_str(), std::ios::out | std::ios::trunc), 0);
  CountingExit object;
  ExitCode handler(&table, &out);
  handler.setMsgMode({2, false});
  handler.setMsgPrefix(WString(u"P"));
  handler.registerExitEntry(&removed);
  handler.registerExitEntry(&kept);
  handler.registerExitEntry(&object);
  // At exit a file still registered is deleted and an object is called back; taking kept off the
  // list spares its file.
  handler.unregisterExitEntry(&kept);
  EXPECT_EQ(handler.exitMsg("done", 4), 5);
  EXPECT_FALSE(std::filesystem::exists(dir / "removed.txt"));
  EXPECT_TRUE(std::filesystem::exists(dir / "kept.txt"));
  EXPECT_EQ(object.calls, 1);
  // exitMsg sends its own text first and then reports message 0, which the table does not list. An
  // unlisted number counts as an error, and the errorExit below relies on that count.
  ASSERT_EQ(out.sent.size(), 2u);
  EXPECT_EQ(out.sent[0].text, u"done");
  EXPECT_EQ(out.sent[0].kind, 0);
  EXPECT_EQ(out.sent[1].text, u": Interner Fehler 0") << "message 0, prefix cleared";
  EXPECT_TRUE(handler.getMsgPrefix().empty());

  // errorExit with an error already counted sends the text once; re-entry returns at once.
  out.sent.clear();
  handler.reenter = true;
  handler.errorExit("failed", 7);
  // 99, the code of the inner call, is missing: that call returned before reaching onExit.
  EXPECT_EQ(handler.codes, (std::vector<int>{4, 7}));
  ASSERT_EQ(out.sent.size(), 1u);
  EXPECT_EQ(out.sent[0].text, u"failed");
  EXPECT_EQ(object.calls, 1) << "exit lists were emptied";

  // No error counted yet: the text twice in mode 2; without a text the fixed one.
  ExitCode fresh(&table, &out);
  fresh.setMsgMode({2, false});
  out.sent.clear();
  fresh.errorExit("y", 1);
  ASSERT_EQ(out.sent.size(), 2u);
  EXPECT_EQ(out.sent[0].text, u"y");
  EXPECT_EQ(out.sent[1].text, u"y");
  // Two lines went out, but a single error is counted.
  EXPECT_EQ(fresh.getMsgCount(2), 1u);
  ExitCode silent(&table, &out);
  out.sent.clear();
  silent.errorExit(nullptr, 1);
  ASSERT_EQ(out.sent.size(), 1u);
  EXPECT_EQ(out.sent[0].text, u"Ehdl - Unspecified Internal Error");
}

TEST_F(CmHandlerTest, StandardHandlerRoutesToTheRecordingDisplay) {
  struct Case {
    const char* name;
    DWORD displayMode;
    bool withContext;
    bool extended;
    const char16_t* text;
  };
  // Number 12 is not in FakeTable: the standard handler makes its own table, and the German
  // registry decides the language. With a context the display gets the bare text through the
  // extended call, although mode 2 alone would give the full line.
  const std::array<Case, 3> cases{{
      {"display mode 2", 2, false, false, u"Obj1: Fehler 12 ungültiger Parameter"},
      {"display mode 3 is handler mode 4", 3, false, false, u"ungültiger Parameter"},
      {"extended display with context", 2, true, true, u"ungültiger Parameter"},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CComObject<testhost::CRecordingErrorDisplay>* display = nullptr;
    ASSERT_EQ(CComObject<testhost::CRecordingErrorDisplay>::CreateInstance(&display), S_OK);
    // ATL's CreateInstance returns an object without references; hold takes the first one and
    // keeps the display alive until its messages are read.
    CComPtr<IUnknown> hold(display->GetUnknown());
    display->setMsgMode(c.displayMode, FALSE);
    {
      std::unique_ptr<CmStdMessageHandler> handler(
          c.withContext ? new CmStdMessageHandler(hold, CmMsgContext{{9, 8, 7, 6}}, u"Obj1")
                        : new CmStdMessageHandler(hold, u"Obj1"));
      handler->outputMsg(12);
      CComPtr<IUnknown> shown;
      // Attach takes over the reference that getErrorDisplay hands out; a plain assignment would
      // add a second one and leak the display.
      shown.Attach(handler->getErrorDisplay());
      EXPECT_EQ(shown.p, hold.p);
    }
    const auto messages = display->messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, c.text);
    EXPECT_EQ(messages[0].extended, c.extended);
    EXPECT_EQ(messages[0].type, 2u);
    if (c.extended) {
      EXPECT_EQ(messages[0].msgNumber, 12u);
      EXPECT_EQ(messages[0].context, (std::array<DWORD, 4>{9, 8, 7, 6}));
    }
  }
}

// A display that throws from getMsgMode, the last call the standard handler's set-up makes
// after it has made its output and table.
class ThrowingDisplay : public CComObjectRootEx<CComMultiThreadModel>, public IMC_ErrorDisplay {
 public:
  BEGIN_COM_MAP(ThrowingDisplay)
    COM_INTERFACE_ENTRY(IMC_ErrorDisplay)
  END_COM_MAP()

  STDMETHOD(showMsg)(BSTR, DWORD, DWORD, BSTR) override { return S_OK; }
  STDMETHOD(getMsgMode)(DWORD*, BOOL*) override { throw std::bad_alloc(); }
};

// Under the leak checker a failed set-up that left its output or table behind fails the run.
TEST_F(CmHandlerTest, StandardHandlerThatFailsToSetUpFreesWhatItMade) {
  CComObject<ThrowingDisplay>* display = nullptr;
  ASSERT_EQ(CComObject<ThrowingDisplay>::CreateInstance(&display), S_OK);
  CComPtr<IUnknown> hold(display->GetUnknown());
  // As a rule C++ runs no destructor for an object whose constructor throws, just those of bases
  // and members already built, so output and table need owners of their own. The constructors with
  // and without a context are both tried.
  EXPECT_THROW(CmStdMessageHandler(hold, u"Obj1"), std::bad_alloc);
  EXPECT_THROW(CmStdMessageHandler(hold, CmMsgContext{{1, 2, 3, 4}}, u"Obj1"), std::bad_alloc);
}

TEST_F(CmHandlerTest, WithoutDisplayMessagesGoToStandardError) {
  CmMessageHandler handler(&table, nullptr);
  handler.setMsgOut(nullptr);
  handler.setMsgMode({4, false});
  // Capturing must start before the message is sent; fetching the text ends it. Mode 4 leaves the
  // bare text, to which the default output adds the line break.
  testing::internal::CaptureStderr();
  handler.outputMsg(104);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "warning\n");
}

}  // namespace
