// The standard dispatch: IDispatch of an interface served from its type information, the
// description of its methods (name, dispatch id, parameter names) with a call of each. An
// object's own IDispatch methods hand out the interface's DispTypeInfo (GetTypeInfo) and pass
// GetIDsOfNames and Invoke to it, as the system's standard implementation passes them to the
// interface's registered type information.
//
//   inline constexpr const OLECHAR* kChangedParams[] = {u"vValues"};
//   inline constexpr platform::DispMethod kSinkMethods[] = {
//       platform::dispMethod<&ISink::Changed>(u"Changed", 1, kChangedParams)};
//   inline constinit platform::DispTypeInfo g_sinkTypeInfo{kSinkMethods};
//
// Where it differs from Windows: the platform keeps no type libraries; a description is
// static data of the program, and its type information is never counted (it lives as long as
// the program). ITypeInfo declares only the two calls the dispatch makes (GetIDsOfNames,
// Invoke). Only methods whose parameters are VARIANTs by value can be described, so Invoke
// coerces no argument: each reaches the method as the caller gave it. Names compare ignoring
// the case of ASCII letters. No method returns a value: a result VARIANT is only emptied.
//
// Threads: a description is constant; any thread may call.
#pragma once

#include <cstddef>
#include <span>
#include <type_traits>
#include <utility>

#include "platform/compiler.h"
#include "platform/guid.h"
#include "platform/hresult.h"
#include "platform/types.h"
#include "platform/unknown.h"
#include "platform/variant.h"

// The type information of an interface, as far as the standard dispatch uses it.
struct DECLSPEC_NOVTABLE ITypeInfo : IUnknown {
  // The member's id for rgszNames[0], the parameters' ids (their positions) for the others.
  STDMETHOD(GetIDsOfNames)(LPOLESTR* rgszNames, UINT cNames, MEMBERID* pMemId) PURE;
  // Calls member memid of the interface pointer pvInstance with the arguments.
  STDMETHOD(Invoke)(PVOID pvInstance, MEMBERID memid, WORD wFlags, DISPPARAMS* pDispParams, VARIANT* pVarResult,
                    EXCEPINFO* pExcepInfo, UINT* puArgErr) PURE;

 protected:
  ~ITypeInfo() = default;
};
QVX_DECLARE_UUID(ITypeInfo, "00020401-0000-0000-C000-000000000046");

namespace platform {

// The most parameters a described method has.
inline constexpr std::size_t kDispMaxParams = 8;

// One method of a dispatch interface: its name, dispatch id, parameter names in declaration
// order, and the call of the method on an interface pointer with the arguments in that order.
struct DispMethod {
  const OLECHAR* name;
  DISPID id;
  std::span<const OLECHAR* const> params;
  HRESULT (*call)(void* instance, VARIANT* args);
};

namespace detail {

template <auto Method>
struct DispCall;

template <class Itf, class... Args, HRESULT (STDMETHODCALLTYPE Itf::*Method)(Args...)>
struct DispCall<Method> {
  static_assert((std::is_same_v<Args, VARIANT> && ...), "a described method takes VARIANTs by value");
  static constexpr std::size_t kArity = sizeof...(Args);
  static HRESULT call(void* instance, VARIANT* args) {
    return callWith(static_cast<Itf*>(instance), args, std::index_sequence_for<Args...>{});
  }
  template <std::size_t... I>
  static HRESULT callWith(Itf* itf, VARIANT* args, std::index_sequence<I...>) {
    return (itf->*Method)(args[I]...);
  }
};

}  // namespace detail

// The description of Method (a member function of the interface) with one name per parameter.
template <auto Method, std::size_t N>
consteval DispMethod dispMethod(const OLECHAR* name, DISPID id, const OLECHAR* const (&params)[N]) {
  static_assert(detail::DispCall<Method>::kArity == N, "one name per parameter");
  static_assert(N <= kDispMaxParams);
  return DispMethod{name, id, params, &detail::DispCall<Method>::call};
}

// The type information of one dispatch interface over its methods' description. Its
// ITypeInfo answers as the standard one: GetIDsOfNames DISP_E_UNKNOWNNAME for an unknown
// member (every id DISPID_UNKNOWN) or parameter (that id DISPID_UNKNOWN), E_INVALIDARG without
// names or ids; Invoke DISP_E_MEMBERNOTFOUND for an unknown id or a call that is no method
// call, DISP_E_BADPARAMCOUNT for another number of arguments, DISP_E_PARAMNOTFOUND (*puArgErr
// the argument's index) for a named argument that names no parameter or one already given,
// and DISP_E_EXCEPTION (the EXCEPINFO's scode the method's answer) when the method fails.
class DispTypeInfo final : public ITypeInfo {
 public:
  // The number of type informations an object of the interface hands out.
  static constexpr UINT kTypeInfoCount = 1;

  constexpr explicit DispTypeInfo(std::span<const DispMethod> methods) : m_methods(methods) {}
  DispTypeInfo(const DispTypeInfo&) = delete;
  DispTypeInfo& operator=(const DispTypeInfo&) = delete;

  // IDispatch::GetTypeInfo of an object of the interface: this for index 0, else
  // DISP_E_BADINDEX; *ppTInfo null on failure.
  HRESULT dispatchTypeInfo(UINT index, ITypeInfo** ppTInfo);
  // IDispatch::Invoke of the object whose interface pointer is instance: riid must be IID_NULL
  // (else DISP_E_UNKNOWNINTERFACE), then as Invoke.
  HRESULT dispatchInvoke(void* instance, DISPID id, REFIID riid, WORD flags, DISPPARAMS* params, VARIANT* result,
                         EXCEPINFO* excep, UINT* argErr);

  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override;
  // Never counted: a description's type information lives as long as the program.
  STDMETHOD_(ULONG, AddRef)() override { return 2; }
  STDMETHOD_(ULONG, Release)() override { return 1; }
  STDMETHOD(GetIDsOfNames)(LPOLESTR* rgszNames, UINT cNames, MEMBERID* pMemId) override;
  STDMETHOD(Invoke)(PVOID pvInstance, MEMBERID memid, WORD wFlags, DISPPARAMS* pDispParams, VARIANT* pVarResult,
                    EXCEPINFO* pExcepInfo, UINT* puArgErr) override;

 private:
  const DispMethod* byId(DISPID id) const;
  const DispMethod* byName(const OLECHAR* name) const;

  std::span<const DispMethod> m_methods;
};

}  // namespace platform
