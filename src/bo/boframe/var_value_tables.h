// The tables of the variable containers and their section forms. A type's variable container
// keeps the default, minimum and maximum value of every variable per configuration mask, its
// attributes, bit fields, dynamic arrays and the unit tables; an instance's container keeps the
// actual values and the current units. Each table (or group of tables) lives in a section of its own; the
// functions below write and read exactly one such section through FsSecCl, in both the text
// and the binary encoding. (The configuration tables of a type and the current configuration
// of an instance are written by the frame variable containers themselves.)
//
// Every writer empties the section and writes it from its start, and answers 0, or
// VAR_STREAM_WRITE when the section ends in an error state (or cannot be emptied). Every
// reader empties its targets first, reads as many entries as the stored count says (stopping
// at the first stream error) and answers 0 or VAR_STREAM_READ. Maps whose stored entries
// repeat a key (unit references, default units, bit types) put the stream into error 18;
// value and attribute tables keep the first entry of a repeated key and discard the others;
// the multimaps keep every entry in stored order.
//
// Thread rules: none inside; tables and sections belong to one thread at a time.
#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <utility>

#include "base/falloc/alloc_pool.h"
#include "base/fs/fs_defs.h"
#include "base/st/stsymtab/st_id.h"
#include "bo/boframe/var_ext_key.h"
#include "platform/types.h"

// Results of the table sections (component 0x13).
enum VarTableResult : LONG {
  VAR_OK = 0,
  VAR_STREAM_WRITE = 21,
  VAR_STREAM_READ = 27,
};

// Records --------------------------------------------------------------------------------------

// The value of one instance variable for one configuration mask: Act names its value in the
// instance's constant-value table; Unit is the physical group of the value's dimension (0:
// no unit); Fix is a fixed unit row or -1. Pool-allocated.
class VarInstValue : public CAllocPool<> {
 public:
  VarInstValue() = default;
  VarInstValue(StConstEntryID act, LONG unit, LONG fix) : Act(act), Unit(unit), Fix(fix) {}
  VarInstValue(const VarInstValue&) = default;
  VarInstValue& operator=(const VarInstValue&) = default;
  ~VarInstValue() override = default;

  StConstEntryID Act;
  LONG Unit = -1;
  LONG Fix = -1;
};

// The description of one type variable: Act holds the default value, Min and Max the limits,
// each a constant id of the type's constant-value table. Pool-allocated.
class VarTypeValue : public VarInstValue {
 public:
  VarTypeValue() = default;
  VarTypeValue(const VarTypeValue&) = default;
  VarTypeValue& operator=(const VarTypeValue&) = default;
  ~VarTypeValue() override = default;

  StConstEntryID Min;
  StConstEntryID Max;
};

// The attributes of one variable; a new record has every field all ones.
struct VarExt {
  DWORD A = 0xFFFFFFFFu;
  DWORD ATO1 = 0xFFFFFFFFu;
  DWORD ATO2 = 0xFFFFFFFFu;
  USHORT G = 0xFFFF;
  BYTE TE = 0xFF;
};

struct BitEntry {
  LONG bit = 0;
  LONG type = 0;
  LONG third = 0;  // the text ID of the bit's comment
};

// Text ids of a bit type's set and cleared state; -1 when absent.
struct BitType {
  LONG setText = -1;
  LONG unsetText = -1;
};

// Tables ---------------------------------------------------------------------------------------

namespace var_tables_detail {
// A node of a libstdc++ red-black tree: the node base (colour and three links), then the
// value. The pooled allocator refuses any other request size, so a mismatch shows at once.
template <class K, class V>
inline constexpr std::size_t kNodeSize = 4 * sizeof(void*) + sizeof(std::pair<const K, V>);
template <class K, class V>
using PoolAlloc = alloc_pool::CPoolAllocator<std::pair<const K, V>, kNodeSize<K, V>>;
}  // namespace var_tables_detail

template <class K, class V>
using PooledMap = std::map<K, V, std::less<K>, var_tables_detail::PoolAlloc<K, V>>;
template <class K, class V>
using PooledMultimap = std::multimap<K, V, std::less<K>, var_tables_detail::PoolAlloc<K, V>>;

// Actual values of an instance; an entry may have no record.
class CVarInstValueTable : public PooledMap<VarExtKey, std::unique_ptr<VarInstValue>> {};
// Default values and limits of a type's variables; an entry may have no record.
class CVarTypeValueTable : public PooledMap<VarExtKey, std::unique_ptr<VarTypeValue>> {};
// Physical group to unit: the type's default units, or an instance's current units.
class CUnitEntryTable : public std::map<LONG, LONG> {};
// Array-size variable to the address of each dynamic array whose element count it gives.
class CDynArrayTable : public PooledMultimap<VarExtKey, LONG> {};
class CBitFieldTable : public std::multimap<VarExtKey, BitEntry> {};
// Unit reference id to a unit-table row (a dimension row: that dimension's current unit).
class CResolveTable : public PooledMap<LONG, LONG> {};
// Physical group to the units it offers, in insertion order.
class CUsedUnitTable : public std::map<LONG, std::list<LONG>> {};
class CAttribTable : public PooledMap<VarExtKey, std::unique_ptr<VarExt>> {};
// Bit type to the text ids of its states.
class CBitTypeTable : public std::map<LONG, BitType> {};

// Empties the section and positions it at offset 0 for rewriting; false when it has an error,
// no stream, or the stream refuses (error 16 then).
bool positionSectionAtStart(FsSecCl& s);

// Instance sections --------------------------------------------------------------------------

LONG writeVarTable(FsSecCl& s, const CVarInstValueTable& table);
LONG readVarTable(FsSecCl& s, CVarInstValueTable& table);

// The current units paired, position by position, with the type's default units: per record
// physical group, default unit, current unit. Only complete pairs are written, and the count
// is the number of records written. Reading keeps physical group and current unit.
LONG writeInstUnits(FsSecCl& s, const CUnitEntryTable& current, const CUnitEntryTable& typeDefaults);
LONG readInstUnits(FsSecCl& s, CUnitEntryTable& current);

// Type sections ------------------------------------------------------------------------------

// Unit table size, unit references, offered units, default units. Reading answers
// VAR_STREAM_READ also when a physical group of the offered units repeats.
LONG writeUnitTables(FsSecCl& s, LONG unitTableSize, const CResolveTable& resolve, const CUsedUnitTable& used,
                     const CUnitEntryTable& defaults);
LONG readUnitTables(FsSecCl& s, LONG& unitTableSize, CResolveTable& resolve, CUsedUnitTable& used,
                    CUnitEntryTable& defaults);

LONG writeVarTable(FsSecCl& s, const CVarTypeValueTable& table);
LONG readVarTable(FsSecCl& s, CVarTypeValueTable& table);
LONG writeVarTable(FsSecCl& s, const CDynArrayTable& table);
LONG readVarTable(FsSecCl& s, CDynArrayTable& table);
LONG writeVarTable(FsSecCl& s, const CAttribTable& table);
LONG readVarTable(FsSecCl& s, CAttribTable& table);

// Bit types, then the bit fields.
LONG writeBitFieldTables(FsSecCl& s, const CBitTypeTable& types, const CBitFieldTable& fields);
LONG readBitFieldTables(FsSecCl& s, CBitTypeTable& types, CBitFieldTable& fields);

// Pieces shared with the comment sections ----------------------------------------------------

// I32 adr, SP, U32 cfg.
void writeVarExtKey(FsSecCl& s, const VarExtKey& key);
void readVarExtKey(FsSecCl& s, VarExtKey& key);
// Error 18 at the current position when a map read holds fewer entries than its stored count
// (a repeated key) and the stream has no error yet.
void checkMapCount(FsSecCl& s, std::size_t entries, ULONG count);
inline LONG varSaveResult(const FsSecCl& s) { return s.getError() == FS_SEC_OK ? VAR_OK : VAR_STREAM_WRITE; }
inline LONG varLoadResult(const FsSecCl& s) { return s.getError() == FS_SEC_OK ? VAR_OK : VAR_STREAM_READ; }
