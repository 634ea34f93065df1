/*
 * Tests the type table of an ST symbol table through its public calls: creating types, looking
 * them up, laying them out, marking them for export and storing them. Many tests start from
 * SampleTable, whose constructor puts one type of several kinds on top of the predefined ones, and
 * then compare IDs, sizes and node counts that follow from its creation order. The storage tests
 * write a table, read the bytes into an EMPTY table and write again, or feed hand-made number
 * sequences to the reader to reach unusual states. ID 35 serves throughout as an ID with no type
 * behind it.
 */
#include "base/st/stsymtab/st_typetable.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <memory>
#include <sstream>
#include <string>

#include "st_test_util.h"

namespace {

constexpr StTypeID kVoid{ST_VOID};
constexpr StTypeID kTableInt{ST_INT};
constexpr StTypeID kTableDint{ST_DINT};
constexpr StTypeID kUsint{ST_USINT};
constexpr StTypeID kString{StSyTypeTable::kStringTypeID};

// Returns the list in a unique_ptr because addEnumType takes it by reference: on success the table
// takes the list and the caller's pointer becomes null, on refusal the caller keeps it.
std::unique_ptr<StSymbEntryIDList> entries(std::initializer_list<DWORD> ids) {
  auto list = std::make_unique<StSymbEntryIDList>();
  for (DWORD id : ids) list->push_back(StSymbEntryID{id});
  return list;
}

// A table holding one type of every kind besides the predefined ones.
struct SampleTable {
  StSyTypeTable table;
  StTypeID sub;
  StTypeID en;
  StTypeID arr;
  StTypeID str;
  StTypeID func;

  SampleTable() {
    // The order of the calls fixes the IDs: allocation starts at 40, so sub is 40, en 41, arr 42,
    // str 43 and func 44. Tests rely on these numbers and on 45 being next.
    sub = table.addSubrangeType(kTableInt, StConstEntryID{3}, StConstEntryID{4});
    auto values = entries({5, 6});
    en = table.addEnumType(values, ST_INT);
    arr = table.addArrayType(kTableInt, 1, 3);
    // The array must exist before this line, since its ID becomes a member. The size 12 passed
    // below is the DINT's 4 bytes plus the array's 3 x 2 = 6, raised from 10 to a multiple of 4.
    StTypeIDList members{kTableDint, arr};
    str = table.addStructType(members, 4, 12);
    StTypeIDList fm{kTableDint};
    StTypeIDList args{kTableInt};
    func = table.addFuncType(fm, args, StSyFuncTypeNode::Layout{4, 4, 4, 8}, true, StSymbEntryID{77});
  }
};

TEST(TypeTableTest, FreshTableHoldsThePredefinedTypes) {
  StSyTypeTable t;
  EXPECT_EQ(t.getNodeCountInTable(), 25u);
  // Running to 40 also covers the gaps 24 to 29 and 31 to 39 and the first free ID, which must all
  // be empty. The predefined types are 0 to 23 plus 30, which makes 25.
  for (DWORD id = 0; id <= 40; ++id) {
    SCOPED_TRACE(id);
    bool predefined = id <= 23 || id == 30;
    StSyBaseTypeNode* node = t.findTypeNode(StTypeID{id});
    ASSERT_EQ(node != nullptr, predefined);
    // Type 30 is the string type, not an elementary one, so the checks below do not fit it; it is
    // examined after the loop.
    if (node == nullptr || id == 30) continue;
    EXPECT_EQ(node->getKind(), ST_TYPE_STD);
    EXPECT_EQ(node->getStdCode(), static_cast<LONG>(id));
    EXPECT_EQ(node->getSize(), getStdTypeSize(static_cast<LONG>(id)));
    EXPECT_EQ(node->getAlignment(), static_cast<DWORD>(getStdTypeSize(static_cast<LONG>(id))));
    EXPECT_TRUE(node->isMarked());
  }
  StSyBaseTypeNode* text = t.findTypeNode(kString);
  EXPECT_EQ(t.getTypeWord(kString), ST_TS_STRING);
  EXPECT_EQ(text->getElemType(), kUsint);
  EXPECT_EQ(text->getElemCount(), 256);
  EXPECT_EQ(text->getSize(), 256);
  EXPECT_EQ(text->getAlignment(), 1u);
  EXPECT_TRUE(text->isMarked());
  EXPECT_EQ(t.getFirstUserTypeID(), StTypeID{30});
  // Allocation alone moves the counter on, without a node being added, so a second call yields 41.
  EXPECT_EQ(t.allocateTypeID(), StTypeID{40});
  EXPECT_EQ(t.allocateTypeID(), StTypeID{41});
}

TEST(TypeTableTest, EmptyTableAndClear) {
  StSyTypeTable t(StSyTypeTable::EMPTY);
  EXPECT_EQ(t.getNodeCountInTable(), 0u);
  EXPECT_EQ(t.getFirstUserTypeID(), StTypeID::invalid);
  t.setFilterOnWrite(true);
  t.setExportMarking(true);
  // Clearing does not restore the EMPTY state the table was built with: it brings in the 25
  // predefined types, drops both flags and sets the counter to 40.
  t.clear();
  EXPECT_EQ(t.getNodeCountInTable(), 25u);
  EXPECT_FALSE(t.isFilterOnWrite());
  EXPECT_FALSE(t.isExportMarking());
  EXPECT_EQ(t.peekNextTypeID(), StTypeID{40});
}

TEST(TypeTableTest, ReleasingTheLastIdLowersTheCounterToTheTable) {
  StSyTypeTable t;
  StTypeID a = t.allocateTypeID();
  t.releaseTypeID(StTypeID{3});  // not the last one: nothing
  EXPECT_EQ(t.peekNextTypeID(), StTypeID{41});
  t.releaseTypeID(a);
  // The counter does not go back to 40, where it started: the highest type present is the string
  // type 30, so it falls to 31.
  EXPECT_EQ(t.peekNextTypeID(), StTypeID{31});  // highest ID in the table + 1
}

struct StringCase {
  LONG length;
  bool valid;
  LONG elemCount;
};

TEST(TypeTableTest, StringTypesOfEveryLength) {
  StSyTypeTable t;
  // A string of length n has n + 2 one-byte elements, so 80 gives 82 and the longest allowed, 254,
  // gives 256. Lengths below 1 or above 254 yield an invalid ID.
  const std::array<StringCase, 7> cases{{
      {80, true, 82}, {1, true, 3}, {253, true, 255}, {254, true, 256}, {0, false, 0}, {255, false, 0}, {-1, false, 0},
  }};
  for (const StringCase& c : cases) {
    SCOPED_TRACE(c.length);
    StTypeID id = t.getStringType(c.length);
    ASSERT_EQ(id.isValid(), c.valid);
    if (!c.valid) continue;
    EXPECT_EQ(t.getTypeWord(id), ST_TS_STRING);
    EXPECT_EQ(t.getElemCount(id), c.elemCount);
    EXPECT_EQ(t.getSize(id, false), c.elemCount);
    EXPECT_EQ(t.getAlignment(id), 1u);
    EXPECT_EQ(t.getElemType(id), kUsint);
    EXPECT_EQ(t.getStringType(c.length), id);  // made once
  }
  EXPECT_EQ(t.getStringType(254), kString);
  // Four lengths are valid but only three nodes are added to the 25, because 254 resolves to the
  // predefined string type and repeated requests reuse the existing node.
  EXPECT_EQ(t.getNodeCountInTable(), 28u);
}

struct AlignCase {
  const char* name;
  StTypeID type;
  LONG offset;
  DWORD alignment;
  LONG expected;
};

TEST(TypeTableTest, AlignedSize) {
  StSyTypeTable t;
  // The expected value is the space taken from the offset to the aligned end. An INT at offset 3
  // ends at 5, is raised to 6 and so takes 3. An empty type at 3 with alignment 4 is raised to 4
  // and takes 1. Alignment 0 gives INT_MAX for a type with a size, but 0 for an empty one.
  const std::array<AlignCase, 7> cases{{
      {"end raised from 5 to 6", kTableInt, 3, 2, 3},
      {"aligned already", kTableInt, 4, 2, 2},
      {"alignment 0", kTableInt, 3, 0, INT_MAX},
      {"empty type, alignment 0", kVoid, 3, 0, 0},
      {"empty type raised to alignment", kVoid, 3, 4, 1},
      {"empty type, alignment 1", kVoid, 3, 1, 0},
      {"missing type", StTypeID{35}, 3, 2, 0},
  }};
  for (const AlignCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(t.alignedSize(c.type, c.offset, c.alignment), c.expected);
  }
  SampleTable s;
  // A function type has two sizes, and the last argument picks one: false gives the layout's
  // second number, 4, and true its last, 8.
  EXPECT_EQ(s.table.alignedSize(s.func, 0, 4, false), 4);
  EXPECT_EQ(s.table.alignedSize(s.func, 0, 4, true), 8);
}

TEST(TypeTableTest, FactoriesAndTheirRefusals) {
  SampleTable s;
  StSyTypeTable& t = s.table;
  EXPECT_EQ(s.sub, StTypeID{40});
  EXPECT_EQ(s.func, StTypeID{44});
  EXPECT_EQ(t.getSize(s.sub, false), 2);
  EXPECT_EQ(t.getSize(s.en, false), 2);
  EXPECT_EQ(t.getSize(s.arr, false), 6);
  EXPECT_EQ(t.getAlignment(s.arr), 2u);
  StConstEntryID low;
  StConstEntryID high;
  EXPECT_TRUE(t.getBounds(s.sub, low, high));
  EXPECT_EQ(high, StConstEntryID{4});
  // Both variables were filled by the successful call above. A type without bounds must overwrite
  // them with invalid and not leave the old values standing.
  EXPECT_FALSE(t.getBounds(s.arr, low, high));
  EXPECT_EQ(low, StConstEntryID::invalid);
  EXPECT_TRUE(t.isEnumValueOf(s.en, StSymbEntryID{6}));
  EXPECT_FALSE(t.isEnumValueOf(s.sub, StSymbEntryID{6}));
  EXPECT_TRUE(t.isIndexInRange(s.arr, 3));
  // The array runs from 1 to 3, so index 0 lies below its lower bound; indices are not counted
  // from zero.
  EXPECT_FALSE(t.isIndexInRange(s.arr, 0));

  // Refused calls must leave no trace: neither a node nor a used-up ID. Both values are compared
  // after the last refusal.
  size_t before = t.getNodeCountInTable();
  StTypeID next = t.peekNextTypeID();
  EXPECT_FALSE(t.addSubrangeType(StTypeID{35}, StConstEntryID{1}, StConstEntryID{2}).isValid());
  EXPECT_FALSE(t.addSubrangeType(kTableInt, StConstEntryID::invalid, StConstEntryID{2}).isValid());
  auto none = std::unique_ptr<StSymbEntryIDList>();
  EXPECT_FALSE(t.addEnumType(none, ST_INT).isValid());
  // An enumeration needs an elementary base type. 24 and 29 lie in the gap after the last
  // elementary ID 23, 30 is the string type and -1 is out of range.
  for (LONG code : {24, 29, 30, -1}) {
    auto values = entries({1});
    EXPECT_FALSE(t.addEnumType(values, code).isValid());
    EXPECT_NE(values, nullptr);  // the caller keeps a list that was refused
  }
  EXPECT_FALSE(t.addArrayType(StTypeID::invalid, 0, 1).isValid());
  StTypeIDList empty;
  EXPECT_FALSE(t.addStructType(empty, 1, 1).isValid());
  EXPECT_EQ(t.getNodeCountInTable(), before);
  EXPECT_EQ(t.peekNextTypeID(), next);

  auto values = entries({9});
  EXPECT_TRUE(t.addEnumType(values, ST_SINT).isValid());
  EXPECT_EQ(values, nullptr);
  StTypeIDList members{kTableDint};
  EXPECT_TRUE(t.addStructType(members, 4, 4).isValid());
  // The member list is handed over as well: after success the caller's list is empty and must be
  // refilled before it is used again.
  EXPECT_TRUE(members.empty());
}

TEST(TypeTableTest, FunctionTypesAreFoundByTheirLayout) {
  SampleTable s;
  StSyTypeTable& t = s.table;
  StTypeIDList fm{kTableDint};
  StTypeIDList args{kTableInt};
  StSyFuncTypeNode::Layout layout{4, 4, 4, 8};
  // The owner is not part of the match: the type was made with owner 77 and is found with an
  // invalid one. Members, arguments, layout and the flag must all agree, as the misses below show.
  EXPECT_EQ(t.findFuncType(fm, args, layout, true, StSymbEntryID::invalid), s.func);
  EXPECT_FALSE(t.findFuncType(fm, args, layout, false, StSymbEntryID::invalid).isValid());
  StTypeIDList otherArgs{kTableDint};
  EXPECT_FALSE(t.findFuncType(fm, otherArgs, layout, true, StSymbEntryID::invalid).isValid());
  StSyFuncTypeNode::Layout otherAlign{2, 4, 4, 8};
  EXPECT_FALSE(t.findFuncType(fm, args, otherAlign, true, StSymbEntryID::invalid).isValid());

  StSyBaseTypeNode* node = t.findTypeNode(s.func);
  EXPECT_EQ(node->getArguments()->front(), kTableInt);
  StSymbEntryID owner;
  node->ownerEntry(owner);
  EXPECT_EQ(owner, StSymbEntryID{77});
  EXPECT_EQ(static_cast<StSyFuncTypeNode*>(node)->getInstanceType(), StTypeID{ST_MEMADR});

  // Export marking hands an unmarked function type to the new owner.
  t.setExportMarking(true);
  EXPECT_EQ(t.findFuncType(fm, args, layout, true, StSymbEntryID{88}), s.func);
  // Reset first, so that the 88 below can only come from the call and not from an earlier value.
  owner = StSymbEntryID::invalid;
  node->ownerEntry(owner);
  EXPECT_EQ(owner, StSymbEntryID{88});
}

struct WordCase {
  const char* name;
  StTypeID id;
  StTypeSpec word;
};

TEST(TypeTableTest, TypeWordsOfEveryKind) {
  SampleTable s;
  // The word does not identify a type: enumeration, structure and function share 0x101E, while a
  // subrange shows the word of its base type. A missing type gives 0.
  const std::array<WordCase, 8> cases{{
      {"elementary", kTableDint, 0x1008},
      {"subrange of INT", s.sub, 0x1007},
      {"enumeration", s.en, 0x101E},
      {"array", s.arr, 0x2028},
      {"string", kString, 0x201E},
      {"structure", s.str, 0x101E},
      {"function", s.func, 0x101E},
      {"missing", StTypeID{35}, 0},
  }};
  for (const WordCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(s.table.getTypeWord(c.id), c.word);
  }
  EXPECT_EQ(s.table.getElemType(s.arr), kTableInt);
  // Only types with elements lead to another type here; a structure answers with its own ID.
  EXPECT_EQ(s.table.getElemType(s.str), s.str);
}

TEST(TypeTableTest, FlattenedLayout) {
  SampleTable s;
  StSyTypeTable& t = s.table;
  // struct { DINT; ARRAY [1..3] OF INT }: 1 + 1 + (1 + 3 x 1).
  EXPECT_EQ(t.getNodeCount(s.str), 6u);
  // With true the size is counted in flattened nodes, not bytes, and so equals the node count of
  // 6.
  EXPECT_EQ(t.getSize(s.str, true), 6);
  EXPECT_EQ(t.getNodeCount(s.sub), 1u);
  EXPECT_EQ(t.getNodeCount(s.func), 1u);
  EXPECT_EQ(t.getNodeCount(StTypeID{35}), 0u);
  // Depth-first order: the structure itself at 0, its DINT at 1, the array at 2 and its three
  // elements at 3 to 5. Position 6 is past the end and gives invalid.
  const std::array<StTypeID, 7> flat{s.str, kTableDint, s.arr, kTableInt, kTableInt, kTableInt, StTypeID::invalid};
  for (LONG pos = 0; pos < static_cast<LONG>(flat.size()); ++pos) {
    SCOPED_TRACE(pos);
    EXPECT_EQ(t.getFlatNodeType(s.str, pos), flat[static_cast<size_t>(pos)]);
  }
  EXPECT_EQ(t.getFlatNodeType(s.str, -1), StTypeID::invalid);
  EXPECT_EQ(t.getFlatNodeType(s.sub, 1), StTypeID::invalid);
  // A function counts as one node, yet position 1 still reaches its first member.
  EXPECT_EQ(t.getFlatNodeType(s.func, 1), kTableDint);
  // Element 3 lies two places after the lower bound 1: 2 x 2 = 4 bytes, or 2 x 1 = 2 flattened
  // nodes. A type that is not an array gives 0.
  EXPECT_EQ(t.getArrayElemOffset(s.arr, 3, false), 4);
  EXPECT_EQ(t.getArrayElemOffset(s.arr, 3, true), 2);
  EXPECT_EQ(t.getArrayElemOffset(s.str, 3, false), 0);
}

TEST(TypeTableTest, SameStructureOnlyForEqualElementaryTypes) {
  SampleTable a;
  SampleTable b;
  EXPECT_TRUE(a.table.isSameStructure(kTableDint, b.table, kTableDint));
  EXPECT_FALSE(a.table.isSameStructure(kTableDint, b.table, kTableInt));
  // Both structures were built by identical calls, and still the answer is false: only elementary
  // types can compare as equal.
  EXPECT_FALSE(a.table.isSameStructure(a.str, b.table, b.str));
  EXPECT_FALSE(a.table.isSameStructure(kTableDint, b.table, StTypeID{35}));
}

TEST(TypeTableTest, MarkingForExport) {
  SampleTable s;
  StSyTypeTable& t = s.table;
  // Marking a structure does not reach its members at once. The array is marked only when
  // collectMarkedFunctionOwners follows the entries of marked types further down.
  t.markForExport(s.str, false);
  EXPECT_TRUE(t.findTypeNode(s.str)->isMarked());
  EXPECT_FALSE(t.findTypeNode(s.arr)->isMarked());

  StSymbEntryIDList owners;
  t.markForExport(s.func, false);
  t.collectMarkedFunctionOwners(owners);
  EXPECT_TRUE(t.findTypeNode(s.arr)->isMarked());  // a post entry of a marked structure
  ASSERT_EQ(owners.size(), 1u);
  EXPECT_EQ(owners.front(), StSymbEntryID{77});
  EXPECT_FALSE(t.findTypeNode(s.sub)->isMarked());

  t.setExportMarking(true);
  // While export marking is on, a new type is marked as it is created, with no markForExport call.
  StTypeID marked = t.addArrayType(kTableDint, 0, 1);
  EXPECT_TRUE(t.findTypeNode(marked)->isMarked());
}

// Writes the table into an empty section of the chosen encoding and returns the bytes, so two
// tables can be compared by their stored form.
std::string sectionOf(const StSyTypeTable& t, bool binary) {
  auto s = sttest::sectionOf("", binary);
  t.write(*s);
  EXPECT_EQ(s->getError(), FS_SEC_OK);
  return sttest::bytesOf(*s);
}

TEST(TypeTableTest, SectionFormReadsBackInBothEncodings) {
  SampleTable s;
  for (bool binary : {false, true}) {
    SCOPED_TRACE(binary);
    std::string bytes = sectionOf(s.table, binary);
    auto in = sttest::sectionOf(bytes, binary);
    StSyTypeTable back(StSyTypeTable::EMPTY);
    back.read(*in);
    EXPECT_EQ(in->getError(), FS_SEC_OK);
    EXPECT_EQ(back.getNodeCountInTable(), s.table.getNodeCountInTable());
    // The counter is not taken over from the written table but matches the highest ID read, 44,
    // plus 1.
    EXPECT_EQ(back.peekNextTypeID(), StTypeID{45});
    EXPECT_EQ(sectionOf(back, binary), bytes);
    EXPECT_EQ(back.getTypeWord(s.sub), 0x1007u);
    EXPECT_EQ(back.getNodeCount(s.str), 6u);
    StTypeIDList fm{kTableDint};
    StTypeIDList args{kTableInt};
    EXPECT_EQ(back.findFuncType(fm, args, StSyFuncTypeNode::Layout{4, 4, 4, 8}, true, StSymbEntryID::invalid), s.func);
    // Read tables have no first user type: everything counts as predefined.
    back.markForExport(s.sub, false);
    EXPECT_FALSE(back.findTypeNode(s.sub)->isMarked());
  }
  std::string text = sectionOf(s.table, false);
  // The text form starts with the number of types, 25 predefined plus 5 from the sample, followed
  // by the records of types 0 and 1.
  const std::string head = "30 0 0 0 0  0 0 0  1 0 1 0  1 1 1  ";
  EXPECT_EQ(text.substr(0, head.size()), head);
}

TEST(TypeTableTest, FilteredWriteKeepsMarkedAndPredefinedTypes) {
  SampleTable s;
  s.table.markForExport(s.arr, false);
  s.table.setFilterOnWrite(true);
  auto in = sttest::sectionOf(sectionOf(s.table, true), true);
  StSyTypeTable back(StSyTypeTable::EMPTY);
  back.read(*in);
  // The 25 predefined types plus the marked array; the four unmarked sample types are left out.
  EXPECT_EQ(back.getNodeCountInTable(), 26u);
  EXPECT_NE(back.findTypeNode(s.arr), nullptr);
  EXPECT_EQ(back.findTypeNode(s.sub), nullptr);
}

TEST(TypeTableTest, ReadingNoTypesLeavesNextId41) {
  auto in = sttest::sectionOf("0 ", false);
  StSyTypeTable t(StSyTypeTable::EMPTY);
  t.read(*in);
  EXPECT_EQ(t.getNodeCountInTable(), 0u);
  EXPECT_EQ(t.peekNextTypeID(), StTypeID{41});
}

TEST(TypeTableTest, ReadingRefusesACountTheSectionCannotHold) {
  // The announced count fits in 32 bits, but one record follows. That record is well formed and
  // still must not be kept, since the count is refused as a whole.
  auto in = sttest::sectionOf("4000000000 1 0 1 0  1 1 1 ", false);
  StSyTypeTable t(StSyTypeTable::EMPTY);
  t.read(*in);
  EXPECT_EQ(in->getError(), FS_SEC_FORMAT);
  EXPECT_EQ(t.getNodeCountInTable(), 0u);
}

TEST(TypeTableTest, UnknownKindsCreateNothing) {
  // Two records are announced. The first has ID 7 and the unknown kind 9, and only these two
  // numbers are consumed, so reading goes on at 50 with a structure of one member, type 8.
  auto in = sttest::sectionOf("2 7 9 50 4 50 1 8  4 4  ", false);
  StSyTypeTable t(StSyTypeTable::EMPTY);
  t.read(*in);
  EXPECT_EQ(in->getError(), FS_SEC_OK);
  EXPECT_EQ(t.getNodeCountInTable(), 1u);
  EXPECT_EQ(t.findTypeNode(StTypeID{50})->getKind(), ST_TYPE_STRUCT);
  EXPECT_EQ(t.peekNextTypeID(), StTypeID{51});
}

TEST(TypeTableTest, ReplacedFunctionTypeLeavesTheIndex) {
  // Two function records under one ID: the first node is replaced and must not stay findable.
  auto in = sttest::sectionOf("2 60 5 60 0  4 4 0  4294967295 4 8 1 60 5 60 0  2 2 0  4294967295 2 2 1 ", false);
  StSyTypeTable t(StSyTypeTable::EMPTY);
  t.read(*in);
  ASSERT_EQ(in->getError(), FS_SEC_OK);
  StTypeIDList none;
  // The lookup uses the first record's layout. Were the replaced node still in the index, this
  // search would find it.
  EXPECT_FALSE(t.findFuncType(none, none, StSyFuncTypeNode::Layout{4, 4, 4, 8}, false, StSymbEntryID::invalid).isValid());
  EXPECT_EQ(t.findFuncType(none, none, StSyFuncTypeNode::Layout{2, 2, 2, 2}, false, StSymbEntryID::invalid),
            StTypeID{60});
}

TEST(TypeTableTest, AfterTheLastIdGapsAreHandedOut) {
  // 4294967294 is the highest usable ID; the next one up is the invalid ID, so the counter has
  // nowhere to go and the table must search for gaps.
  auto in = sttest::sectionOf("2 0 0 0 0  0 0 0 4294967294 4 4294967294 0  1 1 ", false);
  StSyTypeTable t(StSyTypeTable::EMPTY);
  t.read(*in);
  ASSERT_EQ(in->getError(), FS_SEC_OK);
  EXPECT_EQ(t.peekNextTypeID(), StTypeID::invalid);
  EXPECT_EQ(t.allocateTypeID(), StTypeID{1});
  // ID 0 is taken, so 1 is the lowest gap. Allocating it above did not reserve it, so the array
  // gets the same ID, and only then does the search move on to 2.
  EXPECT_EQ(t.addArrayType(kVoid, 0, 0), StTypeID{1});
  EXPECT_EQ(t.allocateTypeID(), StTypeID{2});
}

TEST(TypeTableTest, ReadingTheInvalidIdDoesNotWrapTheCounter) {
  // Counting on from 0xFFFFFFFF would give 0, which is taken.
  auto in = sttest::sectionOf("2 0 0 0 0  0 0 0 4294967295 4 4294967295 0  1 1 ", false);
  StSyTypeTable t(StSyTypeTable::EMPTY);
  t.read(*in);
  ASSERT_EQ(in->getError(), FS_SEC_OK);
  EXPECT_EQ(t.peekNextTypeID(), StTypeID::invalid);
  EXPECT_EQ(t.addArrayType(kVoid, 0, 0), StTypeID{1});
  // The elementary type 0 must have survived; a counter wrapped to 0 would have placed the array
  // on top of it.
  EXPECT_EQ(t.findTypeNode(StTypeID{0})->getKind(), ST_TYPE_STD);
}

TEST(TypeTableTest, CyclicTypePartEndsTheLayoutWalks) {
  // A damaged section: structure 50 is its own member, twice.
  auto in = sttest::sectionOf("1 50 4 50 2 50 50  4 4  ", false);
  StSyTypeTable t(StSyTypeTable::EMPTY);
  t.read(*in);
  ASSERT_EQ(in->getError(), FS_SEC_OK);
  EXPECT_GT(t.getNodeCount(StTypeID{50}), 0u);
  // The result is left open on purpose of the check: what counts is that the call returns.
  t.getFlatNodeType(StTypeID{50}, 5);
  EXPECT_FALSE(t.isSameStructure(StTypeID{50}, t, StTypeID{50}));
}

TEST(TypeTableTest, TextStreamFormReadsBack) {
  SampleTable s;
  std::ostringstream os;
  os << s.table;
  StSyTypeTable back(StSyTypeTable::EMPTY);
  std::istringstream is(os.str());
  is >> back;
  EXPECT_FALSE(is.fail());
  std::ostringstream again;
  again << back;
  EXPECT_EQ(again.str(), os.str());
  // The stream operators and the text encoding of a section must produce the same characters.
  EXPECT_EQ(os.str(), sectionOf(s.table, false));
}

TEST(TypeTableTest, Dump) {
  StSyTypeTable t;
  std::ostringstream os;
  t.dump(os);
  std::string d = os.str();
  // The first newline is at index 3, after " 25", so searching from 4 finds the end of the second
  // line and the comparison covers exactly two lines.
  EXPECT_EQ(d.substr(0, d.find('\n', 4) + 1), " 25\n0 ETyp:  0  void  0: Al 0 Sz 0 post: 0 \n");
  // The leading newline ties the match to the start of a line, so the entry for 18 cannot pass for
  // that of 8.
  EXPECT_NE(d.find("\n8 ETyp:  0  dint  8: Al 4 Sz 4 post: 0 \n"), std::string::npos);
  EXPECT_NE(d.find("\n30 ETyp:  3  STRING  30: Al 1 Sz 256 post: 1 10  [ 0 255 ] \n"), std::string::npos);
}

}  // namespace
