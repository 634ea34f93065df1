/*
 * Keeps the names in an ordered map that owns the Strings and finds them through a hash index
 * whose slots hold iterators into that map. Lookups go by the index; the map's order serves
 * writing and dumping. Adding or dropping a name therefore changes both, the map first when
 * adding, the index first when removing. Reading restores names and IDs but no entry pointers, so
 * the slots' heads need a refresh once entries are attached to the records.
 */
#include "base/st/stsymtab/st_stringtable.h"

#include "base/st/stsymtab/st_entry.h"
#include "base/st/stsymtab/st_typenode_io.h"

namespace {

// A name and its entry ID take at least this many bytes in either encoding.
constexpr DWORD kMinNameBytes = 2;

// Names are ordered as texts, which end at a zero byte, but indexed by all their bytes: a name
// holding a zero byte would be one key to the map ("a" and "a\0b" alike) and another to the
// index, so the readers refuse it. No compiled name holds one.
bool isKeyable(const String& name) { return !name.contains('\0'); }

}  // namespace

void StSyStringTable::clear() {
  m_index.clear();
  m_names.clear();
  m_filterOnWrite = false;
  m_exportMarking = false;
}

StSyStringTable::NameMap::iterator StSyStringTable::locate(std::string_view name) {
  Hit* hit = m_index.find(name);
  return hit == nullptr ? m_names.end() : hit->it;
}

StSyStringTable::NameMap::const_iterator StSyStringTable::locate(std::string_view name) const {
  const Hit* hit = m_index.find(name);
  return hit == nullptr ? m_names.end() : NameMap::const_iterator(hit->it);
}

// Takes copies, so a later change of the entry's ID, scope or kind shows here only after a
// refresh. A null entry gives invalid IDs and kind 0.
void StSyStringTable::Hit::setHead(StSyBaseSymbEntry* entry) {
  head = entry;
  headId = entry ? entry->getId() : StSymbEntryID::invalid;
  headVR = entry ? entry->getVR() : StRangeID::invalid;
  headNR = entry ? entry->getNR() : StRangeID::invalid;
  headKind = entry ? entry->getKind() : 0;
}

void StSyStringTable::refreshHead(std::string_view name) {
  if (Hit* hit = m_index.find(name)) hit->setHead(hit->it->second.entry);
}

void StSyStringTable::refreshHeads() {
  m_index.forEach([](Hit& hit) { hit.setHead(hit.it->second.entry); });
}

// A name already present keeps its record: id and entry are ignored, though export marking still
// marks it. Both cases return 0; name is null afterwards if the table took the String.
LONG StSyStringTable::insert(std::unique_ptr<String>& name, StSymbEntryID id, StSyBaseSymbEntry* entry) {
  if (!id.isValid() || name == nullptr) return 1;
  auto it = locate(viewOf(*name));
  if (it == m_names.end()) {
    // Taken before the move and still good after it, since moving the unique_ptr leaves the String
    // itself in place.
    const std::string_view key = viewOf(*name);
    it = m_names.emplace(std::move(name), StSymbIDStStore{id, entry, 0}).first;
    m_index.insert(key, Hit{it, entry});
  }
  if (m_exportMarking) it->second.mark();
  return 0;
}

void StSyStringTable::remove(const String* name) {
  if (name == nullptr) return;
  auto it = locate(viewOf(*name));
  if (it == m_names.end()) return;
  // Must precede the map erase, which frees the key text and ends the iterator held in the slot.
  m_index.erase(viewOf(*it->first));
  m_names.erase(it);
}

const String* StSyStringTable::find(const String* name, StSymbEntryID& id) const {
  if (name == nullptr) {
    id = StSymbEntryID::invalid;
    return nullptr;
  }
  return find(viewOf(*name), id);
}

const String* StSyStringTable::find(std::string_view name, StSymbEntryID& id) const {
  auto it = locate(name);
  if (it == m_names.end()) {
    id = StSymbEntryID::invalid;
    return nullptr;
  }
  id = it->second.id;
  return it->first.get();
}

StSymbIDStStore* StSyStringTable::findRecord(std::string_view name, const String** key) {
  auto it = locate(name);
  if (key) *key = it == m_names.end() ? nullptr : it->first.get();
  return it == m_names.end() ? nullptr : &it->second;
}

const StSymbIDStStore* StSyStringTable::findRecord(std::string_view name) const {
  auto it = locate(name);
  return it == m_names.end() ? nullptr : &it->second;
}

void StSyStringTable::markName(const String* name) {
  if (name == nullptr) return;
  if (auto* record = findRecord(viewOf(*name))) record->mark();
}

void StSyStringTable::addLowerCaseNames(StLowerCaseNames& target) const {
  target.valid = true;
  for (const auto& [name, record] : m_names) {
    String lower = *name;
    // "Motor" and "MOTOR" both become "motor", whose list then holds both IDs. The target is not
    // emptied first, so several tables can add to one.
    lower.downcase();
    auto [it, added] = target.names.try_emplace(std::string(lower.chars()));
    if (added && it == target.names.end()) {
      target.valid = false;
      return;
    }
    it->second.push_back(record.id);
  }
}

// The first of two equal names wins. The head stays null with an invalid ID, although the record
// holds the ID read, until the record gets its entry and the head is refreshed.
bool StSyStringTable::enterRead(std::unique_ptr<String> name, StSymbEntryID id) {
  const std::string_view key = viewOf(*name);
  if (m_index.find(key) != nullptr) return false;
  auto it = m_names.emplace(std::move(name), StSymbIDStStore{id, nullptr, 0}).first;
  m_index.insert(key, Hit{it, nullptr});
  return true;
}

void StSyStringTable::write(FsSecCl& s) const {
  ULONG count = 0;
  // Uses the same filter as the loop below, because the reader expects exactly as many names as
  // the count says.
  for (const auto& [name, record] : m_names) count += (!m_filterOnWrite || record.isMarked()) ? 1 : 0;
  s << count << fsBlank;
  for (const auto& [name, record] : m_names) {
    if (m_filterOnWrite && !record.isMarked()) continue;
    s << *name << fsBlank << record.id << writeNewLine;
  }
}

void StSyStringTable::write(std::ostream& os) const {
  size_t count = 0;
  for (const auto& [name, record] : m_names) count += (!m_filterOnWrite || record.isMarked()) ? 1 : 0;
  os << count << ' ';
  for (const auto& [name, record] : m_names) {
    if (m_filterOnWrite && !record.isMarked()) continue;
    // Counted like the section's String form, so that empty names and names with blanks
    // survive a copy.
    os << name->length() << ' ' << *name << ' ' << record.id << '\n';
  }
}

void StSyStringTable::read(FsSecCl& s) {
  // Unlike clear(), reading leaves the filter and export marking flags as they were.
  m_index.clear();
  m_names.clear();
  ULONG count = 0;
  s >> count;
  if (!stio::good(s)) return;
  // Dividing avoids the overflow that count * kMinNameBytes could have: with 10 bytes left, a
  // count of 5 passes and 6 is a format error.
  if (count > s.remaining() / kMinNameBytes) {
    s.setFormatError();
    return;
  }
  for (ULONG i = 0; i < count && stio::good(s); ++i) {
    auto name = std::make_unique<String>();
    StSymbEntryID id;
    s >> *name >> id;
    // A name whose read failed is not entered; those before it stay in the table.
    if (!stio::good(s)) break;
    if (!isKeyable(*name)) {
      s.setFormatError();
      break;
    }
    enterRead(std::move(name), id);
  }
}

void StSyStringTable::read(std::istream& is) {
  m_index.clear();
  m_names.clear();
  unsigned long long count = 0;
  if (!(is >> count)) return;
  for (unsigned long long i = 0; i < count; ++i) {
    unsigned long long length = 0;
    // Exactly one blank is consumed after the length, so further blanks belong to the name: "4  a
    // b" gives " a b".
    if (!(is >> length) || is.get() != ' ') {
      is.setstate(std::ios::failbit);
      break;
    }
    std::string text;
    // Grown as read, so a damaged length cannot allocate ahead of the stream.
    for (unsigned long long n = 0; n < length && is; ++n) {
      const int c = is.get();
      if (c == std::char_traits<char>::eof()) break;
      text.push_back(static_cast<char>(c));
    }
    StSymbEntryID id;
    // A text cut short by the end of the stream fails here, before its name is entered.
    if (text.size() != length || !(is >> id)) {
      is.setstate(std::ios::failbit);
      break;
    }
    auto name = std::make_unique<String>();
    // The String is first made at full length, then overwritten byte by byte; an empty text keeps
    // the default String.
    if (!text.empty()) {
      *name = replicateChar('\0', static_cast<int>(text.size()));
      for (size_t n = 0; n < text.size(); ++n) (*name)[static_cast<int>(n)] = text[n];
    }
    if (!isKeyable(*name)) {
      is.setstate(std::ios::failbit);
      break;
    }
    enterRead(std::move(name), id);
  }
}

// Ignores the filter flag: unmarked names are listed and counted too.
void StSyStringTable::dump(std::ostream& os) const {
  os << " " << m_names.size() << "\n";
  for (const auto& [name, record] : m_names) os << *name << " " << record.id << "\n";
}

FsSecCl& operator<<(FsSecCl& s, const StSyStringTable& table) {
  table.write(s);
  return s;
}
FsSecCl& operator>>(FsSecCl& s, StSyStringTable& table) {
  table.read(s);
  return s;
}
std::ostream& operator<<(std::ostream& os, const StSyStringTable& table) {
  table.write(os);
  return os;
}
std::istream& operator>>(std::istream& is, StSyStringTable& table) {
  table.read(is);
  return is;
}
