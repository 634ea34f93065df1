/*
 * Keeps a tree of ranges in a vector where position plus index base gives the index, so at() finds
 * a record directly and gaps have to be filled, not skipped. Ranges are appended by addRange,
 * their spans are widened or closed by index, and marks set along the parent chain choose what a
 * filtered write keeps. Section and text forms share the templates writeBody and readBody, with
 * small overloads at the top for what differs between them.
 */
#include "base/st/stsymtab/st_rangetable.h"

#include <algorithm>

#include "base/st/stsymtab/st_typenode_io.h"

namespace {

void markRangeTableBad(FsSecCl& s) { s.setBadDataError(); }
void markRangeTableBad(std::istream& is) { is.setstate(std::ios::failbit); }
void endRangeLine(FsSecCl& s) { s << writeNewLine; }
void endRangeLine(std::ostream& os) { os << '\n'; }

// An index and a parent take at least this many bytes in either encoding.
constexpr DWORD kMinPairBytes = 4;
// Dividing the remaining bytes keeps the test free of overflow for a huge count: 10 bytes left
// allow 2 records, and a count of 3 sets the format error before the table is touched.
bool countFits(FsSecCl& s, ULONG count) {
  if (count <= s.remaining() / kMinPairBytes) return true;
  s.setFormatError();
  return false;
}
bool countFits(std::istream& /*is*/, ULONG /*count*/) { return true; }

// Filler records stand for ranges that a filtered write left out. A table read from a section
// holds at most this many records per byte of the whole section, so an index cannot make the
// reader build (and every later write and dump walk) more than the data carries.
constexpr size_t kRangesPerSectionByte = 16;
size_t recordLimit(FsSecCl& s) {
  return std::min<size_t>(StSyRangeTable::kMaxRanges, size_t{s.getSize()} * kRangesPerSectionByte);
}
// A stream that cannot tell its length is held to kMaxRanges only.
size_t recordLimit(std::istream& is) {
  std::streambuf* buffer = is.rdbuf();
  if (buffer == nullptr) return StSyRangeTable::kMaxRanges;
  // The length is measured by seeking to the end, so the read position has to be saved first and
  // put back before reading goes on.
  const std::streampos here = buffer->pubseekoff(0, std::ios::cur, std::ios::in);
  const std::streampos end = buffer->pubseekoff(0, std::ios::end, std::ios::in);
  if (here != std::streampos(-1)) buffer->pubseekpos(here, std::ios::in);
  if (here == std::streampos(-1) || end == std::streampos(-1)) return StSyRangeTable::kMaxRanges;
  return std::min<size_t>(StSyRangeTable::kMaxRanges, static_cast<size_t>(end) * kRangesPerSectionByte);
}

// A fresh root carries the mark bit from the start, which ends markChain's walk and keeps the root
// in a filtered write.
StSyRangeTable::Record rootRecord() { return {1, StRangeID::invalid, StSymbEntryID::zero, StSymbEntryID::invalid}; }

}  // namespace

StSyRangeTable::StSyRangeTable(DWORD startIndex) : m_lastIndex(startIndex) { m_records.push_back(rootRecord()); }

void StSyRangeTable::clear() {
  m_lastIndex = m_indexBase;
  m_filterOnWrite = false;
  m_exportMarking = false;
  m_records.clear();
  m_records.push_back(rootRecord());
}

StSyRangeTable::Record* StSyRangeTable::at(StRangeID index) {
  return const_cast<Record*>(static_cast<const StSyRangeTable*>(this)->at(index));
}

const StSyRangeTable::Record* StSyRangeTable::at(StRangeID index) const {
  const DWORD i = index.value();
  if (i < m_indexBase || i > m_lastIndex) return nullptr;
  const DWORD pos = i - m_indexBase;
  return pos < m_records.size() ? &m_records[pos] : nullptr;
}

const StSyRangeTable::Record* StSyRangeTable::record(StRangeID index) const { return at(index); }

StRangeID StSyRangeTable::addRange(StRangeID parent, StSymbEntryID firstSID) {
  m_records.push_back({0, parent, firstSID, StSymbEntryID::invalid});
  // The last index must grow before markChain runs, since at() refuses an index above it.
  ++m_lastIndex;
  const StRangeID index{m_lastIndex};
  if (m_exportMarking) markChain(index);
  return index;
}

StRangeID StSyRangeTable::getParent(StRangeID index) const {
  const Record* r = at(index);
  return r ? r->parent : StRangeID::invalid;
}

void StSyRangeTable::extendFirst(StRangeID index, StSymbEntryID sid) {
  Record* r = at(index);
  // An unset first SID takes whatever comes; after that only a lower one replaces it, so 12 then 9
  // gives 9, and 15 changes nothing.
  if (r && (!r->firstSID.isValid() || sid < r->firstSID)) r->firstSID = sid;
}

void StSyRangeTable::extendLast(StRangeID index, StSymbEntryID sid) {
  Record* r = at(index);
  if (r && (!r->lastSID.isValid() || r->lastSID < sid)) r->lastSID = sid;
}

void StSyRangeTable::setLast(StRangeID index, StSymbEntryID sid) {
  if (Record* r = at(index)) r->lastSID = sid;
}

void StSyRangeTable::markChain(StRangeID index) {
  // Parents have lower indexes, so the walk ends; the step bound guards damaged tables.
  for (size_t steps = 0; steps <= m_records.size(); ++steps) {
    Record* r = at(index);
    // A marked record is taken to have marked parents, so the chain 5, 2, 0 with a marked root
    // stops after marking 5 and 2.
    if (r == nullptr || r->isMarked()) return;
    r->flags = static_cast<BYTE>(r->flags | 1);
    index = r->parent;
  }
}

void StSyRangeTable::resetSpans() {
  for (Record& r : m_records) {
    r.firstSID = StSymbEntryID::invalid;
    r.lastSID = StSymbEntryID::invalid;
  }
}

template <class Out>
void StSyRangeTable::writeBody(Out& out) const {
  ULONG count = 0;
  for (const Record& r : m_records) count += (!m_filterOnWrite || r.isMarked()) ? 1 : 0;
  stio::put(out, count);
  for (size_t pos = 0; pos < m_records.size(); ++pos) {
    const Record& r = m_records[pos];
    if (m_filterOnWrite && !r.isMarked()) continue;
    stio::put(out, static_cast<ULONG>(m_indexBase + pos));
    out << r.parent;
    endRangeLine(out);
  }
}

template <class In>
void StSyRangeTable::readBody(In& in) {
  // Fillers are unmarked, so a filtered write leaves them out again.
  const Record filler{0, StRangeID::invalid, StSymbEntryID::invalid, StSymbEntryID::invalid};
  DWORD i = m_indexBase;
  ULONG count = 0;
  stio::get(in, count);
  if (!stio::good(in) || !countFits(in, count)) return;
  const size_t limit = recordLimit(in);
  if (count != 0) m_records.clear();
  for (ULONG n = 0; n < count && stio::good(in); ++n) {
    ULONG index = 0;
    StRangeID parent;
    stio::get(in, index);
    stio::get(in, parent);
    if (!stio::good(in)) break;
    // Compares the gap with the room left, without a sum that could wrap. With a limit of 1600 and
    // 1 record so far, index 5000 after i = 1 is a gap of 4999 against 1599 and is refused.
    if (index > i && index - i > limit - std::min(m_records.size(), limit)) {
      markRangeTableBad(in);
      break;
    }
    // Indexes 0 and 3 in the data give fillers at 1 and 2, which keeps position and index in step
    // for at().
    for (; i < index; ++i) m_records.push_back(filler);
    m_records.push_back({0, parent, StSymbEntryID::invalid, StSymbEntryID::invalid});
    ++i;
  }
  // After records, i is one past the last; after a zero count it is still the base, the root's
  // index.
  m_lastIndex = count != 0 ? i - 1 : i;
}

void StSyRangeTable::write(FsSecCl& s) const { writeBody(s); }
void StSyRangeTable::write(std::ostream& os) const { writeBody(os); }
void StSyRangeTable::read(FsSecCl& s) { readBody(s); }
void StSyRangeTable::read(std::istream& is) { readBody(is); }

void StSyRangeTable::dump(std::ostream& os) const {
  os << m_records.size() << "\n";
  for (size_t pos = 0; pos < m_records.size(); ++pos) {
    const Record& r = m_records[pos];
    os << (m_indexBase + pos) << " -> " << r.parent << " ( SID-Range: " << r.firstSID << "-" << r.lastSID
       << " )\n";
  }
}

FsSecCl& operator<<(FsSecCl& s, const StSyRangeTable& table) {
  table.write(s);
  return s;
}
FsSecCl& operator>>(FsSecCl& s, StSyRangeTable& table) {
  table.read(s);
  return s;
}
std::ostream& operator<<(std::ostream& os, const StSyRangeTable& table) {
  table.write(os);
  return os;
}
std::istream& operator>>(std::istream& is, StSyRangeTable& table) {
  table.read(is);
  return is;
}
