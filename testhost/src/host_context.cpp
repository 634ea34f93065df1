/*
 * Serves as a context whose storage and memory-check answers are set from outside. m_storageMutex
 * guards the storage pointer, while the check counters and result are atomics and need no lock.
 */
#include "testhost/host_context.h"

#include "platform/com_runtime.h"
#include "testhost/project.h"

namespace testhost {

void CHostContext::setStorage(IStorage* storage) {
  CComPtr<IStorage> old;  // released outside the lock
  std::lock_guard lock(m_storageMutex);
  old = std::move(m_storage);
  m_storage = storage;
}

void CHostContext::FinalRelease() {
  std::lock_guard lock(m_storageMutex);
  m_storage.Release();
}

// Having no storage isn't a COM failure: the call returns S_OK with *ppStg null and kNoStorage in
// *pdwRet. Otherwise CopyTo adds a reference that the caller must release.
STDMETHODIMP CHostContext::getObjectStorage(IStorage** ppStg, DWORD* pdwRet) {
  if (ppStg == nullptr || pdwRet == nullptr) return E_POINTER;
  std::lock_guard lock(m_storageMutex);
  m_storage.CopyTo(ppStg);
  *pdwRet = m_storage ? 0 : kNoStorage;
  return S_OK;
}

STDMETHODIMP CHostContext::reservedMethod2(DWORD*) { return E_NOTIMPL; }
STDMETHODIMP CHostContext::reservedMethod3(DWORD*) { return E_NOTIMPL; }
STDMETHODIMP CHostContext::reservedMethod5(DWORD*) { return E_NOTIMPL; }

STDMETHODIMP CHostContext::getInterfaceByCLSID(CLSID clsid, IUnknown** ppUnk, DWORD* pdwRet) {
  if (ppUnk == nullptr || pdwRet == nullptr) return E_POINTER;
  const HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(ppUnk));
  *pdwRet = SUCCEEDED(hr) ? 0 : 0xFFFF;
  return hr;
}

STDMETHODIMP CHostContext::checkMemory(DWORD* pdwRet) {
  if (pdwRet == nullptr) return E_POINTER;
  m_checkCalls.fetch_add(1);
  *pdwRet = m_checkResult.load();
  return S_OK;
}

STDMETHODIMP CHostContext::endCheckingFrame() {
  m_endCalls.fetch_add(1);
  return S_OK;
}

}  // namespace testhost
