// The form of the value vectors the engine hands out; the values themselves are the
// platform's OwnedVariant, which containers can hold.
//
// Thread rules: belongs to its holder.
#pragma once

#include "platform/safearray.h"
#include "platform/variant.h"

// Makes v (cleared first) a VT_ARRAY of vt with count elements, lower bound 0, the form of the
// values and qualities a client is given; false when the array cannot be made.
inline bool makeVariantVector(VARIANT& v, VARTYPE vt, ULONG count) {
  VariantClear(&v);
  SAFEARRAY* array = SafeArrayCreateVector(vt, 0, count);
  if (array == nullptr) return false;
  v.vt = static_cast<VARTYPE>(VT_ARRAY | vt);
  v.parray = array;
  return true;
}
