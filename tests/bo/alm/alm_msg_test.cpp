// The runtime message record built from the host's VARIANT of parameters: the conversion of
// each element type and which array indices reach which cell.
#include "bo/alm/alm_msg.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "alm_test_util.h"
#include "test_support/variants.h"

namespace {

using test_support::bstr;
using test_support::i4;
using test_support::of;
using test_support::variantArray;

// Two different numbers, so a record that swaps them is noticed: this one must arrive in number,
// kId in extra.
constexpr DWORD kNumber = 601;
constexpr DWORD kId = 0x8002;

using Cells = std::array<ULONGLONG, 5>;

// Copies the five parameter cells into an array, so that a whole record is compared at once and
// unused cells are checked to be zero.
Cells cellsOf(CBoAlmMsg& msg) {
  const CmRtMsgData& data = msg.getMsgData();
  return {data.params[0], data.params[1], data.params[2], data.params[3], data.params[4]};
}

TEST(AlmMsgTest, EachElementTypeFillsItsCell) {
  struct Case {
    const char* name;
    OwnedVariant element;
    ULONGLONG cell;
  };
  // Signed elements are extended to 32 bits, not to the full cell: -1 becomes 0xFFFFFFFF with the
  // upper half zero. Floating-point elements keep their bit pattern rather than their value, so
  // 1.5F is 0x3FC00000, and only VT_R8 fills all 64 bits.
  const std::array<Case, 8> cases{{
      {"VT_I1 sign-extended", of(VT_I1, [](VARIANT& o) { o.cVal = static_cast<CHAR>(-1); }), 0xFFFFFFFFull},
      {"VT_I2 sign-extended", of(VT_I2, [](VARIANT& o) { o.iVal = -2; }), 0xFFFFFFFEull},
      {"VT_I4", i4(-3), 0xFFFFFFFDull},
      {"VT_UI1 zero-extended", of(VT_UI1, [](VARIANT& o) { o.bVal = 200; }), 200},
      {"VT_UI2 zero-extended", of(VT_UI2, [](VARIANT& o) { o.uiVal = 60000; }), 60000},
      {"VT_UI4", of(VT_UI4, [](VARIANT& o) { o.ulVal = 0xFFFFFFFF; }), 0xFFFFFFFFull},
      {"VT_R4 its four bytes", of(VT_R4, [](VARIANT& o) { o.fltVal = 1.5F; }), 0x3FC00000ull},
      {"VT_R8 its eight bytes", of(VT_R8, [](VARIANT& o) { o.dblVal = -2.5; }), 0xC004000000000000ull},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Takes cell 0, so the tested element lands in cell 1 and a conversion that spills into a
    // neighbouring cell is seen.
    const OwnedVariant seven = i4(7);
    const OwnedVariant params = variantArray({&seven.v, &c.element.v});
    CBoAlmMsg msg(kNumber, kId, params.v);
    EXPECT_EQ(msg.getMsgData().number, kNumber);
    EXPECT_EQ(msg.getMsgData().extra, kId);
    EXPECT_EQ(cellsOf(msg), (Cells{7, c.cell, 0, 0, 0}));
  }
}

TEST(AlmMsgTest, TheArrayIndexNamesTheCellAndOtherIndicesAreNotRead) {
  struct Case {
    const char* name;
    OwnedVariant params;  // the elements from the array's lower bound on
    Cells cells;
  };
  // An element goes to the cell with its own array index, not its position. From 1, the fifth
  // element has index 5 and no cell, and cell 0 stays zero. From -2, the first two elements are
  // skipped and 3 and 4 land in cells 0 and 1. The last row puts the upper bound at the largest
  // LONG, where counting one past it would overflow.
  const std::array<Case, 6> cases{{
      {"three from 0", variantArray({i4(1), i4(2), i4(3)}, 0), {1, 2, 3, 0, 0}},
      {"from 1", variantArray({i4(1), i4(2), i4(3), i4(4), i4(5)}, 1), {0, 1, 2, 3, 4}},
      {"from -2", variantArray({i4(1), i4(2), i4(3), i4(4)}, -2), {3, 4, 0, 0, 0}},
      // Elements without a cell are never read: their type does not matter.
      {"a sixth of another type", variantArray({i4(1), i4(2), i4(3), i4(4), i4(5), bstr(u"x")}, 0), {1, 2, 3, 4, 5}},
      {"all above the cells", variantArray({bstr(u"x"), i4(2)}, 5), {0, 0, 0, 0, 0}},
      {"at the top of the index range", variantArray({bstr(u"x")}, 0x7FFFFFFF), {0, 0, 0, 0, 0}},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CBoAlmMsg msg(kNumber, kId, c.params.v);
    EXPECT_EQ(msg.getMsgData().number, kNumber);
    EXPECT_EQ(cellsOf(msg), c.cells);
  }
}

TEST(AlmMsgTest, NoArrayGivesZeroCells) {
  const OwnedVariant scalar = i4(5);
  CBoAlmMsg msg(kNumber, kId, scalar.v);
  // A VARIANT that is no array counts as having no parameters: number and extra are kept, unlike
  // in the invalid record.
  EXPECT_EQ(msg.getMsgData().number, kNumber);
  EXPECT_EQ(msg.getMsgData().extra, kId);
  EXPECT_EQ(cellsOf(msg), Cells{});
}

TEST(AlmMsgTest, AnArrayByReferenceIsRead) {
  OwnedVariant params = variantArray({i4(4), i4(5)});
  VARIANT byRef;
  VariantInit(&byRef);
  byRef.vt = VT_ARRAY | VT_VARIANT | VT_BYREF;
  // Points at the array pointer inside params, which keeps ownership; byRef is therefore not
  // cleared, and params has to outlive it.
  byRef.pparray = &params.v.parray;
  CBoAlmMsg msg(kNumber, kId, byRef);
  EXPECT_EQ(cellsOf(msg), (Cells{4, 5, 0, 0, 0}));
}

TEST(AlmMsgTest, UnreadableParametersGiveTheInvalidRecord) {
  // The text sits at index 1, which has a cell and is therefore read. It invalidates the whole
  // record, so the good values 1 and 3 do not appear either.
  const OwnedVariant wrongElement = variantArray({i4(1), bstr(u"text"), i4(3)});

  VARIANT integers;
  VariantInit(&integers);
  integers.vt = VT_ARRAY | VT_I4;
  integers.parray = SafeArrayCreateVector(VT_I4, 0, 2);

  // Two dimensions: one index would not address an element.
  SAFEARRAYBOUND bounds[2] = {{2, 0}, {2, 0}};
  VARIANT square;
  VariantInit(&square);
  square.vt = VT_ARRAY | VT_VARIANT;
  square.parray = SafeArrayCreate(VT_VARIANT, 2, bounds);

  VARIANT missing;
  VariantInit(&missing);
  // The type announces an array but the pointer is null. That makes the record invalid, whereas
  // the scalar in the test above only leaves the cells at zero.
  missing.vt = VT_ARRAY | VT_VARIANT;
  missing.parray = nullptr;

  const std::array<std::pair<const char*, const VARIANT*>, 4> cases{{
      {"an element of another type", &wrongElement.v},
      {"no array of VARIANTs", &integers},
      {"two dimensions", &square},
      {"no array", &missing},
  }};
  for (const auto& [name, params] : cases) {
    SCOPED_TRACE(name);
    CBoAlmMsg msg(kNumber, kId, *params);
    EXPECT_EQ(msg.getMsgData().number, CBoAlmMsg::kInvalid);
    EXPECT_EQ(msg.getMsgData().extra, CBoAlmMsg::kInvalid);
    EXPECT_EQ(cellsOf(msg), Cells{});
  }
  // These two are plain VARIANTs that own their arrays, so they are released by hand. The loop
  // uses EXPECT checks, which do not leave the test, so this is reached after a failure too.
  VariantClear(&integers);
  VariantClear(&square);
}

TEST(AlmMsgTest, TheRecordOfGivenCells) {
  // The last value needs more than 32 bits, which shows that given cells are taken over at full
  // width.
  const ULONGLONG cells[5] = {1, 2, 3, 4, 0x123456789ull};
  CBoAlmMsg msg(kNumber, kId, cells);
  EXPECT_EQ(cellsOf(msg), (Cells{1, 2, 3, 4, 0x123456789ull}));
}

}  // namespace
