// Enumeration entries, array bounds and string lengths of SymbolAccessImpl.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/st/symacc/conv/sy_enum_entry.h"
#include "base/st/symacc/conv/sy_result_codes.h"
#include "platform/taskmem_faults.h"
#include "sy_engine_fixtures.h"

namespace {

using sytest::EngineFixture;
using sytest::MemVarCont;
using sytest::TableBuilder;

// An enumeration list as the caller receives it, freed at the end.
struct EnumList {
  // Strings and value go before the array that holds them. The null check comes first because
  // count may still hold 0xDEAD when a call hands out no array.
  ~EnumList() {
    for (DWORD i = 0; array != nullptr && i < count; ++i) {
      CoTaskMemFree(array[i].name);
      CoTaskMemFree(array[i].text);
      VariantClear(&array[i].value);
    }
    CoTaskMemFree(array);
  }
  // "name=value:text" per entry.
  std::vector<std::string> items() const {
    std::vector<std::string> out;
    for (DWORD i = 0; array != nullptr && i < count; ++i) {
      const VARIANT& v = array[i].value;
      // The variant type is part of the text, so a right number in the wrong width still fails: 1
      // as VT_I2 prints "i2 1", as VT_I4 "i4 1".
      const std::string value = v.vt == VT_I2 ? "i2 " + std::to_string(v.iVal)
                                : v.vt == VT_I4 ? "i4 " + std::to_string(v.lVal)
                                                : "vt " + std::to_string(v.vt);
      // Building a std::string needs non-null name and text, so items() must not be called on a
      // list whose string copies may have failed.
      out.push_back(std::string(array[i].name) + "=" + value + ":" + array[i].text);
    }
    return out;
  }
  // count and result start at a value no case expects, so a call that leaves them unwritten is
  // noticed, also where 0 is expected.
  DWORD count = 0xDEAD;
  ESEnumEntry* array = nullptr;
  DWORD result = 0xDEAD;
};

// Table 1 holds system variables at addresses 0 to 3: opmode : mode_t and state DINT, which
// the container describes as enumerations of its own, other DINT and opmode2 : mode_t, which
// it does not.
class SyAccessEnums : public ::testing::Test, public EngineFixture {
 protected:
  SyAccessEnums() : varCont(1, 0, 100) {
    sys.enumeration("mode_t", {"off", "heat", "cool"}, StSymbTable::kEnumDINT);
    // The enumeration has to be declared before its type number can be fetched and given to opmode
    // and opmode2.
    const LONG modeType = static_cast<LONG>(sys.typeOf("mode_t").value());
    sys.sysVar("opmode", modeType).sysVar("state", ST_DINT).sysVar("other", ST_DINT).sysVar("opmode2", modeType);
    sysTable = sytest::systemVariables(sys);
    sysTable->initZeroAddressContext();
    // Keys 0 and 1 match opmode and state by address. In {1, {10, 11}} the ids 10 and 11 lead
    // through enumTexts to the name "low" and the text "Low level"; the value expected back is
    // 100, a hundred times the stored 1, just as 5 comes back as 500.
    varCont.enums[0] = {{1, {10, 11}}, {2, {12, 13}}};
    varCont.enums[1] = {{5, {14, 15}}};
    varCont.enumTexts = {{10, "low"}, {11, "Low level"}, {12, "high"}, {13, "High level"}, {14, "five"}, {15, "Five"}};
    // Keyed by variable and element name, and given for heat alone, so off and cool of opmode2 are
    // expected with an empty text.
    varCont.qualifiedTexts["opmode2.heat"] = "Heating";
    owner.cont.insertStab(1, sysTable.get(), true, false, &varCont);
  }

  TableBuilder sys;
  std::unique_ptr<sytest::TestSymbTable> sysTable;
  MemVarCont varCont;
};

TEST_F(SyAccessEnums, EntriesOfTheContainerOrOfTheType) {
  struct Case {
    const char* name;
    DWORD code;
    std::vector<std::string> items;
  };
  // mode_t is declared as kEnumDINT, so opmode2 yields VT_I4 values where mode yields VT_I2.
  // opmode has the same type but must show the container's two entries instead of the type's
  // three.
  const std::vector<Case> cases{
      {"mode", 0, {"off=i2 0:", "heat=i2 1:", "cool=i2 2:"}},
      {"opmode", 0, {"low=i4 100:Low level", "high=i4 200:High level"}},  // the container wins
      {"state", 0, {"five=i4 500:Five"}},
      {"opmode2", 0, {"off=i4 0:", "heat=i4 1:Heating", "cool=i4 2:"}},
      {"other", kSyRetNoEnumeration, {}},
      {"count", kSyRetNoEnumeration, {}},
      {"nosuch", kSyRetNameNotFound, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EnumList list;
    // A refusal is reported through result while the HRESULT stays S_OK, so both are checked in
    // every case.
    EXPECT_EQ(engine.getEnumEntryListByName(c.name, &list.count, &list.array, &list.result), S_OK);
    EXPECT_EQ(list.result, c.code);
    EXPECT_EQ(list.count, c.items.size());
    EXPECT_EQ(list.items(), c.items);
    // An allocated array with a count of zero would also give empty items(), hence the separate
    // check for null.
    if (c.code != 0) {
      EXPECT_EQ(list.array, nullptr);
    }
  }
}

TEST_F(SyAccessEnums, UndecodableHandleHandsOutNoList) {
  VARIANT bad;
  VariantInit(&bad);
  // A plain VT_I4 is not a packed symbol handle, so decoding has to refuse it.
  bad.vt = VT_I4;
  EnumList list;
  EXPECT_EQ(engine.getEnumEntryListByHdl(bad, &list.count, &list.array, &list.result), S_OK);
  // The mask keeps the upper half, so any code of the form 0xBE04xxxx passes and the exact reason
  // stays open.
  EXPECT_EQ(list.result & 0xFFFF0000, 0xBE040000u);
  EXPECT_EQ(list.array, nullptr);
}

TEST_F(SyAccessEnums, FailedAllocationOfTheListIsOutOfMemory) {
  // With 0 the first allocation already fails; with 1 the first succeeds and the second fails.
  for (int successes = 0; successes < 2; ++successes) {
    SCOPED_TRACE(successes);
    EnumList list;
    PlatformTaskMemFailAfter(successes);
    const HRESULT hr = engine.getEnumEntryListByName("mode", &list.count, &list.array, &list.result);
    // Fault injection ends before anything is checked, so that allocations made afterwards are not
    // hit by it.
    PlatformTaskMemFailAfter(-1);
    if (hr == E_OUTOFMEMORY) {
      EXPECT_EQ(list.result, kSyRetFailed);
      EXPECT_EQ(list.array, nullptr);
    } else {
      EXPECT_EQ(hr, S_OK);  // a string copy that failed leaves that name or text null
    }
  }
}

// Bounds of arrays and lengths of STRINGs: a STRING is no array, an array no STRING.
TEST_F(SyAccessEnums, ArrayBoundsAndStringLengths) {
  struct Case {
    const char* name;
    DWORD boundsCode;
    LONG lower, upper;
    DWORD lengthCode;
    DWORD length;
  };
  const std::vector<Case> cases{
      {"samples", 0, 0, 9, kSyRetWrongType, 0},
      {"arr", 0, 0, 19, kSyRetWrongType, 0},
      {"label", kSyRetNotArray, 0, 0, 0, 20},
      {"count", kSyRetNotArray, 0, 0, kSyRetWrongType, 0},
      {"nosuch", kSyRetNameNotFound, 0, 0, kSyRetNameNotFound, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // -7 is no expected bound. The refused cases expect 0 and 0, so the engine must overwrite both
    // outputs even when it reports an error.
    LONG lower = -7;
    LONG upper = -7;
    DWORD result = 0xDEAD;
    EXPECT_EQ(engine.getArrayBoundsByName(c.name, &lower, &upper, &result), S_OK);
    EXPECT_EQ(result, c.boundsCode);
    EXPECT_EQ(lower, c.lower);
    EXPECT_EQ(upper, c.upper);
    // The same holds for the length, which must come back as 0 on refusal. result is reused and
    // has to be replaced by the second call's own code.
    DWORD length = 0xDEAD;
    EXPECT_EQ(engine.getStringLengthByName(c.name, &length, &result), S_OK);
    EXPECT_EQ(result, c.lengthCode);
    EXPECT_EQ(length, c.length);
  }
}

TEST_F(SyAccessEnums, BoundsAndLengthByHandle) {
  OperandEntryAuto label;
  ASSERT_EQ(find("label", label), 0u);
  // Packs the resolved entry into a VARIANT, the form in which the ByHdl methods take a symbol.
  SySymbHdl handle(label, &owner.cont);
  OwnedVariant packed;
  ASSERT_TRUE(handle.makeVariant(packed.get()));
  DWORD length = 0;
  DWORD result = 0xDEAD;
  EXPECT_EQ(engine.getStringLengthByHdl(packed.get(), &length, &result), S_OK);
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(length, 20u);
  LONG lower = 0;
  LONG upper = 0;
  EXPECT_EQ(engine.getArrayBoundsByHdl(packed.get(), &lower, &upper, &result), S_OK);
  EXPECT_EQ(result, kSyRetNotArray);
}

}  // namespace
