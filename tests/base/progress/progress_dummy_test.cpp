/*
 * Checks a progress receiver that works without a client: it lets the caller continue, accepts
 * percentages without acting on them, remembers one result and passes messages to an error display
 * once one is set. The tests call one object directly and read its state back through wait, the
 * flags or the recording display.
 */
#include "base/progress/progress_dummy.h"

#include <gtest/gtest.h>

#include "platform/combstr.h"
#include "progress_test_support.h"
#include "testhost/error_display.h"
#include "testhost/objects.h"

namespace {

class ProgressDummyTest : public progress_test::MtaTest {
 protected:
  void SetUp() override {
    MtaTest::SetUp();
    dummy = testhost::make<CProcessProgressDummy>();
    ASSERT_TRUE(dummy);
  }
  void TearDown() override {
    dummy.Release();
    MtaTest::TearDown();
  }
  CComPtr<CProcessProgressDummy> dummy;
};

// A zero does not occupy the slot, so the later 5 is kept; after that, 7 can't replace it.
TEST_F(ProgressDummyTest, KeepsTheFirstNonZeroResult) {
  EXPECT_EQ(dummy->processFinished(0), S_OK);
  EXPECT_EQ(dummy->processFinished(5), S_OK);
  EXPECT_EQ(dummy->processFinished(7), S_OK);
  EXPECT_EQ(dummy->wait(), 5u);
}

TEST_F(ProgressDummyTest, AllowsContinuingAndIgnoresProgress) {
  BOOL cont = FALSE;
  EXPECT_EQ(dummy->canContinue(&cont), S_OK);
  EXPECT_TRUE(cont);
  EXPECT_EQ(dummy->canContinue(nullptr), E_POINTER);
  EXPECT_EQ(dummy->processProgress(50, nullptr), S_OK);
  BOOL flag = TRUE;
  EXPECT_EQ(dummy->getProcessHandlingFlag1(&flag), S_OK);
  EXPECT_FALSE(flag);
  dummy->setProcessHandlingFlag2();
  EXPECT_EQ(dummy->getProcessHandlingFlag2(&flag), S_OK);
  EXPECT_TRUE(flag);
}

TEST_F(ProgressDummyTest, MessagesGoToTheDisplayOnlyWhenSet) {
  CComBSTR text(u"hello");
  EXPECT_EQ(dummy->showMsg(text, 2, 0xFFFFFFFF, nullptr), S_OK);  // dropped

  auto display = testhost::make<testhost::CRecordingErrorDisplay>();
  dummy->setErrorDisplayIf(static_cast<IMC_ErrorDisplay*>(display.p));
  EXPECT_EQ(dummy->showMsg(text, 2, 0xFFFFFFFF, nullptr), S_OK);
  ErrorDisplayMsgInfo info{};
  info.msgType = 1;
  info.msg = text;
  EXPECT_EQ(dummy->showMsgExt(info), S_OK);

  // Three messages were sent but two arrive: the one shown before the display was set is not kept
  // for later.
  auto messages = display->messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].text, u"hello");
  EXPECT_EQ(messages[0].type, 2u);
  EXPECT_TRUE(messages[1].extended);
  EXPECT_EQ(dummy->getMsgMode(nullptr, nullptr), E_POINTER);
}

// Answering IMarshal means the object handles its own marshalling instead of leaving it to COM's
// standard one.
TEST_F(ProgressDummyTest, IsFreeThreaded) {
  CComPtr<IUnknown> marshal;
  EXPECT_EQ(dummy->QueryInterface(IID_IMarshal, reinterpret_cast<void**>(&marshal.p)), S_OK);
}

}  // namespace
