#include "onl/YDBservice/config_loader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config_fixture.h"

namespace {

using namespace config_fixture;

constexpr GUID kObjectId = platform::makeGuid("0A0B0C0D-0E0F-1011-1213-141516171819");
constexpr QVX_VersionStamp kSecond{platform::makeGuid("2A2B2C2D-2E2F-3031-3233-343536373839"), 2, 9};

class ConfigLoaderTest : public ConfigDownloadTest {
 protected:
  static ConfigLoaderIdentity identity(SHORT second) { return ConfigLoaderIdentity{CLogAddr(kFirst, second), kObjectId, 0}; }
  // The device creates the object through its creation file.
  void create() {
    ConfigLoader loader(online());
    ASSERT_TRUE(loader.setTOIdentity(identity(kTo)));
    ASSERT_TRUE(loader.setTOSysHeader(YDB_CREATION, kStamp, {}));
    ASSERT_TRUE(loader.addCreateRecord(Ydb_VersionStamp{}, kSecond, identity(kTo), "Temp1"));
    ASSERT_TRUE(loader.endConfigTO());
  }
};

TEST_F(ConfigLoaderTest, ExistToFindsAnObjectTheDeviceHolds) {
  create();
  ConfigLoader loader(online());
  ConfigLoaderObject found;
  bool exists = false;
  ASSERT_TRUE(loader.existTO(identity(kTo), found, exists));
  EXPECT_TRUE(exists);
  EXPECT_EQ(found.addr.getSecond(), kTo);
  EXPECT_EQ(found.id, kObjectId);
  EXPECT_EQ(found.second.guid, kSecond.guid);
  EXPECT_EQ(found.second.minor, 9);
  EXPECT_STREQ(found.name.chars(), "Temp1");

  exists = true;
  ASSERT_TRUE(loader.existTO(identity(kTo + 1), found, exists)) << "another object: the query ran";
  EXPECT_FALSE(exists);

  std::vector<ConfigLoaderObject> objects;
  ASSERT_TRUE(loader.getTOList(objects));
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0].id, kObjectId);
}

TEST_F(ConfigLoaderTest, ADeviceWithoutCreationDataAnswersReply7) {
  ConfigLoader loader(online());
  ConfigLoaderObject found;
  bool exists = true;
  ASSERT_TRUE(loader.existTO(identity(kTo), found, exists));
  EXPECT_FALSE(exists);
  EXPECT_EQ(loader.lastReply().code, testhost::CHostDevice::kReplyNotFound);
  EXPECT_EQ(tracesAt(TRACE_NOTE).back(), "inquire failed: replycode 7");
}

TEST_F(ConfigLoaderTest, AFailedInquiryFailsExistTo) {
  device->setReplyCode(testhost::CHostDevice::kReplyBadRequest);
  ConfigLoader loader(online());
  ConfigLoaderObject found;
  bool exists = true;
  EXPECT_FALSE(loader.existTO(identity(kTo), found, exists));
  EXPECT_FALSE(exists);
  EXPECT_EQ(tracesAt(TRACE_ERROR), std::vector<std::string>{"inquire failed: replycode 4"});
}

TEST_F(ConfigLoaderTest, ACreationRecordCutShortIsNotReported) {
  create();
  Bytes file;
  const std::string path = testhost::CHostDevice::objectFilePath(0, YDB_CREATION);
  ASSERT_TRUE(device->readFile(path, file));
  file[file.size() - 6] = 0x7F;  // the name's length passes the end
  device->writeFile(path, file);
  ConfigLoader loader(online());
  std::vector<ConfigLoaderObject> objects;
  EXPECT_TRUE(loader.getTOList(objects));
  EXPECT_TRUE(objects.empty());
}

TEST_F(ConfigLoaderTest, WithAFileTransportEveryInquiryReturnsAtOnce) {
  ConfigLoader loader(String(folder.string().c_str()), kMediumFiles);
  ConfigLoaderObject found;
  bool exists = true;
  EXPECT_TRUE(loader.existTO(identity(kTo), found, exists));
  EXPECT_FALSE(exists);
}

}  // namespace
