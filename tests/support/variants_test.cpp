// The shared VARIANT builders: what the tests hand the component must be what they mean, or
// every test built on them checks something else.
#include "test_support/variants.h"

#include <gtest/gtest.h>

#include <array>

#include "platform/bstr.h"
#include "platform/safearray.h"

namespace {

using test_support::bstr;
using test_support::bstrArray;
using test_support::byteArray;
using test_support::elementCount;
using test_support::elementOf;
using test_support::i4;
using test_support::textOf;
using test_support::variantArray;

// Reads the bound from the array itself, so the test compares what was really created and not what
// was asked for.
LONG lowerBoundOf(const VARIANT& array) {
  LONG lower = 0;
  EXPECT_EQ(SafeArrayGetLBound(array.parray, 1, &lower), S_OK);
  return lower;
}

TEST(TestSupportVariants, ArraysStartAtTheirLowerBoundAndHoldEveryElement) {
  struct Case {
    const char* name;
    OwnedVariant array;
    VARTYPE vt;
    LONG lower;
    LONG count;
  };
  // The rows cover a positive, a negative and a zero lower bound, an empty array, and one whose
  // only element sits at the largest LONG, where lower and upper bound are equal and the count
  // must still be 1.
  const std::array<Case, 5> cases{{
      {"names from 5", bstrArray({u"a", u"", u"c"}, 5), VT_ARRAY | VT_BSTR, 5, 3},
      {"values from -2", variantArray({i4(1), bstr(u"x")}, -2), VT_ARRAY | VT_VARIANT, -2, 2},
      {"no values", variantArray({}), VT_ARRAY | VT_VARIANT, 0, 0},
      {"bytes", byteArray({1, 2, 3, 4}), VT_ARRAY | VT_UI1, 0, 4},
      {"at the top of the index range", variantArray({i4(7)}, 0x7FFFFFFF), VT_ARRAY | VT_VARIANT, 0x7FFFFFFF, 1},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.array.v.vt, c.vt);
    // An assertion, because the bound check below uses the array pointer.
    ASSERT_NE(c.array.v.parray, nullptr);
    EXPECT_EQ(lowerBoundOf(c.array.v), c.lower);
    EXPECT_EQ(elementCount(c.array.v), c.count);
  }
}

TEST(TestSupportVariants, ElementsAreCopiesTheArrayOwns) {
  OwnedVariant text = bstr(u"kept");
  const OwnedVariant array = variantArray({&text.v}, 1);
  text = bstr(u"changed");  // frees the builder's string: the array must hold its own
  EXPECT_EQ(textOf(elementOf(array.v, 1).v), u"kept");
  // Outside the bounds, or of an array of another type, there is no element.
  EXPECT_EQ(elementOf(array.v, 0).v.vt, VT_EMPTY);
  // Index 0 exists here, but elementOf reads only arrays of VARIANTs, so the result is empty
  // because of the type.
  EXPECT_EQ(elementOf(bstrArray({u"a"}).v, 0).v.vt, VT_EMPTY);

  const OwnedVariant names = bstrArray({u"first", u"second"}, 1);
  BSTR second = nullptr;
  // With a lower bound of 1, the second element has index 2.
  LONG index = 2;
  ASSERT_EQ(SafeArrayGetElement(names.v.parray, &index, &second), S_OK);
  EXPECT_EQ(std::u16string(second), u"second");
  // SafeArrayGetElement hands out a copy of the string, which the test must free itself.
  SysFreeString(second);
}

TEST(TestSupportVariants, TextKeepsEveryUnitAndOnlyTextIsText) {
  // Both sides need the length 3, since without it the literal would end at the zero and the test
  // would compare only the first letter.
  EXPECT_EQ(textOf(bstr(std::u16string_view(u"a\0b", 3)).v), std::u16string(u"a\0b", 3));
  EXPECT_EQ(textOf(bstr("ascii").v), u"ascii");
  EXPECT_EQ(textOf(i4(1).v), u"<not text>");
  EXPECT_EQ(textOf(test_support::of(VT_BSTR, [](VARIANT& v) { v.bstrVal = nullptr; }).v), u"");
}

TEST(TestSupportVariants, ReleaseHandsTheValueOverAndLeavesTheOwnerEmpty) {
  OwnedVariant owner = bstr(u"handed over");
  VARIANT taken = test_support::release(std::move(owner));
  EXPECT_EQ(owner.v.vt, VT_EMPTY);  // emptied, not left in a moved-from state
  EXPECT_EQ(textOf(taken), u"handed over");
  // The taken value is a bare VARIANT with no owner, so the test clears it.
  EXPECT_EQ(VariantClear(&taken), S_OK);
}

TEST(TestSupportVariants, BitsAreTheValuesOwnBytes) {
  // 1.5 has the biased exponent 127, giving 0x3F800000, and its half sets the top fraction bit,
  // 0x00400000.
  EXPECT_EQ(test_support::bitsOf(1.5F), 0x3FC00000u);
  EXPECT_EQ(test_support::bitsOf(-2.5), 0xC004000000000000ull);
  // As 64 bits, -5 ends in 0xFFFB, which read as a SHORT is -5 again.
  EXPECT_EQ(test_support::ofBits(VT_I2, -5).v.iVal, -5);
}

}  // namespace
