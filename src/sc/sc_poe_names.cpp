// The checker's POEs by name: the compiler's built-in POEs (with their parameters and the
// descriptor flags of the identifier check), the POEs of the checker's program looked up below
// the program, and the program units of the project.
#include <algorithm>
#include <boost/regex.hpp>
#include <cstring>
#include <string>
#include <vector>

#include "base/st/stsymtab/st_entry.h"
#include "base/st/symacc/engine/sy_access_impl.h"
#include "co/trace/host_call.h"
#include "co/trace/trace.h"
#include "hostif/compiler.h"
#include "hostif/project_services.h"
#include "platform/crt.h"
#include "platform/taskmem.h"
#include "sc/sc_codes.h"
#include "sc/sc_poe_check.h"
#include "sc/symbol_checker.h"

namespace {

constexpr const char* kPoeNamesSource = "sc/scsymchk";

// isSystemTaskFunction compares whole names against this table without regard to case. A hit only
// adds kBuiltinFlagSystem to a POE the compiler has already reported; being listed here does not
// make a name built-in.
constexpr const char* kSystemTaskFunctions[] = {
    "_alarms",          "_alarmsc",           "_alarmsq",         "_getalarmid",
    "_resettask",       "_starttask",         "_gettaskid",       "_resumetask",
    "_suspendtask",     "_restarttask",       "_getstateoftask",  "_checkequaltask",
    "_getmaximaltaskruntime", "_getminimaltaskruntime", "_getcurrenttaskruntime", "_getaveragetaskruntime",
    "_retriggertaskcontroltime",
};

// Matches a single backslash, dot or '#'. composePOEPath splits names at it, and isBuiltInPOE
// takes a match as proof that the name has more than one part.
const boost::regex g_nameSeparator("[\\\\\\.#]");

// Parts beyond this count are dropped from the composed path without a trace.
constexpr std::size_t kMaxPathParts = 254;
// Built-in POE kinds of the compiler and the descriptor flags of a built-in POE.
constexpr DWORD kBuiltinDescClass = 4;
// The flags are single bits that isBuiltInPOE ors together: a built-in function block with an
// ANY_NUM parameter gets 2 | 4 | 1 = 7, a plain function just 2.
constexpr DWORD kBuiltinFlagExpandable = 1;
constexpr DWORD kBuiltinFlagPoe = 2;
constexpr DWORD kBuiltinFlagGeneric = 4;
constexpr DWORD kBuiltinFlagSystem = 8;

bool sameName(const String& a, const String& b) { return _stricmp(a.chars(), b.chars()) == 0; }

// A host's task-memory array of records with texts, freed with its texts at scope exit.
template <class T, class FreeTexts>
struct ScHostArray {
  // The host call fills p and count through their addresses, so the destructor must cope with a
  // call that left them untouched: null and 0.
  T* p = nullptr;
  DWORD count = 0;
  FreeTexts freeTexts;
  explicit ScHostArray(FreeTexts f) : freeTexts(f) {}
  ScHostArray(const ScHostArray&) = delete;
  ScHostArray& operator=(const ScHostArray&) = delete;
  // The texts go first because their pointers lie in the array; freeing the array before them
  // would lose them.
  ~ScHostArray() {
    for (DWORD i = 0; p != nullptr && i < count; ++i) freeTexts(p[i]);
    CoTaskMemFree(p);
  }
};

}  // namespace

// A case-sensitive substring test: "ANY" and "ANY_NUM" match, "any_num" does not. scListPOEParams
// turns a missing type text into "", so such a parameter counts as generic too.
bool scIsGenericType(const String& typeName) {
  return typeName.empty() || std::strstr(typeName.chars(), "ANY") != nullptr;
}

// Appends to `names` without clearing it, and leaves it unchanged on failure. The host's array is
// freed on both paths when `list` leaves scope.
bool scGetPOENames(TraceCtx& ctx, IMC_POEInterface* poes, std::vector<ScPOEName>& names) {
  ScHostArray<ESPOEName, void (*)(ESPOEName&)> list([](ESPOEName& n) { CoTaskMemFree(n.name); });
  DWORD ret = 0;
  if (hostCall(ctx, __LINE__, "spIPOEIf->getPOENames(-1, &count, &pNames, &dwRet)", ret,
               [&] { return poes->getPOENames(-1, &list.count, &list.p, &ret); }) != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error getPOENames");
    return false;
  }
  for (DWORD i = 0; list.p != nullptr && i < list.count; ++i)
    names.push_back({String(list.p[i].name != nullptr ? list.p[i].name : ""), list.p[i].kind});
  return true;
}

bool scListPOEParams(TraceCtx& ctx, IMC_POEInterface* poes, const String& poe, std::vector<ScPOEParam>& params) {
  // Each record owns two texts, and both must be freed before the array itself.
  ScHostArray<ESPOEParam, void (*)(ESPOEParam&)> list([](ESPOEParam& p) {
    CoTaskMemFree(p.name);
    CoTaskMemFree(p.typeName);
  });
  DWORD ret = 0;
  if (hostCall(ctx, __LINE__, "spIPOEIf->listPOEParams(strPOE, &count, &pParams, &dwRet)", ret,
               [&] { return poes->listPOEParams(poe.chars(), &list.count, &list.p, &ret); }) != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error listPOEParams");
    return false;
  }
  for (DWORD i = 0; list.p != nullptr && i < list.count; ++i)
    params.push_back({String(list.p[i].name != nullptr ? list.p[i].name : ""),
                      String(list.p[i].typeName != nullptr ? list.p[i].typeName : "")});
  return true;
}

// ---- POEs by name ----

HRESULT CSymbolChecker::isValidPOE(const String& program, const String& poe, bool& userType, bool& valid,
                                   LONG& poeKind, DWORD* pdwRet) {
  // The outputs are reset first, so every early return leaves a defined answer. S_OK alone does
  // not mean that the POE is valid: callers need `valid` and *pdwRet as well.
  TraceCtx ctx(kPoeNamesSource, "CSymbolChecker::isValidPOE");
  *pdwRet = 0;
  userType = valid = false;
  poeKind = 0;
  CComQIPtr<IMC_POEInterface> poes(getCompilerIf().p);
  if (!poes) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error QI for IMC_POEInterface");
    *pdwRet = kScRetInternal;
    return S_OK;
  }
  std::vector<ScPOEName> names;
  if (!scGetPOENames(ctx, poes, names)) return E_FAIL;
  // Built-in POEs are searched first, so a user symbol with the same name is not looked up.
  const auto builtin =
      std::find_if(names.begin(), names.end(), [&](const ScPOEName& n) { return sameName(n.name, poe); });
  if (builtin != names.end()) {
    valid = builtin->kind == kPOEKindFunctionBlock || builtin->kind == kPOEKindFunction;
    poeKind = builtin->kind == kPOEKindFunctionBlock ? ST_KIND_FUNCBLOCK : ST_KIND_FUNCTION;
    return S_OK;
  }
  OperandEntryAuto found;
  bool enumValue = false;
  // The path below the program is tried before the bare name, so a symbol in the program's scope
  // wins over one found by the name alone. Without an engine nothing is looked up, and the result
  // is kScRetNoTable.
  const bool known =
      engine() != nullptr &&
      (engine()->findSymbolByAbsoluteName(composePOEPath(program, poe).chars(), enumValue, found, 1,
                                          SymbolAccessImpl::kAllStabs) == 0 ||
       engine()->findSymbolByAbsoluteName(poe.chars(), enumValue, found, 1, SymbolAccessImpl::kAllStabs) == 0);
  SyStSymbTable* table = known && found.getOperand() != nullptr ? getStab(found.getStabNo()) : nullptr;
  if (table == nullptr) {
    *pdwRet = kScRetNoTable;
    return S_OK;
  }
  // The symbol entries are read further down, so an unresolved operand has to be resolved against
  // its own table first.
  if (!found.isResolved()) table->resolveOperandEntry(found);
  // A variable of a POE's type counts as that POE (its symbol entry is the type's). Without a
  // type entry, the variable entry is the named symbol only when the operand is that entry
  // itself: a member named below a POE ("prog.x") resolves to the POE's entry.
  const StASMOperand* operand = found.getOperand();
  const bool itself = operand->getID() == operand->getSymID();
  const StSyBaseSymbEntry* symbol =
      found.getSymEntry() != nullptr ? found.getSymEntry() : itself ? found.getVarEntry() : nullptr;
  const LONG kind = symbol != nullptr ? symbol->getKind() : ST_KIND_NONE;
  // A user type sets both flags but leaves poeKind at 0. The range test after it relies on the
  // kinds from ST_KIND_FUNCTION to ST_KIND_PROGRAM being consecutive.
  if (kind == ST_KIND_USERTYPE) {
    userType = valid = true;
  } else if (kind >= ST_KIND_FUNCTION && kind <= ST_KIND_PROGRAM) {
    valid = true;
    poeKind = kind;
  } else {
    // The symbol exists but is no POE, or no entry could be chosen. This is only traced: `valid`
    // stays false, *pdwRet stays 0 and the call returns S_OK.
    traceAt(ctx, TRACE_ERROR, __LINE__, "no poe symbol %s", poe.chars());
  }
  return S_OK;
}

// Extends the program's path by the parts of `poe` that it does not contain yet. With program
// "unit\prog" and poe "prog.fb", "prog" is already there and is skipped, and "fb" is added:
// "unit\prog.fb", if "fb" is not a unit. Parts are compared with regard to case.
String CSymbolChecker::composePOEPath(const String& program, const String& poe) {
  String path = program;
  auto append = [&](const String& part) {
    // The original separators are lost in the split, so the joint is chosen anew: a backslash
    // before a program unit, a dot before anything else. Each joint costs a host call in
    // isUnitName.
    if (!path.empty()) path += isUnitName(part) ? "\\" : ".";
    path += part;
  };
  const std::string programText = program.chars();
  // The token iterator points into this string, so it must be a named object that outlives the
  // loop.
  const std::string poeText = poe.chars();
  // Submatch -1 yields the text between the separators. No part can therefore hold a backslash,
  // and so none can contain the "\E" that would end the quoting below early.
  boost::sregex_token_iterator it(poeText.begin(), poeText.end(), g_nameSeparator, -1);
  for (std::size_t n = 0; it != boost::sregex_token_iterator() && n < kMaxPathParts; ++it, ++n) {
    const String part(it->str().c_str());
    // The part is matched as text: a user's name must not act as a pattern.
    const std::string quoted = "\\Q" + it->str() + "\\E";
    if (boost::regex_search(programText, boost::regex("(^|\\.)" + quoted + "$"))) {
      append(part);
      break;
    }
    if (!boost::regex_search(programText, boost::regex("(^|\\\\|\\.)" + quoted + "(\\\\|\\.|$)"))) append(part);
  }
  return path;
}

// Compares without regard to case. A failed host call also answers false, which makes
// composePOEPath join with a dot.
bool CSymbolChecker::isUnitName(const String& name) {
  TraceCtx ctx(kPoeNamesSource, "CSymbolChecker::isUnitName");
  CComQIPtr<IMC_ProjectNavigate> navigation(getContext());
  if (!navigation) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error QI on IMC_ProjectNavigate");
    return false;
  }
  ScHostArray<QVX_ObjectName, void (*)(QVX_ObjectName&)> map([](QVX_ObjectName& o) { CoTaskMemFree(o.name); });
  if (FAILED(navigation->getObjectNameMapByClass(kPmObjClProgram, &map.count, &map.p))) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error getObjectNameMapByClass");
    return false;
  }
  for (DWORD i = 0; map.p != nullptr && i < map.count; ++i)
    if (map.p[i].name != nullptr && _stricmp(map.p[i].name, name.chars()) == 0) return true;
  return false;
}

// `flags` and `descClass` may each be null and are written only when the result is true. False
// also covers a failed host call, not just an unknown name.
bool CSymbolChecker::isBuiltInPOE(const String& name, DWORD* flags, DWORD* descClass) {
  TraceCtx ctx(kPoeNamesSource, "CSymbolChecker::isBuiltInPOE");
  if (boost::regex_search(name.chars(), g_nameSeparator)) {
    traceAt(ctx, TRACE_WARNING, __LINE__, "identifier with more than 1 part is no buildin");
    return false;
  }
  CComQIPtr<IMC_POEInterface> poes(getCompilerIf().p);
  if (!poes) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error QI for IMC_POEInterface");
    return false;
  }
  std::vector<ScPOEName> names;
  if (!scGetPOENames(ctx, poes, names)) return false;
  const auto builtin =
      std::find_if(names.begin(), names.end(), [&](const ScPOEName& n) { return sameName(n.name, name); });
  std::vector<ScPOEParam> params;
  // The parameters are requested under the compiler's own spelling of the name, since the caller's
  // may differ in case.
  if (builtin == names.end() || !scListPOEParams(ctx, poes, builtin->name, params)) return false;
  if (descClass != nullptr) *descClass = kBuiltinDescClass;
  if (flags == nullptr) return true;
  *flags = kBuiltinFlagPoe;
  if (std::any_of(params.begin(), params.end(), [](const ScPOEParam& p) { return scIsGenericType(p.typeName); }))
    *flags |= kBuiltinFlagGeneric;
  // Every kind other than a function gets this flag, not just function blocks.
  if (builtin->kind != kPOEKindFunction) *flags |= kBuiltinFlagExpandable;
  if (isSystemTaskFunction(name)) *flags |= kBuiltinFlagSystem;
  return true;
}

bool CSymbolChecker::isSystemTaskFunction(const String& name) {
  return std::any_of(std::begin(kSystemTaskFunctions), std::end(kSystemTaskFunctions),
                     [&](const char* n) { return _stricmp(n, name.chars()) == 0; });
}
