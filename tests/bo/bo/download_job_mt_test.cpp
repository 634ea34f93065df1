// The download job while the host's thread changes the object's configuration: every call of
// the job into the instance runs on the host's thread between the host's own calls, so the
// ThreadSanitizer build sees no race between the job and the host.
#include <gtest/gtest.h>

#include <vector>

#include "frame_thread_fixture.h"
#include "hostif/instance.h"

namespace bo_test {
namespace {

constexpr DWORD kAllSections = 0x1000005F;
// The two configurations of the description fixture.
constexpr DWORD kFirstConfiguration = 1;
constexpr DWORD kSecondConfiguration = 2;

class DownloadWhileHostWorksTest : public DeviceJobTest {
 protected:
  void SetUp() override {
    DeviceJobTest::SetUp();
    inst->cfgCheck = [](IUnknown*) -> DWORD { return 0; };
    inst->sysVarCheck = []() -> DWORD { return 0; };
    inst->alarmStream = alarmsWithIds({});
  }
};

TEST_F(DownloadWhileHostWorksTest, TheHostChangesTheConfigurationWhileADownloadRuns) {
  ASSERT_EQ(worker->download(callback(), accessorWord, kAllSections, 0, 0, 0), 0u);
  DWORD configuration = kFirstConfiguration;
  int changes = 0;
  // Each short wait serves the job's calls into this apartment; between them the host works.
  while (worker->waitForThread(1) == WAIT_TIMEOUT) {
    configuration = configuration == kFirstConfiguration ? kSecondConfiguration : kFirstConfiguration;
    DWORD ret = 0;
    ASSERT_EQ(static_cast<IMC_Configuration*>(inst.p)->setCfgActConfiguration(configuration, &ret), S_OK);
    EXPECT_EQ(ret, 0u);
    ++changes;
  }
  ASSERT_TRUE(progress->waitFinished(kWaitMs));
  EXPECT_EQ(progress->finishedResults(), std::vector<DWORD>{0}) << tracelog::text();
  EXPECT_GT(changes, 0);
  for (const testhost::ShownMessage& m : progress->messages())
    EXPECT_EQ(m.text.find(u"Error"), std::u16string::npos);
}

}  // namespace
}  // namespace bo_test
