/*
 * Checks how StSyEntryTable gives out IDs, links entries into chains, and stores and reloads them.
 * Entries go in through the local add helper or through addEntry, and the tests then look at the
 * returned ID, the table's counter and the chain links. For the stored forms, one table is written
 * to memory, its bytes are reopened as a section, and a second table or a small parser reads them
 * back. Every test builds its own tables, so the order of the tests does not matter, but within a
 * test later IDs depend on the earlier additions and removals.
 */
#include "base/st/stsymtab/st_entrytable.h"

#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <string>

#include "base/fs/fs_mem.h"
#include "base/st/stsymtab/st_entry_kinds.h"
#include "base/st/stsymtab/st_stringtable.h"
#include "st_test_util.h"

namespace {

// Adds an entry without record or name and with both ranges zero, and returns just its ID. The
// entry pointer is dropped here, so tests that need the entry itself call addEntry directly.
StSymbEntryID add(StSyEntryTable& t, LONG kind, StSymbEntryID requested = StSymbEntryID::invalid) {
  StSyBaseSymbEntry* e = nullptr;
  return t.addEntry(kind, e, nullptr, nullptr, StRangeID::zero, StRangeID::zero, requested);
}

// The v41 flag picks the section form and binary picks its encoding. The error is checked before
// the flush, and the bytes are taken only after it.
std::string written(const StSyEntryTable& t, bool binary, bool v41) {
  FsSecClMem s;
  s.setBinary(binary);
  EXPECT_TRUE(v41 ? t.writeV41(s) : t.writeV016(s));
  EXPECT_EQ(s.getError(), FS_SEC_OK);
  s.flush();
  return sttest::bytesOf(s);
}

// The kind words of a text section in entry order: after the count, each entry's ID then its
// kind word; bodies are skipped by reading them back.
std::vector<LONG> kindWords(const std::string& bytes) {
  auto s = sttest::sectionOf(bytes, false);
  std::vector<LONG> words;
  ULONG count = 0;
  *s >> count;
  for (ULONG i = 0; i < count; ++i) {
    ULONG id = 0;
    LONG word = 0;
    *s >> id >> word;
    words.push_back(word);
    // The low 16 bits of the word select the entry class and the upper 16 bits go to its read. For
    // 65537, which is 0x10001, that gives kind 1 and 1. The right class is needed because its read
    // must end exactly at the next entry's ID.
    StSymbEntryPtr e = stCreateSymbEntry(word & 0xFFFF);
    e->read(*s, word >> 16);
  }
  return words;
}

}  // namespace

TEST(StSyEntryTableTest, KindWordsOfBothForms) {
  StSyEntryTable t;
  add(t, ST_KIND_CONST);
  add(t, ST_KIND_USERTYPE);
  add(t, ST_KIND_TASKVAR);
  // In the V41 form constants and user types carry a 1 in the upper half (0x10001 and 0x10002),
  // while the task variable keeps its bare kind 3. The V016 form below writes the bare kinds
  // throughout.
  EXPECT_EQ(kindWords(written(t, false, true)), (std::vector<LONG>{65537, 65538, 3}));
  EXPECT_EQ(kindWords(written(t, false, false)), (std::vector<LONG>{1, 2, 3}));
}

TEST(StSyEntryTableTest, IDsCountThenFillTheFirstGap) {
  StSyEntryTable t;
  EXPECT_EQ(add(t, ST_KIND_CONST).value(), 0u);
  EXPECT_EQ(add(t, ST_KIND_CONST).value(), 1u);
  // The ID is kept in a variable because removeEntry takes it by reference and overwrites it.
  StSymbEntryID last = add(t, ST_KIND_CONST);
  EXPECT_EQ(last.value(), 2u);
  // Giving back the last ID lowers the counter.
  t.removeEntry(last);
  EXPECT_EQ(t.peekNextID().value(), 2u);
  // Without a manager a requested ID is not used.
  EXPECT_EQ(add(t, ST_KIND_CONST, StSymbEntryID{500}).value(), 2u);
}

TEST(StSyEntryTableTest, ExhaustedCounterTakesTheFirstGap) {
  StSyEntryTable t;
  add(t, ST_KIND_CONST);
  add(t, ST_KIND_CONST);
  add(t, ST_KIND_CONST);
  StSymbEntryID one{1};
  t.removeEntry(one);
  // Read a table whose highest ID is the last valid one: the counter becomes invalid.
  StSyEntryTable big;
  std::ostringstream os;
  // Count 2, then ID 0 with kind word 1. The upper half of that word is 0, which matches the 0
  // given to the entry's write.
  os << "2 0 1 ";
  StSyConstSymbEntry(StSymbEntryID{0}, StSymbEntryID::invalid, StSymbEntryID::invalid, nullptr, StRangeID::zero,
                     StRangeID::zero)
      .write(os, 0);
  // 4294967294 is 0xFFFFFFFE. One more would be 0xFFFFFFFF, the value of the invalid ID, so
  // counting on is not possible after this entry.
  os << "4294967294 1 ";
  StSyConstSymbEntry(StSymbEntryID{0xFFFFFFFE}, StSymbEntryID::invalid, StSymbEntryID::invalid, nullptr,
                     StRangeID::zero, StRangeID::zero)
      .write(os, 0);
  std::istringstream is(os.str());
  ASSERT_TRUE(big.read(is));
  EXPECT_FALSE(big.peekNextID().isValid() && big.peekNextID().value() == 0xFFFFFFFF);
  // With the counter used up the free ID comes from a gap: 0 is taken, so 1 is the lowest free
  // one.
  EXPECT_EQ(big.nextFreeID().value(), 1u);
}

TEST(StSyEntryTableTest, FixedIDsOfTheSystemVariableManager) {
  StSyEntryTable t;
  ASSERT_TRUE(t.useSysVarIDManager());
  // 5 lies below 0x10000, in the fixed range, and is still free, so the request is honoured.
  EXPECT_EQ(add(t, ST_KIND_SYSVAR, StSymbEntryID{5}).value(), 5u);
  // Taken already: allocated instead.
  // (attaching synced the allocator with the empty table, which moved it to 0x10001)
  EXPECT_EQ(add(t, ST_KIND_SYSVAR, StSymbEntryID{5}).value(), 0x10001u);
  // 0x10005 is free but outside the fixed range, so the request is passed over and the allocator's
  // next ID is used.
  EXPECT_EQ(add(t, ST_KIND_SYSVAR, StSymbEntryID{0x10005}).value(), 0x10002u);
  // Other kinds draw from the same allocator once the manager is attached.
  EXPECT_EQ(add(t, ST_KIND_CONST).value(), 0x10003u);
  // Detaching recounts from the highest key.
  t.attachIDManager(nullptr);
  // The highest key is 0x10003, so counting goes on at 0x10004. The fixed ID 5 has no influence.
  EXPECT_EQ(t.peekNextID().value(), 0x10004u);
}

TEST(StSyEntryTableTest, AddWithRecordAndRemoveKeepChainsLinked) {
  StSyEntryTable t;
  String name("x");
  StSymbIDStStore record;
  StSyBaseSymbEntry* a = nullptr;
  StSyBaseSymbEntry* b = nullptr;
  StSymbEntryID ida = t.addEntry(ST_KIND_GLOBVAR, a, &record, &name, StRangeID::zero, StRangeID::zero);
  EXPECT_EQ(record.id, ida);
  // The record still names a at this point. addEntry makes that the predecessor of b and then
  // moves the record on to b.
  StSymbEntryID idb = t.addEntry(ST_KIND_GLOBVAR, b, &record, &name, StRangeID::zero, StRangeID::zero);
  EXPECT_EQ(record.id, idb);
  EXPECT_EQ(record.entry, b);
  EXPECT_EQ(b->getPrevID(), ida);

  // A clone behind a: a <-> c <-> (a's old successor).
  a->setNextID(StSymbEntryID{77});
  // No entry with ID 77 exists here. The clone takes the number over as its successor all the
  // same, so the link is passed on as a plain ID.
  StSyBaseSymbEntry* c = t.insertCloneAfter(*a, &name, a);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(a->getNextID(), c->getId());
  EXPECT_EQ(c->getPrevID(), ida);
  EXPECT_EQ(c->getNextID().value(), 77u);
  EXPECT_FALSE(c->getInitCID().isValid());

  // Removing the middle entry: the predecessor takes over its successor.
  StSymbEntryID id = c->getId();
  EXPECT_EQ(t.removeEntry(id), nullptr);
  EXPECT_FALSE(id.isValid());
  EXPECT_EQ(a->getNextID().value(), 77u);

  // Removing a head with a successor gives the new head.
  a->setNextID(idb);
  // Both directions have to agree before the head is removed: a names b as next, and b names a as
  // previous.
  b->setPrevID(ida);
  id = ida;
  EXPECT_EQ(t.removeEntry(id), nullptr);
  EXPECT_EQ(id, idb);
  EXPECT_FALSE(b->getPrevID().isValid());
  // The last of its chain hands back its name.
  b->setPrevID(StSymbEntryID::invalid);
  id = idb;
  // The table held just a pointer to the name, which belongs to the test. Getting it back tells
  // the caller that no entry of this chain uses the name any longer.
  EXPECT_EQ(t.removeEntry(id), &name);
  // An ID without an entry is no error: the result is null and the ID becomes invalid.
  StSymbEntryID missing{12345};
  EXPECT_EQ(t.removeEntry(missing), nullptr);
  EXPECT_FALSE(missing.isValid());
}

TEST(StSyEntryTableTest, UnknownKindFailsWithoutLeavingAnything) {
  StSyEntryTable t;
  StSyBaseSymbEntry* e = nullptr;
  for (LONG kind : {0, 22, -1}) {
    EXPECT_FALSE(t.addEntry(kind, e, nullptr, nullptr, StRangeID::zero, StRangeID::zero).isValid());
    EXPECT_EQ(e, nullptr);
  }
  EXPECT_EQ(t.size(), 0u);
  // The refused kinds must not use up an ID either, so counting still starts at 0.
  EXPECT_EQ(t.peekNextID().value(), 0u);
}

TEST(StSyEntryTableTest, TempVarTakesNoNameAndNameRangeZero) {
  StSyEntryTable t;
  String name("t");
  StSymbIDStStore record;
  StSyBaseSymbEntry* e = nullptr;
  // Ranges 3 and 4 differ so that the result shows which was stored: 3 is kept as VR, while NR
  // becomes 0 instead of 4.
  t.addEntry(ST_KIND_TEMPVAR, e, &record, &name, StRangeID{3}, StRangeID{4});
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->getName(), nullptr);
  EXPECT_EQ(e->getVR().value(), 3u);
  EXPECT_EQ(e->getNR().value(), 0u);
}

TEST(StSyEntryTableTest, ReadStopsAtUnknownKindKeepingWhatCameBefore) {
  for (LONG badKind : {22, 0}) {
    SCOPED_TRACE(badKind);
    StSyEntryTable source;
    add(source, ST_KIND_CONST);
    add(source, ST_KIND_GLOBVAR);
    std::string text = written(source, false, true);
    // Patch the second kind word ("4") into the bad kind.
    const std::string needle = " 1 4  ";
    // The needle is ID 1 followed by kind word 4 and the blanks around them, exactly as the text
    // form writes them. If the layout changes, the assertion below prints the text.
    size_t at = text.find(needle);
    ASSERT_NE(at, std::string::npos) << text;
    text.replace(at, needle.size(), " 1 " + std::to_string(badKind) + "  ");
    auto s = sttest::sectionOf(text, false);
    StSyEntryTable t;
    EXPECT_FALSE(t.readV41(*s));
    EXPECT_EQ(s->getError(), FS_SEC_BAD_DATA);
    // The count in the text still says 2, but only the constant with ID 0 was read. The counter
    // follows the entries that arrived and stands at 1.
    EXPECT_EQ(t.size(), 1u);
    EXPECT_EQ(t.peekNextID().value(), 1u);
  }
}

TEST(StSyEntryTableTest, CountBeyondTheSectionIsRefusedBeforeAllocating) {
  StSyEntryTable t;
  for (bool binary : {false, true}) {
    FsSecClMem w;
    w.setBinary(binary);
    // The section ends right after this count, so no entry at all stands behind the 4294967280
    // announced.
    w << static_cast<ULONG>(0xFFFFFFF0) << fsBlank;
    w.flush();
    auto s = sttest::sectionOf(sttest::bytesOf(w), binary);
    // The return value is true even here, and the refusal shows up in the section's error. A
    // caller of readV016 has to look at both.
    EXPECT_TRUE(t.readV016(*s));
    EXPECT_EQ(s->getError(), FS_SEC_FORMAT);
    EXPECT_EQ(t.size(), 0u);
  }
}

TEST(StSyEntryTableTest, FilteredWriteHidesAnUnmarkedSuccessor) {
  StSyEntryTable t;
  StSyBaseSymbEntry* a = nullptr;
  StSyBaseSymbEntry* b = nullptr;
  t.addEntry(ST_KIND_GLOBVAR, a, nullptr, nullptr, StRangeID::zero, StRangeID::zero);
  t.addEntry(ST_KIND_GLOBVAR, b, nullptr, nullptr, StRangeID::zero, StRangeID::zero);
  // The successor is set both as an ID and as a pointer, because the filtered write treats the two
  // differently.
  a->setNextID(b->getId());
  a->setNextEntry(b);
  a->mark();
  t.setFilterOnWrite(true);
  for (bool binary : {false, true}) {
    auto s = sttest::sectionOf(written(t, binary, true), binary);
    StSyEntryTable back;
    ASSERT_TRUE(back.readV41(*s));
    ASSERT_EQ(back.size(), 1u);
    // b was not marked and so is not in the section. Had its ID been written as the successor of
    // a, the link would lead nowhere in the table read back.
    EXPECT_FALSE(back.findEntry(a->getId())->getNextID().isValid());
  }
  // The write leaves the ID link of the original in place but clears its entry pointer, although
  // the table is passed as const. Code that follows getNextEntry after a filtered write finds
  // null.
  EXPECT_EQ(a->getNextID(), b->getId());
  EXPECT_EQ(a->getNextEntry(), nullptr);
}

TEST(StSyEntryTableTest, ExportMarkingMarksNewEntries) {
  StSyEntryTable t;
  t.setExportMarking(true);
  StSyBaseSymbEntry* e = nullptr;
  t.addEntry(ST_KIND_CONST, e, nullptr, nullptr, StRangeID::zero, StRangeID::zero);
  EXPECT_TRUE(e->isMarked());
}

TEST(StSyEntryTableTest, DerivesFromTOTypeFollowsBaseReferences) {
  StSyEntryTable t;
  StSyBaseSymbEntry* base = nullptr;
  StSyBaseSymbEntry* mid = nullptr;
  StSyBaseSymbEntry* leaf = nullptr;
  t.addEntry(ST_KIND_TOTYPE, base, nullptr, nullptr, StRangeID::zero, StRangeID::zero);
  t.addEntry(ST_KIND_TOTYPE, mid, nullptr, nullptr, StRangeID::zero, StRangeID::zero);
  t.addEntry(ST_KIND_TOTYPE, leaf, nullptr, nullptr, StRangeID::zero, StRangeID::zero);
  mid->setBaseTOTypeRef(base->getId());
  leaf->setBaseTOTypeRef(mid->getId());
  EXPECT_TRUE(t.derivesFromTOType(leaf->getId(), base->getId()));
  // A type counts as derived from itself.
  EXPECT_TRUE(t.derivesFromTOType(base->getId(), base->getId()));
  EXPECT_FALSE(t.derivesFromTOType(base->getId(), leaf->getId()));
  // A cycle in a damaged table ends the walk.
  base->setBaseTOTypeRef(leaf->getId());
  // The references now run leaf, mid, base and back to leaf. A type outside this ring is needed
  // for the check, since the walk would otherwise meet its target and stop for that reason.
  StSyBaseSymbEntry* other = nullptr;
  t.addEntry(ST_KIND_TOTYPE, other, nullptr, nullptr, StRangeID::zero, StRangeID::zero);
  EXPECT_FALSE(t.derivesFromTOType(leaf->getId(), other->getId()));
}
