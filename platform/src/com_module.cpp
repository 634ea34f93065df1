// The module: lock count, object map, cached class factories.
#include "platform/com_module.h"

#include "platform/module.h"
#include "platform/registrar.h"

namespace {

// Stands in until a library installs its own module, so that objects made by code that has
// no module (tests of single classes, tools) still count somewhere. constinit: it is usable
// by static constructors of any translation unit.
constinit CComModule g_builtinModule;

}  // namespace

CComModule* _pAtlModule = &g_builtinModule;

namespace platform {

LONG comModuleLock(CComModule* module) { return (module != nullptr ? module : &g_builtinModule)->Lock(); }
LONG comModuleUnlock(CComModule* module) { return (module != nullptr ? module : &g_builtinModule)->Unlock(); }

}  // namespace platform

LONG CComModule::Lock() { return m_nLockCnt.fetch_add(1, std::memory_order_acq_rel) + 1; }

LONG CComModule::Unlock() { return m_nLockCnt.fetch_sub(1, std::memory_order_acq_rel) - 1; }

HRESULT CComModule::install(_ATL_OBJMAP_ENTRY* p, HINSTANCE h) {
  m_pObjMap = p;
  m_hInst = h;
  _pAtlModule = this;
  return S_OK;
}

void CComModule::uninstall() {
  if (m_pObjMap != nullptr) {
    std::lock_guard<std::mutex> guard(m_csObjMap);
    for (_ATL_OBJMAP_ENTRY* e = m_pObjMap; e->pclsid != nullptr; ++e) {
      if (e->pCF != nullptr) e->pCF->Release();
      e->pCF = nullptr;
    }
  }
  m_pObjMap = nullptr;
  if (_pAtlModule == this) _pAtlModule = &g_builtinModule;
}

HRESULT CComModule::GetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (m_pObjMap == nullptr) return CLASS_E_CLASSNOTAVAILABLE;
  for (_ATL_OBJMAP_ENTRY* e = m_pObjMap; e->pclsid != nullptr; ++e) {
    if (!IsEqualCLSID(*e->pclsid, rclsid)) continue;
    std::lock_guard<std::mutex> guard(m_csObjMap);
    if (e->pCF == nullptr) {
      // The factory learns its instance creator through pv, the address of the entry's field.
      const HRESULT hr = e->pfnGetClassObject(&e->pfnCreateInstance, IID_IUnknown, reinterpret_cast<void**>(&e->pCF));
      if (FAILED(hr)) return hr;
    }
    return e->pCF->QueryInterface(riid, ppv);
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT CComModule::updateRegistry(BOOL bRegister, const CLSID* pCLSID) {
  if (m_pObjMap == nullptr) return S_OK;
  for (const _ATL_OBJMAP_ENTRY* e = m_pObjMap; e->pclsid != nullptr; ++e) {
    if (pCLSID != nullptr && !IsEqualCLSID(*e->pclsid, *pCLSID)) continue;
    if (e->pfnUpdateRegistry == nullptr) continue;
    const HRESULT hr = e->pfnUpdateRegistry(bRegister);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT CComModule::UpdateRegistryFromScript(LPCSTR script, BOOL bRegister) {
  char path[4096];
  const DWORD length = GetModuleFileNameA(m_hInst, path, sizeof path);
  if (length == 0 || length >= sizeof path) return E_FAIL;
  CRegObject registrar;
  registrar.AddReplacement("MODULE", path);
  return bRegister ? registrar.StringRegister(script) : registrar.StringUnregister(script);
}

HRESULT CComModule::RegisterServer(BOOL, const CLSID* pCLSID) { return updateRegistry(TRUE, pCLSID); }

HRESULT CComModule::UnregisterServer(BOOL, const CLSID* pCLSID) { return updateRegistry(FALSE, pCLSID); }

STDMETHODIMP CComClassFactory::CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) {
  if (ppvObject == nullptr) return E_POINTER;
  *ppvObject = nullptr;
  // An aggregated object can only hand its non-delegating IUnknown to the outer object.
  if (pUnkOuter != nullptr && !IsEqualIID(riid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
  if (m_pfnCreateInstance == nullptr) return E_UNEXPECTED;
  return m_pfnCreateInstance(pUnkOuter, riid, ppvObject);
}

STDMETHODIMP CComClassFactory::LockServer(BOOL fLock) {
  if (fLock)
    _pAtlModule->Lock();
  else
    _pAtlModule->Unlock();
  return S_OK;
}
