// StSyConstValTable: every constant value of a symbol table under its constant ID (CID).
// Entries refer to their initial values by CID. Shared constants are stored once: inserting
// a shared constant equivalent to one already present answers the present CID, and the
// caller keeps its value.
//
// CIDs are handed out by a running counter; once it has reached the invalid CID, by the first
// gap in the keys. Giving back the last CID handed out lowers the counter to the highest key
// plus 1 (0 when empty); after reading, the counter is the highest key plus 1.
//
// The table is the constant part of the symbol-table section. With the filter flag set the
// writers put down only constants whose mark bit 0 is set; with export marking set every
// constant inserted or found by insert gets that bit. A reader that meets a class number it
// cannot create, a repeated or invalid CID stops with the section's error FS_SEC_BAD_DATA
// (failbit on a text stream); what was read before stays.
//
// Compiler-side and frame tables derive from it and may create their own constant classes.
//
// Thread rules: a table belongs to its symbol table and so to one thread at a time.
#pragma once

#include <cstddef>
#include <istream>
#include <iterator>
#include <map>
#include <ostream>
#include <utility>
#include <vector>

#include "base/fs/fs_defs.h"
#include "base/st/stsymtab/st_constval.h"
#include "base/st/stsymtab/st_id.h"
#include "platform/types.h"

class StSyConstValTable {
 private:
  using SparseMap = std::map<StConstEntryID, StConstantValPtr>;

 public:
  // A stored constant: its CID and the value (never null) as the table owns it.
  using ConstEntry = std::pair<StConstEntryID, const StConstantValPtr&>;

  // Walks the stored constants in CID order. Changing the table invalidates it.
  class ConstIterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = ConstEntry;
    using difference_type = std::ptrdiff_t;
    // What operator-> points into: the entry made for the step.
    class Arrow {
     public:
      explicit Arrow(ConstEntry entry) : m_entry(entry) {}
      const ConstEntry* operator->() const { return &m_entry; }

     private:
      ConstEntry m_entry;
    };
    using pointer = Arrow;
    using reference = ConstEntry;

    ConstIterator(const StSyConstValTable& table, size_t slot, SparseMap::const_iterator far);
    ConstEntry operator*() const;
    Arrow operator->() const { return Arrow(**this); }
    ConstIterator& operator++();
    bool operator==(const ConstIterator& other) const { return m_slot == other.m_slot && m_far == other.m_far; }

   private:
    void skipEmptySlots();

    const StSyConstValTable* m_table;
    size_t m_slot;  // in the slots; their count once on the far ones
    SparseMap::const_iterator m_far;
  };

  // The stored constants as a range in CID order.
  class ConstRange {
   public:
    explicit ConstRange(const StSyConstValTable& table) : m_table(table) {}
    ConstIterator begin() const;
    ConstIterator end() const;
    size_t size() const { return m_table.size(); }
    bool empty() const { return m_table.size() == 0; }

   private:
    const StSyConstValTable& m_table;
  };

  // Results of remove.
  enum : LONG { REMOVED = 0, NOT_FOUND = 1 };
  // Results of compareConst.
  enum : LONG { CMP_AFTER = 0, CMP_NOT_AFTER = 1, CMP_INCOMPARABLE = 2 };
  // getStdType of a missing constant.
  static constexpr LONG kNoStdType = 30;

  StSyConstValTable() = default;
  virtual ~StSyConstValTable() = default;
  StSyConstValTable(const StSyConstValTable&) = delete;
  StSyConstValTable& operator=(const StSyConstValTable&) = delete;

  // A default constant of class 0, 1, 2 or 4; null for any other number (arrays of one value
  // stand only inside structures).
  virtual StConstantValPtr createConstOfClass(LONG constClass) const;
  // " <count>", then per constant its CID and its dump, one a line.
  virtual void dump(std::ostream& os) const;

  // Deletes every constant, resets the counter and both flags.
  void clear();

  // Takes the value over when it is stored (the owner is left empty); an equivalent shared
  // constant already present answers its CID and the owner keeps the value. Invalid CID when
  // no CID is free.
  StConstEntryID insert(StConstantValPtr& value);
  // The CID of a stored constant equivalent to a shared value; invalid otherwise.
  StConstEntryID findShared(const StConstantVal& value) const;
  StConstantVal* findConstVal(StConstEntryID id) const;
  // The CID under which this very value (not an equal one) is stored; invalid when none. The
  // first call indexes the table by value; the index is kept in step from then on.
  StConstEntryID idOf(const StConstantVal* value) const;
  // Whether idOf has indexed the table: from then on each insert and removal keeps the index.
  bool indexesValues() const { return m_idsKept; }
  // REMOVED, or NOT_FOUND. Gives the CID back.
  LONG remove(StConstEntryID id);
  // CMP_INCOMPARABLE when a CID is not below the counter, a constant is missing or their
  // stored types differ; else CMP_NOT_AFTER when a does not come after b, CMP_AFTER otherwise.
  LONG compareConst(StConstEntryID a, StConstEntryID b) const;
  LONG getStdType(StConstEntryID id) const;
  bool getDIntOnly(StConstEntryID id, LONG& value) const;
  bool getIntValue(StConstEntryID id, LONG& value) const;
  void markForExport(StConstEntryID id);

  StConstEntryID nextFreeID();
  void releaseID(StConstEntryID id);
  StConstEntryID peekNextFreeID() const { return m_next; }

  ConstRange constants() const { return ConstRange(*this); }
  size_t size() const { return m_count; }
  size_t sharedCount() const { return m_shared.size(); }
  bool isFilterOnWrite() const { return m_filterOnWrite; }
  void setFilterOnWrite(bool on) { m_filterOnWrite = on; }
  bool isExportMarking() const { return m_exportMarking; }
  void setExportMarking(bool on) { m_exportMarking = on; }

  // The constant part of the symbol-table section and its text copy form.
  void write(FsSecCl& s) const;
  void read(FsSecCl& s);
  void write(std::ostream& os) const;
  void read(std::istream& is);

 private:
  struct IndexLess {
    bool operator()(const StConstantVal* a, const StConstantVal* b) const { return lessConstantVal(*a, *b); }
  };

  bool passesFilter(const StConstantVal& c) const { return !m_filterOnWrite || c.isMarked(); }
  template <class Out>
  void writeBody(Out& out) const;
  template <class In>
  void readBody(In& in);
  // Enters a constant read under id; false when the id cannot be taken.
  bool enter(StConstEntryID id, StConstantValPtr value);
  void recountNext();

  // The stored values by address: open addressing with linear probing in one array, so that
  // keeping it in step allocates nothing per value. Keys are never dereferenced (idOf may be
  // asked about a value already deleted).
  class ValueIndex {
   public:
    void clear();
    void reserve(size_t count);
    // Enters a value not yet in the index.
    void put(const StConstantVal* value, StConstEntryID id);
    void erase(const StConstantVal* value);
    StConstEntryID find(const StConstantVal* value) const;

   private:
    enum class SlotState : BYTE { empty, live, erased };
    struct Slot {
      const StConstantVal* value = nullptr;
      StConstEntryID id;
      SlotState state = SlotState::empty;
    };
    size_t home(const StConstantVal* value) const;
    void grow(size_t capacity);

    std::vector<Slot> m_slots;  // a power of two long, or empty
    size_t m_live = 0;
    size_t m_taken = 0;  // live and erased slots
  };

  // Stores a value under a CID not in use.
  void store(StConstEntryID id, StConstantValPtr value);
  // Takes the value of a CID in use out of the table.
  StConstantValPtr take(StConstEntryID id);
  // The highest CID in use; only when the table is not empty.
  StConstEntryID highestID() const;

  // The stored values by CID, owned in the slot of their CID below the slots' count (null: none
  // stored), as the counter hands CIDs out densely: storing one takes no allocation of its own
  // and a look-up reads one slot. A CID far beyond the table's size (read from a section) is
  // kept in m_far; every CID there is at least the slots' count, and the last slot is in use.
  std::vector<StConstantValPtr> m_slots;
  SparseMap m_far;
  size_t m_count = 0;
  // The stored values and their CIDs, once idOf was asked (m_idsKept).
  mutable ValueIndex m_ids;
  mutable bool m_idsKept = false;
  // The shared constants of the table; the table owns them.
  std::map<const StConstantVal*, StConstEntryID, IndexLess> m_shared;
  StConstEntryID m_next{0};
  bool m_filterOnWrite = false;
  bool m_exportMarking = false;
};

FsSecCl& operator<<(FsSecCl& s, const StSyConstValTable& table);
FsSecCl& operator>>(FsSecCl& s, StSyConstValTable& table);
std::ostream& operator<<(std::ostream& os, const StSyConstValTable& table);
std::istream& operator>>(std::istream& is, StSyConstValTable& table);
