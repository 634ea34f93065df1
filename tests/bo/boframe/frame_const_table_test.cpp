/*
 * Checks how the frame's constant table inserts, shares, copies, removes and streams its values,
 * and that they are of the frame's own value class. Values enter through appendInstVal with an
 * address, through appendConstantVal with a type code, or from a stream; the append calls answer
 * an ID that findConstVal turns back into the stored value. An invalid ID means that nothing was
 * inserted. writeSysVarDefVal takes a list of such IDs, writes the values bound to an address into
 * a data section and strikes the IDs it has dealt with off the list. Each test builds its own
 * table, so the order of the tests does not matter.
 */
#include "bo/boframe/frame_const_table.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "base/fs/fs_data.h"
#include "base/fs/fs_mem.h"
#include "frame_var_cont_doubles.h"

namespace {

using frame_test::bytesOf;
using frame_test::sectionOf;

// Gives an unshared DINT value; the tests pass address and sharing to appendInstVal instead of
// setting them here.
CBOFrameStdConstantVal dint(LONG value) {
  CBOFrameStdConstantVal v(ST_DINT, false);
  v.setIntValue(value);
  return v;
}

TEST(FrameConstTableTest, ClonesStayFrameValuesWithTheGivenSharedFlag) {
  const CBOFrameStdConstantVal v = dint(4);
  StConstantValPtr copy = v.cloneShared(true);
  // The cast fails if cloning falls back to the base class StStdConstantVal, which would lose the
  // address that a frame value carries.
  ASSERT_NE(dynamic_cast<CBOFrameStdConstantVal*>(copy.get()), nullptr);
  EXPECT_TRUE(copy->isShared());
  EXPECT_TRUE(equalConstantVal(*v.clone(), v));
}

// The request to share counts only with ST_ADDRESS_UNASSIGNED, where two equal values of 7 get one
// ID. At address 0x20 it is ignored and each call makes its own entry, so one shared and two bound
// entries give a size of 3.
TEST(FrameConstTableTest, AppendInstValSharesOnlyUnboundValues) {
  CBOFrameConstValTable table;
  const StConstEntryID shared1 = table.appendInstVal(ST_ADDRESS_UNASSIGNED, dint(7), true);
  const StConstEntryID shared2 = table.appendInstVal(ST_ADDRESS_UNASSIGNED, dint(7), true);
  ASSERT_TRUE(shared1.isValid());
  EXPECT_EQ(shared2, shared1);
  EXPECT_TRUE(table.findConstVal(shared1)->isShared());

  const StConstEntryID bound1 = table.appendInstVal(0x20, dint(7), true);
  const StConstEntryID bound2 = table.appendInstVal(0x20, dint(7), true);
  EXPECT_NE(bound1, bound2);
  EXPECT_FALSE(table.findConstVal(bound1)->isShared());
  EXPECT_EQ(table.findConstVal(bound1)->getAddress(), 0x20);
  EXPECT_EQ(table.size(), 3u);
}

TEST(FrameConstTableTest, AppendInstValRefusesValuesOfOtherClasses) {
  CBOFrameConstValTable table;
  // This is the base class, not CBOFrameStdConstantVal. The table refuses it with an invalid ID
  // and stays empty.
  StStdConstantVal plain(ST_DINT, false);
  EXPECT_FALSE(table.appendInstVal(0x20, plain, false).isValid());
  EXPECT_EQ(table.size(), 0u);
}

TEST(FrameConstTableTest, RemoveKeepsSharedValuesWhenAsked) {
  CBOFrameConstValTable table;
  const StConstEntryID shared = table.appendInstVal(ST_ADDRESS_UNASSIGNED, dint(1), true);
  // REMOVED is answered although the shared value stays in the table, so a caller cannot take that
  // answer as proof that the entry is gone. NOT_FOUND is the answer once the ID is unknown.
  EXPECT_EQ(table.removeConstantVal(shared, true), StSyConstValTable::REMOVED);
  EXPECT_NE(table.findConstVal(shared), nullptr);
  EXPECT_EQ(table.removeConstantVal(shared, false), StSyConstValTable::REMOVED);
  EXPECT_EQ(table.findConstVal(shared), nullptr);
  EXPECT_EQ(table.removeConstantVal(shared, true), StSyConstValTable::NOT_FOUND);
}

TEST(FrameConstTableTest, CopyConstantVal) {
  CBOFrameConstValTable table;
  const StConstEntryID id = table.appendConstantVal(ST_DINT, LONG{5});
  const StConstEntryID copy = table.copyConstantVal(id, false);
  ASSERT_TRUE(copy.isValid());
  // A copy gets its own entry even though its value is equal, so the two can be removed
  // independently.
  EXPECT_NE(copy, id);
  LONG v = 0;
  ASSERT_TRUE(table.findConstVal(copy)->getIntValue(v));
  EXPECT_EQ(v, 5);
  EXPECT_FALSE(table.copyConstantVal(StConstEntryID{99}, false).isValid());
}

TEST(FrameConstTableTest, AppendConstantValByTypeCode) {
  struct Case {
    const char* name;
    // Each case carries a function because the overload of appendConstantVal is picked by the
    // static type of the argument, which a plain data field could not vary.
    std::function<StConstEntryID(CBOFrameConstValTable&)> append;
    LONG type;
    double value;  // as getDoubleValue reads it
    // False means that the entry exists but getDoubleValue refuses to read it.
    bool hasValue;
  };
  // Doubles are cut toward zero, so -2.75 becomes -2, and are clamped to the target's range, so
  // 1e12 as DINT becomes 2147483647. The UDINT case of 4294967295.0 would fail if the conversion
  // went through a signed 32-bit integer.
  const std::array cases{
      Case{"UDINT of integer", [](auto& t) { return t.appendConstantVal(ST_UDINT, LONG{70000}); }, ST_UDINT, 70000, true},
      Case{"INT of integer", [](auto& t) { return t.appendConstantVal(ST_INT, LONG{-3}); }, ST_INT, -3, true},
      Case{"REAL of integer", [](auto& t) { return t.appendConstantVal(ST_REAL, LONG{2}); }, ST_REAL, 2, true},
      Case{"DINT of double truncated", [](auto& t) { return t.appendConstantVal(ST_DINT, -2.75); }, ST_DINT, -2, true},
      Case{"LREAL of double", [](auto& t) { return t.appendConstantVal(ST_LREAL, 0.5); }, ST_LREAL, 0.5, true},
      Case{"UDINT of double above the int range",
           [](auto& t) { return t.appendConstantVal(ST_UDINT, 4294967295.0); }, ST_UDINT, 4294967295.0, true},
      Case{"DINT of double above its range saturates", [](auto& t) { return t.appendConstantVal(ST_DINT, 1e12); },
           ST_DINT, 2147483647, true},
      Case{"DINT of double below its range saturates", [](auto& t) { return t.appendConstantVal(ST_DINT, -1e12); },
           ST_DINT, -2147483648.0, true},
      Case{"DINT of NaN is 0",
           [](auto& t) { return t.appendConstantVal(ST_DINT, std::numeric_limits<double>::quiet_NaN()); }, ST_DINT,
           0, true},
      Case{"LWORD: bad typespec, still inserted", [](auto& t) { return t.appendConstantVal(ST_LWORD, LONG{3}); },
           ST_LWORD, 0, false},
      Case{"text", [](auto& t) { return t.appendConstantVal(ST_UINT, String("123")); }, ST_UINT, 123, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CBOFrameConstValTable table;
    const StConstEntryID id = c.append(table);
    ASSERT_TRUE(id.isValid());
    const StConstantVal* value = table.findConstVal(id);
    ASSERT_NE(dynamic_cast<const CBOFrameStdConstantVal*>(value), nullptr);
    EXPECT_EQ(value->getStdType(), c.type);
    EXPECT_FALSE(value->isShared());
    double d = 0;
    EXPECT_EQ(value->getDoubleValue(d), c.hasValue);
    if (c.hasValue) {
      EXPECT_EQ(d, c.value);
    }
  }
}

TEST(FrameConstTableTest, AppendConstantValRefusesUnparsableTextAndOtherTypesOfAddresses) {
  CBOFrameConstValTable table;
  // Unlike the integer overload, which inserts an LWORD entry without a value, the text overload
  // inserts nothing when it cannot parse.
  EXPECT_FALSE(table.appendConstantVal(ST_LWORD, String("1")).isValid());  // no literal of LWORD
  EXPECT_EQ(table.size(), 0u);

  // The number is laid out in little-endian order: of 0x0000000900030002 the low word 2 starts at
  // byte 0, the next word 3 at byte 2, and the upper half 9 at byte 4.
  const StConstEntryID obj = table.appendConstantVal(ST_ANYOBJECT, ULONGLONG{0x0000000900030002});
  ASSERT_TRUE(obj.isValid());
  BYTE raw[8];
  LONG type = 0;
  LONG sign = 0;
  table.findConstVal(obj)->getRawValue(raw, type, sign);
  EXPECT_EQ(type, ST_ANYOBJECT);
  EXPECT_EQ(raw[0], 2);
  EXPECT_EQ(raw[2], 3);
  EXPECT_EQ(raw[4], 9);

  // A type that does not fit the 64-bit overload still yields an entry of that type; only its type
  // is checked here, not its value.
  const StConstEntryID bad = table.appendConstantVal(ST_DINT, ULONGLONG{1});
  ASSERT_TRUE(bad.isValid());
  EXPECT_EQ(table.findConstVal(bad)->getStdType(), ST_DINT);
}

TEST(FrameConstTableTest, ReaderCreatesOnlyFrameStandardValues) {
  StSyConstValTable source;
  StConstantValPtr v = std::make_unique<StStdConstantVal>(ST_DINT, false);
  // The source holds a base-class value on purpose, so the cast below proves that the reading
  // table chooses the class and does not take over the writer's.
  source.insert(v);
  FsSecClMem out;
  out << source;
  const std::string bytes = bytesOf(out);

  auto in = sectionOf(bytes, false);
  CBOFrameConstValTable table;
  *in >> table;
  EXPECT_EQ(in->getError(), FS_SEC_OK);
  ASSERT_EQ(table.size(), 1u);
  EXPECT_NE(dynamic_cast<CBOFrameStdConstantVal*>(table.constants().begin()->second.get()), nullptr);
  EXPECT_EQ(table.createConstOfClass(ST_CONST_STRING), nullptr);
}

// Passing &stream.p overwrites the raw pointer without releasing an earlier one, so the caller
// must hand in an empty pointer.
std::unique_ptr<FsSecData> keepAllDataSection(CComPtr<IStream>& stream) {
  EXPECT_EQ(FsStream::create(&stream.p), S_OK);
  auto s = std::make_unique<FsSecData>();
  s->attach(stream, 1);
  s->setKeepAll(true);
  return s;
}

TEST(FrameConstTableTest, WriteSysVarDefValWritesListedBoundValuesInCidOrder) {
  CBOFrameConstValTable table;
  const StConstEntryID a = table.appendInstVal(0x30, dint(3), false);
  const StConstEntryID unbound = table.appendInstVal(ST_ADDRESS_UNASSIGNED, dint(4), false);
  const StConstEntryID b = table.appendInstVal(0x10, dint(5), false);
  const StConstEntryID unlisted = table.appendInstVal(0x40, dint(6), false);
  (void)unlisted;
  // The list order is b before a, yet the record of a at 0x30 comes first, so neither list order
  // nor address order decides. The unbound value is struck off without being written, and only 77,
  // which the table does not know, remains.
  std::list<StConstEntryID> ids{b, StConstEntryID{77}, unbound, a};

  CComPtr<IStream> stream;
  auto s = keepAllDataSection(stream);
  ASSERT_EQ(table.writeSysVarDefVal(*s, ids), 0);
  EXPECT_EQ(ids, (std::list<StConstEntryID>{StConstEntryID{77}}));

  // Writing has moved the position forward, so the section must go back to its start before it can
  // be read.
  s->seek(0, 0);
  std::vector<FsSecDataValue> records;
  LONG total = 0;
  ASSERT_EQ(s->readAll(records, total), 0);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].address, 0x30);
  EXPECT_EQ(records[0].getLong(), 3);
  EXPECT_EQ(records[1].address, 0x10);
  EXPECT_EQ(records[1].getLong(), 5);
}

TEST(FrameConstTableTest, WriteSysVarDefValReportsAFailingWrite) {
  CBOFrameConstValTable table;
  const StConstEntryID a = table.appendInstVal(0x30, dint(3), false);
  std::list<StConstEntryID> ids{a};
  FsSecData unattached;  // no stream: every write fails
  unattached.setKeepAll(true);
  unattached.setBadDataError();
  EXPECT_EQ(table.writeSysVarDefVal(unattached, ids), 1);
  // The ID leaves the list although its write failed, so only the return value tells the caller
  // about the failure.
  EXPECT_TRUE(ids.empty());
}

}  // namespace
