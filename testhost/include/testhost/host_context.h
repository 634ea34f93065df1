// The host's context of an object, simulated: IMC_Context with the memory checker behind it.
// Counts checkMemory and endCheckingFrame calls and answers checkMemory with a settable
// result; getObjectStorage hands out the storage set (none: null and result 9);
// getInterfaceByCLSID creates the class through CoCreateInstance (result 0, or 0xFFFF when
// that fails); the other methods answer E_NOTIMPL.
//
// Threads: of the multithreaded model; every method may be called from any thread.
#pragma once

#include <atomic>

#include "hostif/context.h"
#include "platform/com_module.h"
#include "platform/com_ptr.h"
#include "platform/storage.h"

namespace testhost {

class CHostContext : public CComObjectRootEx<CComMultiThreadModel>, public IMC_Context, public IMemoryChecker {
 public:
  BEGIN_COM_MAP(CHostContext)
    COM_INTERFACE_ENTRY(IMC_Context)
    COM_INTERFACE_ENTRY(IMemoryChecker)
  END_COM_MAP()

  void setCheckMemoryResult(DWORD result) { m_checkResult.store(result); }
  void setStorage(IStorage* storage);
  unsigned checkMemoryCalls() const { return m_checkCalls.load(); }
  unsigned endCheckingFrameCalls() const { return m_endCalls.load(); }
  void FinalRelease();

  STDMETHOD(getObjectStorage)(IStorage** ppStg, DWORD* pdwRet) override;
  STDMETHOD(reservedMethod2)(DWORD* pdwRet) override;
  STDMETHOD(reservedMethod3)(DWORD* pdwRet) override;
  STDMETHOD(getInterfaceByCLSID)(CLSID clsid, IUnknown** ppUnk, DWORD* pdwRet) override;
  STDMETHOD(reservedMethod5)(DWORD* pdwRet) override;
  STDMETHOD(checkMemory)(DWORD* pdwRet) override;
  STDMETHOD(endCheckingFrame)() override;

 private:
  std::atomic<DWORD> m_checkResult{0};
  std::atomic<unsigned> m_checkCalls{0};
  std::atomic<unsigned> m_endCalls{0};
  std::mutex m_storageMutex;
  CComPtr<IStorage> m_storage;  // guarded by m_storageMutex
};

}  // namespace testhost
