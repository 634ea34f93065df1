#include <gtest/gtest.h>

#include <string>

#include "onl/YDBservice/ydb_contents.h"
#include "platform/com_object.h"
#include "testhost/device.h"
#include "testhost/objects.h"

namespace {

std::string pathOf(BYTE type) {
  ConfigTOStream stream;
  stream.setYDBType(type);
  String path("unchanged");
  if (!stream.getabsRTpath(path)) return "<none>";
  return path.chars();
}

TEST(YDBContentsTest, TechnologyObjectFilesLiveInTheObjectsConfigurationFolder) {
  const struct {
    BYTE type;
    const char* path;
  } cases[] = {
      {147, "A:\\RT_DIR\\CFG\\TOCON\\TO%ToAddress%\\header.ydb"},
      {148, "A:\\RT_DIR\\CFG\\TOCON\\TO%ToAddress%\\units.ydb"},
      {149, "A:\\RT_DIR\\CFG\\TOCON\\TO%ToAddress%\\default.ydb"},
      {150, "A:\\RT_DIR\\CFG\\TOCON\\TO%ToAddress%\\alarm.ydb"},
      {151, "A:\\RT_DIR\\CFG\\TOCON\\TO%ToAddress%\\config.ydb"},
      {155, "A:\\RT_DIR\\CFG\\TOCON\\TO%ToAddress%\\machines.ydb"},
      {200, "A:\\RT_DIR\\CFG\\TOCON\\TO%ToAddress%\\cfgval.ydb"},
      {145, "A:\\RT_DIR\\CFG\\creation.ydb"},
      {152, "A:\\RT_DIR\\CFG\\activate.ydb"},
      {99, "A:"},  // a type without file keeps the medium root only
  };
  for (const auto& c : cases) EXPECT_EQ(pathOf(c.type), c.path) << static_cast<int>(c.type);
}

TEST(YDBContentsTest, SetTypeAnswersThePreviousOne) {
  YDB_Contents contents;
  EXPECT_EQ(contents.setYDBType(147), 0);
  EXPECT_EQ(contents.setYDBType(148), 147);
  EXPECT_EQ(contents.getYDBType(), 148);
  EXPECT_EQ(std::string(contents.getYDBFileName(201).chars()), "");
}

}  // namespace

// ---- the device side ----

namespace {

class YDBDeviceTest : public ::testing::Test {
 protected:
  YDBDeviceTest() {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    device = testhost::make<testhost::CHostDevice>();
    device->setSysHeader(0x21, YDB_CFGVAR_STRUCT, kStructure);
  }
  ~YDBDeviceTest() override {
    device.Release();
    CoUninitialize();
  }
  IUnknown* online() const { return static_cast<IJ6Online*>(device.p); }

  static constexpr QVX_VersionStamp kStructure{platform::makeGuid("1D2C3B4A-5968-4778-8695-A4B3C2D1E0F1"), 3, 9};
  CComPtr<testhost::CHostDevice> device;
};

TEST_F(YDBDeviceTest, SystemHeadersComeFromTheObjectsFilesOnTheDevice) {
  ConfigTOStream stream(online());
  QVX_VersionStamp stamp{};
  std::vector<String> files;
  // Without the object's address the device cannot be asked.
  EXPECT_FALSE(stream.getTOSysHeader(YDB_CFGVAR_STRUCT, stamp, files));
  EXPECT_TRUE(device->requests().empty());
  ASSERT_TRUE(stream.setObjLogAddr(CLogAddr(3, 0x21)));
  ASSERT_TRUE(stream.getTOSysHeader(YDB_CFGVAR_STRUCT, stamp, files));
  EXPECT_EQ(stamp.minor, 9);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_STREQ(files[0].chars(), "A:\\RT_DIR\\CFG\\TOCON\\TO%ToAddress%\\config.ydb");
  EXPECT_FALSE(stream.getTOSysHeader(YDB_CFGVAR, stamp, files));  // no such file on the device

  // An upload needs its preparation for the same type.
  EXPECT_FALSE(stream.uploadTOSysHeader(YDB_CFGVAR_STRUCT, stamp, files));
  ASSERT_TRUE(stream.setSysHeader(YDB_CFGVAR_STRUCT, stamp, files));
  EXPECT_EQ(stamp.major, 0);
  EXPECT_FALSE(stream.uploadTOSysHeader(YDB_CFGVAR, stamp, files));
  ASSERT_TRUE(stream.setSysHeader(YDB_CFGVAR_STRUCT, stamp, files));
  ASSERT_TRUE(stream.uploadTOSysHeader(YDB_CFGVAR_STRUCT, stamp, files));
  EXPECT_EQ(stamp.major, 3);
}

TEST_F(YDBDeviceTest, ConfigurationRequestsNeedTheDevice) {
  ConfigTOStream lookup;
  EXPECT_EQ(lookup.requestCfgData(J6_CFGDATA_ACTIVATE), yconfigx::kNotOnline);
  ConfigTOStream stream(online());
  stream.setObjLogAddr(CLogAddr(3, 0x21));
  device->setCfgDataResult(0x30);
  EXPECT_EQ(stream.requestCfgData(J6_CFGDATA_CLEAN), 0x30u);
  EXPECT_EQ(stream.requestCfgData(9), yconfigx::kFailed);  // the device refuses the call
}

}  // namespace
