// VARIANTs as tests build and read them: one owning builder per shape a test hands the
// component (scalars, strings, arrays of names or of VARIANTs), and the readers tests check
// results with. Every builder returns an OwnedVariant, so a value a test builds is freed
// when the test is done with it; release() hands the value to an owner that frees it itself.
// Used by one thread at a time, as a VARIANT is.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/variant.h"

namespace test_support {

[[nodiscard]] OwnedVariant i2(SHORT value);
[[nodiscard]] OwnedVariant i4(LONG value);
[[nodiscard]] OwnedVariant ui4(ULONG value);
[[nodiscard]] OwnedVariant r4(float value);
[[nodiscard]] OwnedVariant r8(double value);
[[nodiscard]] OwnedVariant bstr(std::u16string_view text);
// ASCII text, each byte widened to one UTF-16 unit.
[[nodiscard]] OwnedVariant bstr(const char* text);
// A scalar of type `vt` whose eight value bytes are `bits` (the type reads the low ones).
[[nodiscard]] OwnedVariant ofBits(VARTYPE vt, LONGLONG bits);

// A VARIANT of type `vt` whose value `set` stores (for the types without a builder).
template <class Set>
[[nodiscard]] OwnedVariant of(VARTYPE vt, Set set) {
  OwnedVariant out;
  out.v.vt = vt;
  set(out.v);
  return out;
}

// One-dimensional arrays from `lower` on: VT_ARRAY|VT_BSTR of the texts, VT_ARRAY|VT_VARIANT
// of copies of the values, VT_ARRAY|VT_UI1 of the bytes.
[[nodiscard]] OwnedVariant bstrArray(const std::vector<std::u16string_view>& texts, LONG lower = 0);
[[nodiscard]] OwnedVariant variantArray(const std::vector<const VARIANT*>& values, LONG lower = 0);
[[nodiscard]] OwnedVariant variantArray(std::initializer_list<OwnedVariant> values, LONG lower = 0);
[[nodiscard]] OwnedVariant byteArray(const std::vector<BYTE>& bytes, LONG lower = 0);

// The value, owned from now on by the caller (or whom it hands it to); `owned` is left empty.
[[nodiscard]] VARIANT release(OwnedVariant&& owned);

// A copy of the element at `index` of a one-dimensional VT_ARRAY|VT_VARIANT (empty when absent
// or when `array` is of another type).
[[nodiscard]] OwnedVariant elementOf(const VARIANT& array, LONG index);
// The number of elements of a one-dimensional array VARIANT.
[[nodiscard]] LONG elementCount(const VARIANT& array);
// The text of a VT_BSTR (all its units, embedded nulls too); "<not text>" for another type.
[[nodiscard]] std::u16string textOf(const VARIANT& value);
// The texts of a BSTR array a component handed out, each unit cut to a byte; frees the BSTRs
// and the array (task memory).
[[nodiscard]] std::vector<std::string> takeTexts(BSTR* texts, DWORD count);
// The bytes of a floating-point value as the device stores them.
[[nodiscard]] ULONGLONG bitsOf(double value);
[[nodiscard]] ULONGLONG bitsOf(float value);

}  // namespace test_support
