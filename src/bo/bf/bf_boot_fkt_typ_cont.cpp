/*
 * Owns the boot-function types by SID together with the map from configuration to telegram
 * addresses, and finds types and operands by name. loadData, setStatus and status are to be
 * overridden: with the versions here statusOk fails, and adding types and resolving names are
 * refused. A path is walked by resolveType through nested types until it ends or meets a plain
 * variable; getOperand then builds the operand from the last name and steps into members and
 * elements through the symbol table. Both use the one scanner m_scanner, so a walk has to end
 * before the next begins.
 */
#include "bo/bf/bf_boot_fkt_typ_cont.h"

#include <climits>
#include <string>

#include "bo/bf/bf_const_val_table.h"
#include "bo/bf/bf_index_literal.h"
#include "bo/bf/bf_path_tokens.h"
#include "bo/bf/bf_sid_number.h"
#include "co/trace/trace.h"

namespace {

// Result of the address lookups for an unknown address, and the instance address writeInitTels
// passes where no instance exists.
inline constexpr ULONG kNoAddress = 0x7FFFFFFF;

// The part of name from pos on.
String typContTailOf(const String& name, int pos) {
  // pos may equal the length when the separator was the last character: "a.b" gives "b" for 2 and
  // an empty string for 3.
  if (pos >= name.length()) return String();
  return String(std::string(name.chars() + pos, static_cast<size_t>(name.length() - pos)).c_str());
}

}  // namespace

CBfBootFktTypCont::CBfBootFktTypCont(CBfSymbTableHolder symbols)
    : m_symbols(symbols), m_scanner(std::make_unique<SyVarScannerFlexLexer>()) {}

CBfBootFktTypCont::~CBfBootFktTypCont() = default;

LONG CBfBootFktTypCont::loadData(LONG /*flags*/, LONG /*mode*/) {
  TraceCtx ctx(__FILE__, "CBfBootFktTypCont::loadData");
  traceAt(ctx, TRACE_ERROR, __LINE__, "loadData must be overwritten");
  return BF_INTERNAL_ERROR;
}

LONG CBfBootFktTypCont::setStatus(LONG /*status*/) {
  TraceCtx ctx(__FILE__, "CBfBootFktTypCont::setStatus");
  traceAt(ctx, TRACE_ERROR, __LINE__, "status must be overwritten");
  return BF_INTERNAL_ERROR;
}

// Returns a value other than 0, so statusOk fails for a container that does not override it.
LONG CBfBootFktTypCont::status() const {
  TraceCtx ctx(__FILE__, "CBfBootFktTypCont::status");
  traceAt(ctx, TRACE_ERROR, __LINE__, "status must be overwritten");
  return BF_INTERNAL_ERROR;
}

// The caller's name goes into the trace so that the message points to the refused call.
bool CBfBootFktTypCont::statusOk(const char* function) const {
  if (status() == 0) return true;
  TraceCtx ctx(__FILE__, function);
  traceAt(ctx, TRACE_ERROR, __LINE__, "bad status");
  return false;
}

// The addresses are read even if a type failed, so errors of both parts can be traced. After a
// failure the container is emptied rather than left half filled.
bool CBfBootFktTypCont::loadBfTypCont(FsSecCl& s) {
  bool result = loadTypes(s);
  if (!loadAddresses(s)) result = false;
  if (!result) clear();
  return result;
}

// The SID is in the stream twice: here as the key in the container, and again as the first field
// of the type's own record. addFkt asks for the status, so it has to be 0 before loading.
bool CBfBootFktTypCont::loadTypes(FsSecCl& s) {
  TraceCtx ctx(__FILE__, "CBfBootFktTypCont::loadBfTypCont");
  ULONG count = 0;
  s >> count;
  if (s.getError() != FS_SEC_OK) return true;  // no count: an empty container
  bool result = true;
  for (ULONG i = 0; i < count && s.getError() == FS_SEC_OK; ++i) {
    StSymbEntryID sid;
    s >> sid;
    auto type = std::make_unique<CBfBootFktTyp>(s, symbTable());
    // A type cut short by a stream error is as unusable as one that cannot be added.
    if (!type->loaded() || !addFkt(sid, std::move(type))) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "couldn't load type for SID(%i)", sidNumber(sid));
      result = false;
    }
  }
  return result;
}

bool CBfBootFktTypCont::loadAddresses(FsSecCl& s) {
  TraceCtx ctx(__FILE__, "CBfBootFktTypCont::loadBfTypCont");
  ULONG count = 0;
  s >> count;
  // A section that ends behind the types is accepted as one with no addresses.
  if (s.getError() != FS_SEC_OK) return true;
  bool result = true;
  for (ULONG i = 0; i < count; ++i) {
    ULONG configAddress = 0;
    ULONG telAddress = 0;
    s >> configAddress >> telAddress;
    if (s.getError() != FS_SEC_OK) break;
    if (!addAddressPair(configAddress, telAddress)) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "couldn't insert Adr 0x%08X", static_cast<unsigned>(configAddress));
      result = false;
    }
  }
  return result;
}

// Writes what loadBfTypCont reads, in the same order. An error in one type ends the save at once,
// with the types before it already in the section.
bool CBfBootFktTypCont::saveBfTypCont(FsSecCl& s) const {
  TraceCtx ctx(__FILE__, "CBfBootFktTypCont::saveBfTypCont");
  if (!s.isWritable()) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "file is readonly");
    return false;
  }
  s << static_cast<ULONG>(m_types.size()) << writeNewLine;
  for (const auto& [sid, type] : m_types) {
    s << sid << writeNewLine;
    if (!type->saveBfTyp(s)) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "couldn't save type for SID(%i)", sidNumber(sid));
      return false;
    }
    s << writeNewLine;
  }
  s << static_cast<ULONG>(m_addresses.size()) << writeNewLine;
  for (const auto& [key, value] : m_addresses) s << key << fsBlank << value << fsBlank;
  return s.getError() == FS_SEC_OK;
}

// Destroys the types, so pointers obtained from getBfTyp, existFkt or createNewBootFunct must not
// be used afterwards.
void CBfBootFktTypCont::clear() {
  m_types.clear();
  m_addresses.clear();
}

// Takes over the type in any case: if it is refused, it is destroyed. A SID already in the map
// counts as a refusal, and the type stored first stays.
bool CBfBootFktTypCont::addFkt(StSymbEntryID sid, std::unique_ptr<CBfBootFktTyp> type) {
  TraceCtx ctx(__FILE__, "CBfBootFktTypCont::addFkt");
  if (!statusOk("CBfBootFktTypCont::addFkt")) return false;
  if (!sid.isValid() || type == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "type couldn't be inserted");
    return false;
  }
  return m_types.emplace(sid, std::move(type)).second;
}

// Does not ask for the status, so it also works where statusOk would refuse. The container keeps
// ownership of the result.
CBfBootFktTyp* CBfBootFktTypCont::getBfTyp(StSymbEntryID sid) const {
  const auto it = m_types.find(sid);
  return it == m_types.end() ? nullptr : it->second.get();
}

// The map is keyed by SID, so a name needs a pass over the types; the first match wins. sid is
// written on success only. Null also stands for a bad status.
CBfBootFktTyp* CBfBootFktTypCont::existFkt(const String& name, StSymbEntryID& sid) const {
  if (!statusOk("CBfBootFktTypCont::existFkt")) return nullptr;
  for (const auto& [typeSid, type] : m_types) {
    if (type->getName() == name) {
      sid = typeSid;
      return type.get();
    }
  }
  return nullptr;
}

bool CBfBootFktTypCont::getBfText(const VarExtKey& key, String& text) const {
  if (!statusOk("CBfBootFktTypCont::getBfText")) return false;
  // m_comments points to another pointer, and either may be null; reading it on each call picks up
  // a change of the inner one.
  CBoVarComment* comments = m_comments == nullptr ? nullptr : *m_comments;
  return comments != nullptr && comments->getText(key.adr, key.cfg, text);
}

bool CBfBootFktTypCont::getBfText(const TypeExtKey& key, String& text) const {
  if (!statusOk("CBfBootFktTypCont::getBfText")) return false;
  CBoVarComment* comments = m_comments == nullptr ? nullptr : *m_comments;
  return comments != nullptr && comments->getText(key.name, key.cfg, text);
}

String CBfBootFktTypCont::getFktName(StSymbEntryID sid) const {
  TraceCtx ctx(__FILE__, "CBfBootFktTypCont::getFktName");
  if (!statusOk("CBfBootFktTypCont::getFktName")) return String();
  const CBfBootFktTyp* type = getBfTyp(sid);
  if (type == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "type for SID(%i) not exist", sidNumber(sid));
    return String();
  }
  return type->getName();
}

// Both name and SID must be new: existFkt turns away a known name, addFkt a known or invalid SID.
// The status is checked first because existFkt returns null for a bad status too, which would pass
// for a free name.
CBfBootFktTyp* CBfBootFktTypCont::createNewBootFunct(const String& name, StSymbEntryID sid, StRangeID vr,
                                                     StRangeID nr) {
  TraceCtx ctx(__FILE__, "CBfBootFktTypCont::createNewBootFunct");
  if (!statusOk("CBfBootFktTypCont::createNewBootFunct")) return nullptr;
  StSymbEntryID existing;
  if (existFkt(name, existing) != nullptr) return nullptr;
  auto type = std::make_unique<CBfBootFktTyp>(name, symbTable(), sid, vr, nr);
  // Taken before the move, after which type no longer points to the object.
  CBfBootFktTyp* created = type.get();
  if (!addFkt(sid, std::move(type))) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "type %s couldn't be created", name.chars());
    return nullptr;
  }
  return created;
}

ULONG CBfBootFktTypCont::getTelAdr(ULONG configAddress) const {
  const auto it = m_addresses.find(configAddress);
  return it == m_addresses.end() ? kNoAddress : it->second;
}

// The reverse of getTelAdr needs a pass over the map; if several configuration addresses share a
// telegram address, the first one met is returned.
ULONG CBfBootFktTypCont::getLogAdr(ULONG telAddress) const {
  if (!statusOk("CBfBootFktTypCont::getLogAdr")) return kNoAddress;
  for (const auto& [key, value] : m_addresses) {
    if (value == telAddress) return key;
  }
  return kNoAddress;
}

CBfBootFktTyp* CBfBootFktTypCont::getLastType(const String& name, CBfBootFktTyp* start, StSymbEntryID& sid,
                                              DWORD& address, String& rest) {
  int operandStart = 0;
  return resolveType(name, start, sid, address, rest, operandStart);
}

// Walks name token by token from the type start. A name sets sid and adds its address; a dot or an
// index moves on to the type behind it. For "a.b.c", with a as sub-function and b as structured
// variable, the result is the type of a, with sid for b and rest "c". address is added to, not
// reset, so the caller sets its start value. Null means an unknown name, a bad status or a missing
// table or start.
CBfBootFktTyp* CBfBootFktTypCont::resolveType(const String& name, CBfBootFktTyp* start, StSymbEntryID& sid,
                                              DWORD& address, String& rest, int& operandStart) {
  TraceCtx ctx(__FILE__, "CBfBootFktTypCont::getLastType");
  if (!statusOk("CBfBootFktTypCont::getLastType")) return nullptr;
  const CBfSymbTable* symbols = symbTable();
  if (symbols == nullptr || start == nullptr) return nullptr;
  m_scanner->start(name);
  // Without a dot or a completed index rest stays the whole name, even when that name was
  // resolved.
  rest = name;
  CBfBootFktTyp* current = start;
  StSymbEntryID last;
  bool going = true;
  while (going) {
    switch (m_scanner->yylex()) {
      case SY_TOK_IDENT:
      case SY_TOK_AT_IDENT: {
        const String& text = m_scanner->YYText();
        // consumed() counts up to the end of the token just read: for b in "a.b" it is 3, and less
        // the length 1 gives the start 2.
        operandStart = m_scanner->consumed() - text.length();
        last = symbols->findEntry(std::string_view(text.chars(), static_cast<size_t>(text.length())),
                                 current->getValidRange(), current->getNameRange());
        if (!last.isValid()) {
          current = nullptr;
          going = false;
          break;
        }
        // getAdr is relative to the type that holds the member, so the levels add up: relative
        // addresses 5 and 3 make 8.
        address += static_cast<DWORD>(current->getAdr(last));
        break;
      }
      case SY_TOK_DOT: {
        // The rest moves behind the dot also when the member is a plain structured variable,
        // where resolution ends.
        rest = typContTailOf(name, m_scanner->consumed());
        CBfBootFktTyp* next = bfTypeOf(last);
        going = next != nullptr;
        if (going) current = next;
        break;
      }
      case SY_TOK_LBRACKET:
        // last stays at the array member; a dot behind the bracket asks for its type again and
        // reaches the same element type.
        going = indexStep(current, last, name, rest);
        break;
      case SY_TOK_ERROR:
        traceAt(ctx, TRACE_ERROR, __LINE__, "internal Scanner Error: %s", m_scanner->errorText().chars());
        // The type reached so far is still returned here, as for an unexpected token; an unknown
        // name gives null instead.
        going = false;
        break;
      default:
        going = false;
        break;
    }
  }
  // The early returns lie before start(), so this one call ends the scan on the remaining paths.
  m_scanner->stop();
  sid = last;
  return current;
}

// Called behind "[": expects an integer and "]". The index is checked for range but changes
// neither address nor sid; what moves on is current, to the element type. For "f[2].x" rest
// becomes ".x". False ends the walk in resolveType.
bool CBfBootFktTypCont::indexStep(CBfBootFktTyp*& current, StSymbEntryID sid, const String& name, String& rest) {
  if (m_scanner->yylex() != SY_TOK_INTEGER) return false;
  LONG index = 0;
  if (!parseIndexLiteral(m_scanner->YYText(), index)) return false;
  // The saturated values stand for a literal out of range: nothing is indexed.
  if (index == INT_MIN || index == INT_MAX) {
    // The bracket is still read so that rest moves behind the index, while current stays the type
    // that holds the array.
    if (m_scanner->yylex() == SY_TOK_RBRACKET) rest = typContTailOf(name, m_scanner->consumed());
    return false;
  }
  CBfBootFktTyp* element = bfTypeOf(sid);
  if (element == nullptr) return false;
  // Set before the bracket is read, so a missing "]" ends the walk at the element type with rest
  // unchanged.
  current = element;
  if (m_scanner->yylex() != SY_TOK_RBRACKET) return false;
  rest = typContTailOf(name, m_scanner->consumed());
  return true;
}

// Null means that no boot-function type lies behind the member; resolveType ends its walk there.
// At most two type references are followed.
CBfBootFktTyp* CBfBootFktTypCont::bfTypeOf(StSymbEntryID sid) const {
  const CBfSymbTable* symbols = symbTable();
  if (symbols == nullptr) return nullptr;
  const StSymbEntryID typeRef = symbols->getTypeRefID(sid);
  if (CBfBootFktTyp* type = getBfTyp(typeRef)) return type;
  // An array of sub-functions: the member's type reference names the array type, whose own
  // reference names the element type.
  return getBfTyp(symbols->getTypeRefID(typeRef));
}

// The type's own symbol map serves as the actual values, so the telegrams carry initial values.
// The first error ends the loop, and telegrams of earlier types stay in tels.
LONG CBfBootFktTypCont::writeInitTels(const CBfConstValTable& constants, FsSecBootTels& tels) {
  for (const auto& [sid, type] : m_types) {
    const LONG result = type->writeToTel(kNoAddress, type->symbols(), constants, tels);
    if (result != 0) return result;
  }
  return 0;
}

void CBfBootFktTypCont::dump(std::ostream& os) const {
  os << "Typen  " << m_types.size() << "\n";
  for (const auto& [sid, type] : m_types) {
    os << "SID(" << sid.value() << ") ";
    type->dump(os);
  }
  if (const CBfSymbTable* symbols = symbTable()) symbols->dump(os);
}

// Resolves a path from the type found under the global symbol "@BfMainType" and builds the operand
// for its last part. That step works with an empty CBfInstID, so the instance ID and the address
// offset are set afterwards from the resolved type and address.
StASMBfOperandPtr CBfBootFktTypCont::getOperand(const String& name) {
  if (!statusOk("CBfBootFktTypCont::getOperand")) return nullptr;
  const CBfSymbTable* symbols = symbTable();
  if (symbols == nullptr) return nullptr;
  StRangeID vr;
  StRangeID nr;
  symbols->getGlobalEntry(vr, nr);
  CBfBootFktTyp* main = getBfTyp(symbols->findEntry("@BfMainType", vr, nr));
  if (main == nullptr) return nullptr;
  StSymbEntryID sid;
  DWORD address = 0;
  String rest;
  int operandStart = 0;
  CBfBootFktTyp* type = resolveType(name, main, sid, address, rest, operandStart);
  if (type == nullptr) return nullptr;
  // The operand starts at the last name resolved, so that the members of a structured
  // variable, where resolution stops, are reached by member steps.
  StASMBfOperandPtr op = getOperand(typContTailOf(name, operandStart), nullptr, nullptr, nullptr, type->getValidRange(),
                                    type->getNameRange());
  if (op == nullptr) return nullptr;
  const LONG own = type->getAdr(sid);
  // address already includes the last member. A plain variable lies in the instance that holds it,
  // so its part comes off: a sub-function at 5 with a variable at 3 gives 8 - 3 = 5 as index and 3
  // as offset. A sub-function keeps its part, since its address stands for its own instance.
  if (bfTypeOf(sid) == nullptr) address -= static_cast<DWORD>(own);
  op->setInstID(CBfInstID(type->getSID(), static_cast<LONG>(address)));
  op->setAdrOffset(own);
  return op;
}

// The first token has to be a name and creates the operand in the ranges vr and nr; further tokens
// move it to a member or an element until the path ends. A failing step drops the operand, so a
// path that resolves in part gives null.
StASMBfOperandPtr CBfBootFktTypCont::getOperand(const String& rest, StConstantVal* min, StConstantVal* act,
                                                StConstantVal* max, StRangeID vr, StRangeID nr,
                                                const CBfResolvedName* first) {
  if (!statusOk("CBfBootFktTypCont::getOperand")) return nullptr;
  const CBfSymbTable* symbols = symbTable();
  if (symbols == nullptr) return nullptr;
  // A name declared in exactly these ranges is the one an exact lookup finds: no second lookup,
  // and when it is all of rest, no tokens either.
  const bool known = first != nullptr && first->sid.isValid() && first->vr == vr && first->nr == nr;
  if (known && first->whole) return symbols->createSimpleASMBfOperand(first->sid, min, act, max, CBfInstID());
  CBfPathTokens tokens(*m_scanner, rest);
  StASMBfOperandPtr op;
  const int token = tokens.next();
  // The token is consumed although its SID is known, so that the loop below starts behind the
  // name.
  if ((token == SY_TOK_IDENT || token == SY_TOK_AT_IDENT) && known)
    op = symbols->createSimpleASMBfOperand(first->sid, min, act, max, CBfInstID());
  else if (token == SY_TOK_IDENT || token == SY_TOK_AT_IDENT)
    op = symbols->createSimpleASMBfOperand(tokens.text(), vr, nr, min, act, max, CBfInstID());
  while (op != nullptr) {
    const int token = tokens.next();
    if (token == SY_TOK_END) break;
    if (!operandStep(tokens, token, *symbols, op)) op.reset();
  }
  return op;
}

// Takes one ".member" or "[index]" and changes op in place. A name with @ is accepted at the start
// of a path but not behind a dot.
bool CBfBootFktTypCont::operandStep(CBfPathTokens& tokens, int token, const CBfSymbTable& symbols,
                                    StASMBfOperandPtr& op) {
  if (token == SY_TOK_DOT) return tokens.next() == SY_TOK_IDENT && symbols.traceStructASMBfOperand(op, tokens.text());
  if (token != SY_TOK_LBRACKET || tokens.next() != SY_TOK_INTEGER) return false;
  LONG index = 0;
  // The literal has to be parsed before the next token replaces the scanner's text.
  if (!parseIndexLiteral(m_scanner->YYText(), index)) return false;
  if (tokens.next() != SY_TOK_RBRACKET) return false;
  return symbols.traceElementASMBfOperand(op, index);
}

StASMBfOperandPtr CBfBootFktTypCont::getOperand(StSymbEntryID sid, StConstantVal* min, StConstantVal* act,
                                                StConstantVal* max) const {
  if (!statusOk("CBfBootFktTypCont::getOperand")) return nullptr;
  const CBfSymbTable* symbols = symbTable();
  return symbols == nullptr ? nullptr : symbols->createSimpleASMBfOperand(sid, min, act, max, CBfInstID());
}

LONG CBfBootFktTypCont::getSubOperands(const StASMBfOperand& op, StASMBfOperandList& list) const {
  TraceCtx ctx(__FILE__, "CBfBootFktTypCont::getSubOperands");
  const CBfSymbTable* symbols = symbTable();
  // The operand must carry the SID of a type held here in its instance ID, so that ID has to be
  // set before this call.
  if (getBfTyp(op.getInstID().getSID()) == nullptr || symbols == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "no instance found or no stab set");
    return BF_INTERNAL_ERROR;
  }
  const LONG result = symbols->traceASMBfOperand(op, list);
  // 0 and 1 both count as success; with another result the list is emptied so that the caller gets
  // no partial one.
  if (result != 0 && result != 1) {
    list.clear();
    return BF_INTERNAL_ERROR;
  }
  for (auto it = list.begin(); it != list.end();) {
    // Null entries have to go before the loop at the end, which dereferences the members.
    if (*it == nullptr) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "sub-operand is NULL");
      it = list.erase(it);
    } else {
      ++it;
    }
  }
  const CBfBootFktTyp* subType = bfTypeOf(op.getCurrentSID());
  // For a plain variable the members are returned as the symbol table filled them.
  if (subType == nullptr) return 0;
  // The members of a sub-function live in its own instance, whose index the operand of the
  // sub-function carries in its instance ID.
  for (StASMBfOperandPtr& member : list) {
    // With the sub-function at index 5 and a member variable at 3, this gives index 5 and offset
    // 3, the same as getOperand sets for the full path.
    member->setInstID(CBfInstID(subType->getSID(), op.getInstID().getIndex()));
    member->setAdrOffset(subType->getAdr(member->getCurrentSID()));
  }
  return 0;
}
