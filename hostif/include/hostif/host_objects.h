// The host objects that type and instance objects aggregate or are handed, and the interfaces
// through which the system talks to them:
// - IMC_Notify on an object's context: change notifications of an object.
// - IMC_ExtensionInit on the extension object (class CLSID_CExtensionObj) that every instance
//   aggregates: binds it to the object's type and context, saves and loads its data.
// - IMC_InternalPrjHdlInit on the framework's inner object (class CLSID_CCorviaOemObj) that
//   types and instances aggregate: hands it the project-handle holder.
// - The project-handle object (class CLSID_CQVXProjectHdl, handed out by the context's
//   getInterfaceByCLSID), its internal interface IMC_InternalProjectHdl and the holder
//   (IMC_ProjectHdlHolder) that leads back to the project handle; the type-object cache is
//   the handle's IMC_InternalInstallation (installation.h).
//
// Method order: IMC_InternalProjectHdl keeps the host's slot of getHolder (third after
// IUnknown) and IMC_ProjectHdlHolder of getProjectHdl (first); the other orders, the names of
// the holder interfaces and of the extension class constant are ours.
//
// Threads: the host's objects are called on the thread that holds them.
#pragma once

#include "platform/bstr.h"
#include "platform/apartment_proxy.h"
#include "platform/compiler.h"
#include "platform/guid.h"
#include "platform/types.h"
#include "platform/unknown.h"

struct IStorage;
struct IMC_Context;

inline constexpr CLSID CLSID_CCorviaOemObj = platform::makeGuid("D9FBC3B4-8037-402C-85B0-DBAF86681988");
inline constexpr CLSID CLSID_CExtensionObj = platform::makeGuid("BA56CCD0-084D-11D3-B1AB-00105A2DC995");
inline constexpr CLSID CLSID_CQVXProjectHdl = platform::makeGuid("71ABB400-142C-11D3-81C5-00105A6B081E");

// Notification codes the objects send.
inline constexpr DWORD kNotifyStructureChanged = 0x11;
inline constexpr DWORD kNotifyLimitsChanged = 0x37;

struct DECLSPEC_NOVTABLE IMC_Notify : IUnknown {
  // An event `code` about `count` objects; dwSource is 0 for the objects of the system.
  STDMETHOD(onNotifyEvent)(DWORD dwSource, DWORD code, DWORD count, const GUID* objIDs) PURE;

 protected:
  ~IMC_Notify() = default;
};
QVX_DECLARE_UUID(IMC_Notify, "979AC790-01C7-11D5-AE07-0040C7998E91");
class CNotifyProxy final : public platform::ApartmentProxy<IMC_Notify> {
 public:
  using ApartmentProxy::ApartmentProxy;
  STDMETHOD(onNotifyEvent)(DWORD dwSource, DWORD code, DWORD count, const GUID* objIDs) override {
    return call(&IMC_Notify::onNotifyEvent, dwSource, code, count, objIDs);
  }
};
QVX_APARTMENT_PROXY(IMC_Notify, CNotifyProxy);

struct DECLSPEC_NOVTABLE IMC_ExtensionInit : IUnknown {
  // Binds the extension to its object's type (all-ones id: none) and context (null: unbinds).
  STDMETHOD(initInstance)(GUID typeID, IMC_Context* pContext) PURE;
  STDMETHOD(saveExtensions)(IStorage* pStg, DWORD flags, DWORD protect, DWORD* pdwRet) PURE;
  STDMETHOD(loadExtensions)(IStorage* pStg, DWORD flags, DWORD protect, DWORD* pdwRet) PURE;

 protected:
  ~IMC_ExtensionInit() = default;
};
QVX_DECLARE_UUID(IMC_ExtensionInit, "ECDD5630-A2D9-11D5-9524-00105A378704");

struct DECLSPEC_NOVTABLE IMC_InternalPrjHdlInit : IUnknown {
  // The project-handle holder (null: none).
  STDMETHOD(initPrjHdl)(IUnknown* pHolder) PURE;

 protected:
  ~IMC_InternalPrjHdlInit() = default;
};
QVX_DECLARE_UUID(IMC_InternalPrjHdlInit, "4E6E1F86-5021-4CE8-BB87-3BA32D601B68");

struct DECLSPEC_NOVTABLE IMC_ProjectHdlHolder : IUnknown {
  // The project handle, with a reference; null when the project is closed.
  STDMETHOD(getProjectHdl)(IUnknown** ppHdl) PURE;

 protected:
  ~IMC_ProjectHdlHolder() = default;
};
QVX_DECLARE_UUID(IMC_ProjectHdlHolder, "5EA4F251-D0C8-4152-BC3C-F87747649F81");

struct DECLSPEC_NOVTABLE IMC_InternalProjectHdl : IUnknown {
  STDMETHOD(reserved1)(DWORD* pdwRet) PURE;
  STDMETHOD(reserved2)(DWORD* pdwRet) PURE;
  // The project-handle holder, with a reference.
  STDMETHOD(getHolder)(IUnknown** ppHolder) PURE;
  // A host object of the class; `reserved` is 0.
  STDMETHOD(createInterfaceByCLSID)(CLSID clsid, DWORD reserved, IUnknown** ppUnk, DWORD* pdwRet) PURE;

 protected:
  ~IMC_InternalProjectHdl() = default;
};
QVX_DECLARE_UUID(IMC_InternalProjectHdl, "292CCB97-906C-4533-9104-9D0CCCDDD433");
