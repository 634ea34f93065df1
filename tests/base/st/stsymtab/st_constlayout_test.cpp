/*
 * Checks how positions are given to the elements of a nested constant and how an element is found
 * again from a position and a type. layoutElements stores each position in the element's address,
 * either as a byte offset or as a node index, and findConstantAt is then asked in the same mode.
 * The fixture builds matching types and constants and keeps raw pointers to the parts, so the
 * tests can compare identity and not just values. The last test instead looks into a constant
 * typed as an array, where the index decides.
 */
#include "base/st/stsymtab/st_constlayout.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "base/st/stsymtab/st_constcomposite.h"
#include "base/st/stsymtab/st_stdconst.h"
#include "base/st/stsymtab/st_typeword.h"

namespace {

// The two-argument constructor takes a type code, so these constants are chosen for their type and
// the tests do not look at their values.
StConstantValPtr stdConst(LONG type) { return std::make_unique<StStdConstantVal>(type, false); }

// outer S2 { BYTE, DINT, S1 { BYTE, INT }, ARRAY [0..2] OF INT } and its constant; in bytes
// 0, 4, 8 (8, 10), 12..17; in nodes 1, 2, 3 (4, 5), 6..8.
class LayoutFixture : public ::testing::Test {
 public:
  void SetUp() override {
    StTypeIDList inner{StTypeID{ST_BYTE}, StTypeID{ST_INT}};
    // BYTE sits at 0 and INT at 2 after one byte of padding, which gives alignment 2 and size 4.
    // The inner types come first because the outer member list needs their IDs.
    s1 = types.addStructType(inner, 2, 4);
    a3 = types.addArrayType(StTypeID{ST_INT}, 0, 2);
    StTypeIDList outerMembers{StTypeID{ST_BYTE}, StTypeID{ST_DINT}, s1, a3};
    // The members end at byte 18, and rounding up to the alignment 4 gives the size 20.
    s2 = types.addStructType(outerMembers, 4, 20);

    auto innerList = std::make_unique<StConstList>();
    innerList->push_back(stdConst(ST_BYTE));
    innerList->push_back(stdConst(ST_INT));
    auto innerConst = std::make_unique<StStructConstantVal>(s1, std::move(innerList), false);
    auto list = std::make_unique<StConstList>();
    list->push_back(stdConst(ST_BYTE));
    list->push_back(stdConst(ST_DINT));
    list->push_back(std::move(innerConst));
    // The array constant has to agree with the type a3: bounds 0 to 2 make 3 elements, and an INT
    // takes 2 bytes.
    list->push_back(std::make_unique<StIntArrayConstantVal>(3, stdConst(ST_INT), 2, false));
    outer = std::make_unique<StStructConstantVal>(s2, std::move(list), false);
    // The layout counts on from this address, so it must be set before layoutElements runs.
    outer->setAddress(0);
    outerConst = outer.get();
    // The unflattened entries are needed here. outer->getElement(3) would skip the array object
    // and return its value.
    StConstantVal* const* fields = outer->getElementRange().first;
    byteField = fields[0];
    dintField = fields[1];
    innerField = fields[2];
    arrayField = fields[3];
    innerByte = innerField->getElement(0);
    innerInt = innerField->getElement(1);
    arrayValue = arrayField->getFirstElement();
  }

  // The fields are public so that the case tables can name them.

  StSyTypeTable types;
  StTypeID s1, a3, s2;
  // Owns the whole tree. The raw pointers below point into it and stay valid as long as it lives
  // and its lists are not changed.
  std::unique_ptr<StStructConstantVal> outer;
  StConstantVal* outerConst = nullptr;
  StConstantVal* byteField = nullptr;
  StConstantVal* dintField = nullptr;
  StConstantVal* innerField = nullptr;
  StConstantVal* arrayField = nullptr;
  StConstantVal* innerByte = nullptr;
  StConstantVal* innerInt = nullptr;
  StConstantVal* arrayValue = nullptr;
};

// Uses pointers to members because the constants are created anew for each test, while this table
// is fixed at compile time.
struct Placed {
  const char* name;
  StConstantVal* LayoutFixture::*field;
  LONG bytePos;
  LONG nodePos;
};

// In bytes a structure shares its position with its first field, as S1 and S1.BYTE do at 8. In
// nodes the structure takes an index of its own, 3, and its fields follow with 4 and 5. The array
// shares its position with its first value in both modes.
constexpr std::array kPlaces{
    Placed{"BYTE", &LayoutFixture::byteField, 0, 1},        Placed{"DINT", &LayoutFixture::dintField, 4, 2},
    Placed{"S1", &LayoutFixture::innerField, 8, 3},         Placed{"S1.BYTE", &LayoutFixture::innerByte, 8, 4},
    Placed{"S1.INT", &LayoutFixture::innerInt, 10, 5},      Placed{"ARRAY", &LayoutFixture::arrayField, 12, 6},
    Placed{"ARRAY value", &LayoutFixture::arrayValue, 12, 6},
};

}  // namespace

TEST_F(LayoutFixture, ElementsGetAlignedBytePositionsAndNodeIndexes) {
  layoutElements(*outer, types, false);
  for (const auto& p : kPlaces) {
    SCOPED_TRACE(p.name);
    EXPECT_EQ((this->*p.field)->getAddress(), p.bytePos);
  }
  // The second layout overwrites the byte positions in the same objects. The outer address stays
  // 0, so the first field becomes node 1.
  layoutElements(*outer, types, true);
  for (const auto& p : kPlaces) {
    SCOPED_TRACE(p.name);
    EXPECT_EQ((this->*p.field)->getAddress(), p.nodePos);
  }
}

TEST_F(LayoutFixture, LayoutCountsOnFromTheConstantsOwnAddress) {
  outer->setAddress(100);
  layoutElements(*outer, types, false);
  // The base carries through nested levels: DINT is at 100 + 4, and the inner INT at 100 + 8 + 2.
  EXPECT_EQ(dintField->getAddress(), 104);
  EXPECT_EQ(innerInt->getAddress(), 110);
}

TEST_F(LayoutFixture, FindConstantAtBoundariesAndInsidePadding) {
  struct Case {
    const char* name;
    bool countMode;
    LONG position;
    StTypeID type;
    StConstantVal* LayoutFixture::*expected;  // null: nothing found
  };
  const StTypeID byteT{ST_BYTE}, intT{ST_INT}, dintT{ST_DINT};
  // Several constants can start at one byte, so the type decides: at 0 the outer type gives the
  // whole and BYTE the first field. The array starts at 12 with stride 2, so 16 is its third
  // value, 15 lies inside the second, and 18 is past its end though still within the padded size
  // 20. In node mode index 3 belongs to S1 alone, so asking for BYTE there finds nothing, while
  // byte position 8 does find it.
  const std::vector<Case> cases{
      {"outer itself", false, 0, s2, &LayoutFixture::outerConst},
      {"first field under the outer start", false, 0, byteT, &LayoutFixture::byteField},
      {"dint", false, 4, dintT, &LayoutFixture::dintField},
      {"padding before dint", false, 2, dintT, nullptr},
      {"dint of wrong type", false, 4, intT, nullptr},
      {"inner structure", false, 8, s1, &LayoutFixture::innerField},
      {"inner first field", false, 8, byteT, &LayoutFixture::innerByte},
      {"padding inside inner", false, 9, intT, nullptr},
      {"inner int", false, 10, intT, &LayoutFixture::innerInt},
      {"array first value", false, 12, intT, &LayoutFixture::arrayValue},
      {"array last value", false, 16, intT, &LayoutFixture::arrayValue},
      {"inside an array value", false, 15, intT, nullptr},
      {"past the end", false, 18, intT, nullptr},
      {"invalid type", false, 4, StTypeID::invalid, nullptr},
      {"node: dint", true, 2, dintT, &LayoutFixture::dintField},
      {"node: inner", true, 3, s1, &LayoutFixture::innerField},
      {"node: inner int", true, 5, intT, &LayoutFixture::innerInt},
      {"node: wrong type ends", true, 3, byteT, nullptr},
      {"node: array value", true, 8, intT, &LayoutFixture::arrayValue},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Runs again for each case because the modes alternate, and addresses left from the other mode
    // would mislead the search: DINT is at 4 in bytes but 2 in nodes.
    layoutElements(*outer, types, c.countMode);
    StConstantVal* found = findConstantAt(outer.get(), types, c.countMode, c.position, c.type, 0);
    // A null member pointer must not be applied to the object, so it is turned into a null result
    // first.
    StConstantVal* expected = c.expected != nullptr ? this->*c.expected : nullptr;
    EXPECT_EQ(found, expected);
  }
}

TEST_F(LayoutFixture, EnumerationWantedMatchesItsBaseCode) {
  auto values = std::make_unique<StSymbEntryIDList>();
  values->push_back(StSymbEntryID{1});
  StTypeID e = types.addEnumType(values, ST_DINT);
  // An invalid type finds nothing, so a failed registration has to stop the test here instead of
  // looking like a failed search.
  ASSERT_TRUE(e.isValid());
  // The field at 4 is a plain DINT, yet it matches because the enumeration was registered with
  // ST_DINT as its base.
  EXPECT_EQ(findConstantAt(outer.get(), types, false, 4, e, 0), dintField);
}

// An ARRAY [0..3] OF DINT held as a structure constant with a run of two equal values.
TEST(StConstLayoutTest, ArrayTypedConstantPicksTheElementByIndex) {
  StSyTypeTable types;
  StTypeID a4 = types.addArrayType(StTypeID{ST_DINT}, 0, 3);
  auto list = std::make_unique<StConstList>();
  list->push_back(std::make_unique<StStdConstantVal>(1, false, false));
  list->push_back(std::make_unique<StIntArrayConstantVal>(2, std::make_unique<StStdConstantVal>(5, false, false), 4,
                                                          false));
  list->push_back(std::make_unique<StStdConstantVal>(9, false, false));
  StStructConstantVal c(a4, std::move(list), false);
  // The list has three entries, but the run counts twice: 1 + 2 + 1 = 4, as many as the array type
  // has.
  ASSERT_EQ(c.getElementCount(), 4);
  const StTypeID dintT{ST_DINT};
  const StConstantVal* run = c.getElement(1);
  // No layout has run, so the position itself must give the index, in steps of 4 bytes: 4 and 8
  // give 1 and 2, both in the run and therefore the same object, and 12 gives 3.
  EXPECT_EQ(findConstantAt(&c, types, false, 4, dintT, 0), run);
  EXPECT_EQ(findConstantAt(&c, types, false, 8, dintT, 0), run);
  EXPECT_EQ(findConstantAt(&c, types, false, 12, dintT, 0), c.getElement(3));
  // Position 6 falls inside an element, and 16 would be index 4, one past the last.
  EXPECT_EQ(findConstantAt(&c, types, false, 6, dintT, 0), nullptr);
  EXPECT_EQ(findConstantAt(&c, types, false, 16, dintT, 0), nullptr);
}
