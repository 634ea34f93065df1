#include "bo/bf/bf_variant_convert.h"

#include <array>
#include <cmath>

#include "base/st/stsymtab/st_stdconst.h"
#include "base/st/stsymtab/st_typeword.h"

namespace {

enum class Kind { Signed, Unsigned, Real, Bool };

struct TypeForm {
  LONG code;
  VARTYPE vt;
  Kind kind;
  double min;
  double max;
};

constexpr std::array kForms = {
    TypeForm{ST_BOOL, VT_BOOL, Kind::Bool, 0, 1},
    TypeForm{ST_SINT, VT_I1, Kind::Signed, -128, 127},
    TypeForm{ST_INT, VT_I2, Kind::Signed, -32768, 32767},
    TypeForm{ST_DINT, VT_I4, Kind::Signed, -2147483648.0, 2147483647.0},
    TypeForm{ST_TIME, VT_I4, Kind::Signed, -2147483648.0, 2147483647.0},
    TypeForm{ST_BYTE, VT_UI1, Kind::Unsigned, 0, 255},
    TypeForm{ST_USINT, VT_UI1, Kind::Unsigned, 0, 255},
    TypeForm{ST_WORD, VT_UI2, Kind::Unsigned, 0, 65535},
    TypeForm{ST_UINT, VT_UI2, Kind::Unsigned, 0, 65535},
    TypeForm{ST_DWORD, VT_UI4, Kind::Unsigned, 0, 4294967295.0},
    TypeForm{ST_UDINT, VT_UI4, Kind::Unsigned, 0, 4294967295.0},
    TypeForm{ST_DATE, VT_UI4, Kind::Unsigned, 0, 4294967295.0},
    TypeForm{ST_TOD, VT_UI4, Kind::Unsigned, 0, 4294967295.0},
    TypeForm{ST_DT, VT_UI4, Kind::Unsigned, 0, 4294967295.0},
    TypeForm{ST_REAL, VT_R4, Kind::Real, -3.4028234663852886e38, 3.4028234663852886e38},
    TypeForm{ST_LREAL, VT_R8, Kind::Real, -1.7976931348623157e308, 1.7976931348623157e308},
};

const TypeForm* formOf(const StConstantVal* value) {
  if (value == nullptr || value->getClass() != ST_CONST_STD) return nullptr;
  for (const TypeForm& form : kForms) {
    if (form.code == value->getStdType()) return &form;
  }
  return nullptr;
}

// The VARIANT as a double; false when it has no numeric form.
bool numberOf(const VARIANT& in, double& number) {
  VARIANT converted;
  VariantInit(&converted);
  if (FAILED(VariantChangeType(&converted, &in, 0, VT_R8))) return false;
  number = converted.dblVal;
  VariantClear(&converted);
  return std::isfinite(number);
}

}  // namespace

bool CfgVariantConvert::constVal2Variant(VARIANT& out, const StConstantVal* value) {
  VariantClear(&out);
  if (value == nullptr) return true;
  const TypeForm* form = formOf(value);
  if (form == nullptr) return false;
  double d = 0.0;
  LONG i = 0;
  ULONG u = 0;
  switch (form->kind) {
    case Kind::Real:
      if (!value->getDoubleValue(d)) return false;
      out.vt = form->vt;
      if (form->vt == VT_R4) {
        out.fltVal = static_cast<float>(d);
      } else {
        out.dblVal = d;
      }
      return true;
    case Kind::Bool:
      if (!value->getUnsignedValue(u)) return false;
      out.vt = VT_BOOL;
      out.boolVal = u != 0 ? VARIANT_TRUE : VARIANT_FALSE;
      return true;
    case Kind::Signed:
      if (!value->getIntValue(i)) return false;
      out.vt = VT_I4;
      out.lVal = i;
      return SUCCEEDED(VariantChangeType(&out, &out, 0, form->vt));
    case Kind::Unsigned:
      if (!value->getUnsignedValue(u)) return false;
      out.vt = VT_UI4;
      out.ulVal = u;
      return SUCCEEDED(VariantChangeType(&out, &out, 0, form->vt));
  }
  return false;
}

bool CfgVariantConvert::variant2ConstVal(const VARIANT& in, StConstantVal* value) {
  const TypeForm* form = formOf(value);
  auto* standard = dynamic_cast<StStdConstantVal*>(value);
  double number = 0.0;
  if (form == nullptr || standard == nullptr || !numberOf(in, number)) return false;
  if (in.vt == VT_BOOL) number = in.boolVal != VARIANT_FALSE ? 1.0 : 0.0;
  if (number < form->min || number > form->max) return false;
  switch (form->kind) {
    case Kind::Real:
      return form->vt == VT_R4 ? standard->setRealValue(static_cast<float>(number)) : standard->setLRealValue(number);
    case Kind::Signed:
      if (number != std::trunc(number)) return false;
      return standard->setIntValue(static_cast<LONG>(number));
    case Kind::Unsigned:
    case Kind::Bool:
      if (number != std::trunc(number)) return false;
      return standard->setUIntValue(static_cast<ULONG>(number));
  }
  return false;
}

bool CfgVariantConvert::isEqual(const VARIANT& in, const StConstantVal* value) {
  if (formOf(value) == nullptr) return false;
  StConstantValPtr copy = value->clone();
  return variant2ConstVal(in, copy.get()) && value->isEqual(copy.get());
}
