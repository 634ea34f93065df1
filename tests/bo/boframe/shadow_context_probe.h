// Shadow context objects for tests: made, initialised on a source context, and seen through
// each of their interfaces.
#pragma once

#include "bo/boframe/shadow_context.h"
#include "platform/com_ptr.h"

template <class I>
CComPtr<I> queryItf(IUnknown* object) {
  CComPtr<I> result;
  if (object != nullptr) object->QueryInterface(uuidof<I>(), reinterpret_cast<void**>(&result));
  return result;
}

inline CComPtr<IMC_Context> makeShadowContext(IMC_Context* source) {
  CComObject<CShadowContextObject>* p = nullptr;
  if (FAILED(CComObject<CShadowContextObject>::CreateInstance(&p))) return {};
  CComPtr<CComObject<CShadowContextObject>> shadow(p);
  shadow->init(source);
  return queryItf<IMC_Context>(static_cast<IMC_Context*>(shadow));
}

// The shadow context's interfaces.
struct ShadowItfs {
  explicit ShadowItfs(IMC_Context* shadow)
      : context(shadow),
        link(queryItf<IMC_Link>(shadow)),
        internalData(queryItf<IMC_InternalPmObjectData>(shadow)),
        data(queryItf<IMC_PmObjectData>(shadow)),
        navigate(queryItf<IMC_ProjectNavigate>(shadow)),
        installNavigate(queryItf<IMC_InstallNavigate>(shadow)),
        details(queryItf<IMC_InstallationDetails>(shadow)),
        device(queryItf<IMC_PePhysicalDeviceAccess>(shadow)) {}

  bool complete() const {
    return context && link && internalData && data && navigate && installNavigate && details && device;
  }

  CComPtr<IMC_Context> context;
  CComPtr<IMC_Link> link;
  CComPtr<IMC_InternalPmObjectData> internalData;
  CComPtr<IMC_PmObjectData> data;
  CComPtr<IMC_ProjectNavigate> navigate;
  CComPtr<IMC_InstallNavigate> installNavigate;
  CComPtr<IMC_InstallationDetails> details;
  CComPtr<IMC_PePhysicalDeviceAccess> device;
};
