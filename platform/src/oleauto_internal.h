// Helpers shared by the VARIANT and SAFEARRAY sources; private to the platform target.
#pragma once

#include "platform/safearray.h"
#include "platform/variant.h"

namespace platform::oleauto {

// Size of one SAFEARRAY element of type `vt`, 0 when the type cannot be an element.
ULONG elementSize(VARTYPE vt);

// True when a VARIANT may carry `vt` (with its VT_ARRAY / VT_BYREF flags).
bool isVariantType(VARTYPE vt);

// Copies the value of `src` (not VT_BYREF-dereferenced) into `out`, duplicating what a
// VARIANT owns. `out` is overwritten, never cleared; on failure it owns nothing.
HRESULT copyValue(VARIANT* out, const VARIANT* src);

}  // namespace platform::oleauto
