/*
 * Streams the conversion list and the current-unit map as two counted runs of numbers on one
 * section. The combined writer and reader call the two halves in the same order, list before map,
 * because neither run carries a marker of its own. Failures stay in the stream's error state,
 * which the loops test before going on.
 */
#include "bo/boframe/units_section.h"

namespace {

bool ok(const FsSecCl& s) { return s.getError() == FS_SEC_OK; }

}  // namespace

FsSecCl& operator<<(FsSecCl& s, const UnitConvEntry& entry) {
  return s << entry.id << fsBlank << entry.factor << fsBlank << entry.offset;
}

FsSecCl& operator<<(FsSecCl& s, const UnitConvList& list) {
  s << static_cast<ULONG>(list.size()) << fsBlank;
  for (const UnitConvEntry& entry : list) {
    if (!ok(s)) break;
    s << entry << fsBlank;
  }
  return s;
}

FsSecCl& operator>>(FsSecCl& s, UnitConvList& list) {
  list.clear();
  ULONG count = 0;
  s >> count;
  if (!ok(s)) return s;
  for (ULONG i = 0; i < count && ok(s); ++i) {
    // Kept even when a field failed: the caller sees how far the stream got.
    UnitConvEntry& entry = list.emplace_back();
    s >> entry.id >> entry.factor >> entry.offset;
  }
  return s;
}

FsSecCl& writeCurrentUnits(FsSecCl& s, const CurrentUnitMap& units) {
  s << static_cast<ULONG>(units.size()) << fsBlank;
  for (const auto& [physGr, unit] : units) {
    if (!ok(s)) break;
    s << physGr << fsBlank << unit << fsBlank;
  }
  return s;
}

FsSecCl& readCurrentUnits(FsSecCl& s, CurrentUnitMap& units) {
  units.clear();
  ULONG count = 0;
  s >> count;
  for (ULONG i = 0; i < count && ok(s); ++i) {
    LONG physGr = 0;
    LONG unit = 0;
    s >> physGr >> unit;
    if (ok(s)) units[physGr] = unit;  // a repeated dimension keeps the unit read last
  }
  // Count 3 with dimensions 5, 7, 5 leaves two entries in the map, so the mismatch becomes a
  // format error.
  if (ok(s) && units.size() != count) s.setFormatError();
  return s;
}

FsSecCl& writeUnitsSection(FsSecCl& s, const UnitConvList& list, const CurrentUnitMap& units) {
  s << list;
  // Number extraction has to skip this line end, since the reader has no step for it.
  if (!s.isBinary()) s << "\r\n";
  return writeCurrentUnits(s, units);
}

FsSecCl& readUnitsSection(FsSecCl& s, UnitConvList& list, CurrentUnitMap& units) {
  s >> list;
  return readCurrentUnits(s, units);
}
