/*
 * Builds VARIANTs for tests and takes them apart again for comparison. Scalars are filled in by a
 * small lambda passed to of; arrays are created by arrayOf and filled through put, which copies
 * each element, so the sources may be freed afterwards. Ownership stays with OwnedVariant until
 * release hands the bare VARIANT to the caller.
 */
#include "test_support/variants.h"

#include <cstring>

#include "platform/bstr.h"
#include "platform/safearray.h"
#include "platform/taskmem.h"

namespace test_support {

namespace {

// A one-dimensional array VARIANT of `count` zeroed elements of type `vt`.
OwnedVariant arrayOf(VARTYPE vt, size_t count, LONG lower) {
  OwnedVariant out;
  out.v.parray = SafeArrayCreateVector(vt, lower, static_cast<ULONG>(count));
  // The type is set only when there is an array, so a failed creation never claims an array over a
  // null pointer, and put then does nothing.
  if (out.v.parray != nullptr) out.v.vt = VT_ARRAY | vt;
  return out;
}

// Puts `element` (the value itself for a BSTR, else its address) at the n-th place.
void put(OwnedVariant& array, LONG lower, size_t n, void* element) {
  if (array.v.parray == nullptr) return;
  // Indices count from the lower bound: with lower -2, the element n = 1 goes to index -1.
  LONG index = lower + static_cast<LONG>(n);
  (void)SafeArrayPutElement(array.v.parray, &index, element);  // in bounds by construction
}

}  // namespace

OwnedVariant i2(SHORT value) {
  return of(VT_I2, [value](VARIANT& v) { v.iVal = value; });
}

OwnedVariant i4(LONG value) {
  return of(VT_I4, [value](VARIANT& v) { v.lVal = value; });
}

OwnedVariant ui4(ULONG value) {
  return of(VT_UI4, [value](VARIANT& v) { v.ulVal = value; });
}

OwnedVariant r4(float value) {
  return of(VT_R4, [value](VARIANT& v) { v.fltVal = value; });
}

OwnedVariant r8(double value) {
  return of(VT_R8, [value](VARIANT& v) { v.dblVal = value; });
}

OwnedVariant bstr(std::u16string_view text) {
  // The length is passed explicitly, so zero units inside the text survive.
  return of(VT_BSTR, [text](VARIANT& v) { v.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size())); });
}

OwnedVariant bstr(const char* text) {
  // Each char becomes one UTF-16 unit with no decoding, which suits ASCII text only.
  return bstr(std::u16string(text, text + std::strlen(text)));
}

OwnedVariant ofBits(VARTYPE vt, LONGLONG bits) {
  // All 64 bits are written and the type decides how many are read; under a pointer type such as
  // VT_BSTR they would be taken for an address.
  return of(vt, [bits](VARIANT& v) { v.llVal = bits; });
}

OwnedVariant bstrArray(const std::vector<std::u16string_view>& texts, LONG lower) {
  OwnedVariant out = arrayOf(VT_BSTR, texts.size(), lower);
  for (size_t i = 0; i < texts.size(); ++i) {
    OwnedVariant text = bstr(texts[i]);
    put(out, lower, i, text.v.bstrVal);  // copied into the array
  }
  return out;
}

OwnedVariant variantArray(const std::vector<const VARIANT*>& values, LONG lower) {
  OwnedVariant out = arrayOf(VT_VARIANT, values.size(), lower);
  for (size_t i = 0; i < values.size(); ++i) put(out, lower, i, const_cast<VARIANT*>(values[i]));
  return out;
}

OwnedVariant variantArray(std::initializer_list<OwnedVariant> values, LONG lower) {
  std::vector<const VARIANT*> pointers;
  // The pointers refer into the initializer list, which outlives the call below that copies the
  // values.
  for (const OwnedVariant& value : values) pointers.push_back(&value.v);
  return variantArray(pointers, lower);
}

OwnedVariant byteArray(const std::vector<BYTE>& bytes, LONG lower) {
  OwnedVariant out = arrayOf(VT_UI1, bytes.size(), lower);
  for (size_t i = 0; i < bytes.size(); ++i) {
    BYTE b = bytes[i];
    put(out, lower, i, &b);
  }
  return out;
}

VARIANT release(OwnedVariant&& owned) {
  const VARIANT value = owned.v;
  // Resets the owner without freeing, since the bitwise copy now holds the same string or array;
  // the caller must clear it.
  VariantInit(&owned.v);
  return value;
}

OwnedVariant elementOf(const VARIANT& array, LONG index) {
  OwnedVariant element;
  // The index is in the array's own bounds, not counted from 0.
  if (array.vt == (VT_ARRAY | VT_VARIANT)) (void)SafeArrayGetElement(array.parray, &index, &element.v);  // empty when absent
  return element;
}

LONG elementCount(const VARIANT& array) {
  LONG lower = 0;
  LONG upper = -1;
  if ((array.vt & VT_ARRAY) == 0 || FAILED(SafeArrayGetLBound(array.parray, 1, &lower)) ||
      FAILED(SafeArrayGetUBound(array.parray, 1, &upper)))
    return 0;
  // Bounds 5 and 7 give 3; an empty array from 0 has upper bound -1 and gives 0.
  return upper - lower + 1;
}

std::u16string textOf(const VARIANT& value) {
  if (value.vt != VT_BSTR) return u"<not text>";
  // A null BSTR counts as empty text, and SysStringLen gives 0 for it.
  return std::u16string(value.bstrVal == nullptr ? u"" : value.bstrVal, SysStringLen(value.bstrVal));
}

// Takes over both the strings and the array holding them, so the caller must not use either
// afterwards. Each unit is cut to one char, so only ASCII text comes back unchanged.
std::vector<std::string> takeTexts(BSTR* texts, DWORD count) {
  std::vector<std::string> out;
  for (DWORD i = 0; i < count; ++i) {
    std::string text;
    for (UINT k = 0; k < SysStringLen(texts[i]); ++k) text += static_cast<char>(texts[i][k]);
    out.push_back(text);
    SysFreeString(texts[i]);
  }
  CoTaskMemFree(texts);
  return out;
}

ULONGLONG bitsOf(double value) {
  ULONGLONG bits = 0;
  std::memcpy(&bits, &value, sizeof value);
  return bits;
}

ULONGLONG bitsOf(float value) {
  DWORD bits = 0;
  std::memcpy(&bits, &value, sizeof value);
  // The 32 bits are widened with zeros above them.
  return bits;
}

}  // namespace test_support
