// The connection map of an instance and its section "connections": the bytes of both
// encodings, the round trip, and the loads that must be refused with the container unchanged.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/fs/fs_mem.h"
#include "bo/cn/con_containers.h"

namespace {

// One GUID as a value and in its text form. The binary test compares its 16 raw bytes, the text
// sections use the braces form, so the two must be changed together.
constexpr GUID kStampGuid{0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
const char kStampText[] = "{01234567-89AB-CDEF-0123-456789ABCDEF}";

// A type with connectors 1 and 2.
class InstContSection : public ::testing::Test {
 protected:
  // Adds 2 before 1, while the expected sections list connector 1 first, so the byte comparisons
  // also check the ascending order.
  void SetUp() override {
    for (USHORT id : {USHORT{2}, USHORT{1}}) {
      CBoConProps p;
      p.name = "c";
      p.interfaceId = id;
      table.addConnector(p);
    }
    cont.setConTypeCont(&table);
  }

  // Returns the whole section whatever the position was, and leaves the position behind the last
  // byte.
  static std::string bytesOf(FsSecCl& s) {
    std::string bytes(s.getSize(), '\0');
    s.seek(0, 0);
    if (!bytes.empty()) s.readBytes(bytes.data(), static_cast<DWORD>(bytes.size()));
    return bytes;
  }
  // Uses EXPECT because the fatal ASSERT macros of gtest compile only in functions that return
  // void.
  static std::string saved(const CBoConInstCont& c, bool binary) {
    FsSecClMem s;
    s.setBinary(binary);
    EXPECT_EQ(c.saveConnections(&s), 0u);
    return bytesOf(s);
  }
  // Puts the bytes into a fresh section and rewinds it, so that loading starts at the first byte.
  // The load's code goes back to the test, as many tests expect a failure.
  static DWORD load(CBoConInstCont& c, const std::string& bytes, bool binary, DWORD flags = 0) {
    FsSecClMem s;
    s.setBinary(binary);
    if (!bytes.empty()) s.writeBytes(bytes.data(), static_cast<DWORD>(bytes.size()));
    s.seek(0, 0);
    return c.loadConnections(&s, flags);
  }
  // The text section of the map given as text after the stamp (stamp counters 1 and 0).
  static std::string textSection(const std::string& map) {
    // 24 is the length of the version string. The map is the number of connectors, then for each
    // its id, its number of connections and that many pairs of link and target. "2 1 1 17 3  2 0
    // " is two connectors: 1 with the pair 17, 3, and 2 with no pair.
    return std::string("24 ConnectionContainer_V2.0\r\n") + kStampText + "  1 0  " + map;
  }

  // Declared before cont, so it is destroyed after the container that was given its address.
  CBoConTypeCont table;
  CBoConInstCont cont;
};

TEST_F(InstContSection, ANewContainerHasOneEmptyListPerConnectorAndTheInvalidStamp) {
  ASSERT_EQ(cont.connections().size(), 2u);
  for (const auto& [id, list] : cont.connections()) EXPECT_TRUE(list.empty()) << id;
  EXPECT_EQ(cont.versionStamp().major, 0xFFFF);
  EXPECT_EQ(cont.versionStamp().guid.Data1, 0xFFFFFFFFu);
  // Without connections nothing asks the host.
  bool removed = true;
  EXPECT_EQ(cont.updateConnections(kStampGuid, nullptr, removed), 0u);
  // The flag started as true, so false shows that the call sets it even with nothing to update.
  EXPECT_FALSE(removed);
}

// Connector 1 with one connection over link 17 to connector 3, stamp counters 1 and 0.
TEST_F(InstContSection, TheTextFormIsByteExact) {
  const std::string text = textSection("2 1 1 17 3  2 0  ");
  ASSERT_EQ(load(cont, text, false), 0u);
  // The two blanks behind the stamp and behind each list, empty or not, are part of the format and
  // must come out again.
  EXPECT_EQ(saved(cont, false), text);
  ASSERT_EQ(cont.connections().at(1).size(), 1u);
  EXPECT_EQ(cont.connections().at(1).front(), (TargetEntry{17, 3}));
  EXPECT_EQ(cont.versionStamp().major, 1);
}

TEST_F(InstContSection, TheBinaryFormIsByteExact) {
  ASSERT_EQ(load(cont, textSection("2 1 2 17 3 18 4  2 0  "), false), 0u);
  std::string expected;
  // Appends raw memory, so the expected numbers have the byte order of the machine the test runs
  // on.
  const auto put = [&](const void* p, size_t n) { expected.append(static_cast<const char*>(p), n); };
  const ULONG versionLength = 24;
  put(&versionLength, 4);
  expected += "ConnectionContainer_V2.0";
  put(&kStampGuid, 16);
  const USHORT counters[] = {1, 0};
  put(counters, 4);
  const ULONG connectors = 2;
  put(&connectors, 4);
  const USHORT id1 = 1;
  const ULONG two = 2;
  put(&id1, 2);
  put(&two, 4);
  // Link and target are appended separately, 4 and 2 bytes; copying the pair as a whole would
  // bring its padding along.
  for (const auto& [link, target] : {std::pair<ULONG, USHORT>{17, 3}, {18, 4}}) {
    put(&link, 4);
    put(&target, 2);
  }
  const USHORT id2 = 2;
  const ULONG none = 0;
  put(&id2, 2);
  put(&none, 4);
  EXPECT_EQ(saved(cont, true), expected);
  // 52 is the header: 4 for the length, 24 for the version, 16 for the GUID, 4 for the counters
  // and 4 for the connector count. Then come 6 for id and count of connector 1, 12 for its two
  // pairs, and 6 for the empty connector 2.
  ASSERT_EQ(expected.size(), 52u + 6 + 12 + 6);
}

TEST_F(InstContSection, SavedConnectionsLoadBackEqualInEitherEncoding) {
  ASSERT_EQ(load(cont, textSection("2 1 2 17 3 18 4  2 1 99 1  "), false), 0u);
  for (bool binary : {false, true}) {
    SCOPED_TRACE(binary ? "binary" : "text");
    CBoConInstCont again;
    again.setConTypeCont(&table);
    ASSERT_EQ(load(again, saved(cont, binary), binary), 0u);
    EXPECT_EQ(again.connections(), cont.connections());
    EXPECT_EQ(std::memcmp(&again.versionStamp(), &cont.versionStamp(), sizeof(QVX_VersionStamp)), 0);
  }
}

// Each refused load leaves the stamp and every list as they were.
TEST_F(InstContSection, RefusedLoadsLeaveTheContainerAsItWas) {
  ASSERT_EQ(load(cont, textSection("2 1 1 17 3  2 0  "), false), 0u);
  const ConnectionMap before = cont.connections();
  struct Case {
    const char* name;
    std::string section;
    DWORD code;
  };
  // A header that does not fit gives kConInvalidFormat, a map that repeats an id or breaks off
  // gives kConReadError, and a map that reads well but has other ids than 1 and 2 gives
  // kConTypeDiffers. "2 1 2 17 3 " announces two connections and ends after the first.
  const Case cases[] = {
      {"version in other case", "24 connectioncontainer_V2.0\r\n" + std::string(kStampText) + "  1 0  2 1 0  2 0  ",
       kConInvalidFormat},
      {"foreign version", "24 ConnectionContainer_V2.1\r\n" + std::string(kStampText) + "  1 0  2 1 0  2 0  ",
       kConInvalidFormat},
      {"empty section", "", kConInvalidFormat},
      {"same connector twice", textSection("2 1 0  1 1 5 2  "), kConReadError},
      {"ends inside a list", textSection("2 1 2 17 3 "), kConReadError},
      {"connector the type lacks", textSection("3 1 0  2 0  7 1 5 5  "), kConTypeDiffers},
      {"connector of the type missing", textSection("1 1 1 5 5  "), kConTypeDiffers},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Some sections have a good list for connector 1 ahead of the fault, so a load that stored
    // lists while still reading would fail here. The container is not reset between the cases.
    EXPECT_EQ(load(cont, c.section, false), c.code);
    EXPECT_EQ(cont.connections(), before);
    EXPECT_EQ(cont.versionStamp().major, 1);
  }
}

TEST_F(InstContSection, RepairFlagDropsForeignConnectorsAndKeepsMissingOnesAsTheyWere) {
  ASSERT_EQ(load(cont, textSection("2 1 1 17 3  2 1 40 6  "), false), 0u);
  // The section has connectors 1 and 7, the type 1 and 2. Connector 1 changes from 17, 3 to 99, 9,
  // connector 7 is dropped with its connection, and connector 2 keeps 40, 6.
  ASSERT_EQ(load(cont, textSection("2 1 1 99 9  7 1 5 5  "), false, kConLoadRepair), 0u);
  ConnectionMap expected;
  expected[1] = {TargetEntry{99, 9}};
  expected[2] = {TargetEntry{40, 6}};  // not in the section: kept as it was
  EXPECT_EQ(cont.connections(), expected);
}

TEST_F(InstContSection, AnotherObjectsOrAnUnknownConnectorHasNoTargets) {
  std::list<ESConID> targets{ESConID{kStampGuid, 5, 0}};
  const GUID own{1, 2, 3, {}};
  // Id 1 exists here, so the foreign object GUID is the cause; in the next call the object is
  // right and id 9 is unknown.
  EXPECT_EQ(cont.getTargetList(own, ESConID{kStampGuid, 1, 0}, nullptr, targets), kConRefused);
  EXPECT_EQ(cont.getTargetList(own, ESConID{own, 9, 0}, nullptr, targets), kConRefused);
  // A refusal does not clear the caller's list.
  EXPECT_EQ(targets.size(), 1u);
}

TEST(ConsistencyResetTable, ThreeInterfacesKeepTheFlags) {
  EXPECT_TRUE(isInterfaceWithoutConsistencyReset(
      GUID{0x5AA3CF10, 0x3B8F, 0x11D4, {0xB1, 0x05, 0x00, 0x50, 0x04, 0x49, 0x1B, 0x45}}));
  EXPECT_TRUE(isInterfaceWithoutConsistencyReset(
      GUID{0x2F1F7BC0, 0xFC3E, 0x11D4, {0xAE, 0x15, 0x00, 0x01, 0x02, 0xB5, 0x75, 0xF9}}));
  EXPECT_TRUE(isInterfaceWithoutConsistencyReset(kInvalidConnectorGuid));
  // Differs from the first GUID in the last byte, 0x46 for 0x45, so a comparison of the leading
  // parts would not do.
  EXPECT_FALSE(isInterfaceWithoutConsistencyReset(
      GUID{0x5AA3CF10, 0x3B8F, 0x11D4, {0xB1, 0x05, 0x00, 0x50, 0x04, 0x49, 0x1B, 0x46}}));
}

}  // namespace
