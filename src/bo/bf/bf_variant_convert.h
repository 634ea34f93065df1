// CfgVariantConvert: configuration values to and from the VARIANTs of the host interfaces.
// Standard values map to the VARIANT type of their elementary type (BOOL VT_BOOL, SINT VT_I1,
// INT VT_I2, DINT and TIME VT_I4, BYTE and USINT VT_UI1, WORD and UINT VT_UI2, DWORD, UDINT,
// DATE, TOD and DT VT_UI4, REAL VT_R4, LREAL VT_R8). A VARIANT is stored into a value when it
// converts to the value's type without leaving its range.
//
// Thread rules: none; the caller owns the value and the VARIANT.
#pragma once

#include "base/st/stsymtab/st_constval.h"
#include "platform/variant.h"

class CfgVariantConvert {
 public:
  // The VARIANT of a value (VT_EMPTY for none); false for a value without a VARIANT form.
  static bool constVal2Variant(VARIANT& out, const StConstantVal* value);
  // False, value unchanged, when the VARIANT does not fit the value's type.
  static bool variant2ConstVal(const VARIANT& in, StConstantVal* value);
  // True when the VARIANT stored into a copy of the value gives the same value.
  static bool isEqual(const VARIANT& in, const StConstantVal* value);
};
