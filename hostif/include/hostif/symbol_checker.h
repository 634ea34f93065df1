// The instance's symbol-checker accessor (IMC_SymbolCheckerAccessor): the host's editors ask it
// for the instance's main symbol checker, which checks names and expressions typed in the
// scope of the object (IMC_SymbolChecker), completes names (IMC_SymbolAutoComplete) and takes
// compile results (IMC_SymbolCheckerInit). Methods keep the host's slot order; the last
// parameter is the framework result. Out texts are zero-terminated 8-bit texts in task memory
// (CoTaskMemFree).
//
// Called on the thread that holds the interface.
#pragma once

#include "platform/apartment_proxy.h"
#include "platform/compiler.h"
#include "platform/guid.h"
#include "platform/types.h"
#include "platform/unknown.h"

struct IStorage;
struct IMC_ProcessProgress;
struct ESSymDsc;

// What checkIdentifierInScope found.
struct ESIdentResult {
  DWORD descClass;  // the descriptor class of the symbol
  DWORD objKind;    // 1 the compiler's symbol, 2 another project object's
  GUID objID;       // the object the symbol belongs to
  DWORD flags;      // bit 0 expandable, bit 1 the POE itself, bit 2 generic, bit 3 system function
};

// One parameter of a checked call: its name (empty: positional) and value.
struct ESParamPair {
  LPCSTR name;
  LPCSTR value;
};

// One completion candidate: three task-memory texts, the descriptor class, the type code and
// the description's word.
struct ESCompletionElement {
  LPSTR name;
  LPSTR text2;
  LPSTR text3;
  DWORD descClass;
  DWORD typeCode;
  DWORD word;
};

struct DECLSPEC_NOVTABLE IMC_SymbolChecker : IUnknown {
  // 0xBE040051 while a compile of the temporary source is under way, else 0.
  STDMETHOD(getState)(DWORD* pdwState) PURE;
  // Compiles `pSource` (null: the object's saved source) as the checker's temporary source;
  // the callback gets the end.
  STDMETHOD(updateTempSource)(IUnknown* pSource, IMC_ProcessProgress* pCB, DWORD* pdwRet) PURE;
  STDMETHOD(resetTempSource)(IMC_ProcessProgress* pCB, DWORD* pdwRet) PURE;
  // Classifies a typed text: string kind, keyword info, identifier kind and, for a literal,
  // the names of the types it fits.
  STDMETHOD(checkString)(LPCSTR pString, LPCSTR pLanguage, DWORD* pStrKind, DWORD* pKwdInfo, DWORD* pResIdKind,
                         LPSTR* pLiteralInfo, DWORD* pdwRet) PURE;
  STDMETHOD(checkIdentifierInScope)(LPCSTR pIdent, LPCSTR pScope, BOOL bOwnObjectOnly, BOOL* pbOwnObject,
                                    ESIdentResult* pResult, LPSTR* pFullName, LPSTR* pResolvedName,
                                    DWORD* pdwRet) PURE;
  // Whether `value` may be assigned to `target` (a POE parameter or a variable): input
  // nonzero ":=", else "=>"; language 1 IL, else ST.
  STDMETHOD(canAssign)(LPCSTR pPOE, LPCSTR pProgram, LPCSTR pTarget, LPCSTR pValue, DWORD dwInput, DWORD dwLanguage,
                       DWORD* pdwRet) PURE;
  // Checks a call of `pPOE` with the parameter set; `asked` -1 the return value, else one
  // parameter's position, whose type comes back in *pText.
  STDMETHOD(checkParameterSet)(LPCSTR pPOE, LPCSTR pScope, LONG asked, DWORD count, const ESParamPair* pParams,
                               DWORD dwLanguage, LPSTR* pText, DWORD* pdwRet) PURE;
  STDMETHOD(getDscByScopedName)(LPCSTR pName, DWORD dwMask, DWORD* pCount, ESSymDsc** ppDsc, DWORD* pdwRet) PURE;

 protected:
  ~IMC_SymbolChecker() = default;
};
QVX_DECLARE_UUID(IMC_SymbolChecker, "A3A230B2-B4BD-4FD2-A1CA-F995B38B3ADA");

struct DECLSPEC_NOVTABLE IMC_SymbolAutoComplete : IUnknown {
  // The symbols that may follow `pFragment` in `pScope`.
  STDMETHOD(findSymbolsInContext)(LPCSTR pScope, LPCSTR pFragment, LONG kind, DWORD filter, DWORD* pCount,
                                  ESCompletionElement** ppElements, DWORD* pdwRet) PURE;

 protected:
  ~IMC_SymbolAutoComplete() = default;
};
QVX_DECLARE_UUID(IMC_SymbolAutoComplete, "333EFC69-B4EB-40E1-9539-FA00D1402B11");

struct DECLSPEC_NOVTABLE IMC_SymbolCheckerInit : IUnknown {
  // Takes a compile result (an object file) as the checker's symbols.
  STDMETHOD(saveIntStorage)(IStorage* pStg, DWORD* pdwRet) PURE;

 protected:
  ~IMC_SymbolCheckerInit() = default;
};
QVX_DECLARE_UUID(IMC_SymbolCheckerInit, "627FBFF4-A7FB-4F01-B25F-A771065FC023");

// One compile request of a symbol checker, read by its compile thread. Interfaces cross
// apartments as global-interface-table cookies here, so the callback comes as one: the
// request's own registration, valid while the request lives.
struct DECLSPEC_NOVTABLE IMC_SymbolCheckerData : IUnknown {
  STDMETHOD(getParentId)(GUID* pParentID) PURE;
  // A copy of the compiler options in task memory (CoTaskMemFree).
  STDMETHOD(getCompilerOptions)(LPSTR* ppOptions) PURE;
  // The cookie of the caller's IMC_ProcessProgress callback; 0 when there is none.
  STDMETHOD(getCallback)(DWORD* pdwCookie) PURE;
  // 0 when the compile may start now; 6 when the request was revoked, 8 when it had started.
  STDMETHOD(beginUpdate)(DWORD* pdwRet) PURE;

 protected:
  ~IMC_SymbolCheckerData() = default;
};
QVX_DECLARE_UUID(IMC_SymbolCheckerData, "FE41A829-B455-4096-8347-5DD7AFC2BE88");

class CSymbolCheckerInitProxy final : public platform::ApartmentProxy<IMC_SymbolCheckerInit> {
 public:
  using ApartmentProxy::ApartmentProxy;
  STDMETHOD(saveIntStorage)(IStorage* pStg, DWORD* pdwRet) override {
    return call(&IMC_SymbolCheckerInit::saveIntStorage, pStg, pdwRet);
  }
};
QVX_APARTMENT_PROXY(IMC_SymbolCheckerInit, CSymbolCheckerInitProxy);

class CSymbolCheckerDataProxy final : public platform::ApartmentProxy<IMC_SymbolCheckerData> {
 public:
  using ApartmentProxy::ApartmentProxy;
  STDMETHOD(getParentId)(GUID* pParentID) override { return call(&IMC_SymbolCheckerData::getParentId, pParentID); }
  STDMETHOD(getCompilerOptions)(LPSTR* ppOptions) override {
    return call(&IMC_SymbolCheckerData::getCompilerOptions, ppOptions);
  }
  STDMETHOD(getCallback)(DWORD* pdwCookie) override { return call(&IMC_SymbolCheckerData::getCallback, pdwCookie); }
  STDMETHOD(beginUpdate)(DWORD* pdwRet) override { return call(&IMC_SymbolCheckerData::beginUpdate, pdwRet); }
};
QVX_APARTMENT_PROXY(IMC_SymbolCheckerData, CSymbolCheckerDataProxy);

struct DECLSPEC_NOVTABLE IMC_SymbolCheckerAccessor : IUnknown {
  // The main checker with one reference for the caller.
  STDMETHOD(getMainSymbolChecker)(IMC_SymbolChecker** ppChecker, DWORD* pdwRet) PURE;

 protected:
  ~IMC_SymbolCheckerAccessor() = default;
};
QVX_DECLARE_UUID(IMC_SymbolCheckerAccessor, "BCFE53E6-72E2-47E0-BF7E-AD13CC7561E0");
