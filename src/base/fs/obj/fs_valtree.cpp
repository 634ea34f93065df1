/*
 * Reads trees of values held in a flat table of 32-bit words, where nodes refer to each other by
 * word index. computeSizes checks the root entries and adds up sizes and leaves. The iterator
 * walks the trees with its own stack of frames: next looks at the top frame, push enters a nested
 * node, and pop leaves it and moves the parent on. The table may be damaged, so indices are
 * checked with has, cycles are passed over, and nodes found to give no value are marked in
 * m_barren.
 */
#include "base/fs/obj/fs_valtree.h"

using namespace fsvt;

namespace {

// Steps a walk may take per word of the table without reaching a value: a well-formed tree needs
// at most a push, a pop and a member per node between two values.
constexpr ULONGLONG kStepsPerWord = 4;
constexpr ULONGLONG kMinSteps = 16;

// Bytes per element of a packed array; 0 for kinds that cannot be packed.
ULONG packedSize(ULONG k) {
  switch (k) {
    case 1: return 1;
    case 2: return 2;
    case 3:
    case 5:
    case 6: return 4;
    case 4: return 8;
    default: return 0;
  }
}

// The low-byte kinds of header ranges and the totals they add an entry's size to.
bool addsToBoth(ULONG rangeKind) { return (rangeKind & 0xFF) == 2 || (rangeKind & 0xFF) == 4; }
// The low byte is compared whole, not bit by bit. Kind 770 is 0x302, low byte 2, and adds to both
// totals; 776 is 0x308, low byte 8, and adds to A alone.
bool addsToA(ULONG rangeKind) {
  ULONG k = rangeKind & 0xFF;
  return k == 8 || k == 16 || k == 32;
}

}  // namespace

// The count comes straight from the root word, so callers check that 3 words per entry are present
// before using it.
ULONG FsValueTable::entryCount() const { return m_words.empty() ? 0 : count(m_words[0]); }

bool FsValueTable::isStructAt(ULONG node) const {
  if (!has(node) || tag(m_words[node]) != kTagStruct) return false;
  // A struct takes a head word, a size word and two words per member, so 3 members need 8 words.
  // The product is widened to keep it from wrapping.
  return has(node, 2 + 2 * static_cast<ULONGLONG>(count(m_words[node])));
}

// Looks one level down and does not recurse, so a cycle cannot trap it. A nested member adds the
// count field of its node: two plain members and a nested node of count 5 give 7.
ULONG FsValueTable::leafCount(ULONG node) const {
  if (!has(node)) return 0;
  ULONG w = m_words[node];
  auto nestedCount = [this](ULONG index) { return has(index) ? count(m_words[index]) : 0; };
  switch (tag(w)) {
    case kTagStruct: {
      if (!isStructAt(node)) return 0;
      ULONG sum = 0;
      for (ULONG j = 1; j <= count(w); ++j) {
        ULONG type = m_words[node + 2 * j];
        sum += kind(type) == kKindNested ? nestedCount(m_words[node + 2 * j + 1]) : 1;
      }
      return sum;
    }
    case kTagArray:
      if (!has(node, 3)) return 0;
      // Three elements of a nested node with count 4 give 12 leaves.
      return kind(w) == kKindNested ? count(w) * nestedCount(m_words[node + 2]) : count(w);
    case kTagPacked: return count(w);
    default: return 0;
  }
}

bool FsValueTable::computeSizes(const FsObjHeadInfo* header, FsValueTableSizes& sizes) const {
  if (m_words.empty() || tag(m_words[0]) != kTagRoot) return false;
  ULONG c = count(m_words[0]);
  // The root word alone is an empty tree, which agrees only with a header whose numbers[3] and
  // numbers[4] are both 0.
  if (m_words.size() == 1) {
    if (c != 0) return false;
    sizes = FsValueTableSizes{};
    if (header == nullptr) return true;
    return header->numbers[4] == 0 && header->numbers[3] == 0;
  }
  if (!has(1, 3 * c)) return false;
  FsValueTableSizes s;
  // The totals depend on the header's ranges, so without a header they stay at 0x7FFFFFFF.
  // mainSize is still replaced when a main entry is found.
  ULONG start = header != nullptr ? 0 : 0x7FFFFFFF;
  s.totalA = s.totalB = s.mainSize = start;
  // Entry i has its tag, key and node index at words 1 + 3i to 3 + 3i, so entry 2 sits at words 7
  // to 9.
  for (ULONG i = 0; i < c; ++i) {
    if (tag(m_words[1 + 3 * i]) != kTagRoot) continue;
    ULONG key = m_words[2 + 3 * i];
    ULONG node = m_words[3 + 3 * i];
    if (!isStructAt(node)) return false;
    ULONG size = m_words[node + 1];
    ULONG leaves = leafCount(node);
    if (key == kMainKey) {
      s.mainSize = size;
      s.mainLeaves = leaves;
    } else {
      s.otherLeaves += leaves;
    }
    if (header == nullptr) continue;
    for (const FsObjHeadRange& r : header->ranges) {
      if (static_cast<ULONG>(r.number) != key) continue;
      if (addsToBoth(r.kind)) {
        s.totalA += size;
        s.totalB += size;
      } else if (addsToA(r.kind)) {
        s.totalA += size;
      }
      // The first range with the entry's number decides, whatever its kind; later ones with that
      // number are not added.
      break;
    }
  }
  sizes = s;
  return true;
}

FsValueIterator::FsValueIterator(const FsValueTable& table, bool main)
    : m_table(table), m_barren(table.words().size(), false) {
  ULONG c = table.entryCount();
  if (table.words().empty() || tag(table.at(0)) != kTagRoot || !table.has(1, 3 * c)) return;
  std::vector<ULONG> nodes;
  for (ULONG i = 0; i < c; ++i) {
    if (tag(table.at(1 + 3 * i)) != kTagRoot) continue;
    bool isMain = table.at(2 + 3 * i) == kMainKey;
    if (isMain != main) continue;
    ULONG node = table.at(3 + 3 * i);
    // The nodes are gathered before a frame is made, so returning here leaves the stack empty and
    // next reports the end at once instead of walking part of the entries.
    if (!table.isStructAt(node)) return;
    nodes.push_back(node);
    if (main) break;
  }
  // The first entry on top; the others start (counter 1) when the one above them ends.
  for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) m_frames.push_back(Frame{*it, 0, 0, 0, 0, kNoFrame});
  // next pops a frame whose counter is 0, so without this the first entry would be dropped
  // unwalked.
  if (!m_frames.empty()) m_frames.back().counter = 1;
}

void FsValueIterator::pop() {
  const Frame done = m_frames.back();
  // size() is now the index that done had. For a frame at index 2, a lowestMet of 2 is the node
  // itself and allows the mark below; 1 is a node further down, without which the result might
  // differ.
  m_frames.pop_back();
  // Met only itself or nodes above it: no stack it could be walked on gives it a value.
  if (done.valuesAtStart == m_values && (done.lowestMet == kNoFrame || done.lowestMet >= m_frames.size()))
    m_barren[done.node] = true;
  if (m_frames.empty()) return;
  Frame& below = m_frames.back();
  // Moves a parent to its next member, or starts a waiting entry by taking its counter from 0 to
  // 1.
  ++below.counter;
  // A cycle met inside the child also affects this frame's result, so the lowest index is passed
  // down the stack.
  if (done.lowestMet < below.lowestMet) below.lowestMet = done.lowestMet;
}

size_t FsValueIterator::frameOf(ULONG node) const {
  for (size_t i = 0; i < m_frames.size(); ++i) {
    // Waiting entries are on the stack but not being walked, so reaching one of their nodes is not
    // a cycle.
    if (m_frames[i].node == node && !isWaiting(m_frames[i])) return i;
  }
  return kNoFrame;
}

// The parent's counter advances here just when the node is passed over. After a real push, pop
// advances it; doing both would skip a member.
void FsValueIterator::push(ULONG node, ULONG base) {
  Frame& top = m_frames.back();
  if (!m_table.has(node) || m_barren[node]) {
    ++top.counter;  // passed over
    return;
  }
  if (const size_t met = frameOf(node); met != kNoFrame) {
    if (met < top.lowestMet) top.lowestMet = met;
    ++top.counter;  // a cycle: passed over
    return;
  }
  // push_back may move the frames in memory, so neither top nor the caller's reference to its
  // frame may be used after this.
  m_frames.push_back(Frame{node, 1, base, m_values, m_values, kNoFrame});
}

bool FsValueIterator::element(ULONG k, ULONG valueWord, ULONG offset, FsValueItem& item) const {
  item.offset = offset;
  if (k >= 8 && k <= 0xD) {
    // Kinds 8 to 13 refer to a value of kind k - 7 elsewhere in the table. Kind 10 with value word
    // 20 reads word 20 as a DWORD; kind 11 joins word 20 as the low half and word 21 as the high
    // half. The recursion goes one level deep, since the target is at most 6.
    ULONG target = k - 7;
    ULONG words = target == 4 ? 2 : 1;
    if (!m_table.has(valueWord, words)) return false;
    if (target == 4) {
      item.type = FS_VT_DOUBLE;
      item.value = m_table.at(valueWord) | static_cast<ULONGLONG>(m_table.at(valueWord + 1)) << 32;
      return true;
    }
    return element(target, m_table.at(valueWord), offset, item);
  }
  switch (k) {
    case 1:
      item.type = FS_VT_BYTE;
      item.value = valueWord & 0xFF;
      return true;
    case 2:
      item.type = FS_VT_WORD;
      item.value = valueWord & 0xFFFF;
      return true;
    case 3:
    case 5:
    case 6:
      item.type = FS_VT_DWORD;
      item.value = valueWord;
      return true;
    default: return false;  // 8-byte values come only through references
  }
}

bool FsValueIterator::packedElement(const Frame& f, FsValueItem& item) const {
  ULONG w = m_table.at(f.node);
  ULONG size = packedSize(kind(w));
  ULONGLONG bytes = static_cast<ULONGLONG>(count(w)) * size;
  // Rounded up to whole words: five elements of 2 bytes take 10 bytes, hence 3 words. The whole
  // array must be present before its first element is given out.
  ULONG words = static_cast<ULONG>((bytes + 3) / 4);
  if (size == 0 || !m_table.has(f.node + 1, words)) return false;
  ULONG first = (f.counter - 1) * size;
  ULONGLONG value = 0;
  for (ULONG b = 0; b < size; ++b) {
    // Bytes are taken from the low end of each word. Element 4 of size 2 starts at byte 6, so it
    // comes from word 1 with shifts of 16 and 24.
    ULONG pos = first + b;
    ULONG byte = (m_table.at(f.node + 1 + pos / 4) >> (8 * (pos % 4))) & 0xFF;
    value |= static_cast<ULONGLONG>(byte) << (8 * b);
  }
  item.offset = f.base + first;
  item.value = value;
  item.type = size == 1 ? FS_VT_BYTE : size == 2 ? FS_VT_WORD : size == 4 ? FS_VT_DWORD : FS_VT_DOUBLE;
  return true;
}

bool FsValueIterator::yielded() {
  // pop and the array case compare this counter with an earlier copy to learn whether a walk
  // produced anything.
  ++m_values;
  return true;
}

bool FsValueIterator::next(FsValueItem& item) {
  // The budget is renewed on each call: a table of 10 words allows 4 * 10 + 16 = 56 steps to reach
  // the next value.
  ULONGLONG steps = kStepsPerWord * m_table.words().size() + kMinSteps;
  while (!m_frames.empty()) {
    if (steps-- == 0) {  // a damaged tree whose nodes yield nothing only for the stack they are on
      // With the stack emptied, later calls also return false.
      m_frames.clear();
      return false;
    }
    Frame& f = m_frames.back();
    ULONG w = m_table.at(f.node);
    if (f.counter == 0 || f.counter > count(w)) {
      pop();
      continue;
    }
    switch (tag(w)) {
      case kTagRoot: {
        ULONG i = f.counter - 1;
        if (!m_table.has(1 + 3 * i, 3) || tag(m_table.at(1 + 3 * i)) == kTagSkip) {
          ++f.counter;
          break;
        }
        push(m_table.at(3 + 3 * i), 0);
        break;
      }
      case kTagStruct: {
        if (!m_table.isStructAt(f.node)) {
          pop();
          break;
        }
        ULONG type = m_table.at(f.node + 2 * f.counter);
        ULONG value = m_table.at(f.node + 2 * f.counter + 1);
        // count() yields the member's offset within the struct here, not a number of members.
        ULONG offset = f.base + count(type);
        if (kind(type) == kKindNested) {
          push(value, offset);
          break;
        }
        // Advanced before the return, or the next call would give out the same member again. A
        // member without a value lets the loop go on to the next one.
        ++f.counter;
        if (element(kind(type), value, offset, item)) return yielded();
        break;
      }
      case kTagArray: {
        // Every element is the same walk of the one value word: when one yielded nothing, so
        // would all the others.
        if (!m_table.has(f.node, 3) || (f.counter > 1 && f.valuesAtElement == m_values)) {
          pop();
          break;
        }
        f.valuesAtElement = m_values;
        // The word after the head is the stride: with base 100 and stride 8, element 3 lies at 100
        // + 8 * 2 = 116.
        ULONG offset = f.base + m_table.at(f.node + 1) * (f.counter - 1);
        ULONG value = m_table.at(f.node + 2);
        if (kind(w) == kKindNested) {
          push(value, offset);
          break;
        }
        ++f.counter;
        if (element(kind(w), value, offset, item)) return yielded();
        break;
      }
      case kTagPacked: {
        bool ok = packedElement(f, item);
        if (!ok) {
          pop();
          break;
        }
        ++f.counter;
        return yielded();
      }
      default: pop(); break;
    }
  }
  return false;
}
