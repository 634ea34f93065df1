// The controller's plausibility check on the configuration trees of the four versions: the
// findings of a default tree, and per rule group a tree seeded to break each rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "gen/tem/tem_check.h"
#include "tem_check_recorder.h"
#include "tem_controller.h"

namespace tem_test {
namespace {

// Breaks one rule at a time in a configuration tree and compares the messages the check sends with
// an expected list, for each structure version. A table row flows through one path: a fresh
// controller gets valid addresses, then the row's seeds, then the check runs against a recorder,
// and the recorded findings are filtered by prefix and compared in order. Expected numbers are
// written as the check's own numbers and mapped per version, so one table serves the four
// versions. The remaining tests cover what the table cannot: default trees, missing limits,
// repeated checks of one tree, the resource texts and a null handler.
constexpr LONG kRaw = 0;  // a seed written as a stored double, without unit
// Negative values mark the two integer kinds of seed. seed() tests for them before it treats the
// field as a unit, so a real unit must not equal one of these markers.
constexpr LONG kNumber = -1;    // a seed written as an enumeration value (VT_I4)
constexpr LONG kUnsigned = -2;  // a seed written as an unsigned 32-bit number (VT_UI4)

// The handed-on number of each version for the check's own number, in kStructureVersions' order.
using MessageOf = DWORD (*)(DWORD);
// One index picks both the version and its mapping, so this array and kStructureVersions must keep
// the same order and length. The same own number differs by version: 10203 becomes 10520 through
// the first entry and 10647 through the third.
constexpr std::array<MessageOf, 4> kMessageOf{&TemV2_1::checkMessage, &TemV3_0::checkMessage, &TemV3_1::checkMessage,
                                              &TemV3_2::checkMessage};

// One value to write into the tree before the check. The double also carries enumeration and
// unsigned values, which seed() casts back; a double holds 32-bit integers exactly, so 604 or 1024
// arrive unchanged.
struct Seed {
  const char* path;
  // Either a unit handed on with the value, such as kSeconds, or one of the three markers kRaw,
  // kNumber and kUnsigned, which select another way of writing.
  LONG unit;
  double value;
};

// A finding before it is fitted to a version: own goes through kMessageOf, and params is the
// recorder's text with parameters joined by "|", in which {minCycle} may stand for a version's
// minimum controller cycle.
struct Expected {
  DWORD own;
  const char* params;
};

// One case of the table. Without seeds that break a rule in scope, the expected list is empty, and
// the row then proves that a boundary value passes.
struct Row {
  const char* name;
  // Decides which parts the tree has. With 2 there is a secondary output whose address also has to
  // be valid, which is why giveAddresses() needs the same value.
  ULONG configuration;
  // Written in order, after the valid addresses. A seed may therefore replace one of them: 1025 on
  // the input address overwrites the 100 given before.
  std::vector<Seed> seeds;
  // Compared as a whole sequence, so the order has to be the one in which the check reports.
  std::vector<Expected> expected;
  // Only findings whose parameters start with this text are compared ("" for all).
  const char* scope = "";
  // For version 2.1 the expected findings of such a row are dropped, and the row then demands that
  // nothing is reported there.
  bool identificationTypeOnly = false;  // the findings come from versions 3.0 on only
};

// Writes one seed in the form its unit field selects. It returns void because the fatal ASSERT
// macros need that; a failed ASSERT leaves this function only, so the calling test is marked as
// failed but continues.
void seed(Controller& c, const Seed& s) {
  VARIANT v;
  VariantInit(&v);
  // An enumeration value goes in as a LONG through choose(), not as a double, so the seed's value
  // should be a whole number.
  if (s.unit == kNumber) {
    ASSERT_TRUE(c.choose(s.path, static_cast<LONG>(s.value))) << s.path;
    return;
  }
  // Device addresses and the cycle relation are seeded this way. The value must not be negative,
  // because converting a negative double to DWORD is undefined.
  if (s.unit == kUnsigned) {
    ASSERT_TRUE(c.set(s.path, static_cast<DWORD>(s.value))) << s.path;
    return;
  }
  // The type tag has to match the member that is filled: VT_R8 says that dblVal holds the value.
  v.vt = VT_R8;
  v.dblVal = s.value;
  // A raw seed is written without naming a unit, as for the PWM thresholds. The other seeds name
  // theirs, and the two calls report success differently: one by true, the other by BF_OK.
  if (s.unit == kRaw) {
    ASSERT_TRUE(c.root().setActVal(String(s.path), v)) << s.path;
  } else {
    ASSERT_EQ(c.root().setActValUnit(String(s.path), s.unit, v), BF_OK) << s.path;
  }
}

// Valid device addresses, so that a default tree has no findings.
void giveAddresses(Controller& c, ULONG configuration) {
  // The addresses 100, 200 and 300 lie inside the range 64 to 1024 that the address findings
  // quote. Left at 0, each would add a finding to a test that expects none.
  ASSERT_TRUE(c.set("input.device.logicAddress", 100));
  ASSERT_TRUE(c.set("output.out.PWM_.binaryDevice.logicAddress", 200));
  // Configuration 2 is the one whose default tree also reports the secondary output's address.
  if (configuration == 2) {
    ASSERT_TRUE(c.set("output.outSecondary.PWM_.binaryDevice.logicAddress", 300));
  }
}

// Runs the check once with a recorder of its own, so findings of an earlier run cannot mix in. For
// a message the recorder first stores the number in isFiltered() and later fills that last entry's
// parameters in expandMsgParams(). The list is copied out before the recorder is destroyed.
std::vector<Finding> runCheck(Controller& c) {
  CheckRecorder recorder;
  c.root().check(&recorder);
  return recorder.findings;
}

// Puts the version's minimum controller cycle into an expected text. With a minimum of 0.5,
// "0.1|{minCycle}|600" would become "0.1|0.5|600". A text without the key comes back unchanged,
// and just the first occurrence is replaced.
std::string withVersion(std::string text, const StructureVersion& v) {
  const std::string key = "{minCycle}";
  const size_t at = text.find(key);
  if (at == std::string::npos) return text;
  std::ostringstream cycle;
  // The stream prints with its default of six significant digits while the recorder uses twelve.
  // The two texts agree as long as the minimum cycle needs no more than six.
  cycle << v.minControllerCycle;
  return text.replace(at, key.size(), cycle.str());
}

const std::string kContradiction = "Wiederspr\\ufcchliche Parameter";

std::vector<Row> rows() {
  const std::string w = kContradiction;
  // Seeds sit at or just past a bound: 3153600000 seconds are 100 years of 365 days, so 3153600001
  // fails. Differences in kelvin may reach 10273.15, the span from -273.15 to 10000. Rows that
  // change a limit use a "Limits." scope, so findings elsewhere do not count. Some rows pin how
  // checks stop: two bad values in Limits.General give one message, while the filter and display
  // groups each give their own. Thresholds of 50 and 40 are reported as crossed, with no range
  // finding for the 50.
  return {
      // Limits.General
      {"MaxTimeAboveHundredYears", 1, {{"limits.general.maxTime", kSeconds, 3153600001.0}},
       {{10200, "Limits.General|MaxTime|2501"}}, "Limits."},
      {"NegativeMinTime", 1, {{"limits.general.minTime", kSeconds, -1.0}}, {{10200, "Limits.General|MinTime|2502"}},
       "Limits."},
      {"MinTimeEqualToMaxTime", 1, {{"limits.general.minTime", kSeconds, 3153600000.0}},
       {{10200, "Limits.General|Wiederspr\\ufcchliche Parameter|2500"}}, "Limits.General"},
      {"MaxTemperatureBelowAbsoluteZero", 1, {{"limits.general.maxTemperature", kCelsius, -273.16}},
       {{10200, "Limits.General|MaxTemperature|2503"}}, "Limits."},
      {"MinTemperatureBelowAbsoluteZero", 1, {{"limits.general.minTemperature", kCelsius, -274.0}},
       {{10200, "Limits.General|MinTemperature|2504"}}, "Limits."},
      {"MinTemperatureEqualToMax", 1, {{"limits.general.minTemperature", kCelsius, 10000.0}},
       {{10200, "Limits.General|Wiederspr\\ufcchliche Parameter|2500"}}, "Limits."},
      {"OnlyTheFirstFailureOfAGroup", 1,
       {{"limits.general.maxTime", kSeconds, 3153600001.0}, {"limits.general.maxTemperature", kCelsius, 20000.0}},
       {{10200, "Limits.General|MaxTime|2501"}}, "Limits."},
      // Limits.Controller
      {"InfiniteMaxGain", 1, {{"limits.controller.maxGain", kPercentPerKelvin, std::numeric_limits<double>::infinity()}},
       {{10200, "Limits.Controller|MaxGain|2511"}}, "Limits."},
      {"MinGainEqualToMax", 1, {{"limits.controller.minGain", kPercentPerKelvin, 1000.0}},
       {{10200, "Limits.Controller|Wiederspr\\ufcchliche Parameter|2510"}}, "Limits."},
      {"ZeroMaxIntegrationTime", 1, {{"limits.controller.maxIntegrationTime", kSeconds, 0.0}},
       {{10200, "Limits.Controller|MaxIntegrationTime|2513"}}, "Limits."},
      {"MaxControllerCycleBelowAMillisecond", 1, {{"limits.controller.maxControllerCycle", kSeconds, 0.0005}},
       {{10200, "Limits.Controller|maxControllerCycle|2519"}}, "Limits."},
      {"MinControllerCycleEqualToMax", 1, {{"limits.controller.minControllerCycle", kSeconds, 600.0}},
       {{10200, "Limits.Controller|Wiederspr\\ufcchliche Parameter|2510"}}, "Limits."},
      // Limits.Process
      {"MaxGradientAboveHundred", 1, {{"limits.process.maxGradient", kKelvinPerSecond, 101.0}},
       {{10200, "Limits.Process|maxGradient|2533"}}, "Limits."},
      {"MinGradientEqualToMax", 1, {{"limits.process.minGradient", kKelvinPerSecond, 10.0}},
       {{10200, "Limits.Process|Wiederspr\\ufcchliche Parameter|2530"}}, "Limits."},
      {"MinDelayTimeEqualToMax", 1, {{"limits.process.minDelayTime", kSeconds, 7200.0}},
       {{10200, "Limits.Process|Wiederspr\\ufcchliche Parameter|2530"}}, "Limits."},
      // general parameters
      {"OperatingMode600", 1, {{"generalParameter.operatingMode", kNumber, 600}},
       {{10200, "generalParameter|operatingMode|2120"}}},
      {"OperatingMode605", 1, {{"generalParameter.operatingMode", kNumber, 605}},
       {{10200, "generalParameter|operatingMode|2120"}}},
      {"OperatingModes61And604Pass", 1, {{"generalParameter.operatingMode", kNumber, 604}}, {}},
      {"SetpointAboveMaxTemperature", 1, {{"generalParameter.setpoint", kCelsius, 10000.5}}, {{10200, "|setpoint|2130"}}},
      {"SetpointAtMaxTemperaturePasses", 1, {{"generalParameter.setpoint", kCelsius, 10000.0}}, {}},
      {"NegativeManualOutputInOneLoop", 1, {{"generalParameter.manualOutputValue", kPercent, -50.0}},
       {{10200, "|manualOutputValue|2140"}}},
      {"NegativeManualOutputWithSecondaryLoopPasses", 2, {{"generalParameter.manualOutputValue", kPercent, -50.0}}, {}},
      // input
      {"ControlTimeConstantTooLong", 1,
       {{"input.analog.filterParameter.controlTimeConstant", kSeconds, 3153600001.0}},
       {{10203, "input.analog.filterParameter.|controlTimeConstant|3153600001|0|3153600000"}}},
      {"GroupsAreIndependent", 1,
       {{"input.analog.filterParameter.displayTimeConstant", kSeconds, -1.0},
        {"input.analog.displayValueParameter.initMaxDisplayValue", kCelsius, 10001.0}},
       {{10203, "input.analog.filterParameter.|displayTimeConstant|-1|0|3153600000"},
        {10203, "input.analog.displayValueParameter.|maxDisplayValue|10001|-273.15|10000"}}},
      {"DisplayMinimumAboveMaximum", 1,
       {{"input.analog.displayValueParameter.initMaxDisplayValue", kCelsius, 100.0},
        {"input.analog.displayValueParameter.initMinDisplayValue", kCelsius, 100.1}},
       {{10201, "input.analog.displayValueParameter.|initMinDisplayValue groesser als initMaxDisplayValue|100.1|100"}}},
      {"DisplayMinimumEqualToMaximumPasses", 1,
       {{"input.analog.displayValueParameter.initMaxDisplayValue", kCelsius, 100.0},
        {"input.analog.displayValueParameter.initMinDisplayValue", kCelsius, 100.0}},
       {}},
      {"GradientCheckMode", 1, {{"input.analog.gradientCheckParameter.checkMode", kNumber, 5}},
       {{10202, "input.analog.gradientCheckParameter.|checkMode|5"}}},
      {"PositiveGradientAboveLimit", 1,
       {{"input.analog.gradientCheckParameter.maxPositiveGradient", kKelvinPerSecond, 11.0}},
       {{10203, "input.analog.gradientCheckParameter.|maxPositiveGradient|11|0|10"}}},
      {"LimitModeNotAllowed", 1,
       {{"input.analog.limitCheckParameter.innerLimitCheck.upperLimitMode", kNumber, 2},
        {"input.analog.limitCheckParameter.outerLimitCheck.lowerLimitMode", kNumber, 3}},
       {{10202, "input.analog.limitCheckParameter.innerLimitCheck.|upperLimitMode|2"}}},
      {"DifferenceLimitOfZero", 1,
       {{"input.analog.limitCheckParameter.innerLimitCheck.upperLimitMode", kNumber, 115},
        {"input.analog.limitCheckParameter.innerLimitCheck.upperLimitValue", kKelvin, 0.0}},
       {{10203, "input.analog.limitCheckParameter.innerLimitCheck.|upperLimitValue|0|0|10273.15"}}},
      {"AbsoluteLimitAboveMaxTemperature", 1,
       {{"input.analog.limitCheckParameter.outerLimitCheck.lowerLimitValue", kCelsius, 10001.0}},
       {{10203, "input.analog.limitCheckParameter.outerLimitCheck.|lowerLimitValue|10001|-273.15|10000"}}},
      {"InnerUpperAboveOuterUpper", 1,
       {{"input.analog.limitCheckParameter.innerLimitCheck.upperLimitValue", kCelsius, 200.0},
        {"input.analog.limitCheckParameter.innerLimitCheck.lowerLimitValue", kCelsius, 50.0},
        {"input.analog.limitCheckParameter.outerLimitCheck.upperLimitValue", kCelsius, 150.0},
        {"input.analog.limitCheckParameter.outerLimitCheck.lowerLimitValue", kCelsius, 40.0}},
       {{10200, "input.analog.limitCheckParameter|Wiederspr\\ufcchliche Parameter|2160"}}},
      {"InnerLowerNotBelowInnerUpper", 1,
       {{"input.analog.limitCheckParameter.innerLimitCheck.upperLimitValue", kCelsius, 100.0},
        {"input.analog.limitCheckParameter.innerLimitCheck.lowerLimitValue", kCelsius, 100.0},
        {"input.analog.limitCheckParameter.outerLimitCheck.upperLimitValue", kCelsius, 150.0},
        {"input.analog.limitCheckParameter.outerLimitCheck.lowerLimitValue", kCelsius, 40.0}},
       {{10200, "input.analog.limitCheckParameter|Wiederspr\\ufcchliche Parameter|2160"}}},
      {"InnerLowerDifferenceAboveOuter", 1,
       {{"input.analog.limitCheckParameter.innerLimitCheck.lowerLimitMode", kNumber, 115},
        {"input.analog.limitCheckParameter.innerLimitCheck.lowerLimitValue", kKelvin, 20.0},
        {"input.analog.limitCheckParameter.outerLimitCheck.lowerLimitMode", kNumber, 115},
        {"input.analog.limitCheckParameter.outerLimitCheck.lowerLimitValue", kKelvin, 10.0}},
       {{10200, "input.analog.limitCheckParameter|Wiederspr\\ufcchliche Parameter|2160"}}},
      {"InputWithoutDevice", 1, {{"input.inputType", kNumber, 672}}, {{10101, "input|inputType"}}},
      {"InputAddressAboveRange", 1, {{"input.device.logicAddress", kUnsigned, 1025}},
       {{10205, "input.device.logicAddress|1025|64|1024"}}},
      {"InputAddress1024Passes", 1, {{"input.device.logicAddress", kUnsigned, 1024}}, {}},
      // controller
      {"UndefinedControllerType", 1, {{"controller.controllerType", kNumber, 772}},
       {{10100, "undefinierter controller.controllerType"}}, "undefinierter"},
      {"UndefinedControllerTypeEmptyPrefix", 1, {{"controller.controllerType", kNumber, 772}},
       {{10101, "|DPIDParameter.gain"}}, "|DPIDParameter.gain"},
      {"IntegrationMode", 1, {{"controller.standard.DPIDParameter.integrationMode", kNumber, 5}},
       {{10202, "controller.standard.|DPIDParameter.integrationMode|5"}}},
      {"GainAboveMax", 1, {{"controller.standard.DPIDParameter.gain", kPercentPerKelvin, 1001.0}},
       {{10203, "controller.standard.|DPIDParameter.gain|1001|0|1000"}}},
      {"ResetValueBelowMinus100WithSecondaryLoop", 2,
       {{"controller.standard.DPIDParameter.integratorResetValue", kPercent, -100.1}},
       {{10203, "controller.standard.|DPIDParameter.integratorResetValue|-100.1|-100|100"}}},
      {"ResetValueMinus100WithSecondaryLoopPasses", 2,
       {{"controller.standard.DPIDParameter.integratorResetValue", kPercent, -100.0}}, {}},
      {"CycleBelowMinimum", 1, {{"controller.standard.cycleParameter.controllerCycleTime", kSeconds, 0.1}},
       {{10203, "controller.standard.|cycleParameter.controllerCycleTime|0.1|{minCycle}|600"}}},
      {"CycleRelationZero", 1, {{"input.analog.relationControllerCycleToInputCycle", kUnsigned, 0}},
       {{10202, "input.analog|relationControllerCycleToInputCycle|0"}}},
      {"AdvancedControlRange", 1,
       {{"controller.controllerType", kNumber, 770},
        {"controller.advanced.controlRangeParameter.lowerControlRange", kKelvin, 20000.0}},
       {{10203, "controller.advanced.|controlRangeParameter.lowerControlRange|20000|0|10273.15"}}},
      {"AdvancedProcessMode", 1,
       {{"controller.controllerType", kNumber, 770}, {"controller.advanced.processModeParameter.mode", kNumber, 5}},
       {{10200, "controller.advanced.|processModeParameter.mode|2211"}}},
      {"SecondaryGain", 2, {{"controller.standard.DPIDParameterSecondary.gain", kPercentPerKelvin, -1.0}},
       {{10203, "controller.standard.|DPIDParameterSecondary.gain|-1|0|1000"}}},
      {"SecondaryCycle", 2, {{"controller.standard.cycleParameterSecondary.controllerCycleTime", kSeconds, 601.0}},
       {{10203, "controller.standard.|cycleParameterSecondary.controllerCycleTime|601|{minCycle}|600"}}},
      // plausibility parameters
      {"PlausibilityCheckMode", 1, {{"controller.standard.lowerPlausibilityParameter.checkMode", kNumber, 5}},
       {{10202, "controller.standard.lowerPlausibilityParameter.|checkMode|5"}}},
      {"PlausibilityLowerAboveUpper", 1,
       {{"controller.standard.upperPlausibilityParameter.upperLimitTemperatureValue", kCelsius, 100.0},
        {"controller.standard.upperPlausibilityParameter.lowerLimitTemperatureValue", kCelsius, 101.0}},
       {{10200, "controller.standard.upperPlausibilityParameter.|Wiederspr\\ufcchliche Parameter|2230"}}},
      {"PlausibilityLowerEqualToUpperPasses", 1,
       {{"controller.standard.upperPlausibilityParameter.upperLimitTemperatureValue", kCelsius, 100.0},
        {"controller.standard.upperPlausibilityParameter.lowerLimitTemperatureValue", kCelsius, 100.0}},
       {}},
      {"PlausibilityOutputBelowMinus100", 2,
       {{"controller.standard.lowerPlausibilityParameter.lowerLimitOutputValue", kPercent, -100.1}},
       {{10203, "controller.standard.lowerPlausibilityParameter.|lowerLimitOutputValue|-100.1|-100|100"}}},
      {"SecondaryPlausibility", 2,
       {{"controller.standard.upperPlausibilityParameterSecondary.delayTime", kSeconds, -1.0}},
       {{10203, "controller.standard.upperPlausibilityParameterSecondary.|delayTime|-1|0|3153600000"}}},
      // PWM outputs
      {"ThresholdsAtTheirBoundsPass", 1,
       {{"output.out.PWM_.PWMParameter.lowerOperatingThreshold", kRaw, 20.0},
        {"output.out.PWM_.PWMParameter.upperOperatingThreshold", kRaw, 80.0}},
       {}},
      {"LowerThresholdAbove20", 1,
       {{"output.out.PWM_.PWMParameter.lowerOperatingThreshold", kRaw, 25.0},
        {"output.out.PWM_.PWMParameter.upperOperatingThreshold", kRaw, 90.0}},
       {{10203, "output.out.PWM_.PWMParameter.|lowerOperatingThreshold|25|0|20"}}},
      {"LowerThresholdNegative", 1, {{"output.out.PWM_.PWMParameter.lowerOperatingThreshold", kRaw, -1.0}},
       {{10203, "output.out.PWM_.PWMParameter.|lowerOperatingThreshold|-1|0|20"}}},
      {"UpperThresholdAbove100", 1, {{"output.out.PWM_.PWMParameter.upperOperatingThreshold", kRaw, 101.0}},
       {{10203, "output.out.PWM_.PWMParameter.|upperOperatingThreshold|101|80|100"}}},
      {"ThresholdsCrossed", 1,
       {{"output.out.PWM_.PWMParameter.lowerOperatingThreshold", kRaw, 50.0},
        {"output.out.PWM_.PWMParameter.upperOperatingThreshold", kRaw, 40.0}},
       {{10200, "output.out.PWM_.|PWMParameter|2220"}}},
      {"PwmAddressBelowRange", 1, {{"output.out.PWM_.binaryDevice.logicAddress", kUnsigned, 63}},
       {{10205, "output.out.PWM_.binaryDevice.logicAddress|63|64|1024"}}},
      {"SecondaryPwmThreshold", 2, {{"output.outSecondary.PWM_.PWMParameter.upperOperatingThreshold", kRaw, 79.0}},
       {{10203, "output.outSecondary.PWM_.PWMParameter.|upperOperatingThreshold|79|80|100"}}},
      {"OutputWithoutPwmPart", 1, {{"output.out.outputType", kNumber, 1}},
       {{10100, "output.out.PWM_.binaryDevice.logicAddress"},
        {10100, "output.out.PWM_.PWMParameter.upperOperatingThreshold"},
        {10100, "output.out.PWM_.PWMParameter.lowerOperatingThreshold"}}},
      // identification
      {"TransitionMode", 1, {{"identification.modifiedTangentMethod.transitionMode.transitionMode", kNumber, 5}},
       {{10202, "identification.modifiedTangentMethod.transitionMode|transitionMode|5"}}},
      {"StepSizeBelow30", 1,
       {{"identification.modifiedTangentMethod.minimumStepSize.minimumStepSize", kRaw, 25.0}},
       {{10203, "identification.modifiedTangentMethod.minimumStepSize|minimumStepSize|25|30|10273.15"}}},
      {"StandardEndTemperatureChange", 1,
       {{"identification.standardTangentMethod.endCondition.permissableTemperatureChange", kRaw, 5.5}},
       {{10203, "identification.standardTangentMethod.endCondition|permissableTemperatureChange|5.5|0|5"}}},
      {"StandardOutputValue", 2, {{"identification.standardTangentMethod.outputValue.outputValue", kRaw, 101.0}},
       {{10203, "identification.standardTangentMethod|outputValue|101|0|100"}}},
      {"NoIdentificationStepsWithoutIdentification", 4,
       {{"output.out.PWM_.PWMParameter.lowerOperatingThreshold", kRaw, 20.0}}, {}},
      {"InvalidIdentificationType", 1, {{"identification.actualIdentificationType.identificationType", kNumber, 607}},
       {{10204, "identification|actualIdentificationType|invalid"}}, "", true},
      {"ModifiedMethodChosenButNotAvailable", 1,
       {{"identification.actualIdentificationType.identificationType", kNumber, 605},
        {"identification.modifiedTangentMethod.availablity", kNumber, 610}},
       {{10204, "identification.modifiedTangentMethod|availablity|not available"}}, "", true},
  };
}

// Keeps the findings whose parameter text starts with scope, in their original order, so the
// result can still be compared as a sequence. An empty scope keeps everything.
std::vector<Finding> inScope(const std::vector<Finding>& all, const std::string& scope) {
  std::vector<Finding> kept;
  // Calling rfind with position 0 can match at the very start only, which makes it a prefix test.
  // Case counts: "limits.general.maxTime" is not in the scope "Limits.".
  for (const Finding& f : all)
    if (f.params.rfind(scope, 0) == 0) kept.push_back(f);
  return kept;
}

// The parameter is an index rather than a version, because the test needs it for both
// kStructureVersions and kMessageOf.
class TemCheckRules : public ::testing::TestWithParam<size_t> {};

// Runs the whole table for one version. The comparison at the end is an EXPECT, so one failing row
// does not hide the rows after it.
TEST_P(TemCheckRules, EachRuleGivesItsMessage) {
  const size_t i = GetParam();
  const StructureVersion& v = kStructureVersions[i];
  {
    for (const Row& row : rows()) {
      // Names the version and row in a failure message, which would otherwise show just the shared
      // comparison line.
      SCOPED_TRACE(std::string(v.folder) + " " + row.name);
      // A new tree per row keeps the seeds of one row from affecting the next.
      Controller c(v, row.configuration);
      // Has to come before the seeds, or it would overwrite the bad addresses that some rows
      // plant.
      giveAddresses(c, row.configuration);
      for (const Seed& s : row.seeds) seed(c, s);
      std::vector<Finding> expected;
      // Building a std::string makes this a comparison of the characters, not of two pointers. For
      // 2.1 it turns false on rows marked identificationTypeOnly and stays true on the others.
      const bool versionHasThem = !row.identificationTypeOnly || v.folder != std::string("V2.1");
      for (const Expected& e : row.expected) {
        // Turns the row into this version's form: own number 10203 is expected as 10520 in version
        // 2.1, and {minCycle} becomes that version's minimum.
        if (versionHasThem) expected.push_back({kMessageOf[i](e.own), withVersion(e.params, v)});
      }
      // Vector equality checks number, text, order and count, so an extra finding in scope fails
      // the row just as a missing one does.
      EXPECT_EQ(inScope(runCheck(c), row.scope), expected);
    }
  }
}

// The end of the range is exclusive, so the indexes run from 0 to the last version and each
// becomes a test of its own. A further version also needs an entry in kMessageOf.
INSTANTIATE_TEST_SUITE_P(Versions, TemCheckRules, ::testing::Range<size_t>(0, kStructureVersions.size()));

// A default tree: only its unset device addresses (0) are findings, with each version's number.
TEST(TemCheck, DefaultTreesReportTheirUnsetAddresses) {
  for (size_t i = 0; i < kStructureVersions.size(); ++i) {
    const StructureVersion& v = kStructureVersions[i];
    // Written as literals instead of going through kMessageOf, so a wrong mapping of own number
    // 10205 cannot cancel itself out here.
    const DWORD addressRange = v.folder == std::string("V2.1") ? 10521 : 10649;
    // No addresses are given in this test; the zeros are what it looks for.
    for (ULONG cfg : {1u, 2u, 4u}) {
      SCOPED_TRACE(std::string(v.folder) + " configuration " + std::to_string(cfg));
      Controller c(v, cfg);
      // The input is reported before the outputs, and the comparison below depends on that order.
      std::vector<Finding> expected{{addressRange, "input.device.logicAddress|0|64|1024"},
                                    {addressRange, "output.out.PWM_.binaryDevice.logicAddress|0|64|1024"}};
      // The secondary output comes last and is expected in configuration 2 alone.
      if (cfg == 2) expected.push_back({addressRange, "output.outSecondary.PWM_.binaryDevice.logicAddress|0|64|1024"});
      EXPECT_EQ(runCheck(c), expected);
    }
  }
}

// Pins the mappings to fixed numbers, since other tests use the mapping itself to build their
// expectations. In the 3.x cases own and handed-on numbers differ by 444. In 2.1 the difference
// drops from 317 for 10203 to 316 for 10205, because 10204 takes no number there.
TEST(TemCheck, VersionNumbersOfTheMessages) {
  EXPECT_EQ(TemV2_1::checkMessage(10203), 10520u);
  EXPECT_EQ(TemV3_1::checkMessage(10203), 10647u);
  EXPECT_EQ(TemV2_1::checkMessage(10205), 10521u);  // 2.1 has no 10204
  EXPECT_EQ(TemV3_0::checkMessage(10208), 10652u);
}

// Limits that cannot be read are reported once each, and no rule compares with them: not even a
// setpoint far out of any range is reported against a limit nobody read.
TEST(TemCheck, UnreadableLimitsSkipTheRulesThatUseThem) {
  for (size_t i = 0; i < kStructureVersions.size(); ++i) {
    const StructureVersion& v = kStructureVersions[i];
    SCOPED_TRACE(v.folder);
    Controller c(v, 1);
    // Without valid addresses the unfiltered comparison at the end would also see address
    // findings.
    giveAddresses(c, 1);
    // One million degrees would break the setpoint rule under the default maximum of 10000, so
    // silence about it shows that the rule was skipped.
    seed(c, {"generalParameter.setpoint", kCelsius, 1.0e6});
    // Takes the whole limits part out of the tree, which makes every limit read below fail.
    ASSERT_EQ(c.root().removeInstance(String("limits")), BF_OK);
    // One "cannot be read" finding per limit, in the order in which the check reads them: general,
    // controller, process, with the maximum before its minimum. These texts use the path as read,
    // in lower case, unlike the rule findings that start with "Limits.".
    std::vector<Finding> expected;
    for (const char* path :
         {"limits.general.maxTime", "limits.general.minTime", "limits.general.maxTemperature",
          "limits.general.minTemperature", "limits.controller.maxGain", "limits.controller.minGain",
          "limits.controller.maxIntegrationTime", "limits.controller.minIntegrationTime",
          "limits.controller.maxDerivativeActionTime", "limits.controller.minDerivativeActionTime",
          "limits.controller.maxDerivativeActionTime2", "limits.controller.minDerivativeActionTime2",
          "limits.controller.maxControllerCycle", "limits.controller.minControllerCycle", "limits.process.maxProcGain",
          "limits.process.minProcGain", "limits.process.maxGradient", "limits.process.minGradient",
          "limits.process.maxDelayTime", "limits.process.minDelayTime", "limits.process.maxRiseTime",
          "limits.process.minRiseTime"})
      expected.push_back({kMessageOf[i](10100), path});
    // No scope is applied, so a setpoint finding or a limit reported twice would fail here.
    EXPECT_EQ(runCheck(c), expected);
  }
}

// The check resolves the sub-instances of its reads afresh in every run: checked again, one
// tree shows each change made since, also after an instance its reads went through is gone.
TEST(TemCheck, EachCheckOfATreeSeesItsChangesSinceTheLast) {
  // Version and mapping are both taken at index 3 and have to stay in step.
  const StructureVersion& v = kStructureVersions[3];
  const DWORD own = kMessageOf[3](10200);
  const DWORD unreadable = kMessageOf[3](10100);
  // This one tree lives through all the steps; a fresh one for each step would not show whether a
  // later check still uses something from an earlier one.
  Controller c(v, 1);
  giveAddresses(c, 1);
  VARIANT given;
  VariantInit(&given);
  // Remembers the original limit so that a later step can restore it. It is read in seconds
  // because it is written back in seconds.
  ASSERT_EQ(c.root().getActValUnit(String("limits.general.maxTime"), kSeconds, given), BF_OK);
  // dblVal is meaningful only when the variant holds a double, so the type is settled before the
  // value is taken.
  ASSERT_EQ(given.vt, VT_R8);
  const double givenMaxTime = given.dblVal;
  // A change to the tree and what the next check must then report. Changes add up, so a step's
  // expectation also depends on the steps before it.
  struct Step {
    const char* name;
    // Returns void, which lets the lambdas use ASSERT; a failure there ends the lambda, not the
    // loop over the steps.
    std::function<void(Controller&)> change;
    std::vector<Finding> expected;  // of the findings in "Limits." and "limits."
  };
  // The order matters. The second step raises maxTime by one second above its bound and the third
  // restores it, so a finding left over from the second would show. The gradient of 101 is still
  // set when the last step removes limits.process; from then on its eight values are reported as
  // unreadable and the gradient rule falls silent.
  const std::vector<Step> steps{
      {"as given", [](Controller&) {}, {}},
      {"a value below a sub-instance", [](Controller& c) { seed(c, {"limits.general.maxTime", kSeconds, 3153600001.0}); },
       {{own, "Limits.General|MaxTime|2501"}}},
      {"the value back", [givenMaxTime](Controller& c) { seed(c, {"limits.general.maxTime", kSeconds, givenMaxTime}); },
       {}},
      {"another sub-instance's value", [](Controller& c) { seed(c, {"limits.process.maxGradient", kKelvinPerSecond, 101.0}); },
       {{own, "Limits.Process|maxGradient|2533"}}},
      {"a sub-instance gone",
       [](Controller& c) {
         // Both are filled by the lookup that follows; process then identifies the entry to
         // remove.
         StSymbEntryID process;
         String rest;
         // The removal goes through the instance returned here together with the entry id, not
         // through the root and a path as in the test that drops all limits.
         CBfBootFktInst* limits = c.root().getContainer()->getLastInst(String("limits.process"), &c.root(), process, rest);
         // Has to be fatal, because the next line dereferences the pointer.
         ASSERT_NE(limits, nullptr);
         ASSERT_EQ(limits->removeInstance(&process), BF_OK);
       },
       {{unreadable, "limits.process.maxProcGain"}, {unreadable, "limits.process.minProcGain"},
        {unreadable, "limits.process.maxGradient"}, {unreadable, "limits.process.minGradient"},
        {unreadable, "limits.process.maxDelayTime"}, {unreadable, "limits.process.minDelayTime"},
        {unreadable, "limits.process.maxRiseTime"}, {unreadable, "limits.process.minRiseTime"}}},
  };
  // Changes the tree and checks it again at once, so each step is judged by a run that started
  // after its change.
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change(c);
    const std::vector<Finding> all = runCheck(c);
    // Rule findings start with "Limits." and read failures with "limits.", so two filters are
    // needed. Joining the lists puts the rule findings first; their order relative to the read
    // failures is therefore not tested.
    std::vector<Finding> limits = inScope(all, "Limits.");
    for (const Finding& f : inScope(all, "limits.")) limits.push_back(f);
    EXPECT_EQ(limits, step.expected);
  }
}

// Every number the check hands on has a text in the version's resource file, with one
// placeholder for each parameter.
TEST(TemCheck, EveryMessageHasATextInEachVersion) {
  // An own number together with how many parameters the check passes with it.
  struct Own {
    DWORD number;
    int params;
  };
  // The counts follow the recorded texts: 10203 carries five, as in
  // "controller.standard.|DPIDParameter.gain|1001|0|1000", and 10205 carries four, as in
  // "input.device.logicAddress|1025|64|1024". A change to a message's parameters has to be made
  // here too.
  constexpr std::array<Own, 11> kOwn{{{10100, 1}, {10101, 2}, {10200, 3}, {10201, 4}, {10202, 3}, {10203, 5},
                                      {10204, 3}, {10205, 4}, {10206, 2}, {10207, 2}, {10208, 2}}};
  for (size_t i = 0; i < kStructureVersions.size(); ++i) {
    const StructureVersion& v = kStructureVersions[i];
    // The real texts of the version are loaded here, in contrast to the recorder, which answers
    // every number with the same made-up text.
    CmResourceTable texts(descriptionOf(v.folder).at(kFileKeyResources).chars(), nullptr, 0);
    for (const Own& own : kOwn) {
      // Index 0 is version 2.1, as in kMessageOf. The skip comes before the mapping, so 10204 is
      // not asked of a version that has no such message.
      if (own.number == 10204 && i == 0) continue;  // 2.1 has no identification-type finding
      const DWORD number = kMessageOf[i](own.number);
      SCOPED_TRACE(std::string(v.folder) + " " + std::to_string(number));
      // This and the next three variables are outputs of findMsg; kind is the one examined
      // afterwards.
      int kind = 0;
      int group = 0;
      DWORD helpId = 0;
      WString helpFile;
      const std::u16string text = texts.findMsg(number, kind, group, helpId, helpFile).chars();
      EXPECT_EQ(kind, CM_KIND_ERROR);
      // Every "%" counts as a placeholder, so a literal percent sign in a text would fail the
      // test. An empty text fails as well, since each entry expects at least one.
      EXPECT_EQ(std::count(text.begin(), text.end(), u'%'), own.params);
    }
  }
}

// Passes if both calls return normally. Configuration 2 is used without giving addresses, so
// check() has three unset addresses to report and really reaches the point where a handler would
// be called.
TEST(TemCheck, ANullHandlerIsNoFault) {
  Controller c(kStructureVersions[3], 2);
  c.root().check(nullptr);
  c.root().checkEx(nullptr);
}

}  // namespace
}  // namespace tem_test
