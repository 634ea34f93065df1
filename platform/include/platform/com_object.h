// COM object toolkit in the shape of ATL: object roots with a threading model, table-driven
// QueryInterface, the CComObject family that owns the reference count and the module lock,
// and aggregation (CComAggObject / CComContainedObject).
//
// How a class is declared:
//
//   class CMemStream : public CComObjectRootEx<CComMultiThreadModel>, public IStream {
//    public:
//     BEGIN_COM_MAP(CMemStream)
//       COM_INTERFACE_ENTRY(IStream)                                // also answers IUnknown
//       COM_INTERFACE_ENTRY_AGGREGATE(IID_IMarshal, m_spIUnkMarshaler.p)
//     END_COM_MAP()
//     DECLARE_GET_CONTROLLING_UNKNOWN()
//     HRESULT FinalConstruct();   // optional; runs with the count raised by one
//     void FinalRelease();        // optional; runs in the destructor of the wrapper
//   };
//   CComObject<CMemStream>* p;  HRESULT hr = CComObject<CMemStream>::CreateInstance(&p);
//
// QueryInterface walks the map in declared order; IUnknown is answered by the first entry.
// Entries cast through the class (virtual bases work), delegate to an aggregated inner object,
// or chain to a base class's map. The class itself stays abstract: the CComObject family
// supplies AddRef/Release/QueryInterface.
//
// Threads: the single-threaded model counts with plain arithmetic and its Lock() does nothing;
// the multi-threaded model counts atomically and Lock()/Unlock() take a recursive lock owned by
// the object. Objects are handed out with a count of 0 by CreateInstance.
#pragma once

#include <atomic>
#include <cassert>
#include <mutex>
#include <new>
#include <type_traits>

#include "platform/unknown.h"

class CComModule;
// The module installed last by CComModule::Init (a built-in module before any); the registrar
// and resource lookups use it.
extern CComModule* _pAtlModule;

namespace platform {
namespace detail {
// The module object of the binary (program or shared library) this code is compiled into, set
// by that binary's CComModule::Init. Hidden, so each binary has its own, as each Windows
// module has its own: a host's objects never count in a loaded component's lock. Null: the
// binary has no module and its objects count in the built-in one.
[[gnu::visibility("hidden")]] inline CComModule* g_binaryModule = nullptr;
}  // namespace detail

// Lock/Unlock of a module, null meaning the built-in one (out of line: com_object.h cannot
// see the module class).
LONG comModuleLock(CComModule* module);
LONG comModuleUnlock(CComModule* module);
// CComObject and friends lock the module of their own binary per object.
inline LONG comModuleLock() { return comModuleLock(detail::g_binaryModule); }
inline LONG comModuleUnlock() { return comModuleUnlock(detail::g_binaryModule); }
}  // namespace platform

// ---------------------------------------------------------------------------------------------
// Critical sections and threading models.

class CComFakeCriticalSection {
 public:
  void Lock() {}
  void Unlock() {}
};

// Recursive, as a Windows critical section is: an object's method may call another one that
// takes the same object lock.
class CComAutoCriticalSection {
 public:
  void Lock() { m_mutex.lock(); }
  void Unlock() { m_mutex.unlock(); }

 private:
  std::recursive_mutex m_mutex;
};

class CComSingleThreadModel {
 public:
  using RefCount = LONG;
  static ULONG Increment(LONG* p) { return static_cast<ULONG>(++*p); }
  static ULONG Decrement(LONG* p) { return static_cast<ULONG>(--*p); }
  static LONG Value(const LONG* p) { return *p; }
  using AutoCriticalSection = CComFakeCriticalSection;
  using ThreadModelNoCS = CComSingleThreadModel;
};

// Interlocked counting. An increment needs no ordering; the decrement that may reach zero is
// acq_rel so that the deleting thread sees every write made through other references.
class CComMultiThreadModelNoCS {
 public:
  using RefCount = std::atomic<LONG>;
  static ULONG Increment(std::atomic<LONG>* p) {
    return static_cast<ULONG>(p->fetch_add(1, std::memory_order_relaxed) + 1);
  }
  static ULONG Decrement(std::atomic<LONG>* p) {
    return static_cast<ULONG>(p->fetch_sub(1, std::memory_order_acq_rel) - 1);
  }
  static LONG Value(const std::atomic<LONG>* p) { return p->load(std::memory_order_acquire); }
  using AutoCriticalSection = CComFakeCriticalSection;
  using ThreadModelNoCS = CComMultiThreadModelNoCS;
};

class CComMultiThreadModel : public CComMultiThreadModelNoCS {
 public:
  using AutoCriticalSection = CComAutoCriticalSection;
  using ThreadModelNoCS = CComMultiThreadModelNoCS;
};

// ---------------------------------------------------------------------------------------------
// Interface maps.

namespace platform {

// One row of an interface map. Simple rows have `cast` only and answer `*piid` with a pointer
// into the object. Delegating rows have `resolve` and answer themselves (adding the reference).
// Chain rows have no IID (they see every query), `resolve` walks the base class's map and
// `cast` gives the base's first interface.
struct ComMapEntry {
  const IID* piid;
  IUnknown* (*cast)(void* object);
  HRESULT (*resolve)(void* object, REFIID riid, void** ppv);
};

// The one QueryInterface of every map. `object` is the class that declared `entries`.
HRESULT comMapQueryInterface(void* object, const ComMapEntry* entries, REFIID riid, void** ppv);
// The interface of the first row, without a reference (the object's identity).
IUnknown* comMapUnknown(void* object, const ComMapEntry* entries);
// QueryInterface on an aggregated inner object; E_NOINTERFACE while there is none.
HRESULT comMapDelegate(IUnknown* inner, REFIID riid, void** ppv);

template <class T, class Itf, class Via = Itf>
constexpr ComMapEntry comMapEntry(const IID& iid) {
  return {&iid,
          [](void* object) -> IUnknown* {
            return static_cast<Itf*>(static_cast<Via*>(static_cast<T*>(object)));
          },
          nullptr};
}

template <class T, class Base>
constexpr ComMapEntry comMapChain() {
  return {nullptr,
          [](void* object) -> IUnknown* {
            Base* base = static_cast<T*>(object);
            return comMapUnknown(base, Base::_GetEntries());
          },
          [](void* object, REFIID riid, void** ppv) -> HRESULT {
            Base* base = static_cast<T*>(object);
            return comMapQueryInterface(base, Base::_GetEntries(), riid, ppv);
          }};
}

}  // namespace platform

// The map is a static table built on first use inside a member function, where the class is
// complete; rows are listed between BEGIN_COM_MAP and END_COM_MAP in lookup order.
#define BEGIN_COM_MAP(x)                                                                   \
 public:                                                                                   \
  using _ComMapClass = x;                                                                  \
  IUnknown* GetUnknown() { return ::platform::comMapUnknown(this, _GetEntries()); }        \
  HRESULT _InternalQueryInterface(REFIID iid, void** ppvObject) {                          \
    return ::platform::comMapQueryInterface(this, _GetEntries(), iid, ppvObject);          \
  }                                                                                        \
  static const ::platform::ComMapEntry* _GetEntries() {                                    \
    static const ::platform::ComMapEntry _entries[] = {

// The three IUnknown methods are redeclared so that calls inside the class are not ambiguous
// between its interface bases; the CComObject family overrides them.
#define END_COM_MAP()                                                                      \
  ::platform::ComMapEntry{nullptr, nullptr, nullptr}};                                     \
  return _entries;                                                                         \
  }                                                                                        \
  STDMETHOD(QueryInterface)(REFIID riid, void** ppvObject) override PURE;                  \
  STDMETHOD_(ULONG, AddRef)() override PURE;                                               \
  STDMETHOD_(ULONG, Release)() override PURE;                                              \
  template <class Q>                                                                       \
  HRESULT QueryInterface(Q** pp) {                                                         \
    return QueryInterface(uuidof<Q>(), reinterpret_cast<void**>(pp));                      \
  }

// `x` implemented by the class, answered for its own IID.
#define COM_INTERFACE_ENTRY(x) ::platform::comMapEntry<_ComMapClass, x>(uuidof<x>()),
// `x` answered for another IID (an interface derived from it, or the same layout).
#define COM_INTERFACE_ENTRY_IID(iid, x) ::platform::comMapEntry<_ComMapClass, x>(iid),
// `x` reached through the base `x2` where the class inherits `x` more than once.
#define COM_INTERFACE_ENTRY2(x, x2) ::platform::comMapEntry<_ComMapClass, x, x2>(uuidof<x>()),
#define COM_INTERFACE_ENTRY2_IID(iid, x, x2) ::platform::comMapEntry<_ComMapClass, x, x2>(iid),
// `iid` asked of the aggregated inner object `punk` (an IUnknown* expression on the class);
// E_NOINTERFACE, ending the walk, while the member is null.
#define COM_INTERFACE_ENTRY_AGGREGATE(iid, punk)                                           \
  ::platform::ComMapEntry{&(iid), nullptr,                                                 \
                          [](void* object, REFIID riid, void** ppv) -> HRESULT {           \
                            return ::platform::comMapDelegate(                             \
                                static_cast<_ComMapClass*>(object)->punk, riid, ppv);      \
                          }},
// Every query not answered by the rows above goes through the map of the base `classname`;
// when that fails, the walk goes on with the rows below.
#define COM_INTERFACE_ENTRY_CHAIN(classname) ::platform::comMapChain<_ComMapClass, classname>(),

// The controlling unknown: the outer object's IUnknown when aggregated (CComContainedObject
// overrides this), else the object's own identity.
#define DECLARE_GET_CONTROLLING_UNKNOWN() \
 public:                                  \
  virtual IUnknown* GetControllingUnknown() { return GetUnknown(); }

// Creation always raises the count around FinalConstruct; kept so declarations read as usual.
#define DECLARE_PROTECT_FINAL_CONSTRUCT()

// ---------------------------------------------------------------------------------------------
// Object roots.

// The part of every object root that does not depend on the threading model.
class CComObjectRootBase {
 public:
  // Two-phase construction hooks, hidden by the class when it needs them.
  HRESULT FinalConstruct() { return S_OK; }
  void FinalRelease() {}
  void SetVoid(void*) {}

  // Used only while the object is part of an aggregate (see CComContainedObject).
  ULONG OuterAddRef() { return m_pOuterUnknown->AddRef(); }
  ULONG OuterRelease() { return m_pOuterUnknown->Release(); }
  HRESULT OuterQueryInterface(REFIID iid, void** ppvObject) { return m_pOuterUnknown->QueryInterface(iid, ppvObject); }

  // Not a union with the count as in ATL: the count of the multi-threaded model is atomic.
  IUnknown* m_pOuterUnknown = nullptr;

 protected:
  CComObjectRootBase() = default;
  ~CComObjectRootBase() = default;
  CComObjectRootBase(const CComObjectRootBase&) = delete;
  CComObjectRootBase& operator=(const CComObjectRootBase&) = delete;
};

template <class ThreadModel>
class CComObjectLockT;

template <class ThreadModel>
class CComObjectRootEx : public CComObjectRootBase {
 public:
  using _ThreadModel = ThreadModel;
  using ObjectLock = CComObjectLockT<ThreadModel>;

  ULONG InternalAddRef() { return ThreadModel::Increment(&m_dwRef); }
  ULONG InternalRelease() {
    assert(ThreadModel::Value(&m_dwRef) > 0 && "Release of an object whose count is already 0");
    return ThreadModel::Decrement(&m_dwRef);
  }
  // FinalConstruct runs with the count raised so that a reference taken and dropped inside
  // it cannot destroy the half-made object.
  void InternalFinalConstructAddRef() { InternalAddRef(); }
  void InternalFinalConstructRelease() { InternalRelease(); }

  void Lock() { m_critsec.Lock(); }
  void Unlock() { m_critsec.Unlock(); }

  typename ThreadModel::RefCount m_dwRef{0};

 protected:
  CComObjectRootEx() = default;
  ~CComObjectRootEx() = default;

 private:
  typename ThreadModel::AutoCriticalSection m_critsec;
};

// Holds the object lock of `p` for a scope.
template <class ThreadModel>
class CComObjectLockT {
 public:
  explicit CComObjectLockT(CComObjectRootEx<ThreadModel>* p) : m_p(p) {
    if (m_p) m_p->Lock();
  }
  ~CComObjectLockT() {
    if (m_p) m_p->Unlock();
  }
  CComObjectLockT(const CComObjectLockT&) = delete;
  CComObjectLockT& operator=(const CComObjectLockT&) = delete;

 private:
  CComObjectRootEx<ThreadModel>* m_p;
};

// ---------------------------------------------------------------------------------------------
// The CComObject family: the most derived classes, owning count and lifetime.

namespace platform {

// Allocation, FinalConstruct under a raised count, and destruction when it fails (also when
// it throws: the exception goes on to the caller, the object does not leak).
template <class W>
HRESULT comCreateWrapped(void* pv, W** pp) {
  if (pp == nullptr) return E_POINTER;
  *pp = nullptr;
  W* p = new (std::nothrow) W(pv);
  if (p == nullptr) return E_OUTOFMEMORY;
  HRESULT hr = E_FAIL;
  p->SetVoid(pv);
  p->InternalFinalConstructAddRef();
  try {
    hr = p->FinalConstruct();
  } catch (...) {
    p->InternalFinalConstructRelease();
    W::destroyUnreferenced(p);
    throw;
  }
  p->InternalFinalConstructRelease();
  if (FAILED(hr)) {
    W::destroyUnreferenced(p);
    return hr;
  }
  *pp = p;
  return hr;
}

}  // namespace platform

// The usual wrapper: holds one module lock from construction to destruction.
template <class Base>
class CComObject final : public Base {
 public:
  using _BaseClass = Base;

  explicit CComObject(void* = nullptr) { platform::comModuleLock(); }

  STDMETHOD_(ULONG, AddRef)() override { return this->InternalAddRef(); }
  STDMETHOD_(ULONG, Release)() override {
    const ULONG l = this->InternalRelease();
    if (l == 0) delete this;
    return l;
  }
  STDMETHOD(QueryInterface)(REFIID iid, void** ppvObject) override {
    return this->_InternalQueryInterface(iid, ppvObject);
  }
  template <class Q>
  HRESULT QueryInterface(Q** pp) {
    return QueryInterface(uuidof<Q>(), reinterpret_cast<void**>(pp));
  }

  // *pp receives the object with a count of 0 (the caller adds the first reference), or null
  // when allocation (E_OUTOFMEMORY) or FinalConstruct (its code) fails.
  static HRESULT CreateInstance(CComObject** pp) { return platform::comCreateWrapped(nullptr, pp); }

 private:
  friend HRESULT platform::comCreateWrapped<CComObject>(void*, CComObject**);
  static void destroyUnreferenced(CComObject* p) { delete p; }

  // The count is set to 1 first: a FinalRelease (or destructor) that takes and drops a
  // reference must not delete the object a second time.
  ~CComObject() {
    this->m_dwRef = 1;
    this->FinalRelease();
    platform::comModuleUnlock();
  }
};

// As CComObject, without the module lock: objects that must not keep the module loaded.
template <class Base>
class CComObjectNoLock final : public Base {
 public:
  using _BaseClass = Base;

  explicit CComObjectNoLock(void* = nullptr) {}

  STDMETHOD_(ULONG, AddRef)() override { return this->InternalAddRef(); }
  STDMETHOD_(ULONG, Release)() override {
    const ULONG l = this->InternalRelease();
    if (l == 0) delete this;
    return l;
  }
  STDMETHOD(QueryInterface)(REFIID iid, void** ppvObject) override {
    return this->_InternalQueryInterface(iid, ppvObject);
  }
  template <class Q>
  HRESULT QueryInterface(Q** pp) {
    return QueryInterface(uuidof<Q>(), reinterpret_cast<void**>(pp));
  }

  static HRESULT CreateInstance(CComObjectNoLock** pp) { return platform::comCreateWrapped(nullptr, pp); }

 private:
  friend HRESULT platform::comCreateWrapped<CComObjectNoLock>(void*, CComObjectNoLock**);
  static void destroyUnreferenced(CComObjectNoLock* p) { delete p; }

  ~CComObjectNoLock() {
    this->m_dwRef = 1;
    this->FinalRelease();
  }
};

// A wrapper for objects the module keeps in a cache (class factories): the cache's own
// reference does not lock the module, every further one does, so a cached factory alone does
// not keep the module loaded.
template <class Base>
class CComObjectCached final : public Base {
 public:
  using _BaseClass = Base;

  explicit CComObjectCached(void* = nullptr) {}

  STDMETHOD_(ULONG, AddRef)() override {
    std::lock_guard<std::mutex> guard(m_csCached);
    const ULONG l = this->InternalAddRef();
    if (l == 2) platform::comModuleLock();
    return l;
  }
  STDMETHOD_(ULONG, Release)() override {
    ULONG l;
    {
      std::lock_guard<std::mutex> guard(m_csCached);
      l = this->InternalRelease();
      if (l == 1) platform::comModuleUnlock();
    }
    if (l == 0) delete this;
    return l;
  }
  STDMETHOD(QueryInterface)(REFIID iid, void** ppvObject) override {
    return this->_InternalQueryInterface(iid, ppvObject);
  }

  static HRESULT CreateInstance(CComObjectCached** pp) { return platform::comCreateWrapped(nullptr, pp); }

 private:
  friend HRESULT platform::comCreateWrapped<CComObjectCached>(void*, CComObjectCached**);
  static void destroyUnreferenced(CComObjectCached* p) { delete p; }

  ~CComObjectCached() {
    this->m_dwRef = 1;
    this->FinalRelease();
  }

  std::mutex m_csCached;
};

template <class contained>
class CComAggObject;

// The class as part of an aggregate: every IUnknown call of every interface goes to the outer
// object, which holds the only count. Lives inside CComAggObject.
template <class Base>
class CComContainedObject final : public Base {
 public:
  using _BaseClass = Base;

  explicit CComContainedObject(void* pv) { this->m_pOuterUnknown = static_cast<IUnknown*>(pv); }

  STDMETHOD_(ULONG, AddRef)() override { return this->OuterAddRef(); }
  STDMETHOD_(ULONG, Release)() override { return this->OuterRelease(); }
  STDMETHOD(QueryInterface)(REFIID iid, void** ppvObject) override {
    return this->OuterQueryInterface(iid, ppvObject);
  }
  template <class Q>
  HRESULT QueryInterface(Q** pp) {
    return QueryInterface(uuidof<Q>(), reinterpret_cast<void**>(pp));
  }

  // Overrides the class's DECLARE_GET_CONTROLLING_UNKNOWN where it has one and is a plain
  // member elsewhere, so it cannot be marked override: clang's consistency warning is off for
  // this member alone.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Winconsistent-missing-override"
#endif
  IUnknown* GetControllingUnknown() { return this->m_pOuterUnknown; }
#if defined(__clang__)
#pragma clang diagnostic pop
#endif

 private:
  friend class CComAggObject<Base>;
  ~CComContainedObject() = default;
};

// The inner object of an aggregate. Its own IUnknown (the one handed to the outer object at
// creation) is non-delegating and owns the count; the class's interfaces, reached through it,
// delegate to the outer object. Holds one module lock.
template <class contained>
class CComAggObject final : public IUnknown,
                            public CComObjectRootEx<typename contained::_ThreadModel::ThreadModelNoCS> {
 public:
  using _BaseClass = contained;

  explicit CComAggObject(void* pv) : m_contained(pv) { platform::comModuleLock(); }

  HRESULT FinalConstruct() { return m_contained.FinalConstruct(); }
  void FinalRelease() { m_contained.FinalRelease(); }

  STDMETHOD_(ULONG, AddRef)() override { return this->InternalAddRef(); }
  STDMETHOD_(ULONG, Release)() override {
    const ULONG l = this->InternalRelease();
    if (l == 0) delete this;
    return l;
  }
  STDMETHOD(QueryInterface)(REFIID iid, void** ppvObject) override {
    if (ppvObject == nullptr) return E_POINTER;
    *ppvObject = nullptr;
    if (IsEqualIID(iid, IID_IUnknown)) {
      *ppvObject = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    return m_contained._InternalQueryInterface(iid, ppvObject);
  }

  // pUnkOuter is the controlling unknown; it is not AddRef'd (it owns the aggregate).
  static HRESULT CreateInstance(IUnknown* pUnkOuter, CComAggObject** pp) {
    return platform::comCreateWrapped(static_cast<void*>(pUnkOuter), pp);
  }

  CComContainedObject<contained> m_contained;

 private:
  friend HRESULT platform::comCreateWrapped<CComAggObject>(void*, CComAggObject**);
  static void destroyUnreferenced(CComAggObject* p) { delete p; }

  ~CComAggObject() {
    this->m_dwRef = 1;
    FinalRelease();
    platform::comModuleUnlock();
  }
};

// ---------------------------------------------------------------------------------------------
// Creators: the functions the class factory calls, and the aggregation policy of a class.

// Makes a T1 (a CComObject-family wrapper), runs FinalConstruct and asks it for riid; on any
// failure destroys it and leaves *ppv null.
template <class T1>
class CComCreator {
 public:
  static HRESULT CreateInstance(void* pv, REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    T1* p = nullptr;
    HRESULT hr = platform::comCreateWrapped(pv, &p);
    if (FAILED(hr)) return hr;
    hr = p->QueryInterface(riid, ppv);
    if (hr != S_OK) {
      // Still unreferenced: take and drop one reference to destroy it.
      p->AddRef();
      p->Release();
      *ppv = nullptr;
    }
    return hr;
  }
};

// Always refuses with hr.
template <HRESULT hr>
class CComFailCreator {
 public:
  static HRESULT CreateInstance(void*, REFIID, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    return hr;
  }
};

// T1 without an outer object, T2 with one.
template <class T1, class T2>
class CComCreator2 {
 public:
  static HRESULT CreateInstance(void* pv, REFIID riid, void** ppv) {
    return pv == nullptr ? T1::CreateInstance(nullptr, riid, ppv) : T2::CreateInstance(pv, riid, ppv);
  }
};

#define DECLARE_NOT_AGGREGATABLE(x) \
 public:                            \
  using _CreatorClass = CComCreator2<CComCreator<CComObject<x>>, CComFailCreator<CLASS_E_NOAGGREGATION>>;
#define DECLARE_AGGREGATABLE(x) \
 public:                        \
  using _CreatorClass = CComCreator2<CComCreator<CComObject<x>>, CComCreator<CComAggObject<x>>>;
