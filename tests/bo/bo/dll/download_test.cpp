// The download as a host starts it on the loaded component: the host hands its object accessor
// as the cookie of the global interface table, and the object's files reach the device double.
// Without an accessor the configuration check refuses (0xBE13002A: the check has no way to open
// the device it compares the addresses with) and the configuration does not go over.
#include <gtest/gtest.h>

#include "online_object.h"

namespace download_test {

using online_object::kObjectNumber;

constexpr DWORD kCheckRefused = 0xBE13002A;
constexpr BYTE kHeaderFile = 147;
constexpr BYTE kStructureFile = 151;

class Download : public online_object::OnlineObject {
 protected:
  bool deviceHolds(BYTE ydbType) const {
    std::vector<BYTE> bytes;
    return device->readFile(testhost::CHostDevice::objectFilePath(kObjectNumber, ydbType), bytes);
  }
};

TEST_P(Download, WithTheHostsAccessorTheObjectGoesToTheDevice) {
  const online_object::JobEnd end = download(accessorWord());
  EXPECT_EQ(end.results, std::vector<DWORD>{0}) << end.messages;
  EXPECT_TRUE(deviceHolds(kHeaderFile));
  EXPECT_TRUE(deviceHolds(kStructureFile));
}

TEST_P(Download, WithoutAnAccessorTheConfigurationCheckRefusesAndTheConfigurationStays) {
  const online_object::JobEnd end = download(0);
  ASSERT_FALSE(end.results.empty());
  EXPECT_EQ(end.results.front(), kCheckRefused) << end.messages;
  EXPECT_NE(end.messages.find("The configuration check cannot run"), std::string::npos) << end.messages;
  EXPECT_FALSE(deviceHolds(kStructureFile));
}

INSTANTIATE_TEST_SUITE_P(Versions, Download, ::testing::ValuesIn(loaded_component::kComponentVersions),
                         loaded_component::versionName);

}  // namespace download_test
