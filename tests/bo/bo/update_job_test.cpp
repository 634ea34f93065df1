// The update job from a second object of the project: the units the instance refuses
// (message 11002, texts "???" when the source names none). The header's rules need a type with
// configurations: upload_round_trip_test.cpp.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "co/com/co_ifcookie.h"
#include "frame_thread_fixture.h"
#include "platform/taskmem.h"
#include "update_source_stubs.h"

namespace bo_test {
namespace {

constexpr DWORD kMsgUnitRefused = 11002;
constexpr DWORD kUnitsStep = 0x02;

class UpdateJobTest : public FrameThreadTest {
 protected:
  void SetUp() override {
    FrameThreadTest::SetUp();
    progress->setMsgMode(2, FALSE);
    CComObject<UpdateSource>* made = nullptr;
    ASSERT_EQ(CComObject<UpdateSource>::CreateInstance(&made), S_OK);
    source = made;
    ASSERT_TRUE(co_ifcookie::registerInGlobal(static_cast<IMC_Ident*>(source.p), uuidof<IMC_Ident>(), &sourceWord));
  }
  void TearDown() override {
    worker.reset();
    co_ifcookie::revokeFromGlobal(sourceWord);
    source.Release();
    FrameThreadTest::TearDown();
  }
  void update(DWORD flags) {
    ASSERT_EQ(worker->update(callback(), sourceWord, flags), 0u);
    finishJob();
  }
  std::vector<DWORD> helpIds() const {
    std::vector<DWORD> out;
    for (const testhost::ShownMessage& m : progress->messages()) out.push_back(m.helpId);
    return out;
  }
  CComPtr<UpdateSource> source;
  DWORD sourceWord = 0;
};

TEST_F(UpdateJobTest, AUnitTheInstanceRefusesIsReportedWithUnknownTexts) {
  source->currentUnit = 9999;
  update(kUnitsStep);
  EXPECT_EQ(progress->finishedResults(), std::vector<DWORD>{0}) << tracelog::text();
  ASSERT_EQ(helpIds(), std::vector<DWORD>{kMsgUnitRefused});
  EXPECT_NE(progress->messages()[0].text.find(u"???"), std::u16string::npos);
}

}  // namespace
}  // namespace bo_test
