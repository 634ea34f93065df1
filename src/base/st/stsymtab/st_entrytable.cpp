/*
 * Owns the symbol entries in an ordered map and mirrors them in a hash index of raw pointers;
 * enter, removeEntry and clear change both together, and new code must do the same. Entries come
 * from addEntry or insertCloneAfter, which take an ID, build the entry, link it and enter it, or
 * from readBody, which takes the IDs out of the stream. IDs are handed out by an attached manager
 * or by the counter m_next, and the reader updates both at its end. writeBody and readBody serve
 * section and text streams alike, with small overloads covering the differences.
 */
#include "base/st/stsymtab/st_entrytable.h"

#include "base/st/stsymtab/st_entry_kinds.h"
#include "base/st/stsymtab/st_stringtable.h"
#include "base/st/stsymtab/st_typenode_io.h"

namespace {

void markBad(FsSecCl& s) { s.setBadDataError(); }
void markBad(std::istream& is) { is.setstate(std::ios::failbit); }
void putKindWord(FsSecCl& s, LONG word) { s << word << fsBlank << fsBlank; }
void putKindWord(std::ostream& os, LONG word) { os << word << ' '; }

// An entry's ID, kind word and shortest body take at least this many bytes in either
// encoding (the head alone holds seven numbers).
constexpr DWORD kMinEntryBytes = 9;
// Dividing avoids the overflow that multiplying a huge count could cause: with 100 bytes left at
// most 11 entries fit, so a count of 12 is refused before any entry is read.
bool countFits(FsSecCl& s, ULONG count) {
  if (count <= s.remaining() / kMinEntryBytes) return true;
  s.setFormatError();
  return false;
}
bool countFits(std::istream& /*is*/, ULONG /*count*/) { return true; }

}  // namespace

void StSyEntryTable::clear() {
  m_index.clear();
  m_entries.clear();
  m_next = StSymbEntryID::zero;
  m_filterOnWrite = false;
  m_exportMarking = false;
  m_readError = false;
  m_manager = nullptr;
  m_sysVarMgr = StSysVarIDMgr();
}

StSymbEntryPtr StSyEntryTable::createEntryOfKind(LONG kind) { return stCreateSymbEntry(kind); }

LONG StSyEntryTable::kindWord(LONG kind, LONG version) {
  // The version sits in the upper half of the word, so kind 1 becomes 0x10001 in the V4.1 form and
  // stays 1 in the other.
  const bool versioned = version == VERSION_V41 && (kind == ST_KIND_CONST || kind == ST_KIND_USERTYPE);
  return kind | (versioned ? 0x10000 : 0);
}

StSymbEntryID StSyEntryTable::nextFreeID() {
  if (m_manager) return m_manager->allocate();
  if (m_next.isValid()) {
    const StSymbEntryID id = m_next;
    m_next = id.value() + 1;
    return id;
  }
  // A gap is not reserved: until an entry is entered under it, the next call returns the same ID.
  return peekNextID();
}

StSymbEntryID StSyEntryTable::peekNextID() const {
  if (m_manager) return m_manager->peekNext();
  if (m_next.isValid()) return m_next;
  // The counter ran out: the first gap below the highest key.
  DWORD expected = 0;
  // Keys come in ascending order, so the first mismatch is the lowest gap: keys 0, 1 and 3 give 2.
  for (const auto& [id, entry] : m_entries) {
    if (id.value() != expected) return StSymbEntryID{expected};
    ++expected;
  }
  return StSymbEntryID::invalid;
}

void StSyEntryTable::releaseID(StSymbEntryID id) {
  if (m_manager) {
    m_manager->release(id);
    return;
  }
  // Only the last ID handed out moves the counter. With keys 0 and 1 left and the counter at 5,
  // releasing 4 sets it to 2, so an entry has to leave the map before its ID is released.
  if (id.isValid() && StSymbEntryID{id.value() + 1} == m_next) recountNext();
}

void StSyEntryTable::recountNext() {
  m_next = m_entries.empty() ? StSymbEntryID::zero : StSymbEntryID{m_entries.rbegin()->first.value() + 1};
}

void StSyEntryTable::syncManager() {
  if (m_manager == nullptr) return;
  StSymbEntryMap view;
  for (const auto& [id, entry] : m_entries) view.emplace_hint(view.end(), id, entry.get());
  m_manager->sync(&view);
}

bool StSyEntryTable::attachIDManager(StSymbEntryIDMgr* manager) {
  if (manager == nullptr) {
    // The counter stood still while the manager handed out IDs, so it is set past the highest key
    // before it is used again.
    if (m_manager) recountNext();
    m_manager = nullptr;
    return true;
  }
  StSymbEntryMap view;
  for (const auto& [id, entry] : m_entries) view.emplace_hint(view.end(), id, entry.get());
  if (!manager->sync(&view)) return false;
  m_manager = manager;
  return true;
}

// A requested ID is granted only when a manager is attached, counts it as fixed, and no entry
// holds it. Otherwise another ID is chosen, so callers must use the one addEntry returns.
StSymbEntryID StSyEntryTable::pickID(StSymbEntryID requested) {
  if (m_manager && requested.isValid()) {
    if (m_manager->isFixed(requested) && m_entries.count(requested) == 0) return requested;
    return m_manager->allocate();
  }
  return nextFreeID();
}

StSymbEntryID StSyEntryTable::addEntry(LONG kind, StSyBaseSymbEntry*& entry, StSymbIDStStore* record,
                                       const String* name, StRangeID vr, StRangeID nr, StSymbEntryID requested) {
  entry = nullptr;
  const StSymbEntryID id = pickID(requested);
  if (!id.isValid()) return StSymbEntryID::invalid;
  StSymbEntryPtr made = createEntryOfKind(kind);
  if (made == nullptr) {
    releaseID(id);
    return StSymbEntryID::invalid;
  }
  made->setId(id);
  made->setVR(vr);
  if (kind == ST_KIND_TEMPVAR) {
    made->setNR(StRangeID::zero);
  } else {
    // The old head is read before the record is overwritten below: with the record at 4 and a new
    // ID 7, entry 7 points back to 4 and the record then names 7.
    made->setPrevID(record ? record->id : StSymbEntryID::invalid);
    made->setName(name);
    made->setNR(nr);
  }
  if (m_exportMarking) made->mark();
  StSyBaseSymbEntry* raw = made.get();
  if (!enter(id, std::move(made))) {
    releaseID(id);
    return StSymbEntryID::invalid;
  }
  if (record) {
    record->id = id;
    record->entry = raw;
  }
  entry = raw;
  return id;
}

StSyBaseSymbEntry* StSyEntryTable::insertCloneAfter(const StSyBaseSymbEntry& prototype, const String* name,
                                                    StSyBaseSymbEntry* predecessor) {
  const StSymbEntryID id = nextFreeID();
  if (!id.isValid()) return nullptr;
  StSymbEntryPtr made = prototype.clone(id);
  made->setName(name);
  made->setInitCID(StConstEntryID::invalid);
  made->setPrevID(StSymbEntryID::invalid);
  made->setNextID(StSymbEntryID::invalid);
  made->setNextEntry(nullptr);
  if (predecessor) {
    // The clone takes over the predecessor's successor before that link is overwritten below: with
    // 3 leading to 8 and a new ID 12, the chain becomes 3, 12, 8.
    made->setPrevID(predecessor->getId());
    made->setNextID(predecessor->getNextID());
    made->setNextEntry(predecessor->getNextEntry());
    if (StSyBaseSymbEntry* follower = findEntry(predecessor->getNextID())) follower->setPrevID(id);
  }
  StSyBaseSymbEntry* raw = made.get();
  if (!enter(id, std::move(made))) {
    releaseID(id);
    return nullptr;
  }
  if (predecessor) {
    predecessor->setNextID(id);
    predecessor->setNextEntry(raw);
  }
  return raw;
}

const String* StSyEntryTable::removeEntry(StSymbEntryID& id) {
  auto it = m_entries.find(id);
  if (it == m_entries.end()) {
    id = StSymbEntryID::invalid;
    return nullptr;
  }
  // The entry is kept alive past the erase because its links and name are still needed. The erase
  // comes before releaseID so that a recount no longer sees this key.
  StSymbEntryPtr gone = std::move(it->second);
  m_entries.erase(it);
  m_index.erase(id.value());
  releaseID(gone->getId());
  StSyBaseSymbEntry* prev = findEntry(gone->getPrevID());
  StSyBaseSymbEntry* next = findEntry(gone->getNextID());
  if (prev) {
    id = StSymbEntryID::invalid;
    prev->setNextID(gone->getNextID());
    // The pointer could otherwise lead to the deleted entry; the new link is held by ID alone.
    prev->setNextEntry(nullptr);
  } else {
    id = gone->getNextID();
  }
  if (next) next->setPrevID(gone->getPrevID());
  const bool alone = !gone->getPrevID().isValid() && !gone->getNextID().isValid();
  return alone ? gone->getName() : nullptr;
}

StSyBaseSymbEntry* StSyEntryTable::findEntry(StSymbEntryID id) const {
  auto it = m_index.find(id.value());
  return it == m_index.end() ? nullptr : it->second;
}

bool StSyEntryTable::enter(StSymbEntryID id, StSymbEntryPtr entry) {
  // The pointer is taken before the move empties entry. On a duplicate ID the passed entry is
  // destroyed and the index stays as it was.
  StSyBaseSymbEntry* raw = entry.get();
  if (!m_entries.emplace(id, std::move(entry)).second) return false;
  m_index.emplace(id.value(), raw);
  return true;
}

StRangeID StSyEntryTable::getMembNRange(StSymbEntryID id) const {
  const StSyBaseSymbEntry* e = findEntry(id);
  return e ? e->getMembNRange() : StRangeID::invalid;
}

StRangeID StSyEntryTable::getMembVRange(StSymbEntryID id, StRangeID byDefault) const {
  const StSyBaseSymbEntry* e = findEntry(id);
  return e ? e->getMembVRange() : byDefault;
}

bool StSyEntryTable::getMemberRanges(const StSyBaseSymbEntry* entry, StRangeID& nr, StRangeID& vr) {
  if (entry == nullptr) return false;
  nr = entry->getMembNRange();
  vr = entry->getMembVRange();
  return true;
}

bool StSyEntryTable::getMemberRanges(StSymbEntryID id, StRangeID& nr, StRangeID& vr) const {
  return getMemberRanges(findEntry(id), nr, vr);
}

LONG StSyEntryTable::getCodeAddress(StSymbEntryID id) const {
  const StSyBaseSymbEntry* e = findEntry(id);
  if (e == nullptr) return 0;
  const LONG kind = e->getKind();
  const bool code = kind == ST_KIND_FUNCTION || kind == ST_KIND_FUNCBLOCK || kind == ST_KIND_PROGRAM;
  return code ? e->getAddress() : 0;
}

void StSyEntryTable::collectTypes(const std::list<StSymbEntryID>& ids, std::list<StTypeID>& types,
                                  StTypeID flaggedType) const {
  for (StSymbEntryID id : ids) {
    const StSyBaseSymbEntry* e = findEntry(id);
    if (e == nullptr) {
      // A missing entry still adds a type, so the appended types line up one for one with the IDs.
      types.push_back(StTypeID::invalid);
    } else {
      types.push_back(e->isFlaggedTaskVar() ? flaggedType : e->getTypeID());
    }
  }
}

bool StSyEntryTable::derivesFromTOType(StSymbEntryID type, StSymbEntryID base) const {
  const StSyBaseSymbEntry* b = findEntry(base);
  if (b == nullptr || b->getKind() != ST_KIND_TOTYPE) return false;
  // Each step must reach another entry; the bound guards a cycle in a damaged table.
  for (size_t steps = 0; steps <= m_entries.size(); ++steps) {
    // A type counts as derived from itself. If 9 has base 5 and 5 has base 2, asking whether 9
    // derives from 2 visits 9, 5 and 2 and returns true.
    if (type == base) return true;
    const StSyBaseSymbEntry* t = findEntry(type);
    if (t == nullptr) return false;
    type = t->getBaseTOTypeRef();
  }
  return false;
}

template <class Out>
bool StSyEntryTable::writeBody(Out& out, LONG version) const {
  ULONG count = 0;
  // The count precedes the entries and the reader loops on it, so both loops must use the same
  // filter.
  for (const auto& [id, entry] : m_entries) count += passesFilter(*entry) ? 1 : 0;
  stio::put(out, count);
  bool ok = true;
  for (const auto& [id, entry] : m_entries) {
    if (!passesFilter(*entry)) continue;
    const LONG kind = entry->getKind();
    if (kind == ST_KIND_NONE) ok = false;
    stio::put(out, id);
    putKindWord(out, kindWord(kind, version));
    const LONG bodyVersion = kindWord(kind, version) >> 16;
    // A successor left out of a filtered write must not be named in the section.
    const StSyBaseSymbEntry* next = findEntry(entry->getNextID());
    if (m_filterOnWrite && next && !next->isMarked()) {
      // The ID is hidden for the write and then put back, while the successor pointer stays null,
      // so even this const method changes entries.
      const StSymbEntryID keep = entry->getNextID();
      entry->setNextID(StSymbEntryID::invalid);
      entry->write(out, bodyVersion);
      entry->setNextID(keep);
      entry->setNextEntry(nullptr);
    } else {
      entry->write(out, bodyVersion);
    }
  }
  return ok;
}

template <class In>
bool StSyEntryTable::readBody(In& in) {
  const bool errorBefore = m_readError;
  m_readError = false;
  ULONG count = 0;
  stio::get(in, count);
  if (!stio::good(in)) count = 0;
  if (count != 0 && !countFits(in, count)) count = 0;
  for (ULONG i = 0; i < count && stio::good(in); ++i) {
    StSymbEntryID id;
    LONG word = 0;
    stio::get(in, id);
    stio::get(in, word);
    if (!stio::good(in)) break;
    // Numbers above the known range become kind 0, for which no entry is created. A word of
    // 0x10002 splits into kind 2 and body version 1.
    const LONG kind = (word & 0xFFFF) > ST_KIND_COUNT ? ST_KIND_NONE : (word & 0xFFFF);
    StSymbEntryPtr entry = createEntryOfKind(kind);
    if (entry == nullptr) {
      m_readError = true;
      markBad(in);
      break;
    }
    entry->read(in, (word >> 16) & 0xFFFF);
    entry->setId(id);
    if (!stio::good(in)) break;
    // A repeated ID keeps the entry read first.
    enter(id, std::move(entry));
  }
  // This runs after a broken read too, so that the counter and the manager take account of the
  // entries kept.
  recountNext();
  syncManager();
  const bool ok = !m_readError;
  // The result covers this read alone, while the flag stays set from earlier reads until clear.
  m_readError = m_readError || errorBefore;
  return ok;
}

bool StSyEntryTable::writeV016(FsSecCl& s) const { return writeBody(s, VERSION_V016); }
bool StSyEntryTable::writeV41(FsSecCl& s) const { return writeBody(s, VERSION_V41); }
bool StSyEntryTable::writeV016(std::ostream& os) const { return writeBody(os, VERSION_V016); }
bool StSyEntryTable::writeV41(std::ostream& os) const { return writeBody(os, VERSION_V41); }
bool StSyEntryTable::readV016(FsSecCl& s) { return readBody(s); }
bool StSyEntryTable::readV41(FsSecCl& s) { return readBody(s); }
bool StSyEntryTable::read(std::istream& is) { return readBody(is); }

void StSyEntryTable::dump(std::ostream& os) const {
  os << " " << m_entries.size() << "\n";
  for (const auto& [id, entry] : m_entries) {
    os << id << " ";
    entry->dump(os);
    os << "\n";
  }
}
