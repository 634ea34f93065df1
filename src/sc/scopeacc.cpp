/*
 * Resolves a dotted name to a symbol, or collects the symbols that could complete it. Both
 * findScopedSymbol overloads set the context operand, filter, state table and result list and call
 * parse, where the inherited interpreter reads tokens and runs the conditions and actions below.
 * These move the current object and operand, and some offer candidates even when they answer
 * false. The raw text behind the recognised words goes to the accessibility methods, which search
 * the symbol tables or a type's description, loaded for the search and unloaded after it. The
 * steps share the members, so one object walks one name at a time.
 */
#include "sc/scopeacc.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "base/st/stsymtab/st_operand_user.h"
#include "base/st/symacc/engine/sy_access_impl.h"
#include "base/st/symacc/table/sy_st_symbtable.h"
#include "bo/bf/bf_symb_table.h"
#include "co/trace/host_call.h"
#include "co/trace/trace.h"
#include "hostif/project_services.h"
#include "hostif/runtime_ids.h"
#include "platform/taskmem.h"
#include "co/tools/co_globtools.h"
#include "hostif/type_info.h"
#include "platform/bstr.h"
#include "platform/text.h"
#include "sc/sc_codes.h"
#include "sc/symbol_checker.h"

namespace {

const char* const g_scStateNames[] = {"INITIAL", "ERROR",  "MYDEV_NS", "MYDEVDOT", "DEVNAME",  "DEVDOT",
                                      "TONAME",  "TOCFG",  "OBJDOT",   "CFGDOT",   "PROJ_NS",  "PROJDOT",
                                      "TO_NS",   "ALARM_NS", "TASK_NS", "TASKDOT", "DIRECT_NS", "NSDOT",
                                      "TONSDOT", "USER_NS", "ALARMDOT", "LASTNAME", "READY"};

// isPrefixOf compares these words byte by byte, so a partial word in upper case is not recognised
// as a start of one.
constexpr char kProjectWord[] = "_project";
constexpr char kDeviceWord[] = "_device";
constexpr char kToWord[] = "_to";
constexpr char kTaskWord[] = "_task";
constexpr char kAlarmWord[] = "_alarm";
constexpr char kDirectWord[] = "_direct";
constexpr char kActiveConfigWord[] = "activeconfigdata";
constexpr char kSetConfigWord[] = "setconfigdata";
// The configuration words inside a remainder, tried in this order.
constexpr const char* kConfigPatterns[] = {".activeconfigdata", ".setconfigdata"};

constexpr LONG kObjClassLibrary = 8;
// "TSI#" symbols are offered for a start of this word when the filter asks for them.
constexpr char kTSIWord[] = "tsi#";
constexpr char kTSIUpper[] = "TSI#";
// Either bit in the caller's filter opens the TSI# search in isTSIFrag; the search itself then
// runs with 0x80000 alone.
constexpr DWORD kTSIFilterBits = 0x40000 | 0x80000;
constexpr DWORD kTSIFilter = 0x80000;
// The system variables of a type are offered without these filter bits.
constexpr DWORD kSysVarFragmentCleared = 0x2 | 0x20;
// The filter of the type member test.
constexpr DWORD kTypeMemberFilter = 0x200002;
// The sections of a type's description: its system variables and its configuration data.
constexpr char kSymbSection[] = "symb";
constexpr char kBfSymbSection[] = "bfsymb";
// The main type of a configuration, whose members are the configuration's top level.
constexpr char kBfMainType[] = "@BfMainType";
constexpr char kTypeIDCall[] = "spIPrjNav->getTypeIDByObjectID( m_currObjID, &toTypeID, &dwRet)";

// The data-file records of a type, freed with their texts.
struct DataFileRecords {
  DWORD count = 0;
  TypeDataFileInfo* items = nullptr;
  DataFileRecords() = default;
  DataFileRecords(const DataFileRecords&) = delete;
  DataFileRecords& operator=(const DataFileRecords&) = delete;
  ~DataFileRecords() {
    // The null test covers a count that came without an array. SysFreeString and CoTaskMemFree
    // both accept null, so a record without texts needs no test of its own.
    for (DWORD i = 0; items != nullptr && i < count; ++i) {
      SysFreeString(items[i].path);
      SysFreeString(items[i].text1);
      SysFreeString(items[i].text2);
    }
    CoTaskMemFree(items);
  }
};
constexpr LONG kLookupExact = SymbolAccessImpl::kLookupExact;
constexpr LONG kLookupVisible = SymbolAccessImpl::kLookupVisible;

// Texts of the syntax errors: what was expected.
constexpr char kExpectedFirst[] = "_project | _device | _to | device identifier | library identifier | to identifier";
// The entry at index n is the text of error action n + 1: error1 takes index 0 and error5 index 4.
constexpr const char* kExpectedAfter[] = {"\\ | .", ".", "device identifier | to identifier", "to identifier",
                                          "variable identifier | to identifier"};

// An empty word and the whole keyword both count as prefixes. For "_device", "_dev" answers true
// and "_devices" false; callers that need a proper prefix must sort out the other two cases
// themselves.
bool isPrefixOf(const String& word, const char* keyword) {
  return std::string_view(keyword).substr(0, word.length()) == word.chars() &&
         static_cast<std::size_t>(word.length()) <= std::string_view(keyword).size();
}

// The entry that stands for an operand: its ID's entry, else its variable's.
const StSyBaseSymbEntry* entryOf(const OperandEntry& entry) {
  return entry.getSymEntry() != nullptr ? entry.getSymEntry() : entry.getVarEntry();
}

// Works as a range test, so it depends on the function, program and any frame kinds between them
// having adjoining numbers.
bool isFrame(LONG kind) { return kind >= ST_KIND_FUNCTION && kind <= ST_KIND_PROGRAM; }

}  // namespace

// Replaces the content of each outermost subscript by 0, so that an element can be looked up by
// the name of element 0. "a[3].b[i[2]]" becomes "a[0].b[0]", and "a[1,2]" becomes "a[0]".
String normaliseSubscripts(const String& name) {
  std::string out;
  int depth = 0;
  for (const char* c = name.chars(); *c != 0; ++c) {
    // The counter moves on a bracket alone, since && skips the increment for other characters. The
    // old depth is compared, so a nested "[" raises the depth without writing anything.
    if (*c == '[' && depth++ == 0) out += "[0";
    if (*c == ']' && --depth == 0) out += ']';
    // The "]" that closes the outermost subscript was written by the line above and must not be
    // written twice.
    if (depth == 0 && *c != ']') out += *c;
  }
  return String(out.c_str());
}

CScScopeAcc::CScScopeAcc(IUnknown* context, SymbolAccessImpl* symbols, CSymbolCheckerStabLoader* stabs, const GUID& ownObjID,
                         LONG ownObjClass, const GUID& parentID, LONG parentClass)
    : CStateGraphInterpreter(g_scStateNames),
      m_spContext(context),
      m_pSymAcc(symbols),
      m_pStabs(stabs),
      m_ownObjID(ownObjID),
      m_ownObjClass(ownObjClass),
      m_parentID(parentID),
      m_parentClass(parentClass) {}

// ---- entry points ----

DWORD CScScopeAcc::findScopedSymbol(const String& name, const OperandEntry& context, bool ownObjOnly,
                                    CheckResult& result) {
  TraceCtx ctx(__FILE__, "CScScopeAcc::findScopedSymbol");
  ScOperandList found;
  m_operand = OperandEntryAuto();
  // The copy shares the caller's operand. Ownership is switched off right after it, so that
  // m_operand does not release an operand that belongs to the caller.
  static_cast<OperandEntry&>(m_operand) = context;
  m_operand.setOwner(false);
  m_ownObjOnly = ownObjOnly;
  m_completion = false;
  m_filter = kCheckFilter;
  m_pResults = &found;
  m_pTable = checkTable();
  const DWORD walk = parse(name);
  // The list is a local of this call, so the member must not keep pointing at it, whether the walk
  // succeeded or not.
  m_pResults = nullptr;
  if (walk != 0) {
    traceAt(ctx, TRACE_NOTE, __LINE__, "identifier %s could not be resolved", name.chars());
    return walk;
  }
  // A walk can succeed without an entry in the list; result.operand then keeps what the caller had
  // in it, while the fields below are filled all the same.
  if (!found.empty()) result.operand = found.front();
  // Both parts are needed: a symbol can be reached while the own object is still current and yet
  // lie outside the context's scope, which m_ownScope records.
  result.ownObject = m_currObjID == m_ownObjID && m_ownScope;
  result.objectID = m_currObjID;
  result.scopeKind = m_scopeKind;
  result.remainder = m_remainder;
  return 0;
}

DWORD CScScopeAcc::findScopedSymbol(const String& name, const OperandEntry& context, DWORD filter,
                                    ScOperandList* results) {
  TraceCtx ctx(__FILE__, "CScScopeAcc::findScopedSymbol");
  m_pResults = results;
  m_filter = filter;
  m_operand = OperandEntryAuto();
  static_cast<OperandEntry&>(m_operand) = context;
  m_operand.setOwner(false);
  m_completion = true;
  m_pTable = completionTable();
  const DWORD walk = parse(name);
  // Empty input cannot reach an accepting end, but the words and symbols offered on the way are
  // the wanted answer, so the list is kept. The caller still gets kNotAccepted as the return value
  // and must not read it as an empty list.
  const bool accepted = walk == 0 || (walk == kNotAccepted && name.empty());
  if (!accepted || m_currObjClass == 0) {
    traceAt(ctx, TRACE_NOTE, __LINE__, "identifier %s could not be resolved", name.chars());
    if (results != nullptr) results->clear();
  }
  m_pResults = nullptr;
  return walk;
}

DWORD CScScopeAcc::parse(const String& text) {
  // Kept beside the scanner, which uses up its input: the error texts, isTSIFrag and onNSEnd need
  // the whole name.
  m_text = text;
  m_vScan.setText(text.chars());
  return interpret(SC_ERROR, SC_READY, false);
}

// Resets what a walk changes, so nothing of the previous name leaks in. m_operand, m_filter and
// m_pResults are left alone because the entry points set them before parse. Of the three IDs,
// those that do not fit the own object's class stay null, and later steps read a null m_toID as
// "no technology object named".
bool CScScopeAcc::onEnterStateGraph() {
  m_state = SC_INITIAL;
  m_token = 0;
  m_currObjID = m_ownObjID;
  m_currObjClass = m_ownObjClass;
  m_unitID = m_toID = m_devID = GUID{};
  m_scopeKind = SC_SCOPE_OWN;
  m_prefix = String();
  m_remainder = String();
  m_hashEnds = true;
  m_ownScope = true;
  if (m_ownObjClass == kPmObjClTObject) m_toID = m_currObjID;
  if (m_ownObjClass == kPmObjClDevice || m_ownObjClass == kObjClassLibrary) m_devID = m_currObjID;
  if (m_ownObjClass == kPmObjClProgram) m_unitID = m_currObjID;
  return true;
}

// The end of input is offered to the rows once; INITIAL always reads.
bool CScScopeAcc::onNextStep() {
  // For the name "x" the first step reads the identifier and the second the end of input; a third
  // step stops the walk, so a graph that has not finished by then cannot loop on the end token.
  if (m_state != SC_INITIAL && m_token == SY_TOK_END) return false;
  m_token = m_vScan.yylex();
  return true;
}

// ---- lookups ----

bool CScScopeAcc::lookup(const char* name, DWORD filter, OperandEntryAuto& out, StRangeID vr, StRangeID nr,
                         bool ownOnly) {
  if (m_pSymAcc == nullptr) return false;
  // Scopes left by an earlier search would otherwise take part in this one.
  if (m_pStabs != nullptr) m_pStabs->resetScopes();
  // Searched into a local, so a miss leaves out as it was. Callers rely on this: onNamespace
  // passes m_operand itself, and symbolAccessible tries two spellings in a row with one variable.
  OperandEntryAuto found;
  if (m_pSymAcc->findMcSymbol(name, filter, found, vr, nr, true, ownOnly ? kLookupVisible : kLookupExact,
                              SymbolAccessImpl::kAllStabs, false) != 0 ||
      found.getOperand() == nullptr)
    return false;
  out = found;
  resolve(out);
  return true;
}

void CScScopeAcc::resolve(OperandEntry& entry) const {
  // Does nothing for an entry that is already resolved or has no operand, so callers may call it
  // again on the same entry.
  if (entry.isResolved() || m_pStabs == nullptr || entry.getOperand() == nullptr) return;
  if (SyStSymbTable* table = m_pStabs->getStab(entry.getStabNo())) table->resolveOperandEntry(entry);
}

// Looks the word up with the check filter, not the caller's, and offers it when the tables know
// it; a keyword they lack is silently left out. Duplicates are not sorted out here.
void CScScopeAcc::offerCandidate(const char* name) {
  OperandEntryAuto candidate;
  if (m_pResults != nullptr && lookup(name, kCheckFilter, candidate, StRangeID::invalid, StRangeID::invalid, false))
    m_pResults->push_back(candidate);
}

// The token's text and the rest of the input, read raw (the scanner's value changes with it).
String CScScopeAcc::restOfInput() {
  // m_word outlives this call: symbolAccessible compares it with the name to see whether more than
  // the token was given. At the token "motor" of "motor.speed", m_word becomes "motor" and the
  // result is "motor.speed".
  m_word = tokenText();
  String rest;
  m_vScan.readRemaining(rest);
  return m_word + rest;
}

// ---- conditions ----

bool CScScopeAcc::always() { return true; }
bool CScScopeAcc::nothing() { return true; }

// The keyword itself answers true; a proper prefix of it (or the end of input) offers it.
bool CScScopeAcc::isKeyword(const char* keyword) {
  if (isIdentifier() && tokenText() == keyword) return true;
  const bool prefix = isIdentifier() && !tokenText().empty() && isPrefixOf(tokenText(), keyword);
  // Answering false after an offer lets the graph go on to its next condition, so offers add up:
  // "_t" is a start of both "_to" and "_task", and the end of input offers each keyword that is
  // tried.
  if (prefix || m_token == SY_TOK_END) offerCandidate(keyword);
  return false;
}

bool CScScopeAcc::is_project() { return isKeyword(kProjectWord); }
bool CScScopeAcc::is_device() { return isKeyword(kDeviceWord); }
bool CScScopeAcc::is_to() { return isKeyword(kToWord); }

bool CScScopeAcc::is_task() {
  if (!isKeyword(kTaskWord)) return false;
  // Set after the full keyword has matched; a mere prefix offers the word and leaves the scope
  // kind unchanged.
  m_scopeKind = SC_SCOPE_TASK;
  return true;
}

bool CScScopeAcc::is_alarm() {
  if (!isKeyword(kAlarmWord)) return false;
  m_scopeKind = SC_SCOPE_ALARM;
  return true;
}

bool CScScopeAcc::is_direct() {
  if (!isKeyword(kDirectWord)) return false;
  m_scopeKind = SC_SCOPE_DIRECT;
  return true;
}

bool CScScopeAcc::is_dot() { return m_token == SY_TOK_DOT; }
// A "#" ends the name by default; isTSIFrag clears m_hashEnds when its search did not succeed, and
// the "#" is then an ordinary token.
bool CScScopeAcc::isEOF() { return m_token == SY_TOK_END || (m_token == SY_TOK_HASH && m_hashEnds); }

// A configuration word is taken whole; a proper prefix of it offers it.
bool CScScopeAcc::offerConfigWord(const String& word, const char* configWord) {
  // The empty word passes this test too and, being shorter than the configuration word, leads to
  // an offer. "active" offers "activeconfigdata"; the full word sets the configuration scope and
  // offers nothing.
  if (!isPrefixOf(word, configWord)) return false;
  if (static_cast<std::size_t>(word.length()) == std::string_view(configWord).size()) {
    m_scopeKind = SC_SCOPE_CONFIG;
    return true;
  }
  offerCandidate(configWord);
  return false;
}

bool CScScopeAcc::iscfgns() {
  if (!isIdentifier() && m_token != SY_TOK_END) return false;
  const String word = isIdentifier() ? tokenText() : String();
  if (m_pStabs == nullptr || m_pStabs->getStab(SyStabCont::kStandardStab) == nullptr) return false;
  // An offer answers false, so the second word is tried as well: at the end of input both words
  // are offered, while a complete first word ends the test.
  return offerConfigWord(word, kActiveConfigWord) || offerConfigWord(word, kSetConfigWord);
}

bool CScScopeAcc::isTSI() {
  TraceCtx ctx(__FILE__, "CScScopeAcc::isTSI");
  if (m_token != SY_TOK_TSI) return false;
  OperandEntryAuto found;
  if (!lookup(tokenText().chars(), kCheckFilter, found, StRangeID::invalid, StRangeID::invalid, m_ownObjOnly) ||
      entryOf(found) == nullptr || entryOf(found)->getKind() != ST_KIND_DIRECTVAR) {
    traceAt(ctx, TRACE_WARNING, __LINE__, "symbol not found");
    return false;
  }
  // Words offered earlier in the walk must go, since findScopedSymbol takes the front entry as the
  // answer.
  if (m_pResults != nullptr) {
    m_pResults->clear();
    m_pResults->push_back(found);
  }
  // The symbol is reported as the parent's: with m_ownScope false, findScopedSymbol cannot report
  // it as one of the own object.
  m_ownScope = false;
  m_currObjID = m_parentID;
  m_remainder = tokenText();
  return true;
}

// A start of "tsi#" as the whole input offers the TSI# symbols; the "#" after it ends the input
// only when they could be searched.
bool CScScopeAcc::isTSIFrag() {
  // The tests use the whole input and not just the token, so "ts" qualifies while the "ts" of
  // "x.ts" does not. The length limit lets "tsi#" itself through, at 4 characters.
  if (!isIdentifier() || (m_filter & kTSIFilterBits) == 0 || m_text.empty() ||
      static_cast<std::size_t>(m_text.length()) > std::string_view(kTSIWord).size() || !isPrefixOf(m_text, kTSIWord))
    return false;
  // Without a result list the search answers kScInternal, so m_hashEnds becomes false in that case
  // too.
  m_hashEnds = fragmentSearch(String(kTSIUpper), kTSIFilter, OperandEntry(), false, SymbolAccessImpl::kAllStabs,
                              false) == 0;
  // The condition never accepts the token: its work is the offer and the flag, and the graph's
  // other conditions still get to see the identifier.
  return false;
}

DWORD CScScopeAcc::fragmentSearch(const String& fragment, DWORD filter, const OperandEntry& context, bool contextFlag,
                                  LONG stabNo, bool userOperand) {
  // Matches go straight into the current result list, so a call without one cannot be served and
  // counts as an error. Callers read 0 as a successful search.
  if (m_pSymAcc == nullptr || m_pResults == nullptr) return kScInternal;
  return m_pSymAcc->getSymbolsByNameFragment(fragment.chars(), filter, context, *m_pResults, contextFlag, stabNo,
                                             userOperand);
}

// A variable of the device's namespace "_device" belongs to the device.
bool CScScopeAcc::isDeviceVariable(const OperandEntryAuto& found) {
  // The caller must have checked that found has an entry, as isvarname does; it is dereferenced
  // here without a test.
  const LONG kind = entryOf(found)->getKind();
  if (kind != ST_KIND_SYSVAR && kind != ST_KIND_INTFVAR && kind != ST_KIND_DIRECTVAR) return false;
  OperandEntryAuto device;
  if (!lookup(kDeviceWord, kCheckFilter, device, StRangeID::invalid, StRangeID::invalid, true) ||
      entryOf(device) == nullptr)
    return false;
  // An entry lies in the namespace when both its ranges equal the member ranges of "_device"; one
  // matching range is not enough.
  return entryOf(found)->getVR() == entryOf(device)->getMembVRange() &&
         entryOf(found)->getNR() == entryOf(device)->getMembNRange();
}

bool CScScopeAcc::inContextScope(const OperandEntry& found, const StSyBaseSymbEntry* context) {
  const StSyBaseSymbEntry* entry = entryOf(found);
  if (found.getOperand() == nullptr || entry == nullptr) return false;
  // Without a context there is no scope to leave, so any symbol with an entry counts as inside.
  if (context == nullptr) return true;
  if (entry->getVR() == context->getMembVRange() && entry->getNR() == context->getMembNRange()) return true;
  // The second way in is for frames alone: the symbol has the frame's variable range, but its name
  // range is the parent of the frame's own. Other kinds of context end here with false.
  if (entry->getVR() != context->getMembVRange() || !isFrame(context->getKind()) || m_pStabs == nullptr) return false;
  SyStSymbTable* table = m_pStabs->getStab(found.getStabNo());
  return table != nullptr && entry->getNR() == table->getParentNameRange(context->getMembNRange(), false);
}

bool CScScopeAcc::isvarname() {
  TraceCtx ctx(__FILE__, "CScScopeAcc::isvarname");
  if (m_token == SY_TOK_TSI) return false;
  const StSyBaseSymbEntry* context = nullptr;
  StRangeID vr = StRangeID::invalid;
  StRangeID nr = StRangeID::invalid;
  if (m_operand.getOperand() != nullptr) {
    // Resolved before entryOf reads the entry, because the member ranges taken from that entry
    // bound the search below.
    resolve(m_operand);
    context = entryOf(m_operand);
  }
  if (context != nullptr) {
    vr = context->getMembVRange();
    nr = context->getMembNRange();
  }
  OperandEntryAuto found;
  if (!lookup(tokenText().chars(), m_filter, found, vr, nr, m_ownObjOnly) || entryOf(found) == nullptr) {
    traceAt(ctx, TRACE_WARNING, __LINE__, "symbol not found");
    return false;
  }
  // Assigned before the kind is judged. A namespace, device or technology object answers false as
  // a variable, yet it is now the current operand, which later steps such as isTOTypeMember read.
  m_operand = found;
  switch (entryOf(found)->getKind()) {
    case ST_KIND_NAMESPACE:
    case ST_KIND_DEVICE:
    case ST_KIND_TOINST:
    case ST_KIND_TOTYPE:
      return false;
    default:
      break;
  }
  // Tested before the context's scope, because a device variable belongs to the parent whatever
  // the context says.
  if (isDeviceVariable(found)) {
    m_ownScope = false;
    m_currObjID = m_parentID;
    return true;
  }
  m_ownScope = inContextScope(found, context);
  return true;
}

// A whole variable name is taken; otherwise the symbols that begin with the fragment are
// offered, and when the tables have none, the variables of the object's type.
bool CScScopeAcc::isvarfrag() {
  if (m_token != SY_TOK_END && isvarname()) return true;
  if (m_pResults == nullptr) return false;
  // At the end of input there is no token text; the empty fragment matches each symbol that the
  // filter admits in the current context.
  const String fragment = m_token == SY_TOK_END ? String() : tokenText();
  if (fragmentSearch(fragment, m_filter, m_operand, false, SymbolAccessImpl::kAllStabs, false) != 0)
    istovarfrag(m_currObjClass == kPmObjClProgram ? m_devID : m_currObjID, &fragment);
  // False even after a successful search, because a fragment is no complete name; anyFragments
  // tells the graph whether something was offered.
  return false;
}

bool CScScopeAcc::anyFragments() { return m_pResults != nullptr && !m_pResults->empty(); }

// ---- actions ----

bool CScScopeAcc::onNamespace() {
  // The namespace entry becomes the current operand, and through its member ranges it bounds the
  // next name that isvarname looks up. The caller's filter plays no part.
  return lookup(tokenText().chars(), kCheckFilter, m_operand, StRangeID::invalid, StRangeID::invalid, m_ownObjOnly);
}

bool CScScopeAcc::on_device() {
  if (m_parentClass != kPmObjClDevice) return false;
  // Filled in when the walk has no device yet, so that the current object set below is the parent.
  if (m_devID == GUID{}) m_devID = m_parentID;
  if (!onNamespace()) return false;
  // The object moves after the lookup has succeeded; a "_device" that the tables lack leaves the
  // current object and its class as they were.
  m_currObjID = m_devID;
  m_scopeKind = SC_SCOPE_OWN_DEVICE;
  m_currObjClass = m_parentClass;
  return true;
}

bool CScScopeAcc::on_direct() {
  if (!onNamespace()) return false;
  m_scopeKind = SC_SCOPE_DIRECT;
  m_currObjID = m_devID;
  m_currObjClass = m_parentClass;
  return true;
}

bool CScScopeAcc::onDevice() {
  if (m_currObjID == m_parentID) m_scopeKind = SC_SCOPE_OWN_DEVICE;
  return true;
}

bool CScScopeAcc::onNSEnd() {
  m_scopeKind = SC_SCOPE_NAMESPACE;
  // A name that stops at a namespace belongs to no object, so the ID is nulled and the whole text
  // is kept as the remainder.
  m_currObjID = GUID{};
  m_remainder = m_text;
  return true;
}

bool CScScopeAcc::onLibrary() {
  TraceCtx ctx(__FILE__, "CScScopeAcc::onLibrary");
  CComQIPtr<IMC_ProjectNavigate> navigation(m_spContext.p);
  if (!navigation) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error QI for IMC_ProjectNavigate");
    return false;
  }
  DWORD count = 0;
  QVX_ObjectName* map = nullptr;
  if (FAILED(navigation->getObjectNameMapByClass(kObjClassLibrary, &count, &map))) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error getObjectNameMapByClass");
    return false;
  }
  bool found = false;
  // The loop runs on after a hit because each name in the map has to be freed. The found flag
  // makes the first match win, with upper and lower case treated alike.
  for (DWORD i = 0; i < count; ++i) {
    if (!found && map[i].name != nullptr && compareNoCase(String(map[i].name), tokenText()) == 0) {
      m_devID = m_currObjID = map[i].id;
      m_currObjClass = kObjClassLibrary;
      found = true;
    }
    CoTaskMemFree(map[i].name);
  }
  CoTaskMemFree(map);
  return found;
}

// The type named becomes the one result, as an entry of the standard table's global scope
// (made there when the table does not know the type).
bool CScScopeAcc::onToTypeName() {
  SyStSymbTable* table = standardStab();
  if (table == nullptr) return false;
  StRangeID vr;
  StRangeID nr;
  table->getGlobalEntry(vr, nr);
  StSymbEntryID id = table->getEntryIDByName(tokenText().chars(), vr, nr, ST_KIND_TOTYPE);
  // An unknown type is added with its name and scope, and invalid IDs for the rest. The entry
  // stays in the standard table, so a later walk with the same name finds it by the lookup above.
  if (!id.isValid()) {
    String name = tokenText();
    id = table->addTOTypeEntry(&name, vr, nr, 0, StRangeID::invalid, StRangeID::invalid, StSymbEntryID::invalid,
                               StSymbEntryID::invalid);
    if (!id.isValid()) return false;
  }
  if (m_pResults == nullptr) return false;
  OperandEntryAuto type(std::make_unique<StASMVirtualOperand>(id), SyStabCont::kStandardStab);
  table->resolveOperandEntry(type);
  // The type must stand alone: words offered on the way would otherwise come before it.
  m_pResults->clear();
  m_pResults->push_back(type);
  m_remainder = tokenText();
  return true;
}

bool CScScopeAcc::onCfgNs() {
  // Grows with each call: the tokens "a" and "b" give "a.b.". acceptDescriptionSymbol puts this
  // text back in front of the found symbol's name.
  m_prefix = m_prefix + tokenText() + ".";
  return true;
}

bool CScScopeAcc::onRemainder() {
  // Stored before the test, since the methods behind symbolAccessible may replace it with a fuller
  // name.
  m_remainder = restOfInput();
  return symbolAccessible(m_remainder);
}

bool CScScopeAcc::onSvsNs() {
  m_remainder = restOfInput();
  return svsSymbolAccessible(m_remainder);
}

bool CScScopeAcc::onToCfg() {
  m_remainder = restOfInput();
  return cfgSymbolAccessible(m_remainder);
}

bool CScScopeAcc::onToCfgFrag() {
  // At the end of input nothing is left to read, so the empty fragment asks for the top level of
  // the configuration and m_remainder keeps its value.
  if (m_token == SY_TOK_END) return cfgFragmentAccessible(String());
  m_remainder = restOfInput();
  return cfgFragmentAccessible(m_remainder);
}

bool CScScopeAcc::onSvsNsFrag() {
  // The same rule as in onToCfgFrag: an empty fragment stands for the top level, here of the
  // system variables.
  if (m_token == SY_TOK_END) return svsFragmentAccessible(String());
  m_remainder = restOfInput();
  return svsFragmentAccessible(m_remainder);
}

bool CScScopeAcc::onFragment() {
  m_remainder = restOfInput();
  return m_pResults != nullptr && fragmentAccessible(m_remainder);
}

bool CScScopeAcc::expected(const char* what) {
  TraceCtx ctx(__FILE__, "CScScopeAcc::expected");
  traceAt(ctx, TRACE_ERROR, __LINE__, "error in '%s', '%s' expected", m_text.chars(), what);
  // The action itself succeeds, hence the true below; the syntax error travels in m_dwRet.
  m_dwRet = kScRetSyntax;
  return true;
}

bool CScScopeAcc::expectedAfter(const char* what) {
  TraceCtx ctx(__FILE__, "CScScopeAcc::expectedAfter");
  traceAt(ctx, TRACE_ERROR, __LINE__, "error in '%s', '%s' at '%s' expected", m_text.chars(), what,
          tokenText().chars());
  m_dwRet = kScRetSyntax;
  return true;
}

bool CScScopeAcc::error0() { return expected(kExpectedFirst); }
bool CScScopeAcc::error1() { return expectedAfter(kExpectedAfter[0]); }
bool CScScopeAcc::error2() { return expectedAfter(kExpectedAfter[1]); }
bool CScScopeAcc::error3() { return expectedAfter(kExpectedAfter[2]); }
bool CScScopeAcc::error4() { return expectedAfter(kExpectedAfter[3]); }
bool CScScopeAcc::error5() { return expectedAfter(kExpectedAfter[4]); }

// ---- accessibility ----

bool CScScopeAcc::symbolAccessible(const String& remainder) {
  TraceCtx ctx(__FILE__, "CScScopeAcc::symbolAccessible");
  const std::string whole = remainder.chars();
  std::string name = whole;
  std::size_t wordStart = std::string::npos;
  std::size_t wordEnd = 0;
  // Cuts the name at a configuration word. For "axis.activeconfigdata.x.y" the pattern starts at 4
  // and is 17 long, so wordEnd is 21 and name is "axis". If no pattern matches, wordStart is left
  // at npos by the last search, which is what configWord tests.
  for (const char* pattern : kConfigPatterns) {
    wordStart = whole.find(pattern);
    if (wordStart == std::string::npos) continue;
    wordEnd = wordStart + std::string_view(pattern).size();
    name = whole.substr(0, wordStart);
    break;
  }
  const bool configWord = wordStart != std::string::npos;
  if (m_currObjClass == kPmObjClTObject && !m_prefix.empty()) {
    // The prefix is cut off because a description knows its symbols without it: with the prefix
    // "axis.", "axis.status" is looked up as "status".
    const std::size_t at = whole.find(m_prefix.chars());
    if (at != std::string::npos) return svsSymbolAccessible(String(whole.substr(at + m_prefix.length()).c_str()));
  }
  // True when the text is just the token restOfInput stored, or when fragmentAccessible passes it
  // as the head of "motor.sp". m_operand then already stands for it and no search is needed.
  if (!configWord && name == m_word.chars()) {
    // The variable itself: the namespace words offered on the way are no answer.
    if (m_pResults != nullptr) {
      m_pResults->clear();
      m_pResults->push_back(m_operand);
    }
    return true;
  }
  StRangeID vr = StRangeID::invalid;
  StRangeID nr = StRangeID::invalid;
  // The entry's own ranges are used, not its member ranges: the name still begins with the first
  // symbol, so the search has to start where that symbol lives. A function, program or other frame
  // has no path to follow.
  if (const StSyBaseSymbEntry* scope = entryOf(m_operand)) {
    if (isFrame(scope->getKind())) return false;
    vr = scope->getVR();
    nr = scope->getNR();
  }
  OperandEntryAuto found;
  // The spelling as given goes first. If "arr[5].x" is unknown, "arr[0].x" is tried.
  if (!lookup(name.c_str(), m_filter, found, vr, nr, true) &&
      !lookup(normaliseSubscripts(String(name.c_str())).chars(), m_filter, found, vr, nr, true)) {
    traceAt(ctx, TRACE_WARNING, __LINE__, "symbol not found");
    return false;
  }
  // Cleared after the search, so a miss leaves the earlier offers in place.
  if (m_pResults != nullptr) m_pResults->clear();
  if (configWord) {
    m_operand = found;
    m_scopeKind = SC_SCOPE_CONFIG;
    // The name ends with the configuration word. No entry is added: m_operand holds the variable
    // and the scope kind tells that its configuration is meant.
    if (wordEnd == whole.size()) {
      m_remainder = remainder;
      const String word(whole.substr(wordStart + 1).c_str());
      return offerConfigWord(word, kActiveConfigWord) || offerConfigWord(word, kSetConfigWord);
    }
    if (isTOTypeMember()) {
      // Must follow isTOTypeMember, which sets a prefix of its own from the current token. For
      // "axis.activeconfigdata.x.y" the prefix becomes "axis.activeconfigdata." and "x.y" is
      // searched in the configuration.
      m_prefix = String(whole.substr(0, wordEnd + 1).c_str());
      return cfgSymbolAccessible(String(whole.substr(std::min(wordEnd + 1, whole.size())).c_str()));
    }
  }
  if (m_currObjClass == kPmObjClTObject && m_toID == GUID{}) {
    m_currObjID = m_ownObjID;
    m_currObjClass = m_ownObjClass;
  }
  if (m_pResults != nullptr) m_pResults->push_back(found);
  m_operand = found;
  return true;
}

// The rest of a partial name: the head before its last "." or "#", and the fragment behind it.
CScScopeAcc::FragmentSplit CScScopeAcc::splitFragment(const String& text) {
  // "a.b.c" gives the head "a.b" and the fragment "c"; "color#re" gives "color" and "re" with hash
  // set; "a." gives "a" and an empty fragment. Without a separator the whole text is the fragment
  // and the head is empty.
  const std::string whole = text.chars();
  const std::size_t at = whole.find_last_of(".#");
  FragmentSplit split;
  if (at == std::string::npos) {
    split.fragment = text;
    return split;
  }
  split.separated = true;
  split.hash = whole[at] == '#';
  split.head = String(whole.substr(0, at).c_str());
  split.fragment = String(whole.substr(at + 1).c_str());
  return split;
}

// The type member test: the current operand is a member of a technology-object type that the
// parent device can use; its type becomes the current object.
bool CScScopeAcc::isTOTypeMember() {
  // The operand must exist before its entry is read, and the entry needs a name, because
  // isTOTypename judges the type by it.
  const StSyBaseSymbEntry* type = m_operand.getOperand() != nullptr ? m_operand.getSymEntry() : nullptr;
  if (type == nullptr || type->getKind() != ST_KIND_TOTYPE || m_parentClass != kPmObjClDevice ||
      type->getName() == nullptr || !isTOTypename(type->getName(), kTypeMemberFilter))
    return false;
  m_devID = m_parentID;
  m_currObjClass = kPmObjClTObject;
  m_prefix = tokenText() + ".";
  return true;
}

// An enumeration value stands behind "#", anything else behind ".".
bool CScScopeAcc::isEnumerationValue(const OperandEntry& entry) const {
  const StASMOperand* operand = entry.getOperand();
  SyStSymbTable* table = m_pStabs != nullptr ? m_pStabs->getStab(entry.getStabNo()) : nullptr;
  return operand != nullptr && table != nullptr && table->isEnumType(operand->getOperandType()) &&
         operand->getSymID() == operand->getID();
}

bool CScScopeAcc::fragmentAccessible(const String& remainder) {
  if (m_pResults == nullptr) return false;
  const FragmentSplit split = splitFragment(remainder);
  // Without a separator there is no parent whose members could be offered, so the text has to be
  // accessible as it stands.
  if (!split.separated) return symbolAccessible(remainder);
  // On success the head's symbol is in m_operand, and the code below uses it as the context of the
  // fragment.
  if (!symbolAccessible(split.head)) return false;
  const bool inContext = m_operand.getOperand() != nullptr;
  const StSyBaseSymbEntry* parent = inContext ? m_operand.getSymEntry() : nullptr;
  if (parent != nullptr && parent->getKind() == ST_KIND_TOTYPE) {
    // Reached with a head such as "axis.activeconfigdata", for which symbolAccessible has set the
    // configuration scope; the fragment is then searched among the configuration's members.
    if (m_scopeKind == SC_SCOPE_CONFIG) return cfgFragmentAccessible(split.fragment);
    // The head is the technology object itself. Its own entry leaves the list, and a fragment such
    // as "a" offers "activeconfigdata" as well as the members that begin with it; a complete
    // configuration word needs no search.
    if (!m_pResults->empty() && isSameOperand(m_pResults->front().getOperand(), m_operand.getOperand())) {
      m_pResults->clear();
      const bool active = offerConfigWord(split.fragment, kActiveConfigWord);
      if (active || offerConfigWord(split.fragment, kSetConfigWord)) return true;
      return fragmentSearch(split.fragment, m_filter, m_operand, inContext, SymbolAccessImpl::kAllStabs, false) == 0;
    }
  }
  if (!m_pResults->empty()) {
    // The head's symbol moves from the list to the context, so the list ends up with matches of
    // the fragment and not their parent.
    m_operand = m_pResults->front();
    m_pResults->clear();
    // The separator has to fit the parent: "#" behind an enumeration, "." behind anything else.
    // Either mismatch is refused.
    if (isEnumerationValue(m_operand) != split.hash) return false;
  }
  return fragmentSearch(split.fragment, m_filter, m_operand, m_operand.getOperand() != nullptr,
                        SymbolAccessImpl::kAllStabs, false) == 0;
}

// The section "symb" of the current object's type, loaded as a table of the container.
bool CScScopeAcc::openSystemVariables(TraceCtx& ctx, GUID& typeID, LONG& index) {
  // The type comes first because the description is opened by type ID. After true the caller has
  // to unload the section again.
  return currentType(ctx, "caught exception calling spIPrjNav->getTypeIDByObjectID( m_currObjID, &toTypeID, &dwRet)",
                     typeID) &&
         openDescription(typeID, index, kSymbSection) == 0;
}

// The own object is the current one again unless the name named another technology object.
void CScScopeAcc::backToOwnObject() {
  if (m_toID != GUID{}) return;
  m_currObjID = m_ownObjID;
  m_currObjClass = m_ownObjClass;
}

bool CScScopeAcc::releaseDescription(const GUID& typeID, const char* section) {
  // A failed unload fails the whole step and leaves the current object where it is.
  if (m_pStabs == nullptr || m_pStabs->unloadStab(typeID, section) != 0) return false;
  backToOwnObject();
  return true;
}

bool CScScopeAcc::svsFragmentAccessible(const String& fragment) {
  TraceCtx ctx(__FILE__, "CScScopeAcc::svsFragmentAccessible");
  GUID typeID{};
  LONG index = -1;
  if (!openSystemVariables(ctx, typeID, index)) return false;
  const FragmentSplit split = splitFragment(fragment);
  // Takes the bits 0x22 out of the caller's filter: 0x23 becomes 0x1.
  const DWORD filter = m_filter & ~kSysVarFragmentCleared;
  // Behind "#" nothing is offered, but the description is open by now and still has to be released
  // below.
  if (!split.hash && m_pSymAcc != nullptr) {
    OperandEntryAuto context;
    // An empty head means the top level: the search runs with an empty context, with no parent to
    // find first.
    bool found = split.head.empty();
    if (!found) {
      if (m_pStabs != nullptr) m_pStabs->resetScopes();
      found = m_pSymAcc->findMcSymbol(split.head.chars(), filter, context, StRangeID::invalid, StRangeID::invalid,
                                      false, kLookupVisible, index, true) == 0 &&
              context.getOperand() != nullptr;
    }
    if (found) fragmentSearch(split.fragment, filter, context, true, index, false);
  }
  // The answer tells that the description was opened and closed, not that a symbol was offered;
  // the caller sees that in the list.
  return releaseDescription(typeID, kSymbSection);
}

bool CScScopeAcc::cfgFragmentAccessible(const String& fragment) {
  TraceCtx ctx(__FILE__, "CScScopeAcc::cfgFragmentAccessible");
  if (m_toID == GUID{} && !isTOTypeMember()) return false;
  // With a null m_toID the current object's ID is taken as the type ID directly; otherwise the
  // type is asked from the project.
  GUID typeID = m_currObjID;
  if (m_toID != GUID{} &&
      !currentType(ctx, "caught exeption calling spIPrjNav->getTypeIDByObjectID( m_currObjID, &toTypeID, &dwRet)",
                   typeID))
    return false;
  LONG index = -1;
  if (openDescription(typeID, index, kBfSymbSection) != 0) return false;
  const FragmentSplit split = splitFragment(fragment);
  if (split.hash) {
    // An early way out still has to unload the description; a failure to do so does not change the
    // answer here.
    releaseDescription(typeID, kBfSymbSection);
    return true;
  }
  OperandEntryAuto context;
  bool found = true;
  if (!split.head.empty() && m_pSymAcc != nullptr) {
    bool enumValue = false;
    m_pSymAcc->findSymbolByAbsoluteName(split.head.chars(), enumValue, context, 1, index);
    // Judged by the operand, since the return value of the search is not used.
    found = context.getOperand() != nullptr;
  } else if (m_pResults != nullptr && !m_pResults->empty()) {
    // Without a head, an entry already in the list is the parent. It moves to the context, so that
    // it is not offered beside its own members.
    context = m_pResults->front();
    m_pResults->clear();
  }
  if (found) fragmentSearch(split.fragment, m_filter, context, true, index, true);
  return releaseDescription(typeID, kBfSymbSection);
}

// The type of the current object; false (traced) on a failed host call.
bool CScScopeAcc::currentType(TraceCtx& ctx, const char* catchText, GUID& typeID) {
  CComQIPtr<IMC_ProjectNavigate> navigation(m_spContext.p);
  if (!navigation) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error QI for IMC_ProjectNavigate");
    return false;
  }
  DWORD ret = 0;
  HRESULT hr = S_OK;
  // An exception from the host is turned into E_FAIL, so it takes the same way out as a failed
  // call and leaves both traces.
  try {
    hr = navigation->getTypeIDByObjectID(m_currObjID, &typeID, &ret);
  } catch (...) {
    reportDiagnostics();
    traceAt(ctx, TRACE_ERROR, __LINE__, "%s", catchText);
    hr = E_FAIL;
  }
  // The call has two results, the HRESULT and the host's own code; the type ID counts when both
  // report success.
  if (SUCCEEDED(hr) && ret == 0) return true;
  traceAt(ctx, TRACE_ERROR, __LINE__, "error calling %s hr = 0x%X (%s), ret=0x%X", kTypeIDCall,
          static_cast<unsigned>(hr), HResultText(hr).c_str(), ret);
  return false;
}

// The found operand becomes the one result; the own object when no other object is named.
bool CScScopeAcc::acceptDescriptionSymbol(const OperandEntryAuto& found, const String& remainder) {
  if (m_pResults != nullptr) m_pResults->clear();
  // Restores the full name: the prefix "axis." and the remainder "status" give "axis.status".
  // Without a prefix the remainder stays as it is.
  m_remainder = m_prefix + remainder;
  backToOwnObject();
  if (m_pResults != nullptr) m_pResults->push_back(found);
  return true;
}

bool CScScopeAcc::svsSymbolAccessible(const String& remainder) {
  TraceCtx ctx(__FILE__, "CScScopeAcc::svsSymbolAccessible");
  GUID typeID{};
  LONG index = -1;
  if (!openSystemVariables(ctx, typeID, index)) return false;
  OperandEntryAuto found;
  bool ok = false;
  if (m_pSymAcc != nullptr) {
    if (m_pStabs != nullptr) m_pStabs->resetScopes();
    // Unlike the fragment search, which stays in the description's table, this one covers all
    // loaded tables.
    ok = m_pSymAcc->findMcSymbol(remainder.chars(), m_filter, found, StRangeID::invalid, StRangeID::invalid, false,
                                 kLookupVisible, SymbolAccessImpl::kAllStabs, false) == 0 &&
         found.getOperand() != nullptr;
  }
  // Unloading stands first in the condition so that it also happens when nothing was found.
  if (m_pStabs->unloadStab(typeID, kSymbSection) != 0 || !ok) return false;
  m_scopeKind = SC_SCOPE_SYSVAR;
  return acceptDescriptionSymbol(found, remainder);
}

bool CScScopeAcc::cfgSymbolAccessible(const String& remainder) {
  TraceCtx ctx(__FILE__, "CScScopeAcc::cfgSymbolAccessible");
  GUID typeID = m_currObjID;
  if (m_toID != GUID{} &&
      !currentType(ctx, "caught exeption calling spIPrjNav->getTypeIDByObjectID( m_currObjID, &toTypeID, &dwRet)",
                   typeID))
    return false;
  LONG index = -1;
  if (openDescription(typeID, index, kBfSymbSection) != 0) return false;
  OperandEntryAuto found;
  bool enumValue = false;
  if (m_pSymAcc != nullptr) m_pSymAcc->findSymbolByAbsoluteName(remainder.chars(), enumValue, found, 1, index);
  // The absolute name failed, so the path is followed member by member instead.
  if (found.getOperand() == nullptr) findConfigurationPath(index, remainder, found);
  // The unload comes before the operand test, so a miss releases the description too.
  if (m_pStabs->unloadStab(typeID, kBfSymbSection) != 0 || found.getOperand() == nullptr) return false;
  return acceptDescriptionSymbol(found, remainder);
}

// A configuration path as the configuration itself names it: member by member from the main
// configuration type, ignoring case (the checker hands the path over in lower case, and the
// configuration keeps its own spelling below its main type).
bool CScScopeAcc::findConfigurationPath(LONG index, const String& path, OperandEntryAuto& found) {
  // A null table passes through dynamic_cast as null, so a missing container, an index of -1 and a
  // table of another class all end at the test below.
  auto* table = dynamic_cast<CBfSymbTable*>(m_pStabs != nullptr && index >= 0 ? m_pStabs->getStab(index) : nullptr);
  if (table == nullptr) return false;
  StRangeID vr;
  StRangeID nr;
  table->getGlobalEntry(vr, nr);
  StSymbEntryID sid = table->findEntry(kBfMainType, vr, nr);
  if (!sid.isValid() || !table->getMemberRange(sid, vr, nr)) return false;
  const std::string whole = path.chars();
  std::size_t start = 0;
  for (;;) {
    // For "a.b" the first round finds "a" in the main type and moves vr and nr to the members of
    // its type; the second finds "b" there and leaves the loop.
    const std::size_t dot = whole.find('.', start);
    // For the last part dot is npos, so the length is huge and substr cuts it at the end of the
    // text.
    sid = table->findEntry(std::string_view(whole).substr(start, dot - start), vr, nr);
    if (!sid.isValid()) return false;
    if (dot == std::string::npos) break;
    // The members hang on the member's type, not on the member itself. A part without members
    // cannot have another part behind it, so the path fails.
    if (!table->getMemberRange(table->getTypeEntryID(sid), vr, nr)) return false;
    start = dot + 1;
  }
  StASMOperandPtr operand;
  table->createOperand(sid, operand, false);
  if (operand == nullptr) return false;
  found = OperandEntryAuto(std::move(operand), index);
  table->resolveOperandEntry(found);
  return true;
}

DWORD CScScopeAcc::openDescription(const GUID& typeID, LONG& index, const char* section) {
  TraceCtx ctx(__FILE__, "CScScopeAcc::openDescription");
  // Set before the first return, so a failed call cannot leave the caller with an older table's
  // index.
  index = -1;
  CComQIPtr<IMC_InstallNavigate> install(m_spContext.p);
  if (!install) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error QI for IMC_InstallNavigate");
    return kScInternal;
  }
  CComPtr<IUnknown> type;
  DWORD ret = 0;
  if (const DWORD code = hostCall(ctx, __LINE__, "spIInstNav->getTypeByID( typeId, &spITypeIdent, &dwRet)", ret,
                                  [&] { return install->getTypeByID(typeID, &type, &ret); }))
    return code;
  CComQIPtr<IMC_TypeInfo> typeInfo(type.p);
  if (!typeInfo) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error getting IMC_TypeInfo");
    return kScInternal;
  }
  DataFileRecords records;
  ret = 0;
  if (const DWORD code = hostCall(
          ctx, __LINE__, "spITypeInfo->getDataFileInfo( &spTypeInfos.changeSize(), &spTypeInfos.changePtr(), &dwRet)",
          ret, [&] { return typeInfo->getDataFileInfo(&records.count, &records.items, &ret); }))
    return code;
  // A type without data files is no error: the answer is 0, but index stays -1 and no table was
  // loaded.
  if (records.count == 0 || records.items == nullptr) return 0;
  // The first record alone is used. Its text is converted here, while records still owns it.
  const std::string path = bstrToAnsi(records.items[0].path).chars();
  if (m_pStabs == nullptr || m_pStabs->loadStab(typeID, &index, path.c_str(), section) != 0) {
    // A failed load is followed by an unload so that nothing half opened stays behind. If that
    // fails too, it is traced and the answer remains kScInternal.
    if (m_pStabs != nullptr && m_pStabs->unloadStab(typeID, section) != 0)
      traceAt(ctx, TRACE_ERROR, __LINE__, "error closing description file");
    return kScInternal;
  }
  return 0;
}

DWORD CSymbolChecker::getAsyncObjectIdent(const GUID& objectID, IUnknown* host,
                                          CComPtr<IMC_PmObjectAccessor>& accessor, CComPtr<IMC_Ident>& ident) {
  TraceCtx ctx(__FILE__, "CSymbolChecker::getAsyncObjectIdent");
  DWORD ret = 0;
  // The accessor is both input and output: the first call makes it through the host, and later
  // calls that pass it in again reuse it and do not touch host.
  if (!accessor) {
    CComQIPtr<IMC_PmCreateObjectAccessor> factory(host);
    if (!factory) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error QI for IMC_PmCreateObjectAccessor");
      return kScInternal;
    }
    if (const DWORD code = hostCall(ctx, __LINE__, "spICOA->createAsyncObjectAccessor(ppIOA, &dwRet)", ret,
                                    [&] { return factory->createAsyncObjectAccessor(&accessor, &ret); }))
      return code;
  }
  // Cleared so that the second call does not start with the code of the first.
  ret = 0;
  return hostCall(ctx, __LINE__, "(*ppIOA)->getObjectByIDAndAccessMode(objID(), AccessAsync, ppIIdent, &dwRet)", ret,
                  [&] { return accessor->getObjectByIDAndAccessMode(objectID, AccessAsync, &ident, &ret); });
}
