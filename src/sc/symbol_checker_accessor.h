// CSymbolCheckerAccessor: the instance's access to its main symbol checker, a base of the
// frame instance and the instance's face of IMC_SymbolCheckerAccessor. The first
// getMainSymbolChecker makes the checker (CSymbolChecker) and its context object
// (CContextSymChk, attached to the instance's host context) and initialises the checker in
// the scope of the instance's object. The accessor owns the context object but holds no
// reference on the checker: the host's references keep it, and its destructor clears the
// accessor's pointer, so the next request makes a new checker with a new context object.
// shutDown (the instance's shut-down, the destructor) unbinds the checker, which cancels its
// host subscriptions and from then on answers every check with the state error 0xBE0B000E,
// and then detaches the context object.
//
// The most derived COM object answers the IUnknown methods. Threads: the host's.
#pragma once

#include "bo/boframe/obj_id_holder.h"
#include "co/trace/context_holder.h"
#include "hostif/symbol_checker.h"
#include "platform/com_object.h"
#include "sc/context_symchk.h"
#include "platform/com_ptr.h"
#include "platform/guid.h"
#include "platform/hresult.h"
#include "platform/storage.h"

class CSymbolChecker;
class String;

class CSymbolCheckerAccessor : public virtual CContextHolder,
                               public virtual CObjIdHolder,
                               public IMC_SymbolCheckerAccessor {
 public:
  CSymbolCheckerAccessor();
  CSymbolCheckerAccessor(const CSymbolCheckerAccessor&) = delete;
  CSymbolCheckerAccessor& operator=(const CSymbolCheckerAccessor&) = delete;

  // ---- IMC_SymbolCheckerAccessor ----
  // Without a host context: 0xBE04FFFF and the out pointer untouched; a failed creation
  // 0xBE040016, a failed initialisation 0xBE04002A, both with no checker handed out.
  STDMETHOD(getMainSymbolChecker)(IMC_SymbolChecker** ppChecker, DWORD* pdwRet) override;

  virtual ~CSymbolCheckerAccessor();
  // The parent object the checker starts from; the null id here.
  virtual GUID getCheckerParentID();
  // Compiler options for the checker's compiles; none here (false).
  virtual bool getCheckerOptions(String& options, bool& flag);
  // Makes the checker drop its temporary source: true on success and without a checker.
  virtual bool invalidateSymChk();
  // The checker's temporary source with a reference: 0; 5 without checker or source, 0xFFFF
  // for a null out pointer.
  virtual DWORD getTempSource(IUnknown** ppSource);

  // Unbinds the checker, then detaches the context object; failures are only traced.
  void shutDown();
  // A copy of the checker's compiled internal storage (the caller owns it): 0; 5 without a
  // checker; a failed copy its result word, 0xFFFF when it gave none.
  DWORD getSymChkPrimary(IStorage** ppIStg);

  // The checker, for tests and the instance; null when there is none.
  CSymbolChecker* symbolChecker() const { return m_pSymbolChecker; }

 private:
  friend class CSymbolChecker;  // its destructor clears m_pSymbolChecker
  // Detaches and drops the context object, when one is held.
  void dropContext();

  CComPtr<CComObject<CContextSymChk>> m_pContext;          // one reference; null until the first checker
  CSymbolChecker* m_pSymbolChecker = nullptr;  // no reference
};
