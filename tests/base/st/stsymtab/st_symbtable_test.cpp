/*
 * Exercises a symbol table in memory: lookups by name, kind and scope, changes to entries, flags
 * and contexts, export marking, POU exchange and initial constants. Most cases share a fixture
 * with nested validity and name ranges, where a helper creates an entry and then registers it in
 * its ranges, two separate calls on the table. Entries of one name form a linked chain whose head
 * is found through the string table. Many checks make sure that chain, string table and range
 * spans still agree after an entry is added, renamed, removed or saved.
 */
#include "base/st/stsymtab/st_symbtable.h"

#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <string>

#include "base/st/stsymtab/st_constcomposite.h"
#include "base/st/stsymtab/st_entry_kinds.h"
#include "base/st/stsymtab/st_stdconst.h"

namespace {

// A table with two nested validity ranges and two nested name ranges below the global ones:
//   VR 0 <- VR 1 <- VR 2, and VR 3 a sibling of VR 1; NR 0 <- NR 1 <- NR 2.
class ScopedTable : public ::testing::Test {
 protected:
  // A range is created with its parent's ID, so parents come before their children. The gtest
  // library builds a new fixture for each test, so the table starts without entries every time.
  void SetUp() override {
    vr1 = t.addValidityRange(StRangeID::zero);
    vr2 = t.addValidityRange(vr1);
    vr3 = t.addValidityRange(StRangeID::zero);
    nr1 = t.addNameRange(StRangeID::zero);
    nr2 = t.addNameRange(nr1);
  }

  // A refused creation gives back an invalid ID and skips the registration, so tests can use this
  // helper to provoke duplicates too.
  StSymbEntryID make(const char* name, StRangeID vr, StRangeID nr, LONG kind = ST_KIND_GLOBVAR) {
    String text(name);
    StSyBaseSymbEntry* e = nullptr;
    StSymbEntryID id = t.createEntry(&text, vr, nr, kind, e);
    if (id.isValid()) t.registerEntryInRanges(id);
    return id;
  }

  StSymbTable t;
  StRangeID vr1, vr2, vr3, nr1, nr2;
  const StRangeID g = StRangeID::zero;
};

}  // namespace

TEST_F(ScopedTable, GlobalEntriesAreVisibleEverywhereSiblingsAreNot) {
  const StSymbEntryID global = make("x", g, g);
  const StSymbEntryID inSibling = make("y", vr3, g);
  EXPECT_EQ(t.findVisibleEntryID("x", vr2, nr2), global);
  EXPECT_TRUE(t.isVisibleFrom(t.findEntry(global), vr2, nr2));
  // The way outwards from vr2 leads over vr1 to the global range and does not touch vr3, where y
  // is declared.
  EXPECT_FALSE(t.findVisibleEntryID("y", vr2, nr2).isValid());
  EXPECT_EQ(t.findVisibleEntryID("y", vr3, nr2), inSibling);
  // Name ranges scope independently of validity ranges.
  const StSymbEntryID named = make("z", g, nr2);
  // From nr1 the search goes outwards to the global name range, not inwards to nr2.
  EXPECT_FALSE(t.findVisibleEntryID("z", vr2, nr1).isValid());
  EXPECT_EQ(t.findVisibleEntryID("z", vr2, nr2), named);
}

TEST_F(ScopedTable, InnerDeclarationsHideOuterOnes) {
  const StSymbEntryID outer = make("x", g, g);
  const StSymbEntryID inner = make("x", vr1, nr1);
  EXPECT_EQ(t.findVisibleEntryID("x", vr2, nr2), inner);
  EXPECT_EQ(t.findVisibleEntryID("x", vr1, nr1), inner);
  EXPECT_EQ(t.findVisibleEntryID("x", vr3, g), outer);
  // getEntryIDByName looks in exactly the given pair of ranges. Nothing is declared in vr2 and
  // nr2, so it finds nothing there, while findVisibleEntryID answers inner from the same place
  // because it also searches the outer ranges.
  EXPECT_EQ(t.getEntryIDByName("x", g, g), outer);
  EXPECT_EQ(t.getEntryIDByName("x", vr1, nr1), inner);
  EXPECT_FALSE(t.getEntryIDByName("x", vr2, nr2).isValid());
  // The result is the position of the argument that wins as seen from the given ranges, so
  // swapping the arguments turns 1 into 2. It is 0 in the last call, where both arguments are the
  // same entry and vr3 does not see it.
  EXPECT_EQ(t.compareVisibility(t.findEntry(inner), t.findEntry(outer), vr2, nr2), 1);
  EXPECT_EQ(t.compareVisibility(t.findEntry(outer), t.findEntry(inner), vr2, nr2), 2);
  EXPECT_EQ(t.compareVisibility(t.findEntry(inner), t.findEntry(inner), vr3, g), 0);
  // An inner declaration of another kind hides the outer one of the kind asked.
  make("f", g, g, ST_KIND_FUNCTION);
  make("f", vr1, nr1, ST_KIND_GLOBVAR);
  EXPECT_FALSE(t.findVisibleEntryID("f", vr2, nr2, ST_KIND_FUNCTION).isValid());
  EXPECT_TRUE(t.findVisibleEntryID("f", vr3, g, ST_KIND_FUNCTION).isValid());
}

TEST_F(ScopedTable, TOTypesOnlyAnswerWhenAskedFor) {
  const StSymbEntryID toType = make("Axis", g, g, ST_KIND_TOTYPE);
  // When no kind is given, both lookups pass over TO types, so the name looks undeclared until
  // ST_KIND_TOTYPE is asked for.
  EXPECT_FALSE(t.getEntryIDByName("Axis", g, g).isValid());
  EXPECT_FALSE(t.findVisibleEntryID("Axis", vr1, nr1).isValid());
  EXPECT_EQ(t.findVisibleEntryID("Axis", vr1, nr1, ST_KIND_TOTYPE), toType);
  // A variable of the same name does not hide the TO type from a TO-type lookup.
  const StSymbEntryID var = make("Axis", vr1, nr1);
  EXPECT_EQ(t.findVisibleEntryID("Axis", vr2, nr2, ST_KIND_TOTYPE), toType);
  EXPECT_EQ(t.findVisibleEntryID("Axis", vr2, nr2), var);
}

TEST_F(ScopedTable, DuplicatesInOneScopeAreRefused) {
  ASSERT_TRUE(make("x", vr1, nr1).isValid());
  EXPECT_FALSE(make("x", vr1, nr1).isValid());
  // Another kind asked for is no duplicate of a variable.
  EXPECT_TRUE(make("x", vr1, nr1, ST_KIND_FUNCTION).isValid());
  EXPECT_FALSE(make("x", vr1, nr1, ST_KIND_FUNCTION).isValid());
  // The inner range vr2 is a scope of its own, so the same name and kind may be declared there
  // again and hide the outer one.
  EXPECT_TRUE(make("x", vr2, nr1).isValid());
  // Kind 0 checks every kind but TO types.
  ASSERT_TRUE(make("T", g, g, ST_KIND_TOTYPE).isValid());
  String text("T");
  StSyBaseSymbEntry* e = nullptr;
  EXPECT_TRUE(t.createEntry(&text, g, g, ST_KIND_GLOBVAR, e).isValid());
  // Anonymous entries are never checked.
  EXPECT_TRUE(t.createEntry(nullptr, g, g, ST_KIND_USERTYPE, e).isValid());
  EXPECT_TRUE(t.createEntry(nullptr, g, g, ST_KIND_USERTYPE, e).isValid());
  // An entry created without a name still has a name text, the placeholder $$, which both unnamed
  // entries can carry without counting as duplicates.
  EXPECT_EQ(*e->getName(), "$$");
}

TEST_F(ScopedTable, TakeNameMovesTheText) {
  String text("moved");
  StSyBaseSymbEntry* e = nullptr;
  // The last argument hands the caller's String over to the table, which leaves it empty. Calls
  // without it leave the text in place, so other tests can use one String for several entries.
  t.createEntry(&text, g, g, ST_KIND_GLOBVAR, e, StSymbEntryID::invalid, true, true);
  EXPECT_TRUE(text.empty());
  EXPECT_EQ(*e->getName(), "moved");
}

TEST_F(ScopedTable, RangeQueriesUseTheSpans) {
  const StSymbEntryID a = make("a", vr1, nr1);
  // This entry is created between a and c but lies in vr2, so a query for vr1 has to leave it out
  // although it falls between them.
  make("b", vr2, nr1);
  const StSymbEntryID c = make("c", vr1, nr1);
  StSyBaseSymbEntry* e = nullptr;
  t.createEntry(nullptr, vr1, nr1, ST_KIND_USERTYPE, e);
  t.registerEntryInRanges(e->getId());
  StSymbEntryIDVect ids;
  // With true the query leaves out the unnamed entry and returns a and c. With false it returns
  // all three entries of the scope.
  t.getEntryIDsInRange(ids, vr1, nr1, true);
  EXPECT_EQ(ids, (StSymbEntryIDVect{a, c}));
  ids.clear();
  t.getEntryIDsInRange(ids, vr1, nr1, false);
  EXPECT_EQ(ids.size(), 3u);
  StSymbEntryID first, last;
  t.getSIDSpan(vr1, nr1, first, last);
  EXPECT_EQ(first, a);
  // The span covers unnamed entries as well, so it ends at the unnamed one and not at c.
  EXPECT_EQ(last, e->getId());
}

TEST_F(ScopedTable, RemoveAndRenameKeepChainsAndSpans) {
  const StSymbEntryID x1 = make("x", g, g);
  const StSymbEntryID x2 = make("x", vr1, nr1);
  const StSymbEntryID x3 = make("x", vr2, nr2);
  // Remove the middle of the chain x3 -> x2 -> x1.
  t.removeEntry(x2);
  EXPECT_TRUE(t.getNamesChanged());
  EXPECT_EQ(t.findVisibleEntryID("x", vr1, nr1), x1);
  // The chain is linked both ways, so taking out x2 has to mend the next link of x3 and the
  // previous link of x1.
  EXPECT_EQ(t.findEntry(x3)->getNextID(), x1);
  EXPECT_EQ(t.findEntry(x1)->getPrevID(), x3);
  // Remove the head: the name moves to the next entry.
  t.removeEntry(x3);
  StSymbEntryID head;
  // find fills head with the first entry of the name and returns the string record, or null once
  // no entry uses the name, as the check after the rename shows.
  t.strings().find("x", head);
  EXPECT_EQ(head, x1);
  EXPECT_FALSE(t.findEntry(x1)->getPrevID().isValid());
  // Rename the last one: the old name disappears.
  String y("y");
  EXPECT_TRUE(t.renameEntry(x1, &y));
  EXPECT_EQ(t.strings().find("x", head), nullptr);
  EXPECT_EQ(t.findVisibleEntryID("y", vr2, nr2), x1);
  EXPECT_EQ(*t.getEntryName(x1), "y");
  // Renaming into a name declared in the same scope is refused; to its own name is fine.
  const StSymbEntryID z = make("z", g, g);
  String zName("z");
  EXPECT_FALSE(t.renameEntry(x1, &zName));
  EXPECT_TRUE(t.renameEntry(z, &zName));
  // A rename needs a new name: null is refused and the entry keeps the one it has.
  EXPECT_FALSE(t.renameEntry(x1, nullptr));
  // Moved into an existing chain: it heads it and the other stays reachable.
  const StSymbEntryID w = make("w", vr1, nr1);
  String wName("w");
  EXPECT_TRUE(t.renameEntry(z, &wName));
  // After the rename z heads the chain, yet w is still the answer from vr2 and nr2. The scope
  // decides, not the place in the chain. From vr3 only z can be seen.
  EXPECT_EQ(t.findVisibleEntryID("w", vr2, nr2), w);
  EXPECT_EQ(t.findVisibleEntryID("w", vr3, g), z);
  EXPECT_EQ(t.getEntryName(w), t.getEntryName(z));  // one key String per name
  // Removing the others leaves the spans usable.
  StSymbEntryIDVect ids;
  t.getEntryIDsInRange(ids, vr1, nr1, false);
  // The first entry registered in vr1 and nr1 was x2, which is gone. The query must still work on
  // that span and return only w.
  EXPECT_EQ(ids, (StSymbEntryIDVect{w}));
}

TEST_F(ScopedTable, LookupsFollowEveryChangeOfANamesFirstEntry) {
  const StSymbEntryID outer = make("v", g, g);
  const StSymbEntryID inner = make("v", vr1, nr1);  // the newest heads the chain
  EXPECT_EQ(t.getEntryIDByName("v", vr1, nr1), inner);
  EXPECT_EQ(t.getEntryIDByName("v", g, g), outer);
  // A temporary of the name stays out of the chain.
  String v("v");
  StSyBaseSymbEntry* e = nullptr;
  ASSERT_TRUE(t.createEntry(&v, vr2, nr2, ST_KIND_TEMPVAR, e).isValid());
  EXPECT_EQ(t.findVisibleEntryID("v", vr2, nr2), inner);
  // A filtered save unlinks the unmarked head for the section only.
  t.setExportMarking(true);
  // Only outer is marked, and marking is switched off again before the save. The head of the
  // chain, inner, therefore stays unmarked and is left out of the filtered text.
  t.markEntry(outer, false);
  t.setExportMarking(false);
  t.setWriteOptions(StSymbTable::FILTER_ON, StSymbTable::VERSION_V41);
  std::stringstream text;
  text << t;
  EXPECT_EQ(t.getEntryIDByName("v", vr1, nr1), inner);
  EXPECT_EQ(t.findVisibleEntryID("v", vr2, nr2), inner);
  // Removing the head hands the name on to the next entry.
  t.removeEntry(inner);
  EXPECT_EQ(t.findVisibleEntryID("v", vr2, nr2), outer);
  EXPECT_FALSE(t.getEntryIDByName("v", vr1, nr1).isValid());
}

// The index keeps a copy of each name's first entry (ID, scope, kind) that answers lookups
// alone: after a rename, a new first entry, a removal and a load it must tell what the entries
// tell.
TEST_F(ScopedTable, TheIndexCopyOfAFirstEntryFollowsItsChanges) {
  const StSymbEntryID a = make("a", vr1, nr1);
  EXPECT_EQ(t.getEntryIDByName("a", vr1, nr1), a);
  // The entry is the right one by name and scope, but its kind differs from the one asked for, so
  // the copy in the index has to carry the kind as well.
  EXPECT_FALSE(t.getEntryIDByName("a", vr1, nr1, ST_KIND_CONST).isValid());
  EXPECT_FALSE(t.findVisibleEntryID("a", vr1, nr1, ST_KIND_CONST).isValid());
  String b("b");
  ASSERT_TRUE(t.renameEntry(a, &b));
  EXPECT_FALSE(t.getEntryIDByName("a", vr1, nr1).isValid());
  EXPECT_FALSE(t.findVisibleEntryID("a", vr1, nr1).isValid());
  EXPECT_EQ(t.getEntryIDByName("b", vr1, nr1), a);
  const StSymbEntryID inner = make("b", vr2, nr2, ST_KIND_CONST);  // heads the chain now
  EXPECT_EQ(t.getEntryIDByName("b", vr2, nr2, ST_KIND_CONST), inner);
  EXPECT_FALSE(t.getEntryIDByName("b", vr2, nr2, ST_KIND_GLOBVAR).isValid());
  // The constant now heads the chain, and its scope does not match the one asked for. The lookup
  // has to go on to the second entry, which is a.
  EXPECT_EQ(t.getEntryIDByName("b", vr1, nr1), a);
  EXPECT_FALSE(t.findVisibleEntryID("b", vr2, nr2, ST_KIND_GLOBVAR).isValid());  // hidden by the constant
  t.removeEntry(inner);
  EXPECT_FALSE(t.getEntryIDByName("b", vr2, nr2, ST_KIND_CONST).isValid());
  EXPECT_EQ(t.findVisibleEntryID("b", vr2, nr2), a);
  std::stringstream text;
  text << t;
  StSymbTable back;
  text >> back;
  // A load keeps the entry IDs, so the ID from the original table can be compared directly. The
  // constant was removed before the save and must not come back.
  EXPECT_EQ(back.getEntryIDByName("b", vr1, nr1), a);
  EXPECT_EQ(back.findVisibleEntryID("b", vr1, nr1), a);
  EXPECT_FALSE(back.getEntryIDByName("b", vr2, nr2).isValid());
}

TEST(StSymbTableTest, SystemVariableNumbers) {
  struct Case {
    const char* name;
    DWORD flags;
    DWORD address;
    DWORD expected;
  };
  // With 0x11 the number is the high half of the address, so 0x0004FFFF gives 4. With 0x13 a low
  // half of 0xFFFF adds one, which gives 5, while 0x00040010 stays at 4. With 0x10 the address is
  // the number itself: 0x1234 is taken, 0x12345 is refused with 0xFFFFFFFF.
  const std::array<Case, 5> cases{{
      {"high half", 0x11, 0x0004FFFF, 4},
      {"second variant counts on at 0xFFFF", 0x13, 0x0004FFFF, 5},
      {"second variant elsewhere", 0x13, 0x00040010, 4},
      {"address itself, too large", 0x10, 0x12345, 0xFFFFFFFF},
      {"address itself", 0x10, 0x1234, 0x1234},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StSymbTable t;
    // Bit 0 of the wanted flags stands for the first argument and bit 1 for the second. With both
    // off, the call still sets 0x10, which the assertion on getFlags confirms for each case.
    if (c.flags & 0xF) {
      t.setAddressMode(true, (c.flags & 2) != 0);
    } else {
      t.setAddressMode(false, false);
    }
    ASSERT_EQ(t.getFlags(), c.flags);
    EXPECT_EQ(t.getSysVarNumber(c.address).value(), c.expected);
  }
  StSymbTable plain;
  // A table on which setAddressMode was not called has no system variable numbers, so even a small
  // address gives an invalid one.
  EXPECT_FALSE(plain.getSysVarNumber(4).isValid());
}

TEST(StSymbTableTest, AddressModeSwitchesToFixedSystemVariableIDs) {
  StSymbTable t;
  t.setAddressMode(true, false);
  String name("sv");
  StSyBaseSymbEntry* e = nullptr;
  // In address mode a system variable gets the ID the caller chose, here 7. Other entries are
  // numbered from 0x10000 on, which keeps them apart from such low IDs.
  EXPECT_EQ(t.createEntry(&name, StRangeID::zero, StRangeID::zero, ST_KIND_SYSVAR, e, StSymbEntryID{7}).value(), 7u);
  String other("v");
  EXPECT_GE(t.createEntry(&other, StRangeID::zero, StRangeID::zero, ST_KIND_GLOBVAR, e).value(), 0x10000u);
}

TEST(StSymbTableTest, EnumerationBaseTypes) {
  struct Case {
    LONG code;
    bool accepted;
    DWORD bits;
  };
  // The code and the stored bits differ: 7 is stored as 1, 8 as 3 and 11 as 2. A refused code
  // leaves the bits at 0 and the base type at its default of 8, so bits 0 and bits 3 both read as
  // 8 here.
  const std::array<Case, 5> cases{{{7, true, 1}, {8, true, 3}, {11, true, 2}, {9, false, 0}, {0, false, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    StSymbTable t;
    EXPECT_EQ(t.setEnumBaseType(c.code), c.accepted);
    EXPECT_EQ(t.getEnumBaseType(), c.accepted ? c.code : 8);
    EXPECT_EQ((t.getFlags() >> 16) & 0xF, c.bits);
  }
  StSymbTable t;
  t.setEnumBaseType(11);
  // Clearing resets the settings along with the content: the base type returns to 8 and its bits
  // leave the flag word.
  t.clear();
  EXPECT_EQ(t.getEnumBaseType(), 8);
  EXPECT_EQ(t.getFlags(), 0u);
}

TEST(StSymbTableTest, SetFlagsIsRefusedInAddressModeAndTableMode2) {
  StSymbTable t;
  t.setFlags(0x1000);
  EXPECT_EQ(t.getFlags(), 0x1000u);
  t.setAddressMode(true, false);
  // The call is ignored without any report, so only the flag word can show that 0x200 was not
  // taken over.
  t.setFlags(0x200);
  EXPECT_EQ(t.getFlags() & 0x200, 0u);
  StSymbTable m;
  const BYTE record[5] = {3, 0, 9, 0, 4};
  // The second argument selects table mode 2, in which setFlags has no effect and the flag word
  // stays 0.
  m.initModeContext(record, 2);
  m.setFlags(0x200);
  EXPECT_EQ(m.getFlags(), 0u);
  EXPECT_EQ(m.getContextWord(), 9);
  EXPECT_EQ(m.getLogAddr(), CLogAddr(3, 4));
}

TEST(StSymbTableTest, ContextsExcludeEachOther) {
  StSymbTable t;
  t.initAddressContext(0x00050002);
  EXPECT_TRUE(t.isAddressContext());
  // The low half of the address becomes the first part and the high half the second, so 0x00050002
  // gives 2 and 5.
  EXPECT_EQ(t.getLogAddr(), CLogAddr(2, 5));
  t.setContextWord(4);  // only in the HMI context
  EXPECT_EQ(t.getContextWord(), 0);
  std::unique_ptr<StBubAddressTranslate> none;
  // Setting the HMI context ends the address context, and the zero address context further down
  // ends the HMI context in turn. A caller cannot hold both.
  t.setHmiContext(12, none);
  EXPECT_FALSE(t.isAddressContext());
  EXPECT_TRUE(t.isHmiContext());
  t.setContextWord(4);
  EXPECT_EQ(t.getContextWord(), 4);
  t.initZeroAddressContext();
  EXPECT_FALSE(t.isHmiContext());
  EXPECT_EQ(t.getLogAddr(), CLogAddr(0, 0));
}

TEST_F(ScopedTable, ExportMarkingMarksEntriesNamesRangesAndReferences) {
  // This entry is created before marking is switched on and nothing refers to it, so it must stay
  // unmarked to the end.
  const StSymbEntryID unmarked = make("old", g, g);
  t.setExportMarking(true);
  StSyBaseSymbEntry* type = nullptr;
  String typeName("T");
  t.createEntry(&typeName, vr1, nr1, ST_KIND_USERTYPE, type);
  t.registerEntryInRanges(type->getId());
  type->mark();  // as if created earlier by another marking pass
  type->unmark();
  StSyBaseSymbEntry* var = nullptr;
  String varName("v");
  t.createEntry(&varName, vr2, nr2, ST_KIND_GLOBVAR, var);
  // Creation under marking has already set the mark. It is taken off here, as for the type above,
  // so that only markEntry can bring both back.
  var->unmark();
  var->setTypeRef(type->getId());
  t.markEntry(var->getId(), false);
  EXPECT_TRUE(var->isMarked());
  EXPECT_TRUE(type->isMarked());  // reached through the type reference
  EXPECT_FALSE(t.findEntry(unmarked)->isMarked());
  EXPECT_TRUE(t.strings().findRecord("v")->isMarked());
  // The range records are marked as well, because a kept entry needs its scopes in the output. The
  // sibling vr3 holds no marked entry and stays out.
  EXPECT_TRUE(t.validityRanges().record(vr2)->isMarked());
  EXPECT_TRUE(t.validityRanges().record(vr1)->isMarked());
  EXPECT_TRUE(t.nameRanges().record(nr2)->isMarked());
  EXPECT_FALSE(t.validityRanges().record(vr3)->isMarked());
}

TEST_F(ScopedTable, ExportMarkingSkipsNoExportFramesAndFunctionsByReference) {
  StSyBaseSymbEntry* fb = nullptr;
  String fbName("FB");
  t.createEntry(&fbName, g, g, ST_KIND_FUNCBLOCK, fb);
  fb->getFrameProps()->flags = StSymbTable::kFrameNoExport;
  StSyBaseSymbEntry* fn = nullptr;
  String fnName("F");
  t.createEntry(&fnName, g, g, ST_KIND_FUNCTION, fn);
  // Marking starts only after both entries exist, so neither is marked by its creation and the
  // calls below decide alone.
  t.setExportMarking(true);
  t.markEntry(fb->getId(), false);
  // The second argument tells whether the entry was reached through a reference. The function
  // block is refused even when named directly, because of its frame flag. The function is passed
  // over only as a reference and is marked when named directly.
  t.markEntry(fn->getId(), true);
  EXPECT_FALSE(fb->isMarked());
  EXPECT_FALSE(fn->isMarked());
  t.markEntry(fn->getId(), false);
  EXPECT_TRUE(fn->isMarked());
}

TEST_F(ScopedTable, InterfaceOnlyPOUsKeepOnlyTheirInterface) {
  t.setWriteOptions(StSymbTable::FILTER_INTERFACES, StSymbTable::VERSION_V41);
  StSyBaseSymbEntry* fb = nullptr;
  String fbName("FB");
  t.createEntry(&fbName, g, g, ST_KIND_FUNCBLOCK, fb);
  // The member ranges tie the block to the entries declared in vr1 and nr1, and through them
  // marking the block reaches its members.
  fb->setMembVRange(vr1);
  fb->setMembNRange(nr1);
  fb->getFrameProps()->flags = StSymbTable::kFrameInterfaceOnly;
  const StSymbEntryID in = make("in", vr1, nr1);
  const StSymbEntryID local = make("tmp", vr1, nr1);
  t.findEntry(in)->setAccess(ST_ACCESS_READONLY);
  t.findEntry(local)->setAccess(ST_ACCESS_LOCAL);
  t.setExportMarking(true);
  t.markEntry(fb->getId(), false);
  EXPECT_TRUE(fb->isMarked());
  EXPECT_TRUE(t.findEntry(in)->isMarked());
  EXPECT_FALSE(t.findEntry(local)->isMarked());
  // The local member is not marked, but its ID is kept in a separate set, so the table still knows
  // which locals of an exported block were held back.
  EXPECT_EQ(t.getLocalExportIDs().count(local), 1u);
}

TEST_F(ScopedTable, POUHelpers) {
  StSyBaseSymbEntry* fn = nullptr;
  String fnName("Add");
  t.createEntry(&fnName, g, g, ST_KIND_FUNCTION, fn);
  // createEntry hands out a base pointer. The cast is valid because the entry was created with
  // kind ST_KIND_FUNCTION.
  static_cast<StSyFuncSymbEntry*>(fn)->setFlag();
  fn->setScope(ST_SCOPE_EXPORT, 0);
  fn->getFrameProps()->membVRange = vr1;
  fn->getFrameProps()->membNRange = nr1;
  const StSymbEntryID in = make("in1", vr1, nr1);
  t.findEntry(in)->setAccess(ST_ACCESS_READWRITE);
  t.findEntry(in)->setTypeID(StTypeID{7});
  // No access is set for this member, so getPOUInterface leaves it out and the list holds in1
  // alone.
  make("hidden", vr1, nr1);
  std::list<StPOURecord> pous;
  t.getGlobalPOUs(pous);
  ASSERT_EQ(pous.size(), 1u);
  EXPECT_EQ(pous.front().name, "Add");
  EXPECT_TRUE(pous.front().functionFlag);
  std::list<StPOUMember> members;
  ASSERT_EQ(t.getPOUInterface("Add", members), 0);
  ASSERT_EQ(members.size(), 1u);
  EXPECT_EQ(members.front().name, "in1");
  // The type is given as text: the ID 7 set on the member comes back as INT.
  EXPECT_EQ(members.front().typeName, "INT");
  StSymbTable other;
  EXPECT_EQ(other.addGlobalPOUs(pous), 0);
  EXPECT_EQ(other.getEntryKind(other.getEntryIDByName("Add", g, g)), ST_KIND_FUNCTION);
  // The source table already declares Add, so adding the same list there is refused with 2, while
  // the empty table above took it and returned 0.
  EXPECT_EQ(t.addGlobalPOUs(pous), 2);
}

TEST(StSymbTableTest, QueriesAnswerMissingWhileInError) {
  StSymbTable t;
  String name("x");
  StSyBaseSymbEntry* e = nullptr;
  const StSymbEntryID id = t.createEntry(&name, StRangeID::zero, StRangeID::zero, ST_KIND_GLOBVAR, e);
  std::istringstream bad("symbol-table__V4.2 ");
  t.read(bad);
  EXPECT_EQ(t.getStatus(), StSymbTable::STATUS_BAD_VERSION);
  EXPECT_TRUE(t.hasError());
  // The error state blocks reading and creating alike: an ID that was valid before gives null, and
  // lookups and createEntry give invalid IDs. Only clear ends this state.
  EXPECT_EQ(t.findEntry(id), nullptr);
  EXPECT_FALSE(t.findVisibleEntryID("x", StRangeID::zero, StRangeID::zero).isValid());
  EXPECT_FALSE(t.createEntry(&name, StRangeID::zero, StRangeID::zero, ST_KIND_GLOBVAR, e).isValid());
  t.clear();
  EXPECT_FALSE(t.hasError());
}

TEST_F(ScopedTable, NewEntriesUnderExportMarkingKeepTheirScopes) {
  t.setExportMarking(true);
  // No call of markEntry follows, so creating the entry has to mark its string record and its
  // ranges by itself.
  const StSymbEntryID id = make("v", vr2, nr2);
  EXPECT_TRUE(t.findEntry(id)->isMarked());
  EXPECT_TRUE(t.strings().findRecord("v")->isMarked());
  EXPECT_TRUE(t.validityRanges().record(vr2)->isMarked());
  // Nothing is declared in vr1. It is marked only as the parent of vr2, since a kept range needs
  // the ranges around it.
  EXPECT_TRUE(t.validityRanges().record(vr1)->isMarked());
  EXPECT_TRUE(t.nameRanges().record(nr2)->isMarked());
  EXPECT_FALSE(t.validityRanges().record(vr3)->isMarked());
}

TEST_F(ScopedTable, InitialConstantsMustFitTheType) {
  StSyBaseSymbEntry* var = t.findEntry(make("v", g, g));
  var->setTypeID(StTypeID{8});  // DINT
  StConstantValPtr dint = std::make_unique<StStdConstantVal>(5, false, false);
  const StConstEntryID cid = t.constants().insert(dint);
  EXPECT_EQ(t.setEntryInitConstant(var, cid), 0);
  // On success, reported as 0, the entry refers to the constant by its ID.
  EXPECT_EQ(var->getInitCID(), cid);
  LONG error = 0;
  StConstantValPtr text = std::make_unique<StStringConstantVal>(String("hello"), StTypeID::invalid, 5, error, false);
  const StConstEntryID textCid = t.constants().insert(text);
  // The result tells the reasons apart: 2 means that constant and entry do not go together, 3 that
  // the text is too long. The five characters of hello exceed STRING[3] but fit into STRING[10].
  EXPECT_EQ(t.setEntryInitConstant(var, textCid), 2);  // not a STRING variable
  var->setTypeID(t.types().getStringType(3));
  EXPECT_EQ(t.setEntryInitConstant(var, textCid), 3);  // longer than STRING[3]
  var->setTypeID(t.types().getStringType(10));
  EXPECT_EQ(t.setEntryInitConstant(var, textCid), 0);
  StSyBaseSymbEntry* fn = t.findEntry(make("f", g, g, ST_KIND_FUNCTION));
  // A function takes no initial constant, so even the number that the DINT variable accepted is
  // refused with 2.
  EXPECT_EQ(t.setEntryInitConstant(fn, cid), 2);
}
