// The host's installation services as the thread class uses them to get a tool object per
// apartment: IMC_InternalInstallation names the class of an installed tool by its tool type id
// (getClsidByToolTypeID, its sixth of ten methods) and, as the project handle's type-object cache,
// drops a type object when it goes (removeTypeObjectFromCache, its fourth); its other methods
// are never called by the system and carry names of ours. The host's object cache keeps one
// tool object per thread (cacheObjectIF, getCachedObjectIF in this order). The object cache's interface name and id
// are ours: the host's are not known to us.
//
// *pdwRet is the host's result code (0 success; for getCachedObjectIF, low word 5: nothing is
// cached for the thread). Called on the thread that holds the interface.
#pragma once

#include "platform/apartment_proxy.h"
#include "platform/compiler.h"
#include "platform/guid.h"
#include "platform/types.h"
#include "platform/unknown.h"

struct DECLSPEC_NOVTABLE IMC_InternalInstallation : IUnknown {
  STDMETHOD(reservedMethod1)(DWORD* pdwRet) PURE;
  STDMETHOD(reservedMethod2)(DWORD* pdwRet) PURE;
  STDMETHOD(reservedMethod3)(DWORD* pdwRet) PURE;
  // pTypeIdent: the type object's IMC_TypeIdent.
  STDMETHOD(removeTypeObjectFromCache)(GUID typeID, DWORD protect, IUnknown* pTypeIdent, DWORD* pdwRet) PURE;
  STDMETHOD(reservedMethod5)(DWORD* pdwRet) PURE;
  STDMETHOD(getClsidByToolTypeID)(GUID toolTypeID, DWORD dwProtect, CLSID* pClsid, DWORD* pdwRet) PURE;
  STDMETHOD(reservedMethod7)(DWORD* pdwRet) PURE;
  STDMETHOD(reservedMethod8)(DWORD* pdwRet) PURE;
  STDMETHOD(reservedMethod9)(DWORD* pdwRet) PURE;
  STDMETHOD(reservedMethod10)(DWORD* pdwRet) PURE;

 protected:
  ~IMC_InternalInstallation() = default;
};
QVX_DECLARE_UUID(IMC_InternalInstallation, "6EE23B63-1B3B-4A49-851B-13B81467795C");

struct DECLSPEC_NOVTABLE IMC_ObjectCache : IUnknown {
  STDMETHOD(cacheObjectIF)(GUID toolTypeID, DWORD dwThreadId, IUnknown* pUnk, DWORD* pdwRet) PURE;
  STDMETHOD(getCachedObjectIF)(GUID toolTypeID, DWORD dwThreadId, IUnknown** ppUnk, DWORD* pdwRet) PURE;

 protected:
  ~IMC_ObjectCache() = default;
};
QVX_DECLARE_UUID(IMC_ObjectCache, "3F1B7C52-8E0A-4D61-9B27-C4A85E6D0F13");

class CInternalInstallationProxy final : public platform::ApartmentProxy<IMC_InternalInstallation> {
 public:
  using ApartmentProxy::ApartmentProxy;
  STDMETHOD(reservedMethod1)(DWORD* pdwRet) override { return call(&IMC_InternalInstallation::reservedMethod1, pdwRet); }
  STDMETHOD(reservedMethod2)(DWORD* pdwRet) override { return call(&IMC_InternalInstallation::reservedMethod2, pdwRet); }
  STDMETHOD(reservedMethod3)(DWORD* pdwRet) override { return call(&IMC_InternalInstallation::reservedMethod3, pdwRet); }
  STDMETHOD(removeTypeObjectFromCache)(GUID typeID, DWORD protect, IUnknown* pTypeIdent, DWORD* pdwRet) override {
    return call(&IMC_InternalInstallation::removeTypeObjectFromCache, typeID, protect, pTypeIdent, pdwRet);
  }
  STDMETHOD(reservedMethod5)(DWORD* pdwRet) override { return call(&IMC_InternalInstallation::reservedMethod5, pdwRet); }
  STDMETHOD(getClsidByToolTypeID)(GUID toolTypeID, DWORD dwProtect, CLSID* pClsid, DWORD* pdwRet) override {
    return call(&IMC_InternalInstallation::getClsidByToolTypeID, toolTypeID, dwProtect, pClsid, pdwRet);
  }
  STDMETHOD(reservedMethod7)(DWORD* pdwRet) override { return call(&IMC_InternalInstallation::reservedMethod7, pdwRet); }
  STDMETHOD(reservedMethod8)(DWORD* pdwRet) override { return call(&IMC_InternalInstallation::reservedMethod8, pdwRet); }
  STDMETHOD(reservedMethod9)(DWORD* pdwRet) override { return call(&IMC_InternalInstallation::reservedMethod9, pdwRet); }
  STDMETHOD(reservedMethod10)(DWORD* pdwRet) override {
    return call(&IMC_InternalInstallation::reservedMethod10, pdwRet);
  }
};
QVX_APARTMENT_PROXY(IMC_InternalInstallation, CInternalInstallationProxy);

class CObjectCacheProxy final : public platform::ApartmentProxy<IMC_ObjectCache> {
 public:
  using ApartmentProxy::ApartmentProxy;
  STDMETHOD(cacheObjectIF)(GUID toolTypeID, DWORD dwThreadId, IUnknown* pUnk, DWORD* pdwRet) override {
    return call(&IMC_ObjectCache::cacheObjectIF, toolTypeID, dwThreadId, pUnk, pdwRet);
  }
  STDMETHOD(getCachedObjectIF)(GUID toolTypeID, DWORD dwThreadId, IUnknown** ppUnk, DWORD* pdwRet) override {
    return call(&IMC_ObjectCache::getCachedObjectIF, toolTypeID, dwThreadId, ppUnk, pdwRet);
  }
};
QVX_APARTMENT_PROXY(IMC_ObjectCache, CObjectCacheProxy);
