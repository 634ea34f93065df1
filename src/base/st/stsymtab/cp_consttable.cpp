/*
 * Assigns constants their addresses in one contiguous, ascending area. layoutConstants walks the
 * list and calls place, which takes size and alignment from extentOf, pads m_nextAddress and moves
 * it past the value.
 */
#include "base/st/stsymtab/cp_consttable.h"

#include "base/st/stsymtab/st_constlayout.h"
#include "base/st/stsymtab/st_typeword.h"

CpConstValTable::Extent CpConstValTable::extentOf(const StConstantVal& value, const StSyTypeTable& types) {
  Extent e;
  switch (value.getClass()) {
    case ST_CONST_STD:
      e.size = getStdTypeSize(value.getStdType());
      e.alignment = getStdTypeAlignment(value.getStdType());
      break;
    case ST_CONST_STRING: {
      // Two header elements (maximum and current length) before the characters.
      LONG charSize = getStdTypeSize(value.getCharType());
      // Ten one-byte characters take 2 + 10 = 12 bytes.
      e.size = 2 * charSize + value.getStringLength();
      e.alignment = getStdTypeAlignment(value.getCharType());
      break;
    }
    default:
      e.size = types.getSize(value.getTypeID(), false);
      e.alignment = static_cast<LONG>(types.getAlignment(value.getTypeID()));
      break;
  }
  return e;
}

LONG CpConstValTable::place(StConstEntryID id, StConstantVal& value, const StSyTypeTable& types) {
  Extent e = extentOf(value, types);
  // Also keeps the modulo below from dividing by zero.
  if (e.alignment <= 0 || e.size < 0) return LAYOUT_NO_TYPE;
  LONGLONG next = m_nextAddress;
  // Reserves a full alignment step for padding, so it can refuse slightly early. The sum is 64
  // bits wide and cannot overflow.
  if (next + e.alignment + e.size > kMaxAreaEnd) return LAYOUT_AREA_FULL;
  LONGLONG rest = next % e.alignment;
  // From 13 with alignment 4, rest is 1 and the address becomes 16.
  if (rest != 0) next += e.alignment - rest;
  value.setAddress(static_cast<LONG>(next));
  m_nextAddress = static_cast<LONG>(next + e.size);
  m_placed.insert(id);
  if (value.getClass() != ST_CONST_STD && value.getClass() != ST_CONST_STRING) layoutElements(value, types, false);
  return LAYOUT_OK;
}

LONG CpConstValTable::layoutConstants(const CpConstIDList& ids, const StSyTypeTable& types) {
  for (StConstEntryID id : ids) {
    StConstantVal* value = findConstVal(id);
    if (value == nullptr) return LAYOUT_NO_VALUE;
    // This also covers an ID listed twice.
    if (value->hasAddress()) continue;
    LONG result = place(id, *value, types);
    if (result != LAYOUT_OK) return result;
  }
  return m_nextAddress > kMaxAreaEnd ? LAYOUT_AREA_FULL : LAYOUT_OK;
}
