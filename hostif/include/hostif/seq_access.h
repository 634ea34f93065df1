// The host's sequential access to an object (the host's own interface, which an object the
// host aggregates may offer): a long job switches it off while it rewrites the object's data
// and on again afterwards. Methods keep the host's slot order.
//
// Called on the thread that holds the interface.
#pragma once

#include "platform/apartment_proxy.h"
#include "platform/compiler.h"
#include "platform/guid.h"
#include "platform/types.h"
#include "platform/unknown.h"

// The enable values of setSeqAccState and getSeqAccState.
inline constexpr DWORD QVX_SEQACC_OFF = 0;
inline constexpr DWORD QVX_SEQACC_ON = 1;

struct DECLSPEC_NOVTABLE IMC_SequentialAccess : IUnknown {
  STDMETHOD(setSeqAccState)(DWORD dwEnable, DWORD* pdwRet) PURE;
  STDMETHOD(getSeqAccState)(DWORD* pdwEnabled, DWORD* pdwRet) PURE;

 protected:
  ~IMC_SequentialAccess() = default;
};
QVX_DECLARE_UUID(IMC_SequentialAccess, "9F40A561-2BD9-45DE-853D-FF938EC39C90");
class CSequentialAccessProxy final : public platform::ApartmentProxy<IMC_SequentialAccess> {
 public:
  using ApartmentProxy::ApartmentProxy;
  STDMETHOD(setSeqAccState)(DWORD dwEnable, DWORD* pdwRet) override {
    return call(&IMC_SequentialAccess::setSeqAccState, dwEnable, pdwRet);
  }
  STDMETHOD(getSeqAccState)(DWORD* pdwEnabled, DWORD* pdwRet) override {
    return call(&IMC_SequentialAccess::getSeqAccState, pdwEnabled, pdwRet);
  }
};
QVX_APARTMENT_PROXY(IMC_SequentialAccess, CSequentialAccessProxy);
