// CSymbolCheckerAccessor: the instance's access to its symbol checker, a base of the frame
// instance, and the instance's face of IMC_SymbolCheckerAccessor. The checker and its context
// object are not built yet: getMainSymbolChecker refuses null pointers with E_POINTER and
// otherwise hands out no checker and answers E_NOTIMPL. Until a checker exists there is
// nothing to detach, so shutDown has nothing to end. The most derived COM object answers the
// IUnknown methods.
//
// Threads: the owning instance's.
#pragma once

#include "hostif/symbol_checker.h"
#include "platform/hresult.h"

class CSymbolCheckerAccessor : public IMC_SymbolCheckerAccessor {
 public:
  CSymbolCheckerAccessor() = default;
  virtual ~CSymbolCheckerAccessor() = default;
  CSymbolCheckerAccessor(const CSymbolCheckerAccessor&) = delete;
  CSymbolCheckerAccessor& operator=(const CSymbolCheckerAccessor&) = delete;

  // ---- IMC_SymbolCheckerAccessor ----
  STDMETHOD(getMainSymbolChecker)(IMC_SymbolChecker** ppChecker, DWORD* pdwRet) override {
    if (ppChecker == nullptr || pdwRet == nullptr) return E_POINTER;
    *ppChecker = nullptr;
    return E_NOTIMPL;
  }

  // Detaches the checker's context object and tells the checker to end; failures only traced.
  virtual void shutDown() {}
};
