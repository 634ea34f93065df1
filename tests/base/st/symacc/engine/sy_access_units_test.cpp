// Values converted between current and default units along an operand list.
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "base/st/symacc/conv/sy_result_codes.h"
#include "sy_engine_fixtures.h"
#include "test_support/variants.h"

namespace {

using sytest::EngineFixture;
using sytest::MemVarCont;
using sytest::TableBuilder;
using test_support::elementOf;
using test_support::r4;
using test_support::variantArray;

// System variables in table 1: speed REAL at 0 (unit entry 4), ratio REAL at 1 (no unit), and
// the array gains REAL[0..2] at 2 with its elements at 3 to 5 (unit entry 5).
class SyUnits : public ::testing::Test, public EngineFixture {
 protected:
  SyUnits() : varCont(1, 0, 100) {
    sys.sysVar("speed", ST_REAL).sysVar("ratio", ST_REAL);
    sysTable = sys.release();
    const StSyBaseSymbEntry* to = sysTable->findEntry(sys.id("TO"));
    String name("gains");
    const StTypeID gains = sysTable->types().addArrayType(StTypeID{ST_REAL}, 0, 2);
    sysTable->addSysVarEntry(&name, sys.id("TO"), 2, ST_ACCESS_READWRITE, gains, StSymbEntryID::invalid);
    sysTable->setGlobalEntry(to->getMembVRange(), to->getMembNRange());
    sysTable->setStabNo(1);
    varCont.units = {{0, 4}, {3, 5}, {4, 5}, {5, 5}};
    varCont.currentUnits = {{4, 41}, {5, 51}};
    owner.cont.insertStab(1, sysTable.get(), true, false, &varCont);
  }
  std::vector<OperandEntryAuto> operands(std::initializer_list<const char*> names) {
    std::vector<const char*> list(names);
    std::vector<OperandEntryAuto> out;
    EXPECT_EQ(engine.makeOperandList(static_cast<DWORD>(list.size()), list.data(), out), 0u);
    return out;
  }
  TableBuilder sys;
  std::unique_ptr<sytest::TestSymbTable> sysTable;
  MemVarCont varCont;
};

TEST_F(SyUnits, ConvertsBothWaysBetweenCurrentAndDefault) {
  OwnedVariant value = r4(1.5f);
  ASSERT_EQ(engine.convertToDefUnit(operands({"speed"}), value.v), 0u);
  EXPECT_EQ(value.v.fltVal, 3.0f);
  ASSERT_EQ(engine.convertFromDefUnit(operands({"speed"}), value.v), 0u);
  EXPECT_EQ(varCont.conversions,
            (std::vector<MemVarCont::Conversion>{{0, 41, 40}, {0, 40, 41}}));
}

TEST_F(SyUnits, AVariableWithoutUnitIsLeftAlone) {
  OwnedVariant value = r4(1.5f);
  EXPECT_EQ(engine.convertToDefUnit(operands({"ratio"}), value.v), 0u);
  EXPECT_EQ(value.v.fltVal, 1.5f);
  EXPECT_TRUE(varCont.conversions.empty());
}

TEST_F(SyUnits, AnEmptyListAnswersTheInternalCode) {
  OwnedVariant value = r4(1.0f);
  EXPECT_EQ(engine.convertToDefUnit({}, value.v), kSyRetNoOperand);
  EXPECT_EQ(engine.convertFromDefUnit({}, value.v), kSyRetNoOperand);
}

TEST_F(SyUnits, ListsConvertElementByElement) {
  OwnedVariant values = variantArray({r4(1.0f), r4(2.0f)});
  ASSERT_EQ(engine.convertToDefUnit(operands({"speed", "ratio"}), values.v), 0u);
  EXPECT_EQ(elementOf(values.v, 0).v.fltVal, 2.0f);
  EXPECT_EQ(elementOf(values.v, 1).v.fltVal, 2.0f);  // no unit: untouched
}

// The container receives an element's index as "array address - leaf - 1": its own contract
// (the engine passes it on as the container expects it).
TEST_F(SyUnits, ArrayElementsPassTheContainersElementIndex) {
  OwnedVariant value = r4(1.0f);
  ASSERT_EQ(engine.convertToDefUnit(operands({"gains[1]"}), value.v), 0u);
  ASSERT_EQ(varCont.conversions.size(), 1u);
  EXPECT_EQ(varCont.conversions[0].element, 2 - 4 - 1);
  EXPECT_EQ(varCont.conversions[0].from, 51);
  EXPECT_EQ(varCont.conversions[0].to, 50);
}

}  // namespace
