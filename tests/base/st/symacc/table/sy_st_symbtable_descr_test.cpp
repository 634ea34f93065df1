// SyStSymbTable: attribute words, type texts and program-unit texts of descriptions.
#include <gtest/gtest.h>

#include <memory>

#include "base/st/stsymtab/st_operand_const.h"
#include "base/st/stsymtab/st_operand_user.h"
#include "base/st/symacc/table/sy_attribute_bits.h"
#include "base/st/symacc/table/sy_st_symbtable.h"
#include "base/st/symacc/table/sy_symbol_descr.h"
#include "sy_fixtures.h"

namespace {

// Adds the function block "ctrl" straight to the standard table, outside its builder. The ID is
// therefore kept in a member, and typeID() answers "ctrl" from there and other names through the
// tables. Operands are assembled by hand, so a test can pair any variable with any type entry.
class SyDescrTableTest : public ::testing::Test {
 protected:
  SyDescrTableTest() {
    sytest::TestSymbTable& t = tables.standard.table();
    ctrl = t.addPOU(ST_KIND_FUNCBLOCK, "ctrl", kGlobal, kGlobal, t.addValidityRange(kGlobal), t.addNameRange(kGlobal),
                    StSymbEntryID::invalid, 0);
  }
  sytest::TestSymbTable& table() { return tables.standard.table(); }
  StSymbEntryID id(const char* name) { return tables.standard.id(name); }
  StTypeID type(const char* name) { return tables.standard.typeOf(name); }
  std::unique_ptr<StASMUserOperand> variable(const char* name, const char* typeEntry = nullptr) {
    return variable(name, typeEntry != nullptr ? typeID(typeEntry) : StSymbEntryID::invalid);
  }
  std::unique_ptr<StASMUserOperand> variable(const char* name, StSymbEntryID typeEntry) {
    auto op = std::make_unique<StASMUserOperand>(id(name), type(name), ST_VC_DINT, 0, ST_OPSCOPE_GLOBAL,
                                                 StSymbEntryID::invalid);
    // The operand carries the variable's entry from its constructor and the type's entry from
    // here. With an invalid ID it counts as a variable of an elementary type.
    op->setID(typeEntry);
    // An instance of a program unit is of the unit's type.
    if (typeEntry == ctrl) op->setTypeAndMode(table().getTypeIDOfEntry(ctrl), ST_VC_STRUCT);
    return op;
  }
  StSymbEntryID typeID(const char* name) { return std::string(name) == "ctrl" ? ctrl : id(name); }

  static constexpr StRangeID kGlobal = sytest::TableBuilder::kGlobal;
  sytest::ObjectTables tables;
  StSymbEntryID ctrl;
};

constexpr DWORD kReadWrite = SY_ATTR_READABLE | SY_ATTR_WRITABLE;

}  // namespace

TEST_F(SyDescrTableTest, AttributeWordsOfVariablesConstantsAndReferences) {
  DWORD word = 0;
  auto count = variable("count");  // retained
  OperandEntry countEntry(count.get(), 0);
  ASSERT_TRUE(table().getAttributeWord(countEntry, word));
  // The whole word is compared, so an additional bit fails the test as much as a missing one. The
  // later checks mask out the bits they are about.
  EXPECT_EQ(word, SY_ATTR_BUILT | SY_ATTR_RETAIN | kReadWrite | SY_ATTR_VARIABLE_KIND | SY_ATTR_PRIVATE);

  auto limit = variable("limit");  // a read-only task variable
  OperandEntry limitEntry(limit.get(), 0);
  ASSERT_TRUE(table().getAttributeWord(limitEntry, word));
  EXPECT_EQ(word & kReadWrite, SY_ATTR_READABLE);
  EXPECT_NE(word & SY_ATTR_VARIABLE_KIND, 0u);

  // A function-block instance: the unit's kind bits.
  auto instance = variable("count", "ctrl");
  OperandEntry instanceEntry(instance.get(), 0);
  ASSERT_TRUE(table().getAttributeWord(instanceEntry, word));
  // The variable is still "count"; the kind bits come from the type entry "ctrl" set on the
  // operand.
  EXPECT_EQ(word & SY_ATTR_POU_KINDS, SY_ATTR_FUNCTION_BLOCK);

  // An enumerator's constant: readable, never writable.
  StASMOperandPtr constant;
  ASSERT_EQ(table().createConstOperand(id("OFF"), constant), SyStSymbTable::CREATE_OK);
  OperandEntry constantEntry(constant.get(), 0);
  ASSERT_TRUE(table().getAttributeWord(constantEntry, word));
  EXPECT_EQ(word & (SY_ATTR_CONSTANT | kReadWrite | SY_ATTR_BUILT), SY_ATTR_CONSTANT | SY_ATTR_READABLE | SY_ATTR_BUILT);

  // Accessed by reference: neither readable nor writable through the description.
  StASMFuncParamRefOperand reference(id("count"), type("count"), ST_VC_DINT, 0);
  OperandEntry referenceEntry(&reference, 0);
  ASSERT_TRUE(table().getAttributeWord(referenceEntry, word));
  EXPECT_EQ(word & kReadWrite, 0u);
  EXPECT_NE(word & SY_ATTR_BUILT, 0u);

  // The table's own bits: the system-variable table marks its variables.
  SyStSymbTable& sysVars = tables.sysVars.table();
  // Built in two steps: the operand is created for the object "TO", then pointed at the variable
  // "setpoint" within it.
  StASMSysVarOperand setpoint(tables.sysVars.id("TO"));
  setpoint.setVariable(tables.sysVars.id("setpoint"), StTypeID{ST_REAL}, ST_VC_REAL, 0);
  OperandEntry sysEntry(&setpoint, SyStSymbTable::kStabSysVars);
  ASSERT_TRUE(sysVars.getAttributeWord(sysEntry, word));
  EXPECT_NE(word & SY_ATTR_SYSTEM_VARIABLE, 0u);
  // The operand is the one from the start of the test, and just the table number differs. The
  // interface bit therefore follows from the entry and not from the variable.
  OperandEntry interfaceEntry(count.get(), SyStSymbTable::kStabInterface);
  ASSERT_TRUE(table().getAttributeWord(interfaceEntry, word));
  EXPECT_NE(word & SY_ATTR_INTERFACE_TABLE, 0u);

  OperandEntry empty;
  EXPECT_FALSE(table().getAttributeWord(empty, word));
  // Starting with all bits set makes any cleared bit visible. The call fails on the null entry but
  // has already changed the word, so a caller cannot count on the old value after a failure.
  word = 0xFFFFFFFF;
  EXPECT_FALSE(table().setEntryAttrBits(nullptr, word));
  EXPECT_EQ(word, 0xF0FFFFFFu);  // bits 24-27 cleared all the same
}

TEST_F(SyDescrTableTest, TypeTextsOfDescriptions) {
  struct Case {
    const char* name;
    const char* variable;
    const char* typeEntry;
    const char* text;
    LONG dscClass;
  };
  // A declared type puts its quoted name before the structure of the type, an elementary type has
  // just its text, and a program unit shows its name without any members. The unit also leaves the
  // class as it was passed in.
  const Case cases[] = {
      {"elementary", "count", nullptr, "DINT", CSySymbolDescr::kClassValue},
      {"declared structure", "origin", "Point", "'Point' = (INT, INT)", CSySymbolDescr::kClassStruct},
      {"declared array", "samples", "samples_T", "'samples_T' = REAL[0..9]", CSySymbolDescr::kClassArray},
      {"function-block instance", "count", "ctrl", "'ctrl'", CSySymbolDescr::kClassNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto op = variable(c.variable, c.typeEntry);
    OperandEntry entry(op.get(), 0);
    String text;
    DWORD word = 0x101E;
    LONG dscClass = CSySymbolDescr::kClassNone;
    LONG state = SyStSymbTable::TT_INITIAL;
    ASSERT_TRUE(table().getTypeName(entry, text, word, dscClass, state));
    EXPECT_STREQ(text.chars(), c.text);
    EXPECT_EQ(dscClass, c.dscClass);
  }

  bool isPOU = false;
  auto instance = variable("count", "ctrl");
  OperandEntry entry(instance.get(), 0);
  EXPECT_TRUE(table().getPOUTypeText(entry, isPOU, nullptr));
  EXPECT_TRUE(isPOU);
  // The call succeeds for both operands, so the answer lies in the flag alone. isPOU is still true
  // from the instance, which shows that the call resets it.
  auto plain = variable("count");
  OperandEntry plainEntry(plain.get(), 0);
  EXPECT_TRUE(table().getPOUTypeText(plainEntry, isPOU, nullptr));
  EXPECT_FALSE(isPOU);
  OperandEntry empty;
  String text;
  DWORD word = 0x101E;
  LONG dscClass = CSySymbolDescr::kClassNone, state = 0;
  EXPECT_FALSE(table().getTypeName(empty, text, word, dscClass, state));
}

TEST(SyTypeDecoration, TextsAreCutBeforeTheDecoration) {
  struct Case {
    const char* text;
    const char* cut;
  };
  // The cut is made at the first "@@" and drops everything behind it. In a quoted name the closing
  // quote is put back: 'abc@@def' = INT becomes 'abc', losing the type text too. Without the mark
  // the text stays as it is, and a mark at the start leaves an empty text.
  const Case cases[] = {
      {"'abc@@def' = INT", "'abc'"},
      {"abc@@def", "abc"},
      {"'Point' = (INT, INT)", "'Point' = (INT, INT)"},
      {"@@x", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    String text(c.text);
    SyStSymbTable::stripTypeDecoration(text);
    EXPECT_STREQ(text.chars(), c.cut);
  }
}
