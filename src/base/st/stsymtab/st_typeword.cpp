/*
 * Translates between type words, elementary codes, names, value classes, sizes and external type
 * numbers, and packs an elementary constant into its data-section record. Names, classes and sizes
 * of elementary codes come from one constant table indexed by the code. rowOf is the guarded way
 * into it, so an unlisted code ends in a neutral answer instead of a bad read. Functions that take
 * a word test its flag bits before they extract the code; those that take a bare code go straight
 * to the table.
 */
#include "base/st/stsymtab/st_typeword.h"

#include <array>
#include <cstring>

#include "co/trace/trace.h"

namespace {

struct StdTypeRow {
  const char* upperName;  // null: the code names no type
  const char* lowerName;
  StValClass valClass;
  LONG size;
};

constexpr LONG kTableCodes = 36;

// The position in the array is the type code, so a row cannot be moved or dropped: index 14 must
// stay REAL. Codes 24 to 29 are placeholders with a null upper name that keep 30 to 35 in place.
constexpr std::array<StdTypeRow, kTableCodes> kStdTypes{{
    {"VOID", "void", ST_VC_NONE, 0},
    {"BOOL", "bool", ST_VC_USINT, 1},
    {"BYTE", "byte", ST_VC_USINT, 1},
    {"WORD", "word", ST_VC_UINT, 2},
    {"DWORD", "dword", ST_VC_UDINT, 4},
    {"LWORD", "lword", ST_VC_ULINT, 8},
    {"SINT", "sint", ST_VC_SINT, 1},
    {"INT", "int", ST_VC_INT, 2},
    {"DINT", "dint", ST_VC_DINT, 4},
    {"LINT", "lint", ST_VC_LINT, 8},
    {"USINT", "usint", ST_VC_USINT, 1},
    {"UINT", "uint", ST_VC_UINT, 2},
    {"UDINT", "udint", ST_VC_UDINT, 4},
    {"ULINT", "ulint", ST_VC_ULINT, 8},
    {"REAL", "real", ST_VC_REAL, 4},
    {"LREAL", "lreal", ST_VC_LREAL, 8},
    {"ANYOBJECT", "sysadr", ST_VC_STRUCT, 8},
    {"@MEMADR", "adr", ST_VC_ADDRESS, 4},
    {"TIME", "time", ST_VC_UDINT, 4},
    {"DATE", "date", ST_VC_UDINT, 4},
    {"TOD", "tod", ST_VC_UDINT, 4},
    {"DT", "dt", ST_VC_STRUCT, 8},
    {"StructAlarmId", "alarmtype", ST_VC_DINT, 4},
    {"StructTaskId", "tasktype", ST_VC_UDINT, 4},
    {nullptr, "???", ST_VC_NONE, 0},
    {nullptr, "???", ST_VC_NONE, 0},
    {nullptr, "???", ST_VC_NONE, 0},
    {nullptr, "???", ST_VC_NONE, 0},
    {nullptr, "???", ST_VC_NONE, 0},
    {nullptr, "???", ST_VC_NONE, 0},
    {"ANYTYPE", "???", ST_VC_NONE, 0},
    {"ANYINT", "any_int", ST_VC_NONE, 0},
    {"ANYREAL", "any_real", ST_VC_NONE, 0},
    {"POS_SINT", "???", ST_VC_NONE, 0},
    {"POS_INT", "???", ST_VC_NONE, 0},
    {"POS_DINT", "???", ST_VC_NONE, 0},
}};

// Null for a negative code, for 36 and above and for a placeholder row, so callers test the result
// first. The range check has to precede the indexing, which is unchecked.
const StdTypeRow* rowOf(LONG code) {
  if (code < 0 || code >= kTableCodes) return nullptr;
  const StdTypeRow& row = kStdTypes[static_cast<size_t>(code)];
  return row.upperName != nullptr ? &row : nullptr;
}

struct NamedWord {
  const char* name;
  StTypeSpec word;
};

// The names a declaration may use (upper case).
constexpr std::array<NamedWord, 23> kDeclarableNames{{
    {"VOID", 0x1000},  {"BOOL", 0x1001},  {"BYTE", 0x1002},          {"WORD", 0x1003},
    {"DWORD", 0x1004}, {"LWORD", 0x1005}, {"SINT", 0x1006},          {"INT", 0x1007},
    {"DINT", 0x1008},  {"LINT", 0x1009},  {"USINT", 0x100A},         {"UINT", 0x100B},
    {"UDINT", 0x100C}, {"ULINT", 0x100D}, {"REAL", 0x100E},          {"LREAL", 0x100F},
    {"TIME", 0x1012},  {"DATE", 0x1013},  {"TOD", 0x1014},           {"DT", 0x1015},
    {"STRUCTALARMID", 0x1016},            {"STRUCTTASKID", 0x1017},  {"STRING", ST_TS_STRING},
}};

// The signed magnitude of an integer constant: negative only when the sign word says so (a
// bare bit pattern, sign 0, keeps its bits).
LONG signedValue(ULONG magnitude, LONG sign) {
  // Widening to 64 bits before negating keeps the step defined for large magnitudes: 0x80000000
  // with sign -1 gives -2147483648. With sign 0, 0xFFFFFFFF narrows to -1, but a one-byte 0xFF
  // stays 255 because bitsOf does not sign-extend.
  LONGLONG v = sign < 0 ? -static_cast<LONGLONG>(magnitude) : static_cast<LONGLONG>(magnitude);
  return static_cast<LONG>(v);
}

// Assembles the bytes least significant first, whatever the host's byte order: 0x34, 0x12 with
// width 2 gives 0x1234. The width must not exceed 4, the size of a ULONG.
ULONG bitsOf(const BYTE* value, size_t width) {
  ULONG v = 0;
  for (size_t i = 0; i < width; ++i) v |= static_cast<ULONG>(value[i]) << (8 * i);
  return v;
}

}  // namespace

const char* typeSpecToName(StTypeSpec word) {
  if (isBasicType(word)) {
    const StdTypeRow* row = rowOf(basicTypeCode(word));
    return row != nullptr ? row->upperName : "??StdType??";
  }
  if (isSpecialType(word)) {
    LONG code = specialTypeCode(word);
    if (code == ST_SPECIAL_STRING) return "STRING";
    if (code == ST_SPECIAL_ANYSTRUCT) return "_ANYSTRUCT";
    return "??StSType??";
  }
  return "??Type??";
}

void stdTypeName(std::ostream& os, LONG code) {
  const StdTypeRow* row = rowOf(code);
  os << (row != nullptr ? row->lowerName : "???");
}

// Compares an upper-case copy, so the names in the table must stay upper case to be found. The 0
// for "no match" differs from VOID, which is 0x1000.
StTypeSpec nameToTypeSpec(const String& name) {
  String upper = upcase(name);
  for (const NamedWord& n : kDeclarableNames) {
    if (upper == n.name) return n.word;
  }
  return 0;
}

// VOID is left out although nameToTypeSpec accepts it. The 64-bit integer names are appended last,
// so the order is not that of the codes.
std::list<String> getElementaryTypeNames(bool with64) {
  static constexpr const char* kNames[] = {"BOOL", "BYTE",  "WORD",  "DWORD", "SINT", "INT", "DINT",
                                           "USINT", "UINT", "UDINT", "REAL",  "LREAL", "TIME", "TOD",
                                           "DATE", "DT",    "STRUCTALARMID",   "STRUCTTASKID",      "STRING"};
  std::list<String> names;
  for (const char* n : kNames) names.emplace_back(n);
  if (with64) {
    names.emplace_back("LWORD");
    names.emplace_back("LINT");
    names.emplace_back("ULINT");
  }
  return names;
}

// DT and ANYOBJECT keep the table's ST_VC_STRUCT here, unlike in stdTypeToValClass. A structured
// word has no class of its own and gives ST_VC_NONE.
StValClass typeSpecToValClass(StTypeSpec word) {
  if (isBasicType(word)) {
    const StdTypeRow* row = rowOf(basicTypeCode(word));
    return row != nullptr ? row->valClass : ST_VC_NONE;
  }
  if (isSpecialType(word) && specialTypeCode(word) == ST_SPECIAL_STRING) return ST_VC_STRING;
  return ST_VC_NONE;
}

// Overrides the table for three codes, treating them as integers of their size: 8 bytes for
// ANYOBJECT and DT, 4 for @MEMADR. makeDataRecord takes its record type from here, so a change
// also alters the data records.
StValClass stdTypeToValClass(LONG code) {
  switch (code) {
    case ST_ANYOBJECT:
    case ST_DT:
      return ST_VC_ULINT;
    case ST_MEMADR:
      return ST_VC_DINT;
    default: {
      const StdTypeRow* row = rowOf(code);
      return row != nullptr ? row->valClass : ST_VC_NONE;
    }
  }
}

// Relies on the classes SINT to LREAL being contiguous in the enum; a class inserted between them
// would pass through unchanged.
StValClass normalizeValClass(LONG valClass) {
  if (valClass >= ST_VC_SINT && valClass <= ST_VC_LREAL) return static_cast<StValClass>(valClass);
  if (valClass == ST_VC_ADDRESS) return ST_VC_DINT;
  return ST_VC_NONE;
}

// Keeps the width and drops the sign, so LINT (3) becomes ULINT (7). An address becomes UDINT here
// but DINT in normalizeValClass.
StValClass toUnsignedValClass(LONG valClass) {
  switch (valClass) {
    case ST_VC_SINT:
    case ST_VC_USINT:
      return ST_VC_USINT;
    case ST_VC_INT:
    case ST_VC_UINT:
      return ST_VC_UINT;
    case ST_VC_DINT:
    case ST_VC_UDINT:
    case ST_VC_ADDRESS:
      return ST_VC_UDINT;
    case ST_VC_LINT:
    case ST_VC_ULINT:
      return ST_VC_ULINT;
    case ST_VC_REAL:
    case ST_VC_LREAL:
      return static_cast<StValClass>(valClass);
    default:
      return ST_VC_NONE;
  }
}

// 0 can also come from a listed code such as VOID or ANYINT, and getStdTypeAlignment passes it on,
// so test for it before dividing by the result.
LONG getStdTypeSize(LONG code) {
  const StdTypeRow* row = rowOf(code);
  return row != nullptr ? row->size : 0;
}

LONG getStdTypeAlignment(LONG code) { return getStdTypeSize(code); }

bool isValueTypeSpec(StTypeSpec word) {
  if (isBasicType(word)) {
    LONG code = basicTypeCode(word);
    return (code >= ST_BOOL && code <= ST_LREAL) || (code >= ST_TIME && code <= ST_DT);
  }
  return isSpecialType(word) && specialTypeCode(word) == ST_SPECIAL_STRING;
}

// STRING, 0x201E, becomes 100, and mapTypeSpec turns that back into 0x201E. The structured word
// 0x2028 becomes 30, which maps back to 0x101E, so it does not survive the round trip.
LONG McConvert::unmapTypeSpec(StTypeSpec word) {
  if (isSpecialType(word) && specialTypeCode(word) != ST_SPECIAL_ANYSTRUCT) return specialTypeCode(word) + 70;
  if (isBasicType(word)) return basicTypeCode(word);
  return ST_ANYTYPE;
}

StTypeSpec McConvert::mapTypeSpec(LONG number) {
  // Negative numbers are no type numbers either: OR-ing them in would set every flag bit.
  if (number >= 0 && number <= 30) return ST_TS_ELEMENTARY | static_cast<StTypeSpec>(number);
  if (number >= 100 && number <= 110) return ST_TS_SPECIAL | static_cast<StTypeSpec>(number - 70);
  TraceCtx ctx("base/st/stsymtab/stmcspec", "McConvert::mapTypeSpec");
  ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
  traceMsg(ctx, "ESTypeSpec mismatch");
  return 0;
}

FsSecDataValue makeDataRecord(const StStdValueImage& constant, LONG baseOffset, LONG size) {
  FsSecDataValue record;
  record.type = static_cast<DWORD>(stdTypeToValClass(constant.typeCode));
  // Unsigned addition wraps where a signed one would overflow, as it would for a constant still at
  // its default address 0x7FFFFFFF with a positive base.
  record.address = static_cast<LONG>(static_cast<ULONG>(baseOffset) + static_cast<ULONG>(constant.address));
  record.size = size;
  const BYTE* v = constant.value;
  switch (constant.typeCode) {
    case ST_BOOL:
    case ST_BYTE:
    case ST_USINT:
      record.setULong(bitsOf(v, 1));
      break;
    case ST_WORD:
    case ST_UINT:
      record.setULong(bitsOf(v, 2));
      break;
    case ST_DWORD:
    case ST_UDINT:
    // A REAL travels as its raw bit pattern, not as a converted number: 1.0 is stored as
    // 0x3F800000.
    case ST_REAL:
    case ST_TIME:
    case ST_DATE:
    case ST_TOD:
    case ST_STRUCT_TASK_ID:
      record.setULong(bitsOf(v, 4));
      break;
    case ST_SINT:
      // Value bytes and sign are held apart, so a SINT of -5 arrives as byte 5 with sign -1 and is
      // joined here.
      record.setLong(signedValue(bitsOf(v, 1), constant.sign));
      break;
    case ST_INT:
      record.setLong(signedValue(bitsOf(v, 2), constant.sign));
      break;
    case ST_DINT:
    case ST_MEMADR:
    case ST_STRUCT_ALARM_ID:
      record.setLong(signedValue(bitsOf(v, 4), constant.sign));
      break;
    case ST_LREAL:
      // The length comes from the record's field, which must not be larger than the 8 value bytes
      // of the constant.
      std::memcpy(record.value, v, sizeof record.value);
      break;
    default:
      break;  // 64-bit integers and codes without a value stay 0
  }
  return record;
}
