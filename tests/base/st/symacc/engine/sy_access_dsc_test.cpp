// Entry descriptions under the description mask, and names of handles.
#include <array>
#include <string>

#include <gtest/gtest.h>

#include "base/st/symacc/table/sy_attribute_bits.h"
#include "base/st/symacc/conv/sy_result_codes.h"
#include "base/st/symacc/table/sy_symb_hdl.h"
#include "platform/taskmem.h"
#include "sy_engine_fixtures.h"

namespace {

using sytest::EngineFixture;
using sytest::TableBuilder;

// Looks names up through getEntryDescription and checks the code, name, type name, class and type
// code that come back in a CSySymbolDescr. The mask decides how much is filled in: 0x7F gives name
// and type, 0x01 the name alone, 0x80 nothing. A task needs a table of its own, bound beside the
// fixture's. The last test goes the other way: it packs a found entry into a VARIANT handle and
// has getSymbolName turn that back into a name.
class SyDsc : public ::testing::Test, public EngineFixture {};

TEST_F(SyDsc, DescriptionsByMask) {
  struct Case {
    const char* name;
    DWORD mask;
    DWORD code;
    const char* dscName;
    const char* typeName;
    LONG dscClass;
    LONG typeCode;
  };
  const std::array<Case, 8> cases{{
      {"count", 0x7F, 0, "count", "DINT", 0, ST_DINT},
      {"COUNT", 0x7F, 0, "count", "DINT", 0, ST_DINT},
      {"origin", 0x7F, 0, "origin", "point", 2, 30},
      {"mode", 0x7F, 0, "mode", "mode_t", 1, StSymbTable::kEnumINT},
      {"samples", 0x7F, 0, "samples", "samples_T", 3, ST_REAL},
      {"label", 0x7F, 0, "label", nullptr, 0, 100},
      {"%IX1.0", 0x7F, 0, "%ix1.0", "BOOL", 0, ST_BOOL},
      {"nosuch", 0x7F, kSyShortNotFound, "", "", CSySymbolDescr::kClassNone, 30},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CSySymbolDescr dsc;
    EXPECT_EQ(engine.getEntryDescription(c.mask, c.name, dsc), c.code);
    EXPECT_STREQ(dsc.m_name.chars(), c.dscName);
    // A null typeName skips this check: label is compared only by its other fields, among them
    // type code 100.
    if (c.typeName != nullptr) {
      EXPECT_STREQ(dsc.m_typeName.chars(), c.typeName);
    }
    EXPECT_EQ(dsc.m_dscClass, c.dscClass);
    EXPECT_EQ(dsc.m_typeCode, c.typeCode);
  }
}

TEST_F(SyDsc, AMaskOutsideTheOwnersSetGivesAnEmptyDescription) {
  CSySymbolDescr dsc;
  // 0x80 is the first bit above 0x7F. The call still returns 0 although count exists, so a caller
  // sees only from the empty fields that nothing was described.
  EXPECT_EQ(engine.getEntryDescription(0x80, "count", dsc), 0u);
  EXPECT_STREQ(dsc.m_name.chars(), "");
  EXPECT_EQ(dsc.m_dscClass, CSySymbolDescr::kClassNone);
}

TEST_F(SyDsc, WithoutTypeBitsTheTypeNameIsEmptied) {
  CSySymbolDescr dsc;
  ASSERT_EQ(engine.getEntryDescription(0x01, "count", dsc), 0u);
  EXPECT_STREQ(dsc.m_name.chars(), "count");
  EXPECT_STREQ(dsc.m_typeName.chars(), "");
}

TEST_F(SyDsc, ATaskIsClassSeven) {
  TableBuilder tasks;
  tasks.elementary("x", ST_INT);
  auto table = tasks.release();
  // addTask takes both ranges as arguments, so they are made first; the entry gets its task type
  // only afterwards, through setEntryType.
  const StRangeID vr = table->addValidityRange(TableBuilder::kGlobal);
  const StRangeID nr = table->addNameRange(TableBuilder::kGlobal);
  const StSymbEntryID task = table->addTask("ipotask", TableBuilder::kGlobal, TableBuilder::kGlobal, vr, nr);
  table->setEntryType(task, StTypeID{ST_STRUCT_TASK_ID}, StSymbEntryID::invalid);
  bind(3, *table, 3);
  CSySymbolDescr dsc;
  EXPECT_EQ(engine.getEntryDescription(0x7F, "ipotask", dsc), 0u);
  EXPECT_EQ(dsc.m_dscClass, 7);
  EXPECT_NE(dsc.m_attributes & SY_ATTR_TASK, 0u);
  EXPECT_STREQ(dsc.m_typeName.chars(), "TASK");
}

TEST_F(SyDsc, SymbolNameOfAHandle) {
  OperandEntryAuto entry;
  ASSERT_EQ(find("count", entry), 0u);
  VARIANT handle;
  VariantInit(&handle);
  ASSERT_EQ(SySymbHdl(entry, &owner.cont).od2Variant(handle), 0u);
  DWORD typeCode = 0;
  DWORD result = 0;
  LPSTR name = nullptr;
  EXPECT_EQ(engine.getSymbolName(handle, &typeCode, nullptr, &result), E_POINTER);
  EXPECT_EQ(typeCode, 0u);
  ASSERT_EQ(engine.getSymbolName(handle, &typeCode, &name, &result), S_OK);
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(typeCode, static_cast<DWORD>(ST_DINT));
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "count");
  // The name comes from the task allocator and belongs to the caller.
  CoTaskMemFree(name);
  VariantClear(&handle);
  VARIANT wrong;
  VariantInit(&wrong);
  name = nullptr;
  // An empty VARIANT is no failure of the call itself: the HRESULT stays S_OK and the error stands
  // in result.
  EXPECT_EQ(engine.getSymbolName(wrong, &typeCode, &name, &result), S_OK);
  EXPECT_EQ(result, kSyRetWrongType);
  EXPECT_EQ(name, nullptr);
}

}  // namespace
