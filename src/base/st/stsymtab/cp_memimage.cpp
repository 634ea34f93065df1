/*
 * Collects segments and the constants placed in them, then turns both into one flat list of 32-bit
 * words. Segments have to be registered before the constants that fall into them, because a
 * placement stores the index of its segment. The build step first creates a graph of descriptors
 * that refer to each other by index, since no word position is known yet. Once the graph is
 * complete, each descriptor gets its position, and only then are the words written, with the
 * indexes replaced by positions.
 */
#include "base/st/stsymtab/cp_memimage.h"

#include <algorithm>
#include <climits>

#include "base/st/stsymtab/st_constcomposite.h"
#include "base/st/stsymtab/st_constlayout.h"
#include "base/st/stsymtab/st_symbtable.h"
#include "base/st/stsymtab/st_typeword.h"

namespace {

// Offsets, start addresses and counts share a word with kind and class bits, so they are cut to
// the low 24 bits to keep them out of the top byte.
constexpr ULONG kImageField24 = 0x00FFFFFF;
constexpr int kKindSegments = 1;
constexpr int kKindItems = 2;
constexpr int kKindRepeat = 3;
constexpr int kKindTables = 4;
constexpr int kKindValues = 5;
// Holds because build adds the segment list before any other descriptor.
constexpr size_t kSegmentList = 0;

// Puts the bytes together low byte first by shifting, so the result does not depend on the byte
// order of the host.
ULONG wordAt(const BYTE* b) {
  return static_cast<ULONG>(b[0]) | static_cast<ULONG>(b[1]) << 8 | static_cast<ULONG>(b[2]) << 16 |
         static_cast<ULONG>(b[3]) << 24;
}

// The class bits of a width or item class; 0 for none.
ULONG widthBits(LONG cls) {
  switch (cls) {
    case 1: return 0x1;
    case 2: return 0x2;
    case 4: return 0x3;
    case 8: return 0x4;
    case 16: return 0x5;
    case 32: return 0x6;
    default: return 0;
  }
}

// Widths of four and more return early because a shift by 32 is undefined where ULONG has 32 bits.
// For 2 bytes the mask is (1 << 16) - 1, so 0xFFFFFFFF becomes 0xFFFF.
ULONG maskTo(ULONG value, LONG bytes) { return bytes >= 4 ? value : value & ((1UL << (8 * bytes)) - 1); }

}  // namespace

bool CpMemImage::addSegment(DWORD segmentID, LONG start, LONG size, bool check) {
  // IDs must be unique because addConstantAt finds its segment by ID alone.
  for (const Segment& s : m_segments) {
    if (s.id == segmentID) return false;
  }
  if (start < 0 || size < 0) return false;
  if (check) {
    // The sum is formed in 64 bits and capped at INT_MAX, so a segment near the top of the address
    // range cannot wrap to a negative end.
    const LONG end = static_cast<LONG>(std::min<LONGLONG>(static_cast<LONGLONG>(start) + size, INT_MAX));
    // Checked ranges never overlap, so only the two neighbours of the new start matter. With 0 to
    // 16 registered, a start of 16 passes since the end is exclusive, while a start of 8 fails
    // because the previous end 16 lies above it. Segments added without check are not entered here
    // and do not take part in later tests.
    auto next = m_checkedRanges.lower_bound(start);
    if (next != m_checkedRanges.end() && next->first < end) return false;
    if (next != m_checkedRanges.begin() && std::prev(next)->second > start) return false;
    m_checkedRanges[start] = end;
  }
  m_segments.push_back({segmentID, start, size, 0});
  return true;
}

// The number of segments stands for "not found". Where unchecked segments overlap, the one
// registered first wins, and a segment of size 0 holds no address.
size_t CpMemImage::segmentOf(LONG address) const {
  for (size_t i = 0; i < m_segments.size(); ++i) {
    const Segment& s = m_segments[i];
    if (address >= s.start && static_cast<LONGLONG>(address) < static_cast<LONGLONG>(s.start) + s.size) return i;
  }
  return m_segments.size();
}

bool CpMemImage::addVariable(StConstEntryID cid, LONG address) {
  if (!cid.isValid()) return true;
  const size_t segment = segmentOf(address);
  if (segment == m_segments.size()) return false;
  m_placements.push_back({cid, address, segment});
  return true;
}

bool CpMemImage::addConstantAt(StConstEntryID cid, LONG address, DWORD segmentID) {
  if (!cid.isValid()) return true;
  // Selecting by ID instead of by address keeps the choice clear when several segments cover the
  // same addresses.
  for (size_t i = 0; i < m_segments.size(); ++i) {
    if (m_segments[i].id == segmentID) {
      m_placements.push_back({cid, address, i});
      return true;
    }
  }
  return false;
}

// Hands out an index, not a pointer or reference, because later additions may reallocate
// m_descriptors.
size_t CpMemImage::addDescriptor(int kind, LONG width) {
  Descriptor d;
  d.kind = kind;
  d.width = width;
  m_descriptors.push_back(std::move(d));
  return m_descriptors.size() - 1;
}

// The item stores the index of the target; itemWord replaces it with the target's position once
// layout has run.
void CpMemImage::addRef(size_t from, size_t to, LONG offset) {
  m_descriptors[from].items.push_back({ITEM_REF, static_cast<ULONG>(to), offset});
}

// Equal bit patterns share one entry of the reals table. The next free number is the map's size
// before the insertion, and real n occupies items 2n (low word) and 2n + 1 (high word), so both
// pushes must stay together and in this order.
ULONG CpMemImage::realNumber(ULONG low, ULONG high) {
  auto [it, added] = m_realIndex.emplace(std::make_pair(low, high), static_cast<ULONG>(m_realIndex.size()));
  if (added) {
    m_descriptors[m_reals].items.push_back({ITEM_8, low, 0});
    m_descriptors[m_reals].items.push_back({ITEM_8, high, 0});
  }
  return it->second;
}

bool CpMemImage::addStd(const StConstantVal& value, size_t target, LONG offset) {
  BYTE raw[8];
  LONG type = 0, sign = 0;
  value.getRawValue(raw, type, sign);
  const LONG code = value.getStdType();
  const LONG size = getStdTypeSize(code);
  ULONG low = wordAt(raw);
  const ULONG high = wordAt(raw + 4);
  switch (code) {
    case ST_LREAL:
      // The item keeps the index of the low word within the reals table: the third distinct LREAL
      // has number 2 and is stored as 4.
      m_descriptors[target].items.push_back({ITEM_REAL, 2 * realNumber(low, high), offset});
      return true;
    case ST_DT: {
      const size_t d = addDescriptor(kKindValues, ITEM_4);
      m_descriptors[d].items.push_back({ITEM_4, low, 0});
      // The second word is written only when it is not zero, so the run has one or two values.
      if (high != 0) m_descriptors[d].items.push_back({ITEM_4, high, 0});
      addRef(target, d, offset);
      return true;
    }
    case ST_ANYOBJECT: {
      const size_t d = addDescriptor(kKindValues, ITEM_2);
      // Splits the low word into two 16-bit values, low half first: 0x00120034 gives 0x0034 and
      // then 0x0012.
      m_descriptors[d].items.push_back({ITEM_2, low & 0xFFFF, 0});
      m_descriptors[d].items.push_back({ITEM_2, low >> 16, 0});
      addRef(target, d, offset);
      return true;
    }
    default:
      break;
  }
  // An item has a single value word, so wider types that were not handled above cannot be stored
  // directly.
  if (size != 1 && size != 2 && size != 4) return false;
  // Integer kinds keep the magnitude and the sign apart; the image holds the pattern.
  if (sign == -1 && code != ST_REAL) low = 0UL - low;
  // The mask removes the sign extension above the type's width: -1 in a 2-byte type has magnitude
  // 1, is negated to 0xFFFFFFFF and is stored as 0xFFFF.
  m_descriptors[target].items.push_back({size, maskTo(low, size), offset});
  return true;
}

bool CpMemImage::addValue(const StSymbTable& table, const StConstantVal& value, size_t target, LONG offset) {
  // Zero values succeed without adding an item, which is why a structure may end up with no items
  // below.
  if (value.isZero()) return true;
  switch (value.getClass()) {
    case ST_CONST_STD:
      return addStd(value, target, offset);
    case ST_CONST_STRING: {
      const LONG width = getStdTypeSize(value.getCharType());
      if (widthBits(width) == 0) return false;
      String text;
      BYTE length = 0;
      value.getString(text, length);
      const size_t d = addDescriptor(kKindValues, width);
      // Two length fields of the character's width come first, both with the same length, then the
      // characters. A string "ab" gives the run 2, 2, 'a', 'b'.
      m_descriptors[d].items.push_back({width, length, 0});
      m_descriptors[d].items.push_back({width, length, 0});
      for (LONG i = 0; i < length && i < text.length(); ++i) {
        m_descriptors[d].items.push_back({width, static_cast<BYTE>(text.chars()[i]), 0});
      }
      addRef(target, d, offset);
      return true;
    }
    case ST_CONST_STRUCT: {
      // The layout writes element addresses, so it works on a clone and leaves the constant in the
      // table unchanged. Starting at address 0 makes each element's address its offset within the
      // structure.
      StConstantValPtr copy = value.clone();
      copy->setAddress(0);
      layoutElements(*copy, table.types(), false);
      const size_t d = addDescriptor(kKindItems);
      m_descriptors[d].totalSize = table.getTypeSize(value.getTypeID(), false);
      auto [it, end] = copy->getElementRange();
      for (; it != end && *it != nullptr; ++it) {
        // Nested structures get descriptors of their own, so offsets stay relative to the
        // innermost structure.
        if (!addValue(table, **it, d, (*it)->getAddress())) return false;
      }
      // An empty descriptor is still the last one, since every descriptor created for an element
      // also puts a reference into it. Removing it therefore shifts no index.
      if (m_descriptors[d].items.empty()) {
        m_descriptors.pop_back();
        return true;
      }
      addRef(target, d, offset);
      return true;
    }
    case ST_CONST_INTARRAY: {
      // Only the first element is read; its value stands for all getElementCount() elements.
      const StConstantVal* element = value.getFirstElement();
      if (element == nullptr || element->isZero()) return true;
      const size_t d = addDescriptor(kKindRepeat);
      // The repeated item must be one plain value with a width class. LREALs and types that need a
      // reference have none and make the build fail.
      if (!addStd(*element, d, 0) || m_descriptors[d].items.size() != 1 ||
          widthBits(m_descriptors[d].items.front().cls) == 0) {
        return false;
      }
      m_descriptors[d].count = value.getElementCount();
      addRef(target, d, offset);
      return true;
    }
    default:
      return true;
  }
}

// Must agree with what encode writes for each kind, because layout derives all positions from it.
// A kind-2 descriptor with 3 items takes 2 + 2 * 3 = 8 words.
ULONG CpMemImage::wordCount(const Descriptor& d) {
  const ULONG n = static_cast<ULONG>(d.items.size());
  switch (d.kind) {
    case kKindSegments: return 3 * n + 1;
    case kKindItems: return 2 * n + 2;
    case kKindRepeat: return 3;
    case kKindTables: return n + 1;
    default: return n + 1 + (d.width == ITEM_8 ? 1 : 0);
  }
}

bool CpMemImage::layout() {
  ULONG position = 0;
  for (Descriptor& d : m_descriptors) {
    // Starts the LREAL run on an even word. Its header and one filler word take two more, so each
    // low half is on an even word too: position 7 moves to 8 and the first LREAL starts at 10.
    if (d.kind == kKindValues && d.width == ITEM_8 && position % 2 != 0) ++position;
    d.position = position;
    position += wordCount(d);
  }
  return true;
}

bool CpMemImage::itemWord(const Item& item, ULONG& classBits, ULONG& value) const {
  switch (item.cls) {
    case ITEM_REF:
      if (item.value >= m_descriptors.size()) return false;
      classBits = 0xF;
      value = m_descriptors[item.value].position;
      return true;
    case ITEM_REAL:
      classBits = 0xB;
      // Adds 2 for the header and filler word of the reals table: with the table at 8, item value
      // 4 leads to word 14.
      value = m_descriptors[m_reals].position + item.value + 2;
      return true;
    default:
      classBits = widthBits(item.cls);
      value = item.value;
      // ITEM_8 is refused because LREAL halves belong in the reals table and are reached through
      // ITEM_REAL.
      return classBits != 0 && item.cls != ITEM_8;
  }
}

// Needs the positions set by layout. The top four bits of the first word hold the kind code, which
// is not always the kind number: kind 4 is written as 5 and kind 5 as 4.
bool CpMemImage::encode(const Descriptor& d, std::vector<ULONG>& words) const {
  const ULONG n = static_cast<ULONG>(d.items.size());
  switch (d.kind) {
    case kKindSegments:
      words.push_back(0x1UL << 28 | n);
      for (const Item& item : d.items) {
        if (item.cls == ITEM_SEGMENT) {
          const Segment& s = m_segments[item.value];
          words.push_back(0x1UL << 28 | (static_cast<ULONG>(s.start) & kImageField24));
          words.push_back(s.id);
          words.push_back(m_descriptors[s.descriptor].position);
        } else if (item.cls == ITEM_REF && m_descriptors[item.value].kind == kKindTables) {
          // The reference to the tables also takes three words, with 0 in place of the ID, so that
          // entries have one size, as wordCount assumes.
          words.push_back(0xBUL << 28);
          words.push_back(0);
          words.push_back(m_descriptors[item.value].position);
        } else {
          return false;
        }
      }
      return true;
    case kKindItems:
      words.push_back(0x2UL << 28 | n);
      words.push_back(static_cast<ULONG>(d.totalSize));
      for (const Item& item : d.items) {
        ULONG bits = 0, value = 0;
        if (!itemWord(item, bits, value)) return false;
        // The class goes above the 24-bit offset: a 2-byte item at offset 6 gives 0x02000006.
        words.push_back(bits << 24 | (static_cast<ULONG>(item.offset) & kImageField24));
        words.push_back(value);
      }
      return true;
    case kKindRepeat: {
      ULONG bits = 0, value = 0;
      if (n != 1 || !itemWord(d.items.front(), bits, value)) return false;
      words.push_back(0x3UL << 28 | bits << 24 | (static_cast<ULONG>(d.count) & kImageField24));
      words.push_back(static_cast<ULONG>(d.items.front().offset));
      words.push_back(value);
      return true;
    }
    case kKindTables:
      words.push_back(0x5UL << 28 | n);
      for (const Item& item : d.items) {
        if (item.cls != ITEM_REF || m_descriptors[item.value].kind != kKindValues) return false;
        words.push_back(m_descriptors[item.value].position);
      }
      return true;
    default: {
      const ULONG bits = widthBits(d.width);
      if (bits == 0) return false;
      words.push_back(0x4UL << 28 | bits << 24 | (n & kImageField24));
      if (d.width == ITEM_8) words.push_back(0);
      for (const Item& item : d.items) {
        if (item.cls != d.width) return false;
        words.push_back(item.value);
      }
      return true;
    }
  }
}

bool CpMemImage::build(const StSymbTable& table, std::vector<ULONG>& words) {
  // Only the build state is reset; segments and placements stay, so build can run again on the
  // same input.
  m_descriptors.clear();
  m_realIndex.clear();
  words.clear();
  addDescriptor(kKindSegments);
  for (size_t i = 0; i < m_segments.size(); ++i) {
    m_segments[i].descriptor = addDescriptor(kKindItems);
    m_descriptors[m_segments[i].descriptor].totalSize = m_segments[i].size;
    m_descriptors[kSegmentList].items.push_back({ITEM_SEGMENT, static_cast<ULONG>(i), 0});
  }
  const size_t tables = addDescriptor(kKindTables);
  addRef(kSegmentList, tables, 0);
  m_reals = addDescriptor(kKindValues, ITEM_8);
  addRef(tables, m_reals, 0);
  for (const Placement& p : m_placements) {
    const StConstantVal* value = table.getConstant(p.cid);
    if (value == nullptr) return false;
    // The reference stays valid through addValue, which adds descriptors but no segments.
    // Subtracting the start turns the address into an offset within the segment.
    const Segment& s = m_segments[p.segment];
    if (!addValue(table, *value, s.descriptor, p.address - s.start)) return false;
  }
  for (const Segment& s : m_segments) {
    auto& items = m_descriptors[s.descriptor].items;
    // Constants may be registered in any order, but the items are written by rising offset. The
    // stable sort keeps items at the same offset in the order they were added.
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.offset < b.offset; });
  }
  layout();
  for (const Descriptor& d : m_descriptors) {
    // Fails when earlier descriptors wrote more words than wordCount promised, which would make
    // the stored positions wrong. The resize fills an alignment gap with zeros.
    if (d.position < words.size()) return false;
    words.resize(d.position, 0);
    if (!encode(d, words)) return false;
  }
  return true;
}
