// The simulated host's objects record what they receive and answer as configured.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "platform/bstr.h"
#include "platform/taskmem.h"
#include "testhost/error_display.h"
#include "testhost/host_context.h"
#include "testhost/objects.h"
#include "testhost/progress_sink.h"
#include "testhost/ydb_container.h"

namespace {

using testhost::CHostContext;
using testhost::CRecordingErrorDisplay;
using testhost::CRecordingProgress;

// Owns a BSTR for the length of a scope, so a failing ASSERT that leaves the test early still
// frees it. A null text gives a null BSTR, which SysFreeString accepts. The calls get the bare
// pointer p, so the object must outlive them.
struct Bstr {
  explicit Bstr(const char16_t* text) : p(text ? SysAllocString(text) : nullptr) {}
  ~Bstr() { SysFreeString(p); }
  BSTR p;
};

TEST(TesthostErrorDisplay, RecordsPlainAndExtendedMessages) {
  CComPtr<CRecordingErrorDisplay> display = testhost::make<CRecordingErrorDisplay>();
  ASSERT_TRUE(display);
  CComQIPtr<IMC_ErrorDisplay> plain(static_cast<IMC_ErrorDisplay*>(display.p));
  // The extension is asked for through the plain interface, the way a caller that was handed only
  // an IMC_ErrorDisplay would find it.
  CComQIPtr<IMC_ErrorDisplayExt> ext(plain.p);
  ASSERT_TRUE(plain);
  ASSERT_TRUE(ext);

  Bstr text(u"File %1 not found");
  Bstr help(u"help.chm");
  Bstr object(u"TC_1");
  EXPECT_EQ(plain->showMsg(text.p, 2, 4711, help.p), S_OK);
  EXPECT_EQ(ext->showMsg(nullptr, 0, 0xFFFFFFFF, nullptr), S_OK);
  // Value initialization clears the whole record. Only context[0] and context[3] are set below,
  // which is why the context is expected as 1, 0, 0, 4.
  ErrorDisplayMsgInfo info{};
  info.lineNo = 12;
  info.msgNumber = 0x1234;
  info.relLine = 3;
  info.dwHlpId = 99;
  info.context[0] = 1;
  info.context[3] = 4;
  info.msgType = 3;
  info.objectName = object.p;
  info.msg = text.p;
  EXPECT_EQ(ext->showMsgExt(info), S_OK);

  const std::vector<testhost::ShownMessage> shown = display->messages();
  ASSERT_EQ(shown.size(), 3u);
  // Holds the fields that both kinds of message fill in. A plain message has no number and is
  // expected with 0, an extended one has no help file and is expected with an empty text, and null
  // texts are recorded as empty.
  struct Expected {
    const char* name;
    bool extended;
    DWORD type;
    DWORD helpId;
    std::u16string text;
    std::u16string helpFile;
    DWORD msgNumber;
  };
  const std::array<Expected, 3> expected{{
      {"showMsg", false, 2, 4711, u"File %1 not found", u"help.chm", 0},
      {"showMsg with null texts", false, 0, 0xFFFFFFFF, u"", u"", 0},
      {"showMsgExt", true, 3, 99, u"File %1 not found", u"", 0x1234},
  }};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(shown[i].extended, expected[i].extended);
    EXPECT_EQ(shown[i].type, expected[i].type);
    EXPECT_EQ(shown[i].helpId, expected[i].helpId);
    EXPECT_EQ(shown[i].text, expected[i].text);
    EXPECT_EQ(shown[i].helpFile, expected[i].helpFile);
    EXPECT_EQ(shown[i].msgNumber, expected[i].msgNumber);
  }
  // Line, context and object name come only from the extended record, so they are checked for the
  // third message alone.
  EXPECT_EQ(shown[2].lineNo, 12u);
  EXPECT_EQ(shown[2].relLine, 3u);
  EXPECT_EQ(shown[2].context, (std::array<DWORD, 4>{1, 0, 0, 4}));
  EXPECT_EQ(shown[2].objectName, u"TC_1");
}

TEST(TesthostErrorDisplay, AnswersModeAndExtensionAsConfigured) {
  CComPtr<CRecordingErrorDisplay> display = testhost::make<CRecordingErrorDisplay>();
  CComQIPtr<IMC_ErrorDisplayExt> ext(static_cast<IMC_ErrorDisplay*>(display.p));
  display->setMsgMode(3, TRUE);
  display->setUsesExtension(FALSE);
  DWORD mode = 0;
  BOOL warnToErr = FALSE;
  EXPECT_EQ(ext->getMsgMode(&mode, &warnToErr), S_OK);
  EXPECT_EQ(mode, 3u);
  EXPECT_EQ(warnToErr, TRUE);
  // A null pointer for the mode is refused, and the call is not counted: after one good and one
  // refused call, getMsgModeCalls() below answers 1.
  EXPECT_EQ(ext->getMsgMode(nullptr, &warnToErr), E_POINTER);
  BOOL uses = TRUE;
  EXPECT_EQ(ext->isUsingExtension(&uses), S_OK);
  EXPECT_EQ(uses, FALSE);
  EXPECT_EQ(display->getMsgModeCalls(), 1u);
  // Free-threaded only on request.
  EXPECT_FALSE(PlatformIsFreeThreaded(ext));
  EXPECT_EQ(display->makeFreeThreaded(), S_OK);
  EXPECT_TRUE(PlatformIsFreeThreaded(ext));
}

TEST(TesthostProgress, RecordsProgressFinishAndCancellationQueries) {
  CComPtr<CRecordingProgress> sink = testhost::make<CRecordingProgress>();
  CComQIPtr<IMC_ProcessProgress> progress(static_cast<IMC_ProcessProgress*>(sink.p));
  // The sink also serves as an error display, reached from its progress interface. The message
  // shown through it lands in messages() and not among the progress reports.
  CComQIPtr<IMC_ErrorDisplay> display(progress.p);
  ASSERT_TRUE(display);
  Bstr step(u"step 1");
  EXPECT_EQ(progress->processProgress(25, step.p), S_OK);
  // Sent without a text to show that the sink tells a null text from a given one: hasText is false
  // for this report.
  EXPECT_EQ(progress->processProgress(100, nullptr), S_OK);
  EXPECT_EQ(display->showMsg(step.p, 1, 0, nullptr), S_OK);

  struct Case {
    const char* name;
    BOOL configured;
  };
  for (const Case& c : std::array<Case, 2>{{{"continue", TRUE}, {"cancel", FALSE}}}) {
    SCOPED_TRACE(c.name);
    sink->setCanContinue(c.configured);
    // Starts as the opposite of the expected answer, so the comparison fails if canContinue leaves
    // the variable alone.
    BOOL answer = !c.configured;
    EXPECT_EQ(progress->canContinue(&answer), S_OK);
    EXPECT_EQ(answer, c.configured);
  }
  // A wait of zero only asks for the present state: not finished before processFinished, finished
  // after it.
  EXPECT_FALSE(sink->waitFinished(0));
  EXPECT_EQ(progress->processFinished(0xBE06002A), S_OK);
  EXPECT_TRUE(sink->waitFinished(0));

  const auto reports = sink->progress();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].percent, 25);
  EXPECT_TRUE(reports[0].hasText);
  EXPECT_EQ(reports[0].text, u"step 1");
  EXPECT_EQ(reports[1].percent, 100);
  EXPECT_FALSE(reports[1].hasText);
  EXPECT_EQ(sink->finishedResults(), (std::vector<DWORD>{0xBE06002A}));
  EXPECT_EQ(sink->canContinueCalls(), 2u);
  ASSERT_EQ(sink->messages().size(), 1u);
  EXPECT_EQ(sink->messages()[0].type, 1u);
}

TEST(TesthostProgress, NativeCallbackServesOneKind) {
  CComPtr<CRecordingProgress> sink = testhost::make<CRecordingProgress>();
  CComQIPtr<IMC_QueryNativeCallback> query(static_cast<IMC_ProcessProgress*>(sink.p));
  ASSERT_TRUE(query);
  CComPtr<CRecordingProgress> other = testhost::make<CRecordingProgress>();
  struct Case {
    const char* name;
    IUnknown* configured;
    DWORD kind;
    HRESULT result;
    IUnknown* expected;
  };
  // With no callback configured the sink offers itself, and a configured one takes its place. A
  // kind other than kNativeCallbackProgress fails and leaves the pointer null.
  const std::array<Case, 3> cases{{
      {"the sink itself", nullptr, kNativeCallbackProgress, S_OK, sink->GetUnknown()},
      {"a configured callback", other->GetUnknown(), kNativeCallbackProgress, S_OK, other->GetUnknown()},
      {"another kind", nullptr, 0x1, E_FAIL, nullptr},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sink->setNativeCallback(c.configured);
    CComPtr<IUnknown> callback;
    EXPECT_EQ(query->getNativeCallback(c.kind, &callback), c.result);
    EXPECT_EQ(callback.p, c.expected);
  }
  // The refused kind is recorded as well, so the list has one entry for each of the three
  // requests.
  EXPECT_EQ(sink->nativeCallbackKinds(), (std::vector<DWORD>{kNativeCallbackProgress, kNativeCallbackProgress, 0x1}));
  sink->setNativeCallback(nullptr);
}

TEST(TesthostContext, MemoryCheckerIsReachedThroughTheContext) {
  CComPtr<CHostContext> context = testhost::make<CHostContext>();
  CComQIPtr<IMC_Context> itf(static_cast<IMC_Context*>(context.p));
  CComQIPtr<IMemoryChecker> checker(itf.p);
  ASSERT_TRUE(checker);
  // Starts at a value that is never configured, so the 0 below has to come from the checker.
  DWORD result = 7;
  EXPECT_EQ(checker->checkMemory(&result), S_OK);
  EXPECT_EQ(result, 0u);
  context->setCheckMemoryResult(1);
  EXPECT_EQ(checker->checkMemory(&result), S_OK);
  EXPECT_EQ(result, 1u);
  EXPECT_EQ(checker->endCheckingFrame(), S_OK);
  EXPECT_EQ(context->checkMemoryCalls(), 2u);
  EXPECT_EQ(context->endCheckingFrameCalls(), 1u);

  CComPtr<IStorage> storage;
  DWORD ret = 0;
  // The call succeeds without handing out a storage: the pointer stays null and the reason is
  // given in ret. S_OK alone doesn't mean there is a storage.
  EXPECT_EQ(itf->getObjectStorage(&storage, &ret), S_OK);
  EXPECT_EQ(storage, nullptr);
  EXPECT_EQ(ret, 9u);
  EXPECT_EQ(itf->reservedMethod2(&ret), E_NOTIMPL);
}

// The container keeps what it is given as the device sees it: each element's bytes reversed in
// big-endian order, as they are in little-endian order, and a read gives the elements back.
struct ContainerCase {
  DWORD order;
  DWORD typeCode;
  DWORD size;
};

class TesthostYDBContainer : public ::testing::TestWithParam<ContainerCase> {};

TEST_P(TesthostYDBContainer, StoresElementsInItsByteOrderAndReadsThemBack) {
  const ContainerCase c = GetParam();
  constexpr DWORD kCount = 3;
  std::vector<BYTE> elements(kCount * c.size);
  // The bytes count up from 0x10. Even the widest case has only 24 of them, up to 0x27, so all are
  // different and any misplaced byte shows.
  for (size_t i = 0; i < elements.size(); ++i) elements[i] = static_cast<BYTE>(0x10 + i);
  CComPtr<testhost::CHostYDBContainer> ydb = testhost::make<testhost::CHostYDBContainer>();
  ASSERT_EQ(ydb->setByteOrder(c.order), S_OK);
  ASSERT_EQ(ydb->writeElements(elements.data(), kCount, c.size, c.typeCode), S_OK);
  std::vector<BYTE> stored = elements;
  if (c.order == YDB_ORDER_BIG) {
    // Reverses each element on its own and keeps the elements in order. With two-byte elements, 10
    // 11 12 13 14 15 becomes 11 10 13 12 15 14. One-byte elements stay as they are.
    for (DWORD e = 0; e < kCount; ++e) std::reverse(stored.begin() + e * c.size, stored.begin() + (e + 1) * c.size);
  }
  EXPECT_EQ(ydb->bytes(), stored);
  // The type code is kept for each byte and not for each element: three elements of 8 bytes give
  // 24 equal codes.
  EXPECT_EQ(ydb->typeCodes(), std::vector<BYTE>(elements.size(), static_cast<BYTE>(c.typeCode)));
  ASSERT_EQ(ydb->commit(), S_OK);
  void* raw = nullptr;
  ASSERT_EQ(ydb->readElements(&raw, kCount, c.size, c.typeCode), S_OK);
  // The container allocates the buffer and the caller has to release it with CoTaskMemFree, so the
  // bytes are copied out first.
  const std::vector<BYTE> read(static_cast<BYTE*>(raw), static_cast<BYTE*>(raw) + elements.size());
  CoTaskMemFree(raw);
  EXPECT_EQ(read, elements);
  // The read began at the first element and ended behind the last. The position counts bytes, so
  // three elements of 4 bytes leave it at 12.
  EXPECT_EQ(ydb->position(), elements.size());
}

INSTANTIATE_TEST_SUITE_P(OrdersAndWidths, TesthostYDBContainer,
                         ::testing::Values(ContainerCase{YDB_ORDER_BIG, YDB_TC_UCHAR, 1},
                                           ContainerCase{YDB_ORDER_BIG, YDB_TC_USHORT, 2},
                                           ContainerCase{YDB_ORDER_BIG, YDB_TC_ULONG, 4},
                                           ContainerCase{YDB_ORDER_BIG, YDB_TC_DOUBLE, 8},
                                           ContainerCase{YDB_ORDER_LITTLE, YDB_TC_USHORT, 2},
                                           ContainerCase{YDB_ORDER_LITTLE, YDB_TC_INT64, 8}));

}  // namespace
