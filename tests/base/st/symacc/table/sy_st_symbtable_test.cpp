/*
 * Checks what a symbol table answers about its types, entries, members, enumeration values and
 * operands, first on a fresh table and then on tables with known contents. The fixture reaches
 * entries and types by name. Answers often come in two parts, a result and an out parameter, so
 * several tests set the out parameter to a wrong value first. Setters are proved by reading the
 * value back through the matching query. Operands are made by name or built by hand, then resolved
 * to their entries or asked whether they may be written and which addresses they cover.
 */
#include "base/st/symacc/table/sy_st_symbtable.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>

#include "base/st/stsymtab/st_operand_const.h"
#include "base/st/stsymtab/st_operand_user.h"
#include "platform/wintime.h"
#include "sy_fixtures.h"

namespace {

using sytest::ObjectTables;
using sytest::TableBuilder;

// googletest builds a new fixture for each test, so a test may change retain flags, scopes and
// addresses in the tables without touching the next one.
class SyStSymbTableTest : public ::testing::Test {
 protected:
  SyStSymbTable& table() { return tables.standard.table(); }
  StSymbEntryID id(const char* name) { return tables.standard.id(name); }
  StTypeID type(const char* name) { return tables.standard.typeOf(name); }

  ObjectTables tables;
};

TEST(SyStSymbTableEmpty, FreshTableAnswersEveryQuestionWithItsDefault) {
  SyStSymbTable table;
  const StSymbEntryID any{1};
  const StTypeID anyType{40};
  LONG code = 0;
  bool expandable = true;
  EXPECT_EQ(table.getSessionNumber(), 0);
  EXPECT_EQ(table.getStabNo(), 0);
  EXPECT_FALSE(table.isEnumType(anyType, code));
  // A failed query still writes its out parameter: code was 0 and becomes ST_ANYTYPE.
  EXPECT_EQ(code, ST_ANYTYPE);
  EXPECT_FALSE(table.isStructType(anyType));
  EXPECT_FALSE(table.isArrayType(anyType));
  EXPECT_FALSE(table.isExpandableType(anyType, expandable));
  EXPECT_FALSE(table.isFuncBlockEntry(any));
  EXPECT_FALSE(table.isPOUEntry(any));
  EXPECT_FALSE(table.isTOTypeEntry(any));
  EXPECT_FALSE(table.isRetainEntry(any));
  EXPECT_EQ(table.getEntryScope(any), ST_SCOPE_PRIVATE);
  EXPECT_EQ(table.getEntryTypeWord(any), 0x101Eu);
  EXPECT_EQ(table.getTypeRefID(any), StSymbEntryID::invalid);
  EXPECT_EQ(table.getTypeIDOfEntry(any), StTypeID::invalid);
  EXPECT_EQ(table.getEnumEntryByValue(anyType, 0), StSymbEntryID::invalid);
}

TEST(SyStSymbTableEmpty, ElementaryTypeWords) {
  EXPECT_EQ(SyStSymbTable::makeElemTypeWord(ST_DINT), 0x1008u);
  EXPECT_EQ(SyStSymbTable::makeElemTypeWord(29), 0x101Du);
  // The codes above go into the low byte over 0x1000: 29 is 0x1D and gives 0x101D. 35 would be
  // 0x1023 but becomes 0x101E, the word a missing entry gives too.
  EXPECT_EQ(SyStSymbTable::makeElemTypeWord(35), 0x101Eu);
}

TEST(SyStSymbTableEmpty, SetModifiedRenewsTheSessionAndTellsTheOwner) {
  sytest::RecordingOwner owner;
  SyStSymbTable table(&owner);
  FILETIME before{}, after{};
  CoFileTimeNow(&before);
  table.setModified();
  CoFileTimeNow(&after);
  // The session is the low word of the time code of a moment between the two readings.
  const auto ticks = [](const FILETIME& t) { return static_cast<ULONGLONG>(t.dwHighDateTime) << 32 | t.dwLowDateTime; };
  bool matched = false;
  // The exact moment cannot be read back, so each 100 ns tick between the readings is tried until
  // the low 16 bits of its time code match; one millisecond is 10000 steps.
  for (ULONGLONG t = ticks(before); t <= ticks(after) && !matched; ++t) {
    const FILETIME moment{static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)};
    matched = table.getSessionNumber() == static_cast<USHORT>(timeCodeOf(moment));
  }
  EXPECT_TRUE(matched);
  EXPECT_EQ(owner.events, (std::vector<LONG>{SyStSymbTable::kEventModified}));
}

TEST_F(SyStSymbTableTest, TypePredicates) {
  LONG code = 0;
  EXPECT_TRUE(table().isEnumType(type("mode"), code));
  EXPECT_EQ(code, StSymbTable::kEnumINT);
  EXPECT_TRUE(table().isStructType(type("origin")));
  EXPECT_TRUE(table().isArrayType(type("samples")));
  EXPECT_TRUE(table().isArrayType(type("label"))) << "a STRING is an array node";

  struct Case {
    const char* name;
    bool expandable;
  };
  for (const Case& c : {Case{"origin", true}, Case{"samples", true}, Case{"label", false}, Case{"count", false}}) {
    SCOPED_TRACE(c.name);
    // The out parameter starts as the opposite of what is expected, so a call that leaves it alone
    // fails. The return value only says that the type is known; label and count return true and
    // are not expandable.
    bool expandable = !c.expandable;
    EXPECT_TRUE(table().isExpandableType(type(c.name), expandable));
    EXPECT_EQ(expandable, c.expandable);
  }
}

TEST_F(SyStSymbTableTest, EntryAccessors) {
  EXPECT_TRUE(table().isRetainEntry(id("count")));
  EXPECT_FALSE(table().isRetainEntry(id("flag")));
  EXPECT_TRUE(table().setRetainEntry(id("flag"), true));
  EXPECT_TRUE(table().isRetainEntry(id("flag")));

  EXPECT_EQ(table().getEntryTypeWord(id("count")), 0x1008u);
  EXPECT_EQ(table().getEntryTypeWord(id("label")), 0x201Eu);
  // A structure gives the same word as an entry that does not exist, so the word alone cannot tell
  // them apart.
  EXPECT_EQ(table().getEntryTypeWord(id("origin")), 0x101Eu);

  EXPECT_EQ(table().getTypeRefID(id("origin")), id("Point"));
  // The type entry comes before its variable in ID order.
  EXPECT_EQ(table().getTypeRefIDByTypeID(type("origin")), table().getTypeRefID(id("Point")));
  EXPECT_EQ(table().getTypeRefIDByTypeID(StTypeID{999}), StSymbEntryID::invalid);

  LONG address = 0;
  StSymbEntryID typeRef;
  ASSERT_TRUE(table().getEntryAddress(id("origin"), address, &typeRef));
  EXPECT_EQ(typeRef, id("Point"));
  EXPECT_TRUE(table().setEntryAddress(id("origin"), 0x12345678));
  EXPECT_TRUE(table().setEntryAddressFlag(id("origin"), true));
  ASSERT_TRUE(table().getEntryAddress(id("origin"), address));
  // Of 0x12345678 only the low 24 bits, 0x345678, come back, and the flag adds 0x20000000; the
  // 0x12 in the top byte is gone after the two calls.
  EXPECT_EQ(static_cast<DWORD>(address), 0x20345678u);
  EXPECT_FALSE(table().getEntryAddress(StSymbEntryID{9999}, address));

  LONG lower = -1;
  EXPECT_TRUE(table().getArrayLowerBound(type("samples"), lower));
  EXPECT_EQ(lower, 0);
  EXPECT_FALSE(table().setVarAccess(id("count"), ST_ACCESS_READONLY)) << "only system and direct variables";
}

TEST_F(SyStSymbTableTest, ScopeKeepsTheUnitFlag) {
  EXPECT_TRUE(table().setEntryScope(id("count"), ST_SCOPE_EXPORT));
  EXPECT_EQ(table().getEntryScope(id("count")), ST_SCOPE_EXPORT);
}

TEST_F(SyStSymbTableTest, UserOperandsByName) {
  StRangeID vr = TableBuilder::kGlobal, nr = TableBuilder::kGlobal;
  StASMOperandPtr op;
  // Two failures are kept apart: limit exists but is of the wrong kind, nothing is not there. Both
  // come before the Point call, because that one moves vr and nr, which then no longer stand for
  // the global scope.
  EXPECT_EQ(table().createUserOperandByName("limit", vr, nr, op, true), SyStSymbTable::CREATE_WRONG_KIND);
  EXPECT_EQ(op, nullptr) << "a task variable makes no user operand";
  EXPECT_EQ(table().createUserOperandByName("nothing", vr, nr, op, false), SyStSymbTable::CREATE_NOT_FOUND);

  ASSERT_EQ(table().createUserOperandByName("Point", vr, nr, op, true), SyStSymbTable::CREATE_OK);
  ASSERT_NE(op, nullptr);
  EXPECT_EQ(op->getSymID(), id("Point"));
  EXPECT_EQ(op->getID(), id("Point"));
  EXPECT_EQ(op->getStorageClass(), ST_OPS_GLOBAL);
  EXPECT_EQ(nr, table().findEntry(id("Point"))->getMembNRange()) << "the ranges move to the members";
  EXPECT_TRUE(table().isUserTypeOperand(op.get()));
  EXPECT_TRUE(SyStSymbTable::isGlobalOperand(op.get()));
}

TEST_F(SyStSymbTableTest, ConstantOperandOfAnEntry) {
  StASMOperandPtr op;
  ASSERT_EQ(table().createConstOperand(id("OFF"), op), SyStSymbTable::CREATE_OK);
  ASSERT_NE(op, nullptr);
  ASSERT_NE(op->getConstElem(), nullptr);
  EXPECT_EQ(op->getConstElem()->getSymbolID(), id("OFF"));
  EXPECT_EQ(op->getConstElem()->getCID(), table().findEntry(id("OFF"))->getInitCID());
  EXPECT_EQ(table().createConstOperand(StSymbEntryID{9999}, op), SyStSymbTable::CREATE_NOT_FOUND);
}

TEST_F(SyStSymbTableTest, ResolvingFillsTheEntryOnce) {
  StASMUserOperand origin(id("origin"), type("origin"), ST_VC_STRUCT, 0, ST_OPSCOPE_GLOBAL, StSymbEntryID::invalid);
  // The two IDs play different parts: the first constructor argument names the variable, setID
  // names its type entry. Resolving turns them into getVarEntry and getSymEntry.
  origin.setID(id("Point"));
  OperandEntry entry(&origin, 0);
  table().resolveOperandEntry(entry);
  ASSERT_TRUE(entry.isResolved());
  EXPECT_EQ(entry.getVarEntry(), table().findEntry(id("origin")));
  EXPECT_EQ(entry.getSymEntry(), table().findEntry(id("Point")));
  EXPECT_EQ(entry.getTypeNode(), table().types().findTypeNode(type("origin")));
  EXPECT_TRUE(table().hasDeclaredType(entry));
  EXPECT_FALSE(table().isDirectVarOperand(entry));

  // Once resolved, a changed operand is not looked at again.
  StASMUserOperand count(id("count"), type("count"), ST_VC_DINT, 0, ST_OPSCOPE_GLOBAL, StSymbEntryID::invalid);
  OperandEntry copy(&count, 0);
  // copy belongs to count but is marked resolved with origin's entries. Had resolveOperandEntry
  // looked at the operand, getVarEntry would now give count.
  copy.setResolved(entry.getSymEntry(), entry.getVarEntry(), entry.getTypeNode());
  table().resolveOperandEntry(copy);
  EXPECT_EQ(copy.getVarEntry(), table().findEntry(id("origin")));
}

TEST_F(SyStSymbTableTest, MembersByNameAndOffset) {
  StSymbEntryID member;
  EXPECT_EQ(table().getMemberIDByName(id("origin"), "Y", member), 0u) << "names are looked up lower-cased";
  EXPECT_EQ(member, id("Point.y"));
  EXPECT_EQ(table().getMemberIDByName(id("origin"), "z", member), 0xBE04000Cu);

  LONG address = 0;
  EXPECT_EQ(table().getMemberAddressByName(id("origin"), "y", address), 0u);
  // x takes one address at 0, so y follows at 1.
  EXPECT_EQ(address, 1);
  EXPECT_EQ(table().getMemberAddressByName(id("origin"), "z", address), 0xBE04000Cu);
  // A failure sets address to INT_MAX, and the 1 from the call before does not stay.
  EXPECT_EQ(address, INT_MAX);

  String name("stale");
  EXPECT_EQ(table().getMemberNameByOffset(id("origin"), 1, name), 0u);
  EXPECT_STREQ(name.chars(), "y");
  EXPECT_EQ(table().getMemberNameByOffset(id("origin"), 7, name), 0xBE04000Cu);
  EXPECT_STREQ(name.chars(), "");

  String typeName;
  EXPECT_EQ(table().getMemberTypeNameByName(id("origin"), "x", typeName), 0u);
  EXPECT_STREQ(typeName.chars(), "INT");
}

TEST_F(SyStSymbTableTest, MemberRangeOfAStringComesFromTheEntry) {
  StRangeID vr, nr;
  // label is an array node, yet its range counts as unstructured; structured starts as true to
  // show that the call clears it. For origin the range is that of its type entry Point.
  bool structured = true;
  ASSERT_TRUE(table().getMemberRange(id("label"), vr, nr, structured));
  EXPECT_FALSE(structured);
  ASSERT_TRUE(table().getMemberRange(id("origin"), vr, nr, structured));
  EXPECT_TRUE(structured);
  EXPECT_EQ(nr, table().findEntry(id("Point"))->getMembNRange());
  EXPECT_FALSE(table().getMemberRange(StSymbEntryID{9999}, vr, nr, structured));
}

TEST_F(SyStSymbTableTest, EnumerationValues) {
  VARIANT value;
  VariantInit(&value);
  ASSERT_TRUE(table().getEnumValueByName(type("mode"), "COOL", value));
  EXPECT_EQ(value.vt, VT_I2);
  EXPECT_EQ(value.iVal, 2);
  EXPECT_FALSE(table().getEnumValueByName(type("mode"), "cool", value)) << "names are compared exactly";
  EXPECT_EQ(table().getEnumEntryByValue(type("mode"), 1), id("HEAT"));
  EXPECT_EQ(table().getEnumEntryByValue(type("mode"), 7), StSymbEntryID::invalid);
}

TEST(SyStSymbTableEnum, BaseTypesOfEnumerationValues) {
  struct Case {
    const char* name;
    LONG base;
    bool found;
    VARTYPE vt;
  };
  for (const Case& c :
       {Case{"INT", StSymbTable::kEnumINT, true, VT_I2}, Case{"DINT", StSymbTable::kEnumDINT, true, VT_I4},
        Case{"UINT", StSymbTable::kEnumUINT, false, VT_EMPTY}}) {
    SCOPED_TRACE(c.name);
    TableBuilder b;
    b.enumeration("E", {"A", "B"}, c.base);
    VARIANT value;
    VariantInit(&value);
    // The miss for UINT is not about the name: B exists in each of the three tables, and only the
    // base type differs, so a caller must expect false even for a known name.
    EXPECT_EQ(b.table().getEnumValueByName(b.typeOf("E"), "B", value), c.found);
    if (c.found) {
      EXPECT_EQ(value.vt, c.vt);
    }
  }
}

TEST_F(SyStSymbTableTest, OnlineWritable) {
  StASMUserOperand count(id("count"), type("count"), ST_VC_DINT, 0, ST_OPSCOPE_GLOBAL, StSymbEntryID::invalid);
  EXPECT_TRUE(table().isOnlineWritable(&count, false));

  StASMUserOperand limit(id("limit"), type("limit"), ST_VC_INT, 0, ST_OPSCOPE_LOCAL, StSymbEntryID::invalid);
  EXPECT_FALSE(table().isOnlineWritable(&limit, false)) << "a read-only task variable";
  EXPECT_TRUE(table().isOnlineWritable(&limit, true)) << "unless read-only task variables are allowed";

  StASMConstOperand constant;
  // The permission for read-only task variables does not extend to constants, and a null operand
  // is answered with false.
  EXPECT_FALSE(table().isOnlineWritable(&constant, true));
  EXPECT_FALSE(table().isOnlineWritable(nullptr, true));
}

TEST_F(SyStSymbTableTest, SystemVariableTableAllowsItsOperands) {
  SyStSymbTable& sysVars = tables.sysVars.table();
  StASMSysVarOperand state(tables.sysVars.id("TO"));
  state.setVariable(tables.sysVars.id("state"), StTypeID{ST_DINT}, ST_VC_DINT, 0);
  EXPECT_FALSE(sysVars.isOnlineWritable(&state, false)) << "read-only in an ordinary table";
  const BYTE modeRecord[5] = {};
  // The mode is a state of the table and holds for later calls, so the read-only answer must be
  // checked before it is set.
  sysVars.initModeContext(modeRecord, 2);
  EXPECT_TRUE(sysVars.isOnlineWritable(&state, false)) << "every system variable in table mode 2";
}

TEST_F(SyStSymbTableTest, AddressRangeOfAnOperand) {
  StASMUserOperand samples(id("samples"), type("samples"), ST_VC_STRUCT, 0, ST_OPSCOPE_GLOBAL, StSymbEntryID::invalid);
  LONG first = 0, last = 0;
  ASSERT_TRUE(table().getAddressRange(&samples, first, last));
  // Both ends belong to the range, so a difference of 9 means ten addresses.
  EXPECT_EQ(last - first, 9);
  // A user-type entry's address is taken as it is (no segment).
  StASMUserOperand arrayType(id("samples_T"), type("samples"), ST_VC_STRUCT, 0, ST_OPSCOPE_GLOBAL,
                             StSymbEntryID::invalid);
  // 0x7FFFFFF6 + 9 is 0x7FFFFFFF, the largest positive LONG. One higher, the end would be
  // 0x80000000, negative as a LONG, and the call refuses the range.
  table().setEntryAddress(id("samples_T"), 0x7FFFFFF6);
  ASSERT_TRUE(table().getAddressRange(&arrayType, first, last));
  EXPECT_EQ(last, 0x7FFFFFFF);
  table().setEntryAddress(id("samples_T"), 0x7FFFFFF7);
  EXPECT_FALSE(table().getAddressRange(&arrayType, first, last)) << "the range would reach 0x80000000";
}

}  // namespace
