/*
 * Checks that setting a type hands back the type it replaces (147 after 148 is set, 0 the first
 * time), and that configuration requests are refused until the stream is built on an online
 * device.
 */
#include <gtest/gtest.h>

#include "onl/YDBservice/config_to_stream.h"
#include "testhost/device.h"
#include "testhost/objects.h"

namespace {

TEST(YDBContentsTest, SetTypeAnswersThePreviousOne) {
  YDB_Contents contents;
  EXPECT_EQ(contents.setYDBType(147), 0);
  EXPECT_EQ(contents.setYDBType(148), 147);
  EXPECT_EQ(contents.getYDBType(), 148);
  EXPECT_EQ(std::string(contents.getYDBFileName(201).chars()), "");
}

TEST(YDBContentsTest, ConfigurationRequestsNeedTheDevice) {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  {
    // The inner block lets go of the device pointer and both streams before CoUninitialize closes
    // the apartment.
    CComPtr<testhost::CHostDevice> device = testhost::make<testhost::CHostDevice>();
    ConfigTOStream lookup;
    EXPECT_EQ(lookup.requestCfgData(J6_CFGDATA_ACTIVATE), yconfigx::kNotOnline);
    ConfigTOStream stream(static_cast<IJ6Online*>(device.p));
    EXPECT_TRUE(stream.isOnline());
    stream.setObjLogAddr(CLogAddr(3, 0x21));
    // The planted 0x30 must come back unchanged as the result of the request.
    device->setCfgDataResult(0x30);
    EXPECT_EQ(stream.requestCfgData(J6_CFGDATA_CLEAN), 0x30u);
    EXPECT_EQ(stream.requestCfgData(9), yconfigx::kFailed);  // the device refuses the call
  }
  CoUninitialize();
}

}  // namespace
