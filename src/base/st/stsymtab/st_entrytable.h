// StSyEntryTable: every symbol entry of a symbol table under its entry ID. It hands out entry
// IDs, creates entries by kind, keeps the entries of one name chained (newest first, each
// entry's previous-entry ID leading to the older one) and writes and reads the entry part of
// the symbol-table section: the count, then per entry its ID, its kind word
// (kind | version << 16) and its body.
//
// IDs: with an attached StSymbEntryIDMgr it allocates and releases them; otherwise a running
// counter, then the first gap below the highest key, then the invalid ID. Giving back the
// last ID handed out lowers the counter to the highest key plus 1; after reading, the
// counter is the highest key plus 1.
//
// With the filter flag the writers put down only entries whose mark bit 0 is set; with export
// marking every entry added is marked. A reader that meets a kind it cannot create sets the
// read-error flag and stops with the section's error FS_SEC_BAD_DATA (failbit on a text
// stream); a count the section cannot hold is error 18. What was read before stays.
//
// Thread rules: a table belongs to its symbol table and so to one thread at a time.
#pragma once

#include <istream>
#include <list>
#include <map>
#include <ostream>
#include <unordered_map>

#include "base/fs/fs_defs.h"
#include "base/st/stsymtab/st_entry.h"
#include "base/st/stsymtab/st_id.h"
#include "base/st/stsymtab/st_id_mgr.h"
#include "base/str/string.h"
#include "platform/types.h"

class StSymbIDStStore;

class StSyEntryTable {
 public:
  using EntryMap = std::map<StSymbEntryID, StSymbEntryPtr>;

  // The body versions of the two section forms.
  enum : LONG { VERSION_V016 = 0, VERSION_V41 = 1 };

  StSyEntryTable() = default;
  ~StSyEntryTable() = default;
  StSyEntryTable(const StSyEntryTable&) = delete;
  StSyEntryTable& operator=(const StSyEntryTable&) = delete;

  // Deletes every entry, resets the counter and the flags; detaches a manager.
  void clear();

  // A default entry of kind 1..21; null for any other number.
  static StSymbEntryPtr createEntryOfKind(LONG kind);
  // The kind word of an entry written in a section form: version 1 only for kinds 1 and 2
  // in the V4.1 form.
  static LONG kindWord(LONG kind, LONG version);

  StSymbEntryID nextFreeID();
  void releaseID(StSymbEntryID id);
  // The ID nextFreeID would hand out, without taking it.
  StSymbEntryID peekNextID() const;

  // A manager is attached only when its sync with this table succeeds; null detaches and
  // recounts the counter.
  bool attachIDManager(StSymbEntryIDMgr* manager);
  // Attaches the table's own system-variable allocator.
  bool useSysVarIDManager() { return attachIDManager(&m_sysVarMgr); }
  StSymbEntryIDMgr* getIDManager() const { return m_manager; }

  // Adds an entry of the kind; with a name record the entry heads that name's chain. The ID,
  // or invalid (and a null entry) on failure, with nothing left behind.
  StSymbEntryID addEntry(LONG kind, StSyBaseSymbEntry*& entry, StSymbIDStStore* record, const String* name,
                         StRangeID vr, StRangeID nr, StSymbEntryID requested = StSymbEntryID::invalid);
  // A clone of the prototype under a new ID, linked behind the predecessor (when given).
  StSyBaseSymbEntry* insertCloneAfter(const StSyBaseSymbEntry& prototype, const String* name,
                                      StSyBaseSymbEntry* predecessor);
  // Removes and deletes the entry; id becomes the new chain head (or invalid). Returns the
  // name when the entry was alone in its chain: the caller then owns it.
  const String* removeEntry(StSymbEntryID& id);

  StSyBaseSymbEntry* findEntry(StSymbEntryID id) const;
  StRangeID getMembNRange(StSymbEntryID id) const;
  StRangeID getMembVRange(StSymbEntryID id, StRangeID byDefault) const;
  bool getMemberRanges(StSymbEntryID id, StRangeID& nr, StRangeID& vr) const;
  static bool getMemberRanges(const StSyBaseSymbEntry* entry, StRangeID& nr, StRangeID& vr);
  LONG getCodeAddress(StSymbEntryID id) const;
  void collectTypes(const std::list<StSymbEntryID>& ids, std::list<StTypeID>& types, StTypeID flaggedType) const;
  bool derivesFromTOType(StSymbEntryID type, StSymbEntryID base) const;

  const EntryMap& entries() const { return m_entries; }
  size_t size() const { return m_entries.size(); }
  bool isFilterOnWrite() const { return m_filterOnWrite; }
  void setFilterOnWrite(bool on) { m_filterOnWrite = on; }
  bool isExportMarking() const { return m_exportMarking; }
  void setExportMarking(bool on) { m_exportMarking = on; }
  bool hasReadError() const { return m_readError; }

  // The entry part of the symbol-table section and its text form; false when an entry
  // reports kind 0 (write) or the reader met an unknown kind (read).
  bool writeV016(FsSecCl& s) const;
  bool writeV41(FsSecCl& s) const;
  bool writeV016(std::ostream& os) const;
  bool writeV41(std::ostream& os) const;
  bool readV016(FsSecCl& s);
  bool readV41(FsSecCl& s);
  bool read(std::istream& is);
  // " <count>", then per entry its ID, a blank and its dump, one a line.
  void dump(std::ostream& os) const;

 private:
  template <class Out>
  bool writeBody(Out& out, LONG version) const;
  template <class In>
  bool readBody(In& in);
  bool passesFilter(const StSyBaseSymbEntry& e) const { return !m_filterOnWrite || e.isMarked(); }
  StSymbEntryID pickID(StSymbEntryID requested);
  void recountNext();
  void syncManager();
  // Enters an entry into the map and the index; false when the ID is present already.
  bool enter(StSymbEntryID id, StSymbEntryPtr entry);

  EntryMap m_entries;
  // The same entries, hashed: lookups by ID are the common query.
  std::unordered_map<DWORD, StSyBaseSymbEntry*> m_index;
  StSymbEntryID m_next{0};
  StSysVarIDMgr m_sysVarMgr;
  bool m_filterOnWrite = false;
  bool m_exportMarking = false;
  bool m_readError = false;
  StSymbEntryIDMgr* m_manager = nullptr;
};
