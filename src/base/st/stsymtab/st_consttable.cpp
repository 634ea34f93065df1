/*
 * Keeps constants in a vector slot equal to their ID, with IDs far beyond the table's size in an
 * ordered map, and walks both as one sequence. Insertion takes an ID from a counter, answers the
 * present ID for an equivalent shared constant, and otherwise registers the value in the side
 * indexes before storing it. Removal undoes this in reverse: the indexes let go first, then the
 * storage, then the counter. Reading enters constants under their stored IDs and recomputes the
 * counter at the end. The index by address stays unused until the first reverse look-up, after
 * which insertion, removal and reading maintain it.
 */
#include "base/st/stsymtab/st_consttable.h"

#include <cstdint>

#include "base/st/stsymtab/st_constcomposite.h"
#include "base/st/stsymtab/st_typenode_io.h"

namespace {

// The smallest capacity of the value index (idOf), a power of two.
constexpr size_t kIdIndexStart = 1024;
// CIDs up to this many beyond twice the table's size get a slot of their own.
constexpr size_t kDenseSlack = 1024;

// One name for both stream kinds lets the readBody template report bad data without knowing which
// it has.
void markConstTableBad(FsSecCl& s) { s.setBadDataError(); }
void markConstTableBad(std::istream& is) { is.setstate(std::ios::failbit); }

void endConstLine(FsSecCl& s) { s << writeNewLine; }
void endConstLine(std::ostream& os) { os << '\n'; }

}  // namespace

void StSyConstValTable::ValueIndex::clear() {
  m_slots.clear();
  m_live = 0;
  m_taken = 0;
}

// Needs a non-empty slot array whose length is a power of two, since the length minus 1 serves as
// the bit mask. The callers check for emptiness or grow first.
size_t StSyConstValTable::ValueIndex::home(const StConstantVal* value) const {
  // Values are aligned: the low bits say nothing; the multiplication spreads the rest.
  constexpr uint64_t kSpread = 0x9E3779B97F4A7C15ull;
  const uint64_t bits = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(value)) >> 4;
  return static_cast<size_t>((bits * kSpread) >> 32) & (m_slots.size() - 1);
}

// Only ever enlarges. For a count of 600 the capacity goes from 1024 to 2048, the first power of
// two that is at least 1200.
void StSyConstValTable::ValueIndex::reserve(size_t count) {
  size_t capacity = m_slots.empty() ? kIdIndexStart : m_slots.size();
  // At most half the slots taken keeps the probe runs short.
  while (capacity < 2 * count) capacity *= 2;
  if (capacity != m_slots.size()) grow(capacity);
}

void StSyConstValTable::ValueIndex::grow(size_t capacity) {
  std::vector<Slot> old = std::move(m_slots);
  // The counters restart at zero because put counts each live value again. Erased slots are not
  // carried over, which is how their space is won back.
  m_slots.assign(capacity, Slot{});
  m_live = 0;
  m_taken = 0;
  for (const Slot& slot : old) {
    if (slot.state == SlotState::live) put(slot.value, slot.id);
  }
}

void StSyConstValTable::ValueIndex::put(const StConstantVal* value, StConstEntryID id) {
  if (2 * (m_taken + 1) > m_slots.size()) {
    // Erased slots are dropped on the way; the capacity doubles only when live values need it.
    size_t capacity = m_slots.empty() ? kIdIndexStart : m_slots.size();
    while (capacity < 4 * (m_live + 1)) capacity *= 2;
    // With 1024 slots, 512 taken but only 100 live, 4 * 101 fits and the array is rebuilt at the
    // same size. With all 512 live, 4 * 513 = 2052 leads to 4096 slots.
    grow(capacity);
  }
  const size_t mask = m_slots.size() - 1;
  for (size_t i = home(value);; i = (i + 1) & mask) {
    Slot& slot = m_slots[i];
    if (slot.state == SlotState::live) continue;
    // Reusing an erased slot leaves m_taken alone, as that slot was already counted. At most half
    // the slots are ever taken, so the probe loops here, in erase and in find are sure to meet an
    // empty slot and end.
    if (slot.state == SlotState::empty) ++m_taken;
    slot = Slot{value, id, SlotState::live};
    ++m_live;
    return;
  }
}

void StSyConstValTable::ValueIndex::erase(const StConstantVal* value) {
  if (m_slots.empty()) return;
  const size_t mask = m_slots.size() - 1;
  for (size_t i = home(value); m_slots[i].state != SlotState::empty; i = (i + 1) & mask) {
    Slot& slot = m_slots[i];
    if (slot.state == SlotState::live && slot.value == value) {
      // Marked erased instead of empty, because an empty slot would end the probe run and hide
      // values placed further along it. m_taken therefore stays unchanged.
      slot.state = SlotState::erased;
      --m_live;
      return;
    }
  }
}

StConstEntryID StSyConstValTable::ValueIndex::find(const StConstantVal* value) const {
  if (m_slots.empty()) return StConstEntryID::invalid;
  const size_t mask = m_slots.size() - 1;
  for (size_t i = home(value); m_slots[i].state != SlotState::empty; i = (i + 1) & mask) {
    const Slot& slot = m_slots[i];
    if (slot.state == SlotState::live && slot.value == value) return slot.id;
  }
  return StConstEntryID::invalid;
}

// A position is a pair: while the slot index is inside the vector, the map iterator waits at its
// start. With slots 0 and 2 filled, slot 1 empty and 5000 in the map, the walk gives 0, 2, 5000.
StSyConstValTable::ConstIterator::ConstIterator(const StSyConstValTable& table, size_t slot,
                                                SparseMap::const_iterator far)
    : m_table(&table), m_slot(slot), m_far(far) {
  skipEmptySlots();
}

void StSyConstValTable::ConstIterator::skipEmptySlots() {
  const std::vector<StConstantValPtr>& slots = m_table->m_slots;
  while (m_slot < slots.size() && slots[m_slot] == nullptr) ++m_slot;
}

StSyConstValTable::ConstEntry StSyConstValTable::ConstIterator::operator*() const {
  if (m_slot < m_table->m_slots.size()) return {StConstEntryID{static_cast<DWORD>(m_slot)}, m_table->m_slots[m_slot]};
  return {m_far->first, m_far->second};
}

StSyConstValTable::ConstIterator& StSyConstValTable::ConstIterator::operator++() {
  if (m_slot < m_table->m_slots.size()) {
    ++m_slot;
    skipEmptySlots();
  } else {
    ++m_far;
  }
  return *this;
}

StSyConstValTable::ConstIterator StSyConstValTable::ConstRange::begin() const {
  return ConstIterator(m_table, 0, m_table.m_far.begin());
}

StSyConstValTable::ConstIterator StSyConstValTable::ConstRange::end() const {
  // Matches what the walk reaches after the last constant: the slot index at the vector's length
  // and the map iterator at its end. In an empty table begin gives the same pair.
  return ConstIterator(m_table, m_table.m_slots.size(), m_table.m_far.end());
}

StConstantValPtr StSyConstValTable::createConstOfClass(LONG constClass) const {
  if (constClass == ST_CONST_INTARRAY) return nullptr;
  return makeConstOfClass(constClass);
}

void StSyConstValTable::clear() {
  m_shared.clear();
  m_slots.clear();
  m_far.clear();
  m_count = 0;
  // m_idsKept is left as it is: an emptied index is correct for an emptied table, and later
  // inserts go on filling it.
  m_ids.clear();
  m_next = StConstEntryID{0};
  m_filterOnWrite = false;
  m_exportMarking = false;
}

StConstEntryID StSyConstValTable::nextFreeID() {
  if (m_next.isValid()) {
    StConstEntryID id = m_next;
    m_next = StConstEntryID{m_next.value() + 1};
    return id;
  }
  // Every number has been handed out once: the first gap in the keys, if there is one.
  DWORD candidate = 0;
  for (const auto& entry : constants()) {
    // With keys 0, 1 and 3 the walk expects 2, meets 3 and answers 2. The gap is not reserved, so
    // a second call before something is stored there answers 2 again.
    if (entry.first.value() != candidate) return StConstEntryID{candidate};
    candidate = entry.first.value() + 1;
    if (!StConstEntryID{candidate}.isValid()) return StConstEntryID::invalid;
  }
  return StConstEntryID{candidate};
}

// Must run after the value has left the table, because the recount looks at the highest key still
// stored. If 3 went earlier and 4 goes now, the counter drops from 5 to 3, not to 4. Giving back
// an ID other than the last one handed out changes nothing.
void StSyConstValTable::releaseID(StConstEntryID id) {
  if (StConstEntryID{id.value() + 1} != m_next) return;
  recountNext();
}

void StSyConstValTable::recountNext() {
  m_next = m_count == 0 ? StConstEntryID{0} : StConstEntryID{highestID().value() + 1};
}

StConstEntryID StSyConstValTable::highestID() const {
  if (!m_far.empty()) return m_far.rbegin()->first;
  // Relies on the last slot being in use, which store and take maintain. On an empty table the
  // subtraction would wrap around, hence the count check in recountNext.
  return StConstEntryID{static_cast<DWORD>(m_slots.size() - 1)};
}

StConstEntryID StSyConstValTable::insert(StConstantValPtr& value) {
  if (value == nullptr) return StConstEntryID::invalid;
  StConstEntryID id = nextFreeID();
  if (value->isShared()) {
    auto found = m_shared.find(value.get());
    if (found != m_shared.end()) {
      // The ID was drawn before the look-up, so it is given back here and a duplicate does not use
      // up a number.
      if (id.isValid()) releaseID(id);
      if (m_exportMarking) findConstVal(found->second)->mark();
      return found->second;
    }
  }
  if (!id.isValid() || findConstVal(id) != nullptr) return StConstEntryID::invalid;
  if (m_exportMarking) value->mark();
  // Both indexes take the raw address before store moves the pointer away; afterwards value is
  // empty.
  if (value->isShared()) m_shared.emplace(value.get(), id);
  if (m_idsKept) m_ids.put(value.get(), id);
  store(id, std::move(value));
  return id;
}

StConstEntryID StSyConstValTable::findShared(const StConstantVal& value) const {
  if (!value.isShared()) return StConstEntryID::invalid;
  auto found = m_shared.find(&value);
  return found != m_shared.end() ? found->second : StConstEntryID::invalid;
}

StConstantVal* StSyConstValTable::findConstVal(StConstEntryID id) const {
  if (id.value() < m_slots.size()) return m_slots[id.value()].get();
  if (m_far.empty()) return nullptr;
  auto it = m_far.find(id);
  return it != m_far.end() ? it->second.get() : nullptr;
}

void StSyConstValTable::store(StConstEntryID id, StConstantValPtr value) {
  const size_t slot = id.value();
  ++m_count;
  if (slot < m_slots.size()) {
    // A free ID below the vector's length can be filled directly, since the map holds no keys in
    // that range.
    m_slots[slot] = std::move(value);
    return;
  }
  // The counter's next CID, the usual case: no CID in between to take over.
  if (slot == m_slots.size()) {
    m_slots.push_back(std::move(value));
    return;
  }
  // m_count already includes the new value. With 10 constants the limit is 2 * 10 + 1024 = 1044:
  // ID 1044 extends the vector, while 1045 goes to the map. This keeps a single large ID from
  // forcing a huge array.
  if (slot > 2 * m_count + kDenseSlack) {
    m_far.emplace(id, std::move(value));
    return;
  }
  // The new slots take over what m_far holds for them (CIDs that were too far before).
  m_slots.resize(slot + 1);
  m_slots[slot] = std::move(value);
  while (!m_far.empty() && m_far.begin()->first.value() < m_slots.size()) {
    auto node = m_far.extract(m_far.begin());
    m_slots[node.key().value()] = std::move(node.mapped());
  }
}

// The ID must be in use, because neither the count nor the map extraction is checked here. Taking
// slot 4 when 2 and 3 are empty shortens the vector to two slots.
StConstantValPtr StSyConstValTable::take(StConstEntryID id) {
  --m_count;
  const size_t slot = id.value();
  if (slot >= m_slots.size()) return std::move(m_far.extract(id).mapped());
  StConstantValPtr value = std::move(m_slots[slot]);
  // The last slot stays in use, so the highest CID is at hand.
  while (!m_slots.empty() && m_slots.back() == nullptr) m_slots.pop_back();
  return value;
}

StConstEntryID StSyConstValTable::idOf(const StConstantVal* value) const {
  if (value == nullptr) return StConstEntryID::invalid;
  if (!m_idsKept) {
    // Indexed once the first value is asked for, mostly while the table still grows: room for
    // a configuration's values spares the rehashes of that growth.
    m_ids.reserve(m_count);
    for (const auto& [id, stored] : constants()) m_ids.put(stored.get(), id);
    // Set only after the walk has entered the values present; from here on insert and enter add
    // new ones themselves.
    m_idsKept = true;
  }
  return m_ids.find(value);
}

LONG StSyConstValTable::remove(StConstEntryID id) {
  const StConstantVal* value = findConstVal(id);
  if (value == nullptr) return NOT_FOUND;
  auto indexed = m_shared.find(value);
  // Reading can store two equivalent shared constants under different IDs, with only the first in
  // m_shared. Comparing the ID keeps the removal of the second from dropping the first one's
  // entry.
  if (indexed != m_shared.end() && indexed->second == id) m_shared.erase(indexed);
  // Both indexes are cleaned while the value is still alive: the m_shared look-up compares
  // contents, and a freed address could later be reused by another constant.
  m_ids.erase(value);
  const StConstantValPtr removed = take(id);
  releaseID(id);
  return REMOVED;
}

LONG StSyConstValTable::compareConst(StConstEntryID a, StConstEntryID b) const {
  if (!(a < m_next) || !(b < m_next)) return CMP_INCOMPARABLE;
  const StConstantVal* va = findConstVal(a);
  const StConstantVal* vb = findConstVal(b);
  if (va == nullptr || vb == nullptr || !va->hasSameStdType(vb)) return CMP_INCOMPARABLE;
  // The arguments are swapped on purpose: b less than a means a comes after b. Equal constants
  // therefore give CMP_NOT_AFTER.
  return lessConstantVal(*vb, *va) ? CMP_AFTER : CMP_NOT_AFTER;
}

LONG StSyConstValTable::getStdType(StConstEntryID id) const {
  const StConstantVal* c = findConstVal(id);
  return c != nullptr ? c->getStdType() : kNoStdType;
}

bool StSyConstValTable::getDIntOnly(StConstEntryID id, LONG& value) const {
  // Set first, so that a missing constant leaves a defined 0 along with the false result.
  value = 0;
  const StConstantVal* c = findConstVal(id);
  return c != nullptr && c->getDIntOnly(value);
}

bool StSyConstValTable::getIntValue(StConstEntryID id, LONG& value) const {
  value = 0;
  const StConstantVal* c = findConstVal(id);
  return c != nullptr && c->getIntValue(value);
}

void StSyConstValTable::markForExport(StConstEntryID id) {
  if (StConstantVal* c = findConstVal(id); c != nullptr) c->mark();
}

// ---------------------------------------------------------------------------------------------
// Persistent forms.

template <class Out>
void StSyConstValTable::writeBody(Out& out) const {
  // The count precedes the records, so a first pass is needed. Both passes must apply the same
  // filter, or a reader would expect the wrong number of records.
  ULONG count = 0;
  for (const auto& entry : constants()) count += passesFilter(*entry.second) ? 1 : 0;
  stio::put(out, count);
  for (const auto& [id, value] : constants()) {
    if (!passesFilter(*value)) continue;
    stio::put(out, id);
    stio::put(out, value->getClass());
    value->write(out);
    endConstLine(out);
  }
  stio::put(out, static_cast<ULONG>(m_next.value()));
}

// Unlike insert, keeps the given ID and does not merge equivalent shared constants, since other
// data may refer to either ID. For such a pair emplace leaves the first one registered.
bool StSyConstValTable::enter(StConstEntryID id, StConstantValPtr value) {
  if (!id.isValid() || findConstVal(id) != nullptr) return false;
  if (value->isShared()) m_shared.emplace(value.get(), id);
  if (m_idsKept) m_ids.put(value.get(), id);
  store(id, std::move(value));
  return true;
}

template <class In>
void StSyConstValTable::readBody(In& in) {
  // The flags and m_idsKept survive a read; if the address index is in use, enter refills it
  // constant by constant.
  m_shared.clear();
  m_slots.clear();
  m_far.clear();
  m_count = 0;
  m_ids.clear();
  ULONG count = 0;
  stio::get(in, count);
  if (!stio::good(in)) count = 0;
  for (ULONG i = 0; i < count && stio::good(in); ++i) {
    StConstEntryID id;
    LONG constClass = -1;
    stio::get(in, id);
    stio::get(in, constClass);
    if (!stio::good(in)) break;
    // A virtual call, so a derived table can supply its own classes while reading.
    StConstantValPtr value = createConstOfClass(constClass);
    if (value == nullptr) {
      markConstTableBad(in);
      break;
    }
    value->read(in);
    if (!stio::good(in)) break;
    if (!enter(id, std::move(value))) {
      markConstTableBad(in);
      break;
    }
  }
  ULONG stored = 0;
  // Read only to move past the field that writeBody puts last; the value is dropped. The recount
  // also runs after a failed read, so the counter fits the constants that were kept.
  stio::get(in, stored);
  recountNext();
}

void StSyConstValTable::write(FsSecCl& s) const { writeBody(s); }
void StSyConstValTable::write(std::ostream& os) const { writeBody(os); }
void StSyConstValTable::read(FsSecCl& s) { readBody(s); }
void StSyConstValTable::read(std::istream& is) { readBody(is); }

// Lists all stored constants, whatever the filter flag says, unlike the write functions.
void StSyConstValTable::dump(std::ostream& os) const {
  os << " " << m_count << "\n";
  for (const auto& [id, value] : constants()) {
    os << id << " ";
    value->dump(os);
    os << "\n";
  }
}

FsSecCl& operator<<(FsSecCl& s, const StSyConstValTable& table) {
  table.write(s);
  return s;
}

FsSecCl& operator>>(FsSecCl& s, StSyConstValTable& table) {
  table.read(s);
  return s;
}

std::ostream& operator<<(std::ostream& os, const StSyConstValTable& table) {
  table.write(os);
  return os;
}

std::istream& operator>>(std::istream& is, StSyConstValTable& table) {
  table.read(is);
  return is;
}
