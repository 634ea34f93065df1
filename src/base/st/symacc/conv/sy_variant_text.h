// Text form and equality of the VARIANTs of initial values, as program-unit parameter lists
// show them.
#pragma once

#include "base/str/string.h"
#include "platform/types.h"
#include "platform/variant.h"

// Appends the text of the value: integers in decimal, REAL with 8 and LREAL with 16 significant
// digits in the runtime's general format (a text ending in '.' gets a '0': 2 reads "2.0"),
// texts as they are, VT_EMPTY as "0", an array of VARIANTs as "(1,2)". False, with an error
// word appended ("Typfehler", "ArrayFehler..."), for any other type or an unreadable array.
bool printOutVar(const VARIANT& value, String& text);

// Equal type and value; REAL, LREAL and DATE values are equal unless one is less or greater
// than the other (a NaN equals everything). Throws _com_error(E_INVALIDARG) for a type it
// cannot compare.
bool isEqualVariant(const VARIANT& a, const VARIANT& b);
