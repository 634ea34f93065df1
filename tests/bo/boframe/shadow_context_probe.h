// Shadow context objects for tests: made, initialised on a source context, and seen through
// each of their interfaces.
#pragma once

#include "bo/boframe/shadow_context.h"
#include "platform/com_ptr.h"

// Holds the new object in a smart pointer before init and the interface query, so it is released
// on every way out. A failed creation gives an empty pointer. source may be null: the shadow is
// still made, just without anything to forward to.
inline CComPtr<IMC_Context> makeShadowContext(IMC_Context* source) {
  CComObject<CShadowContextObject>* p = nullptr;
  if (FAILED(CComObject<CShadowContextObject>::CreateInstance(&p))) return {};
  CComPtr<CComObject<CShadowContextObject>> shadow(p);
  shadow->init(source);
  return CComQIPtr<IMC_Context>(static_cast<IMC_Context*>(shadow));
}

// The shadow context's interfaces.
struct ShadowItfs {
  // Queries the one object for each further interface. A query that fails leaves its pointer empty
  // instead of stopping construction, so tests that need them all check complete() first. The
  // references are held until this struct is destroyed.
  explicit ShadowItfs(IMC_Context* shadow)
      : context(shadow),
        link(CComQIPtr<IMC_Link>(shadow)),
        internalData(CComQIPtr<IMC_InternalPmObjectData>(shadow)),
        data(CComQIPtr<IMC_PmObjectData>(shadow)),
        navigate(CComQIPtr<IMC_ProjectNavigate>(shadow)),
        installNavigate(CComQIPtr<IMC_InstallNavigate>(shadow)),
        details(CComQIPtr<IMC_InstallationDetails>(shadow)),
        device(CComQIPtr<IMC_PePhysicalDeviceAccess>(shadow)) {}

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
