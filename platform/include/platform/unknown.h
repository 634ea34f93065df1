// IUnknown, the root of every COM interface. Interfaces are abstract structs whose virtual
// methods keep their declared order (callers may reach methods by position) and carry no
// virtual destructor, so the vtable layout is exactly the declared methods.
#pragma once

#include "platform/compiler.h"
#include "platform/guid.h"
#include "platform/hresult.h"
#include "platform/types.h"

struct DECLSPEC_NOVTABLE IUnknown {
  STDMETHOD(QueryInterface)(REFIID riid, void** ppvObject) PURE;
  STDMETHOD_(ULONG, AddRef)() PURE;
  STDMETHOD_(ULONG, Release)() PURE;

  // Typed convenience, as the compiler's COM support offers it.
  template <class Q>
  HRESULT QueryInterface(Q** pp) {
    return QueryInterface(uuidof<Q>(), reinterpret_cast<void**>(pp));
  }

 protected:
  ~IUnknown() = default;
};
QVX_DECLARE_UUID(IUnknown, "00000000-0000-0000-C000-000000000046");

using LPUNKNOWN = IUnknown*;

// IID_<name> constants the way C callers spell them.
inline constexpr const IID& IID_IUnknown = uuidof<IUnknown>();
