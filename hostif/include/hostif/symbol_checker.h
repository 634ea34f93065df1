// The instance's symbol-checker accessor (IMC_SymbolCheckerAccessor): the host's editors ask it
// for the instance's main symbol checker. Methods keep the host's slot order; the last
// parameter is the framework result.
//
// Called on the thread that holds the interface.
#pragma once

#include "platform/compiler.h"
#include "platform/guid.h"
#include "platform/types.h"
#include "platform/unknown.h"

// The checker of names and expressions typed in the scope of one object.
struct IMC_SymbolChecker;

struct DECLSPEC_NOVTABLE IMC_SymbolCheckerAccessor : IUnknown {
  // The main checker with one reference for the caller.
  STDMETHOD(getMainSymbolChecker)(IMC_SymbolChecker** ppChecker, DWORD* pdwRet) PURE;

 protected:
  ~IMC_SymbolCheckerAccessor() = default;
};
QVX_DECLARE_UUID(IMC_SymbolCheckerAccessor, "BCFE53E6-72E2-47E0-BF7E-AD13CC7561E0");
