// The host's memory checker, reached by asking an object's context (IMC_Context) for it. The
// system's memory-check guard calls checkMemory when a host-called method is entered and
// endCheckingFrame when it is left. The host gives the interface no name we know; the id and
// the method order are the host's.
#pragma once

#include "platform/apartment_proxy.h"

struct DECLSPEC_NOVTABLE IMemoryChecker : IUnknown {
  // Checks the process's memory; a nonzero *pdwRet reports a problem.
  STDMETHOD(checkMemory)(DWORD* pdwRet) PURE;
  // Ends the checking frame opened by checkMemory.
  STDMETHOD(endCheckingFrame)() PURE;

 protected:
  ~IMemoryChecker() = default;
};
QVX_DECLARE_UUID(IMemoryChecker, "E9F21EFE-33A5-4EF1-9210-68F6C214268E");

class CMemoryCheckerProxy final : public platform::ApartmentProxy<IMemoryChecker> {
 public:
  using ApartmentProxy::ApartmentProxy;
  STDMETHOD(checkMemory)(DWORD* pdwRet) override { return call(&IMemoryChecker::checkMemory, pdwRet); }
  STDMETHOD(endCheckingFrame)() override { return call(&IMemoryChecker::endCheckingFrame); }
};
QVX_APARTMENT_PROXY(IMemoryChecker, CMemoryCheckerProxy);
