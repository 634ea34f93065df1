// SAFEARRAY: the self-describing array of OLE Automation, with up to 65535 dimensions, a
// lower bound per dimension and elements of one VARIANT type.
// Dimensions are numbered from 1 in the API (SafeArrayGetLBound, index vectors); the
// descriptor keeps them in reverse order as Windows does: rgsabound[0] is the last dimension.
// Elements are laid out with the first dimension varying fastest.
// The element type is kept in a hidden word before the descriptor (FADF_HAVEVARTYPE).
// Lock counts are atomic, so several threads may lock and read one array; changing an array
// while another thread reads it is the caller's business, as on Windows.
#pragma once

#include "platform/hresult.h"
#include "platform/types.h"
#include "platform/variant.h"

struct SAFEARRAYBOUND {
  ULONG cElements;
  LONG lLbound;
};
using LPSAFEARRAYBOUND = SAFEARRAYBOUND*;

struct SAFEARRAY {
  USHORT cDims;
  USHORT fFeatures;
  ULONG cbElements;
  ULONG cLocks;
  PVOID pvData;
  SAFEARRAYBOUND rgsabound[1];
};
using LPSAFEARRAY = SAFEARRAY*;
static_assert(sizeof(SAFEARRAY) == 32, "Win64 SAFEARRAY layout");

inline constexpr USHORT FADF_AUTO = 0x0001;
inline constexpr USHORT FADF_STATIC = 0x0002;
inline constexpr USHORT FADF_EMBEDDED = 0x0004;
inline constexpr USHORT FADF_FIXEDSIZE = 0x0010;
inline constexpr USHORT FADF_RECORD = 0x0020;
inline constexpr USHORT FADF_HAVEIID = 0x0040;
inline constexpr USHORT FADF_HAVEVARTYPE = 0x0080;
inline constexpr USHORT FADF_BSTR = 0x0100;
inline constexpr USHORT FADF_UNKNOWN = 0x0200;
inline constexpr USHORT FADF_DISPATCH = 0x0400;
inline constexpr USHORT FADF_VARIANT = 0x0800;
inline constexpr USHORT FADF_RESERVED = 0xF008;

// Element types: VT_I1, VT_UI1, VT_I2, VT_UI2, VT_BOOL, VT_I4, VT_UI4, VT_INT, VT_UINT,
// VT_R4, VT_ERROR, VT_R8, VT_CY, VT_DATE, VT_I8, VT_UI8, VT_BSTR, VT_UNKNOWN, VT_DISPATCH,
// VT_VARIANT, VT_DECIMAL and VT_CLSID (16 bytes). Data of at most 2 GiB.
// `rgsabound` lists the dimensions first to last. Elements start zeroed (empty VARIANTs,
// null strings and interfaces). Null for a bad type, no dimensions or too much data.
SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound);
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements);
// `pvExtra` (record info or interface id) is ignored: VT_RECORD is not supported.
SAFEARRAY* SafeArrayCreateVectorEx(VARTYPE vt, LONG lLbound, ULONG cElements, PVOID pvExtra);
// Frees the elements (strings, interface references, VARIANT contents) and the array.
// DISP_E_ARRAYISLOCKED while locked; S_OK for null.
HRESULT SafeArrayDestroy(SAFEARRAY* psa);

UINT SafeArrayGetDim(SAFEARRAY* psa);
UINT SafeArrayGetElemsize(SAFEARRAY* psa);
HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt);
// `nDim` counts from 1; DISP_E_BADINDEX outside 1..cDims. The upper bound of an empty
// dimension is its lower bound - 1.
HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound);
HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound);

// Lock counts guard against destruction and resizing while the data is in use.
// E_UNEXPECTED on unlocking an unlocked array or beyond 65535 locks.
HRESULT SafeArrayLock(SAFEARRAY* psa);
HRESULT SafeArrayUnlock(SAFEARRAY* psa);
HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData);
HRESULT SafeArrayUnaccessData(SAFEARRAY* psa);

// `rgIndices` holds one index per dimension, the first dimension first. DISP_E_BADINDEX
// when an index lies outside its bounds.
// Get: BSTRs are copied, interfaces AddRef'ed, VARIANTs copied with VariantCopy (so `pv`
// must hold an initialised VARIANT); the caller owns the result.
// Put: `pv` is the BSTR or interface pointer itself for those types, else the address of
// the value; the old element is freed and the new one copied.
HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv);
HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv);

// Changes the bounds of the last dimension (rgsabound[0]); elements dropped by a shrink are
// freed, new ones zeroed. DISP_E_ARRAYISLOCKED while locked.
HRESULT SafeArrayRedim(SAFEARRAY* psa, SAFEARRAYBOUND* psaboundNew);
// A deep copy; a null source gives a null copy.
HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut);
