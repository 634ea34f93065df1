// The identity interfaces of technology objects: IMC_TypeIdent (a type's versioned name and
// type id), IMC_Ident (an instance's name, object id and type) and IMC_InternalIdent (the
// host's internal calls on an instance: initial name, online switch, project changes).
// Methods keep the host's slot order. The arguments of enableOnline and flashOnline that the
// system does not read carry names of ours.
//
// Texts handed out are zero-terminated 8-bit strings in task memory (CoTaskMemFree). Called on
// the thread that holds the interface.
#pragma once

#include "platform/apartment_proxy.h"
#include "platform/compiler.h"
#include "platform/guid.h"
#include "platform/types.h"
#include "platform/unknown.h"

struct IMC_ProcessProgress;

struct DECLSPEC_NOVTABLE IMC_TypeIdent : IUnknown {
  STDMETHOD(getName)(LPSTR* pszName) PURE;
  // The type name without its version ("TOTemperatureControllerType").
  STDMETHOD(getVIDName)(LPSTR* pszName) PURE;
  STDMETHOD(getTypeId)(GUID* pTypeId) PURE;

 protected:
  ~IMC_TypeIdent() = default;
};
QVX_DECLARE_UUID(IMC_TypeIdent, "7242BC40-AC14-4810-979D-F90F971C94DB");
class CTypeIdentProxy final : public platform::ApartmentProxy<IMC_TypeIdent> {
 public:
  using ApartmentProxy::ApartmentProxy;
  STDMETHOD(getName)(LPSTR* pszName) override { return call(&IMC_TypeIdent::getName, pszName); }
  STDMETHOD(getVIDName)(LPSTR* pszName) override { return call(&IMC_TypeIdent::getVIDName, pszName); }
  STDMETHOD(getTypeId)(GUID* pTypeId) override { return call(&IMC_TypeIdent::getTypeId, pTypeId); }
};
QVX_APARTMENT_PROXY(IMC_TypeIdent, CTypeIdentProxy);

struct DECLSPEC_NOVTABLE IMC_Ident : IUnknown {
  STDMETHOD(getName)(LPSTR* pszName) PURE;
  STDMETHOD(getID)(GUID* pObjId) PURE;
  STDMETHOD(getTypeName)(LPSTR* pszName) PURE;
  STDMETHOD(getTypeId)(GUID* pTypeId) PURE;

 protected:
  ~IMC_Ident() = default;
};
QVX_DECLARE_UUID(IMC_Ident, "549AEE00-F953-11D2-B193-00105A2DC995");
class CIdentProxy final : public platform::ApartmentProxy<IMC_Ident> {
 public:
  using ApartmentProxy::ApartmentProxy;
  STDMETHOD(getName)(LPSTR* pszName) override { return call(&IMC_Ident::getName, pszName); }
  STDMETHOD(getID)(GUID* pObjId) override { return call(&IMC_Ident::getID, pObjId); }
  STDMETHOD(getTypeName)(LPSTR* pszName) override { return call(&IMC_Ident::getTypeName, pszName); }
  STDMETHOD(getTypeId)(GUID* pTypeId) override { return call(&IMC_Ident::getTypeId, pTypeId); }
};
QVX_APARTMENT_PROXY(IMC_Ident, CIdentProxy);

// Kinds of prjInfoChanged that reach an object's project-information hooks.
inline constexpr DWORD kPrjInfoKind1 = 1;
inline constexpr DWORD kPrjInfoLinkDeleted = 2;
inline constexpr DWORD kPrjInfoLogAddrChanged = 3;

struct DECLSPEC_NOVTABLE IMC_InternalIdent : IUnknown {
  STDMETHOD(getInitObjName)(LPSTR* pszName) PURE;
  // Switches the object online (bEnable nonzero) or offline; the result goes to the callback.
  STDMETHOD(enableOnline)(BOOL bEnable, DWORD dwProtect, IMC_ProcessProgress* pICB, DWORD* pdwRet) PURE;
  STDMETHOD(prjInfoChanged)(DWORD dwKind) PURE;
  STDMETHOD(flashOnline)(DWORD dwValue1, DWORD dwValue2, DWORD dwValue3) PURE;

 protected:
  ~IMC_InternalIdent() = default;
};
QVX_DECLARE_UUID(IMC_InternalIdent, "49493061-64DD-11D7-93C8-000021D1E043");
