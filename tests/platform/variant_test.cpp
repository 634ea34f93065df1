/*
 * Checks the layout, clearing and copying of VARIANTs by building each one by hand, calling
 * VariantClear, VariantCopy or VariantCopyInd, and looking at the type tag, the payload and the
 * reference counts afterwards. Ownership is the thread through the tests: a value stored in a
 * VARIANT is either owned and released with it, or borrowed through VT_BYREF and left alone.
 * Because vt says how the payload is read, payload and tag have to be set as a pair before a call.
 * Tables of cases cover refused types and dereferencing.
 */
#include <array>
#include <cstddef>
#include <string>

#include <gtest/gtest.h>

#include "counted_object.h"
#include "platform/safearray.h"
#include "platform/variant.h"
#include "test_support/variants.h"

namespace {

using oleauto_test::CountedObject;

// The VARIANT functions are the subject here: the tests own their VARIANTs by hand, so the
// built values are released to them.
using test_support::bstr;
using test_support::release;

TEST(Variant, LayoutMatchesWin64) {
  VARIANT v{};
  EXPECT_EQ(sizeof(VARIANT), 24u);
  EXPECT_EQ(offsetof(VARIANT, vt), 0u);
  // The payload begins after an 8-byte header, and pRecInfo is the second pointer of a pair at 8
  // and 16, which brings the record to 24 bytes.
  EXPECT_EQ(offsetof(VARIANT, llVal), 8u);
  EXPECT_EQ(offsetof(VARIANT, pRecInfo), 16u);
  // The DECIMAL covers the whole record; its reserved word is vt.
  EXPECT_EQ(static_cast<void*>(&v.decVal.wReserved), static_cast<void*>(&v.vt));
  EXPECT_EQ(static_cast<void*>(&v.decVal.Lo64), static_cast<void*>(&v.llVal));
  // The same 64 bits are seen as an unsigned low half and a signed high half, so -1 reads as
  // 0xFFFFFFFF and -1.
  CY cy{};
  cy.int64 = -1;
  EXPECT_EQ(cy.Lo, 0xFFFFFFFFu);
  EXPECT_EQ(cy.Hi, -1);
  EXPECT_EQ(VARIANT_TRUE, -1);
}

TEST(Variant, ClearReleasesWhatItOwnsAndNothingByReference) {
  CountedObject obj(true);
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_UNKNOWN;
  v.punkVal = &obj;
  // This reference belongs to v: the count goes from 1 to 2 here, and VariantClear brings it back
  // to 1.
  obj.AddRef();
  EXPECT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(v.vt, VT_EMPTY);
  EXPECT_EQ(obj.refs, 1u);

  BSTR held = SysAllocString(u"held");
  v.vt = VT_BSTR | VT_BYREF;
  v.pbstrVal = &held;
  EXPECT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(std::u16string(held), u"held");  // still alive
  SysFreeString(held);

  VARIANT s = release(bstr(u"freed"));
  EXPECT_EQ(VariantClear(&s), S_OK);  // the sanitizer reports a leak otherwise

  v.vt = VT_ARRAY | VT_BSTR;
  v.parray = SafeArrayCreateVector(VT_BSTR, 0, 2);
  BSTR x = SysAllocString(u"x");
  // The vector has lower bound 0 and two elements, so index 1 is the last one.
  LONG i = 1;
  ASSERT_EQ(SafeArrayPutElement(v.parray, &i, x), S_OK);
  // The array stored its own copy of the string, so the test still has to free x.
  SysFreeString(x);
  void* data = nullptr;
  // Access to the data locks the array. The refused clear must keep vt and parray, or the array
  // could no longer be unlocked and freed.
  ASSERT_EQ(SafeArrayAccessData(v.parray, &data), S_OK);
  EXPECT_EQ(VariantClear(&v), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(v.vt, VT_ARRAY | VT_BSTR);
  SafeArrayUnaccessData(v.parray);
  EXPECT_EQ(VariantClear(&v), S_OK);  // the array and its string go
}

TEST(Variant, TypesAVariantCannotHoldAreRefused) {
  struct Case {
    const char* name;
    VARTYPE vt;
  };
  const std::array<Case, 6> cases = {{
      {"gap in the codes", 15},
      {"VARIANT by value", VT_VARIANT},
      {"vector", VT_VECTOR | VT_I4},
      {"reference to empty", VT_EMPTY | VT_BYREF},
      {"array of empty", VT_ARRAY | VT_EMPTY},
      {"CLSID by value", VT_CLSID},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VARIANT v;
    VariantInit(&v);
    v.vt = c.vt;
    // A payload of 7 is no valid pointer, so a clear that tried to release it for one of these
    // types would go wrong visibly.
    v.llVal = 7;
    EXPECT_EQ(VariantClear(&v), DISP_E_BADVARTYPE);
    EXPECT_EQ(v.vt, c.vt);
    VARIANT dest;
    VariantInit(&dest);
    EXPECT_EQ(VariantCopy(&dest, &v), DISP_E_BADVARTYPE);
    EXPECT_EQ(dest.vt, VT_EMPTY);
  }
}

TEST(Variant, CopyIsDeep) {
  CountedObject obj(true);
  VARIANT src;
  VariantInit(&src);
  src.vt = VT_DISPATCH;
  // src borrows obj without an AddRef, so it is overwritten later rather than cleared. The copy
  // takes the count from 1 to 2, and clearing dest gives that reference back.
  src.pdispVal = &obj;
  // dest starts with a string of its own, which the copy has to free before it stores the new
  // value.
  VARIANT dest = release(bstr(u"overwritten"));
  ASSERT_EQ(VariantCopy(&dest, &src), S_OK);
  EXPECT_EQ(dest.vt, VT_DISPATCH);
  EXPECT_EQ(obj.refs, 2u);
  VariantClear(&dest);
  EXPECT_EQ(obj.refs, 1u);

  // An odd byte length survives the copy.
  src.vt = VT_BSTR;
  // Three bytes are one and a half UTF-16 characters, so a copy measured in characters would lose
  // the last byte.
  src.bstrVal = SysAllocStringByteLen("abc", 3);
  ASSERT_EQ(VariantCopy(&dest, &src), S_OK);
  EXPECT_NE(dest.bstrVal, src.bstrVal);
  EXPECT_EQ(SysStringByteLen(dest.bstrVal), 3u);
  // Copying onto itself must not free the string before it is read.
  EXPECT_EQ(VariantCopy(&src, &src), S_OK);
  VariantClear(&src);
  VariantClear(&dest);

  src.vt = VT_ARRAY | VT_I4;
  src.parray = SafeArrayCreateVector(VT_I4, 1, 2);
  // Here the lower bound is 1, so index 2 is the last of two elements.
  LONG idx = 2, value = 42;
  SafeArrayPutElement(src.parray, &idx, &value);
  ASSERT_EQ(VariantCopy(&dest, &src), S_OK);
  EXPECT_NE(dest.parray, src.parray);
  // Changing the source after the copy shows that dest has its own elements: it still reads 42.
  value = 7;
  SafeArrayPutElement(src.parray, &idx, &value);
  LONG copied = 0;
  SafeArrayGetElement(dest.parray, &idx, &copied);
  EXPECT_EQ(copied, 42);
  VariantClear(&src);
  VariantClear(&dest);

  src.vt = VT_DECIMAL;  // written after the DECIMAL, which overlays vt
  src.decVal.Lo64 = 12345;
  src.decVal.scale = 2;
  src.vt = VT_DECIMAL;
  ASSERT_EQ(VariantCopy(&dest, &src), S_OK);
  EXPECT_EQ(dest.vt, VT_DECIMAL);
  EXPECT_EQ(dest.decVal.Lo64, 12345u);
  EXPECT_EQ(dest.decVal.scale, 2);
}

TEST(Variant, CopyIndDereferences) {
  LONG number = 77;
  BSTR text = SysAllocString(u"by ref");
  VARIANT inner = release(bstr(u"inner"));
  CountedObject obj(false);
  // VT_BYREF takes the address of the variable that holds the pointer, hence a named unk and not
  // &obj itself.
  IUnknown* unk = &obj;

  struct Case {
    const char* name;
    VARTYPE vt;
    void* target;
    VARTYPE expected;
  };
  const std::array<Case, 4> cases = {{
      {"long", VT_I4 | VT_BYREF, &number, VT_I4},
      {"string", VT_BSTR | VT_BYREF, &text, VT_BSTR},
      {"variant", VT_VARIANT | VT_BYREF, &inner, VT_BSTR},
      {"interface", VT_UNKNOWN | VT_BYREF, &unk, VT_UNKNOWN},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VARIANT ref;
    VariantInit(&ref);
    ref.vt = c.vt;
    ref.byref = c.target;
    VARIANT out;
    VariantInit(&out);
    ASSERT_EQ(VariantCopyInd(&out, &ref), S_OK);
    EXPECT_EQ(out.vt, c.expected);
    // In place: the reference becomes the value.
    ASSERT_EQ(VariantCopyInd(&ref, &ref), S_OK);
    EXPECT_EQ(ref.vt, c.expected);
    // After the in-place call ref owns a copy and no longer borrows the target, so it needs its
    // own clear.
    VariantClear(&ref);
    VariantClear(&out);
  }
  // The copies added and released their own references, so the borrowed originals are as they
  // were.
  EXPECT_EQ(obj.refs, 1u);
  EXPECT_EQ(std::u16string(text), u"by ref");

  VARIANT ref2;
  VariantInit(&ref2);
  ref2.vt = VT_I4 | VT_BYREF;
  ref2.plVal = &number;
  VARIANT nested;
  VariantInit(&nested);
  nested.vt = VT_VARIANT | VT_BYREF;
  // nested points to a VARIANT that is itself a reference. One VT_VARIANT level is followed, but
  // the value found there may not be another VT_BYREF.
  nested.pvarVal = &ref2;
  VARIANT out;
  VariantInit(&out);
  EXPECT_EQ(VariantCopyInd(&out, &nested), E_INVALIDARG);
  SysFreeString(text);
  VariantClear(&inner);
}

}  // namespace
