// The initial-value tree of a value table (FsSecCValue::readAll): sizes and leaf counts of its
// entries, and the iterator that walks the values of the main entry or of all other entries.
//
// Word layout: every node word has a tag in bits 28-31, an element kind in bits 24-27 and a
// count in bits 0-23. Word 0 is the root (tag 1, c entries); entry i is the word triple at
// 1 + 3i: entry tag (1 data, 0xB passed over), key (1 main, else a header range number),
// index of the entry's structure node. Structures (tag 2) hold their byte size and then
// (type word, value word) pairs; arrays (tag 3) a stride and one shared value word; packed
// arrays (tag 4) their elements packed little-endian. Element kinds: 1, 2, 3/5/6, 4 for 1-,
// 2-, 4- and 8-byte values; 8-0xD a reference to the word at the value word's index with
// kind - 7; 0xF a nested node whose index is the value word.
//
// Every index read from the words is checked against the array; a nested node that the
// iterator's stack is walking already (a cycle) is passed over, while the structure of an entry
// still waiting for its turn is walked there too. The work is bounded by the words, not by the
// counts they announce: an array whose first element yields nothing ends there (its elements
// share one value word); a node that yielded nothing without meeting a node below it on the
// stack yields nothing anywhere and is passed over from then on; a walk that still takes more
// steps than the words allow without reaching a value is damaged and ends. No state is shared;
// one thread per object.
#pragma once

#include <cstddef>
#include <vector>

#include "base/fs/obj/fs_objhead.h"
#include "platform/types.h"

namespace fsvt {
inline constexpr ULONG kTagRoot = 1;
inline constexpr ULONG kTagStruct = 2;
inline constexpr ULONG kTagArray = 3;
inline constexpr ULONG kTagPacked = 4;
inline constexpr ULONG kTagSkip = 0xB;
inline constexpr ULONG kKindNested = 0xF;
inline constexpr ULONG kMainKey = 1;

inline ULONG tag(ULONG w) { return w >> 28; }
inline ULONG kind(ULONG w) { return (w >> 24) & 0xF; }
inline ULONG count(ULONG w) { return w & 0xFFFFFF; }
inline ULONG makeNode(ULONG tag, ULONG kind, ULONG count) { return tag << 28 | kind << 24 | (count & 0xFFFFFF); }
}  // namespace fsvt

// Value types of yielded values.
enum FsValueType : LONG {
  FS_VT_BYTE = 4,
  FS_VT_WORD = 5,
  FS_VT_DWORD = 6,
  FS_VT_DOUBLE = 9,
};

struct FsValueTableSizes {
  ULONG totalA = 0;
  ULONG totalB = 0;
  ULONG mainSize = 0;
  ULONG mainLeaves = 0;
  ULONG otherLeaves = 0;
};

class FsValueTable {
 public:
  explicit FsValueTable(std::vector<ULONG> words) : m_words(std::move(words)) {}

  // Sizes of the data entries; with a header, the ranges decide which totals an entry adds
  // to. False for a malformed table (see the header of this file).
  bool computeSizes(const FsObjHeadInfo* header, FsValueTableSizes& sizes) const;
  // Leaves of a node: members (a nested member counts its node's count), elements (times the
  // nested node's count) or packed elements; 0 for anything else.
  ULONG leafCount(ULONG node) const;

  // Whether a structure node with its size word and members lies inside the array.
  bool isStructAt(ULONG node) const;
  bool has(ULONG index, ULONGLONG n = 1) const { return index < m_words.size() && n <= m_words.size() - index; }
  ULONG at(ULONG index) const { return m_words[index]; }
  ULONG entryCount() const;
  const std::vector<ULONG>& words() const { return m_words; }

 private:
  std::vector<ULONG> m_words;
};

struct FsValueItem {
  ULONG offset = 0;
  LONG type = FS_VT_DWORD;
  ULONGLONG value = 0;  // the value's bits (a double's 8 bytes for type 9)
};

class FsValueIterator {
 public:
  // Main: the first data entry with key 1; otherwise all other data entries in order.
  FsValueIterator(const FsValueTable& table, bool main);
  // The next value; false at the end.
  bool next(FsValueItem& item);
  bool empty() const { return m_frames.empty(); }

 private:
  static constexpr size_t kNoFrame = static_cast<size_t>(-1);
  struct Frame {
    ULONG node;
    ULONG counter;  // 0 while an entry waits below the one walked
    ULONG base;
    ULONGLONG valuesAtStart;    // values yielded before the frame began
    ULONGLONG valuesAtElement;  // before an array's current element began
    size_t lowestMet;           // the lowest frame whose node this frame's walk met on the stack
  };
  void pop();
  bool yielded();
  void push(ULONG node, ULONG base);
  // An entry not walked yet: its node is no cycle of the walk above it.
  static bool isWaiting(const Frame& f) { return f.counter == 0; }
  // The lowest frame that walks the node; kNoFrame when none does.
  size_t frameOf(ULONG node) const;
  bool element(ULONG kind, ULONG valueWord, ULONG offset, FsValueItem& item) const;
  bool packedElement(const Frame& f, FsValueItem& item) const;

  const FsValueTable& m_table;
  std::vector<Frame> m_frames;  // back() is the top
  ULONGLONG m_values = 0;       // values yielded so far
  std::vector<bool> m_barren;   // per word: a node that yields nothing on any stack
};
