// SyStSymbTable: dotted names across namespaces, walks over one scope, system variables by
// address.
#include <gtest/gtest.h>

#include <memory>

#include "base/st/stsymtab/st_operand_user.h"
#include "base/st/symacc/table/sy_st_symbtable.h"
#include "sy_fixtures.h"

namespace {

constexpr StRangeID kGlobal{0};

// Globals "count" and "origin", namespaces abc (global) and def (inside abc) with "x" in def,
// "_task" with "t1", and a global "x" that the namespaced one must not be confused with.
class SyScopeTest : public ::testing::Test {
 protected:
  // The builder makes the plain globals and the table's own calls add the namespaces, whose ranges
  // must exist before they are declared. After release() the table belongs to the test, while the
  // builder still answers id().
  void SetUp() override {
    builder.elementary("count", ST_DINT).structure("Point", {{"x", ST_INT}, {"y", ST_INT}}).structVar("origin", "Point");
    CpSymbTable& t = builder.table();
    abcVR = t.addValidityRange(kGlobal);
    abcNR = t.addNameRange(kGlobal);
    // The first pair of ranges says where the name is declared, the second which ranges it opens.
    // def below is declared in abc's pair and its own ranges hang under abc's, which is what makes
    // abc.def a path.
    t.addNameSpace("abc", kGlobal, kGlobal, abcVR, abcNR, StTypeID::invalid, ST_ADDRESS_UNASSIGNED);
    defVR = t.addValidityRange(abcVR);
    defNR = t.addNameRange(abcNR);
    t.addNameSpace("def", abcVR, abcNR, defVR, defNR, StTypeID::invalid, ST_ADDRESS_UNASSIGNED);
    inner = t.addGlobalVar("x", defVR, defNR, StTypeID{ST_INT}, StSymbEntryID::invalid, ST_ACCESS_READWRITE, false, 0);
    taskVR = t.addValidityRange(kGlobal);
    taskNR = t.addNameRange(kGlobal);
    t.addNameSpace("_task", kGlobal, kGlobal, taskVR, taskNR, StTypeID::invalid, ST_ADDRESS_UNASSIGNED);
    task = t.addGlobalVar("t1", taskVR, taskNR, StTypeID{ST_INT}, StSymbEntryID::invalid, ST_ACCESS_READWRITE, false, 0);
    outer = t.addGlobalVar("x", kGlobal, kGlobal, StTypeID{ST_INT}, StSymbEntryID::invalid, ST_ACCESS_READWRITE, false, 0);
    table = builder.release();
  }

  sytest::TableBuilder builder;
  std::unique_ptr<sytest::TestSymbTable> table;
  StRangeID abcVR, abcNR, defVR, defNR, taskVR, taskNR;
  StSymbEntryID inner, outer, task;
};

}  // namespace

TEST_F(SyScopeTest, NamespacePrefixesAreStrippedAndNarrowTheRanges) {
  StRangeID vr = kGlobal, nr = kGlobal;
  String work;
  bool prefix = false, dot = false;
  // The result counts the characters stripped: "abc." and "def." are four each, so 8, and x is
  // left in work. vr and nr are read as the start scope and written back as the scope of the last
  // namespace.
  EXPECT_EQ(table->splitScopePrefix("abc.def.x", work, vr, nr, prefix, dot), 8);
  EXPECT_TRUE(prefix);
  EXPECT_FALSE(dot);
  EXPECT_STREQ(work.chars(), "x");
  EXPECT_EQ(vr, defVR);
  EXPECT_EQ(nr, defNR);

  LONG consumed = 0;
  // The ranges go in as constants here, so the narrowing shows only in the entry found: the x of
  // def and not the global one.
  const StSyBaseSymbEntry* e = table->findEntryByScopedName(kGlobal, kGlobal, "abc.def.x", work, dot, consumed);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->getId(), inner);
  EXPECT_EQ(table->findEntryIDByScopedName(kGlobal, kGlobal, "x"), outer);
}

TEST_F(SyScopeTest, AVariableWithMembersConsumesItsOwnComponent) {
  String work, rest;
  bool dot = false;
  LONG consumed = 0;
  const StSyBaseSymbEntry* e =
      table->findEntryByScopedName(kGlobal, kGlobal, "origin.x", work, dot, consumed, &rest);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->getId(), builder.id("origin"));
  EXPECT_TRUE(dot);
  // origin has six letters and the dot makes seven. rest still starts with origin, because it is a
  // variable and only namespace prefixes are cut off.
  EXPECT_EQ(consumed, 7);
  EXPECT_STREQ(rest.chars(), "origin.x");
  EXPECT_EQ(table->findEntryIDByScopedName(kGlobal, kGlobal, "abc.nothing"), StSymbEntryID::invalid);
}

TEST_F(SyScopeTest, TaskNamespaceAndScopeMembership) {
  StRangeID vr, nr;
  ASSERT_TRUE(table->getTaskNamespace(vr, nr));
  EXPECT_EQ(vr, taskVR);
  EXPECT_EQ(nr, taskNR);
  EXPECT_TRUE(table->isEntryInScope(*table->findEntry(task), "_task"));
  // The empty name means the global scope, and membership is exact: t1 lies in _task, so it does
  // not count as global.
  EXPECT_FALSE(table->isEntryInScope(*table->findEntry(task), ""));
  EXPECT_TRUE(table->isEntryInScope(*table->findEntry(outer), ""));

  sytest::TableBuilder plain;
  plain.elementary("count", ST_DINT);
  EXPECT_FALSE(plain.table().getTaskNamespace(vr, nr));
  // vr still held the range of _task from the call above, so a table without the namespace must
  // have it overwritten.
  EXPECT_EQ(vr, StRangeID::invalid);
}

namespace {

// Counts the entries it sees and stops after `limit`.
struct Counter : SymbolIteratorNative {
  explicit Counter(int limit) : limit(limit) {}
  // The entry is counted before the limit is checked: with limit 1 the first call gives 1 < 1,
  // returns false and ends the walk, yet seen is already 1.
  bool visit(const StSyBaseSymbEntry&, const StSymbTable&) override { return ++seen < limit; }
  int limit;
  int seen = 0;
};

}  // namespace

TEST_F(SyScopeTest, IterationVisitsOnlyTheExactScope) {
  Counter all(100);
  EXPECT_EQ(table->iterateSymbols(defVR, defNR, all), 1);
  EXPECT_EQ(all.seen, 1);
  Counter first(1);
  // The result is not the number of entries seen. The walk above ran through and gave 1, one ended
  // by the visitor gives 0, and so does the empty scope below, so only seen tells the last two
  // apart.
  EXPECT_EQ(table->iterateSymbols(kGlobal, kGlobal, first), 0);
  EXPECT_EQ(first.seen, 1);
  // A range in which nothing was declared.
  const StRangeID emptyVR = table->addValidityRange(kGlobal);
  const StRangeID emptyNR = table->addNameRange(kGlobal);
  Counter none(100);
  EXPECT_EQ(table->iterateSymbols(emptyVR, emptyNR, none), 0);
  EXPECT_EQ(none.seen, 0);

  SymbolIteratorGetMemberByOffset byOffset(table->getEntryAddress(builder.id("origin")));
  table->iterateSymbols(kGlobal, kGlobal, byOffset);
  EXPECT_STREQ(byOffset.name().chars(), "origin");
}

namespace {

// A system variable declared in the global scope at an address.
StSymbEntryID globalSysVar(sytest::TestSymbTable& t, const char* name, LONG address, LONG code) {
  String text(name);
  StSyBaseSymbEntry* e = nullptr;
  // createEntry hands the new entry back through e, and the two setters below depend on it: type
  // and address are not arguments of the call.
  const StSymbEntryID id = t.createEntry(&text, kGlobal, kGlobal, ST_KIND_SYSVAR, e, StSymbEntryID::invalid, false);
  e->setTypeID(StTypeID{static_cast<DWORD>(code)});
  e->setAddress(address);
  return id;
}

}  // namespace

// Two rules are tested: the entry search takes the nearest start at or below the address without
// asking where the variable ends, while operand and name are given only inside it.
TEST(SySysVarByAddress, TheNearestStartBelowWinsAndTheEndIsExclusive) {
  sytest::TableBuilder b;
  b.array("samples", ST_INT, 0, 3);
  std::unique_ptr<sytest::TestSymbTable> t = b.release();
  const StTypeID arrayType = t->getTypeIDOfEntry(b.id("samples"));
  String name("block");
  StSyBaseSymbEntry* e = nullptr;
  const StSymbEntryID block = t->createEntry(&name, kGlobal, kGlobal, ST_KIND_SYSVAR, e, StSymbEntryID::invalid, false);
  e->setTypeID(arrayType);
  e->setAddress(10);
  const StSymbEntryID single = globalSysVar(*t, "single", 20, ST_DINT);
  struct Case {
    DWORD address;
    StSymbEntryID id;
    LONG start;
  };
  // block starts at 10 and has four elements, so 14 is still part of it. 25 lies five addresses
  // above the start of single and still yields it, since the search knows no upper end.
  const Case cases[] = {{10, block, 10}, {13, block, 10}, {14, block, 10}, {20, single, 20}, {25, single, 20}};
  for (const Case& c : cases) {
    LONG start = -1;
    const StSyBaseSymbEntry* found = t->findSysVarEntryByAddr(c.address, start);
    ASSERT_NE(found, nullptr) << c.address;
    EXPECT_EQ(found->getId(), c.id) << c.address;
    EXPECT_EQ(start, c.start);
  }
  LONG start = -1;
  EXPECT_EQ(t->findSysVarEntryByAddr(9, start), nullptr);
  // Without a start at or below the address, start is set to 0, which must not be read as a found
  // address; the null result decides.
  EXPECT_EQ(start, 0);
  EXPECT_FALSE(t->hasSysVarAtAddr(9));

  const StSymbEntryID to{7};
  StASMOperandPtr op = t->getSysVarOperandByAddr(12, to);
  ASSERT_NE(op, nullptr);
  EXPECT_EQ(op->getSymID(), block);
  // 12 lies two above the start of block, so the operand carries block's ID and offset 2. Its type
  // is that of the element, not of the array.
  EXPECT_EQ(op->getFixOff(), 2);
  EXPECT_EQ(op->getOperandType(), StTypeID{ST_INT});
  String text;
  EXPECT_TRUE(t->getSysVarNameByAddr(13, text, to));
  EXPECT_NE(std::string(text.chars()).find("block"), std::string::npos);
  // The array itself at its start, its four elements after it; one past the last element
  // gives no operand and no name.
  EXPECT_EQ(t->getSysVarOperandByAddr(10, to)->getOperandType(), arrayType);
  EXPECT_NE(t->getSysVarOperandByAddr(14, to), nullptr);
  // The offset would be 5, one more than the four elements allow.
  EXPECT_EQ(t->getSysVarOperandByAddr(15, to), nullptr);
  EXPECT_FALSE(t->getSysVarNameByAddr(15, text, to));
}

TEST(SySysVarByAddress, OfEqualStartsTheLaterEntryWins) {
  sytest::TableBuilder b;
  b.elementary("count", ST_DINT);
  std::unique_ptr<sytest::TestSymbTable> t = b.release();
  globalSysVar(*t, "first", 30, ST_DINT);
  const StSymbEntryID later = globalSysVar(*t, "second", 30, ST_DINT);
  LONG start = -1;
  // Both entries start at 30, so both are equally near to 31 and the order of creation decides.
  const StSyBaseSymbEntry* e = t->findSysVarEntryByAddr(31, start);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->getId(), later);
  EXPECT_EQ(start, 30);
}

TEST(SyScopeInfo, NamesAreClassifiedByTheScopeClassTable) {
  sytest::TableBuilder b;
  // kept differs from count only in the last argument, which later shows as the extra 0x40000000
  // in its flags. limit is a read-only task variable.
  b.elementary("count", ST_DINT).elementary("kept", ST_DINT, true).taskVar("limit", ST_INT, ST_ACCESS_READONLY)
      .structure("Point", {{"x", ST_INT}});
  CpSymbTable& cp = b.table();
  const StRangeID vr = cp.addValidityRange(kGlobal);
  const StRangeID nr = cp.addNameRange(kGlobal);
  cp.addNameSpace("abc", kGlobal, kGlobal, vr, nr, StTypeID::invalid, ST_ADDRESS_UNASSIGNED);
  std::unique_ptr<sytest::TestSymbTable> t = b.release();
  String sysName("speed");
  StSyBaseSymbEntry* e = nullptr;
  t->createEntry(&sysName, kGlobal, kGlobal, ST_KIND_SYSVAR, e, StSymbEntryID::invalid, false);

  struct Case {
    const char* name;
    DWORD scopeClass;
    DWORD flags;
  };
  const Case cases[] = {{"count", 2, 0x100000},  {"kept", 2, 0x40100000}, {"limit", 1, 0x4000},
                        {"Point", 2, 0x1F},      {"abc", 2, 0xE0},         {"speed", 1, 0x100000},
                        {"missing", 0, 0}};
  std::list<SyVarScopeInfo> records;
  for (const Case& c : cases) records.push_back({c.name, 0, 0, ""});
  records.push_back({"count", 7, 9, "given"});  // classified before: left alone
  // One unknown name makes the whole call return 30, but the other records are filled all the
  // same, so a caller has to look at each scopeClass.
  EXPECT_EQ(t->getVarScopeInfoByName(kGlobal, kGlobal, records), 30u);
  auto it = records.begin();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(it->scopeClass, c.scopeClass);
    EXPECT_EQ(it->scopeFlags, c.flags);
    ++it;
  }
  // After the loop the iterator stands on the extra record at the end, whose class would be 2 had
  // the call looked up count again.
  EXPECT_EQ(it->scopeClass, 7u);
  EXPECT_STREQ(it->scopeName.chars(), "given");

  records.pop_front();
  std::list<SyVarScopeInfo> found{{"count", 0, 0, ""}};
  EXPECT_EQ(t->getVarScopeInfoByName(kGlobal, kGlobal, found), 0u);
}

TEST_F(SyScopeTest, ProgramUnitsAreFoundGloballyThenInTheTaskNamespace) {
  const StSymbEntryID main = table->addPOU(ST_KIND_PROGRAM, "main", kGlobal, kGlobal, table->addValidityRange(kGlobal),
                                           table->addNameRange(kGlobal), StSymbEntryID::invalid, 0);
  const StSymbEntryID cyclic = table->addPOU(ST_KIND_PROGRAM, "cyclic", taskVR, taskNR, table->addValidityRange(taskVR),
                                             table->addNameRange(taskNR), StSymbEntryID::invalid, 0);
  const StSymbEntryID inAbc = table->addPOU(ST_KIND_FUNCTION, "scale", abcVR, abcNR, table->addValidityRange(abcVR),
                                            table->addNameRange(abcNR), StSymbEntryID::invalid, 0);
  const StSymbEntryID ctrl = table->addPOU(ST_KIND_FUNCBLOCK, "ctrl", kGlobal, kGlobal,
                                           table->addValidityRange(kGlobal), table->addNameRange(kGlobal),
                                           StSymbEntryID::invalid, 0);
  // c1 has the type ID of an INT; only the reference to ctrl makes it an instance, and that is
  // what the lookup goes by.
  const StSymbEntryID instance =
      table->addGlobalVar("c1", kGlobal, kGlobal, StTypeID{ST_INT}, ctrl, ST_ACCESS_READWRITE, false, 0);

  struct Case {
    const char* name;
    bool found;
    StSymbEntryID id;
  };
  const Case cases[] = {
      {"MAIN", true, main},                       // names are lower-cased
      {"cyclic", true, cyclic},                   // only in "_task"
      {"abc.scale", true, inAbc},                 // declared in a namespace
      {"c1", true, instance},                     // an instance of a function block
      {"origin", false, StSymbEntryID::invalid},  // a variable of a structure type
      {"count", false, StSymbEntryID::invalid},   // no type entry at all
      {"missing", false, StSymbEntryID::invalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StSymbEntryID id;
    EXPECT_EQ(table->findPOUEntryIDByName(c.name, id), c.found);
    if (c.found) {
      EXPECT_EQ(id, c.id);
    }
  }
}

TEST_F(SyScopeTest, AddressQueriesResolveTheFirstComponentOfEachPath) {
  const StRangeID devVR = table->addValidityRange(kGlobal);
  const StRangeID devNR = table->addNameRange(kGlobal);
  table->addNameSpace("_device", kGlobal, kGlobal, devVR, devNR, StTypeID::invalid, ST_ADDRESS_UNASSIGNED);
  String sysName("speed"), devName("temp");
  StSyBaseSymbEntry* e = nullptr;
  table->createEntry(&sysName, kGlobal, kGlobal, ST_KIND_SYSVAR, e, StSymbEntryID::invalid, false);
  table->createEntry(&devName, devVR, devNR, ST_KIND_SYSVAR, e, StSymbEntryID::invalid, false);

  struct Case {
    const char* name;
    const char* relName;
    DWORD scopeClass;
    bool found;
    StRangeID vr;
  };
  // A namespace is cut off with the character behind it, dot or bracket: _device.temp leaves temp
  // and abc[1] leaves 1]. origin is a variable, so its path stays whole. vr is the scope in which
  // the first component was looked up, not the one a namespace opens.
  const Case cases[] = {
      {"count", "count", 2, true, kGlobal},
      {"origin.x", "origin.x", 2, true, kGlobal},
      {"speed", "speed", 1, true, kGlobal},
      {"_device.temp", "temp", 1, true, kGlobal},  // the namespace itself; the caller goes on below it
      {"abc[1]", "1]", 1, true, kGlobal},
      {"t1", "t1", 0, false, kGlobal},  // not visible from the global scope
  };
  std::list<SyVarAddrScopeInfo> records;
  for (const Case& c : cases) records.push_back({c.name, "", StRangeID::invalid, StRangeID::invalid, 0, "", false});
  EXPECT_EQ(table->getVarAddressesInScope(kGlobal, kGlobal, records), 0xBE04001Eu);
  auto it = records.begin();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_STREQ(it->relName.chars(), c.relName);
    EXPECT_EQ(it->scopeClass, c.scopeClass);
    EXPECT_EQ(it->found, c.found);
    EXPECT_EQ(it->vr, c.vr);
    ++it;
  }

  // Below "_device" a system variable is a device-level one, declared in the namespace.
  std::list<SyVarAddrScopeInfo> device{{"temp", "", StRangeID::invalid, StRangeID::invalid, 0, "", false}};
  // A system variable gives class 1 when searched from the global scope, as speed did, and 3 from
  // the ranges of _device, so the class depends on where the search starts.
  EXPECT_EQ(table->getVarAddressesInScope(devVR, devNR, device), 0u);
  EXPECT_EQ(device.front().scopeClass, 3u);
  EXPECT_EQ(device.front().nr, devNR);
}
