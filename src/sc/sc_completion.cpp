// The checker's auto-completion: which symbols may follow what a user has typed so far in the
// scope of a POE of the checker's program. A few fixed situations are read from the fragment's
// end; all others go to the scoped-name parser, joined by the compiler's built-in functions
// when the editor's filter asks for them.
#include <boost/regex.hpp>
#include <cstring>
#include <memory>
#include <string>

#include "base/st/stsymtab/st_operand_user.h"
#include "base/st/stsymtab/st_typenode.h"
#include "base/st/symacc/engine/sy_access_impl.h"
#include "co/trace/trace.h"
#include "hostif/compiler.h"
#include "platform/crt.h"
#include "platform/taskmem.h"
#include "sc/sc_codes.h"
#include "sc/sc_poe_check.h"
#include "sc/symbol_checker.h"

namespace {

constexpr const char* kCompletionSource = "sc/scsymchk";

// Fragments that end where nothing can be completed: an open or closed index or call, an index
// literal being typed.
const boost::regex g_nothingPatterns[] = {
    boost::regex(".*\\[$"), boost::regex(".*\\]$"), boost::regex(".*\\($"),
    boost::regex(".*\\)$"), boost::regex(".*\\[-?[0-9]+$"),
};
const boost::regex g_directAddress("%[I|Q]((B?\\d*(\\.\\d)?)|([X|W|D]\\d*))");

// Completion kinds: 0 completes, 1 to 6 answer with nothing.
constexpr LONG kKindComplete = 0;
constexpr LONG kKindNothing = 1;
constexpr LONG kKindLastNothing = 6;
constexpr LONG kKindFirstEarly = 2;
// Filter bits that also ask for the compiler's built-in POEs.
constexpr DWORD kFilterBuiltins = 0x400 | 0x800;
// The type names before "#" whose only value is the null value, and the unit type's one value.
constexpr const char* kNilTypes[] = {"to", "structalarmid", "structtaskid"};
constexpr char kNilName[] = "nil";
constexpr char kUnitType[] = "unit";
constexpr char kLineName[] = "line";
// What the descriptions of the candidates hold.
constexpr DWORD kCandidateDscMask = SymbolAccessImpl::kDscName | SymbolAccessImpl::kDscTypeName |
                                    SymbolAccessImpl::kDscClass | SymbolAccessImpl::kDscTypeCode |
                                    SymbolAccessImpl::kDscAttributes;

bool nothingToComplete(const String& fragment) {
  for (const boost::regex& pattern : g_nothingPatterns)
    if (boost::regex_match(fragment.chars(), pattern)) return true;
  return false;
}

CSySymbolDescr namedDescription(const String& name) {
  CSySymbolDescr dsc;
  dsc.m_name = name;
  dsc.m_dscClass = CSySymbolDescr::kClassNone;
  dsc.m_typeCode = CSySymbolDescr::kNoElementary;
  return dsc;
}

// One description of a typed-value prefix ("to#", "unit#"); none for other types.
bool prefixCandidate(const String& typeName, std::vector<CSySymbolDescr>& descriptions) {
  for (const char* nilType : kNilTypes) {
    if (_stricmp(typeName.chars(), nilType) == 0) {
      descriptions.push_back(namedDescription(String(kNilName)));
      return true;
    }
  }
  if (_stricmp(typeName.chars(), kUnitType) != 0) return false;
  descriptions.push_back(namedDescription(String(kLineName)));
  return true;
}

// A task-memory copy of the text; false when it cannot be allocated.
bool copyText(const String& text, LPSTR& out) {
  out = static_cast<LPSTR>(CoTaskMemAlloc(static_cast<SIZE_T>(text.length()) + 1));
  if (out == nullptr) return false;
  std::memcpy(out, text.chars(), static_cast<std::size_t>(text.length()) + 1);
  return true;
}

}  // namespace

HRESULT CSymbolChecker::findSymbolsHook(LPCSTR pScope, LPCSTR pFragment, LONG kind, DWORD filter, DWORD* pCount,
                                        ESCompletionElement** ppElements, DWORD* pdwRet) {
  TraceCtx ctx(kCompletionSource, "CSymbolChecker::findSymbols");
  // Every answer without candidates hands out none, whatever the caller passed in.
  *pCount = 0;
  *ppElements = nullptr;
  *pdwRet = 0;
  if (!checkState(pdwRet)) return S_OK;
  String fragment = scNormalised(pFragment);
  if (!isBracketBalanced(fragment)) {
    traceAt(ctx, TRACE_NOTE, __LINE__, "parentheses does not match");
    *pdwRet = kScRetBrackets;
    return S_OK;
  }
  const String scope = scNormalised(pScope);
  if (kind >= kKindFirstEarly && kind <= kKindLastNothing) return S_OK;
  OperandEntryAuto scopeEntry;
  if (!scope.empty() &&
      (engine() == nullptr ||
       engine()->findMcSymbol(scope.chars(), SymbolAccessImpl::kLookupAll, scopeEntry, StRangeID::invalid,
                              StRangeID::invalid, true, SymbolAccessImpl::kLookupVisible,
                              SymbolAccessImpl::kAllStabs, false) != 0 ||
       scopeEntry.getOperand() == nullptr || !resolvedPoeScope(scopeEntry) || !isPoeScopeEntry(scopeEntry, false))) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "scope not found");
    *pdwRet = kScRetScope;
    return S_OK;
  }
  CScScopeAcc* parser = ensureScopeAcc();
  if (parser == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error creating ScScopeAcc for object");
    *pdwRet = kScRetInternal;
    return S_OK;
  }
  if (kind == kKindNothing) return S_OK;
  if (kind != kKindComplete) {
    *pdwRet = kScRetInternal;
    return S_OK;
  }
  if (nothingToComplete(fragment)) {
    traceAt(ctx, TRACE_NOTE, __LINE__, "nothing to complete");
    return S_OK;
  }
  const bool typedValue = fragment.length() > 0 && fragment.chars()[fragment.length() - 1] == '#';
  if (typedValue) {
    const String typeName(std::string(fragment.chars(), static_cast<std::size_t>(fragment.length()) - 1).c_str());
    std::vector<CSySymbolDescr> descriptions;
    if (typeName.empty() || (!prefixCandidate(typeName, descriptions) && nameToTypeSpec(typeName) != 0)) {
      traceAt(ctx, TRACE_NOTE, __LINE__, "nothing to complete");
      return S_OK;
    }
    if (!descriptions.empty()) return descriptionsToElements(descriptions, pCount, ppElements);
    // A type the rules above do not know (an enumeration, say): its values come from the parser.
  } else if (fragment.chars()[0] == '%') {
    fragment.upcase();
    // An address being typed: the pattern holds for its beginning.
    if (!boost::regex_search(fragment.chars(), g_directAddress)) {
      *pdwRet = kScRetSyntax;
      return S_OK;
    }
    return descriptionsToElements({namedDescription(fragment)}, pCount, ppElements);
  } else if (!fragment.empty()) {
    fragment = normaliseSubscripts(fragment);
  }
  ScOperandList candidates;
  parser->findScopedSymbol(fragment, scopeEntry, filter, &candidates);
  if ((filter & kFilterBuiltins) != 0 && getCompilerIf()) isBuildInPoeFragment(fragment, candidates);
  return operandsToDescriptions(candidates, pCount, ppElements);
}

bool CSymbolChecker::isBuildInPoeFragment(const String& fragment, ScOperandList& candidates) {
  TraceCtx ctx(kCompletionSource, "CSymbolChecker::isBuildInPoeFragment");
  CComQIPtr<IMC_POEInterface> poes(getCompilerIf().p);
  if (!poes) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error QI for IMC_POEInterface");
    return false;
  }
  std::vector<ScPOEName> names;
  if (!scGetPOENames(ctx, poes, names)) return false;
  SyStSymbTable* standard = getLoadedStab(SyStSymbTable::kStabStandard);
  if (standard == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "No std stab loaded");
    return false;
  }
  auto add = [&](const String& name) {
    OperandEntryAuto entry(std::make_unique<StASMVirtualOperand>(name), SyStSymbTable::kStabStandard);
    standard->resolveOperandEntry(entry);
    candidates.push_back(entry);
  };
  const std::size_t length = static_cast<std::size_t>(fragment.length());
  for (const ScPOEName& poe : names) {
    if ((poe.kind & kPOEKindFunctionBlock) != 0) continue;
    if (_stricmp(poe.name.chars(), fragment.chars()) == 0) {
      candidates.clear();
      add(poe.name);
      return true;
    }
    String lower = poe.name;
    lower.downcase();
    if (std::strncmp(lower.chars(), fragment.chars(), length) == 0) add(poe.name);
  }
  return false;
}

HRESULT CSymbolChecker::operandsToDescriptions(ScOperandList& candidates, DWORD* pCount,
                                               ESCompletionElement** ppElements) {
  std::vector<CSySymbolDescr> descriptions;
  for (OperandEntryAuto& candidate : candidates) {
    const StASMOperand* operand = candidate.getOperand();
    if (operand == nullptr) continue;
    SyStSymbTable* table = getStab(candidate.getStabNo());
    if (table != nullptr && !candidate.isResolved()) table->resolveOperandEntry(candidate);
    const StSyBaseSymbEntry* symbol = candidate.getSymEntry() != nullptr ? candidate.getSymEntry()
                                                                         : candidate.getVarEntry();
    if (symbol != nullptr && table != nullptr && engine() != nullptr) {
      CSySymbolDescr& dsc = descriptions.emplace_back();
      engine()->getEntryDescription(kCandidateDscMask, candidate, dsc);
      if (const String* name = symbol->getName(); name != nullptr) dsc.m_name = *name;
    } else if (symbol != nullptr && symbol->getName() != nullptr) {
      // A variable of a type's description, which the parser has already closed again.
      CSySymbolDescr& dsc = descriptions.emplace_back(namedDescription(*symbol->getName()));
      const StSyBaseTypeNode* type = candidate.getTypeNode();
      dsc.m_dscClass = type != nullptr && type->getKind() == ST_TYPE_ARRAY ? CSySymbolDescr::kClassArray
                                                                         : CSySymbolDescr::kClassValue;
    } else if (operand->getOperandKind() == ST_OPK_VIRTUAL) {
      descriptions.push_back(namedDescription(static_cast<const StASMVirtualOperand*>(operand)->getName()));
    }
  }
  return descriptionsToElements(descriptions, pCount, ppElements);
}

HRESULT CSymbolChecker::descriptionsToElements(const std::vector<CSySymbolDescr>& descriptions, DWORD* pCount,
                                               ESCompletionElement** ppElements) {
  *pCount = 0;
  *ppElements = nullptr;
  if (descriptions.empty()) return S_OK;
  const std::size_t bytes = descriptions.size() * sizeof(ESCompletionElement);
  auto* elements = static_cast<ESCompletionElement*>(CoTaskMemAlloc(bytes));
  if (elements == nullptr) return E_OUTOFMEMORY;
  std::memset(elements, 0, bytes);
  HRESULT hr = S_OK;
  for (std::size_t i = 0; i < descriptions.size(); ++i) {
    const CSySymbolDescr& dsc = descriptions[i];
    ESCompletionElement& element = elements[i];
    // A text that cannot be copied ends this element; the others are still filled.
    if (!copyText(dsc.m_name, element.name) || !copyText(dsc.m_typeName, element.text2) ||
        !copyText(dsc.m_comment, element.text3)) {
      if (hr == S_OK) hr = E_OUTOFMEMORY;
      continue;
    }
    element.descClass = static_cast<DWORD>(dsc.m_dscClass);
    element.typeCode = static_cast<DWORD>(dsc.m_typeCode);
    element.word = dsc.m_attributes;
  }
  *pCount = static_cast<DWORD>(descriptions.size());
  *ppElements = elements;
  return hr;
}
