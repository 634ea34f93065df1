/*
 * Moves values between configuration constants, VARIANTs, online variables and telegram values.
 * The general entry points branch on the value's class: an elementary value is matched against the
 * VARIANT type its own type maps to, and a structure is walked slot by slot, each slot going back
 * through the general entry point, so nesting is handled by recursion. Storing and comparing share
 * one array walk and differ only in the action applied to each pair. Telegram values take the
 * detour over a temporary VARIANT, while online values are copied as raw bytes of the width their
 * type gives.
 */
#include "bo/bf/bf_variant_convert.h"

#include <cstring>

#include "base/st/stsymtab/st_stdconst.h"
#include "base/st/stsymtab/st_typeword.h"
#include "bo/bf/bf_const_val.h"
#include "co/trace/trace.h"
#include "platform/safearray.h"

namespace {

// The one VARIANT type of each elementary type with a VARIANT form.
struct VariantForm {
  LONG code;
  VARTYPE vt;
};

// Several elementary types share a VARIANT type, so the table is read only from elementary type to
// VARIANT type. VT_UI1, for instance, cannot tell BOOL from BYTE or USINT; the target value's own
// type has to decide.
constexpr VariantForm kVariantForms[] = {
    {ST_BOOL, VT_UI1}, {ST_BYTE, VT_UI1}, {ST_USINT, VT_UI1}, {ST_WORD, VT_UI2}, {ST_UINT, VT_UI2},
    {ST_DWORD, VT_UI4}, {ST_UDINT, VT_UI4}, {ST_SINT, VT_I1}, {ST_INT, VT_I2}, {ST_DINT, VT_I4},
    {ST_REAL, VT_R4}, {ST_LREAL, VT_R8},
};

VARTYPE variantTypeOf(LONG code) {
  for (const VariantForm& form : kVariantForms) {
    if (form.code == code) return form.vt;
  }
  // VT_EMPTY stands for "no VARIANT form". Callers must test for it before comparing types, or an
  // empty VARIANT would match a value whose type is not in the table.
  return VT_EMPTY;
}

// The value bytes of a scalar VARIANT and their width; 0 for a type without them.
size_t scalarWidth(VARTYPE vt) {
  switch (vt) {
    case VT_I1:
    case VT_UI1:
      return 1;
    case VT_I2:
    case VT_UI2:
      return 2;
    case VT_I4:
    case VT_UI4:
    case VT_R4:
      return 4;
    case VT_R8:
      return 8;
    default:
      // Arrays, VT_VARIANT and VT_BOOL end here too, which lets fetchElement and
      // variant2MCVarValue use the width as their test for a supported type.
      return 0;
  }
}

// The VARIANT's integer: sign-extended for the signed types, zero-extended for the others.
LONG signedOf(const VARIANT& v) {
  switch (v.vt) {
    case VT_I1: return v.cVal;
    case VT_I2: return v.iVal;
    default: return v.lVal;
  }
}

ULONG unsignedOf(const VARIANT& v) {
  switch (v.vt) {
    case VT_UI1: return v.bVal;
    case VT_UI2: return v.uiVal;
    default: return v.ulVal;
  }
}

bool isSignedType(VARTYPE vt) { return vt == VT_I1 || vt == VT_I2 || vt == VT_I4; }

StStdConstantVal* stdOf(StConstantVal* value) { return value != nullptr ? value->asStd() : nullptr; }
const StStdConstantVal* stdOf(const StConstantVal* value) { return value != nullptr ? value->asStd() : nullptr; }


// Fetches element index of an array into a VARIANT: a VARIANT array's element as it is, a
// scalar array's element as a VARIANT of that type.
bool fetchElement(SAFEARRAY* array, LONG index, VARIANT& out) {
  VARTYPE vt = VT_EMPTY;
  if (FAILED(SafeArrayGetVartype(array, &vt))) return false;
  // SafeArrayGetElement makes a deep copy of a VARIANT element, so what arrives in out belongs to
  // the caller and has to be cleared.
  if (vt == VT_VARIANT) return SUCCEEDED(SafeArrayGetElement(array, &index, &out));
  if (scalarWidth(vt) == 0) return false;
  // The scalar members of a VARIANT's union share one address, so writing the element's bytes at
  // llVal fills the member that belongs to vt. The type is set only after the fetch succeeded.
  if (FAILED(SafeArrayGetElement(array, &index, &out.llVal))) return false;
  out.vt = vt;
  return true;
}

// Hands each slot of a one-dimensional array, with the structure element in its place, to
// `take`; false when `in` is no array over a structure, there are more slots than elements, or
// `take` refuses a pair.
template <class Take>
bool pairSlotsWithElements(const VARIANT& in, const StConstantVal* value, Take take) {
  // The structure is const here, yet its elements come out as pointers that variant2StructVal can
  // store through.
  const auto* structure = dynamic_cast<const StStructConstantVal*>(value);
  if (structure == nullptr || (in.vt & VT_ARRAY) == 0 || in.parray == nullptr) return false;
  LONG lower = 0;
  LONG upper = 0;
  if (FAILED(SafeArrayGetLBound(in.parray, 1, &lower)) || FAILED(SafeArrayGetUBound(in.parray, 1, &upper))) {
    return false;
  }
  const auto [first, last] = structure->getElementRange();
  auto element = first;
  // The counter is wider than LONG so that an upper bound of the largest LONG still ends the loop.
  // An empty array (bounds 0 and -1) never enters it and counts as success.
  for (long long index = lower; index <= upper; ++index, ++element) {
    // Tested before the fetch: with three slots and two elements, the first two pairs have already
    // been handed to take when the third slot fails.
    if (element == last) return false;
    OwnedVariant scratch;
    if (!fetchElement(in.parray, static_cast<LONG>(index), scratch.v) || !take(scratch.v, *element)) return false;
  }
  return true;
}

}  // namespace

// --- values to VARIANTs ---

bool CfgVariantConvert::constVal2Variant(VARIANT& out, const StConstantVal* value) {
  // Cleared before the class is looked at, so a missing value or one of an unsupported class
  // leaves VT_EMPTY behind.
  VariantClear(&out);
  if (value == nullptr) return true;
  switch (value->getClass()) {
    case ST_CONST_STD: return stdVal2Variant(out, value);
    case ST_CONST_STRUCT: return structVal2Variant(out, value);
    default: return false;
  }
}

bool CfgVariantConvert::stdVal2Variant(VARIANT& out, const StConstantVal* value) {
  if (value == nullptr) {
    VariantClear(&out);
    return true;
  }
  const StStdConstantVal* standard = stdOf(value);
  if (standard == nullptr) return false;
  const VARTYPE vt = variantTypeOf(standard->getStdType());
  bool error = false;
  // Built in a local VARIANT so that out keeps its content when the type has no form or the value
  // cannot be read. The plain assignment below is enough because v holds only a scalar and owns
  // nothing.
  VARIANT v;
  VariantInit(&v);
  v.vt = vt;
  switch (vt) {
    case VT_UI1: v.bVal = static_cast<BYTE>(standard->getUDIntValue(error)); break;
    case VT_UI2: v.uiVal = static_cast<USHORT>(standard->getUDIntValue(error)); break;
    case VT_UI4: v.ulVal = standard->getUDIntValue(error); break;
    case VT_I1: v.cVal = static_cast<CHAR>(standard->getDIntValue(error)); break;
    case VT_I2: v.iVal = static_cast<SHORT>(standard->getDIntValue(error)); break;
    case VT_I4: v.lVal = standard->getDIntValue(error); break;
    // The real getters report success as their result, the integer getters report failure through
    // the flag; the negation brings both to the same sense.
    case VT_R4: error = !standard->getRealValue(v.fltVal); break;
    case VT_R8: error = !standard->getLRealValue(v.dblVal); break;
    default: return false;
  }
  if (error) return false;
  VariantClear(&out);
  out = v;
  return true;
}

bool CfgVariantConvert::structVal2Variant(VARIANT& out, const StConstantVal* value) {
  TraceCtx ctx(__FILE__, "CfgVariantConvert::structVal2Variant");
  const auto* structure = dynamic_cast<const CBfStructConstantVal*>(value);
  if (structure == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "StructVal is not a CBfStructConstantVal");
    return false;
  }
  ULONG present = 0;
  // Counted first because the vector is created at its final size. Members {A, none, C} give two
  // slots, A in 0 and C in 1, so a slot number is not a member number.
  for (size_t i = 0; i < structure->memberCount(); ++i) present += structure->member(i) != nullptr ? 1 : 0;
  SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, present);
  if (array == nullptr) return false;
  VariantClear(&out);
  // From here out owns the array, so the early return in the loop leaves it with the caller, who
  // clears it along with out.
  out.vt = VT_ARRAY | VT_VARIANT;
  out.parray = array;
  LONG index = 0;
  for (size_t i = 0; i < structure->memberCount(); ++i) {
    const StConstantVal* element = structure->member(i);
    if (element == nullptr) continue;
    OwnedVariant scratch;
    // SafeArrayPutElement stores a copy, so scratch still owns its content afterwards, including a
    // nested vector.
    if (!constVal2Variant(scratch.v, element) || FAILED(SafeArrayPutElement(array, &index, &scratch.v))) return false;
    ++index;
  }
  return true;
}

// --- VARIANTs to values ---

bool CfgVariantConvert::variant2ConstVal(const VARIANT& in, StConstantVal* value) {
  if (value == nullptr) return false;
  switch (value->getClass()) {
    case ST_CONST_STD: return variant2StdVal(in, value);
    case ST_CONST_STRUCT: return variant2StructVal(in, value);
    default: return false;
  }
}

bool CfgVariantConvert::variant2StdVal(const VARIANT& in, StConstantVal* value) {
  StStdConstantVal* standard = stdOf(value);
  if (standard == nullptr) return false;
  const VARTYPE vt = variantTypeOf(standard->getStdType());
  // The type test comes before any access to the union, so the member read below is the one the
  // VARIANT was filled with.
  if (vt == VT_EMPTY || in.vt != vt) return false;
  switch (vt) {
    case VT_R4: return standard->setRealValue(in.fltVal);
    case VT_R8: return standard->setLRealValue(in.dblVal);
    // The signed and unsigned setters are kept apart so that a VT_UI4 of 0xFFFFFFFF arrives as
    // 4294967295 and not as -1.
    default: return isSignedType(vt) ? standard->setIntValue(signedOf(in)) : standard->setUIntValue(unsignedOf(in));
  }
}

bool CfgVariantConvert::variant2StructVal(const VARIANT& in, StConstantVal* value) {
  // Elements are stored as the walk goes on, with no rollback: when slot 2 is refused, elements 0
  // and 1 already hold their new values.
  return pairSlotsWithElements(in, value, [](const VARIANT& slot, auto* element) {
    return variant2ConstVal(slot, element);
  });
}

// --- comparisons ---

bool CfgVariantConvert::isEqual(const VARIANT& in, const StConstantVal* value) {
  if (value == nullptr) return false;
  switch (value->getClass()) {
    case ST_CONST_STD: return isEqualStd(in, value);
    case ST_CONST_STRUCT: return isEqualStruct(in, value);
    default: return false;
  }
}

bool CfgVariantConvert::isEqualStd(const VARIANT& in, const StConstantVal* value) {
  const StStdConstantVal* standard = stdOf(value);
  if (standard == nullptr) return false;
  const VARTYPE vt = variantTypeOf(standard->getStdType());
  if (vt == VT_EMPTY || in.vt != vt) return false;
  bool error = false;
  switch (vt) {
    case VT_R4: {
      float f = 0;
      // Exact comparison without tolerance; a NaN equals nothing, not even another NaN.
      return standard->getRealValue(f) && f == in.fltVal;
    }
    case VT_R8: {
      double d = 0;
      return standard->getLRealValue(d) && d == in.dblVal;
    }
    case VT_I1:
    case VT_I2:
    case VT_I4: {
      const LONG own = standard->getDIntValue(error);
      // Compared at the VARIANT's width, as the value would be stored.
      const LONG atWidth = vt == VT_I1 ? static_cast<CHAR>(own) : (vt == VT_I2 ? static_cast<SHORT>(own) : own);
      // For a SINT whose value reads as 200, the cast gives -56, which equals a VT_I1 slot of -56.
      return !error && signedOf(in) == atWidth;
    }
    default: {
      const ULONG own = standard->getUDIntValue(error);
      // The unsigned counterpart of the casts above: a stored 0x1FF compares as 0xFF against a
      // VT_UI1.
      const ULONG mask = vt == VT_UI1 ? 0xFFu : (vt == VT_UI2 ? 0xFFFFu : 0xFFFFFFFFu);
      return !error && unsignedOf(in) == (own & mask);
    }
  }
}

bool CfgVariantConvert::isEqualStruct(const VARIANT& in, const StConstantVal* value) {
  return pairSlotsWithElements(in, value, [](const VARIANT& slot, const auto* element) {
    return isEqual(slot, element);
  });
}

// --- telegram and online values ---

bool CfgVariantConvert::typedVal2Variant(VARIANT& out, const CTelConstVal* value) {
  return telValueToVariant(out, value);
}

bool CfgVariantConvert::typedVal2ConstVal(const CTelConstVal* tel, StConstantVal* value) {
  OwnedVariant scratch;
  if (tel == nullptr || !typedVal2Variant(scratch.v, tel)) return false;
  // Only the type tag changes, because lVal and ulVal share their storage: -1 becomes 0xFFFFFFFF.
  // Without this, variant2StdVal would refuse the pair, as DWORD maps to VT_UI4. A UDINT gets no
  // such treatment, so a VT_I4 is refused for it.
  if (scratch.v.vt == VT_I4 && value != nullptr && value->getStdType() == ST_DWORD) {
    scratch.v.vt = VT_UI4;  // the same 32 bits, as the download sent them
  }
  return variant2ConstVal(scratch.v, value);
}

bool CfgVariantConvert::mcVar2Variant(VARIANT& out, const MCVar& in) {
  VARTYPE vt = VT_EMPTY;
  switch (in.valClass) {
    case ST_VC_SINT: vt = VT_I1; break;
    case ST_VC_INT: vt = VT_I2; break;
    case ST_VC_DINT: vt = VT_I4; break;
    case ST_VC_USINT: vt = VT_UI1; break;
    case ST_VC_UINT: vt = VT_UI2; break;
    case ST_VC_UDINT: vt = VT_UI4; break;
    case ST_VC_REAL: vt = VT_R4; break;
    case ST_VC_LREAL: vt = VT_R8; break;
    default: return false;
  }
  // Cleared only after the class was accepted, which keeps out unchanged on refusal. Clearing also
  // releases a string or array that the raw copy below would otherwise overwrite.
  VariantClear(&out);
  out.vt = vt;
  std::memcpy(&out.llVal, in.value, scalarWidth(vt));
  return true;
}

bool CfgVariantConvert::variant2MCVarValue(const VARIANT& in, MCVar& out) {
  const size_t width = scalarWidth(in.vt);
  if (width == 0) return false;
  // Only the value's own bytes are written: a VT_I2 sets two, and the rest of the field and
  // valClass stay as they were. The caller has to see that the class fits the VARIANT's type.
  std::memcpy(out.value, &in.llVal, width);
  return true;
}
