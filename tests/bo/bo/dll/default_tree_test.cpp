// A new controller of each version as a host meets it: the host walks the configuration tree
// of the new instance through the loaded component's handle lists and descriptions, reads its
// values, saves the object and loads it into a new instance of a new type object.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "hostif/config.h"
#include "hostif/instance.h"
#include "hostif/object_state.h"
#include "hostif/symbol.h"
#include "loaded_component.h"
#include "platform/taskmem.h"
#include "platform/variant.h"
#include "test_support/records.h"

namespace default_tree {
namespace {

using loaded_component::callExport;
using loaded_component::kObject;

constexpr DWORD kHostOfflineAccess = 0x2;  // the host's access word: the engineering value
constexpr BYTE kVariables = 1;             // handle lists: variables
constexpr BYTE kAllKinds = 0x7;            // variables, user types, constants
constexpr const char* kNoName = "???";     // the description of a handle without instance value
constexpr DWORD kDscNameAndClass = 0x001 | 0x008 | 0x010;
constexpr DWORD kDscUnit = 0x200;
constexpr LONG kStructureClass = 2;  // descriptor class of a structure

// What the host finds of an instance's configuration: the structures (sub-structures of the
// tree) and every value with its number, by dotted name.
struct Tree {
  std::set<std::string> structures;
  std::map<std::string, double> values;
};

class Descriptions {
 public:
  // The result word is not checked: the top-level list holds handles without instance value,
  // described as "???".
  Descriptions(IMC_Config* config, DWORD mask, const std::vector<CfgHdl>& hdls) {
    DWORD ret = 0;
    EXPECT_EQ(config->getCfgDscByHdl(mask, static_cast<DWORD>(hdls.size()), hdls.data(), &m_count, &m_dscs, &ret), S_OK);
  }
  ~Descriptions() {
    test_support::freeSymDscs(m_dscs, m_count);
  }
  Descriptions(const Descriptions&) = delete;
  Descriptions& operator=(const Descriptions&) = delete;

  DWORD size() const { return m_count; }
  const ESSymDsc& operator[](DWORD i) const { return m_dscs[i]; }

 private:
  DWORD m_count = 0;
  ESSymDsc* m_dscs = nullptr;
};

class DefaultTree : public loaded_component::LoadedComponent {
 protected:
  void SetUp() override { ASSERT_EQ(callExport("DllRegisterServer"), S_OK); }
  void TearDown() override { release(); }

  // A new object of the project, as the host places one: opened exclusively, then its initial
  // data and its initial configuration.
  void placeNew() {
    release();
    project_ = testhost::make<testhost::CHostProject>();
    testhost::ProjectObject object;
    object.name = "oven";
    project_->setObject(kObject, object);
    ident_ = instantiate(project_, type_);
    ASSERT_NE(ident_, nullptr);
    ASSERT_NO_FATAL_FAILURE(openAsNew(ident_));
    DWORD ret = 0;
    ASSERT_EQ(CComQIPtr<IMC_InternalConfig>(ident_)->setCfgInitial(ESProtectObject, &ret), S_OK);
    ASSERT_EQ(ret, 0u);
  }
  // The object of a project file, loaded into an instance of a new type object.
  void loadFrom(const std::string& file) {
    release();
    project_ = testhost::make<testhost::CHostProject>();
    ASSERT_EQ(project_->load(file), S_OK);
    ident_ = instantiate(project_, type_);
    ASSERT_NE(ident_, nullptr);
    DWORD ret = 0;
    ASSERT_EQ(persist(ident_, project_, false, ret), S_OK);
    ASSERT_EQ(ret, 0u);
  }
  void saveTo(const std::string& file) {
    DWORD ret = 0;
    ASSERT_EQ(persist(ident_, project_, true, ret), S_OK);
    ASSERT_EQ(ret, 0u);
    ASSERT_EQ(project_->save(file), S_OK);
  }
  void release() {
    if (ident_) {
      EXPECT_EQ(CComQIPtr<IMC_PersistObject>(ident_)->shutDown(ESProtectProject), S_OK);
    }
    ident_.Release();
    type_.Release();
    project_.Release();
  }

  void configure(DWORD configuration) {
    DWORD ret = 0;
    ASSERT_EQ(CComQIPtr<IMC_Configuration>(ident_)->setCfgActConfiguration(configuration, &ret), S_OK);
    ASSERT_EQ(ret, 0u);
  }
  void set(const char* name, VARTYPE type, double value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_R8;
    v.dblVal = value;
    ASSERT_EQ(VariantChangeType(&v, &v, 0, type), S_OK);
    DWORD ret = 0;
    ASSERT_EQ(config()->setCfgActValByName(name, kHostOfflineAccess, v, &ret), S_OK);
    ASSERT_EQ(ret, 0u) << name;
  }

  CComPtr<IMC_Config> config() { return CComQIPtr<IMC_Config>(ident_); }

  // The value in the current unit of its dimension; NaN when the host cannot read it.
  double value(const std::string& name) {
    VARIANT v;
    VariantInit(&v);
    DWORD ret = 0;
    if (config()->getCfgActValByName(name.c_str(), kHostOfflineAccess, &v, &ret) != S_OK || ret != 0) return std::nan("");
    VARIANT asDouble;
    VariantInit(&asDouble);
    const bool ok = VariantChangeType(&asDouble, &v, 0, VT_R8) == S_OK;
    VariantClear(&v);
    return ok ? asDouble.dblVal : std::nan("");
  }
  // The dimension the description names for a value (0 without one).
  LONG dimensionOf(const char* name) {
    Descriptions dsc(config(), kDscUnit, handlesOf({name}));
    return dsc.size() == 1 ? dsc[0].ids[0] : -1;
  }
  LONG currentUnit(LONG dimension) {
    LONG unit = -1;
    DWORD ret = 0;
    EXPECT_EQ(CComQIPtr<IMC_PhysDimUnits>(ident_)->getCurrentUnit(dimension, &unit, &ret), S_OK);
    return unit;
  }

  // What the host finds by walking the tree from its top-level names down every structure.
  Tree tree() {
    DWORD count = 0;
    CfgHdl* hdls = nullptr;
    DWORD ret = 0;
    EXPECT_EQ(config()->getCfgGlobalSymbHdl(kAllKinds, &count, &hdls, &ret), S_OK);
    std::vector<CfgHdl> top(hdls, hdls + count);
    CoTaskMemFree(hdls);
    Tree found;
    walk("", top, found);
    return found;
  }

  CComPtr<testhost::CHostProject> project_;
  CComPtr<IUnknown> type_;
  CComPtr<IMC_Ident> ident_;

 private:
  std::vector<CfgHdl> handlesOf(std::vector<const char*> names) {
    DWORD count = 0;
    CfgHdl* hdls = nullptr;
    DWORD ret = 0;
    EXPECT_EQ(config()->getCfgHdlByName(static_cast<DWORD>(names.size()), names.data(), &count, &hdls, &ret), S_OK);
    std::vector<CfgHdl> out(hdls, hdls + count);
    CoTaskMemFree(hdls);
    return out;
  }
  std::vector<CfgHdl> subHandles(const std::string& name) {
    DWORD count = 0;
    CfgHdl* hdls = nullptr;
    DWORD ret = 0;
    EXPECT_EQ(config()->getCfgSubSymbHdlByName(name.c_str(), kVariables, &count, &hdls, &ret), S_OK);
    std::vector<CfgHdl> out(hdls, hdls + count);
    CoTaskMemFree(hdls);
    return out;
  }
  // The members of name ("" the top, whose list also holds handles without instance value).
  void walk(const std::string& name, const std::vector<CfgHdl>& hdls, Tree& tree) {
    if (hdls.empty()) return;
    Descriptions dscs(config(), kDscNameAndClass, hdls);
    for (DWORD i = 0; i < dscs.size(); ++i) {
      if (dscs[i].name == nullptr || std::string(dscs[i].name) == kNoName) continue;
      const std::string path = name.empty() ? dscs[i].name : name + "." + dscs[i].name;
      if (dscs[i].dscClass == kStructureClass) {
        tree.structures.insert(path);
        walk(path, subHandles(path), tree);
      } else {
        tree.values[path] = value(path);
      }
    }
  }
};

// The sub-structures of a new controller of configuration 1.
const std::set<std::string> kConfigurationOne{
    "controller",
    "controller.standard",
    "controller.standard.DPIDParameter",
    "controller.standard.cycleParameter",
    "controller.standard.lowerPlausibilityParameter",
    "controller.standard.upperPlausibilityParameter",
    "execution",
    "generalParameter",
    "identification",
    "identification.actualIdentificationType",
    "identification.modifiedTangentMethod",
    "identification.modifiedTangentMethod.minimumStepSize",
    "identification.modifiedTangentMethod.startCondition",
    "identification.modifiedTangentMethod.transitionMode",
    "identification.standardTangentMethod",
    "identification.standardTangentMethod.endCondition",
    "identification.standardTangentMethod.outputValue",
    "identification.standardTangentMethod.startCondition",
    "identification.standardTangentMethod.transitionMode",
    "input",
    "input.analog",
    "input.analog.displayValueParameter",
    "input.analog.filterParameter",
    "input.analog.gradientCheckParameter",
    "input.analog.limitCheckParameter",
    "input.analog.limitCheckParameter.innerLimitCheck",
    "input.analog.limitCheckParameter.outerLimitCheck",
    "input.device",
    "limits",
    "limits.controller",
    "limits.general",
    "limits.process",
    "output",
    "output.out",
    "output.out.PWM_",
    "output.out.PWM_.PWMParameter",
    "output.out.PWM_.binaryDevice",
};
// What configuration 2 adds: the secondary loop's parameter sets and output.
const std::set<std::string> kSecondaryLoop{
    "controller.standard.DPIDParameterSecondary",
    "controller.standard.cycleParameterSecondary",
    "controller.standard.lowerPlausibilityParameterSecondary",
    "controller.standard.upperPlausibilityParameterSecondary",
    "output.outSecondary",
    "output.outSecondary.PWM_",
    "output.outSecondary.PWM_.PWMParameter",
    "output.outSecondary.PWM_.binaryDevice",
};

TEST_P(DefaultTree, ANewControllerHasTheWholeDefaultTreeOfItsConfiguration) {
  std::set<std::string> two = kConfigurationOne;
  two.insert(kSecondaryLoop.begin(), kSecondaryLoop.end());
  std::set<std::string> four;
  std::copy_if(kConfigurationOne.begin(), kConfigurationOne.end(), std::inserter(four, four.end()),
               [](const std::string& name) { return name.rfind("identification", 0) != 0; });
  struct Case {
    DWORD configuration;
    std::set<std::string> structures;
    size_t values;  // the values the host lists (no "@" selectors among them)
  };
  const Case kCases[] = {{1, kConfigurationOne, 84}, {2, two, 108}, {4, four, 71}};
  for (const auto& [configuration, structures, values] : kCases) {
    SCOPED_TRACE(configuration);
    placeNew();
    configure(configuration);
    const Tree found = tree();
    EXPECT_EQ(found.structures, structures);
    EXPECT_EQ(found.values.size(), values);
    for (const auto& [name, v] : found.values) EXPECT_FALSE(std::isnan(v)) << name << " cannot be read";
  }
}

// A sample of the defaults, each in the current unit of its dimension: the unit-table rows of
// the dimension and of its default unit, and the value in that unit.
struct DefaultValue {
  const char* name;
  LONG dimension;
  LONG unit;
  double value;
};

constexpr LONG kTime = 14, kSeconds = 15, kTemperature = 91, kCelsius = 93, kRatio = 120, kPercent = 121, kGradient = 171, kKelvinPerSecond = 172, kGain = 178,
               kPercentPerKelvin = 179, kProcessGain = 194, kKelvinPerPercent = 195;

const DefaultValue kDefaultValues[] = {
    {"generalParameter.setpoint", kTemperature, kCelsius, 60.0},
    {"generalParameter.manualOutputValue", kRatio, kPercent, 0.0},
    {"controller.standard.cycleParameter.controllerCycleTime", kTime, kSeconds, 1.0},
    {"controller.standard.DPIDParameter.gain", kGain, kPercentPerKelvin, 1.0},
    {"controller.standard.DPIDParameter.integrationTime", kTime, kSeconds, 86400.0},
    {"controller.standard.upperPlausibilityParameter.minimalTemperatureGradient", kGradient, kKelvinPerSecond, 0.01},
    {"controller.standard.lowerPlausibilityParameter.upperLimitTemperatureValue", kTemperature, kCelsius, 100.0},
    {"input.analog.gradientCheckParameter.maxNegativeGradient", kGradient, kKelvinPerSecond, 0.1},
    {"input.analog.limitCheckParameter.innerLimitCheck.upperLimitValue", kTemperature, kCelsius, 300.0},
    {"input.analog.limitCheckParameter.outerLimitCheck.lowerLimitValue", kTemperature, kCelsius, 10.0},
    {"limits.general.maxTime", kTime, kSeconds, 3.1536e9},
    {"limits.general.minTemperature", kTemperature, kCelsius, -273.15},
    {"limits.controller.maxGain", kGain, kPercentPerKelvin, 1000.0},
    {"limits.process.maxProcGain", kProcessGain, kKelvinPerPercent, 10000.0},
    {"limits.process.minRiseTime", kTime, kSeconds, 180.0},
};

TEST_P(DefaultTree, ANewControllerHasTheDefaultsInTheirUnits) {
  placeNew();
  for (const DefaultValue& row : kDefaultValues) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(dimensionOf(row.name), row.dimension);
    EXPECT_EQ(currentUnit(row.dimension), row.unit);
    EXPECT_NEAR(value(row.name), row.value, 1e-9 * (1.0 + std::abs(row.value)));
  }
  const double minCycle = std::string(GetParam().name) == "V3_0" ? 0.8 : 0.2;
  EXPECT_DOUBLE_EQ(value("limits.controller.minControllerCycle"), minCycle);
  EXPECT_EQ(dimensionOf("input.device.channel"), 0) << "no dimension";
  EXPECT_EQ(value("controller.controllerType"), 771.0);
  EXPECT_EQ(value("input.inputType"), 670.0);
  EXPECT_EQ(value("output.out.outputType"), 780.0);
  EXPECT_EQ(value("identification.modifiedTangentMethod.availablity"), 609.0);
  EXPECT_DOUBLE_EQ(value("input.analog.limitCheckParameter.innerLimitCheck.@subCmdInnerOuter"), 30.0);
}

// Every value of the tree, defaults and changed ones, and every structure come back from the
// project file.
TEST_P(DefaultTree, SavingAndLoadingKeepsEveryValue) {
  placeNew();
  configure(2);
  set("generalParameter.setpoint", VT_R8, 85.5);
  set("input.device.logicAddress", VT_UI4, 256);
  set("controller.standard.DPIDParameterSecondary.gain", VT_R8, 2.5);
  const Tree before = tree();
  ASSERT_EQ(before.values.at("generalParameter.setpoint"), 85.5);
  const std::string file = dir_.file("project.qvxp");
  saveTo(file);

  loadFrom(file);
  const Tree after = tree();
  EXPECT_EQ(after.structures, before.structures);
  EXPECT_EQ(after.values, before.values);
}

// A reset to the initial data builds the tree anew whatever changed since it was last built:
// a value, a selection that removed sub-structures, the active configuration. The object's
// reset also brings back the type's configuration; the configuration's reset keeps the active
// one and brings back its defaults.
TEST_P(DefaultTree, AResetBringsBackTheDefaultTreeWhateverChangedSinceItWasBuilt) {
  placeNew();
  const Tree one = tree();
  configure(2);
  const Tree two = tree();
  ASSERT_NE(two.structures, one.structures);
  enum class Reset { Object, Configuration };
  constexpr DWORD kNoInput = 93;  // input.inputType: no input, without its sub-structures
  struct Case {
    const char* change;
    DWORD configuration;  // made active before the change
    Reset reset;
    const Tree& expected;
  };
  const Case kCases[] = {
      {"value", 1, Reset::Object, one},          {"value", 1, Reset::Configuration, one},
      {"selection", 1, Reset::Object, one},      {"selection", 1, Reset::Configuration, one},
      {"value", 2, Reset::Configuration, two},   {"selection", 2, Reset::Object, one},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.change) + " in configuration " + std::to_string(c.configuration) +
                 (c.reset == Reset::Object ? ", object reset" : ", configuration reset"));
    placeNew();
    configure(c.configuration);
    if (std::string(c.change) == "value") {
      set("generalParameter.setpoint", VT_R8, 85.5);
      ASSERT_EQ(value("generalParameter.setpoint"), 85.5);
    } else {
      set("input.inputType", VT_I4, kNoInput);
      ASSERT_EQ(tree().structures.count("input.analog"), 0u);
    }
    DWORD ret = 0;
    if (c.reset == Reset::Object) {
      ASSERT_EQ(CComQIPtr<IMC_TObject>(ident_)->setInitial(&ret), S_OK);
    } else {
      ASSERT_EQ(CComQIPtr<IMC_InternalConfig>(ident_)->setCfgInitial(ESProtectObject, &ret), S_OK);
    }
    ASSERT_EQ(ret, 0u);
    const Tree after = tree();
    EXPECT_EQ(after.structures, c.expected.structures);
    EXPECT_EQ(after.values, c.expected.values);
  }
}

INSTANTIATE_TEST_SUITE_P(AllVersions, DefaultTree, ::testing::ValuesIn(loaded_component::kComponentVersions),
                         loaded_component::versionName);

}  // namespace
}  // namespace default_tree
