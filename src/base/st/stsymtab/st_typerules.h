// Compatibility rules of the elementary type codes (StStdTypeCode): implicit assignment,
// explicit conversion, the result type of an operation on two operands, how untyped literals
// and bit strings adapt to their context, value ranges and widening. The symbol checker types
// expressions and parameters with them; the compiler-side table uses them when it changes the
// type of a constant operand.
//
// Two rule sets exist. The user setting "STCompiler\TypeSystem" (a DWORD below the framework's
// key) selects them: 0, a missing setting or a failed read give the default rules, any other
// value the extended rules. Only isAssignableCode, getCommonStdType for a few pairs and
// isAssignableStdType (which falls back on isAssignableCode) depend on it.
//
// Thread rules: the setting is read once per process, on the first call that needs it, and
// cached; any thread may call these functions. Two first calls may both read the store; they
// cache the same value.
#pragma once

#include "base/st/stsymtab/st_id.h"
#include "base/st/stsymtab/st_typeword.h"
#include "base/str/string.h"
#include "platform/types.h"

// The setting that selects the rule set, below the framework's key in the user's store.
inline constexpr const char* kTypeSystemSettingKey = "STCompiler\\TypeSystem";

// True when the cached setting is not 0: the extended rules apply.
bool isStrictTypeSystem();

// The code of a lower-case elementary type name ("bool", "dint", "time_of_day", ...). The
// comparison is exact and case-sensitive; every other text, the 64-bit names included,
// gives ST_ANYTYPE.
LONG getStdTypeCodeByName(const String& name);

// Whether a value of code `source` may be assigned to `target` without a conversion. Equal
// codes are assignable only for the value types (1..15, 18..21).
bool isAssignableCode(LONG target, LONG source);

// Whether a value of code `source` may be converted explicitly to `target`. BOOL converts only
// to and from the bit strings; all numeric and bit-string codes convert among each other; TIME
// to and from INT, UDINT and REAL; DATE_AND_TIME to DATE and TIME_OF_DAY; StructAlarmId to
// DINT; any other pair follows isAssignableCode.
bool isAssignableStdType(LONG target, LONG source);

// The result type of an operation on two operands; ST_ANYTYPE when there is none. Not
// symmetric: the first operand decides for pairs outside the common table.
LONG getCommonStdType(LONG first, LONG second);

// With `toBitString` the bit string of the same width (BOOL..DWORD stay, USINT/POS_SINT give
// BYTE, UINT/POS_INT WORD, UDINT/POS_DINT DWORD, others ST_ANYTYPE); without it the unsigned
// counterpart of a bit string (BOOL gives POS_SINT) and every other code unchanged.
LONG convertBitStringType(LONG code, bool toBitString);

// The code an untyped literal or bit-string operand takes in a context of code `context`:
// bit strings in a bit-string context, the signed integer of the literal's width in a signed
// or real context, else the unsigned one. A context of ST_ANYTYPE gives ST_ANYTYPE.
LONG adaptLiteralType(LONG operand, LONG context);

// Whether a signed 32-bit value lies in the range of an integer code. DINT and LINT take every
// value, UDINT and ULINT 0..2^31-1; non-integer codes give false.
bool isInStdTypeRange(LONG code, LONG value);

// True exactly for (DWORD, REAL) and (REAL, DWORD).
bool isRealDwordPair(LONG first, LONG second);

// Whether `source` widens to `target` without loss: equal codes within 1..15, and a fixed set
// of narrower sources per numeric or bit-string target.
bool isWideningAssignable(LONG target, LONG source);

class StSymbTable;

// Variants on the type IDs of a symbol table. A type's code is its elementary code (a subrange
// has its base's), or ST_ANYTYPE for strings, enumerations, structured and unknown types.
// STRING types are told apart by their length.

// isAssignableCode on the codes; two STRING types when the target is at least as long.
bool isAssignableType(StSymbTable& table, StTypeID target, StTypeID source);
// isAssignableStdType when either code is elementary, an enumeration source counting as the
// table's enumeration base type; two STRING types always; else false.
bool isConvertibleType(StSymbTable& table, StTypeID target, StTypeID source);
// The elementary type of getCommonStdType; for two STRING types the first unless the second
// is longer; otherwise the invalid ID.
StTypeID getCommonType(StSymbTable& table, StTypeID first, StTypeID second);
// Whether the two types share one layout: the same elementary code, or a signed or unsigned
// integer first and the bit string of its width second (SINT/USINT-BYTE, INT/UINT-WORD,
// DINT/UDINT-DWORD).
bool isSameSizeAlias(StSymbTable& table, StTypeID first, StTypeID second);
// The second of two different STRING types when it is shorter, else the first.
StTypeID getShorterStringType(StSymbTable& table, StTypeID first, StTypeID second);

// Forgets the cached setting so that the next rule reads the store again. For tests only: no
// other thread may use the rules meanwhile.
void resetTypeSystemSetting();
