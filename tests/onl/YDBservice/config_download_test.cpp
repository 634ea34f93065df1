/*
 * Compares the bytes that the configuration stream sends to a device double with expected
 * big-endian bytes, and checks how the stream takes the replies. A download test sets up a stream
 * with prepare, makes one add or set call that builds and sends the container, then reads the
 * stored file back through sectionsOf. Activations need an object the double knows, so most
 * activation tests download its header first. Scripted replies and reply codes stand for refusals.
 * Reading traces with tracesAt empties the record for all levels, so a later read shows only what
 * came after it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "config_fixture.h"

namespace {

using namespace config_fixture;

// Traces go to the fake trace library for this whole executable.
const fake::InstallAsProcessLoader g_configTraces;

TEST_F(ConfigDownloadTest, TheHeaderReachesTheObjectsHeaderFileByteForByte) {
  ConfigTOStream stream(online());
  prepare(stream, YDB_CFG_HEADER);
  ASSERT_TRUE(stream.addHeader(0x01020304, 1));
  EXPECT_EQ(stream.ydb(), nullptr) << "the sent container is released";
  // A section's length counts what follows its own 8 bytes: 10 for the block head, 17 for the
  // configuration head and 8 for the two numbers, 35 in all. The lengths further in leave out
  // their own heads in the same way: 25 in the data block, 8 in the configuration block.
  const Bytes expected = Be()
                             .section(0xC300, kBlockHead + kCfgHead + 8)
                             .dataBlock(YDB_CFG_HEADER, 3, kCfgHead + 8)
                             .cfgBlock(1, 8)
                             .u32(0x01020304)
                             .u32(1)
                             .b;
  EXPECT_EQ(sectionsOf(YDB_CFG_HEADER), expected);
  Bytes file;
  device->readFile("A:\\RT_DIR\\CFG\\TOCON\\TO0001A\\header.ydb", file);
  // The 44 bytes in front are the system header (a 20-byte stamp and 2 bytes for no entries), the
  // 2-byte object number and the 20-byte stamp from writeVersionStamp. With the section's 8 + 35
  // bytes the file has 87. The folder name takes the object number in hexadecimal, so 26 becomes
  // 1A.
  EXPECT_EQ(file.size(), 44 + expected.size()) << "object number 26 names folder TO0001A";
}

TEST_F(ConfigDownloadTest, TheUnitTablesGoToTheUnitsFileInThreeSections) {
  ConfigTOStream stream(online());
  prepare(stream, YDB_UNITS);
  // The pairs go in with 2 before 1 and are expected with 1 before 2: the stream orders them by
  // their first number before it writes them.
  ASSERT_TRUE(stream.addUnitTabel({{7, 1.5, -2.5}}, {{2, 20}, {1, 10}}));
  // 17 bytes of head, 4 for the number 7 and two doubles of 8 give 37. Section 0xC400 also ends
  // with an empty block of kind 3, so its length is 2 * 10 + 37 + 17 = 74. Section 0xC401 repeats
  // the unit block alone, with length 47.
  const DWORD unitBlock = kCfgHead + 4 + 16;
  // The unit block has no count before its entry, but the pairs in section 0xCF00 do. Both
  // contents come to 20 bytes: 4 + 8 + 8 for the unit, and 4 for the count plus two pairs of 8. An
  // extra entry would change the two lengths differently.
  const Bytes expected = Be()
                             .section(0xC400, 2 * kBlockHead + unitBlock + kCfgHead)
                             .dataBlock(YDB_UNITS, 3, unitBlock)
                             .cfgBlock(2, 20)
                             .u32(7)
                             .f64(1.5)
                             .f64(-2.5)
                             .dataBlock(YDB_UNITS, 3, kCfgHead)
                             .cfgBlock(3, 0)
                             .section(0xC401, kBlockHead + unitBlock)
                             .dataBlock(YDB_UNITS, 3, unitBlock)
                             .cfgBlock(2, 20)
                             .u32(7)
                             .f64(1.5)
                             .f64(-2.5)
                             .section(0xCF00, kBlockHead + kCfgHead + 20)
                             .dataBlock(YDB_UNITS, 3, kCfgHead + 20)
                             .cfgBlock(2, 20)
                             .u32(2)
                             .u32(1)
                             .u32(10)
                             .u32(2)
                             .u32(20)
                             .b;
  EXPECT_EQ(sectionsOf(YDB_UNITS), expected);
}

TEST_F(ConfigDownloadTest, TelegramValuesAreWrittenByTypeWithTheIdListAfterTheClosingBlock) {
  FsSecBootTels telegrams;
  FsBootTel* tel = telegrams.addTel(0x0105, 0xA0B0C0D0);
  tel->addVal(TEL_UCHAR)->setUChar(0xFE);
  tel->addVal(TEL_USHORT)->setUShort(0x1234);
  // Both string types are written as bare characters with no length and no terminator, so "abc"
  // takes 3 bytes and "x" takes 1. The sum in values below relies on that.
  tel->addVal(TEL_STRING)->setString(String("abc"));
  tel->addVal(TEL_STRING2)->setString2(String("x"));
  tel->addVal(TEL_DOUBLE)->setDouble(0.25);
  ConfigTOStream stream(online());
  prepare(stream, YDB_CFGVAR_STRUCT);
  ASSERT_TRUE(stream.addConfig(telegrams));
  const DWORD values = 1 + 2 + 3 + 1 + 8;
  // The 4 bytes are the telegram number and the 1 after it. With 15 value bytes the block has 17 +
  // 4 + 15 = 36, and the section 10 + 36 + 10 = 56, the last 10 being the head of the closing
  // block, which has no content.
  const DWORD block = kCfgHead + 4 + values;
  // The second argument of addTel does not appear in the telegram's own block. It goes to section
  // 0xC900 alone, behind a count of the telegrams.
  const Bytes expected = Be()
                             .section(0xC500, kBlockHead + block + kBlockHead)
                             .dataBlock(YDB_CFGVAR_STRUCT, 3, block)
                             .cfgBlock(5, 4 + values)
                             .u16(0x0105)
                             .u16(1)
                             .u8(0xFE)
                             .u16(0x1234)
                             .u8('a')
                             .u8('b')
                             .u8('c')
                             .u8('x')
                             .f64(0.25)
                             .dataBlock(0, 4, 0)
                             .section(0xC900, kBlockHead + 8)
                             .dataBlock(YDB_CFGVAR_STRUCT, 12, 8)
                             .u32(1)
                             .u32(0xA0B0C0D0)
                             .b;
  EXPECT_EQ(sectionsOf(YDB_CFGVAR_STRUCT), expected);
}

TEST_F(ConfigDownloadTest, AnEmptyTelegramSectionLeavesTheClosingBlockAndCountZero) {
  FsSecBootTels telegrams;
  ConfigTOStream stream(online());
  prepare(stream, YDB_CFGVAR_STRUCT);
  ASSERT_TRUE(stream.addConfig(telegrams));
  // Neither section is dropped when there are no telegrams. Section 0xC500 shrinks to the 10 bytes
  // of the closing block, and section 0xC900 to its block head and a 4-byte count of zero.
  const Bytes expected = Be()
                             .section(0xC500, kBlockHead)
                             .dataBlock(0, 4, 0)
                             .section(0xC900, kBlockHead + 4)
                             .dataBlock(YDB_CFGVAR_STRUCT, 12, 4)
                             .u32(0)
                             .b;
  EXPECT_EQ(sectionsOf(YDB_CFGVAR_STRUCT), expected);
}

TEST_F(ConfigDownloadTest, TheActivationBitSetHoldsOneBit) {
  // Both rounds write the same file on the same device, so the round with false also shows that a
  // new download replaces the file: appended data or a bit left at 1 would fail the comparison.
  for (const bool on : {true, false}) {
    ConfigTOStream stream(online());
    prepare(stream, YDB_ACTIVATION);
    ASSERT_TRUE(stream.setMachineCfg(on));
    const Bytes expected = Be()
                               .section(0x2100, kBlockHead + 12)
                               .dataBlock(YDB_ACTIVATION, 1, 12)
                               .u32(1)
                               .u32(1)
                               .u32(on ? 1 : 0)
                               .b;
    EXPECT_EQ(sectionsOf(YDB_ACTIVATION), expected) << on;
  }
}

TEST_F(ConfigDownloadTest, SvsArraysBecomeOneElementPerAddressInBothLayouts) {
  FsSecDataValue array;
  array.type = 5;
  array.address = 0x100;
  // The size counts elements, not bytes. Three elements of this 2-byte type starting at 0x100 lie
  // at 0x100, 0x102 and 0x104, and each gets the same value.
  array.size = 3;
  array.setULong(0xBEEF);
  for (const DWORD mode : {ConfigTOStream::kSvsPlain, ConfigTOStream::kSvsTyped}) {
    SvsSection svs({array});
    ConfigTOStream stream(online());
    prepare(stream, YDB_SYSVAR);
    ASSERT_TRUE(stream.addSVSDataSection(svs.section, mode));
    Be elements;
    for (DWORD address : {0x100u, 0x102u, 0x104u}) {
      // The typed layout differs only by the 2-byte type in front of each address, which makes an
      // element 8 bytes long instead of 6.
      if (mode == ConfigTOStream::kSvsTyped) elements.u16(5);
      elements.u32(address).u16(0xBEEF);
    }
    // The 4 bytes hold the element count, which stands once in front of the elements in both
    // layouts. Plain gives 4 + 3 * 6 = 22 and typed 4 + 3 * 8 = 28. The count is of elements, 3,
    // although the section held one record.
    const auto length = static_cast<DWORD>(4 + elements.b.size());
    Bytes expected = Be().section(0x8100, kBlockHead + length).dataBlock(YDB_SYSVAR, 1, length).u32(3).b;
    expected.insert(expected.end(), elements.b.begin(), elements.b.end());
    EXPECT_EQ(sectionsOf(YDB_SYSVAR), expected) << mode;
  }
}

TEST_F(ConfigDownloadTest, AnUnsupportedSvsTypeSendsNothing) {
  FsSecDataValue good;
  good.type = 2;
  good.address = 8;
  good.size = 1;
  good.setLong(-5);
  // A copy of the good record with only the type changed, so that address, size and value cannot
  // be the cause of the refusal.
  FsSecDataValue address = good;
  address.type = FS_DATA_ADDRESS;
  SvsSection svs({good, address});
  ConfigTOStream stream(online());
  prepare(stream, YDB_SYSVAR);
  // The good record comes first, yet it is not sent by itself: one unsupported record rejects the
  // whole section before anything reaches the device.
  EXPECT_FALSE(stream.addSVSDataSection(svs.section, ConfigTOStream::kSvsTyped));
  // The flag is set although the call failed, so it cannot be used to tell whether the section was
  // sent.
  EXPECT_TRUE(stream.svsFlag());
  EXPECT_EQ(tracesAt(TRACE_ERROR), std::vector<std::string>{"no valid data for download"});
  EXPECT_TRUE(device->ydbRequestBytes().empty());
}

// Record sizes come from the object's section: a damaged one must not make the download write
// a wrong count, wrap addresses or run for billions of elements.
TEST_F(ConfigDownloadTest, SvsRecordSizesTheDownloadCannotSendAreRefused) {
  // Each size breaks a different bound. With 2-byte elements, 0xFFFFFFF0 leaves room for 8 before
  // the address wraps to 0, far fewer than 100. In the last case the addresses still fit, ending
  // at 0xFFFFFFFC, but 0x7FFFFFFF elements of 6 bytes pass what a 32-bit section length can state.
  struct Case {
    const char* what;
    LONG address;
    LONG size;
  } cases[] = {{"negative size", 8, -1},
               {"addresses past 32 bits", static_cast<LONG>(0xFFFFFFF0), 100},
               {"more elements than a section holds", 0, 0x7FFFFFFF}};
  for (const Case& c : cases) {
    FsSecDataValue record;
    record.type = 5;
    record.address = c.address;
    record.size = c.size;
    record.setULong(1);
    SvsSection svs({record});
    // A new stream and section in each round keep a refused record from affecting the next. The
    // device is shared, so the single check after the loop covers the requests of all three
    // rounds.
    ConfigTOStream stream(online());
    prepare(stream, YDB_SYSVAR);
    EXPECT_FALSE(stream.addSVSDataSection(svs.section, ConfigTOStream::kSvsPlain)) << c.what;
    EXPECT_EQ(tracesAt(TRACE_ERROR), std::vector<std::string>{"no valid data for download"}) << c.what;
  }
  EXPECT_TRUE(device->ydbRequestBytes().empty());
}

TEST_F(ConfigDownloadTest, EveryStepWithoutAContainerFailsWithoutSending) {
  ConfigTOStream stream(online());
  // Only the address is set. The container comes from setTOSysHeader, which is not called here, so
  // an address alone is not enough for any of the steps below.
  stream.setObjLogAddr(CLogAddr(kFirst, kTo));
  FsSecBootTels telegrams;
  SvsSection svs({});
  EXPECT_FALSE(stream.addHeader(1, 1));
  EXPECT_FALSE(stream.setMachineCfg(true));
  EXPECT_FALSE(stream.addUnitTabel({}, {}));
  EXPECT_FALSE(stream.addSVSDataSection(svs.section, 0));
  EXPECT_FALSE(stream.addConfig(telegrams));
  EXPECT_FALSE(stream.activateConfig(ConfigTOStream::kActivate, nullptr, nullptr));
  // Six calls leave six equal traces. The missing container is reported even where the arguments
  // are empty or null, so those are not what the calls fail on. The traces are collected once at
  // the end because reading them clears them.
  EXPECT_EQ(tracesAt(TRACE_ERROR), std::vector<std::string>(6, "no valid ydb for download"));
  EXPECT_TRUE(device->ydbRequestBytes().empty());
}

TEST_F(ConfigDownloadTest, ARefusedDownloadLeavesItsServiceInTheTransportsErrorWord) {
  // The scripted reply is an accepted-looking section whose head carries the refusal: 10 bytes
  // with the service in the first 4 and the code in the third field. It replaces the device's own
  // answer for one request.
  device->answerNextWith(Be().replySection(0x0100, 10).replyHead(YDB_UNITS, testhost::CHostDevice::kReplyCannotPlace).b);
  ConfigTOStream stream(online());
  prepare(stream, YDB_UNITS);
  EXPECT_FALSE(stream.addUnitTabel({}, {}));
  EXPECT_EQ(stream.lastReply().code, testhost::CHostDevice::kReplyCannotPlace);
  // The code and the service are kept in different places: the stream's last reply has the code,
  // while the transport's error word has the number of the refused service.
  EXPECT_EQ(stream.transport()->lastError(), static_cast<DWORD>(YDB_UNITS));
}

// ---- activation and configuration data ----

class ConfigActivationTest : public ConfigDownloadTest {
 protected:
  // The object's header on the device, so that it knows the object.
  void downloadHeader() {
    // The stream lives only for this call. The object stays known because the device keeps the
    // file, so later activations can use streams of their own.
    ConfigTOStream stream(online());
    prepare(stream, YDB_CFG_HEADER);
    ASSERT_TRUE(stream.addHeader(7, 1));
  }
  // Sends one activation phase on a fresh stream and returns its result. No writeVersionStamp call
  // is made: the stamp reaches the request through the system header alone.
  bool activate(DWORD phase, const QVX_VersionStamp& stamp = kStamp) {
    ConfigTOStream stream(online());
    stream.setObjLogAddr(CLogAddr(kFirst, kTo));
    // The fatal ASSERT macros return without a value and so compile only in void functions. Here a
    // failure is recorded and the call goes on.
    EXPECT_TRUE(stream.setTOSysHeader(YDB_ACTIVATE, stamp, {}));
    const bool ok = stream.activateConfig(phase, nullptr, nullptr);
    // Both values are copied out because the stream and its transport end with this function, and
    // the tests look at them afterwards.
    lastError = stream.transport()->lastError();
    lastReply = stream.lastReply();
    return ok;
  }
  // A reply section 0x0100 holding the given bytes after an accepted activation head.
  static Bytes activationReply(const Bytes& after) {
    Be reply;
    // The length must cover the 10-byte head and the bytes behind it, so two further heads of 10
    // give 30. Code 0 in the first head means the activation itself was accepted, and the outcome
    // then depends on the bytes after it.
    reply.replySection(0x0100, static_cast<DWORD>(10 + after.size())).replyHead(YDB_ACTIVATE, 0);
    reply.b.insert(reply.b.end(), after.begin(), after.end());
    return reply.b;
  }

  DWORD lastError = 0;
  Ydb_ReplyHeader lastReply;
};

TEST_F(ConfigActivationTest, StartBeginAndActivationOfADownloadedObject) {
  downloadHeader();
  EXPECT_TRUE(activate(ConfigTOStream::kActivateStart));
  EXPECT_TRUE(activate(ConfigTOStream::kActivateBegin));
  EXPECT_TRUE(activate(ConfigTOStream::kActivate));
  using A = testhost::DeviceActivation;
  // Start goes out as section 0x0300, while begin and the final activation both use 0x0100. The
  // device's list therefore cannot tell those two apart; they differ in how the stream reads the
  // reply.
  EXPECT_EQ(device->activations(),
            (std::vector<A>{{kTo, 0x0300, YDB_ACTIVATE}, {kTo, 0x0100, YDB_ACTIVATE}, {kTo, 0x0100, YDB_ACTIVATE}}));
  // One header download and three activations. The count is asserted because the next check
  // indexes the list. Its offset of 22 skips a 20-byte stamp and the 2 bytes for no entries;
  // unlike a download file, an activation has no object number before its section.
  const auto requests = device->ydbRequestBytes();
  ASSERT_EQ(requests.size(), 4u);
  // After the system header (stamp, no entries): the section with the object number.
  EXPECT_EQ(Bytes(requests[1].begin() + 22, requests[1].end()), Be().section(0x0300, 2).u16(kTo).b);
}

// A download file and the activation file begin with their stamp, a new GUID for each start
// and final activation: whatever its first bytes, the device answers the file as what its
// service says, also when they are those of its debug sections (read, write, limits).
TEST_F(ConfigActivationTest, TheStampsFirstBytesNeverMakeAFileAnotherRequest) {
  // The last two values begin with 0x0300 and 0x0100, the section ids that activations themselves
  // send, so a device that took the first two bytes for a section id would misread the stamp.
  constexpr DWORD kFirstFields[] = {0xC1010000u, 0xC201ABCDu, 0xC6010001u, 0x0300FFFFu, 0x01000000u};
  using A = testhost::DeviceActivation;
  std::vector<A> expected;
  for (const DWORD first : kFirstFields) {
    QVX_VersionStamp stamp = kStamp;
    // Data1 is the first field of a GUID and is written big-endian, so these 4 bytes open both the
    // header file and the activation request.
    stamp.guid.Data1 = first;
    ConfigTOStream header(online());
    header.setObjLogAddr(CLogAddr(kFirst, kTo));
    ASSERT_TRUE(header.setTOSysHeader(YDB_CFG_HEADER, stamp, {}));
    EXPECT_TRUE(header.addHeader(7, 1)) << std::hex << first;
    // The device keeps the file as sent: it begins with this stamp.
    Bytes kept;
    EXPECT_TRUE(device->readFile(testhost::CHostDevice::objectFilePath(kTo, YDB_CFG_HEADER), kept));
    // The length is limited with min because a failed read is only recorded above. An empty file
    // then gives a mismatch here instead of a read past its end.
    EXPECT_EQ(Bytes(kept.begin(), kept.begin() + std::min<size_t>(kept.size(), 4)), Be().u32(first).b) << std::hex << first;
    for (const DWORD phase : {ConfigTOStream::kActivateStart, ConfigTOStream::kActivateBegin, ConfigTOStream::kActivate})
      EXPECT_TRUE(activate(phase, stamp)) << std::hex << first << " phase " << phase;
    // The device's list grows over all rounds, so the expected list does too: three activations
    // for each of five stamps, 15 at the end.
    expected.insert(expected.end(), {{kTo, 0x0300, YDB_ACTIVATE}, {kTo, 0x0100, YDB_ACTIVATE}, {kTo, 0x0100, YDB_ACTIVATE}});
  }
  EXPECT_EQ(device->activations(), expected);
}

TEST_F(ConfigActivationTest, AnObjectTheDeviceLacksIsRefusedWithTheActivationsReplyType) {
  // No header was downloaded, so the device does not know the object. The refusal keeps the code
  // in the reply and the activation's own type in both the result and the transport's error word.
  EXPECT_FALSE(activate(ConfigTOStream::kActivate));
  EXPECT_EQ(lastReply.code, testhost::CHostDevice::kReplyNoSuchFile);
  EXPECT_EQ(lastReply.result, static_cast<DWORD>(YDB_ACTIVATE));
  EXPECT_EQ(lastError, static_cast<DWORD>(YDB_ACTIVATE));
  EXPECT_TRUE(device->activations().empty());
}

// The device refuses an activation of an object it holds, for every request or for the next
// one: the activation fails with the device's code and the activation's type kept, and the
// device activates nothing.
TEST_F(ConfigActivationTest, AnActivationTheDeviceRefusesFailsAndActivatesNothing) {
  struct Case {
    const char* name;
    DWORD phase;
    bool nextOnly;
  };
  constexpr std::array<Case, 6> kCases{{
      {"start, every request", ConfigTOStream::kActivateStart, false},
      {"start, the next request", ConfigTOStream::kActivateStart, true},
      {"begin, every request", ConfigTOStream::kActivateBegin, false},
      {"begin, the next request", ConfigTOStream::kActivateBegin, true},
      {"final, every request", ConfigTOStream::kActivate, false},
      {"final, the next request", ConfigTOStream::kActivate, true},
  }};
  constexpr WORD kRefused = 0x0B;
  // One download serves all six cases, since a refused activation does not remove the object from
  // the device.
  downloadHeader();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    if (c.nextOnly) {
      device->refuseNext({kRefused});
    } else {
      device->setReplyCode(kRefused);
    }
    EXPECT_FALSE(activate(c.phase));
    // A code set with setReplyCode stays in force for later requests. Without this reset the cases
    // that refuse just the next request would fail for the wrong reason.
    device->setReplyCode(0);
    EXPECT_EQ(lastReply.code, kRefused);
    EXPECT_EQ(lastReply.result, static_cast<DWORD>(YDB_ACTIVATE));
    EXPECT_EQ(lastError, static_cast<DWORD>(YDB_ACTIVATE));
  }
  EXPECT_TRUE(device->activations().empty());
}

TEST_F(ConfigActivationTest, APhase0ReplyOfARefusedServiceNamesTheService) {
  // After the final activation the rest of the reply is read as more 10-byte heads, one for each
  // service. The first one here is accepted and the second refused with 5, so the error word names
  // that service and not the activation.
  device->answerNextWith(activationReply(Be().replyHead(YDB_CFG_HEADER, 0).replyHead(YDB_ALMCFG, 5).b));
  EXPECT_FALSE(activate(ConfigTOStream::kActivate));
  EXPECT_EQ(tracesAt(TRACE_ERROR), std::vector<std::string>{"alarmConfig failed: replycode 5"});
  EXPECT_EQ(lastError, static_cast<DWORD>(YDB_ALMCFG));
}

TEST_F(ConfigActivationTest, ReplyListElementsAreTracedButFailOnlyWithAWarningCode) {
  // Service 147, kind 0, one element {code 3, parameter 4, index 5}.
  device->answerNextWith(activationReply(Be().u32(YDB_CFG_HEADER).u16(0).u32(1).u16(3).u16(4).u16(5).b));
  // After begin, the rest is read as lists instead: service, kind, count, then elements of three
  // 2-byte numbers. The element is traced as an error and its code kept in the last reply, yet the
  // activation succeeds, so an error trace alone does not mean failure.
  EXPECT_TRUE(activate(ConfigTOStream::kActivateBegin));
  EXPECT_EQ(tracesAt(TRACE_ERROR), std::vector<std::string>{"addHeader failed: replycode 3, parameter 4, index 5"});
  EXPECT_EQ(lastReply.code, 3);
  EXPECT_EQ(lastReply.detail, 0xFFFF);
}

TEST_F(ConfigActivationTest, AReplyListCutShortFailsTheActivation) {
  // The count promises 1000 elements of 6 bytes, but only 2 bytes follow. The activation fails
  // although its own head was accepted.
  device->answerNextWith(activationReply(Be().u32(YDB_CFG_HEADER).u16(0).u32(1000).u16(3).b));
  EXPECT_FALSE(activate(ConfigTOStream::kActivateBegin));
}

TEST_F(ConfigActivationTest, ConfigDataForEachMaskOfAKnownObject) {
  downloadHeader();
  ConfigTOStream stream(online());
  stream.setObjLogAddr(CLogAddr(kFirst, kTo));
  // ConfigData needs just the object address: no system header is set, and the same stream can
  // send three times in a row.
  EXPECT_TRUE(stream.ConfigData(ConfigTOStream::CFGDATA_TORAM));
  EXPECT_TRUE(stream.ConfigData(ConfigTOStream::CFGDATA_ACTIVATE));
  EXPECT_TRUE(stream.ConfigData(ConfigTOStream::CFGDATA_CLEAN));
  using A = testhost::DeviceActivation;
  EXPECT_EQ(device->activations(), (std::vector<A>{{kTo, 0xCA00, 19}, {kTo, 0xCB00, 19}, {kTo, 0xCC00, 19}}));
  const auto requests = device->ydbRequestBytes();
  ASSERT_EQ(requests.size(), 4u);
  // Request 0 is the header download, so index 2 is the second ConfigData call. It starts directly
  // with its section, without a stamp, and its length 12 is the 10-byte block head plus the 2-byte
  // object number.
  EXPECT_EQ(requests[2], Be().section(0xCB00, 12).dataBlock(19, 14, 2).u16(kTo).b);
  EXPECT_TRUE(tracesAt(TRACE_ERROR).empty());
}

TEST_F(ConfigActivationTest, ConfigDataToleratesReply7AndRefusesUnknownMasksAndOtherCodes) {
  ConfigTOStream stream(online());
  stream.setObjLogAddr(CLogAddr(kFirst, kTo));
  // Reply 7 counts as success and is traced as a note. A caller that must know whether the object
  // was there has to look at lastReply, as the next check does.
  EXPECT_TRUE(stream.ConfigData(ConfigTOStream::CFGDATA_ACTIVATE)) << "reply 7: the device lacks the object";
  EXPECT_EQ(stream.lastReply().code, testhost::CHostDevice::kReplyNotFound);
  EXPECT_EQ(tracesAt(TRACE_NOTE).back(), "inquire failed: replycode 7");
  EXPECT_FALSE(stream.ConfigData(3));
  EXPECT_EQ(tracesAt(TRACE_ERROR), std::vector<std::string>{"Unknown cfgMask"});
  // Code 4 shows that the tolerance is for reply 7 alone. The error word then holds 19, the number
  // that ConfigData requests carry in their block.
  device->setReplyCode(testhost::CHostDevice::kReplyBadRequest);
  EXPECT_FALSE(stream.ConfigData(ConfigTOStream::CFGDATA_CLEAN));
  EXPECT_EQ(tracesAt(TRACE_ERROR), std::vector<std::string>{"inquire failed: replycode 4"});
  EXPECT_EQ(stream.transport()->lastError(), 19u);
}

TEST_F(ConfigActivationTest, WithAFileTransportConfigDataSendsNothing) {
  // A stream opened on a folder has no device to answer. The true result means there was nothing
  // to do, not that a device accepted the request.
  ConfigTOStream stream(String(folder.string().c_str()), kMediumFiles);
  EXPECT_TRUE(stream.ConfigData(ConfigTOStream::CFGDATA_ACTIVATE));
}

}  // namespace
