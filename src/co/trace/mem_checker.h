// The host's memory checker, reached through an object's context (see CSmartFreeMemChecker).
#pragma once

#include "platform/compiler.h"
#include "platform/unknown.h"

struct DECLSPEC_NOVTABLE IMemoryChecker : IUnknown {
  // Checks the process's memory; a nonzero *pdwRet reports a problem.
  STDMETHOD(checkMemory)(DWORD* pdwRet) PURE;
  // Ends the checking frame opened by checkMemory.
  STDMETHOD(endCheckingFrame)() PURE;

 protected:
  ~IMemoryChecker() = default;
};
QVX_DECLARE_UUID(IMemoryChecker, "E9F21EFE-33A5-4EF1-9210-68F6C214268E");
