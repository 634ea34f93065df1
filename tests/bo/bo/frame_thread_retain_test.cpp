// The retain-data jobs started as the host starts them: the device double's blocks go into
// "objdata.xml" of a folder and back, a damaged or foreign file writes nothing, a declining
// caller and missing interfaces end with their codes.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "frame_thread_fixture.h"

namespace bo_test {
namespace {

using Blocks = testhost::CHostDevice::RetainBlocks;

class RetainJobTest : public DeviceJobTest {
 protected:
  void SetUp() override {
    DeviceJobTest::SetUp();
    std::filesystem::create_directories(folder());
  }
  std::filesystem::path folder() const { return dir.file("retain"); }
  String folderText() const { return String(folder().string().c_str()); }
  std::filesystem::path objdata() const { return folder() / "objdata.xml"; }
  // Runs one job to its end for a new caller: the codes the caller was finished with.
  std::vector<DWORD> run(DWORD (Worker::*start)(IMC_ProcessProgress*, const String&, DWORD, DWORD),
                         const String& where) {
    progress = testhost::make<testhost::CRecordingProgress>();
    EXPECT_EQ(progress->makeFreeThreaded(), S_OK);
    progress->setMsgMode(2, FALSE);
    EXPECT_EQ(((*worker).*start)(callback(), where, 0, 0), 0u);
    finishJob();
    return progress->finishedResults();
  }
  std::vector<DWORD> exportNow() { return run(&Worker::exportOnlineData, folderText()); }
  std::vector<DWORD> importNow() { return run(&Worker::importOnlineData, folderText()); }
  std::string fileText() const {
    std::ifstream in(objdata(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
};

TEST_F(RetainJobTest, ExportThenImportLeavesTheDeviceBlocksEqual) {
  const Blocks blocks{{3, std::vector<BYTE>(70, 0x5A)}, {8, {1, 2, 3}}, {12, {}}};
  device->setRetainBlocks(kLogAddrWord, blocks);
  ASSERT_EQ(exportNow(), std::vector<DWORD>{0});
  EXPECT_NE(fileText().find("<Object name=\"Heater_1\">"), std::string::npos) << fileText();
  device->setRetainBlocks(kLogAddrWord, {});
  ASSERT_EQ(importNow(), std::vector<DWORD>{0});
  EXPECT_EQ(device->retainBlocks(kLogAddrWord), blocks);
}

// The user reads the name of the file that is opened, with this file system's separator.
TEST_F(RetainJobTest, ExportAndImportMessagesNameTheFileAsItIsOpened) {
  device->setRetainBlocks(kLogAddrWord, {{4, {0x0A}}});
  const std::string file = objdata().string();
  const std::u16string shownFile(file.begin(), file.end());
  ASSERT_EQ(exportNow(), std::vector<DWORD>{0});
  expectOneMessage(u"Exporting the retain data to " + shownFile);
  ASSERT_EQ(importNow(), std::vector<DWORD>{0});
  expectOneMessage(u"Importing the retain data from " + shownFile);
}

// A file the import cannot take writes nothing to the device; the caller hears the import's
// finish and the message of the finding.
TEST_F(RetainJobTest, ADamagedOrForeignFileIsRefusedWithNothingWritten) {
  struct Case {
    const char* name;
    const char* file;
    DWORD finish;
    std::u16string message;
  };
  const std::array<Case, 3> cases{{
      {"not well-formed", "<Object name=\"Heater_1\"><Data></Object>", 0xBE0DFFFF, u"6036"},
      {"another object", "<Object name=\"Other\"><Data><DataBlock id=\"1\" len=\"1\">01</DataBlock></Data></Object>",
       0xBE0D0003, u"6120"},
      {"no Data", "<Object name=\"Heater_1\"><Daten/></Object>", 0xBE0D000B, u"6037"},
  }};
  const Blocks untouched{{99, {9}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    device->setRetainBlocks(kLogAddrWord, untouched);
    std::ofstream(objdata(), std::ios::binary) << c.file;
    EXPECT_EQ(importNow(), std::vector<DWORD>{c.finish});
    EXPECT_EQ(device->retainBlocks(kLogAddrWord), untouched);
    bool shown = false;
    for (const std::u16string& text : messageTexts()) shown = shown || text.find(c.message) != std::u16string::npos;
    EXPECT_TRUE(shown);
  }
}

// A caller that declines at once: neither the file nor the device is touched, and the job's
// entities end with 76.
TEST_F(RetainJobTest, ADecliningCallerGets76AndNothingIsTransferred) {
  device->setRetainBlocks(kLogAddrWord, {{5, {7}}});
  const auto declining = [this](DWORD (Worker::*start)(IMC_ProcessProgress*, const String&, DWORD, DWORD)) {
    progress = testhost::make<testhost::CRecordingProgress>();
    EXPECT_EQ(progress->makeFreeThreaded(), S_OK);
    progress->setCanContinue(FALSE);
    EXPECT_EQ(((*worker).*start)(callback(), folderText(), 0, 0), 0u);
    finishJob();
    return progress->finishedResults();
  };
  EXPECT_EQ(declining(&Worker::exportOnlineData), std::vector<DWORD>{0xBE13004C});
  EXPECT_FALSE(std::filesystem::exists(objdata()));
  std::ofstream(objdata(), std::ios::binary)
      << "<Object name=\"Heater_1\"><Data><DataBlock id=\"1\" len=\"1\">01</DataBlock></Data></Object>";
  EXPECT_EQ(declining(&Worker::importOnlineData), std::vector<DWORD>{0xBE13004C});
  EXPECT_EQ(device->retainBlocks(kLogAddrWord), (Blocks{{5, {7}}}));
}

// Failures before the job's entities exist reach the caller under the job's own component.
TEST_F(RetainJobTest, WithoutItsInterfacesTheJobEndsWithItsOwnComponent) {
  for (auto body : {&Worker::internalExportOnlineData, &Worker::internalImportOnlineData}) {
    progress = testhost::make<testhost::CRecordingProgress>();
    tracelog::clear();
    EXPECT_EQ(((*worker).*body)(callback()), CBOFrameThread::kFailure);
    EXPECT_EQ(progress->finishedResults(), std::vector<DWORD>{0xBE06FFFF});
    EXPECT_NE(tracelog::text().find("invalid pointer"), std::string::npos);
  }
}

// The helper's own failure: a folder that does not exist cannot take the file.
TEST_F(RetainJobTest, AnExportIntoAMissingFolderFailsWith0xBE06FFFF) {
  device->setRetainBlocks(kLogAddrWord, {{5, {7}}});
  EXPECT_EQ(run(&Worker::exportOnlineData, String((folder() / "absent").string().c_str())),
            std::vector<DWORD>{0xBE06FFFF});
}

}  // namespace
}  // namespace bo_test
