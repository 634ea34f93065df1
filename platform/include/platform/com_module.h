// The in-process server's module: the lock count that decides whether the library may be
// unloaded, the object map (one entry per creatable class), the class factories handed out
// by DllGetClassObject and cached per entry, and CComCoClass, which gives a class its CLSID,
// creator and factory.
//
// The library declares its module and map once and forwards its exports to it:
//
//   CComModule _Module;   // or a class derived from it
//   BEGIN_OBJECT_MAP(ObjectMap)
//     OBJECT_ENTRY(CLSID_Thing, CThing)   // CThing : public CComCoClass<CThing, &CLSID_Thing>, ...
//   END_OBJECT_MAP()
//   on load:  _Module.Init(ObjectMap, hInstance);     on unload: _Module.Term();
//   DllCanUnloadNow() -> _Module.DllCanUnloadNow(); DllGetClassObject -> _Module.GetClassObject
//
// Threads: Lock/Unlock, GetLockCount and GetClassObject may be called from any thread; Init
// and Term run while no other thread uses the module (load and unload).
#pragma once

#include <atomic>
#include <mutex>
#include <type_traits>

#include "platform/com_object.h"

struct DECLSPEC_NOVTABLE IClassFactory : IUnknown {
  STDMETHOD(CreateInstance)(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) PURE;
  STDMETHOD(LockServer)(BOOL fLock) PURE;

 protected:
  ~IClassFactory() = default;
};
QVX_DECLARE_UUID(IClassFactory, "00000001-0000-0000-C000-000000000046");
inline constexpr const IID& IID_IClassFactory = uuidof<IClassFactory>();

// Creates an object (or a class factory) for riid; pv is the outer unknown, or for a
// class-factory creator a pointer to the instance creator the factory will use.
using _ATL_CREATORFUNC = HRESULT(void* pv, REFIID riid, void** ppv);
// Registers (TRUE) or unregisters (FALSE) a class.
using _ATL_UPDATEREGISTRYFUNC = HRESULT(BOOL bRegister);

// One row of the object map. The map ends with a row whose pclsid is null.
struct _ATL_OBJMAP_ENTRY {
  const CLSID* pclsid;
  // Registration hook of the class (null: nothing to register). Called by RegisterServer
  // with TRUE and by UnregisterServer with FALSE.
  _ATL_UPDATEREGISTRYFUNC* pfnUpdateRegistry;
  _ATL_CREATORFUNC* pfnGetClassObject;
  _ATL_CREATORFUNC* pfnCreateInstance;
  // The class factory, made on the first request and held by the module until Term.
  IUnknown* pCF;
};

// The class factory of the object map: creates through the entry's instance creator.
class CComClassFactory : public IClassFactory, public CComObjectRootEx<CComMultiThreadModel> {
 public:
  BEGIN_COM_MAP(CComClassFactory)
    COM_INTERFACE_ENTRY(IClassFactory)
  END_COM_MAP()

  // E_POINTER for a null ppvObject; with an outer object only IID_IUnknown may be asked
  // (CLASS_E_NOAGGREGATION otherwise); the creator decides whether it aggregates at all.
  STDMETHOD(CreateInstance)(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) override;
  // Locks (nonzero) or unlocks the module through its virtual Lock/Unlock; S_OK.
  STDMETHOD(LockServer)(BOOL fLock) override;

  // pv points at the map entry's instance-creator field (see CComModule::GetClassObject).
  void SetVoid(void* pv) { m_pfnCreateInstance = *static_cast<_ATL_CREATORFUNC**>(pv); }

 protected:
  CComClassFactory() = default;
  ~CComClassFactory() = default;

 private:
  _ATL_CREATORFUNC* m_pfnCreateInstance = nullptr;
};

class CComModule {
 public:
  constexpr CComModule() = default;
  CComModule(const CComModule&) = delete;
  CComModule& operator=(const CComModule&) = delete;

  // The first two virtual functions, in this order: interlocked, returning the new count.
  virtual LONG Lock();
  virtual LONG Unlock();

  LONG GetLockCount() const { return m_nLockCnt.load(std::memory_order_acquire); }
  HINSTANCE GetModuleInstance() const { return m_hInst; }
  HINSTANCE GetResourceInstance() const { return m_hInst; }

  // Keeps the map and instance handle, installs this module as _pAtlModule and makes it the
  // module whose lock the objects of the calling binary count in (inline for that reason). No
  // type library is used (plibid is accepted and ignored). S_OK.
  HRESULT Init(_ATL_OBJMAP_ENTRY* p, HINSTANCE h, const GUID* /*plibid*/ = nullptr) {
    platform::detail::g_binaryModule = this;
    return install(p, h);
  }
  // Releases the cached class factories, forgets the map and reinstalls the built-in module.
  // A module object that is destroyed while installed leaves _pAtlModule dangling: Term first.
  void Term() {
    uninstall();
    if (platform::detail::g_binaryModule == this) platform::detail::g_binaryModule = nullptr;
  }

  // The class factory of rclsid, asked for riid. E_POINTER for a null ppv;
  // CLASS_E_CLASSNOTAVAILABLE for a CLSID not in the map (or no map).
  HRESULT GetClassObject(REFCLSID rclsid, REFIID riid, void** ppv);

  // Run the registration hook of every entry (or of *pCLSID only), in map order, stopping at
  // the first failure. No type library is registered.
  HRESULT RegisterServer(BOOL bRegTypeLib = FALSE, const CLSID* pCLSID = nullptr);
  HRESULT UnregisterServer(BOOL bUnRegTypeLib = FALSE, const CLSID* pCLSID = nullptr);

  // Applies a registry script (registrar.h) with "%MODULE%" standing for the full path of the
  // module's file (of the instance handle given to Init; the executable before Init).
  // E_FAIL when that path cannot be found.
  HRESULT UpdateRegistryFromScript(LPCSTR script, BOOL bRegister);

  // The exports' answers: S_OK when no lock is held, else S_FALSE.
  HRESULT DllCanUnloadNow() const { return GetLockCount() == 0 ? S_OK : S_FALSE; }
  HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) { return GetClassObject(rclsid, riid, ppv); }

  _ATL_OBJMAP_ENTRY* m_pObjMap = nullptr;
  HINSTANCE m_hInst = nullptr;

 private:
  HRESULT install(_ATL_OBJMAP_ENTRY* p, HINSTANCE h);
  void uninstall();
  HRESULT updateRegistry(BOOL bRegister, const CLSID* pCLSID);

  std::atomic<LONG> m_nLockCnt{0};
  std::mutex m_csObjMap;  // guards the pCF fields of the map
};

namespace platform {

// The UpdateRegistry function of T when it declares one, else null.
template <class T>
constexpr _ATL_UPDATEREGISTRYFUNC* comUpdateRegistryOf() {
  if constexpr (requires { static_cast<_ATL_UPDATEREGISTRYFUNC*>(&T::UpdateRegistry); })
    return &T::UpdateRegistry;
  else
    return nullptr;
}

template <class T>
constexpr _ATL_OBJMAP_ENTRY comObjectEntry(const CLSID& clsid) {
  return {&clsid, comUpdateRegistryOf<T>(), &T::_ClassFactoryCreatorClass::CreateInstance,
          &T::_CreatorClass::CreateInstance, nullptr};
}

}  // namespace platform

// The map is mutable: the module caches each entry's class factory in it.
#define BEGIN_OBJECT_MAP(x) static _ATL_OBJMAP_ENTRY x[] = {
#define OBJECT_ENTRY(clsid, class) ::platform::comObjectEntry<class>(clsid),
#define END_OBJECT_MAP() _ATL_OBJMAP_ENTRY{nullptr, nullptr, nullptr, nullptr, nullptr}};

// Defaults of a creatable class: aggregatable (DECLARE_NOT_AGGREGATABLE in T overrides), the
// map's cached class factory, and its CLSID.
template <class T, const CLSID* pclsid = &CLSID_NULL>
class CComCoClass {
 public:
  DECLARE_AGGREGATABLE(T)
  using _ClassFactoryCreatorClass = CComCreator<CComObjectCached<CComClassFactory>>;

  static const CLSID& GetObjectCLSID() { return *pclsid; }

  // Creates a T through its creator (honouring its aggregation policy) and asks it for Q.
  template <class Q>
  static HRESULT CreateInstance(IUnknown* punkOuter, Q** pp) {
    return T::_CreatorClass::CreateInstance(punkOuter, uuidof<Q>(), reinterpret_cast<void**>(pp));
  }
  template <class Q>
  static HRESULT CreateInstance(Q** pp) {
    return T::_CreatorClass::CreateInstance(nullptr, uuidof<Q>(), reinterpret_cast<void**>(pp));
  }
};
