// CBfBootFktTyp: one boot-function type, the type side of a node of an instance's
// configuration tree. It keeps the boot sets (telegram templates) of the function, its
// variable members with the CIDs of their initial values, their access attributes, and its
// sub-functions (members whose type is itself a boot-function type) with their U/R flags.
// Member names are looked up in the type's validity and name range of the symbol table.
//
// The type container creates and owns the types; instances refer to them. After loading a
// type is read-only: writeToTel fills the CIDs of the symbol tokens in per-call copies of the
// sets, so instances of one type may write their telegrams at the same time.
//
// Thread rules: one thread at a time (the owning type object's).
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/fs/fs_boottel.h"
#include "base/st/stsymtab/st_id.h"
#include "base/str/string.h"
#include "bo/bf/bf_attrib.h"
#include "bo/bf/bf_boot_set.h"
#include "platform/types.h"

class CBfConstValTable;
class CBfSymbTable;
class CBfBootFktTyp;

// The symbols a plain name ("a.b.c") resolved to from an instance of a type, one step per
// name: they follow from the types and the symbol table alone, which sub-instances exist does
// not enter, so every instance of the type can take them instead of looking the names up again.
struct CBfNameWalk {
  struct Step {
    const CBfBootFktTyp* type;  // the type the name was looked up in
    StSymbEntryID sid;          // invalid: the name is unknown there and the walk ends
    bool inRange;               // declared in that type's own ranges
    int end;                    // characters of the whole name up to and including the dot behind it
  };
  std::vector<Step> steps;
  // The walk stopped at the dot behind the last name, where that instance had no sub-instance.
  bool cut = false;
};

// Results of writeToTel besides 0 and 0xFFFF: a symbol has neither actual nor initial value.
inline constexpr LONG BF_NO_INIT_VALUE = 21;
inline constexpr LONG BF_INTERNAL_ERROR = 0xFFFF;

class CBfBootFktTyp {
 public:
  using SymbolMap = std::multimap<StSymbEntryID, StConstEntryID>;
  using VarAttribMap = std::map<StSymbEntryID, CVarAttrib>;
  using SubFktMap = std::map<StSymbEntryID, CFktAttrib>;

  // Reads the type record (loadBfTyp); check loaded() for the outcome.
  CBfBootFktTyp(FsSecCl& s, const CBfSymbTable* symbols);
  CBfBootFktTyp(const String& name, const CBfSymbTable* symbols, StSymbEntryID sid, StRangeID vr, StRangeID nr);
  virtual ~CBfBootFktTyp() = default;
  CBfBootFktTyp(const CBfBootFktTyp&) = delete;
  CBfBootFktTyp& operator=(const CBfBootFktTyp&) = delete;

  // The type record; false ("streamerror") when the stream has an error afterwards.
  bool loadBfTyp(FsSecCl& s);
  // False with "file is readonly" when the section is not writable, "streamerror" on a
  // stream error.
  bool saveBfTyp(FsSecCl& s) const;
  bool loaded() const { return m_loaded; }

  // The member's address relative to the instance: the symbol table's address plus 1 for a
  // sub-function or a symbol of the type's scope; BF_NO_ADDRESS otherwise.
  LONG getAdr(StSymbEntryID sid) const;
  bool isSubFkt(StSymbEntryID sid) const { return m_subFkts.count(sid) != 0; }
  // The nodes an instance of this type holds before the sub-function sid (those of every
  // symbol, then of the sub-functions before it), counted in symbols; false when sid is none
  // of its sub-functions.
  bool subFktOffset(const CBfSymbTable& symbols, StSymbEntryID sid, long long& offset) const;
  // How often the offsets were counted (tests show that instances share them).
  size_t subFktOffsetCounts() const {
    std::lock_guard lock(m_offsetsMutex);
    return m_offsetCounts;
  }
  // The walk of name (a plain name) from an instance of this type as symbols resolved it before;
  // null when it was not kept or symbols changed since.
  std::shared_ptr<const CBfNameWalk> findNameWalk(const CBfSymbTable& symbols, std::string_view name) const;
  // Keeps the walk of name for the other instances of the type.
  void keepNameWalk(const CBfSymbTable& symbols, std::string_view name, CBfNameWalk walk) const;
  // How many walks were kept (tests show that instances share them).
  size_t nameWalkCounts() const {
    std::lock_guard lock(m_walksMutex);
    return m_walkCounts;
  }
  // Flag U (u set) or flag R of the sub-function; false when it is none.
  bool getSubFktFlags(StSymbEntryID sid, bool u) const;
  // The sub-function whose symbol name is name; false when none.
  bool getSubFktSID(const String& name, StSymbEntryID& sid) const;
  bool hasBootSet(USHORT code) const;
  // The access of the member; 0 when it has no attribute.
  LONG getVarAccess(StSymbEntryID sid) const;
  StSymbEntryID getSID() const { return m_sid; }
  StSymbEntryID getTypeRefID(StSymbEntryID sid) const;
  const String& getName() const { return m_name; }
  StRangeID getValidRange() const { return m_vr; }
  StRangeID getNameRange() const { return m_nr; }
  const CBfSymbTable* getSymbTable() const { return m_symbols; }

  // Appends a symbol token with the SID's initial-value CID to the last boot set (false when
  // there is none); a SID new to the type also gets its attribute and symbol entry.
  bool addSymbol(StSymbEntryID sid, LONG access);
  void addBootSet(USHORT code) { m_sets.emplace_back(code); }
  bool addSubFkt(StSymbEntryID sid, const CFktAttrib& attrib) {
    m_offsets.clear();
    return m_subFkts.emplace(sid, attrib).second;
  }

  // Fills the CIDs of the symbol tokens from cids (the initial value when the CID found is
  // invalid) and writes one telegram per boot set: 0, 0xFFFF for a SID missing from cids,
  // BF_NO_INIT_VALUE when neither value exists.
  LONG writeToTel(ULONG instanceAddress, const SymbolMap& cids, const CBfConstValTable& constants,
                  FsSecBootTels& tels) const;

  std::vector<CBfBootSet>& bootSets() { return m_sets; }
  const std::vector<CBfBootSet>& bootSets() const { return m_sets; }
  const SymbolMap& symbols() const { return m_symbolCids; }
  const VarAttribMap& varAttribs() const { return m_varAttribs; }
  const SubFktMap& subFkts() const { return m_subFkts; }

  virtual void dump(std::ostream& os) const;

 private:
  void loadSets(FsSecCl& s);
  void loadSymbols(FsSecCl& s);
  void loadSubFkts(FsSecCl& s);
  void loadAttribs(FsSecCl& s);
  LONG fillTokenCids(const SymbolMap& cids, std::vector<CBfBootSet>& sets) const;
  void countOffsets(const CBfSymbTable& symbols) const;

  std::vector<CBfBootSet> m_sets;
  SymbolMap m_symbolCids;
  VarAttribMap m_varAttribs;
  SubFktMap m_subFkts;
  StSymbEntryID m_sid;
  String m_name;
  StRangeID m_vr;
  StRangeID m_nr;
  const CBfSymbTable* m_symbols;
  bool m_loaded = true;
  // subFktOffset's answers for every sub-function in key order, shared by all instances of the
  // type. Counted from m_offsetsTable while its name index stands at m_offsetsGeneration;
  // dropped when the symbols or sub-functions change (addSymbol, addSubFkt, loading).
  mutable std::mutex m_offsetsMutex;  // guards the four below
  mutable std::vector<std::pair<StSymbEntryID, long long>> m_offsets;
  mutable const CBfSymbTable* m_offsetsTable = nullptr;
  mutable ULONGLONG m_offsetsGeneration = 0;
  mutable size_t m_offsetCounts = 0;
  // The name walks by name. A name resolves by the symbol table's lookups only, so the walks hold
  // while m_walksTable keeps its name index at m_walksGeneration: building the index anew or
  // changing a symbol's type or array size moves the generation on and drops them all.
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
  };
  using WalkMap =
      std::unordered_map<std::string, std::shared_ptr<const CBfNameWalk>, NameHash, std::equal_to<>>;
  mutable std::mutex m_walksMutex;  // guards the four below
  mutable WalkMap m_walks;
  mutable const CBfSymbTable* m_walksTable = nullptr;
  mutable ULONGLONG m_walksGeneration = 0;
  mutable size_t m_walkCounts = 0;
};
