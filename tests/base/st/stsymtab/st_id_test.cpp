/*
 * Checks the typed IDs, their section forms and the allocator for system variable IDs. The ID
 * types share one 32-bit value form in which 0 is valid and 0xFFFFFFFF is not. The StSysVarIDMgr
 * tests then show how the next ID moves on sync, allocate and release, with the range below
 * 0x10000 kept apart for fixed IDs.
 */
#include "base/st/stsymtab/st_id.h"

#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <vector>

#include "base/st/stsymtab/st_id_mgr.h"
#include "st_test_util.h"

namespace {

static_assert(!std::is_convertible_v<StSymbEntryID, StConstEntryID>, "IDs of different kinds must not mix");
static_assert(!std::is_convertible_v<StTypeID, DWORD>, "IDs are not plain numbers");

TEST(QvxIdTest, DefaultIsInvalidAndZeroIsZero) {
  StTypeID id;
  EXPECT_EQ(id, StTypeID::invalid);
  EXPECT_EQ(id.value(), 0xFFFFFFFFu);
  EXPECT_FALSE(id.isValid());
  id = 0;
  EXPECT_EQ(id, StTypeID::zero);
  EXPECT_TRUE(id.isValid());
  EXPECT_TRUE(StRangeID{5} < StRangeID{6});
  EXPECT_NE(StFrameID{5}, StFrameID{6});
}

TEST(QvxIdTest, SectionFormsAreUnsigned32BitNumbers) {
  auto text = sttest::sectionOf("", false);
  *text << StConstEntryID::invalid << fsBlank << StConstEntryID{7} << fsBlank;
  EXPECT_EQ(sttest::bytesOf(*text), "4294967295 7 ");
  // Both start at 1, so that a read that stored nothing would show.
  StConstEntryID a{1};
  StConstEntryID b{1};
  *text >> a >> b;
  EXPECT_EQ(a, StConstEntryID::invalid);
  EXPECT_EQ(b, StConstEntryID{7});

  auto binary = sttest::sectionOf("", true);
  *binary << StTypeID{0x01020304} << fsBlank;
  // Binary IDs are four bytes with the lowest first, and fsBlank adds nothing in this form.
  EXPECT_EQ(sttest::bytesOf(*binary), std::string("\x04\x03\x02\x01", 4));
}

TEST(QvxIdTest, IdListReaderRefusesACountTheSectionCannotHold) {
  auto s = sttest::sectionOf("1000 1 2 3 ", false);
  // The list starts with an element to show that a refused read also drops the old content.
  std::vector<StTypeID> ids{StTypeID{9}};
  stReadIdList(*s, ids);
  EXPECT_EQ(s->getError(), FS_SEC_FORMAT);
  EXPECT_TRUE(ids.empty());
}

TEST(QvxIdTest, EntryIdListNodesComeFromThePools) {
  StSymbEntryIDList list;
  for (DWORD i = 0; i < 500; ++i) list.push_back(StSymbEntryID{i});
  StSymbEntryIDList copy = list;
  EXPECT_EQ(copy.size(), 500u);
  EXPECT_EQ(copy.back(), StSymbEntryID{499});
}

// The manager starts at nextBefore, is synced with a map that has ids as its keys, and must then
// stand at nextAfter.
struct SyncCase {
  const char* name;
  DWORD nextBefore;
  std::vector<DWORD> ids;
  DWORD nextAfter;
};

TEST(StSysVarIDMgrTest, SyncMovesPastTheHighestAllocatedId) {
  // The result is one more than the larger of the current next ID and the highest key: 0x10000
  // against 0x10007 gives 0x10008, and 0x20000 against 0x10005 gives 0x20001. At 0xFFFFFFFF it
  // stays put.
  const std::array<SyncCase, 6> cases{{
      {"empty map", 0x10000, {}, 0x10001},
      {"fixed and free IDs", 0x10000, {5, 0x10000, 0x10007}, 0x10008},
      {"only fixed IDs", 0x10000, {5, 9}, 0x10001},
      {"next already beyond the map", 0x20000, {0x10005}, 0x20001},
      {"highest free ID equals next", 0x10003, {0x10003}, 0x10004},
      {"invalid ID in the map does not wrap to the fixed IDs", 0x10000, {0xFFFFFFFF}, 0xFFFFFFFF},
  }};
  for (const SyncCase& c : cases) {
    SCOPED_TRACE(c.name);
    StSysVarIDMgr mgr;
    mgr.setNext(StSymbEntryID{c.nextBefore});
    StSymbEntryMap entries;
    for (DWORD id : c.ids) entries.emplace(StSymbEntryID{id}, nullptr);
    EXPECT_TRUE(mgr.sync(&entries));
    EXPECT_EQ(mgr.peekNext().value(), c.nextAfter);
  }
}

TEST(StSysVarIDMgrTest, SyncWithoutMapChangesNothing) {
  StSysVarIDMgr mgr;
  EXPECT_TRUE(mgr.sync(nullptr));
  // Without a map the start value stays, whereas an empty map moves it by one.
  EXPECT_EQ(mgr.peekNext().value(), 0x10000u);
}

TEST(StSysVarIDMgrTest, AllocateCountsUpAndStopsAtInvalid) {
  StSysVarIDMgr mgr;
  EXPECT_EQ(mgr.allocate().value(), 0x10000u);
  EXPECT_EQ(mgr.allocate().value(), 0x10001u);
  mgr.release(StSymbEntryID{0x10001});
  // Releasing the ID allocated last does not lower the counter, unlike removing the last entry of
  // a table that has no manager.
  EXPECT_EQ(mgr.peekNext().value(), 0x10002u);

  // 0xFFFFFFFE is the last valid ID. After it allocate keeps answering invalid and does not wrap
  // round to 0, which would hand out fixed IDs.
  mgr.setNext(StSymbEntryID{0xFFFFFFFE});
  EXPECT_EQ(mgr.allocate().value(), 0xFFFFFFFEu);
  EXPECT_EQ(mgr.allocate(), StSymbEntryID::invalid);
  EXPECT_EQ(mgr.allocate(), StSymbEntryID::invalid);
}

TEST(StSysVarIDMgrTest, IdsBelow0x10000AreFixed) {
  StSysVarIDMgr mgr;
  EXPECT_TRUE(mgr.isFixed(StSymbEntryID{0}));
  EXPECT_TRUE(mgr.isFixed(StSymbEntryID{0xFFFF}));
  EXPECT_FALSE(mgr.isFixed(StSymbEntryID{0x10000}));
  EXPECT_FALSE(mgr.isFixed(StSymbEntryID::invalid));
}

}  // namespace
