// SymAccessBackEnd: the engine's synchronous calls passed to the debug-service back-end.

#include "onl/IVarService/sym_access_backend.h"

#include <memory>

// Test the result before use: without an interface there is no object to call, and nothing else
// reports it.
SyOnlineBackEndPtr SymAccessBackEnd::make(IUnknown* online) {
  if (online == nullptr) return nullptr;
  return std::make_unique<SymAccessBackEnd>(online);
}

// The two nulls leave out the optional VARIANT outputs.
HRESULT SymAccessBackEnd::getSynchValOnline(const SyAddrDescr& addr, MCVarVariantList& values, DWORD* pRet, DWORD curr,
                                            DWORD currLast) {
  return m_access.getSynchValOnline(addr, values, pRet, curr, currLast, nullptr, nullptr);
}

// The nulls stand for results, texts and display, which the symbol engine's interface does not ask
// for.
HRESULT SymAccessBackEnd::setSynchValOnline(const SyAddrDescr& addr, const MCVarVariantList& values, DWORD* pRet,
                                            DWORD curr, DWORD currLast) {
  return m_access.setSynchValOnline(addr, values, pRet, curr, currLast, nullptr, nullptr, nullptr, nullptr);
}
