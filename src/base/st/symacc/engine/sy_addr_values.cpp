/*
 * Checks the type, dimension and length of a VARIANT array from its descriptor alone, without
 * touching an element.
 */
#include "base/st/symacc/engine/sy_addr_values.h"

#include "base/st/symacc/conv/sy_result_codes.h"
#include "platform/safearray.h"

DWORD checkAddrValueArray(const VARIANT& values, DWORD count) {
  if (count == 0) return 0;
  if (values.vt != (VT_ARRAY | VT_VARIANT) || values.parray == nullptr) return kSyRetWrongFormat;
  SAFEARRAY* array = values.parray;
  LONG lower = 0;
  LONG upper = -1;
  if (SafeArrayGetDim(array) != 1 || FAILED(SafeArrayGetLBound(array, 1, &lower)) ||
      FAILED(SafeArrayGetUBound(array, 1, &upper))) {
    return kSyRetWrongFormat;
  }
  // Computed in 64 bits because extreme bounds would overflow a LONG; bounds 0 and -1 give 0
  // elements.
  const LONGLONG elements = static_cast<LONGLONG>(upper) - lower + 1;
  return elements >= static_cast<LONGLONG>(count) ? 0 : kSyRetWrongFormat;
}
