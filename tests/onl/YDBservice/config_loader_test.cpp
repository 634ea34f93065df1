/*
 * Runs the configuration loader against the device double: creating, finding, listing, connecting
 * and destroying objects, and reading back the lists kept in the creation file. Changes are
 * collected in a container opened by setTOSysHeader and go out with endConfigTO, or at once from
 * destroyTO unless it is told to collect. Inquiries need no container, and the tests run them on a
 * separate loader after the change was sent. An inquiry's return value says whether it ran, while
 * an output flag or list says what was found, so the two are checked separately.
 */
#include "onl/YDBservice/config_loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "config_fixture.h"

namespace {

using namespace config_fixture;

// The same id is given to all objects made by identity, so two objects in one test differ only in
// their second number.
constexpr GUID kObjectId = platform::makeGuid("0A0B0C0D-0E0F-1011-1213-141516171819");
// Differs from kStamp in the GUID and both numbers, so a loader that reported the creation file's
// stamp instead of the record's would be noticed.
constexpr QVX_VersionStamp kSecond{platform::makeGuid("2A2B2C2D-2E2F-3031-3233-343536373839"), 2, 9};

class ConfigLoaderTest : public ConfigDownloadTest {
 protected:
  static ConfigLoaderIdentity identity(SHORT second, WORD endpoint = 0) {
    return ConfigLoaderIdentity{CLogAddr(kFirst, second), kObjectId, endpoint};
  }
  // The device creates the object through its creation file.
  void create(SHORT second = kTo) {
    // The order matters: the identity and the system header come before the record, and nothing is
    // sent until endConfigTO. The loader ends here, so later inquiries read what the device holds
    // and not what this loader remembers.
    ConfigLoader loader(online());
    ASSERT_TRUE(loader.setTOIdentity(identity(second)));
    ASSERT_TRUE(loader.setTOSysHeader(YDB_CREATION, kStamp, {}));
    // The first stamp is left empty and the second is kSecond, which is the one the inquiries
    // return as the object's second stamp.
    ASSERT_TRUE(loader.addCreateRecord(Ydb_VersionStamp{}, kSecond, identity(second), "Temp1"));
    ASSERT_TRUE(loader.endConfigTO());
  }
  bool exists(SHORT second) {
    ConfigLoader loader(online());
    ConfigLoaderObject found;
    bool held = false;
    // A failed inquiry is recorded as a test failure but still returns false, so a false result
    // means absence only when no failure was recorded.
    EXPECT_TRUE(loader.existTO(identity(second), found, held));
    return held;
  }
  // Connection records sent in one connection file.
  void connect(const std::vector<std::pair<ConfigLoaderIdentity, ConfigLoaderIdentity>>& pairs) {
    ConfigLoader loader(online());
    ASSERT_TRUE(loader.setTOSysHeader(YDB_CONNECT, kStamp, {}));
    bool typed = true;
    for (const auto& [a, b] : pairs) {
      // The records alternate between the two forms, starting with the typed one, so a file with
      // two or more pairs holds both and the reader must cope with the mix.
      ASSERT_TRUE(typed ? loader.addConnectRecord(a, b, 0x55) : loader.addConnectRecordNoType(a, b, 0x55));
      typed = !typed;
    }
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

  // Preset to true so that the check proves the loader clears the flag. The object asked for has
  // the same id as the one held, so the search must go by address.
  exists = true;
  ASSERT_TRUE(loader.existTO(identity(kTo + 1), found, exists)) << "another object: the query ran";
  EXPECT_FALSE(exists);

  std::vector<ConfigLoaderObject> objects;
  ASSERT_TRUE(loader.getTOList(objects));
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0].id, kObjectId);
}

// The device double's own set-up of an object (the device's download having created it) is
// read as the loader's creation record, beside an object the loader created.
TEST_F(ConfigLoaderTest, AnObjectTheDeviceHoldsByItsOwnSetUpIsFound) {
  // The neighbour is created first by the loader. The device's own set-up then has to add its
  // object beside that one, which the last check confirms.
  create(kTo + 1);
  device->holdObject(kFirst, kTo, kObjectId, kSecond, "Oven");
  ConfigLoader loader(online());
  ConfigLoaderObject found;
  bool held = false;
  ASSERT_TRUE(loader.existTO(identity(kTo), found, held));
  ASSERT_TRUE(held);
  EXPECT_EQ(found.addr.getFirst(), kFirst);
  EXPECT_EQ(found.id, kObjectId);
  EXPECT_EQ(found.second.guid, kSecond.guid);
  EXPECT_EQ(found.second.major, kSecond.major);
  EXPECT_EQ(found.second.minor, kSecond.minor);
  EXPECT_STREQ(found.name.chars(), "Oven");
  EXPECT_TRUE(exists(kTo + 1));
}

TEST_F(ConfigLoaderTest, ADeviceWithoutCreationDataAnswersReply7) {
  ConfigLoader loader(online());
  ConfigLoaderObject found;
  bool exists = true;
  // Reply 7 means there is no creation data at all. The call still succeeds because the question
  // was answered, with the flag cleared and the code left in the last reply.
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
  // Other codes make the call itself fail, and the flag is cleared here too, so a caller that
  // ignores the result does not see its old value.
  EXPECT_FALSE(loader.existTO(identity(kTo), found, exists));
  EXPECT_FALSE(exists);
  EXPECT_EQ(tracesAt(TRACE_ERROR), std::vector<std::string>{"inquire failed: replycode 4"});
}

TEST_F(ConfigLoaderTest, ACreationRecordCutShortIsNotReported) {
  create();
  Bytes file;
  // Creation data is filed under object number 0 and not in the folder of the object it creates.
  const std::string path = testhost::CHostDevice::objectFilePath(0, YDB_CREATION);
  ASSERT_TRUE(device->readFile(path, file));
  // "Temp1" takes the last 5 bytes, so the sixth from the end is its length. 0x7F claims 127
  // characters where 5 remain.
  file[file.size() - 6] = 0x7F;  // the name's length passes the end
  device->writeFile(path, file);
  ConfigLoader loader(online());
  std::vector<ConfigLoaderObject> objects;
  // The damaged record is left out of the list while the inquiry still succeeds, so an empty list
  // does not prove that the device has no creation data.
  EXPECT_TRUE(loader.getTOList(objects));
  EXPECT_TRUE(objects.empty());
}

TEST_F(ConfigLoaderTest, WithAFileTransportEveryInquiryReturnsAtOnce) {
  ConfigLoader loader(String(folder.string().c_str()), kMediumFiles);
  ConfigLoaderObject found;
  bool exists = true;
  // With a folder as the target there is no device to ask. The call succeeds and clears the flag,
  // which says nothing about an object on a device.
  EXPECT_TRUE(loader.existTO(identity(kTo), found, exists));
  EXPECT_FALSE(exists);
}

TEST_F(ConfigLoaderTest, DestroyToRemovesTheObjectAndRefusesOneTheDeviceLacks) {
  create(kTo);
  create(kTo + 1);
  ConfigLoader loader(online());
  ASSERT_TRUE(loader.setTOSysHeader(YDB_CREATION, kStamp, {}));
  // With false the destruction is sent at once and the container is released, which is why the
  // second attempt below needs a new system header.
  ASSERT_TRUE(loader.destroyTO(identity(kTo), false));
  EXPECT_EQ(loader.ydb(), nullptr);
  EXPECT_FALSE(exists(kTo));
  EXPECT_TRUE(exists(kTo + 1)) << "the other object stays";

  ASSERT_TRUE(loader.setTOSysHeader(YDB_CREATION, kStamp, {}));
  // Called only to discard the traces so far, so that the check after the refusal sees that one
  // message.
  tracesAt(TRACE_ERROR);
  EXPECT_FALSE(loader.destroyTO(identity(kTo), false));
  EXPECT_EQ(tracesAt(TRACE_ERROR), std::vector<std::string>{"destroy To failed: replycode 2"});
  EXPECT_EQ(loader.transport()->lastError(), static_cast<DWORD>(YDB_CREATION));
}

TEST_F(ConfigLoaderTest, ACollectedDestructionGoesWithTheNextSend) {
  create();
  ConfigLoader loader(online());
  ASSERT_TRUE(loader.setTOSysHeader(YDB_CREATION, kStamp, {}));
  // Taken after the container is opened, so any later increase would come from destroyTO. The
  // count is compared before exists makes its own inquiry.
  const size_t before = device->ydbRequestBytes().size();
  ASSERT_TRUE(loader.destroyTO(identity(kTo), true));
  EXPECT_EQ(device->ydbRequestBytes().size(), before) << "collect only: nothing sent";
  EXPECT_TRUE(exists(kTo));
  ASSERT_TRUE(loader.endConfigTO());
  EXPECT_FALSE(exists(kTo));
  Bytes header;
  EXPECT_FALSE(device->readFile(testhost::CHostDevice::objectFilePath(kTo, YDB_CFG_HEADER), header));
}

TEST_F(ConfigLoaderTest, AConnectionListedInBothDirectionsIsReportedOnce) {
  const ConfigLoaderIdentity a = identity(kTo, 2);
  const ConfigLoaderIdentity b = identity(kTo + 1, 5);
  const ConfigLoaderIdentity c = identity(kTo + 2, 1);
  // The second pair is the first one reversed and is dropped, so two of three records remain, in
  // the order they were sent. The pair that came first decides which end is reported as first.
  connect({{a, b}, {b, a}, {a, c}});
  ConfigLoader loader(online());
  std::vector<ConfigLoaderConnection> connections;
  tracesAt(TRACE_NOTE);
  ASSERT_TRUE(loader.getTOConnections(connections));
  ASSERT_EQ(connections.size(), 2u);
  EXPECT_EQ(connections[0].first.addr.getSecond(), kTo);
  EXPECT_EQ(connections[0].first.endpoint, 2);
  EXPECT_EQ(connections[0].first.id, kObjectId);
  EXPECT_EQ(connections[0].second.addr.getSecond(), kTo + 1);
  EXPECT_EQ(connections[0].second.endpoint, 5);
  EXPECT_EQ(connections[0].value, 0x55u);
  EXPECT_EQ(connections[1].second.addr.getSecond(), kTo + 2);
  // The traces are kept in a variable because a second read would find none. The text gives first
  // number, second number and endpoint, so 3.26.2 is object 0x1A with endpoint 2, and it must
  // occur once although the connection was listed twice.
  const auto notes = tracesAt(TRACE_NOTE);
  EXPECT_EQ(std::count(notes.begin(), notes.end(), "RT info of connected TOs: 3.26.2 - 3.27.5"), 1);

  bool found = false;
  ASSERT_TRUE(loader.existTOConnection(a, c, found));
  EXPECT_TRUE(found);
  EXPECT_EQ(tracesAt(TRACE_NOTE).back(), "getTOConnections found 26 to 28");
  // Dropping reversed pairs applies to the list. This query is directed: only a to c was sent, so
  // asking for c to a finds nothing.
  ASSERT_TRUE(loader.existTOConnection(c, a, found));
  EXPECT_FALSE(found) << "the first endpoint is the identity's";
}

TEST_F(ConfigLoaderTest, ConnectionInquiriesWithoutDataOrRefused) {
  ConfigLoader loader(online());
  std::vector<ConfigLoaderConnection> connections;
  ASSERT_TRUE(loader.getTOConnections(connections));
  EXPECT_TRUE(connections.empty());
  EXPECT_EQ(tracesAt(TRACE_NOTE).back(), "inquire replied 'not exist'");

  bool found = true;
  // The device gives the same answer to both queries, and both succeed without a result, but they
  // trace it differently: the list says 'not exist' and this query gives the reply code.
  ASSERT_TRUE(loader.existTOConnection(identity(kTo), identity(kTo + 1), found));
  EXPECT_FALSE(found);
  EXPECT_EQ(tracesAt(TRACE_NOTE).back(), "inquire failed: replycode 7");

  device->setReplyCode(testhost::CHostDevice::kReplyBadRequest);
  // The list must be tried first: it leaves the error word at 0 when it fails, whereas the query
  // after it sets the word, so the other order would hide the difference.
  EXPECT_FALSE(loader.getTOConnections(connections));
  EXPECT_EQ(tracesAt(TRACE_ERROR), std::vector<std::string>{"inquire failed: replycode 4"});
  EXPECT_EQ(loader.transport()->lastError(), 0u) << "the connection list leaves the error word";
  EXPECT_FALSE(loader.existTOConnection(identity(kTo), identity(kTo + 1), found));
  EXPECT_FALSE(found);
  EXPECT_EQ(tracesAt(TRACE_ERROR), std::vector<std::string>{"inquire failed: replycode 4"});
  EXPECT_EQ(loader.transport()->lastError(), 17u) << "the service the refusing device names";
}

TEST_F(ConfigLoaderTest, TheMachineListNamesEachObjectWithItsActivationBit) {
  create(kTo);
  create(kTo + 1);
  {
    ConfigTOStream stream(online());
    prepare(stream, YDB_ACTIVATION);
    // Only the first object gets an activation file. The second has none and is still expected in
    // the list, as not configured.
    ASSERT_TRUE(stream.setMachineCfg(true));
  }
  ConfigLoader loader(online());
  std::vector<ConfigLoaderMachine> machines;
  ASSERT_TRUE(loader.getMachineCfg(machines));
  ASSERT_EQ(machines.size(), 2u);
  EXPECT_EQ(machines[0].addr.getFirst(), kFirst);
  EXPECT_EQ(machines[0].addr.getSecond(), kTo);
  EXPECT_TRUE(machines[0].configured);
  EXPECT_EQ(machines[1].addr.getSecond(), kTo + 1);
  EXPECT_FALSE(machines[1].configured);

  // The reply is accepted but has the general section 0x0100 instead of a machine list. The loader
  // reports that as a function the device lacks and fails.
  device->answerNextWith(Be().replySection(0x0100, 10).replyHead(19, 0).b);
  tracesAt(TRACE_ERROR);
  EXPECT_FALSE(loader.getMachineCfg(machines));
  EXPECT_EQ(tracesAt(TRACE_ERROR), std::vector<std::string>{"getMachineCfg not implemented"});
  // A list whose count passes the reply.
  device->answerNextWith(Be().replySection(0xCD00, 18).replyHead(19, 0).u32(1000).u32(0).b);
  // The list still may hold machines from the earlier successful call. Clearing it makes the
  // emptiness check below speak for the damaged reply: a length of 18 holds the head, the count of
  // 1000 and a single 4-byte number.
  machines.clear();
  EXPECT_FALSE(loader.getMachineCfg(machines));
  EXPECT_TRUE(machines.empty());
  EXPECT_EQ(tracesAt(TRACE_ERROR), std::vector<std::string>{"stream error"});

  ConfigLoader files(String(folder.string().c_str()), kMediumFiles);
  EXPECT_TRUE(files.getMachineCfg(machines));
}

class ConfigLoaderFileTest : public ConfigLoaderTest {
 protected:
  // The entries differ in all their fields, and 0xFFFFFFFF checks that a full 32-bit value comes
  // back unchanged.
  const std::vector<ConfigLoaderDeviceInfo> infos{{1, 2, 3, 4}, {0xFFFFFFFF, 0, 7, 8}};
  const QVX_VersionStamp stamps[3]{kStamp, kSecond, QVX_VersionStamp{kObjectId, 1, 2}};
  // A creation file that carries a device info list and a version section.
  void send() {
    // The order of the three parts is the order in the file. The damage test below finds the info
    // count by measuring back from the end, so the version section must stay last and the info
    // list directly before it.
    ConfigLoader loader(online());
    ASSERT_TRUE(loader.setTOSysHeader(YDB_CREATION, kStamp, {}));
    ASSERT_TRUE(loader.addCreateRecord(Ydb_VersionStamp{}, kSecond, identity(kTo), "Temp1"));
    ASSERT_TRUE(loader.addDeviceInfoList(infos));
    ASSERT_TRUE(loader.addVersionSection(stamps[0], stamps[1], stamps[2]));
    ASSERT_TRUE(loader.endConfigTO());
  }
  bool readBack(std::vector<ConfigLoaderDeviceInfo>& list, QVX_VersionStamp (&got)[3], bool& found) {
    ConfigLoader loader(online());
    // The type selects which file is read back. No container is opened, since this loader sends no
    // change.
    loader.setYDBType(YDB_CREATION);
    const bool listed = loader.getRemoteData(list);
    // The stored result stands on the right of the && so that the versions are read even if the
    // list failed.
    return loader.getRemoteData(got[0], got[1], got[2], found) && listed;
  }
};

TEST_F(ConfigLoaderFileTest, TheDeviceInfoListAndVersionsComeBackFromTheFile) {
  send();
  std::vector<ConfigLoaderDeviceInfo> list;
  QVX_VersionStamp got[3]{};
  bool found = false;
  ASSERT_TRUE(readBack(list, got, found));
  EXPECT_EQ(list, infos);
  ASSERT_TRUE(found);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(got[i].guid, stamps[i].guid) << i;
    EXPECT_EQ(got[i].major, stamps[i].major) << i;
    EXPECT_EQ(got[i].minor, stamps[i].minor) << i;
  }
  EXPECT_TRUE(exists(kTo)) << "the creation record beside them still counts";
}

TEST_F(ConfigLoaderFileTest, ADamagedLoaderFileIsRefusedWithoutReadingPastItsEnd) {
  send();
  const std::string path = testhost::CHostDevice::objectFilePath(0, YDB_CREATION);
  Bytes whole;
  ASSERT_TRUE(device->readFile(path, whole));
  // Each possible length is tried, from an empty file up to one byte short. The result of readBack
  // is not checked, because a cut inside the version section leaves the info list whole. What must
  // hold is that the list is complete or empty, never partly filled.
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    device->writeFile(path, Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
    std::vector<ConfigLoaderDeviceInfo> list;
    QVX_VersionStamp got[3]{};
    bool found = false;
    readBack(list, got, found);
    EXPECT_TRUE(list.empty() || list == infos) << cut;
  }
  // The device info count claims more entries than the section holds.
  Bytes bad = whole;
  // Measured from the end: a version section of 8 + 3 * 20 bytes, two info entries of 16 and the
  // count's own 4, 104 in all. The next line confirms the place, the count being big-endian with
  // its 2 in the last byte.
  const size_t count = whole.size() - (8 + 60) - (2 * 16) - 4;
  ASSERT_EQ(bad[count + 3], 2);
  // The count becomes 0x10000002. Times 16 that is 0x100000020, which cut to 32 bits gives 32, the
  // real size of the two entries. A length check done in 32 bits would therefore let it pass.
  bad[count] = 0x10;
  device->writeFile(path, bad);
  ConfigLoader loader(online());
  loader.setYDBType(YDB_CREATION);
  std::vector<ConfigLoaderDeviceInfo> list;
  tracesAt(TRACE_ERROR);
  EXPECT_FALSE(loader.getRemoteData(list));
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(tracesAt(TRACE_ERROR), std::vector<std::string>{"Stream error reading ydbSectionHeader"});
}

TEST_F(ConfigLoaderTest, EmptyAndValueRequestsAreAnsweredOrRefused) {
  ConfigLoader loader(online());
  EXPECT_TRUE(loader.sendEmptyRequest());
  EXPECT_EQ(device->requests().back().detail, 128u);
  EXPECT_EQ(device->requests().back().job, 0u);
  // The value travels in the job field of the request, which is 0 for the empty request above.
  EXPECT_TRUE(loader.sendValueRequest(0xA5A5));
  EXPECT_EQ(device->requests().back().job, 0xA5A5u) << "the device reads the value with the request";
  // With a standing refusal both calls must return false, so true means the device answered and
  // accepted, not merely that the request was sent.
  device->setReplyCode(testhost::CHostDevice::kReplyBadRequest);
  EXPECT_FALSE(loader.sendEmptyRequest());
  EXPECT_FALSE(loader.sendValueRequest(1));
}

}  // namespace
