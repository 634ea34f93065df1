/*
 * Checks the SAFEARRAY functions from creation through element access, copying, locking and
 * resizing to destruction. The tests put elements in by index, read them back and compare result
 * codes, and look at the descriptor or the raw data where the layout matters. Strings, variants
 * and interface pointers are copied or counted by the array, so a test must still release what it
 * passed in and what it got out. An array can be destroyed only when its locks are released, which
 * is why each data access is paired with its end.
 */
#include <algorithm>
#include <array>
#include <string>

#include <gtest/gtest.h>

#include "counted_object.h"
#include "platform/safearray.h"

namespace {

using oleauto_test::CountedObject;

// Dimension 1: indices -1..1 (3 elements); dimension 2: indices 5..6 (2 elements).
SAFEARRAY* makeGrid(VARTYPE vt) {
  // Each bound is an element count, then a lower bound, so the upper bound is lower + count - 1:
  // -1 + 3 - 1 = 1 and 5 + 2 - 1 = 6.
  SAFEARRAYBOUND bounds[2] = {{3, -1}, {2, 5}};
  return SafeArrayCreate(vt, 2, bounds);
}

TEST(SafeArray, BoundsAreNumberedFromOneAndStoredInReverse) {
  SAFEARRAY* psa = makeGrid(VT_I4);
  ASSERT_NE(psa, nullptr);
  EXPECT_EQ(SafeArrayGetDim(psa), 2u);
  EXPECT_EQ(SafeArrayGetElemsize(psa), 4u);
  VARTYPE vt = VT_EMPTY;
  EXPECT_EQ(SafeArrayGetVartype(psa, &vt), S_OK);
  EXPECT_EQ(vt, VT_I4);
  EXPECT_EQ(psa->rgsabound[0].cElements, 2u);  // the last dimension comes first
  EXPECT_EQ(psa->rgsabound[0].lLbound, 5);
  EXPECT_EQ(psa->rgsabound[1].cElements, 3u);

  struct Case {
    const char* name;
    UINT dim;
    HRESULT hr;
    LONG lower;
    LONG upper;
  };
  const std::array<Case, 4> cases = {{
      {"first", 1, S_OK, -1, 1},
      {"second", 2, S_OK, 5, 6},
      {"zero", 0, DISP_E_BADINDEX, 0, 0},
      {"beyond", 3, DISP_E_BADINDEX, 0, 0},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 99 is no expected bound, so a call that reports success without writing its result is
    // caught.
    LONG lower = 99, upper = 99;
    EXPECT_EQ(SafeArrayGetLBound(psa, c.dim, &lower), c.hr);
    EXPECT_EQ(SafeArrayGetUBound(psa, c.dim, &upper), c.hr);
    if (c.hr == S_OK) {
      EXPECT_EQ(lower, c.lower);
      EXPECT_EQ(upper, c.upper);
    }
  }
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST(SafeArray, ElementsOfTwoDimensionsLieFirstDimensionFastest) {
  SAFEARRAY* psa = makeGrid(VT_I4);
  for (LONG j = 5; j <= 6; ++j)
    for (LONG i = -1; i <= 1; ++i) {
      // Indices are given first dimension first, the opposite of the order in rgsabound.
      LONG idx[2] = {i, j};
      // Gives each of the six cells a different value, from -5 to 16, so swapped dimensions cannot
      // go unnoticed.
      LONG value = 10 * i + j;
      ASSERT_EQ(SafeArrayPutElement(psa, idx, &value), S_OK);
    }
  LONG* data = nullptr;
  ASSERT_EQ(SafeArrayAccessData(psa, reinterpret_cast<void**>(&data)), S_OK);
  for (LONG j = 5; j <= 6; ++j)
    for (LONG i = -1; i <= 1; ++i) {
      // Subtracting the lower bounds gives the offset: for i = 1, j = 6 it is 2 + 3 * 1 = 5, the
      // last of the six elements, which holds 16.
      EXPECT_EQ(data[(i + 1) + 3 * (j - 5)], 10 * i + j);
      LONG idx[2] = {i, j};
      LONG got = 0;
      EXPECT_EQ(SafeArrayGetElement(psa, idx, &got), S_OK);
      EXPECT_EQ(got, 10 * i + j);
    }
  EXPECT_EQ(SafeArrayUnaccessData(psa), S_OK);

  struct Case {
    const char* name;
    LONG i;
    LONG j;
  };
  // Each row misses one bound by one and keeps the other index valid, so both dimensions are shown
  // to be checked at both ends.
  const std::array<Case, 4> outside = {{
      {"below first", -2, 5}, {"above first", 2, 5}, {"below second", 0, 4}, {"above second", 0, 7}}};
  for (const Case& c : outside) {
    SCOPED_TRACE(c.name);
    LONG idx[2] = {c.i, c.j};
    LONG value = 1;
    EXPECT_EQ(SafeArrayGetElement(psa, idx, &value), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayPutElement(psa, idx, &value), DISP_E_BADINDEX);
  }
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST(SafeArray, StringsAndVariantsAreCopiedInAndOut) {
  SAFEARRAY* strings = makeGrid(VT_BSTR);
  // Three bytes are no whole number of UTF-16 units, so a copy made by character count would lose
  // the last byte.
  BSTR mine = SysAllocStringByteLen("odd", 3);
  LONG idx[2] = {1, 6};
  // A BSTR is passed itself, not by address as a number is; SafeArrayGetElement below takes the
  // address of the variable.
  ASSERT_EQ(SafeArrayPutElement(strings, idx, mine), S_OK);
  ASSERT_EQ(SafeArrayPutElement(strings, idx, mine), S_OK);  // replaces, frees the first copy
  BSTR got = nullptr;
  ASSERT_EQ(SafeArrayGetElement(strings, idx, &got), S_OK);
  EXPECT_NE(got, mine);
  EXPECT_EQ(SysStringByteLen(got), 3u);
  SysFreeString(got);
  SysFreeString(mine);
  // An element never put reads as a null string with S_OK, and overwrites the pointer freed above.
  LONG untouched[2] = {0, 5};
  ASSERT_EQ(SafeArrayGetElement(strings, untouched, &got), S_OK);
  EXPECT_EQ(got, nullptr);

  SAFEARRAY* variants = makeGrid(VT_VARIANT);
  EXPECT_EQ(variants->cbElements, sizeof(VARIANT));
  VARIANT in;
  VariantInit(&in);
  in.vt = VT_BSTR;
  in.bstrVal = SysAllocString(u"element");
  ASSERT_EQ(SafeArrayPutElement(variants, idx, &in), S_OK);
  // Cleared before the element is read back, so the text can only come from the array's own copy.
  VariantClear(&in);
  VARIANT out;
  VariantInit(&out);
  ASSERT_EQ(SafeArrayGetElement(variants, idx, &out), S_OK);
  ASSERT_EQ(out.vt, VT_BSTR);
  EXPECT_EQ(std::u16string(out.bstrVal), u"element");
  VariantClear(&out);

  SAFEARRAY* copy = nullptr;
  ASSERT_EQ(SafeArrayCopy(variants, &copy), S_OK);
  ASSERT_EQ(SafeArrayGetElement(copy, idx, &out), S_OK);
  EXPECT_EQ(std::u16string(out.bstrVal), u"element");
  VariantClear(&out);
  LONG lower = 0;
  EXPECT_EQ(SafeArrayGetLBound(copy, 1, &lower), S_OK);
  EXPECT_EQ(lower, -1);
  VARTYPE vt = VT_EMPTY;
  EXPECT_EQ(SafeArrayGetVartype(copy, &vt), S_OK);
  EXPECT_EQ(vt, VT_VARIANT);

  EXPECT_EQ(SafeArrayDestroy(copy), S_OK);
  EXPECT_EQ(SafeArrayDestroy(variants), S_OK);
  EXPECT_EQ(SafeArrayDestroy(strings), S_OK);

  // A made-up pointer that is never followed: it only shows that copying a null array writes null
  // to the result.
  SAFEARRAY* none = reinterpret_cast<SAFEARRAY*>(1);
  EXPECT_EQ(SafeArrayCopy(nullptr, &none), S_OK);
  EXPECT_EQ(none, nullptr);
}

TEST(SafeArray, InterfacesAreCountedThroughTheirLife) {
  CountedObject a(false), b(false);
  SAFEARRAY* psa = SafeArrayCreateVectorEx(VT_UNKNOWN, 0, 2, nullptr);
  LONG idx = 1;
  ASSERT_EQ(SafeArrayPutElement(psa, &idx, static_cast<IUnknown*>(&a)), S_OK);
  EXPECT_EQ(a.refs, 2u);
  SAFEARRAY* copy = nullptr;
  ASSERT_EQ(SafeArrayCopy(psa, &copy), S_OK);
  // One reference each for the test, the array and its copy. Putting b in the same place then
  // gives back the array's reference to a, leaving 2.
  EXPECT_EQ(a.refs, 3u);
  ASSERT_EQ(SafeArrayPutElement(psa, &idx, static_cast<IUnknown*>(&b)), S_OK);
  EXPECT_EQ(a.refs, 2u);
  IUnknown* got = nullptr;
  ASSERT_EQ(SafeArrayGetElement(psa, &idx, &got), S_OK);
  EXPECT_EQ(got, static_cast<IUnknown*>(&b));
  // The test, the array and the pointer just fetched each hold one; the Release below gives back
  // the last.
  EXPECT_EQ(b.refs, 3u);
  got->Release();
  // The copy still holds a after this, so both arrays must go before the counts are back at 1. The
  // objects live on the stack and must not be referenced any longer than that.
  SafeArrayDestroy(psa);
  SafeArrayDestroy(copy);
  EXPECT_EQ(a.refs, 1u);
  EXPECT_EQ(b.refs, 1u);
}

TEST(SafeArray, LocksGuardDestructionAndResizing) {
  SAFEARRAY* psa = SafeArrayCreateVector(VT_R8, 0, 4);
  void* data = nullptr;
  ASSERT_EQ(SafeArrayAccessData(psa, &data), S_OK);
  EXPECT_EQ(data, psa->pvData);
  ASSERT_EQ(SafeArrayLock(psa), S_OK);
  // Access to the data counts as a lock too, so it adds up with the explicit one. Both must be
  // undone before the array can be resized or destroyed.
  EXPECT_EQ(psa->cLocks, 2u);
  SAFEARRAYBOUND bigger{8, 0};
  EXPECT_EQ(SafeArrayRedim(psa, &bigger), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(SafeArrayDestroy(psa), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(SafeArrayUnlock(psa), S_OK);
  EXPECT_EQ(SafeArrayUnaccessData(psa), S_OK);
  // The count is already zero here; one unlock too many is refused and does not keep the array
  // from being destroyed.
  EXPECT_EQ(SafeArrayUnlock(psa), E_UNEXPECTED);
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST(SafeArray, RedimChangesTheLastDimensionAndFreesDroppedElements) {
  SAFEARRAY* list = SafeArrayCreateVectorEx(VT_BSTR, 0, 0, nullptr);
  ASSERT_NE(list, nullptr);
  void* data = nullptr;
  ASSERT_EQ(SafeArrayAccessData(list, &data), S_OK);  // an empty array has data too
  EXPECT_NE(data, nullptr);
  SafeArrayUnaccessData(list);
  LONG upper = 0;
  EXPECT_EQ(SafeArrayGetUBound(list, 1, &upper), S_OK);
  // No elements from lower bound 0 gives 0 + 0 - 1 = -1, so a loop up to the upper bound runs zero
  // times.
  EXPECT_EQ(upper, -1);

  for (ULONG n = 1; n <= 3; ++n) {
    SAFEARRAYBOUND grown{n, 0};
    ASSERT_EQ(SafeArrayRedim(list, &grown), S_OK);
    // The index of the element this round has just added; the earlier strings have to survive the
    // resizing.
    LONG last = static_cast<LONG>(n) - 1;
    BSTR item = SysAllocString(u"item");
    ASSERT_EQ(SafeArrayPutElement(list, &last, item), S_OK);
    SysFreeString(item);
  }
  SAFEARRAYBOUND shrunk{1, 10};  // the lower bound may change too
  // Two of the three strings drop out and have to be freed by this call, as nothing else holds
  // them. The one left is now at index 10, so lower and upper bound are equal.
  ASSERT_EQ(SafeArrayRedim(list, &shrunk), S_OK);
  EXPECT_EQ(SafeArrayGetUBound(list, 1, &upper), S_OK);
  EXPECT_EQ(upper, 10);
  EXPECT_EQ(SafeArrayDestroy(list), S_OK);

  // Two dimensions: the second (last) one changes, kept elements stay where they were.
  SAFEARRAY* grid = makeGrid(VT_I2);
  LONG idx[2] = {1, 6};
  SHORT value = 16;
  ASSERT_EQ(SafeArrayPutElement(grid, idx, &value), S_OK);
  // The second dimension now runs from 5 to 8. Only the slowest dimension grows, so element (1, 6)
  // stays at offset 2 + 3 * 1 = 5.
  SAFEARRAYBOUND wider{4, 5};
  ASSERT_EQ(SafeArrayRedim(grid, &wider), S_OK);
  LONG lower1 = 0, upper2 = 0;
  SafeArrayGetLBound(grid, 1, &lower1);
  SafeArrayGetUBound(grid, 2, &upper2);
  EXPECT_EQ(lower1, -1);
  EXPECT_EQ(upper2, 8);
  SHORT got = 0;
  ASSERT_EQ(SafeArrayGetElement(grid, idx, &got), S_OK);
  EXPECT_EQ(got, 16);
  // The last of the 12 elements, at offset 2 + 3 * 3 = 11; added elements start as zero.
  LONG fresh[2] = {1, 8};
  ASSERT_EQ(SafeArrayGetElement(grid, fresh, &got), S_OK);
  EXPECT_EQ(got, 0);
  EXPECT_EQ(SafeArrayDestroy(grid), S_OK);
}

// A small array's data shares the descriptor's block; resizing it past that size or copying it
// keeps every element, and each array frees only its own blocks (the sanitizer build checks).
TEST(SafeArray, ASmallArrayKeepsItsElementsWhenResizedOrCopied) {
  constexpr ULONG kSmall = 8;
  SAFEARRAY* words = SafeArrayCreateVector(VT_UI4, 0, kSmall);
  ASSERT_NE(words, nullptr);
  for (LONG i = 0; i < static_cast<LONG>(kSmall); ++i) {
    DWORD value = 100 + static_cast<DWORD>(i);
    ASSERT_EQ(SafeArrayPutElement(words, &i, &value), S_OK);
  }
  SAFEARRAY* copy = nullptr;
  ASSERT_EQ(SafeArrayCopy(words, &copy), S_OK);
  // Grows far beyond the first size, shrinks, grows a little and ends empty. Shrinking to 3 drops
  // the rest for good, so at most the first three values are compared.
  for (const ULONG size : {1000u, 3u, 5u, 0u}) {
    SCOPED_TRACE(size);
    SAFEARRAYBOUND bound{size, 0};
    ASSERT_EQ(SafeArrayRedim(words, &bound), S_OK);
    for (LONG i = 0; i < static_cast<LONG>(std::min(size, 3u)); ++i) {
      DWORD got = 0;
      ASSERT_EQ(SafeArrayGetElement(words, &i, &got), S_OK);
      EXPECT_EQ(got, 100 + static_cast<DWORD>(i));
    }
  }
  LONG last = kSmall - 1;
  DWORD got = 0;
  ASSERT_EQ(SafeArrayGetElement(copy, &last, &got), S_OK);
  // The copy was made before the resizing, so it still has its eighth element, 107.
  EXPECT_EQ(got, 100 + kSmall - 1);
  EXPECT_EQ(SafeArrayDestroy(copy), S_OK);
  EXPECT_EQ(SafeArrayDestroy(words), S_OK);
}

TEST(SafeArray, CreationRefusesWhatCannotBeAnArray) {
  struct Case {
    const char* name;
    VARTYPE vt;
    UINT dims;
    ULONG count;
  };
  // A VARIANT takes at least 16 bytes, so 0x10000000 of them need 4 GiB or more, too much for a
  // 32-bit size.
  const std::array<Case, 5> cases = {{
      {"empty type", VT_EMPTY, 1, 1},
      {"null type", VT_NULL, 1, 1},
      {"no dimensions", VT_I4, 0, 1},
      {"record without info", VT_RECORD, 1, 1},
      {"too much data", VT_VARIANT, 1, 0x10000000},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SAFEARRAYBOUND bound{c.count, 0};
    EXPECT_EQ(SafeArrayCreate(c.vt, c.dims, &bound), nullptr);
  }
  // A null array is treated differently by each call: no dimensions, a successful destroy, but an
  // invalid argument when a bound is asked for.
  EXPECT_EQ(SafeArrayGetDim(nullptr), 0u);
  EXPECT_EQ(SafeArrayDestroy(nullptr), S_OK);
  LONG bound = 0;
  EXPECT_EQ(SafeArrayGetLBound(nullptr, 1, &bound), E_INVALIDARG);
}

TEST(SafeArray, ElementSizesFollowTheType) {
  struct Case {
    const char* name;
    VARTYPE vt;
    UINT size;
    USHORT feature;
  };
  // Strings and interfaces are stored as pointers, hence 8 bytes; their feature flag marks
  // elements that must be released.
  const std::array<Case, 8> cases = {{
      {"I1", VT_I1, 1, 0},
      {"BOOL", VT_BOOL, 2, 0},
      {"R4", VT_R4, 4, 0},
      {"CY", VT_CY, 8, 0},
      {"BSTR", VT_BSTR, 8, FADF_BSTR},
      {"DISPATCH", VT_DISPATCH, 8, FADF_DISPATCH},
      {"DECIMAL", VT_DECIMAL, 16, 0},
      {"CLSID", VT_CLSID, 16, 0},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SAFEARRAY* psa = SafeArrayCreateVector(c.vt, 0, 1);
    ASSERT_NE(psa, nullptr);
    EXPECT_EQ(SafeArrayGetElemsize(psa), c.size);
    // Compares the whole flag word, so an unexpected extra flag fails as well as a missing one.
    EXPECT_EQ(psa->fFeatures, FADF_HAVEVARTYPE | c.feature);
    SafeArrayDestroy(psa);
  }
}

}  // namespace
