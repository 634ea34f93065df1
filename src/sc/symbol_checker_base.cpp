#include "sc/symbol_checker_base.h"

#include <boost/regex.hpp>
#include <cstring>

#include "base/st/symacc/conv/sy_var_scanner.h"
#include "co/settings/co_regex.h"
#include "co/trace/com_frame.h"
#include "co/trace/host_call.h"
#include "hostif/project_services.h"
#include "platform/crt.h"
#include "platform/taskmem.h"
#include "sc/param_entry.h"
#include "sc/sc_codes.h"

namespace {

constexpr const char* kBaseSource = "scbase";

const boost::regex g_scopedIdentifier(
    "((_?[A-Za-z])|(_[0-9]))(_?[A-Za-z0-9])*_?#((_?[A-Za-z])|(_[0-9]))(_?[A-Za-z0-9])*_?");
const boost::regex g_typePrefix("^_?[A-Za-z]+#");

constexpr const char* kReservedWords[] = {"_task",   "_alarm",         "_image", "_direct", "_groups",
                                          "_bqk_instances", "_to", "_device", "_project"};

// String kinds and identifier kinds of checkString.
constexpr DWORD kStrIdentifier = 1;
constexpr DWORD kStrType = 2;
constexpr DWORD kStrKeyword = 3;
constexpr DWORD kStrLiteral = 4;
constexpr DWORD kStrDirect = 5;
constexpr DWORD kIdReserved = 5;

// A copy of the text in task memory; null when out of memory.
LPSTR taskMemText(const String& text) {
  auto* copy = static_cast<LPSTR>(CoTaskMemAlloc(static_cast<SIZE_T>(text.length()) + 1));
  if (copy != nullptr) std::memcpy(copy, text.chars(), static_cast<std::size_t>(text.length()) + 1);
  return copy;
}

// Hands a text out; false (traced, result 0xBE04FFFF) when out of task memory.
bool handOut(TraceCtx& ctx, const String& text, LPSTR* out, DWORD* pdwRet) {
  *out = taskMemText(text);
  if (*out != nullptr) return true;
  traceAt(ctx, TRACE_ERROR, __LINE__, "error: out of memory");
  *pdwRet = kScRetInternal;
  return false;
}

}  // namespace

bool CSymbolCheckerBase::isReservedWord(const String& text) {
  for (const char* word : kReservedWords)
    if (_stricmp(text.chars(), word) == 0) return true;
  return false;
}

// ---- entry points ----

STDMETHODIMP CSymbolCheckerBase::getState(DWORD* pdwState) {
  if (pdwState == nullptr) return E_POINTER;
  *pdwState = getStateCode();
  return S_OK;
}

STDMETHODIMP CSymbolCheckerBase::updateTempSource(IUnknown* pSource, IMC_ProcessProgress* pCB, DWORD* pdwRet) {
  return comFrame(this,
                  {.function = "CSymbolCheckerBase::updateTempSource", .result = pdwRet, .inputs = {pCB},
                   .inputsUsed = 1, .checkedHolder = this, .source = kBaseSource, .zero = ComZero::None},
                  [&] { return updateSource(pSource, pCB, pdwRet); });
}

STDMETHODIMP CSymbolCheckerBase::resetTempSource(IMC_ProcessProgress* pCB, DWORD* pdwRet) {
  return comFrame(this,
                  {.function = "CSymbolCheckerBase::resetTempSource", .result = pdwRet, .inputs = {pCB},
                   .inputsUsed = 1, .checkedHolder = this, .source = kBaseSource},
                  [&] { return updateTempSource(nullptr, pCB, pdwRet); });
}

STDMETHODIMP CSymbolCheckerBase::checkString(LPCSTR pString, LPCSTR pLanguage, DWORD* pStrKind, DWORD* pKwdInfo,
                                             DWORD* pResIdKind, LPSTR* pLiteralInfo, DWORD* pdwRet) {
  if (pLiteralInfo != nullptr) *pLiteralInfo = nullptr;
  if (pdwRet != nullptr) *pdwRet = 0;
  return comFrame(this,
                  {.function = "CSymbolCheckerBase::checkString", .result = pdwRet,
                   .outputs = {ComOut(pStrKind, true), ComOut(pKwdInfo, true), ComOut(pResIdKind, true),
                               ComOut(pLiteralInfo, true)},
                   .inputs = {pString, pLanguage}, .outputsUsed = 4, .inputsUsed = 2, .checkedHolder = this,
                   .source = kBaseSource, .zero = ComZero::None},
                  [&](TraceCtx& ctx) {
                    String literalInfo;
                    HRESULT hr = S_OK;
                    try {
                      hr = checkSyntax(pString, pLanguage, pStrKind, pKwdInfo, pResIdKind, literalInfo, pdwRet);
                    } catch (...) {
                      reportDiagnostics();
                      traceAt(ctx, TRACE_ERROR, __LINE__,
                              "caught exception calling checkSyntax(pString, pLanguage, pStrKind, pKwdInfo, "
                              "pResIdKind, strLiteralInfo, pRet)");
                      hr = E_FAIL;
                    }
                    if (FAILED(hr)) {
                      traceAt(ctx, TRACE_ERROR, __LINE__,
                              "error calling checkSyntax(pString, pLanguage, pStrKind, pKwdInfo, pResIdKind, "
                              "strLiteralInfo, pRet) hr = 0x%X (%s)",
                              static_cast<unsigned>(hr), HResultText(hr).c_str());
                      return hr;
                    }
                    return handOut(ctx, literalInfo, pLiteralInfo, pdwRet) ? hr : E_OUTOFMEMORY;
                  });
}

STDMETHODIMP CSymbolCheckerBase::checkIdentifierInScope(LPCSTR pIdent, LPCSTR pScope, BOOL bOwnObjectOnly,
                                                        BOOL* pbOwnObject, ESIdentResult* pResult, LPSTR* pFullName,
                                                        LPSTR* pResolvedName, DWORD* pdwRet) {
  return comFrame(this,
                  {.function = "CSymbolCheckerBase::checkIdentifierInScope", .result = pdwRet,
                   .inputs = {pIdent, pbOwnObject, pResult, pFullName}, .inputsUsed = 4, .checkedHolder = this,
                   .source = kBaseSource},
                  [&](TraceCtx& ctx) -> HRESULT {
                    if (pResolvedName == nullptr) return traceNullArgument(ctx, __LINE__);
                    String fullName;
                    String resolvedName;
                    const HRESULT hr = checkIdentifierHook(pIdent, pScope, bOwnObjectOnly, pbOwnObject, pResult,
                                                           fullName, resolvedName, pdwRet);
                    if (*pdwRet != 0) return hr;
                    if (!handOut(ctx, fullName, pFullName, pdwRet)) return E_OUTOFMEMORY;
                    if (!handOut(ctx, resolvedName, pResolvedName, pdwRet)) return E_OUTOFMEMORY;
                    return hr;
                  });
}

STDMETHODIMP CSymbolCheckerBase::canAssign(LPCSTR pPOE, LPCSTR pProgram, LPCSTR pTarget, LPCSTR pValue, DWORD dwInput,
                                           DWORD dwLanguage, DWORD* pdwRet) {
  return comFrame(this,
                  {.function = "CSymbolCheckerBase::canAssign", .result = pdwRet,
                   .inputs = {pPOE, pProgram, pTarget, pValue}, .inputsUsed = 4, .checkedHolder = this,
                   .source = kBaseSource},
                  [&] { return canAssignHook(pPOE, pProgram, pTarget, pValue, dwInput != 0, dwLanguage, pdwRet); });
}

STDMETHODIMP CSymbolCheckerBase::checkParameterSet(LPCSTR pPOE, LPCSTR pScope, LONG asked, DWORD count,
                                                   const ESParamPair* pParams, DWORD dwLanguage, LPSTR* pText,
                                                   DWORD* pdwRet) {
  return comFrame(this,
                  {.function = "CSymbolCheckerBase::checkParameterSet", .result = pdwRet,
                   .inputs = {pPOE, pScope, pParams, pText}, .inputsUsed = 4, .checkedHolder = this,
                   .source = kBaseSource},
                  [&](TraceCtx& ctx) {
                    String text;
                    const HRESULT hr = checkSetHook(pPOE, pScope, asked, count, pParams, dwLanguage, text, pdwRet);
                    return handOut(ctx, text, pText, pdwRet) ? hr : E_OUTOFMEMORY;
                  });
}

STDMETHODIMP CSymbolCheckerBase::getDscByScopedName(LPCSTR pName, DWORD dwMask, DWORD* pCount, ESSymDsc** ppDsc,
                                                    DWORD* pdwRet) {
  return comFrame(this,
                  {.function = "CSymbolCheckerBase::getDscByScopedName", .result = pdwRet,
                   .inputs = {pName, pCount, ppDsc}, .inputsUsed = 3, .checkedHolder = this, .source = kBaseSource},
                  [&] { return scopedDscHook(pName, dwMask, pCount, ppDsc, pdwRet); });
}

STDMETHODIMP CSymbolCheckerBase::findSymbolsInContext(LPCSTR pScope, LPCSTR pFragment, LONG kind, DWORD filter,
                                                      DWORD* pCount, ESCompletionElement** ppElements,
                                                      DWORD* pdwRet) {
  return comFrame(this,
                  {.function = "CSymbolCheckerBase::findSymbolsInContext", .result = pdwRet,
                   .inputs = {pScope, pFragment, pCount, ppElements}, .inputsUsed = 4, .checkedHolder = this,
                   .source = kBaseSource},
                  [&] { return findSymbolsHook(pScope, pFragment, kind, filter, pCount, ppElements, pdwRet); });
}

// ---- default hooks: not supported by this class ----

HRESULT CSymbolCheckerBase::canAssignHook(LPCSTR, LPCSTR, LPCSTR, LPCSTR, bool, DWORD, DWORD* pdwRet) {
  *pdwRet = kScNotSupported;
  return S_OK;
}
HRESULT CSymbolCheckerBase::updateSource(IUnknown*, IMC_ProcessProgress*, DWORD* pdwRet) {
  *pdwRet = kScNotSupported;
  return S_OK;
}
HRESULT CSymbolCheckerBase::checkIdentifierHook(LPCSTR, LPCSTR, BOOL, BOOL*, ESIdentResult*, String&, String&,
                                                DWORD* pdwRet) {
  *pdwRet = kScNotSupported;
  return S_OK;
}
HRESULT CSymbolCheckerBase::checkSetHook(LPCSTR, LPCSTR, LONG, DWORD, const ESParamPair*, DWORD, String&,
                                         DWORD* pdwRet) {
  *pdwRet = kScNotSupported;
  return S_OK;
}
HRESULT CSymbolCheckerBase::scopedDscHook(LPCSTR, DWORD, DWORD*, ESSymDsc**, DWORD* pdwRet) {
  *pdwRet = kScNotSupported;
  return S_OK;
}
HRESULT CSymbolCheckerBase::findSymbolsHook(LPCSTR, LPCSTR, LONG, DWORD, DWORD*, ESCompletionElement**,
                                            DWORD* pdwRet) {
  *pdwRet = kScNotSupported;
  return S_OK;
}

// ---- the syntax classification ----

HRESULT CSymbolCheckerBase::checkSyntax(LPCSTR pString, LPCSTR pLanguage, DWORD* pStrKind, DWORD* pKwdInfo,
                                        DWORD* pResIdKind, String& literalInfo, DWORD* pdwRet) {
  TraceCtx ctx(kBaseSource, "CSymbolCheckerBase::checkSyntax");
  if (!getKeyWordsIf()) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "SymbolChecker not initialized");
    *pdwRet = kScRetInternal;
    return S_OK;
  }
  *pdwRet = 0;
  *pStrKind = *pKwdInfo = *pResIdKind = 0;
  String text(pString);
  text.downcase();
  if (text.empty()) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "empty String");
    *pdwRet = kScRetSyntax;
    return S_OK;
  }
  bool taken = false;
  const ScParamEntry entry(text, taken, m_spCompilerDetails);
  if (!taken) {
    traceAt(ctx, TRACE_WARNING, __LINE__, "%s contains invalid characters", pString);
    *pdwRet = kScRetSyntax;
    return S_OK;
  }
  switch (entry.tokenKind()) {
    case SY_TOK_IDENT:
      return identifierRules(text, pLanguage, pStrKind, pKwdInfo, pResIdKind, pdwRet);
    case SY_TOK_DIRECT:
      *pStrKind = kStrDirect;
      *pResIdKind = 1;
      return S_OK;
    case SY_TOK_TSI:
      *pStrKind = kStrKeyword;
      return S_OK;
    default:
      return literalRules(text, pLanguage, entry, pStrKind, pResIdKind, literalInfo, pdwRet);
  }
}

HRESULT CSymbolCheckerBase::identifierRules(const String& text, LPCSTR pLanguage, DWORD* pStrKind, DWORD* pKwdInfo,
                                            DWORD* pResIdKind, DWORD* pdwRet) {
  TraceCtx ctx(kBaseSource, "CSymbolCheckerBase::checkSyntax");
  if (isReservedWord(text)) {
    *pdwRet = kScRetNotFree;
    *pStrKind = kStrKeyword;
    *pResIdKind = kIdReserved;
    return S_OK;
  }
  DWORD kind = 0;
  DWORD status = 0;
  const HRESULT hr = m_spCompilerDetails->checkLangNameProps(pLanguage, text.chars(), &kind, &status);
  if (FAILED(hr)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error calling checkLangNameProps");
    *pdwRet = kScRetInternal;
    return hr;
  }
  if ((status & 0xFFFF) == kLangNameFree) {
    if (boost::regex_match(text.chars(), regexIecIdentifier) || boost::regex_match(text.chars(), g_scopedIdentifier)) {
      *pStrKind = kStrIdentifier;
      *pResIdKind = 1;
    } else {
      traceAt(ctx, TRACE_NOTE, __LINE__, "Syntax error in %s", text.chars());
      *pdwRet = kScRetSyntax;
    }
    return S_OK;
  }
  if ((status & 0xFFFF) != kLangNameTaken) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error checking string %s", text.chars());
    *pdwRet = kScRetInternal;
    return S_OK;
  }
  *pdwRet = kScRetNotFree;
  switch (kind & ~kLangKindFlags) {
    case kLangKindKeyword:
      *pStrKind = kStrIdentifier;
      *pResIdKind = 1;
      break;
    case kLangKindOperator:
      *pStrKind = kStrKeyword;
      *pResIdKind = 1;
      break;
    case kLangKindType:
      *pStrKind = kStrType;
      *pKwdInfo = 2;
      if ((nameToTypeSpec(text) & 0xF000) != 0) *pResIdKind = 2;
      break;
    case kLangKindFunction:
      *pStrKind = kStrKeyword;
      *pKwdInfo = 1;
      *pResIdKind = 4;
      break;
    case kLangKindFunctionBlock:
      *pStrKind = kStrKeyword;
      *pKwdInfo = 1;
      *pResIdKind = 3;
      break;
    default:
      traceAt(ctx, TRACE_ERROR, __LINE__, "unknown dwkind");
      *pdwRet = kScRetInternal;
  }
  return S_OK;
}

HRESULT CSymbolCheckerBase::literalRules(const String& text, LPCSTR pLanguage, const ScParamEntry& entry,
                                         DWORD* pStrKind, DWORD* pResIdKind, String& literalInfo, DWORD* pdwRet) {
  TraceCtx ctx(kBaseSource, "CSymbolCheckerBase::checkSyntax");
  DWORD status = 0;
  const HRESULT hr = m_spCompilerDetails->isLangValidConstValue(pLanguage, text.chars(), &status);
  if (FAILED(hr) || status != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error calling isLangValidConstValue");
    *pdwRet = kScRetSyntax;
    return hr;
  }
  const LONG code = basicTypeCode(entry.typeWord());
  const bool plain = entry.hasKnownType() && isBasicType(entry.typeWord()) && code >= ST_BOOL && code <= ST_LREAL &&
                     !boost::regex_search(entry.value().chars(), g_typePrefix);
  if (plain)
    literalInfo = entry.fittingList().empty() ? entry.typeName() : entry.fittingList();
  else
    literalInfo = typeSpecToName(entry.typeWord());
  *pdwRet = kScRetNotFree;
  *pStrKind = kStrLiteral;
  *pResIdKind = 1;
  return S_OK;
}

// ---- the host compiler's interfaces ----

template <class I>
CComPtr<I> CSymbolCheckerBase::getToolIf(CComPtr<I>& cached, const GUID& toolType, const char* function,
                                         const char* callText, const char* qiError) {
  if (cached) return cached;
  TraceCtx ctx(kBaseSource, function);
  CComQIPtr<IMC_InstallNavigate> spIInstNav(getContext());
  if (!spIInstNav) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error QI for IMC_InstallNavigate");
    return nullptr;
  }
  CComPtr<IUnknown> spIUnk;
  DWORD dwRet = 0;
  hostCall(ctx, __LINE__, callText, dwRet, [&] { return spIInstNav->getToolByToolTypeID(toolType, &spIUnk, &dwRet); });
  if (spIUnk) spIUnk->QueryInterface(uuidof<I>(), reinterpret_cast<void**>(&cached));
  if (!cached) traceAt(ctx, TRACE_ERROR, __LINE__, "%s", qiError);
  return cached;
}

CComPtr<IMC_STCompiler> CSymbolCheckerBase::getCompilerIf() {
  return getToolIf(m_spSTCompiler, TTID_MC_CompilerComObject, "CSymbolCheckerBase::getCompilerIf",
                   "spIInstNav->getToolByToolTypeID(TTID_MC_CompilerComObject, &spIUnk, &dwRet)",
                   "error QI for IMC_STCompiler");
}

CComPtr<IMC_CompilerDetails> CSymbolCheckerBase::getKeyWordsIf() {
  return getToolIf(m_spCompilerDetails, TTID_MC_CompilerDetails, "CSymbolCheckerBase::getKeyWordsIf",
                   "spIInstNav->getToolByToolTypeID(TTID_MC_CompilerDetails, &spIUnk, &dwRet)",
                   "error QI for IMC_CompilerDetails");
}
