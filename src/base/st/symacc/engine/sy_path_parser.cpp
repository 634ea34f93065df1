/*
 * Turns the text of a variable path into an operand of a symbol table, with a state machine that
 * looks at one scanner token at a time. run() fixes the tables to search and repeats step() until
 * S_DONE; the states replace or refine m_operand and keep its scope (m_vr, m_nr) and table index
 * in step with it. A state finds its token already read, so a transition calls next() first,
 * except into S_CHECK, which reads on by itself. m_result holds the first failure; after an
 * unknown first name the scan goes on for syntax only. On success finish() hands out a clone.
 */
#include "base/st/symacc/engine/sy_path_parser.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <string>

#include "base/st/symacc/engine/sy_access_impl.h"
#include "base/st/symacc/conv/sy_result_codes.h"
#include "co/trace/trace.h"

namespace {

constexpr const char* kPathTaskPrefix = "_task";
constexpr LONG kPathTaskStabNo = 3;
// The two ends of the range of storage classes that stateCheck accepts. The test is a plain
// comparison, so it depends on the numeric order of the ST_OPS_ constants.
constexpr LONG kFirstValidStorageClass = ST_OPS_LOCAL;
constexpr LONG kLastValidStorageClass = ST_OPS_CONST;
// Indexes an overflowing text saturates to; neither is taken as an index.
constexpr LONGLONG kIndexCeiling = 0x7FFFFFFF;
constexpr LONGLONG kIndexFloor = -0x80000000LL;
constexpr int kAutomaticBase = 0;

std::string pathLowerCased(const char* text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
  return out;
}

// Scans the text as a variable path and returns to the text scanned before on every exit.
class ScanScope {
 public:
  // The scanner is shared with whoever parsed before, so start and stop must pair up; the
  // destructor does this for every way out of run().
  ScanScope(SyVarScannerFlexLexer& scanner, const std::string& text) : m_scanner(scanner) {
    m_scanner.start(String(text.c_str()));
  }
  ~ScanScope() { m_scanner.stop(); }
  ScanScope(const ScanScope&) = delete;
  ScanScope& operator=(const ScanScope&) = delete;

 private:
  SyVarScannerFlexLexer& m_scanner;
};

bool isProgramUnitKind(LONG kind) {
  return kind == ST_KIND_FUNCTION || kind == ST_KIND_FUNCBLOCK || kind == ST_KIND_PROGRAM;
}

// An id without an entry gives ST_KIND_NONE, so callers can compare the kind without a null check.
LONG kindOfEntry(const SyStSymbTable& stab, StSymbEntryID id) {
  const StSyBaseSymbEntry* entry = stab.findEntry(id);
  return entry == nullptr ? ST_KIND_NONE : entry->getKind();
}

// The ranges the members of the operand's type are declared in: a structure's type entry
// declares them in its own validity range, a frame (function block, program, task, object) in
// its member ranges. False when the type has none.
bool memberScopeOf(const SyStSymbTable& stab, const StASMOperand& operand, StRangeID& vr, StRangeID& nr) {
  const StSyBaseSymbEntry* type = stab.findEntry(operand.getID());
  if (type == nullptr || !type->getMembNRange().isValid()) return false;
  // Taking the member range for a user type, or the validity range for a frame, would look the
  // member up in the wrong scope. vr and nr are left untouched on false, so a caller can preset
  // them with a fallback.
  vr = type->getKind() == ST_KIND_USERTYPE ? type->getVR() : type->getMembVRange();
  nr = type->getMembNRange();
  return true;
}

}  // namespace

SyPathParser::SyPathParser(SyVarScannerFlexLexer& scanner, ISymbolAccessOwner& owner, const Request& request)
    : m_scanner(scanner), m_owner(owner), m_request(request), m_vr(request.vr), m_nr(request.nr) {}

// result is filled only when the whole path was accepted; on any other code it stays as the caller
// passed it.
DWORD SyPathParser::run(OperandEntryAuto& result) {
  if (m_request.name == nullptr) return kSyRetNoOperand;
  // Without ranges in the request the name is global, and each table then supplies its own global
  // ranges. With even one valid range the request's ranges are used for every table searched.
  m_global = !m_request.vr.isValid() && !m_request.nr.isValid();
  SyStabCont& cont = m_owner.getStabCont();
  // The tables form a half-open range: stabNo 2 gives 2 to 3, so just that table, and a negative
  // number gives all from 0 up to the count.
  m_firstStab = m_request.stabNo >= 0 ? m_request.stabNo : 0;
  m_endStab = m_request.stabNo >= 0 ? m_request.stabNo + 1 : cont.getStabCount();
  // Lower case is applied to the whole path once, which is why the task prefix can be compared
  // directly. The traces that show the whole path print the request's own spelling.
  const ScanScope scan(m_scanner, pathLowerCased(m_request.name));
  next();
  m_state = S_START;
  while (m_state != S_DONE) step();
  if (m_result == 0) finish(result);
  return m_result;
}

void SyPathParser::step() {
  switch (m_state) {
    case S_START: return stateStart();
    case S_ERROR: return stateError();
    case S_AFTER_TSI: return stateAfterTSI();
    case S_CHECK: return stateCheck();
    case S_AFTER_OPERAND: return stateAfterOperand();
    case S_MEMBER: return stateMember();
    case S_TASK_NAME: return stateTaskName();
    case S_TASK_CLOSE: return stateTaskClose();
    case S_INDEX: return stateIndex();
    case S_INDEX_CLOSE: return stateIndexClose();
    case S_ENUM_VALUE: return stateEnumValue();
    // A state without a handler has to end the loop here, or run() would call step() for ever. The
    // code is set directly and replaces an earlier one.
    default: {
      TraceCtx ctx(__FILE__, "SymbolAccessImpl::findMcSymbol");
      traceAt(ctx, TRACE_ERROR, __LINE__, "internal var parser state error");
      m_result = kSyRetFailed;
      m_state = S_DONE;
    }
  }
}

// The first failure wins, so later states can call this freely without hiding the cause.
void SyPathParser::fail(DWORD code) {
  if (m_result == 0) m_result = code;
}

void SyPathParser::syntaxError(const char* format) {
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::findMcSymbol");
  traceAt(ctx, TRACE_ERROR, __LINE__, format, m_request.name);
  // The one exception to the first code winning: a syntax error replaces "not found", since a
  // malformed path says more than a name missing from it. Other codes stay.
  if (m_result == 0 || syShortCode(m_result) == kSyShortNotFound) m_result = kSyRetPathSyntax;
  m_state = S_ERROR;
}

// True after searchTables found no operand and let the scan go on. The member and index states
// then only check and skip their tokens, as there is no operand to work on.
bool SyPathParser::lookupsSuspended() const { return syShortCode(m_result) == kSyShortNotFound; }

bool SyPathParser::memberFlag() const {
  return (m_request.flags & (SymbolAccessImpl::kLookupMembers | SymbolAccessImpl::kLookupByReference)) != 0 &&
         !m_request.firstElement;
}

// The table in which the operand was found. Ids, types and ranges of the operand are looked up in
// this table, so m_stabIndex has to be set together with m_operand.
SyStSymbTable* SyPathParser::table() { return m_owner.getStabCont().getStab(m_stabIndex); }

// ---- state 0: the first token

void SyPathParser::stateStart() {
  if (m_token == SY_TOK_IDENT) return searchTables();
  if (m_token == SY_TOK_DIRECT || m_token == SY_TOK_TSI) return startDirectOrTSI();
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::findMcSymbol");
  traceAt(ctx, TRACE_ERROR, __LINE__, "symbol '%s' has invalid syntax", m_request.name);
  if (m_result == 0 || lookupsSuspended()) m_result = kSyRetPathSyntax;
  m_state = S_ERROR;
}

void SyPathParser::startDirectOrTSI() {
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::findMcSymbol");
  // Direct addresses and TSI names are looked up in the standard table only, with its global
  // ranges; the request's table number and ranges play no part.
  SyStSymbTable* stab = m_owner.getStabCont().getStab(SyStabCont::kStandardStab);
  if (stab == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error getting stab %d", 0);
    fail(kSyRetNameNotFound);
    m_state = S_ERROR;
    return;
  }
  stab->getGlobalEntry(m_vr, m_nr);
  m_stabIndex = SyStabCont::kStandardStab;
  StASMOperandPtr operand;
  if (m_token == SY_TOK_DIRECT) {
    if (stab->createDirectOperand(tokenText().chars(), operand) == StSymbTable::OPERAND_OK && operand != nullptr) {
      // No next() here: S_CHECK reads the token after the address itself. The TSI branch below
      // does read ahead, because it must see whether a '[' follows.
      m_operand = std::move(operand);
      m_state = S_CHECK;
      return;
    }
  } else {
    StRangeID membVR, membNR;
    const bool exact = m_request.lookupMode == 0;
    if (stab->createOperandByName(tokenText().chars(), m_vr, m_nr, operand, exact, false, membVR, membNR) ==
            StSymbTable::OPERAND_OK &&
        operand != nullptr) {
      m_operand = std::move(operand);
      next();
      m_state = S_AFTER_TSI;
      return;
    }
  }
  traceAt(ctx, TRACE_ERROR, __LINE__, "global symbol %s not found", tokenText().chars());
  fail(kSyRetNameNotFound);
  m_state = S_ERROR;
}

void SyPathParser::searchTables() {
  // Two signals leave searchTable: true stops the search, and ended says that the next state is
  // already set, so neither the operand check nor the not-found path below may touch it.
  bool ended = false;
  for (LONG index = m_firstStab; index < m_endStab && !ended; ++index) {
    if (searchTable(index, ended)) break;
  }
  if (ended) return;
  if (m_operand != nullptr) {
    m_state = S_CHECK;
    return;
  }
  if (!m_request.quiet) {
    TraceCtx ctx(__FILE__, "SymbolAccessImpl::findMcSymbol");
    traceAt(ctx, TRACE_ERROR, __LINE__, "error createAbsASMOperand/fromVarType: %s", tokenText().chars());
  }
  fail(kSyRetNameNotFound);
  // On without an operand: a syntax error further on is still reported.
  next();
  m_state = S_AFTER_OPERAND;
}

bool SyPathParser::searchTable(LONG index, bool& ended) {
  SyStSymbTable* stab = m_owner.getStabCont().getStab(index);
  if (stab == nullptr) {
    TraceCtx ctx(__FILE__, "SymbolAccessImpl::findMcSymbol");
    traceAt(ctx, TRACE_NOTE, __LINE__, "stab %d is NULL", index);
    return false;
  }
  // Set anew for each table, because ranges are meaningful only within their own table.
  if (m_global) stab->getGlobalEntry(m_vr, m_nr);
  const std::string name = tokenText().chars();
  const bool taskTable = stab->getStabNo() == kPathTaskStabNo;
  const bool exact = m_request.lookupMode == 0;
  StASMOperandPtr operand;
  if ((m_request.flags & SymbolAccessImpl::kLookupSymbols) != 0) {
    StRangeID taskVR, taskNR;
    if (taskTable && m_global && name == kPathTaskPrefix) {
      if (!stab->getTaskNamespace(taskVR, taskNR)) {
        TraceCtx ctx(__FILE__, "SymbolAccessImpl::findMcSymbol");
        traceAt(ctx, TRACE_ERROR, __LINE__, "task namespace not found");
        fail(kSyRetNameNotFound);
        m_state = S_ERROR;
        ended = true;
        return true;
      }
      StSymbEntryIDVect ids;
      stab->getEntryIDsInRange(ids, taskVR, taskNR, false);
      // An existing but empty namespace is not an error: the prefix is dropped and the rest of the
      // path starts over, from the first table again.
      if (ids.empty()) {
        ended = true;
        return dropTaskPrefix(ended);
      }
    }
    StRangeID membVR, membNR;
    stab->createOperandByName(name, m_vr, m_nr, operand, exact, false, membVR, membNR);
    // Second chance for a global name in the task table: its task namespace, so a task's name is
    // found without the prefix. Only an operand of kind ST_OPK_EXTINTERF counts; others are
    // dropped and the search continues.
    if (operand == nullptr && taskTable && m_global && stab->getTaskNamespace(taskVR, taskNR)) {
      stab->createOperandByName(name, taskVR, taskNR, operand, exact, false, membVR, membNR);
      if (operand != nullptr && operand->getOperandKind() != ST_OPK_EXTINTERF) operand.reset();
    }
    // A virtual operand that names a user type is no variable and is dropped, so a later lookup
    // can still find one. Other virtual operands are completed before use.
    if (operand != nullptr && operand->getOperandKind() == ST_OPK_VIRTUAL) {
      if (kindOfEntry(*stab, operand->getSymID()) == ST_KIND_USERTYPE) {
        operand.reset();
      } else {
        stab->completeOperand(operand.get());
      }
    }
    if (operand != nullptr) {
      m_operand = std::move(operand);
      m_stabIndex = index;
      return true;
    }
  }
  if ((m_request.flags & SymbolAccessImpl::kLookupUserOperands) != 0) {
    // The lookup works on copies: the members' scope is taken over only with an accepted operand,
    // and a miss leaves m_vr and m_nr as they were for the next table.
    StRangeID vr = m_vr;
    StRangeID nr = m_nr;
    stab->createUserOperandByName(name, vr, nr, operand, exact);
    if (operand != nullptr && taskTable && operand->getStorageClass() != ST_OPS_INTERFACE) operand.reset();
    if (operand != nullptr) {
      m_operand = std::move(operand);
      m_stabIndex = index;
      m_vr = vr;
      m_nr = nr;
      return true;
    }
  }
  return false;
}

// "_task" of a task table whose namespace is empty: _task.x is looked up as x.
bool SyPathParser::dropTaskPrefix(bool& ended) {
  ended = true;
  next();
  if (m_token == SY_TOK_DOT) {
    next();
  } else {
    // Anything but a dot after the prefix is treated as the end of the path. "_task" alone
    // therefore goes to S_ERROR and ends as a path syntax error, while "_task.x" returns to
    // S_START with x as the current token.
    m_token = SY_TOK_END;
  }
  m_state = m_token == SY_TOK_IDENT ? S_START : S_ERROR;
  return true;
}

// ---- states 2 and 3: the operand is complete

void SyPathParser::stateAfterTSI() {
  if (m_token == SY_TOK_LBRACKET) {
    next();
    m_state = S_TASK_NAME;
    return;
  }
  // The token after the TSI# name is already read: state 4 takes it as it is.
  stateCheck();
}

void SyPathParser::stateCheck() {
  // A missing operand counts as class 0 and takes the same test as a real one.
  const LONG storage = m_operand != nullptr ? m_operand->getStorageClass() : 0;
  if (storage < kFirstValidStorageClass || storage > kLastValidStorageClass) {
    if (!m_request.quiet) {
      TraceCtx ctx(__FILE__, "SymbolAccessImpl::findMcSymbol");
      traceAt(ctx, TRACE_ERROR, __LINE__, "no valid operand");
    }
    fail(kSyRetNoValidOperand);
    m_state = S_ERROR;
    return;
  }
  // Called from stateAfterTSI the state is still S_AFTER_TSI and the following token is already
  // current; a second next() would swallow it, for instance the dot before a member.
  if (m_state == S_CHECK) next();
  m_state = S_AFTER_OPERAND;
}

// ---- state 4: after an operand

void SyPathParser::stateAfterOperand() {
  switch (m_token) {
    case SY_TOK_END:
      // The only way to a successful end: the path must stop right after a complete operand. With
      // a "not found" code pending this also ends the scan, and the code stays.
      m_state = S_DONE;
      return;
    case SY_TOK_LBRACKET:
      next();
      m_state = S_INDEX;
      return;
    case SY_TOK_DOT:
      next();
      m_state = S_MEMBER;
      return;
    case SY_TOK_HASH:
      next();
      m_state = S_ENUM_VALUE;
      return;
    default:
      syntaxError("EOS|'.'|'[' expected: %s");
  }
}

// ---- state 5: a member

void SyPathParser::stateMember() {
  if (m_token != SY_TOK_IDENT) return syntaxError("identifier expected: %s");
  if (lookupsSuspended()) {
    next();
    m_state = S_AFTER_OPERAND;
    return;
  }
  SyStSymbTable* stab = table();
  if (stab == nullptr || m_operand == nullptr) {
    fail(kSyRetNameNotFound);
    m_state = S_ERROR;
    return;
  }
  // An enumeration operand without a valid id has no entry to take members from, so a dot after it
  // finds nothing.
  if (!m_operand->getID().isValid() && stab->isEnumType(m_operand->getOperandType())) {
    fail(kSyRetNameNotFound);
    m_state = S_ERROR;
    return;
  }
  if (!deriveMember(*stab)) return;
  // The member is not itself an array element, even if it was reached through one as in a[3].b, so
  // the mark that stateIndex set is removed.
  m_operand->setArray(false, StTypeID::invalid);
  if (isProgramUnitKind(kindOfEntry(*stab, m_operand->getID()))) stab->completeOperand(m_operand.get());
  next();
  m_state = S_AFTER_OPERAND;
}

// True when the member replaced the operand and the post-steps of a member are due.
bool SyPathParser::deriveMember(SyStSymbTable& stab) {
  StRangeID vr = m_vr;
  StRangeID nr = m_nr;
  // The return value is not needed: a type without member ranges leaves vr and nr at the current
  // scope, and the member is looked up there.
  memberScopeOf(stab, *m_operand, vr, nr);
  // Derived on a clone, because memberFallback still needs the unchanged operand when this fails.
  StASMOperandPtr member = m_operand->clone();
  if (stab.createSubOperand(tokenText().chars(), vr, nr, member, memberFlag(), false) != StSymbTable::OPERAND_OK ||
      member == nullptr) {
    memberFallback(stab);
    return false;
  }
  // A member reached through a reference is refused unless the request allows it with
  // kLookupByReference. This ends the path with its own code and does not try the fallback.
  if (member->getAccessMode() == ST_OPA_REF_ACCESS &&
      (m_request.flags & SymbolAccessImpl::kLookupByReference) == 0) {
    TraceCtx ctx(__FILE__, "SymbolAccessImpl::findMcSymbol");
    traceAt(ctx, TRACE_ERROR, __LINE__, "error traceStructASMUserOperand");
    fail(kSyRetAccessRefused);
    m_state = S_ERROR;
    return false;
  }
  m_operand = std::move(member);
  m_vr = vr;
  m_nr = nr;
  return true;
}

// The member was not derived from the operand: a program unit is taken again by its own name
// (its members are then derived with the member flag), a namespace looks the member up as a
// user operand.
void SyPathParser::memberFallback(SyStSymbTable& stab) {
  const StSyBaseSymbEntry* entry = stab.findEntry(m_operand->getID());
  const LONG kind = entry == nullptr ? ST_KIND_NONE : entry->getKind();
  StRangeID vr, nr;
  if (entry != nullptr) stab.getEntryRanges(entry->getId(), vr, nr);
  StASMOperandPtr operand;
  if (isProgramUnitKind(kind) && entry->getName() != nullptr) {
    StRangeID membVR = vr;
    StRangeID membNR = nr;
    stab.createUserOperandByName(entry->getName()->chars(), membVR, membNR, operand, true);
    // Unlike memberFlag(), firstElement does not switch the flag off here.
    const bool flag = (m_request.flags & (SymbolAccessImpl::kLookupMembers | SymbolAccessImpl::kLookupByReference)) != 0;
    if (operand != nullptr &&
        stab.createSubOperand(tokenText().chars(), membVR, membNR, operand, flag, false) == StSymbTable::OPERAND_OK &&
        operand != nullptr) {
      m_operand = std::move(operand);
      m_vr = membVR;
      m_nr = membNR;
      next();
      m_state = S_AFTER_OPERAND;
      return;
    }
  } else if (kind == ST_KIND_NAMESPACE) {
    StRangeID membVR = m_vr;
    StRangeID membNR = m_nr;
    memberScopeOf(stab, *m_operand, membVR, membNR);
    stab.createUserOperandByName(tokenText().chars(), membVR, membNR, operand, false);
    if (operand != nullptr) {
      m_operand = std::move(operand);
      m_vr = membVR;
      m_nr = membNR;
      m_operand->setArray(false, StTypeID::invalid);
      next();
      m_state = S_AFTER_OPERAND;
      return;
    }
  } else {
    TraceCtx ctx(__FILE__, "SymbolAccessImpl::findMcSymbol");
    traceAt(ctx, TRACE_ERROR, __LINE__, "error traceStructASMUserOperand");
  }
  // Reached by every case that produced no operand, including a program unit that was found again
  // but has no such member.
  fail(kSyRetNameNotFound);
  m_state = S_ERROR;
}

// ---- states 8 and 9: an index

void SyPathParser::stateIndex() {
  if (m_token != SY_TOK_INTEGER) return syntaxError("integer number expected: %s");
  if (lookupsSuspended()) {
    next();
    m_state = S_INDEX_CLOSE;
    return;
  }
  SyStSymbTable* stab = table();
  if (stab == nullptr || m_operand == nullptr) {
    fail(kSyRetNameNotFound);
    m_state = S_ERROR;
    return;
  }
  bool ok = false;
  const LONG index = readIndex(*stab, ok);
  if (!ok) return;
  // Kept before the operand is changed: the offset, the range check and the array mark all need
  // the type of the array, not that of the element.
  const StTypeID arrayType = m_operand->getOperandType();
  const bool sysVar = stab->isSysVarOperand(m_operand.get());
  // Marked first, so that the operand counts the element's offset into its array position.
  m_operand->setArray(true, arrayType);
  m_operand->addOffset(stab->types().getArrayElemOffset(arrayType, index, sysVar));
  LONG indexOffset = 0;
  // The range is checked after the offset was added, so a refused index leaves the operand
  // shifted. Nobody sees it: the path ends in S_ERROR and run() hands out no operand.
  if (!stab->isIndexInRange(arrayType, index) ||
      stab->makeElementOperand(*m_operand, indexOffset, m_vr, m_nr) != StSymbTable::OPERAND_OK) {
    TraceCtx ctx(__FILE__, "SymbolAccessImpl::findMcSymbol");
    traceAt(ctx, TRACE_ERROR, __LINE__, "error isallowedArrayOffset/traceStructASMUserOperand");
    fail(kSyRetBadIndex);
    m_state = S_ERROR;
    return;
  }
  next();
  m_state = S_INDEX_CLOSE;
}

LONG SyPathParser::readIndex(SyStSymbTable& stab, bool& ok) {
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::findMcSymbol");
  ok = false;
  // The written index is ignored and the lower bound taken: for an array 5..10, both a[7] and
  // a[99] give element 5. The operand must be an array with known bounds, otherwise the path
  // counts as malformed.
  if (m_request.firstElement) {
    LONG lower = 0;
    LONG upper = 0;
    if (!stab.isArrayType(m_operand->getOperandType()) ||
        !stab.getArrayBounds(m_operand->getOperandType(), lower, upper)) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "no array");
      fail(kSyRetPathSyntax);
      m_state = S_ERROR;
      return 0;
    }
    ok = true;
    return lower;
  }
  // Automatic base: decimal, "0x" hexadecimal, a leading "0" octal; out-of-range texts
  // saturate to the two values refused below.
  const LONGLONG value = std::clamp<LONGLONG>(std::strtoll(tokenText().chars(), nullptr, kAutomaticBase),
                                              kIndexFloor, kIndexCeiling);
  // The limits themselves are refused as well, since after clamping they look like an overflow:
  // 2147483646 passes and 2147483647 does not. "010" is read as 8 and "0x10" as 16. Whether the
  // array has that element is checked by the caller.
  if (value == kIndexCeiling || value == kIndexFloor) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "invalid offset: %s", tokenText().chars());
    fail(kSyRetBadIndex);
    m_state = S_ERROR;
    return 0;
  }
  ok = true;
  return static_cast<LONG>(value);
}

void SyPathParser::stateIndexClose() {
  // One number per pair of brackets: a[1][2] comes back through S_AFTER_OPERAND for the second
  // index, while a[1,2] fails here.
  if (m_token != SY_TOK_RBRACKET) return syntaxError("right bracket expected: %s");
  next();
  m_state = S_AFTER_OPERAND;
}

// ---- states 6 and 7: a task qualification

void SyPathParser::stateTaskName() {
  if (m_token != SY_TOK_IDENT) return syntaxError("taskname after '[' expected (%s)");
  DWORD id = 0;
  // Set before the owner is asked, so it holds for an unknown task as well as for a found one.
  m_askedOwner = true;
  if (m_operand == nullptr || !m_owner.getRtIDofUserTask(tokenText(), id)) {
    TraceCtx ctx(__FILE__, "SymbolAccessImpl::findMcSymbol");
    traceAt(ctx, TRACE_ERROR, __LINE__, "Task: %s not found", tokenText().chars());
    fail(kSyRetNameNotFound);
    m_state = S_ERROR;
    return;
  }
  // Only direct-address operands keep it; the other classes ignore it.
  m_operand->setBitOffset(static_cast<LONG>(id));
  next();
  m_state = S_TASK_CLOSE;
}

void SyPathParser::stateTaskClose() {
  if (m_token != SY_TOK_RBRACKET) return syntaxError("']' expected: %s");
  // The ']' is the operand's last token.
  m_state = S_CHECK;
}

// ---- state 11: an enumeration value

void SyPathParser::stateEnumValue() {
  if (m_token != SY_TOK_IDENT) return syntaxError("identifier expected: %s");
  SyStSymbTable* stab = table();
  if (stab == nullptr) {
    TraceCtx ctx(__FILE__, "SymbolAccessImpl::findMcSymbol");
    traceAt(ctx, TRACE_NOTE, __LINE__, "stab %d is NULL", m_stabIndex);
    // No code is set here; stateError supplies the path syntax code unless an earlier one is
    // pending.
    m_state = S_ERROR;
    return;
  }
  StASMOperandPtr value;
  StRangeID membVR, membNR;
  // After an unknown first name there is no operand, so '#' ends the scan here with the earlier
  // code, where a member or an index would have been skipped.
  if (m_operand != nullptr && stab->isEnumType(m_operand->getOperandType()) &&
      stab->createOperandByName(tokenText().chars(), m_vr, m_nr, value, false, false, membVR, membNR) ==
          StSymbTable::OPERAND_OK &&
      value != nullptr) {
    m_operand = std::move(value);
    next();
    m_state = S_AFTER_OPERAND;
    return;
  }
  fail(kSyRetNameNotFound);
  m_state = S_ERROR;
}

// ---- state 1 and the end

void SyPathParser::stateError() {
  if (m_token == SY_TOK_UNKNOWN) {
    TraceCtx ctx(__FILE__, "SymbolAccessImpl::findMcSymbol");
    traceAt(ctx, TRACE_ERROR, __LINE__, "error unknown token: %s", tokenText().chars());
  }
  // Takes effect only when the state was entered without a code, as from dropTaskPrefix; otherwise
  // the cause already recorded stays.
  fail(kSyRetPathSyntax);
  m_state = S_DONE;
}

void SyPathParser::finish(OperandEntryAuto& result) {
  SyStSymbTable* stab = table();
  // The caller gets a clone, as an assignment gives it; the parsed operand stays for the cache.
  m_parsed = std::move(m_operand);
  // m_parsed is not null here: a zero result at S_DONE is reached only through S_AFTER_OPERAND
  // with an operand in place. Resolving works on the clone's entry, so the kept operand remains as
  // it was parsed.
  result.reset(m_parsed->clone(), m_stabIndex);
  if (stab != nullptr) stab->resolveOperandEntry(result);
}
