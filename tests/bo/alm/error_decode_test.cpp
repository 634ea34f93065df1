// The type's runtime error decoder over a message container: loading on first use, texts with
// and without parameters, classes, the id list, other languages and the failures.
#include "bo/alm/error_decode.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "../trace_log.h"
#include "platform/bstr.h"
#include "platform/combstr.h"
#include "platform/safearray.h"
#include "platform/taskmem.h"

namespace {

constexpr DWORD kIdMapFlags = 0x100000;
constexpr DWORD kTableFlags = 0xC;
constexpr DWORD kStopped = 0x8001;
constexpr DWORD kLimit = 0x8002;
constexpr DWORD kWarning = 0x8003;
constexpr DWORD kOddClass = 0x8004;
constexpr DWORD kUnmapped = 0x9999;

std::string narrow(BSTR text) {
  std::string out;
  for (const OLECHAR* c = text; c != nullptr && *c != 0; ++c) out += static_cast<char>(*c);
  SysFreeString(text);
  return out;
}

WString wide(const char* text) {
  WString out;
  for (const char* c = text; *c != 0; ++c) out += static_cast<WCHAR>(*c);
  return out;
}

// A message table of the test's own: number -> class and text.
class FakeTable : public CmResourceTable {
 public:
  FakeTable() : CmResourceTable("qvx_no_such_library.dll", nullptr, 0) {}
  WString findMsg(DWORD number, int& kind, int& group, DWORD& helpId, WString& helpFile) override {
    group = 0;
    helpId = 0;
    helpFile = WString();
    const auto found = texts.find(number);
    kind = found != texts.end() ? found->second.first : 0;
    return found != texts.end() ? wide(found->second.second) : WString();
  }
  std::map<DWORD, std::pair<int, const char*>> texts{
      {600, {2, "Controller /1/%d stopped"}}, {601, {1, "Limit /1/%d of /2/%d"}}, {602, {3, "Warning"}}, {603, {7, "Odd"}}};
};

// The container as the type data fills it: the id map and the table arrive by loadData.
class TestMsgCont : public CBoErrorMsgCont {
 public:
  explicit TestMsgCont(const char* library = "msg.dll") : CBoErrorMsgCont(String(library), true) {}
  ~TestMsgCont() override { setMsgTab(nullptr); }
  LONG loadData(DWORD flags, DWORD) override {
    loads.push_back(flags);
    if (failCode != 0) return failCode;
    if ((flags & kIdMapFlags) != 0) insert({{kStopped, 600}, {kLimit, 601}, {kWarning, 602}, {kOddClass, 603}});
    if (flags == kTableFlags) setMsgTab(&table);
    return 0;
  }
  std::vector<DWORD> loads;
  LONG failCode = 0;
  FakeTable table;
};

class Decoder : public CBoErrorDecode {
 public:
  STDMETHOD(QueryInterface)(REFIID, void**) override { return E_NOINTERFACE; }
  STDMETHOD_(ULONG, AddRef)() override { return 1; }
  STDMETHOD_(ULONG, Release)() override { return 1; }
};

// A VARIANT holding a one-dimensional array of the given element VARIANTs.
class ParamArray {
 public:
  explicit ParamArray(const std::vector<VARIANT>& elements) {
    VariantInit(&value);
    SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(elements.size()));
    for (LONG i = 0; i < static_cast<LONG>(elements.size()); ++i) {
      VARIANT element = elements[i];
      SafeArrayPutElement(array, &i, &element);
    }
    value.vt = VT_ARRAY | VT_VARIANT;
    value.parray = array;
  }
  ~ParamArray() { VariantClear(&value); }
  ParamArray(const ParamArray&) = delete;
  ParamArray& operator=(const ParamArray&) = delete;
  VARIANT value;
};

VARIANT i4(LONG v) {
  VARIANT out;
  VariantInit(&out);
  out.vt = VT_I4;
  out.lVal = v;
  return out;
}

class ErrorDecodeTest : public ::testing::Test {
 protected:
  ErrorDecodeTest() {
    decoder.setMsgCont(&messages);
    tracelog::clear();
  }
  TestMsgCont messages;
  Decoder decoder;
};

TEST_F(ErrorDecodeTest, TheIdMapAndTheTableAreLoadedOnFirstUseOnly) {
  BSTR text = nullptr;
  DWORD ret = 1;
  ASSERT_EQ(decoder.getRawText(kStopped, &text, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(narrow(text), "Controller /1/%d stopped");
  ASSERT_EQ(decoder.getRawText(kLimit, &text, &ret), S_OK);
  EXPECT_EQ(narrow(text), "Limit /1/%d of /2/%d");
  EXPECT_EQ(messages.loads, (std::vector<DWORD>{kIdMapFlags, kTableFlags}));
}

TEST_F(ErrorDecodeTest, ErrorTextFillsTheParameters) {
  struct Case {
    const char* name;
    DWORD id;
    std::vector<VARIANT> params;
    bool array;
    const char* text;
    DWORD ret;
  };
  VARIANT text;
  VariantInit(&text);
  text.vt = VT_BOOL;
  const std::array<Case, 4> cases{{
      {"two integers", kLimit, {i4(-5), i4(80)}, true, "Limit -5 of 80", 0},
      {"no array: zero parameters", kLimit, {}, false, "Limit 0 of 0", 0},
      // A sixth element has no cell: it is not read.
      {"six elements", kLimit, {i4(1), i4(2), i4(3), i4(4), i4(5), i4(6)}, true, "Limit 1 of 2", 0},
      {"an element of another type", kLimit, {i4(1), text}, true, nullptr, 0xBE15000D},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ParamArray params(c.params);
    VARIANT none;
    VariantInit(&none);
    BSTR out = nullptr;
    DWORD ret = 1;
    ASSERT_EQ(decoder.getErrorText(c.id, 3, c.array ? params.value : none, &out, &ret), S_OK);
    EXPECT_EQ(ret, c.ret);
    const std::string got = narrow(out);
    if (c.text != nullptr) {
      EXPECT_EQ(got, c.text);
    }
  }
  BSTR out = nullptr;
  DWORD ret = 0;
  VARIANT none;
  VariantInit(&none);
  ASSERT_EQ(decoder.getErrorText(kUnmapped, 3, none, &out, &ret), S_OK);
  EXPECT_EQ(ret, 0xBE15000Du);
  EXPECT_EQ(narrow(out), "");
}

TEST_F(ErrorDecodeTest, ClassesAndTheIdList) {
  struct Case {
    DWORD id;
    DWORD msgClass;
    DWORD ret;
  };
  for (const Case& c : {Case{kStopped, 2, 0}, Case{kLimit, 1, 0}, Case{kWarning, 3, 0}, Case{kOddClass, 0, 0},
                        Case{kUnmapped, 0, 0xBE15000D}}) {
    SCOPED_TRACE(c.id);
    DWORD msgClass = 9;
    DWORD ret = 1;
    ASSERT_EQ(decoder.getMsgClass(c.id, &msgClass, &ret), S_OK);
    EXPECT_EQ(msgClass, c.msgClass);
    EXPECT_EQ(ret, c.ret);
  }
  DWORD count = 0;
  DWORD* ids = nullptr;
  DWORD ret = 1;
  ASSERT_EQ(decoder.getMsgIDList(&count, &ids, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  ASSERT_EQ(count, 4u);
  EXPECT_EQ(std::vector<DWORD>(ids, ids + count), (std::vector<DWORD>{kStopped, kLimit, kWarning, kOddClass}));
  CoTaskMemFree(ids);
}

TEST_F(ErrorDecodeTest, AFailedLoadGoesToTheResult) {
  messages.failCode = 27;
  BSTR text = nullptr;
  DWORD ret = 0;
  ASSERT_EQ(decoder.getRawText(kStopped, &text, &ret), S_OK);
  EXPECT_EQ(ret, 0xBE15001Bu);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(tracelog::count("error calling m_pMsgCont->loadData"), 1);
}

TEST_F(ErrorDecodeTest, WithoutContainerOrPointers) {
  Decoder unbound;
  BSTR text = nullptr;
  DWORD ret = 0x1234;
  EXPECT_EQ(unbound.getRawText(kStopped, &text, &ret), E_FAIL);
  EXPECT_EQ(ret, 0x1234u);
  DWORD msgClass = 0;
  EXPECT_EQ(decoder.getMsgClass(kStopped, &msgClass, nullptr), E_POINTER);
  EXPECT_EQ(decoder.getRawText(kStopped, nullptr, &ret), E_POINTER);
  DWORD count = 0;
  EXPECT_EQ(decoder.getMsgIDList(&count, nullptr, &ret), E_POINTER);
  EXPECT_EQ(decoder.getRawTextByLangExt(kStopped, nullptr, &text, &ret), E_POINTER);
  EXPECT_EQ(ret, 0u);  // cleared before the checks
  EXPECT_EQ(tracelog::count("error: NULL pointer argument"), 4);
  EXPECT_TRUE(messages.loads.empty());
}

TEST_F(ErrorDecodeTest, OtherLanguagesComeFromTheirOwnLibrary) {
  const std::string library = std::string(QVX_COMPONENT_DIR) + "/V2.1/j6bo0baa.dll";
  TestMsgCont generated(library.c_str());
  generated.loadData(kIdMapFlags, 0);  // the generated version's ids: 0x8001 -> 600
  Decoder german;
  german.setMsgCont(&generated);
  BSTR text = nullptr;
  DWORD ret = 1;
  CComBSTR d(u"d");
  ASSERT_EQ(german.getRawTextByLangExt(kStopped, d, &text, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(narrow(text), "Regler %1 angehalten");

  const DWORD ids[] = {kStopped, kUnmapped};
  BSTR* texts = nullptr;
  ASSERT_EQ(german.getRawTextByLangExt(2, ids, d, &texts, &ret), S_OK);
  EXPECT_EQ(ret, 0xBE15001Eu);  // one text missing, the list still comes
  ASSERT_NE(texts, nullptr);
  EXPECT_EQ(narrow(texts[0]), "Regler %1 angehalten");
  EXPECT_EQ(narrow(texts[1]), "");
  CoTaskMemFree(texts);

  // A language without library fails, and is not tried again.
  CComBSTR x(u"x");
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(german.getRawTextByLangExt(kStopped, x, &text, &ret), S_OK);
    EXPECT_EQ(ret, 0xBE150005u);
    SysFreeString(text);
  }
  EXPECT_EQ(tracelog::count("LoadLibrary failed for"), 1);
  ASSERT_EQ(german.getRawTextByLangExt(1, ids, x, &texts, &ret), S_OK);
  EXPECT_EQ(ret, 0xBE150005u);
  EXPECT_EQ(texts, nullptr);
  EXPECT_EQ(tracelog::count("error calling getRawTextByLangExt"), 1);

  // The letter names a file: a separator or a dot is no language.
  for (const char16_t* language : {u"/", u".", u"\\", u""}) {
    CComBSTR bad(language);
    ASSERT_EQ(german.getRawTextByLangExt(kStopped, bad, &text, &ret), S_OK);
    EXPECT_EQ(ret, 0xBE15FFFFu);
    SysFreeString(text);
  }
  EXPECT_EQ(tracelog::count("LoadLibrary failed for"), 1);
}

}  // namespace
