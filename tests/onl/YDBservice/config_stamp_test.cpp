/*
 * Checks how a ConfigTOStream reads an object's file back into its container, and how the headers
 * in that container become a version file on the device. The fetch tests give the stream a folder
 * as its medium, so the container can be compared byte by byte with files on disk. The stamp tests
 * send to the test device and read back what arrived. Address and container headers are set up
 * before the call under test; the last test of each group leaves part of that out and checks that
 * the call fails.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "config_fixture.h"
#include "platform/taskmem.h"

namespace {

using namespace config_fixture;

// Returns a copy, because getRawData hands over a buffer that the caller must release with
// CoTaskMemFree. Null, a failed call and a container without bytes give the same empty result, so
// a comparison means something only against bytes known not to be empty.
Bytes containerBytes(IJ6YDB* ydb) {
  DWORD length = 0;
  BYTE* raw = nullptr;
  if (ydb == nullptr || FAILED(ydb->getRawData(&length, &raw))) return {};
  Bytes out(raw, raw + length);
  CoTaskMemFree(raw);
  return out;
}

// A file that cannot be opened gives no bytes and no error, because the iterators of a failed
// stream are equal from the start.
Bytes bytesOnDisk(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

using ConfigFetchTest = ConfigDownloadTest;

TEST_F(ConfigFetchTest, FetchYdbReadsTheObjectsFileFromItsFolder) {
  ConfigTOStream stream(String(folder.string().c_str()), kMediumFiles);
  prepare(stream, YDB_CFG_HEADER);
  ASSERT_TRUE(stream.addHeader(7, 1));
  const std::filesystem::path objectFolder = folder / "RT_DIR/CFG/TOCON/TO0001A";
  const Bytes sent = bytesOnDisk(objectFolder / "header.ydb");
  // Without this check a missing file would compare equal to a container that could not be read,
  // as both come out empty.
  ASSERT_FALSE(sent.empty());

  ASSERT_TRUE(stream.setTOSysHeader(YDB_CFG_HEADER, kStamp, {}));
  ASSERT_EQ(stream.fetchYDB(false), 0u);
  EXPECT_EQ(containerBytes(stream.ydb()), sent);
  EXPECT_NE(stream.fetchYDB(true), 0u) << "the errors folder holds no header file";
}

TEST_F(ConfigFetchTest, FetchYdbNamesBothActivationSectionsActivateYdbInTheErrorsFolder) {
  ConfigTOStream stream(String(folder.string().c_str()), kMediumFiles);
  stream.setObjLogAddr(CLogAddr(kFirst, kTo));
  ASSERT_TRUE(stream.setTOSysHeader(YDB_ACTIVATE, kStamp, {}));
  // Sections 0x0400 and 0x0401: the download sends "actv1.ydb"; a file medium keeps the container.
  ASSERT_TRUE(stream.activateConfig(3, nullptr, nullptr));
  const std::filesystem::path objectFolder = folder / "RT_DIR/CFG/TOCON/TO0001A";
  EXPECT_TRUE(std::filesystem::exists(objectFolder / "actv1.ydb"));
  std::filesystem::create_directories(objectFolder / "ERRORS");
  const Bytes errors{0x01, 0x02, 0x03};
  // The unnamed ofstream closes at the end of this statement, so the three bytes are on disk
  // before fetchYDB looks for them.
  std::ofstream(objectFolder / "ERRORS/activate.ydb", std::ios::binary)
      .write(reinterpret_cast<const char*>(errors.data()), static_cast<std::streamsize>(errors.size()));
  // With true the file is looked up in ERRORS under activate.ydb, not under actv1.ydb, the name it
  // was sent with.
  ASSERT_EQ(stream.fetchYDB(true), 0u);
  EXPECT_EQ(containerBytes(stream.ydb()), errors);
}

TEST_F(ConfigFetchTest, WithoutAContainerFetchYdbFails) {
  ConfigTOStream stream(String(folder.string().c_str()), kMediumFiles);
  stream.setObjLogAddr(CLogAddr(kFirst, kTo));
  EXPECT_GE(stream.fetchYDB(false), 0x10000u);
}

// The configuration stamp: the current container's file (record header, system header) sent
// as the stand-alone version file of type 200.
class ConfigStampTest : public ConfigDownloadTest {
 protected:
  // Lays the container out in the order addConfigStamp reads it, record header before system
  // header. It has to be void because ASSERT_TRUE leaves the function without a value.
  void headed(ConfigTOStream& stream, const Ydb_SysHeader& header) {
    stream.setObjLogAddr(CLogAddr(kFirst, kTo));
    ASSERT_TRUE(stream.setTOSysHeader(YDB_CFGVAR, kStamp, {}));
    *stream.stream() << Ydb_RecordHeader{} << header;
  }
  static Ydb_SysHeader header() {
    Ydb_SysHeader out;
    toYdbVersionStamp(kStamp, out.stamp, false);
    for (const char* path : {"header.ydb", "CFG\\TOCON\\TO0001A\\units.ydb"}) {
      Ydb_SysHeaderEntry entry;
      entry.path = Gen_ExString(path);
      out.entries.push_back(entry);
    }
    return out;
  }
  const std::string path = testhost::CHostDevice::objectFilePath(kTo, YDB_CFGVAR);
};

TEST_F(ConfigStampTest, TheStampAndTheReferencedTypesReachTheVersionFile) {
  ConfigTOStream stream(online());
  headed(stream, header());
  ASSERT_TRUE(stream.addConfigStamp());
  Bytes file;
  ASSERT_TRUE(device->readFile(path, file));
  // The stamp starts at byte 24 and takes 20 bytes, and the count of references takes 2 more, so
  // the first 46 bytes can be indexed.
  ASSERT_GE(file.size(), 24u + 20 + 2);
  EXPECT_EQ(file[0], 0x70);
  EXPECT_EQ(file[4], YDB_CFGVAR) << "the record header names the type";
  Ydb_VersionStamp wire;
  toYdbVersionStamp(kStamp, wire, false);
  EXPECT_EQ(Bytes(file.begin() + 24, file.begin() + 40), Bytes(wire.guid, wire.guid + 16));
  // The names of the referenced files' types, found by the part after the last backslash.
  Bytes names{2, 0, 10, 0, 0, 0};
  for (char c : std::string("header.ydb")) names.push_back(static_cast<BYTE>(c));
  names.insert(names.end(), {9, 0, 0, 0});
  for (char c : std::string("units.ydb")) names.push_back(static_cast<BYTE>(c));
  // Counts and lengths stand low byte first here. The count, two lengths and two names make 2 + 4
  // + 10 + 4 + 9 = 29 bytes from offset 44.
  ASSERT_GE(file.size(), 44 + names.size());
  EXPECT_EQ(Bytes(file.begin() + 44, file.begin() + 44 + static_cast<std::ptrdiff_t>(names.size())), names);
}

// The values step's container: the system header as setSysHeader writes it, no record header.
TEST_F(ConfigStampTest, TheSystemHeaderOfANewValuesFileGivesTheStamp) {
  ConfigTOStream stream(online());
  stream.setObjLogAddr(CLogAddr(kFirst, kTo));
  ASSERT_TRUE(stream.setSysHeader(YDB_CFGVAR, kStamp, {{kStamp, YDB_CFGVAR_STRUCT}}));
  ASSERT_TRUE(stream.addConfigStamp());
  Bytes file;
  ASSERT_TRUE(device->readFile(path, file));
  Ydb_VersionStamp wire;
  toYdbVersionStamp(kStamp, wire, false);
  ASSERT_GE(file.size(), 40u);
  EXPECT_EQ(Bytes(file.begin() + 24, file.begin() + 40), Bytes(wire.guid, wire.guid + 16));
  EXPECT_EQ(Bytes(file.begin() + 44, file.begin() + 46), (Bytes{1, 0})) << "one referenced file";
}

TEST_F(ConfigStampTest, AContainerWithoutAWholeHeaderSendsNoStamp) {
  ConfigTOStream stream(online());
  stream.setObjLogAddr(CLogAddr(kFirst, kTo));
  ASSERT_TRUE(stream.setTOSysHeader(YDB_CFGVAR, kStamp, {}));
  *stream.stream() << Ydb_RecordHeader{};
  stream.stream()->writeBytes("\x11\x22\x33", 3);  // a stamp cut short
  // A stamp takes 20 bytes, so reading stops inside it and the call must fail before it sends a
  // file.
  EXPECT_FALSE(stream.addConfigStamp());
  Bytes file;
  EXPECT_FALSE(device->readFile(path, file)) << "no version file with a stamp that was never read";
}

}  // namespace
