/*
 * Turns a VARIANT into text and compares two VARIANTs, choosing by the type tag in vt. printOutVar
 * formats scalars through small helpers and hands arrays to printArray, which calls printOutVar
 * again for each element, so an array inside an array gives nested parentheses. Text is only
 * appended, so after a failure the string still holds what was written before the error word. The
 * comparison shares no code with the printing and accepts other types: VT_NULL compares but does
 * not print, VT_UI4 prints but does not compare.
 */
#include "base/st/symacc/conv/sy_variant_text.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "co/tools/co_globtools.h"
#include "platform/crt.h"
#include "platform/safearray.h"
#include "platform/com_error.h"
#include "platform/text.h"

namespace {

constexpr int kRealDigits = 8;
constexpr int kLRealDigits = 16;
// VARIANT element types of an array the printer can walk (VT_VARIANT arrays).
constexpr VARTYPE kWalkableElement = 0x4 | 0x8;

void appendNumber(String& text, const char* format, auto value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, format, value);
  text += buffer;
}

void appendFloat(String& text, double value, int digits) {
  char buffer[64];
  _gcvt(value, digits, buffer);
  text += buffer;
  const size_t length = std::strlen(buffer);
  if (length > 0 && buffer[length - 1] == '.') text += '0';
}

bool printArray(const VARIANT& value, String& text) {
  // With VT_BYREF the VARIANT holds a pointer to the array pointer, which takes one more
  // dereference.
  SAFEARRAY* array = (value.vt & VT_BYREF) != 0 ? *value.pparray : value.parray;
  LONG lower = 0;
  LONG upper = 0;
  if (FAILED(SafeArrayGetLBound(array, 1, &lower))) {
    text += "ArrayFehlerGetLBound";
    return false;
  }
  if (FAILED(SafeArrayGetUBound(array, 1, &upper))) {
    text += "ArrayFehlerGetUBound";
    return false;
  }
  text += "(";
  // An empty array has its upper bound one below the lower, such as 0 and -1, so the loop is
  // skipped and the text is "()".
  for (LONG i = lower; i <= upper; ++i) {
    if (((value.vt & VT_TYPEMASK) & kWalkableElement) == 0) {
      text += "ArrayFehlerFormat)";
      return false;
    }
    VARIANT element;
    VariantInit(&element);
    if (FAILED(SafeArrayGetElement(array, &i, &element))) {
      text += "ArrayFehlerGetElement)";
      return false;
    }
    if (i > lower) text += ",";
    const bool printed = printOutVar(element, text);
    // SafeArrayGetElement hands out a copy, so it is cleared before the result is tested;
    // returning first would leak a text or nested array.
    VariantClear(&element);
    if (!printed) return false;
  }
  text += ")";
  return true;
}

template <class T>
bool equalBytes(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

bool equalFloat(double a, double b) { return !(a < b) && !(a > b); }

bool equalText(BSTR a, BSTR b) {
  // A null BSTR has length 0 and so equals an empty one. Lengths are in bytes, and embedded nulls
  // are compared too.
  const UINT length = SysStringByteLen(a);
  return length == SysStringByteLen(b) && (length == 0 || std::memcmp(a, b, length) == 0);
}

}  // namespace

bool printOutVar(const VARIANT& value, String& text) {
  // Tested before the switch, whose cases match the whole vt and would miss a type combined with
  // VT_ARRAY.
  if ((value.vt & VT_ARRAY) != 0) return printArray(value, text);
  switch (value.vt) {
    case VT_EMPTY: text += "0"; return true;
    case VT_I1: appendNumber(text, "%d", static_cast<int>(value.cVal)); return true;
    case VT_I2: appendNumber(text, "%d", static_cast<int>(value.iVal)); return true;
    case VT_I4: appendNumber(text, "%d", static_cast<int>(value.lVal)); return true;
    case VT_UI1: appendNumber(text, "%u", static_cast<unsigned>(value.bVal)); return true;
    case VT_UI2: appendNumber(text, "%u", static_cast<unsigned>(value.uiVal)); return true;
    case VT_UI4: appendNumber(text, "%u", static_cast<unsigned>(value.ulVal)); return true;
    case VT_R4: appendFloat(text, value.fltVal, kRealDigits); return true;
    case VT_R8: appendFloat(text, value.dblVal, kLRealDigits); return true;
    case VT_BSTR: text += bstrToAnsi(value.bstrVal); return true;
    default: text += "Typfehler"; return false;
  }
}

bool isEqualVariant(const VARIANT& a, const VARIANT& b) {
  // The same object is equal to itself even when its type would throw below.
  if (&a == &b) return true;
  if (a.vt != b.vt) return false;
  switch (a.vt) {
    case VT_EMPTY: case VT_NULL: return true;
    case VT_I2: case VT_BOOL: return a.iVal == b.iVal;
    case VT_I4: case VT_ERROR: return a.lVal == b.lVal;
    case VT_DISPATCH: case VT_UNKNOWN: return a.punkVal == b.punkVal;
    case VT_R4: return equalFloat(a.fltVal, b.fltVal);
    case VT_R8: case VT_DATE: return equalFloat(a.dblVal, b.dblVal);
    case VT_CY: return equalBytes(a.cyVal, b.cyVal);
    case VT_BSTR: return equalText(a.bstrVal, b.bstrVal);
    // Compared byte by byte, so 1.0 and 1.00, stored with different scales, are unequal.
    case VT_DECIMAL: return equalBytes(a.decVal, b.decVal);
    case VT_UI1: return a.bVal == b.bVal;
    default: _com_issue_error(E_INVALIDARG);
  }
}
