// CpConstValTable: the constant table of the compiler side. Besides the constants of its base
// it keeps the constant area: the start address, the next free address and the CIDs it has
// placed. layoutConstants gives each constant of a list its address in the area, in list
// order; an address once set stays (a constant that already has one is skipped), so placement
// is one pass per compilation.
//
// The frame tables of the configuration side derive from it. The initial-value image of the
// placed constants is written by the compiler-side symbol table.
//
// Thread rules: a table belongs to its symbol table and so to one thread at a time.
#pragma once

#include <list>
#include <set>

#include "base/st/stsymtab/st_consttable.h"
#include "base/st/stsymtab/st_id.h"
#include "base/st/stsymtab/st_typetable.h"
#include "platform/types.h"

// The CIDs to place, in placement order.
using CpConstIDList = std::list<StConstEntryID>;

class CpConstValTable : public StSyConstValTable {
 public:
  // Results of layoutConstants.
  enum LayoutResult : LONG {
    LAYOUT_OK = 0,
    LAYOUT_NO_VALUE = 1,   // a listed CID has no constant
    LAYOUT_AREA_FULL = 2,  // the area would pass kMaxAreaEnd
    LAYOUT_NO_TYPE = 3,    // the constant's type has no alignment (the type table lacks it)
  };
  // The constant area ends, like every segment, within 24 bits.
  static constexpr LONG kMaxAreaEnd = 0xFFFFFF;

  explicit CpConstValTable(LONG startAddress = 0) : m_startAddress(startAddress), m_nextAddress(startAddress) {}

  // Places the listed constants that have no address yet; stops at the first failure and
  // leaves what was placed before in place.
  LONG layoutConstants(const CpConstIDList& ids, const StSyTypeTable& types);
  LONG getUsedSize() const { return m_nextAddress - m_startAddress; }

  LONG getStartAddress() const { return m_startAddress; }
  LONG getNextAddress() const { return m_nextAddress; }
  // The CIDs this table placed, ascending.
  const std::set<StConstEntryID>& placedIDs() const { return m_placed; }

 private:
  struct Extent {
    LONG size = 0;
    LONG alignment = 0;
  };
  static Extent extentOf(const StConstantVal& value, const StSyTypeTable& types);
  LONG place(StConstEntryID id, StConstantVal& value, const StSyTypeTable& types);

  LONG m_startAddress;
  LONG m_nextAddress;
  std::set<StConstEntryID> m_placed;
};
