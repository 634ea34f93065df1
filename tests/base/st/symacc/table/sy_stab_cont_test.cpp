/*
 * Checks a container that keeps symbol tables in numbered slots, with the state it holds for each:
 * ownership, a valid flag, creation time, version stamp, lookup scopes and address ranges. getStab
 * looks at the slot's valid flag and the table's error state, and either can trigger a reload
 * through a virtual method; peekStab skips that path. One probe class lets a test set a table's
 * error and see its deletion, another records reloads and modification reports. Towards the end a
 * slot is written to a section and read back into another container.
 */
#include "base/st/symacc/table/sy_stab_cont.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <list>
#include <vector>

#include "sy_fixtures.h"

namespace {

// A table whose error state a test sets and whose end a test sees.
class TableProbe : public SyStSymbTable {
 public:
  explicit TableProbe(bool* deleted = nullptr) : m_deleted(deleted) {}
  // The flag lies outside the table and must outlive it, so tests declare their flags before the
  // tables and the container.
  ~TableProbe() override {
    if (m_deleted != nullptr) *m_deleted = true;
  }
  void fail(LONG status) { setStatus(status); }

 private:
  bool* m_deleted;
};

// A container that reloads as told and records the tables reported modified and the stamps
// reset.
class ContProbe : public SyStabCont {
 public:
  // Records the call and changes nothing in the slot: it does not set the valid flag, so an
  // invalid slot is reloaded again on the next getStab.
  bool reloadSymbolData(LONG index) override {
    reloads.push_back(index);
    return reloadResult;
  }
  void onStabModified(LONG index) override { modified.push_back(index); }
  void onStampReset(LONG index) override { stampResets.push_back(index); }

  bool reloadResult = true;
  std::vector<LONG> reloads;
  std::vector<LONG> modified;
  std::vector<LONG> stampResets;
};

// A variable container that answers only its address ranges.
class RangeVarCont : public CSymAccInterface {
 public:
  explicit RangeVarCont(std::list<std::pair<DWORD, DWORD>> ranges) : m_ranges(std::move(ranges)) {}
  StConstantVal* getActVal(LONG, bool&) override { return nullptr; }
  StConstantValPtr getMinVal(LONG) override { return nullptr; }
  StConstantValPtr getMaxVal(LONG) override { return nullptr; }
  StConstantValPtr getStdVal(LONG) override { return nullptr; }
  bool setActVal(LONG, const StConstantVal&, bool&) override { return false; }
  bool isLockedEntry(LONG) override { return false; }
  bool isDynArray(LONG) override { return false; }
  StTypeID getTypeIdOfAdr(LONG) override { return StTypeID::invalid; }
  bool getText(const String&, String&) override { return false; }
  bool getText(LONG, String&) override { return false; }
  LONG getDefaultUnit(LONG) override { return 0; }
  bool isBitField(LONG) override { return false; }
  LONG getBitEntries(LONG, std::list<BitEntryText>&) override { return 0; }
  String loadResString(LONG) override { return String(); }
  StConstantValPtr getZeroVal(LONG) override { return nullptr; }
  StConstantValPtr getAllOnesVal(LONG) override { return nullptr; }
  // The index is ignored and the caller's list is replaced, not extended. Each pair is first and
  // last address, both included.
  void getAddressRanges(LONG, std::list<std::pair<DWORD, DWORD>>& ranges) override { ranges = m_ranges; }

 private:
  std::list<std::pair<DWORD, DWORD>> m_ranges;
};

TEST(SyStabContTest, InvalidSlotsAreReloadedBeforeTheyAreHandedOut) {
  ContProbe cont;
  TableProbe table;
  cont.insertStab(SyStabCont::kStandardStab, &table, true);
  EXPECT_EQ(cont.getStab(0), &table);
  EXPECT_TRUE(cont.reloads.empty()) << "a valid slot of a good table is used as it is";

  cont.invalidate(0);
  EXPECT_EQ(cont.getStab(0), &table);
  EXPECT_EQ(cont.reloads, std::vector<LONG>{0});

  cont.reloadResult = false;
  // A failed reload keeps the table in its slot: getStab withholds it, peekStab still shows it.
  EXPECT_EQ(cont.getStab(0), nullptr);
  EXPECT_EQ(cont.peekStab(0), &table);

  cont.insertStab(0, nullptr, true);
  EXPECT_EQ(cont.peekStab(0), nullptr);
}

TEST(SyStabContTest, OwnedTableIsReloadedWhileNotValid) {
  ContProbe cont;
  // The third argument is false for a table the container owns and has to delete, true for one the
  // test keeps.
  cont.insertStab(0, new TableProbe(), false);
  EXPECT_FALSE(cont.isValid(0)) << "an owned table is bound not valid";
  EXPECT_NE(cont.getStab(0), nullptr);
  EXPECT_NE(cont.getStab(0), nullptr);
  EXPECT_EQ(cont.reloads, (std::vector<LONG>{0, 0})) << "reloading does not make it valid";
}

TEST(SyStabContTest, CheckAnswersTheFirstErrorState) {
  ContProbe cont;
  TableProbe good;
  TableProbe bad;
  cont.insertStab(0, &good, true);
  // Slot 1 stays empty between the two. The check over all slots passes over it, while asking for
  // index 1 by itself gives 1.
  cont.insertStab(2, &bad, true);
  EXPECT_EQ(cont.checkStabs(SyStabCont::kAllStabs), 0);
  bad.fail(7);
  EXPECT_EQ(cont.checkStabs(0), 0);
  EXPECT_EQ(cont.checkStabs(2), 7);
  EXPECT_EQ(cont.checkStabs(SyStabCont::kAllStabs), 7);
  EXPECT_EQ(cont.checkStabs(1), 1) << "no table under the index";
  EXPECT_EQ(cont.checkStabs(101), 1);

  // A valid slot whose table reports an error is reloaded; still in error, it is not handed out.
  EXPECT_EQ(cont.getStab(2), nullptr);
  EXPECT_EQ(cont.reloads, std::vector<LONG>{2});
}

TEST(SyStabContTest, BaseContainerReloadsNothing) {
  SyStabCont cont;
  TableProbe table;
  cont.insertStab(0, &table, true);
  // A valid slot needs no reload and answers true; once invalidated it depends on the virtual
  // method, which in the base class returns false.
  EXPECT_TRUE(cont.callReloadSymbolData(0));
  cont.invalidate(0);
  EXPECT_FALSE(cont.callReloadSymbolData(0));
  EXPECT_EQ(cont.getStab(0), nullptr);
  EXPECT_TRUE(cont.callReloadSymbolData(7)) << "an index without slot is no reload";
}

TEST(SyStabContTest, IndexesUpTo100) {
  SyStabCont cont;
  TableProbe table;
  EXPECT_EQ(cont.getStabCount(), 4);
  EXPECT_FALSE(cont.insertStab(101, &table, true));
  EXPECT_FALSE(cont.insertStab(-1, &table, true));
  EXPECT_EQ(cont.getStabCount(), 4);
  EXPECT_TRUE(cont.insertStab(100, &table, true));
  EXPECT_EQ(cont.getStabCount(), 101);
  EXPECT_EQ(cont.getStabNo(100), 100);
  EXPECT_EQ(table.getStabNo(), 100);
  EXPECT_EQ(cont.getStabNo(101), -1);
  cont.reserve(50);
  EXPECT_EQ(cont.getStabCount(), 101) << "never shrinks";
  EXPECT_EQ(cont.peekStab(100), &table);
}

TEST(SyStabContTest, OwnedTablesAreDeletedAndBorrowedOnesNever) {
  bool ownedGone = false, replacedGone = false, borrowedGone = false;
  TableProbe borrowed(&borrowedGone);
  {
    SyStabCont cont;
    cont.insertStab(0, new TableProbe(&replacedGone), false);
    cont.insertStab(0, new TableProbe(&ownedGone), false);
    EXPECT_TRUE(replacedGone) << "replacing deletes the owned table";
    cont.insertStab(1, &borrowed, true);
    EXPECT_TRUE(cont.removeStab(1));
    EXPECT_FALSE(cont.removeStab(1)) << "nothing loaded any more";
    // The borrowed table goes back in so that the container's own end, and not only removeStab, is
    // shown to leave it alone.
    cont.insertStab(1, &borrowed, true);
    EXPECT_FALSE(ownedGone);
  }
  EXPECT_TRUE(ownedGone) << "the container deletes what it owns";
  EXPECT_FALSE(borrowedGone);
}

TEST(SyStabContTest, SameTableAgainKeepsTimeAndStampButRenewsAnOwnedSession) {
  SyStabCont cont;
  auto* owned = new TableProbe();
  cont.insertStab(0, owned, false);
  FILETIME set{0x1234, 0x5678};
  cont.setCreationTime(0, set);
  owned->setSessionNumber(0);
  QVX_VersionStamp before{};
  ASSERT_FALSE(cont.getVersionStamp(0, before)) << "not valid, and nothing reloads";
  cont.setValid(0);
  ASSERT_TRUE(cont.getVersionStamp(0, before));
  EXPECT_EQ(before.guid, SyStabCont::kInsertStamp);

  // The same pointer again must not count as a replacement: deleting the old table would destroy
  // the one being inserted. The slot also stays valid, since getVersionStamp succeeds afterwards
  // and the base class cannot reload.
  EXPECT_TRUE(cont.insertStab(0, owned, false));
  FILETIME after{};
  cont.getCreationTime(0, after);
  EXPECT_EQ(after.dwLowDateTime, set.dwLowDateTime);
  EXPECT_EQ(after.dwHighDateTime, set.dwHighDateTime);
  QVX_VersionStamp again{};
  ASSERT_TRUE(cont.getVersionStamp(0, again));
  EXPECT_EQ(again.guid, before.guid);
  // The time code's low 16 bits are 0 only once in 65536 renewals; 0 is what the test set.
  FILETIME now{};
  CoFileTimeNow(&now);
  if (static_cast<USHORT>(timeCodeOf(now)) != 0) {
    EXPECT_NE(owned->getSessionNumber(), 0);
  }
}

TEST(SyStabContTest, AddressMapFindsTheTableOfAnAddress) {
  ContProbe cont;
  TableProbe one, two, three, four;
  // This lookup comes before the inserts because a container without ranges answers 0, while one
  // with ranges gives -1 for an address outside them.
  EXPECT_EQ(cont.findStabByAddress(1234), 0) << "no ranges: the standard table";
  // Insertion order decides. 24 to 40 runs into 16 to 31 and is left out, so 24 stays with table
  // 1; 0 to 20 overlaps it from below and is left out too, so 0 and 15 find nothing.
  RangeVarCont first({{16, 31}}), second({{32, 47}}), overlapBefore({{24, 40}}), overlapAfter({{0, 20}});
  cont.insertStab(1, &one, true, false, &first);
  cont.insertStab(2, &two, true, false, &second);
  cont.insertStab(3, &three, true, false, &overlapBefore);
  cont.insertStab(4, &four, true, false, &overlapAfter);
  struct Case {
    DWORD address;
    LONG stab;
  };
  for (const Case& c :
       {Case{31, 1}, Case{16, 1}, Case{32, 2}, Case{47, 2}, Case{48, -1}, Case{15, -1}, Case{0, -1}, Case{24, 1}}) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(cont.findStabByAddress(c.address), c.stab);
  }
  EXPECT_EQ(cont.reloads, std::vector<LONG>{}) << "valid slots of good tables are not reloaded";

  // Ranges go with their slot.
  EXPECT_TRUE(cont.removeStab(2));
  EXPECT_EQ(cont.findStabByAddress(40), -1);
  EXPECT_EQ(cont.findStabByAddress(20), 1);
}

TEST(SyStabContTest, TouchingRangesBothStay) {
  SyStabCont cont;
  TableProbe one, two;
  // The ranges 16 to 32 and 32 to 47 share only address 32 and are both kept, unlike a wider
  // overlap. The pair 16 to 20 starts where the first container's range does and is dropped.
  RangeVarCont first({{16, 32}}), second({{32, 47}, {16, 20}});
  cont.insertStab(1, &one, true, false, &first);
  cont.insertStab(2, &two, true, false, &second);
  EXPECT_EQ(cont.findStabByAddress(32), 2) << "the later start owns the shared address";
  EXPECT_EQ(cont.findStabByAddress(17), 1) << "a second range with the same start is dropped";
  EXPECT_EQ(cont.findStabByAddress(40), 2);
}

TEST(SyStabContTest, StandardTableSelectedByFilter) {
  SyStabCont cont;
  struct Case {
    LONG index;
    LONG filter;
    bool selected;
  };
  // Index 0 is required, and the accepted filters have bit 0x10000 set. -1 is accepted although
  // negative, whereas 0x80010000 has the bit too and is refused.
  for (const Case& c : {Case{0, 0x10000, true}, Case{0, -1, true}, Case{0, 0x10001, true}, Case{1, 0x10000, false},
                        Case{0, 0, false}, Case{0, static_cast<LONG>(0x80010000), false}}) {
    SCOPED_TRACE(c.filter);
    EXPECT_EQ(cont.selectsStandardStab(c.index, c.filter), c.selected);
  }
}

TEST(SyStabContTest, TouchingStamps) {
  ContProbe cont;
  TableProbe zero, sysVars;
  cont.insertStab(0, &zero, true);
  cont.insertStab(1, &sysVars, true);
  cont.clearModifiedAll();

  // The second argument counts up major, the third minor. Raising major sets minor back, so 0.1
  // becomes 1.0 at the next touch.
  ASSERT_TRUE(cont.touchStab(0, false, true));
  QVX_VersionStamp stamp{};
  ASSERT_TRUE(cont.getVersionStamp(0, stamp));
  EXPECT_NE(stamp.guid, SyStabCont::kInsertStamp) << "the class stamp is renewed first";
  EXPECT_EQ(stamp.major, 0);
  EXPECT_EQ(stamp.minor, 1);
  ASSERT_TRUE(cont.touchStab(0, true, false));
  ASSERT_TRUE(cont.getVersionStamp(0, stamp));
  EXPECT_EQ(stamp.major, 1);
  EXPECT_EQ(stamp.minor, 0);

  ASSERT_TRUE(cont.touchStab(1, true, true));
  ASSERT_TRUE(cont.getVersionStamp(1, stamp));
  // Slot 1 is treated differently: instead of being counted up, its stamp loses its GUID and
  // onStampReset is told. The touch is still reported as a modification.
  EXPECT_EQ(stamp.guid, GUID{});
  EXPECT_EQ(cont.stampResets, std::vector<LONG>{1});
  EXPECT_EQ(cont.modified, (std::vector<LONG>{0, 0, 1}));
  EXPECT_FALSE(cont.touchStab(101, true, true));
}

TEST(SyStabContTest, FlagsAndScopes) {
  SyStabCont cont;
  sytest::TableBuilder b;
  b.elementary("x", ST_INT);
  cont.insertStab(0, &b.table(), true, true);
  bool onlCheck = false;
  EXPECT_TRUE(cont.getOnlCheckFlag(0, onlCheck));
  EXPECT_TRUE(onlCheck);
  EXPECT_FALSE(cont.getOnlCheckFlag(50, onlCheck));
  EXPECT_TRUE(cont.setTOInstHidden(0, true));
  EXPECT_TRUE(cont.isTOInstHidden(0));
  EXPECT_FALSE(cont.anyUsesIVarService());
  b.table().setFlags(1);
  EXPECT_TRUE(cont.refreshStab(0));
  EXPECT_TRUE(cont.useIVarService(0)) << "an address mode in the flag word";
  EXPECT_TRUE(cont.anyUsesIVarService());

  std::list<SySTabEntry*> entries;
  cont.collectEntries(0, entries);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries.front()->getTable(), &b.table());
  cont.setStabNo(0, 5);
  EXPECT_EQ(b.table().getStabNo(), 5);
  // The search goes by number, not by place in the container: the slot is still the first but is
  // now number 5. The list passed in is emptied, or the entry from the call before would remain.
  cont.collectEntries(0, entries);
  EXPECT_TRUE(entries.empty());
}

// Scopes of the reset tests: the table's global scope, one set in between, and the global
// scope the table gets later.
constexpr StRangeID kGlobalVR{7}, kGlobalNR{8}, kNarrowVR{20}, kNarrowNR{21}, kLaterVR{30}, kLaterNR{31};

// A reset after a reset may skip its work only while every lookup scope is still its global
// one: a scope set between them, or a global scope the slot took anew, is reset again.
TEST(SyStabContTest, ResetScopesAfterAnotherResetStillResets) {
  struct Case {
    const char* name;
    // Lambdas without captures convert to this pointer. An ASSERT inside one returns from the
    // lambda only, so the test itself would go on to the second reset.
    void (*between)(SyStabCont& cont, SyStSymbTable& table);
    StRangeID globalVR, globalNR;
  };
  static const std::array<Case, 3> cases{{
      {"nothing between", [](SyStabCont&, SyStSymbTable&) {}, kGlobalVR, kGlobalNR},
      {"a scope set", [](SyStabCont& cont, SyStSymbTable&) { ASSERT_TRUE(cont.setScope(0, kNarrowVR, kNarrowNR)); },
       kGlobalVR, kGlobalNR},
      {"the table's global scope taken anew",
       [](SyStabCont& cont, SyStSymbTable& table) {
         // The slot holds the global scope it took at the insert, 7 and 8; refreshStab makes it 30
         // and 31, which the second reset has to bring into the lookup scope.
         table.setGlobalEntry(kLaterVR, kLaterNR);
         ASSERT_TRUE(cont.refreshStab(0));
       },
       kLaterVR, kLaterNR},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SyStabCont cont;
    sytest::TableBuilder b;
    b.elementary("x", ST_INT);
    b.table().setGlobalEntry(kGlobalVR, kGlobalNR);
    ASSERT_TRUE(cont.insertStab(0, &b.table(), true));
    ASSERT_TRUE(cont.setScope(0, kNarrowVR, kNarrowNR));
    cont.resetScopes();
    c.between(cont, b.table());
    cont.resetScopes();
    std::list<SySTabEntry*> entries;
    cont.collectEntries(0, entries);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.front()->lookupVR, c.globalVR);
    EXPECT_EQ(entries.front()->lookupNR, c.globalNR);
  }
}

// The stored block of a slot in both encodings: written from one container, read into an
// empty slot of another.
TEST(SyStabContTest, StoredBlockRoundTrips) {
  for (bool binary : {true, false}) {
    SCOPED_TRACE(binary ? "binary" : "text");
    sytest::ObjectTables tables;
    SyStabCont source;
    source.insertStab(0, &tables.standard.table(), true);
    const FILETIME time{0x89ABCDEF, 0x01234567};
    source.setCreationTime(0, time);
    const CVersionStamp stamp({0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 8}}, 0xABCD, 3);
    source.setVersionStamp(0, stamp);
    sytest::MemSection out(binary);
    ASSERT_TRUE(source.writeStab(out.section(), 0));
    const std::string bytes = out.bytes();
    if (!binary) {
      EXPECT_NE(bytes.find("SySTabEntry__V0.1\r\n"), std::string::npos);
    }

    SyStabCont target;
    sytest::MemSection in(binary, bytes);
    // Read into slot 2 though written from slot 0. Both blocks are equal in the end, so the slot
    // number is not part of the block.
    ASSERT_TRUE(target.readStab(in.section(), 2));
    EXPECT_EQ(in.section().getError(), 0);
    EXPECT_TRUE(target.isValid(2));
    SyStSymbTable* read = target.peekStab(2);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->getEntryCount(), tables.standard.table().getEntryCount());
    EXPECT_EQ(read->findVisibleEntryID("origin", StRangeID::zero, StRangeID::zero), tables.standard.id("origin"));
    FILETIME readTime{};
    target.getCreationTime(2, readTime);
    EXPECT_EQ(readTime.dwLowDateTime, time.dwLowDateTime);
    EXPECT_EQ(readTime.dwHighDateTime, time.dwHighDateTime);
    QVX_VersionStamp readStamp{};
    ASSERT_TRUE(target.getVersionStamp(2, readStamp));
    EXPECT_EQ(readStamp, static_cast<const QVX_VersionStamp&>(stamp));
    EXPECT_EQ(in.section().getRadix(), 10) << "the radix is set back";

    // Written again, the block is the same.
    sytest::MemSection again(binary);
    ASSERT_TRUE(target.writeStab(again.section(), 2));
    EXPECT_EQ(again.bytes(), bytes);
  }
}

TEST(SyStabContTest, EmptySlotWritesNothing) {
  SyStabCont cont;
  sytest::MemSection out(true);
  // An empty slot is no error: the call succeeds and leaves no header that a reader would have to
  // skip.
  EXPECT_TRUE(cont.writeStab(out.section(), 0));
  EXPECT_TRUE(out.bytes().empty());
}

TEST(SyStabContTest, ForeignVersionTextStopsTheReading) {
  for (bool binary : {true, false}) {
    SCOPED_TRACE(binary ? "binary" : "text");
    sytest::MemSection block(binary);
    // The version differs only in its last digit, which is enough; the word behind it stands for
    // content that must not be taken as a table.
    block.section() << String("SySTabEntry__V0.2") << writeNewLine << "rest";
    SyStabCont cont;
    cont.invalidate(1);
    sytest::MemSection in(binary, block.bytes());
    // An unknown version is no failure to the caller: readStab returns true and the slot gets an
    // empty table, so the result alone does not prove that anything was loaded.
    ASSERT_TRUE(cont.readStab(in.section(), 1));
    ASSERT_NE(cont.peekStab(1), nullptr) << "an empty table the slot owns";
    EXPECT_TRUE(cont.peekStab(1)->isEmpty());
    EXPECT_FALSE(cont.isValid(1)) << "the valid flag is left as it was";
  }
}

}  // namespace
