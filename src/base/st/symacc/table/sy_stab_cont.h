// SyStabCont: the container of an object's loaded symbol tables, a virtual base of every
// object that gives access to symbols (type and instance objects, the frame, the symbol
// checker). It keeps the tables by index, the stab number (0 the standard table, 1 the
// system-variable table, 2 the interface table, 3 the task table; at most 100), records for
// each slot who owns the table, when it was bound, a version stamp, state flags, the table's
// global scope and the lookup scope in use, and the variable container of the table's values;
// and it keeps a map of address ranges that tells which table owns an address.
//
// Every lookup starts with getStab, which lets the derived object reload the table first
// (reloadSymbolData) unless the slot is valid and the table reports no error.
//
// A slot (SySTabEntry) either owns its table (deleted with the slot, when the slot is
// replaced or removed) or borrows it (preserve: the table belongs elsewhere). Slots move,
// they are not copied, so exactly one slot can own a table.
//
// Stored form of one slot: the block "SySTabEntry__V0.1" (operators at the end): the counted
// version text, the symbol table in its section form, the creation time and the version
// stamp (written in radix 16); in the text encoding the first three are each followed by
// "\r\n".
//
// Thread rules: no lock; used on the thread of the owning object's caller.
#pragma once

#include <list>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "base/fs/fs_defs.h"
#include "base/fs/log_addr.h"
#include "base/st/symacc/table/sy_st_symbtable.h"
#include "base/st/symacc/table/sy_sym_acc_interface.h"
#include "co/version_stamp.h"
#include "platform/types.h"
#include "platform/wintime.h"

// One slot of the container.
class SySTabEntry {
 public:
  // The version text of the stored block.
  static const char* const kBlockVersion;

  // An empty slot: no table, time 0, a stamp of all bits set, modified and valid set.
  SySTabEntry();
  // A slot for the table: bound now, a fresh stamp, global scope and useIVarService from the
  // table. preserve: the slot borrows the table; otherwise it owns it.
  SySTabEntry(SyStSymbTable* table, bool preserve, bool onlCheck);
  SySTabEntry(SySTabEntry&& other) noexcept;
  SySTabEntry& operator=(SySTabEntry&& other) noexcept;
  SySTabEntry(const SySTabEntry&) = delete;
  SySTabEntry& operator=(const SySTabEntry&) = delete;
  // Deletes an owned table.
  ~SySTabEntry();

  SyStSymbTable* getTable() const { return m_table; }
  bool isPreserved() const { return m_owned == nullptr; }
  // Global scope and useIVarService as the table has them now.
  void takeTableSettings();

  FILETIME creationTime{};
  CVersionStamp stamp;
  bool useIVarService = false;
  bool modified = true;
  bool valid = true;
  bool onlCheck = false;
  bool hideTOInst = false;
  bool reloadable = false;
  StRangeID globalVR, globalNR;
  StRangeID lookupVR, lookupNR;
  CSymAccInterface* varCont = nullptr;
  LONG stabNo = 0;

 private:
  friend FsSecCl& operator>>(FsSecCl& s, SySTabEntry& entry);
  // Takes a new table the slot owns (the reader's empty table).
  void own(std::unique_ptr<SyStSymbTable> table);

  SyStSymbTable* m_table = nullptr;
  std::unique_ptr<SyStSymbTable> m_owned;
};

// Writes nothing for a slot without table.
FsSecCl& operator<<(FsSecCl& s, const SySTabEntry& entry);
// A slot without table first gets an empty one it owns. Another version text is traced and
// ends the reading; otherwise valid tells whether the stream reported no error.
FsSecCl& operator>>(FsSecCl& s, SySTabEntry& entry);

class SyStabCont {
 public:
  // Index of the standard symbol table and of the system-variable table.
  static constexpr LONG kStandardStab = 0;
  static constexpr LONG kSysVarStab = 1;
  static constexpr LONG kInterfaceStab = 2;
  // checkStabs and isValid over every table.
  static constexpr LONG kAllStabs = -1;
  // The greatest acceptable index (101 possible indexes).
  static constexpr LONG kMaxIndex = 100;
  static constexpr LONG kInitialSlots = 4;
  // selectsStandardStab: the filter bit that takes the standard table's global symbols.
  static constexpr LONG kFilterStandardStab = 0x10000;
  // The stamp GUID of a table bound by insertStab.
  static const GUID kInsertStamp;

  // An address range of a variable container: first and last address, both inclusive.
  using AddressRange = std::pair<DWORD, DWORD>;

  SyStabCont();
  virtual ~SyStabCont();
  SyStabCont(const SyStabCont&) = delete;
  SyStabCont& operator=(const SyStabCont&) = delete;

  // ---- virtual operations
  // 0 to 100.
  virtual bool isValidIndex(LONG index) const { return index >= 0 && index <= kMaxIndex; }
  // Called after the stamp of table 1 or 2 was cleared; nothing here.
  virtual void onStampReset(LONG /*index*/) {}
  // True only for index 0 when bit 16 of a non-negative filter is set; -1 counts as set.
  virtual bool selectsStandardStab(LONG index, LONG filter) const;
  // Makes the table at the index current, loading it when needed; false here (nothing to load).
  virtual bool reloadSymbolData(LONG /*index*/) { return false; }
  // True without a reload for a valid slot whose table reports no error, and for a slot that
  // is not reloadable; otherwise reloadSymbolData and checkStabs decide.
  virtual bool callReloadSymbolData(LONG index);
  // Called when a slot is marked modified; nothing here.
  virtual void onStabModified(LONG /*index*/) {}
  // Grows the slots to count; never shrinks, never deletes a table.
  virtual void reserve(LONG count);

  // ---- binding and removing
  // Binds the table (preserve: borrowed, else owned; null empties the slot) with the
  // variable container of its values; false for an index above 100. Binding the table the
  // slot holds already changes nothing.
  bool insertStab(LONG index, SyStSymbTable* table, bool preserve, bool onlCheck = false,
                  CSymAccInterface* varCont = nullptr);
  // Empties a loaded slot (deleting an owned table) and drops its address ranges.
  bool removeStab(LONG index);
  void setStabNo(LONG index, LONG number);

  // ---- access
  // callReloadSymbolData, then getNativeStab; null when the reload failed.
  SyStSymbTable* getStab(LONG index, bool withContext = false);
  // The slot's table. Without context a missing one is traced; with context a borrowed
  // table 0 or 1 in address context is first set to the container's logical address.
  SyStSymbTable* getNativeStab(LONG index, bool withContext);
  // The bound table without reloading or tracing; null when there is none.
  SyStSymbTable* peekStab(LONG index) const;
  CSymAccInterface* getVarCont(LONG index) const;
  // -1 for a bad index.
  LONG getStabNo(LONG index) const;
  LONG getStabCount() const { return static_cast<LONG>(m_slots.size()); }
  // Moves whenever a slot is bound, emptied, read, renumbered, refreshed, made valid or
  // invalid, or the slots grow: with the tables' versions it tells a cache of lookups that
  // what it saw is still in place.
  DWORDLONG getGeneration() const { return m_generation; }
  bool isStabLoaded(LONG index) const { return peekStab(index) != nullptr; }
  // The table's status (0 good); kAllStabs: the first non-zero one; 1 for a bad index or an
  // empty slot.
  LONG checkStabs(LONG index) const;
  // The stab index of the range holding the address (ends inclusive); -1 outside every
  // range; 0 while no range is registered.
  LONG findStabByAddress(DWORD address);
  // The loaded slots with that stab number.
  void collectEntries(LONG stabNo, std::list<SySTabEntry*>& entries);

  // ---- flags and stamps (false for a bad index)
  bool useIVarService(LONG index) const;
  bool anyUsesIVarService() const;
  bool getOnlCheckFlag(LONG index, bool& onlCheck) const;
  bool isTOInstHidden(LONG index) const;
  bool setTOInstHidden(LONG index, bool hidden);
  bool isModified(LONG index, bool& modified) const;
  // Sets the flag and calls onStabModified.
  bool setModified(LONG index);
  // Sets the flag without the hook.
  bool markModified(LONG index);
  void setModifiedAll();
  void clearModifiedAll();
  bool clearModified(LONG index);
  // kAllStabs: whether every loaded slot is valid.
  bool isValid(LONG index) const;
  bool setValid(LONG index);
  // Clears valid and modified.
  bool invalidate(LONG index);
  bool getCreationTime(LONG index, FILETIME& time) const;
  bool setCreationTime(LONG index, const FILETIME& time);
  // Only for a valid slot or after a successful reloadSymbolData.
  bool getVersionStamp(LONG index, QVX_VersionStamp& stamp);
  bool setVersionStamp(LONG index, const QVX_VersionStamp& stamp);
  // Creation time now; tables 1 and 2 get a zero stamp GUID (onStampReset); the others a
  // minor or major step, or a new stamp; then setModified.
  bool touchStab(LONG index, bool major, bool minor);
  // Every slot's lookup scope becomes its global scope. Nothing to do while no scope was set
  // and no slot changed since the last reset: a held read resets on every call.
  void resetScopes();
  bool setScope(LONG index, StRangeID vr, StRangeID nr);
  // Global scope and useIVarService from the table again; the container's ranges again.
  bool refreshStab(LONG index);
  void setLogAddr(const CLogAddr& address) { m_logAddr = address; }
  const CLogAddr& getLogAddr() const { return m_logAddr; }

  // ---- stored form of a slot
  bool writeStab(FsSecCl& s, LONG index) const;
  // Reads into the slot (grown when needed); false for a bad index.
  bool readStab(FsSecCl& s, LONG index);

 protected:
  SySTabEntry* slot(LONG index);
  const SySTabEntry* slot(LONG index) const;

 private:
  struct RangeEnd {
    DWORD last;
    LONG index;
  };

  // Registers the address ranges of the slot's variable container.
  void onVarContInserted(LONG index);
  void removeRanges(LONG index);
  // Inserts one range unless it overlaps; traces a refused overlap with the range before.
  void addRange(const AddressRange& range, LONG index);

  CLogAddr m_logAddr;
  std::vector<SySTabEntry> m_slots;
  std::map<DWORD, RangeEnd> m_ranges;
  DWORDLONG m_generation = 0;
  // Every lookup scope was its global one at the generation m_scopesGlobalAt; setScope clears it.
  bool m_scopesGlobal = false;
  DWORDLONG m_scopesGlobalAt = 0;
};

// Inline: every lookup and value access asks these several times per call.
inline SySTabEntry* SyStabCont::slot(LONG index) {
  return isValidIndex(index) && index < getStabCount() ? &m_slots[static_cast<size_t>(index)] : nullptr;
}

inline const SySTabEntry* SyStabCont::slot(LONG index) const {
  return isValidIndex(index) && index < getStabCount() ? &m_slots[static_cast<size_t>(index)] : nullptr;
}

inline SyStSymbTable* SyStabCont::peekStab(LONG index) const {
  const SySTabEntry* entry = slot(index);
  return entry == nullptr ? nullptr : entry->getTable();
}

inline CSymAccInterface* SyStabCont::getVarCont(LONG index) const {
  const SySTabEntry* entry = slot(index);
  return entry == nullptr ? nullptr : entry->varCont;
}
