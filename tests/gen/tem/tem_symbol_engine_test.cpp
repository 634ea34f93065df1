// The symbol-access engine over the generated controller of version 3.2 (its instance data
// part with the real variable container), with its system-variable table as the description
// file holds it: every system variable of the table's global scope (those of every
// configuration) resolves by its name as a host types it, in any letter case, reads offline
// and writes back, with the limits of its container enforced.
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../base/st/symacc/sy_engine_fixtures.h"
#include "base/st/symacc/sy_result_codes.h"
#include "base/st/symacc/sy_variant_convert.h"
#include "gen/tem/tem_types.h"

namespace {

TOFileMap filesOf32() {
  const std::string dir = std::string(QVX_COMPONENT_DIR) + "/V3.2/";
  return {{kFileKeyDescription, String((dir + "j6bo0btx.qrd").c_str())},
          {kFileKeyResources, String((dir + "j6bo0baa.dll").c_str())}};
}

class FrameOwner : public IBOFrameInstOwner {
 public:
  void getObjName(String& name) const override { name = "tem"; }
  IMC_Context* getFrameContext() const override { return nullptr; }
  DWORD onChangedVersion(DWORD, DWORD) override { return 0; }
  void notify(DWORD) override {}
  DWORD removeAllAsyncServices() override { return 0; }
  void onConfigurationChanged(ULONG, ULONG) override {}
  void onDynArrayChanged(LONG) override {}
};

std::string upper(const std::string& text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string lower(const std::string& text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

class TemSymbolEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    type = createCTOTem_v3_2TypeBase(filesOf32());
    ASSERT_NE(type, nullptr);
    data = type->createInstance();
    instance = dynamic_cast<BaseObjectInstance*>(data.get());
    ASSERT_NE(instance, nullptr);
    ASSERT_EQ(instance->init(&frameOwner), 0);
    ASSERT_EQ(data->loadData(DF_NO_STORAGE | 0x0FFFFFFF, 0, nullptr), 0);
    table = instance->getSysVarTab();
    ASSERT_NE(table, nullptr);
    collectSystemVariables();
    owner.cont.insertStab(SyStabCont::kStandardStab, table, true, true, instance);
    owner.instance();
  }
  // The system variables the table declares in its global scope, with their addresses.
  void collectSystemVariables() {
    StRangeID vr, nr;
    table->getGlobalEntry(vr, nr);
    StSymbEntryIDVect ids;
    table->getEntryIDsInRange(ids, vr, nr, true);
    for (StSymbEntryID id : ids) {
      const StSyBaseSymbEntry* entry = table->findEntry(id);
      if (entry == nullptr || entry->getKind() != ST_KIND_SYSVAR) continue;
      variables.push_back({table->getEntryName(id)->chars(), static_cast<DWORD>(entry->getAddress())});
      owner.sysvarNames[variables.back().address] = variables.back().name;
    }
  }

  // The operand of a name through the engine's path resolution.
  DWORD resolve(const std::string& name, OperandEntryAuto& entry) {
    owner.cont.resetScopes();
    return engine.findMcSymbol(name.c_str(), SymbolAccessImpl::kLookupAll, entry, StRangeID::invalid,
                               StRangeID::invalid, false, SymbolAccessImpl::kLookupVisible,
                               SymbolAccessImpl::kAllStabs, false);
  }

  struct Variable {
    std::string name;
    DWORD address;
  };
  FrameOwner frameOwner;
  std::unique_ptr<BaseObjectType> type;
  std::unique_ptr<CBOFrameBaseInst> data;
  BaseObjectInstance* instance = nullptr;
  SyStSymbTable* table = nullptr;
  std::vector<Variable> variables;
  sytest::EngineOwner owner;
  SymbolAccessImpl engine{owner};
};

TEST_F(TemSymbolEngine, EverySystemVariableResolvesReadsAndWritesWithinItsLimits) {
  ASSERT_GE(variables.size(), 10u);
  // The short code of a write to a variable outside the current configuration.
  constexpr DWORD kNotInConfiguration = 0x43;
  int limited = 0;
  int otherConfiguration = 0;
  for (const Variable& v : variables) {
    SCOPED_TRACE(v.name);
    // The table holds the name in lower case; a host may type it in any case.
    EXPECT_EQ(v.name, lower(v.name));
    OperandEntryAuto typed;
    ASSERT_EQ(resolve(upper(v.name), typed), 0u);
    DWORD typedAddress = 0;
    ASSERT_EQ(engine.getSymbolAddr(typed, typedAddress), 0u);
    EXPECT_EQ(typedAddress, v.address);
    OperandEntryAuto entry;
    ASSERT_EQ(resolve(v.name, entry), 0u);
    DWORD address = 0;
    ASSERT_EQ(engine.getSymbolAddr(entry, address), 0u);
    EXPECT_EQ(address, v.address);
    DWORD result = 0;
    VARIANT value;
    VariantInit(&value);
    std::vector<OperandEntryAuto> list;
    list.push_back(entry);
    const bool array = table->isArrayType(entry.getOperand()->getOperandType());
    if (!array && instance->getActStdVal(static_cast<LONG>(address)) == nullptr) {
      // A variable of another configuration: the container knows it, but it has no value now.
      EXPECT_TRUE(engine.existVarContEntry(address));
      EXPECT_EQ(engine.getActValOffline({{address, 0}}, value, false, result), S_OK);
      EXPECT_EQ(result, kSyRetFailed);
      // A zero of its own type, so that only the configuration can refuse it.
      const StStdConstantVal zero(table->getStdTypeCode(entry.getOperand()->getOperandType()), false);
      VARIANT typed;
      ASSERT_EQ(SyVariantConvert::stdVal2VariantRaw(typed, zero), 0u);
      EXPECT_EQ(engine.setActValOffline(list, typed, false, result), S_OK);
      EXPECT_EQ(result & 0xFFFF, kNotInConfiguration);
      VariantClear(&typed);
      ++otherConfiguration;
      continue;
    }
    ASSERT_EQ(engine.getActValOffline({{address, 0}}, value, false, result), S_OK);
    ASSERT_EQ(result, 0u);
    ASSERT_NE(value.vt, VT_EMPTY);
    if (array) {
      EXPECT_EQ(value.vt, VT_ARRAY | VT_VARIANT);
      VariantClear(&value);
      // Its first element by index, at the address after the array's own.
      LONG first = 0, last = 0;
      ASSERT_TRUE(table->getArrayBounds(entry.getOperand()->getOperandType(), first, last));
      OperandEntryAuto element;
      ASSERT_EQ(resolve(upper(v.name) + "[" + std::to_string(first) + "]", element), 0u);
      DWORD elementAddress = 0;
      ASSERT_EQ(engine.getSymbolAddr(element, elementAddress), 0u);
      EXPECT_EQ(elementAddress, v.address + 1);
      continue;
    }
    // The value it holds writes back.
    EXPECT_EQ(engine.setActValOffline(list, value, false, result), S_OK);
    EXPECT_EQ(result, 0u);
    // Above its maximum it is refused and keeps its value.
    const StConstantValPtr maximum = instance->getMaxVal(static_cast<LONG>(address));
    double high = 0;
    VARIANT above;
    VariantInit(&above);
    above.vt = VT_R8;
    if (maximum != nullptr && maximum->getDoubleValue(high) && high < 1e6) {
      above.dblVal = high + 1;
      VARIANT typed;
      VariantInit(&typed);
      if (SUCCEEDED(VariantChangeType(&typed, &above, 0, value.vt))) {
        EXPECT_EQ(engine.setActValOffline(list, typed, false, result), S_OK);
        EXPECT_EQ(result, kSyRetValueRange);
        ++limited;
      }
      VariantClear(&typed);
    }
    VariantClear(&value);
  }
  EXPECT_GE(limited, 8);
  EXPECT_GE(otherConfiguration, 1);  // cascadeRatio belongs to configuration 2
}

}  // namespace

namespace {

// Unit conversion to and from the default unit follows the instance's current unit of the
// variable's dimension; a variable without unit and one of a fixed unit are left alone.
TEST_F(TemSymbolEngine, UnitsFollowTheInstancesCurrentUnit) {
  constexpr LONG kTemperature = 91, kCelsius = 93, kFahrenheit = 94;
  ASSERT_EQ(instance->setCurrentUnit(kTemperature, kFahrenheit), 0);
  struct Case {
    const char* name;
    double toDefault;  // 212 in the current unit, in the default unit
  };
  const Case cases[] = {{"SetPoint", 100.0}, {"gain", 212.0}, {"sample1", 212.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OperandEntryAuto entry;
    ASSERT_EQ(resolve(c.name, entry), 0u);
    const std::vector<OperandEntryAuto> list{entry};
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_R8;
    v.dblVal = 212.0;
    ASSERT_EQ(engine.convertToDefUnit(list, v), 0u);
    EXPECT_NEAR(v.dblVal, c.toDefault, 1e-9);
    ASSERT_EQ(engine.convertFromDefUnit(list, v), 0u);
    EXPECT_NEAR(v.dblVal, 212.0, 1e-9);
  }
  ASSERT_EQ(instance->setCurrentUnit(kTemperature, kCelsius), 0);
}

}  // namespace
