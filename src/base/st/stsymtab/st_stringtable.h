// StSyStringTable: the name table of a symbol table. It maps each name to the first entry
// that carries it (the newest); the other entries of the name follow through the entries' own
// links (st_entrytable.h). The table owns one key String per name; entries point at it.
//
// Names are ordered by their text (that order is the section order); a hash index over the
// same keys serves lookups. Each index slot also holds the first entry of its name's chain
// (the record's entry, refreshed by whoever changes it) with that entry's ID, scope and kind,
// so that a hit the head answers reads the slot alone, without the record or the entry. With the filter flag the writers put down only
// names whose mark bit is set; with export marking insert marks every name it enters or finds.
//
// Section form: the count, then per name its String and the first entry's ID. A count the
// section cannot hold is error 18; the reader stops at the first error.
//
// Thread rules: a table belongs to its symbol table and so to one thread at a time.
#pragma once

#include <istream>
#include <list>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "base/fs/fs_defs.h"
#include "base/st/stsymtab/st_id.h"
#include "base/st/stsymtab/st_nameindex.h"
#include "base/str/string.h"
#include "platform/types.h"

class StSyBaseSymbEntry;

// The value of a name: the first entry of its chain.
class StSymbIDStStore {
 public:
  static constexpr BYTE kMarkBit = 0x01;

  StSymbEntryID id;
  StSyBaseSymbEntry* entry = nullptr;
  BYTE flags = 0;

  bool isMarked() const { return (flags & kMarkBit) != 0; }
  void mark() { flags = static_cast<BYTE>(flags | kMarkBit); }
};

// Lower-cased name texts with the entry IDs of every name that lowers to them. Looked up by a
// view, so that a lookup copies its name into no String.
struct StLowerCaseNames {
  std::map<std::string, StSymbEntryIDList, std::less<>> names;
  bool valid = false;
};

class StSyStringTable {
 public:
  struct NameLess {
    using is_transparent = void;
    bool operator()(const std::unique_ptr<String>& a, const std::unique_ptr<String>& b) const {
      return compare(*a, *b) < 0;
    }
  };
  using NameMap = std::map<std::unique_ptr<String>, StSymbIDStStore, NameLess>;

  StSyStringTable() = default;
  ~StSyStringTable() = default;
  StSyStringTable(const StSyStringTable&) = delete;
  StSyStringTable& operator=(const StSyStringTable&) = delete;

  // Deletes every key, empties the table, resets the flags.
  void clear();

  // 0 when entered (the table takes the String over) or present already (the caller keeps
  // it); 1 for an invalid ID or no name.
  LONG insert(std::unique_ptr<String>& name, StSymbEntryID id, StSyBaseSymbEntry* entry);
  // Deletes the key and its record; nothing when missing.
  void remove(const String* name);
  // The stored key and its first entry ID; null and invalid when missing.
  const String* find(const String* name, StSymbEntryID& id) const;
  const String* find(std::string_view name, StSymbEntryID& id) const;
  // The stored key and its record; null when missing.
  StSymbIDStStore* findRecord(std::string_view name, const String** key = nullptr);
  const StSymbIDStStore* findRecord(std::string_view name) const;

  // What the index holds of a name: its record and the record's entry, with the entry's ID,
  // scope and kind copied beside it, so that a lookup the head answers does not load the
  // entry. Only setHead changes them, together.
  struct Hit {
    NameMap::iterator it;
    StSyBaseSymbEntry* head = nullptr;
    StSymbEntryID headId;
    StRangeID headVR;
    StRangeID headNR;
    LONG headKind = 0;
    Hit() = default;
    Hit(NameMap::iterator at, StSyBaseSymbEntry* entry) : it(at) { setHead(entry); }
    const StSymbIDStStore& record() const { return it->second; }
    void setHead(StSyBaseSymbEntry* entry);
  };
  // The index's hit for name; null when missing.
  const Hit* lookup(std::string_view name) const { return m_index.find(name); }
  // The index takes over the entry of name's record after it changed (nothing when missing);
  // refreshHeads does so for every name.
  void refreshHead(std::string_view name);
  void refreshHeads();
  void markName(const String* name);
  void addLowerCaseNames(StLowerCaseNames& target) const;

  NameMap& names() { return m_names; }
  const NameMap& names() const { return m_names; }
  size_t size() const { return m_names.size(); }
  bool isFilterOnWrite() const { return m_filterOnWrite; }
  void setFilterOnWrite(bool on) { m_filterOnWrite = on; }
  bool isExportMarking() const { return m_exportMarking; }
  void setExportMarking(bool on) { m_exportMarking = on; }

  void write(FsSecCl& s) const;
  void read(FsSecCl& s);
  void write(std::ostream& os) const;
  void read(std::istream& is);
  // " <count>", then per name its text, a blank and its entry ID, one a line.
  void dump(std::ostream& os) const;

 private:
  static std::string_view viewOf(const String& s) { return {s.chars(), static_cast<size_t>(s.length())}; }
  NameMap::iterator locate(std::string_view name);
  NameMap::const_iterator locate(std::string_view name) const;
  // Enters a read name; a name present already keeps its record (false).
  bool enterRead(std::unique_ptr<String> name, StSymbEntryID id);

  NameMap m_names;
  // The same keys, hashed, for lookups.
  StSyNameIndex<Hit> m_index;
  bool m_filterOnWrite = false;
  bool m_exportMarking = false;
};

FsSecCl& operator<<(FsSecCl& s, const StSyStringTable& table);
FsSecCl& operator>>(FsSecCl& s, StSyStringTable& table);
std::ostream& operator<<(std::ostream& os, const StSyStringTable& table);
std::istream& operator>>(std::istream& is, StSyStringTable& table);
