// CfgVariantConvert: configuration values to and from the VARIANTs of the host interfaces,
// the device's online values and the values of boot telegrams.
//
// The conversion is strict: each elementary type has exactly one VARIANT type and any other is
// refused, never coerced. BOOL, BYTE and USINT travel as VT_UI1, WORD and UINT as VT_UI2,
// DWORD and UDINT as VT_UI4, SINT VT_I1, INT VT_I2, DINT VT_I4, REAL VT_R4, LREAL VT_R8; the
// other elementary types and texts have no VARIANT form. A structure travels as a vector of
// VARIANTs (VT_ARRAY | VT_VARIANT, lower bound 0) with one slot per present element, a nested
// structure as a nested vector. A structure converted part way keeps what was converted.
//
// Telegram values by telegram type: 0 VT_UI1, 1 VT_I1, 2 VT_I2, 3 VT_I4, 4 VT_UI1, 5 VT_UI2,
// 6 VT_UI4, 7 VT_R4, 8 VT_R8; texts have none. Online values by value class: 0 VT_I1, 1 VT_I2,
// 2 VT_I4, 4 VT_UI1, 5 VT_UI2, 6 VT_UI4, 8 VT_R4, 9 VT_R8.
//
// Thread rules: none; the caller owns the value and the VARIANT.
#pragma once

#include "base/fs/fs_telval.h"
#include "base/st/stsymtab/st_constval.h"
#include "onl/IVarService/sym_access.h"
#include "platform/variant.h"

class CfgVariantConvert {
 public:
  // The VARIANT of a value (VT_EMPTY for none); false for a value without a VARIANT form.
  static bool constVal2Variant(VARIANT& out, const StConstantVal* value);
  static bool stdVal2Variant(VARIANT& out, const StConstantVal* value);
  // "StructVal is not a CBfStructConstantVal" for another value.
  static bool structVal2Variant(VARIANT& out, const StConstantVal* value);

  // Stores the VARIANT into the value: false when its type is not the value's own.
  static bool variant2ConstVal(const VARIANT& in, StConstantVal* value);
  static bool variant2StdVal(const VARIANT& in, StConstantVal* value);
  // Element by element from the array's lower bound; an array longer than the structure
  // fails, a shorter one leaves the remaining elements.
  static bool variant2StructVal(const VARIANT& in, StConstantVal* value);

  // True when the VARIANT has the value's own type and the same number (-0.0 equals 0.0).
  static bool isEqual(const VARIANT& in, const StConstantVal* value);
  static bool isEqualStd(const VARIANT& in, const StConstantVal* value);
  static bool isEqualStruct(const VARIANT& in, const StConstantVal* value);

  // The VARIANT of a telegram value (VT_EMPTY for none).
  static bool typedVal2Variant(VARIANT& out, const CTelConstVal* value);
  // Stores an uploaded telegram value into a configuration value. A DWORD goes to the device
  // as telegram type 3 (signed 32 bits), so for a DWORD value those 32 bits are taken as
  // they are; every other pair goes through the strict VARIANT conversion.
  static bool typedVal2ConstVal(const CTelConstVal* tel, StConstantVal* value);

  // The VARIANT of an online value; false (out untouched) for a class without one.
  static bool mcVar2Variant(VARIANT& out, const MCVar& in);
  // The VARIANT's bytes into the online value's field (its class is the caller's).
  static bool variant2MCVarValue(const VARIANT& in, MCVar& out);
};
