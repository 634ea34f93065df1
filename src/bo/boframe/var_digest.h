// The digest form of values: how a VARIANT enters the MD5 version digests of the instance's
// system variables. Only digests made by this same rule are ever compared, so the form is
// ours to fix as long as it stays stable: the type word, then the value's bytes by type
// (little-endian), arrays with their shape and elements, nested VARIANTs recursively.
//
// Thread rules: none; the VARIANT is only read.
#pragma once

#include <vector>

#include "co/tools/co_crypthash.h"
#include "platform/types.h"
#include "platform/variant.h"

// Appends the digest form of v to bytes.
//  - the VARIANT type as 4 bytes, without the by-reference bit;
//  - a scalar (a by-reference one through a plain copy): VT_I2, VT_BOOL, VT_UI2 2 bytes;
//    VT_I4, VT_R4, VT_ERROR, VT_UI4, VT_INT, VT_UINT 4 bytes; VT_R8, VT_CY, VT_DATE 8 bytes;
//    VT_I1 4 bytes sign-extended, VT_UI1 4 bytes zero-extended; VT_BSTR its UTF-16 code units
//    (no length, no terminator); other types nothing more;
//  - an array: the number of dimensions (4 bytes), the element type (2 bytes, 0 when unknown),
//    per dimension its lower and upper bound (4 bytes each), the element size (4 bytes), then
//    the elements in storage order: 2-, 4- and 8-byte types as above, VT_I1 and VT_UI1
//    zero-extended to 4 bytes, VT_BSTR as above, VT_VARIANT recursively, VT_CLSID 16 bytes,
//    other types nothing.
void appendVariantDigestForm(std::vector<BYTE>& bytes, const VARIANT& v);

// Adds the digest form of v to the digest.
void addVariantToDigest(CCoBufferedHash& hash, const VARIANT& v);
