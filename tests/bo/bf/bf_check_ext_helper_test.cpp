// The external checks against the simulated host: an object with connectors and a parent device,
// the project's accessor, and the device's I/O areas.
#include "bo/bf/bf_check_ext_helper.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "../../co/settings/fake_libraries.h"
#include "platform/com_runtime.h"
#include "testhost/objects.h"
#include "testhost/peer_objects.h"
#include "testhost/project.h"

using testhost::ioArea;

namespace {

constexpr GUID kOwn = platform::makeGuid("0D5C3A10-6E2B-4F7A-9C41-2B8E7D90A001");
constexpr GUID kDevice = platform::makeGuid("0D5C3A10-6E2B-4F7A-9C41-2B8E7D90A002");
constexpr GUID kAxis = platform::makeGuid("0D5C3A10-6E2B-4F7A-9C41-2B8E7D90A003");
constexpr GUID kCam = platform::makeGuid("0D5C3A10-6E2B-4F7A-9C41-2B8E7D90A004");
// Registered with neither the accessor nor the project, so looking it up must fail.
constexpr GUID kUnknown = platform::makeGuid("0D5C3A10-6E2B-4F7A-9C41-2B8E7D90A0FF");
// The own object has both connectors, but only this one leads to other objects, the axis and the
// cam. The other one has no targets.
constexpr USHORT kDriveConnector = 4;
constexpr USHORT kOtherConnector = 9;
// The caller's area type 1 is the host's 0.
constexpr DWORD kCallerArea = 1;
constexpr DWORD kHostArea = 0;

// Looks for a fragment in the recorded messages, so the tests do not depend on the full wording of
// a trace line.
bool tracedText(const std::string& part) {
  for (const fake::TraceRecord& r : fake::state().takeRecords())
    if (r.message.find(part) != std::string::npos) return true;
  return false;
}

// Builds a small host for each test: the own object Heater_1 has Device_1 as its parent, and its
// drive connector leads to Axis_1 and Cam_1. The physical device behind Device_1 supplies the I/O
// areas. The helper starts unbound, and a test calls bind when it needs it connected.
class CheckExtHelperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    // Taken before the helper gets an interface, so TearDown can tell whether its entries in the
    // global interface table are gone again.
    baseCookies = PlatformGlobalInterfaceTableCount();
    project = testhost::make<testhost::CHostProject>();
    accessor = testhost::make<testhost::CHostObjectAccessor>();
    own = peer(kOwn, "Heater_1", "TOTemperatureControllerType");
    own->setParent(kDevice);
    own->addConnector(kDriveConnector, {ESConID{kAxis, 1, 0}, ESConID{kCam, 2, 0}});
    own->addConnector(kOtherConnector);
    device = peer(kDevice, "Device_1", "DeviceType");
    physical = testhost::make<testhost::CHostPhysicalDevice>();
    device->setPhysicalDevice(static_cast<IMC_PhysicalDeviceDetails*>(physical));
    axis = peer(kAxis, "Axis_1", "PosAxisType");
    cam = peer(kCam, "Cam_1", "CamType");
    context = project->contextOf(kOwn);
    // Drops what was traced while the host was being built, so that a later search finds only
    // messages of the test itself.
    fake::state().reset();
  }
  void TearDown() override {
    // The helper is a member and outlives TearDown, so it has to give up its interfaces here,
    // before the cookies are counted and COM is closed.
    helper.releaseInterfaces();
    EXPECT_EQ(PlatformGlobalInterfaceTableCount(), baseCookies);
    // The pointers are released by hand because their destructors would run only after
    // CoUninitialize.
    own.Release();
    device.Release();
    axis.Release();
    cam.Release();
    physical.Release();
    accessor.Release();
    context.Release();
    project.Release();
    CoUninitialize();
  }

  // Registers the object twice: the accessor finds it by its GUID, and the project knows its name.
  // Tests of the name list depend on the project entry, tests of values and configurations on the
  // object.
  CComPtr<testhost::CHostPeerObject> peer(const GUID& id, const char* name, const char* type) {
    CComPtr<testhost::CHostPeerObject> object = testhost::make<testhost::CHostPeerObject>();
    object->setIdentity(id, name, type);
    accessor->addObject(id, object);
    testhost::ProjectObject entry;
    entry.name = name;
    project->setObject(id, entry);
    return object;
  }

  // All three interfaces are set. ASSERT only leaves this function, so a failure here is recorded
  // but the calling test goes on.
  void bind() {
    ASSERT_TRUE(helper.setContext(context));
    ASSERT_TRUE(helper.setObjectAccessor(accessor));
    ASSERT_TRUE(helper.setIdent(own));
  }

  SIZE_T baseCookies = 0;
  CComPtr<testhost::CHostProject> project;
  CComPtr<IMC_Context> context;
  CComPtr<testhost::CHostObjectAccessor> accessor;
  CComPtr<testhost::CHostPeerObject> own, device, axis, cam;
  CComPtr<testhost::CHostPhysicalDevice> physical;
  CBfCheckExtHelper helper;
};

TEST_F(CheckExtHelperTest, RangeMustLieInAnAreaOfTheRightDirection) {
  struct Case {
    const char* name;
    WORD first, length;
    bool input;
    std::vector<ESIOAddrInfo> areas;
    bool confirmed;
  };
  // An area is start, length and direction. The range 100 with length 2 covers 100 and 101: an
  // area from 64 with length 37 ends at 100 and fails, length 38 ends at 101 and is enough.
  // Direction 0 serves inputs, 1 outputs and another value both. One area has to hold the whole
  // range. The range at 0xFFFF would need address 0x10000, so its end must not wrap round to 0.
  const std::array<Case, 12> kCases = {{
      {"input in an area of direction 0", 100, 2, true, {ioArea(64, 1024, 0)}, true},
      {"input in an area of direction 1", 100, 2, true, {ioArea(64, 1024, 1)}, false},
      {"output in an area of direction 1", 100, 2, false, {ioArea(64, 1024, 1)}, true},
      {"output in an area of direction 0", 100, 2, false, {ioArea(64, 1024, 0)}, false},
      {"area ends before the range does", 100, 2, true, {ioArea(64, 37, 0)}, false},
      {"area ends with the range", 100, 2, true, {ioArea(64, 38, 0)}, true},
      {"area starts inside the range", 100, 2, true, {ioArea(101, 100, 0)}, false},
      {"wrong direction first, then the right one", 100, 2, true, {ioArea(64, 1024, 1), ioArea(96, 8, 0)}, true},
      {"only areas of the wrong direction", 100, 2, false, {ioArea(64, 1024, 0), ioArea(96, 8, 0)}, false},
      {"another direction value serves both", 100, 2, false, {ioArea(64, 1024, 2)}, true},
      {"range past the last address", 0xFFFF, 2, true, {ioArea(0, 0xFFFF, 0), ioArea(0xFFFF, 1, 0)}, false},
      {"device without areas", 100, 2, true, {}, false},
  }};
  bind();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    physical->setIOAreas(kHostArea, c.areas);
    // One binding serves all cases; the helper has to ask the device again on each call, since the
    // areas change between them.
    EXPECT_EQ(helper.checkIOAddress(c.first, c.length, c.input, kCallerArea), c.confirmed);
  }
  // Every check opened the parent with access mode 0.
  for (DWORD mode : accessor->modesAsked()) EXPECT_EQ(mode, AccessAsync);
  // The areas belong to the parent device, so the first object opened is the parent and not the
  // own object.
  EXPECT_EQ(accessor->idsAsked().front(), kDevice);
}

TEST_F(CheckExtHelperTest, CallerAreaTypesReachTheDeviceInItsNumbering) {
  bind();
  // No areas are set, so the answers are false throughout; what counts is the number that arrives
  // at the device. 0 becomes 5, 1 to 3 become 0 to 2, and 5 and 6 become 3 and 4.
  for (DWORD caller : {0u, 1u, 2u, 3u, 5u, 6u}) EXPECT_FALSE(helper.checkIOAddress(100, 1, true, caller));
  EXPECT_EQ(physical->areaTypesAsked(), (std::vector<DWORD>{5, 0, 1, 2, 3, 4}));

  fake::state().reset();
  // 4 is the gap in the caller's numbering and has no counterpart on the host. It is refused
  // before the device is reached.
  EXPECT_FALSE(helper.checkIOAddress(100, 1, true, 4));
  EXPECT_TRUE(tracedText("invalid address area type"));
  EXPECT_EQ(physical->areaTypesAsked().size(), 6u);  // the device was not asked
}

TEST_F(CheckExtHelperTest, TelegramAreaChecksTheTelegramLengthOfItsDirection) {
  bind();
  fake::state().reset();
  // 0 and 16 lie outside the known telegram types. They are refused before the device is asked,
  // because without a type there is no length to check.
  EXPECT_FALSE(helper.checkTelArea(100, 0, true, kCallerArea));
  EXPECT_TRUE(tracedText("invalid telegram type"));
  EXPECT_FALSE(helper.checkTelArea(100, 16, true, kCallerArea));
  EXPECT_TRUE(tracedText("invalid telegram type"));
  EXPECT_TRUE(physical->areaTypesAsked().empty());

  // Type 3: 18 bytes in, 10 bytes out.
  physical->setIOAreas(kHostArea, {ioArea(100, 18, 0), ioArea(200, 10, 1)});
  // The areas fit the telegram exactly. Inputs from 100 with 18 bytes end at 117, so a start at
  // 101 would need 118; outputs from 200 with 10 bytes end at 209, so a start at 201 fails too.
  EXPECT_TRUE(helper.checkTelArea(100, 3, true, kCallerArea));
  EXPECT_FALSE(helper.checkTelArea(101, 3, true, kCallerArea));
  EXPECT_TRUE(helper.checkTelArea(200, 3, false, kCallerArea));
  EXPECT_FALSE(helper.checkTelArea(201, 3, false, kCallerArea));
}

TEST_F(CheckExtHelperTest, UnboundHelperAnswersFalse) {
  // This area would satisfy the check, so the answers below are false only because nothing is
  // bound. The same call succeeds after bind.
  physical->setIOAreas(kHostArea, {ioArea(0, 1000, 0)});
  std::list<String> names;
  CBfExtValueList values;
  EXPECT_FALSE(helper.checkIOAddress(100, 2, true, kCallerArea));
  EXPECT_TRUE(tracedText("not propperly initialized"));
  EXPECT_FALSE(helper.checkTelArea(100, 3, true, kCallerArea));
  EXPECT_FALSE(helper.getExtObjNameList(nullptr, kDriveConnector, names));
  EXPECT_FALSE(helper.getExtConfiguration(nullptr, kDriveConnector, values));
  EXPECT_FALSE(helper.getExtValList(nullptr, "x", kDriveConnector, values));
  EXPECT_TRUE(accessor->idsAsked().empty());

  bind();
  EXPECT_TRUE(helper.checkIOAddress(100, 2, true, kCallerArea));
  // Releasing takes the helper back to the unbound state: the ident is gone and the check that
  // just succeeded fails again.
  EXPECT_TRUE(helper.releaseInterfaces());
  EXPECT_FALSE(helper.getIdent());
  EXPECT_FALSE(helper.checkIOAddress(100, 2, true, kCallerArea));
}

TEST_F(CheckExtHelperTest, DeviceThatCannotBeReachedFailsTheCheck) {
  physical->setIOAreas(kHostArea, {ioArea(0, 1000, 0)});
  bind();
  struct Case {
    const char* name;
    std::function<void()> breakIt;
    const char* trace;
  };
  const std::array<Case, 4> kCases = {{
      {"parent unknown to the accessor", [this] { own->setParent(kUnknown); }, "error getting device"},
      {"parent without physical device", [this] { own->setParent(kAxis); },
       "error QI IMC_DevNavigate/getPhysicalDevice"},
      {"device refuses the areas", [this] { physical->setResult(S_OK, 5); },
       "error QI IMC_PhysicalDeviceDetails from Physical Device/GetIOAddrInfo"},
      {"device fails the call", [this] { physical->setResult(E_FAIL, 0); },
       "error QI IMC_PhysicalDeviceDetails from Physical Device/GetIOAddrInfo"},
  }};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Puts the host back in order and proves that the check succeeds, so the failure after breakIt
    // comes from this one change and not from the case before.
    own->setParent(kDevice);
    physical->setResult(S_OK, 0);
    ASSERT_TRUE(helper.checkIOAddress(100, 2, true, kCallerArea));
    c.breakIt();
    fake::state().reset();
    EXPECT_FALSE(helper.checkIOAddress(100, 2, true, kCallerArea));
    EXPECT_TRUE(tracedText(c.trace));
  }
}

TEST_F(CheckExtHelperTest, TypeFilterAcceptsTypeNamesContainingIt) {
  struct Case {
    const char* filter;
    bool accepted;
  };
  // The filter is a case-sensitive part of the type name: "Temperature" fits
  // TOTemperatureControllerType, "temperature" does not. Null and an empty text accept an object
  // of another type too.
  constexpr std::array<Case, 6> kCases = {{{nullptr, true},
                                           {"", true},
                                           {"TOTemperatureControllerType", true},
                                           {"Temperature", true},
                                           {"temperature", false},
                                           {"AxisType", false}}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.filter != nullptr ? c.filter : "null");
    EXPECT_EQ(helper.checkType(c.filter, own), c.accepted);
  }
  own->setTypeNameResult(E_FAIL);
  fake::state().reset();
  EXPECT_FALSE(helper.checkType("Temperature", own));
  EXPECT_TRUE(tracedText("error getTypeName"));
  EXPECT_TRUE(helper.checkType("", own));  // an empty filter does not ask
}

TEST_F(CheckExtHelperTest, ConfigurationsOfConnectedObjectsWithMinusOneForOtherTypes) {
  axis->setActiveConfiguration(3);
  cam->setActiveConfiguration(7);
  bind();
  CBfExtValueList list;
  // No type name contains "Nothing", yet the call succeeds and lists both objects with -1, so the
  // list keeps one entry per connected object in connector order.
  ASSERT_TRUE(helper.getExtConfiguration("Nothing", kDriveConnector, list));
  ASSERT_EQ(list.size(), 2u);
  for (const CBfExtValue& v : list) {
    EXPECT_EQ(v.value().vt, VT_I4);
    EXPECT_EQ(v.value().lVal, -1);
  }
  EXPECT_EQ(list.front().objName(), "Axis_1");
  EXPECT_EQ(list.back().objName(), "Cam_1");

  list.clear();
  // "Axis" is part of PosAxisType but not of CamType, so the first entry has the real
  // configuration 3 and the cam's 7 is replaced by -1.
  ASSERT_TRUE(helper.getExtConfiguration("Axis", kDriveConnector, list));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list.front().value().lVal, 3);
  EXPECT_EQ(list.back().value().lVal, -1);
}

TEST_F(CheckExtHelperTest, ValuesOfConnectedObjectsOfTheTypeThatHaveOne) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = 250;
  axis->setValue("maxSpeed", v);
  v.lVal = 90;
  cam->setValue("maxSpeed", v);
  bind();
  CBfExtValueList list;
  // Unlike the configurations, an object of another type gets no entry here, so the position in
  // the list does not tell which connector target it was; use objName for that.
  ASSERT_TRUE(helper.getExtValList("Axis", "maxSpeed", kDriveConnector, list));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list.front().objName(), "Axis_1");
  EXPECT_EQ(list.front().value().lVal, 250);
  EXPECT_EQ(axis->valueAccesses(), std::vector<DWORD>{2});  // offline
  EXPECT_TRUE(cam->valueAccesses().empty());                // another type is not asked

  list.clear();
  // Without a filter both objects are asked, but neither has a value of this name. An empty list
  // is still a success.
  ASSERT_TRUE(helper.getExtValList(nullptr, "minSpeed", kDriveConnector, list));
  EXPECT_TRUE(list.empty());  // empty values are left out
}

TEST_F(CheckExtHelperTest, NamesOfConnectedObjectsFromTheProject) {
  bind();
  std::list<String> names;
  // The first argument does not filter: neither type name contains "ignored", and both names are
  // still returned.
  ASSERT_TRUE(helper.getExtObjNameList("ignored", kDriveConnector, names));
  EXPECT_EQ(names, (std::list<String>{"Axis_1", "Cam_1"}));
  names.clear();
  // A connector without targets is no failure; the list just stays empty.
  ASSERT_TRUE(helper.getExtObjNameList(nullptr, kOtherConnector, names));
  EXPECT_TRUE(names.empty());
}

TEST_F(CheckExtHelperTest, ObjectsConnectorsAndTheirFailures) {
  bind();
  ESConID found{};
  // 0 means success, and found then holds the own object's GUID together with the connector
  // number.
  EXPECT_EQ(helper.getESConID(own, kOtherConnector, found), 0u);
  EXPECT_EQ(found.objectId, kOwn);
  EXPECT_EQ(found.connectorId, kOtherConnector);
  EXPECT_EQ(helper.getESConID(own, 77, found), CBfCheckExtHelper::kNoSuchConnector);
  // The call itself succeeds but reports 0x0D, and that number is passed on unchanged. A failed
  // HRESULT becomes kExtFailed instead, so the caller can tell the two apart.
  own->setConnectorListResult(S_OK, 0x0D);
  EXPECT_EQ(helper.getESConID(own, kOtherConnector, found), 0x0Du);
  own->setConnectorListResult(E_FAIL, 0);
  EXPECT_EQ(helper.getESConID(own, kOtherConnector, found), CBfCheckExtHelper::kExtFailed);

  fake::state().reset();
  std::list<String> names;
  // The connector list still fails from the lines above, so the name list cannot find its starting
  // connector and returns false.
  EXPECT_FALSE(helper.getExtObjNameList(nullptr, kDriveConnector, names));
  EXPECT_TRUE(tracedText("error getESConID/getTargetConnectorIDList"));

  CComPtr<IMC_Ident> ident;
  // A null accessor and an unknown GUID give the same code, and the ident stays empty in both
  // cases.
  EXPECT_EQ(helper.getObjectIdent(kAxis, nullptr, ident), CBfCheckExtHelper::kExtFailed);
  EXPECT_EQ(helper.getObjectIdent(kUnknown, accessor, ident), CBfCheckExtHelper::kExtFailed);
  EXPECT_FALSE(ident);
  EXPECT_EQ(helper.getObjectIdent(kAxis, accessor, ident), 0u);
  EXPECT_TRUE(ident);
}

}  // namespace
