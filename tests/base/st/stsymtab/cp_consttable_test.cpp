/*
 * Checks how a constant table assigns addresses. Constants are inserted first and get an ID;
 * layoutConstants then walks a list of IDs, uses the type table to size and align the values, and
 * places them one after another. The tests read the addresses back through findConstVal, so the
 * effect of a failed or repeated pass can be seen per constant.
 */
#include "base/st/stsymtab/cp_consttable.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "base/st/stsymtab/st_constcomposite.h"
#include "base/st/stsymtab/st_stdconst.h"
#include "base/st/stsymtab/st_typeword.h"

namespace {

StConstantValPtr valueOf(LONG type) { return std::make_unique<StStdConstantVal>(type, false); }

// insert binds the unique_ptr by reference; the by-value parameter gives temporaries a name that
// can be passed on.
StConstEntryID put(CpConstValTable& t, StConstantValPtr value) { return t.insert(value); }

StConstantValPtr stringOf(const char* text) {
  LONG error = 0;
  String s(text);
  return std::make_unique<StStringConstantVal>(s, StTypeID{StSyTypeTable::kStringTypeID},
                                               static_cast<BYTE>(s.length()), error, false);
}

}  // namespace

TEST(CpConstValTableTest, PlacesInListOrderRaisedToEachAlignment) {
  StSyTypeTable types;
  CpConstValTable t;
  StConstEntryID a = put(t, valueOf(ST_BYTE));
  StConstEntryID b = put(t, valueOf(ST_DINT));
  StConstEntryID c = put(t, valueOf(ST_INT));

  // The BYTE ends at 1, the DINT is raised to 4 and ends at 8, and the INT takes 8 to 10; the gap
  // of 3 counts as used.
  EXPECT_EQ(t.layoutConstants({a, b, c}, types), CpConstValTable::LAYOUT_OK);
  EXPECT_EQ(t.findConstVal(a)->getAddress(), 0);
  EXPECT_EQ(t.findConstVal(b)->getAddress(), 4);
  EXPECT_EQ(t.findConstVal(c)->getAddress(), 8);
  EXPECT_EQ(t.getNextAddress(), 10);
  EXPECT_EQ(t.getUsedSize(), 10);
  EXPECT_EQ(t.placedIDs().size(), 3u);
}

TEST(CpConstValTableTest, PlacedConstantsKeepTheirAddressOnASecondPass) {
  StSyTypeTable types;
  CpConstValTable t(0x100);
  StConstEntryID a = put(t, valueOf(ST_DINT));
  ASSERT_EQ(t.layoutConstants({a}, types), CpConstValTable::LAYOUT_OK);
  StConstEntryID b = put(t, valueOf(ST_WORD));

  // Listing a again must neither move it nor take space twice: b follows at 0x104, and 0x106 -
  // 0x100 gives 6 used bytes.
  EXPECT_EQ(t.layoutConstants({a, b}, types), CpConstValTable::LAYOUT_OK);
  EXPECT_EQ(t.findConstVal(a)->getAddress(), 0x100);
  EXPECT_EQ(t.findConstVal(b)->getAddress(), 0x104);
  EXPECT_EQ(t.getUsedSize(), 6);
}

TEST(CpConstValTableTest, StringTakesTwoHeaderElementsAndItsLength) {
  StSyTypeTable types;
  CpConstValTable t;
  StConstEntryID s = put(t, stringOf("abc"));
  StConstEntryID after = put(t, valueOf(ST_BYTE));
  EXPECT_EQ(t.layoutConstants({s, after}, types), CpConstValTable::LAYOUT_OK);
  // Two header bytes plus three characters; a BYTE needs no alignment gap, so its address shows
  // the string's exact size.
  EXPECT_EQ(t.findConstVal(after)->getAddress(), 5);
}

TEST(CpConstValTableTest, StructureElementsFollowTheirConstant) {
  StSyTypeTable types;
  StTypeIDList members{StTypeID{ST_BYTE}, StTypeID{ST_DINT}};
  // Alignment 4 and size 8: after the BYTE at 0 the structure starts at 4, its DINT lies at 8, and
  // the next free address is 4 + 8 = 12.
  StTypeID structType = types.addStructType(members, 4, 8);
  ASSERT_TRUE(structType.isValid());
  auto elements = std::make_unique<StConstList>();
  elements->push_back(valueOf(ST_BYTE));
  elements->push_back(valueOf(ST_DINT));
  CpConstValTable t;
  StConstEntryID first = put(t, valueOf(ST_BYTE));
  StConstEntryID st = put(t, std::make_unique<StStructConstantVal>(structType, std::move(elements), false));

  ASSERT_EQ(t.layoutConstants({first, st}, types), CpConstValTable::LAYOUT_OK);
  StConstantVal* value = t.findConstVal(st);
  EXPECT_EQ(value->getAddress(), 4);
  EXPECT_EQ(value->getElement(0)->getAddress(), 4);
  EXPECT_EQ(value->getElement(1)->getAddress(), 8);
  EXPECT_EQ(t.getNextAddress(), 12);
}

TEST(CpConstValTableTest, FailuresStopTheListAndKeepEarlierPlacements) {
  struct Case {
    const char* name;
    LONG start;
    bool missing;     // the second CID names no constant
    bool untyped;     // the second constant has a type the table lacks
    LONG expected;
  };
  // The last two cases differ in where the values end: two DINTs from 0xFFFFF0 end at 0xFFFFF8 and
  // are accepted, while from 0xFFFFF4 they would end at 0xFFFFFC and the second is refused.
  const std::array<Case, 4> cases{{
      {"missing value", 0, true, false, CpConstValTable::LAYOUT_NO_VALUE},
      {"unknown type", 0, false, true, CpConstValTable::LAYOUT_NO_TYPE},
      {"area passes 24 bits", 0xFFFFF4, false, false, CpConstValTable::LAYOUT_AREA_FULL},
      {"fits just", 0xFFFFF0, false, false, CpConstValTable::LAYOUT_OK},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StSyTypeTable types;
    CpConstValTable t(c.start);
    StConstEntryID a = put(t, valueOf(ST_DINT));
    StConstEntryID b = StConstEntryID{999};
    if (!c.missing) {
      b = c.untyped ? put(t, std::make_unique<StStructConstantVal>(StTypeID{777}, nullptr, false))
                    : put(t, valueOf(ST_DINT));
    }
    EXPECT_EQ(t.layoutConstants({a, b}, types), c.expected);
    // The pass stops at the second entry, after a was placed: a keeps its address, and b, where it
    // exists, gets none.
    EXPECT_EQ(t.findConstVal(a)->getAddress(), c.start);
    if (!c.missing && c.expected != CpConstValTable::LAYOUT_OK) {
      EXPECT_FALSE(t.findConstVal(b)->hasAddress());
    }
  }
}
