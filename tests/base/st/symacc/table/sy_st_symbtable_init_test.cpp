// SyStSymbTable: initial values of entries, operands and members, new entries, TO type names.
#include <gtest/gtest.h>

#include <memory>

#include "base/st/stsymtab/st_constcomposite.h"
#include "base/st/stsymtab/st_operand_user.h"
#include "base/st/stsymtab/st_stdconst.h"
#include "base/st/symacc/table/sy_st_symbtable.h"
#include "sy_fixtures.h"
#include "test_support/variants.h"

namespace {

constexpr StRangeID kInitGlobal = sytest::TableBuilder::kGlobal;

using test_support::i2;

// The value arrives as a LONG and is converted to ST_INT, so it reads back as VT_I2 in iVal. With
// shared set, removeInitValue leaves the constant in the table.
StConstantValPtr intConstant(LONG value, bool shared = false) {
  auto c = std::make_unique<StStdConstantVal>(value, false, shared);
  c->convertType(ST_INT);
  return c;
}

// A structure type "Block" of the system variables a (INT, address 0), b (INT, 2, declared
// initial value 5) and c (DINT, 4), and a task variable "v" of it without initial value.
class SyMemberInitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestTable& t = *table;
    const StRangeID nr = t.addNameRange(kInitGlobal);
    a = member("a", nr, ST_INT, 0);
    b = member("b", nr, ST_INT, 2);
    c = member("c", nr, ST_DINT, 4);
    StConstantValPtr five = intConstant(5);
    // The entry holds only the ID of the constant; the value itself sits in the table's constant
    // store. This one constant is therefore already part of every count the tests take of
    // constants().
    t.findEntry(b)->setInitCID(t.constants().insert(five));
    // One type for each member, in the order a, b, c. Structure values in these tests use the same
    // order, so element 1 belongs to b.
    StTypeIDList types{StTypeID{ST_INT}, StTypeID{ST_INT}, StTypeID{ST_DINT}};
    blockType = t.types().addStructType(types, 4, 8);
    String name("Block");
    StSyBaseSymbEntry* e = nullptr;
    block = t.createEntry(&name, kInitGlobal, kInitGlobal, ST_KIND_USERTYPE, e);
    e->setTypeID(blockType);
    // This range is what ties a, b and c to the type. They were created in it before the entry
    // "Block" existed, and without this link a lookup through v would find no members.
    e->setMembNRange(nr);
    // v names both the type and its entry "Block", so its members are reached from v through that
    // entry. It starts without an initial value, which is the state the tests build on.
    v = t.addVariable("v", kInitGlobal, kInitGlobal, blockType, block, ST_ACCESS_LOCAL, 0);
  }

  using TestTable = sytest::TestSymbTable;
  // Creates a system variable in the name range nr. The address doubles as the offset inside the
  // structure: an operand on v with offset 2 means b.
  StSymbEntryID member(const char* name, StRangeID nr, LONG code, LONG address) {
    String text(name);
    StSyBaseSymbEntry* e = nullptr;
    const StSymbEntryID id = table->createEntry(&text, kInitGlobal, nr, ST_KIND_SYSVAR, e);
    e->setTypeID(StTypeID{static_cast<DWORD>(code)});
    e->setAddress(address);
    return id;
  }
  // The member's value read back, or the answer when it is not 0.
  LONG read(StSymbEntryID m, bool changedOnly = false) {
    VARIANT out;
    VariantInit(&out);
    // A failure code comes back negated, so -101 stands for answer 101. This stays unambiguous
    // because the values the tests store are not negative. A DINT member fills lVal; the INT
    // members fill iVal.
    const DWORD code = table->getMemberInitValue(v, m, out, changedOnly, false);
    LONG value = code == 0 ? (out.vt == VT_I4 ? out.lVal : out.iVal) : -static_cast<LONG>(code);
    VariantClear(&out);
    return value;
  }

  std::unique_ptr<TestTable> table = std::make_unique<TestTable>();
  StSymbEntryID a, b, c, block, v;
  StTypeID blockType;
};

}  // namespace

TEST_F(SyMemberInitTest, WithoutAValueOfItsOwnTheVariableShowsTheMembersDeclaredValues) {
  EXPECT_EQ(read(b), 5);
  EXPECT_EQ(read(a), 0);
  // With changedOnly set, a value equal to the declared one is not reported: the answer is 101,
  // which read turns into -101.
  EXPECT_EQ(read(b, true), -101);

  struct Case {
    const char* name;
    StSymbEntryID variable;
    StSymbEntryID member;
    DWORD code;
  };
  // 0x7FFFFF is an ID no entry has. An unknown variable answers 5 and an unknown member 0xFFFF,
  // while an existing entry of the wrong kind answers 10 in either position.
  const Case cases[] = {
      {"no variable", StSymbEntryID{0x7FFFFF}, b, 5},
      {"no task variable", block, b, 10},
      {"no member", v, StSymbEntryID{0x7FFFFF}, 0xFFFF},
      {"member of another kind", v, block, 10},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    VARIANT out;
    VariantInit(&out);
    EXPECT_EQ(table->getMemberInitValue(k.variable, k.member, out, false, false), k.code);
  }
}

TEST_F(SyMemberInitTest, SettingTheValueInForceStoresNothingAnotherOneStoresEveryMember) {
  const OwnedVariant five = i2(5), zero = i2(0), seven = i2(7);
  // Taken after SetUp, so b's declared 5 is already counted and any difference comes from the
  // setter alone.
  const size_t constants = table->constants().size();
  // b already shows 5 through its declaration, and a shows 0 as the default of its type. Setting
  // either to that same value answers 101, leaves v without a value and adds no constant.
  EXPECT_EQ(table->setMemberInitValue(v, b, five.v), 101u);
  EXPECT_EQ(table->setMemberInitValue(v, a, zero.v), 101u);
  EXPECT_FALSE(table->findEntry(v)->getInitCID().isValid());
  EXPECT_EQ(table->constants().size(), constants);

  // The first value that differs gives v a structure constant for all its members, not just for b.
  // Here it becomes 0, 7, 0: b takes the new value and the others keep what they showed before.
  ASSERT_EQ(table->setMemberInitValue(v, b, seven.v), 0u);
  const StConstantVal* whole = table->getConstant(table->findEntry(v)->getInitCID());
  ASSERT_NE(whole, nullptr);
  ASSERT_EQ(whole->getClass(), ST_CONST_STRUCT);
  EXPECT_EQ(whole->getElementCount(), 3);
  EXPECT_EQ(read(b), 7);
  EXPECT_EQ(read(b, true), 7);    // changed from the declared 5
  // a now has an element in v's own value, but that element still equals the default, so it does
  // not count as changed.
  EXPECT_EQ(read(a, true), -101);  // still zero
  EXPECT_EQ(read(c), 0);

  // Once the variable has its value, only the member's element changes.
  EXPECT_EQ(table->setMemberInitValue(v, b, seven.v), 101u);
  const OwnedVariant nine = i2(9);
  // The member is declared as "a", so this lookup by name ignores case.
  EXPECT_EQ(table->setMemberInitValueByName(v, "A", nine.v), 0u);
  EXPECT_EQ(read(a), 9);
  // One constant more than at the start: the structure made by the first successful set. Storing 9
  // changed an element inside it and added nothing.
  EXPECT_EQ(table->constants().size(), constants + 1);
  VARIANT out;
  VariantInit(&out);
  EXPECT_EQ(table->getMemberInitValueByName(v, "b", out, false, true), 0u);
  EXPECT_EQ(out.iVal, 7);
  // An unknown name has an error code of its own, different from the 0xFFFF that an unknown member
  // ID gives.
  EXPECT_EQ(table->getMemberInitValueByName(v, "missing", out, false, true), 0xBE04000Cu);

  // A value the member's type cannot take is refused with the conversion's code.
  VARIANT text;
  VariantInit(&text);
  text.vt = VT_BSTR;
  text.bstrVal = SysAllocString(u"x");
  // c is a DINT and the text "x" has no numeric form. The exact code is that of the conversion, so
  // the test asks only for a value other than 0.
  EXPECT_NE(table->setMemberInitValue(v, c, text), 0u);
  VariantClear(&text);
  // The refused set has left the stored element as it was.
  EXPECT_EQ(read(c), 0);
}

TEST_F(SyMemberInitTest, InitialValuesOfEntriesAndOperands) {
  VARIANT out;
  VariantInit(&out);
  // The type of the answer follows the constant, which intConstant converted to INT, hence VT_I2.
  ASSERT_TRUE(table->getInitValueVariant(b, out));
  EXPECT_EQ(out.vt, VT_I2);
  EXPECT_EQ(out.iVal, 5);
  ASSERT_TRUE(table->getInitValueVariant(a, out));  // the type's default stands in
  EXPECT_EQ(out.iVal, 0);
  // The last two arguments ask for element 0 of a structured value. b holds a plain INT, so there
  // is no element to give.
  EXPECT_FALSE(table->getInitValueVariant(b, out, true, 0));  // not structured
  EXPECT_FALSE(table->getInitValueVariant(StSymbEntryID{0x7FFFFF}, out));

  // Member b of v: the default of the operand's type, then the type entry's value, then v's own.
  StASMUserOperand operand(v, StTypeID{ST_INT}, ST_VC_INT, 2, ST_OPSCOPE_LOCAL, StSymbEntryID::invalid);
  // The operand covers v at offset 2, which is b, yet the answer is 0 and not the 5 that b
  // declares. This path does not consult the member's own entry.
  ASSERT_TRUE(table->getOperandInitValue(&operand, out));
  EXPECT_EQ(out.iVal, 0);
  // A value for the whole type, with 1 for a and 2 for b. Hung on the entry "Block", it serves
  // variables of the type that have no value of their own.
  auto elements = std::make_unique<StConstList>();
  for (LONG value : {1, 2}) elements->push_back(intConstant(value));
  elements->push_back(std::make_unique<StStdConstantVal>(ST_DINT, false));
  StConstantValPtr typeValue = std::make_unique<StStructConstantVal>(blockType, std::move(elements), false);
  table->findEntry(block)->setInitCID(table->constants().insert(typeValue));
  ASSERT_TRUE(table->getOperandInitValue(&operand, out));
  // Offset 2 leads to the second element, so 2 is read and not 1.
  EXPECT_EQ(out.iVal, 2);
  const OwnedVariant eight = i2(8);
  // From here v has its own structure value, and it wins over the one on "Block", which is still
  // there.
  ASSERT_EQ(table->setMemberInitValue(v, b, eight.v), 0u);
  ASSERT_TRUE(table->getOperandInitValue(&operand, out));
  EXPECT_EQ(out.iVal, 8);
  // Element index 1 is b, counted from 0, so this gives the same 8 the operand reads by offset.
  ASSERT_TRUE(table->getInitValueVariant(v, out, true, 1));
  EXPECT_EQ(out.iVal, 8);
  EXPECT_FALSE(table->getOperandInitValue(nullptr, out));
}

TEST_F(SyMemberInitTest, InitialValuesAsTexts) {
  String text;
  EXPECT_TRUE(table->hasInitValue(b));
  EXPECT_FALSE(table->hasInitValue(a));
  // The last argument puts the type's name in brackets before the value.
  ASSERT_TRUE(table->getEntryInitValueText(b, text, true));
  EXPECT_STREQ(text.chars(), "(INT)5");
  // Unlike getInitValueVariant, which falls back to the type's default, the text form fails for an
  // entry without a declared value.
  EXPECT_FALSE(table->getEntryInitValueText(a, text));

  // Without a value of the variable or its type there is no text, not the default.
  StASMUserOperand operand(v, StTypeID{ST_INT}, ST_VC_INT, 2, ST_OPSCOPE_LOCAL, StSymbEntryID::invalid);
  EXPECT_FALSE(table->getOperandInitValueText(&operand, text));

  // A task variable without value shows its members' values in member order.
  ASSERT_EQ(table->getTaskVarInitValueText(v, text), 0u);
  EXPECT_STREQ(text.chars(), "{0, 5, 0}");
  const OwnedVariant seven = i2(7);
  // Setting a gives v a value of its own, into which b's declared 5 is carried over. The text
  // changes only in the first place, from {0, 5, 0} to {7, 5, 0}.
  ASSERT_EQ(table->setMemberInitValue(v, a, seven.v), 0u);
  ASSERT_EQ(table->getTaskVarInitValueText(v, text), 0u);
  EXPECT_STREQ(text.chars(), "{7, 5, 0}");
  // The same operand failed above. It has a text now because v holds a structure value, and its
  // second element is 5.
  ASSERT_TRUE(table->getOperandInitValueText(&operand, text));
  EXPECT_STREQ(text.chars(), "5");
  // The codes match those of getMemberInitValue: 10 for an entry that is no task variable, 5 for
  // an unknown one.
  EXPECT_EQ(table->getTaskVarInitValueText(block, text), 10u);
  EXPECT_EQ(table->getTaskVarInitValueText(StSymbEntryID{0x7FFFFF}, text), 5u);
}

TEST_F(SyMemberInitTest, RemovingAnInitialValueKeepsSharedConstants) {
  const OwnedVariant seven = i2(7);
  ASSERT_EQ(table->setMemberInitValue(v, b, seven.v), 0u);
  const size_t constants = table->constants().size();
  EXPECT_TRUE(table->removeInitValue(v));
  EXPECT_FALSE(table->findEntry(v)->getInitCID().isValid());
  // The structure that setMemberInitValue made is not shared, so it leaves the constant store
  // together with the reference to it.
  EXPECT_EQ(table->constants().size(), constants - 1);
  EXPECT_FALSE(table->removeInitValue(v));

  // A shared constant may be referred to from elsewhere. Removing a's initial value must clear
  // only a's reference, and the constant has to be found under cid afterwards.
  StConstantValPtr shared = intConstant(3, true);
  const StConstEntryID cid = table->constants().insert(shared);
  table->findEntry(a)->setInitCID(cid);
  EXPECT_TRUE(table->removeInitValue(a));
  EXPECT_NE(table->getConstant(cid), nullptr);
  EXPECT_FALSE(table->removeInitValue(StSymbEntryID{0x7FFFFF}));
}

TEST_F(SyMemberInitTest, NewVariableAndSystemVariableEntries) {
  // Only the type's entry is passed, not a type ID; the new variable takes its type from "Block".
  const StSymbEntryID made = table->addVariableEntry("w", kInitGlobal, kInitGlobal, ST_ACCESS_READWRITE, 40, block,
                                                     StSymbEntryID::invalid);
  const StSyBaseSymbEntry* e = table->findEntry(made);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->getKind(), ST_KIND_TASKVAR);
  EXPECT_EQ(e->getTypeID(), blockType);
  EXPECT_EQ(e->getTypeRef(), block);
  EXPECT_EQ(e->getAddress(), 40);
  EXPECT_EQ(e->getAccess(), ST_ACCESS_READWRITE);
  EXPECT_TRUE(e->isFlaggedTaskVar());  // in/out: held by reference
  const StSymbEntryID local =
      table->addVariableEntry("l", kInitGlobal, kInitGlobal, ST_ACCESS_LOCAL, 41, block, StSymbEntryID::invalid);
  EXPECT_FALSE(table->findEntry(local)->isFlaggedTaskVar());
  EXPECT_FALSE(
      table->addVariableEntry("x", kInitGlobal, kInitGlobal, ST_ACCESS_LOCAL, 0, StSymbEntryID{0x7FFFFF}, StSymbEntryID::invalid)
          .isValid());

  // The new member joins the name range of "Block", the one a lies in. That is why v, created
  // earlier, finds "d" by name without being changed itself.
  const StSymbEntryID sys = table->addSysVarEntry("d", block, StSymbEntryID::invalid, ST_REAL, 8, StSymbEntryID::invalid);
  e = table->findEntry(sys);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->getKind(), ST_KIND_SYSVAR);
  EXPECT_EQ(e->getTypeID(), StTypeID{ST_REAL});
  EXPECT_EQ(e->getNR(), table->findEntry(a)->getNR());
  EXPECT_EQ(e->getAddress(), 8);
  StSymbEntryID found;
  EXPECT_EQ(table->getMemberIDByName(v, "d", found), 0u);
  EXPECT_EQ(found, sys);
  EXPECT_FALSE(table->addSysVarEntry("e", StSymbEntryID{0x7FFFFF}, StSymbEntryID::invalid, ST_REAL, 9,
                                     StSymbEntryID::invalid)
                   .isValid());
}

TEST(SyCanAssignTO, TypeNamesAreCheckedBesideTheTOType) {
  sytest::TestSymbTable t;
  const StRangeID vr = t.addValidityRange(kInitGlobal);
  const StRangeID nr = t.addNameRange(kInitGlobal);
  String base("tc"), derived("tc_ext"), other("axis");
  const StSymbEntryID tc = t.addTOTypeEntry(&base, kInitGlobal, kInitGlobal, ST_ADDRESS_UNASSIGNED, vr, nr,
                                            StSymbEntryID::invalid, StSymbEntryID::invalid);
  t.addTOTypeEntry(&derived, kInitGlobal, kInitGlobal, ST_ADDRESS_UNASSIGNED, t.addValidityRange(kInitGlobal),
                   t.addNameRange(kInitGlobal), tc, StSymbEntryID::invalid);
  t.addTOTypeEntry(&other, kInitGlobal, kInitGlobal, ST_ADDRESS_UNASSIGNED, t.addValidityRange(kInitGlobal),
                   t.addNameRange(kInitGlobal), StSymbEntryID::invalid, StSymbEntryID::invalid);
  // A plain INT variable, used below as an entry that exists but is no TO type.
  const StSymbEntryID plain = t.addGlobalVar("n", kInitGlobal, kInitGlobal, StTypeID{ST_INT}, StSymbEntryID::invalid,
                                             ST_ACCESS_READWRITE, false, 0);

  struct Case {
    const char* name;
    StSymbEntryID toType;
    const char* typeName;
    DWORD code;
  };
  // "tc_ext.1.0" first loses its version suffix and is then accepted through its base tc. "axis"
  // is declared but has no base, so it answers 4, while the undeclared "valve" answers 3.
  const Case cases[] = {
      {"same type", tc, "tc", 0},
      {"version suffix dropped", tc, "tc.3.1", 0},
      {"derived type", tc, "tc_ext.1.0", 0},
      {"not declared", tc, "valve", 3},
      {"another base", tc, "axis", 4},
      {"no TO type", plain, "tc", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(t.canAssignTO(c.toType, c.typeName), c.code);
  }
}

// In a system-variable table the object's start values win over the declaration. The object
// stands as a variable of the table that holds them.
TEST(SyOperandInit, SystemVariablesReadTheStartValuesOfTheirObject) {
  sytest::ObjectTables tables;
  sytest::TestSymbTable& t = tables.sysVars.table();
  const BYTE modeRecord[5] = {};
  t.initModeContext(modeRecord, 2);
  const StSymbEntryID object = t.addGlobalVar("to1", kInitGlobal, kInitGlobal, StTypeID{ST_ANYOBJECT},
                                              tables.sysVars.id("TO"), ST_ACCESS_READWRITE, false, 0);
  // Flattened, the object's value is its own node, then setpoint and state.
  t.findEntry(tables.sysVars.id("setpoint"))->setAddress(1);
  t.findEntry(tables.sysVars.id("state"))->setAddress(2);
  StASMSysVarOperand state(object);
  state.setVariable(tables.sysVars.id("state"), StTypeID{ST_DINT}, ST_VC_DINT, 0);
  StConstantValPtr declared = std::make_unique<StStdConstantVal>(3, false, false);
  declared->convertType(ST_DINT);
  // The object has no start values yet, so the first read falls back to this declared 3.
  t.findEntry(tables.sysVars.id("state"))->setInitCID(t.constants().insert(declared));
  VARIANT out;
  VariantInit(&out);
  ASSERT_TRUE(t.getOperandInitValue(&state, out));
  EXPECT_EQ(out.lVal, 3);

  // Two elements, setpoint and then state. With the object's own node counted first they get the
  // numbers 0, 1 and 2, so the address 2 given to state leads to the 42.
  auto elements = std::make_unique<StConstList>();
  auto setpoint = std::make_unique<StStdConstantVal>(ST_REAL, false);
  elements->push_back(std::move(setpoint));
  StConstantValPtr started = std::make_unique<StStdConstantVal>(42, false, false);
  started->convertType(ST_DINT);
  elements->push_back(std::move(started));
  StConstantValPtr startValues = std::make_unique<StStructConstantVal>(StTypeID::invalid, std::move(elements), false);
  t.findEntry(object)->setInitCID(t.constants().insert(startValues));
  // The same operand now reads 42, although the declared 3 is still attached to state.
  ASSERT_TRUE(t.getOperandInitValue(&state, out));
  EXPECT_EQ(out.vt, VT_I4);
  EXPECT_EQ(out.lVal, 42);
}
