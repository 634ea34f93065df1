// CSyDecodeHelper: task, alarm and technology-object identifiers to names and back through
// the simulated host's project and device.
#include "base/st/symacc/conv/sy_decodehlp.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/st/stsymtab/st_stdconst.h"
#include "base/st/stsymtab/st_typeword.h"
#include "base/st/symacc/conv/sy_variant_convert.h"
#include "sy_decode_world.h"

namespace {

using sytest::DecodeWorld;
using sytest::kAxis;
using sytest::kFolder;
using sytest::kRemoteAxis;
using sytest::kTwin;

TEST_F(DecodeWorld, TaskNamesAndIdsComeFromTheObjectsDevice) {
  struct Case {
    const char* name;
    DWORD code;
    DWORD id;
  };
  // A consistency code is a warning as far as the ID goes: IpoTask still yields 4. An unknown name
  // fails with ID 0, while the null name and the empty string give the same 0 with success, so
  // only the return code tells them apart.
  const Case cases[] = {
      {"ServoTask", 0, 3},
      {"IpoTask", CSyDecodeHelper::kTaskNotOnlineConsistent, 4},  // filled all the same
      {"NoTask", testhost::CHostDecodeDevice::kUnknownTask, 0},
      {"STRUCTTASKID#NIL", 0, 0},
      {"", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Preset to a value no case expects, so a 0 afterwards has been written by the call.
    DWORD id = 99;
    EXPECT_EQ(CSyDecodeHelper::getTaskID(String(c.name), id, object(), host()), c.code);
    EXPECT_EQ(id, c.id);
  }
  String name;
  EXPECT_EQ(CSyDecodeHelper::getTaskName(3, name, object(), host()), 0u);
  EXPECT_EQ(name, "ServoTask");
  // The same split as for IDs: the name is filled in although the code is not 0, so a caller may
  // show it and still report the difference.
  EXPECT_EQ(CSyDecodeHelper::getTaskName(4, name, object(), host()), CSyDecodeHelper::kTaskNotOnlineConsistent);
  EXPECT_EQ(name, "IpoTask");
  // The null IDs the host cannot name.
  EXPECT_EQ(CSyDecodeHelper::getTaskName(CSyDecodeHelper::kNoTask, name, object(), host()), 0u);
  EXPECT_EQ(name, "STRUCTTASKID#NIL");
  EXPECT_EQ(CSyDecodeHelper::getTaskName(0, name, object(), host()), 0u);
  EXPECT_EQ(name, "STRUCTTASKID#NIL");
  // Any other ID it cannot name is a failure, not an empty name.
  EXPECT_EQ(CSyDecodeHelper::getTaskName(99, name, object(), host()), testhost::CHostDecodeDevice::kUnknownTask);
  EXPECT_EQ(name, "???");
  // The way to the device: the parent's super object, opened through the project's accessor.
  const std::vector<std::string> expected = {"getTaskInfo ServoTask", "decodeRtTaskIDOnline 3"};
  const std::vector<std::string> calls = device->calls();
  // Has to stop the test when it fails, since the next line forms an iterator two places past the
  // start.
  ASSERT_GE(calls.size(), 2u);
  // Only the first two entries are compared, those of the ServoTask lookup that ran first; the
  // later lookups have added more behind them.
  EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 2), expected);
  // One matching entry anywhere in the project's record is enough, so the test does not depend on
  // how many other questions were asked.
  bool askedSuper = false;
  for (const testhost::ProjectCall& call : project->calls())
    askedSuper |= call.method == "getSuperObject" && call.object == kFolder;
  EXPECT_TRUE(askedSuper);
}

TEST_F(DecodeWorld, TheTaskNameMapHoldsTheDevicesTasksAndTheNullNames) {
  using Map = std::map<DWORD, String>;
  Map names;
  EXPECT_EQ(CSyDecodeHelper::getTaskNameMap(object(), host(), names), 0u);
  // Both null IDs, 0 and kNoTask, are given the same text. IpoTask is listed like any other and
  // the map call returns 0, although looking up task 4 by itself reports the consistency code.
  const Map all = {{0, String("STRUCTTASKID#NIL")},
                   {3, String("ServoTask")},
                   {4, String("IpoTask")},
                   {CSyDecodeHelper::kNoTask, String("STRUCTTASKID#NIL")}};
  EXPECT_EQ(names, all);
  // A key already there keeps its name; with key 0 present neither null entry is added.
  Map kept = {{0, String("idle")}, {3, String("mine")}};
  EXPECT_EQ(CSyDecodeHelper::getTaskNameMap(object(), host(), kept), 0u);
  // Key 3 keeps "mine" and only 4 is added. The existing key 0 also keeps kNoTask out, so the null
  // names come as a pair or not at all.
  EXPECT_EQ(kept, (Map{{0, String("idle")}, {3, String("mine")}, {4, String("IpoTask")}}));
  // Without the level list only the null names, and the failure's code.
  device->setLevelListResult(0x31);
  Map none;
  // The device's code 0x31 is handed on unchanged, and the map is still usable for the null IDs.
  EXPECT_EQ(CSyDecodeHelper::getTaskNameMap(object(), host(), none), 0x31u);
  EXPECT_EQ(none, (Map{{0, String("STRUCTTASKID#NIL")}, {CSyDecodeHelper::kNoTask, String("STRUCTTASKID#NIL")}}));
  Map noDevice;
  EXPECT_EQ(CSyDecodeHelper::getTaskNameMap(nullptr, host(), noDevice), 0xBE04000Au);
}

TEST_F(DecodeWorld, TasksWithoutADeviceAreNotOffered) {
  String name;
  EXPECT_EQ(CSyDecodeHelper::getTaskName(3, name, nullptr, host()), 0xBE04000Au);
  // The output is overwritten on failure with a placeholder; callers must go by the code and not
  // by the name being empty.
  EXPECT_EQ(name, "???");
  DWORD id = 1;
  // Here the object is given but the host is missing, and the result is the same code as for a
  // missing object: either way no device can be reached.
  EXPECT_EQ(CSyDecodeHelper::getTaskID(String("ServoTask"), id, object(), nullptr), 0xBE04000Au);
  // A device object is its own device.
  EXPECT_EQ(CSyDecodeHelper::getTaskID(String("ServoTask"), id, static_cast<IMC_Ident*>(device.p), nullptr), 0u);
  EXPECT_EQ(id, 3u);
}

TEST_F(DecodeWorld, AlarmNamesFallBackToTheLiteral) {
  struct Case {
    const char* name;
    DWORD id;
    const char* text;
  };
  // The literal prints the ID as a signed 32-bit number, so 0x80000000 appears as -2147483648.
  // Only an alarm the host knows is shown by its name.
  const Case cases[] = {
      {"known", 17, "Overheat"},
      {"unknown", 18, "StructAlarmId#18"},
      {"none", 0, "STRUCTALARMID#NIL"},
      {"above 0x7FFFFFFF", 0x80000000, "StructAlarmId#-2147483648"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    String text;
    EXPECT_EQ(CSyDecodeHelper::getAlarmName(c.id, text, object(), host()), 0u);
    EXPECT_EQ(text, c.text);
    // Feeds the text just produced back in. The fallback literal must be readable again, including
    // its negative form, or an alarm the host does not know would lose its ID on the way.
    DWORD back = 99;
    EXPECT_EQ(CSyDecodeHelper::getAlarmID(text, back, object(), host()), 0u);
    EXPECT_EQ(back, c.id);
  }
  DWORD id = 5;
  // A word that is neither a known alarm nor a literal is an error, unlike the opposite direction,
  // where an unknown ID still gets a text.
  EXPECT_EQ(CSyDecodeHelper::getAlarmID(String("Underflow"), id, object(), host()),
            testhost::CHostDecodeDevice::kUnknownAlarm);
}

TEST_F(DecodeWorld, AlarmsOfTheProjectWhenTheDeviceHasNone) {
  device->setOfferAlarmContainer(false);
  String text;
  EXPECT_EQ(CSyDecodeHelper::getAlarmName(17, text, object(), host()), 0u);
  // Alarm 17 was "Overheat" through the device's container. With that gone and no name found in
  // the project, the literal takes its place and the call still succeeds.
  EXPECT_EQ(text, "StructAlarmId#17");
  bool askedCommon = false;
  for (const testhost::ProjectCall& call : project->calls())
    askedCommon |= call.method == "getObjectByIDAndAccessMode" && call.object == ESObjectID_PmGlobCommon;
  EXPECT_TRUE(askedCommon);
  // The alarm literal needs no host.
  const size_t before = device->calls().size();
  DWORD id = 0;
  // Lower case is accepted for the prefix, and both object and host are null. The unchanged call
  // count below confirms that the device was not asked.
  EXPECT_EQ(CSyDecodeHelper::getAlarmID(String("structalarmid#17"), id, nullptr, nullptr), 0u);
  EXPECT_EQ(id, 17u);
  EXPECT_EQ(device->calls().size(), before);
}

TEST_F(DecodeWorld, ObjectNamesFromAddresses) {
  struct Case {
    const char* name;
    SyTOAddress address;
    DWORD code;
    const char* text;
  };
  // Names on the current device start with _to, names on another one with that device's name.
  // Object number 0 makes the address null whatever the device number is, here 3. A missing object
  // leaves the text alone, while the consistency code comes with a filled name.
  const Case cases[] = {
      {"own device", {CSyDecodeHelper::kOwnDevice, 7, 0}, 0, "_to.Axis"},
      {"own device by number", {1, 7, 0}, 0, "_to.Axis"},
      {"another device, not online", {2, 3, 0}, CSyDecodeHelper::kNotOnlineConsistent, "D2._to.Remote"},
      {"no such object", {1, 99, 0}, 0xBE04000D, "untouched"},
      {"the null address", {3, 0, 0}, 0, "TO#NIL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    String text("untouched");
    EXPECT_EQ(CSyDecodeHelper::getTOName(c.address, text, object(), host()), c.code);
    EXPECT_EQ(text, c.text);
  }
  String text;
  // Without a current object there is nothing to judge own device and other device by, so even a
  // valid address fails.
  EXPECT_EQ(CSyDecodeHelper::getTOName(SyTOAddress{1, 7, 0}, text, nullptr, host()), 0xBE04FFFFu);
}

TEST_F(DecodeWorld, ObjectNamesFromIds) {
  struct Case {
    const char* name;
    GUID id;
    DWORD code;
    const char* text;
  };
  // kAxis and kTwin are both called Axis; only the device name in front keeps them apart. An ID
  // the project does not know returns the host's own code, not the 0xBE04000D of the address
  // lookup.
  const Case cases[] = {
      {"own device", kAxis, 0, "_to.Axis"},
      // Another device: its own name in front, not the current object's.
      {"another device, not online", kRemoteAxis, CSyDecodeHelper::kNotOnlineConsistent, "D2._to.Remote"},
      {"another device", kTwin, 0, "D2._to.Axis"},
      {"not in the project", GUID{0xEE, 0, 0, {}}, testhost::kUnknownObject, "untouched"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    String text("untouched");
    EXPECT_EQ(CSyDecodeHelper::getTOName(c.id, text, object(), host()), c.code);
    EXPECT_EQ(text, c.text);
  }
  String text;
  // An ID can only be looked up in the project, so a null host fails even for an object on the
  // current device.
  EXPECT_EQ(CSyDecodeHelper::getTOName(kAxis, text, object(), nullptr), 0xBE04FFFFu);
}

TEST_F(DecodeWorld, ObjectIdsAndAddressesFromNames) {
  constexpr DWORD kNoDevice = testhost::kUnknownObject;  // the failed device lookup's code
  struct Case {
    const char* name;
    DWORD code;
    DWORD addressCode;  // getTOID passes the parser's codes on bare, getTOAddress widens them
    GUID id;
    SyTOAddress address;
  };
  // A bare name is searched on the current device only, so Remote fails there but is found with
  // _project in front. _project.Axis matches on two devices and gives 14, which getTOAddress
  // returns as 0xBE04000E. The code 0x19 comes with a result and is the same from both calls.
  const Case cases[] = {
      {"Axis", 0, 0, kAxis, {1, 7, 0}},
      {"_to.Axis", 0, 0, kAxis, {1, 7, 0}},
      {"D1.Axis", 0, 0, kAxis, {1, 7, 0}},
      {"D2._to.Axis", 0, 0, kTwin, {}},
      {"D2.Remote", 0x19, 0x19, kRemoteAxis, {2, 3, 0}},
      {"_project.Remote", 0x19, 0x19, kRemoteAxis, {2, 3, 0}},
      {"_project.D2.Remote", 0x19, 0x19, kRemoteAxis, {2, 3, 0}},
      {"Axis[1]", 0, 0, kAxis, {1, 7, 0}},  // the text after a complete name is not read
      {"Remote", kNoDevice, 0xBE040000 | kNoDevice, {}, {}},  // on another device
      {"D3.Axis", kNoDevice, 0xBE040000 | kNoDevice, {}, {}},
      {"_project.Axis", 14, 0xBE04000E, {}, {}},  // ambiguous
      {"D1.", 14, 0xBE04000E, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GUID id{};
    EXPECT_EQ(CSyDecodeHelper::getTOID(String(c.name), id, object(), host()), c.code);
    // For the failing names this expects the ID to be still all zero, as it was before the call.
    EXPECT_EQ(id, c.id);
    if (c.id == kTwin) continue;  // no proxy address set up
    // Starts with values that no case expects: the 9s have to be replaced on success, and the 42
    // has to survive.
    SyTOAddress address{9, 9, 42};
    const DWORD code = CSyDecodeHelper::getTOAddress(String(c.name), address, object(), host());
    EXPECT_EQ(code, c.addressCode);
    // Names that were not found have no address to compare, so nothing is claimed about the output
    // after a failure.
    if (c.id == GUID{}) continue;
    EXPECT_EQ(address.device, c.address.device);
    EXPECT_EQ(address.object, c.address.object);
    EXPECT_EQ(address.word, 42u);  // the 32-bit word stays
  }
  // The null literal clears the device number as well as the object, where a found name only
  // replaces the two numbers.
  SyTOAddress address{9, 9, 42};
  EXPECT_EQ(CSyDecodeHelper::getTOAddress(String("TO#NIL"), address, object(), host()), 0u);
  EXPECT_TRUE(address.isNull());
  EXPECT_EQ(address.device, 0);
  GUID id{};
  EXPECT_EQ(CSyDecodeHelper::getTOID(String("Axis"), id, object(), nullptr), 0xBE04FFFFu);
}

}  // namespace

namespace {

// The value conversions show task values by the host's names and read the names back.
TEST_F(DecodeWorld, TaskValuesConvertThroughTheHost) {
  StStdConstantVal value(ST_STRUCT_TASK_ID, false);
  ASSERT_TRUE(value.setUIntValue(3));
  VARIANT text;
  // The flag true asks for the strict conversion. The result is the bare task name from the
  // device, without a type prefix.
  ASSERT_EQ(SyVariantConvert::stdVal2Variant(text, true, value, object(), host()), 0u);
  ASSERT_EQ(text.vt, VT_BSTR);
  EXPECT_EQ(std::u16string(text.bstrVal), u"ServoTask");
  // A fresh value, so the 3 read below can only have come from the text and not from the first
  // value.
  StStdConstantVal back(ST_STRUCT_TASK_ID, false);
  ASSERT_EQ(SyVariantConvert::variant2StdVal(text, true, back, object(), host()), 0u);
  bool error = false;
  EXPECT_EQ(back.getUDIntValue(error), 3u);
  // Frees the string before the same VARIANT is passed to the next conversion; otherwise its only
  // pointer could be overwritten.
  VariantClear(&text);
  // Strict, a task the device does not decode as the project does is refused.
  ASSERT_TRUE(value.setUIntValue(4));
  // getTaskName() returns this code for task 4 too but still delivers the name. Here the code
  // means that the conversion failed, so callers must not use the text.
  EXPECT_EQ(SyVariantConvert::stdVal2Variant(text, true, value, object(), host()),
            CSyDecodeHelper::kTaskNotOnlineConsistent);
}

}  // namespace
