/*
 * Checks the component files generated for four versions of a technology-object type, and the
 * reader of the XML data they are described in. The parameterised tests open a version's
 * description through TestType, load the sections they need with loadData and compare the result
 * with that version's row in kVersions. Further tests feed small XML documents to
 * dscgen::readDscData or to the generator program and expect either a value or a named fault. The
 * language letter in the registry is shared state that outlives a test, so it has to be set before
 * a type is opened. The last test compares the unit-text libraries with the unit table.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "../../bo/tobase/description_fixture.h"
#include "../../bo/trace_log.h"
#include "../../platform/scratch.h"
#include "base/fs/fs_names.h"
#include "bo/alc/alarm_type_cont.h"
#include "bo/cn/con_type_cont.h"
#include "bo/unitdim/unit_table.h"
#include "co/version_stamp.h"
#include "dscgen/dsc_data.h"
#include "platform/com_ptr.h"
#include "platform/guid.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "platform/resource.h"
#include "testhost/objects.h"
#include "testhost/project.h"

namespace {

using tobase_test::TestType;

// A mask with the low 28 bits set, passed to loadData where a test wants more than a few named
// sections.
constexpr DWORD kEverything = 0x0FFFFFFF;
constexpr LONG kTemperature = 91;
constexpr LONG kCelsius = 93;
constexpr LONG kSetpoint = 0x10;
constexpr LONG kControlWord = 0x14;
constexpr LONG kActivationMode = 0x17;
constexpr int kSetpointText = 200;
constexpr int kGainText = 202;

// The value stays in the registry after the test, so a test that depends on the language sets it
// first. The size passed for a REG_SZ value includes the terminating zero, hence the + 1.
void setLanguage(const char* language) {
  HKEY key = nullptr;
  RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\QVX\\Tools", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  RegSetValueExA(key, "Language", 0, REG_SZ, reinterpret_cast<const BYTE*>(language),
                 static_cast<DWORD>(std::strlen(language) + 1));
  RegCloseKey(key);
}

// What each version's data give; the versions share the configurations and the configuration
// structure (tc_common.xml) and differ in connectors, alarms, the activation data of 3.1 and
// 3.2 and the shortest controller cycle.
struct Version {
  // Used three ways: as the directory below the component folder, as the version text the type
  // must report, and, without its dot, as the suffix of the test name.
  const char* folder;
  ULONG number;
  size_t connectors;
  // Decides three checks together: whether the system variable "activationmode" exists, whether
  // kActivationMode has a type value, and whether the error message 0x8003 is present.
  bool activation;
  size_t alarms;
  bool deadBand;
  double minControllerCycle;
};

// The order matters to the language test, which takes the element at index 2, V3.1, by position.
const Version kVersions[] = {
    {"V2.1", 210, 2, false, 2, false, 0.2},
    {"V3.0", 300, 3, false, 3, false, 0.8},
    {"V3.1", 310, 3, true, 3, false, 0.2},
    {"V3.2", 320, 3, true, 3, true, 0.2},
};

// The configuration structure: 33 structures with generated classes and 8 without.
constexpr size_t kStructureTypes = 41;

// For V3.1 and "j6bo0btx.qrd" this gives <component dir>/V3.1/j6bo0btx.qrd. QVX_COMPONENT_DIR has
// to be a string literal, since the unit-text test joins it to another literal at compile time.
std::string componentFile(const Version& v, const char* name) {
  return std::string(QVX_COMPONENT_DIR) + "/" + v.folder + "/" + name;
}

// Hands over the two file names; a caller checks getStatus or the result of loadData to learn
// whether they could be used. The resource file named here is a starting point: loading the
// resources may put another language's file in its place in the file map.
std::unique_ptr<TestType> openType(const Version& v) {
  return std::make_unique<TestType>(TOFileMap{{kFileKeyDescription, String(componentFile(v, "j6bo0btx.qrd").c_str())},
                                              {kFileKeyResources, String(componentFile(v, "j6bo0baa.dll").c_str())}});
}

// Output of a command and its exit status.
std::pair<std::string, int> run(const std::string& command) {
  // The command goes through the shell, so callers put paths in single quotes. Only standard
  // output is captured; a command whose error text matters has to redirect it with 2>&1. The
  // status is the one pclose returns, 0 for a normal exit with code 0, and -1 stands for a pipe
  // that could not be opened.
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {"", -1};
  std::string out;
  char buffer[512];
  // Reads until the command closes its output, before pclose: closing the pipe early could end a
  // command that is still writing and spoil its status.
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  return {out, pclose(pipe)};
}

// A system variable is a member of the technology-object type entry under its lower-case name,
// and the table's global scope is the type's member scope.
bool hasSystemVariable(const StSymbTable& table, const char* name) {
  // The lookup takes two steps: the type entry is found in the zero ranges, then the variable is
  // sought in the member ranges that entry carries. Searching the zero ranges for the variable
  // itself would look in the wrong scope.
  const StSymbEntryID toType = table.getEntryIDByName("TemperatureController", StRangeID::zero, StRangeID::zero, ST_KIND_TOTYPE);
  if (!toType.isValid()) return false;
  const StSyBaseSymbEntry* to = table.findEntry(toType);
  StRangeID vr, nr;
  table.getGlobalEntry(vr, nr);
  // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void. A
  // difference in scope is thus reported while the lookup still gives its answer.
  EXPECT_EQ(vr, to->getMembVRange());
  EXPECT_EQ(nr, to->getMembNRange());
  return table.getEntryIDByName(name, to->getMembVRange(), to->getMembNRange(), ST_KIND_SYSVAR).isValid();
}

// As a string, a stamp can be compared and printed by EXPECT_EQ byte by byte, whatever operators
// the stamp type has.
std::string bytesOf(const QVX_VersionStamp& stamp) {
  return std::string(reinterpret_cast<const char*>(&stamp), sizeof stamp);
}

// The invalid stamp: all 20 bytes set.
const std::string kInvalidStampBytes(sizeof(QVX_VersionStamp), '\xFF');

class GeneratedVersion : public ::testing::TestWithParam<Version> {
 protected:
  // Runs before each parameterised test, so a letter left in the registry by another test does not
  // decide which resource file is loaded.
  GeneratedVersion() { setLanguage("a"); }
};

TEST_P(GeneratedVersion, GsfListsEverySectionTheTypeReads) {
  // The container is listed with an outside tool, so this check does not depend on the reader that
  // the other tests use.
  const auto [out, status] = run("gsf list '" + componentFile(GetParam(), "j6bo0btx.qrd") + "'");
  ASSERT_EQ(status, 0) << out;
  std::set<std::string> listed;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string kind, size, name;
    // A line counts when it has three words and the first is "f"; headings and lines of another
    // kind drop out. The name has to equal the section constant exactly.
    if (words >> kind >> size >> name && kind == "f") listed.insert(name);
  }
  for (const char* section :
       {g_sect_header, g_sect_connectors, g_sect_cfghead, g_sect_units, g_sect_symb, g_sect_const, g_sect_varval,
        g_sect_varcont, g_sect_bitfield, g_sect_varext, g_sect_bfsymb, g_sect_boot, g_sect_errmsg, g_sect_almstr,
        g_sect_almcfg, g_sect_varcomment, g_sect_bfvarcomment, g_sect_unitinterf, g_sect_bfinterf}) {
    EXPECT_EQ(listed.count(section), 1u) << section;
  }
}

TEST_P(GeneratedVersion, TheTypeDataPartOpensAndLoadsEverySection) {
  const Version& v = GetParam();
  auto type = openType(v);
  // The status, build number, type text and connectors are read before loadData, so opening the
  // type has to be enough to supply them. The checks after loadData depend on the loaded sections.
  ASSERT_EQ(type->getStatus(), 0);
  EXPECT_EQ(type->getBuildNumber(), v.number);
  const auto [text, version] = type->getTypeInfo();
  // With std::string on one side EXPECT_EQ compares characters; two plain char pointers would be
  // compared as addresses.
  EXPECT_EQ(std::string(text.chars()), "temperature controller");
  EXPECT_EQ(std::string(version.chars()), v.folder);
  EXPECT_EQ(type->connectors().size(), v.connectors);

  ASSERT_EQ(type->loadData(kEverything, 0u), 0);
  EXPECT_EQ(type->getStatus(), 0);
  EXPECT_EQ(type->getDefaultConfiguration(), 1u);
  EXPECT_EQ(type->getDefaultUnit(kTemperature), kCelsius);
  EXPECT_DOUBLE_EQ(var_cont_test::doubleOf(type->getMinVal(kSetpoint, 1)), -50.0);
  EXPECT_DOUBLE_EQ(var_cont_test::doubleOf(type->getMaxVal(kSetpoint, 1)), 400.0);
  EXPECT_TRUE(type->hasDynArrays());
  EXPECT_TRUE(type->isBitField(kControlWord, 1));
  ASSERT_NE(type->getVarExt(kSetpoint, 1), nullptr);
  EXPECT_EQ(type->getVarExt(kSetpoint, 1)->A, 0x5u);
  ASSERT_NE(type->getSysVarTab(), nullptr);
  EXPECT_TRUE(hasSystemVariable(*type->getSysVarTab(), "setpoint"));
  EXPECT_EQ(hasSystemVariable(*type->getSysVarTab(), "activationmode"), v.activation);
  // Turning the pointer into a bool checks both directions: V3.1 and V3.2 must have the value,
  // V2.1 and V3.0 must not.
  EXPECT_EQ(type->getTypeValue(kActivationMode, 1) != nullptr, v.activation);
  EXPECT_EQ(hasSystemVariable(*type->getSysVarTab(), "deadband"), v.deadBand);
  EXPECT_EQ(type->getCfgEntryTable().size(), 3u);
  EXPECT_EQ(type->types().size(), kStructureTypes);
  // The qualified call names the error-message container's count, as the type combines several
  // containers in one object.
  EXPECT_EQ(type->CErrMsgIDCont::count(0x8003), v.activation ? 1u : 0u);
  EXPECT_EQ(type->alarmTypes().size(), v.alarms);
  // The download translates every value an alarm can take into its runtime code.
  for (const auto& [id, alarm] : type->alarmTypes()) {
    // The four lists are walked through pointers, so nothing is copied. The qualification picks
    // the reaction list of the global alarm part explicitly.
    for (const CBoValueList* values : {&alarm.CBoGlobAlarmType::m_possibleReactions, &alarm.m_possibleConfirms,
                                       &alarm.m_possibleTypes, &alarm.m_possibleDiagBufferEntries})
      for (LONG value : *values) EXPECT_NE(type->getValue(value), kAlmMissingValue) << id << ": " << value;
  }
  EXPECT_NE(type->getResourceModule(), nullptr);
  // The same string receives both texts, so the second check also shows that getText replaces what
  // was there.
  String comment;
  EXPECT_TRUE(type->getText(kSetpoint, 1, comment));
  EXPECT_EQ(std::string(comment.chars()), "Setpoint");
  ASSERT_NE(type->getBfVarComment(), nullptr);
  EXPECT_TRUE(type->getBfVarComment()->getText(0, 1, comment));
  EXPECT_EQ(std::string(comment.chars()), "Setpoint of the controller");
  // The address of the raw pointer inside the holder is passed, so the stream that comes back is
  // released when the holder goes out of scope.
  CComPtr<IStream> unitInterface;
  EXPECT_TRUE(type->getUnitInterfSect(&unitInterface.p));
}

// Every dotted name that the structure classes, the plausibility check and the I/O list read
// or write names a value of the configuration structure in every version, spelled as written.
const char* const kStructureNames[] = {
    "input.device.logicAddress",
    "input.device.channel",
    "input.device.@direction",
    "input.inputType",
    "input.analog.relationControllerCycleToInputCycle",
    "input.analog.filterParameter.controlTimeConstant",
    "input.analog.filterParameter.displayTimeConstant",
    "input.analog.displayValueParameter.initMaxDisplayValue",
    "input.analog.displayValueParameter.initMinDisplayValue",
    "input.analog.gradientCheckParameter.checkMode",
    "input.analog.gradientCheckParameter.numberOfTolerancedViolations",
    "input.analog.gradientCheckParameter.maxPositiveGradient",
    "input.analog.gradientCheckParameter.maxNegativeGradient",
    "input.analog.limitCheckParameter.innerLimitCheck.@subCmdInnerOuter",
    "input.analog.limitCheckParameter.innerLimitCheck.upperLimitMode",
    "input.analog.limitCheckParameter.innerLimitCheck.upperLimitValue",
    "input.analog.limitCheckParameter.outerLimitCheck.lowerLimitMode",
    "input.analog.limitCheckParameter.outerLimitCheck.lowerLimitValue",
    "generalParameter.setpoint",
    "generalParameter.manualOutputValue",
    "generalParameter.operatingMode",
    "controller.controllerType",
    "controller.standard.DPIDParameter.gain",
    "controller.standard.DPIDParameter.integrationMode",
    "controller.standard.DPIDParameter.integrationTime",
    "controller.standard.DPIDParameter.derivativeActionTime",
    "controller.standard.DPIDParameter.derivativeActionTime2",
    "controller.standard.DPIDParameter.integratorResetValue",
    "controller.standard.DPIDParameterSecondary.gain",
    "controller.standard.cycleParameter.controllerCycleTime",
    "controller.standard.cycleParameterSecondary.@subCmd",
    "controller.standard.upperPlausibilityParameter.checkMode",
    "controller.standard.upperPlausibilityParameter.minimalTemperatureGradient",
    "controller.standard.lowerPlausibilityParameterSecondary.delayTime",
    "controller.standard.lowerPlausibilityParameter.lowerLimitOutputValue",
    "controller.advanced.controlRangeParameter.upperControlRange",
    "controller.advanced.controlRangeParameter.lowerControlRange",
    "controller.advanced.processModeParameter.mode",
    "controller.advanced.processModeParameter.parameter.controlledSystemParameterSecondary.@subCmd",
    "controller.advanced.upperPlausibilityParameterSecondary.upperLimitTemperatureValue",
    "identification.actualIdentificationType.identificationType",
    "identification.modifiedTangentMethod.availablity",
    "identification.modifiedTangentMethod.transitionMode.transitionMode",
    "identification.modifiedTangentMethod.transitionMode.@subCmdHS",
    "identification.modifiedTangentMethod.startCondition.permissableTemperatureChange",
    "identification.modifiedTangentMethod.startCondition.@subCmdSE",
    "identification.modifiedTangentMethod.startCondition.waitingTime",
    "identification.modifiedTangentMethod.minimumStepSize.minimumStepSize",
    "identification.standardTangentMethod.availablity",
    "identification.standardTangentMethod.transitionMode.transitionMode",
    "identification.standardTangentMethod.endCondition.permissableTemperatureChange",
    "identification.standardTangentMethod.endCondition.waitingTime",
    "identification.standardTangentMethod.outputValue.outputValue",
    "identification.standardTangentMethod.outputValue.@subCmdHS",
    "output.out.outputType",
    "output.out.@subCmd",
    "output.out.analog.device.@direction",
    "output.out.analog.@subCmd",
    "output.out.PWM_.PWMParameter.upperOperatingThreshold",
    "output.out.PWM_.PWMParameter.lowerOperatingThreshold",
    "output.out.PWM_.binaryDevice.logicAddress",
    "output.out.PWM_.binaryDevice.channel",
    "output.out.PWM_.binaryDevice.@direction",
    "output.outSecondary.outputType",
    "output.outSecondary.PWM_.PWMParameter.upperOperatingThreshold",
    "output.outSecondary.PWM_.PWMParameter.lowerOperatingThreshold",
    "output.outSecondary.PWM_.binaryDevice.logicAddress",
    "output.outSecondary.PWM_.binaryDevice.channel",
    "limits.general.maxTime",
    "limits.general.minTime",
    "limits.general.maxTemperature",
    "limits.general.minTemperature",
    "limits.controller.maxGain",
    "limits.controller.minGain",
    "limits.controller.maxIntegrationTime",
    "limits.controller.minIntegrationTime",
    "limits.controller.maxDerivativeActionTime",
    "limits.controller.minDerivativeActionTime",
    "limits.controller.maxDerivativeActionTime2",
    "limits.controller.minDerivativeActionTime2",
    "limits.controller.maxControllerCycle",
    "limits.controller.minControllerCycle",
    "limits.process.maxProcGain",
    "limits.process.minProcGain",
    "limits.process.maxGradient",
    "limits.process.minGradient",
    "limits.process.maxDelayTime",
    "limits.process.minDelayTime",
    "limits.process.maxRiseTime",
    "limits.process.minRiseTime",
};

// The installation's type attributes and the description's section "connectors" give one
// connector table: read back with the type attributes' reader, the attributes give every
// connector of the description with the same properties. The attributes carry no exclusive
// group: that reader gives none.
TEST_P(GeneratedVersion, TheInstallationAttributesGiveTheDescriptionsConnectors) {
  const Version& v = GetParam();
  auto type = openType(v);
  ASSERT_EQ(type->getStatus(), 0);
  pugi::xml_document installation;
  ASSERT_TRUE(installation.load_file(componentFile(v, "installation.xml").c_str()));
  CComPtr<testhost::CHostProject> project = testhost::make<testhost::CHostProject>();
  // An arbitrary id: it only has to be the same when the attributes are stored and when init reads
  // them.
  const GUID typeId{0x70, 0x1, 0x2, {3}};
  for (const pugi::xml_node& a : installation.child("installation").children("attribute"))
    project->setAttribute(typeId, a.attribute("key").value(), a.attribute("value").value());
  CBoConTypeCont fromAttributes;
  // The attributes must be in the project before this call, which builds the connector table from
  // them; 0 means success.
  ASSERT_EQ(fromAttributes.init(typeId, project), 0u);

  ASSERT_EQ(type->connectors().size(), v.connectors);
  // Both tables have the expected size and the loop finds each described id among the attributes,
  // so neither side can hold a connector the other lacks. Without the two size checks, an extra
  // connector in the attributes would go unnoticed.
  ASSERT_EQ(fromAttributes.connectors().size(), v.connectors);
  for (const auto& [id, described] : type->connectors()) {
    SCOPED_TRACE(described.name.chars());
    CBoConProps p;
    ASSERT_TRUE(fromAttributes.getConProps(id, p));
    EXPECT_EQ(p.interfaceId, id);
    EXPECT_EQ(std::string(p.name.chars()), described.name.chars());
    EXPECT_EQ(p.interfaceGuid, described.interfaceGuid);
    EXPECT_EQ(p.incoming, described.incoming);
    EXPECT_EQ(p.outgoing, described.outgoing);
    EXPECT_EQ(p.remote, described.remote);
    EXPECT_EQ(p.multipoint, described.multipoint);
    EXPECT_EQ(p.required, described.required);
    EXPECT_EQ(p.majorVersion, described.majorVersion);
    EXPECT_EQ(p.minorVersion, described.minorVersion);
    EXPECT_EQ(p.exclusiveGroup, kNoExclusiveGroup);
  }
}

TEST_P(GeneratedVersion, EveryNameTheControllerReadsResolves) {
  auto type = openType(GetParam());
  // Names resolve through the symbols and the boot functions, so these two sections are enough and
  // the rest stays unloaded.
  ASSERT_EQ(type->loadData(DWORD{TD_BFSYMB | TD_BOOT}, 0u), 0);
  for (const char* name : kStructureNames) {
    EXPECT_NE(type->getOperand(String(name)), nullptr) << name;
  }
  // The counter-check: a name that is one letter short must give null. If getOperand answered for
  // unknown names too, the loop above would prove nothing.
  EXPECT_EQ(type->getOperand(String("output.out.PWM_.binaryDevice.chanel")), nullptr);
}

// The structure class id of a structure's type is its symbol id; the version's shortest
// controller cycle is the initial value it gives instead of the shared one.
TEST_P(GeneratedVersion, StructuresCarryTheirClassIdsAndTheVersionsInitialValues) {
  auto type = openType(GetParam());
  ASSERT_EQ(type->loadData(DWORD{TD_BFSYMB | TD_BOOT}, 0u), 0);
  struct Case {
    const char* name;
    DWORD classId;
  };
  const Case cases[] = {{"@BfMainType", 264}, {"GeneralParameter", 27}, {"PlausibilityParameter", 41},
                        {"LimitCheck", 90}, {"ControllerLimits", 228}, {"InputDevice", 13},
                        {"Execution", 255}};
  for (const Case& c : cases) {
    StSymbEntryID sid;
    // existFkt returns the structure and writes its symbol id into sid, so the id may be read only
    // once the result is known to be non-null.
    ASSERT_NE(type->existFkt(String(c.name), sid), nullptr) << c.name;
    EXPECT_EQ(sid.value(), c.classId) << c.name;
  }
  StSymbEntryID limitsType;
  const CBfBootFktTyp* limits = type->existFkt(String("ControllerLimits"), limitsType);
  ASSERT_NE(limits, nullptr);
  CBfSymbTable& symbols = *type->symbTable();
  // The member is sought in the ranges of its own structure, which keeps an equal name in another
  // structure out of the result. From the member's id getInitVal gives the constant, expected to
  // be 0.8 for V3.0 and 0.2 for the other versions.
  const StSymbEntryID cycle = symbols.findEntry("minControllerCycle", limits->getValidRange(), limits->getNameRange());
  StConstantVal* initial = symbols.getInitVal(cycle);
  double value = 0.0;
  // The null check has to come first, since the conversion is called on the constant itself.
  ASSERT_TRUE(initial != nullptr && initial->getDoubleValue(value));
  EXPECT_DOUBLE_EQ(value, GetParam().minControllerCycle);
}

// A member of an enumeration type refers to the enumeration's entry, as a compiled variable of
// a user type does: the entry names the member's type and carries its type.
TEST_P(GeneratedVersion, EnumerationMembersReferToTheirEnumerationsEntry) {
  auto type = openType(GetParam());
  ASSERT_EQ(type->loadData(DWORD{TD_BFSYMB | TD_BOOT}, 0u), 0);
  const struct {
    const char* member;
    const char* enumeration;
  } cases[] = {{"controller.controllerType", "ControllerType"}, {"input.inputType", "InputType"}};
  CBfSymbTable& symbols = *type->symbTable();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.member);
    const auto op = type->getOperand(String(c.member));
    ASSERT_NE(op, nullptr);
    // The path goes from the dotted name to its operand, from there by the type reference to the
    // enumeration's entry. For "input.inputType" that entry must be named "InputType" and have the
    // same type id as the operand.
    const StSyBaseSymbEntry* referenced = symbols.findEntry(op->getTypeRef());
    ASSERT_NE(referenced, nullptr);
    ASSERT_NE(referenced->getName(), nullptr);
    EXPECT_STREQ(referenced->getName()->chars(), c.enumeration);
    EXPECT_EQ(referenced->getTypeID(), op->getTypeID());
    EXPECT_TRUE(symbols.isEnumType(op->getTypeID()));
  }
}

// A controller is no proxy type: the third header stamp, the proxy type id, is the invalid
// stamp, while the runtime id is a stamp of its own.
TEST_P(GeneratedVersion, NoVersionIsAProxyType) {
  auto type = openType(GetParam());
  ASSERT_EQ(type->getStatus(), 0);
  EXPECT_EQ(bytesOf(type->getProxyTypeId()), kInvalidStampBytes);
  EXPECT_NE(bytesOf(type->getRuntimeId()), kInvalidStampBytes);
  // Two patterns count as no real id here, the one with the bytes all set and the null stamp; the
  // runtime id must differ from both.
  EXPECT_NE(bytesOf(type->getRuntimeId()), bytesOf(g_stampNull));
}

INSTANTIATE_TEST_SUITE_P(AllVersions, GeneratedVersion, ::testing::ValuesIn(kVersions),
                         [](const ::testing::TestParamInfo<Version>& info) {
                           // gtest accepts only letters, digits and underscores in a parameter's
                           // name, so the dot is removed: "V2.1" becomes "V21". The names must
                           // stay distinct without it.
                           std::string name = info.param.folder;
                           name.erase(std::remove(name.begin(), name.end(), '.'), name.end());
                           return name;
                         });

// The resource file of the selected language, else "b", with the texts of the data.
TEST(GeneratedResources, TextsFollowTheLanguageLetterWithTheFallback) {
  struct Case {
    const char* language;
    int id;
    const char* text;  // Windows-1252, as LoadStringA gives it
    const char* kept;  // the resource file the type ended with
  };
  // The letter goes into the file name in the case it was set, so "D" ends with j6bo0baD.dll,
  // while "x" falls back to the "b" file. In the German text the hex escape ends at the r, which
  // is no hex digit; a letter from a to f there would need the literal to be split.
  const Case cases[] = {
      {"a", kSetpointText, "Setpoint", "j6bo0baa.dll"},
      {"d", kSetpointText, "Sollwert", "j6bo0bad.dll"},
      {"D", kGainText, "Verst\xE4rkung", "j6bo0baD.dll"},
      {"x", kSetpointText, "Setpoint", "j6bo0bab.dll"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    // Has to precede opening and loading, because the selection is made from the registry value.
    setLanguage(c.language);
    auto type = openType(kVersions[2]);
    ASSERT_EQ(type->loadData(DWORD{TD_RESOURCES}, 0u), 0);
    // openType names j6bo0baa.dll for each case, so a different name here shows that loading
    // replaced the entry in the file map.
    EXPECT_EQ(std::string(type->fileMap().at(kFileKeyResources).chars()), componentFile(kVersions[2], c.kept));
    char buffer[64] = {};
    // LoadStringA returns the number of characters copied, and 0 when the string is not there.
    ASSERT_GT(LoadStringA(type->getResourceModule(), static_cast<UINT>(c.id), buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, c.text);
  }
}

// Malformed data stop the generator with the file, the element and the fault.
TEST(GeneratorData, MalformedDataAreRefusedWithTheFault) {
  // The root element stays open; the loop adds the case's body and the closing tag. This text is
  // 139 characters long, so the first body element opens at offset 139 and its name starts at 140,
  // the offset expected in the missing-text case. Changing the text shifts that number.
  const std::string head =
      "<typedescription totype=\"T\" folder=\"V9.9\" description=\"d.qrd\" resources=\"r\">"
      "<header number=\"1\" text=\"t\" version=\"v\" value1=\"1\" value2=\"2\"/>";
  struct Case {
    std::string body;
    const char* fault;
  };
  // Each body breaks one rule and is otherwise complete enough to reach it. The first two share a
  // body, one looking for the element's place and the other for the reason: default 5 lies outside
  // 0..1. In the missing-text case id 601 makes "d" a language in use, so 600, given only in "a",
  // is incomplete. In the alarm case reactions lists 0 and 2, but only key 0 has a runtime code.
  const Case cases[] = {
      {"<variable name=\"a\" address=\"1\" type=\"LREAL\" min=\"0\" default=\"5\" max=\"1\"/>", "<variable> at offset"},
      {"<variable name=\"a\" address=\"1\" type=\"LREAL\" min=\"0\" default=\"5\" max=\"1\"/>",
       "the default lies outside min..max"},
      {"<variable name=\"a\" address=\"1\" type=\"STRING\" min=\"0\" default=\"0\" max=\"1\"/>",
       "unknown elementary type \"STRING\""},
      {"<variable name=\"a\" address=\"1\" type=\"INT\" min=\"0\" default=\"0\" max=\"1\"/>"
       "<variable name=\"b\" address=\"1\" type=\"INT\" min=\"0\" default=\"0\" max=\"1\"/>",
       "address given twice"},
      {"<bootfunction name=\"B\" set=\"1\"><sub name=\"s\" address=\"0\" type=\"Later\"/></bootfunction>",
       "boot-function type \"Later\" not declared before"},
      {"<connector name=\"c\" id=\"0x10\" guid=\"nonsense\" direction=\"in\" major=\"1\" minor=\"0\"/>",
       "\"nonsense\" is not a GUID"},
      {"<message id=\"12x\" number=\"1\"/>", "attribute \"id\": \"12x\" is not a number"},
      {"<colour/>", "unknown element"},
      {"<message id=\"1\" number=\"600\"/><text id=\"600\" a=\"x\"/><text id=\"601\" d=\"y\"/>",
       "<message> at offset 140: text 600 missing in language \"d\""},
      {"<text id=\"1\" a=\"x\"", "not well-formed XML"},
      {"<bootfunction name=\"A\" class=\"5\"/><bootfunction name=\"B\" class=\"5\"/>", "structure class 5 given twice"},
      {"<enum name=\"E\"><value name=\"E_A\" value=\"1\"/></enum>"
       "<bootfunction name=\"B\"><var name=\"m\" type=\"E\" init=\"E_Z\"/></bootfunction>",
       "\"E_Z\" is no enumerator of the member's type"},
      {"<bootfunction name=\"B\"><var name=\"m\" type=\"LREAL\" init=\"warm\"/></bootfunction>",
       "initial value \"warm\" does not fit the type"},
      {"<initial type=\"B\" member=\"m\" value=\"1\"/>", "no member \"B.m\" of that type"},
      {"<alarmstring index=\"1\" text=\"600\"/><text id=\"600\" a=\"x\"/><alarmvalue key=\"0\" runtime=\"16\"/>"
       "<alarm id=\"1\" type=\"1\" name=\"1\" reaction=\"0\" reactions=\"0 2\" confirm=\"0\" confirms=\"0\" "
       "kind=\"0\" kinds=\"0\" diag=\"0\" diags=\"0\"><local index=\"0\" props=\"1\" reaction=\"0\" reactions=\"0\"/></alarm>",
       "alarm value 2 has no runtime code"},
      {"<alarmvalue key=\"1\" runtime=\"16\"/><alarmvalue key=\"1\" runtime=\"17\"/>", "key given twice"},
      {"<alarmstring index=\"1\" text=\"600\"/><text id=\"600\" a=\"x\"/><alarmvalue key=\"0\" runtime=\"16\"/>"
       "<alarm id=\"1\" type=\"1\" name=\"1\" reaction=\"0\" reactions=\"0\" confirm=\"0\" confirms=\"0\" "
       "kind=\"0\" kinds=\"0\" diag=\"0\" diags=\"0\"/>",
       "an alarm needs exactly one <local> reaction"},
  };
  scratch::TempDir dir;
  const std::string path = dir.file("data.xml");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    // The same file is written anew for each case, so the path in the expected message stays
    // constant.
    tobase_test::writeText(path, head + c.body + "</typedescription>");
    try {
      dscgen::readDscData(path);
      // Reached only when nothing was thrown. It is not fatal, so the remaining cases still run;
      // an exception of another type would leave the loop and fail the test.
      ADD_FAILURE() << "accepted";
    } catch (const dscgen::DscDataError& e) {
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.fault), std::string::npos) << e.what();
    }
  }
}

// Only a proxy type gives slot 3; without it the proxy type id is the invalid stamp.
TEST(GeneratorData, TheProxyTypeIdIsInvalidUnlessSlot3IsGiven) {
  const char* const runtimeId = "<stamp slot=\"1\" guid=\"{5D0C2A10-7E31-4C21-9A10-31A0B0C0D031}\" major=\"3\" minor=\"1\"/>";
  // The same GUID and version as in proxyStamp below, once as a value and once as XML; the two
  // must be changed together.
  const QVX_VersionStamp proxy{platform::makeGuid("7F2E4C32-9053-4E43-BC32-0031C2D2E2F2"), 1, 0};
  const char* const proxyStamp = "<stamp slot=\"3\" guid=\"{7F2E4C32-9053-4E43-BC32-0031C2D2E2F2}\" major=\"1\" minor=\"0\"/>";
  struct Case {
    std::string stamps;
    std::string proxyTypeId;
  };
  // The middle case has a stamp, but in slot 1, and shows that another slot does not fill the
  // proxy type id.
  const Case cases[] = {
      {"", kInvalidStampBytes},
      {runtimeId, kInvalidStampBytes},
      {std::string(runtimeId) + proxyStamp, bytesOf(proxy)},
  };
  scratch::TempDir dir;
  const std::string path = dir.file("data.xml");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stamps);
    tobase_test::writeText(path, "<typedescription totype=\"T\" folder=\"V9.9\" description=\"d.qrd\" resources=\"r\">"
                                 "<header number=\"1\" text=\"t\" version=\"v\" value1=\"1\" value2=\"2\">" +
                                     c.stamps + "</header></typedescription>");
    const std::unique_ptr<dscgen::DscData> data = dscgen::readDscData(path);
    EXPECT_EQ(bytesOf(data->header.stamp3), c.proxyTypeId);
  }
}

TEST(GeneratorData, AStampSlotGivenTwiceIsRefused) {
  scratch::TempDir dir;
  const std::string path = dir.file("data.xml");
  // The two stamps written below are identical, so it is the repeated slot that is refused, not a
  // contradiction between values.
  const std::string stamp = "<stamp slot=\"3\" guid=\"{7F2E4C32-9053-4E43-BC32-0031C2D2E2F2}\" major=\"1\" minor=\"0\"/>";
  tobase_test::writeText(path, "<typedescription totype=\"T\" folder=\"V9.9\" description=\"d.qrd\" resources=\"r\">"
                               "<header number=\"1\" text=\"t\" version=\"v\" value1=\"1\" value2=\"2\">" +
                                   stamp + stamp + "</header></typedescription>");
  try {
    dscgen::readDscData(path);
    ADD_FAILURE() << "accepted";
  } catch (const dscgen::DscDataError& e) {
    EXPECT_NE(std::string(e.what()).find("<stamp> at offset"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("slot given twice"), std::string::npos) << e.what();
  }
}

TEST(GeneratorData, TheGeneratorFailsOnBadDataAndWritesNothing) {
  scratch::TempDir dir;
  const std::string path = dir.file("data.xml");
  tobase_test::writeText(path, "<typedescription totype=\"T\" folder=\"V9.9\" description=\"d.qrd\" resources=\"r\"/>");
  // 2>&1 brings error output into the captured text, where the fault is looked for. The output
  // folder is the one that holds the data file.
  const auto [out, status] = run(std::string(QVX_DSCGEN) + " '" + path + "' '" + dir.str() + "' 2>&1");
  EXPECT_NE(status, 0);
  EXPECT_NE(out.find("no <header>"), std::string::npos) << out;
  // The root's folder attribute names the output folder, so its absence shows that the run stopped
  // before creating it.
  EXPECT_FALSE(std::filesystem::exists(dir.file("V9.9")));
}

TEST(GeneratorData, FolderAndFileNamesMustBePlainNames) {
  scratch::TempDir dir;
  const std::string path = dir.file("data.xml");
  tobase_test::writeText(path, "<typedescription totype=\"T\" folder=\"../up\" description=\"d.qrd\" resources=\"r\"/>");
  EXPECT_THROW(dscgen::readDscData(path), dscgen::DscDataError);
}

}  // namespace

// The unit-text library: string <row> of either language is the unit table's name of that row,
// byte for byte in Windows-1252 as LoadStringA gives it (degree signs and umlauts included).
TEST(GeneratedUnitTexts, EveryRowReadsBackAsTheTablesName) {
  for (const char* library : {QVX_COMPONENT_DIR "/j6bx01aa.dll", QVX_COMPONENT_DIR "/j6bx01ab.dll"}) {
    SCOPED_TRACE(library);
    // unique_ptr does not call its deleter for a null pointer, so a library that failed to load is
    // not passed to FreeLibrary.
    const std::unique_ptr<std::remove_pointer_t<HMODULE>, decltype(&FreeLibrary)> module(LoadLibraryA(library), &FreeLibrary);
    ASSERT_NE(module, nullptr);
    int named = 0;
    for (LONG row = 0; row < kUnitTableSize; ++row) {
      const char* name = g_unitTable[static_cast<size_t>(row)].name;
      char buffer[128] = {};
      const int length = LoadStringA(module.get(), static_cast<UINT>(row), buffer, sizeof buffer);
      // A row without a name must have no string in the library either, so a text filed under a
      // wrong row number is caught here too.
      if (name == nullptr || *name == '\0') {
        EXPECT_EQ(length, 0) << "row " << row;
        continue;
      }
      ++named;
      EXPECT_STREQ(buffer, name) << "row " << row;
    }
    // Guards against an empty pass: if the table had hardly any names, the loop would compare next
    // to nothing and still succeed.
    EXPECT_GT(named, 400);
  }
}
