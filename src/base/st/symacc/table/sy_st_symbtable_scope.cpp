// SyStSymbTable: names across namespaces, walks over one scope and system variables by address.
#include <algorithm>
#include <cctype>
#include <string>

#include "base/st/stsymtab/st_operand_user.h"
#include "base/st/stsymtab/st_typetable.h"
#include "base/st/symacc/conv/sy_result_codes.h"
#include "base/st/symacc/table/sy_st_symbtable.h"

namespace {

constexpr const char* kTaskNamespace = "_task";
// Setting these bits in an address gives the last address of its 64 K block.
constexpr LONG kBlockMask = 0xFFFF;
constexpr const char* kDeviceNamespace = "_device";
constexpr DWORD kNotClassified = 30;

// No class has the value 0, because a record with class 0 counts as not yet classified.
enum SyScopeClass : DWORD {
  SY_SCOPE_PLAIN = 1,
  SY_SCOPE_NO_UNIT = 2,
  SY_SCOPE_DEVICE = 3,
  SY_SCOPE_UNIT = 4,
  SY_SCOPE_OBJECT = 5,
};

// SY_SCOPE_FLAG_TYPES contains the bits of the task, program and function flags, so testing one of
// those bits alone does not tell a program from a user type. The retain flag is added on top of
// the others.
enum SyScopeFlags : DWORD {
  SY_SCOPE_FLAG_TASK = 0x1,
  SY_SCOPE_FLAG_PROGRAM = 0x2,
  SY_SCOPE_FLAG_FUNCTION = 0x8,
  SY_SCOPE_FLAG_TYPES = 0x1F,
  SY_SCOPE_FLAG_NAMESPACE = 0xE0,
  SY_SCOPE_FLAG_VARIABLE = 0x100000,
  SY_SCOPE_FLAG_CONSTANT = 0x200000,
  SY_SCOPE_FLAG_OBJECT = 0x400000,
  SY_SCOPE_FLAG_RETAIN = 0x40000000,
};

// The flags of a task variable's access.
DWORD accessFlags(LONG access) {
  switch (access) {
    case 1: return SY_SCOPE_FLAG_VARIABLE;
    case 2: return 0x4000;
    case 3: return 0x8000;
    case 4: return 0x10000;
    case 5: return 0x20000;
    default: return 0;
  }
}

// Without a dot, find gives npos and the whole text is returned.
std::string_view headOf(std::string_view text) { return text.substr(0, text.find('.')); }

// The view borrows the characters, so the String has to outlive it and stay unchanged.
std::string_view viewOf(const String& text) { return {text.chars(), static_cast<size_t>(text.length())}; }

// The characters of an access path before its first index or member ("[" or "."); the whole
// text when there is none or it starts with one.
std::string_view pathHead(std::string_view text) {
  // For "arr[3].x" this gives "arr"; "[3]" is returned whole, so the result is empty only for an
  // empty text.
  const size_t at = text.find_first_of("[.");
  return at == std::string_view::npos || at == 0 ? text : text.substr(0, at);
}

}  // namespace

// Keeps the highest start that is not above the target: for target 25 and entries at 0, 10 and 30
// it ends with 10. The walk goes through all entries unless one starts exactly at the target. The
// end of the variable is not looked at, so the caller must check that the target lies inside it.
bool SymbolIteratorFindSysVarByAdr::visit(const StSyBaseSymbEntry& entry, const StSymbTable& /*table*/) {
  if (entry.getKind() != m_kind) return true;
  const LONG address = entry.getAddress();
  if (address < m_bestStart || address > m_target) return true;
  m_best = &entry;
  m_bestStart = address;
  return address != m_target;
}

// Both ranges include their last address, hence the minus 1: a variable at 8 with size 4 covers 8
// to 11 and does not touch a range that starts at 12. A size below 1 counts as 1. The first
// collision ends the walk.
bool SymbolIteratorCheckNewAddr::visit(const StSyBaseSymbEntry& entry, const StSymbTable& table) {
  const LONG address = entry.getAddress();
  if (entry.getKind() != ST_KIND_GLOBVAR || address == ST_ADDRESS_UNASSIGNED) return true;
  const LONG size = std::max<LONG>(1, table.types().getSize(entry.getTypeID(), m_countNodes));
  if (address + size - 1 < m_first || address > m_last) return true;
  m_free = false;
  return false;
}

// The first entry at the address ends the walk, even one without a name, which leaves m_name as it
// was.
bool SymbolIteratorGetMemberByOffset::visit(const StSyBaseSymbEntry& entry, const StSymbTable& /*table*/) {
  if (entry.getAddress() != m_address) return true;
  if (entry.getName() != nullptr) m_name = *entry.getName();
  return false;
}

// Descends through leading namespaces and moves vr and nr to the innermost one. With "a.b.c.d",
// where a and b are namespaces, work becomes "c", rest "c.d", dot is true and the result is 6, the
// characters up to and including the dot after "c". With "a.b.c" there is no dot left after the
// prefix, work is "c" and the result is 4.
LONG SyStSymbTable::splitScopePrefix(std::string_view name, String& work, StRangeID& vr, StRangeID& nr, bool& prefix,
                                     bool& dot, String* rest) const {
  std::string_view text = name;
  LONG consumed = 0;
  prefix = false;
  // Needs a dot after the name, so the last part is never entered as a namespace, even if it is
  // one.
  while (text.find('.') != std::string_view::npos) {
    const std::string_view head = headOf(text);
    const StSyBaseSymbEntry* space = entryOf(findVisibleEntryID(head, vr, nr, ST_KIND_NAMESPACE));
    if (space == nullptr) break;
    vr = space->getMembVRange();
    nr = space->getMembNRange();
    consumed += static_cast<LONG>(head.size()) + 1;
    text.remove_prefix(head.size() + 1);
    prefix = true;
  }
  work = String(std::string(text).c_str());
  dot = text.find('.') != std::string_view::npos;
  // Must be copied before work is cut down to its first part.
  if (rest != nullptr) *rest = work;
  if (!dot) return consumed;
  const std::string_view first = headOf(text);
  work = String(std::string(first).c_str());
  return consumed + static_cast<LONG>(first.size()) + 1;
}

// Once a namespace prefix was given, the name is looked up in exactly that namespace; without one
// the lookup is by visibility from the given range. The ranges are passed by value, so the caller
// does not learn where the search ended except through the entry.
const StSyBaseSymbEntry* SyStSymbTable::findEntryByScopedName(StRangeID vr, StRangeID nr, std::string_view name,
                                                              String& work, bool& dot, LONG& consumed, String* rest,
                                                              LONG kind) const {
  bool prefix = false;
  consumed = splitScopePrefix(name, work, vr, nr, prefix, dot, rest);
  const std::string_view wanted(work.chars(), static_cast<size_t>(work.length()));
  return entryOf(prefix ? getEntryIDByName(wanted, vr, nr, kind) : findVisibleEntryID(wanted, vr, nr, kind));
}

StSymbEntryID SyStSymbTable::findEntryIDByScopedName(StRangeID vr, StRangeID nr, std::string_view name,
                                                     LONG kind) const {
  String work;
  bool dot = false;
  LONG consumed = 0;
  const StSyBaseSymbEntry* entry = findEntryByScopedName(vr, nr, name, work, dot, consumed, nullptr, kind);
  return entry != nullptr ? entry->getId() : StSymbEntryID::invalid;
}

// An empty scope name stands for the global range. A named one has to be a namespace directly in
// the global range, and if it does not exist, no entry belongs to it.
bool SyStSymbTable::isEntryInScope(const StSyBaseSymbEntry& entry, std::string_view scopeName) const {
  StRangeID vr, nr;
  getGlobalEntry(vr, nr);
  if (!scopeName.empty()) {
    const StSyBaseSymbEntry* space = entryOf(getEntryIDByName(scopeName, vr, nr, ST_KIND_NAMESPACE));
    if (space == nullptr) return false;
    vr = space->getMembVRange();
    nr = space->getMembNRange();
  }
  return entry.getVR() == vr && entry.getNR() == nr;
}

// The ranges are set invalid first, so that a table with errors or without the namespace leaves no
// stale values with the caller.
bool SyStSymbTable::getTaskNamespace(StRangeID& vr, StRangeID& nr) const {
  vr = nr = StRangeID::invalid;
  StRangeID globalVR, globalNR;
  getGlobalEntry(globalVR, globalNR);
  const StSymbEntryID id = hasError() ? StSymbEntryID::invalid
                                      : getEntryIDByName(kTaskNamespace, globalVR, globalNR, ST_KIND_NAMESPACE);
  return id.isValid() && getMemberRange(id, vr, nr);
}

// Returns how many entries the visitor accepted; the one on which it stopped is not counted. A
// count of 0 therefore does not mean that nothing was found.
LONG SyStSymbTable::iterateSymbols(StRangeID vr, StRangeID nr, SymbolIteratorNative& visitor) const {
  StSymbEntryID first, last;
  // A range still open has no last ID yet (all bits set): the walk runs to the table's end.
  getSIDSpan(vr, nr, first, last);
  if (!first.isValid() || last < first) return 0;
  StSymbEntryIDVect ids;
  getEntryIDsBetween(ids, first, last);
  LONG count = 0;
  for (StSymbEntryID id : ids) {
    const StSyBaseSymbEntry* entry = entryOf(id);
    // The ID span can also hold entries of other ranges, so each one is checked before it is
    // visited.
    if (entry == nullptr || entry->getVR() != vr || entry->getNR() != nr) continue;
    if (!visitor.visit(*entry, *this)) break;
    ++count;
  }
  return count;
}

// Tries the direct lookup by number first and falls back to a walk over the global range, which
// finds the nearest start at or below the address. Neither way checks where the variable ends, and
// start means something only together with a returned entry.
const StSyBaseSymbEntry* SyStSymbTable::findSysVarEntryByAddr(DWORD address, LONG& start) const {
  start = 0;
  const StSyBaseSymbEntry* numbered = entryOf(getSysVarNumber(address));
  if (numbered != nullptr && numbered->getKind() == ST_KIND_SYSVAR) {
    if (static_cast<LONG>(address) < numbered->getAddress()) return nullptr;
    start = numbered->getAddress();
    return numbered;
  }
  const LONG mode = getTableMode();
  // In modes 2 and 3 the walk searches the global variables instead of the system variables.
  SymbolIteratorFindSysVarByAdr finder(mode == 2 || mode == 3 ? ST_KIND_GLOBVAR : ST_KIND_SYSVAR,
                                       static_cast<LONG>(address));
  StRangeID vr, nr;
  getGlobalEntry(vr, nr);
  iterateSymbols(vr, nr, finder);
  start = finder.bestStart();
  return finder.best();
}

// Turns the address into a variable and an element offset within it; null when no variable covers
// the address.
StASMOperandPtr SyStSymbTable::getSysVarOperandByAddr(DWORD address, StSymbEntryID toID) const {
  LONG start = 0;
  const StSyBaseSymbEntry* entry = findSysVarEntryByAddr(address, start);
  if (entry == nullptr) return nullptr;
  const LONG count = types().getSize(entry->getTypeID(), true);
  const LONG offset = static_cast<LONG>(address) - start;
  // For a variable at 100 with 10 flattened elements, address 109 gives offset 9 and is accepted,
  // while 110 lies behind it.
  if (offset > count - 1) return nullptr;
  // The operand carries the type of the element at this offset, not the type of the whole
  // variable.
  const StTypeID type = types().getFlatNodeType(entry->getTypeID(), offset);
  auto operand = std::make_unique<StASMSysVarOperand>(toID);
  operand->setVariable(entry->getId(), type, getValClass(type), offset);
  return operand;
}

bool SyStSymbTable::getSysVarNameByAddr(DWORD address, String& name, StSymbEntryID toID) const {
  const StASMOperandPtr operand = getSysVarOperandByAddr(address, toID);
  if (operand == nullptr) return false;
  name = getOperandName(operand.get());
  return true;
}

bool SyStSymbTable::hasSysVarAtAddr(DWORD address) const {
  LONG start = 0;
  return findSysVarEntryByAddr(address, start) != nullptr;
}

// Finds the last variable that starts in the address's 64 K block. The result 0 means there is
// none.
DWORD SyStSymbTable::getSysVarBlockStart(DWORD address) const {
  // For 0x00031234 the search starts from 0x0003FFFF, so any variable that begins in the block
  // lies at or below it.
  const DWORD blockEnd = address | kBlockMask;
  LONG start = 0;
  const StSyBaseSymbEntry* entry = findSysVarEntryByAddr(blockEnd, start);
  if (entry == nullptr) return 0;
  DWORD result = static_cast<DWORD>(start);
  // For an array the result is one past its start: 0x00030001 for an array at 0x00030000.
  if (nodeOf(entry->getTypeID()) != nullptr && nodeOf(entry->getTypeID())->getKind() == ST_TYPE_ARRAY) ++result;
  // The nearest lower variable may belong to an earlier block, for instance 0x00020000 when block
  // 3 is empty; such a start is not reported.
  return (result >> 16) == (address >> 16) ? result : 0;
}

// Writes the name only when the entry refers to a named unit; otherwise just the class changes and
// scopeName keeps its value.
void SyStSymbTable::unitScope(const StSyBaseSymbEntry& entry, SyVarScopeInfo& record) const {
  const StSyBaseSymbEntry* unit = entryOf(entry.getUnitRef());
  if (unit != nullptr && unit->getName() != nullptr) {
    record.scopeClass = SY_SCOPE_UNIT;
    record.scopeName = *unit->getName();
  } else {
    record.scopeClass = SY_SCOPE_NO_UNIT;
  }
}

// The kinds in the switch are decided by kind alone; those after it also depend on whether the
// entry lies in the device namespace or the global range. On false the class is not set, so the
// record remains open for another attempt.
bool SyStSymbTable::classifyScope(const StSyBaseSymbEntry& entry, const String& work, bool dot,
                                  SyVarScopeInfo& record) const {
  const bool global = isEntryInScope(entry, "");
  const bool device = isEntryInScope(entry, kDeviceNamespace);
  const LONG kind = entry.getKind();
  switch (kind) {
    case ST_KIND_TOINST:
      record.scopeClass = SY_SCOPE_OBJECT;
      record.scopeName = work;
      // A dot after the object's name means that a member is wanted, so the record describes a
      // variable and not the object itself.
      record.scopeFlags = dot ? SY_SCOPE_FLAG_VARIABLE : SY_SCOPE_FLAG_OBJECT;
      return true;
    case ST_KIND_CONST:
      record.scopeClass = SY_SCOPE_PLAIN;
      record.scopeFlags = SY_SCOPE_FLAG_CONSTANT;
      return true;
    case ST_KIND_USERTYPE: case ST_KIND_FUNCBLOCK: case ST_KIND_FUNCTION: case ST_KIND_PROGRAM:
    case ST_KIND_TASK: case ST_KIND_NAMESPACE:
      unitScope(entry, record);
      record.scopeFlags = kind == ST_KIND_FUNCTION   ? SY_SCOPE_FLAG_FUNCTION
                          : kind == ST_KIND_PROGRAM  ? SY_SCOPE_FLAG_PROGRAM
                          : kind == ST_KIND_TASK     ? SY_SCOPE_FLAG_TASK
                          : kind == ST_KIND_NAMESPACE ? SY_SCOPE_FLAG_NAMESPACE
                                                      : SY_SCOPE_FLAG_TYPES;
      return true;
    default: break;
  }
  // The order of these tests matters for ST_KIND_DIRECTVAR: the device namespace comes first, then
  // the global range, and only what is left is treated like a task variable further down.
  if ((kind == ST_KIND_SYSVAR || kind == ST_KIND_INTFVAR || kind == ST_KIND_DIRECTVAR) && device) {
    record.scopeClass = SY_SCOPE_DEVICE;
    record.scopeFlags = SY_SCOPE_FLAG_VARIABLE;
    return true;
  }
  if (kind == ST_KIND_SYSVAR && global) {
    record.scopeClass = SY_SCOPE_PLAIN;
    record.scopeFlags = SY_SCOPE_FLAG_VARIABLE;
    return true;
  }
  if (kind == ST_KIND_GLOBVAR || (kind == ST_KIND_DIRECTVAR && global)) {
    const StSyBaseSymbEntry* type = entryOf(entry.getTypeRef());
    // A variable of this type is reported as an object, under the name of its referenced type if
    // that has one. All others are reported by their unit.
    if (entry.getTypeID() == StTypeID{ST_ANYOBJECT}) {
      record.scopeClass = SY_SCOPE_OBJECT;
      if (type != nullptr && type->getName() != nullptr) record.scopeName = *type->getName();
      record.scopeFlags = SY_SCOPE_FLAG_OBJECT;
    } else {
      unitScope(entry, record);
      record.scopeFlags = SY_SCOPE_FLAG_VARIABLE;
    }
    return true;
  }
  if (kind == ST_KIND_TASKVAR || kind == ST_KIND_DIRECTVAR) {
    record.scopeClass = SY_SCOPE_PLAIN;
    record.scopeFlags = accessFlags(entry.getAccess());
    return true;
  }
  return false;
}

// Handles all records even if some fail; a single failure is enough for the result kNotClassified.
// Which records failed can be told by their class, which is still 0.
DWORD SyStSymbTable::getVarScopeInfoByName(StRangeID vr, StRangeID nr, std::list<SyVarScopeInfo>& records) const {
  DWORD result = 0;
  for (SyVarScopeInfo& record : records) {
    // Skips records that are already classified, so the same list can be passed again with another
    // range without losing results.
    if (record.scopeClass != 0) continue;
    String work;
    bool dot = false;
    LONG consumed = 0;
    const std::string_view name(record.name.chars(), static_cast<size_t>(record.name.length()));
    const StSyBaseSymbEntry* entry = findEntryByScopedName(vr, nr, name, work, dot, consumed);
    if (entry == nullptr || !classifyScope(*entry, work, dot, record)) {
      result = kNotClassified;
      continue;
    }
    if (entry->getRemanent()) record.scopeFlags |= SY_SCOPE_FLAG_RETAIN;
    // The name is cut to the part below the object: "obj.member" has 4 characters consumed and
    // becomes "member". A plain "obj" has none consumed and stays as it is.
    if (record.scopeClass == SY_SCOPE_OBJECT && consumed <= record.name.length())
      record.name = String(record.name.chars() + consumed);
  }
  return result;
}

// Works like getVarScopeInfoByName but looks up only the head of an access path and also reports
// the range of the entry and the path relative to it.
DWORD SyStSymbTable::getVarAddressesInScope(StRangeID vr, StRangeID nr,
                                            std::list<SyVarAddrScopeInfo>& records) const {
  DWORD result = 0;
  for (SyVarAddrScopeInfo& record : records) {
    if (record.scopeClass != 0) continue;
    // The search range is the default for records whose entry is not found; a found entry replaces
    // it with its own range.
    record.vr = vr;
    record.nr = nr;
    const std::string_view name = viewOf(record.name);
    const std::string_view head = pathHead(name);
    String work;
    bool dot = false;
    LONG consumed = 0;
    const StSyBaseSymbEntry* entry = findEntryByScopedName(vr, nr, head, work, dot, consumed, &record.relName);
    // Tells a missing entry apart from one that exists but whose kind gets no class below.
    record.found = entry != nullptr;
    // If the lookup left the head whole, the relative path is the full name with its indices and
    // members: "arr[3].x" and not just "arr".
    if (viewOf(record.relName) == head) record.relName = record.name;
    if (entry == nullptr) {
      result = kSyRetNotClassified;
      continue;
    }
    record.vr = entry->getVR();
    record.nr = entry->getNR();
    const LONG kind = entry->getKind();
    const bool global = isEntryInScope(*entry, "");
    const bool device = isEntryInScope(*entry, kDeviceNamespace);
    if (kind == ST_KIND_TOINST) {
      record.scopeClass = SY_SCOPE_OBJECT;
      record.scopeName = work;
    } else if ((kind == ST_KIND_SYSVAR || kind == ST_KIND_INTFVAR) && device) {
      record.scopeClass = SY_SCOPE_DEVICE;
    } else if (((kind == ST_KIND_SYSVAR || kind == ST_KIND_INTFVAR) && global) || kind == ST_KIND_CONST ||
               kind == ST_KIND_TASKVAR) {
      record.scopeClass = SY_SCOPE_PLAIN;
    } else if (kind == ST_KIND_GLOBVAR) {
      // unitScope fills another record type, so its class and name are carried over from a
      // temporary.
      SyVarScopeInfo unit;
      unitScope(*entry, unit);
      record.scopeClass = unit.scopeClass;
      record.scopeName = unit.scopeName;
    } else if (kind == ST_KIND_NAMESPACE) {
      // The caller goes on with the path below the namespace.
      record.scopeClass = SY_SCOPE_PLAIN;
      // For "ns.x[2]" the head is "ns" and the remaining path "x[2]". A bare namespace name leaves
      // the path empty.
      const size_t at = name.find_first_of("[.");
      const std::string_view below = at == std::string_view::npos ? std::string_view() : name.substr(at + 1);
      record.relName = String(std::string(below).c_str());
    }
  }
  return result;
}

// Searches the global range first and the task namespace second, with the name in lower case. The
// ID may already be written when the result is false, so it counts only on true.
bool SyStSymbTable::findPOUEntryIDByName(std::string_view name, StSymbEntryID& id) const {
  std::string lower(name);
  // The cast keeps tolower defined for characters with a negative char value.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  StRangeID vr, nr;
  getGlobalEntry(vr, nr);
  String work;
  bool dot = false;
  LONG consumed = 0;
  const StSyBaseSymbEntry* entry = findEntryByScopedName(vr, nr, lower, work, dot, consumed);
  if (entry == nullptr) {
    // Also replaces vr and nr, so the steps below go on from the task namespace.
    if (!getTaskNamespace(vr, nr)) return false;
    entry = findEntryByScopedName(vr, nr, lower, work, dot, consumed);
    if (entry == nullptr) return false;
  }
  id = entry->getId();
  // A name that ends on a namespace is taken as the member of the same name inside it: for "ns"
  // nothing was consumed, so "ns" is looked up within ns. If there is no such member, the
  // namespace itself is judged.
  if (entry->getKind() == ST_KIND_NAMESPACE) {
    vr = entry->getMembVRange();
    nr = entry->getMembNRange();
    const size_t restAt = std::min(static_cast<size_t>(consumed), lower.size());
    const StSyBaseSymbEntry* member = entryOf(getEntryIDByName(std::string_view(lower).substr(restAt), vr, nr));
    if (member != nullptr) {
      id = member->getId();
      entry = member;
    }
  }
  // A global variable is judged by its referenced type, so an instance of a program unit passes,
  // while the ID returned is still that of the variable.
  const StSyBaseSymbEntry* judged = entry->getKind() == ST_KIND_GLOBVAR ? entryOf(entry->getTypeRef()) : entry;
  if (judged == nullptr || !isPOUEntry(judged->getId())) return false;
  size_t done = static_cast<size_t>(consumed);
  while (dot && done < lower.size()) {
    const StSyBaseSymbEntry* next =
        findEntryByScopedName(vr, nr, std::string_view(lower).substr(done), work, dot, consumed);
    done += static_cast<size_t>(consumed);
    if (next != nullptr) id = next->getId();
    // Nothing consumed means that done no longer advances, so the loop has to end here.
    if (consumed <= 0) break;
  }
  return true;
}
