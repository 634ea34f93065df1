/*
 * Covers the path of a technology object's headers to a device and back. A stream first gets its
 * object number, then a header with a stamp and file references is built in its container, sent,
 * and read again by inquiry or upload. The emulated device stores files in the fixture's folder,
 * so tests compare raw file bytes as well as the stamps and references that were decoded. Further
 * tests follow reply codes into error reports, and check the lengths and counts that are filled in
 * when configuration blocks are closed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "onl/YDBservice/config_to_stream.h"
#include "platform/taskmem.h"
#include "recording_handler.h"
#include "testhost/device.h"
#include "ydb_fixture.h"

namespace {

using Bytes = std::vector<BYTE>;

// Appears as TO00021 in the device's folder names, which are thus hexadecimal.
constexpr WORD kObject = 0x21;
// The stamps differ in GUID and version, so a reference that picks up the wrong stamp is noticed.
constexpr QVX_VersionStamp kDefaults{platform::makeGuid("11223344-5566-7788-99AA-BBCCDDEEFF00"), 3, 4};
constexpr QVX_VersionStamp kHeader{platform::makeGuid("0A0B0C0D-0E0F-1011-1213-141516171819"), 1, 0};
constexpr QVX_VersionStamp kUnits{platform::makeGuid("2A2B2C2D-2E2F-3031-3233-343536373839"), 2, 0};
constexpr QVX_VersionStamp kValues{platform::makeGuid("4A4B4C4D-4E4F-5051-5253-545556575859"), 5, 6};

class YconfigxTest : public YdbFixture {
 protected:
  YconfigxTest() { device = newDevice(); }
  ~YconfigxTest() override { device.Release(); }
  // Each device made here works on the same folder, which is how a second one can find the files
  // of the first.
  CComPtr<testhost::CHostDevice> newDevice() {
    CComPtr<testhost::CHostDevice> made = testhost::make<testhost::CHostDevice>();
    made->init((folder / "device").string());
    return made;
  }
  IUnknown* online() const { return static_cast<IJ6Online*>(device.p); }

  CComPtr<testhost::CHostDevice> device;
};

TEST_F(YconfigxTest, ASystemHeaderWrittenForAnObjectIsReadBackFromTheDevicesStorage) {
  {
    // The inner block ends this stream, and with it its use of the device, before the device is
    // replaced below.
    ConfigTOStream stream(online());
    ASSERT_TRUE(stream.setObjLogAddr(CLogAddr(3, kObject)));
    const YdbFileRefList deps = {{kHeader, YDB_CFG_HEADER}, {kUnits, YDB_UNITS}, {kValues, YDB_CFGVAR}};
    ASSERT_TRUE(stream.setTOSysHeader(YDB_SYSVAR, kDefaults, deps));
    // The stamp follows the header in the same container, so it has to be written before SendSync
    // hands the container over.
    ASSERT_TRUE(stream.writeVersionStamp(kDefaults));
    EXPECT_EQ(stream.transport()->SendSync(stream.ydb()), 0u);
  }
  Bytes file;
  ASSERT_TRUE(device->readFile("A:\\RT_DIR\\CFG\\TOCON\\TO00021\\default.ydb", file));
  // Stamp with the GUID's first fields big-endian, three entries, the object number.
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 8), (Bytes{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}));
  // The stamp takes 20 bytes, 16 for the GUID and 2 for each counter. The count 3 follows, and
  // then the four-byte length 10 of the first name, "header.ydb".
  EXPECT_EQ(Bytes(file.begin() + 20, file.begin() + 26), (Bytes{0, 3, 0, 0, 0, 10}));
  const std::string text(file.begin(), file.end());
  EXPECT_NE(text.find("header.ydb"), std::string::npos);
  EXPECT_NE(text.find("CFG\\TOCON\\TO00021\\cfgval.ydb"), std::string::npos) << "type 200 below the runtime folder";

  // A new device on the same folder finds the file, as a real device keeps its storage.
  device.Release();
  // The old device is released first, as a plain assignment would create the new one while the old
  // one still held the folder.
  device = newDevice();
  ConfigTOStream stream(online());
  stream.setObjLogAddr(CLogAddr(3, kObject));
  QVX_VersionStamp stamp{};
  YdbFileRefList files;
  ASSERT_TRUE(stream.getTOSysHeader(YDB_SYSVAR, stamp, files));
  EXPECT_EQ(stamp.guid, kDefaults.guid);
  EXPECT_EQ(stamp.major, 3);
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0].type, YDB_CFG_HEADER);
  EXPECT_EQ(files[0].stamp.guid, kHeader.guid);
  EXPECT_EQ(files[1].type, YDB_UNITS);
  EXPECT_EQ(files[2].type, YDB_CFGVAR);
  EXPECT_EQ(files[2].stamp.minor, 6);
  // The new device has its own request record, so the writing above is not counted.
  ASSERT_EQ(device->requests().size(), 1u);
  EXPECT_EQ(device->requests()[0].detail, 17u) << "an inquiry";
}

TEST_F(YconfigxTest, AnInquiryForAFileTheDeviceLacksIsToleratedWithReplyCode7) {
  ConfigTOStream stream(online());
  stream.setObjLogAddr(CLogAddr(3, kObject));
  // The stamp starts with other values, so the empty GUID below shows that the inquiry clears it
  // when the file is missing.
  QVX_VersionStamp stamp{platform::makeGuid("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"), 1, 1};
  YdbFileRefList files;
  EXPECT_TRUE(stream.getTOSysHeader(YDB_ALMCFG, stamp, files));
  EXPECT_EQ(stamp.guid, GUID{});
  EXPECT_TRUE(files.empty());
  EXPECT_EQ(stream.lastReply().code, 7);

  // Any other reply code fails the inquiry and is reported.
  device->setReplyCode(5);
  EXPECT_FALSE(stream.getTOSysHeader(YDB_ALMCFG, stamp, files));
  RecordingHandler handler;
  EXPECT_EQ(stream.reportLastError(&handler, nullptr), 48u);
  // Without a detail code the short report: the inquiry's service and the reply code's error.
  EXPECT_EQ(handler.numbers, std::vector<DWORD>{4290});
  ASSERT_FALSE(handler.texts.empty());
  EXPECT_EQ(handler.texts.back(), "Inquiry of the runtime database|The object does not exist on the device|");
  // The error of the failed inquiry is still stored, but without a handler the result is 0, the
  // same as for no error.
  EXPECT_EQ(stream.reportLastError(nullptr, nullptr), 0u) << "no handler, nothing reported";
}

TEST_F(YconfigxTest, AnInquiryAnsweredForAnotherObjectFails) {
  // A file that names another object than the one it lies under.
  Bytes file(24, 0);
  file.back() = 0x22;
  device->writeFile(testhost::CHostDevice::objectFilePath(kObject, YDB_UNITS), file);
  ConfigTOStream stream(online());
  stream.setObjLogAddr(CLogAddr(3, kObject));
  QVX_VersionStamp stamp{};
  YdbFileRefList files;
  EXPECT_FALSE(stream.getTOSysHeader(YDB_UNITS, stamp, files));
}

TEST_F(YconfigxTest, TheValuesHeaderIsUploadedByItsDevicePath) {
  ConfigTOStream writer(online());
  writer.setObjLogAddr(CLogAddr(3, kObject));
  // The writer only builds the header here. Its bytes are copied out and placed on the device
  // directly, so the test does not depend on the sending path.
  ASSERT_TRUE(writer.setSysHeader(YDB_CFGVAR, kValues, {{kHeader, YDB_CFG_HEADER}}));
  DWORD length = 0;
  BYTE* raw = nullptr;
  ASSERT_EQ(writer.ydb()->getRawData(&length, &raw), S_OK);
  device->writeFile(testhost::CHostDevice::objectFilePath(kObject, YDB_CFGVAR), Bytes(raw, raw + length));
  // getRawData hands out task memory that the caller has to free; the bytes were copied into the
  // vector before.
  CoTaskMemFree(raw);

  ConfigTOStream stream(online());
  stream.setObjLogAddr(CLogAddr(3, kObject));
  QVX_VersionStamp stamp{};
  YdbFileRefList files;
  // The upload takes no file type of its own. This empty header sets the type, from which together
  // with the object number the path is made.
  ASSERT_TRUE(stream.setSysHeader(YDB_CFGVAR, QVX_VersionStamp{}, {}));
  ASSERT_TRUE(stream.uploadTOSysHeader(true, stamp, files));
  EXPECT_EQ(stamp.guid, kValues.guid);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].type, YDB_CFG_HEADER);

  // Only the object number changes; the header type set above still applies.
  stream.setObjLogAddr(CLogAddr(3, 0x22));
  EXPECT_FALSE(stream.uploadTOSysHeader(true, stamp, files)) << "no such file: the device's reply code";
}

// The values' stamp goes over as a stand-alone version file (record header, its own layout);
// the device answers its system header in the usual form, so the stamp reads back.
TEST_F(YconfigxTest, TheValuesVersionFileAnswersItsStampAsASystemHeader) {
  ConfigTOStream writer(online());
  writer.setObjLogAddr(CLogAddr(3, kObject));
  ASSERT_TRUE(writer.setSysHeader(YDB_CFGVAR, kValues, {}));
  String path;
  // The path depends on the object number and the header type, so both have to be set before this
  // call.
  ASSERT_TRUE(writer.getRTpath(path));
  ASSERT_EQ(writer.sendExtraVersionYDB(path, kValues, {YDB_CFG_HEADER, YDB_UNITS}, nullptr, YDB_CFGVAR), 0u);
  Bytes file;
  ASSERT_TRUE(device->readFile(testhost::CHostDevice::objectFilePath(kObject, YDB_CFGVAR), file));
  ASSERT_GE(file.size(), 2u);
  // This start distinguishes the version file from a usual header file, which begins with the GUID
  // of its stamp.
  ASSERT_EQ((file[0] << 8) | file[1], 0x7070) << "the file starts with its record header";

  ConfigTOStream stream(online());
  stream.setObjLogAddr(CLogAddr(3, kObject));
  QVX_VersionStamp stamp{};
  YdbFileRefList files;
  // Again sets the type for the upload; the empty stamp given here must be replaced by the one
  // read.
  ASSERT_TRUE(stream.setSysHeader(YDB_CFGVAR, QVX_VersionStamp{}, {}));
  ASSERT_TRUE(stream.uploadTOSysHeader(true, stamp, files));
  EXPECT_EQ(stamp, kValues);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].type, YDB_CFG_HEADER);
  EXPECT_EQ(files[1].type, YDB_UNITS);
}

TEST_F(YconfigxTest, TheCamTableHeaderEndsWithTheObjectNumber) {
  ConfigTOStream stream(online());
  stream.setObjLogAddr(CLogAddr(3, 0x0102));
  ASSERT_TRUE(stream.setTOSysHeader(18, kDefaults, {}));
  DWORD type = 0;
  WORD word = 0;
  // Starts at 9 so that the 0 expected below must come from getHeader.
  DWORD mode = 9;
  stream.ydb()->getHeader(&type, &word, &mode);
  EXPECT_EQ(type, 153u);
  EXPECT_EQ(mode, 0u);
  EXPECT_EQ(word, 1);
  DWORD length = 0;
  stream.ydb()->getLength(&length);
  // With no references that is 20 + 2 + 2 bytes.
  EXPECT_EQ(length, 24u) << "stamp, count and the object number";
}

TEST_F(YconfigxTest, TheCamTableGoesToTheObjectsFolderAndItsReplyIsEvaluated) {
  Kurvenscheiben2Stream cams(online());
  cams.setObjLogAddr(CLogAddr(3, kObject));
  ASSERT_TRUE(cams.setTOSysHeader(18, kDefaults, {}));
  cams.setCamMode(1);
  ASSERT_TRUE(cams.send2Cam());
  EXPECT_EQ(cams.ydb(), nullptr) << "the container is released";
  Bytes file;
  EXPECT_TRUE(device->readFile("A:\\RT_DIR\\CFG\\TOCON\\TO00021\\cam0001.ydb", file));

  device->setReplyCode(5);
  // The first send released the container, so the header has to be built again before another
  // send.
  ASSERT_TRUE(cams.setTOSysHeader(18, kDefaults, {}));
  EXPECT_FALSE(cams.send2Cam());
  EXPECT_EQ(cams.lastReply().code, 5);
  EXPECT_EQ(cams.transport()->lastError(), 5u);
}

TEST_F(YconfigxTest, AFileTransportAnswersHeaderQueriesWithoutData) {
  yconfigx files(String(folder.string().c_str()), 2);
  QVX_VersionStamp stamp{platform::makeGuid("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"), 1, 1};
  YdbFileRefList list;
  EXPECT_TRUE(files.getTOSysHeader(YDB_UNITS, stamp, list));
  EXPECT_TRUE(files.uploadTOSysHeader(true, stamp, list));
  // The call succeeds without an answer, and the caller's stamp is cleared rather than left as it
  // was.
  EXPECT_EQ(stamp.guid, GUID{});
  EXPECT_EQ(files.ydb(), nullptr) << "no container touched";
}

TEST_F(YconfigxTest, RepliesOfTechnologyObjectsAreReportedByTheirCode) {
  ConfigTOStream stream(online());
  // The return value tells whether the reply is a technology-object error: code 5 with a detail
  // code of 0 is one.
  EXPECT_TRUE(stream.setReply({0, 152, 5, 0}, 0, 0));
  EXPECT_FALSE(stream.setReply({0, 152, 5, 1}, 0, 0)) << "a detail code makes it no technology-object error";
  // The call before it replaced the stored reply, so the one to be reported is set again.
  stream.setReply({0, 152, 5, 0}, 0, 0);
  RecordingHandler handler;
  EXPECT_EQ(stream.reportLastError(&handler, nullptr), 48u);
  EXPECT_EQ(handler.numbers, std::vector<DWORD>{4209});
  // An empty reply replaces the error, and there is nothing left to report.
  stream.setReply({}, 0, 0);
  EXPECT_EQ(stream.reportLastError(&handler, nullptr), 0u);
}

TEST_F(YconfigxTest, BlocksPatchTheirLengthsAndCounts) {
  ConfigTOStream stream(online());
  ASSERT_TRUE(stream.initYDB(YDB_CFGVAR));
  // The blocks nest: a configuration block is opened and closed inside the data block. Lengths are
  // not known at the start, so the end calls fill them in, the inner one first.
  ASSERT_TRUE(stream.beginDataBlock(0, 3, 200));
  ASSERT_TRUE(stream.beginConfigBlock(5, 1, 0, 3, 0, 3, kObject, 0));
  *stream.stream() << static_cast<ULONG>(0xA1A2A3A4);
  ASSERT_TRUE(stream.endConfigBlock());
  ASSERT_TRUE(stream.endDataBlock());
  ASSERT_TRUE(stream.beginCamBlock(0.0, 1.0));
  // The count is the caller's number and is not derived from the content: 9 is written although
  // the block is empty.
  ASSERT_TRUE(stream.endCamBlock(9));
  DWORD length = 0;
  BYTE* raw = nullptr;
  stream.ydb()->getRawData(&length, &raw);
  const Bytes bytes(raw, raw + length);
  CoTaskMemFree(raw);
  // Data block: value, kind, length of the 21 bytes that follow.
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 10), (Bytes{0, 0, 0, 200, 0, 3, 0, 0, 0, 21}));
  // Configuration block: words, length 4, address pairs, flag.
  EXPECT_EQ(Bytes(bytes.begin() + 10, bytes.begin() + 27),
            (Bytes{0, 5, 0, 1, 0, 0, 0, 4, 0, 3, 0, 0, 0, 3, 0, kObject, 0}));
  // Cam block: its count patched with the caller's count.
  EXPECT_EQ(Bytes(bytes.begin() + 31 + 18, bytes.begin() + 31 + 22), (Bytes{0, 0, 0, 9}));
  // The cam block is not included in this count.
  EXPECT_EQ(stream.dataBlockCount(), 1u);
}

}  // namespace
