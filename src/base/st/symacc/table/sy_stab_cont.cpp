/*
 * Binds symbol tables to indexed slots and hands them out, reloading them on demand. getStab runs
 * callReloadSymbolData first, which asks the derived object's reloadSymbolData about a reloadable
 * slot that is invalid, empty or in error, and then returns the slot's table. Binding, emptying,
 * renumbering or reading a slot moves m_generation, which resetScopes compares to skip needless
 * work. m_ranges is a second view of the slots, filled from their variable containers and searched
 * by findStabByAddress. The stream operators store and restore one slot at a time.
 */
#include "base/st/symacc/table/sy_stab_cont.h"

#include <cstring>

#include "base/st/symacc/conv/sy_result_codes.h"
#include "co/trace/trace.h"

namespace {

constexpr LONG kBadIndexStatus = 1;
constexpr WORD kNoCounter = 0xFFFF;
constexpr BYTE kAllBits = 0xFF;
// Overlap traces show only the upper 16 bits of an address: 0x00050002 is printed as 5.
constexpr int kTraceShift = 16;
// Radix of the stored version stamp.
constexpr LONG kStampRadix = 16;
constexpr LONG kDecimalRadix = 10;
constexpr DWORD kAddressModeMask = StSymbTable::kFlagModeMask;

GUID allBitsGuid() {
  GUID guid;
  std::memset(&guid, kAllBits, sizeof guid);
  return guid;
}

// The traces of a failed fetch, kept out of line: every lookup fetches tables, nearly always
// current ones, and a trace context in the fetch would be set up on each call.
[[gnu::cold, gnu::noinline]] void traceFailedReload(LONG index) {
  TraceCtx ctx(__FILE__, "SyStabCont::callReloadSymbolData");
  traceAt(ctx, TRACE_ERROR, __LINE__, "error reloading stab with index %ld", static_cast<long>(index));
}

[[gnu::cold, gnu::noinline]] void traceMissingStab(LONG index) {
  TraceCtx ctx(__FILE__, "SyStabCont::getNativeStab");
  traceAt(ctx, TRACE_WARNING, __LINE__, "stab with index %ld not found", static_cast<long>(index));
}

// A slot whose table is there and reports no error (checkStabs 0).
bool isGood(const SySTabEntry* entry) { return entry->getTable() != nullptr && entry->getTable()->getStatus() == 0; }

FILETIME now() {
  FILETIME time{};
  CoFileTimeNow(&time);
  return time;
}

}  // namespace

// {8CE90581-FA5D-4995-B95E-74F1FDA0C569}
const GUID SyStabCont::kInsertStamp = {0x8CE90581, 0xFA5D, 0x4995, {0xB9, 0x5E, 0x74, 0xF1, 0xFD, 0xA0, 0xC5, 0x69}};
const char* const SySTabEntry::kBlockVersion = "SySTabEntry__V0.1";

// ---- SySTabEntry

SySTabEntry::SySTabEntry() : stamp(allBitsGuid(), kNoCounter, kNoCounter) {
  TraceCtx ctx(__FILE__, "SySTabEntry::SySTabEntry");
  traceAt(ctx, TRACE_LIFETIME, __LINE__, "STabEntry created with pStap = NULL");
}

SySTabEntry::SySTabEntry(SyStSymbTable* table, bool preserve, bool onlCheckFlag)
    : creationTime(now()), stamp(allBitsGuid(), kNoCounter, kNoCounter), onlCheck(onlCheckFlag), m_table(table) {
  TraceCtx ctx(__FILE__, "SySTabEntry::SySTabEntry");
  traceAt(ctx, TRACE_LIFETIME, __LINE__, "STabEntry created with pStap = %p", static_cast<void*>(table));
  // From here the slot deletes the table; a borrowed one leaves m_owned empty, which is exactly
  // what isPreserved tests. An empty slot therefore counts as preserved too.
  if (!preserve) m_owned.reset(table);
  stamp.renew();
  takeTableSettings();
}

SySTabEntry::SySTabEntry(SySTabEntry&& other) noexcept
    : creationTime(other.creationTime),
      stamp(other.stamp),
      useIVarService(other.useIVarService),
      modified(other.modified),
      valid(other.valid),
      onlCheck(other.onlCheck),
      hideTOInst(other.hideTOInst),
      reloadable(other.reloadable),
      globalVR(other.globalVR),
      globalNR(other.globalNR),
      lookupVR(other.lookupVR),
      lookupNR(other.lookupNR),
      varCont(other.varCont),
      stabNo(other.stabNo),
      m_table(other.m_table),
      m_owned(std::move(other.m_owned)) {
  // Moving m_owned does not clear the raw pointer. Without this the moved-from slot would still
  // report a table, and its destructor would trace one.
  other.m_table = nullptr;
}

SySTabEntry& SySTabEntry::operator=(SySTabEntry&& other) noexcept {
  // Without this test a self-move would end with m_table set to null and the slot would lose sight
  // of its table.
  if (this == &other) return *this;
  creationTime = other.creationTime;
  stamp = other.stamp;
  useIVarService = other.useIVarService;
  modified = other.modified;
  valid = other.valid;
  onlCheck = other.onlCheck;
  hideTOInst = other.hideTOInst;
  reloadable = other.reloadable;
  globalVR = other.globalVR;
  globalNR = other.globalNR;
  lookupVR = other.lookupVR;
  lookupNR = other.lookupNR;
  varCont = other.varCont;
  stabNo = other.stabNo;
  m_table = other.m_table;
  // This deletes the table the target slot owned before, so replacing a slot frees its old table
  // here and not in a destructor.
  m_owned = std::move(other.m_owned);
  other.m_table = nullptr;
  return *this;
}

SySTabEntry::~SySTabEntry() {
  if (m_table == nullptr) return;  // moved from or empty: nothing to tell
  TraceCtx ctx(__FILE__, "SySTabEntry::~SySTabEntry");
  // The members are still alive at this point: an owned table is deleted by m_owned only after
  // this body has run.
  traceAt(ctx, TRACE_LIFETIME, __LINE__,
          isPreserved() ? "STabEntry destroyed preserving pStap = %p" : "STabEntry destroyed deleting pStap = %p",
          static_cast<void*>(m_table));
}

void SySTabEntry::takeTableSettings() {
  if (m_table == nullptr) return;
  // Only the global scope is fetched. The lookup scope keeps its old value until resetScopes
  // copies the global one or setScope sets another.
  m_table->getGlobalEntry(globalVR, globalNR);
  useIVarService =
      (m_table->getFlags() & kAddressModeMask) != 0 || m_table->getTableMode() == SyStSymbTable::kTableModeSysVar;
}

// The raw pointer is taken before the move, because afterwards the argument is empty.
void SySTabEntry::own(std::unique_ptr<SyStSymbTable> table) {
  m_table = table.get();
  m_owned = std::move(table);
}

FsSecCl& operator<<(FsSecCl& s, const SySTabEntry& entry) {
  SyStSymbTable* table = entry.getTable();
  if (table == nullptr) return s;
  s << String(SySTabEntry::kBlockVersion) << writeNewLine;
  table->write(s);
  s << writeNewLine << entry.creationTime << writeNewLine;
  // The radix is a setting of the stream, so it goes back to decimal right after the stamp;
  // otherwise whatever is written next would come out in radix 16. The reader switches at the same
  // place.
  s.setRadix(kStampRadix);
  s << static_cast<const QVX_VersionStamp&>(entry.stamp);
  s.setRadix(kDecimalRadix);
  return s;
}

FsSecCl& operator>>(FsSecCl& s, SySTabEntry& entry) {
  // The table made here belongs to the slot. A slot that already has a table, borrowed or owned,
  // keeps it and is read in place.
  if (entry.getTable() == nullptr) entry.own(std::make_unique<SyStSymbTable>());
  String version;
  s >> version;
  if (std::strcmp(version.chars(), SySTabEntry::kBlockVersion) != 0) {
    TraceCtx ctx(__FILE__, "operator>>(FsSecCl&, SySTabEntry&)");
    traceAt(ctx, TRACE_ERROR, __LINE__, "invalid version of SySTabEntry: %s", version.chars());
    return s;
  }
  entry.getTable()->read(s);
  s >> entry.creationTime;
  s.setRadix(kStampRadix);
  QVX_VersionStamp stamp{};
  s >> stamp;
  s.setRadix(kDecimalRadix);
  entry.stamp = stamp;
  // Scope and useIVarService are derived from the table and are not part of the block, so they can
  // be taken only once the table's content has been read.
  entry.takeTableSettings();
  if (!entry.isPreserved()) entry.getTable()->setModified();
  entry.valid = s.getError() == 0;
  return s;
}

// ---- SyStabCont

SyStabCont::SyStabCont() {
  m_slots.resize(kInitialSlots);
  TraceCtx ctx(__FILE__, "SyStabCont::SyStabCont");
  traceAt(ctx, TRACE_LIFETIME, __LINE__, "Created");
}

SyStabCont::~SyStabCont() {
  TraceCtx ctx(__FILE__, "SyStabCont::~SyStabCont");
  traceAt(ctx, TRACE_LIFETIME, __LINE__, "Destroyed");
  m_ranges.clear();
}

bool SyStabCont::selectsStandardStab(LONG index, LONG filter) const {
  // A filter of 0x10001 selects index 0, because bit 16 is set. A negative filter such as -2 also
  // has that bit set in its binary form, so the sign test below is needed to refuse it.
  if (index != kStandardStab) return false;
  if (filter == kAllStabs) return true;
  return filter >= 0 && (filter & kFilterStandardStab) != 0;
}

bool SyStabCont::callReloadSymbolData(LONG index) {
  const SySTabEntry* entry = slot(index);
  if (entry != nullptr && entry->valid && isGood(entry)) return true;
  // Returning true here means only that there is nothing to reload: the slot may be empty, and
  // getStab then still returns null through getNativeStab.
  if (entry == nullptr || !entry->reloadable) return true;
  // A reload may bind tables and grow the slots, so entry must not be used after this call.
  // checkStabs looks the slot up again by its index.
  if (reloadSymbolData(index) && checkStabs(index) == 0) return true;
  traceFailedReload(index);
  return false;
}

void SyStabCont::reserve(LONG count) {
  if (count <= getStabCount()) return;
  // Growing can move the slots in memory, so pointers and references to slots end here. Pointers
  // to the tables stay good, since the tables are not part of the vector.
  m_slots.resize(static_cast<size_t>(count));
  ++m_generation;
}

// ---- binding and removing

bool SyStabCont::insertStab(LONG index, SyStSymbTable* table, bool preserve, bool onlCheck, CSymAccInterface* varCont) {
  if (table != nullptr && !preserve) table->setModified();  // older handles of the table are refused from now
  // On this return no slot has taken the table, so a table meant to be owned still belongs to the
  // caller.
  if (!isValidIndex(index)) return false;
  reserve(index + 1);
  ++m_generation;
  // Taken after reserve, because growing the vector would leave an earlier reference dangling.
  SySTabEntry& current = m_slots[static_cast<size_t>(index)];
  // A second slot object for the same owned pointer would delete the table when it replaced the
  // first. The flags and variable container passed with this call are not applied.
  if (table != nullptr && current.getTable() == table) return true;
  SySTabEntry entry(table, preserve, onlCheck);
  // An owned table starts invalid, so the first getStab goes through reloadSymbolData; a borrowed
  // one is used as it is while its status is 0. An empty slot is invalid but reloadable, so it can
  // be loaded on demand.
  entry.valid = table != nullptr && preserve;
  entry.reloadable = true;
  entry.varCont = varCont;
  entry.stabNo = index;
  // Replaces the fresh stamp from the constructor with one GUID common to all tables bound here.
  // touchStab recognises it and renews it before counting.
  entry.stamp = CVersionStamp(kInsertStamp, 0, 0);
  if (table != nullptr) {
    table->setStabNo(index);
  } else {
    removeRanges(index);
  }
  current = std::move(entry);
  // Must follow the move into the slot, because onVarContInserted reads the variable container
  // from there.
  if (varCont != nullptr) onVarContInserted(index);
  return true;
}

bool SyStabCont::removeStab(LONG index) {
  if (!isStabLoaded(index)) return false;
  ++m_generation;
  // The default slot is not reloadable, so a later getStab returns null without asking
  // reloadSymbolData. Binding a null table with insertStab instead leaves a slot that can be
  // reloaded.
  m_slots[static_cast<size_t>(index)] = SySTabEntry();
  removeRanges(index);
  return true;
}

void SyStabCont::setStabNo(LONG index, LONG number) {
  SySTabEntry* entry = slot(index);
  if (entry == nullptr) return;
  ++m_generation;
  entry->stabNo = number;
  // Slot and table each hold the number, and both are changed together. The index in m_slots stays
  // the same, so number and index may differ from here on.
  if (entry->getTable() != nullptr) entry->getTable()->setStabNo(number);
}

// ---- access

SyStSymbTable* SyStabCont::getStab(LONG index, bool withContext) {
  if (!callReloadSymbolData(index)) return nullptr;
  return getNativeStab(index, withContext);
}

SyStSymbTable* SyStabCont::getNativeStab(LONG index, bool withContext) {
  SyStSymbTable* table = peekStab(index);
  if (!withContext) {
    if (table == nullptr) traceMissingStab(index);
    return table;
  }
  const bool shared =
      (index == kStandardStab || index == kSysVarStab) && table != nullptr && slot(index)->isPreserved();
  if (shared && table->isAddressContext()) {
    // Packs the logical address into one value, first part in the low word and second in the high
    // word: 2 and 5 give 0x00050002. The casts to USHORT keep each part to 16 bits, so that the
    // first cannot spill into the second.
    const DWORD address = static_cast<USHORT>(m_logAddr.getFirst()) |
                          static_cast<DWORD>(static_cast<USHORT>(m_logAddr.getSecond())) << 16;
    table->initAddressContext(address);
  }
  return table;
}

LONG SyStabCont::getStabNo(LONG index) const {
  const SySTabEntry* entry = slot(index);
  return entry == nullptr ? -1 : entry->stabNo;
}

LONG SyStabCont::checkStabs(LONG index) const {
  if (index == kAllStabs) {
    for (const SySTabEntry& entry : m_slots) {
      if (entry.getTable() != nullptr && entry.getTable()->getStatus() != 0) return entry.getTable()->getStatus();
    }
    return 0;
  }
  const SyStSymbTable* table = peekStab(index);
  return table == nullptr ? kBadIndexStatus : table->getStatus();
}

LONG SyStabCont::findStabByAddress(DWORD address) {
  if (m_ranges.empty()) return kStandardStab;
  // Reloading can bind variable containers and so change m_ranges, which is why the search starts
  // only afterwards. The count is read again on each pass, as a reload may add slots. A failed
  // reload does not stop the search.
  for (LONG index = 0; index < getStabCount(); ++index) callReloadSymbolData(index);
  // Finds the first range starting after the address, so the one before it is the only candidate.
  // With 100-199 and 300-399 registered, 150 steps back to 100 and matches; 250 steps back to 100
  // too but lies past 199 and gives -1; 50 has no range before it.
  auto it = m_ranges.upper_bound(address);
  if (it == m_ranges.begin()) return -1;
  --it;
  return address <= it->second.last ? it->second.index : -1;
}

void SyStabCont::collectEntries(LONG stabNo, std::list<SySTabEntry*>& entries) {
  entries.clear();
  for (SySTabEntry& entry : m_slots) {
    // The list points into m_slots, so it must be used before anything grows the slots or replaces
    // one of them.
    if (entry.getTable() != nullptr && entry.stabNo == stabNo) entries.push_back(&entry);
  }
}

// ---- flags and stamps

bool SyStabCont::useIVarService(LONG index) const {
  const SySTabEntry* entry = slot(index);
  return entry != nullptr && entry->useIVarService;
}

bool SyStabCont::anyUsesIVarService() const {
  for (const SySTabEntry& entry : m_slots) {
    if (entry.getTable() != nullptr && entry.useIVarService) return true;
  }
  return false;
}

bool SyStabCont::getOnlCheckFlag(LONG index, bool& onlCheck) const {
  const SySTabEntry* entry = slot(index);
  if (entry == nullptr) return false;
  onlCheck = entry->onlCheck;
  return true;
}

bool SyStabCont::isTOInstHidden(LONG index) const {
  const SySTabEntry* entry = slot(index);
  return entry != nullptr && entry->hideTOInst;
}

bool SyStabCont::setTOInstHidden(LONG index, bool hidden) {
  SySTabEntry* entry = slot(index);
  if (entry == nullptr) return false;
  entry->hideTOInst = hidden;
  return true;
}

bool SyStabCont::isModified(LONG index, bool& modified) const {
  const SySTabEntry* entry = slot(index);
  if (entry == nullptr) return false;
  modified = entry->modified;
  return true;
}

bool SyStabCont::setModified(LONG index) {
  if (!markModified(index)) return false;
  onStabModified(index);
  return true;
}

bool SyStabCont::markModified(LONG index) {
  SySTabEntry* entry = slot(index);
  if (entry == nullptr) return false;
  entry->modified = true;
  return true;
}

void SyStabCont::setModifiedAll() {
  for (LONG index = 0; index < getStabCount(); ++index) {
    // Goes by index and not by iterator, because setModified calls the virtual onStabModified, and
    // a derived object could grow the slots there.
    if (isStabLoaded(index)) setModified(index);
  }
}

void SyStabCont::clearModifiedAll() {
  for (SySTabEntry& entry : m_slots) {
    if (entry.getTable() != nullptr) entry.modified = false;
  }
}

bool SyStabCont::clearModified(LONG index) {
  SySTabEntry* entry = slot(index);
  if (entry == nullptr) return false;
  entry->modified = false;
  return true;
}

bool SyStabCont::isValid(LONG index) const {
  if (index == kAllStabs) {
    for (const SySTabEntry& entry : m_slots) {
      if (entry.getTable() != nullptr && !entry.valid) return false;
    }
    return true;
  }
  const SySTabEntry* entry = slot(index);
  return entry != nullptr && entry->valid;
}

bool SyStabCont::setValid(LONG index) {
  SySTabEntry* entry = slot(index);
  if (entry == nullptr) return false;
  ++m_generation;
  entry->valid = true;
  return true;
}

bool SyStabCont::invalidate(LONG index) {
  SySTabEntry* entry = slot(index);
  if (entry == nullptr) return false;
  ++m_generation;
  // For a reloadable slot this makes the next getStab call reloadSymbolData, even if the table
  // reports no error. The table itself stays bound.
  entry->valid = false;
  entry->modified = false;
  return true;
}

bool SyStabCont::getCreationTime(LONG index, FILETIME& time) const {
  const SySTabEntry* entry = slot(index);
  if (entry == nullptr) return false;
  time = entry->creationTime;
  return true;
}

bool SyStabCont::setCreationTime(LONG index, const FILETIME& time) {
  SySTabEntry* entry = slot(index);
  if (entry == nullptr) return false;
  entry->creationTime = time;
  return true;
}

bool SyStabCont::getVersionStamp(LONG index, QVX_VersionStamp& stamp) {
  const SySTabEntry* entry = slot(index);
  if (entry == nullptr || (!entry->valid && !reloadSymbolData(index))) return false;
  // The slot is looked up again because reloadSymbolData may have grown the vector or replaced the
  // slot.
  stamp = slot(index)->stamp;
  return true;
}

bool SyStabCont::setVersionStamp(LONG index, const QVX_VersionStamp& stamp) {
  SySTabEntry* entry = slot(index);
  if (entry == nullptr) return false;
  entry->stamp = stamp;
  return true;
}

bool SyStabCont::touchStab(LONG index, bool major, bool minor) {
  SySTabEntry* entry = slot(index);
  FILETIME time{};
  // Both checks come before the first change, so a failing clock leaves the slot untouched.
  if (entry == nullptr || FAILED(CoFileTimeNow(&time))) return false;
  entry->creationTime = time;
  if (index == kSysVarStab || index == kInterfaceStab) {
    entry->stamp.guid = GUID{};
    onStampReset(index);
  } else {
    // The insert GUID is shared by many tables, so counting on it would give different tables
    // equal stamps. A fresh GUID comes first, then the step.
    if (entry->stamp.guid == kInsertStamp) entry->stamp.renew();
    // Minor wins when both flags are set; with neither, the whole stamp is renewed.
    if (minor) {
      entry->stamp.incMinor();
    } else if (major) {
      entry->stamp.incMajor();
    } else {
      entry->stamp.renew();
    }
  }
  setModified(index);
  return true;
}

// A slot's global scope changes only with a slot change, which moves the generation.
void SyStabCont::resetScopes() {
  // Both conditions are needed: setScope clears the flag without moving the generation, while a
  // bound or refreshed slot moves the generation without clearing the flag.
  if (m_scopesGlobal && m_scopesGlobalAt == m_generation) return;
  for (SySTabEntry& entry : m_slots) {
    entry.lookupVR = entry.globalVR;
    entry.lookupNR = entry.globalNR;
  }
  m_scopesGlobal = true;
  m_scopesGlobalAt = m_generation;
}

bool SyStabCont::setScope(LONG index, StRangeID vr, StRangeID nr) {
  SySTabEntry* entry = slot(index);
  if (entry == nullptr) return false;
  m_scopesGlobal = false;
  entry->lookupVR = vr;
  entry->lookupNR = nr;
  return true;
}

bool SyStabCont::refreshStab(LONG index) {
  SySTabEntry* entry = slot(index);
  if (entry == nullptr) return false;
  ++m_generation;
  // The lookup scope follows at the next resetScopes, which sees the moved generation.
  entry->takeTableSettings();
  if (entry->varCont != nullptr) onVarContInserted(index);
  return true;
}

// ---- address ranges

void SyStabCont::onVarContInserted(LONG index) {
  // The slot's old ranges go first; otherwise registering the same container again would collide
  // with them and be refused as an overlap.
  removeRanges(index);
  CSymAccInterface* varCont = getVarCont(index);
  if (varCont == nullptr) return;
  std::list<AddressRange> ranges;
  varCont->getAddressRanges(index, ranges);
  for (const AddressRange& range : ranges) addRange(range, index);
}

void SyStabCont::addRange(const AddressRange& range, LONG index) {
  TraceCtx ctx(__FILE__, "SyStabCont::onVarContInserted");
  const auto [first, last] = range;
  // The map is keyed by first address. A range starting where another does is refused, and the one
  // already there stays.
  const auto [it, inserted] = m_ranges.emplace(first, RangeEnd{last, index});
  if (!inserted) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "Address overlap %u %u", first >> kTraceShift, last >> kTraceShift);
    return;
  }
  if (it != m_ranges.begin()) {
    const auto previous = std::prev(it);
    // Checking the direct neighbours is enough, as the ranges already kept do not overlap one
    // another. The comparison is strict: 10-20 and 20-30 are both kept, and a search for 20 finds
    // the range that starts there.
    if (previous->second.last > first) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "Address overlap %u %u with %u %u", first >> kTraceShift, last >> kTraceShift,
              previous->first >> kTraceShift, previous->second.last >> kTraceShift);
      m_ranges.erase(it);
      return;
    }
  }
  const auto next = std::next(it);
  // An overlap with the following range drops the new one as well, but without a trace.
  if (next != m_ranges.end() && last > next->first) m_ranges.erase(it);
}

void SyStabCont::removeRanges(LONG index) {
  std::erase_if(m_ranges, [index](const auto& range) { return range.second.index == index; });
}

// ---- stored form

bool SyStabCont::writeStab(FsSecCl& s, LONG index) const {
  const SySTabEntry* entry = slot(index);
  if (entry == nullptr) return false;
  s << *entry;
  // Also true for an empty slot on a stream without error, although nothing was written for it.
  return s.getError() == 0;
}

bool SyStabCont::readStab(FsSecCl& s, LONG index) {
  if (!isValidIndex(index)) return false;
  reserve(index + 1);
  ++m_generation;
  // The return value tells only that the index was acceptable. For a block with the right version
  // text, the slot's valid flag holds the outcome of the read.
  s >> m_slots[static_cast<size_t>(index)];
  return true;
}
