/*
 * Sends configuration data to the test device and uploads it again, comparing the result with what
 * went out. Most cases run a download through one of the add or set calls, then a get call with
 * the upload mode as its last choice of path: by file or online. The damage cases change the
 * stored file between the two steps, which works because the device keeps it under a path the test
 * can read and write. Failures are checked through the return value, the error traces and whatever
 * the output arguments still hold.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "config_fixture.h"

namespace {

using namespace config_fixture;

class ConfigUploadTest : public ConfigDownloadTest {
 protected:
  // A failed read is reported here but does not end the test; the caller gets whatever records
  // were read, so its own size check has to follow.
  std::vector<FsSecDataValue> uploadedValues(FsSecData& section) {
    std::vector<FsSecDataValue> records;
    LONG total = 0;
    EXPECT_EQ(section.readAll(records, total), 0);
    return records;
  }
  // Carries each kind of value in a double, which holds any 32-bit integer exactly: 0xBEEF arrives
  // as 48879. For types other than 8 and 9, v must lie in the range of LONG, since the cast is
  // undefined outside it.
  static FsSecDataValue value(DWORD type, LONG address, double v) {
    FsSecDataValue r;
    r.type = type;
    r.address = address;
    r.size = 1;
    if (type == 8) r.setFloat(static_cast<float>(v));
    else if (type == 9) r.setDouble(v);
    else r.setLong(static_cast<LONG>(v));
    return r;
  }
};

const DWORD kModes[] = {ConfigTOStream::kUploadFile, ConfigTOStream::kUploadOnline};

TEST_F(ConfigUploadTest, HeaderAndUnitsComeBackEqualInBothModes) {
  // The reals 1.5, -2.5, 0 and 1e10 have exact binary forms even in single precision (1e10 is
  // 9765625 times 1024), so the exact comparisons below are not upset by rounding.
  const YdbUnitInfoList units = {{7, 1.5, -2.5}, {9, 0.0, 1e10}};
  const YdbUnitPairMap pairs = {{1, 10}, {2, 20}};
  {
    ConfigTOStream stream(online());
    prepare(stream, YDB_CFG_HEADER);
    ASSERT_TRUE(stream.addHeader(0x01020304, 1));
    prepare(stream, YDB_UNITS);
    ASSERT_TRUE(stream.addUnitTabel(units, pairs));
  }
  for (const DWORD mode : kModes) {
    ConfigTOStream stream(online());
    stream.setObjLogAddr(CLogAddr(kFirst, kTo));
    LONG first = 0;
    LONG second = 0;
    ASSERT_TRUE(stream.getHeader(first, second, mode)) << mode;
    EXPECT_EQ(first, 0x01020304);
    EXPECT_EQ(second, 1);
    YdbUnitInfoList gotUnits;
    // Starts with a pair that was never sent, so the final comparison also shows that a successful
    // upload replaces the map instead of adding to it.
    YdbUnitPairMap gotPairs = {{99, 99}};
    ASSERT_TRUE(stream.getUnitTabel(gotUnits, gotPairs, mode)) << mode;
    ASSERT_EQ(gotUnits.size(), units.size());
    for (size_t i = 0; i < units.size(); ++i) {
      EXPECT_EQ(gotUnits[i].key, units[i].key);
      EXPECT_EQ(gotUnits[i].first, units[i].first);
      EXPECT_EQ(gotUnits[i].second, units[i].second);
    }
    EXPECT_EQ(gotPairs, pairs);
    // A finished upload leaves no container attached to the stream.
    EXPECT_EQ(stream.ydb(), nullptr);
  }
}

TEST_F(ConfigUploadTest, SystemVariableValuesComeBackEqual) {
  // The last value lies far outside the range of a float, so it survives only if type 9 keeps its
  // full eight bytes in both layouts.
  const std::vector<FsSecDataValue> values = {value(2, 0x00050002, -7), value(5, 0x00050010, 0xBEEF),
                                              value(8, 0x00050020, 0.5), value(9, 0x00050030, -1e300)};
  for (const DWORD mode : kModes) {
    // The online upload reads the typed layout, the file upload the plain one.
    SvsSection download(values);
    ConfigTOStream stream(online());
    prepare(stream, YDB_SYSVAR);
    // The download takes the same mode as the upload after it, so that the file is written in the
    // layout that upload will parse.
    ASSERT_TRUE(stream.addSVSDataSection(download.section, mode));
    // The file upload fills the object's own section (its records are the template).
    SvsSection target(mode == ConfigTOStream::kUploadFile ? values : std::vector<FsSecDataValue>{});
    // Cleared first, so a matching GUID can only have been filled in by the upload.
    QVX_VersionStamp stamp{};
    ASSERT_TRUE(stream.getSVSDataSection(target.section, mode, &stamp, nullptr)) << mode;
    EXPECT_EQ(stamp.guid, kStamp.guid);
    const auto got = uploadedValues(target.section);
    ASSERT_EQ(got.size(), values.size()) << mode;
    for (size_t i = 0; i < values.size(); ++i) EXPECT_TRUE(got[i].sameValue(values[i])) << mode << " " << i;
  }
}

// The device's values that the object's section cannot take fail the upload instead of
// leaving the object's old values behind as if uploaded.
TEST_F(ConfigUploadTest, ASectionThatRefusesTheValuesFailsTheUpload) {
  SvsSection download({value(2, 0x00050002, -7)});
  ConfigTOStream stream(online());
  prepare(stream, YDB_SYSVAR);
  ASSERT_TRUE(stream.addSVSDataSection(download.section, ConfigTOStream::kUploadOnline));
  CComPtr<IStream> bytes;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &bytes), S_OK);
  // Attached to an empty stream and switched to binary, this section reads nothing useful and
  // refuses the write. The upload therefore gets good data from the device and fails at its last
  // step.
  FsSecData readOnly;
  ASSERT_EQ(readOnly.attach(bytes, 0), 0);
  readOnly.setBinary(true);
  // Reading the traces also empties them, so this discarded call makes the comparison below see
  // the messages of this upload alone.
  tracesAt(TRACE_ERROR);
  EXPECT_FALSE(stream.getSVSDataSection(readOnly, ConfigTOStream::kUploadOnline, nullptr, nullptr));
  EXPECT_EQ(tracesAt(TRACE_ERROR), std::vector<std::string>{"write to SysVar section failed"});
}

TEST_F(ConfigUploadTest, ANonFiniteRealIsReportedWithItsVariable) {
  // Downloaded finite, then the device's value turns into an infinity (the last bytes of the file).
  struct Case {
    FsSecDataValue value;
    Bytes infinity;
    const char* text;
  } cases[] = {{value(8, 0x00050002, 1), {0x7F, 0x80, 0, 0}, "Not finite Floating Point Value (REAL) reported for P5[2]"},
               {value(9, 0x00060003, 1), {0xFF, 0xF0, 0, 0, 0, 0, 0, 0},
                "Not finite Floating Point Value (LREAL) reported for P6[3]"}};
  // The traced name comes from the address: the high word is the parameter number and the low word
  // the index, so 0x00050002 reads P5[2] and 0x00060003 reads P6[3].
  const std::string path = testhost::CHostDevice::objectFilePath(kTo, YDB_SYSVAR);
  for (const Case& c : cases) {
    for (const DWORD mode : kModes) {
      SvsSection download({c.value});
      ConfigTOStream stream(online());
      prepare(stream, YDB_SYSVAR);
      ASSERT_TRUE(stream.addSVSDataSection(download.section, mode));
      Bytes file;
      ASSERT_TRUE(device->readFile(path, file));
      // The section holds a single value, so its bytes end the file in either layout. They are
      // stored high byte first: 7F 80 00 00 is a float's plus infinity, and FF F0 followed by six
      // zero bytes is a double's minus infinity.
      std::copy(c.infinity.begin(), c.infinity.end(), file.end() - static_cast<std::ptrdiff_t>(c.infinity.size()));
      device->writeFile(path, file);
      tracesAt(TRACE_ERROR);
      SvsSection target(mode == ConfigTOStream::kUploadFile ? std::vector<FsSecDataValue>{c.value}
                                                            : std::vector<FsSecDataValue>{});
      EXPECT_FALSE(stream.getSVSDataSection(target.section, mode, nullptr, nullptr));
      EXPECT_EQ(tracesAt(TRACE_ERROR), std::vector<std::string>{c.text}) << mode;
      // The failure is left in lastReply as well as in the trace, with the file type as the
      // result, so a caller can learn which file was at fault.
      EXPECT_EQ(stream.lastReply().result, static_cast<DWORD>(YDB_SYSVAR));
      EXPECT_EQ(stream.lastReply().code, 5);
      EXPECT_EQ(stream.lastReply().detail, 0xFFFE);
    }
  }
}

TEST_F(ConfigUploadTest, TheActivationBitSetComesBackFromTheFile) {
  for (const bool on : {true, false}) {
    ConfigTOStream stream(online());
    prepare(stream, YDB_ACTIVATION);
    ASSERT_TRUE(stream.setMachineCfg(on));
    // Starts as the opposite of the value sent, so an upload that left it untouched would fail the
    // comparison.
    bool got = !on;
    stream.setObjLogAddr(CLogAddr(kFirst, kTo));
    ASSERT_TRUE(stream.getMachineCfg(got, ConfigTOStream::kUploadFile));
    EXPECT_EQ(got, on);
    // The activation file has no online upload, and the mode is refused as an invalid mask.
    EXPECT_FALSE(stream.getMachineCfg(got, ConfigTOStream::kUploadOnline));
    EXPECT_EQ(tracesAt(TRACE_ERROR), std::vector<std::string>{"invalid mask"});
  }
}

TEST_F(ConfigUploadTest, AFileTheDeviceLacksIsANoteAndFails) {
  ConfigTOStream stream(online());
  stream.setObjLogAddr(CLogAddr(kFirst, kTo));
  LONG first = 0;
  LONG second = 0;
  // The two modes treat a missing file differently: by file it is a failure with a note, while
  // online the call succeeds. A caller that uploads online cannot take true as proof that the
  // values were filled in.
  EXPECT_FALSE(stream.getHeader(first, second, ConfigTOStream::kUploadFile));
  EXPECT_EQ(tracesAt(TRACE_NOTE).back(), "file A:\\RT_DIR\\CFG\\TOCON\\TO0001A\\header.ydb does not exist");
  EXPECT_TRUE(stream.getHeader(first, second, ConfigTOStream::kUploadOnline)) << "reply 7 is tolerated";
  EXPECT_FALSE(stream.getHeader(first, second, 2));
  EXPECT_EQ(tracesAt(TRACE_ERROR), std::vector<std::string>{"invalid mask"});
}

// A damaged file: its bytes cut at every length, and its sections' lengths past the end.
TEST_F(ConfigUploadTest, DamagedFilesAreRefusedWithoutReadingPastTheirEnd) {
  {
    ConfigTOStream stream(online());
    prepare(stream, YDB_UNITS);
    ASSERT_TRUE(stream.addUnitTabel({{7, 1.5, -2.5}}, {{1, 10}}));
  }
  const std::string path = testhost::CHostDevice::objectFilePath(kTo, YDB_UNITS);
  Bytes whole;
  ASSERT_TRUE(device->readFile(path, whole));
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    device->writeFile(path, Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
    ConfigTOStream stream(online());
    stream.setObjLogAddr(CLogAddr(kFirst, kTo));
    YdbUnitInfoList units;
    YdbUnitPairMap pairs;
    // The result is left unchecked at each cut. What matters is that no length, zero included,
    // yields more than the one unit that was sent.
    stream.getUnitTabel(units, pairs, ConfigTOStream::kUploadFile);
    EXPECT_LE(units.size(), 1u);
  }
  // The pair count claims more pairs than the section holds.
  Bytes bad = whole;
  // The file ends with a four-byte count and one pair of eight bytes, so the byte 12 from the end
  // is the count's highest. The count goes from 1 to 0x7F000001, over two thousand million pairs.
  bad[bad.size() - 12] = 0x7F;
  device->writeFile(path, bad);
  ConfigTOStream stream(online());
  stream.setObjLogAddr(CLogAddr(kFirst, kTo));
  YdbUnitInfoList units;
  YdbUnitPairMap pairs;
  tracesAt(TRACE_ERROR);
  EXPECT_FALSE(stream.getUnitTabel(units, pairs, ConfigTOStream::kUploadFile));
  EXPECT_EQ(tracesAt(TRACE_ERROR), std::vector<std::string>{"error in unitInfolist"});
  // The header too short for its system header.
  device->writeFile(path, Bytes(whole.begin(), whole.begin() + 10));
  EXPECT_FALSE(stream.getUnitTabel(units, pairs, ConfigTOStream::kUploadFile));
  EXPECT_EQ(tracesAt(TRACE_ERROR), std::vector<std::string>{"Stream error reading sysheader"});
}

// A pair count that begins in its section and ends in the next one's header is no count the
// section holds: the pair after it would be read from the next section.
TEST_F(ConfigUploadTest, APairCountReadAcrossTheSectionsEndIsRefused) {
  {
    ConfigTOStream stream(online());
    prepare(stream, YDB_UNITS);
    ASSERT_TRUE(stream.addUnitTabel({}, {}));
  }
  const std::string path = testhost::CHostDevice::objectFilePath(kTo, YDB_UNITS);
  Bytes file;
  ASSERT_TRUE(device->readFile(path, file));
  // Keeps the first 44 bytes of the real file, so that the sections built below take the place of
  // the ones it had.
  file.resize(20 + 2 + 2 + 20);
  // The first section has one byte left for a count that needs four. Read on regardless, the count
  // would be 00 | 00 00 01 = 1, and the eight zero bytes after it would form the pair 0 to 0. The
  // two sections are shaped so that such a misreading would succeed, which is why only a check
  // against the section's end can refuse it.
  const Bytes sections = Be()
                             .section(0xCF00, kBlockHead + kCfgHead + 1)
                             .dataBlock(YDB_UNITS, 3, kCfgHead + 1)
                             .cfgBlock(2, 1)
                             .u8(0)  // with the next header's 00 00 01: a count of 1
                             .u16(0)
                             .u16(0x0100)
                             .u32(0)
                             .u8(0).u8(0).u8(0)
                             .b;
  file.insert(file.end(), sections.begin(), sections.end());
  device->writeFile(path, file);
  ConfigTOStream stream(online());
  stream.setObjLogAddr(CLogAddr(kFirst, kTo));
  YdbUnitInfoList units;
  // A count refused before any pair is read leaves the caller's map as it was, unlike a successful
  // upload, which replaces it.
  YdbUnitPairMap pairs = {{5, 50}};
  tracesAt(TRACE_ERROR);
  EXPECT_FALSE(stream.getUnitTabel(units, pairs, ConfigTOStream::kUploadFile));
  EXPECT_EQ(pairs, (YdbUnitPairMap{{5, 50}})) << "no pair made of the next section's bytes";
  EXPECT_EQ(tracesAt(TRACE_ERROR), std::vector<std::string>{"error in unitInfolist"});
}

TEST_F(ConfigUploadTest, ADuplicatePairKeyKeepsThePairsBeforeIt) {
  {
    ConfigTOStream stream(online());
    prepare(stream, YDB_UNITS);
    ASSERT_TRUE(stream.addUnitTabel({}, {{1, 10}, {2, 20}}));
  }
  const std::string path = testhost::CHostDevice::objectFilePath(kTo, YDB_UNITS);
  Bytes file;
  ASSERT_TRUE(device->readFile(path, file));
  // A pair is a four-byte key and a four-byte value, high byte first. In the last pair the key's
  // lowest byte is therefore fifth from the end, and the key 2 becomes a second 1.
  file[file.size() - 5] = 1;  // the second key becomes 1
  device->writeFile(path, file);
  ConfigTOStream stream(online());
  stream.setObjLogAddr(CLogAddr(kFirst, kTo));
  YdbUnitInfoList units;
  YdbUnitPairMap pairs;
  EXPECT_FALSE(stream.getUnitTabel(units, pairs, ConfigTOStream::kUploadFile));
  // Pairs are stored as they are read, so a failed upload can still leave part of the data in the
  // map; the return value decides whether it may be used.
  EXPECT_EQ(pairs, (YdbUnitPairMap{{1, 10}}));
  EXPECT_EQ(tracesAt(TRACE_ERROR), std::vector<std::string>{"error in unitInfolist"});
}

}  // namespace

namespace {

using namespace config_fixture;

TEST_F(ConfigUploadTest, TelegramsComeBackOnTheTemplatesTypesWithTheirIds) {
  FsSecBootTels telegrams;
  // The codes differ between the two telegrams, which lets the upload find the matching template
  // for each. The instance id has its top bit set, so it would come back changed if it were
  // widened as a signed number.
  FsBootTel* first = telegrams.addTel(0x0105, 0xA0B0C0D0);
  first->addVal(TEL_UCHAR)->setUChar(0xFE);
  first->addVal(TEL_USHORT)->setUShort(0x1234);
  first->addVal(TEL_STRING2)->setString2(String("x"));
  FsBootTel* second = telegrams.addTel(0x0200, 17);
  second->addVal(TEL_LONG)->setLong(-9);
  second->addVal(TEL_DOUBLE)->setDouble(0.25);
  ConfigTOStream stream(online());
  prepare(stream, YDB_CFGVAR_STRUCT);
  ASSERT_TRUE(stream.addConfig(telegrams));
  stream.setYDBType(YDB_CFGVAR_STRUCT);
  FsSecBootTels uploaded;
  // The second argument is the template: it supplies the value types, while the values and
  // instance ids come from the device.
  ASSERT_TRUE(stream.getConfigData(uploaded, telegrams));
  ASSERT_EQ(uploaded.telCount(), 2u);
  // true starts at the first entry and false moves on to the next, for telegrams and for their
  // values alike, so these reads depend on their order.
  FsBootTel* got = uploaded.getNextTel(true);
  EXPECT_EQ(got->getCode(), 0x0105);
  EXPECT_EQ(got->getInstanceId(), 0xA0B0C0D0u);
  BYTE b = 0;
  USHORT w = 0;
  String text;
  EXPECT_EQ(got->getNextVal(true)->getUChar(b), 0);
  EXPECT_EQ(b, 0xFE);
  EXPECT_EQ(got->getNextVal(false)->getUShort(w), 0);
  EXPECT_EQ(w, 0x1234);
  EXPECT_EQ(got->getNextVal(false)->getString2(text), 0);
  EXPECT_STREQ(text.chars(), "x");
  got = uploaded.getNextTel(false);
  EXPECT_EQ(got->getInstanceId(), 17u);
  LONG l = 0;
  double d = 0;
  EXPECT_EQ(got->getNextVal(true)->getLong(l), 0);
  EXPECT_EQ(l, -9);
  EXPECT_EQ(got->getNextVal(false)->getDouble(d), 0);
  EXPECT_EQ(d, 0.25);

  FsSecBootTels other;
  // This template knows code 0x0105 but not 0x0200, so the second telegram of the file has no
  // types to be read with.
  other.addTel(0x0105, 1);
  FsSecBootTels none;
  stream.setYDBType(YDB_CFGVAR_STRUCT);
  EXPECT_FALSE(stream.getConfigData(none, other)) << "a telegram code the template lacks";
  EXPECT_EQ(tracesAt(TRACE_ERROR), std::vector<std::string>{"wrong CS telegram typ"});
}

}  // namespace
