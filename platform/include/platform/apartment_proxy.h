// Apartment proxies: what GetInterfaceFromGlobal hands to a thread outside the apartment that
// registered an interface. Each proxy method posts the call to the owner thread's queue and
// waits for it - dispatching incoming calls meanwhile when the caller is itself a
// single-threaded apartment - so the object only ever runs on its own thread.
//
// Declaring a proxy for an interface (one line per method, then one registration line at
// global scope, usually right after the interface in its header):
//
//   class CErrorDisplayProxy final : public platform::ApartmentProxy<IMC_ErrorDisplay> {
//    public:
//     using ApartmentProxy::ApartmentProxy;
//     STDMETHOD(showMsg)(BSTR m, DWORD t, DWORD h, BSTR f) override {
//       return call(&IMC_ErrorDisplay::showMsg, m, t, h, f);
//     }
//     ...
//   };
//   QVX_APARTMENT_PROXY(IMC_ErrorDisplay, CErrorDisplayProxy);
//
// Rules and limits (docs/platform/com-runtime.md): methods must return HRESULT; arguments go
// across as they are (pointers included), since the caller waits until the call is over; an
// interface pointer passed as an argument is not marshalled. A proxy answers IUnknown itself
// (proxies of one object do not share an identity), its own interface, and other interfaces by
// asking the object on its thread and wrapping the answer in a proxy of that interface.
// Calls on a proxy whose apartment has ended fail with RPC_E_DISCONNECTED; a call is answered
// directly when made on the owner thread itself. Reference counts of a proxy are atomic; the
// object's reference is released on its own thread, later, when the last proxy goes.
#pragma once

#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <tuple>
#include <type_traits>
#include <utility>

#include "platform/com_runtime.h"

namespace platform {

// The object's interface in its apartment, shared by the proxies and table entries that
// refer to it; private to the runtime.
class ApartmentStub;

// Runs thunk(target, context) on the stub's apartment thread and returns its result, or
// RPC_E_DISCONNECTED, RPC_E_CALL_REJECTED or RPC_E_SERVERCALL_RETRYLATER (see the message
// filters in com_runtime.h). `method` is the vtable index given to message filters.
HRESULT apartmentInvoke(ApartmentStub& stub, WORD method, HRESULT (*thunk)(void* target, void* context),
                        void* context);

// Makes the proxy of riid for `stub`: the interface pointer with one reference, or null.
using ApartmentProxyFactory = void* (*)(std::shared_ptr<ApartmentStub> stub);
// Registers the proxy class of an interface (the first registration of an IID wins).
bool registerApartmentProxy(REFIID iid, ApartmentProxyFactory factory);

// The non-template part of every proxy.
class ApartmentProxyCore {
 public:
  ApartmentProxyCore(const ApartmentProxyCore&) = delete;
  ApartmentProxyCore& operator=(const ApartmentProxyCore&) = delete;

  const std::shared_ptr<ApartmentStub>& stub() const { return stub_; }

 protected:
  ApartmentProxyCore(std::shared_ptr<ApartmentStub> stub, REFIID iid) : stub_(std::move(stub)), iid_(iid) {}
  virtual ~ApartmentProxyCore();

  // `self` is the proxy's own interface.
  HRESULT proxyQueryInterface(IUnknown* self, REFIID riid, void** ppv);
  ULONG proxyAddRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  ULONG proxyRelease() { return refs_.fetch_sub(1, std::memory_order_acq_rel) - 1; }

  // The vtable index of a virtual method (Itanium C++ ABI: the pointer holds 1 + the byte
  // offset into the vtable).
  template <class M>
  static WORD vtableIndex(M method) {
    static_assert(sizeof(M) == 2 * sizeof(void*), "pointer to member function of the Itanium ABI");
    std::uintptr_t raw[2];
    std::memcpy(raw, &method, sizeof raw);
    return (raw[0] & 1) ? static_cast<WORD>((raw[0] - 1) / sizeof(void*)) : 0;
  }

  std::shared_ptr<ApartmentStub> stub_;
  IID iid_;
  std::atomic<ULONG> refs_{1};
};

// Base of the proxy of interface I: implements IUnknown and `call`.
template <class I>
class ApartmentProxy : public I, public ApartmentProxyCore {
 public:
  using Interface = I;

  explicit ApartmentProxy(std::shared_ptr<ApartmentStub> stub) : ApartmentProxyCore(std::move(stub), uuidof<I>()) {}

  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
    return proxyQueryInterface(static_cast<I*>(this), riid, ppv);
  }
  STDMETHOD_(ULONG, AddRef)() override { return proxyAddRef(); }
  STDMETHOD_(ULONG, Release)() override {
    const ULONG n = proxyRelease();
    if (n == 0) delete this;
    return n;
  }

 protected:
  // Calls `method` (a method of I or of an interface I derives from) on the object's thread.
  template <class C, class... P, class... A>
  HRESULT call(HRESULT (STDMETHODCALLTYPE C::*method)(P...), A&&... args) {
    static_assert(std::is_base_of_v<C, I>, "method of another interface");
    using Method = HRESULT (STDMETHODCALLTYPE C::*)(P...);
    struct Context {
      Method method;
      std::tuple<P...> values;
    } context{method, std::tuple<P...>(std::forward<A>(args)...)};
    return apartmentInvoke(*stub_, vtableIndex(method),
                           [](void* target, void* ctx) -> HRESULT {
                             auto* c = static_cast<Context*>(ctx);
                             I* itf = static_cast<I*>(target);
                             return std::apply([&](auto&... a) { return (itf->*(c->method))(a...); }, c->values);
                           },
                           &context);
  }
};

template <class P>
void* makeApartmentProxy(std::shared_ptr<ApartmentStub> stub) {
  P* proxy = new (std::nothrow) P(std::move(stub));
  return proxy == nullptr ? nullptr : static_cast<typename P::Interface*>(proxy);
}

}  // namespace platform

// Registers ProxyClass as the proxy of Itf; at global scope in a header, so that every
// program that uses the interface has its proxy.
#define QVX_APARTMENT_PROXY(Itf, ProxyClass)            \
  inline const bool g_apartmentProxyOf##Itf =           \
      ::platform::registerApartmentProxy(uuidof<Itf>(), &::platform::makeApartmentProxy<ProxyClass>)
