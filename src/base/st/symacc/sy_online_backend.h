// ISyOnlineBackEnd: the device's synchronous variable service as the engine reaches it. The
// engine stands below the back-ends that talk to the device (the debug-service back-end
// SymAccess of ivarservice), so it sees them only through this interface; the instance
// behind an instance facade makes one on its online interface for one request
// (ISyInstanceAccess::makeOnlineBackEnd).
//
// A request of several variables is built over the calls curr = 1 .. currLast and goes to the
// device at the last one; a read then hands back, in values, the items of every variable of the
// request in order. Each call answers the transfer's HRESULT and sets *pRet to 0 or the code of
// the first variable that failed.
//
// Threads: one object per request, on the caller's thread.
#pragma once

#include <memory>

#include "base/st/symacc/sy_addr_descr.h"
#include "base/st/symacc/sy_mc_var_variant.h"
#include "platform/types.h"

class ISyOnlineBackEnd {
 public:
  virtual ~ISyOnlineBackEnd() = default;

  virtual HRESULT getSynchValOnline(const SyAddrDescr& addr, MCVarVariantList& values, DWORD* pRet, DWORD curr,
                                    DWORD currLast) = 0;
  virtual HRESULT setSynchValOnline(const SyAddrDescr& addr, const MCVarVariantList& values, DWORD* pRet, DWORD curr,
                                    DWORD currLast) = 0;
};

using SyOnlineBackEndPtr = std::unique_ptr<ISyOnlineBackEnd>;
