// The initial-value tree: sizes, leaf counts and the iterator over nested values.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "base/fs/obj/fs_valtree.h"

using namespace fsvt;

namespace {

ULONG member(ULONG kind, ULONG offset) { return kind << 24 | offset; }

// Root with the main entry (node 7) and an entry of range 3 (node 20):
//  7: struct of 4 members, size 24: byte 0x1FF at 0, word by reference at 2, nested array at
//     4, double by reference at 16.
// 17: array of 2 DWORDs, stride 4, value 9.
// 20: struct of 1 member, size 6: nested packed array at 0.
// 24: packed array of 3 16-bit elements 1, 2, 3.
// 27: reference targets: 0x12345, then a double.
std::vector<ULONG> sampleTree() {
  double d = 2.5;
  ULONG dw[2];
  std::memcpy(dw, &d, 8);
  return {
      makeNode(kTagRoot, 0, 2),
      makeNode(kTagRoot, 0, 0), 1, 7,                  // main entry
      makeNode(kTagRoot, 0, 0), 3, 20,                 // other entry
      makeNode(kTagStruct, 0, 4), 24,                  // 7
      member(1, 0), 0x1FF,                             // 9
      member(9, 2), 27,                                // 11
      member(kKindNested, 4), 17,                      // 13
      member(0xB, 16), 28,                             // 15
      makeNode(kTagArray, 6, 2), 4, 9,                 // 17
      makeNode(kTagStruct, 0, 1), 6,                   // 20
      member(kKindNested, 0), 24,                      // 22
      makeNode(kTagPacked, 2, 3), 0x00020001, 0x3,     // 24
      0x12345, dw[0], dw[1],                           // 27..29
  };
}

}  // namespace

class FsValueTreeTest : public ::testing::Test {
 protected:
  std::vector<ULONG> words_ = sampleTree();
};

TEST_F(FsValueTreeTest, IteratesMainEntryThroughNestedValues) {
  FsValueTable table(words_);
  FsValueIterator it(table, true);
  struct Expected {
    ULONG offset;
    LONG type;
    ULONGLONG value;
  };
  double d = 2.5;
  ULONGLONG dbits = 0;
  std::memcpy(&dbits, &d, 8);
  const std::vector<Expected> expected{
      {0, FS_VT_BYTE, 0xFF}, {2, FS_VT_WORD, 0x2345}, {4, FS_VT_DWORD, 9}, {8, FS_VT_DWORD, 9},
      {16, FS_VT_DOUBLE, dbits}};
  FsValueItem item;
  for (const Expected& e : expected) {
    ASSERT_TRUE(it.next(item));
    EXPECT_EQ(item.offset, e.offset);
    EXPECT_EQ(item.type, e.type);
    EXPECT_EQ(item.value, e.value);
  }
  EXPECT_FALSE(it.next(item));
}

TEST_F(FsValueTreeTest, IteratesOtherEntriesAndPackedElements) {
  FsValueTable table(words_);
  FsValueIterator it(table, false);
  FsValueItem item;
  for (ULONG e = 1; e <= 3; ++e) {
    ASSERT_TRUE(it.next(item));
    EXPECT_EQ(item.offset, (e - 1) * 2);
    EXPECT_EQ(item.type, FS_VT_WORD);
    EXPECT_EQ(item.value, e);
  }
  EXPECT_FALSE(it.next(item));
}

TEST_F(FsValueTreeTest, SizesWithAndWithoutHeader) {
  FsValueTable table(words_);
  FsValueTableSizes s;
  ASSERT_TRUE(table.computeSizes(nullptr, s));
  EXPECT_EQ(s.mainSize, 24u);
  EXPECT_EQ(s.mainLeaves, 5u);  // three members and the nested array's two elements
  EXPECT_EQ(s.otherLeaves, 3u);
  EXPECT_EQ(s.totalA, 0x7FFFFFFFu);

  FsObjHeadInfo header;
  FsObjHeadRange r3;
  r3.number = 3;
  r3.kind = 0x104;  // low byte 4: both totals
  header.ranges.push_back(r3);
  ASSERT_TRUE(table.computeSizes(&header, s));
  EXPECT_EQ(s.totalA, 6u);
  EXPECT_EQ(s.totalB, 6u);
  header.ranges.front().kind = 0x110;  // 16: total A only
  ASSERT_TRUE(table.computeSizes(&header, s));
  EXPECT_EQ(s.totalA, 6u);
  EXPECT_EQ(s.totalB, 0u);
}

TEST(FsValueTableTest, SingleWordAndMalformedTables) {
  FsObjHeadInfo header;
  FsValueTableSizes s;
  EXPECT_TRUE(FsValueTable({makeNode(kTagRoot, 0, 0)}).computeSizes(&header, s));
  header.numbers[3] = 1;
  EXPECT_FALSE(FsValueTable({makeNode(kTagRoot, 0, 0)}).computeSizes(&header, s));
  EXPECT_FALSE(FsValueTable({makeNode(kTagRoot, 0, 1)}).computeSizes(nullptr, s));
  // Entry node outside the array, and a structure whose members run past it.
  EXPECT_FALSE(FsValueTable({makeNode(kTagRoot, 0, 1), makeNode(kTagRoot, 0, 0), 1, 99}).computeSizes(nullptr, s));
  std::vector<ULONG> cut{makeNode(kTagRoot, 0, 1), makeNode(kTagRoot, 0, 0), 1, 4, makeNode(kTagStruct, 0, 5), 8};
  FsValueTable table(cut);
  EXPECT_FALSE(table.computeSizes(nullptr, s));
  EXPECT_TRUE(FsValueIterator(table, true).empty());
}

TEST(FsValueTableTest, CyclesAndStrayReferencesEnd) {
  // A structure whose nested member names itself, and a reference past the array.
  std::vector<ULONG> w{makeNode(kTagRoot, 0, 1), makeNode(kTagRoot, 0, 0), 1, 4,
                       makeNode(kTagStruct, 0, 3), 8, member(kKindNested, 0), 4, member(9, 0), 500,
                       member(3, 4), 42};
  FsValueTable table(w);
  FsValueIterator it(table, true);
  FsValueItem item;
  ASSERT_TRUE(it.next(item));
  EXPECT_EQ(item.value, 42u);
  EXPECT_FALSE(it.next(item));
}

TEST(FsValueTableTest, SkippedEntriesArePassedOver) {
  std::vector<ULONG> w{makeNode(kTagRoot, 0, 2), makeNode(kTagSkip, 0, 0), 2, 7, makeNode(kTagRoot, 0, 0), 2, 7,
                       makeNode(kTagStruct, 0, 1), 4, member(3, 0), 5};
  FsValueTable table(w);
  FsValueIterator it(table, false);
  FsValueItem item;
  ASSERT_TRUE(it.next(item));
  EXPECT_EQ(item.value, 5u);
  EXPECT_FALSE(it.next(item));
  FsValueTableSizes s;
  ASSERT_TRUE(table.computeSizes(nullptr, s));
  EXPECT_EQ(s.otherLeaves, 1u);
}

namespace {

constexpr ULONG kMaxCount = 0xFFFFFF;
// Far above what any of these walks needs once bounded; unbounded, each takes seconds.
constexpr auto kWalkBound = std::chrono::seconds(1);

// A main entry (node 4) whose structure holds `first` at offset 0 and the DWORD 7 at offset 8;
// `nodes` follow from word 10.
std::vector<ULONG> mainWith(ULONG firstType, ULONG firstValue, const std::vector<ULONG>& nodes) {
  std::vector<ULONG> w{makeNode(kTagRoot, 0, 1), makeNode(kTagRoot, 0, 0), 1, 4,
                       makeNode(kTagStruct, 0, 2), 12, firstType, firstValue, member(3, 8), 7};
  w.insert(w.end(), nodes.begin(), nodes.end());
  return w;
}

// Levels of structures from word 10 whose two members both name the next level, ending in a
// structure whose one member yields nothing: 2^levels walks of that end.
constexpr ULONG kLevels = 22;
std::vector<ULONG> sharedLevels(ULONG lastType, ULONG lastValue) {
  std::vector<ULONG> nodes;
  for (ULONG i = 0; i < kLevels; ++i) {
    const ULONG next = 10 + 6 * (i + 1);
    nodes.insert(nodes.end(), {makeNode(kTagStruct, 0, 2), 8, member(kKindNested, 0), next, member(kKindNested, 4), next});
  }
  nodes.insert(nodes.end(), {makeNode(kTagStruct, 0, 1), 4, lastType, lastValue});
  return nodes;
}

struct BoundedCase {
  const char* name;
  std::vector<ULONG> words;
  std::vector<ULONGLONG> values;  // what the walk yields
};

// Walks the main entry or the others: the walk yields the case's values, soon, and ends.
void expectBoundedWalk(const BoundedCase& c, bool main) {
  SCOPED_TRACE(c.name);
  FsValueTable table(c.words);
  FsValueIterator it(table, main);
  FsValueItem item;
  std::vector<ULONGLONG> values;
  const auto start = std::chrono::steady_clock::now();
  while (values.size() <= c.values.size() && it.next(item)) values.push_back(item.value);
  EXPECT_LT(std::chrono::steady_clock::now() - start, kWalkBound);
  EXPECT_EQ(values, c.values);
  EXPECT_TRUE(it.empty());
}

}  // namespace

TEST(FsValueTableTest, ElementsThatYieldNothingEndTheWalkSoon) {
  const std::vector<BoundedCase> cases{
      {"array of elements of no kind", mainWith(member(kKindNested, 0), 10, {makeNode(kTagArray, 0, kMaxCount), 4, 0}),
       {7}},
      {"array of references past the words",
       mainWith(member(kKindNested, 0), 10, {makeNode(kTagArray, 9, kMaxCount), 4, 999}), {7}},
      {"array of such arrays", mainWith(member(kKindNested, 0), 10,
                                        {makeNode(kTagArray, kKindNested, 3), 8, 13, makeNode(kTagArray, 0, kMaxCount), 4, 0}),
       {7}},
      {"array of nested nodes that name it", mainWith(member(kKindNested, 0), 10,
                                                     {makeNode(kTagArray, kKindNested, kMaxCount), 4, 10}),
       {7}},
      {"array of empty structures",
       mainWith(member(kKindNested, 0), 10, {makeNode(kTagArray, kKindNested, kMaxCount), 4, 13, makeNode(kTagStruct, 0, 0), 0}),
       {7}},
      {"values still come from an array after an empty one",
       mainWith(member(kKindNested, 0), 10,
                {makeNode(kTagStruct, 0, 2), 8, member(kKindNested, 0), 16, member(kKindNested, 4), 19,
                 makeNode(kTagArray, 0, kMaxCount), 4, 0, makeNode(kTagArray, 3, 3), 4, 5}),
       {5, 5, 5, 7}},
      {"structures sharing levels that yield nothing",
       mainWith(member(kKindNested, 0), 10, sharedLevels(member(0, 0), 0)), {7}},
      // Levels that yield nothing only because the main structure is on the stack: the walk
      // reaches no value for more steps than the words allow, is damaged and ends.
      {"structures sharing levels that end in the main one",
       mainWith(member(kKindNested, 0), 10, sharedLevels(member(kKindNested, 0), 4)), {}},
  };
  for (const BoundedCase& c : cases) expectBoundedWalk(c, true);
}

namespace {

// Two other entries, of ranges 3 (node 7) and 4: node 7 holds ten levels of ten nested
// structures (nodes 13 and 35) at offset 0 and the DWORD 7 at offset 4; the levels end in node
// 57, whose one member nests `levelsEnd`. Node 61 holds the DWORD 5; node 65, when `entry4`
// names it, is a copy of it.
constexpr ULONG kLevelWidth = 10;
constexpr ULONG kEntry3Node = 7;
constexpr ULONG kFiveNode = 61;
constexpr ULONG kFiveCopyNode = 65;
std::vector<ULONG> entryUnderLevels(ULONG entry4, ULONG levelsEnd) {
  std::vector<ULONG> w{
      makeNode(kTagRoot, 0, 2),
      makeNode(kTagRoot, 0, 0), 3, kEntry3Node,                                  // entry 3
      makeNode(kTagRoot, 0, 0), 4, entry4,                                       // entry 4
      makeNode(kTagStruct, 0, 2), 8, member(kKindNested, 0), 13, member(3, 4), 7,  // 7
  };
  for (ULONG next : {35u, 57u}) {
    w.insert(w.end(), {makeNode(kTagStruct, 0, kLevelWidth), 4 * kLevelWidth});
    for (ULONG i = 0; i < kLevelWidth; ++i) w.insert(w.end(), {member(kKindNested, 4 * i), next});
  }
  w.insert(w.end(), {makeNode(kTagStruct, 0, 1), 4, member(kKindNested, 0), levelsEnd});
  w.insert(w.end(), {makeNode(kTagStruct, 0, 1), 4, member(3, 0), 5});
  if (entry4 == kFiveCopyNode) w.insert(w.end(), {makeNode(kTagStruct, 0, 1), 4, member(3, 0), 5});
  return w;
}

}  // namespace

// An entry's structure that waits for its turn below the entry being walked is no cycle: nested
// in that entry, it is walked there too, and again as its own entry.
TEST(FsValueTableTest, OtherEntriesWalkAStructureOfALaterEntryNestedInAnEarlierOne) {
  std::vector<ULONGLONG> levelsThenOwn(kLevelWidth * kLevelWidth, 5);
  levelsThenOwn.insert(levelsThenOwn.end(), {7, 5});
  const std::vector<BoundedCase> cases{
      {"entry 4's own structure", entryUnderLevels(kFiveNode, kFiveNode), levelsThenOwn},
      {"a copy of it", entryUnderLevels(kFiveCopyNode, kFiveNode), levelsThenOwn},
      // A real cycle still ends the walk: the levels reach no value within the words' steps.
      {"levels that end in entry 3's structure", entryUnderLevels(kFiveNode, kEntry3Node), {}},
  };
  FsValueTableSizes sizes;
  for (const BoundedCase& c : cases) {
    EXPECT_TRUE(FsValueTable(c.words).computeSizes(nullptr, sizes)) << c.name << " is well-formed";
    expectBoundedWalk(c, false);
  }
}
