// The symbol-access engine over the generated controller of version 3.2 (its instance data
// part with the real variable container), with its system-variable table as the description
// file holds it: every system variable of the table's global scope (those of every
// configuration) resolves by its name as a host types it, in any letter case, reads offline
// and writes back, with the limits of its container enforced.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/st/symacc/conv/sy_result_codes.h"
#include "base/st/symacc/conv/sy_variant_convert.h"
#include "tem_engine_fixture.h"

namespace {

using tem_engine::TemSymbolEngine;
using tem_engine::lower;
using tem_engine::upper;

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
