// The type's runtime error decoder over a message container: loading on first use, texts with
// and without parameters, classes, the id list, other languages and the failures.
#include "bo/alm/error_decode.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "../trace_log.h"
#include "alm_test_util.h"
#include "test_support/variants.h"
#include "platform/bstr.h"
#include "platform/combstr.h"
#include "platform/safearray.h"
#include "platform/taskmem.h"

namespace {

using alm_test::kIdMapFlags;
using alm_test::kLimit;
using alm_test::kOddClass;
using alm_test::kStopped;
using alm_test::kTableFlags;
using alm_test::kUnmapped;
using alm_test::kWarning;
using alm_test::narrow;
using alm_test::TestMsgCont;
using test_support::i4;
using test_support::of;
using test_support::variantArray;

// Makes the decoder concrete for use on the stack. The reference counts are constant, so Release
// never deletes the object, and QueryInterface refuses every interface without touching the out
// pointer.
class Decoder : public CBoErrorDecode {
 public:
  STDMETHOD(QueryInterface)(REFIID, void**) override { return E_NOINTERFACE; }
  STDMETHOD_(ULONG, AddRef)() override { return 1; }
  STDMETHOD_(ULONG, Release)() override { return 1; }
};

class ErrorDecodeTest : public ::testing::Test {
 protected:
  // Nothing is loaded here, so the first call of a test does the loading itself and messages.loads
  // records it from the start.
  ErrorDecodeTest() {
    decoder.setMsgCont(&messages);
    tracelog::clear();
  }
  // Declared before the decoder, which points to it, so that it is destroyed after the decoder.
  TestMsgCont messages;
  Decoder decoder;
};

TEST_F(ErrorDecodeTest, TheIdMapAndTheTableAreLoadedOnFirstUseOnly) {
  BSTR text = nullptr;
  // Starts at a value other than 0, so the check below proves that success is written and not just
  // left over.
  DWORD ret = 1;
  ASSERT_EQ(decoder.getRawText(kStopped, &text, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(narrow(text), "Controller /1/%d stopped");
  ASSERT_EQ(decoder.getRawText(kLimit, &text, &ret), S_OK);
  EXPECT_EQ(narrow(text), "Limit /1/%d of /2/%d");
  // Two calls cause one load of the ids and one of the table, in this order. A further entry would
  // mean that the second call loaded again.
  EXPECT_EQ(messages.loads, (std::vector<DWORD>{kIdMapFlags, kTableFlags}));
}

TEST_F(ErrorDecodeTest, ErrorTextFillsTheParameters) {
  struct Case {
    const char* name;
    DWORD id;
    OwnedVariant params;
    // False passes an empty VARIANT instead of the array, which is how a caller without parameters
    // looks.
    bool array;
    const char* text;
    DWORD ret;
  };
  // A VT_BOOL element stands for a type that the parameters do not accept. It makes the whole call
  // report a failure, even though the element before it is a valid integer.
  const auto boolean = [] { return of(VT_BOOL, [](VARIANT& v) { v.boolVal = VARIANT_TRUE; }); };
  const std::array<Case, 4> cases{{
      {"two integers", kLimit, variantArray({i4(-5), i4(80)}), true, "Limit -5 of 80", 0},
      {"no array: zero parameters", kLimit, variantArray({}), false, "Limit 0 of 0", 0},
      // A sixth element has no cell: it is not read.
      {"six elements", kLimit, variantArray({i4(1), i4(2), i4(3), i4(4), i4(5), i4(6)}), true, "Limit 1 of 2", 0},
      {"an element of another type", kLimit, variantArray({i4(1), boolean()}), true, nullptr, 0xBE15000D},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VARIANT none;
    VariantInit(&none);
    BSTR out = nullptr;
    DWORD ret = 1;
    // The return value stays S_OK even when the message fails; the failure travels in the result
    // word. Other return values are kept for the frame checks tested further down.
    ASSERT_EQ(decoder.getErrorText(c.id, 3, c.array ? c.params.v : none, &out, &ret), S_OK);
    EXPECT_EQ(ret, c.ret);
    // Called even when no text is compared, because narrow also frees the BSTR.
    const std::string got = narrow(out);
    if (c.text != nullptr) {
      EXPECT_EQ(got, c.text);
    }
  }
  BSTR out = nullptr;
  DWORD ret = 0;
  VARIANT none;
  VariantInit(&none);
  // An unmapped id gives the same code as an unusable parameter, with an empty text.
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
  // The classes 1 to 3 of the table come through unchanged, while class 7 of kOddClass becomes 0
  // with a good result. An unmapped id also gives class 0, so only the result word separates the
  // two.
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
  // The method allocates the array and the caller frees it with CoTaskMemFree, after copying the
  // ids out of it.
  ASSERT_EQ(decoder.getMsgIDList(&count, &ids, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  ASSERT_EQ(count, 4u);
  EXPECT_EQ(std::vector<DWORD>(ids, ids + count), (std::vector<DWORD>{kStopped, kLimit, kWarning, kOddClass}));
  CoTaskMemFree(ids);
}

TEST_F(ErrorDecodeTest, AFailedLoadGoesToTheResult) {
  // The container's code returns in the low half of the result word: 27 is 0x1B, which gives
  // 0xBE15001B.
  messages.failCode = 27;
  BSTR text = nullptr;
  DWORD ret = 0;
  ASSERT_EQ(decoder.getRawText(kStopped, &text, &ret), S_OK);
  EXPECT_EQ(ret, 0xBE15001Bu);
  // The failure ends the call before a text is made, so there is nothing to free.
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(tracelog::count("error calling m_pMsgCont->loadData"), 1);
}

// Each method once through every frame check: a missing pointer (the result word last), no
// container, a load that throws. `ret` starts at 0x1234; both getRawTextByLangExt zero it before the checks.
TEST_F(ErrorDecodeTest, TheFrameChecksPointersContainerAndExceptions) {
  struct Call {
    const char* name;
    // Tells what a refused call leaves in the result word: 0 where the method clears it first,
    // otherwise the caller's old value.
    bool zeroesResult;
    std::function<HRESULT(CBoErrorDecode&, DWORD* ret)> withAll;
    // The call without the result word has to stand last in each list, because the loop below
    // skips the check of the result for that position.
    std::vector<std::function<HRESULT(CBoErrorDecode&, DWORD* ret)>> withOneMissing;
  };
  BSTR text = nullptr;
  BSTR* texts = nullptr;
  DWORD value = 0;
  DWORD* ids = nullptr;
  // A list with one id, so that the list calls have valid input and fail only for the reason under
  // test.
  const DWORD asked[] = {kStopped};
  CComBSTR d(u"d");
  VARIANT none;
  VariantInit(&none);
  const std::vector<Call> calls{
      {"getErrorText", false, [&](CBoErrorDecode& x, DWORD* r) { return x.getErrorText(kStopped, 2, none, &text, r); },
       {[&](CBoErrorDecode& x, DWORD* r) { return x.getErrorText(kStopped, 2, none, nullptr, r); },
        [&](CBoErrorDecode& x, DWORD*) { return x.getErrorText(kStopped, 2, none, &text, nullptr); }}},
      {"getMsgIDList", false, [&](CBoErrorDecode& x, DWORD* r) { return x.getMsgIDList(&value, &ids, r); },
       {[&](CBoErrorDecode& x, DWORD* r) { return x.getMsgIDList(nullptr, &ids, r); },
        [&](CBoErrorDecode& x, DWORD* r) { return x.getMsgIDList(&value, nullptr, r); },
        [&](CBoErrorDecode& x, DWORD*) { return x.getMsgIDList(&value, &ids, nullptr); }}},
      {"getRawText", false, [&](CBoErrorDecode& x, DWORD* r) { return x.getRawText(kStopped, &text, r); },
       {[&](CBoErrorDecode& x, DWORD* r) { return x.getRawText(kStopped, nullptr, r); },
        [&](CBoErrorDecode& x, DWORD*) { return x.getRawText(kStopped, &text, nullptr); }}},
      {"getRawTextByLangExt of one", true,
       [&](CBoErrorDecode& x, DWORD* r) { return x.getRawTextByLangExt(kStopped, d, &text, r); },
       {[&](CBoErrorDecode& x, DWORD* r) { return x.getRawTextByLangExt(kStopped, nullptr, &text, r); },
        [&](CBoErrorDecode& x, DWORD* r) { return x.getRawTextByLangExt(kStopped, d, nullptr, r); },
        [&](CBoErrorDecode& x, DWORD*) { return x.getRawTextByLangExt(kStopped, d, &text, nullptr); }}},
      {"getRawTextByLangExt of a list", true,
       [&](CBoErrorDecode& x, DWORD* r) { return x.getRawTextByLangExt(1, asked, d, &texts, r); },
       {[&](CBoErrorDecode& x, DWORD* r) { return x.getRawTextByLangExt(1, nullptr, d, &texts, r); },
        [&](CBoErrorDecode& x, DWORD* r) { return x.getRawTextByLangExt(1, asked, nullptr, &texts, r); },
        [&](CBoErrorDecode& x, DWORD* r) { return x.getRawTextByLangExt(1, asked, d, nullptr, r); },
        [&](CBoErrorDecode& x, DWORD*) { return x.getRawTextByLangExt(1, asked, d, &texts, nullptr); }}},
      {"getMsgClass", false, [&](CBoErrorDecode& x, DWORD* r) { return x.getMsgClass(kStopped, &value, r); },
       {[&](CBoErrorDecode& x, DWORD* r) { return x.getMsgClass(kStopped, nullptr, r); },
        [&](CBoErrorDecode& x, DWORD*) { return x.getMsgClass(kStopped, &value, nullptr); }}},
  };
  const DWORD untouched = 0x1234;
  for (const Call& call : calls) {
    SCOPED_TRACE(call.name);
    const DWORD expectedRet = call.zeroesResult ? 0 : untouched;
    // Cleared for each method, so the trace counts below belong to that method alone.
    tracelog::clear();
    for (size_t i = 0; i < call.withOneMissing.size(); ++i) {
      DWORD ret = untouched;
      EXPECT_EQ(call.withOneMissing[i](decoder, &ret), E_POINTER);
      // The last call lacks the result word itself.
      if (i + 1 < call.withOneMissing.size()) {
        EXPECT_EQ(ret, expectedRet);
      }
    }
    // Each missing pointer is traced once.
    EXPECT_EQ(tracelog::count("error: NULL pointer argument"), static_cast<int>(call.withOneMissing.size()));
    // The pointers are checked before anything is loaded, so a refused call leaves the container
    // untouched.
    EXPECT_TRUE(messages.loads.empty());

    // A decoder that never got a container passes the pointer checks and then fails with E_FAIL,
    // without a change to the result word beyond the clearing.
    Decoder unbound;
    DWORD ret = untouched;
    EXPECT_EQ(call.withAll(unbound, &ret), E_FAIL);
    EXPECT_EQ(ret, expectedRet);

    // The exception comes out of loadData, which every method reaches because nothing is loaded
    // yet. It must end inside the method as E_FAIL and not pass on to the caller.
    messages.throws = true;
    EXPECT_EQ(call.withAll(decoder, &ret), E_FAIL);
    EXPECT_EQ(tracelog::count("caught any unhandled exception"), 1);
    messages.throws = false;
    // The container records the flags before it throws, so the list has to be emptied or the check
    // for no loads would fail for the next method.
    messages.loads.clear();
  }
}

TEST_F(ErrorDecodeTest, AnEmptyIdMapIsAskedForOnEveryCall) {
  messages.emptyIdMap = true;
  DWORD count = 9;
  DWORD* ids = nullptr;
  DWORD ret = 1;
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(decoder.getMsgIDList(&count, &ids, &ret), S_OK);
    EXPECT_EQ(ret, 0u);
    EXPECT_EQ(count, 0u);
    EXPECT_NE(ids, nullptr);  // an array of no ids
    CoTaskMemFree(ids);
  }
  // An empty map counts as not loaded, so the second call asks for it again. The table was lent by
  // the first call and is not requested twice.
  EXPECT_EQ(messages.loads, (std::vector<DWORD>{kIdMapFlags, kTableFlags, kIdMapFlags}));
  BSTR text = nullptr;
  ASSERT_EQ(decoder.getRawText(kStopped, &text, &ret), S_OK);
  // Without entries each id is unknown, so this is the code of a message not found and not that of
  // a failed load.
  EXPECT_EQ(ret, 0xBE15000Du);
  EXPECT_EQ(narrow(text), "");
}

TEST_F(ErrorDecodeTest, AnEmptyListOfIdsGivesAnEmptyArray) {
  // The library name ends in "a" before ".dll", so language "a" leads back to this very library.
  const std::string library = std::string(QVX_COMPONENT_DIR) + "/V2.1/j6bo0baa.dll";
  TestMsgCont generated(library.c_str());
  // A decoder of its own, because the fixture's is bound to a container with another library name.
  Decoder decoder2;
  decoder2.setMsgCont(&generated);
  CComBSTR a(u"a");
  BSTR* texts = nullptr;
  DWORD ret = 1;
  // The pointer is valid although nothing is to be read, so that the null check stays out of the
  // way and the count of 0 alone is tested.
  const DWORD ids[] = {kStopped};
  ASSERT_EQ(decoder2.getRawTextByLangExt(0, ids, a, &texts, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  // An empty list still gives an array that the caller frees; a null pointer is what a failed
  // language leaves.
  EXPECT_NE(texts, nullptr);
  CoTaskMemFree(texts);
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
  // No table has been lent to this container: the text comes from the library that the letter
  // names.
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
  // Frees the array alone. The two strings in it were already freed by narrow.
  CoTaskMemFree(texts);

  // A language without library fails, and is not tried again.
  CComBSTR x(u"x");
  // Both rounds must report the same failure, while the count after the loop allows only one
  // attempt to load.
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(german.getRawTextByLangExt(kStopped, x, &text, &ret), S_OK);
    EXPECT_EQ(ret, 0xBE150005u);
    SysFreeString(text);
  }
  EXPECT_EQ(tracelog::count("LoadLibrary failed for"), 1);
  // A failed language gives no array at all, unlike a single missing text, where the list still
  // comes with an empty string in that place.
  ASSERT_EQ(german.getRawTextByLangExt(1, ids, x, &texts, &ret), S_OK);
  EXPECT_EQ(ret, 0xBE150005u);
  EXPECT_EQ(texts, nullptr);
  EXPECT_EQ(tracelog::count("error calling getRawTextByLangExt"), 1);

  // The letter names a file: a separator or a dot is no language.
  for (const char16_t* language : {u"/", u".", u"\\", u""}) {
    CComBSTR bad(language);
    ASSERT_EQ(german.getRawTextByLangExt(kStopped, bad, &text, &ret), S_OK);
    // A refused letter has a code of its own, different from the 0xBE150005 of a language whose
    // library could not be loaded.
    EXPECT_EQ(ret, 0xBE15FFFFu);
    SysFreeString(text);
  }
  // Still the one attempt for "x": the refused letters did not reach the loader.
  EXPECT_EQ(tracelog::count("LoadLibrary failed for"), 1);
}

}  // namespace
