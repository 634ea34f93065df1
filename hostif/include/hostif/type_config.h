// The type object's interfaces of configurations and runtime identity: IMC_ConfigurationType
// (the configurations and configuration groups a type has), IMC_RtTypeIdent (the type's
// runtime id) and IMC_InternalBOType (proxy type id, signature, build number). Methods keep the
// host's slot order.
//
// Called on the thread that holds the interface.
#pragma once

#include "platform/apartment_proxy.h"

#include "hostif/version_stamp.h"
#include "platform/compiler.h"
#include "platform/guid.h"
#include "platform/types.h"
#include "platform/unknown.h"

// One configuration or configuration group: its id and its description, a zero-terminated
// text from CoTaskMemAlloc that the caller frees (as it frees an array of records).
struct ConfigurationDsc {
  DWORD id;
  char* text;
};

struct DECLSPEC_NOVTABLE IMC_ConfigurationType : IUnknown {
  STDMETHOD(getCfgDefaultConfiguration)(ConfigurationDsc* pDsc, DWORD* pdwRet) PURE;
  STDMETHOD(getCfgConfigurations)(DWORD* pdwCount, ConfigurationDsc** ppDsc, DWORD* pdwRet) PURE;
  STDMETHOD(getCfgConfigurationDsc)(DWORD dwCfg, ConfigurationDsc* pDsc, DWORD* pdwRet) PURE;
  STDMETHOD(getCfgConfigurationGroups)(DWORD* pdwCount, ConfigurationDsc** ppDsc, DWORD* pdwRet) PURE;
  STDMETHOD(getCfgGroupConfigurationsDsc)(DWORD dwGroup, DWORD* pdwCount, ConfigurationDsc** ppDsc,
                                          DWORD* pdwRet) PURE;
  STDMETHOD(checkCfgPrecondition)(DWORD dwCfg, DWORD* pdwResult, DWORD* pdwRet) PURE;
  STDMETHOD(checkCfgExclusion)(DWORD dwCfg, DWORD* pdwResult, DWORD* pdwRet) PURE;
  STDMETHOD(getCfgConstConfiguration)(DWORD* pdwResult, DWORD* pdwRet) PURE;

 protected:
  ~IMC_ConfigurationType() = default;
};
QVX_DECLARE_UUID(IMC_ConfigurationType, "16E0A809-F4B4-41F4-8665-DE44A7EF7267");

struct DECLSPEC_NOVTABLE IMC_RtTypeIdent : IUnknown {
  STDMETHOD(getRuntimeID)(QVX_VersionStamp* pId) PURE;

 protected:
  ~IMC_RtTypeIdent() = default;
};
QVX_DECLARE_UUID(IMC_RtTypeIdent, "78E9BD12-69A9-4564-BAE0-C4D1323902D2");
class CRtTypeIdentProxy final : public platform::ApartmentProxy<IMC_RtTypeIdent> {
 public:
  using ApartmentProxy::ApartmentProxy;
  STDMETHOD(getRuntimeID)(QVX_VersionStamp* pId) override {
    return call(&IMC_RtTypeIdent::getRuntimeID, pId);
  }
};
QVX_APARTMENT_PROXY(IMC_RtTypeIdent, CRtTypeIdentProxy);

struct DECLSPEC_NOVTABLE IMC_InternalBOType : IUnknown {
  STDMETHOD(getProxyTypeID)(QVX_VersionStamp* pId) PURE;
  // 16 bytes.
  STDMETHOD(getTypeSignature)(BYTE* pSignature, DWORD* pdwRet) PURE;
  STDMETHOD(getBuildNumber)(DWORD* pdwNumber, DWORD* pdwRet) PURE;

 protected:
  ~IMC_InternalBOType() = default;
};
QVX_DECLARE_UUID(IMC_InternalBOType, "1B7ACD20-5526-43CA-90C3-C58C33EFBD5E");
