// CpDataDescrBuilder: builds the data description of a segment, the word list of the
// data-description section (FsSecDataDescr) that lets outside tools reach every variable of
// the segment by address. CpSymbTable::describeSegment feeds it: a root record with the
// segment's variables, then one record per (type, type-reference entry) key still pending.
// write numbers the records, encodes them word by word and adds the member names with the
// indices of the words that carry them.
//
// Words (tag in bits 28..31): 0x1 root (pair count), 0x2 structure (member count), 0x3 array
// (element count), 0x4 object (object index), 0x5 elementary (representation class in bits
// 16..23, byte size or STRING length in bits 0..15). Counts, sizes and offsets are 24-bit
// fields.
//
// Thread rules: one builder per description, used by one thread; it holds the symbol table
// and the callback only while writing.
#pragma once

#include <list>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/fs/fs_datadescr.h"
#include "base/st/stsymtab/st_id.h"
#include "base/str/string.h"
#include "platform/types.h"

class StSymbTable;

// What only the caller knows: object indices of ANYOBJECT types and the value-range pair of
// @MEMADR arrays, both by type-reference entry.
class CpDescrCallback {
 public:
  virtual ~CpDescrCallback() = default;
  // -1 refuses the type.
  virtual LONG getObjectIndex(StSymbEntryID typeRef) = 0;
  virtual void getValueRange(StSymbEntryID typeRef, USHORT& high, USHORT& low) = 0;
};

// (type ID, type-reference entry ID)
using CpDescrKey = std::pair<StTypeID, StSymbEntryID>;

struct CpDescrMember {
  CpDescrKey key;
  LONG offset = 0;
  StSymbEntryID entry;  // names the member; invalid for an array's element
};

struct CpDescrRecord {
  LONG size = 0;   // element size of an array, total size of a structure
  LONG count = 0;  // elements, STRING length, object index or segment word
  std::vector<CpDescrMember> members;
  DWORD typeWord = 0;  // 0x1000 | elementary code, 0x2000 | 30 for STRING, 0 otherwise
  ULONG index = 0;
};

class CpDataDescrBuilder {
 public:
  static constexpr DWORD kElementaryWord = 0x1000;
  static constexpr DWORD kStringWord = 0x2000 | 30;
  static constexpr LONG kMaxField = 0xFFFFFF;

  void start(CpDescrRecord root);
  bool addDescription(const CpDescrKey& key, CpDescrRecord record);
  bool nextPending(CpDescrKey& key) const;
  // Segment byte 0xF1 (a and b), 0xF2 (a), 0xF3 (b) or 0xF4.
  bool setSegmentSize(bool a, bool b, LONG size);
  bool write(const StSymbTable* table, CpDescrCallback* callback, FsSecDataDescr& section);

  const CpDescrRecord& root() const { return m_root; }
  const std::map<CpDescrKey, CpDescrRecord>& descriptions() const { return m_descriptions; }
  const std::vector<DWORD>& segmentWords() const { return m_segments; }

  // The representation class of an elementary code (0 when it has none).
  static LONG representationClass(LONG code);

 private:
  static ULONG recordSize(const CpDescrRecord& r);
  bool assignObjectIndices();
  ULONG assignIndices();
  bool indexOf(const CpDescrKey& key, ULONG& index) const;
  bool writeMembers(const CpDescrRecord& record, std::vector<ULONG>& words);
  bool encode(const CpDescrKey& key, const CpDescrRecord& record, std::vector<ULONG>& words);
  ULONG valueRangeWord(const CpDescrRecord& array);

  CpDescrRecord m_root;
  std::map<CpDescrKey, CpDescrRecord> m_descriptions;
  std::set<CpDescrKey> m_pending;
  std::vector<DWORD> m_segments;
  const StSymbTable* m_table = nullptr;
  CpDescrCallback* m_callback = nullptr;
  std::map<std::string, std::list<ULONG>> m_names;
};
