/*
 * Serves late-bound calls from a table of methods. GetIDsOfNames turns a method name into its id
 * and parameter names into their positions; Invoke uses those positions to put the arguments into
 * declaration order before it calls the method. The two dispatch functions do the same work on
 * behalf of an object, adding the checks and the reference count their callers expect. Errors from
 * a method come back as DISP_E_EXCEPTION with the original code in EXCEPINFO.
 */
#include "platform/dispatch.h"

#include <array>

namespace platform {

namespace {

// Folds ASCII letters only, so other letters must match exactly.
OLECHAR asciiLower(OLECHAR c) { return c >= u'A' && c <= u'Z' ? static_cast<OLECHAR>(c - u'A' + u'a') : c; }

bool sameName(const OLECHAR* a, const OLECHAR* b) {
  if (a == nullptr || b == nullptr) return false;
  for (; *a != 0 && *b != 0; ++a, ++b)
    if (asciiLower(*a) != asciiLower(*b)) return false;
  // The loop stops when either name ends; they match only if both did.
  return *a == *b;
}

// The position of the parameter called name; DISPID_UNKNOWN for none.
DISPID paramId(const DispMethod& method, const OLECHAR* name) {
  for (std::size_t i = 0; i < method.params.size(); ++i)
    if (sameName(method.params[i], name)) return static_cast<DISPID>(i);
  return DISPID_UNKNOWN;
}

}  // namespace

const DispMethod* DispTypeInfo::byId(DISPID id) const {
  for (const DispMethod& method : m_methods)
    if (method.id == id) return &method;
  return nullptr;
}

const DispMethod* DispTypeInfo::byName(const OLECHAR* name) const {
  for (const DispMethod& method : m_methods)
    if (sameName(method.name, name)) return &method;
  return nullptr;
}

HRESULT DispTypeInfo::dispatchTypeInfo(UINT index, ITypeInfo** ppTInfo) {
  if (ppTInfo == nullptr) return E_POINTER;
  *ppTInfo = nullptr;
  if (index != 0) return DISP_E_BADINDEX;
  // The caller receives its own reference and must release it.
  AddRef();
  *ppTInfo = this;
  return S_OK;
}

HRESULT DispTypeInfo::dispatchInvoke(void* instance, DISPID id, REFIID riid, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* excep, UINT* argErr) {
  if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  return Invoke(instance, id, flags, params, result, excep, argErr);
}

STDMETHODIMP DispTypeInfo::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (riid == IID_IUnknown || riid == uuidof<ITypeInfo>()) {
    *ppv = static_cast<ITypeInfo*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP DispTypeInfo::GetIDsOfNames(LPOLESTR* rgszNames, UINT cNames, MEMBERID* pMemId) {
  if (rgszNames == nullptr || pMemId == nullptr || cNames == 0) return E_INVALIDARG;
  const DispMethod* method = byName(rgszNames[0]);
  if (method == nullptr) {
    // Parameter names mean nothing without their method, so every id is marked unknown.
    for (UINT i = 0; i < cNames; ++i) pMemId[i] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
  }
  pMemId[0] = method->id;
  HRESULT hr = S_OK;
  for (UINT i = 1; i < cNames; ++i) {
    pMemId[i] = paramId(*method, rgszNames[i]);
    // Carries on after an unknown parameter so that the remaining ids are still filled in.
    if (pMemId[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

STDMETHODIMP DispTypeInfo::Invoke(PVOID pvInstance, MEMBERID memid, WORD wFlags, DISPPARAMS* pDispParams,
                                  VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) {
  const DispMethod* method = byId(memid);
  if (method == nullptr || (wFlags & DISPATCH_METHOD) == 0) return DISP_E_MEMBERNOTFOUND;
  if (pvInstance == nullptr || pDispParams == nullptr) return E_INVALIDARG;
  const DISPPARAMS& given = *pDispParams;
  // Every parameter must be given, as none is optional. The arrays below hold kDispMaxParams
  // entries, so a method in the table must not declare more.
  if (given.cArgs != method->params.size()) return DISP_E_BADPARAMCOUNT;
  if (given.cNamedArgs > given.cArgs || (given.cArgs != 0 && given.rgvarg == nullptr) ||
      (given.cNamedArgs != 0 && given.rgdispidNamedArgs == nullptr))
    return E_INVALIDARG;
  // The arguments by parameter: named ones first in rgvarg, the positional ones after them
  // last to first.
  std::array<const VARIANT*, kDispMaxParams> slots{};
  // The index reported is the argument's place in rgvarg, not the parameter's position.
  const auto refuse = [&](UINT arg) {
    if (puArgErr != nullptr) *puArgErr = arg;
    return DISP_E_PARAMNOTFOUND;
  };
  for (UINT i = 0; i < given.cNamedArgs; ++i) {
    const DISPID param = given.rgdispidNamedArgs[i];
    // Refuses a position outside the parameters and a parameter named twice.
    if (param < 0 || static_cast<UINT>(param) >= given.cArgs || slots[static_cast<UINT>(param)] != nullptr)
      return refuse(i);
    slots[static_cast<UINT>(param)] = &given.rgvarg[i];
  }
  for (UINT k = 0; k < given.cArgs - given.cNamedArgs; ++k) {
    // With three arguments, one of them naming parameter 2, rgvarg[0] goes to slot 2, then
    // rgvarg[2] to slot 0 and rgvarg[1] to slot 1.
    const UINT arg = given.cArgs - 1 - k;
    // A positional argument may not land on a parameter already given by name. With no clash and
    // the exact count, every slot is filled, so the copy below meets no null.
    if (slots[k] != nullptr) return refuse(arg);
    slots[k] = &given.rgvarg[arg];
  }
  // By value as the caller gave them: the method owns none of them.
  std::array<VARIANT, kDispMaxParams> args{};
  for (UINT k = 0; k < given.cArgs; ++k) args[k] = *slots[k];
  // The method is handed no result pointer, so the caller's result stays empty.
  if (pVarResult != nullptr) VariantInit(pVarResult);
  const HRESULT hr = method->call(pvInstance, args.data());
  // Other success codes, such as S_FALSE, are reported as S_OK.
  if (SUCCEEDED(hr)) return S_OK;
  if (pExcepInfo != nullptr) {
    *pExcepInfo = EXCEPINFO{};
    pExcepInfo->scode = hr;
  }
  return DISP_E_EXCEPTION;
}

}  // namespace platform
