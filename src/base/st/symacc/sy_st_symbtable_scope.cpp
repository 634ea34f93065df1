// SyStSymbTable: names across namespaces, walks over one scope and system variables by address.
#include <algorithm>

#include "base/st/stsymtab/st_operand_user.h"
#include "base/st/stsymtab/st_typetable.h"
#include "base/st/symacc/sy_st_symbtable.h"

namespace {

constexpr const char* kTaskNamespace = "_task";
constexpr LONG kBlockMask = 0xFFFF;

std::string_view headOf(std::string_view text) { return text.substr(0, text.find('.')); }

}  // namespace

// Keeps the entry with the highest address that is not above the target. For target 13 and entries
// at 8, 12 and 16, 12 replaces 8 and 16 is passed over. Of two entries at one address the later
// wins, unless it is the target itself: an exact hit ends the walk.
bool SymbolIteratorFindSysVarByAdr::visit(const StSyBaseSymbEntry& entry, const StSymbTable& /*table*/) {
  if (entry.getKind() != m_kind) return true;
  const LONG address = entry.getAddress();
  if (address < m_bestStart || address > m_target) return true;
  m_best = &entry;
  m_bestStart = address;
  return address != m_target;
}

bool SymbolIteratorCheckNewAddr::visit(const StSyBaseSymbEntry& entry, const StSymbTable& table) {
  const LONG address = entry.getAddress();
  if (entry.getKind() != ST_KIND_GLOBVAR || address == ST_ADDRESS_UNASSIGNED) return true;
  // A size of 0 counts as 1, so each entry covers at least its own address. Size 4 at address 10
  // covers 10 to 13: it collides with a range from 13 to 20, but not with one from 14 to 20.
  const LONG size = std::max<LONG>(1, table.types().getSize(entry.getTypeID(), m_countNodes));
  if (address + size - 1 < m_first || address > m_last) return true;
  m_free = false;
  return false;
}

bool SymbolIteratorGetMemberByOffset::visit(const StSyBaseSymbEntry& entry, const StSymbTable& /*table*/) {
  if (entry.getAddress() != m_address) return true;
  // An entry without a name ends the walk as well and leaves m_name as it was.
  if (entry.getName() != nullptr) m_name = *entry.getName();
  return false;
}

// Strips leading namespaces and moves vr and nr to the members of the last one found. For "A.B.C"
// with A a namespace and B none, rest is "B.C", work is "B", prefix and dot are true and the
// answer is 4, the length of "A.B.". When no dot remains, work is the whole remainder and its
// length is not counted.
LONG SyStSymbTable::splitScopePrefix(std::string_view name, String& work, StRangeID& vr, StRangeID& nr, bool& prefix,
                                     bool& dot, String* rest) const {
  std::string_view text = name;
  LONG consumed = 0;
  prefix = false;
  // Needs a dot after the head, so the last part of a name is not tried as a namespace.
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
  if (rest != nullptr) *rest = work;
  if (!dot) return consumed;
  const std::string_view first = headOf(text);
  work = String(std::string(first).c_str());
  return consumed + static_cast<LONG>(first.size()) + 1;
}

const StSyBaseSymbEntry* SyStSymbTable::findEntryByScopedName(StRangeID vr, StRangeID nr, std::string_view name,
                                                              String& work, bool& dot, LONG& consumed, String* rest,
                                                              LONG kind) const {
  bool prefix = false;
  consumed = splitScopePrefix(name, work, vr, nr, prefix, dot, rest);
  const std::string_view wanted(work.chars(), static_cast<size_t>(work.length()));
  // After a prefix the name is looked up in the namespace's own ranges; without one, by visibility
  // from the caller's ranges.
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

bool SyStSymbTable::isEntryInScope(const StSyBaseSymbEntry& entry, std::string_view scopeName) const {
  StRangeID vr, nr;
  getGlobalEntry(vr, nr);
  // An empty scope name stands for the global ranges. A named scope is looked up there only, and
  // the entry must be declared directly in it.
  if (!scopeName.empty()) {
    const StSyBaseSymbEntry* space = entryOf(getEntryIDByName(scopeName, vr, nr, ST_KIND_NAMESPACE));
    if (space == nullptr) return false;
    vr = space->getMembVRange();
    nr = space->getMembNRange();
  }
  return entry.getVR() == vr && entry.getNR() == nr;
}

bool SyStSymbTable::getTaskNamespace(StRangeID& vr, StRangeID& nr) const {
  vr = nr = StRangeID::invalid;
  StRangeID globalVR, globalNR;
  getGlobalEntry(globalVR, globalNR);
  const StSymbEntryID id = hasError() ? StSymbEntryID::invalid
                                      : getEntryIDByName(kTaskNamespace, globalVR, globalNR, ST_KIND_NAMESPACE);
  // getMemberRange writes the ranges only on success, so after false both are still invalid.
  return id.isValid() && getMemberRange(id, vr, nr);
}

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
    // The IDs between first and last can include entries of other ranges, so each entry's own
    // ranges are compared.
    if (entry == nullptr || entry->getVR() != vr || entry->getNR() != nr) continue;
    // The entry at which the visitor stops is not counted: a stop at the third match gives 2.
    if (!visitor.visit(*entry, *this)) break;
    ++count;
  }
  return count;
}

// Tries the entry numbered for the address first, then walks the global ranges for the nearest
// start at or below it. The entry's size is not looked at here; getSysVarOperandByAddr compares
// it.
const StSyBaseSymbEntry* SyStSymbTable::findSysVarEntryByAddr(DWORD address, LONG& start) const {
  start = 0;
  const StSyBaseSymbEntry* numbered = entryOf(getSysVarNumber(address));
  if (numbered != nullptr && numbered->getKind() == ST_KIND_SYSVAR) {
    if (static_cast<LONG>(address) < numbered->getAddress()) return nullptr;
    start = numbered->getAddress();
    return numbered;
  }
  const LONG mode = getTableMode();
  // In table modes 2 and 3 the walk looks for global variables instead of system variables.
  SymbolIteratorFindSysVarByAdr finder(mode == 2 || mode == 3 ? ST_KIND_GLOBVAR : ST_KIND_SYSVAR,
                                       static_cast<LONG>(address));
  StRangeID vr, nr;
  getGlobalEntry(vr, nr);
  iterateSymbols(vr, nr, finder);
  start = finder.bestStart();
  return finder.best();
}

StASMOperandPtr SyStSymbTable::getSysVarOperandByAddr(DWORD address, StSymbEntryID toID) const {
  LONG start = 0;
  const StSyBaseSymbEntry* entry = findSysVarEntryByAddr(address, start);
  if (entry == nullptr) return nullptr;
  const LONG count = types().getSize(entry->getTypeID(), true);
  const LONG offset = static_cast<LONG>(address) - start;
  // With start 100 and a size of 4, addresses 100 to 103 give offsets 0 to 3; 104 gives offset 4
  // and no operand.
  if (offset > count - 1) return nullptr;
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

DWORD SyStSymbTable::getSysVarBlockStart(DWORD address) const {
  // Setting the low 16 bits makes the search start at the end of the block: for 0x00020010 it
  // looks for the nearest start at or below 0x0002FFFF.
  const DWORD blockEnd = address | kBlockMask;
  LONG start = 0;
  const StSyBaseSymbEntry* entry = findSysVarEntryByAddr(blockEnd, start);
  if (entry == nullptr) return 0;
  DWORD result = static_cast<DWORD>(start);
  // For an array the answer is one past its start address.
  if (nodeOf(entry->getTypeID()) != nullptr && nodeOf(entry->getTypeID())->getKind() == ST_TYPE_ARRAY) ++result;
  // The nearest entry may start in a lower block: 0x0001FFF0 has the upper half 1, not the 2 of
  // 0x00020010, so the answer is 0, as when there is no entry.
  return (result >> 16) == (address >> 16) ? result : 0;
}
