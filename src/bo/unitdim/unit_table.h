// The built-in unit table: 429 rows that number every physical dimension and every unit for the
// whole system. A row number is a unit's identifier everywhere: in the unit records of values,
// in the host's interfaces, in stored sections, and as the string resource of its display text.
//
// Row kinds: row 0 is "no dimension" (dimension -1); a heading row (index -1) names a physical
// dimension, and a dimension is always given as the row number of one of its heading rows
// (dimension 0 has two, rows 1 and 2); a unit row (index 0 or above) is a unit, index 0 being
// the dimension's base unit with factor 1 and offset 0. Only the sign of the index counts.
//
// A value x in unit row u is (x - offset(u)) * factor(u) in the base unit; a base value b is
// b / factor(v) + offset(v) in unit row v.
//
// Thread rules: constant data, read from any thread.
#pragma once

#include <array>
#include <optional>

#include "platform/types.h"

inline constexpr LONG kUnitTableSize = 429;

struct UnitTableEntry {
  LONG physDim;  // dimension number 0..85; -1 in row 0
  LONG index;    // -1 heading row; 0 base unit; above 0 further units
  double factor;  // size of the unit in the dimension's base unit; 0 outside unit rows
  double offset;  // zero point of the unit, in the unit itself (-273.15 for degrees Celsius)
  const char* name;  // Windows-1252, as the system's byte strings
};

extern const std::array<UnitTableEntry, kUnitTableSize> g_unitTable;

// The row, or null for a number outside 0..428 (negative numbers included).
const UnitTableEntry* findUnitRow(LONG row);

// A row of a unit (index 0 or above).
bool isUnitRow(LONG row);
// A row that names a physical dimension (index -1 and a dimension, so not row 0).
bool isHeadingRow(LONG row);
// The lowest heading row of the dimension that `row` belongs to; -1 for row 0 and for numbers
// outside the table. A heading row answers the first heading row of its dimension too.
LONG firstHeadingRow(LONG row);

// The conversion rule, computed in this order: (x - offset(from)) * factor(from) / factor(to)
// + offset(to). Both rows must be unit rows of one dimension, else nothing is answered.
std::optional<double> convertUnit(double x, LONG fromRow, LONG toRow);
