// Array helpers of the drive back-end: counts and elements of the one-dimensional SAFEARRAY
// VARIANTs that IVar exchanges (new vectors: makeVariantVector). Private to the target.
#pragma once

#include "platform/safearray.h"
#include "platform/variant.h"

namespace ivar_arrays {

// An array held by value (a VT_BYREF array is not taken).
inline bool isArray(const VARIANT& v) {
  return (v.vt & VT_ARRAY) != 0 && (v.vt & VT_BYREF) == 0 && v.parray != nullptr;
}

// An array of one dimension: its elements take one index.
inline bool isVector(const VARIANT& v) { return isArray(v) && SafeArrayGetDim(v.parray) == 1; }

// Elements of a one-dimensional array VARIANT (0 for anything else, also for an array of more
// dimensions, whose elements one index cannot address), and its lower bound.
inline LONG count(const VARIANT& v, LONG* lower = nullptr) {
  if (!isVector(v)) return 0;
  LONG lo = 0;
  LONG hi = -1;
  if (FAILED(SafeArrayGetLBound(v.parray, 1, &lo)) || FAILED(SafeArrayGetUBound(v.parray, 1, &hi))) return 0;
  if (lower != nullptr) *lower = lo;
  return hi >= lo ? hi - lo + 1 : 0;
}

// Element i (from the lower bound) of an array VARIANT as a VARIANT of the element type.
inline bool element(const VARIANT& array, LONG i, VARIANT& out) {
  VariantInit(&out);
  LONG lower = 0;
  if (i < 0 || i >= count(array, &lower)) return false;
  LONG index = lower + i;
  const VARTYPE vt = static_cast<VARTYPE>(array.vt & VT_TYPEMASK);
  if (vt == VT_VARIANT) return SUCCEEDED(SafeArrayGetElement(array.parray, &index, &out));
  if (SafeArrayGetElemsize(array.parray) > sizeof(out.ullVal)) return false;
  if (FAILED(SafeArrayGetElement(array.parray, &index, &out.bVal))) return false;
  out.vt = vt;
  return true;
}

// Result code i of IVar's VT_I4 result codes; 0 (success) for a missing or other element.
inline LONG resultCode(const VARIANT& results, LONG i) {
  VARIANT code;
  if (!element(results, i, code)) return 0;
  const LONG value = code.vt == VT_I4 ? code.lVal : 0;
  VariantClear(&code);
  return value;
}

}  // namespace ivar_arrays
