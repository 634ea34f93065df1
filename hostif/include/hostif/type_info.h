// The type object's file interfaces: IMC_TypeInfo (which files belong to the type version)
// and IMC_TypeDataFile (two sections of the type-description file as streams). Methods keep
// the host's slot order; the last parameter is the framework result.
//
// Called on the thread that holds the interface.
#pragma once

#include "platform/bstr.h"
#include "platform/compiler.h"
#include "platform/guid.h"
#include "platform/storage.h"
#include "platform/types.h"
#include "platform/unknown.h"

// One data file of a type version: the description file's absolute path and the two texts of
// its header. The caller frees the three BSTRs and then the record array (CoTaskMemFree).
struct TypeDataFileInfo {
  BSTR path;
  BSTR text1;
  BSTR text2;
};

struct DECLSPEC_NOVTABLE IMC_TypeInfo : IUnknown {
  STDMETHOD(getDataFileInfo)(DWORD* pdwCount, TypeDataFileInfo** ppInfo, DWORD* pdwRet) PURE;
  // The path of the type's resource library.
  STDMETHOD(getResFileInfo)(BSTR* pbstrName, DWORD* pdwRet) PURE;

 protected:
  ~IMC_TypeInfo() = default;
};
QVX_DECLARE_UUID(IMC_TypeInfo, "36DC62C5-E5B6-4030-A885-B8E278C7DB4A");

struct DECLSPEC_NOVTABLE IMC_TypeDataFile : IUnknown {
  // A new stream (the caller's) with a copy of the section; dwToken is the token for
  // type-configuration access.
  STDMETHOD(getUnitInterfStream)(DWORD dwToken, IStream** ppStream, DWORD* pdwRet) PURE;
  STDMETHOD(getCfgInterfStream)(DWORD dwToken, IStream** ppStream, DWORD* pdwRet) PURE;

 protected:
  ~IMC_TypeDataFile() = default;
};
QVX_DECLARE_UUID(IMC_TypeDataFile, "F74FB720-B48C-11D3-8597-0050046A30DE");
