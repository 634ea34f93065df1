// The connections of an instance of each version, through the loaded component as the host
// calls them: the connection check, connecting to another object of the project, the link and
// the entries on both sides, saving and loading them, disconnecting, a deleted link, and the
// refusals that must leave no link behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostif/connect.h"
#include "hostif/object_state.h"
#include "loaded_component.h"
#include "platform/taskmem.h"
#include "testhost/peer_objects.h"

namespace {

using loaded_component::callExport;
using loaded_component::kObject;
using loaded_component::wide;

// The device that the three objects of the project have as their linked parent.
constexpr GUID kConnDevice = platform::makeGuid("6C1D2E3F-4A5B-4C6D-8E7F-901A2B3C4D5E");
constexpr GUID kSensor = platform::makeGuid("6C1D2E3F-4A5B-4C6D-8E7F-901A2B3C4D60");
constexpr GUID kSecond = platform::makeGuid("6C1D2E3F-4A5B-4C6D-8E7F-901A2B3C4D61");
// The interface of the sensor's connector. The link made by connecting carries this id as text, so
// the literal in the link test has to change along with it.
constexpr GUID kProcessValueIf = platform::makeGuid("8A3F5D43-A164-4F54-8D43-000000000010");
constexpr USHORT kPvConnector = 0x10;
constexpr USHORT kCascadeConnector = 0x30;
constexpr USHORT kSensorOut = 1;
// Connecting clears these two bits in the project's state flags of both objects: from 0xE4 that
// leaves 0x60.
constexpr DWORD kStateBitsOfAConnection = 0x84;
// The display's message mode that shows the source and the text.
constexpr DWORD kDisplayPrefixAndText = 4;

// A project with a device and three objects below it: the heater is an instance of the component,
// the sensor a simulated peer, and the cooler a second instance made only where a test needs it. A
// connection shows in three places, the project's links, the instance's target list and the peer's
// own entries, and the tests compare these after each step. The project also holds the interface
// of each object, so dropping an instance means clearing it there too.
class LoadedConnections : public loaded_component::LoadedComponent {
 protected:
  void SetUp() override {
    ASSERT_EQ(callExport("DllRegisterServer"), S_OK);
    project = testhost::make<testhost::CHostProject>();
    testhost::ProjectObject device;
    device.objClass = 3;
    project->setObject(kConnDevice, device);
    // All three get the same device, class and flags, so a later difference in the flags comes
    // from the connection.
    for (const GUID& id : {kObject, kSensor, kSecond}) {
      testhost::ProjectObject object;
      object.name = id == kSensor ? "sensor" : id == kObject ? "heater" : "cooler";
      object.objClass = 2;
      object.linkedParent = kConnDevice;
      // Both bits of 0x84 are set at the start; otherwise a test could not see them being cleared.
      object.stateFlags = 0xE4;
      project->setObject(id, object);
    }
    sensor = testhost::make<testhost::CHostPeerObject>();
    sensor->setIdentity(kSensor, "sensor", "sensor type");
    sensor->addConnector(kSensorOut);
    sensor->setConnectorProps(kSensorOut, "temperature", kProcessValueIf, false, true, true, true);
    // The project is the link service of the sensor and also holds the sensor's interface below;
    // TearDown clears that interface before it releases either.
    sensor->setLinkService(static_cast<IMC_Link*>(project.p));
    project->setObjectInterface(kSensor, static_cast<IMC_Ident*>(sensor.p));
    // Comes last, since create takes the object's context from the project and the object must be
    // entered there by then.
    heater = create(kObject);
  }
  void TearDown() override {
    // The component reports that it can be unloaded only when none of its objects is alive. The
    // references in the project, the two instances and the types all have to go first, or the
    // DllCanUnloadNow expectation fails.
    project->setObjectInterface(kObject, nullptr);
    project->setObjectInterface(kSecond, nullptr);
    project->setObjectInterface(kSensor, nullptr);
    heater.Release();
    cooler.Release();
    types.clear();
    sensor.Release();
    project.Release();
    EXPECT_EQ(callExport("DllCanUnloadNow"), S_OK);
    EXPECT_EQ(callExport("DllUnregisterServer"), S_OK);
  }

  // A new instance of the version for the project's object, opened and held by the project.
  CComPtr<IMC_Ident> create(const GUID& id) {
    CComPtr<IUnknown> type;
    EXPECT_EQ(type.CoCreateInstance(wide(GetParam().progId).c_str(), nullptr, CLSCTX_INPROC_SERVER), S_OK);
    // Keeps the type object alive beyond this function, until TearDown clears the list after
    // releasing the instances.
    types.push_back(type);
    CComPtr<IMC_Instantiate> factory = CComQIPtr<IMC_Instantiate>(type);
    CComPtr<IMC_Ident> ident;
    DWORD ret = 0;
    EXPECT_EQ(factory->createObject(id, ESProtectProject, project->contextOf(id), &ident, &ret), S_OK);
    // The instance is opened before the project hands it out as the object's interface.
    openAsNew(ident);
    project->setObjectInterface(id, ident);
    return ident;
  }

  static ESConID con(const GUID& id, USHORT connector) { return ESConID{id, connector, 0}; }

  // Reads the instance's own entries for one connector, not the project's links. The component
  // allocates the array, so it is copied and then freed; a connector without connections gives an
  // empty vector.
  std::vector<ESConID> targets(IMC_Ident* object, const ESConID& own) {
    CComQIPtr<IMC_ConnectorNav> nav(object);
    DWORD count = 0;
    ESConID* ids = nullptr;
    DWORD ret = 1;
    EXPECT_EQ(nav->getTargetConnectorIDList(own, &count, &ids, &ret), S_OK);
    EXPECT_EQ(ret, 0u);
    std::vector<ESConID> out(ids, ids + count);
    CoTaskMemFree(ids);
    return out;
  }
  // A refusal is no failed call: the HRESULT stays S_OK and the reason is in the result word,
  // which the tests compare. It starts at 1 so that a call which writes nothing does not look like
  // success.
  DWORD connect(IMC_Ident* object, const ESConID& source, const ESConID& destination) {
    DWORD ret = 1;
    EXPECT_EQ(CComQIPtr<IMC_Connect>(object)->connect(source, destination, &ret), S_OK);
    return ret;
  }
  DWORD disconnect(IMC_Ident* object, const ESConID& source, const ESConID& destination) {
    DWORD ret = 1;
    EXPECT_EQ(CComQIPtr<IMC_Connect>(object)->disconnect(source, destination, &ret), S_OK);
    return ret;
  }
  // The check's result word, the result the caller heard and the messages it got.
  DWORD check(IMC_Ident* object, DWORD& heard, std::vector<testhost::ShownMessage>& messages) {
    // A new caller for each check, so results and messages of an earlier one cannot mix in.
    CComPtr<testhost::CRecordingProgress> caller = testhost::make<testhost::CRecordingProgress>();
    caller->setMsgMode(kDisplayPrefixAndText, FALSE);
    DWORD ret = 1;
    EXPECT_EQ(CComQIPtr<IMC_InternalConnect>(object)->checkConnections(
                  ESProtectObject, static_cast<IMC_PmObjectAccessor*>(project.p), caller->GetUnknown(), &ret),
              S_OK);
    // The results are read only after the finish has been heard. If none came, this expectation
    // fails and the 0 given as heard means nothing.
    EXPECT_TRUE(caller->waitFinished(5000));
    heard = caller->finishedResults().empty() ? 0 : caller->finishedResults().front();
    messages = caller->messages();
    return ret;
  }
  // Reads the flags the project keeps for the object; the state the instance itself reports comes
  // from IMC_ObjectState.
  DWORD stateFlags(const GUID& id) {
    testhost::ProjectObject o;
    project->object(id, o);
    return o.stateFlags;
  }
  bool isV21() const { return std::string(GetParam().name) == "V2_1"; }

  CComPtr<testhost::CHostProject> project;
  CComPtr<testhost::CHostPeerObject> sensor;
  std::vector<CComPtr<IUnknown>> types;
  CComPtr<IMC_Ident> heater;
  CComPtr<IMC_Ident> cooler;
};

// Compares object and connector only and leaves the third member of ESConID out.
bool sameConnector(const ESConID& a, const ESConID& b) {
  return IsEqualGUID(a.objectId, b.objectId) && a.connectorId == b.connectorId;
}

TEST_P(LoadedConnections, AnOpenRequiredConnectorIsReportedInWords) {
  DWORD heard = 0;
  std::vector<testhost::ShownMessage> messages;
  // The call returns the bare code 52, which is 0x34, while the caller hears it as the full result
  // 0xBE130034.
  EXPECT_EQ(check(heater, heard, messages), 52u);
  EXPECT_EQ(heard, 0xBE130034u);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].text.find(u"A required connector of the object is not connected"), std::u16string::npos)
      << std::string(messages[0].text.begin(), messages[0].text.end());
  EXPECT_NE(messages[0].text.find(u"heater"), std::u16string::npos);
}

TEST_P(LoadedConnections, ConnectingMakesOneLinkAndAnEntryOnBothSides) {
  ASSERT_EQ(connect(heater, con(kObject, kPvConnector), con(kSensor, kSensorOut)), 0u);
  const auto links = project->links();
  ASSERT_EQ(links.size(), 1u);
  const testhost::ProjectLink& link = links.begin()->second;
  EXPECT_EQ(link.source, kObject);
  EXPECT_EQ(link.destination, kSensor);
  EXPECT_EQ(link.sort, 1);
  EXPECT_EQ(link.type, 2u);
  // The interface id of the sensor's connector in braces and capitals.
  EXPECT_EQ(link.dataText, u"{8A3F5D43-A164-4F54-8D43-000000000010}");
  const std::vector<ESConID> own = targets(heater, con(kObject, kPvConnector));
  ASSERT_EQ(own.size(), 1u);
  EXPECT_TRUE(sameConnector(own[0], con(kSensor, kSensorOut)));
  ASSERT_EQ(sensor->connections().size(), 1u);
  // The peer's entry names the link by the id under which the project keeps it, so both sides
  // speak of the same link.
  EXPECT_EQ(sensor->connections()[0].linkId, links.begin()->first);
  EXPECT_TRUE(sameConnector(sensor->connections()[0].other, con(kObject, kPvConnector)));
  // Both objects count as changed against the device.
  EXPECT_EQ(stateFlags(kObject), 0xE4u & ~kStateBitsOfAConnection);
  // 0xE4 without 0x84 is 0x60, for the destination as for the source.
  EXPECT_EQ(stateFlags(kSensor), 0xE4u & ~kStateBitsOfAConnection);

  DWORD heard = 1;
  std::vector<testhost::ShownMessage> messages;
  // With the process value connected, the same check that reported 52 on a new instance now passes
  // without a message.
  EXPECT_EQ(check(heater, heard, messages), 0u);
  EXPECT_EQ(heard, 0u);
  EXPECT_TRUE(messages.empty());
  // The same pair again: the process value takes one connection only.
  EXPECT_EQ(connect(heater, con(kObject, kPvConnector), con(kSensor, kSensorOut)), 0xBE130035u);
  EXPECT_EQ(project->links().size(), 1u);
}

TEST_P(LoadedConnections, SavedConnectionsComeBackAndDisconnectRemovesTheLink) {
  ASSERT_EQ(connect(heater, con(kObject, kPvConnector), con(kSensor, kSensorOut)), 0u);
  DWORD ret = 1;
  // The flag true saves and false, further down, loads.
  ASSERT_EQ(persist(heater, project, true, ret), S_OK);
  ASSERT_EQ(ret, 0u);
  // The object data as a fresh instance of the object reads it.
  heater.Release();
  // The project holds the old instance as well; unless it is cleared here, that instance would
  // live on beside the new one.
  project->setObjectInterface(kObject, nullptr);
  heater = create(kObject);
  // The link is still in the project, yet the new instance knows nothing of it. The target found
  // after loading therefore comes from the saved data.
  EXPECT_TRUE(targets(heater, con(kObject, kPvConnector)).empty());
  ret = 1;
  ASSERT_EQ(persist(heater, project, false, ret), S_OK);
  ASSERT_EQ(ret, 0u);
  const std::vector<ESConID> back = targets(heater, con(kObject, kPvConnector));
  ASSERT_EQ(back.size(), 1u);
  EXPECT_TRUE(sameConnector(back[0], con(kSensor, kSensorOut)));

  // Works on the entry that was loaded, which shows that it still leads to the link in the
  // project.
  EXPECT_EQ(disconnect(heater, con(kObject, kPvConnector), con(kSensor, kSensorOut)), 0u);
  EXPECT_TRUE(project->links().empty());
  EXPECT_TRUE(targets(heater, con(kObject, kPvConnector)).empty());
  // Not connected any more: nothing to remove.
  EXPECT_EQ(disconnect(heater, con(kObject, kPvConnector), con(kSensor, kSensorOut)), 0xBE130001u);
}

TEST_P(LoadedConnections, ADeletedLinkDropsItsConnectionAndMarksTheObjectModified) {
  ASSERT_EQ(connect(heater, con(kObject, kPvConnector), con(kSensor, kSensorOut)), 0u);
  DWORD ret = 1;
  ASSERT_EQ(persist(heater, project, true, ret), S_OK);  // unchanged again
  DWORD state = 0;
  ASSERT_EQ(CComQIPtr<IMC_ObjectState>(heater)->getObjectState(&state), S_OK);
  // The state just after saving is the baseline; the test asks only that it differs later, not for
  // a particular value.
  const DWORD saved = state;
  // Removed in the project behind the instance's back. The notification that follows makes the
  // instance drop its entry.
  ASSERT_EQ(project->removeLink(project->links().begin()->first, &ret), S_OK);
  ASSERT_EQ(CComQIPtr<IMC_InternalIdent>(heater)->prjInfoChanged(kPrjInfoLinkDeleted), S_OK);
  EXPECT_TRUE(targets(heater, con(kObject, kPvConnector)).empty());
  ASSERT_EQ(CComQIPtr<IMC_ObjectState>(heater)->getObjectState(&state), S_OK);
  EXPECT_NE(state, saved);
}

TEST_P(LoadedConnections, ARefusalOfTheDestinationRemovesTheLinkAgain) {
  // 53 is 0x35, the low part of the 0xBE130035 that connect returns.
  sensor->setConnectResult(53);
  EXPECT_EQ(connect(heater, con(kObject, kPvConnector), con(kSensor, kSensorOut)), 0xBE130035u);
  EXPECT_TRUE(project->links().empty());
  EXPECT_TRUE(targets(heater, con(kObject, kPvConnector)).empty());
  // The flags keep their initial value: a refused connection does not count as a change of the
  // object.
  EXPECT_EQ(stateFlags(kObject), 0xE4u);
}

// A link the roll back cannot remove stays the source's entry, so that it is not lost: it
// shows in the target list and a disconnect removes it later.
TEST_P(LoadedConnections, ALinkTheRollBackCannotRemoveIsNotOrphaned) {
  sensor->setConnectResult(53);
  // The call itself succeeds and only its result word, 0x77, says that the link was not removed.
  project->failCall("internalRemoveLink", S_OK, 0x77);
  // The caller still gets the destination's refusal; the 0x77 of the failed roll back does not
  // replace it.
  EXPECT_EQ(connect(heater, con(kObject, kPvConnector), con(kSensor, kSensorOut)), 0xBE130035u);
  ASSERT_EQ(project->links().size(), 1u);
  ASSERT_EQ(targets(heater, con(kObject, kPvConnector)).size(), 1u);
  // A result of 0 lets the removal succeed again, so the disconnect can clear what was left.
  project->failCall("internalRemoveLink", S_OK, 0);
  EXPECT_EQ(disconnect(heater, con(kObject, kPvConnector), con(kSensor, kSensorOut)), 0u);
  EXPECT_TRUE(project->links().empty());
  EXPECT_TRUE(targets(heater, con(kObject, kPvConnector)).empty());
}

// Two controllers of one project: the cascade of one to the cascade of the other.
TEST_P(LoadedConnections, TwoInstancesConnectTheirCascades) {
  if (isV21()) GTEST_SKIP() << "version 2.1 has no cascade connector";
  // The project has known this object since SetUp; only its instance is added here, and both ends
  // are now real instances of the component.
  cooler = create(kSecond);
  ASSERT_EQ(connect(heater, con(kObject, kCascadeConnector), con(kSecond, kCascadeConnector)), 0u);
  EXPECT_EQ(project->links().size(), 1u);
  const std::vector<ESConID> mine = targets(heater, con(kObject, kCascadeConnector));
  const std::vector<ESConID> theirs = targets(cooler, con(kSecond, kCascadeConnector));
  ASSERT_EQ(mine.size(), 1u);
  ASSERT_EQ(theirs.size(), 1u);
  EXPECT_TRUE(sameConnector(mine[0], con(kSecond, kCascadeConnector)));
  EXPECT_TRUE(sameConnector(theirs[0], con(kObject, kCascadeConnector)));
  // The other way round the connection exists already.
  EXPECT_EQ(connect(cooler, con(kSecond, kCascadeConnector), con(kObject, kCascadeConnector)), 0xBE130035u);
  EXPECT_EQ(project->links().size(), 1u);
}

// Runs each test once for each version of the component; the parameter supplies the ProgID that
// create uses and the name that isV21 compares.
INSTANTIATE_TEST_SUITE_P(AllVersions, LoadedConnections, ::testing::ValuesIn(loaded_component::kComponentVersions),
                         loaded_component::versionName);

}  // namespace
