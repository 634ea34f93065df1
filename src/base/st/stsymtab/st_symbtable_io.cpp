// The section form of a symbol table, its text copy form, the marking pass of a filtered
// write, the size estimate and the dump.
#include <cstdio>
#include <iostream>
#include <sstream>

#include "base/st/stsymtab/st_symbtable.h"
#include "base/st/stsymtab/st_typenode_io.h"

namespace {

// These overload pairs let writeParts and readParts be one template for both the section and the
// text form; the stream type picks the overload, so a new stream kind needs its own set.
void endSymbLine(FsSecCl& s) { s << writeNewLine; }
void endSymbLine(std::ostream& os) { os << '\n'; }
void blank(FsSecCl& s) { s << fsBlank; }
void blank(std::ostream& os) { os << ' '; }

void putHeader(FsSecCl& s, const char* text) { s << String(text); }
void putHeader(std::ostream& os, const char* text) { os << text; }
bool getHeader(FsSecCl& s, std::string& text) {
  String header;
  s >> header;
  text.assign(header.chars(), static_cast<size_t>(header.length()));
  return stio::good(s);
}
// Extraction stops at white space, so a version header must not contain a blank; both known ones
// have none.
bool getHeader(std::istream& is, std::string& text) { return static_cast<bool>(is >> text); }

bool readEntries(FsSecCl& s, StSyEntryTable& entries, DWORD version) {
  return version == StSymbTable::VERSION_V41 ? entries.readV41(s) : entries.readV016(s);
}
// The text form has a single entry reader, so the version picks a layout only for the section
// form.
bool readEntries(std::istream& is, StSyEntryTable& entries, DWORD /*version*/) { return entries.read(is); }

// The links a filtered write changes, restored afterwards so that the table stays whole.
struct ChainSnapshot {
  struct Links {
    StSyBaseSymbEntry* entry;
    StSymbEntryID prev;
    StSymbEntryID next;
    StSyBaseSymbEntry* nextEntry;
  };
  struct Head {
    StSymbIDStStore* record;
    StSymbIDStStore value;
  };
  std::vector<Links> links;
  std::vector<Head> heads;

  void take(StSyEntryTable& entries, StSyStringTable& strings) {
    for (const auto& [id, e] : entries.entries()) links.push_back({e.get(), e->getPrevID(), e->getNextID(), e->getNextEntry()});
    for (auto& [name, record] : strings.names()) heads.push_back({&record, record});
  }
  void restore(StSyStringTable& strings) const {
    for (const Links& l : links) {
      l.entry->setPrevID(l.prev);
      l.entry->setNextID(l.next);
      l.entry->setNextEntry(l.nextEntry);
    }
    for (const Head& h : heads) {
      h.record->id = h.value.id;
      h.record->entry = h.value.entry;
    }
    // The heads were written straight into the records, so the string table is told to bring its
    // own view of them up to date.
    strings.refreshHeads();
  }
};

}  // namespace

template <class Out>
void StSymbTable::writeParts(Out& out) {
  putHeader(out, m_version == VERSION_V41 ? kVersionV41 : kVersionV016);
  endSymbLine(out);
  m_strings->write(out);
  blank(out);
  m_types->write(out);
  endSymbLine(out);
  if (m_version == VERSION_V41) {
    m_entries->writeV41(out);
  } else {
    m_entries->writeV016(out);
  }
  endSymbLine(out);
  m_constants->write(out);
  endSymbLine(out);
  m_validityRanges->write(out);
  blank(out);
  m_nameRanges->write(out);
  blank(out);
  stio::put(out, m_globalVR);
  stio::put(out, m_globalNR);
  stio::put(out, static_cast<ULONG>(m_flags));
}

// Writes nothing at all, not even the header, when a part is missing. A filtered write cuts
// unmarked entries out of the live name chains, so the links are saved first and put back once the
// parts are out.
void StSymbTable::write(FsSecCl& s) {
  if (!partsExist()) return;
  if (m_filter == FILTER_NONE) {
    writeParts(s);
    return;
  }
  ChainSnapshot snapshot;
  snapshot.take(*m_entries, *m_strings);
  markReferenced();
  writeParts(s);
  snapshot.restore(*m_strings);
}

void StSymbTable::write(std::ostream& os) {
  if (!partsExist()) return;
  if (m_filter == FILTER_NONE) {
    writeParts(os);
    return;
  }
  ChainSnapshot snapshot;
  snapshot.take(*m_entries, *m_strings);
  markReferenced();
  writeParts(os);
  snapshot.restore(*m_strings);
}

// Two passes whose order matters: marking the owners of marked function types, with their units,
// must come first, because the second pass decides by those marks which entries stay on the
// chains.
void StSymbTable::markReferenced() {
  if (!partsExist()) return;
  StSymbEntryIDList owners;
  m_types->collectMarkedFunctionOwners(owners);
  for (StSymbEntryID id : owners) {
    StSyBaseSymbEntry* e = m_entries->findEntry(id);
    // An owner flagged as not exported is skipped together with its unit; an owner without frame
    // properties is marked.
    if (e == nullptr || (e->getFramePropsConst() && (e->getFramePropsConst()->flags & kFrameNoExport) != 0)) continue;
    e->mark();
    if (StSyBaseSymbEntry* unit = m_entries->findEntry(e->getUnitRef())) unit->mark();
  }
  for (auto& [name, record] : m_strings->names()) {
    std::vector<StSyBaseSymbEntry*> kept;
    bool dropped = false;
    // Limits the walk to the number of entries, so a chain that loops still ends.
    size_t steps = m_entries->size();
    for (StSyBaseSymbEntry* e = m_entries->findEntry(record.id); e && steps-- > 0;
         e = m_entries->findEntry(e->getNextID())) {
      if (e->isMarked()) {
        kept.push_back(e);
      } else {
        dropped = true;
      }
    }
    // A name without any marked entry keeps its chain and gets no mark from this pass.
    if (kept.empty()) continue;
    record.mark();
    if (!dropped) continue;
    // Closes the gaps over the dropped entries. For a chain 3, 5, 9 with 5 unmarked, kept is 3 and
    // 9: entry 3 gets next 9, entry 9 gets previous 3, and the head stays 3. Were 3 unmarked
    // instead, the head would move to 5.
    for (size_t i = 0; i < kept.size(); ++i) {
      StSyBaseSymbEntry* next = i + 1 < kept.size() ? kept[i + 1] : nullptr;
      kept[i]->setPrevID(i > 0 ? kept[i - 1]->getId() : StSymbEntryID::invalid);
      kept[i]->setNextID(next ? next->getId() : StSymbEntryID::invalid);
      kept[i]->setNextEntry(next);
    }
    record.id = kept.front()->getId();
    record.entry = kept.front();
  }
  m_strings->refreshHeads();
}

template <class In>
void StSymbTable::readParts(In& in) {
  clear();
  if (!partsExist()) return;
  std::string header;
  getHeader(in, header);
  if (header == kVersionV016) {
    m_version = VERSION_V016;
  } else if (header == kVersionV41) {
    m_version = VERSION_V41;
  } else {
    // An unreadable or empty header also ends here, since it equals neither version text. The
    // table has already been cleared, so its former contents are gone.
    m_status = STATUS_BAD_VERSION;
    return;
  }
  m_strings->read(in);
  m_types = std::make_unique<StSyTypeTable>(StSyTypeTable::EMPTY);
  m_types->read(in);
  if (!readEntries(in, *m_entries, m_version)) {
    m_status = STATUS_READ_ERROR;
    return;
  }
  // Needs both names and entries: the name records hold only the ID of their first entry, which is
  // looked up in the entry table.
  rebuildNameChains();
  m_constants->read(in);
  m_validityRanges->read(in);
  m_nameRanges->read(in);
  // Must follow the reading of both range tables, since it sets the spans on the ranges just read.
  rebuildRangeSpans();
  StRangeID vr = m_globalVR;
  StRangeID nr = m_globalNR;
  ULONG word = 0;
  stio::get(in, vr);
  stio::get(in, nr);
  stio::get(in, word);
  m_globalVR = vr;
  m_globalNR = nr;
  applyFlagWord(word);
}

void StSymbTable::read(FsSecCl& s) {
  readParts(s);
  // An earlier failure keeps its own code, so a bad version is not reported as a read error.
  if (m_status == STATUS_OK && !stio::good(s)) m_status = STATUS_READ_ERROR;
}

void StSymbTable::read(std::istream& is) { readParts(is); }

// Low mode bits without an enumeration value select INT: 0x00000001 gives INT and the first
// address mode. An explicit value wins because the switch runs later, so 0x00020001 ends with
// UINT. With 0x00000010 the mode bits are zero but the active bit is set, which turns both address
// modes off and leaves the enumeration type alone.
void StSymbTable::applyFlagWord(DWORD word) {
  if ((word & kFlagModeMask) != 0) {
    if ((word & kFlagEnumMask) == 0) setEnumBaseType(kEnumINT);
    setAddressMode(true, false);
  } else if ((word & 0xFF) >= kFlagModeActive) {
    setAddressMode(false, false);
  }
  switch ((word & kFlagEnumMask) >> kFlagEnumShift) {
    case 1: setEnumBaseType(kEnumINT); break;
    case 2: setEnumBaseType(kEnumUINT); break;
    case 3: setEnumBaseType(kEnumDINT); break;
    default: break;
  }
  // Assigned last, so the stored word stands whatever the setters above did to the flags.
  m_flags = word;
}

void StSymbTable::rebuildNameChains() {
  // Lower-cased keys are added after the walk so that it sees each name once.
  std::vector<std::pair<String, StSymbEntryID>> lowerKeys;
  // One budget serves all names together, because an entry belongs to one chain and the chains
  // can't hold more entries than the table.
  size_t budget = m_entries->size();
  for (auto& [name, record] : m_strings->names()) {
    record.entry = m_entries->findEntry(record.id);
    for (StSyBaseSymbEntry* e = record.entry; e && budget > 0; --budget) {
      StSyBaseSymbEntry* next = m_entries->findEntry(e->getNextID());
      // Entries point at the key with its original spelling; a lower-cased key added below shares
      // the chain head but doesn't become the entries' name.
      e->setName(name.get());
      e->setNextEntry(next);
      e = next;
    }
    if (m_lowerCaseKeys) {
      String lower = *name;
      lower.downcase();
      StSymbEntryID present;
      if (m_strings->find(std::string_view(lower.chars(), static_cast<size_t>(lower.length())), present) == nullptr) {
        lowerKeys.emplace_back(lower, record.id);
      }
    }
  }
  m_strings->refreshHeads();
  for (auto& [lower, id] : lowerKeys) {
    auto key = std::make_unique<String>(lower);
    m_strings->insert(key, id, m_entries->findEntry(id));
  }
}

// Handles runs of neighbouring entries with the same range. If entries 1 to 4 have validity ranges
// 5, 5, 6, 5, range 5 gets first 1 and last 2, range 6 gets 3 and 3, then range 5 is extended with
// 4 and its last becomes 4. The final run has no successor to close it, hence the block after the
// loop.
void StSymbTable::rebuildRangeSpans() {
  m_validityRanges->resetSpans();
  m_nameRanges->resetSpans();
  const StSyBaseSymbEntry* prev = nullptr;
  for (const auto& [id, e] : m_entries->entries()) {
    if (prev == nullptr || e->getVR() != prev->getVR()) {
      if (prev) m_validityRanges->setLast(prev->getVR(), prev->getId());
      m_validityRanges->extendFirst(e->getVR(), id);
    }
    if (prev == nullptr || e->getNR() != prev->getNR()) {
      if (prev) m_nameRanges->setLast(prev->getNR(), prev->getId());
      m_nameRanges->extendFirst(e->getNR(), id);
    }
    prev = e.get();
  }
  if (prev) {
    m_validityRanges->setLast(prev->getVR(), prev->getId());
    m_nameRanges->setLast(prev->getNR(), prev->getId());
  }
}

StSymbTable& StSymbTable::operator=(const StSymbTable& other) {
  if (&other == this) return *this;
  // The source writes itself as a save would: a filtering source marks its kept part.
  auto& source = const_cast<StSymbTable&>(other);
  const DWORD version = source.m_version;
  std::stringstream text;
  // The copy always travels in the V4.1 form; the source's own version is put back after writing
  // and given to this table after reading, as read sets it from the header.
  source.m_version = VERSION_V41;
  source.write(text);
  source.m_version = version;
  text.seekg(0);
  read(text);
  m_version = version;
  // The translator is not part of the text form, so it is cloned separately.
  m_translator = other.m_translator ? other.m_translator->clone() : nullptr;
  return *this;
}

// A rough figure from fixed amounts per item: a V4.1 table with 10 names and 10 entries and
// nothing else gives 18 + 55 + 200 + 800 = 1073. It counts the whole table even when a filter is
// set, and tolerates missing parts.
DWORD StSymbTable::getStoreSizeEstimate() const {
  const std::string_view header = m_version == VERSION_V41 ? kVersionV41 : kVersionV016;
  size_t size = header.size() + 55;
  if (m_strings) size += 20 * m_strings->size();
  if (m_types) size += 60 * m_types->getNodeCountInTable();
  if (m_entries) size += 80 * m_entries->size();
  if (m_constants) size += 100 * m_constants->size();
  if (m_validityRanges) size += 10 * m_validityRanges->size();
  if (m_nameRanges) size += 10 * m_nameRanges->size();
  return static_cast<DWORD>(size);
}

void StSymbTable::dump(std::ostream& os) const {
  if (!partsExist()) return;
  os << "\nEintragstabelle ";
  m_entries->dump(os);
  os << "\nStringtabelle ";
  m_strings->dump(os);
  os << "\nTyptabelle ";
  m_types->dump(os);
  os << "\nKonstantentabelle ";
  m_constants->dump(os);
  os << "\nNamensbereiche ";
  m_nameRanges->dump(os);
  os << "\nGueltigkeitsbereiche ";
  m_validityRanges->dump(os);
  os << "\nGlobaler Entry (VR, NR): " << m_globalVR << " " << m_globalNR << std::endl;
}

bool StSymbTable::dumpToPipe() const {
  dump(std::cerr);
  // Flushing before the state is tested lets a failed output show in the result.
  std::cerr.flush();
  return static_cast<bool>(std::cerr);
}

FsSecCl& operator<<(FsSecCl& s, StSymbTable& table) {
  table.write(s);
  return s;
}
// The outcome of reading is kept in the table, so callers check getStatus afterwards.
FsSecCl& operator>>(FsSecCl& s, StSymbTable& table) {
  table.read(s);
  return s;
}
std::ostream& operator<<(std::ostream& os, StSymbTable& table) {
  table.write(os);
  return os;
}
std::istream& operator>>(std::istream& is, StSymbTable& table) {
  table.read(is);
  return is;
}
