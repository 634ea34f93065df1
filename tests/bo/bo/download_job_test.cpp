// The download job against the device double: the steps in their order, the bracketing and
// final activations, the closing messages, the finish codes at the caller's callback and the
// copy of the download file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame_thread_fixture.h"

namespace bo_test {
namespace {

constexpr DWORD kAllSections = 0x1000005F;

class DownloadJobTest : public DeviceJobTest {
 protected:
  void SetUp() override {
    DeviceJobTest::SetUp();
    // The checks are the instance's own business; here they pass.
    inst->cfgCheck = [](IUnknown*) -> DWORD { return 0; };
    inst->sysVarCheck = []() -> DWORD { return 0; };
    // The fixture's alarms name values its type has no runtime codes for.
    inst->alarmStream = alarmsWithIds({});
  }
  // Runs the download job as the instance starts it.
  void download(DWORD flags, DWORD options = 0, DWORD typeOptions = kTypeOptions) {
    ASSERT_EQ(worker->download(callback(), kAccessor, flags, options, typeOptions, 0), 0u);
    finishJob();
  }
  // The YDB types of the files the device received, in order.
  std::vector<DWORD> filesSent() const {
    std::vector<DWORD> out;
    for (const testhost::DeviceRequest& r : device->requests())
      if (r.method == "sendSync" && r.detail != 17 && r.detail != 0) out.push_back(r.detail);
    return out;
  }
};

TEST_F(DownloadJobTest, AFirstDownloadSendsEverySectionInOrder) {
  download(kAllSections);
  EXPECT_EQ(progress->finishedResults(), std::vector<DWORD>{0}) << tracelog::text();
  EXPECT_EQ(filesSent(), (std::vector<DWORD>{155, 147, 148, 149, 151, 150, 152})) << tracelog::text();
  const auto shown = messageTexts();
  ASSERT_FALSE(shown.empty());
  EXPECT_NE(shown.back().find(u"Heater_1: the download to the device is complete"), std::u16string::npos);
}

}  // namespace
}  // namespace bo_test
