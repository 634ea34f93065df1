// The device side as the objects meet it: IMC_OnlineInit binds an object to the device's
// online service, and IJ6Online is that service (runtime-database streams and variable
// access); IJ6Online declares no methods of its own here.
//
// Threads: called on the thread that holds the interface.
#pragma once

#include "platform/compiler.h"
#include "platform/guid.h"
#include "platform/types.h"
#include "platform/unknown.h"

struct DECLSPEC_NOVTABLE IJ6Online : IUnknown {
 protected:
  ~IJ6Online() = default;
};
QVX_DECLARE_UUID(IJ6Online, "6F6654FE-8A85-4ED1-8BD7-5C19F39DE04C");

struct DECLSPEC_NOVTABLE IMC_OnlineInit : IUnknown {
  // Binds (non-null pOnline) or unbinds the online service; mode bit 0 first removes the
  // object's asynchronous value services.
  STDMETHOD(setOnlineInterface)(DWORD protect, IUnknown* pOnline, DWORD mode, DWORD* pdwRet) PURE;
  // The bound online service, with a reference.
  STDMETHOD(getOnlineInterface)(DWORD protect, IUnknown** ppOnline, DWORD* pdwRet) PURE;

 protected:
  ~IMC_OnlineInit() = default;
};
QVX_DECLARE_UUID(IMC_OnlineInit, "770A6DB0-6C3C-11D3-A0B4-0050046A30E4");
