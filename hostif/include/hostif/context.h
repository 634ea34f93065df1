// The host's context of an object (IMC_Context): its storage, the host's components by class
// id, and - by QueryInterface - the memory checker. Five methods in the host's slot order;
// the host's names of the second, third and fifth are not known to us (the system never calls
// them), so those carry names of ours.
#pragma once

#include "hostif/memory_checker.h"

struct IStorage;

struct DECLSPEC_NOVTABLE IMC_Context : IUnknown {
  // The object's storage in the project; *pdwRet is the host's result code.
  STDMETHOD(getObjectStorage)(IStorage** ppStg, DWORD* pdwRet) PURE;
  STDMETHOD(reservedMethod2)(DWORD* pdwRet) PURE;
  STDMETHOD(reservedMethod3)(DWORD* pdwRet) PURE;
  // A host component of the given class.
  STDMETHOD(getInterfaceByCLSID)(CLSID clsid, IUnknown** ppUnk, DWORD* pdwRet) PURE;
  STDMETHOD(reservedMethod5)(DWORD* pdwRet) PURE;

 protected:
  ~IMC_Context() = default;
};
QVX_DECLARE_UUID(IMC_Context, "A1D0D888-5E56-445E-ADC0-E35946A59BCC");

class CContextProxy final : public platform::ApartmentProxy<IMC_Context> {
 public:
  using ApartmentProxy::ApartmentProxy;
  STDMETHOD(getObjectStorage)(IStorage** ppStg, DWORD* pdwRet) override {
    return call(&IMC_Context::getObjectStorage, ppStg, pdwRet);
  }
  STDMETHOD(reservedMethod2)(DWORD* pdwRet) override { return call(&IMC_Context::reservedMethod2, pdwRet); }
  STDMETHOD(reservedMethod3)(DWORD* pdwRet) override { return call(&IMC_Context::reservedMethod3, pdwRet); }
  STDMETHOD(getInterfaceByCLSID)(CLSID clsid, IUnknown** ppUnk, DWORD* pdwRet) override {
    return call(&IMC_Context::getInterfaceByCLSID, clsid, ppUnk, pdwRet);
  }
  STDMETHOD(reservedMethod5)(DWORD* pdwRet) override { return call(&IMC_Context::reservedMethod5, pdwRet); }
};
QVX_APARTMENT_PROXY(IMC_Context, CContextProxy);
