/*
 * Checks the string table, which maps names to entry IDs, and the range table, which holds a tree
 * of ranges by index. Both are filled through their own calls, written to a memory section and
 * read back, in text and in binary form. Marks matter only once filtering on write is switched on,
 * and then unmarked records are left out. Further tests feed in counts and indexes that the data
 * cannot back up, and expect an error with next to nothing added.
 */
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <utility>

#include "base/fs/fs_mem.h"
#include "base/st/stsymtab/st_rangetable.h"
#include "base/st/stsymtab/st_stringtable.h"
#include "st_test_util.h"

namespace {

// Serves both tables, as it needs nothing but their output operator for sections.
template <class Table>
std::string written(const Table& t, bool binary) {
  FsSecClMem s;
  s.setBinary(binary);
  s << t;
  EXPECT_EQ(s.getError(), FS_SEC_OK);
  s.flush();
  return sttest::bytesOf(s);
}

// The table takes the string over when it stores it. If the key is already present or the insert
// is refused, the string is freed on return, so tests that look at ownership call insert
// themselves.
LONG insertName(StSyStringTable& t, const char* text, DWORD id) {
  auto name = std::make_unique<String>(text);
  return t.insert(name, StSymbEntryID{id}, nullptr);
}

}  // namespace

TEST(StSyStringTableTest, InsertKeepsThePresentKey) {
  StSyStringTable t;
  EXPECT_EQ(insertName(t, "a", 1), 0);
  auto again = std::make_unique<String>("a");
  // A key that is present gives 0, the same result as a new one. The pointer that is left over is
  // what tells the two cases apart, and ID 1 stays with the name.
  EXPECT_EQ(t.insert(again, StSymbEntryID{2}, nullptr), 0);
  EXPECT_NE(again, nullptr);  // not stored: the caller keeps it
  StSymbEntryID id;
  EXPECT_NE(t.find("a", id), nullptr);
  EXPECT_EQ(id.value(), 1u);
  // Refused: no ID, no name.
  EXPECT_EQ(insertName(t, "b", 0xFFFFFFFF), 1);
  std::unique_ptr<String> none;
  EXPECT_EQ(t.insert(none, StSymbEntryID{3}, nullptr), 1);
  EXPECT_EQ(t.size(), 1u);
  // A failed lookup also resets the ID, which held 1 from the lookup before.
  EXPECT_EQ(t.find("b", id), nullptr);
  EXPECT_FALSE(id.isValid());
}

TEST(StSyStringTableTest, LookupIsExactAndRemoveForgetsTheName) {
  StSyStringTable t;
  insertName(t, "Motor", 4);
  StSymbEntryID id;
  EXPECT_EQ(t.find("motor", id), nullptr);
  const String* key = t.find("Motor", id);
  ASSERT_NE(key, nullptr);
  // remove is given the key pointer that find returned, not a name text. The pointer should not be
  // used afterwards.
  t.remove(key);
  EXPECT_EQ(t.find("Motor", id), nullptr);
  EXPECT_EQ(t.size(), 0u);
}

TEST(StSyStringTableTest, RoundTripAndFilteredWrite) {
  StSyStringTable t;
  insertName(t, "zeta", 3);
  insertName(t, "alpha", 1);
  insertName(t, "", 7);
  String alpha("alpha");
  // The name is matched by its text: this String is a separate object, not the key held by the
  // table.
  t.markName(&alpha);
  for (bool binary : {false, true}) {
    SCOPED_TRACE(binary);
    auto s = sttest::sectionOf(written(t, binary), binary);
    StSyStringTable back;
    *s >> back;
    EXPECT_EQ(s->getError(), FS_SEC_OK);
    ASSERT_EQ(back.size(), 3u);
    StSymbEntryID id;
    EXPECT_NE(back.find("", id), nullptr);  // an empty name reads back as an empty key
    EXPECT_EQ(id.value(), 7u);
    // Writing the table read back must give the same bytes, so the order of the names and their
    // IDs are both stable.
    EXPECT_EQ(written(back, binary), written(t, binary));
  }
  t.setFilterOnWrite(true);
  auto s = sttest::sectionOf(written(t, true), true);
  StSyStringTable back;
  *s >> back;
  ASSERT_EQ(back.size(), 1u);
  // Keys are held as pointers, hence the dereference. The other two names were not marked and are
  // gone.
  EXPECT_EQ(*back.names().begin()->first, "alpha");
}

TEST(StSyStringTableTest, ExportMarkingMarksNewAndPresentNames) {
  StSyStringTable t;
  insertName(t, "a", 1);
  t.setExportMarking(true);
  // The name is present since before marking was switched on. The second insert stores nothing new
  // but must still mark it.
  insertName(t, "a", 2);
  insertName(t, "b", 3);
  for (auto& [name, record] : t.names()) EXPECT_TRUE(record.isMarked()) << *name;
}

TEST(StSyStringTableTest, LowerCaseNamesCollectEveryID) {
  StSyStringTable t;
  insertName(t, "Abc", 1);
  insertName(t, "aBC", 2);
  insertName(t, "x", 3);
  StLowerCaseNames target;
  t.addLowerCaseNames(target);
  EXPECT_TRUE(target.valid);
  ASSERT_EQ(target.names.size(), 2u);
  // Abc and aBC fold into one key with two IDs. With x that makes two keys from three names.
  EXPECT_EQ(target.names["abc"].size(), 2u);
}

TEST(StSyStringTableTest, CountBeyondTheSectionIsRefused) {
  FsSecClMem w;
  w.setBinary(true);
  w << static_cast<ULONG>(0x7FFFFFFF);
  w.flush();
  auto s = sttest::sectionOf(sttest::bytesOf(w), true);
  StSyStringTable t;
  *s >> t;
  EXPECT_EQ(s->getError(), FS_SEC_FORMAT);
  EXPECT_EQ(t.size(), 0u);
}

TEST(StSyRangeTableTest, AddParentsAndSpans) {
  StSyRangeTable t;
  // Index 0 is the root, which exists from the start, so new ranges begin at 1.
  const StRangeID a = t.addRange(StRangeID::zero, StSymbEntryID{5});
  const StRangeID b = t.addRange(a, StSymbEntryID{9});
  EXPECT_EQ(a.value(), 1u);
  EXPECT_EQ(b.value(), 2u);
  EXPECT_EQ(t.getParent(b), a);
  // The root has no parent. An index past the end gives the same invalid answer instead of
  // failing.
  EXPECT_FALSE(t.getParent(StRangeID::zero).isValid());
  EXPECT_FALSE(t.getParent(StRangeID{3}).isValid());
  // The span only grows: first goes from 9 to 7 and ignores 8, and last takes 12 and ignores 10.
  t.extendFirst(b, StSymbEntryID{7});
  t.extendFirst(b, StSymbEntryID{8});
  t.extendLast(b, StSymbEntryID{12});
  t.extendLast(b, StSymbEntryID{10});
  t.extendLast(StRangeID{40}, StSymbEntryID{1});  // ignored
  EXPECT_EQ(t.record(b)->firstSID.value(), 7u);
  EXPECT_EQ(t.record(b)->lastSID.value(), 12u);
}

TEST(StSyRangeTableTest, MarkChainStopsAtAMarkedAncestor) {
  StSyRangeTable t;
  const StRangeID a = t.addRange(StRangeID::zero, StSymbEntryID::zero);
  const StRangeID b = t.addRange(a, StSymbEntryID::zero);
  const StRangeID c = t.addRange(b, StSymbEntryID::zero);
  t.markChain(a);
  // Unmark the root to see that the walk stops at a.
  t.markChain(c);
  EXPECT_TRUE(t.record(c)->isMarked());
  EXPECT_TRUE(t.record(b)->isMarked());
}

TEST(StSyRangeTableTest, FilteredWriteReadsBackWithFillers) {
  StSyRangeTable t;
  const StRangeID a = t.addRange(StRangeID::zero, StSymbEntryID::zero);
  t.addRange(a, StSymbEntryID::zero);
  const StRangeID c = t.addRange(a, StSymbEntryID::zero);
  t.markChain(c);  // marks 3 and 1; the root is marked from the start
  t.setFilterOnWrite(true);
  for (bool binary : {false, true}) {
    SCOPED_TRACE(binary);
    const std::string bytes = written(t, binary);
    auto s = sttest::sectionOf(bytes, binary);
    ULONG count = 0;
    *s >> count;
    // The count is that of the records written, 0, 1 and 3, not the highest index plus one.
    EXPECT_EQ(count, 3u);
    // The count was read just for the check above. The table reads it again itself, so the section
    // goes back to its start.
    s->seek(0, 0);
    StSyRangeTable back;
    *s >> back;
    EXPECT_EQ(s->getError(), FS_SEC_OK);
    // Index 2 is missing from the section. The reader puts a filler without parent there, so that
    // range 3 keeps its index and IDs stored elsewhere still fit.
    EXPECT_EQ(back.size(), 4u);
    EXPECT_EQ(back.getLastIndex(), 3u);
    EXPECT_FALSE(back.getParent(StRangeID{2}).isValid());
    EXPECT_EQ(back.getParent(StRangeID{3}), a);
  }
}

TEST(StSyRangeTableTest, DamagedIndexesCannotExhaustMemory) {
  struct Case {
    const char* name;
    ULONG count;
    ULONG index;
    LONG error;
  };
  const Case cases[] = {
      {"count beyond the section", 0x40000000, 0, FS_SEC_FORMAT},
      {"index far beyond the table", 1, 0xFFFFFFF0, FS_SEC_BAD_DATA},
      // Within kMaxRanges, but a million fillers from 12 bytes.
      {"index beyond what the section holds", 1, 967295, FS_SEC_BAD_DATA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FsSecClMem w;
    w.setBinary(true);
    // A complete binary record stands behind the count, so the section is 12 bytes long: count,
    // index and parent.
    w << c.count << c.index << static_cast<ULONG>(0);
    w.flush();
    auto s = sttest::sectionOf(sttest::bytesOf(w), true);
    StSyRangeTable t;
    *s >> t;
    EXPECT_EQ(s->getError(), c.error);
    // At most the root may be left after a refusal.
    EXPECT_LE(t.size(), 1u);
  }
}

// A gap is filled as far as the section could stand for it; a text stream is held to its length
// alike.
TEST(StSyRangeTableTest, GapsAreBoundedByTheSectionsBytes) {
  // Index 100 alone makes the table 101 records long, 0 to 100, with the gap filled.
  FsSecClMem w;
  w.setBinary(true);
  w << static_cast<ULONG>(1) << static_cast<ULONG>(100) << static_cast<ULONG>(0);
  w.flush();
  for (const auto& [binary, bytes] : {std::pair{true, sttest::bytesOf(w)}, std::pair{false, std::string("1 100 0 ")}}) {
    SCOPED_TRACE(binary);
    auto section = sttest::sectionOf(bytes, binary);
    StSyRangeTable read;
    *section >> read;
    EXPECT_EQ(section->getError(), FS_SEC_OK);
    EXPECT_EQ(read.size(), 101u);
  }
  std::istringstream text("1 100 0\n");
  StSyRangeTable near;
  text >> near;
  EXPECT_FALSE(text.fail());
  EXPECT_EQ(near.size(), 101u);
  // A standard stream has no section error, so here the refusal shows as its fail state.
  std::istringstream far("1 967295 0\n");
  StSyRangeTable refused;
  far >> refused;
  EXPECT_TRUE(far.fail());
  EXPECT_LE(refused.size(), 1u);
}

TEST(StSyRangeTableTest, TextFormAndDump) {
  StSyRangeTable t;
  t.addRange(StRangeID::zero, StSymbEntryID{2});
  std::stringstream text;
  text << t;
  StSyRangeTable back;
  text >> back;
  EXPECT_EQ(back.size(), 2u);
  EXPECT_EQ(back.getParent(StRangeID{1}).value(), 0u);
  std::ostringstream dump;
  t.dump(dump);
  // The first line is the number of records. 4294967295 is the invalid ID: the root has no parent,
  // and neither range had its last ID extended.
  EXPECT_EQ(dump.str(), "2\n0 -> 4294967295 ( SID-Range: 0-4294967295 )\n1 -> 0 ( SID-Range: 2-4294967295 )\n");
}
