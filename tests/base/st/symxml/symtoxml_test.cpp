#include "base/st/symxml/symtoxml.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/fs/fs_beside.h"
#include "base/progress/progress_helper.h"
#include "base/st/symxml/co_xml_helper.h"
#include "platform/files_faults.h"
#include "../../../platform/scratch.h"
#include "retain_fixture.h"

namespace {

using retain_test::kAddress;

// A progress sink that runs a step of the test at the first report, while the export's file is
// being written.
class ProgressWithStep : public testhost::CRecordingProgress {
 public:
  STDMETHOD(processProgress)(SHORT nPercent, BSTR pMsg) override {
    if (step) std::exchange(step, nullptr)();
    return CRecordingProgress::processProgress(nPercent, pMsg);
  }
  std::function<void()> step;
};

class SymToXmlTest : public retain_test::RetainFixture {
 protected:
  DWORD exportNow() { return exportInto(folder); }
  DWORD exportInto(const std::filesystem::path& dir) {
    CSymTOXMLHelper helper;
    fill(helper);
    return helper.exportRetainData(String(dir.string().c_str()));
  }
  // Exports into `dir`; at the first progress report, while the export's own file is written,
  // `onOwnFile` runs with each entry made beside objdata.xml (kFsBesidePrefix), whose paths
  // come back in `seen`.
  DWORD exportWatched(const std::filesystem::path& dir,
                      const std::function<void(const std::filesystem::path&)>& onOwnFile,
                      std::vector<std::filesystem::path>& seen) {
    auto watching = testhost::make<ProgressWithStep>();
    watching->step = [&] {
      for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().filename().string().rfind(kFsBesidePrefix, 0) == 0) seen.push_back(entry.path());
      for (const auto& own : seen) onOwnFile(own);
    };
    progress = watching;
    return exportInto(dir);
  }
  DWORD importNow() {
    CSymTOXMLHelper helper;
    fill(helper);
    return helper.importRetainData(folderText());
  }
  // The file without its comment line (it holds the export time).
  std::string fileWithoutComment() const {
    std::string text = fileText();
    const size_t from = text.find("<!--");
    const size_t to = text.find("-->\r\r\n");
    if (from != std::string::npos && to != std::string::npos) text.erase(from, to + 6 - from);
    return text;
  }
};

TEST_F(SymToXmlTest, ExportWritesBlocksInUnsignedIdOrderAsSignedDecimalWithHexLines) {
  std::vector<BYTE> longBlock(31);
  for (size_t i = 0; i < longBlock.size(); ++i) longBlock[i] = static_cast<BYTE>(i);
  device->setRetainBlocks(kAddress, {{7, {0x0F, 0xA5}}, {1, longBlock}, {0x80000000u, {}}, {2, {0xFF}}});
  EXPECT_EQ(exportNow(), 0u);
  const std::string expected =
      "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\r\n"
      "<Object name=\"Tc_1\">\r\r\n"
      "  <Format id=\"1.0\"/>\r\r\n"
      "    <Data>\r\r\n"
      "      <DataBlock id=\"1\" len=\"31\">\r\r\n"
      "        000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D\r\r\n"
      "        1E\r\r\n"
      "      </DataBlock>\r\r\n"
      "      <DataBlock id=\"2\" len=\"1\">\r\r\n"
      "        FF\r\r\n"
      "      </DataBlock>\r\r\n"
      "      <DataBlock id=\"7\" len=\"2\">\r\r\n"
      "        0FA5\r\r\n"
      "      </DataBlock>\r\r\n"
      "      <DataBlock id=\"-2147483648\" len=\"0\">\r\r\n"
      "      </DataBlock>\r\r\n"
      "    </Data>\r\r\n"
      "</Object>\r\r\n";
  EXPECT_EQ(fileWithoutComment(), expected);
  EXPECT_EQ(fileText().find("<!-- object data exported on "), expected.find("<Object"));
  EXPECT_EQ(percents(), (std::vector<SHORT>{25, 50, 75, 100, 100}));
  EXPECT_EQ(progress->finishedResults(), std::vector<DWORD>{0});
  EXPECT_EQ(messageNumbers(), std::vector<DWORD>{CSymTOXMLHelper::kMsgExportFile});
}

TEST_F(SymToXmlTest, ExportWithoutBlocksHasEmptyDataAndGoesStraightTo100) {
  ident->failure = E_FAIL;  // the name cannot be read
  EXPECT_EQ(exportNow(), 0u);
  const std::string text = fileWithoutComment();
  EXPECT_NE(text.find("<Object name=\"???\">"), std::string::npos);
  EXPECT_NE(text.find("    <Data>\r\r\n    </Data>\r\r\n</Object>\r\r\n"), std::string::npos);
  EXPECT_EQ(percents(), std::vector<SHORT>{100});
}

TEST_F(SymToXmlTest, ExportFailuresAndTheirFinishedReports) {
  // A device that refuses: no file is left, not even one with an empty "Data".
  device->setReplyCode(testhost::CHostDevice::kReplyBadRequest);
  EXPECT_EQ(exportNow(), CRetainDataHelper::kSendFailed);
  EXPECT_FALSE(std::filesystem::exists(objdataPath()));
  EXPECT_EQ(progress->finishedResults(), std::vector<DWORD>{0xBE060030});
  // A folder that does not exist.
  CSymTOXMLHelper helper;
  fill(helper);
  EXPECT_EQ(helper.exportRetainData(String((folder / "absent").string().c_str())), CSymTOXMLHelper::kInternalError);
  EXPECT_EQ(progress->finishedResults().back(), 0xBE06FFFFu);
}

// The export fills a file of its own beside "objdata.xml", which replaces the old one only when
// complete: a failure keeps the previous export whole, a success keeps its permissions.
TEST_F(SymToXmlTest, AnExportReplacesThePreviousFileOnlyWhenComplete) {
  namespace fs = std::filesystem;
  const std::string previous = "<Object name=\"Tc_1\"><Data/></Object>";
  writeFile(previous);
  constexpr fs::perms kShared = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  fs::permissions(objdataPath(), kShared);
  device->setReplyCode(testhost::CHostDevice::kReplyBadRequest);
  EXPECT_EQ(exportNow(), CRetainDataHelper::kSendFailed);
  EXPECT_EQ(fileText(), previous);
  device->setReplyCode(0);
  device->setRetainBlocks(kAddress, {{1, {0xAB}}});
  EXPECT_EQ(exportNow(), 0u);
  EXPECT_NE(fileText().find("        AB\r\r\n"), std::string::npos);
  EXPECT_EQ(fs::status(objdataPath()).permissions(), kShared);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"objdata.xml"}) << "no file of the export is left behind";
}

// The file system reports a write error only at the sync or at the close of the export's file
// (a network share, a quota on delayed allocation, a share that writes back at the close and
// loses the data): the export fails with a write error, the
// previous export stays byte for byte, nothing is left beside it, and the next export, the fault
// gone, replaces it. The control has no fault.
TEST_F(SymToXmlTest, AnExportFailingAtSyncOrCloseKeepsThePreviousFile) {
  namespace fs = std::filesystem;
  struct Fault {
    const char* name;
    void (*arm)(int count, int err);
  };
  const std::array<Fault, 4> faults{{
      {"an error at the sync", PlatformFilesFailNextSyncs},
      {"an error at the close", PlatformFilesFailNextCloses},
      {"an error at the close, the data lost", PlatformFilesFailNextClosesLosingData},
      {"no fault (control)", nullptr},
  }};
  const std::string previous = "<Object name=\"Tc_1\"><Data/></Object>";
  device->setRetainBlocks(kAddress, {{1, {0xAB}}});
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.name);
    writeFile(previous);
    if (fault.arm != nullptr) fault.arm(1, EIO);
    const DWORD exported = exportNow();
    if (fault.arm != nullptr) fault.arm(0, 0);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
      if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"objdata.xml"}) << "no file of the export is left behind";
    if (fault.arm != nullptr) {
      EXPECT_EQ(exported, CSymTOXMLHelper::kWriteError);
      EXPECT_EQ(fileText(), previous) << "the previous export stays byte for byte";
      EXPECT_EQ(exportNow(), 0u) << "the next export, the fault gone";
    } else {
      EXPECT_EQ(exported, 0u);
    }
    EXPECT_NE(fileText().find("        AB\r\r\n"), std::string::npos);
  }
}

// Another user who may write to the export's folder puts something of the exporting user's
// under the name of the export's own file while it is written: a link to a private file, or
// the private file itself, renamed there. The private file keeps its content and permissions,
// the export fails, and objdata.xml stays as it was, or absent.
TEST_F(SymToXmlTest, ALinkOrFilePutAtTheExportsFileTouchesNothingItNames) {
  namespace fs = std::filesystem;
  constexpr fs::perms kPrivate = fs::perms::owner_read | fs::perms::owner_write;
  constexpr fs::perms kShared = kPrivate | fs::perms::group_read | fs::perms::others_read;
  enum class Put { link, renamed };
  struct Case {
    const char* name;
    Put put;
    bool previous;
  };
  const std::array<Case, 4> cases{{
      {"a link, over a previous export", Put::link, true},
      {"a link, no previous export", Put::link, false},
      {"the file itself renamed there, over a previous export", Put::renamed, true},
      {"the file itself renamed there, no previous export", Put::renamed, false},
  }};
  const std::string previous = "<Object name=\"Tc_1\"><Data/></Object>";
  device->setRetainBlocks(kAddress, {{1, {0xAB}}});
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const fs::path dir = folder / ("export" + std::to_string(i));
    const fs::path victim = folder / ("private" + std::to_string(i)) / "key";
    fs::create_directories(dir);
    fs::create_directories(victim.parent_path());
    std::ofstream(victim) << "secret";
    fs::permissions(victim, kPrivate, fs::perm_options::replace);
    const fs::path objdata = dir / "objdata.xml";
    if (c.previous) {
      std::ofstream(objdata) << previous;
      fs::permissions(objdata, kShared, fs::perm_options::replace);
    }
    std::vector<fs::path> seen;
    const DWORD result = exportWatched(
        dir,
        [&](const fs::path& own) {
          if (c.put == Put::renamed) return fs::rename(victim, own);
          fs::remove(own);
          fs::create_symlink(victim, own);
        },
        seen);
    EXPECT_EQ(result, CSymTOXMLHelper::kWriteError);
    ASSERT_EQ(seen.size(), 1u) << "the export writes a file of its own beside objdata.xml";
    const fs::path kept = c.put == Put::link ? victim : seen.front();
    EXPECT_EQ(fs::symlink_status(kept).permissions(), kPrivate);
    std::ifstream in(kept);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "secret");
    if (!c.previous) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(objdata)));
      continue;
    }
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(objdata)));
    std::ifstream old(objdata);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old), {}), previous);
    EXPECT_EQ(fs::status(objdata).permissions(), kShared);
  }
}

// The export's own file is its owner's alone while written, whatever objdata.xml allows; the
// new objdata.xml then has the permission bits of the file it replaces, set-id bits not passed
// on, or, with none before, the mode of any new file in the folder.
TEST_F(SymToXmlTest, TheExportsFileIsPrivateWhileWrittenThenTakesTheOldOrTheDefaultMode) {
  namespace fs = std::filesystem;
  constexpr fs::perms kPrivate = fs::perms::owner_read | fs::perms::owner_write;
  constexpr fs::perms kShared = kPrivate | fs::perms::group_read | fs::perms::others_read;
  std::ofstream(folder / "new") << "x";
  const fs::perms newFile = fs::status(folder / "new").permissions();
  struct Case {
    const char* name;
    std::optional<fs::perms> previous;
    fs::perms expected;
  };
  const std::array<Case, 3> cases{{
      {"no previous export", std::nullopt, newFile},
      {"a private previous export", kPrivate, kPrivate},
      {"a previous export with set-id bits", kShared | fs::perms::set_uid | fs::perms::set_gid, kShared},
  }};
  device->setRetainBlocks(kAddress, {{1, {0xAB}}});
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const fs::path dir = folder / ("export" + std::to_string(i));
    fs::create_directories(dir);
    const fs::path objdata = dir / "objdata.xml";
    if (c.previous) {
      std::ofstream(objdata) << "<Object name=\"Tc_1\"><Data/></Object>";
      fs::permissions(objdata, *c.previous, fs::perm_options::replace);
    }
    std::vector<fs::perms> whileWritten;
    std::vector<fs::path> seen;
    EXPECT_EQ(
        exportWatched(
            dir, [&](const fs::path& own) { whileWritten.push_back(fs::symlink_status(own).permissions()); }, seen),
        0u);
    EXPECT_EQ(whileWritten, std::vector<fs::perms>{kPrivate});
    std::ifstream in(objdata);
    EXPECT_NE(std::string(std::istreambuf_iterator<char>(in), {}).find("        AB\r\r\n"), std::string::npos);
    EXPECT_EQ(fs::symlink_status(objdata).permissions(), c.expected);
  }
}

// Another user who may write to the export's folder swaps a file of theirs, open to all, in at
// objdata.xml while the export writes its own file: with the user's umask 077 the new
// objdata.xml is the user's alone, never open to all as theirs was.
TEST_F(SymToXmlTest, TheExportNeverTakesTheModeOfAFileSwappedInByAnotherUser) {
  namespace fs = std::filesystem;
  constexpr fs::perms kPrivate = fs::perms::owner_read | fs::perms::owner_write;
  const scratch::Umask userUmask(077);
  device->setRetainBlocks(kAddress, {{1, {0xAB}}});
  const fs::path dir = folder / "export";
  fs::create_directories(dir);
  const fs::path objdata = dir / "objdata.xml";
  std::ofstream(objdata) << "<Object name=\"Tc_1\"><Data/></Object>";
  const fs::path theirs = folder / "theirs.xml";
  std::ofstream(theirs) << "theirs";
  if (!scratch::giveToAnotherUser(theirs.string(), scratch::kOpenToAll))
    GTEST_SKIP() << "giving a file to another user needs root";
  std::vector<fs::path> seen;
  EXPECT_EQ(exportWatched(
                dir, [&](const fs::path&) { fs::rename(theirs, objdata); }, seen),
            0u);
  ASSERT_EQ(seen.size(), 1u) << "the export writes a file of its own beside objdata.xml";
  std::ifstream in(objdata);
  EXPECT_NE(std::string(std::istreambuf_iterator<char>(in), {}).find("        AB\r\r\n"), std::string::npos);
  EXPECT_EQ(fs::symlink_status(objdata).permissions(), kPrivate);
  struct stat st {};
  ASSERT_EQ(::lstat(objdata.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, ::geteuid());
}

TEST_F(SymToXmlTest, ExportThenImportLeavesTheDeviceBlocksEqual) {
  const testhost::CHostDevice::RetainBlocks blocks{{4, std::vector<BYTE>(95, 0xC3)}, {9, {1, 2, 3}}, {11, {}}};
  device->setRetainBlocks(kAddress, blocks);
  ASSERT_EQ(exportNow(), 0u);
  device->setRetainBlocks(kAddress, {});
  progress = testhost::make<testhost::CRecordingProgress>();
  EXPECT_EQ(importNow(), 0u);
  EXPECT_EQ(device->retainBlocks(kAddress), blocks);
  EXPECT_EQ(messageNumbers(), std::vector<DWORD>{CSymTOXMLHelper::kMsgImportFile});
  EXPECT_EQ(progress->finishedResults(), std::vector<DWORD>{0});
  EXPECT_EQ(percents().back(), 100);
}

TEST_F(SymToXmlTest, TwoBlocksReportProgressPerPassAndAfterTheWrite) {
  writeFile("<Object name=\"Tc_1\"><Data><DataBlock id=\"1\" len=\"1\">0A</DataBlock>"
            "<DataBlock id=\"2\" len=\"1\">0B</DataBlock></Data></Object>");
  EXPECT_EQ(importNow(), 0u);
  EXPECT_EQ(percents(), (std::vector<SHORT>{100, 0, 50, 50, 100, 100, 100}));
}

// Files the import takes only in part or refuses; the device starts with block 99.
TEST_F(SymToXmlTest, DamagedOrForeignFilesAreRefusedWithTheirMessages) {
  struct Case {
    const char* name;
    const char* file;
    DWORD result;
    std::vector<DWORD> messages;  // after 6071
    testhost::CHostDevice::RetainBlocks device;
  };
  const testhost::CHostDevice::RetainBlocks untouched{{99, {9}}};
  const std::array<Case, 10> cases{{
      {"another object", "<Object name=\"Other\"><Data><DataBlock id=\"1\" len=\"1\">01</DataBlock></Data></Object>",
       CSymTOXMLHelper::kNameDiffers, {CSymTOXMLHelper::kMsgOtherObject}, untouched},
      {"no Object", "<Objekt name=\"Tc_1\"/>", CSymTOXMLHelper::kStructureError, {CSymTOXMLHelper::kMsgStructure},
       untouched},
      {"data in lower case", "<Object name=\"Tc_1\"><data/></Object>", CSymTOXMLHelper::kStructureError,
       {CSymTOXMLHelper::kMsgStructure}, untouched},
      {"not well-formed", "<Object name=\"Tc_1\"><Data></Object>", CSymTOXMLHelper::kInternalError,
       {CCoXMLHelper::kMsgParseError}, untouched},
      {"empty Data", "<Object name=\"Tc_1\"><Data/></Object>", 0, {CSymTOXMLHelper::kMsgNoBlocks}, untouched},
      {"id twice keeps the first",
       "<Object name=\"Tc_1\"><Data><DataBlock id=\"5\" len=\"1\">01</DataBlock>"
       "<DataBlock id=\"5\" len=\"1\">02</DataBlock></Data></Object>",
       CSymTOXMLHelper::kIdTwice, {}, {{5, {1}}, {99, {9}}}},
      {"missing len, the others written",
       "<Object name=\"Tc_1\"><Data><DataBlock id=\"5\">01</DataBlock>"
       "<DataBlock id=\"6\" len=\"1\">02</DataBlock></Data></Object>",
       CSymTOXMLHelper::kStructureError, {CSymTOXMLHelper::kMsgAttributeMissing}, {{6, {2}}, {99, {9}}}},
      {"DataBlock in capitals", "<Object name=\"Tc_1\"><Data><DATABLOCK id=\"5\" len=\"1\">01</DATABLOCK></Data></Object>",
       CSymTOXMLHelper::kStructureError, {CSymTOXMLHelper::kMsgStructure}, untouched},
      {"len beyond the text", "<Object name=\"Tc_1\"><Data><DataBlock id=\"5\" len=\"2000000000\">01</DataBlock></Data></Object>",
       CSymTOXMLHelper::kStructureError, {CSymTOXMLHelper::kMsgAttributeMissing}, untouched},
      {"name in other case, lower-case digits, comments, no Format",
       "<!-- c --><OBJECT/><Object name=\"tC_1\"><!-- c --><Data><!-- c --><DataBlock id=\"5\" len=\"2\">0fa5"
       "</DataBlock></Data></Object>",
       0, {}, {{5, {0x0F, 0xA5}}, {99, {9}}}},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    device->setRetainBlocks(kAddress, untouched);
    progress = testhost::make<testhost::CRecordingProgress>();
    writeFile(c.file);
    EXPECT_EQ(importNow(), c.result);
    std::vector<DWORD> expected{CSymTOXMLHelper::kMsgImportFile};
    expected.insert(expected.end(), c.messages.begin(), c.messages.end());
    EXPECT_EQ(messageNumbers(), expected);
    EXPECT_EQ(device->retainBlocks(kAddress), c.device);
    EXPECT_EQ(progress->finishedResults(),
              std::vector<DWORD>{CProcessFinishedCaller::widenResult(c.result, CSymTOXMLHelper::kImportComponent)});
  }
}

// A file past the cap is refused with message 6036 before it is parsed; nothing reaches the
// device.
TEST_F(SymToXmlTest, AnImportFileLargerThanTheCapIsRefused) {
  std::string text = "<Object name=\"Tc_1\"><Data><DataBlock id=\"1\" len=\"1\">01</DataBlock></Data></Object>";
  text.append(CCoXMLHelper::kMaxDocumentBytes - text.size() + 1, ' ');
  writeFile(text);
  const size_t before = device->ydbRequestBytes().size();
  EXPECT_EQ(importNow(), CCoXMLHelper::kLoadFailed);
  EXPECT_EQ(messageNumbers(), (std::vector<DWORD>{CSymTOXMLHelper::kMsgImportFile, CCoXMLHelper::kMsgParseError}));
  EXPECT_EQ(device->ydbRequestBytes().size(), before);
  text.resize(CCoXMLHelper::kMaxDocumentBytes);
  writeFile(text);
  progress = testhost::make<testhost::CRecordingProgress>();
  EXPECT_EQ(importNow(), 0u) << "a file of exactly the cap is read";
}

TEST_F(SymToXmlTest, ImportOfAMissingFileFailsWithTheLoadersCode) {
  const size_t before = device->ydbRequestBytes().size();
  EXPECT_EQ(importNow(), CCoXMLHelper::kLoadFailed);
  EXPECT_EQ(device->ydbRequestBytes().size(), before);
  EXPECT_EQ(progress->finishedResults(), std::vector<DWORD>{CCoXMLHelper::kLoadFailed});
}

TEST_F(SymToXmlTest, WithoutCallbackNeitherRunsNorReports) {
  CSymTOXMLHelper helper;
  EXPECT_EQ(helper.exportRetainData(folderText()), CSymTOXMLHelper::kInternalError);
  EXPECT_EQ(helper.importRetainData(folderText()), CSymTOXMLHelper::kInternalError);
  EXPECT_FALSE(std::filesystem::exists(objdataPath()));
}

TEST(SymToXmlHexTest, DecodingTakesPairsOfPositions) {
  struct Case {
    const char* name;
    DWORD length;
    const char* text;
    std::vector<BYTE> bytes;
  };
  const std::array<Case, 5> cases{{
      {"export's layout", 2, "\n\n        0FA5\n\n      ", {0x0F, 0xA5}},
      {"lower case", 1, "ab", {0xAB}},
      {"other character first keeps the low nibble", 1, "xF", {0x0F}},
      {"fewer digits leave zeros", 3, "01", {0x01, 0, 0}},
      {"more digits are dropped", 1, "0102", {0x01}},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CSymTOXMLHelper::hexToBytes(c.length, c.text), c.bytes);
  }
}

TEST(SymToXmlHexTest, LinesOfSixtyDigits) {
  std::list<String> lines;
  CSymTOXMLHelper::toHexLines(std::vector<BYTE>(30, 0xAB), lines);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines.front().length(), 60);
  lines.clear();
  CSymTOXMLHelper::toHexLines({}, lines);
  EXPECT_TRUE(lines.empty());
}

}  // namespace
