#include "base/fs/obj/fs_memimage.h"

#include <gtest/gtest.h>

#include <vector>

#include "../fs_sect_test_util.h"
#include "base/st/stsymtab/cp_symbtable.h"
#include "base/st/stsymtab/st_constcomposite.h"
#include "base/st/stsymtab/st_stdconst.h"
#include "base/st/stsymtab/st_typeword.h"

using fstest::OnStream;

namespace {

StConstEntryID put(CpSymbTable& t, StConstantValPtr value) { return t.constants().insert(value); }

StConstantValPtr typed(const char* text, LONG type) {
  LONG error = 0;
  auto c = std::make_unique<StStdConstantVal>(String(text), type, error, 10, false);
  EXPECT_EQ(error, 0);
  return c;
}

std::vector<ULONG> readWords(OnStream<FsSecCValue>& sec) {
  std::vector<ULONG> words;
  ULONG count = 0;
  EXPECT_EQ(sec.reopen().readAll(words, count), FS_OK);
  return words;
}

}  // namespace

TEST(FsMemImageTest, ConstantAreaImageWordByWord) {
  CpSymbTable t;
  CpConstIDList ids{put(t, typed("5", ST_DINT)), put(t, typed("-2", ST_INT)), put(t, typed("1.5", ST_LREAL))};
  ASSERT_EQ(t.getConstTable()->layoutConstants(ids, t.types()), CpConstValTable::LAYOUT_OK);
  CpMemImage image;
  ASSERT_EQ(t.writeConstImage(&image), CpSymbTable::IMAGE_OK);
  OnStream<FsSecCValue> sec;
  ASSERT_TRUE(writeMemImage(*sec, image, t));

  const std::vector<ULONG> expected{
      // 0: the segment list: the constant area (segment 1 from 0) and the table list.
      0x10000002, 0x10000000, 1, 7, 0xB0000000, 0, 15,
      // 7: the area's items: DINT 5 at 0, INT -2 at 4, the first real at 8.
      0x20000003, 16, 0x03000000, 5, 0x02000004, 0xFFFE, 0x0B000008, 20,
      // 15: the table list: the reals at 18.
      0x50000001, 18,
      // 17: gap (the reals start on an even word); 18: two words per real, 1.5.
      0, 0x44000002, 0, 0x00000000, 0x3FF80000,
  };
  EXPECT_EQ(readWords(sec), expected);
}

TEST(FsMemImageTest, StringsStructuresAndSharedRealsGetTheirOwnDescriptors) {
  CpSymbTable t;
  LONG error = 0;
  StTypeID text = t.types().getStringType(4);
  StConstEntryID s = put(t, std::make_unique<StStringConstantVal>(String("ab"), text, 2, error, false));
  StConstEntryID r1 = put(t, typed("2.0", ST_LREAL));
  StConstEntryID r2 = put(t, typed("2.0", ST_LREAL));
  StConstEntryID zero = put(t, typed("0", ST_DINT));
  ASSERT_EQ(t.getConstTable()->layoutConstants({s, r1, r2, zero}, t.types()), CpConstValTable::LAYOUT_OK);
  CpMemImage image;
  ASSERT_EQ(t.writeConstImage(&image), CpSymbTable::IMAGE_OK);
  std::vector<ULONG> words;
  ASSERT_TRUE(image.build(t, words));
  // Segment descriptor at 7: the string's reference and two reals sharing one entry; the
  // zero DINT gives nothing.
  ASSERT_GE(words.size(), 14u);
  EXPECT_EQ(words[7], 0x20000003u);
  EXPECT_EQ(words[9] >> 24, 0x0Fu);  // reference to the string's descriptor
  EXPECT_EQ(words[11], 0x0B000008u);
  EXPECT_EQ(words[12], words[14]);  // the same real
  const ULONG stringAt = words[10];
  ASSERT_LT(stringAt + 4, words.size());
  // Width bits 1 (bytes), four values: the length twice, then 'a' and 'b'.
  EXPECT_EQ(words[stringAt], 0x41000004u);
  EXPECT_EQ(words[stringAt + 1], 2u);
  EXPECT_EQ(words[stringAt + 2], 2u);
  EXPECT_EQ(words[stringAt + 3], static_cast<ULONG>('a'));
  EXPECT_EQ(words[stringAt + 4], static_cast<ULONG>('b'));
}

TEST(FsMemImageTest, SegmentsAndPlacementsAreChecked) {
  CpMemImage image;
  EXPECT_TRUE(image.addSegment(2, 0x100, 0x100, true));
  EXPECT_FALSE(image.addSegment(2, 0x400, 0x10, false));   // known ID
  EXPECT_FALSE(image.addSegment(3, 0x1F0, 0x20, true));    // overlaps
  EXPECT_TRUE(image.addSegment(3, 0x200, 0x20, true));
  EXPECT_TRUE(image.addVariable(StConstEntryID::invalid, 0x5000));  // ignored
  EXPECT_FALSE(image.addVariable(StConstEntryID{1}, 0x5000));       // no segment holds it
  EXPECT_TRUE(image.addVariable(StConstEntryID{1}, 0x1FF));
  EXPECT_FALSE(image.addConstantAt(StConstEntryID{1}, 0, 9));

  // A constant the table does not hold ends the build.
  CpSymbTable t;
  std::vector<ULONG> words;
  EXPECT_FALSE(image.build(t, words));

  // Without a constant area there is nothing to register.
  CpSymbTable own;
  EXPECT_EQ(own.writeConstImage(nullptr), CpSymbTable::IMAGE_NO_AREA);
}

TEST(FsMemImageTest, DescribedVariablesInitialiseTheirSegment) {
  CpSymbTable t;
  const StRangeID g = StRangeID::zero;
  StSymbEntryID v = t.addGlobalVar("V", g, g, StTypeID{ST_DINT}, StSymbEntryID::invalid, ST_ACCESS_LOCAL, false, 0);
  t.setEntryAddress(v, 0x108);
  StConstEntryID init = put(t, typed("7", ST_DINT));
  t.findEntry(v)->setInitCID(init);

  CpMemImage image;
  ASSERT_TRUE(image.addSegment(9, 0x100, 0x10, true));
  ASSERT_TRUE(t.describeSegment(StSymbEntryID::invalid, &image, nullptr, 1, 0));
  EXPECT_EQ(t.getConstant(init)->getAddress(), 0x108);  // the constant takes the variable's place
  std::vector<ULONG> words;
  ASSERT_TRUE(image.build(t, words));
  const std::vector<ULONG> expected{
      0x10000002, 0x10000100, 9, 7, 0xB0000000, 0, 11,  // segment 9 from 0x100
      0x20000001, 0x10, 0x03000008, 7,                  // DINT 7 at offset 8
      0x50000001, 14, 0, 0x44000000, 0,                 // no reals
  };
  EXPECT_EQ(words, expected);

  // A variable outside every registered segment is refused.
  CpMemImage elsewhere;
  ASSERT_TRUE(elsewhere.addSegment(9, 0, 0x10, true));
  EXPECT_FALSE(t.describeSegment(StSymbEntryID::invalid, &elsewhere, nullptr, 1, 0));
}
