// The online copy job through its starter against the device double: the checks of source and
// target, the identity of the object on the device, the steps in order and the configuration's
// copy into the device's working memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame_thread_fixture.h"
#include "onl/YDBservice/ydb_records.h"

namespace bo_test {
namespace {

constexpr DWORD kCopyConfig = 0x08;
constexpr DWORD kCopyActivation = 0x40;
constexpr DWORD kDownloadLocation = 0x100;
constexpr DWORD kWorkingLocation = 0x400;
constexpr DWORD kStateOnlineIdentical = 0x400;
// The configuration-data request the device carries out for the copy into working memory.
constexpr WORD kToRamSection = 0xCA00;
constexpr DWORD kCfgDataService = 19;

class OnlineCopyTest : public DeviceJobTest {
 protected:
  void SetUp() override {
    DeviceJobTest::SetUp();
    setStateFlags(kStateOnlineIdentical);
  }
  void setStateFlags(DWORD flags) {
    testhost::ProjectObject object;
    ASSERT_TRUE(project->object(kInstanceId, object));
    object.stateFlags = flags;
    project->setObject(kInstanceId, object);
  }
  // The device holds the object (its header file).
  void deviceHoldsObject() {
    worker->body = [](Worker& self, CmMessageHandler*, IMC_ProcessProgress*) -> DWORD {
      deviceHolds(self, YDB_CFG_HEADER, CVersionStamp(g_stampNull), {});
      return 0;
    };
    ASSERT_EQ(startDownload(), 0u);
    finishJob();
    worker->body = nullptr;
    progress = testhost::make<testhost::CRecordingProgress>();
    ASSERT_EQ(progress->makeFreeThreaded(), S_OK);
    progress->setMsgMode(2, FALSE);
  }
  // Runs the copy job to its end; its one finish.
  DWORD runCopy(DWORD flags, DWORD source, DWORD target) {
    EXPECT_EQ(worker->onlineCopy(callback(), flags, source, target), 0u);
    finishJob();
    const std::vector<DWORD> finished = progress->finishedResults();
    EXPECT_EQ(finished.size(), 1u);
    return finished.empty() ? 0 : finished.front();
  }
};

TEST_F(OnlineCopyTest, TheConfigurationGoesIntoTheDevicesWorkingMemory) {
  deviceHoldsObject();
  EXPECT_EQ(runCopy(kCopyConfig, kDownloadLocation, kWorkingLocation), 0u);
  EXPECT_EQ(device->activations(),
            (std::vector<testhost::DeviceActivation>{{kObjectNumber, kToRamSection, kCfgDataService}}));
  EXPECT_TRUE(messageTexts().empty());
}

TEST_F(OnlineCopyTest, BadSourceOrTargetIsRefusedBeforeTheDevice) {
  const struct {
    DWORD source;
    DWORD target;
  } cases[] = {
      {0x300, kWorkingLocation},         // two locations
      {kDownloadLocation, 0x100},        // the same location
      {kDownloadLocation | 0x1, 0x400},  // reserved bit
      {kDownloadLocation, 0x402},        // reserved bit
      {kDownloadLocation, 0xC00},        // two locations
  };
  for (const auto& c : cases) {
    progress = testhost::make<testhost::CRecordingProgress>();
    ASSERT_EQ(progress->makeFreeThreaded(), S_OK);
    EXPECT_EQ(runCopy(kCopyConfig, c.source, c.target), 0xBE13000Cu) << std::hex << c.source << " " << c.target;
  }
  EXPECT_TRUE(device->ydbRequestBytes().empty());
  EXPECT_TRUE(device->activations().empty());
}

TEST_F(OnlineCopyTest, AnObjectOnTheDeviceThatIsNotTheProjectsIsNotCopied) {
  deviceHoldsObject();
  setStateFlags(0);
  EXPECT_EQ(runCopy(kCopyConfig, kDownloadLocation, kWorkingLocation), 0xBE130019u);
  expectOneMessage(u"The object on the device is not the object of the project");
  EXPECT_TRUE(device->activations().empty());
}

// The activation step runs first; the frame does not support it, which ends the job before the
// configuration step.
TEST_F(OnlineCopyTest, AnUnsupportedStepEndsTheJobBeforeTheNext) {
  deviceHoldsObject();
  EXPECT_EQ(runCopy(kCopyActivation | kCopyConfig, kDownloadLocation, kWorkingLocation), 0xBE130009u);
  EXPECT_TRUE(device->activations().empty());
}

TEST_F(OnlineCopyTest, TheConfigurationCopiesOnlyIntoWorkingMemory) {
  deviceHoldsObject();
  EXPECT_EQ(runCopy(kCopyConfig, 0x200, kWorkingLocation), 0xBE130009u);
  progress = testhost::make<testhost::CRecordingProgress>();
  ASSERT_EQ(progress->makeFreeThreaded(), S_OK);
  EXPECT_EQ(runCopy(kCopyConfig, kDownloadLocation, 0x800), 0xBE130009u);
  EXPECT_TRUE(device->activations().empty());
}

TEST_F(OnlineCopyTest, NoSelectedStepEndsAfterTheChecks) {
  EXPECT_EQ(runCopy(0, kDownloadLocation, kWorkingLocation), 0u);
  EXPECT_TRUE(device->activations().empty());
}

TEST_F(OnlineCopyTest, ARefusalOfTheDeviceFailsTheCopy) {
  constexpr WORD kReplyRefused = 5;
  deviceHoldsObject();
  device->setReplyCode(kReplyRefused);
  EXPECT_EQ(runCopy(kCopyConfig, kDownloadLocation, kWorkingLocation), 0xBE130030u);
  EXPECT_TRUE(device->activations().empty());
  EXPECT_FALSE(messageTexts().empty()) << "the device's error is reported";
}

}  // namespace
}  // namespace bo_test
