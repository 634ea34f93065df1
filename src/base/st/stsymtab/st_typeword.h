// Type words and value classes. A type word (StTypeSpec) names an elementary type, STRING or
// "any structured type" without a type table: bits 0-11 hold the code, bit 12 says the code
// is an elementary type code, bit 13 that it is a special code (30 STRING, 40 structured).
// The value class (StValClass) is what operands, constants and online access need to know
// of a type's values. Also here: the names, sizes and alignments of the elementary types, and
// the data-section record of an elementary constant.
//
// Thread rules: pure functions on constant tables.
#pragma once

#include <cstdint>
#include <list>
#include <ostream>

#include "base/fs/fs_data.h"
#include "base/str/string.h"
#include "platform/types.h"

using StTypeSpec = DWORD;

inline constexpr StTypeSpec ST_TS_CODE_MASK = 0x0FFF;
inline constexpr StTypeSpec ST_TS_ELEMENTARY = 0x1000;
inline constexpr StTypeSpec ST_TS_SPECIAL = 0x2000;

// Elementary type codes (with the ST_TS_ELEMENTARY flag) and special codes (with
// ST_TS_SPECIAL).
enum StStdTypeCode : LONG {
  ST_VOID = 0,
  ST_BOOL = 1,
  ST_BYTE = 2,
  ST_WORD = 3,
  ST_DWORD = 4,
  ST_LWORD = 5,
  ST_SINT = 6,
  ST_INT = 7,
  ST_DINT = 8,
  ST_LINT = 9,
  ST_USINT = 10,
  ST_UINT = 11,
  ST_UDINT = 12,
  ST_ULINT = 13,
  ST_REAL = 14,
  ST_LREAL = 15,
  ST_ANYOBJECT = 16,
  ST_MEMADR = 17,
  ST_TIME = 18,
  ST_DATE = 19,
  ST_TOD = 20,
  ST_DT = 21,
  ST_STRUCT_ALARM_ID = 22,
  ST_STRUCT_TASK_ID = 23,
  ST_ANYTYPE = 30,  // also the answer for "not elementary"
  ST_ANYINT = 31,
  ST_ANYREAL = 32,
  ST_POS_SINT = 33,
  ST_POS_INT = 34,
  ST_POS_DINT = 35,
};

enum StSpecialTypeCode : LONG {
  ST_SPECIAL_STRING = 30,
  ST_SPECIAL_ANYSTRUCT = 40,
};

inline constexpr StTypeSpec ST_TS_STRING = ST_TS_SPECIAL | ST_SPECIAL_STRING;        // 0x201E
inline constexpr StTypeSpec ST_TS_ANYSTRUCT = ST_TS_SPECIAL | ST_SPECIAL_ANYSTRUCT;  // 0x2028

enum StValClass : LONG {
  ST_VC_SINT = 0,
  ST_VC_INT = 1,
  ST_VC_DINT = 2,
  ST_VC_LINT = 3,
  ST_VC_USINT = 4,
  ST_VC_UINT = 5,
  ST_VC_UDINT = 6,
  ST_VC_ULINT = 7,
  ST_VC_REAL = 8,
  ST_VC_LREAL = 9,
  ST_VC_STRUCT = 10,  // structured or object value
  ST_VC_STRING = 11,
  ST_VC_ADDRESS = 12,
  ST_VC_NONE = 13,
};

constexpr bool isBasicType(StTypeSpec word) { return (word & ST_TS_ELEMENTARY) != 0; }
constexpr bool isSpecialType(StTypeSpec word) { return (word & ST_TS_SPECIAL) != 0; }
// The code of an elementary word; 30 for a word without the flag.
constexpr LONG basicTypeCode(StTypeSpec word) {
  return isBasicType(word) ? static_cast<LONG>(word & ST_TS_CODE_MASK) : ST_ANYTYPE;
}
// The code of a special word; 40 for a word without the flag.
constexpr LONG specialTypeCode(StTypeSpec word) {
  return isSpecialType(word) ? static_cast<LONG>(word & ST_TS_CODE_MASK) : ST_SPECIAL_ANYSTRUCT;
}
// Both keep every other bit of the word.
constexpr StTypeSpec fromBasicType(StTypeSpec word) { return word | ST_TS_ELEMENTARY; }
constexpr StTypeSpec fromSpecialType(StTypeSpec word) { return word | ST_TS_SPECIAL; }

// Upper-case name of a word ("DINT", "STRING", "_ANYSTRUCT", "??StdType??", ...).
const char* typeSpecToName(StTypeSpec word);
// Writes the lower-case name of an elementary code, as dumps show it ("???" when unlisted).
void stdTypeName(std::ostream& os, LONG code);
// The word of an upper- or lower-case type name; 0 for anything that is no declarable type.
StTypeSpec nameToTypeSpec(const String& name);
// The type names a declaration may use; with64 adds LWORD, LINT and ULINT.
std::list<String> getElementaryTypeNames(bool with64);

StValClass typeSpecToValClass(StTypeSpec word);
// As the type word's class, except ANYOBJECT and DT (7) and @MEMADR (2).
StValClass stdTypeToValClass(LONG code);
// 0..9 unchanged, an address becomes 2, anything else 13.
StValClass normalizeValClass(LONG valClass);
StValClass toUnsignedValClass(LONG valClass);

// Byte size of an elementary code; 0 for codes without a size. The alignment equals it.
LONG getStdTypeSize(LONG code);
LONG getStdTypeAlignment(LONG code);
// True for STRING and the elementary codes 1..15 and 18..21.
bool isValueTypeSpec(StTypeSpec word);

struct McConvert {
  // The host's external type number of a word: special codes other than 40 give code + 70,
  // elementary words their code, anything else 30.
  static LONG unmapTypeSpec(StTypeSpec word);
  // The word of an external type number: 0..30 elementary, 100..110 special codes 30..40;
  // anything else is traced as a mismatch and gives 0.
  static StTypeSpec mapTypeSpec(LONG number);
};

// What the data-section record of an elementary constant is built from: its type code, its
// 8 value bytes (little-endian), its sign word (1, -1, or 0 for a bare bit pattern) and its
// own address.
struct StStdValueImage {
  LONG typeCode = ST_ANYTYPE;
  BYTE value[8] = {};
  LONG sign = 1;
  LONG address = 0x7FFFFFFF;
};

// The data record of an elementary constant placed at baseOffset: class of the code as the
// record type, baseOffset + the constant's address, the given size (1 for a single value),
// and the value the device expects for the type.
FsSecDataValue makeDataRecord(const StStdValueImage& constant, LONG baseOffset, LONG size);
