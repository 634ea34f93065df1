// The generated structure classes over the build's type descriptions: an instance data part
// of each version builds its configuration tree with the classes' defaults, selections and
// configuration-dependent parts; values are read back by dotted name in a unit, as the
// configuration access reads them.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <typeinfo>

#include "../../bo/trace_log.h"
#include "tem_controller.h"

namespace {

using namespace tem_test;

// One expected default: a dotted member path, the unit to read it in and the number expected
// there. A path may appear twice with different units, as the setpoint does with 60 degC and
// 333.15 K, so the unit conversion is checked along with the default.
struct DefaultCase {
  const char* path;
  // Passed unchanged to inUnit. Absolute temperatures use kCelsius or kKelvinAbsolute, while
  // temperature differences such as a permitted change use kKelvin.
  LONG unit;
  double value;
};

// Every class's default table, read back in its unit.
const DefaultCase kDefaults[] = {
    {"generalParameter.setpoint", kCelsius, 60.0},
    {"generalParameter.setpoint", kKelvinAbsolute, 333.15},
    {"generalParameter.manualOutputValue", kPercent, 0.0},
    {"controller.standard.cycleParameter.controllerCycleTime", kSeconds, 1.0},
    {"controller.standard.DPIDParameter.gain", kPercentPerKelvin, 1.0},
    {"controller.standard.DPIDParameter.integrationTime", kSeconds, 86400.0},
    {"controller.standard.DPIDParameter.derivativeActionTime2", kSeconds, 0.0},
    {"controller.standard.DPIDParameter.integratorResetValue", kPercent, 0.0},
    {"controller.standard.upperPlausibilityParameter.minimalTemperatureGradient", kKelvinPerSecond, 0.01},
    {"controller.standard.upperPlausibilityParameter.upperLimitTemperatureValue", kCelsius, 400.0},
    {"controller.standard.upperPlausibilityParameter.lowerLimitTemperatureValue", kCelsius, 100.0},
    {"controller.standard.upperPlausibilityParameter.lowerLimitOutputValue", kPercent, 10.0},
    {"controller.standard.lowerPlausibilityParameter.minimalTemperatureGradient", kKelvinPerSecond, 0.05},
    {"controller.standard.lowerPlausibilityParameter.upperLimitTemperatureValue", kCelsius, 100.0},
    {"controller.standard.lowerPlausibilityParameter.lowerLimitTemperatureValue", kCelsius, 30.0},
    {"controller.standard.lowerPlausibilityParameter.lowerLimitOutputValue", kPercent, 5.0},
    {"controller.standard.lowerPlausibilityParameter.delayTime", kSeconds, 10.0},
    {"input.analog.filterParameter.controlTimeConstant", kSeconds, 0.0},
    {"input.analog.displayValueParameter.initMaxDisplayValue", kCelsius, 0.0},
    {"input.analog.gradientCheckParameter.maxPositiveGradient", kKelvinPerSecond, 0.1},
    {"input.analog.gradientCheckParameter.maxNegativeGradient", kKelvinPerSecond, 0.1},
    {"input.analog.limitCheckParameter.innerLimitCheck.upperLimitValue", kCelsius, 300.0},
    {"input.analog.limitCheckParameter.innerLimitCheck.lowerLimitValue", kCelsius, 20.0},
    {"input.analog.limitCheckParameter.outerLimitCheck.upperLimitValue", kCelsius, 400.0},
    {"input.analog.limitCheckParameter.outerLimitCheck.lowerLimitValue", kCelsius, 10.0},
    {"limits.general.maxTime", kSeconds, 3.1536e9},
    {"limits.general.minTemperature", kCelsius, -273.15},
    {"limits.general.minTemperature", kKelvinAbsolute, 0.0},
    {"limits.general.maxTemperature", kCelsius, 10000.0},
    {"limits.controller.maxGain", kPercentPerKelvin, 1000.0},
    {"limits.controller.minIntegrationTime", kSeconds, 0.001},
    {"limits.controller.maxControllerCycle", kSeconds, 600.0},
    {"limits.process.maxProcGain", kKelvinPerPercent, 10000.0},
    {"limits.process.maxGradient", kKelvinPerSecond, 10.0},
    {"limits.process.maxDelayTime", kSeconds, 7200.0},
    {"limits.process.minRiseTime", kSeconds, 180.0},
    {"identification.modifiedTangentMethod.startCondition.permissableTemperatureChange", kKelvin, 0.2},
    {"identification.modifiedTangentMethod.startCondition.waitingTime", kSeconds, 30.0},
    {"identification.modifiedTangentMethod.minimumStepSize.minimumStepSize", kKelvin, 60.0},
    {"identification.standardTangentMethod.endCondition.permissableTemperatureChange", kKelvin, 0.2},
    {"identification.standardTangentMethod.endCondition.waitingTime", kSeconds, 30.0},
    {"identification.standardTangentMethod.outputValue.outputValue", kPercent, 5.0},
    {"output.out.PWM_.PWMParameter.upperOperatingThreshold", kPercent, 100.0},
    {"output.out.PWM_.PWMParameter.lowerOperatingThreshold", kPercent, 0.0},
};

// Builds a fresh controller for each version and reads the whole table from it, so the defaults
// must be in place right after construction, before any selection is made.
TEST(TemStructureTest, ANewControllerHasEveryClassDefaultInItsUnit) {
  for (const StructureVersion& v : kStructureVersions) {
    SCOPED_TRACE(v.folder);
    Controller c(v);
    for (const DefaultCase& d : kDefaults) {
      // The tolerance grows with the value but keeps a floor of 1e-9, because a purely relative
      // one would be zero for a default of 0. For 60 it is 6.1e-8, for 3.1536e9 about 3.15.
      EXPECT_NEAR(c.inUnit(d.path, d.unit), d.value, 1e-9 * (1.0 + std::abs(d.value))) << d.path << " in row " << d.unit;
    }
    // This default differs between versions, so it comes from the version's entry instead of the
    // shared table.
    EXPECT_DOUBLE_EQ(c.inUnit("limits.controller.minControllerCycle", kSeconds), v.minControllerCycle);
  }
}

// The configuration values follow a change of the current unit: a setpoint of 60 degC reads
// back as 60 degC and 140 degF after the temperature unit became degF.
TEST(TemStructureTest, ConfigurationValuesFollowTheCurrentUnit) {
  // Tests pick a version by its position in kStructureVersions, so reordering that array changes
  // what they run on. Index 3 needs at least four entries.
  Controller c(kStructureVersions[3]);
  constexpr LONG kTemperature = 91;
  constexpr LONG kFahrenheit = 94;
  // The unit changes after the tree was built, so the defaults are already stored and have to
  // follow the change.
  ASSERT_EQ(c.instance().setCurrentUnit(kTemperature, kFahrenheit), 0);
  EXPECT_NEAR(c.inUnit("generalParameter.setpoint", kCelsius), 60.0, 1e-9);
  // 60 * 9 / 5 + 32 = 140.
  EXPECT_NEAR(c.inUnit("generalParameter.setpoint", kFahrenheit), 140.0, 1e-9);
  VARIANT stored;
  // Unlike inUnit, read takes no unit, so it shows the number as it is stored at this moment.
  ASSERT_TRUE(c.read("generalParameter.setpoint", stored));
  EXPECT_NEAR(stored.dblVal, 140.0, 1e-9) << "stored in the current unit";
  // A value deep in the tree must follow as well, not just the setpoint.
  EXPECT_NEAR(c.inUnit("input.analog.limitCheckParameter.innerLimitCheck.upperLimitValue", kCelsius), 300.0, 1e-9);
}

// Every name the classes write resolves: building and switching the tree traces no name that
// was not found.
TEST(TemStructureTest, TheClassesNameOnlyMembersTheStructureHas) {
  // Walks the tree through selections that create and remove parts, then judges the run by the
  // trace alone.
  for (const StructureVersion& v : kStructureVersions) {
    SCOPED_TRACE(v.folder);
    // Must come before the controller is built: construction already traces, and messages left
    // from the previous version would be counted too.
    tracelog::clear();
    // Configuration 2 also creates the secondary parameter sets, so their names are covered.
    Controller c(v, 2);
    // Type 770 creates controller.advanced, which has to exist before the next line can choose a
    // mode inside it.
    ASSERT_TRUE(c.choose("controller.controllerType", 770));
    ASSERT_TRUE(c.choose("controller.advanced.processModeParameter.mode", 4));
    // 672 removes the device part and 671 creates it again, so its creation runs a second time on
    // a live tree.
    ASSERT_TRUE(c.choose("input.inputType", 672));
    ASSERT_TRUE(c.choose("input.inputType", 671));
    for (const char* method : {"identification.modifiedTangentMethod.availablity", "identification.standardTangentMethod.availablity"}) {
      // Both values are chosen in turn, so the writes tied to either one leave their trace.
      ASSERT_TRUE(c.choose(method, 610));
      ASSERT_TRUE(c.choose(method, 609));
    }
    for (const char* output : {"output.out.outputType", "output.outSecondary.outputType"}) {
      ASSERT_TRUE(c.choose(output, 1));
      ASSERT_TRUE(c.choose(output, 780));
    }
    // Also guards the checks below: with an empty trace they would hold without proving anything.
    EXPECT_GT(tracelog::count("modify-fkt not found"), 0) << "a block's own writes find no handler";
    EXPECT_EQ(tracelog::count("no instance found for"), 0);
    // The shorter text is contained in the longer one, so equal counts mean that no other kind of
    // "not found" message was traced. With 12 handler messages, a single unresolved member would
    // make it 13 against 12.
    EXPECT_EQ(tracelog::count(" not found"), tracelog::count("modify-fkt not found"));
  }
}

// Index 2 is version 3.1, as the class name of the root shows.
TEST(TemStructureTest, TheTreeHoldsTheGeneratedClassesUnderTheirVersionNames) {
  Controller c(kStructureVersions[2]);
  const auto& root = c.root();
  // For a polymorphic object typeid gives the dynamic type, so this checks the class that was
  // really created, not the declared return type of root().
  EXPECT_EQ(typeid(root), typeid(CTem_v3_1BfInst264));
  EXPECT_EQ(std::string(c.root().getName().chars()), "@BfMain");
  for (const char* part : {"generalParameter", "input", "controller", "identification", "output", "limits", "execution"}) {
    EXPECT_TRUE(c.exists(part)) << part;
  }
  EXPECT_FALSE(c.exists("input.inputType")) << "a value is no sub-structure";
  // A new controller starts with the standard type; the advanced part appears once type 770 is
  // chosen.
  EXPECT_FALSE(c.exists("controller.advanced"));
  EXPECT_TRUE(c.exists("input.analog.limitCheckParameter.outerLimitCheck"));
  // The selectors the limit check set reached its pairs' handlers, registered before.
  EXPECT_EQ(c.number("input.analog.limitCheckParameter.innerLimitCheck.@subCmdInnerOuter"), 30u);
  // Selector 30 stands for the inner limits of 300 and 20 degC, 31 for the outer ones of 400 and
  // 10 degC.
  EXPECT_EQ(c.number("input.analog.limitCheckParameter.outerLimitCheck.@subCmdInnerOuter"), 31u);
  // The selector decides which defaults a plausibility block gets: 20 gives a gradient of 0.01
  // K/s, 21 gives 0.05 K/s.
  EXPECT_EQ(c.number("controller.standard.upperPlausibilityParameter.@subCmd"), 20u);
  EXPECT_EQ(c.number("controller.standard.lowerPlausibilityParameter.@subCmd"), 21u);
  EXPECT_EQ(c.number("input.device.@direction"), 1u);
}

// Writing the selector makes a block rewrite its own values, whichever of the two places it sits
// in: here the upper block takes on the lower block's values and then returns to its own.
TEST(TemStructureTest, APlausibilityBlockFollowsItsSubCommand) {
  Controller c(kStructureVersions[3]);
  const char* block = "controller.standard.upperPlausibilityParameter.";
  // Returns a temporary string. Its c_str() lives until the end of the full expression, so use it
  // inside the call and do not store the pointer.
  const auto member = [&](const char* name) { return std::string(block) + name; };
  ASSERT_TRUE(c.set(member("@subCmd").c_str(), 21));
  EXPECT_DOUBLE_EQ(c.inUnit(member("minimalTemperatureGradient").c_str(), kKelvinPerSecond), 0.05);
  EXPECT_DOUBLE_EQ(c.inUnit(member("lowerLimitTemperatureValue").c_str(), kCelsius), 30.0);
  ASSERT_TRUE(c.set(member("@subCmd").c_str(), 24));
  // 5 is what selector 21 wrote; selector 20 would have given 10. Reading 5 shows that 24 left the
  // block as it was.
  EXPECT_DOUBLE_EQ(c.inUnit(member("lowerLimitOutputValue").c_str(), kPercent), 5.0) << "24 writes nothing";
  ASSERT_TRUE(c.set(member("@subCmd").c_str(), 20));
  EXPECT_DOUBLE_EQ(c.inUnit(member("minimalTemperatureGradient").c_str(), kKelvinPerSecond), 0.01);
  EXPECT_DOUBLE_EQ(c.inUnit(member("upperLimitTemperatureValue").c_str(), kCelsius), 400.0);
  // The default table lists this delay for the lower block alone; the upper block holds it here
  // after having passed through selector 21.
  EXPECT_DOUBLE_EQ(c.inUnit(member("delayTime").c_str(), kSeconds), 10.0);
}

// The two steps are separate: a mode changes how a limit is interpreted, and the number fitting
// that mode arrives with the next write of the selector.
TEST(TemStructureTest, ALimitModeChangesOnlyTheDimensionAndTheSelectorRewritesTheValues) {
  Controller c(kStructureVersions[1]);
  const char* pair = "input.analog.limitCheckParameter.innerLimitCheck.";
  const auto member = [&](const char* name) { return std::string(pair) + name; };
  ASSERT_TRUE(c.choose(member("upperLimitMode").c_str(), 115));
  LONG dimension = 0;
  ASSERT_EQ(c.root().getPhysGr(String(member("upperLimitValue").c_str()), dimension), BF_OK);
  EXPECT_EQ(dimension, kTemperatureDifference);
  VARIANT stored;
  // Read without a unit, because the number 300 was stored as an absolute temperature and now
  // counts as a difference.
  ASSERT_TRUE(c.read(member("upperLimitValue").c_str(), stored));
  EXPECT_DOUBLE_EQ(stored.dblVal, 300.0) << "the stored value is not rewritten";
  EXPECT_DOUBLE_EQ(c.inUnit(member("lowerLimitValue").c_str(), kCelsius), 20.0) << "the lower limit keeps its mode";

  ASSERT_TRUE(c.set(member("@subCmdInnerOuter").c_str(), 32));  // any selector but 30: the outer values
  // The upper limit is in difference mode, so it receives 30 K instead of the 400 degC it would
  // get as an absolute limit. The lower limit kept its mode and receives the absolute 10 degC.
  EXPECT_DOUBLE_EQ(c.inUnit(member("upperLimitValue").c_str(), kKelvin), 30.0);
  EXPECT_DOUBLE_EQ(c.inUnit(member("lowerLimitValue").c_str(), kCelsius), 10.0);
}

// A new controller has both parts. 672 leaves analog alone, 93 leaves neither, and 671 brings both
// back.
TEST(TemStructureTest, TheInputTypeSwitchesAnalogAndDevice) {
  Controller c(kStructureVersions[0]);
  ASSERT_TRUE(c.exists("input.analog"));
  ASSERT_TRUE(c.exists("input.device"));
  ASSERT_TRUE(c.choose("input.inputType", 672));
  EXPECT_TRUE(c.exists("input.analog"));
  EXPECT_FALSE(c.exists("input.device"));
  ASSERT_TRUE(c.choose("input.inputType", 93));
  EXPECT_FALSE(c.exists("input.analog"));
  EXPECT_FALSE(c.exists("input.device"));
  ASSERT_TRUE(c.choose("input.inputType", 671));
  // The analog part was removed with everything below it, so finding a nested pair shows that the
  // whole subtree was rebuilt.
  EXPECT_TRUE(c.exists("input.analog.limitCheckParameter.innerLimitCheck"));
  EXPECT_TRUE(c.exists("input.device"));
  EXPECT_EQ(c.number("input.device.@direction"), 1u);
  // A device that exists keeps its direction.
  ASSERT_TRUE(c.set("input.device.@direction", 7));
  // The direction becomes 1 when a device is created. Reading 7 afterwards shows that 670 kept the
  // existing device instead of replacing it.
  ASSERT_TRUE(c.choose("input.inputType", 670));
  EXPECT_EQ(c.number("input.device.@direction"), 7u);
}

// The two parts exclude each other: 770 replaces standard with advanced and 771 reverses that.
TEST(TemStructureTest, TheControllerTypeSwitchesStandardAndAdvanced) {
  Controller c(kStructureVersions[2]);
  ASSERT_TRUE(c.choose("controller.controllerType", 770));
  EXPECT_FALSE(c.exists("controller.standard"));
  ASSERT_TRUE(c.exists("controller.advanced"));
  EXPECT_DOUBLE_EQ(c.inUnit("controller.advanced.controlRangeParameter.upperControlRange", kKelvin), 200.0);
  EXPECT_TRUE(c.exists("controller.advanced.processModeParameter"));
  EXPECT_FALSE(c.exists("controller.advanced.processModeParameter.parameter")) << "a new process mode has none";
  EXPECT_FALSE(c.exists("controller.advanced.DPIDParameterSecondary")) << "configuration 1";
  // A value that selects neither part is still accepted by choose, and the tree stays as it was.
  ASSERT_TRUE(c.choose("controller.controllerType", 12345));
  EXPECT_TRUE(c.exists("controller.advanced"));
  ASSERT_TRUE(c.choose("controller.controllerType", 771));
  EXPECT_TRUE(c.exists("controller.standard"));
  EXPECT_FALSE(c.exists("controller.advanced"));
}

// The parameter part depends on the mode: it exists for 4 and 5 and is gone for 61.
TEST(TemStructureTest, TheProcessModeSwitchesItsParameter) {
  Controller c(kStructureVersions[3], 2);
  // The mode is a member of the advanced part, so the controller type has to be chosen first.
  ASSERT_TRUE(c.choose("controller.controllerType", 770));
  const char* mode = "controller.advanced.processModeParameter.mode";
  ASSERT_TRUE(c.choose(mode, 4));
  ASSERT_TRUE(c.exists("controller.advanced.processModeParameter.parameter.controlledSystemParameter"));
  EXPECT_EQ(c.number("controller.advanced.processModeParameter.parameter.controlledSystemParameterSecondary.@subCmd"), 2u);
  ASSERT_TRUE(c.choose(mode, 5));
  EXPECT_TRUE(c.exists("controller.advanced.processModeParameter.parameter"));
  ASSERT_TRUE(c.choose(mode, 61));
  EXPECT_FALSE(c.exists("controller.advanced.processModeParameter.parameter"));
}

TEST(TemStructureTest, ConfigurationTwoCreatesTheSecondaryParameterSets) {
  Controller c(kStructureVersions[1], 2);
  const char* secondary[] = {"controller.standard.DPIDParameterSecondary", "controller.standard.cycleParameterSecondary",
                             "controller.standard.upperPlausibilityParameterSecondary",
                             "controller.standard.lowerPlausibilityParameterSecondary"};
  for (const char* set : secondary) EXPECT_TRUE(c.exists(set)) << set;
  EXPECT_EQ(c.number("controller.standard.DPIDParameterSecondary.@subCmd"), 2u);
  EXPECT_EQ(c.number("controller.standard.cycleParameterSecondary.@subCmd"), 2u);
  // The plausibility blocks have their own selector numbers, 22 and 23, whereas the other
  // secondary sets take a plain 2.
  EXPECT_EQ(c.number("controller.standard.upperPlausibilityParameterSecondary.@subCmd"), 22u);
  EXPECT_EQ(c.number("controller.standard.lowerPlausibilityParameterSecondary.@subCmd"), 23u);
  // 22 and 23 give the primary loop's values.
  EXPECT_DOUBLE_EQ(c.inUnit("controller.standard.upperPlausibilityParameterSecondary.upperLimitTemperatureValue", kCelsius), 400.0);
  // 23 acts like 21 here, and 22 above acts like 20.
  EXPECT_DOUBLE_EQ(c.inUnit("controller.standard.lowerPlausibilityParameterSecondary.minimalTemperatureGradient", kKelvinPerSecond), 0.05);

  // Changes a live tree: configuration 4 takes away the secondary sets and the identification part
  // but leaves the primary sets.
  c.changeConfiguration(4);
  for (const char* set : secondary) EXPECT_FALSE(c.exists(set)) << set;
  EXPECT_FALSE(c.exists("identification"));
  EXPECT_TRUE(c.exists("controller.standard.DPIDParameter"));

  c.changeConfiguration(2);
  for (const char* set : secondary) EXPECT_TRUE(c.exists(set)) << set;
  EXPECT_TRUE(c.exists("identification"));
  // The recreated block must have its selector written again; existing without it would not be
  // enough.
  EXPECT_EQ(c.number("controller.standard.lowerPlausibilityParameterSecondary.@subCmd"), 23u);
}

// The third constructor argument turns the hooks off. The root still has its generated class, but
// the parts below it are missing, since the generated code is what creates them.
TEST(TemStructureTest, WithHooksOffNoGeneratedCodeRuns) {
  Controller c(kStructureVersions[2], 1, false);
  const auto& root = c.root();
  EXPECT_EQ(typeid(root), typeid(CTem_v3_1BfInst264));
  EXPECT_FALSE(c.exists("generalParameter"));
  // The one instance is the root itself.
  EXPECT_EQ(c.instance().instanceCount(), 1u);
}

TEST(TemStructureTest, AStructureWithoutAClassOfItsOwnIsPlain) {
  Controller c(kStructureVersions[0]);
  // The path names a value, and owner gives the structure that holds it.
  CBfBootFktInst* device = c.owner("input.device.logicAddress");
  ASSERT_NE(device, nullptr);
  // Compares exact types, so an instance of a derived class would fail here.
  EXPECT_EQ(typeid(*device), typeid(CBfBootFktInst));
  const CBfBootFktInst& minGainOwner = *c.owner("limits.controller.minGain");
  // The counterpart: limits.controller does have a generated class, named after version 2.1, which
  // is index 0.
  EXPECT_EQ(typeid(minGainOwner), typeid(CTem_v2_1BfInst228));
}

}  // namespace
