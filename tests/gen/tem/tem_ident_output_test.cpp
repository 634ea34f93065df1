// The identification and output structure classes, the handler maps of new objects, the
// order in which a tree is built and what a failed creation leaves, and the version traits
// of the plausibility check's message numbers.
#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "tem_controller.h"

namespace {

using namespace tem_test;

// These are the direct parts of the identification. The tests ask only whether each exists, so
// their order here has no meaning.
const char* const kIdentificationParts[] = {"identification.actualIdentificationType",
                                            "identification.modifiedTangentMethod",
                                            "identification.standardTangentMethod"};

// ---- identification ----

TEST(TemIdentificationTest, IdentificationExistsInConfigurationsOneAndTwoOfEveryVersion) {
  struct Case {
    ULONG configuration;
    bool identification;
  };
  const Case cases[] = {{1, true}, {2, true}, {4, false}};
  // The entries run parallel to kStructureVersions and are read with the same index; a further
  // version needs an entry here too, or the loop reads past the end.
  const std::array<const std::type_info*, 4> methodClass{&typeid(CTem_v2_1BfInst172), &typeid(CTem_v3_0BfInst172),
                                                         &typeid(CTem_v3_1BfInst172), &typeid(CTem_v3_2BfInst172)};
  for (size_t i = 0; i < kStructureVersions.size(); ++i) {
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(kStructureVersions[i].folder) + " configuration " + std::to_string(k.configuration));
      Controller c(kStructureVersions[i], k.configuration);
      EXPECT_EQ(c.exists("identification"), k.identification);
      for (const char* part : kIdentificationParts) EXPECT_EQ(c.exists(part), k.identification) << part;
      // Without an identification there is no method instance to look up, and the next lines
      // dereference the result of owner.
      if (!k.identification) continue;
      // owner gives the instance that holds the last name of the path, which is the method itself.
      // typeid on the reference then yields its dynamic class.
      const auto& owner = *c.owner("identification.standardTangentMethod.availablity");
      EXPECT_EQ(typeid(owner), *methodClass[i]);
      EXPECT_EQ(c.number("identification.actualIdentificationType.identificationType"), 605u);
    }
  }
}

// The root is left plain, so only the identification itself follows the configuration.
TEST(TemIdentificationTest, TheIdentificationKeepsItsPartsInStepWithTheConfiguration) {
  // Index 2 is V3.1 and has to match the TemV3_1 argument of the tree, whose factory makes the
  // classes of that version.
  const std::unique_ptr<BaseObjectType> type = loadedType(kStructureVersions[2]);
  TemTestTree<TemV3_1> tree(*type, 1, {}, {264});
  // A plain root does not create its parts, so the identification is made by hand. Its three parts
  // must then come from its own construction in configuration 1.
  ASSERT_EQ(tree.root().createInstance(String("identification")), BF_OK);
  for (const char* part : kIdentificationParts) ASSERT_TRUE(tree.exists(part)) << part;

  // Here the identification drops its parts but stays itself, as the plain root does not remove
  // it; configuration 2 can therefore fill it again below.
  tree.changeConfiguration(4);
  for (const char* part : kIdentificationParts) EXPECT_FALSE(tree.exists(part)) << part;
  tree.changeConfiguration(3);
  for (const char* part : kIdentificationParts) EXPECT_FALSE(tree.exists(part)) << "3 changes nothing: " << part;

  tree.changeConfiguration(2);
  for (const char* part : kIdentificationParts) EXPECT_TRUE(tree.exists(part)) << part;
  // The path ends in the method's name, so owner returns the identification that holds the method,
  // and the removal is asked of that instance.
  CBfBootFktInst* identification = tree.owner("identification.standardTangentMethod");
  ASSERT_EQ(identification->removeInstance(String("standardTangentMethod")), BF_OK);
  tree.changeConfiguration(3);
  EXPECT_FALSE(tree.exists("identification.standardTangentMethod")) << "3 changes nothing";
  // The other two parts are still there, so this change has to fill one gap in an otherwise
  // complete structure.
  tree.changeConfiguration(1);
  EXPECT_TRUE(tree.exists("identification.standardTangentMethod")) << "the missing part is made";
  // The end condition is a part of the method, so it shows that the method made anew was also
  // constructed down to its own parts.
  EXPECT_TRUE(tree.exists("identification.standardTangentMethod.endCondition"));
}

// method ends with a dot, so that a member name can be appended to it directly.
struct MethodCase {
  const char* method;
  std::vector<const char*> parts;
  // Each sub-command the method writes, as a member path below the method, and its value.
  std::vector<std::pair<const char*, DWORD>> selectors;
};

// @subCmdHS tells the two methods apart, 10 for the modified and 11 for the standard one, while
// @subCmdSE tells the conditions apart, 12 for the start and 24 for the end. The other parts get
// no @subCmdSE.
const MethodCase kMethods[] = {
    {"identification.modifiedTangentMethod.",
     {"transitionMode", "startCondition", "minimumStepSize"},
     {{"transitionMode.@subCmdHS", 10},
      {"startCondition.@subCmdHS", 10},
      {"startCondition.@subCmdSE", 12},
      {"minimumStepSize.@subCmdHS", 10}}},
    {"identification.standardTangentMethod.",
     {"transitionMode", "startCondition", "endCondition", "outputValue"},
     {{"transitionMode.@subCmdHS", 11},
      {"startCondition.@subCmdHS", 11},
      {"endCondition.@subCmdHS", 11},
      {"startCondition.@subCmdSE", 12},
      {"endCondition.@subCmdSE", 24},
      {"outputValue.@subCmdHS", 11}}},
};

TEST(TemIdentificationTest, AMethodsPartsFollowAvailablityAndGetTheirSubCommands) {
  Controller c(kStructureVersions[3], 2);
  for (const MethodCase& m : kMethods) {
    SCOPED_TRACE(m.method);
    // The result is a temporary string; its c_str() is good until the end of the full expression,
    // which is why the calls below use it in place and do not keep the pointer.
    const auto path = [&](const char* member) { return std::string(m.method) + member; };
    const auto expectParts = [&](bool present) {
      for (const char* part : m.parts) EXPECT_EQ(c.exists(path(part).c_str()), present) << part;
    };
    const auto expectSelectors = [&] {
      for (const auto& [member, value] : m.selectors) EXPECT_EQ(c.number(path(member).c_str()), value) << member;
    };
    expectParts(true);
    expectSelectors();

    // The three values act differently: 610 removes the parts, 609 creates them, and 611 leaves
    // things as they are, whether the parts exist or not.
    ASSERT_TRUE(c.choose(path("availablity").c_str(), 610));
    expectParts(false);
    // The handler is called directly on the method that holds availablity, to repeat its
    // construction while 610 is in force.
    c.owner(path("availablity").c_str())->onConstruct();
    expectParts(false);  // a method made while not available has no parts
    // Starting from a method without parts, 611 must not create any, although it does not remove
    // any either.
    ASSERT_TRUE(c.choose(path("availablity").c_str(), 611));
    expectParts(false);
    ASSERT_TRUE(c.choose(path("availablity").c_str(), 609));
    expectParts(true);
    expectSelectors();
    // The parts were made anew: their defaults are there before the sub-commands.
    EXPECT_DOUBLE_EQ(c.inUnit(path("startCondition.permissableTemperatureChange").c_str(), kKelvin), 0.2);
    // getPhysGr answers with the heading row of the dimension, 95, and not with the row of the
    // unit Kelvin, 96, in which the value was read.
    LONG dimension = 0;
    ASSERT_EQ(c.root().getPhysGr(String(path("startCondition.permissableTemperatureChange").c_str()), dimension), BF_OK);
    EXPECT_EQ(dimension, kTemperatureDifference);

    // Existing parts keep their sub-commands when a value other than 610 is chosen.
    ASSERT_TRUE(c.set(path("startCondition.@subCmdSE").c_str(), 99));
    // The method itself writes 12 to this selector, so the 99 would be lost if 611 made the parts
    // anew or wrote the sub-commands again.
    ASSERT_TRUE(c.choose(path("availablity").c_str(), 611));
    EXPECT_EQ(c.number(path("startCondition.@subCmdSE").c_str()), 99u);
  }
}

TEST(TemIdentificationTest, AMethodStopsAtThePartItCannotCreate) {
  const std::unique_ptr<BaseObjectType> type = loadedType(kStructureVersions[0]);
  // This is the class of startCondition and of endCondition. Refusing it stops both methods at
  // their second part, after transitionMode.
  constexpr int kCondition = 143;
  TemTestTree<TemV2_1> tree(*type, 1, {kCondition});
  EXPECT_TRUE(tree.exists("identification.modifiedTangentMethod.transitionMode"));
  EXPECT_FALSE(tree.exists("identification.modifiedTangentMethod.minimumStepSize"));
  // The sub-commands are written after the last part has been made, so a method that stops early
  // leaves 0 even in the part it did create.
  EXPECT_EQ(tree.number("identification.modifiedTangentMethod.transitionMode.@subCmdHS"), 0u) << "no sub-command";
  // The failure in the modified method does not stop the identification: the standard method is
  // still made and runs into the same refusal by itself.
  EXPECT_TRUE(tree.exists("identification.standardTangentMethod.transitionMode"));
  EXPECT_FALSE(tree.exists("identification.standardTangentMethod.outputValue"));
  EXPECT_EQ(tree.number("identification.standardTangentMethod.transitionMode.@subCmdHS"), 0u);
}

// ---- output ----

TEST(TemOutputTest, TheSecondaryOutputExistsInConfigurationTwoWithSubCommandTwo) {
  Controller c(kStructureVersions[1], 2);
  ASSERT_TRUE(c.exists("output.out.PWM_.binaryDevice"));
  ASSERT_TRUE(c.exists("output.outSecondary.PWM_.binaryDevice"));
  // The sub-command travelled down to the devices and the thresholds.
  for (const char* path : {"output.outSecondary.@subCmd", "output.outSecondary.PWM_.@subCmd",
                           "output.outSecondary.PWM_.PWMParameter.@subCmd", "output.outSecondary.PWM_.binaryDevice.@subCmd"}) {
    // An output has sub-command 1 unless told otherwise, as the primary one shows below, so a 2 at
    // every level must have been passed down from the secondary output.
    EXPECT_EQ(c.number(path), 2u) << path;
  }
  EXPECT_EQ(c.number("output.out.PWM_.binaryDevice.@subCmd"), 1u) << "the primary output's own sub-command";
  // The direction does not depend on the sub-command: it is 2 for the devices of both outputs,
  // while an input device gets 1.
  EXPECT_EQ(c.number("output.out.PWM_.binaryDevice.@direction"), 2u);
  EXPECT_EQ(c.number("output.outSecondary.PWM_.binaryDevice.@direction"), 2u);

  // Configurations 1 and 4 each remove the secondary output, and each return to 2 must build it
  // again with its sub-command in place down to the device.
  for (ULONG without : {1u, 4u}) {
    c.changeConfiguration(without);
    EXPECT_FALSE(c.exists("output.outSecondary")) << without;
    EXPECT_TRUE(c.exists("output.out.PWM_.PWMParameter")) << without;
    c.changeConfiguration(2);
    EXPECT_EQ(c.number("output.outSecondary.PWM_.binaryDevice.@subCmd"), 2u) << without;
  }
}

TEST(TemOutputTest, ASubCommandTravelsDownUntilAValueIsAlreadyEqual) {
  Controller c(kStructureVersions[2], 2);
  // The device is set to 7 behind the back of the levels above it, which still hold 2. This makes
  // it visible whether a later write reaches it.
  ASSERT_TRUE(c.set("output.outSecondary.PWM_.binaryDevice.@subCmd", 7));
  ASSERT_TRUE(c.set("output.outSecondary.PWM_.@subCmd", 2));  // unchanged: passes nothing
  // The 2 written to PWM_ equals what it held, so its handler passed nothing on and the 7 is still
  // there.
  EXPECT_EQ(c.number("output.outSecondary.PWM_.binaryDevice.@subCmd"), 7u);
  // 5 differs from the 2 at the output and at PWM_, so each level passes it on and it replaces the
  // 7 at the end of the chain. The primary output is a separate branch and keeps its 1.
  ASSERT_TRUE(c.set("output.outSecondary.@subCmd", 5));
  EXPECT_EQ(c.number("output.outSecondary.PWM_.@subCmd"), 5u);
  EXPECT_EQ(c.number("output.outSecondary.PWM_.PWMParameter.@subCmd"), 5u);
  EXPECT_EQ(c.number("output.outSecondary.PWM_.binaryDevice.@subCmd"), 5u);
  EXPECT_EQ(c.number("output.out.PWM_.binaryDevice.@subCmd"), 1u);
}

TEST(TemOutputTest, TheOutputTypeSwitchesPWMAndAnalogAndPassesTheSubCommand) {
  Controller c(kStructureVersions[3], 2);
  const char* type = "output.outSecondary.outputType";
  // Type 1 selects the analog part. The sub-command 2 has to be handed to it when it is made, as
  // the PWM part that held it is gone.
  ASSERT_TRUE(c.choose(type, 1));
  EXPECT_FALSE(c.exists("output.outSecondary.PWM_"));
  ASSERT_TRUE(c.exists("output.outSecondary.analog.device"));
  EXPECT_EQ(c.number("output.outSecondary.analog.@subCmd"), 2u);
  EXPECT_EQ(c.number("output.outSecondary.analog.device.@subCmd"), 2u);
  EXPECT_EQ(c.number("output.outSecondary.analog.device.@direction"), 2u);

  // An unchanged or unknown type changes nothing.
  ASSERT_TRUE(c.set("output.outSecondary.analog.device.@direction", 9));
  // The 9 written to @direction is a marker. An analog part made anew would have 2 there again, so
  // the marker shows that the part survived both the unknown type and the return to 1.
  ASSERT_TRUE(c.choose(type, 5));
  ASSERT_TRUE(c.choose(type, 1));
  EXPECT_EQ(c.number("output.outSecondary.analog.device.@direction"), 9u);

  // 780 selects the PWM part. It is made from scratch here, so direction, sub-command and default
  // thresholds all have to be set again.
  ASSERT_TRUE(c.choose(type, 780));
  EXPECT_FALSE(c.exists("output.outSecondary.analog"));
  ASSERT_TRUE(c.exists("output.outSecondary.PWM_.binaryDevice"));
  EXPECT_EQ(c.number("output.outSecondary.PWM_.binaryDevice.@direction"), 2u);
  EXPECT_EQ(c.number("output.outSecondary.PWM_.binaryDevice.@subCmd"), 2u);
  EXPECT_DOUBLE_EQ(c.inUnit("output.outSecondary.PWM_.PWMParameter.upperOperatingThreshold", kPercent), 100.0);
  LONG dimension = 0;
  // The threshold is read in percent, row 121, but its dimension is the heading row of ratios,
  // 120.
  ASSERT_EQ(c.root().getPhysGr(String("output.outSecondary.PWM_.PWMParameter.lowerOperatingThreshold"), dimension), BF_OK);
  EXPECT_EQ(dimension, kRatio);

  // The primary output passes its own sub-command.
  ASSERT_TRUE(c.choose("output.out.outputType", 1));
  // The part switch was made on the primary output this time, so a 2 here would mean that the
  // secondary output's value had been used.
  EXPECT_EQ(c.number("output.out.analog.device.@subCmd"), 1u);
}

TEST(TemOutputTest, APWMOutputWithoutItsThresholdsGetsNoDevice) {
  const std::unique_ptr<BaseObjectType> type = loadedType(kStructureVersions[3]);
  // This is the class of PWMParameter, which PWM_ makes before its binary device. The refusal ends
  // the construction of PWM_ at its first part, while PWM_ itself stays in the tree.
  constexpr int kThresholds = 180;
  TemTestTree<TemV3_2> tree(*type, 1, {kThresholds});
  EXPECT_TRUE(tree.exists("output.out.PWM_"));
  EXPECT_FALSE(tree.exists("output.out.PWM_.binaryDevice"));
  // The marker for an unreadable value differs from 0, which would mean a device that exists but
  // has no direction yet.
  EXPECT_EQ(tree.number("output.out.PWM_.binaryDevice.@direction"), kUnreadable);
}

// ---- the frame: handler maps and the order of building ----

template <class C>
size_t handlersOf(CBfBootFktInst* inst) {
  // A null pointer or an object of another class gives the largest size_t, so that neither can be
  // mistaken for an object with no handlers.
  const auto* generated = dynamic_cast<const C*>(inst);
  return generated == nullptr ? std::numeric_limits<size_t>::max() : generated->handlerCount();
}

TEST(TemFrameTest, ANewObjectsHandlerMapIsEmptyUntilInitRegistersEachHandler) {
  const std::unique_ptr<BaseObjectType> type = loadedType(kStructureVersions[2]);
  TemTestTree<TemV3_1> tree(*type, 1, {});
  // makeLike returns the object as the factory makes it, before init, so no handler is registered
  // yet. The temporary unique_ptr lives until the end of the full expression and keeps the raw
  // pointer valid during the call.
  EXPECT_EQ(handlersOf<CTem_v3_1BfInst41>(tree.makeLike("controller.standard.upperPlausibilityParameter.checkMode").get()), 0u);
  EXPECT_EQ(handlersOf<CTem_v3_1BfInst90>(tree.makeLike("input.analog.limitCheckParameter.innerLimitCheck.upperLimitMode").get()), 0u);
  const std::unique_ptr<CBfBootFktInst> general = tree.makeLike("generalParameter.setpoint");
  ASSERT_NE(general, nullptr);
  const CBfBootFktInst& generalObject = *general;
  EXPECT_EQ(typeid(generalObject), typeid(CTem_v3_1BfInst27));
  // A class without handlers has no count to ask for at run time, so the missing base class is
  // checked when compiling.
  static_assert(!std::is_base_of_v<CTemHandlerBfInst<TemV3_1, 27, CTem_v3_1BfInst27>, CTem_v3_1BfInst27>,
                "27 has no handler map");

  // Each row carries its own instantiation of handlersOf, because the count can be read only
  // through the instance's exact generated class.
  struct Registered {
    const char* member;  // a member of the instance
    size_t (*count)(CBfBootFktInst*);
    size_t handlers;
  };
  const Registered registered[] = {
      {"controller.standard.upperPlausibilityParameter.checkMode", handlersOf<CTem_v3_1BfInst41>, 1},
      {"input.analog.limitCheckParameter.innerLimitCheck.upperLimitMode", handlersOf<CTem_v3_1BfInst90>, 3},
      {"identification.modifiedTangentMethod.availablity", handlersOf<CTem_v3_1BfInst163>, 1},
      {"identification.standardTangentMethod.availablity", handlersOf<CTem_v3_1BfInst172>, 1},
      {"output.out.outputType", handlersOf<CTem_v3_1BfInst193>, 2},
      {"output.out.PWM_.@subCmd", handlersOf<CTem_v3_1BfInst184>, 1},
  };
  // These are the instances in the tree, which have been through init, in contrast to the objects
  // from makeLike above.
  for (const Registered& r : registered) EXPECT_EQ(r.count(tree.owner(r.member)), r.handlers) << r.member;
  // The analog part does not exist until type 1 is chosen, so its class cannot stand in the table
  // and is checked after the switch.
  ASSERT_TRUE(tree.choose("output.out.outputType", 1));
  EXPECT_EQ(handlersOf<CTem_v3_1BfInst186>(tree.owner("output.out.analog.@subCmd")), 1u);
}

TEST(TemFrameTest, ANewTreeIsBuiltDepthFirstInTheStructuresOrder) {
  const std::unique_ptr<BaseObjectType> type = loadedType(kStructureVersions[0]);
  TemTestTree<TemV2_1> tree(*type, 1, {});
  // The factory notes an id before the new instance makes its parts, so a structure stands ahead
  // of everything below it. Ids that repeat, such as 41, 41, are separate members of the same
  // class.
  const std::vector<int> expected{
      264,                                      // root
      27,                                       // generalParameter
      105, 99, 69, 72, 80, 93, 90, 90, 13,      // input: analog with its blocks, then the device
      132, 114, 52, 30, 41, 41,                 // controller.standard
      176, 138, 163, 66, 143, 155, 172, 66, 143, 143, 146,  // identification
      196, 193, 184, 180, 58,                   // output.out.PWM_
      241, 217, 228, 237,                       // limits
      255,                                      // execution
  };
  // The whole vectors are compared, so an instance too many, one missing or two swapped all fail
  // the test.
  EXPECT_EQ(tree.made(), expected);
}

// ---- a failed creation ends the operation; nothing done before is undone ----

TEST(TemFrameTest, AControllerTypeSwitchEndsWhereTheNewControllerCannotBeMade) {
  const std::unique_ptr<BaseObjectType> type = loadedType(kStructureVersions[1]);
  constexpr int kAdvanced = 125;
  TemTestTree<TemV3_0> tree(*type, 1, {kAdvanced});
  ASSERT_TRUE(tree.exists("controller.standard"));
  // 770 selects the advanced controller. The write returns true although the new controller cannot
  // be made: the value is taken, and the failure shows only in the tree.
  ASSERT_TRUE(tree.choose("controller.controllerType", 770));
  EXPECT_FALSE(tree.exists("controller.standard")) << "the drop is not undone";
  EXPECT_FALSE(tree.exists("controller.advanced"));
}

TEST(TemFrameTest, AnInputSwitchGoesOnWithoutTheAnalogPartButEndsWithoutTheDevice) {
  const std::unique_ptr<BaseObjectType> type = loadedType(kStructureVersions[2]);
  constexpr int kAnalogInput = 99;
  constexpr int kInputDevice = 13;
  {
    SCOPED_TRACE("no analog input");
    TemTestTree<TemV3_1> tree(*type, 1, {kAnalogInput});
    // The analog part comes before the device when an input is constructed, and its refusal ends
    // that construction.
    EXPECT_FALSE(tree.exists("input.device")) << "a new input ends at the analog part";
    // With the analog part still refused, the handler of the input type is less strict than the
    // construction: it makes the device all the same and sets its direction to 1.
    ASSERT_TRUE(tree.choose("input.inputType", 671));
    EXPECT_FALSE(tree.exists("input.analog"));
    ASSERT_TRUE(tree.exists("input.device")) << "the switch goes on without the analog part";
    EXPECT_EQ(tree.number("input.device.@direction"), 1u);
  }
  {
    SCOPED_TRACE("no input device");
    TemTestTree<TemV3_1> tree(*type, 1, {kInputDevice});
    EXPECT_TRUE(tree.exists("input.analog"));
    // 93 takes the analog part away, so that the switch to 670 has to make both parts, first the
    // analog one and then the refused device.
    ASSERT_TRUE(tree.choose("input.inputType", 93));
    EXPECT_FALSE(tree.exists("input.analog"));
    ASSERT_TRUE(tree.choose("input.inputType", 670));
    EXPECT_TRUE(tree.exists("input.analog")) << "made before the device failed, and kept";
    EXPECT_FALSE(tree.exists("input.device"));
  }
}

TEST(TemFrameTest, AControllerWithoutItsCycleSkipsThePrimaryRestButBuildsTheSecondarySets) {
  const std::unique_ptr<BaseObjectType> type = loadedType(kStructureVersions[3]);
  // The cycle is made after DPIDParameter and before the plausibility parameters, so refusing it
  // separates what was built earlier from what comes later.
  constexpr int kCycle = 30;
  TemTestTree<TemV3_2> tree(*type, 2, {kCycle});
  const char* standard = "controller.standard.";
  const auto path = [&](const char* member) { return std::string(standard) + member; };
  EXPECT_TRUE(tree.exists(path("DPIDParameter").c_str()));
  EXPECT_FALSE(tree.exists(path("upperPlausibilityParameter").c_str()));
  // Configuration 2 asks for the secondary sets. They are built apart from the primary ones, so
  // the missing cycle does not prevent them, but the secondary plausibility parameters are skipped
  // as well.
  EXPECT_TRUE(tree.exists(path("DPIDParameterSecondary").c_str()));
  EXPECT_FALSE(tree.exists(path("upperPlausibilityParameterSecondary").c_str()));
  // 1 is the value the set has when nobody writes to it; the step that would give it another
  // sub-command is not reached.
  EXPECT_EQ(tree.number(path("DPIDParameterSecondary.@subCmd").c_str()), 1u) << "no sub-command written";
}

// ---- the version traits of the plausibility check ----

struct CheckTraits {
  // One row holds a version's traits: the base added to the check's own message numbers, the flag
  // for the identification type, and three sample numbers after conversion.
  const char* version;
  DWORD base;
  bool identificationType;
  DWORD range;        // own 10203, a value outside its range
  DWORD inputAddress; // own 10205, an address outside 64..1024
  DWORD sameChannel;  // own 10208
};

template <class V>
CheckTraits checkTraitsOf(const char* version) {
  // The traits are read from V alone, so no type has to be loaded and no tree built.
  return {version, V::kCheckBase, V::kChecksIdentificationType, V::checkMessage(10203), V::checkMessage(10205),
          V::checkMessage(10208)};
}

TEST(TemVersionTest, EachVersionCarriesItsCheckBaseAndWhetherItChecksTheIdentificationType) {
  // From 3.0 on the result is the own number plus the base: 10203 + 444 = 10647 and 10205 + 444 =
  // 10649. Version 2.1 has no check of the identification type, and its numbers after 10203 move
  // up by one: 10203 + 317 = 10520, but 10205 gives 10521 and not 10522, and 10208 gives 10524.
  const CheckTraits expected[] = {
      {"2.1", 317, false, 10520, 10521, 10524},
      {"3.0", 444, true, 10647, 10649, 10652},
      {"3.1", 444, true, 10647, 10649, 10652},
      {"3.2", 444, true, 10647, 10649, 10652},
  };
  // The rows have to stay in the order of expected, since both arrays are read with one index and
  // the loop runs to the size of expected.
  const CheckTraits actual[] = {checkTraitsOf<TemV2_1>("2.1"), checkTraitsOf<TemV3_0>("3.0"),
                                checkTraitsOf<TemV3_1>("3.1"), checkTraitsOf<TemV3_2>("3.2")};
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(expected[i].version);
    EXPECT_EQ(actual[i].base, expected[i].base);
    EXPECT_EQ(actual[i].identificationType, expected[i].identificationType);
    EXPECT_EQ(actual[i].range, expected[i].range);
    EXPECT_EQ(actual[i].inputAddress, expected[i].inputAddress);
    EXPECT_EQ(actual[i].sameChannel, expected[i].sameChannel);
  }
}

}  // namespace
