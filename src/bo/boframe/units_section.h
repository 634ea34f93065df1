// The "Units" section: the unit state of one instance as download and upload exchange it.
// First the unit-conversion list (one UnitConvEntry per unit reference of the type, in key
// order), then, in text mode only, CR LF, then the current-unit table (physical dimension ->
// current unit, ascending). Text: decimal numbers, doubles as "%.18g", one blank after every
// number; binary: 4-byte little-endian words and 8-byte doubles, no blanks and no line end.
//
// Writers stop at the first stream error and leave it in the stream; readers empty their
// target first and stop at the first error. The list reader keeps an entry even when one of its
// fields failed; the table reader sets error 18 when the elements read differ from the count.
//
// Thread rules: none; a section belongs to one thread at a time.
#pragma once

#include <list>
#include <map>

#include "base/fs/fs_defs.h"
#include "platform/types.h"

// value in the default unit = value in the current unit * factor + offset.
struct UnitConvEntry {
  LONG id = 0;
  double factor = 0.0;
  double offset = 0.0;

  friend bool operator==(const UnitConvEntry&, const UnitConvEntry&) = default;
};

using UnitConvList = std::list<UnitConvEntry>;
// Physical dimension -> current unit.
using CurrentUnitMap = std::map<LONG, LONG>;

FsSecCl& operator<<(FsSecCl& s, const UnitConvEntry& entry);
FsSecCl& operator<<(FsSecCl& s, const UnitConvList& list);
FsSecCl& operator>>(FsSecCl& s, UnitConvList& list);

// The current-unit table. Named, not operators: FsSecCl's own map operators must stay what
// they are for every other map of this shape.
FsSecCl& writeCurrentUnits(FsSecCl& s, const CurrentUnitMap& units);
FsSecCl& readCurrentUnits(FsSecCl& s, CurrentUnitMap& units);

// List, CR LF in text mode, table; from where the stream stands.
FsSecCl& writeUnitsSection(FsSecCl& s, const UnitConvList& list, const CurrentUnitMap& units);
// List reader, then table reader; the caller looks at the stream's error afterwards.
FsSecCl& readUnitsSection(FsSecCl& s, UnitConvList& list, CurrentUnitMap& units);
