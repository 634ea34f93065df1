// The values of a write by a list of HMI addresses: a VARIANT array that holds one VARIANT per
// address. The check comes before any element is read, so a caller's short array is refused
// instead of being read past its end.
#pragma once

#include "platform/types.h"
#include "platform/variant.h"

// 0 when `values` is a one-dimensional VT_ARRAY | VT_VARIANT of at least `count` elements (any
// VARIANT for a count of 0); kSyRetWrongFormat (0xBE04001D) otherwise.
DWORD checkAddrValueArray(const VARIANT& values, DWORD count);
