// The controller's configuration structure as a host meets it: through the loaded component's
// configuration access (values by name), the configuration number of the instance and its unit
// queries, for each version.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "hostif/config.h"
#include "hostif/instance.h"
#include "hostif/object_state.h"
#include "loaded_component.h"
#include "platform/taskmem.h"
#include "platform/variant.h"
#include "testhost/error_display.h"
#include "testhost/peer_objects.h"
#include "testhost/progress_sink.h"

namespace {

using loaded_component::callExport;

constexpr DWORD kHostOfflineAccess = 0x2;  // the host's access word: the engineering value
// Given to changeUnit together with the unit below, so that the temperature values read from then
// on come back in Fahrenheit.
constexpr LONG kTemperatureDimension = 91;
constexpr LONG kDegreesFahrenheit = 94;

// Each test gets a component instance for a project object, opened as new and holding its initial
// configuration, and works on it through the configuration interface. The tests write a selection
// with choose or a number with configure, then look through value and readable at which names
// still exist and what they hold. Writes stay in the instance, so the steps inside a test build on
// each other, while the next test starts again from the defaults.
class ConfigurationStructure : public loaded_component::LoadedComponent {
 protected:
  // The order matters: the server is registered before the instance is made, the project knows the
  // object before instantiate uses it, and the instance is open before setCfgInitial gives it the
  // values that the tests read as defaults.
  void SetUp() override {
    ASSERT_EQ(callExport("DllRegisterServer"), S_OK);
    project_ = testhost::make<testhost::CHostProject>();
    testhost::ProjectObject object;
    // The findings of the configuration check start with this name, so the expected lines further
    // down begin with "oven: ".
    object.name = "oven";
    project_->setObject(loaded_component::kObject, object);
    ident_ = instantiate(project_, type_);
    ASSERT_NE(ident_, nullptr);
    // A fatal assertion inside a helper leaves only that helper; the wrapper makes SetUp stop as
    // well.
    ASSERT_NO_FATAL_FAILURE(openAsNew(ident_));
    DWORD ret = 0;
    ASSERT_EQ(CComQIPtr<IMC_InternalConfig>(ident_)->setCfgInitial(ESProtectObject, &ret), S_OK);
    ASSERT_EQ(ret, 0u);
    config_ = CComQIPtr<IMC_Config>(ident_);
    ASSERT_NE(config_, nullptr);
  }
  // GoogleTest calls this even when SetUp stopped early, hence the test of ident_. The
  // configuration interface goes first, the instance is shut down while it is still held, and the
  // project is released last because the instance was created for it.
  void TearDown() override {
    config_.Release();
    if (ident_) CComQIPtr<IMC_PersistObject>(ident_)->shutDown(ESProtectProject);
    ident_.Release();
    type_.Release();
    project_.Release();
  }

  // The value as a double; NaN when the host cannot read it.
  double value(const char* name) {
    VARIANT v;
    VariantInit(&v);
    DWORD ret = 0;
    // Two results have to be good: the HRESULT of the call and the component's own result word. A
    // name that the present selections have removed ends here as NaN.
    if (config_->getCfgActValByName(name, kHostOfflineAccess, &v, &ret) != S_OK || ret != 0) return std::nan("");
    VARIANT asDouble;
    VariantInit(&asDouble);
    // The host gets values in their own types, so one conversion to VT_R8 lets the tests compare
    // numbers of different types. The converted copy owns no memory; only the value read needs
    // clearing.
    const bool ok = VariantChangeType(&asDouble, &v, 0, VT_R8) == S_OK;
    VariantClear(&v);
    return ok ? asDouble.dblVal : std::nan("");
  }
  // NaN is the marker for a failed read, so a value that exists but cannot be converted to a
  // number also counts as not readable.
  bool readable(const char* name) { return !std::isnan(value(name)); }
  // Writes a selection by its number as VT_I4. The assertions end only this helper; a test that
  // must not go on after a failed write wraps the call in ASSERT_NO_FATAL_FAILURE.
  void choose(const char* name, LONG choice) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = choice;
    DWORD ret = 0;
    ASSERT_EQ(config_->setCfgActValByName(name, kHostOfflineAccess, v, &ret), S_OK);
    ASSERT_EQ(ret, 0u) << name;
  }
  // Switches the instance to another configuration number, which adds or removes whole blocks of
  // the tree, such as the secondary controller and output in 2. Selections made before stay in
  // force.
  void configure(DWORD configuration) {
    DWORD ret = 0;
    ASSERT_EQ(CComQIPtr<IMC_Configuration>(ident_)->setCfgActConfiguration(configuration, &ret), S_OK);
    ASSERT_EQ(ret, 0u);
  }

  CComPtr<testhost::CHostProject> project_;
  CComPtr<IUnknown> type_;
  CComPtr<IMC_Ident> ident_;
  CComPtr<IMC_Config> config_;
};

TEST_P(ConfigurationStructure, TheHostReadsTheDefaultsOfTheGeneratedClasses) {
  // The one default in this test that depends on the version: 0.8 for V3_0 and 0.2 for the others.
  const double minCycle = std::string(GetParam().name) == "V3_0" ? 0.8 : 0.2;
  EXPECT_DOUBLE_EQ(value("limits.controller.minControllerCycle"), minCycle);
  EXPECT_DOUBLE_EQ(value("generalParameter.setpoint"), 60.0);
  EXPECT_DOUBLE_EQ(value("controller.standard.upperPlausibilityParameter.upperLimitTemperatureValue"), 400.0);
  EXPECT_DOUBLE_EQ(value("input.analog.limitCheckParameter.outerLimitCheck.lowerLimitValue"), 10.0);
  EXPECT_DOUBLE_EQ(value("limits.general.minTemperature"), -273.15);

  // The current temperature unit converts the configuration values too.
  DWORD ret = 0;
  // The values are not written again; the same names are read in the new unit. 60.0 becomes 60 *
  // 1.8 + 32 = 140, and -273.15 becomes -491.67 + 32 = -459.67. The conversion rounds, so the
  // comparison allows 1e-9.
  ASSERT_EQ(CComQIPtr<IMC_PhysDimUnits>(ident_)->changeUnit(kTemperatureDimension, kDegreesFahrenheit, &ret), S_OK);
  ASSERT_EQ(ret, 0u);
  EXPECT_NEAR(value("generalParameter.setpoint"), 140.0, 1e-9);
  EXPECT_NEAR(value("limits.general.minTemperature"), -459.67, 1e-9);
}

TEST_P(ConfigurationStructure, SelectionsAndTheConfigurationShapeTheTree) {
  // Shows that the name is right and readable by default. Without this a misspelt name would
  // satisfy the EXPECT_FALSE after the selection.
  ASSERT_TRUE(readable("input.device.logicAddress"));
  // INPUT_ANALOG_VALUE takes away the device block but keeps the analog parameters; INPUT_NONE
  // (93) below takes away those too.
  choose("input.inputType", 672);
  EXPECT_FALSE(readable("input.device.logicAddress"));
  EXPECT_TRUE(readable("input.analog.filterParameter.controlTimeConstant"));
  choose("input.inputType", 93);
  EXPECT_FALSE(readable("input.analog.filterParameter.controlTimeConstant"));

  // CONTROLLER_ADVANCED: the advanced set becomes readable with its defaults and the standard set
  // disappears.
  choose("controller.controllerType", 770);
  EXPECT_DOUBLE_EQ(value("controller.advanced.controlRangeParameter.lowerControlRange"), 200.0);
  EXPECT_FALSE(readable("controller.standard.DPIDParameter.gain"));

  // The advanced controller alone does not bring the secondary loop; it also takes configuration
  // 2. The read before configure shows that the number makes the difference.
  EXPECT_FALSE(readable("controller.advanced.DPIDParameterSecondary.gain"));
  configure(2);
  EXPECT_DOUBLE_EQ(value("controller.advanced.DPIDParameterSecondary.gain"), 1.0);
  // The secondary loop's upper block took the defaults of sub-command 22.
  EXPECT_DOUBLE_EQ(value("controller.advanced.upperPlausibilityParameterSecondary.lowerLimitOutputValue"), 10.0);
  // Configuration 4 removes the secondary loop again although the advanced controller is still
  // selected. The general limits stay readable, so the tree as a whole is still there.
  configure(4);
  EXPECT_FALSE(readable("controller.advanced.DPIDParameterSecondary.gain"));
  EXPECT_TRUE(readable("limits.general.maxTime"));
}

TEST_P(ConfigurationStructure, IdentificationAndOutputsFollowTheirSelectionsAndTheConfiguration) {
  EXPECT_DOUBLE_EQ(value("identification.standardTangentMethod.startCondition.permissableTemperatureChange"), 0.2);
  EXPECT_DOUBLE_EQ(value("identification.standardTangentMethod.endCondition.waitingTime"), 30.0);
  EXPECT_DOUBLE_EQ(value("identification.standardTangentMethod.outputValue.outputValue"), 5.0);
  EXPECT_DOUBLE_EQ(value("identification.modifiedTangentMethod.minimumStepSize.minimumStepSize"), 60.0);
  EXPECT_DOUBLE_EQ(value("output.out.PWM_.PWMParameter.upperOperatingThreshold"), 100.0);
  EXPECT_DOUBLE_EQ(value("output.out.PWM_.PWMParameter.lowerOperatingThreshold"), 0.0);

  // 610 removes the method's parameters and 609 brings them back. The read after it takes another
  // member of the same method, which again holds its default of 30.
  choose("identification.modifiedTangentMethod.availablity", 610);
  EXPECT_FALSE(readable("identification.modifiedTangentMethod.minimumStepSize.minimumStepSize"));
  choose("identification.modifiedTangentMethod.availablity", 609);
  EXPECT_DOUBLE_EQ(value("identification.modifiedTangentMethod.startCondition.waitingTime"), 30.0);

  // Output type 1 exchanges the PWM block, readable just above, for the analog one.
  choose("output.out.outputType", 1);
  EXPECT_FALSE(readable("output.out.PWM_.PWMParameter.upperOperatingThreshold"));
  EXPECT_TRUE(readable("output.out.analog.device.logicAddress"));

  // The second output exists only in configuration 2. Its own output type was not touched, so it
  // shows the PWM block even though the first output is now analog.
  EXPECT_FALSE(readable("output.outSecondary.PWM_.PWMParameter.upperOperatingThreshold"));
  configure(2);
  EXPECT_DOUBLE_EQ(value("output.outSecondary.PWM_.PWMParameter.upperOperatingThreshold"), 100.0);
  // Configuration 4 drops the second output and the identification. The first output keeps the
  // analog type chosen earlier, which shows that changing the configuration does not reset that
  // selection.
  configure(4);
  EXPECT_FALSE(readable("output.outSecondary.PWM_.PWMParameter.upperOperatingThreshold"));
  EXPECT_FALSE(readable("identification.standardTangentMethod.endCondition.waitingTime"));
  EXPECT_TRUE(readable("output.out.analog.device.logicAddress"));
}

// The controller's enumerations list their entries with their values, by name and by handle.
TEST_P(ConfigurationStructure, EnumerationsListTheirEntries) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, LONG>> entries;
  };
  // The order counts as well: the lists are compared as vectors, so the entries must arrive as
  // written here.
  const Case cases[] = {
      {"controller.controllerType", {{"CONTROLLER_ADVANCED", 770}, {"CONTROLLER_STANDARD", 771}}},
      {"input.inputType",
       {{"INPUT_NONE", 93}, {"INPUT_ANALOG_DEVICE", 670}, {"INPUT_ANALOG_DEVICE_EXTENDED", 671},
        {"INPUT_ANALOG_VALUE", 672}}},
  };
  // Takes over what the component allocated: name and comment of each entry, its variant, and last
  // the array holding them. The name is copied into the result before its memory is freed.
  const auto listed = [](DWORD count, CfgEnumEntry* entries) {
    std::vector<std::pair<std::string, LONG>> out;
    for (DWORD i = 0; i < count; ++i) {
      out.emplace_back(entries[i].name, entries[i].value.lVal);
      CoTaskMemFree(entries[i].name);
      CoTaskMemFree(entries[i].comment);
      VariantClear(&entries[i].value);
    }
    CoTaskMemFree(entries);
    return out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts at a value that is not a success, so the 0 expected afterwards must have been written
    // by the call.
    DWORD count = 0, ret = 0xDEAD;
    CfgEnumEntry* entries = nullptr;
    ASSERT_EQ(config_->getCfgEnumEntryListByName(c.name, &count, &entries, &ret), S_OK);
    EXPECT_EQ(ret, 0u);
    EXPECT_EQ(listed(count, entries), c.entries);

    CfgHdl* handles = nullptr;
    DWORD handleCount = 0;
    const char* name = c.name;
    // One name is asked for, so exactly one handle must come back before handles[0] may be used.
    ASSERT_EQ(config_->getCfgHdlByName(1, &name, &handleCount, &handles, &ret), S_OK);
    ASSERT_EQ(handleCount, 1u);
    // The first list has been freed by now. Resetting count and pointer keeps its remains from
    // passing for the answer of the call by handle.
    count = 0;
    entries = nullptr;
    ret = 0xDEAD;
    EXPECT_EQ(config_->getCfgEnumEntryListByHdl(handles[0], &count, &entries, &ret), S_OK);
    // The handle array belongs to the caller and is no longer needed once the entry list is there.
    CoTaskMemFree(handles);
    EXPECT_EQ(ret, 0u);
    EXPECT_EQ(listed(count, entries), c.entries);
  }
}

// The host's check of the whole configuration: the findings reach the host's display as words.
class ConfigurationCheck : public ConfigurationStructure {
 protected:
  // In this message mode the display shows the source in front of the text, so the expected lines
  // can name the object.
  static constexpr DWORD kDisplayPrefixAndText = 4;

  // Runs the complete check with a sink of its own, so the lines are those of this run alone and
  // in the order they were reported. A test may call it repeatedly while it changes values.
  std::vector<std::string> checkAll() {
    CComPtr<testhost::CRecordingProgress> sink = testhost::make<testhost::CRecordingProgress>();
    CComPtr<testhost::CHostObjectAccessor> checker = testhost::make<testhost::CHostObjectAccessor>();
    sink->setMsgMode(kDisplayPrefixAndText, FALSE);
    DWORD ret = 0;
    EXPECT_EQ(CComQIPtr<IMC_InternalConfig>(ident_)->checkCfgAll(ESProtectObject, sink, checker.p, &ret), S_OK);
    std::vector<std::string> lines;
    for (const testhost::ShownMessage& m : sink->messages()) {
      std::string line;
      // Characters outside ASCII become '?', one for each UTF-16 unit, so the lines compare as
      // plain strings.
      for (char16_t c : m.text) line += c < 0x80 ? static_cast<char>(c) : '?';
      lines.push_back(line);
    }
    return lines;
  }
};

// The lines that recur in the tests below. The address 0 of a new instance lies below the lower
// bound 64.
const std::string kInputAddressUnset = "oven: input.device.logicAddress: the logic address 0 lies outside the controller's address range 64 to 1024.";
const std::string kOutputAddressUnset =
    "oven: output.out.PWM_.binaryDevice.logicAddress: the logic address 0 lies outside the controller's address range 64 to 1024.";
// Closes the list whenever there were findings, and so stands last in each expected list.
const std::string kCheckFoundErrors = "oven: The configuration check found errors";

// A new instance's device addresses are 0: the only findings of its defaults, in every version.
TEST_P(ConfigurationCheck, DefaultsGiveTheUnsetDeviceAddresses) {
  EXPECT_EQ(checkAll(), (std::vector<std::string>{kInputAddressUnset, kOutputAddressUnset, kCheckFoundErrors}));
}

TEST_P(ConfigurationCheck, OneBrokenRuleGivesItsMessageInWords) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_R8;
  // One above the upper bound of 3153600000, the smallest whole number that breaks the rule.
  v.dblVal = 3153600001.0;
  DWORD ret = 0;
  // Writing accepts the value with result 0; only the check judges it against its bounds.
  ASSERT_EQ(config_->setCfgActValByName("input.analog.filterParameter.controlTimeConstant", kHostOfflineAccess, v, &ret),
            S_OK);
  ASSERT_EQ(ret, 0u);
  // The message names the block, ending in its point, and the member separately, and whole numbers
  // end in a bare point: "3153600001.".
  const std::string broken =
      "oven: input.analog.filterParameter.: controlTimeConstant is 3153600001. and lies outside 0. to 3153600000.";
  // The new finding stands before the unset input address, and the findings of the defaults remain
  // unchanged behind it.
  EXPECT_EQ(checkAll(),
            (std::vector<std::string>{broken, kInputAddressUnset, kOutputAddressUnset, kCheckFoundErrors}));
}

// Faults in several parts of the tree at once, each finding in words in the tree's order: a
// limit outside its bounds, a broken input rule, and a controller type its enumeration does not
// hold (whose rules then find no controller set to read).
TEST_P(ConfigurationCheck, FaultsAcrossTheTreeGiveEachFindingInOrder) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_R8;
  v.dblVal = 3153600001.0;
  DWORD ret = 0;
  ASSERT_EQ(config_->setCfgActValByName("input.analog.filterParameter.controlTimeConstant", kHostOfflineAccess, v, &ret),
            S_OK);
  // Only the number is replaced; the variant keeps its type VT_R8 from above.
  v.dblVal = -600.0;
  ASSERT_EQ(config_->setCfgActValByName("limits.general.minTemperature", kHostOfflineAccess, v, &ret), S_OK);
  // 5 is neither 770 nor 771, the two values of the enumeration, yet it can be written.
  ASSERT_NO_FATAL_FAILURE(choose("controller.controllerType", 5));
  // Without a known controller type the controller sets' members are read without their prefix.
  const auto unreadable = [](const std::string& prefix, const std::string& member) {
    // With an empty prefix the line has two colons in a row: "oven: : the value DPIDParameter.gain
    // cannot be read ...".
    return "oven: " + prefix + ": the value " + member + " cannot be read or does not fit the controller.";
  };
  // The limit comes first, then input, controller and output. The enumeration's own finding
  // follows after all of these, just before the closing line.
  EXPECT_EQ(checkAll(), (std::vector<std::string>{
      "oven: Limits.General MinTemperature: plausibility rule 2504 is violated.",
      "oven: input.analog.filterParameter.: controlTimeConstant is 3153600001. and lies outside 0. to 3153600000.",
      kInputAddressUnset,
      "oven: The value undefinierter controller.controllerType cannot be read.",
      unreadable("", "DPIDParameter.gain"),
      unreadable("", "DPIDParameter.integrationMode"),
      unreadable("", "DPIDParameter.integrationTime"),
      unreadable("", "DPIDParameter.derivativeActionTime"),
      unreadable("", "DPIDParameter.derivativeActionTime2"),
      unreadable("", "DPIDParameter.integratorResetValue"),
      unreadable("", "cycleParameter.controllerCycleTime"),
      unreadable("lowerPlausibilityParameter.", "checkMode"),
      unreadable("lowerPlausibilityParameter.", "minimalTemperatureGradient"),
      unreadable("lowerPlausibilityParameter.", "upperLimitTemperatureValue"),
      unreadable("lowerPlausibilityParameter.", "lowerLimitTemperatureValue"),
      unreadable("lowerPlausibilityParameter.", "lowerLimitOutputValue"),
      unreadable("lowerPlausibilityParameter.", "delayTime"),
      unreadable("upperPlausibilityParameter.", "checkMode"),
      unreadable("upperPlausibilityParameter.", "minimalTemperatureGradient"),
      unreadable("upperPlausibilityParameter.", "upperLimitTemperatureValue"),
      unreadable("upperPlausibilityParameter.", "lowerLimitTemperatureValue"),
      unreadable("upperPlausibilityParameter.", "lowerLimitOutputValue"),
      unreadable("upperPlausibilityParameter.", "delayTime"),
      kOutputAddressUnset,
      "oven: Value 5 of controller.controllerType is not an element of its enumeration",
      kCheckFoundErrors}));
}

// A single check in a mode other than 0 runs the checks of the variable's own structure: the
// enumeration values of that structure and its sub-structures. The plausibility rules of the
// whole configuration are the root structure's check, so only the complete check runs them.
TEST_P(ConfigurationCheck, ASingleCheckRunsTheChecksOfTheVariablesOwnStructure) {
  constexpr DWORD kWholeStructure = 1;
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_R8;
  v.dblVal = -600.0;
  DWORD ret = 0;
  ASSERT_EQ(config_->setCfgActValByName("limits.general.minTemperature", kHostOfflineAccess, v, &ret), S_OK);
  ASSERT_EQ(ret, 0u);
  // The defaults alone give three lines, two addresses and the closing one. More than three proves
  // that the complete check sees the limit which the single check below passes over.
  EXPECT_GT(checkAll().size(), 3u);  // the rules find the limit besides the unset addresses

  // Used for both single checks. It has to be empty after the first, so the one message counted at
  // the end comes from the second.
  CComPtr<testhost::CRecordingErrorDisplay> display = testhost::make<testhost::CRecordingErrorDisplay>();
  ret = 0xDEAD;
  EXPECT_EQ(config_->checkCfgByName("limits.general.minTemperature", kWholeStructure, display, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_TRUE(display->messages().empty());

  // An enumeration value its enumeration does not hold is found in that mode.
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = 5;
  ASSERT_EQ(config_->setCfgActValByName("controller.controllerType", kHostOfflineAccess, v, &ret), S_OK);
  ASSERT_EQ(ret, 0u);
  // Back to 0, so that a result other than 0 can only come from the check.
  ret = 0;
  EXPECT_EQ(config_->checkCfgByName("controller.controllerType", kWholeStructure, display, &ret), S_OK);
  EXPECT_NE(ret, 0u);
  EXPECT_EQ(display->messages().size(), 1u);
}

// The tests of a base fixture belong to the base suite. Each of the two suites therefore needs its
// own instantiation, or its tests would not run.
INSTANTIATE_TEST_SUITE_P(AllVersions, ConfigurationCheck, ::testing::ValuesIn(loaded_component::kComponentVersions),
                         loaded_component::versionName);

INSTANTIATE_TEST_SUITE_P(AllVersions, ConfigurationStructure, ::testing::ValuesIn(loaded_component::kComponentVersions),
                         loaded_component::versionName);

}  // namespace
