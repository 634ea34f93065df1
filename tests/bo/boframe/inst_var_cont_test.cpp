/*
 * Exercises the variable container of one instance: its actual values, its current units and the
 * array elements locked by a size variable, built on a type that supplies the defaults. A default
 * without online reference is shared with the type until the instance changes it and takes a copy.
 * Changes move version stamps at once, while digests for comparing two containers are worked out
 * by calculateUnitVersion and calculateSysVarVersion. Other tests write the tables to text and
 * binary sections and load them into a new container. The last group asks the same container
 * through CSymAccInterface.
 */
#include "bo/boframe/inst_var_cont.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <sstream>

#include "base/fs/fs_data.h"
#include "base/fs/fs_mem.h"
#include "co/tools/co_crypthash.h"
#include "frame_var_cont_doubles.h"
#include "var_cont_fixture.h"

namespace {

using namespace var_cont_test;
using frame_test::bytesOf;
using frame_test::sectionOf;

// Selects which stamp is asked for. The tests compare signatures between containers after the
// calculate calls, and the version before and after a change in one container.
constexpr DWORD kUnitSignature = VF_ONLINE | VF_DATA | VF_SIGNATURE;
constexpr DWORD kUnitVersion = VF_ONLINE | VF_DATA | VF_VERSION;
constexpr DWORD kOffline = VF_OFFLINE | VF_DATA;
constexpr DWORD kOnlineSignature = VF_ONLINE | VF_DATA | VF_SIGNATURE;
constexpr DWORD kOnlineStruct = VF_ONLINE | VF_STRUCT;

// ContainerSetup supplies type, values and inst, made anew for each test. inst stays empty until
// init is called, which one test below relies on.
class InstVarContTest : public ::testing::Test, public ContainerSetup {};

TEST_F(InstVarContTest, InitialisationTakesTheTypeDefaultsAndUnits) {
  ASSERT_TRUE(init());
  EXPECT_EQ(inst.getCurrentUnit(kTemperature), kCelsius);
  EXPECT_DOUBLE_EQ(doubleOf(inst.getActStdVal(kTempVar)), 100.0);
  EXPECT_DOUBLE_EQ(doubleOf(inst.getActStdVal(kCountVar)), 50.0);
  // Only a value without online reference keeps the default mark.
  EXPECT_TRUE(inst.getActStdVal(kCountVar)->isShared());
  EXPECT_FALSE(inst.getActStdVal(kTempVar)->isShared());
  EXPECT_TRUE(inst.isOnlRel(kTempVar));
  EXPECT_FALSE(inst.isOnlRel(kCountVar));
  EXPECT_TRUE(inst.isArraySizeVar(kSizeVar));
  EXPECT_TRUE(inst.isActValLoaded());
  // One resize, to the size variable's default of 5. The array has five elements, so none is
  // locked.
  EXPECT_EQ(inst.resized, (std::vector<std::pair<LONG, LONG>>{{kArray, 5}}));
  EXPECT_TRUE(inst.lockedEntries().empty());
  // Configuration 4 has no entry for the temperature variable (mask 0x3).
  inst.setConfiguration(2);
  // Configurations are bits: 2 & 0x3 is not 0, so the temperature entry still applies.
  EXPECT_NE(inst.getActStdVal(kTempVar), nullptr);
}

// 100 degC is 212 degF; limits follow, the fixed unit does not; the way back restores 100.
TEST_F(InstVarContTest, SetCurrentUnitConvertsValuesAndLimits) {
  ASSERT_TRUE(init());
  const QVX_VersionStamp before = inst.getUnitVersion(kUnitVersion);
  ASSERT_EQ(inst.setCurrentUnit(kTemperature, kFahrenheit), BO_VC_OK);
  EXPECT_NE(inst.getUnitVersion(kUnitVersion), before);
  EXPECT_NEAR(doubleOf(inst.getActStdVal(kTempVar)), 212.0, 1e-9);
  // The lower limit is absolute zero: -273.15 * 1.8 + 32 = -459.67.
  EXPECT_NEAR(doubleOf(inst.getMinVal(kTempVar).get()), -459.67, 1e-9);
  // 50 degC is 121.99999... degF through the stored factor 5/9; integers truncate toward zero.
  EXPECT_DOUBLE_EQ(doubleOf(inst.getActStdVal(kCountVar)), 121.0);
  // This variable names a unit of its own, so a change of the current unit passes it by.
  EXPECT_DOUBLE_EQ(doubleOf(inst.getActStdVal(kFixedVar)), 7.0);
  // The marked default of the type stays as it was; the instance took an unmarked copy.
  EXPECT_FALSE(inst.getActStdVal(kCountVar)->isShared());
  // The way back is checked on a floating-point value. An integer need not return: 121 degF is
  // 49.4 degC, which truncates to 49 and not to the old 50.
  ASSERT_EQ(inst.setCurrentUnit(kTemperature, kCelsius), BO_VC_OK);
  EXPECT_NEAR(doubleOf(inst.getActStdVal(kTempVar)), 100.0, 1e-9);
}

// Relabels where setCurrentUnit converts: 100 is still 100 after the switch to kelvin. Naming the
// unit already in force leaves the version alone.
TEST_F(InstVarContTest, SetUnitChangesTheUnitButNoValue) {
  ASSERT_TRUE(init());
  const QVX_VersionStamp before = inst.getUnitVersion(kUnitVersion);
  ASSERT_EQ(inst.setUnit(kTemperature, kCelsius), BO_VC_OK);
  EXPECT_EQ(inst.getUnitVersion(kUnitVersion), before);
  ASSERT_EQ(inst.setUnit(kTemperature, kKelvin), BO_VC_OK);
  EXPECT_NE(inst.getUnitVersion(kUnitVersion), before);
  EXPECT_EQ(inst.getCurrentUnit(kTemperature), kKelvin);
  EXPECT_DOUBLE_EQ(doubleOf(inst.getActStdVal(kTempVar)), 100.0);

  struct Case {
    LONG physGr;
    LONG unit;
    LONG expected;
  };
  // Code 37 answers a dimension the instance has no current unit for, 38 a unit that the
  // temperature dimension does not take, such as the metre (3). After these refusals kelvin is
  // still in force.
  for (const Case& c : std::array{Case{1, 3, 37}, Case{-1, 92, 37}, Case{kTemperature, 3, 38},
                                  Case{kTemperature, kTemperature, 38}, Case{kTemperature, 500, 38}}) {
    // Packs both numbers into one trace value: dimension 1 with unit 3 shows as 1003.
    SCOPED_TRACE(c.physGr * 1000 + c.unit);
    EXPECT_EQ(inst.setUnit(c.physGr, c.unit), c.expected);
  }
  EXPECT_EQ(inst.getCurrentUnit(kTemperature), kKelvin);
}

// value in the current unit * factor + offset = value in the default unit.
TEST_F(InstVarContTest, UnitTableTurnsCurrentIntoDefaultUnit) {
  ASSERT_TRUE(init());
  ASSERT_EQ(inst.setCurrentUnit(kTemperature, kFahrenheit), BO_VC_OK);
  UnitConvList list;
  ASSERT_EQ(inst.getUnitTable(list), BO_VC_OK);
  ASSERT_EQ(list.size(), 2u);
  for (const UnitConvEntry& e : list) {
    SCOPED_TRACE(e.id);
    // From degF to degC the factor is 5/9 and the offset -160/9: 212 * 5/9 is 117.78, and less
    // 17.78 that gives 100. Both entries carry this conversion.
    EXPECT_NEAR(212.0 * e.factor + e.offset, 100.0, 1e-9);
  }
  CurrentUnitMap units;
  ASSERT_EQ(inst.getCurrentUnits(units), BO_VC_OK);
  EXPECT_EQ(units, (CurrentUnitMap{{kTemperature, kFahrenheit}}));

  // The download stream and the upload reader agree on the form.
  for (bool binary : {false, true}) {
    FsSecClMem s;
    s.setBinary(binary);
    writeUnitsSection(s, list, units);
    auto in = sectionOf(bytesOf(s), binary);
    // Moves the unit away from Fahrenheit first, or the check after reading would pass without
    // anything having been read.
    ASSERT_EQ(inst.setUnit(kTemperature, kCelsius), BO_VC_OK);
    ASSERT_EQ(inst.readDefVal(*in), BO_VC_OK);
    EXPECT_EQ(inst.getCurrentUnit(kTemperature), kFahrenheit);
  }
}

// Two gaps with two codes: an entry that names a dimension without a current unit gives 36, a
// fixed unit whose dimension has none gives 2.
TEST_F(InstVarContTest, UnitTableNeedsCurrentAndDefaultUnits) {
  ASSERT_TRUE(init());
  type.addResolveEntry(3, 1);  // length: no current unit
  UnitConvList list;
  EXPECT_EQ(inst.getUnitTable(list), 36);
  TypeCont other;
  other.fill();
  other.addResolveEntry(4, 3);  // fixed unit m of a dimension without current unit
  CBOFrameConstValTable values;
  InstCont second(other, &values, nullptr);
  second.initUnit();
  UnitConvList list2;
  EXPECT_EQ(second.getUnitTable(list2), 2);
}

TEST_F(InstVarContTest, ConvertValKeepsFixedUnitsAndRefusesRounding) {
  ASSERT_TRUE(init());
  // setUnit is enough here, since convertVal works on the value handed in and not on the stored
  // ones.
  ASSERT_EQ(inst.setUnit(kTemperature, kFahrenheit), BO_VC_OK);
  auto hundred = valueOf(ST_LREAL, 100.0);
  // Goes from the default unit to the current one; the call after it takes 212 back to 100.
  auto converted = inst.convertVal(*hundred, kTempVar, 1, false, false, true);
  EXPECT_NEAR(doubleOf(converted.get()), 212.0, 1e-9);
  auto back = inst.convertVal(*valueOf(ST_LREAL, 212.0), kTempVar, 0, true, false, false);
  EXPECT_NEAR(doubleOf(back.get()), 100.0, 1e-9);
  auto seven = valueOf(ST_DINT, 7);
  EXPECT_DOUBLE_EQ(doubleOf(inst.convertVal(*seven, kFixedVar, 1, false, false, true).get()), 7.0);
  // Differs from the first call in the fifth argument alone, and gets null instead of 212. An
  // unknown address and a configuration outside the mask give null too, so a caller has to be
  // ready for it.
  EXPECT_EQ(inst.convertVal(*hundred, kTempVar, 1, false, true, true), nullptr);
  EXPECT_EQ(inst.convertVal(*hundred, 0x999, 1, false, false, true), nullptr);
  EXPECT_EQ(inst.convertVal(*hundred, kTempVar, 4, false, false, true), nullptr);  // mask 0x3 lacks 4
}

// Integers are limited to their type's range (or the given limits), not wrapped.
TEST(InstVarContConversionTest, ValuesAreLimitedToTheirRange) {
  struct Case {
    const char* name;
    LONG code;
    double value;
    LONG from;
    LONG to;
    double expected;
  };
  // Worked through: 50000 mm / 1000 is 50 m. 268 K - 273.15 is -5.15, below the UINT range, so 0.
  // 1 m is 1000 mm, above 127, so an SINT stops at 127.
  const std::array cases{
      Case{"degC to degF", ST_LREAL, 100.0, kCelsius, kFahrenheit, 212.0},
      Case{"mm to m", ST_UINT, 50000, 4, 3, 50},
      Case{"UINT result 70000", ST_UINT, 70, 3, 4, 65535},        // 70 m = 70000 mm
      Case{"UINT result -5", ST_UINT, 268, kKelvin, kCelsius, 0},
      Case{"SINT result truncated", ST_SINT, 1, 3, 4, 127},
      Case{"DINT toward zero", ST_DINT, 1, kCelsius, kFahrenheit, 33},  // 33.8
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto v = valueOf(c.code, c.value);
    ASSERT_TRUE(convertUnitValue(*v, c.from, c.to));
    EXPECT_NEAR(doubleOf(v.get()), c.expected, 1e-9);
  }
  // 100 degC is 212 degF, cut to the maximum of 150. The minimum is passed as null, so no lower
  // limit is given besides the type's own range.
  auto limitedValue = valueOf(ST_DINT, 100);
  auto max = valueOf(ST_DINT, 150);
  ASSERT_TRUE(convertUnitValue(*limitedValue, kCelsius, kFahrenheit, nullptr, max.get()));
  EXPECT_DOUBLE_EQ(doubleOf(limitedValue.get()), 150.0);
  // A temperature cannot become a length: the call returns false and leaves the 1 untouched.
  auto other = valueOf(ST_DINT, 1);
  EXPECT_FALSE(convertUnitValue(*other, kCelsius, 3));
  EXPECT_DOUBLE_EQ(doubleOf(other.get()), 1.0);
}

// Limits narrow a converted value but never carry it outside its own type: a minimum of -100
// is no value of an unsigned type, a maximum of 1000 none of an 8-bit one.
TEST(InstVarContConversionTest, LimitsBeyondTheTypeKeepTheValueInIt) {
  struct Case {
    const char* name;
    LONG code;
    double value;
    LONG from;
    LONG to;
    double min;
    double max;
    double expected;
  };
  // The type's range has the last word over the limits. In the last row 30 degC is 86 degF, above
  // the maximum of -100, but -100 is no UINT value either, so 0 remains.
  const std::array cases{
      Case{"UINT below both", ST_UINT, 0, kKelvin, kCelsius, -100, 100, 0},  // -273
      Case{"UINT above max", ST_UINT, 50, kCelsius, kFahrenheit, -100, 100, 100},  // 122
      Case{"UINT within", ST_UINT, 300, kKelvin, kCelsius, -100, 100, 26},  // 26.85
      Case{"USINT above type", ST_USINT, 200, kCelsius, kFahrenheit, -100, 1000, 255},  // 392
      Case{"SINT below type", ST_SINT, -100, kCelsius, kFahrenheit, -1000, 1000, -128},  // -148
      Case{"UINT limits both below", ST_UINT, 30, kCelsius, kFahrenheit, -200, -100, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto v = valueOf(c.code, c.value);
    // The limits are DINT in each case, so that they can lie outside the narrower type of the
    // value.
    auto min = valueOf(ST_DINT, c.min);
    auto max = valueOf(ST_DINT, c.max);
    ASSERT_TRUE(convertUnitValue(*v, c.from, c.to, min.get(), max.get()));
    EXPECT_DOUBLE_EQ(doubleOf(v.get()), c.expected);
  }
}

TEST(InstVarContConversionTest, VariantIsConvertedInPlaceWithinItsType) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_UI2;
  v.uiVal = 70;
  convertUnitVariant(v, 3, 4);  // 70 m = 70000 mm: limited, not wrapped to 4464
  EXPECT_EQ(v.uiVal, 65535);
  v.uiVal = 268;
  convertUnitVariant(v, kKelvin, kCelsius);  // -5.15 degC
  EXPECT_EQ(v.uiVal, 0);
  // One VARIANT serves several types in turn. vt must be set together with the member that is
  // filled, because it decides which member is converted and which range applies.
  v.vt = VT_I1;
  v.cVal = -100;
  // -100 m is -100000 mm, far below the 8-bit range, so the value stops at -128.
  convertUnitVariant(v, 3, 4);
  EXPECT_EQ(v.cVal, -128);
  v.vt = VT_R8;
  v.dblVal = 100.0;
  convertUnitVariant(v, kCelsius, kFahrenheit);
  EXPECT_NEAR(v.dblVal, 212.0, 1e-9);
  v.vt = VT_I4;
  v.lVal = 100;
  convertUnitVariant(v, kKelvin, kCelsius);  // -173.15, toward zero
  EXPECT_EQ(v.lVal, -173);
}

// Code 36 answers a number that is no unit, 37 two units of different dimensions. Neither refusal
// touches the value, or the last conversion of 1 m would not give 1000 mm.
TEST_F(InstVarContTest, ConvertVariantChecksItsUnits) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_R8;
  v.dblVal = 1.0;
  EXPECT_EQ(inst.convertVal(v, 429, 3), 36);
  EXPECT_EQ(inst.convertVal(v, 3, kCelsius), 37);
  EXPECT_EQ(inst.convertVal(v, 3, 4), 0);
  EXPECT_DOUBLE_EQ(v.dblVal, 1000.0);
}

// Writing an equal value keeps the shared default in place and the version still. The first
// different value is stored as a copy that belongs to the instance, so the type keeps its 50.
TEST_F(InstVarContTest, SetActValOfAnEqualValueChangesNothing) {
  ASSERT_TRUE(init());
  const QVX_VersionStamp offline = inst.getSysVarVersion(kOffline);
  bool changed = false;
  EXPECT_TRUE(inst.setActVal(kCountVar, *valueOf(ST_UINT, 50), changed));
  EXPECT_EQ(inst.getSysVarVersion(kOffline), offline);
  EXPECT_TRUE(inst.getActStdVal(kCountVar)->isShared());

  EXPECT_TRUE(inst.setActVal(kCountVar, *valueOf(ST_UINT, 60), changed));
  // This flag stays false although 50 became 60. It turns true when a size variable changes the
  // extent of its array.
  EXPECT_FALSE(changed);
  EXPECT_NE(inst.getSysVarVersion(kOffline), offline);
  EXPECT_DOUBLE_EQ(doubleOf(inst.getActStdVal(kCountVar)), 60.0);
  EXPECT_FALSE(inst.getActStdVal(kCountVar)->isShared());
  // The type's default is untouched.
  EXPECT_DOUBLE_EQ(doubleOf(type.getStdVal(kCountVar, 1)), 50.0);
  // The type of the value must match the variable's: a DINT is not converted for a UINT variable.
  // An unknown address is refused as well.
  EXPECT_FALSE(inst.setActVal(kCountVar, *valueOf(ST_DINT, 60), changed));
  EXPECT_FALSE(inst.setActVal(0x999, *valueOf(ST_DINT, 60), changed));
}

// Shrinking locks the elements beyond the new size and drops their values; growing back
// unlocks them with the type's defaults.
TEST_F(InstVarContTest, ArraySizeVariableLocksAndUnlocksElements) {
  ASSERT_TRUE(init());
  bool changed = false;
  // Taken before the resize: a new array size changes the structure, so this stamp has to move
  // along with the values.
  const QVX_VersionStamp structure = inst.getSysVarVersion(kOnlineStruct);
  ASSERT_TRUE(inst.setActVal(kSizeVar, *valueOf(ST_DINT, 3), changed));
  EXPECT_TRUE(changed);
  EXPECT_NE(inst.getSysVarVersion(kOnlineStruct), structure);
  EXPECT_EQ(inst.dynChanges, std::vector<LONG>{kSizeVar});
  EXPECT_EQ(inst.resized.back(), (std::pair<LONG, LONG>{kArray, 3}));
  // With size 3, elements 1 to 3 stay in use, while 4 and 5 are locked and give no value.
  for (LONG k = 1; k <= 5; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(inst.isLockedEntry(kArray + k), k > 3);
    EXPECT_EQ(inst.getActStdVal(kArray + k) != nullptr, k <= 3);
  }
  // The 9 marks an element that stays in use. It survives the growth back to 5, while element 5
  // lost its value to the lock and returns with its default of 5.
  ASSERT_TRUE(inst.setActVal(kArray + 3, *valueOf(ST_DINT, 9), changed));
  ASSERT_TRUE(inst.setActVal(kSizeVar, *valueOf(ST_DINT, 5), changed));
  EXPECT_TRUE(inst.lockedEntries().empty());
  EXPECT_DOUBLE_EQ(doubleOf(inst.getActStdVal(kArray + 3)), 9.0);
  EXPECT_DOUBLE_EQ(doubleOf(inst.getActStdVal(kArray + 5)), 5.0);
  // Outside 1..max the arrays stay as they are, the value is set all the same.
  ASSERT_TRUE(inst.setActVal(kSizeVar, *valueOf(ST_DINT, 0), changed));
  EXPECT_TRUE(inst.lockedEntries().empty());
}

// A value the variable cannot take fails before any element is locked.
TEST_F(InstVarContTest, FailingSetActValLeavesTheArrayAsItWas) {
  ASSERT_TRUE(init());
  bool changed = false;
  // The size variable is a DINT, so a UDINT is refused. This check has to come before the locking,
  // or the array would shrink while the size variable kept its old value.
  EXPECT_FALSE(inst.setActVal(kSizeVar, *valueOf(ST_UDINT, 3), changed));
  EXPECT_FALSE(changed);
  EXPECT_TRUE(inst.lockedEntries().empty());
  EXPECT_NE(inst.getActStdVal(kArray + 4), nullptr);
  EXPECT_EQ(inst.resized.size(), 1u);  // only initSysVar's
}

TEST_F(InstVarContTest, InitSysVarLocksBeyondTheInitialSize) {
  // Replaces the standard entries with a size variable that starts at 2 and an array of five, so
  // elements 3, 4 and 5 begin locked and without a value.
  type.typeValues().clear();
  type.addValue(kSizeVar, kAllConfigurations, ST_DINT, 1, 2, 5, 0, -1);
  for (LONG k = 1; k <= 5; ++k) type.addValue(kArray + k, kAllConfigurations, ST_DINT, -10, k, 10, 0, -1);
  ASSERT_TRUE(init());
  EXPECT_EQ(inst.lockedEntries().size(), 3u);
  EXPECT_TRUE(inst.isLockedEntry(kArray + 3));
  EXPECT_EQ(inst.getActStdVal(kArray + 3), nullptr);
  EXPECT_TRUE(inst.isDynArray(kArray));

  // An initial size of 6 is more than the five elements of the array. setActVal leaves the arrays
  // alone when the size does not fit, but initialisation fails on it.
  TypeCont big;
  big.fill();
  big.typeValues().erase(VarExtKey(kSizeVar, kAllConfigurations));
  big.addValue(kSizeVar, kAllConfigurations, ST_DINT, 1, 6, 6, 0, -1);
  CBOFrameConstValTable values2;
  InstCont second(big, &values2, nullptr);
  EXPECT_EQ(second.initSysVar(true), BO_VC_INTERNAL);
}

// With false the default marks come off; with true they return, but not for a value that has an
// online reference.
TEST_F(InstVarContTest, ArrangeSysVarMovesDefaultMarks) {
  ASSERT_TRUE(init());
  EXPECT_EQ(inst.arrangeSysVar(false), BO_VC_OK);
  EXPECT_FALSE(inst.getActStdVal(kCountVar)->isShared());
  EXPECT_EQ(inst.arrangeSysVar(true), BO_VC_OK);
  EXPECT_TRUE(inst.getActStdVal(kCountVar)->isShared());
  EXPECT_FALSE(inst.getActStdVal(kTempVar)->isShared());  // has an online reference
}

// Saved and loaded into a fresh instance, the tables give the same digests.
TEST_F(InstVarContTest, VersionsAreStableAcrossSaveAndLoad) {
  ASSERT_TRUE(init());
  // A unit other than the default, and below it a size that locks one element, give each table
  // something that could get lost between saving and loading.
  ASSERT_EQ(inst.setCurrentUnit(kTemperature, kFahrenheit), BO_VC_OK);
  bool changed = false;
  ASSERT_TRUE(inst.setActVal(kSizeVar, *valueOf(ST_DINT, 4), changed));
  inst.calculateUnitVersion();
  inst.calculateSysVarVersion();
  for (bool binary : {false, true}) {
    SCOPED_TRACE(binary ? "binary" : "text");
    FsSecClMem vals;
    FsSecClMem unitSec;
    FsSecClMem constSec;
    vals.setBinary(binary);
    unitSec.setBinary(binary);
    constSec.setBinary(binary);
    ASSERT_EQ(inst.saveActVals(vals), BO_VC_OK);
    ASSERT_EQ(inst.saveUnit(unitSec), BO_VC_OK);
    constSec << static_cast<const StSyConstValTable&>(values);
    ASSERT_EQ(constSec.getError(), FS_SEC_OK);

    // Filled before the container loads, because the value records name entries of this table and
    // do not carry the values themselves.
    CBOFrameConstValTable loadedValues;
    auto constIn = sectionOf(bytesOf(constSec), binary);
    *constIn >> static_cast<StSyConstValTable&>(loadedValues);
    InstCont loaded(type, &loadedValues, nullptr);
    loaded.initConfiguration();
    auto valsIn = sectionOf(bytesOf(vals), binary);
    auto unitIn = sectionOf(bytesOf(unitSec), binary);
    ASSERT_EQ(loaded.loadActVals(*valsIn), BO_VC_OK);
    ASSERT_EQ(loaded.initUnit(*unitIn), BO_VC_OK);
    // Called with false once the values are loaded. The saved size of 4 stays in force, so element
    // 5 ends up locked in this container as well.
    ASSERT_EQ(loaded.initSysVar(false), BO_VC_OK);
    // The digests are calculated anew from the loaded tables, so equal digests mean equal
    // contents.
    loaded.calculateUnitVersion();
    loaded.calculateSysVarVersion();
    EXPECT_EQ(loaded.getUnitVersion(kUnitSignature), inst.getUnitVersion(kUnitSignature));
    EXPECT_EQ(loaded.getSysVarVersion(kOffline), inst.getSysVarVersion(kOffline));
    EXPECT_EQ(loaded.getSysVarVersion(kOnlineSignature), inst.getSysVarVersion(kOnlineSignature));
    EXPECT_EQ(loaded.getSysVarVersion(kOnlineStruct), inst.getSysVarVersion(kOnlineStruct));
    EXPECT_EQ(loaded.lockedEntries(), inst.lockedEntries());
  }
  // A value change moves the offline and online digests, not the unit signature.
  const QVX_VersionStamp unit = inst.getUnitVersion(kUnitSignature);
  const QVX_VersionStamp offline = inst.getSysVarVersion(kOffline);
  ASSERT_TRUE(inst.setActVal(kTempVar, *valueOf(ST_LREAL, 1.5), changed));
  inst.calculateUnitVersion();
  inst.calculateSysVarVersion();
  EXPECT_EQ(inst.getUnitVersion(kUnitSignature), unit);
  EXPECT_NE(inst.getSysVarVersion(kOffline), offline);
}

// Two variables naming one unshared value: dropping either would free the other's value.
TEST_F(InstVarContTest, LoadRefusesAValueNamedByTwoVariables) {
  ASSERT_TRUE(init());
  // Takes the default marks off first: a marked default may be shared, and this case is about
  // values that belong to one variable each.
  ASSERT_EQ(inst.arrangeSysVar(false), BO_VC_OK);
  const auto recordOf = [&](LONG adr) -> VarInstValue& {
    // Configuration 0 sorts before the masks in use, so lower_bound finds the variable's first
    // entry whatever its mask is. The address must have an entry.
    return *inst.values().lower_bound(VarExtKey(adr, 0))->second;
  };
  ASSERT_FALSE(inst.getActStdVal(kCountVar)->isShared());
  // The sound case has to run first, since the sharing done in the second round is not undone.
  for (bool shareOne : {false, true}) {
    SCOPED_TRACE(shareOne ? "one value for two variables" : "a value each");
    if (shareOne) recordOf(kCountVar).Act = recordOf(kTempVar).Act;
    FsSecClMem vals;
    ASSERT_EQ(inst.saveActVals(vals), BO_VC_OK);
    InstCont loaded(type, &values, nullptr);
    loaded.initConfiguration();
    auto valsIn = sectionOf(bytesOf(vals), false);
    EXPECT_EQ(loaded.loadActVals(*valsIn), shareOne ? BO_VC_READ_ERROR : BO_VC_OK);
    EXPECT_EQ(loaded.isActValLoaded(), !shareOne);
  }
}

// init is not called, so the tables are empty. The expected digest comes from the hash class
// itself, given no input, and not from a fixed number.
TEST_F(InstVarContTest, EmptyInstanceHasTheDigestsOfEmptyInput) {
  GUID empty = g_guidNull;
  CCoBufferedHash hash;
  ASSERT_TRUE(hash.getHashAsGUID(&empty));
  inst.calculateSysVarVersion();
  EXPECT_EQ(inst.getSysVarVersion(kOffline).guid, empty);
  EXPECT_EQ(inst.getSysVarVersion(kOnlineSignature).guid, empty);
  EXPECT_EQ(inst.getSysVarVersion(kOnlineStruct).guid, empty);
  // Without current units the unit signature stays null.
  inst.calculateUnitVersion();
  EXPECT_EQ(inst.getUnitVersion(kUnitSignature), g_stampNull);
}

TEST_F(InstVarContTest, ValueAndUnitSectionsHaveTheirForm) {
  ASSERT_TRUE(init());
  FsSecClMem s;
  ASSERT_EQ(inst.saveUnit(s), BO_VC_OK);
  EXPECT_EQ(bytesOf(s), "1 91 93 93");
  FsSecClMem b;
  b.setBinary(true);
  ASSERT_EQ(inst.saveUnit(b), BO_VC_OK);
  // The same four numbers as 32-bit values, low byte first: 0x5B is 91 and 0x5D is 93. The length
  // of 16 is given because the data holds zero bytes, and the string would otherwise end at the
  // first one.
  EXPECT_EQ(bytesOf(b), std::string("\x01\0\0\0\x5B\0\0\0\x5D\0\0\0\x5D\0\0\0", 16));
  // The leading 1 has become 2 while the rest is unchanged. The read fails, and the units then
  // count as not loaded.
  auto bad = sectionOf("2 91 93 93", false);
  EXPECT_EQ(inst.initUnit(*bad), BO_VC_READ_ERROR);
  EXPECT_FALSE(inst.isUnitLoaded());
}

TEST_F(InstVarContTest, WriteSysVarDefValsSkipsLockedAndOtherConfigurations) {
  ASSERT_TRUE(init());
  bool changed = false;
  // Size 4 locks element 5, which gives the writer a locked entry to pass over.
  ASSERT_TRUE(inst.setActVal(kSizeVar, *valueOf(ST_DINT, 4), changed));
  CComPtr<IStream> stream;
  EXPECT_EQ(FsStream::create(&stream.p), S_OK);
  FsSecData out;
  out.attach(stream, 1);
  out.setKeepAll(true);
  ASSERT_EQ(inst.writeSysVarDefVals(out), BO_VC_OK);
  std::vector<FsSecDataValue> records;
  LONG total = 0;
  // Writing has moved the position on, so it goes back to the start before the records are read.
  out.seek(0, 0);
  ASSERT_EQ(out.readAll(records, total), 0);
  std::vector<LONG> addresses;
  for (const auto& r : records) addresses.push_back(r.address);
  // The count variable has no online reference; element 5 is locked.
  EXPECT_EQ(addresses, (std::vector<LONG>{kTempVar, kFixedVar, kSizeVar, kArray + 1, kArray + 2, kArray + 3,
                                          kArray + 4}));
}

}  // namespace

namespace {

TEST_F(InstVarContTest, DumpShowsValuesLocksUnitsAndTheUnitTable) {
  ASSERT_TRUE(init());
  bool changed = false;
  ASSERT_TRUE(inst.setActVal(kSizeVar, *valueOf(ST_DINT, 4), changed));
  std::ostringstream os;
  inst.dump(os);
  const std::string text = os.str();
  // Each piece is searched for on its own, so neither their order nor the lines between them are
  // fixed. With size 4 the locked entry is 0x105, element 5, and it points to the size variable
  // 0x40. The degree sign is the single byte 0xB0; its literal is split so that the C is not read
  // as another hex digit.
  for (const char* line : {"### Instanzdaten: #####################################\n",
                           "=== Configuration: ====================================\n0x00000001\n",
                           "{0x00000010, 0x00000003} -> Act(         0), Unit(   91), Fix( -1)\n",
                           "=== Dynamische Arrays: ================================\n"
                           "{0x00000040, 0xFFFFFFFF} -> 0x00000100\n",
                           "=== gesperrte ArrayEntrys: ============================\n"
                           "{0x00000105, 0xFFFFFFFF} -> 0x00000040\n",
                           "PhysGr(        91) -> Unit(        93)\n", "        93 -> \xB0" "C\n",
                           "       428 -> "}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
}

}  // namespace

// What the symbol-access engine asks of the container through CSymAccInterface.
class InstVarContForEngine : public InstVarContTest {
 protected:
  // Returns inst as its base interface, so a test that uses it is held to what the engine can
  // call.
  CSymAccInterface& engineView() { return inst; }
};

TEST_F(InstVarContForEngine, DependentArraysAndOwnValues) {
  ASSERT_TRUE(init());
  // The foreign entry shows that the list is replaced and not added to. A variable that sizes no
  // array leaves it empty.
  std::list<LONG> arrays{0x777};
  engineView().getDependentArrays(kSizeVar, arrays);
  EXPECT_EQ(arrays, std::list<LONG>{kArray});
  engineView().getDependentArrays(kTempVar, arrays);
  EXPECT_TRUE(arrays.empty());
  EXPECT_TRUE(engineView().hasOwnValue(kTempVar));
  EXPECT_TRUE(engineView().hasOwnValue(kArray + 5));
  EXPECT_FALSE(engineView().hasOwnValue(0x999));
  EXPECT_FALSE(engineView().isLinkedValue(kTempVar));
  // The value table keeps the variable of configurations 1 and 2 also while 4 is current.
  inst.setConfiguration(4);
  EXPECT_TRUE(engineView().hasOwnValue(kTempVar));
}

TEST_F(InstVarContForEngine, UnitsOfVariablesAndTheirConversion) {
  ASSERT_TRUE(init());
  // The answer is a dimension for a variable that follows the current unit, a unit for one with a
  // fixed unit, and -1 for an unknown address.
  EXPECT_EQ(engineView().getVarUnitEntry(kTempVar), kTemperature);
  EXPECT_EQ(engineView().getVarUnitEntry(kFixedVar), kFahrenheit);  // a fixed unit
  EXPECT_EQ(engineView().getVarUnitEntry(0x999), -1);
  EXPECT_EQ(engineView().getCurrentUnitOf(kTemperature), kCelsius);
  EXPECT_EQ(engineView().getCurrentUnitOf(-1), -1);  // no unit: left alone
  ASSERT_EQ(inst.setCurrentUnit(kTemperature, kFahrenheit), BO_VC_OK);
  EXPECT_EQ(engineView().getCurrentUnitOf(kTemperature), kFahrenheit);
  // The default unit does not follow the current one, which has just moved to Fahrenheit.
  EXPECT_EQ(engineView().getDefaultUnit(kTemperature), kCelsius);

  VARIANT v;
  VariantInit(&v);
  v.vt = VT_R8;
  v.dblVal = 212.0;
  EXPECT_EQ(engineView().convertValue(v, 0, kFahrenheit, kCelsius), 0u);
  EXPECT_NEAR(v.dblVal, 100.0, 1e-9);
  // This refusal and the next leave v at the 100 degC of the conversion before, as the last check
  // shows.
  EXPECT_EQ(engineView().convertValue(v, 3, kCelsius, 429), static_cast<DWORD>(BO_VC_NOT_A_UNIT));
  EXPECT_EQ(engineView().convertValue(v, 0, 3, kCelsius), static_cast<DWORD>(BO_VC_BAD_PHYS_DIM));
  EXPECT_NEAR(v.dblVal, 100.0, 1e-9);
}

TEST_F(InstVarContForEngine, AttributeRecordsAndQueries) {
  ASSERT_TRUE(init());
  // The two records filled here differ in each field, so a filter word that reached the wrong
  // field could select the wrong variable.
  VarExt temp;
  temp.A = 0x5;
  temp.ATO1 = 0x10;
  temp.ATO2 = 0x100;
  temp.G = 0x7;
  temp.TE = 0x3;
  ASSERT_TRUE(type.addVarExt(VarExtKey(kTempVar, kAllConfigurations), temp));
  VarExt count;
  count.A = 0x1;
  count.ATO1 = 0x20;
  count.ATO2 = 0x200;
  count.G = 0x8;
  count.TE = 0;
  ASSERT_TRUE(type.addVarExt(VarExtKey(kCountVar, kAllConfigurations), count));
  // Element 5 gets a record too, so that its refusal below comes from the lock and not from a
  // missing record.
  ASSERT_TRUE(type.addVarExt(VarExtKey(kArray + 5, kAllConfigurations), count));

  DWORD words[4] = {};
  ASSERT_TRUE(engineView().getVarDscRecord(kTempVar, words));
  EXPECT_EQ(words[0], 0x5u);
  EXPECT_EQ(words[1], 0x10u);
  EXPECT_EQ(words[2], 0x100u);
  EXPECT_EQ(words[3], 0x30007u);  // G in the low word, TE in the next byte
  EXPECT_FALSE(engineView().getVarDscRecord(0x999, words));
  bool changed = false;
  ASSERT_TRUE(inst.setActVal(kSizeVar, *valueOf(ST_DINT, 4), changed));
  EXPECT_FALSE(engineView().getVarDscRecord(kArray + 5, words));  // locked

  // Each filter word reaches its own field of the query.
  struct Case {
    const char* name;
    std::array<DWORD, 7> filters;
  };
  // Each row sets one of the seven filter words and leaves the other six at 0, so a mix-up between
  // two fields cannot hide behind a second condition.
  const Case cases[] = {
      {"attTrue", {0x4, 0, 0, 0, 0, 0, 0}},     {"attFalse", {0, 0x4, 0, 0, 0, 0, 0}},
      {"attTO1True", {0, 0, 0x10, 0, 0, 0, 0}}, {"attTO1False", {0, 0, 0, 0x10, 0, 0, 0}},
      {"attTO2True", {0, 0, 0, 0, 0x200, 0, 0}}, {"attTO2False", {0, 0, 0, 0, 0, 0x200, 0}},
      {"grtGroupSet", {0, 0, 0, 0, 0, 0, 0x8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DWORD filters[7] = {c.filters[0], c.filters[1], c.filters[2], c.filters[3],
                              c.filters[4], c.filters[5], c.filters[6]};
    // Spells out the order a filter array must have: p and n words alternate for the first three
    // pairs, and the seventh word goes to p4, cut to 16 bits.
    AttrQuery query;
    query.p1 = filters[0];
    query.n1 = filters[1];
    query.p2 = filters[2];
    query.n2 = filters[3];
    query.p3 = filters[4];
    query.n3 = filters[5];
    query.p4 = static_cast<USHORT>(filters[6]);
    std::list<LONG> viaEngine, direct;
    const LONG found = engineView().findVarAddrByAttr(filters, viaEngine, ATTR_ALL_OF);
    // The direct query is the yardstick: the engine's list must agree with it in content and
    // order, and the returned number must be the length of the list.
    inst.findAddrByAttr(query, direct, ATTR_ALL_OF);
    EXPECT_EQ(viaEngine, direct);
    EXPECT_EQ(found, static_cast<LONG>(viaEngine.size()));
  }
  // Agreement alone would also hold for two empty lists, so here the result is named: the
  // temperature variable's 0x5 contains bit 0x4, the count variable's 0x1 does not.
  const DWORD aBit2[7] = {0x4, 0, 0, 0, 0, 0, 0};
  std::list<LONG> found;
  engineView().findVarAddrByAttr(aBit2, found, ATTR_ALL_OF);
  EXPECT_EQ(found, std::list<LONG>{kTempVar});
}
