// The host's progress interfaces: IMC_ProcessProgress (the error display's two methods, then
// progress, finish and cancellation), IMC_QueryNativeCallback (the host's own callback behind
// a chain of progress objects) and IMC_InternalProcessHandling, with their apartment proxies.
// Long operations of the system report through them from worker threads.
#pragma once

#include "hostif/error_display.h"

struct DECLSPEC_NOVTABLE IMC_ProcessProgress : IMC_ErrorDisplay {
  // nPercent: 0 to 100. pMsg may be null.
  STDMETHOD(processProgress)(SHORT nPercent, BSTR pMsg) PURE;
  STDMETHOD(processFinished)(DWORD dwRet) PURE;
  STDMETHOD(canContinue)(BOOL* pbContinue) PURE;

 protected:
  ~IMC_ProcessProgress() = default;
};
QVX_DECLARE_UUID(IMC_ProcessProgress, "E09CA321-29C7-11D6-BE41-0001029AEE50");

// The one kind of native callback the system asks for.
inline constexpr DWORD kNativeCallbackProgress = 0x400000;

struct DECLSPEC_NOVTABLE IMC_QueryNativeCallback : IUnknown {
  STDMETHOD(getNativeCallback)(DWORD dwKind, IUnknown** ppCallback) PURE;

 protected:
  ~IMC_QueryNativeCallback() = default;
};
QVX_DECLARE_UUID(IMC_QueryNativeCallback, "26CE4130-4B2C-11D4-A6B4-0050046A30E4");

// Two state flags of a progress object, read one per method. The host's method names are not
// known to us; these are ours, in the host's slot order.
struct DECLSPEC_NOVTABLE IMC_InternalProcessHandling : IUnknown {
  STDMETHOD(getProcessHandlingFlag1)(BOOL* pbFlag) PURE;
  STDMETHOD(getProcessHandlingFlag2)(BOOL* pbFlag) PURE;

 protected:
  ~IMC_InternalProcessHandling() = default;
};
QVX_DECLARE_UUID(IMC_InternalProcessHandling, "8F90CF66-6981-46EF-9F00-D949E94E7916");

class CProcessProgressProxy final : public platform::ApartmentProxy<IMC_ProcessProgress> {
 public:
  using ApartmentProxy::ApartmentProxy;
  STDMETHOD(showMsg)(BSTR pMsg, DWORD msgType, DWORD dwHlpId, BSTR pHlpFileName) override {
    return call(&IMC_ProcessProgress::showMsg, pMsg, msgType, dwHlpId, pHlpFileName);
  }
  STDMETHOD(getMsgMode)(DWORD* pmode, BOOL* warntoerr) override {
    return call(&IMC_ProcessProgress::getMsgMode, pmode, warntoerr);
  }
  STDMETHOD(processProgress)(SHORT nPercent, BSTR pMsg) override {
    return call(&IMC_ProcessProgress::processProgress, nPercent, pMsg);
  }
  STDMETHOD(processFinished)(DWORD dwRet) override { return call(&IMC_ProcessProgress::processFinished, dwRet); }
  STDMETHOD(canContinue)(BOOL* pbContinue) override { return call(&IMC_ProcessProgress::canContinue, pbContinue); }
};
QVX_APARTMENT_PROXY(IMC_ProcessProgress, CProcessProgressProxy);

// The callback handed out is the object's own pointer, valid on its thread only: ask for it
// on that thread, or register it in the global interface table there.
class CQueryNativeCallbackProxy final : public platform::ApartmentProxy<IMC_QueryNativeCallback> {
 public:
  using ApartmentProxy::ApartmentProxy;
  STDMETHOD(getNativeCallback)(DWORD dwKind, IUnknown** ppCallback) override {
    return call(&IMC_QueryNativeCallback::getNativeCallback, dwKind, ppCallback);
  }
};
QVX_APARTMENT_PROXY(IMC_QueryNativeCallback, CQueryNativeCallbackProxy);

class CInternalProcessHandlingProxy final : public platform::ApartmentProxy<IMC_InternalProcessHandling> {
 public:
  using ApartmentProxy::ApartmentProxy;
  STDMETHOD(getProcessHandlingFlag1)(BOOL* pbFlag) override {
    return call(&IMC_InternalProcessHandling::getProcessHandlingFlag1, pbFlag);
  }
  STDMETHOD(getProcessHandlingFlag2)(BOOL* pbFlag) override {
    return call(&IMC_InternalProcessHandling::getProcessHandlingFlag2, pbFlag);
  }
};
QVX_APARTMENT_PROXY(IMC_InternalProcessHandling, CInternalProcessHandlingProxy);
