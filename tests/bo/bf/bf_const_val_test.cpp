/*
 * Checks how constant values of the configuration are written to telegrams, kept in the constant
 * table, printed and read back. Helpers build values from text, and valuesOf turns a telegram into
 * a list of type and bits that can be compared as a whole. Structures borrow their members as raw
 * pointers in most of these tests, so the owner, a vector or the table, has to outlive them; a
 * clone or a structure read from a section has members of its own. Reading and writing are checked
 * both for memory sections and for text streams.
 */
#include "bo/bf/bf_const_val.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "base/fs/fs_mem.h"
#include "bf_test_support.h"
#include "bo/bf/bf_boot_fkt_inst_cont.h"
#include "bo/bf/bf_const_val_table.h"

namespace {

// Parses the text as the given type. A text that the type does not accept is reported here with
// its wording, not later as a wrong telegram.
StConstantValPtr literal(const char* text, LONG type) {
  LONG error = 0;
  auto value = std::make_unique<CBfStdConstantVal>(String(text), type, error, 10, false);
  EXPECT_EQ(error, 0) << text;
  return value;
}

StConstantValPtr text(const char* chars) {
  auto value = std::make_unique<CBfStringConstantVal>();
  EXPECT_TRUE(value->setString(String(chars)));
  return value;
}

// The value bits of a telegram value as its own getter reads them (texts: 0).
ULONGLONG telBits(CTelConstVal& v) {
  // Signed values go through the unsigned type of the same width first. Without that, a SHORT of
  // -2 would be extended to 64 bits and not compare equal to 0xFFFE.
  switch (v.getType()) {
    case 0: { signed char c = 0; v.getSChar(c); return static_cast<BYTE>(c); }
    case 1: { char c = 0; v.getChar(c); return static_cast<BYTE>(c); }
    case 2: { SHORT x = 0; v.getShort(x); return static_cast<USHORT>(x); }
    case 3: { LONG x = 0; v.getLong(x); return static_cast<ULONG>(x); }
    case 4: { BYTE x = 0; v.getUChar(x); return x; }
    case 5: { USHORT x = 0; v.getUShort(x); return x; }
    case 6: { ULONG x = 0; v.getULong(x); return x; }
    // Copies the bit pattern instead of converting the number, so floating-point values are
    // compared exactly.
    case 7: { float f = 0; v.getFloat(f); ULONG u = 0; std::memcpy(&u, &f, 4); return u; }
    case 8: { double d = 0; v.getDouble(d); ULONGLONG u = 0; std::memcpy(&u, &d, 8); return u; }
    default: return 0;
  }
}

// Holds the type next to the bits, so an INT and a UINT with equal bits still count as different.
struct TelValue {
  LONG type;
  ULONGLONG bits;
  bool operator==(const TelValue&) const = default;
};

std::vector<TelValue> valuesOf(FsBootTel& tel) {
  std::vector<TelValue> out;
  // true goes back to the first value and false moves on, so the telegram's read position is at
  // the end afterwards.
  for (CTelConstVal* v = tel.getNextVal(true); v != nullptr; v = tel.getNextVal(false)) {
    out.push_back({v->getType(), telBits(*v)});
  }
  return out;
}

ULONGLONG floatBits(float f) {
  ULONG u = 0;
  std::memcpy(&u, &f, 4);
  return u;
}

ULONGLONG doubleBits(double d) {
  ULONGLONG u = 0;
  std::memcpy(&u, &d, 8);
  return u;
}

// Hands out the raw pointers a structure borrows. The vector keeps ownership and has to live
// longer than the structure built from them.
std::vector<StConstantVal*> borrowedOf(std::vector<StConstantValPtr>& values) {
  std::vector<StConstantVal*> out;
  for (StConstantValPtr& v : values) out.push_back(v.get());
  return out;
}

}  // namespace

// Every elementary type with a telegram form, negatives as two's complement, and the types
// without one, which write nothing and succeed.
TEST(BfConstVal, TelegramEncodingPerType) {
  struct Case {
    const char* name;
    StConstantValPtr value;
    LONG result;
    std::vector<TelValue> written;
  };
  Case cases[] = {
      {"BOOL TRUE", literal("1", ST_BOOL), 0, {{0, 1}}},
      {"SINT -1", literal("-1", ST_SINT), 0, {{1, 0xFF}}},
      {"SINT -128", literal("-128", ST_SINT), 0, {{1, 0x80}}},
      {"INT -2", literal("-2", ST_INT), 0, {{2, 0xFFFE}}},
      {"DINT -1", literal("-1", ST_DINT), 0, {{3, 0xFFFFFFFF}}},
      {"DINT 7", literal("7", ST_DINT), 0, {{3, 7}}},
      {"DWORD 4294967295 as type 3", literal("4294967295", ST_DWORD), 0, {{3, 0xFFFFFFFF}}},
      {"USINT 200", literal("200", ST_USINT), 0, {{4, 200}}},
      {"UINT 65535", literal("65535", ST_UINT), 0, {{5, 0xFFFF}}},
      {"UDINT 4294967295", literal("4294967295", ST_UDINT), 0, {{6, 0xFFFFFFFF}}},
      {"REAL 1.5", literal("1.5", ST_REAL), 0, {{7, floatBits(1.5f)}}},
      {"LREAL -2.25", literal("-2.25", ST_LREAL), 0, {{8, doubleBits(-2.25)}}},
      {"text", text("abc"), 0, {{9, 0}}},
      {"BYTE", std::make_unique<StStdConstantVal>(ST_BYTE, false), 0, {}},
      {"WORD", std::make_unique<StStdConstantVal>(ST_WORD, false), 0, {}},
      {"LINT", std::make_unique<StStdConstantVal>(ST_LINT, false), 0, {}},
      {"TIME", std::make_unique<StStdConstantVal>(ST_TIME, false), 0, {}},
      {"DATE", std::make_unique<StStdConstantVal>(ST_DATE, false), 0, {}},
      {"DT", std::make_unique<StStdConstantVal>(ST_DT, false), 0, {}},
      {"no type yet", std::make_unique<CBfStdConstantVal>(), 0, {}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    FsBootTel tel(1, 0);
    EXPECT_EQ(writeConstToTel(*c.value, tel), c.result);
    EXPECT_EQ(valuesOf(tel), c.written);
    // The plain StStdConstantVal entries are written through writeConstToTel only. For the
    // configuration's own class the member function has to give the same result and the same
    // values as the free function.
    if (c.value->getClass() == ST_CONST_STD && dynamic_cast<CBfStdConstantVal*>(c.value.get()) != nullptr) {
      FsBootTel own(1, 0);
      EXPECT_EQ(c.value->writeToTel(own), c.result);
      EXPECT_EQ(valuesOf(own), c.written);
    }
  }
  // telBits gives 0 for texts, so the table above shows only that a text was written; its
  // characters are compared here.
  FsBootTel tel(1, 0);
  ASSERT_EQ(text("abc")->writeToTel(tel), 0);
  String written;
  ASSERT_EQ(tel.getNextVal(true)->getString(written), 0);
  EXPECT_STREQ(written.chars(), "abc");
}

TEST(BfConstVal, NestedStructureWritesItsMembersInPlace) {
  std::vector<StConstantValPtr> inner;
  inner.push_back(literal("-3", ST_INT));
  inner.push_back(literal("4", ST_USINT));
  CBfStructConstantVal nested(StTypeID{80}, borrowedOf(inner));
  std::vector<StConstantValPtr> outer;
  outer.push_back(literal("1", ST_DINT));
  // The clone goes into outer, which owns it from then on, while nested itself only borrows from
  // inner.
  outer.push_back(nested.clone());
  outer.push_back(literal("0.5", ST_REAL));
  CBfStructConstantVal value(StTypeID{81}, borrowedOf(outer));
  FsBootTel tel(1, 0);
  ASSERT_EQ(value.writeToTel(tel), 0);
  // The members of the inner structure stand between the outer ones without any mark of their own:
  // 1, then -3 as 0xFFFD and 4, then 0.5. The receiver has to know the layout.
  EXPECT_EQ(valuesOf(tel), (std::vector<TelValue>{{3, 1}, {2, 0xFFFD}, {4, 4}, {7, floatBits(0.5f)}}));

  // A structure short of an element cannot give the device a value for every token.
  CBfStructConstantVal gap(StTypeID{81}, {outer[0].get(), nullptr});
  FsBootTel short_(1, 0);
  EXPECT_EQ(gap.writeToTel(short_), 1);
}

// A member without telegram form leaves no value, and the members after it are still written.
TEST(BfConstVal, StructureGoesOnPastAMemberWithoutTelegramForm) {
  std::vector<StConstantValPtr> members;
  members.push_back(literal("-1", ST_SINT));
  members.push_back(literal("-2", ST_INT));
  members.push_back(literal("4294967295", ST_DWORD));
  members.push_back(literal("7", ST_BYTE));
  members.push_back(literal("1", ST_BOOL));
  CBfStructConstantVal value(StTypeID{81}, borrowedOf(members));
  FsBootTel tel(1, 0);
  EXPECT_EQ(value.writeToTel(tel), 0);
  // Five members give four values: the BYTE between DWORD and BOOL leaves no gap or placeholder,
  // and the result is still 0.
  EXPECT_EQ(valuesOf(tel), (std::vector<TelValue>{{1, 0xFF}, {2, 0xFFFE}, {3, 0xFFFFFFFF}, {0, 1}}));

  CBfConstValTable table;
  const StConstEntryID word = table.insertConstVal(literal("9", ST_WORD));
  const StConstEntryID dint = table.insertConstVal(literal("6", ST_DINT));
  FsBootTel list(1, 0);
  // A CID list follows the same rule as a structure: the WORD is found but writes nothing, and the
  // list still counts as written.
  EXPECT_EQ(table.writeToTel({word, dint}, list), CBfConstValTable::TEL_WRITTEN);
  EXPECT_EQ(valuesOf(list), (std::vector<TelValue>{{3, 6}}));
}

TEST(BfConstValTable, CreatesTheConfigurationClasses) {
  CBfConstValTable table;
  EXPECT_NE(dynamic_cast<CBfStdConstantVal*>(table.createConstVal(ST_CONST_STD).get()), nullptr);
  EXPECT_NE(dynamic_cast<CBfStructConstantVal*>(table.createConstVal(ST_CONST_STRUCT).get()), nullptr);
  EXPECT_NE(dynamic_cast<CBfStringConstantVal*>(table.createConstVal(ST_CONST_STRING).get()), nullptr);
  // The table makes only the three classes above; for other kinds it returns null, and callers
  // have to check for that.
  EXPECT_EQ(table.createConstVal(ST_CONST_INTARRAY), nullptr);
  EXPECT_EQ(table.createConstVal(ST_CONST_PCKINIT), nullptr);
  EXPECT_EQ(table.insertConstVal(nullptr), StConstEntryID::invalid);
  // A copy of an elementary or text value keeps its class.
  EXPECT_NE(dynamic_cast<CBfStdConstantVal*>(literal("3", ST_DINT)->cloneShared(true).get()), nullptr);
  EXPECT_NE(dynamic_cast<CBfStringConstantVal*>(text("x")->clone().get()), nullptr);
}

TEST(BfConstValTable, CidListStopsAtTheFirstMissingValue) {
  CBfConstValTable table;
  const StConstEntryID first = table.insertConstVal(literal("5", ST_DINT));
  const StConstEntryID third = table.insertConstVal(literal("6", ST_DINT));
  FsBootTel tel(1, 0);
  // Starts at a value the call cannot produce for three CIDs, so the 1 below must come from
  // writeToTel.
  size_t failedAt = 99;
  // The list stops at index 1, counted from 0. The 5 written before it stays in the telegram and
  // the 6 after it is never reached, so a caller must not send a telegram with this result.
  EXPECT_EQ(table.writeToTel({first, StConstEntryID{4711}, third}, tel, &failedAt), CBfConstValTable::TEL_INCOMPLETE);
  EXPECT_EQ(failedAt, 1u);
  EXPECT_EQ(valuesOf(tel), (std::vector<TelValue>{{3, 5}}));
  FsBootTel whole(1, 0);
  EXPECT_EQ(table.writeToTel({first, third}, whole), CBfConstValTable::TEL_WRITTEN);
  EXPECT_EQ(whole.valueCount(), 2u);
}

// The instance's MIN, ACT and MAX structures borrow values the table holds under their own CIDs.
TEST(BfConstValTable, RemovingAStructureKeepsItsMembers) {
  CBfConstValTable table;
  const StConstEntryID a = table.insertConstVal(literal("1", ST_DINT));
  const StConstEntryID b = table.insertConstVal(literal("2", ST_DINT));
  // The structure gets the pointers the table already owns, so each member is reachable both
  // through its own CID and through the structure.
  const StConstEntryID s = table.insertConstVal(
      std::make_unique<CBfStructConstantVal>(StTypeID{90}, std::vector{table.findConstVal(a), table.findConstVal(b)}));
  // One more borrowing structure stays in the table: the table's end must not delete a or b twice.
  table.insertConstVal(
      std::make_unique<CBfStructConstantVal>(StTypeID{90}, std::vector{table.findConstVal(a), table.findConstVal(b)}));
  EXPECT_EQ(table.removeConstVal(s), 0);
  // The second removal finds nothing under this CID and reports 1.
  EXPECT_EQ(table.removeConstVal(s), 1);
  ASSERT_NE(table.findConstVal(a), nullptr);
  ASSERT_NE(table.findConstVal(b), nullptr);
  LONG v = 0;
  // Reads the value and not just the pointer, which would show a member deleted along with the
  // structure.
  EXPECT_TRUE(table.findConstVal(b)->getIntValue(v));
  EXPECT_EQ(v, 2);
}

TEST(BfStructConstantVal, TextsAndDumps) {
  CBfStructConstantVal empty;
  std::ostringstream os;
  empty.printLiteral(os);
  EXPECT_EQ(os.str(), "{}");

  std::vector<StConstantValPtr> members;
  members.push_back(literal("1", ST_DINT));
  members.push_back(literal("2", ST_DINT));
  CBfStructConstantVal two(StTypeID{70}, borrowedOf(members));
  std::ostringstream first;
  // The expected text is put together from the members' own output, so this test fixes only the
  // braces, the comma and NULL, not how a number is printed.
  members[0]->printLiteral(first);
  std::ostringstream second;
  members[1]->printLiteral(second);
  os.str("");
  two.printLiteral(os);
  EXPECT_EQ(os.str(), "{" + first.str() + ", " + second.str() + "}");

  CBfStructConstantVal gap(StTypeID{70}, {members[0].get(), nullptr});
  os.str("");
  gap.printLiteral(os);
  EXPECT_EQ(os.str(), "{" + first.str() + ", NULL}");

  os.str("");
  gap.dump(os);
  std::ostringstream elementDump;
  members[0]->dump(elementDump);
  // rfind with position 0 matches only at the start of the text, so this checks a prefix.
  EXPECT_EQ(os.str().rfind(" ( StructConst: tid 70  ", 0), 0u) << os.str();
  EXPECT_NE(os.str().find("\n" + elementDump.str() + "\nNULL)"), std::string::npos) << os.str();

  CBfConstValTable table;
  const StConstEntryID cid = table.insertConstVal(literal("3", ST_DINT));
  std::ostringstream valueDump;
  table.findConstVal(cid)->dump(valueDump);
  os.str("");
  table.dump(os);
  // The dump starts with the number of values; then one line per value has its CID and the value's
  // own dump.
  EXPECT_EQ(os.str(), " 1\n" + std::to_string(cid.value()) + " " + valueDump.str() + "\n");
}

TEST(BfStructConstantVal, ReadsWhatItWritesWithConfigurationClasses) {
  std::vector<StConstantValPtr> inner;
  inner.push_back(text("t"));
  std::vector<StConstantValPtr> outer;
  outer.push_back(literal("-9", ST_INT));
  // The clone is what outer stores; the structure it was made from is gone at the end of this
  // line.
  outer.push_back(std::make_unique<CBfStructConstantVal>(StTypeID{60}, borrowedOf(inner))->clone());
  CBfStructConstantVal value(StTypeID{61}, borrowedOf(outer));
  value.setAddress(12);

  FsSecClMem section;
  value.write(section);
  // Reading starts where writing stopped, so the section has to be set back to its beginning
  // first.
  section.seek(0, 0);
  CBfStructConstantVal read;
  read.read(section);
  ASSERT_EQ(section.getError(), FS_SEC_OK);
  EXPECT_TRUE(read.isEqual(&value));
  // The source borrows its members, but what is read has no other owner, so the new structure has
  // to own them.
  EXPECT_FALSE(read.borrowsMembers());
  EXPECT_EQ(read.getAddress(), 12);
  // isEqual compares the contents; these casts check that nested members are also made as the
  // configuration's classes, at both levels.
  EXPECT_NE(dynamic_cast<CBfStructConstantVal*>(read.member(1)), nullptr);
  EXPECT_NE(dynamic_cast<CBfStringConstantVal*>(read.member(1)->getElement(0)), nullptr);

  std::ostringstream os;
  value.write(os);
  std::istringstream is(os.str());
  CBfStructConstantVal fromText;
  fromText.read(is);
  // Checked before the comparison, since a failed stream would leave an incomplete structure.
  ASSERT_FALSE(is.fail());
  EXPECT_TRUE(fromText.isEqual(&value));
}

// An element of a class the configuration does not make ends the elements; what follows cannot
// be placed, so the stream is marked bad instead of being read from the wrong place.
TEST(BfStructConstantVal, ElementClassThreeEndsReading) {
  auto one = literal("1", ST_DINT);
  std::ostringstream os;
  // Announces three elements for type 61: one of class 0, one of class 3, and another of class 0.
  // The last one is well formed, so a reader that merely skipped class 3 would end with two
  // members and a good stream.
  os << "0 " << StTypeID{61} << " 3 0 ";
  one->write(os);
  os << "3 0 ";
  one->write(os);
  std::istringstream is(os.str());
  CBfStructConstantVal read;
  read.read(is);
  EXPECT_TRUE(is.fail());
  // The element read before the stop is kept, so a caller has to look at the stream's state and
  // not at the member count.
  ASSERT_EQ(read.memberCount(), 1u);
  EXPECT_TRUE(read.member(0)->isEqual(one.get()));
}
