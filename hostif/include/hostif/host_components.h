// Host components that the global tools and the unit data sets create through
// IMC_Context::getInterfaceByCLSID: the zip component (IMC_QvxZip) and the PLC-tool API (IMC_TavioClassicInternals), with
// their class ids (uuidof<BeQvxZip>(), uuidof<QVXTavioApi>()). Only the methods the system
// calls are declared. Called on the thread that created the component.
#pragma once

#include "platform/compiler.h"
#include "platform/guid.h"
#include "platform/types.h"
#include "platform/unknown.h"

struct IStream;

struct BeQvxZip;     // class tag only
struct QVXTavioApi;  // class tag only
QVX_DECLARE_UUID(BeQvxZip, "236C8DA3-27D4-481F-B27A-FBE99E503685");
QVX_DECLARE_UUID(QVXTavioApi, "B667E6BF-878A-11D3-AE0F-00500439653C");

struct DECLSPEC_NOVTABLE IMC_QvxZip : IUnknown {
  // Packs (bCompress) or unpacks the source stream into the target stream.
  STDMETHOD(compressOrUncompressStream)(IStream* pSource, IStream* pTarget, BOOL bCompress, DWORD* pdwRet) PURE;
  // Packs `count` files of the folder, named in `names` relative to it, into a new zip archive
  // at `archive` (replaced when it exists); `reserved` is 0. *pdwRet 0 when done.
  STDMETHOD(zipFiles)(const char* archive, DWORD reserved, const char* folder, DWORD count, const char** names,
                      DWORD* pdwRet) PURE;
  // Unpacks every file of the zip archive into the folder; `options` "-" for none. *pdwRet 0
  // when done.
  STDMETHOD(unzipFiles)(const char* archive, const char* folder, const char* options, DWORD* pdwRet) PURE;

 protected:
  ~IMC_QvxZip() = default;
};
QVX_DECLARE_UUID(IMC_QvxZip, "FFB1FD68-B178-40BB-B6A6-64B584F47D42");

struct DECLSPEC_NOVTABLE IMC_TavioClassicInternals : IUnknown {
  // The PLC object's time stamp in seconds since 1970-01-01 (UTC); *pResult 0 on success,
  // -1 when the object has none.
  STDMETHOD(GetTimeStamp)(LONG f0, LONG f1, LONG f2, LONG f3, LONG f4, LONG f5, LONG* pTime, LONG* pResult) PURE;

 protected:
  ~IMC_TavioClassicInternals() = default;
};
QVX_DECLARE_UUID(IMC_TavioClassicInternals, "C59C4C38-B68E-41B7-B0B8-255F132E37F5");
