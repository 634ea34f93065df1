/*
 * Checks which calls a message output object makes on a COM error display, and what the standard
 * error variant prints. Messages go in through msgOut or msgOutExt, a display records what
 * arrives, and the tests compare that record. Some displays accept both kinds of call, others
 * answer for a single interface, which shows how the output object picks its route.
 */
#include "base/cm/msg_out.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <string>
#include <vector>

#include "base/str/wstring.h"
#include "platform/com_object.h"
#include "testhost/error_display.h"

namespace {

using testhost::CRecordingErrorDisplay;

// The returned pointer owns the display; *raw takes no reference and is good only while some
// reference is held.
CComPtr<IUnknown> newRecordingDisplay(CRecordingErrorDisplay** raw) {
  CComObject<CRecordingErrorDisplay>* display = nullptr;
  EXPECT_EQ(CComObject<CRecordingErrorDisplay>::CreateInstance(&display), S_OK);
  *raw = display;
  return CComPtr<IUnknown>(display->GetUnknown());
}

// A display that offers exactly one of the two interfaces and records which call arrived.
template <class I>
class OneInterfaceDisplay : public I {
 public:
  // Refusing the other display interface with E_NOINTERFACE is what forces the output object onto
  // one route.
  STDMETHOD(QueryInterface)(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid == IID_IUnknown || iid == uuidof<I>()) {
      *out = static_cast<I*>(this);
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  STDMETHOD_(ULONG, AddRef)() override { return ++m_refs; }
  // Counts without deleting, since the tests place these displays on the stack.
  STDMETHOD_(ULONG, Release)() override { return --m_refs; }
  STDMETHOD(showMsg)(BSTR msg, DWORD type, DWORD, BSTR) override {
    calls.push_back("showMsg " + std::to_string(type) + " " + WString(msg).ansiChars());
    return S_OK;
  }
  STDMETHOD(getMsgMode)(DWORD* mode, BOOL* warn) override {
    *mode = 2;
    *warn = TRUE;
    return S_OK;
  }
  std::vector<std::string> calls;
  std::atomic<ULONG> m_refs{1};
};

class ExtOnly : public OneInterfaceDisplay<IMC_ErrorDisplayExt> {
 public:
  STDMETHOD(showMsgExt)(ErrorDisplayMsgInfo info) override {
    calls.push_back("showMsgExt " + std::to_string(info.msgNumber));
    return S_OK;
  }
  STDMETHOD(isUsingExtension)(BOOL* uses) override {
    *uses = TRUE;
    return S_OK;
  }
};

TEST(CmMsgOut, KindsReachTheDisplayAsTypes) {
  CRecordingErrorDisplay* raw = nullptr;
  CComPtr<IUnknown> display = newRecordingDisplay(&raw);
  CmIfErrorDisplayMsgOut out(display);
  CComBSTR help(u"help.chm");
  // Kinds 0 to 3 pass through as types; 7 is out of that range and arrives as 2. The two calls
  // after the loop carry empty and null text, so seven calls leave five records.
  for (int kind : {0, 1, 2, 3, 7}) out.msgOut(CComBSTR(u"text"), kind, 42, help);
  out.msgOut(CComBSTR(u""), 2, 42, help);
  out.msgOut(nullptr, 2, 42, help);
  const auto shown = raw->messages();
  ASSERT_EQ(shown.size(), 5u) << "empty texts are never shown";
  const DWORD types[] = {0, 1, 2, 3, 2};
  for (std::size_t i = 0; i < shown.size(); ++i) {
    EXPECT_EQ(shown[i].type, types[i]);
    EXPECT_EQ(shown[i].helpId, 42u);
    EXPECT_EQ(shown[i].helpFile, u"help.chm");
    EXPECT_FALSE(shown[i].extended);
  }
}

TEST(CmMsgOut, ExtendedRecordCarriesLineNumberContextAndSource) {
  CRecordingErrorDisplay* raw = nullptr;
  CComPtr<IUnknown> display = newRecordingDisplay(&raw);
  CmIfErrorDisplayMsgOut out(display);
  out.setContext(CmMsgContext{{1, 2, 3, 4}});
  CComBSTR source(u"Obj1");
  out.setSource(source, 10);
  out.msgOutExt(CComBSTR(u"msg"), 3, 5, CComBSTR(u"h"), 12, 4711);
  out.msgOutExt(CComBSTR(u"msg"), 1, 5, CComBSTR(u"h"), 0, 4712);
  const auto shown = raw->messages();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_TRUE(shown[0].extended);
  EXPECT_EQ(shown[0].msgNumber, 4711u);
  EXPECT_EQ(shown[0].lineNo, 12u);
  EXPECT_EQ(shown[0].relLine, 3u);
  EXPECT_EQ(shown[0].type, 3u);
  EXPECT_EQ(shown[0].context, (std::array<DWORD, 4>{1, 2, 3, 4}));
  EXPECT_EQ(shown[0].objectName, u"Obj1");
  EXPECT_EQ(shown[1].relLine, 0u) << "line 0 gives relLine 0 also with a base line";

  out.setErrorDisplay(nullptr);
  // Without a display the message is dropped and the count stays at 2. Reading raw is still valid
  // because the local display pointer holds a reference.
  out.msgOutExt(CComBSTR(u"msg"), 1, 5, CComBSTR(u"h"), 0, 4713);
  EXPECT_EQ(raw->messages().size(), 2u);
}

TEST(CmMsgOut, OneInterfaceDisplays) {
  ExtOnly ext;
  CmIfErrorDisplayMsgOut toExt(&ext);
  // An extended-only display takes plain messages too, through the showMsg its interface carries.
  toExt.msgOut(CComBSTR(u"a"), 1, 0, nullptr);
  toExt.msgOutExt(CComBSTR(u"b"), 1, 0, nullptr, 0, 9);
  EXPECT_EQ(ext.calls, (std::vector<std::string>{"showMsg 1 a", "showMsgExt 9"}));

  OneInterfaceDisplay<IMC_ErrorDisplay> plain;
  CmIfErrorDisplayMsgOut toPlain(&plain);
  toPlain.msgOut(CComBSTR(u"a"), 0, 0, nullptr);
  toPlain.msgOutExt(CComBSTR(u"b"), 1, 0, nullptr, 0, 9);
  EXPECT_EQ(plain.calls, std::vector<std::string>{"showMsg 0 a"}) << "no extended call on a plain display";
  EXPECT_FALSE(toPlain.hasExtDisplay());
  EXPECT_TRUE(toExt.hasExtDisplay());
}

TEST(CmMsgOut, DisplayModesMapToHandlerModes) {
  CRecordingErrorDisplay* raw = nullptr;
  CComPtr<IUnknown> display = newRecordingDisplay(&raw);
  CmIfErrorDisplayMsgOut out(display);
  struct Case {
    DWORD display;
    int handler;
  };
  // Modes 3 and 4 swap on the way to the handler, and 9, outside 1 to 4, becomes 0.
  for (const Case& c : std::array<Case, 5>{{{1, 1}, {2, 2}, {3, 4}, {4, 3}, {9, 0}}}) {
    SCOPED_TRACE(c.display);
    raw->setMsgMode(c.display, TRUE);
    // The start values differ from the expected results, so an output left unwritten fails the
    // check.
    CmMsgMode mode{-1, true};
    bool warn = false;
    EXPECT_TRUE(out.getMsgMode(mode, warn, false));
    EXPECT_EQ(mode.first, c.handler);
    EXPECT_FALSE(mode.second) << "extension not asked";
    EXPECT_TRUE(warn);
  }
  CmMsgMode mode{-1, false};
  bool warn = true;
  EXPECT_TRUE(out.getMsgMode(mode, warn, true));
  EXPECT_TRUE(mode.second);

  CmIfErrorDisplayMsgOut none(nullptr);
  // A false return still fills mode: the number as if the display had answered 4, and the
  // extension flag cleared from the true left by the call before.
  EXPECT_FALSE(none.getMsgMode(mode, warn, true));
  EXPECT_EQ(mode.first, 3) << "no display: display mode 4";
  EXPECT_FALSE(mode.second);
}

TEST(CmMsgOut, StandardErrorOutput) {
  CmMsgOut_StdErr out;
  testing::internal::CaptureStderr();
  out.msgOut(CComBSTR(u"plain \u00e4"), 2, 0, nullptr);
  out.msgOutExt(CComBSTR(u"ext"), 2, 0, nullptr, 0, 4711);
  // The umlaut leaves as the single byte E4, not as UTF-8, and each text gets its own line end.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "plain \xE4\nExtended Error 4711: ext\n");
  EXPECT_NE(cmDefaultMsgOut(), nullptr);
}

}  // namespace
