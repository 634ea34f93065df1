// Allocators of entry IDs: one per entry table. StSymbEntryIDMgr is the interface; the entry
// table uses its own default allocator, and a system-variable table switches to
// StSysVarIDMgr, under which system variables keep the explicit IDs below 0x10000 (their
// 16-bit system-variable number) and every other entry gets an ID from 0x10000 upwards.
//
// Thread rules: an allocator belongs to its entry table and so to one thread at a time.
#pragma once

#include <map>

#include "base/st/stsymtab/st_id.h"
#include "platform/types.h"

class StSyBaseSymbEntry;

// The entry table's map from ID to its owned entries, which sync walks after loading.
using StSymbEntryMap = std::map<StSymbEntryID, StSyBaseSymbEntry*>;

class StSymbEntryIDMgr {
 public:
  virtual ~StSymbEntryIDMgr() = default;

  // The next free ID.
  virtual StSymbEntryID allocate() = 0;
  // Takes an ID back.
  virtual void release(StSymbEntryID id) = 0;
  // The ID allocate would hand out.
  virtual StSymbEntryID peekNext() const = 0;
  // Adjusts the allocator to the IDs already in the table (after loading); null: none.
  virtual bool sync(const StSymbEntryMap* entries) = 0;
  // True for IDs that are only ever given explicitly, never allocated.
  virtual bool isFixed(StSymbEntryID id) const = 0;
};

class StSysVarIDMgr : public StSymbEntryIDMgr {
 public:
  // The first ID that is not a system-variable number.
  static constexpr DWORD kFirstFreeID = 0x10000;

  // Hands out the next ID and counts on; at the invalid ID it stays there (no wrap), so a
  // fixed ID is never handed out.
  StSymbEntryID allocate() override;
  void release(StSymbEntryID id) override;
  StSymbEntryID peekNext() const override { return m_next; }
  // The next ID becomes max(next, highest non-fixed ID) + 1, but never wraps past the
  // invalid ID; always true.
  bool sync(const StSymbEntryMap* entries) override;
  bool isFixed(StSymbEntryID id) const override { return id.value() < kFirstFreeID; }

  // For tests and for tables that restore the allocator's state.
  void setNext(StSymbEntryID next) { m_next = next; }

 private:
  StSymbEntryID m_next{kFirstFreeID};
};
