/*
 * Builds symbol tables with variables at chosen byte addresses, asks for the memory map of one
 * address window and compares the resulting leaves with hand-computed offsets, paths, types and
 * sizes. A variable's address minus the start of the window is its key in the map, and an array
 * spreads into one leaf per element. Interface variables take part once the table has its zero
 * address context, which the helper table sets up before anything is added. The last test turns
 * from the map to a single entry and checks what it copies into the host's record, including who
 * frees the memory.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/st/symacc/table/sy_segment_map.h"
#include "base/st/symacc/table/sy_st_symbtable.h"
#include "platform/bstr.h"
#include "platform/taskmem.h"
#include "sy_engine_fixtures.h"
#include "sy_fixtures.h"
#include "test_support/variants.h"

namespace {

using sytest::TestSymbTable;

constexpr StRangeID kMapGlobal{0};

// A table of interface variables at fixed byte addresses, as a segment of the zero address
// context keeps them.
class MappedTable {
 public:
  MappedTable() { m_table.initZeroAddressContext(); }
  StSymbEntryID var(const char* name, StTypeID type, LONG address, StSymbEntryID typeRef = StSymbEntryID::invalid) {
    String text(name);
    return m_table.addInterfaceVarEntry(&text, kMapGlobal, kMapGlobal, type, typeRef, ST_ACCESS_READWRITE, address);
  }
  StSymbEntryID var(const char* name, LONG code, LONG address) {
    return var(name, StTypeID{static_cast<DWORD>(code)}, address);
  }
  // The constant goes into the table's own pool first, and the entry then keeps just the ID the
  // pool returns. The entry is used without a null check, so the ID must come from an earlier
  // var() call.
  void initValue(StSymbEntryID id, const char* text, LONG code) {
    StConstantValPtr value = sytest::constant(text, code);
    m_table.findEntry(id)->setInitCID(m_table.constants().insert(value));
  }
  TestSymbTable& table() { return m_table; }

 private:
  TestSymbTable m_table;
};

struct Leaf {
  LONG offset;
  std::string path;
  StTypeSpec typeWord;
  LONG size;
};

std::vector<Leaf> leavesOf(const SyMemoryMap& map) {
  std::vector<Leaf> leaves;
  for (const auto& [offset, entry] : map) leaves.push_back({offset, entry.path().chars(), entry.typeWord(), entry.size()});
  return leaves;
}

TEST(MemMapping, EntersTheLeavesOfTheSegmentsVariablesAtTheirOffsets) {
  MappedTable m;
  TestSymbTable& t = m.table();
  const StSymbEntryID count = m.var("count", ST_DINT, 0x10);
  m.initValue(count, "7", ST_DINT);
  m.var("label", t.types().getStringType(8), 0x20);
  // Bounds 0 to 2 give three INT elements of 2 bytes. From address 0x30 in a window starting at
  // 0x10 they land at 0x20, 0x22 and 0x24.
  const StSymbEntryID arrType = t.addArrayType(String("arr_t"), kMapGlobal, kMapGlobal, StTypeID{ST_INT}, 0, 2, 0);
  m.var("arr", t.getTypeIDOfEntry(arrType), 0x30, arrType);
  m.var("obj", ST_ANYOBJECT, 0x40);
  t.setEnumBaseType(StSymbTable::kEnumINT);
  const StSymbEntryID modeType = t.addEnumType(String("mode_t"), kMapGlobal, kMapGlobal, {String("off"), String("on")});
  m.var("mode", t.getTypeIDOfEntry(modeType), 0x48, modeType);
  m.var("outside", ST_DINT, 0x80);  // the first byte after the segment
  // A global variable counts only in a table with the HMI context.
  t.addGlobalVar("plain", kMapGlobal, kMapGlobal, StTypeID{ST_DINT}, StSymbEntryID::invalid, ST_ACCESS_READWRITE,
                 false, 0);
  // Address 0x50 lies inside the window, so the absence of "plain" from the map is due to its kind
  // and not to its place.
  t.SyStSymbTable::setEntryAddress(t.getEntryIDByName("plain", kMapGlobal, kMapGlobal), 0x50);

  SyMemoryMap map;
  // The size comes before the start: 0x70 bytes from 0x10 cover addresses 0x10 to 0x7F.
  ASSERT_TRUE(t.getMemMappingOfSegment(map, 0x70, 0x10));
  const std::vector<Leaf> expected = {
      {0x00, "count", fromBasicType(ST_DINT), 4},
      {0x10, "label", ST_TS_STRING, t.getTypeSize(t.types().getStringType(8), false)},
      {0x20, "arr[0]", fromBasicType(ST_INT), 2},
      {0x22, "arr[1]", fromBasicType(ST_INT), 2},
      {0x24, "arr[2]", fromBasicType(ST_INT), 2},
      {0x30, "obj", fromBasicType(ST_ANYOBJECT), 8},
      {0x38, "mode", fromBasicType(ST_INT), 2},
  };
  const std::vector<Leaf> leaves = leavesOf(map);
  // The loop below indexes both lists together, so a differing count has to end the test here.
  ASSERT_EQ(leaves.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].path);
    EXPECT_EQ(leaves[i].offset, expected[i].offset);
    EXPECT_EQ(leaves[i].path, expected[i].path);
    EXPECT_EQ(leaves[i].typeWord, expected[i].typeWord);
    EXPECT_EQ(leaves[i].size, expected[i].size);
  }
  EXPECT_EQ(map.at(0x00).initValue().vt, VT_I4);
  EXPECT_EQ(map.at(0x00).initValue().lVal, 7);
  // No initial value was given to "obj", yet its leaf carries the null object's name. The type is
  // asserted first because bstrVal may be read only from a VT_BSTR variant.
  ASSERT_EQ(map.at(0x30).initValue().vt, VT_BSTR);
  EXPECT_EQ(std::u16string(map.at(0x30).initValue().bstrVal), u"TO#NIL");
}

TEST(MemMapping, TwoVariablesAtOneOffsetFail) {
  MappedTable m;
  m.var("first", ST_INT, 4);
  m.var("second", ST_INT, 4);
  SyMemoryMap map;
  // The second variable meets a taken offset and fails the whole call, but the leaf entered before
  // it stays in the map.
  EXPECT_FALSE(m.table().getMemMappingOfSegment(map, 16, 0));
  EXPECT_EQ(map.size(), 1u);
}

TEST(MemMapping, InterfaceVariablesNeedTheZeroAddressContext) {
  TestSymbTable table;
  String name("v");
  table.addInterfaceVarEntry(&name, kMapGlobal, kMapGlobal, StTypeID{ST_INT}, StSymbEntryID::invalid,
                             ST_ACCESS_READWRITE, 0);
  SyMemoryMap map;
  // A table without the context is no error: the call succeeds and enters nothing.
  EXPECT_TRUE(table.getMemMappingOfSegment(map, 16, 0));
  EXPECT_TRUE(map.empty());
}

TEST(SegmentMapEntry, CopiesItsFieldsIntoTheHostsRecord) {
  SegmentMapEntry entry(String("block.value"), fromBasicType(ST_REAL), 4);
  entry.initValue() = test_support::release(test_support::r4(2.5F));
  ESSegmentLayout record{};
  ASSERT_EQ(entry.copyToLayout(record), S_OK);
  EXPECT_EQ(record.size, 4);
  EXPECT_STREQ(record.path, "block.value");
  EXPECT_EQ(record.typeNumber, ST_REAL);
  EXPECT_EQ(record.initValue.vt, VT_R4);
  EXPECT_EQ(record.initValue.fltVal, 2.5F);
  // The record owns a task-allocated path and its own variant. Both are released before the record
  // is filled again, or the first path would leak.
  CoTaskMemFree(record.path);
  VariantClear(&record.initValue);

  const SegmentMapEntry unknown;
  ASSERT_EQ(unknown.copyToLayout(record), S_OK);
  EXPECT_EQ(record.typeNumber, ST_ANYTYPE);
  EXPECT_EQ(record.initValue.vt, VT_EMPTY);
  CoTaskMemFree(record.path);
}

}  // namespace
