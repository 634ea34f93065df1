// MCVarVariant: one typed item of a variable's value in the device's value image, as the
// online back-ends read and write it. A variable's value is a list of items in offset order
// (MCVarList): one per elementary part, each with its own access result after a read.
//
// Type codes are those of the debug-service telegrams: 0 SINT, 1 INT, 2 DINT, 3 LINT, 4 USINT,
// 5 UINT, 6 UDINT, 7 ULINT, 8 REAL, 9 LREAL (scalars in the host's order), 10 a byte block, 11
// a counted string (capacity, length, characters), 12 two 32-bit words. Blocks and strings own
// their bytes here; the host record kept their length and address in the eight value bytes.
//
// Threads: items belong to the request that fills them.
#pragma once

#include <list>
#include <vector>

#include "platform/types.h"
#include "platform/variant.h"

struct MCVarVariant {
  static constexpr LONG kNoValue = 13;
  static constexpr LONG kBlock = 10;
  static constexpr LONG kCountedString = 11;
  static constexpr LONG kTwoWords = 12;
  // The access result of an item the device accessed.
  static constexpr LONG kAccessed = 255;
  // Offsets compare in their low 24 bits; a lone block item keeps its segment above.
  static constexpr DWORD kOffsetMask = 0x00FFFFFF;

  LONG typeCode = kNoValue;
  ULONGLONG value = 0;
  // Codes 10 and 11: the bytes (a string: capacity, length, characters).
  std::vector<BYTE> data;
  DWORD offset = 0;
  LONG accessResult = 0;
  BOOL good = FALSE;

  // Type code and value from a VARIANT of the item types; false (traced "error variant type",
  // the item unchanged) for any other.
  bool valueFromCOMVariant(const VARIANT& source);
  // The VARIANT of the item's value, not cleared first; false (traced "error typespec") for a
  // code without one.
  bool valueToCOMVariant(VARIANT& out) const;
  VARTYPE getVarType() const;
  // Sets the device's access result and the good flag with it.
  void setAccessResult(LONG result) {
    accessResult = result;
    good = result == kAccessed ? TRUE : FALSE;
  }
  DWORD offset24() const { return offset & kOffsetMask; }
  // Bytes of a scalar code (1, 2, 4 or 8); 0 for the others.
  static DWORD scalarSize(LONG typeCode);
};

using MCVarList = std::list<MCVarVariant>;
