// IMC_InternalCompareSupport: what the host's project comparison asks of an object: specific
// comparison stamps (two 16-byte values) and the object's version entries, each with its data
// stamp and, when the object is loaded to the device, the same stamp as its online stamp.
// Results are bare 16-bit codes.
//
// Called on the thread that holds the interface.
#pragma once

#include "hostif/version_stamp.h"
#include "platform/compiler.h"
#include "platform/guid.h"
#include "platform/types.h"
#include "platform/unknown.h"

// One version entry. The host's record is 44 bytes with a 32-bit name pointer; here the name
// is pointer-wide, in the same field order, so the record is 48 bytes:
//
//   offset size field
//        0    8 name: zero-terminated 8-bit text from CoTaskMemAlloc
//        8   20 data stamp
//       28   20 online stamp (the null stamp when the object is not loaded)
//
// The array and every name come from CoTaskMemAlloc; the caller frees them. The record stays
// in the process; it is never written to a file.
struct ESVersionEntry {
  LPSTR name;
  QVX_VersionStamp dataStamp;
  QVX_VersionStamp onlineStamp;
};
static_assert(sizeof(ESVersionEntry) == 48);

struct DECLSPEC_NOVTABLE IMC_InternalCompareSupport : IUnknown {
  STDMETHOD(getSpecificCmpStamp)(DWORD dwInput, GUID* pStamp1, GUID* pStamp2, DWORD* pdwRet) PURE;
  STDMETHOD(getVersionEntries)(DWORD* pdwCount, ESVersionEntry** ppEntries, DWORD* pdwRet) PURE;
  STDMETHOD(getSpecificCmpStampByObjID)(GUID objIdent, GUID* pStamp1, GUID* pStamp2, DWORD* pdwRet) PURE;

 protected:
  ~IMC_InternalCompareSupport() = default;
};
QVX_DECLARE_UUID(IMC_InternalCompareSupport, "8D3FEA25-960E-4E30-8D8C-9D0556A701C2");
