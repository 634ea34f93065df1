// Owning interface pointers in the shape of ATL: CComPtr<T> holds one reference to `p`;
// CComQIPtr<T> also takes any interface and asks it for T. Not thread-safe: one pointer object
// is used by one thread at a time (the object it refers to may be shared).
#pragma once

#include <cassert>
#include <memory>
#include <type_traits>

#include "platform/com_runtime.h"
#include "platform/unknown.h"

template <class T>
class CComPtr {
 public:
  using _PtrClass = T;

  CComPtr() noexcept = default;
  // Implicit, as ATL's, so a raw pointer converts wherever a CComPtr is expected.
  CComPtr(T* lp) noexcept : p(lp) {
    if (p != nullptr) p->AddRef();
  }
  CComPtr(const CComPtr& lp) noexcept : CComPtr(lp.p) {}
  CComPtr(CComPtr&& lp) noexcept : p(lp.p) { lp.p = nullptr; }
  ~CComPtr() {
    if (p != nullptr) p->Release();
  }

  // The new pointer is AddRef'd before the old one is released, so assigning a pointer
  // whose only reference is held here keeps the object alive.
  T* operator=(T* lp) noexcept {
    if (lp != nullptr) lp->AddRef();
    T* old = p;
    p = lp;
    if (old != nullptr) old->Release();
    return p;
  }
  T* operator=(const CComPtr& lp) noexcept { return *this = lp.p; }
  T* operator=(CComPtr&& lp) noexcept {
    if (this != std::addressof(lp)) {
      T* old = p;
      p = lp.p;
      lp.p = nullptr;
      if (old != nullptr) old->Release();
    }
    return p;
  }

  operator T*() const noexcept { return p; }
  T& operator*() const {
    assert(p != nullptr);
    return *p;
  }
  T* operator->() const {
    assert(p != nullptr);
    return p;
  }
  // For out-parameters: the pointer must be empty, or its reference would leak.
  T** operator&() {
    assert(p == nullptr && "operator& on a non-empty CComPtr leaks its reference");
    return &p;
  }
  bool operator!() const noexcept { return p == nullptr; }
  bool operator==(T* pT) const noexcept { return p == pT; }
  // Exact match for two holders, so C++20's reversed candidates leave no ambiguity.
  bool operator==(const CComPtr& other) const noexcept { return p == other.p; }
  bool operator==(std::nullptr_t) const noexcept { return p == nullptr; }

  // Releases the reference and empties the pointer (before the release runs, so a
  // re-entrant look at this pointer sees it empty).
  void Release() noexcept {
    T* old = p;
    if (old != nullptr) {
      p = nullptr;
      old->Release();
    }
  }
  // Takes over a reference without adding one; releases the previous one.
  void Attach(T* p2) noexcept {
    T* old = p;
    p = p2;
    if (old != nullptr) old->Release();
  }
  // Hands the reference to the caller; the pointer is empty afterwards.
  T* Detach() noexcept {
    T* pt = p;
    p = nullptr;
    return pt;
  }
  // A new reference into *ppT (null when empty). E_POINTER for a null ppT.
  HRESULT CopyTo(T** ppT) const noexcept {
    if (ppT == nullptr) return E_POINTER;
    *ppT = p;
    if (p != nullptr) p->AddRef();
    return S_OK;
  }
  // Creates an object of the class and keeps its T; the pointer must be empty.
  HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter = nullptr, DWORD dwClsContext = CLSCTX_ALL) {
    assert(p == nullptr && "CoCreateInstance on a non-empty CComPtr leaks its reference");
    return ::CoCreateInstance(rclsid, pUnkOuter, dwClsContext, uuidof<T>(), reinterpret_cast<void**>(&p));
  }
  HRESULT CoCreateInstance(LPCOLESTR szProgID, LPUNKNOWN pUnkOuter = nullptr, DWORD dwClsContext = CLSCTX_ALL) {
    CLSID clsid;
    const HRESULT hr = CLSIDFromProgID(szProgID, &clsid);
    return FAILED(hr) ? hr : CoCreateInstance(clsid, pUnkOuter, dwClsContext);
  }
  template <class Q>
  HRESULT QueryInterface(Q** pp) const {
    assert(pp != nullptr && *pp == nullptr);
    if (p == nullptr) return E_POINTER;
    return p->QueryInterface(uuidof<Q>(), reinterpret_cast<void**>(pp));
  }

  T* p = nullptr;
};

// Built from (or assigned) any interface pointer: holds the result of asking it for *piid,
// empty when the object does not answer. A pointer of its own type is only AddRef'd, except
// for CComQIPtr<IUnknown>, which always asks and so holds the object's identity.
template <class T, const IID* piid = &platform::UuidOf<T>::value>
class CComQIPtr : public CComPtr<T> {
 public:
  CComQIPtr() noexcept = default;
  CComQIPtr(const CComQIPtr& lp) noexcept : CComPtr<T>(lp.p) {}
  CComQIPtr(T* lp) noexcept { *this = lp; }
  CComQIPtr(IUnknown* lp) noexcept
    requires(!std::is_same_v<T, IUnknown>)
  {
    query(lp);
  }

  T* operator=(const CComQIPtr& lp) noexcept { return CComPtr<T>::operator=(lp.p); }
  T* operator=(T* lp) noexcept {
    if constexpr (std::is_same_v<T, IUnknown>)
      query(lp);
    else
      CComPtr<T>::operator=(lp);
    return this->p;
  }
  T* operator=(IUnknown* lp) noexcept
    requires(!std::is_same_v<T, IUnknown>)
  {
    query(lp);
    return this->p;
  }

 private:
  void query(IUnknown* lp) noexcept {
    T* fresh = nullptr;
    if (lp != nullptr) lp->QueryInterface(*piid, reinterpret_cast<void**>(&fresh));
    this->Attach(fresh);
  }
};
