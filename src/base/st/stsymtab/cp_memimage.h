// CpMemImage: the initial-value image of a memory image. Callers register segments (ID,
// start, size) and, per constant, the address it initialises; build turns the constants'
// values into descriptors and lays them out as the words of the value-table section:
//
//   kind 1  the segment list (descriptor 0): per segment its start, ID and kind-2 descriptor,
//           and one reference to the kind-4 descriptor;
//   kind 2  the items {class, value, offset} of a segment or of a structure value;
//   kind 3  one item repeated (integer arrays);
//   kind 4  the list of kind-5 descriptors it references (the table of LREAL constants);
//   kind 5  a run of values of one width (LREALs, DATE_AND_TIME, objects, STRING characters).
//
// The words go into an FsSecCValue through writeMemImage (fs_obj, fs_memimage.h): the value
// table lies above this target.
//
// Thread rules: one context per output, used by one thread.
#pragma once

#include <map>
#include <vector>

#include "base/st/stsymtab/st_id.h"
#include "platform/types.h"

class StSymbTable;
class StConstantVal;

class CpMemImage {
 public:
  // The segment ID of the constant area (CpSymbTable::writeConstImage).
  static constexpr DWORD kConstSegmentID = 1;

  // False when the ID is known; with check the range must not overlap a checked one.
  bool addSegment(DWORD segmentID, LONG start, LONG size, bool check);
  // In the segment whose range holds the address. An invalid CID is accepted and ignored.
  bool addVariable(StConstEntryID cid, LONG address);
  bool addConstantAt(StConstEntryID cid, LONG address, DWORD segmentID);
  // The image's words; false for a value it cannot encode.
  bool build(const StSymbTable& table, std::vector<ULONG>& words);

 private:
  // Item classes: the byte widths 1, 2, 4, 8 (LREAL halves), 16, 32; a reference to a
  // descriptor (256), to a real of the reals table (264), to a segment (4096).
  enum ItemClass : LONG {
    ITEM_1 = 1,
    ITEM_2 = 2,
    ITEM_4 = 4,
    ITEM_8 = 8,
    ITEM_16 = 16,
    ITEM_32 = 32,
    ITEM_REF = 256,
    ITEM_REAL = 264,
    ITEM_SEGMENT = 4096,
  };
  struct Item {
    LONG cls = 0;
    ULONG value = 0;  // value word, descriptor number (256, 4096) or 2 x real number (264)
    LONG offset = 0;
  };
  struct Descriptor {
    int kind = 0;
    std::vector<Item> items;
    LONG totalSize = 0;  // kind 2
    LONG width = 0;      // kind 5: the item class of its values
    LONG count = 0;      // kind 3: repetitions
    ULONG position = 0;
  };
  struct Segment {
    DWORD id = 0;
    LONG start = 0;
    LONG size = 0;
    size_t descriptor = 0;
  };
  struct Placement {
    StConstEntryID cid;
    LONG address = 0;
    size_t segment = 0;
  };

  size_t segmentOf(LONG address) const;
  size_t addDescriptor(int kind, LONG width = 0);
  void addRef(size_t from, size_t to, LONG offset);
  bool addValue(const StSymbTable& table, const StConstantVal& value, size_t target, LONG offset);
  bool addStd(const StConstantVal& value, size_t target, LONG offset);
  ULONG realNumber(ULONG low, ULONG high);
  static ULONG wordCount(const Descriptor& d);
  bool layout();
  bool encode(const Descriptor& d, std::vector<ULONG>& words) const;
  bool itemWord(const Item& item, ULONG& classBits, ULONG& value) const;

  std::vector<Segment> m_segments;
  std::map<LONG, LONG> m_checkedRanges;  // start -> end (exclusive)
  std::vector<Placement> m_placements;
  // build state
  std::vector<Descriptor> m_descriptors;
  size_t m_reals = 0;
  std::map<std::pair<ULONG, ULONG>, ULONG> m_realIndex;
};
