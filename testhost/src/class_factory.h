// A class factory of the simulated host's classes, registered for the calling apartment.
#pragma once

#include "platform/com_module.h"
#include "platform/com_runtime.h"
#include "testhost/objects.h"

namespace testhost {

// Creates T aggregated (only IUnknown may be asked then) or alone.
template <class T>
class CHostClassFactory : public CComObjectRootEx<CComMultiThreadModel>, public IClassFactory {
 public:
  BEGIN_COM_MAP(CHostClassFactory)
  COM_INTERFACE_ENTRY(IClassFactory)
  END_COM_MAP()

  STDMETHOD(CreateInstance)(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) override {
    if (ppvObject == nullptr) return E_POINTER;
    *ppvObject = nullptr;
    if (pUnkOuter != nullptr && !IsEqualIID(riid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
    return T::_CreatorClass::CreateInstance(pUnkOuter, riid, ppvObject);
  }
  STDMETHOD(LockServer)(BOOL) override { return S_OK; }
};

// The registration cookie of T's factory, 0 when it could not be registered.
template <class T>
DWORD registerHostClass(const CLSID& clsid) {
  CComPtr<CHostClassFactory<T>> factory = make<CHostClassFactory<T>>();
  DWORD cookie = 0;
  if (!factory || FAILED(CoRegisterClassObject(clsid, static_cast<IClassFactory*>(factory.p), CLSCTX_INPROC_SERVER,
                                               REGCLS_MULTIPLEUSE, &cookie)))
    return 0;
  return cookie;
}

}  // namespace testhost
