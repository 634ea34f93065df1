#include "base/st/stsymtab/cp_datadescr.h"

#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "../../fs/fs_sect_test_util.h"
#include "base/st/stsymtab/cp_symbtable.h"
#include "base/st/stsymtab/st_entry_kinds.h"
#include "base/st/stsymtab/st_typeword.h"

using fstest::OnStream;

namespace {

const StRangeID G = StRangeID::zero;

struct Written {
  std::vector<ULONG> words;
  std::map<std::string, std::list<ULONG>> names;
};

// Reads a data description back.
Written readBack(OnStream<FsSecDataDescr>& sec) {
  Written out;
  FsSecDataDescr& r = sec.reopen();
  ULONG count = 0;
  EXPECT_TRUE(r.begin(false, count));
  for (ULONG i = 0; i < count; ++i) {
    ULONG w = 0;
    EXPECT_TRUE(r.getAddr(w));
    out.words.push_back(w);
  }
  LONG names = 0;
  EXPECT_TRUE(r.beginDescr(names));
  for (LONG i = 0; i < names; ++i) {
    String name;
    std::list<ULONG> numbers;
    EXPECT_TRUE(r.getDescr(name, numbers));
    out.names[name.chars()] = numbers;
  }
  return out;
}

class FixedCallback : public CpDescrCallback {
 public:
  LONG getObjectIndex(StSymbEntryID /*typeRef*/) override { return objectIndex; }
  void getValueRange(StSymbEntryID /*typeRef*/, USHORT& high, USHORT& low) override {
    high = 0x12;
    low = 0x34;
  }
  LONG objectIndex = 5;
};

StSymbEntryID global(CpSymbTable& t, const char* name, StTypeID type, LONG address) {
  StSymbEntryID id = t.addGlobalVar(name, G, G, type, StSymbEntryID::invalid, ST_ACCESS_LOCAL, false, 0);
  t.setEntryAddress(id, address);
  return id;
}

}  // namespace

TEST(CpDataDescrTest, SegmentSizeReplacesTheWordOfTheSameSegment) {
  CpDataDescrBuilder b;
  EXPECT_TRUE(b.setSegmentSize(true, false, 0));
  EXPECT_TRUE(b.segmentWords().empty());  // size 0 adds nothing
  EXPECT_TRUE(b.setSegmentSize(true, false, 0x100));
  EXPECT_TRUE(b.setSegmentSize(true, false, 0x200));
  EXPECT_TRUE(b.setSegmentSize(false, false, 0x10));
  EXPECT_FALSE(b.setSegmentSize(true, true, 0x1000000));
  EXPECT_EQ(b.segmentWords(), (std::vector<DWORD>{0xF2000200, 0xF4000010}));
}

TEST(CpDataDescrTest, OneDintVariable) {
  CpSymbTable t;
  StSymbEntryID v = global(t, "V", StTypeID{ST_DINT}, 8);
  CpDataDescrBuilder b;
  ASSERT_TRUE(t.describeSegment(StSymbEntryID::invalid, nullptr, &b, 1, 0));
  OnStream<FsSecDataDescr> sec;
  ASSERT_TRUE(b.write(&t, nullptr, *sec));
  Written w = readBack(sec);
  // Root: tag 1 with one pair (index 3, address 8); at 3 DINT: tag 5, class 7, 4 bytes.
  EXPECT_EQ(w.words, (std::vector<ULONG>{0x10000001, 3, 8, 0x50070004}));
  EXPECT_EQ(w.names["V"], (std::list<ULONG>{1}));
  (void)v;

  // With options 0 plain data is left out.
  CpDataDescrBuilder refsOnly;
  ASSERT_TRUE(t.describeSegment(StSymbEntryID::invalid, nullptr, &refsOnly, 0, 0));
  EXPECT_TRUE(refsOnly.root().members.empty());
}

TEST(CpDataDescrTest, SegmentsStringsArraysAndObjectsWordByWord) {
  CpSymbTable t;
  StTypeID text = t.types().getStringType(10);
  StTypeID memArray = t.types().addArrayType(StTypeID{ST_MEMADR}, 1, 4);
  global(t, "S", text, 0);
  global(t, "M", memArray, 12);
  global(t, "O", StTypeID{ST_ANYOBJECT}, 28);
  CpDataDescrBuilder b;
  ASSERT_TRUE(b.setSegmentSize(true, true, 0x40));
  ASSERT_TRUE(t.describeSegment(StSymbEntryID::invalid, nullptr, &b, 0, 0));
  FixedCallback callback;
  OnStream<FsSecDataDescr> sec;
  ASSERT_TRUE(b.write(&t, &callback, *sec));
  Written w = readBack(sec);
  // Root at 0 (9 words), then the records in key order: ANYOBJECT (16), @MEMADR (17), the
  // STRING type, the array; the segment word last.
  const std::vector<ULONG> expected{
      0x10000004,                      // root: one segment and three members
      17, 0,                           // the segment word's index
      11, 0,                           // S: STRING record, address 0
      12, 12,                          // M: array record, address 12
      9, 28,                           // O: object record, address 28
      0x40000005,                      // 9: object index 5 from the callback
      0x50000004,                      // 10: @MEMADR, no representation class, 4 bytes
      0x5033000A,                      // 11: STRING, class 51, length 10
      0x30000004, 4, 10, 1, 0x120034,  // 12: 4 elements of 4 bytes, element 10, from 1, range
      0xF1000040,                      // 17: segment 0xF1 of 0x40 bytes
  };
  EXPECT_EQ(w.words, expected);
  EXPECT_EQ(w.names["S"], (std::list<ULONG>{3}));
  EXPECT_EQ(w.names["M"], (std::list<ULONG>{5}));
  EXPECT_EQ(w.names["O"], (std::list<ULONG>{7}));

  // An object type the callback refuses ends the write.
  callback.objectIndex = -1;
  OnStream<FsSecDataDescr> refused;
  EXPECT_FALSE(b.write(&t, &callback, *refused));
}

TEST(CpDataDescrTest, StructureMembersCarryTheirNamesAndOffsets) {
  CpSymbTable t;
  StRangeID nr = t.addNameRange(G);
  StSymbEntryID a = t.addVariable("A", G, nr, StTypeID{ST_BOOL}, StSymbEntryID::invalid, ST_ACCESS_LOCAL, 0);
  StSymbEntryID d = t.addVariable("D", G, nr, StTypeID{ST_DINT}, StSymbEntryID::invalid, ST_ACCESS_LOCAL, 0);
  StSymbEntryID s = t.addStructType("S", G, G, {a, d});
  StSymbEntryID v = t.addGlobalVar("V", G, G, t.findEntry(s)->getTypeID(), s, ST_ACCESS_LOCAL, false, 0);
  t.setEntryAddress(v, 0x20);
  CpDataDescrBuilder b;
  ASSERT_TRUE(t.describeSegment(StSymbEntryID::invalid, nullptr, &b, 1, 0));
  OnStream<FsSecDataDescr> sec;
  ASSERT_TRUE(b.write(&t, nullptr, *sec));
  Written w = readBack(sec);
  // Root (4 words), BOOL at 3, DINT at 4, the structure at 5.
  const std::vector<ULONG> expected{
      0x10000001, 5, 0x20,      // V
      0x50010001,               // 3: BOOL
      0x50070004,               // 4: DINT
      0x20000002, 8, 3, 0, 4, 4,  // 5: two members, 8 bytes: A at 0, D at 4
  };
  EXPECT_EQ(w.words, expected);
  EXPECT_EQ(w.names["V"], (std::list<ULONG>{1}));
  EXPECT_EQ(w.names["A"], (std::list<ULONG>{7}));
  EXPECT_EQ(w.names["D"], (std::list<ULONG>{9}));
}
