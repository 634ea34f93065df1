// The methods IMC_SymbolExt repeats from IMC_Symbol, IMC_HMISymbol and IMC_PeSymbol: the
// instance facade's own, passed on unchanged.
#include "base/st/symacc/facade/sy_ext_access.h"
#include "base/st/symacc/facade/sy_symbol_methods.h"

// ---- IMC_SymbolExt: IMC_Symbol's methods, passed on unchanged ----

#define SY_FORWARD_SYMBOL_METHOD(name, params, args) \
  STDMETHODIMP SymbolExtAccessBase::name params { return SymbolAccessBase::name args; }
// Each entry of the list becomes one definition with a class-qualified call, which bypasses
// virtual dispatch. An unqualified call would find this class's own override again and recurse
// without end. The header declares from the same list, so an entry added there is declared and
// defined together.
SY_IMC_SYMBOL_METHODS(SY_FORWARD_SYMBOL_METHOD)
#undef SY_FORWARD_SYMBOL_METHOD

// ---- IMC_SymbolExt: the repeated IMC_HMISymbol and IMC_PeSymbol methods ----

STDMETHODIMP SymbolExtAccessBase::getAddrByName(LPCSTR name, DWORD dwSelector, DWORD dwOption, ESBubAddr* pAddr,
                                                DWORD* pdwWords, DWORD** ppWords, DWORD* pdwRet) {
  // The qualifier selects the inherited implementation; without it this override would call
  // itself.
  return SymbolAccessBase::getAddrByName(name, dwSelector, dwOption, pAddr, pdwWords, ppWords, pdwRet);
}

STDMETHODIMP SymbolExtAccessBase::getAddrByHdl(VARIANT hdl, DWORD dwSelector, DWORD dwOption, ESBubAddr* pAddr,
                                               DWORD* pdwWords, DWORD** ppWords, DWORD* pdwRet) {
  return SymbolAccessBase::getAddrByHdl(hdl, dwSelector, dwOption, pAddr, pdwWords, ppWords, pdwRet);
}

// The VARIANT is handed on by value and nothing is cleared here, so releasing its content is not
// this layer's task.
STDMETHODIMP SymbolExtAccessBase::setActValByAddr(ESBubAddr* pAddr, DWORD dwMode, VARIANT value, DWORD* pdwRet) {
  return SymbolAccessBase::setActValByAddr(pAddr, dwMode, value, pdwRet);
}

STDMETHODIMP SymbolExtAccessBase::getActValByAddr(ESBubAddr* pAddr, DWORD dwWords, DWORD* pWords, DWORD dwMode,
                                                  VARIANT* pValue, DWORD* pdwRet) {
  return SymbolAccessBase::getActValByAddr(pAddr, dwWords, pWords, dwMode, pValue, pdwRet);
}

// Only the base's HRESULT is returned; its detailed code travels through pdwRet, which is not
// looked at here.
STDMETHODIMP SymbolExtAccessBase::getTypeHdlByHdl(VARIANT hdl, VARIANT* pTypeHdl, DWORD* pdwRet) {
  return SymbolAccessBase::getTypeHdlByHdl(hdl, pTypeHdl, pdwRet);
}
