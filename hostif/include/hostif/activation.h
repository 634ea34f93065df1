// IMC_Activation: the activation switch of a technology-object instance (whether the device
// runs the object). Only types with activation support it; the others answer 9 in ret.
//
// Called on the thread that holds the interface.
#pragma once

#include "platform/apartment_proxy.h"

#include "platform/compiler.h"
#include "platform/guid.h"
#include "platform/types.h"
#include "platform/unknown.h"

struct DECLSPEC_NOVTABLE IMC_Activation : IUnknown {
  STDMETHOD(setActivation)(BOOL bActivate, DWORD* pdwRet) PURE;
  STDMETHOD(getActivation)(BOOL* pbActivate, DWORD* pdwRet) PURE;

 protected:
  ~IMC_Activation() = default;
};
QVX_DECLARE_UUID(IMC_Activation, "44970046-008A-40AE-8E07-B304AC9840FB");
class CActivationProxy final : public platform::ApartmentProxy<IMC_Activation> {
 public:
  using ApartmentProxy::ApartmentProxy;
  STDMETHOD(setActivation)(BOOL bActivate, DWORD* pdwRet) override {
    return call(&IMC_Activation::setActivation, bActivate, pdwRet);
  }
  STDMETHOD(getActivation)(BOOL* pbActivate, DWORD* pdwRet) override {
    return call(&IMC_Activation::getActivation, pbActivate, pdwRet);
  }
};
QVX_APARTMENT_PROXY(IMC_Activation, CActivationProxy);
