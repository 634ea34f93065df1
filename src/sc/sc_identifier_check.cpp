// The checker's identifier check in scope: an identifier typed by a user is normalised,
// resolved through the scoped-name parser and described by its class, its flags, its object,
// its full scoped name and, when asked, the host's descriptions of the symbol.
#include <algorithm>
#include <boost/regex.hpp>
#include <string>

#include "base/st/stsymtab/st_operand_user.h"
#include "base/st/symacc/engine/sy_access_impl.h"
#include "base/st/symacc/table/sy_st_symbtable.h"
#include "co/tools/co_globtools.h"
#include "co/trace/host_call.h"
#include "co/trace/trace.h"
#include "hostif/compiler.h"
#include "hostif/device_io.h"
#include "hostif/packages.h"
#include "hostif/project_services.h"
#include "hostif/symbol_access.h"
#include "platform/taskmem.h"
#include "platform/variant.h"
#include "sc/sc_codes.h"
#include "sc/symbol_checker.h"

namespace {

constexpr char kIdSource[] = "sc/scsymchk";
// Longest name that idCut lets through; whatever follows is dropped without an error.
constexpr std::size_t kIdMaxNameLength = 253;
constexpr LONG kIdObjClassSubObject = 6;
constexpr LONG kIdObjClassLibrary = 8;
// The mask of the description that classifies another object's symbol.
constexpr DWORD kRemoteDscMask = 0x38;
constexpr char kStdFunctionPackage[] = "std_fct.pck";
constexpr char kDevicePackage[] = "device.pck";
constexpr char kLibraryExtension[] = "lib";

// Descriptor classes the host expects.
enum ScDescClass : DWORD {
  kDscVariable = 1,
  kDscConstant = 2,
  kDscUserType = 3,
  kDscExpandable = 4,
  kDscObject = 5,
  kDscItself = 6,
  kDscTask = 7,
  kDscProgram = 8,
  kDscToType = 10,
  kDscAlarm = 11,
};
// The two flags are separate bits and can be set together: a function block named by itself gets 1
// | 2 = 3 in getStabDsc.
constexpr DWORD kFlagExpandable = 1;
constexpr DWORD kFlagPoeItself = 2;

// How a row's class is refined by the operand's type.
enum class DscRule { plain, expandableItself, userType, functionBlock };

struct DscRow {
  LONG kind;
  DWORD descClass;
  DscRule rule;
};

// The class of a symbol of the own tables, by the kind of its entry.
constexpr DscRow kDscRows[] = {
    {ST_KIND_CONST, kDscConstant, DscRule::plain},
    {ST_KIND_USERTYPE, kDscUserType, DscRule::userType},
    {ST_KIND_TASKVAR, kDscVariable, DscRule::plain},
    {ST_KIND_GLOBVAR, kDscVariable, DscRule::plain},
    {ST_KIND_SYSVAR, kDscVariable, DscRule::plain},
    {ST_KIND_TEMPVAR, kDscVariable, DscRule::plain},
    {ST_KIND_MAPPEDVAR, kDscVariable, DscRule::plain},
    {ST_KIND_INTFVAR, kDscVariable, DscRule::plain},
    {ST_KIND_DIRECTVAR, kDscVariable, DscRule::plain},
    {ST_KIND_FUNCTION, kDscExpandable, DscRule::plain},
    {ST_KIND_FUNCBLOCK, kDscExpandable, DscRule::functionBlock},
    {ST_KIND_PROGRAM, kDscProgram, DscRule::plain},
    {ST_KIND_TASK, kDscTask, DscRule::plain},
    {ST_KIND_TOTYPE, kDscToType, DscRule::expandableItself},
    {ST_KIND_TOINST, kDscObject, DscRule::plain},
    {ST_KIND_DEVICE, kDscObject, DscRule::plain},
    {ST_KIND_PACKAGE, kDscObject, DscRule::plain},
    {ST_KIND_UNIT, kDscObject, DscRule::plain},
    {ST_KIND_DEVICETYPE, kDscExpandable, DscRule::plain},
    {ST_KIND_PACKAGETYPE, kDscExpandable, DscRule::plain},
    {ST_KIND_NAMESPACE, kDscObject, DscRule::plain},
};

// Null means that the kind has no row. getStabDsc then leaves the class as the caller set it and
// still reports success.
const DscRow* idDscRowOf(LONG kind) {
  const auto* row = std::find_if(std::begin(kDscRows), std::end(kDscRows), [&](const DscRow& r) { return r.kind == kind; });
  return row != std::end(kDscRows) ? row : nullptr;
}

// Matches runs of blanks anywhere in the text, not just at its ends.
const boost::regex g_idWhitespace("[ \\n\\t\\r\\v\\f]+");

// Null counts as an empty text. Blanks inside the name go too, so " Fb1 . Out " becomes "fb1.out",
// and the lower case makes it comparable with the own object name, which setObjName stores in
// lower case.
String idNormalised(const char* text) {
  String out(boost::regex_replace(std::string(text != nullptr ? text : ""), g_idWhitespace, "").c_str());
  out.downcase();
  return out;
}

String idCut(const std::string& text) { return String(text.substr(0, kIdMaxNameLength).c_str()); }

// Releases the texts and variants of every element before the array that holds them. A null array
// is accepted whatever the count says, so failed host calls can be cleaned up through here as
// well.
void idFreeDscs(DWORD count, ESSymDsc* dsc) {
  for (DWORD i = 0; dsc != nullptr && i < count; ++i) {
    CoTaskMemFree(dsc[i].name);
    CoTaskMemFree(dsc[i].typeName);
    CoTaskMemFree(dsc[i].comment);
    VariantClear(&dsc[i].value1);
    VariantClear(&dsc[i].value2);
    VariantClear(&dsc[i].value3);
  }
  CoTaskMemFree(dsc);
}

// A text of the host in task memory, freed at scope exit.
struct IdHostText {
  LPSTR p = nullptr;
  IdHostText() = default;
  // Copying is ruled out because two owners of the same pointer would free it twice.
  IdHostText(const IdHostText&) = delete;
  IdHostText& operator=(const IdHostText&) = delete;
  ~IdHostText() { CoTaskMemFree(p); }
  // A name the host did not deliver reads as an empty text.
  String value() const { return String(p != nullptr ? p : ""); }
};

std::string idLowerCase(const char* text) {
  std::string lower = text != nullptr ? text : "";
  // Changes the letters A to Z alone and leaves other bytes as they are, independent of the
  // locale.
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

// A package name holds the head behind its first two characters ("TOTempCtrl" and the like).
bool idHoldsHead(const char* name, const std::string& head) {
  const std::string lower = idLowerCase(name);
  // The length is tested first because compare throws when its start lies behind the end of the
  // text. "TOTempCtrl" becomes "totempctrl", which holds the head "tempctrl" and also the shorter
  // "temp". The head must already be in lower case.
  return lower.size() >= 2 + head.size() && lower.compare(2, head.size(), head) == 0;
}

// The installed packages of a device, freed with their names.
struct IdDevPackages {
  DWORD count = 0;
  QVX_DevPackage* items = nullptr;
  IdDevPackages() = default;
  IdDevPackages(const IdDevPackages&) = delete;
  IdDevPackages& operator=(const IdDevPackages&) = delete;
  ~IdDevPackages() {
    // The names are released first, since they can be reached only through the array.
    for (DWORD i = 0; items != nullptr && i < count; ++i) CoTaskMemFree(items[i].name);
    CoTaskMemFree(items);
  }
};

// Whether one of the installed types the package holds has a name that holds the head.
bool idPackageHoldsType(IMC_InstallNavigate* install, const GUID& package, const std::string& head) {
  // Goes from the package's type ID to its type object, from there to the IDs of the types it
  // holds, and asks the name of each. A failure on the way counts as "does not hold", so the
  // caller goes on with the next package.
  CComPtr<IUnknown> packageIdent;
  DWORD ret = 0;
  if (FAILED(install->getTypeByID(package, &packageIdent, &ret)) || ret != 0) return false;
  CComQIPtr<IMC_PackageTypeIDs> types(packageIdent.p);
  if (!types) return false;
  DWORD count = 0;
  GUID* ids = nullptr;
  if (FAILED(types->getTypeIDList(&count, &ids, &ret)) || ret != 0) {
    // The list is freed on failure too, in case the call had already filled it.
    CoTaskMemFree(ids);
    return false;
  }
  bool holds = false;
  // Stops at the first name that fits. The name is declared inside the loop so that its memory is
  // released on each pass.
  for (DWORD i = 0; !holds && ids != nullptr && i < count; ++i) {
    IdHostText name;
    holds = SUCCEEDED(install->getTypeNameByID(ids[i], &name.p, &ret)) && ret == 0 && idHoldsHead(name.p, head);
  }
  CoTaskMemFree(ids);
  return holds;
}

// The installed package of the device that the package symbol came from: by its own name, else
// by the names of the types it holds. Packages that cannot be asked are passed over.
void idPackageOwner(IMC_Ident* device, IUnknown* context, const std::string& head, GUID& objectID, DWORD& objKind) {
  CComQIPtr<IMC_DevNavigate> devNavigation(device);
  CComQIPtr<IMC_InstallNavigate> install(context);
  if (!devNavigation || !install) return;
  // Set before the list is fetched: even when the list fails or no package fits, the symbol counts
  // as foreign and internalCheckIdentifierInScope gives it an empty full name. The object ID then
  // keeps the caller's value.
  objKind = kScObjKindOther;
  IdDevPackages packages;
  DWORD ret = 0;
  if (FAILED(devNavigation->getPackageList(&packages.count, &packages.items, &ret)) || ret != 0) return;
  for (DWORD i = 0; packages.items != nullptr && i < packages.count; ++i) {
    const QVX_DevPackage& package = packages.items[i];
    // The package's own name is compared first, which spares the host calls for its types when it
    // already fits. The first package that fits wins.
    if (idHoldsHead(package.name, head) || idPackageHoldsType(install, package.typeID, head)) {
      objectID = package.typeID;
      return;
    }
  }
}

// The program of that name, found by the device's program container or by the processing
// unit's.
void idProgramOwner(TraceCtx& ctx, IMC_Ident* device, IUnknown* context, const GUID& unitID, const char* name,
                    GUID& objectID) {
  CComQIPtr<IMC_ProgContNav> programs(device);
  // A device that is no program container itself is replaced by the processing unit with the given
  // ID. If that offers no container either, objectID stays unchanged.
  if (!programs) {
    CComPtr<IMC_PmObjectAccessor> accessor;
    CComPtr<IMC_Ident> unit;
    if (CSymbolChecker::getAsyncObjectIdent(unitID, context, accessor, unit) != 0) return;
    programs = CComQIPtr<IMC_ProgContNav>(unit.p);
  }
  if (!programs) return;
  // The answer goes to a local first, so a failed search cannot overwrite the caller's objectID.
  GUID found{};
  DWORD ret = 0;
  if (hostCall(ctx, __LINE__, "spIPrgNav->findProgramByName( strName, &id, &dwRet)", ret,
               [&] { return programs->findProgramByName(name, &found, &ret); }) == 0)
    objectID = found;
}

}  // namespace

// ---- the hooks of the entry layer ----

HRESULT CSymbolChecker::checkIdentifierHook(LPCSTR pIdent, LPCSTR pScope, BOOL bOwnObjectOnly, BOOL* pbOwnObject,
                                            ESIdentResult* pResult, String& fullName, String& resolvedName,
                                            DWORD* pdwRet) {
  // Failures of the check travel in the result word, and the HRESULT stays S_OK.
  if (!checkState(pdwRet)) return S_OK;
  ScIdentAnswer answer;
  answer.ownObject = pbOwnObject;
  answer.descClass = &pResult->descClass;
  answer.fullName = &fullName;
  answer.objKind = &pResult->objKind;
  answer.objectID = &pResult->objID;
  answer.resolvedName = &resolvedName;
  answer.flags = &pResult->flags;
  // The mask has no effect here: it selects fields of the host's descriptions, and this answer
  // names no array for them, so the check returns before it would be used.
  return internalCheckIdentifierInScope({pIdent, pScope, bOwnObjectOnly != FALSE, 0xFFFFFFFF}, answer, pdwRet);
}

HRESULT CSymbolChecker::scopedDscHook(LPCSTR pName, DWORD dwMask, DWORD* pCount, ESSymDsc** ppDsc, DWORD* pdwRet) {
  // Nothing found leaves no count and no array behind, whatever the caller passed in.
  *pCount = 0;
  *ppDsc = nullptr;
  if (!checkState(pdwRet)) return S_OK;
  BOOL own = FALSE;
  DWORD kind = 0;
  GUID object{};
  ScIdentAnswer answer;
  answer.ownObject = &own;
  answer.objKind = &kind;
  answer.objectID = &object;
  answer.dscCount = pCount;
  answer.dsc = ppDsc;
  // With an empty scope and own objects only, a name that belongs to another object ends as
  // kScRetNotFound before a description is fetched. No flags are requested, so the classification
  // step is skipped.
  return internalCheckIdentifierInScope({pName, "", true, dwMask}, answer, pdwRet);
}

// ---- the check ----

CScScopeAcc* CSymbolChecker::ensureScopeAcc() {
  // The parser is made on first use and then kept, together with the object, class and parent it
  // was given at that time. Without an engine nothing is made and the answer is null, so a later
  // call tries again.
  if (!m_pScopeAcc) {
    CComQIPtr<IMC_ProjectNavigate> navigation(getContext());
    if (engine() == nullptr) return nullptr;
    m_pScopeAcc = std::make_unique<CScScopeAcc>(navigation.p, engine(), this, getObjectID(), m_ObjCl, m_parentID,
                                                m_parentClass);
    m_pScopeAcc->setOwnName(m_objName);
  }
  return m_pScopeAcc.get();
}

bool CSymbolChecker::isPoeScopeEntry(const OperandEntry& entry, bool userTypes) {
  const StSyBaseSymbEntry* symbol = entry.getSymEntry();
  // An entry that carries a unit index is refused whatever its kind.
  if (symbol == nullptr || symbol->hasUnitIndex()) return false;
  const LONG kind = symbol->getKind();
  // User types count as a scope only on request: the identifier check accepts them through
  // resolvedPoeScope, while findSymbolsHook asks again with false to keep them out of completion.
  return kind == ST_KIND_FUNCTION || kind == ST_KIND_FUNCBLOCK || kind == ST_KIND_PROGRAM ||
         (userTypes && kind == ST_KIND_USERTYPE);
}

bool CSymbolChecker::resolvedPoeScope(OperandEntry& entry) {
  // Resolving has to come first, because isPoeScopeEntry reads the symbol entry. The entry of the
  // caller is changed by this.
  if (SyStSymbTable* table = getStab(entry.getStabNo()); table != nullptr && !entry.isResolved())
    table->resolveOperandEntry(entry);
  return isPoeScopeEntry(entry, true);
}

// Normalises both texts, finds the scope, and looks the identifier up first among the built-in
// POEs and then through the parser. A hit is assigned to its real owner, given its full name,
// classified, and at last described by the engine or the host. Each later step relies on the
// object ID and ownership settled before it.
HRESULT CSymbolChecker::internalCheckIdentifierInScope(const ScIdentQuery& query, ScIdentAnswer& answer,
                                                       DWORD* pdwRet) {
  TraceCtx ctx(kIdSource, "CSymbolChecker::internalCheckIdentifierInScope");
  *pdwRet = 0;
  // Cleared ahead of the first early return, so no failure leaves an old count or pointer with the
  // caller.
  if (answer.dscCount != nullptr) *answer.dscCount = 0;
  if (answer.dsc != nullptr) *answer.dsc = nullptr;
  String localResolved;
  // Outputs the caller left out are replaced by locals, so the code below can write the resolved
  // name, object ID and object kind without testing them. The other outputs are tested where they
  // are written.
  String& resolved = answer.resolvedName != nullptr ? *answer.resolvedName : localResolved;
  GUID localObject{};
  GUID& objectID = answer.objectID != nullptr ? *answer.objectID : localObject;
  DWORD localKind = 0;
  DWORD& objKind = answer.objKind != nullptr ? *answer.objKind : localKind;
  CScScopeAcc* parser = ensureScopeAcc();
  if (parser == nullptr) {
    *pdwRet = kScRetInternal;
    return S_OK;
  }
  CComQIPtr<IMC_ProjectNavigate> navigation(getContext());
  if (!navigation) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error QI on IMC_ProjectNavigate");
    *pdwRet = kScRetInternal;
    return S_OK;
  }
  const String ident = idNormalised(query.ident);
  const String scope = idNormalised(query.scope);
  if (ident.empty()) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "wrong identifier");
    *pdwRet = kScRetSyntax;
    return S_OK;
  }
  if (!isBracketBalanced(ident)) {
    traceAt(ctx, TRACE_NOTE, __LINE__, "parentheses does not match");
    *pdwRet = kScRetBrackets;
    return S_OK;
  }
  objectID = GUID{};
  OperandEntryAuto scopeEntry;
  if (!scope.empty()) {
    bool enumValue = false;
    // The order of the tests matters: the operand must exist before the entry is resolved. A scope
    // that is found but is no function, function block, program or user type is reported like one
    // that is missing.
    if (engine()->findSymbolByAbsoluteName(scope.chars(), enumValue, scopeEntry, 1, SymbolAccessImpl::kAllStabs) != 0 ||
        scopeEntry.getOperand() == nullptr || !resolvedPoeScope(scopeEntry)) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "scope not found");
      *pdwRet = kScRetScope;
      return S_OK;
    }
  }
  // Built-in POEs are tried before the parser, so one of them wins over a project symbol of the
  // same name. This needs a program and a compiler; otherwise the parser decides alone.
  if (m_bIsProgram && getCompilerIf() &&
      isBuiltInPOE(ident, answer.flags, answer.descClass)) {
    resolved = ident;
    objectID = TTID_MC_CompilerComObject;
    objKind = kScObjKindCompiler;
  } else {
    CScScopeAcc::CheckResult found;
    *pdwRet = parser->findScopedSymbol(ident, scopeEntry, query.ownObjectOnly, found);
    resolved = found.remainder;
    objectID = found.objectID;
    bool own = found.ownObject;
    const bool operand = found.operand.getOperand() != nullptr;
    // These two kinds are valid without an object ID, so the test below must not demand one.
    const bool namespaceLike = found.scopeKind == SC_SCOPE_NAMESPACE || found.scopeKind == SC_SCOPE_CONFIG;
    // Other kinds need an object ID, and a symbol of the own object needs an operand as well. The
    // parser's own code is replaced by kScRetNotFound, so callers see one result for all these
    // cases.
    if (*pdwRet != 0 || resolved.empty() || (!namespaceLike && (objectID == GUID{} || (own && !operand)))) {
      traceAt(ctx, TRACE_NOTE, __LINE__, "symbol not found: %s", ident.chars());
      objectID = GUID{};
      if (answer.ownObject != nullptr) *answer.ownObject = FALSE;
      *pdwRet = kScRetNotFound;
      return S_OK;
    }
    // A symbol in the own tables may have been imported. adjustObjectID then puts the ID of its
    // source in place of the own one, and the comparison afterwards turns own to false.
    if (found.scopeKind == SC_SCOPE_OWN && operand) {
      adjustObjectID(found.operand, objectID, objKind);
      own = own && objectID == getObjectID();
    }
    if (answer.fullName != nullptr) {
      // Symbols of the compiler or of a package have no path in the project, so their full name is
      // empty.
      if (objKind == kScObjKindCompiler || objKind == kScObjKindOther) {
        *answer.fullName = String();
      } else if (found.scopeKind == SC_SCOPE_NAMESPACE || found.scopeKind == SC_SCOPE_ALARM) {
        *answer.fullName = ident;
      } else {
        String prefix;
        if (getObjectPrefix(objectID, String(), prefix) != 0) {
          traceAt(ctx, TRACE_ERROR, __LINE__, "error getting scope for object");
          *pdwRet = kScRetInternal;
          return S_OK;
        }
        // formatSymbolName rewrites resolved in place, so the steps below see the formatted name,
        // but just when a full name was requested. With parent "Dev1", program "Main" and resolved
        // name "fb1.out" the full name is "_project.Dev1\Main.fb1.out", cut to the maximum length.
        if (found.scopeKind != SC_SCOPE_OTHER_TO) formatSymbolName(own, scopeEntry, found.operand, scope, resolved);
        *answer.fullName = idCut(std::string(prefix.chars()) + "." + resolved.chars());
      }
    }
    // The parser was given the same restriction, but adjustObjectID may have moved the symbol to
    // another object since, so it is tested again.
    if (query.ownObjectOnly && !own) {
      objectID = GUID{};
      *pdwRet = kScRetNotFound;
      return S_OK;
    }
    // On this path the class and the ownership are answered only together with the flags; a caller
    // that passes no flags gets neither.
    if (answer.flags != nullptr) {
      DWORD flags = 0;
      // The codes of the two classifying calls are not looked at: a symbol that was found but
      // cannot be classified stays a success with class 0.
      DWORD descClass = 0;
      // An operand is classified from the own tables. Without one, the scope kind decides, and
      // what remains is asked of the object that owns the symbol.
      if (operand) {
        getStabDsc(flags, descClass, found.operand);
      } else if (found.scopeKind == SC_SCOPE_ALARM) {
        descClass = kDscAlarm;
      } else if (found.scopeKind == SC_SCOPE_NAMESPACE) {
        descClass = kDscObject;
      } else if (found.scopeKind == SC_SCOPE_CONFIG || found.scopeKind == SC_SCOPE_SYSVAR) {
        descClass = kDscVariable;
      } else {
        getRemoteStabDsc(flags, descClass, objectID, resolved);
      }
      *answer.flags = flags;
      if (answer.descClass != nullptr) *answer.descClass = descClass;
      if (answer.ownObject != nullptr) *answer.ownObject = own ? TRUE : FALSE;
    }
    if (answer.dsc == nullptr || answer.dscCount == nullptr) return S_OK;
    const char* names[] = {resolved.chars()};
    // The engine describes just the own symbols of a program. For other objects, and for own
    // symbols when this is no program, the object is fetched by its ID and asked.
    if (m_bIsProgram && own) {
      const HRESULT hr = engine()->getDscByName(query.mask, 1, names, answer.dscCount, answer.dsc, pdwRet);
      if (FAILED(hr) || *pdwRet != 0) traceAt(ctx, TRACE_ERROR, __LINE__, "getDscByName failed");
      return hr;
    }
    CComPtr<IUnknown> object;
    if (const DWORD code = hostCall(ctx, __LINE__, "spIProjectNavigate->getObjectByID(*pObjectID, &spIIdent, pRet)",
                                    *pdwRet, [&] { return navigation->getObjectByID(objectID, &object, pdwRet); })) {
      *pdwRet = code;
      return S_OK;
    }
    CComQIPtr<IMC_Symbol> symbols(object.p);
    if (!symbols) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error QI for IMC_Symbol");
      *pdwRet = kScRetInternal;
      return S_OK;
    }
    // hostCall gives back a code, so the lambda keeps the HRESULT in hr for the return below. The
    // result word stays as the host call wrote it.
    HRESULT hr = S_OK;
    hostCall(ctx, __LINE__, "spISymbol->getDscByName(dwMask, 1, szSyms, pSize, pDsc, pRet)", *pdwRet, [&] {
      hr = symbols->getDscByName(query.mask, 1, names, answer.dscCount, answer.dsc, pdwRet);
      return hr;
    });
    return hr;
  }
  // Reached just for built-in POEs, which have no path in the project.
  if (answer.fullName != nullptr) *answer.fullName = String();
  return S_OK;
}

// ---- classes of symbols ----

DWORD CSymbolChecker::getStabDsc(DWORD& flags, DWORD& descClass, const OperandEntry& entry) {
  TraceCtx ctx(kIdSource, "CSymbolChecker::getStabDsc");
  const StASMOperand* operand = entry.getOperand();
  if (operand == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error no valid operand");
    return kScRetInternal;
  }
  SyStSymbTable* table = getStab(entry.getStabNo());
  // Falls back to the variable entry when the operand has no symbol entry.
  const StSyBaseSymbEntry* symbol = entry.getSymEntry() != nullptr ? entry.getSymEntry() : entry.getVarEntry();
  if (symbol == nullptr) {
    // A virtual operand has no entry, yet its type can still mark it as a task. Other operands
    // without an entry are an error.
    if (operand->getOperandKind() == ST_OPK_VIRTUAL && table != nullptr &&
        operand->getOperandType() == StTypeID{static_cast<DWORD>(table->getTypeCode(0x1017))}) {
      descClass = kDscTask;
      return 0;
    }
    traceAt(ctx, TRACE_ERROR, __LINE__, "error: getEntry");
    return kScRetInternal;
  }
  const LONG kind = symbol->getKind();
  // True when the operand names the symbol itself, not something reached through it. The rules
  // below use this to tell a type or block from its use.
  const bool itself = operand->getID() == operand->getSymID();
  if (itself && (kind == ST_KIND_FUNCTION || kind == ST_KIND_FUNCBLOCK || kind == ST_KIND_PROGRAM))
    flags |= kFlagPoeItself;
  const DscRow* row = idDscRowOf(kind);
  if (row == nullptr) return 0;
  descClass = row->descClass;
  const StTypeID type = operand->getOperandType();
  // Enumerations and structures count as expandable, arrays only when requested. For the rest the
  // table must both know the answer and say yes. Without a table nothing is expandable.
  auto expandableType = [&](bool arrays) {
    bool expandable = false;
    LONG code = 0;
    return table != nullptr && (table->isEnumType(type, code) || table->isStructType(type) ||
                                (arrays && table->isArrayType(type)) ||
                                (table->isExpandableType(type, expandable) && expandable));
  };
  const bool toType = table != nullptr && table->isTOTypeEntry(operand->getID());
  switch (row->rule) {
    case DscRule::plain:
      break;
    case DscRule::expandableItself:
      flags |= kFlagExpandable;
      break;
    case DscRule::userType:
      // Expandable types are tested before TO types, so a type that is both gets the expandable
      // class. An enumeration type named by itself ends with class 4 and flag 1; a user type that
      // is neither keeps class 3.
      if (expandableType(true)) {
        descClass = kDscExpandable;
        if (itself) flags |= kFlagExpandable;
      } else if (toType) {
        descClass = kDscToType;
      }
      break;
    case DscRule::functionBlock:
      // The block itself keeps the row's class 4. Anything else of this kind is classed by its
      // type: 4 for a structure, 10 for a TO type, 1 for the rest. Being an array is no reason to
      // call it expandable here.
      if (itself) {
        flags |= kFlagExpandable;
      } else {
        descClass = expandableType(false) ? kDscExpandable : toType ? kDscToType : kDscVariable;
      }
      break;
  }
  return 0;
}

// Classifies a symbol the own tables do not hold by asking its object. Flags and class must be
// preset by the caller, since some paths leave them unchanged.
DWORD CSymbolChecker::getRemoteStabDsc(DWORD& flags, DWORD& descClass, const GUID& objectID,
                                       const String& resolvedName) {
  TraceCtx ctx(kIdSource, "CSymbolChecker::getRemoteStabDsc");
  CComPtr<IMC_PmObjectAccessor> accessor;
  CComPtr<IMC_Ident> ident;
  if (const DWORD code = getAsyncObjectIdent(objectID, getContext(), accessor, ident)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error getObjectIdent: 0x%08X", code);
    return code;
  }
  IdHostText name;
  const HRESULT named = ident->getName(&name.p);
  if (FAILED(named))
    traceAt(ctx, TRACE_ERROR, __LINE__, "error calling spIIdent->getName(&spName) hr = 0x%X (%s)",
            static_cast<unsigned>(named), HResultText(named).c_str());
  // A name equal to the object's own, ignoring case, means the object itself and needs no lookup.
  // If getName failed, the empty text does not equal the resolved name, which the caller has
  // checked to be non-empty, and the lookup goes on.
  if (compareNoCase(name.value(), resolvedName) == 0) {
    flags = 0;
    descClass = kDscItself;
    return 0;
  }
  CComQIPtr<IMC_Symbol> symbols(ident.p);
  if (!symbols) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error QI for IMC_Symbol");
    return kScRetInternal;
  }
  const char* names[] = {resolvedName.chars()};
  DWORD count = 0;
  ESSymDsc* dsc = nullptr;
  DWORD ret = 0;
  const HRESULT hr = symbols->getDscByName(kRemoteDscMask, 1, names, &count, &dsc, &ret);
  if (FAILED(hr) || ret != 0 || count == 0 || dsc == nullptr) {
    idFreeDscs(count, dsc);
    // The host's code is passed on when there is one. A failed call or an empty answer with code 0
    // becomes an internal error, so the caller does not take it for success.
    return ret != 0 ? ret : kScRetInternal;
  }
  // Both values are read out before the array is freed.
  const DWORD attributes = dsc[0].attributes;
  const LONG hostClass = dsc[0].dscClass;
  idFreeDscs(count, dsc);
  // The first bit that fits decides, so the order is a ranking: attributes 0x220000 give a
  // constant although the 0x20000 bit is set too. The mask 0x9 accepts either of its two bits.
  if ((attributes & 0x200000) != 0) {
    descClass = kDscConstant;
  } else if ((attributes & 0x20000) != 0) {
    descClass = kDscExpandable;
    flags |= kFlagExpandable;
  } else if ((attributes & 0x9) != 0) {
    descClass = kDscExpandable;
  } else if ((attributes & 0x100000) != 0) {
    // Class 7 is caught here, so the range 2 to 8 below means 2 to 6 and 8. A class outside 0 to 8
    // leaves descClass unchanged.
    if (hostClass == 0 || hostClass == 1 || hostClass == 7) descClass = kDscUserType;
    else if (hostClass >= 2 && hostClass <= 8) descClass = kDscExpandable;
  }
  return 0;
}

// ---- objects and names ----

void CSymbolChecker::setObjName(const String& name) {
  m_objName = name;
  m_objName.downcase();
  // An existing parser must learn the new name; one made later receives it in ensureScopeAcc.
  if (m_pScopeAcc) m_pScopeAcc->setOwnName(m_objName);
}

// Follows an imported symbol or a constant back to the unit or package it came from and sets that
// object's ID and kind. When the source is unknown or is the own object, both outputs keep the
// caller's values.
void CSymbolChecker::adjustObjectID(const OperandEntry& entry, GUID& objectID, DWORD& objKind) {
  TraceCtx ctx(kIdSource, "CSymbolChecker::adjustObjectID");
  SyStSymbTable* table = getStab(entry.getStabNo());
  if (table == nullptr) return;
  // A copy is resolved because the caller's entry is const.
  OperandEntry resolved(entry.getOperand(), entry.getStabNo());
  table->resolveOperandEntry(resolved);
  const StSyBaseSymbEntry* symbol = resolved.getSymEntry() != nullptr ? resolved.getSymEntry() : resolved.getVarEntry();
  if (symbol == nullptr) return;
  // A TO type is marked as foreign while its object ID stays unchanged.
  if (symbol->getKind() == ST_KIND_TOTYPE) {
    objKind = kScObjKindOther;
    return;
  }
  // Constants are followed even when they do not stand in the import scope; other symbols must be
  // imported.
  if (symbol->getScope() != ST_SCOPE_IMPORT && symbol->getKind() != ST_KIND_CONST) return;
  const StSymbEntryID source = symbol->getUnitRef();
  const LONG sourceKind = table->getEntryKind(source);
  const String* sourceName = table->getEntryName(source);
  if ((sourceKind != ST_KIND_PACKAGETYPE && sourceKind != ST_KIND_UNIT) || sourceName == nullptr) return;
  // Names from the host keep their case; the own name is kept in lower case.
  const std::string package = idLowerCase(sourceName->chars());
  // The standard functions belong to the compiler, so its fixed ID is used and no project object
  // is searched.
  if (package == kStdFunctionPackage) {
    objectID = TTID_MC_CompilerComObject;
    objKind = kScObjKindCompiler;
    return;
  }
  // The source is the own object, so the ID the parser found is already right.
  if (package == idLowerCase(m_objName.chars())) return;
  CComPtr<IMC_PmObjectAccessor> accessor;
  CComPtr<IMC_Ident> device;
  if (getAsyncObjectIdent(m_parentID, getContext(), accessor, device) != 0) return;
  if (package == kDevicePackage) {
    objKind = kScObjKindOther;
    // Symbols of the device package are owned by the device's type, not by the device object, so
    // the type ID is handed out.
    device->getTypeId(&objectID);
    return;
  }
  const std::size_t dot = package.find('.');
  // "motion.lib" gives the head "motion" and the extension "lib". Without a dot, find returns npos
  // and substr takes the whole name as head, with an empty extension.
  const std::string head = package.substr(0, dot);
  const std::string extension = dot == std::string::npos ? std::string() : package.substr(dot + 1);
  if (sourceKind == ST_KIND_PACKAGETYPE) {
    idPackageOwner(device, getContext(), head, objectID, objKind);
  } else if (extension == kLibraryExtension) {
    libraryOwner(ctx, head, objectID);
  } else {
    // The search gets the name as the table holds it, with its case and extension, while the two
    // branches above use the lower-case head.
    idProgramOwner(ctx, device, getContext(), m_puId, sourceName->chars(), objectID);
  }
}

// The library of that name (ignoring case; the last one wins).
void CSymbolChecker::libraryOwner(TraceCtx& ctx, const std::string& head, GUID& objectID) {
  CComQIPtr<IMC_ProjectNavigate> navigation(getContext());
  if (!navigation) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error QI on IMC_ProjectNavigate");
    return;
  }
  DWORD count = 0;
  QVX_ObjectName* map = nullptr;
  if (FAILED(navigation->getObjectNameMapByClass(kIdObjClassLibrary, &count, &map))) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error getObjectNameMapByClass");
    return;
  }
  for (DWORD i = 0; map != nullptr && i < count; ++i) {
    // The loop runs to the end even after a match, because every name still has to be freed.
    // Without a match objectID keeps its value.
    if (map[i].name != nullptr && compareNoCase(String(map[i].name), String(head.c_str())) == 0) objectID = map[i].id;
    CoTaskMemFree(map[i].name);
  }
  CoTaskMemFree(map);
}

// Builds the path that stands before a symbol's name, from the object's class, its name and the
// project part. Any non-zero return means that prefix was not set.
DWORD CSymbolChecker::getObjectPrefix(const GUID& objectID, const String& projectName, String& prefix) {
  TraceCtx ctx(kIdSource, "CSymbolChecker::getObjectPrefix");
  CComQIPtr<IMC_ProjectNavigate> navigation(getContext());
  if (!navigation) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error QI on IMC_ProjectNavigate");
    return kScRetInternal;
  }
  LONG objClass = 0;
  DWORD ret = 0;
  if (const DWORD code =
          hostCall(ctx, __LINE__, "spIProjectNavigate->getObjClass(ObjID(), &ObjCl, &dwRet)", ret,
                   [&] { return navigation->getObjClass(objectID, &objClass, &ret); }))
    return code;
  IdHostText name;
  if (const DWORD code =
          hostCall(ctx, __LINE__, "spIProjectNavigate->getObjectNameByID(ObjID(), &ObjName, &dwRet)", ret,
                   [&] { return navigation->getObjectNameByID(objectID, &name.p, &ret); }))
    return code;
  String project = projectName;
  // An empty project name is replaced by the parent's name. Without a parent it stays empty, and
  // the head is then just "_project.".
  if (project.empty() && m_parentID != GUID{}) {
    IdHostText parent;
    if (const DWORD code =
            hostCall(ctx, __LINE__, "spIProjectNavigate->getObjectNameByID(m_parentID(), &spParentName, &dwRet)",
                     ret, [&] { return navigation->getObjectNameByID(m_parentID, &parent.p, &ret); }))
      return code;
    project = parent.value();
  }
  const std::string head = std::string("_project.") + project.chars();
  switch (objClass) {
    case kPmObjClTObject:
      // Parent "D1" and object "Ax1" give "_project.d1._to.ax1". This is the one form put into
      // lower case as a whole.
      prefix = String((head + "._to." + name.value().chars()).c_str());
      prefix.downcase();
      return 0;
    case kPmObjClDevice:
      // The head already ends in the parent's name, so the device's own name is not added.
      prefix = String(head.c_str());
      return 0;
    case kPmObjClProgram:
      prefix = String((head + "\\" + name.value().chars()).c_str());
      return 0;
    case kIdObjClassSubObject:
      prefix = String((head + "#" + name.value().chars()).c_str());
      return 0;
    case kIdObjClassLibrary:
      // A library hangs directly below the project, so the parent's name is left out:
      // "_project.Motion".
      prefix = String((std::string("_project.") + name.value().chars()).c_str());
      return 0;
    default:
      // A bare code, not a full result word. internalCheckIdentifierInScope tests it for non-zero
      // and reports kScRetInternal.
      return kScInternal;
  }
}

// The enumeration type whose value the symbol is (the value's entry is one of the type's
// values), or null.
const StSyBaseSymbEntry* CSymbolChecker::enumTypeOfValue(const OperandEntry& entry) {
  const StASMOperand* operand = entry.getOperand();
  SyStSymbTable* table = getStab(entry.getStabNo());
  if (operand == nullptr || table == nullptr || !table->isEnumType(operand->getOperandType())) return nullptr;
  // Resolved on a copy, as the type node is needed and the caller's entry must not change.
  OperandEntry resolved(entry.getOperand(), entry.getStabNo());
  table->resolveOperandEntry(resolved);
  const StSyBaseSymbEntry* value = resolved.getSymEntry() != nullptr ? resolved.getSymEntry() : resolved.getVarEntry();
  const StSyBaseTypeNode* node = resolved.getTypeNode();
  if (value == nullptr || value->getKind() != ST_KIND_CONST || node == nullptr || node->getEnumValues() == nullptr)
    return nullptr;
  const StSymbEntryIDList& values = *node->getEnumValues();
  // Having the enumeration type is not enough: the constant's ID must be in the type's own list of
  // values. Another constant of that type ends here with null.
  if (std::find(values.begin(), values.end(), value->getId()) == values.end()) return nullptr;
  // The type is declared where its values are.
  StSymbEntryIDVect ids;
  table->getEntryIDsInRange(ids, value->getVR(), value->getNR(), true);
  for (StSymbEntryID id : ids) {
    // The range can hold other entries, so both the kind and the type ID must fit. No match gives
    // null, and the value is then named without its type.
    const StSyBaseSymbEntry* type = table->findEntry(id);
    if (type != nullptr && type->getKind() == ST_KIND_USERTYPE && type->getTypeID() == operand->getOperandType())
      return type;
  }
  return nullptr;
}

// The resolved name: an enumeration value behind its type ("mode_t#heat"), a symbol of the own
// scope behind the scope's name.
void CSymbolChecker::formatSymbolName(bool own, const OperandEntry& scope, const OperandEntry& entry,
                                      const String& scopeText, String& name) {
  // Without a scope text the name would start with a bare dot, so an own symbol is then treated
  // like a foreign one.
  own = own && !scopeText.empty();
  const std::string scopeName = scopeText.chars();
  const StSyBaseSymbEntry* enumType = enumTypeOfValue(entry);
  const StSyBaseSymbEntry* value = entry.getSymEntry() != nullptr ? entry.getSymEntry() : entry.getVarEntry();
  if (enumType != nullptr && enumType->getName() != nullptr && value != nullptr && value->getName() != nullptr) {
    const std::string typeName = enumType->getName()->chars();
    const std::string valueName = value->getName()->chars();
    const bool scopeIsType = scope.getSymEntry() != nullptr && scope.getSymEntry()->getId() == enumType->getId();
    // For the value "heat" of "mode_t": a foreign value becomes "mode_t#heat". With the scope
    // "fb1" it becomes "fb1.mode_t#heat", and when the scope is the type itself its text replaces
    // the type name, so "mode_t" does not appear twice.
    if (!own) name = idCut(typeName + "#" + valueName);
    else if (scopeIsType) name = idCut(scopeName + "#" + valueName);
    else name = idCut(scopeName + "." + typeName + "#" + valueName);
    return;
  }
  // For other symbols name is input as well as output: "out" in the scope "fb1" becomes "fb1.out".
  if (own) name = idCut(scopeName + "." + name.chars());
  else name = idCut(name.chars());
}
