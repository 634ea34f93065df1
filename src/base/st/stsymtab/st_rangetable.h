// StSyRangeTable: one tree of scopes of a symbol table, either its validity ranges (VR) or
// its name ranges (NR). Each range has a parent range (a lower index; the root has none) and
// spans the IDs of the entries declared in it (first and last SID). Every entry belongs to
// one VR and one NR.
//
// Section form: the count, then per range its index and its parent; the spans are not
// stored, the symbol table computes them again after reading. A filtered write leaves out
// the unmarked ranges; the reader fills the gaps with records that have no parent. A count
// the section cannot hold is error 18; a gap that would take the table beyond kMaxRanges
// records, or beyond 16 records per byte of the whole section, is error 3 (FS_SEC_BAD_DATA),
// so a damaged index cannot exhaust memory nor slow every later write and dump.
//
// Thread rules: a table belongs to its symbol table and so to one thread at a time.
#pragma once

#include <istream>
#include <ostream>
#include <vector>

#include "base/fs/fs_defs.h"
#include "base/st/stsymtab/st_id.h"
#include "platform/types.h"

class StSyRangeTable {
 public:
  struct Record {
    BYTE flags = 0;
    StRangeID parent;
    StSymbEntryID firstSID;
    StSymbEntryID lastSID;
    bool isMarked() const { return (flags & 1) != 0; }
  };

  // More ranges than any compiled table holds; the reader refuses gaps beyond it.
  static constexpr DWORD kMaxRanges = 0x100000;

  explicit StSyRangeTable(DWORD startIndex = 0);

  void clear();

  // The new range's index; its span starts at firstSID.
  StRangeID addRange(StRangeID parent, StSymbEntryID firstSID);
  // Invalid outside the table.
  StRangeID getParent(StRangeID index) const;
  void extendFirst(StRangeID index, StSymbEntryID sid);
  void extendLast(StRangeID index, StSymbEntryID sid);
  // Sets the last SID whatever it was (closing a range).
  void setLast(StRangeID index, StSymbEntryID sid);
  // Marks the range and its parents up to the first one marked already.
  void markChain(StRangeID index);
  // Null outside the table.
  const Record* record(StRangeID index) const;
  // Forgets every span (before they are computed again).
  void resetSpans();

  DWORD getLastIndex() const { return m_lastIndex; }
  DWORD getIndexBase() const { return m_indexBase; }
  size_t size() const { return m_records.size(); }
  bool isFilterOnWrite() const { return m_filterOnWrite; }
  void setFilterOnWrite(bool on) { m_filterOnWrite = on; }
  bool isExportMarking() const { return m_exportMarking; }
  void setExportMarking(bool on) { m_exportMarking = on; }

  void write(FsSecCl& s) const;
  void read(FsSecCl& s);
  void write(std::ostream& os) const;
  void read(std::istream& is);
  // The number of records, then per record "index -> parent ( SID-Range: first-last )".
  void dump(std::ostream& os) const;

 private:
  Record* at(StRangeID index);
  const Record* at(StRangeID index) const;
  template <class Out>
  void writeBody(Out& out) const;
  template <class In>
  void readBody(In& in);

  std::vector<Record> m_records;
  DWORD m_lastIndex = 0;
  DWORD m_indexBase = 0;
  bool m_filterOnWrite = false;
  bool m_exportMarking = false;
};

FsSecCl& operator<<(FsSecCl& s, const StSyRangeTable& table);
FsSecCl& operator>>(FsSecCl& s, StSyRangeTable& table);
std::ostream& operator<<(std::ostream& os, const StSyRangeTable& table);
std::istream& operator>>(std::istream& is, StSyRangeTable& table);
