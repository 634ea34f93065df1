// The host's notification service as the symbol checker uses it: subscriptions to project
// notifications (IMC_NotifySubscribe, delivered to an IMC_Notify sink) and to internal signals
// that objects raise for each other (IMC_InternalSignalSubscribe, delivered to an
// IMC_InternalSignal sink; IMC_InternalSignal on a context raises a signal).
//
// Method positions: IMC_NotifySubscribe has 5 methods (2 subscribeByClassAndType,
// 4 subscribeByClassAndIDList, 5 unsubscribe), IMC_InternalSignalSubscribe 5 (3
// subscribeByIDList, 5 unsubscribe), IMC_InternalSignal 2 (1 raiseSignal, 2 the same with the
// raiser's identifier); the names of the reserved methods and of raiseSignalFrom are ours.
//
// A call succeeds when its HRESULT is not negative and *pdwRet is 0; a cookie names the
// subscription until it is cancelled. Called on the thread that holds the interface.
#pragma once

#include "platform/compiler.h"
#include "platform/guid.h"
#include "platform/types.h"
#include "platform/unknown.h"

struct IMC_Notify;

// Notification classes (IMC_Notify) and signal classes (IMC_InternalSignal) of the host, with
// the ids each delivers: a link made or removed {source, destination}; a renamed object {it};
// a changed library mapping; the compiled interface of a checked program changed {its object}.
inline constexpr DWORD NfCl_CreateLink = 5;
inline constexpr DWORD NfCl_DeleteLink = 6;
inline constexpr DWORD NfCl_RenameObject = 9;
inline constexpr DWORD NfCl_LibMappingChanged = 52;
inline constexpr DWORD SigCl_SCInterfaceChanged = 57;
// The signal-client kind of a subscriber that names none.
inline constexpr DWORD SigClient_Unknown = 0;
// The host's type of program libraries.
inline constexpr GUID ESTypeID_PrgLib_V2_0 = platform::makeGuid("AD323F60-7119-11D5-AE63-0040C7998E91");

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
  STDMETHOD(raiseSignal)(DWORD sigClass, DWORD count, const GUID* ids) PURE;
  // The same, with an identifier of the raiser that receivers need not use.
  STDMETHOD(raiseSignalFrom)(DWORD sigClass, GUID origin, DWORD count, const GUID* ids) PURE;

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
