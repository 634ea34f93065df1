// SymAccessBackEnd: the debug-service back-end SymAccess as the symbol engine's synchronous
// back-end (ISyOnlineBackEnd), made on an object's online interface for one request. The
// instance behind an instance facade hands it out (ISyInstanceAccess::makeOnlineBackEnd).
//
// Threads: one object per request, on the caller's thread.
#pragma once

#include "base/st/symacc/sy_online_backend.h"
#include "onl/IVarService/sym_access.h"
#include "platform/unknown.h"

class SymAccessBackEnd final : public ISyOnlineBackEnd {
 public:
  explicit SymAccessBackEnd(IUnknown* online) : m_access(online) {}
  // Null without an online interface.
  static SyOnlineBackEndPtr make(IUnknown* online);

  HRESULT getSynchValOnline(const SyAddrDescr& addr, MCVarVariantList& values, DWORD* pRet, DWORD curr,
                            DWORD currLast) override;
  HRESULT setSynchValOnline(const SyAddrDescr& addr, const MCVarVariantList& values, DWORD* pRet, DWORD curr,
                            DWORD currLast) override;

 private:
  SymAccess m_access;
};
