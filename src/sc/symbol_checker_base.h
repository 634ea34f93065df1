// CSymbolCheckerBase: the COM entry layer of the symbol checker (IMC_SymbolChecker,
// IMC_SymbolAutoComplete). Each entry point runs the project's method frame (trace context,
// memory-check guard on the checker's context holder, null pointers E_POINTER, the words its
// table names cleared, exceptions E_FAIL), calls one virtual hook of the checker and copies
// text results into task memory (an allocation failure: 0xBE04FFFF with E_OUTOFMEMORY).
// It owns the syntax classification of a typed text (checkSyntax) and finds and keeps the
// host compiler's interfaces (getCompilerIf, getKeyWordsIf).
//
// The hooks here answer the bare code 9 (not supported) and the state code 0; the checker
// overrides them.
//
// Threads: the host's thread, in the checker's single-threaded apartment.
#pragma once

#include "base/str/string.h"
#include "co/trace/context_holder.h"
#include "hostif/compiler.h"
#include "hostif/process_progress.h"
#include "hostif/symbol.h"
#include "hostif/symbol_checker.h"
#include "platform/com_ptr.h"

class CSymbolCheckerBase : public virtual CContextHolder, public IMC_SymbolChecker, public IMC_SymbolAutoComplete {
 public:
  // Reserved namespace words, not free as identifiers (compared ignoring case).
  static bool isReservedWord(const String& text);

  // ---- IMC_SymbolChecker ----
  STDMETHOD(getState)(DWORD* pdwState) override;
  STDMETHOD(updateTempSource)(IUnknown* pSource, IMC_ProcessProgress* pCB, DWORD* pdwRet) override;
  STDMETHOD(resetTempSource)(IMC_ProcessProgress* pCB, DWORD* pdwRet) override;
  STDMETHOD(checkString)(LPCSTR pString, LPCSTR pLanguage, DWORD* pStrKind, DWORD* pKwdInfo, DWORD* pResIdKind,
                         LPSTR* pLiteralInfo, DWORD* pdwRet) override;
  STDMETHOD(checkIdentifierInScope)(LPCSTR pIdent, LPCSTR pScope, BOOL bOwnObjectOnly, BOOL* pbOwnObject,
                                    ESIdentResult* pResult, LPSTR* pFullName, LPSTR* pResolvedName,
                                    DWORD* pdwRet) override;
  STDMETHOD(canAssign)(LPCSTR pPOE, LPCSTR pProgram, LPCSTR pTarget, LPCSTR pValue, DWORD dwInput, DWORD dwLanguage,
                       DWORD* pdwRet) override;
  STDMETHOD(checkParameterSet)(LPCSTR pPOE, LPCSTR pScope, LONG asked, DWORD count, const ESParamPair* pParams,
                               DWORD dwLanguage, LPSTR* pText, DWORD* pdwRet) override;
  STDMETHOD(getDscByScopedName)(LPCSTR pName, DWORD dwMask, DWORD* pCount, ESSymDsc** ppDsc, DWORD* pdwRet) override;
  // ---- IMC_SymbolAutoComplete ----
  STDMETHOD(findSymbolsInContext)(LPCSTR pScope, LPCSTR pFragment, LONG kind, DWORD filter, DWORD* pCount,
                                  ESCompletionElement** ppElements, DWORD* pdwRet) override;

  ~CSymbolCheckerBase() override = default;

  // ---- hooks ----
  // 0xBE040051 while a compile is under way, else 0.
  virtual DWORD getStateCode() { return 0; }
  virtual HRESULT canAssignHook(LPCSTR pPOE, LPCSTR pProgram, LPCSTR pTarget, LPCSTR pValue, bool bInput,
                                DWORD dwLanguage, DWORD* pdwRet);
  virtual HRESULT updateSource(IUnknown* pSource, IMC_ProcessProgress* pCB, DWORD* pdwRet);
  // Classifies a typed text (see the .cpp); the literal info gets the types a literal fits.
  virtual HRESULT checkSyntax(LPCSTR pString, LPCSTR pLanguage, DWORD* pStrKind, DWORD* pKwdInfo, DWORD* pResIdKind,
                              String& literalInfo, DWORD* pdwRet);
  virtual HRESULT checkIdentifierHook(LPCSTR pIdent, LPCSTR pScope, BOOL bOwnObjectOnly, BOOL* pbOwnObject,
                                      ESIdentResult* pResult, String& fullName, String& resolvedName, DWORD* pdwRet);
  virtual HRESULT checkSetHook(LPCSTR pPOE, LPCSTR pScope, LONG asked, DWORD count, const ESParamPair* pParams,
                               DWORD dwLanguage, String& text, DWORD* pdwRet);
  virtual HRESULT scopedDscHook(LPCSTR pName, DWORD dwMask, DWORD* pCount, ESSymDsc** ppDsc, DWORD* pdwRet);
  virtual HRESULT findSymbolsHook(LPCSTR pScope, LPCSTR pFragment, LONG kind, DWORD filter, DWORD* pCount,
                                  ESCompletionElement** ppElements, DWORD* pdwRet);

  // The host compiler's object (IMC_STCompiler) and its compiler details, with a reference for
  // the caller; null when the installation offers none (asked again next time).
  CComPtr<IMC_STCompiler> getCompilerIf();
  CComPtr<IMC_CompilerDetails> getKeyWordsIf();

 protected:
  CSymbolCheckerBase() = default;

 private:
  template <class I>
  CComPtr<I> getToolIf(CComPtr<I>& cached, const GUID& toolType, const char* function, const char* callText,
                       const char* qiError);
  // The identifier and literal rules of checkSyntax.
  HRESULT identifierRules(const String& text, LPCSTR pLanguage, DWORD* pStrKind, DWORD* pKwdInfo, DWORD* pResIdKind,
                          DWORD* pdwRet);
  HRESULT literalRules(const String& text, LPCSTR pLanguage, const class ScParamEntry& entry, DWORD* pStrKind,
                       DWORD* pResIdKind, String& literalInfo, DWORD* pdwRet);

  CComPtr<IMC_CompilerDetails> m_spCompilerDetails;
  CComPtr<IMC_STCompiler> m_spSTCompiler;
};
