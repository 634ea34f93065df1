/*
 * Checks how an instance derived from a symbol table builds its values, numbers its sub-instances,
 * and reports changes to its hooks and its container. The InstTest fixture wires a BfTable into a
 * type container and that into an instance container, whose init() creates the main instance the
 * tests work on. HookInst and TestInstCont replace the production hooks with recorders, so a test
 * clears the record, makes one change and compares what was written. The InstArrays tests build
 * their own tables, because arrays and a self-containing structure must be in the type before
 * init() reads it.
 */
#include "bo/bf/bf_boot_fkt_inst.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <sstream>
#include <string>

#include "bf_test_support.h"
#include "bo/bf/bf_boot_fkt_inst_cont.h"
#include "base/st/stsymtab/st_constcomposite.h"
#include "bo/bf/bf_const_val.h"
#include "platform/safearray.h"
#include "test_support/variants.h"

using bftest::BfTable;
using bftest::TestTypCont;

namespace {

using test_support::i4;
using test_support::variantArray;

// An instance whose hooks the test sets; it records the busy bit each hook saw.
class HookInst : public CBfBootFktInst {
 public:
  using CBfBootFktInst::CBfBootFktInst;
  void onConstruct() override { record("construct"); }
  // The call is recorded before modifyHook runs, so whatever the hook triggers on this instance is
  // appended after "modify+ ".
  void onModify(StConstantVal* /*changed*/) override {
    record("modify");
    if (modifyHook) modifyHook(*this);
  }
  void onCreateInstance(StSymbEntryID* /*sid*/) override { record("create"); }
  void onCfgChanged() override { record("cfg"); }
  void onChangeUnit(LONG physGr, LONG unit) override {
    record("unit");
    calls += std::to_string(physGr) + "/" + std::to_string(unit) + " ";
  }

  // Empty by default, in which case onModify only records. A test that sets it usually captures
  // locals by reference, so no change may be made through the instance once those locals are gone.
  std::function<void(HookInst&)> modifyHook;
  // One running text of hook names, each followed by "+ " if the busy bit was set at that moment
  // or "- " if not. onChangeUnit adds its arguments, so callOnNotify(3, 17) leaves "unit+ 3/17 ".
  std::string calls;

 private:
  // The flag is read while the hook is running. That is the only moment the busy bit can be seen,
  // since the tests find getFlags() back at 0 afterwards.
  void record(const char* name) {
    calls += name;
    calls += (getFlags() & kBusyBit) != 0 ? "+ " : "- ";
  }
};

// Container that creates HookInst objects for main and sub-instances alike, and collects the
// symbol IDs of changed values in order of arrival. The static_casts to HookInst in the tests rely
// on this factory.
class TestInstCont : public CBfBootFktInstCont {
 public:
  using CBfBootFktInstCont::CBfBootFktInstCont;
  void onVarChanged(const StASMBfOperand& op) override { changed.push_back(op.getEntryID()); }
  std::vector<StSymbEntryID> changed;

 protected:
  // The type is looked up from the symbol ID in the instance ID. A symbol without a type gives
  // nullptr instead of an instance.
  std::unique_ptr<CBfBootFktInst> createBfInst(const CBfInstID& id) override {
    CBfBootFktTyp* type = types()->bfTypeOf(id.getSID());
    if (type == nullptr) return nullptr;
    return std::make_unique<HookInst>(id, type, this, symbTable(), &constants());
  }
};

class InstTest : public ::testing::Test {
 protected:
  // The order matters: the types need their symbols before init() builds values from them, and the
  // hooks must be on before init(), or the "construct+ " record of the main instance would be
  // missing.
  void SetUp() override {
    table.fillWithSymbols(types);
    cont.setHooks(true);
    ASSERT_TRUE(cont.init());
    main = static_cast<HookInst*>(cont.getMainInst());
  }

  // Reads an actual value by name, dotted names included. It returns lVal without looking at vt,
  // so it suits only values delivered as 32-bit integers. A failed read is reported under the name
  // but does not stop the test.
  LONG act(CBfBootFktInst& inst, const char* name) {
    VARIANT v;
    VariantInit(&v);
    EXPECT_TRUE(inst.getActVal(name, v)) << name;
    return v.lVal;
  }

  // Declaration order is part of the setup: types points into table, and cont points to both.
  // Members are destroyed in reverse, so the container goes before what it refers to.
  BfTable table;
  TestTypCont types{&table.holder};
  TestInstCont cont{&table.holder, &types};
  // Borrowed from cont, which owns the instance. It dangles once the main instance is deleted.
  HookInst* main = nullptr;
};

}  // namespace

TEST_F(InstTest, InitBuildsValuesInPreOrder) {
  EXPECT_EQ(main->getBfInstID(), CBfInstID(table.bfMain, 0));
  EXPECT_STREQ(main->getName().chars(), "@BfMain");
  EXPECT_EQ(main->calls, "construct+ ");
  EXPECT_EQ(main->getFlags(), 0u);

  // x (initial value 7), y, plain and its member p.
  ASSERT_EQ(main->values().size(), 4u);
  // Addresses count nodes in pre-order, with the instance's own structure at 0: x is 1, y 2, plain
  // 3, and its member p 4.
  struct Case {
    const char* name;
    StSymbEntryID sid;
    LONG address;
  };
  for (const Case& c : std::array{Case{"x", table.x, 1}, Case{"y", table.y, 2}, Case{"plain", table.plain, 3},
                                  Case{"p", table.p, 4}}) {
    SCOPED_TRACE(c.name);
    const StConstantVal* value = main->getVal(c.sid, BF_VAL_ACT);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->getAddress(), c.address);
    // Actual value, minimum and maximum are separate objects under the same symbol, so changing
    // one must not touch the others.
    EXPECT_NE(main->getVal(c.sid, BF_VAL_MIN), value);
    EXPECT_NE(main->getVal(c.sid, BF_VAL_MAX), nullptr);
  }
  EXPECT_EQ(act(*main, "x"), 7);
  EXPECT_EQ(act(*main, "y"), 0);
  EXPECT_EQ(act(*main, "plain.p"), 0);
  // y has been given no maximum, so its limit is the largest signed 32-bit number.
  LONG maxY = 0;
  ASSERT_TRUE(main->getVal(table.y, BF_VAL_MAX)->getIntValue(maxY));
  EXPECT_EQ(maxY, 2147483647);

  // One member per symbol, then one (null) per sub-function.
  const CBfStructConstantVal* structure = main->getActStruct();
  ASSERT_NE(structure, nullptr);
  EXPECT_EQ(structure->getAddress(), 0);
  // x, y and plain take members 0 to 2, sub and arr members 3 and 4. p is not counted here because
  // it sits below plain, although it has its own entry in values().
  ASSERT_EQ(structure->memberCount(), 5u);
  EXPECT_EQ(structure->member(0), main->getVal(table.x, BF_VAL_ACT));
  EXPECT_EQ(structure->member(2), main->getVal(table.plain, BF_VAL_ACT));
  EXPECT_EQ(structure->member(3), nullptr);
  EXPECT_EQ(structure->member(4), nullptr);
}

TEST_F(InstTest, SettingAnActualValueNotifiesAndRunsTheHook) {
  main->calls.clear();
  ASSERT_TRUE(main->setActVal("y", i4(12).v));
  EXPECT_EQ(act(*main, "y"), 12);
  EXPECT_EQ(cont.changed, std::vector<StSymbEntryID>{table.y});
  EXPECT_EQ(main->calls, "modify+ ");
  EXPECT_EQ(cont.getCfgVarDataVersion().minor, 0);  // the by-name setters change no version
  EXPECT_EQ(cont.getChangeFlags(), 0u);

  ASSERT_TRUE(main->setActVal("plain.p", i4(-3).v));
  EXPECT_EQ(act(*main, "plain.p"), -3);
  // The container is told the symbol of the member that changed, p, and not that of the enclosing
  // variable plain.
  EXPECT_EQ(cont.changed.back(), table.p);
}

TEST_F(InstTest, SettingTheSameValueDoesNothing) {
  main->calls.clear();
  // x already holds 7 from its initial value. The setter still reports success, but neither the
  // container nor the hook hears of it, so a hook that writes back an equal value starts no
  // further round.
  ASSERT_TRUE(main->setActVal("x", i4(7).v));
  EXPECT_TRUE(cont.changed.empty());
  EXPECT_EQ(main->calls, "");
}

TEST_F(InstTest, LimitsOnlyMarkTheChangeFlags) {
  main->calls.clear();
  ASSERT_TRUE(main->setMinVal("y", i4(-5).v));
  ASSERT_TRUE(main->setMaxVal("y", i4(50).v));
  // Compared for equality, so setting both limits must leave this one flag and no other.
  EXPECT_EQ(cont.getChangeFlags(), BF_CHANGED_LIMITS);
  EXPECT_TRUE(cont.changed.empty());
  EXPECT_EQ(main->calls, "");
  VARIANT v;
  VariantInit(&v);
  ASSERT_TRUE(main->getMinVal("y", v));
  EXPECT_EQ(v.lVal, -5);
}

TEST_F(InstTest, ByNameFailures) {
  VARIANT v;
  VariantInit(&v);
  struct Case {
    const char* name;
    LONG code;
  };
  // Four ways to miss: an unknown name, a sub-function with no instance yet, a member of that
  // absent instance, and a member that plain does not have. Reading and writing must give the same
  // code.
  for (const Case& c : std::array{Case{"nope", BF_SYMBOL_NOT_FOUND}, Case{"sub", BF_SYMBOL_NOT_FOUND},
                                  Case{"sub.v", BF_SYMBOL_NOT_FOUND}, Case{"plain.q", BF_SYMBOL_NOT_FOUND}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(main->getVal(c.name, v, BF_VAL_ACT), c.code);
    EXPECT_EQ(main->setVal(c.name, i4(1).v, BF_VAL_ACT), c.code);
  }
  VARIANT text;
  VariantInit(&text);
  text.vt = VT_BSTR;
  text.bstrVal = SysAllocString(u"abc");
  // The name resolves but "abc" does not convert to y's integer, hence BF_FAILED and not the
  // not-found code.
  EXPECT_EQ(main->setVal("y", text, BF_VAL_ACT), BF_FAILED);
  VariantClear(&text);
  EXPECT_EQ(main->setVal("y", i4(0).v, 7), BF_SYMBOL_NOT_FOUND);  // no such kind
  // A structured variable travels as a vector of its members; a scalar does not fit it.
  ASSERT_EQ(main->getVal("plain", v, BF_VAL_ACT), BF_OK);
  EXPECT_EQ(v.vt, VT_ARRAY | VT_VARIANT);
  // The variant owns the array it received, so it has to be cleared here.
  VariantClear(&v);
  EXPECT_EQ(main->setVal("plain", i4(1).v, BF_VAL_ACT), BF_FAILED);
}

// The index of a sub-function follows every change of what precedes it: a symbol added to
// the type, a sub-function added, a symbol's type changed in the table, a new name index.
TEST_F(InstTest, SubFunctionIndexFollowsChangesOfTheType) {
  table.t.buildNameIndex();
  ASSERT_EQ(main->getSubInstIndex(table.sub), 5);
  ASSERT_EQ(main->getSubInstIndex(table.arr), 7);  // after sub, 2 nodes
  CBfBootFktTyp* type = main->getType();
  // z exists only in the table so far. The indexes move when the first case adds it to the type,
  // not when it is made.
  const StSymbEntryID z = table.make("z", ST_KIND_TASKVAR, table.g, table.mainNR, 6);
  struct Case {
    const char* name;
    std::function<void()> change;
    LONG sub;
    LONG arr;
  };
  // The cases build on one another and must keep this order. Adding z puts one more node in front,
  // so 5 and 7 become 6 and 8. Adding y as a sub-function puts another one-node entry before sub,
  // giving 7 and 9. The last two change no node count, so the result must stay the same after a
  // recount.
  const std::array<Case, 4> cases{{
      {"symbol added", [&] { ASSERT_TRUE(type->addSymbol(z, BF_ACCESS_A)); }, 6, 8},
      {"sub-function added before them", [&] { ASSERT_TRUE(type->addSubFkt(table.y, CFktAttrib(true, true))); }, 7,
       9},
      {"symbol's type set", [&] { ASSERT_EQ(table.t.setEntryType(table.x, StTypeID{ST_DINT}), 0); }, 7, 9},
      {"new name index", [&] { table.t.buildNameIndex(); }, 7, 9},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    EXPECT_EQ(main->getSubInstIndex(table.sub), c.sub);
    EXPECT_EQ(main->getSubInstIndex(table.arr), c.arr);
  }
}

// The offsets of a type's sub-functions are counted once for all its instances while the
// table's name index stands, and again after anything they depend on changed.
TEST_F(InstTest, SubFunctionOffsetsAreCountedOncePerType) {
  table.t.buildNameIndex();
  const CBfBootFktTyp* type = main->getType();
  const size_t before = type->subFktOffsetCounts();
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(main->getSubInstIndex(table.sub), 5);
    EXPECT_EQ(main->getSubInstIndex(table.arr), 7);
  }
  // Six queries cost a single count. The counter is compared with its earlier value because setup
  // may already have counted.
  EXPECT_EQ(type->subFktOffsetCounts(), before + 1);
  ASSERT_EQ(main->createInstance("sub"), BF_OK);
  EXPECT_EQ(type->subFktOffsetCounts(), before + 1);
  // The new type leaves y at one node and the index at 5, so only the counter can show that the
  // kept offsets were dropped.
  ASSERT_EQ(table.t.setEntryType(table.y, StTypeID{ST_DINT}), 0);
  EXPECT_EQ(main->getSubInstIndex(table.sub), 5);
  EXPECT_EQ(type->subFktOffsetCounts(), before + 2);
}

// A name's walk is resolved once for all instances of the type while the table's name index
// stands; a sub-instance met on the way is still looked up in each instance.
TEST_F(InstTest, NameWalksAreResolvedOncePerType) {
  table.t.buildNameIndex();
  ASSERT_EQ(main->createInstance("sub"), BF_OK);
  const CBfBootFktTyp* type = main->getType();
  const size_t before = type->nameWalkCounts();
  VARIANT v;
  VariantInit(&v);
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(main->setVal("x", i4(10 + k).v, BF_VAL_ACT), BF_OK);
    EXPECT_EQ(act(*main, "x"), 10 + k);
    EXPECT_EQ(main->getVal("sub.v", v, BF_VAL_ACT), BF_OK);
    EXPECT_EQ(act(*main, "plain.p"), 0);
    EXPECT_EQ(main->getVal("nope", v, BF_VAL_ACT), BF_SYMBOL_NOT_FOUND);
  }
  // Each round makes five accesses but uses four distinct names: x, sub.v, plain.p and nope.
  // Fifteen accesses therefore cost four walks, and the failed name is kept like the others.
  EXPECT_EQ(type->nameWalkCounts(), before + 4);
  // Without the sub-instance the same walk ends before its member.
  ASSERT_EQ(main->removeInstance("sub"), BF_OK);
  EXPECT_EQ(main->getVal("sub.v", v, BF_VAL_ACT), BF_SYMBOL_NOT_FOUND);
}

// A kept walk is resolved again after every change of the table that may change what a name
// resolves to: a new name index (here with a new symbol of a name that was unknown) or a
// symbol's type set.
TEST_F(InstTest, NameWalksFollowChangesOfTheTable) {
  table.t.buildNameIndex();
  const CBfBootFktTyp* type = main->getType();
  StSymbEntryID sid;
  String rest;
  // This first lookup makes the type keep a negative result for "w". The later cases would keep
  // failing if that result outlived the new name index.
  ASSERT_EQ(cont.getLastInst("w", main, sid, rest), nullptr);
  ASSERT_FALSE(sid.isValid());
  // w is never added to the type with addSymbol. getLastInst finds it through the table's name
  // range alone.
  const StSymbEntryID w = table.make("w", ST_KIND_TASKVAR, table.g, table.mainNR, 6);
  struct Case {
    const char* name;
    std::function<void()> change;
  };
  const std::array<Case, 2> cases{{
      {"new name index", [&] { table.t.buildNameIndex(); }},
      {"symbol's type set", [&] { ASSERT_EQ(table.t.setEntryType(table.y, StTypeID{ST_DINT}), 0); }},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    const size_t before = type->nameWalkCounts();
    for (int k = 0; k < 2; ++k) {
      // The result is the instance that holds the last part of the name, with that part left in
      // rest. For an undotted name this is the starting instance itself.
      EXPECT_EQ(cont.getLastInst("w", main, sid, rest), main);
      EXPECT_EQ(sid, w);
      EXPECT_STREQ(rest.chars(), "w");
    }
    EXPECT_EQ(type->nameWalkCounts(), before + 1);
  }
}

TEST_F(InstTest, SubInstancesFollowTheirFlags) {
  const LONG subIndex = main->getSubInstIndex(table.sub);
  EXPECT_EQ(subIndex, 0 + 4 + 1);  // x, y, plain (2 addresses), then the first sub-function
  EXPECT_EQ(main->getSubInstIndex(table.arr), 0 + 4 + 2 + 1);
  // x is a value and not a sub-function, so it gets the largest LONG, which cannot be mistaken for
  // a real index.
  EXPECT_EQ(main->getSubInstIndex(table.x), 0x7FFFFFFF);

  EXPECT_EQ(main->createInstance("arr"), BF_ACCESS_DENIED);  // flag R only: hooks may
  EXPECT_EQ(main->createInstance("x"), BF_NOT_FOUND);
  main->calls.clear();
  ASSERT_EQ(main->createInstance("sub"), BF_OK);
  // The create hook runs on the parent. The new instance's own construct record goes into its own
  // calls text.
  EXPECT_EQ(main->calls, "create+ ");
  EXPECT_EQ(main->createInstance("sub"), BF_ALREADY_EXISTS);
  EXPECT_EQ(cont.getChangeFlags(), BF_CHANGED_STRUCTURE);

  StSymbEntryID sid = table.sub;
  CBfBootFktInst* sub = main->getSubInst(&sid);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->getBfInstID(), CBfInstID(table.sub, subIndex));
  // The sub-instance's index is also the address of its structure, so its first member v follows
  // at 5 + 1 = 6.
  EXPECT_EQ(sub->getVal(table.v, BF_VAL_ACT)->getAddress(), subIndex + 1);
  // Creating the instance fills the slot that was null after init: member 3, the first one behind
  // x, y and plain. The parent then refers to the sub-instance's own structure and not to a second
  // one.
  EXPECT_EQ(main->getActStruct()->member(3), sub->getActStruct());
  EXPECT_EQ(main->getVal(table.sub, BF_VAL_MAX), sub->getMaxStruct());
  ASSERT_TRUE(main->setActVal("sub.v", i4(5).v));
  EXPECT_EQ(act(*main, "sub.v"), 5);
}

// A value set by its dotted name from the parent is a change of the sub-structure: its hook
// runs, the parent's does not.
TEST_F(InstTest, ASubStructuresValueSetFromTheParentRunsTheSubStructuresHook) {
  ASSERT_EQ(main->createInstance("sub"), BF_OK);
  StSymbEntryID sid = table.sub;
  auto* sub = static_cast<HookInst*>(main->getSubInst(&sid));
  ASSERT_NE(sub, nullptr);
  main->calls.clear();
  sub->calls.clear();
  ASSERT_TRUE(main->setActVal("sub.v", i4(5).v));
  EXPECT_EQ(sub->calls, "modify+ ");
  EXPECT_EQ(main->calls, "");
}

TEST_F(InstTest, HasInstanceTellsWhetherASubStructureExists) {
  EXPECT_FALSE(main->hasInstance("sub"));
  ASSERT_EQ(main->createInstance("sub"), BF_OK);
  EXPECT_TRUE(main->hasInstance("sub"));
  EXPECT_TRUE(main->hasInstance("SUB")) << "names are matched without regard to case";
  EXPECT_FALSE(main->hasInstance("x")) << "a value";
  EXPECT_FALSE(main->hasInstance("sub.v")) << "a value of the sub-structure";
  EXPECT_FALSE(main->hasInstance("nothing"));
  ASSERT_EQ(main->removeInstance("sub"), BF_OK);
  EXPECT_FALSE(main->hasInstance("sub"));
}

TEST_F(InstTest, HooksMayCreateWhatFlagRAllows) {
  LONG arrResult = -1;
  LONG subResult = -1;
  // The mirror image of the outside rule: within a hook arr, with flag R, may be created, while
  // sub, which can be created from outside, is refused.
  main->modifyHook = [&](HookInst& self) {
    arrResult = self.createInstance("arr");
    subResult = self.createInstance("sub");
  };
  ASSERT_TRUE(main->setActVal("y", i4(1).v));
  EXPECT_EQ(arrResult, BF_OK);
  EXPECT_EQ(subResult, BF_ACCESS_DENIED);
  EXPECT_EQ(main->getFlags(), 0u);  // the busy bit is put back
}

TEST_F(InstTest, BroadcastHooksRunWithTheBusyBit) {
  main->calls.clear();
  main->callOnCfgChanged();
  main->callOnNotify(3, 17);
  EXPECT_EQ(main->calls, "cfg+ unit+ 3/17 ");
  EXPECT_EQ(main->getFlags(), 0u);
}

TEST_F(InstTest, WithoutHooksNothingRuns) {
  // Switching hooks off after init() affects instances that already exist, so the flag cannot be
  // something fixed at construction.
  cont.setHooks(false);
  main->calls.clear();
  main->callOnCfgChanged();
  main->callOnNotify(1, 2);
  ASSERT_TRUE(main->setActVal("y", i4(4).v));
  ASSERT_EQ(main->createInstance("sub"), BF_OK);
  EXPECT_EQ(main->calls, "");
  EXPECT_EQ(cont.changed.size(), 1u);  // the container hears of the change all the same
}

TEST_F(InstTest, RecreatedSubInstanceHasTheSameIdAndFreshValues) {
  ASSERT_EQ(main->createInstance("sub"), BF_OK);
  ASSERT_TRUE(main->setActVal("sub.v", i4(9).v));
  StSymbEntryID sid = table.sub;
  const CBfInstID id = main->getSubInst(&sid)->getBfInstID();
  // Taken while sub exists, so that the count after recreation can show that removal left no
  // values behind.
  const size_t values = cont.constants().size();

  ASSERT_EQ(main->removeInstance("sub"), BF_OK);
  EXPECT_EQ(main->getSubInst(&sid), nullptr);
  EXPECT_EQ(main->getActStruct()->member(3), nullptr);
  EXPECT_EQ(main->removeInstance("sub"), BF_NOT_FOUND);
  EXPECT_EQ(main->removeInstance("x"), BF_NOT_FOUND);
  EXPECT_LT(cont.constants().size(), values);

  ASSERT_EQ(main->createInstance("sub"), BF_OK);
  // The index comes from the layout of the type and not from the order of creation, so the ID is
  // the same again. The values are not carried over: v is back at 0 instead of 9.
  EXPECT_EQ(main->getSubInst(&sid)->getBfInstID(), id);
  EXPECT_EQ(act(*main, "sub.v"), 0);
  EXPECT_EQ(cont.constants().size(), values);
}

TEST_F(InstTest, DeletingTheMainInstanceFreesEveryValue) {
  ASSERT_EQ(main->createInstance("sub"), BF_OK);
  EXPECT_EQ(cont.instanceCount(), 2u);
  // Deleting the main instance takes its sub-instance along. main must not be used after this
  // line.
  ASSERT_EQ(cont.delFkt(main->getBfInstID()), BF_OK);
  EXPECT_EQ(cont.instanceCount(), 0u);
  EXPECT_EQ(cont.constants().size(), 0u);
}

TEST_F(InstTest, SetValueTakesArrayElementsInEntryOrder) {
  OwnedVariant in = variantArray({i4(10), i4(20), i4(30)}, 1);
  ASSERT_NE(in.v.parray, nullptr);
  ASSERT_EQ(main->setValue(in.v), BF_OK);
  EXPECT_EQ(act(*main, "x"), 10);
  EXPECT_EQ(act(*main, "y"), 20);
  EXPECT_EQ(act(*main, "plain.p"), 30);  // the structure value of plain is skipped
  // Three elements make three steps of 0x100. Setting the same values by name would leave the
  // version alone.
  EXPECT_EQ(cont.getCfgVarDataVersion().minor, 0x300);  // one step (high minor byte) per element
}

TEST_F(InstTest, SetValueFailures) {
  // A single value is refused even though its type would fit x. setValue accepts arrays only.
  EXPECT_EQ(main->setValue(i4(1).v), BF_BAD_PARAMETER);

  SAFEARRAY* array = SafeArrayCreateVector(VT_I4, 0, 2);
  LONG index = 0;
  LONG first = 5;
  LONG tooBig = 0;
  ASSERT_EQ(SafeArrayPutElement(array, &index, &first), S_OK);
  index = 1;
  ASSERT_EQ(SafeArrayPutElement(array, &index, &tooBig), S_OK);
  VARIANT in;
  VariantInit(&in);
  in.vt = VT_ARRAY | VT_I4;
  in.parray = array;
  // Two elements for three targets: x takes 5, y takes 0, and plain.p is left as it was. An array
  // shorter than the list of values is not an error.
  ASSERT_EQ(main->setValue(in), BF_OK);  // typed arrays work as well
  EXPECT_EQ(act(*main, "x"), 5);
  VariantClear(&in);

  SAFEARRAY* texts = SafeArrayCreateVector(VT_VARIANT, 0, 1);
  index = 0;
  VARIANT text;
  VariantInit(&text);
  text.vt = VT_BSTR;
  text.bstrVal = SysAllocString(u"x");
  ASSERT_EQ(SafeArrayPutElement(texts, &index, &text), S_OK);
  // SafeArrayPutElement stored a copy of the variant and its string, so the local one has to be
  // freed separately from the array.
  VariantClear(&text);
  in.vt = VT_ARRAY | VT_VARIANT;
  in.parray = texts;
  // The text "x" cannot become the integer the first value needs. Here the failure is reported as
  // a bad parameter, unlike the by-name setter, which answers BF_FAILED.
  EXPECT_EQ(main->setValue(in), BF_BAD_PARAMETER);
  VariantClear(&in);
}

TEST_F(InstTest, DumpNamesInstanceAndEntries) {
  ASSERT_EQ(main->createInstance("sub"), BF_OK);
  std::ostringstream os;
  main->dump(os);
  const std::string text = os.str();
  EXPECT_NE(text.find("Name(@BfMain) TYPE(" + std::to_string(table.mainType.value()) + ")"), std::string::npos);
  // The type has two sub-functions, but only the created one is listed, with its index 5.
  EXPECT_NE(text.find("1 SubFkt:  ID(" + std::to_string(table.sub.value()) + ", 5)"), std::string::npos);
  EXPECT_NE(text.find("4 Symbole: {SID("), std::string::npos);
}

// Arrays: "vals" of three DINT with initial values, "recs" of two PlainStruct records.
TEST(InstArrays, ElementEntriesFollowTheWholeArray) {
  BfTable table;
  StSymbEntryID vals = table.make("vals", ST_KIND_TASKVAR, table.g, table.mainNR, 6);
  // Bounds 0 to 2 give three elements. With the node for the whole array that makes the 4 nodes
  // expected below.
  table.t.findEntry(vals)->setTypeID(table.t.types().addArrayType(StTypeID{ST_DINT}, 0, 2));
  auto init = std::make_unique<StStructConstantVal>();
  for (LONG v : {4, 5, 6}) init->appendElement(std::make_unique<StStdConstantVal>(v, false, false));
  StConstantValPtr initValue = std::move(init);
  table.t.findEntry(vals)->setInitCID(table.t.constants().insert(initValue));
  StSymbEntryID recArr = table.make("RecArr", ST_KIND_USERTYPE, table.g, table.g, 0, table.plainStruct);
  table.t.findEntry(recArr)->setTypeID(table.t.types().addArrayType(StTypeID{ST_DINT}, 1, 2));
  StSymbEntryID recs = table.make("recs", ST_KIND_TASKVAR, table.g, table.mainNR, 7, recArr);

  TestTypCont types(&table.holder);
  table.fillWithSymbols(types);
  // Both arrays join the type before init(), behind x, y, plain and p. Their addresses therefore
  // start at 5, the place sub would have without them.
  types.getBfTyp(table.mainType)->addSymbol(vals, BF_ACCESS_A);
  types.getBfTyp(table.mainType)->addSymbol(recs, BF_ACCESS_A);
  TestInstCont cont(&table.holder, &types);
  ASSERT_TRUE(cont.init());
  CBfBootFktInst& main = *cont.getMainInst();

  EXPECT_EQ(table.t.countEntryNodes(vals), 4);
  // One node for the array and two per record, the record itself and its member p: 1 + 2 * 2 = 5.
  EXPECT_EQ(table.t.countEntryNodes(recs), 5);
  EXPECT_EQ(main.getInitValList(vals).size(), 3u);
  EXPECT_TRUE(main.getInitValList(table.y).empty());

  const auto [valsFirst, valsEnd] = main.values().equal_range(vals);
  std::vector<LONG> addresses;
  std::vector<LONG> numbers;
  for (auto it = valsFirst; it != valsEnd; ++it) {
    const StConstantVal* v = cont.constants().findConstVal(it->second.act);
    addresses.push_back(v->getAddress());
    // The whole array has no integer of its own, so getIntValue leaves n untouched and -1 marks
    // that entry in the comparison.
    LONG n = -1;
    v->getIntValue(n);
    numbers.push_back(n);
  }
  EXPECT_EQ(addresses, (std::vector<LONG>{5, 6, 7, 8}));
  EXPECT_EQ(numbers, (std::vector<LONG>{-1, 4, 5, 6}));  // the whole array first
  EXPECT_EQ(main.getVal(vals, BF_VAL_ACT)->getElementCount(), 3);

  const auto [recsFirst, recsEnd] = main.values().equal_range(recs);
  addresses.clear();
  for (auto it = recsFirst; it != recsEnd; ++it) {
    addresses.push_back(cont.constants().findConstVal(it->second.act)->getAddress());
  }
  // The array is at 9 and the records at 10 and 12. The gaps, 11 and 13, belong to each record's
  // p, which is filed under its own symbol.
  EXPECT_EQ(addresses, (std::vector<LONG>{9, 10, 12}));
  EXPECT_EQ(main.values().count(table.plainStruct), 0u);  // moved under the array
  EXPECT_EQ(main.values().count(table.p), 3u);           // plain.p and one per record
  LONG maxOfVals = 0;
  ASSERT_TRUE(main.getVal(vals, BF_VAL_MAX)->getElement(1)->getIntValue(maxOfVals));
  EXPECT_EQ(maxOfVals, 2147483647);
}

// A damaged table whose structure contains itself: init ends instead of recursing forever.
TEST(InstArrays, SelfNestedStructureEndsInit) {
  BfTable table;
  // Loop's member range holds two members whose type is Loop again, so following the types would
  // never reach an end.
  const StRangeID loopNR = table.t.addNameRange(table.g);
  StSymbEntryID loop = table.make("Loop", ST_KIND_USERTYPE, table.g, table.g, ST_ADDRESS_UNASSIGNED);
  table.t.findEntry(loop)->setMembNRange(loopNR);
  table.make("self", ST_KIND_TASKVAR, table.g, loopNR, 0, loop);
  table.make("again", ST_KIND_TASKVAR, table.g, loopNR, 1, loop);
  StSymbEntryID looped = table.make("looped", ST_KIND_TASKVAR, table.g, table.mainNR, 8, loop);

  TestTypCont types(&table.holder);
  table.fillWithSymbols(types);
  types.getBfTyp(table.mainType)->addSymbol(looped, BF_ACCESS_A);
  TestInstCont cont(&table.holder, &types);
  ASSERT_TRUE(cont.init());
  EXPECT_NE(cont.getMainInst()->getVal(looped, BF_VAL_ACT), nullptr);
  // A recurrence gets its address but is not entered: 1 for looped, 1 for self and 1 for again.
  EXPECT_EQ(table.t.countEntryNodes(looped), 3);  // Loop, and one address for each recurrence
}
