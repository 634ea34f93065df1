// The host's notification service as the symbol checker uses it: subscriptions to project
// notifications (IMC_NotifySubscribe, delivered to an IMC_Notify sink) and to internal signals
// that objects raise for each other (IMC_InternalSignalSubscribe, delivered to an
// IMC_InternalSignal sink; IMC_InternalSignal on a context raises a signal).
//
// Method positions: IMC_NotifySubscribe has 5 methods (2 subscribeByClassAndType,
// 4 subscribeByClassAndIDList, 5 unsubscribe), IMC_InternalSignalSubscribe 5 (3
// subscribeByIDList, 5 unsubscribe), IMC_InternalSignal 2 (1 raiseSignal); the other methods
// are never called by the system and carry names of ours.
//
// A call succeeds when its HRESULT is not negative and *pdwRet is 0; a cookie names the
// subscription until it is cancelled. Called on the thread that holds the interface.
#pragma once

#include "platform/compiler.h"
#include "platform/guid.h"
#include "platform/types.h"
#include "platform/unknown.h"

struct IMC_Notify;

struct DECLSPEC_NOVTABLE IMC_NotifySubscribe : IUnknown {
  STDMETHOD(reservedSubscribe1)(DWORD* pdwRet) PURE;
  // Notifications of `nfClass` about every object of the type.
  STDMETHOD(subscribeByClassAndType)(DWORD nfClass, GUID typeID, IMC_Notify* pSink, DWORD* pCookie,
                                     DWORD* pdwRet) PURE;
  STDMETHOD(reservedSubscribe3)(DWORD* pdwRet) PURE;
  // Notifications of `nfClass` about the listed objects.
  STDMETHOD(subscribeByClassAndIDList)(DWORD nfClass, DWORD count, const GUID* ids, IMC_Notify* pSink,
                                       DWORD* pCookie, DWORD* pdwRet) PURE;
  STDMETHOD(unsubscribe)(DWORD cookie, DWORD* pdwRet) PURE;

 protected:
  ~IMC_NotifySubscribe() = default;
};
QVX_DECLARE_UUID(IMC_NotifySubscribe, "6FFCF3F1-C456-4D1C-9D66-CA4E662E62B2");

struct DECLSPEC_NOVTABLE IMC_InternalSignal : IUnknown {
  // Signal `sigClass` about `count` objects, raised by (or delivered to) the sink's owner.
  STDMETHOD(raiseSignal)(DWORD sigClass, DWORD count, const GUID* ids, DWORD* pdwRet) PURE;
  STDMETHOD(reservedSignal2)(DWORD* pdwRet) PURE;

 protected:
  ~IMC_InternalSignal() = default;
};
QVX_DECLARE_UUID(IMC_InternalSignal, "DE50CEDF-3BC6-43D3-9F50-9AFDE72B9EB6");

struct DECLSPEC_NOVTABLE IMC_InternalSignalSubscribe : IUnknown {
  STDMETHOD(reservedSignalSubscribe1)(DWORD* pdwRet) PURE;
  STDMETHOD(reservedSignalSubscribe2)(DWORD* pdwRet) PURE;
  // Signals of `sigClass` about the listed objects; `reserved` is 0.
  STDMETHOD(subscribeByIDList)(DWORD sigClass, DWORD count, const GUID* ids, DWORD clientKind,
                               IMC_InternalSignal* pSink, DWORD reserved, DWORD* pCookie, DWORD* pdwRet) PURE;
  STDMETHOD(reservedSignalSubscribe4)(DWORD* pdwRet) PURE;
  STDMETHOD(unsubscribe)(DWORD cookie, DWORD* pdwRet) PURE;

 protected:
  ~IMC_InternalSignalSubscribe() = default;
};
QVX_DECLARE_UUID(IMC_InternalSignalSubscribe, "93E729EE-337C-44EB-919B-A6F8CE2C6B6D");
