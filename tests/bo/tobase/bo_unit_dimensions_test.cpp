/*
 * Checks the unit queries through a small probe object that refers to an initialised instance:
 * texts come from a resource library, conversions from the global unit table, and possible units
 * and dimensions from the type. A query reports misuse, such as a null out-pointer or a missing
 * reference, by its HRESULT, while problems with rows, library or state come as S_OK with a code
 * in the result. Returned arrays and texts belong to the caller, so the tests free them. The
 * probe's state must be chosen before it is queried.
 */
#include "bo/tobase/bo_unit_dimensions.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "bo/unitdim/unit_table.h"
#include "instance_fixture.h"
#include "platform/com_object.h"
#include "platform/module.h"
#include "platform/taskmem.h"

namespace {

using namespace tobase_test;  // NOLINT: the fixture's names

// The unit queries as the instance class has them, in a state chosen by the test.
class UnitProbe : public CComObjectRootEx<CComMultiThreadModel>, public BoUnitDimensions {
 public:
  BEGIN_COM_MAP(UnitProbe)
    COM_INTERFACE_ENTRY(IMC_ObjectState)
  END_COM_MAP()

  void startIn(GlobState state) { m_start = state; }

 protected:
  // Calls the base first because that fills in the table and the regular initial state; only then
  // can the chosen state replace it. Without a call to startIn the regular state stays.
  const GlobStateRow* getStateTable(GlobState* pInitial) override {
    const GlobStateRow* table = CGlobStateManager::getStateTable(pInitial);
    if (m_start) *pInitial = *m_start;
    return table;
  }

 private:
  std::optional<GlobState> m_start;
};

// Copies by the stored length, so a null BSTR gives an empty string. Each character is cut to one
// byte, which is enough for the plain texts used here.
std::string narrow(BSTR text) {
  std::string out;
  for (UINT i = 0; i < SysStringLen(text); ++i) out += static_cast<char>(text[i]);
  return out;
}

// The first two unit rows of one dimension and that dimension's heading row.
struct Rows {
  // In all four fields -1 means that no such row was found; the tests check for it before they use
  // a row as an index.
  LONG heading = -1;
  LONG base = -1;
  LONG other = -1;
  LONG foreign = -1;  // a unit row of another dimension
};

// Picks the rows in one pass, so the tests do not depend on fixed positions. The first heading row
// fixes the dimension, and rows before it are passed over.
Rows someRows() {
  Rows rows;
  for (LONG r = 1; r < kUnitTableSize; ++r) {
    const UnitTableEntry& e = g_unitTable[static_cast<size_t>(r)];
    if (rows.heading < 0 && isHeadingRow(r)) rows.heading = r;
    if (rows.heading >= 0 && e.physDim == g_unitTable[static_cast<size_t>(rows.heading)].physDim && isUnitRow(r)) {
      if (rows.base < 0) {
        // The next branch takes a second row only if its factor differs from this one, since equal
        // factors would hide a swapped division in the conversion test.
        rows.base = r;
      } else if (rows.other < 0 && e.factor != g_unitTable[static_cast<size_t>(rows.base)].factor) {
        rows.other = r;
      }
    }
    if (rows.heading >= 0 && rows.foreign < 0 && isUnitRow(r) &&
        e.physDim != g_unitTable[static_cast<size_t>(rows.heading)].physDim) {
      rows.foreign = r;
    }
  }
  return rows;
}

class BoUnitDimensionsTest : public BaseObjectInstanceTest {
 protected:
  // The instance must be initialised before the probe refers to it, and the state is set before
  // the first query.
  void SetUp() override {
    BaseObjectInstanceTest::SetUp();
    initialise(*inst);
    units = testhost::make<UnitProbe>();
    units->startIn(GS_Shared);
    ASSERT_TRUE(units->setUnitReference(inst.get()));
  }
  // The probe goes first because it refers to the instance that the base fixture cleans up. The
  // library is freed here because the instance only borrowed it.
  void TearDown() override {
    units.Release();
    if (module != nullptr) FreeLibrary(module);
    BaseObjectInstanceTest::TearDown();
  }

  // Lends the instance a unit-text library with these texts.
  void giveTexts(const std::string& strings) {
    writeText(dir.file("units.strings"), strings);
    module = LoadLibraryA(dir.file("units.dll").c_str());
    ASSERT_NE(module, nullptr);
    static_cast<TestInstance&>(*inst).unitModule = module;
  }

  // The texts of the indices; result in *result.
  std::vector<std::string> texts(std::vector<LONG> indices, DWORD* result) {
    // Both outputs start with values that yield an empty list if the call fails. A null entry
    // becomes "<null>" to tell it from an empty text; each text is freed, then the array itself.
    LONG count = -1;
    BSTR* array = nullptr;
    EXPECT_EQ(units->getUnitStrings(static_cast<LONG>(indices.size()), indices.data(), &count, &array, result), S_OK);
    std::vector<std::string> out;
    for (LONG i = 0; i < count && array != nullptr; ++i) {
      out.push_back(array[i] == nullptr ? "<null>" : narrow(array[i]));
      SysFreeString(array[i]);
    }
    CoTaskMemFree(array);
    return out;
  }

  CComPtr<UnitProbe> units;
  HINSTANCE module = nullptr;
};

TEST_F(BoUnitDimensionsTest, UnitTextsComeFromTheLibraryByRow) {
  // The 300 characters check that a long text comes back whole.
  const std::string longText(300, 'x');
  giveTexts("3 degC\n5 " + longText + "\n");
  DWORD result = 1;
  EXPECT_EQ(texts({3, 5}, &result), (std::vector<std::string>{"degC", longText}));
  EXPECT_EQ(result, 0u);
  // A negative index, a row without text and one beyond the type's table are empty.
  const std::vector<std::string> empty = {"<null>", "degC", "<null>", "<null>"};
  // One row without text is enough to set UD_EMPTY_TEXT for the whole call, yet the valid text of
  // row 3 is still delivered in its place.
  EXPECT_EQ(texts({-1, 3, 4, kUnitTableSize}, &result), empty);
  EXPECT_EQ(result, UD_EMPTY_TEXT);
}

TEST_F(BoUnitDimensionsTest, WithoutLibraryEveryTextIsEmptyAndTheResultNamesTheLibrary) {
  // Has to stay in scope during the calls below, which rely on there being no unit texts.
  const StandinsWithoutUnitTexts noUnitTexts;
  tracelog::clear();
  DWORD result = 0;
  EXPECT_EQ(texts({3, 4}, &result), (std::vector<std::string>{"<null>", "<null>"}));
  EXPECT_EQ(result, UD_NO_LIBRARY);
  // The missing library is traced once for each index asked, here for 3 and 4.
  EXPECT_EQ(tracelog::count("no Dll-Handle"), 2);
  // Nothing asked, nothing allocated.
  LONG count = -1;
  // Starts from a pointer that is not null, so the check shows that the call resets it. With a
  // count of 0 the null index list is accepted and the missing library does not matter.
  BSTR* array = reinterpret_cast<BSTR*>(1);
  EXPECT_EQ(units->getUnitStrings(0, nullptr, &count, &array, &result), S_OK);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(array, nullptr);
  EXPECT_EQ(result, 0u);
}

TEST_F(BoUnitDimensionsTest, ConversionFactorsFollowTheUnitTable) {
  const Rows rows = someRows();
  ASSERT_GE(rows.other, 0);
  ASSERT_GE(rows.foreign, 0);
  const UnitTableEntry& from = g_unitTable[static_cast<size_t>(rows.base)];
  const UnitTableEntry& to = g_unitTable[static_cast<size_t>(rows.other)];
  struct Case {
    LONG from;
    LONG to;
    DWORD result;
    double factor;
    double offset;
  };
  // The expected pair follows from taking the from row back to the base value and then to the to
  // row. The refused cases must overwrite both outputs with 0; they start at -1 to make that
  // visible.
  const Case cases[] = {
      {rows.base, rows.base, 0, 1.0, 0.0},
      {rows.base, rows.other, 0, to.factor / from.factor, to.offset - from.offset * from.factor / to.factor},
      {rows.heading, rows.base, UD_NOT_A_UNIT, 0, 0},
      {rows.base, rows.foreign, UD_DIMENSION_MISMATCH, 0, 0},
      {-1, rows.base, UD_BAD_INDEX, 0, 0},
      {rows.base, kUnitTableSize, UD_BAD_INDEX, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
    double factor = -1;
    double offset = -1;
    DWORD result = 1;
    EXPECT_EQ(units->getConversionFactor(c.from, c.to, &factor, &offset, &result), S_OK);
    EXPECT_EQ(result, c.result);
    EXPECT_DOUBLE_EQ(factor, c.factor);
    EXPECT_DOUBLE_EQ(offset, c.offset);
  }
  // No instance data needed.
  units->setUnitReference(nullptr);
  double factor = 0;
  double offset = 0;
  DWORD result = 1;
  EXPECT_EQ(units->getConversionFactor(rows.base, rows.base, &factor, &offset, &result), S_OK);
  EXPECT_EQ(factor, 1.0);
}

// The pair applies as value(to) = value(from) / factor + offset and agrees with the table's
// conversion rule, also between units whose offsets and factors both differ (°C and °F).
TEST_F(BoUnitDimensionsTest, FactorAndOffsetConvertTemperaturesAsTheUnitRuleDoes) {
  // These are positions in the global unit table, so reordering it means changing them here.
  constexpr LONG kKelvin = 92;
  constexpr LONG kCelsius = 93;
  constexpr LONG kFahrenheit = 94;
  struct Case {
    LONG from;
    LONG to;
    double value;
    double expected;
  };
  const Case cases[] = {
      {kCelsius, kFahrenheit, 100.0, 212.0}, {kFahrenheit, kCelsius, 32.0, 0.0},
      {kKelvin, kCelsius, 0.0, -273.15},     {kCelsius, kKelvin, 0.0, 273.15},
      {kKelvin, kFahrenheit, 0.0, -459.67},  {kFahrenheit, kKelvin, 212.0, 373.15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
    double factor = 0;
    double offset = 0;
    DWORD result = 1;
    ASSERT_EQ(units->getConversionFactor(c.from, c.to, &factor, &offset, &result), S_OK);
    ASSERT_EQ(result, 0u);
    // From °C to °F the factor is 5/9 and the offset 32: 100 / (5/9) + 32 = 180 + 32 = 212. The
    // offset is added after the division, in the target unit.
    EXPECT_NEAR(c.value / factor + offset, c.expected, 1e-9);
    EXPECT_NEAR(c.value / factor + offset, *convertUnit(c.value, c.from, c.to), 1e-9);
  }
}

TEST_F(BoUnitDimensionsTest, UnitsAndDimensionsComeFromTheType) {
  LONG count = 0;
  LONG* array = nullptr;
  DWORD result = 1;
  ASSERT_EQ(units->getPossibleUnits(var_cont_test::kTemperature, &count, &array, &result), S_OK);
  EXPECT_EQ(result, 0u);
  std::list<LONG> expected;
  ASSERT_EQ(type->getPossibleUnits(var_cont_test::kTemperature, expected), 0);
  // Compares the order as well as the values, so the query must pass the type's list on unchanged.
  EXPECT_EQ(std::vector<LONG>(array, array + count), std::vector<LONG>(expected.begin(), expected.end()));
  CoTaskMemFree(array);

  array = nullptr;
  ASSERT_EQ(units->getPossiblePhysDimensions(&count, &array, &result), S_OK);
  EXPECT_EQ(result, 0u);
  expected.clear();
  ASSERT_EQ(type->getPhysDims(expected), 0);
  EXPECT_EQ(std::vector<LONG>(array, array + count), std::vector<LONG>(expected.begin(), expected.end()));
  CoTaskMemFree(array);

  // At or above the table size: bad index, whatever the type has.
  array = nullptr;
  // The table size is the first index out of range, so this checks the exact boundary.
  ASSERT_EQ(units->getPossibleUnits(kUnitTableSize, &count, &array, &result), S_OK);
  EXPECT_EQ(result, UD_BAD_INDEX);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(array, nullptr);
}

TEST_F(BoUnitDimensionsTest, TheReferenceIsSetOnceAndNeededForVariableData) {
  tracelog::clear();
  // A second reference is refused even if it is the same instance. To change it, it must first be
  // cleared with null, which is accepted.
  EXPECT_FALSE(units->setUnitReference(other.get() != nullptr ? other.get() : inst.get()));
  EXPECT_EQ(tracelog::count("m_pUnitBase already set"), 1);
  EXPECT_EQ(units->getUnitReference(), inst.get());
  EXPECT_TRUE(units->setUnitReference(nullptr));
  EXPECT_EQ(units->getUnitReference(), nullptr);
  LONG count = 0;
  LONG* array = nullptr;
  DWORD result = 0;
  // Without an instance there is no type to ask, so this query fails outright instead of reporting
  // through the result.
  EXPECT_EQ(units->getPossiblePhysDimensions(&count, &array, &result), E_FAIL);
  EXPECT_EQ(tracelog::count("m_pUnitBase is invalid"), 1);
}

TEST_F(BoUnitDimensionsTest, NullOutPointersAndARefusedStateAreReported) {
  LONG count = 0;
  LONG* array = nullptr;
  DWORD result = 0;
  double d = 0;
  // Each of these calls leaves out a different output pointer: count, array, result and the text
  // array.
  EXPECT_EQ(units->getPossibleUnits(0, nullptr, &array, &result), E_POINTER);
  EXPECT_EQ(units->getPossiblePhysDimensions(&count, nullptr, &result), E_POINTER);
  EXPECT_EQ(units->getConversionFactor(1, 1, &d, &d, nullptr), E_POINTER);
  EXPECT_EQ(units->getUnitStrings(1, nullptr, &count, nullptr, &result), E_POINTER);

  CComPtr<UnitProbe> closed = testhost::make<UnitProbe>();
  closed->startIn(GS_ShutDown);
  // The reference is set so that the state alone can be the cause of the refusal.
  closed->setUnitReference(inst.get());
  tracelog::clear();
  EXPECT_EQ(closed->getPossiblePhysDimensions(&count, &array, &result), S_OK);
  EXPECT_EQ(result, UD_STATE_ERROR);
  EXPECT_EQ(array, nullptr);
  // The conversion needs no instance, but the state check comes before it too, which makes the
  // second "state error" line.
  EXPECT_EQ(closed->getConversionFactor(1, 1, &d, &d, &result), S_OK);
  EXPECT_EQ(result, UD_STATE_ERROR);
  EXPECT_EQ(tracelog::count("state error"), 2);
}

}  // namespace
