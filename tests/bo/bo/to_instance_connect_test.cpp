// The connection rules and the connection check of an instance whose type has connectors made
// for the case, against other objects of the simulated project, through the instance's
// IMC_Connect and IMC_InternalConnect.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testhost/peer_objects.h"
#include "to_instance_fixture.h"

namespace bo_test {
namespace {

// The interface that `wire` gives a connector unless a row names another; the peers' connectors 7
// and 8 use it too, so those pairs differ only in direction, version or use.
constexpr GUID kWire = platform::makeGuid("0B1C2D3E-4F50-4617-8293-A4B5C6D7E8F9");
// One of the three interfaces whose connections leave the consistency flags alone.
constexpr GUID kNoResetWire = platform::makeGuid("5AA3CF10-3B8F-11D4-B105-005004491B45");
constexpr GUID kPeer = platform::makeGuid("0B1C2D3E-4F50-4617-8293-A4B5C6D7E800");
constexpr GUID kOtherPeer = platform::makeGuid("0B1C2D3E-4F50-4617-8293-A4B5C6D7E801");
// The low eight bits are all set at the start, so a bit that a connection clears shows up: 0xFF
// without 0x84 leaves 0x7B.
constexpr DWORD kStartFlags = 0xFF;

CBoConProps wire(const char* name, USHORT id, bool in, bool out, bool multipoint, LONG group = -1, USHORT major = 1,
                 const GUID& iface = kWire) {
  return CBoConProps(name, id, iface, in, out, true, multipoint, false, group, major, 0);
}

class TOConnectTest : public TOInstanceTest {
 protected:
  // `makeTO` has to come first, as it creates the type whose table is filled below. Linking and
  // setting the flags both read the project's record, change one field and write it back, so
  // neither loses the other's change.
  void SetUp() override {
    TOInstanceTest::SetUp();
    testhost::ProjectObject device;
    device.objClass = 3;
    project->setObject(kDeviceId, device);
    makeTO();
    linkToDevice();
    changeObject([](testhost::ProjectObject& o) { o.stateFlags = kStartFlags; });
    auto* table = type->typeData();
    table->clearConnectors();
    // Each row differs from "in" by what a test needs: a shared group 5, the outgoing multipoint
    // side, major version 2, or the interface that keeps the flags.
    for (const CBoConProps& p : {wire("in", 1, true, false, false), wire("inA", 2, true, false, false, 5),
                                 wire("out", 3, false, true, true), wire("inV2", 4, true, false, false, -1, 2),
                                 wire("inB", 5, true, false, false, 5),
                                 wire("plain", 6, false, true, false, -1, 1, kNoResetWire)})
      table->addConnector(p);
    to->getConInstCont()->setConTypeCont(table);
    peer = addPeer(kPeer, "peer");
    other = addPeer(kOtherPeer, "other");
  }
  // The project holds each peer's interface and each peer was given the project's, so the
  // project's side is undone before the peers are released and the base fixture ends.
  void TearDown() override {
    for (const GUID& id : {kPeer, kOtherPeer}) project->setObjectInterface(id, nullptr);
    peer.Release();
    other.Release();
    TOInstanceTest::TearDown();
  }
  // A peer is entered in the project twice under one id: as a record with name, parent and flags,
  // and as the object whose interface calls reach.
  CComPtr<testhost::CHostPeerObject> addPeer(const GUID& id, const char* name) {
    testhost::ProjectObject object;
    object.name = name;
    object.linkedParent = kDeviceId;
    object.stateFlags = kStartFlags;
    project->setObject(id, object);
    CComPtr<testhost::CHostPeerObject> p = testhost::make<testhost::CHostPeerObject>();
    p->setIdentity(id, name, "peer type");
    p->addConnector(7);
    p->setConnectorProps(7, "source", kWire, false, true, true, true);
    // Only the peer is told of this connection; the project's list of links stays empty.
    p->addConnector(8, {ESConID{kInstanceId, 3, 0}});  // already connected to the instance's "out"
    p->setConnectorProps(8, "sink", kWire, true, false, true, true);
    p->addConnector(9);
    p->setConnectorProps(9, "plainSink", kNoResetWire, true, false, true, false);
    p->setLinkService(static_cast<IMC_Link*>(project.p));
    project->setObjectInterface(id, static_cast<IMC_Ident*>(p.p));
    return p;
  }
  // A refusal arrives in `ret` while the call itself still returns S_OK. The 7 is no expected
  // result, so an answer that was not written fails the comparison.
  DWORD canConnect(const ESConID& s, const ESConID& d) {
    DWORD ret = 7;
    EXPECT_EQ(CComQIPtr<IMC_Connect>(to->GetControllingUnknown())->canConnect(s, d, &ret), S_OK);
    return ret;
  }
  DWORD connect(const ESConID& s, const ESConID& d) {
    DWORD ret = 7;
    EXPECT_EQ(CComQIPtr<IMC_Connect>(to->GetControllingUnknown())->connect(s, d, &ret), S_OK);
    return ret;
  }
  DWORD flagsOf(const GUID& id) {
    testhost::ProjectObject o;
    project->object(id, o);
    return o.stateFlags;
  }
  static ESConID own(USHORT c) { return ESConID{kInstanceId, c, 0}; }
  static ESConID at(const GUID& id, USHORT c) { return ESConID{id, c, 0}; }

  CComPtr<testhost::CHostPeerObject> peer;
  CComPtr<testhost::CHostPeerObject> other;
};

TEST_F(TOConnectTest, TheRulesRefuseInTheirOrder) {
  struct Case {
    const char* name;
    ESConID source;
    ESConID destination;
    DWORD result;
  };
  // Most refused rows spoil the fitting pair, own 1 with peer 7, in one respect: sides swapped,
  // own object as target, connector 99 missing from the table, or major version 2.
  const Case cases[] = {
      {"another object's source", at(kPeer, 7), own(1), 0xBE130001},
      {"own object", own(1), own(3), 0xBE130001},
      {"unknown source connector", own(99), at(kPeer, 7), 0xBE130001},
      {"both incoming", own(1), at(kPeer, 8), 0xBE13000A},
      {"other major version", own(4), at(kPeer, 7), 0xBE13000A},
      {"target names the source already", own(3), at(kPeer, 8), 0xBE130035},
      {"fits", own(1), at(kPeer, 7), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(canConnect(c.source, c.destination), c.result);
  }
  // Even the pair that fits leaves no link, since `canConnect` only asks.
  EXPECT_TRUE(project->links().empty());
}

// The second target is the free connector 7 of another peer, so the refusal can only come from the
// source being in use.
TEST_F(TOConnectTest, ASinglePointSourceTakesOneConnectionOnly) {
  ASSERT_EQ(connect(own(1), at(kPeer, 7)), 0u);
  EXPECT_EQ(canConnect(own(1), at(kOtherPeer, 7)), 0xBE130035u);
  EXPECT_EQ(connect(own(1), at(kOtherPeer, 7)), 0xBE130035u);
  EXPECT_EQ(project->links().size(), 1u);
  // Empty although `addPeer` gave connector 8 a connection: that preset one is not counted here.
  EXPECT_TRUE(other->connections().empty());
}

// The connection that keeps the flags must come first; after the other one has cleared bits,
// unchanged start flags could no longer be seen.
TEST_F(TOConnectTest, OnlyTheThreeInterfacesLeaveTheConsistencyFlagsAlone) {
  ASSERT_EQ(connect(own(6), at(kPeer, 9)), 0u);
  EXPECT_EQ(flagsOf(kInstanceId), kStartFlags);
  EXPECT_EQ(flagsOf(kPeer), kStartFlags);
  ASSERT_EQ(connect(own(1), at(kPeer, 7)), 0u);
  EXPECT_EQ(flagsOf(kInstanceId), kStartFlags & ~0x84u);
  EXPECT_EQ(flagsOf(kPeer), kStartFlags & ~0x84u);
}

// Two connectors of exclusive group 5 on the same outgoing connector of one object: one message
// naming both, the group's code.
TEST_F(TOConnectTest, AnExclusiveGroupUsedTwiceIsReported) {
  // Both connections succeed, as connecting does not refuse a second use of the group; only the
  // later check reports it.
  ASSERT_EQ(connect(own(2), at(kPeer, 7)), 0u);
  ASSERT_EQ(connect(own(5), at(kPeer, 7)), 0u);
  CComPtr<testhost::CRecordingProgress> caller = testhost::make<testhost::CRecordingProgress>();
  caller->setMsgMode(4, FALSE);
  DWORD ret = 7;
  ASSERT_EQ(CComQIPtr<IMC_InternalConnect>(to->GetControllingUnknown())
                ->checkConnections(ESProtectParent, static_cast<IMC_PmObjectAccessor*>(project.p), caller->GetUnknown(),
                                   &ret),
            S_OK);
  EXPECT_EQ(ret, 25u);
  const auto messages = caller->messages();
  ASSERT_EQ(messages.size(), 1u);
  // The text is copied element by element into chars, which is enough for the plain ASCII sentence
  // searched for.
  const std::string text(messages[0].text.begin(), messages[0].text.end());
  EXPECT_NE(text.find("The connectors inA, inB of one exclusive group are connected to the object peer"),
            std::string::npos)
      << text;
}

}  // namespace
}  // namespace bo_test
