// The interfaces around shadow objects (temporary copies of an instance): IMC_ShadowObjectAccess
// (the host's access to an object's shadows), IMC_Instantiate (a type creates an instance),
// IMC_PersistObject (an instance saves, loads and shuts down), IMC_ObjectOnline (upload from
// the device), IMC_InternalShadow (data moved between a shadow and its source) and
// IMC_InternalObjVersion (container versions). Methods keep the host's slot order; slots the
// system never calls carry names of ours.
//
// Called on the thread that holds the interface.
#pragma once

#include "platform/apartment_proxy.h"

#include "hostif/process_progress.h"
#include "hostif/version_stamp.h"
#include "platform/compiler.h"
#include "platform/guid.h"
#include "platform/storage.h"
#include "platform/types.h"
#include "platform/unknown.h"

struct IMC_Context;
struct IMC_Ident;

// ESDataContents: the host's bit set of an instance's data contents.
inline constexpr DWORD ESDataContents_Configuration = 0x1;
inline constexpr DWORD ESDataContents_Unit = 0x2;
inline constexpr DWORD ESDataContents_SysVar = 0x4;
inline constexpr DWORD ESDataContents_CfgVar = 0x8;
inline constexpr DWORD ESDataContents_AlmCfg = 0x10;
inline constexpr DWORD ESDataContents_Activation = 0x40;

struct DECLSPEC_NOVTABLE IMC_ShadowObjectAccess : IUnknown {
  STDMETHOD(createShadow)(DWORD dwTag, DWORD dwContents, IMC_ProcessProgress* pICB, DWORD* pdwIndex,
                          DWORD* pdwRet) PURE;
  STDMETHOD(deleteShadow)(DWORD dwIndex, DWORD* pdwRet) PURE;
  STDMETHOD(rewriteDataFromShadow)(DWORD dwIndex, DWORD dwContents, DWORD* pdwRet) PURE;
  // The array is CoTaskMem, owned by the caller.
  STDMETHOD(getShadowList)(DWORD* pdwCount, DWORD** ppIndices, DWORD* pdwRet) PURE;
  STDMETHOD(getShadowObject)(DWORD dwIndex, IUnknown** ppShadow, DWORD* pdwRet) PURE;
  STDMETHOD(getShadowInfo)(DWORD dwIndex, DWORD* pdwTag, DWORD* pdwRet) PURE;

 protected:
  ~IMC_ShadowObjectAccess() = default;
};
QVX_DECLARE_UUID(IMC_ShadowObjectAccess, "E5F46D43-0A9E-11D6-9554-00105A378704");

struct DECLSPEC_NOVTABLE IMC_Instantiate : IUnknown {
  STDMETHOD(createObject)(GUID objID, DWORD dwProtect, IMC_Context* pContext, IMC_Ident** ppIdent,
                          DWORD* pdwRet) PURE;

 protected:
  ~IMC_Instantiate() = default;
};
QVX_DECLARE_UUID(IMC_Instantiate, "C4345D80-F957-11D2-B193-00105A2DC995");

struct DECLSPEC_NOVTABLE IMC_PersistObject : IUnknown {
  // The callback (may be null) is told processFinished with the result.
  STDMETHOD(saveObjectData)(IStorage* pStg, DWORD dwMode, IMC_ProcessProgress* pICB, DWORD dwProtect,
                            DWORD* pdwRet) PURE;
  STDMETHOD(loadObjectData)(IStorage* pStg, DWORD dwMode, IMC_ProcessProgress* pICB, DWORD dwProtect,
                            DWORD* pdwRet) PURE;
  STDMETHOD(unloadObjectData)(DWORD dwMode, DWORD dwProtect, DWORD* pdwRet) PURE;
  STDMETHOD(shutDown)(DWORD dwProtect) PURE;

 protected:
  ~IMC_PersistObject() = default;
};
QVX_DECLARE_UUID(IMC_PersistObject, "7A687854-C9F6-433A-B069-ADEF6A5C3A5B");

struct DECLSPEC_NOVTABLE IMC_ObjectOnline : IUnknown {
  // Copies the object's data on the device; the arguments are the copy job's.
  STDMETHOD(onlineCopy)(DWORD dwArg1, DWORD dwArg2, DWORD dwArg3, IMC_ProcessProgress* pICB, DWORD* pdwRet) PURE;
  // Uploads the given ESDataContents from the device; the completion goes to the callback.
  STDMETHOD(uploadContents)(DWORD dwContents, IMC_ProcessProgress* pICB, DWORD* pdwRet) PURE;

 protected:
  ~IMC_ObjectOnline() = default;
};
QVX_DECLARE_UUID(IMC_ObjectOnline, "99B23C91-E408-4C81-81DA-4747072A14A9");

struct DECLSPEC_NOVTABLE IMC_InternalShadow : IUnknown {
  STDMETHOD(loadESDataContents)(IStorage* pStg, DWORD dwContents, DWORD dwMode, DWORD dwProtect, DWORD* pdwRet) PURE;
  STDMETHOD(saveESDataContents)(IStorage* pStg, DWORD dwContents, DWORD dwMode, DWORD dwProtect, DWORD* pdwRet) PURE;

 protected:
  ~IMC_InternalShadow() = default;
};
QVX_DECLARE_UUID(IMC_InternalShadow, "1AE39672-28F8-47D3-AD8A-1A0903BB0504");

struct DECLSPEC_NOVTABLE IMC_InternalObjVersion : IUnknown {
  STDMETHOD(setHeaderVersion)(DWORD dwProtect, DWORD dwKind, DWORD dwFlags, QVX_VersionStamp stamp,
                              DWORD* pdwRet) PURE;
  STDMETHOD(getContainerVersion)(DWORD dwProtect, DWORD dwKind, DWORD dwFlags, QVX_VersionStamp* pStamp,
                                 DWORD* pdwRet) PURE;
  STDMETHOD(calculateContainerVersion)(DWORD dwProtect, DWORD dwKinds, DWORD* pdwRet) PURE;

 protected:
  ~IMC_InternalObjVersion() = default;
};
QVX_DECLARE_UUID(IMC_InternalObjVersion, "9746C00A-5CF7-4ED5-BDA6-AB24D3C74703");
class CInternalObjVersionProxy final : public platform::ApartmentProxy<IMC_InternalObjVersion> {
 public:
  using ApartmentProxy::ApartmentProxy;
  STDMETHOD(setHeaderVersion)(DWORD dwProtect, DWORD dwKind, DWORD dwFlags, QVX_VersionStamp stamp, DWORD* pdwRet) override {
    return call(&IMC_InternalObjVersion::setHeaderVersion, dwProtect, dwKind, dwFlags, stamp, pdwRet);
  }
  STDMETHOD(getContainerVersion)(DWORD dwProtect, DWORD dwKind, DWORD dwFlags, QVX_VersionStamp* pStamp, DWORD* pdwRet) override {
    return call(&IMC_InternalObjVersion::getContainerVersion, dwProtect, dwKind, dwFlags, pStamp, pdwRet);
  }
  STDMETHOD(calculateContainerVersion)(DWORD dwProtect, DWORD dwKinds, DWORD* pdwRet) override {
    return call(&IMC_InternalObjVersion::calculateContainerVersion, dwProtect, dwKinds, pdwRet);
  }
};
QVX_APARTMENT_PROXY(IMC_InternalObjVersion, CInternalObjVersionProxy);
