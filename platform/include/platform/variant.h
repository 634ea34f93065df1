// VARIANT: the tagged value of OLE Automation, with the scalar types it carries (CY, DATE,
// DECIMAL, VARIANT_BOOL), the IDispatch interface it may hold, and the functions that
// initialise, free, copy and convert it.
// The record has the Win64 layout: vt and three reserved WORDs, then a 16-byte union
// (24 bytes in all); a DECIMAL overlays the whole record, its first WORD being vt.
// Conversions (VariantChangeType[Ex]) are in variant_change.cpp; their differences from
// Windows are listed there and in docs/platform/oleauto.md.
// None of these functions lock: a VARIANT belongs to one thread at a time.
#pragma once

#include "platform/bstr.h"
#include "platform/compiler.h"
#include "platform/guid.h"
#include "platform/hresult.h"
#include "platform/types.h"
#include "platform/unknown.h"

using VARTYPE = std::uint16_t;

enum VARENUM : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_CY = 6,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_DECIMAL = 14,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  VT_VOID = 24,
  VT_HRESULT = 25,
  VT_RECORD = 36,
  VT_CLSID = 72,
  VT_VECTOR = 0x1000,
  VT_ARRAY = 0x2000,
  VT_BYREF = 0x4000,
  VT_RESERVED = 0x8000,
  VT_ILLEGAL = 0xFFFF,
  VT_ILLEGALMASKED = 0x0FFF,
  VT_TYPEMASK = 0x0FFF,
};

// VARIANT_BOOL: true is all bits set.
using VARIANT_BOOL = SHORT;
inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

// Currency: a 64-bit integer scaled by 10000.
union CY {
  struct {
    ULONG Lo;
    LONG Hi;
  };
  LONGLONG int64;
};
using CURRENCY = CY;

// Days since 1899-12-30 00:00; the fraction is the time of day.
using DATE = double;

// 96-bit unsigned integer, a power-of-ten scale (0..28) and a sign.
struct DECIMAL {
  USHORT wReserved;
  union {
    struct {
      BYTE scale;
      BYTE sign;
    };
    USHORT signscale;
  };
  ULONG Hi32;
  union {
    struct {
      ULONG Lo32;
      ULONG Mid32;
    };
    ULONGLONG Lo64;
  };
};
inline constexpr BYTE DECIMAL_NEG = 0x80;

struct SAFEARRAY;
struct IDispatch;
struct IRecordInfo;
struct ITypeInfo;

struct VARIANT {
  union {
    struct {
      VARTYPE vt;
      WORD wReserved1;
      WORD wReserved2;
      WORD wReserved3;
      union {
        LONGLONG llVal;
        LONG lVal;
        BYTE bVal;
        SHORT iVal;
        FLOAT fltVal;
        DOUBLE dblVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        CY cyVal;
        DATE date;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        SAFEARRAY* parray;
        BYTE* pbVal;
        SHORT* piVal;
        LONG* plVal;
        LONGLONG* pllVal;
        FLOAT* pfltVal;
        DOUBLE* pdblVal;
        VARIANT_BOOL* pboolVal;
        SCODE* pscode;
        CY* pcyVal;
        DATE* pdate;
        BSTR* pbstrVal;
        IUnknown** ppunkVal;
        IDispatch** ppdispVal;
        SAFEARRAY** pparray;
        VARIANT* pvarVal;
        PVOID byref;
        CHAR cVal;
        USHORT uiVal;
        ULONG ulVal;
        ULONGLONG ullVal;
        INT intVal;
        UINT uintVal;
        DECIMAL* pdecVal;
        CHAR* pcVal;
        USHORT* puiVal;
        ULONG* pulVal;
        ULONGLONG* pullVal;
        INT* pintVal;
        UINT* puintVal;
        struct {
          PVOID pvRecord;
          IRecordInfo* pRecInfo;
        };
      };
    };
    DECIMAL decVal;
  };
};
using VARIANTARG = VARIANT;
using LPVARIANT = VARIANT*;
using LPVARIANTARG = VARIANT*;

static_assert(sizeof(CY) == 8 && sizeof(DECIMAL) == 16);
static_assert(sizeof(VARIANT) == 24, "Win64 VARIANT layout");
static_assert(offsetof(VARIANT, lVal) == 8);

// IDispatch, the late-bound interface. Only its layout matters here: the platform does not
// dispatch calls itself.
using DISPID = LONG;
using MEMBERID = DISPID;
inline constexpr DISPID DISPID_UNKNOWN = -1;
inline constexpr DISPID DISPID_VALUE = 0;
inline constexpr DISPID DISPID_PROPERTYPUT = -3;
inline constexpr WORD DISPATCH_METHOD = 0x1;
inline constexpr WORD DISPATCH_PROPERTYGET = 0x2;
inline constexpr WORD DISPATCH_PROPERTYPUT = 0x4;
inline constexpr WORD DISPATCH_PROPERTYPUTREF = 0x8;

struct DISPPARAMS {
  VARIANTARG* rgvarg;
  DISPID* rgdispidNamedArgs;
  UINT cArgs;
  UINT cNamedArgs;
};

struct EXCEPINFO {
  WORD wCode;
  WORD wReserved;
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  DWORD dwHelpContext;
  PVOID pvReserved;
  HRESULT(STDMETHODCALLTYPE* pfnDeferredFillIn)(EXCEPINFO*);
  SCODE scode;
};

struct DECLSPEC_NOVTABLE IDispatch : public IUnknown {
  STDMETHOD(GetTypeInfoCount)(UINT* pctinfo) PURE;
  STDMETHOD(GetTypeInfo)(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) PURE;
  STDMETHOD(GetIDsOfNames)(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) PURE;
  STDMETHOD(Invoke)(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                    VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) PURE;

 protected:
  ~IDispatch() = default;
};
QVX_DECLARE_UUID(IDispatch, "00020400-0000-0000-C000-000000000046");
using LPDISPATCH = IDispatch*;
inline constexpr const IID& IID_IDispatch = uuidof<IDispatch>();

// Sets vt to VT_EMPTY (the reserved words too); the value is not touched.
void VariantInit(VARIANTARG* pvarg);
// Frees what the VARIANT owns (BSTR, interface reference, SAFEARRAY) and makes it VT_EMPTY.
// A VT_BYREF value owns nothing. DISP_E_BADVARTYPE for a type a VARIANT cannot hold;
// DISP_E_ARRAYISLOCKED when its array is locked; the VARIANT is unchanged on failure.
HRESULT VariantClear(VARIANTARG* pvarg);
// Clears `pvargDest`, then copies `pvargSrc` into it: strings and arrays are duplicated,
// interfaces AddRef'ed, VT_BYREF values copied as pointers. Copying onto itself is a no-op.
HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc);
// As VariantCopy, but a VT_BYREF source is replaced by a deep copy of the value it points
// to (a VT_VARIANT|VT_BYREF by the pointed VARIANT). Source and destination may be the same.
HRESULT VariantCopyInd(VARIANT* pvarDest, const VARIANTARG* pvargSrc);

// Flags of VariantChangeType[Ex].
inline constexpr USHORT VARIANT_NOVALUEPROP = 0x01;
inline constexpr USHORT VARIANT_ALPHABOOL = 0x02;
inline constexpr USHORT VARIANT_NOUSEROVERRIDE = 0x04;
inline constexpr USHORT VARIANT_LOCALBOOL = 0x10;

// Converts `pvarSrc` to type `vt` into `pvargDest` (which may be the source). On success the
// old destination is cleared first; on failure the destination is unchanged.
// Every LCID formats and parses as English (United States), 1033: '.' is the decimal point.
HRESULT VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, USHORT wFlags, VARTYPE vt);
HRESULT VariantChangeTypeEx(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, LCID lcid, USHORT wFlags,
                            VARTYPE vt);

// A VARIANT owned for its scope: empty at first, cleared when it goes. Moving takes the
// value over and leaves the source empty, so owners can be kept in containers; copies are
// not made (VariantCopy says what a copy of a value means).
struct OwnedVariant {
  OwnedVariant() { VariantInit(&v); }
  ~OwnedVariant() { VariantClear(&v); }
  OwnedVariant(OwnedVariant&& other) noexcept : v(other.v) { VariantInit(&other.v); }
  OwnedVariant& operator=(OwnedVariant&& other) noexcept {
    if (this != &other) {
      VariantClear(&v);
      v = other.v;
      VariantInit(&other.v);
    }
    return *this;
  }
  OwnedVariant(const OwnedVariant&) = delete;
  OwnedVariant& operator=(const OwnedVariant&) = delete;

  VARIANT& get() { return v; }
  const VARIANT& get() const { return v; }

  VARIANT v;
};
