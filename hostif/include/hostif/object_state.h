// The host's view of an engineered object's state: IMC_ObjectState (read the state and the
// access mode, mark the object modified) and IMC_InternalObjectState (open the object shared or
// exclusively, park it in the host's object cache). Both are answered by the object's state
// machine (bo/boframe/glob_state_manager.h). Methods keep the host's slot order.
//
// *pdwRet is a bare 16-bit result code without a component part (0 success). Called on the
// thread that holds the interface.
#pragma once

#include "hostif/protection.h"
#include "platform/compiler.h"
#include "platform/guid.h"
#include "platform/types.h"
#include "platform/unknown.h"

// Access mode of setAccessMode that opens an object exclusively; every other mode opens it
// shared.
inline constexpr DWORD AccessExclusive = 2;

struct DECLSPEC_NOVTABLE IMC_ObjectState : IUnknown {
  // The object's state; a cached object reads as shut down (0x80000000).
  STDMETHOD(getObjectState)(DWORD* pState) PURE;
  // The last mode given to setAccessMode; E_FAIL while the object may not be used.
  STDMETHOD(getAccessMode)(DWORD* pMode) PURE;
  // Marks the object modified; dwFlags may hold 0x2 only.
  STDMETHOD(setModified)(DWORD dwProtect, DWORD dwFlags, DWORD* pdwRet) PURE;

 protected:
  ~IMC_ObjectState() = default;
};
QVX_DECLARE_UUID(IMC_ObjectState, "29E6B030-24AC-11D3-9D3C-0050046A30DE");

struct DECLSPEC_NOVTABLE IMC_InternalObjectState : IUnknown {
  STDMETHOD(setAccessMode)(DWORD dwProtect, DWORD dwMode, DWORD* pdwRet) PURE;
  STDMETHOD(enterCacheState)(DWORD dwProtect, DWORD* pdwRet) PURE;

 protected:
  ~IMC_InternalObjectState() = default;
};
QVX_DECLARE_UUID(IMC_InternalObjectState, "93CCED40-BA2C-11D4-BB25-000102AF7B23");
