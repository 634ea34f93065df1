// Interfaces of a technology-object instance that the host calls beyond persistence and
// shadows: IMC_TObject and IMC_ObjectInstance (rebuild the instance's data from its type),
// IMC_InternalConsistency (the instance's version entries in the project). Methods keep the
// host's slot order.
//
// Called on the thread that holds the interface.
#pragma once

#include "hostif/process_progress.h"
#include "platform/compiler.h"
#include "platform/guid.h"
#include "platform/types.h"
#include "platform/unknown.h"

struct DECLSPEC_NOVTABLE IMC_TObject : IUnknown {
  STDMETHOD(setInitial)(DWORD* pdwRet) PURE;

 protected:
  ~IMC_TObject() = default;
};
QVX_DECLARE_UUID(IMC_TObject, "A4842DAE-859C-484E-A918-5B592AA2F808");

struct DECLSPEC_NOVTABLE IMC_ObjectInstance : IUnknown {
  STDMETHOD(setInitial)(DWORD* pdwRet) PURE;

 protected:
  ~IMC_ObjectInstance() = default;
};
QVX_DECLARE_UUID(IMC_ObjectInstance, "27F2CB0C-E505-4939-96EA-DED15CEF9FBF");

struct DECLSPEC_NOVTABLE IMC_InternalConsistency : IUnknown {
  // Problems are reported on the display (an error display, usually the progress callback).
  STDMETHOD(checkConsistencyEntriesAndCount)(DWORD dwProtect, IUnknown* pDisplay, DWORD* pdwRet) PURE;
  STDMETHOD(createAndSetConsistencyEntries)(DWORD dwProtect, DWORD* pdwValue, DWORD* pdwRet) PURE;
  STDMETHOD(removeConsistencyEntries)(DWORD dwProtect, DWORD* pdwRet) PURE;

 protected:
  ~IMC_InternalConsistency() = default;
};
QVX_DECLARE_UUID(IMC_InternalConsistency, "41218046-204C-4614-8B4D-E59198BA570D");
