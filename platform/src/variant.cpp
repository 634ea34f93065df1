/*
 * Copies, clears and dereferences VARIANTs while keeping track of what each one owns. By value, a
 * VARIANT owns its string or array and holds a reference on its interface; with VT_BYREF it owns
 * nothing. The type check runs before a tag decides how the contents are treated, and it relies on
 * the size table to know the element types. Both copy calls build the result in a local VARIANT,
 * then clear the destination, then move the bits over, so a failure to copy leaves the destination
 * untouched.
 */
#include "platform/variant.h"

#include <cstring>

#include "oleauto_internal.h"
#include "platform/safearray.h"

namespace platform::oleauto {

// 0 means that the type cannot be an element; isVariantType relies on this to reject unknown
// types.
ULONG elementSize(VARTYPE vt) {
  switch (vt) {
    case VT_I1:
    case VT_UI1:
      return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
      return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR:
      return 4;
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_I8:
    case VT_UI8:
      return 8;
    case VT_BSTR:
    case VT_UNKNOWN:
    case VT_DISPATCH:
      return sizeof(void*);
    case VT_VARIANT:
      return sizeof(VARIANT);
    case VT_DECIMAL:
      return sizeof(DECIMAL);
    case VT_CLSID:
      return sizeof(CLSID);
    default:
      return 0;
  }
}

bool isVariantType(VARTYPE vt) {
  if ((vt & (VT_VECTOR | VT_RESERVED)) != 0) return false;
  const VARTYPE base = vt & VT_TYPEMASK;
  // Arrays are judged by their element type, with or without VT_BYREF. An array of VT_VARIANT
  // passes although a plain VT_VARIANT does not.
  if ((vt & VT_ARRAY) != 0) return elementSize(base) != 0;
  const bool byref = (vt & VT_BYREF) != 0;
  switch (base) {
    case VT_EMPTY:
    case VT_NULL:
      return !byref;
    case VT_VARIANT:
      // A VARIANT cannot contain another directly, only point to one.
      return byref;
    case VT_CLSID:
      return false;
    default:
      return elementSize(base) != 0;
  }
}

// Overwrites `out` without clearing it, so it must own nothing on entry. The source's type must
// have been checked already.
HRESULT copyValue(VARIANT* out, const VARIANT* src) {
  // Copies the whole structure because a DECIMAL also uses the reserved words; for plain values
  // this is the entire copy.
  std::memcpy(static_cast<void*>(out), src, sizeof(VARIANT));
  if ((src->vt & VT_BYREF) != 0) return S_OK;
  if ((src->vt & VT_ARRAY) != 0) {
    if (src->parray == nullptr) return S_OK;
    // Until the array is copied, `out` holds the source's own pointer; as VT_EMPTY it cannot free
    // that array if the copy fails.
    out->vt = VT_EMPTY;
    SAFEARRAY* copy = nullptr;
    const HRESULT hr = SafeArrayCopy(src->parray, &copy);
    if (FAILED(hr)) return hr;
    out->vt = src->vt;
    out->parray = copy;
    return S_OK;
  }
  switch (src->vt) {
    case VT_BSTR:
      if (src->bstrVal != nullptr) {
        // Keep the byte length: an odd-length BSTR must stay odd.
        out->bstrVal =
            SysAllocStringByteLen(reinterpret_cast<LPCSTR>(src->bstrVal), SysStringByteLen(src->bstrVal));
        if (out->bstrVal == nullptr) {
          out->vt = VT_EMPTY;
          return E_OUTOFMEMORY;
        }
      }
      break;
    case VT_UNKNOWN:
    case VT_DISPATCH:
      if (src->punkVal != nullptr) src->punkVal->AddRef();
      break;
    default:
      break;
  }
  return S_OK;
}

}  // namespace platform::oleauto

using namespace platform::oleauto;

// For memory with unknown contents: nothing is released, and the value itself is left unset.
void VariantInit(VARIANTARG* pvarg) {
  if (pvarg == nullptr) return;
  pvarg->vt = VT_EMPTY;
  pvarg->wReserved1 = pvarg->wReserved2 = pvarg->wReserved3 = 0;
}

HRESULT VariantClear(VARIANTARG* pvarg) {
  if (pvarg == nullptr) return E_INVALIDARG;
  const VARTYPE vt = pvarg->vt;
  // The common case of an output the caller just initialised: nothing to free or check.
  if (vt == VT_EMPTY) return S_OK;
  if (!isVariantType(vt)) return DISP_E_BADVARTYPE;
  // What a reference points to belongs to someone else, so only the tag is reset.
  if ((vt & VT_BYREF) == 0) {
    if ((vt & VT_ARRAY) != 0) {
      const HRESULT hr = SafeArrayDestroy(pvarg->parray);
      // The tag is kept on failure, so the VARIANT still owns its array.
      if (FAILED(hr)) return hr;
    } else if (vt == VT_BSTR) {
      SysFreeString(pvarg->bstrVal);
    } else if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
      if (pvarg->punkVal != nullptr) pvarg->punkVal->Release();
    }
  }
  pvarg->vt = VT_EMPTY;
  return S_OK;
}

HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc) {
  if (pvargDest == nullptr || pvargSrc == nullptr) return E_INVALIDARG;
  // Copying onto itself returns before the type is checked.
  if (pvargDest == pvargSrc) return S_OK;
  if (!isVariantType(pvargSrc->vt)) return DISP_E_BADVARTYPE;
  // Copy before clearing: the source may live inside what the destination owns.
  VARIANT copy;
  HRESULT hr = copyValue(&copy, pvargSrc);
  if (FAILED(hr)) return hr;
  hr = VariantClear(pvargDest);
  if (FAILED(hr)) {
    // The copy already owns its contents, which would leak if they were not released here.
    VariantClear(&copy);
    return hr;
  }
  // Ownership moves with the bits, so the local copy must not be cleared afterwards.
  std::memcpy(static_cast<void*>(pvargDest), &copy, sizeof(VARIANT));
  return S_OK;
}

HRESULT VariantCopyInd(VARIANT* pvarDest, const VARIANTARG* pvargSrc) {
  if (pvarDest == nullptr || pvargSrc == nullptr) return E_INVALIDARG;
  const VARTYPE vt = pvargSrc->vt;
  if (!isVariantType(vt)) return DISP_E_BADVARTYPE;
  if ((vt & VT_BYREF) == 0) return VariantCopy(pvarDest, pvargSrc);
  if (pvargSrc->byref == nullptr) return E_INVALIDARG;

  const VARTYPE base = vt & ~VT_BYREF;
  VARIANT copy;
  // Zeroing gives null pointers for null sources and clears the bytes that a short value leaves
  // unwritten.
  std::memset(static_cast<void*>(&copy), 0, sizeof(copy));
  HRESULT hr = S_OK;
  if (base == VT_VARIANT) {
    const VARIANT* inner = pvargSrc->pvarVal;
    // A reference to a reference is not a value a VARIANT can be reduced to.
    if ((inner->vt & VT_BYREF) != 0) return E_INVALIDARG;
    if (!isVariantType(inner->vt)) return DISP_E_BADVARTYPE;
    // The inner VARIANT may hold a string, array or interface, so it needs the full copy and not
    // just its bits.
    hr = copyValue(&copy, inner);
  } else if ((base & VT_ARRAY) != 0) {
    hr = SafeArrayCopy(*pvargSrc->pparray, &copy.parray);
    copy.vt = base;
  } else if (base == VT_BSTR) {
    const BSTR s = *pvargSrc->pbstrVal;
    if (s != nullptr) {
      copy.bstrVal = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(s), SysStringByteLen(s));
      if (copy.bstrVal == nullptr) hr = E_OUTOFMEMORY;
    }
    copy.vt = base;
  } else if (base == VT_UNKNOWN || base == VT_DISPATCH) {
    copy.punkVal = *pvargSrc->ppunkVal;
    // The destination becomes a further holder of the interface, next to the variable referred to.
    if (copy.punkVal != nullptr) copy.punkVal->AddRef();
    copy.vt = base;
  } else if (base == VT_DECIMAL) {
    copy.decVal = *pvargSrc->pdecVal;
    copy.vt = base;  // after the DECIMAL: its first word is vt
  } else {
    // The types left here are 1 to 8 bytes long and so fit llVal. For VT_BYREF | VT_I2 two bytes
    // are copied and the other six stay 0.
    std::memcpy(&copy.llVal, pvargSrc->byref, elementSize(base));
    copy.vt = base;
  }
  if (FAILED(hr)) return hr;

  // When source and destination are the same VARIANT, the source is a reference that owns
  // nothing, so clearing it first loses nothing.
  hr = VariantClear(pvarDest);
  if (FAILED(hr)) {
    VariantClear(&copy);
    return hr;
  }
  std::memcpy(static_cast<void*>(pvarDest), &copy, sizeof(VARIANT));
  return S_OK;
}
