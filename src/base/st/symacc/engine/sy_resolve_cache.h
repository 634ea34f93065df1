// SyResolveCache: the engine's memory of paths it resolved and of handles it decoded to
// addresses, so that a host asking for the same variable again (name to handle, handle to
// value, many times a second) does not scan, parse and look up the path or rebuild the
// handle's operand each time.
//
// Each entry keeps what its answer was read from: the container's generation and every
// table of the lookup with its version (SyTableVersion). An entry is answered only while all
// of them are unchanged; a table bound, emptied, read, renumbered, resized or otherwise
// modified (setModified, which also renews the session number that handles carry) moves one
// of them, and the entry is resolved afresh. Only successes are kept: a failure is always
// resolved and traced again. The tables of a hit are fetched as the resolution fetches them
// (getStab), so a table that must be reloaded still is, and then no longer matches.
//
// Thread rules: the engine's; one caller at a time.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/st/symacc/table/sy_operand_entry.h"
#include "base/st/symacc/table/sy_symb_hdl.h"
#include "base/st/stsymtab/st_id.h"
#include "base/st/stsymtab/st_operand.h"
#include "platform/types.h"

class SyStabCont;
class SyStSymbTable;

class SyResolveCache {
 public:
  // Entries of each kind before the kind is emptied and filled anew: a host asks a bounded
  // set of names, so this is never reached in normal use, and a table of this size is still
  // cheap to drop.
  static constexpr size_t kMaxEntries = 1024;

  // Everything a path's resolution depends on besides the tables; the name is the caller's,
  // looked up as it is (a kept entry holds a copy).
  struct PathKey {
    std::string_view name;
    DWORD flags = 0;
    StRangeID vr;
    StRangeID nr;
    LONG lookupMode = 0;
    LONG stabNo = -1;
    bool firstElement = false;

    bool operator==(const PathKey& other) const = default;
  };

  SyResolveCache() = default;
  SyResolveCache(const SyResolveCache&) = delete;
  SyResolveCache& operator=(const SyResolveCache&) = delete;

  // A path resolved before over the same tables: a copy of its operand, resolved by its table
  // (result is written only then).
  bool findPath(const PathKey& key, SyStabCont& tables, OperandEntryAuto& result);
  // Keeps a successful resolution that searched the slots from firstStab on and found the
  // operand (as parsed: a hit hands out a clone of it, as the resolution does) in stabIndex.
  void keepPath(const PathKey& key, StASMOperandPtr operand, LONG stabIndex, LONG firstStab,
                const SyStabCont& tables);

  // The handle made before of a path found by findPath's rules (tables unchanged since).
  bool findHandle(const PathKey& key, SyStabCont& tables, SySymbHdl::Words& words);
  // Keeps the handle made of the path's kept resolution; nothing when none is kept.
  void keepHandle(const PathKey& key, const SySymbHdl::Words& words, const SyStabCont& tables);

  // A handle decoded before over the same tables: its slot and the variable's address.
  bool findAddress(const SySymbHdl::Words& words, SyStabCont& tables, LONG& stabIndex, DWORD& address);
  void keepAddress(const SySymbHdl::Words& words, LONG stabIndex, DWORD address, const SyStabCont& tables);

  void clear();

 private:
  // One table as a lookup saw it (null where the slot was empty).
  struct SeenTable {
    const SyStSymbTable* table = nullptr;
    DWORDLONG version = 0;
  };
  // The tables of slots first to first + seen.size() - 1, the container's generation and the
  // last table version drawn anywhere when they were last compared.
  struct Snapshot {
    DWORDLONG generation = 0;
    DWORDLONG versionsDrawn = 0;
    LONG first = 0;
    std::vector<SeenTable> seen;
  };
  // A kept path: the key with its own copy of the name.
  struct KeptPath {
    std::string name;
    PathKey rest;

    PathKey key() const {
      PathKey whole = rest;
      whole.name = name;
      return whole;
    }
  };
  struct PathEntry {
    Snapshot tables;
    StASMOperandPtr operand;
    LONG stabIndex = 0;
    bool hasHandle = false;
    SySymbHdl::Words handle{};
  };
  // The path's entry while its tables are unchanged; a stale one is dropped.
  PathEntry* validPath(const PathKey& key, SyStabCont& tables);
  struct AddressEntry {
    Snapshot tables;
    LONG stabIndex = 0;
    DWORD address = 0;
  };
  // Kept paths are found by the caller's key without copying its name.
  struct PathHash {
    using is_transparent = void;
    size_t operator()(const PathKey& key) const;
    size_t operator()(const KeptPath& kept) const { return (*this)(kept.key()); }
  };
  struct PathEqual {
    using is_transparent = void;
    bool operator()(const KeptPath& a, const KeptPath& b) const { return a.key() == b.key(); }
    bool operator()(const PathKey& a, const KeptPath& b) const { return a == b.key(); }
    bool operator()(const KeptPath& a, const PathKey& b) const { return a.key() == b; }
  };
  struct WordsHash {
    size_t operator()(const SySymbHdl::Words& words) const;
  };

  static Snapshot snapshot(const SyStabCont& tables, LONG first, LONG end);
  // Fetches slots first to upTo as a lookup does, then compares every slot of the snapshot.
  static bool stillValid(Snapshot& seen, SyStabCont& tables, LONG upTo);
  // Compares the generation and every slot of the snapshot, fetching nothing; the slots only
  // when a table version was drawn since they were last found unchanged.
  static bool matches(Snapshot& seen, const SyStabCont& tables);

  using Paths = std::unordered_map<KeptPath, PathEntry, PathHash, PathEqual>;
  using Addresses = std::unordered_map<SySymbHdl::Words, AddressEntry, WordsHash>;
  // The entry of the key, the one found last first: a host asks the same name or handle again
  // and again, and comparing one key costs far less than hashing it.
  Paths::value_type* lookUp(const PathKey& key);
  Addresses::value_type* lookUp(const SySymbHdl::Words& words);
  void erase(Paths::value_type* entry);
  void erase(Addresses::value_type* entry);

  Paths m_paths;
  Addresses m_addresses;
  // The entries found last (elements of the maps keep their place until erased), or null.
  Paths::value_type* m_lastPath = nullptr;
  Addresses::value_type* m_lastAddress = nullptr;
};
