// The host's handle on a job prepared for asynchronous execution: the host decides with
// executeAction whether the job runs on its own thread (bit 0 of the action set) or in the
// calling thread, or releases the handle unused, which cancels the job. The implementing
// object is free-threaded, so no apartment proxy is needed.
#pragma once

#include "platform/apartment_proxy.h"
#include "platform/guid.h"

struct DECLSPEC_NOVTABLE IMC_AsyncExecute : IUnknown {
  STDMETHOD(executeAction)(DWORD dwAction, DWORD* pdwResult) PURE;

 protected:
  ~IMC_AsyncExecute() = default;
};
// Our own id: the host's is not known to us.
QVX_DECLARE_UUID(IMC_AsyncExecute, "5C3B7A10-8E2D-4F61-9A47-2D1E6B0C9F83");
