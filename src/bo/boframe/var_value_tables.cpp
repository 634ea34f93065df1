/*
 * Turns variable tables into counted records in a section and back again. A writer empties the
 * section, puts the entry count ahead of the entries and takes its result from the final error
 * state of the stream. A reader clears its target and loops up to the stored count while the
 * stream is good, so a failed read leaves the earlier entries in the table. Value and attribute
 * tables share one pair of templates, which pick the record form by overload. Each pair of
 * functions must keep the same field order and types on both sides.
 */
#include "bo/boframe/var_value_tables.h"

#include <algorithm>

namespace {

bool ok(const FsSecCl& s) { return s.getError() == FS_SEC_OK; }

void writeValueRecord(FsSecCl& s, const VarInstValue& v) {
  s << static_cast<ULONG>(v.Act.value()) << fsBlank << v.Unit << fsBlank << v.Fix;
}

// Act is an entry id, not a plain number, so it goes through a ULONG, the type the writer casts it
// to.
void readValueRecord(FsSecCl& s, VarInstValue& v) {
  ULONG act = v.Act.value();
  s >> act >> v.Unit >> v.Fix;
  v.Act = act;
}

void writeValueRecord(FsSecCl& s, const VarTypeValue& v) {
  // The cast selects the base overload; without it this call would resolve to this same function
  // and recurse without end.
  writeValueRecord(s, static_cast<const VarInstValue&>(v));
  s << fsBlank << static_cast<ULONG>(v.Min.value()) << fsBlank << static_cast<ULONG>(v.Max.value());
}

void readValueRecord(FsSecCl& s, VarTypeValue& v) {
  readValueRecord(s, static_cast<VarInstValue&>(v));
  ULONG min = v.Min.value();
  ULONG max = v.Max.value();
  s >> min >> max;
  v.Min = min;
  v.Max = max;
}

void writeValueRecord(FsSecCl& s, const VarExt& v) {
  // The casts fix the type each field is streamed as. The reader uses locals of the same types, so
  // changing a width here means changing it there too.
  s << static_cast<ULONG>(v.A) << fsBlank << static_cast<ULONG>(v.ATO1) << fsBlank << static_cast<ULONG>(v.ATO2)
    << fsBlank << static_cast<USHORT>(v.G) << fsBlank << static_cast<unsigned char>(v.TE);
}

void readValueRecord(FsSecCl& s, VarExt& v) {
  ULONG a = v.A;
  ULONG ato1 = v.ATO1;
  ULONG ato2 = v.ATO2;
  USHORT g = v.G;
  unsigned char te = v.TE;
  s >> a >> ato1 >> ato2 >> g >> te;
  // The braces fill the members by position, so this order must follow the declaration order in
  // VarExt.
  v = VarExt{a, ato1, ato2, g, te};
}

// Count; per entry: SP, key, SP, present flag, and when present SP and the record.
template <class Table>
LONG writeRecordTable(FsSecCl& s, const Table& table) {
  if (!positionSectionAtStart(s)) return VAR_STREAM_WRITE;
  s << static_cast<ULONG>(table.size());
  for (const auto& [key, record] : table) {
    if (!ok(s)) break;
    s << fsBlank;
    writeVarExtKey(s, key);
    // The parentheses are needed because << binds tighter than !=. An entry without a record is
    // still written, with its flag false, so that its key survives a reload.
    s << fsBlank << (record != nullptr);
    if (record != nullptr) {
      s << fsBlank;
      writeValueRecord(s, *record);
    }
  }
  return varSaveResult(s);
}

// A record is made only for a present entry; an entry whose key is stored already is dropped
// with its record.
template <class Table>
LONG readRecordTable(FsSecCl& s, Table& table) {
  using Record = typename Table::mapped_type::element_type;
  table.clear();
  ULONG count = 0;
  s >> count;
  for (ULONG i = 0; i < count && ok(s); ++i) {
    VarExtKey key;
    bool present = false;
    readVarExtKey(s, key);
    s >> present;
    std::unique_ptr<Record> record;
    if (present && ok(s)) {
      record = std::make_unique<Record>();
      readValueRecord(s, *record);
    }
    // Tested before storing, so an entry whose key, flag or record was cut short never reaches the
    // table.
    if (!ok(s)) break;
    // The record of a repeated key has been read by now, which keeps the stream aligned with the
    // next entry; try_emplace then leaves it in the local pointer, which frees it.
    table.try_emplace(key, std::move(record));
  }
  return varLoadResult(s);
}

// Count, NL; per entry I32 key, SP, I32 value, SP.
template <class Map>
void writeLineMap(FsSecCl& s, const Map& map) {
  s << static_cast<ULONG>(map.size()) << writeNewLine;
  for (const auto& [key, value] : map) {
    if (!ok(s)) break;
    s << static_cast<LONG>(key) << fsBlank << static_cast<LONG>(value) << fsBlank;
  }
}

template <class Map>
void readLineMap(FsSecCl& s, Map& map) {
  map.clear();
  ULONG count = 0;
  s >> count;
  for (ULONG i = 0; i < count && ok(s); ++i) {
    LONG key = 0;
    LONG value = 0;
    s >> key >> value;
    if (!ok(s)) break;
    map.emplace(key, value);
  }
  // emplace ignores a repeated key, so the map ends up smaller than the count: stored keys 5, 5, 7
  // with count 3 give 2 entries, and the section is marked as badly formatted.
  checkMapCount(s, map.size(), count);
}

void writeUsedUnits(FsSecCl& s, const CUsedUnitTable& used) {
  s << static_cast<ULONG>(used.size()) << writeNewLine;
  for (const auto& [physGr, units] : used) {
    if (!ok(s)) break;
    s << physGr << fsBlank << static_cast<ULONG>(units.size()) << fsBlank;
    for (LONG unit : units) s << unit << fsBlank;
    s << writeNewLine;
  }
}

// False when a physical group repeats.
bool readUsedUnits(FsSecCl& s, CUsedUnitTable& used) {
  used.clear();
  ULONG count = 0;
  s >> count;
  for (ULONG i = 0; i < count && ok(s); ++i) {
    LONG physGr = 0;
    ULONG n = 0;
    s >> physGr >> n;
    if (!ok(s)) break;
    // The group is entered before its units are read, so one with a unit count of 0 is kept with
    // an empty list.
    auto [it, inserted] = used.try_emplace(physGr);
    // The stream has no error at this point and stands in front of the repeated group's units. The
    // caller has to turn the false into a failure itself.
    if (!inserted) return false;
    for (ULONG k = 0; k < n && ok(s); ++k) {
      LONG unit = 0;
      s >> unit;
      if (ok(s)) it->second.push_back(unit);
    }
  }
  return true;
}

}  // namespace

bool positionSectionAtStart(FsSecCl& s) {
  // Emptied, not only rewound: a shorter rewrite must not leave the old tail behind.
  if (!ok(s) || s.stream() == nullptr) return false;
  return s.setSize(0) == FS_OK && ok(s);
}

void writeVarExtKey(FsSecCl& s, const VarExtKey& key) { s << key.adr << fsBlank << static_cast<ULONG>(key.cfg); }

void readVarExtKey(FsSecCl& s, VarExtKey& key) {
  ULONG cfg = key.cfg;
  s >> key.adr >> cfg;
  key.cfg = cfg;
}

// Only for maps with unique keys; a multimap keeps repeated keys, so its size says nothing about
// them.
void checkMapCount(FsSecCl& s, std::size_t entries, ULONG count) {
  if (entries != count) s.setFormatError();
}

// Instance sections --------------------------------------------------------------------------

LONG writeVarTable(FsSecCl& s, const CVarInstValueTable& table) { return writeRecordTable(s, table); }
LONG readVarTable(FsSecCl& s, CVarInstValueTable& table) { return readRecordTable(s, table); }

LONG writeInstUnits(FsSecCl& s, const CUnitEntryTable& current, const CUnitEntryTable& typeDefaults) {
  if (!positionSectionAtStart(s)) return VAR_STREAM_WRITE;
  // A count above the records written would make every later load of the section fail.
  const std::size_t records = std::min(current.size(), typeDefaults.size());
  s << static_cast<ULONG>(records);
  auto def = typeDefaults.begin();
  // Pairs go by position, not by key. With current units 1:10, 2:20, 3:30 and defaults 1:11, 2:21
  // the count is 2 and the records are 1 11 10 and 2 21 20; the third current unit is not written.
  for (auto cur = current.begin(); cur != current.end() && def != typeDefaults.end() && ok(s); ++cur, ++def) {
    s << fsBlank << cur->first << fsBlank << def->second << fsBlank << cur->second;
  }
  return varSaveResult(s);
}

LONG readInstUnits(FsSecCl& s, CUnitEntryTable& current) {
  current.clear();
  ULONG count = 0;
  s >> count;
  for (ULONG i = 0; i < count && ok(s); ++i) {
    LONG physGr = 0;
    LONG defaultUnit = 0;
    LONG unit = 0;
    s >> physGr >> defaultUnit >> unit;
    // The default unit is read only to step over it. A repeated group keeps its first unit and
    // raises no error, as the count is not compared here.
    if (ok(s)) current.emplace(physGr, unit);
  }
  return varLoadResult(s);
}

// Type sections ------------------------------------------------------------------------------

LONG writeUnitTables(FsSecCl& s, LONG unitTableSize, const CResolveTable& resolve, const CUsedUnitTable& used,
                     const CUnitEntryTable& defaults) {
  if (!positionSectionAtStart(s)) return VAR_STREAM_WRITE;
  s << unitTableSize << writeNewLine;
  writeLineMap(s, resolve);
  writeUsedUnits(s, used);
  s << writeNewLine;
  writeLineMap(s, defaults);
  return varSaveResult(s);
}

LONG readUnitTables(FsSecCl& s, LONG& unitTableSize, CResolveTable& resolve, CUsedUnitTable& used,
                    CUnitEntryTable& defaults) {
  // Cleared up front because the steps below are skipped after an error; otherwise a failure at
  // the table size would leave old entries in all three tables.
  resolve.clear();
  used.clear();
  defaults.clear();
  s >> unitTableSize;
  if (ok(s)) readLineMap(s, resolve);
  // varLoadResult would answer success for a repeated group, since the stream itself is still
  // good, hence the direct return.
  if (ok(s) && !readUsedUnits(s, used)) return VAR_STREAM_READ;
  if (ok(s)) readLineMap(s, defaults);
  return varLoadResult(s);
}

LONG writeVarTable(FsSecCl& s, const CVarTypeValueTable& table) { return writeRecordTable(s, table); }
LONG readVarTable(FsSecCl& s, CVarTypeValueTable& table) { return readRecordTable(s, table); }

LONG writeVarTable(FsSecCl& s, const CDynArrayTable& table) {
  if (!positionSectionAtStart(s)) return VAR_STREAM_WRITE;
  s << static_cast<ULONG>(table.size()) << fsBlank;
  for (const auto& [key, array] : table) {
    if (!ok(s)) break;
    writeVarExtKey(s, key);
    s << fsBlank << array << fsBlank;
  }
  return varSaveResult(s);
}

LONG readVarTable(FsSecCl& s, CDynArrayTable& table) {
  table.clear();
  ULONG count = 0;
  s >> count;
  for (ULONG i = 0; i < count && ok(s); ++i) {
    VarExtKey key;
    LONG array = 0;
    readVarExtKey(s, key);
    s >> array;
    // A multimap inserts equal keys behind those already there, so several arrays under one size
    // variable all survive, in stored order.
    if (ok(s)) table.emplace(key, array);
  }
  return varLoadResult(s);
}

LONG writeVarTable(FsSecCl& s, const CAttribTable& table) { return writeRecordTable(s, table); }
LONG readVarTable(FsSecCl& s, CAttribTable& table) { return readRecordTable(s, table); }

LONG writeBitFieldTables(FsSecCl& s, const CBitTypeTable& types, const CBitFieldTable& fields) {
  if (!positionSectionAtStart(s)) return VAR_STREAM_WRITE;
  s << static_cast<ULONG>(types.size()) << fsBlank;
  for (const auto& [type, texts] : types) {
    if (!ok(s)) break;
    s << type << fsBlank << texts.setText << fsBlank << texts.unsetText << fsBlank;
  }
  // The second table follows in the same section with its own count, so the reader must consume
  // exactly the stored number of types before it gets here.
  s << writeNewLine << static_cast<ULONG>(fields.size()) << fsBlank;
  for (const auto& [key, entry] : fields) {
    if (!ok(s)) break;
    writeVarExtKey(s, key);
    s << fsBlank << entry.bit << fsBlank << entry.type << fsBlank << entry.third << fsBlank;
  }
  return varSaveResult(s);
}

LONG readBitFieldTables(FsSecCl& s, CBitTypeTable& types, CBitFieldTable& fields) {
  types.clear();
  fields.clear();
  ULONG count = 0;
  s >> count;
  for (ULONG i = 0; i < count && ok(s); ++i) {
    LONG type = 0;
    BitType texts;
    s >> type >> texts.setText >> texts.unsetText;
    if (ok(s)) types.emplace(type, texts);
  }
  // A repeated type puts the stream into an error state, which keeps the field loop below from
  // running.
  if (ok(s)) checkMapCount(s, types.size(), count);
  s >> count;
  for (ULONG i = 0; i < count && ok(s); ++i) {
    VarExtKey key;
    BitEntry entry;
    readVarExtKey(s, key);
    s >> entry.bit >> entry.type >> entry.third;
    if (ok(s)) fields.emplace(key, entry);
  }
  return varLoadResult(s);
}
