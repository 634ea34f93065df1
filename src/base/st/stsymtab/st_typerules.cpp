/*
 * Answers which elementary types and STRINGs may be assigned, converted or combined, mostly by
 * looking codes up in constant tables. The lower-level functions take bare type codes; those at
 * the end take type IDs, fetch the facts from a StSymbTable through factsOf and pass the codes on,
 * treating STRINGs by length because these have no elementary code. A user setting, cached until
 * it is reset, picks between a standard and an extended set of implicit assignments and keeps some
 * mixed results in REAL. Operand order matters in many of the rules.
 */
#include "base/st/stsymtab/st_typerules.h"

#include <atomic>
#include <cstdint>
#include <initializer_list>

#include "base/st/stsymtab/st_symbtable.h"
#include "base/st/stsymtab/st_typenode.h"
#include "co/settings/co_settings.h"

namespace {

// A set of type codes 0..63, one bit per code.
using CodeSet = std::uint64_t;

// Sets bit n for code n, so the codes 0 and 3 give 1 + 8 = 9. The codes must lie in 0..63: the
// sets are constexpr, so a larger one fails to compile instead of shifting too far.
constexpr CodeSet codeSet(std::initializer_list<LONG> list) {
  CodeSet set = 0;
  for (LONG code : list) set |= CodeSet{1} << code;
  return set;
}

// The range test stands before the shift, because shifting a 64-bit value by a negative count or
// by 64 or more is undefined. Such codes are simply not in the set.
constexpr bool contains(CodeSet set, LONG code) { return code >= 0 && code < 64 && ((set >> code) & 1) != 0; }

constexpr bool isIn(LONG code, LONG low, LONG high) { return code >= low && code <= high; }

constexpr bool isBitStringCode(LONG code) { return isIn(code, ST_BOOL, ST_LWORD); }
constexpr bool isNumericOrBitCode(LONG code) { return isIn(code, ST_BOOL, ST_LREAL); }
constexpr bool isValueCode(LONG code) { return isNumericOrBitCode(code) || isIn(code, ST_TIME, ST_DT); }

// ---- the cached rule-set setting ----

std::atomic<bool> g_typeSystemRead{false};
std::atomic<DWORD> g_typeSystem{0};

// A negative result from the settings counts as 0, which selects the standard rules.
DWORD readTypeSystemSetting() {
  DWORD value = 0;
  if (CCoCorviaSettings::getValue(SETTINGS_ROOT_USER, kTypeSystemSettingKey, value) < 0) return 0;
  return value;
}

// ---- implicit assignment ----

struct ImplicitRow {
  LONG target;
  CodeSet standard;
  CodeSet extended;
};

constexpr CodeSet kLiteralsOnly = codeSet({ST_POS_SINT, ST_POS_INT});

// Sources accepted beside equal codes. Targets not listed take kLiteralsOnly in both sets.
constexpr ImplicitRow kImplicitRows[] = {
    {ST_BOOL, 0, 0},
    {ST_BYTE, codeSet({ST_BOOL, ST_POS_SINT}), codeSet({ST_BOOL, ST_SINT, ST_USINT, ST_POS_SINT})},
    {ST_WORD, codeSet({ST_BOOL, ST_BYTE, ST_POS_SINT, ST_POS_INT}),
     codeSet({ST_BOOL, ST_BYTE, ST_INT, ST_USINT, ST_UINT, ST_POS_SINT, ST_POS_INT})},
    {ST_DWORD, codeSet({ST_BOOL, ST_BYTE, ST_WORD, ST_POS_SINT, ST_POS_INT, ST_POS_DINT}),
     codeSet({ST_BOOL, ST_BYTE, ST_WORD, ST_DINT, ST_USINT, ST_UINT, ST_UDINT, ST_POS_SINT, ST_POS_INT,
              ST_POS_DINT})},
    {ST_SINT, codeSet({ST_POS_SINT}), codeSet({ST_BOOL, ST_BYTE, ST_USINT, ST_POS_SINT})},
    {ST_INT, codeSet({ST_SINT, ST_USINT, ST_POS_SINT, ST_POS_INT}),
     codeSet({ST_BOOL, ST_BYTE, ST_WORD, ST_SINT, ST_USINT, ST_UINT, ST_POS_SINT, ST_POS_INT})},
    {ST_DINT, codeSet({ST_SINT, ST_INT, ST_USINT, ST_UINT, ST_POS_SINT, ST_POS_INT, ST_POS_DINT}),
     codeSet({ST_BOOL, ST_BYTE, ST_WORD, ST_DWORD, ST_SINT, ST_INT, ST_USINT, ST_UINT, ST_UDINT, ST_POS_SINT,
              ST_POS_INT, ST_POS_DINT})},
    {ST_USINT, codeSet({ST_POS_SINT}), codeSet({ST_BOOL, ST_BYTE, ST_SINT, ST_POS_SINT})},
    {ST_UINT, codeSet({ST_USINT, ST_POS_SINT, ST_POS_INT}),
     codeSet({ST_BOOL, ST_BYTE, ST_WORD, ST_INT, ST_USINT, ST_POS_SINT, ST_POS_INT})},
    {ST_UDINT, codeSet({ST_USINT, ST_UINT, ST_POS_SINT, ST_POS_INT, ST_POS_DINT}),
     codeSet({ST_BOOL, ST_BYTE, ST_WORD, ST_DWORD, ST_DINT, ST_USINT, ST_UINT, ST_POS_SINT, ST_POS_INT,
              ST_POS_DINT})},
    {ST_REAL, codeSet({ST_SINT, ST_INT, ST_USINT, ST_UINT, ST_POS_SINT, ST_POS_INT}),
     codeSet({ST_BOOL, ST_BYTE, ST_WORD, ST_DWORD, ST_SINT, ST_INT, ST_DINT, ST_USINT, ST_UINT, ST_UDINT,
              ST_POS_SINT, ST_POS_INT, ST_POS_DINT})},
    {ST_LREAL,
     codeSet({ST_SINT, ST_INT, ST_DINT, ST_USINT, ST_UINT, ST_UDINT, ST_REAL, ST_POS_SINT, ST_POS_INT,
              ST_POS_DINT}),
     codeSet({ST_BOOL, ST_BYTE, ST_WORD, ST_DWORD, ST_SINT, ST_INT, ST_DINT, ST_USINT, ST_UINT, ST_UDINT, ST_REAL,
              ST_POS_SINT, ST_POS_INT, ST_POS_DINT})},
    {ST_POS_SINT, codeSet({ST_POS_INT}), codeSet({ST_POS_INT})},
    {ST_POS_INT, codeSet({ST_POS_SINT}), codeSet({ST_POS_SINT})},
};

// For ST_INT the standard set holds ST_SINT, ST_USINT, ST_POS_SINT and ST_POS_INT; the extended
// one adds ST_BOOL, ST_BYTE, ST_WORD and ST_UINT. The target's own code is in neither set, so the
// caller has to deal with equal codes first.
CodeSet implicitSources(LONG target, bool extended) {
  for (const ImplicitRow& row : kImplicitRows) {
    if (row.target == target) return extended ? row.extended : row.standard;
  }
  return kLiteralsOnly;
}

// ---- common result type ----

// The codes of the common table's rows and columns, in order.
constexpr LONG kCommonCodes[] = {ST_BOOL,  ST_BYTE,  ST_WORD, ST_DWORD, ST_LWORD, ST_SINT,     ST_INT,     ST_DINT,
                                 ST_LINT,  ST_USINT, ST_UINT, ST_UDINT, ST_ULINT, ST_REAL,     ST_LREAL,   ST_TIME,
                                 ST_DATE,  ST_TOD,   ST_DT,   ST_POS_SINT, ST_POS_INT, ST_POS_DINT};
// Gives both dimensions of kCommonType, now 22. A code added to the list needs a row and a column
// at the same position, because initialisers left out are silently filled with 0.
constexpr int kCommonSize = static_cast<int>(sizeof(kCommonCodes) / sizeof(kCommonCodes[0]));

constexpr LONG NONE = ST_ANYTYPE;

// The default rules: row = first operand, column = second operand.
constexpr LONG kCommonType[kCommonSize][kCommonSize] = {
    /* BOOL     */ {ST_BOOL, ST_BYTE, ST_WORD, ST_DWORD, ST_LWORD, ST_SINT, ST_INT, ST_DINT, ST_LINT, ST_USINT, ST_UINT,
                    ST_UDINT, ST_ULINT, ST_REAL, ST_LREAL, ST_TIME, ST_DATE, ST_TOD, ST_DT, ST_POS_SINT, ST_POS_INT,
                    ST_POS_DINT},
    /* BYTE     */ {ST_BYTE, ST_BYTE, ST_WORD, ST_DWORD, ST_LWORD, ST_INT, ST_INT, ST_DINT, ST_LINT, ST_USINT, ST_UINT,
                    ST_UDINT, ST_ULINT, ST_REAL, ST_LREAL, ST_TIME, ST_DATE, ST_TOD, ST_DT, ST_BYTE, ST_POS_INT,
                    ST_POS_DINT},
    /* WORD     */ {ST_WORD, ST_WORD, ST_WORD, ST_DWORD, ST_LWORD, ST_DINT, ST_DINT, ST_DINT, ST_LINT, ST_WORD, ST_UINT,
                    ST_UDINT, ST_ULINT, ST_REAL, ST_LREAL, ST_TIME, ST_DATE, ST_TOD, ST_DT, ST_WORD, ST_WORD,
                    ST_POS_DINT},
    /* DWORD    */ {ST_DWORD, ST_DWORD, ST_DWORD, ST_DWORD, ST_DWORD, ST_LREAL, ST_LREAL, ST_LREAL, ST_DWORD, ST_DWORD,
                    ST_DWORD, ST_DWORD, ST_DWORD, ST_LREAL, ST_LREAL, ST_DWORD, ST_DWORD, ST_DWORD, ST_DWORD, ST_DWORD,
                    ST_DWORD, ST_DWORD},
    /* LWORD    */ {NONE, NONE, NONE, NONE, ST_LWORD, NONE, NONE, NONE, NONE, NONE, NONE,
                    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE},
    /* SINT     */ {ST_SINT, ST_INT, ST_DINT, ST_LREAL, ST_LWORD, ST_SINT, ST_INT, ST_DINT, ST_LINT, ST_INT, ST_DINT,
                    ST_LREAL, ST_ULINT, ST_REAL, ST_LREAL, ST_TIME, ST_DATE, ST_TOD, ST_DT, ST_SINT, ST_INT, ST_DINT},
    /* INT      */ {ST_INT, ST_INT, ST_DINT, ST_LREAL, ST_LWORD, ST_INT, ST_INT, ST_DINT, ST_LINT, ST_INT, ST_DINT,
                    ST_LREAL, ST_ULINT, ST_REAL, ST_LREAL, ST_TIME, ST_DATE, ST_TOD, ST_DT, ST_INT, ST_INT, ST_DINT},
    /* DINT     */ {ST_DINT, ST_DINT, ST_DINT, ST_LREAL, ST_DINT, ST_DINT, ST_DINT, ST_DINT, ST_DINT, ST_DINT, ST_DINT,
                    ST_LREAL, ST_DINT, ST_LREAL, ST_LREAL, ST_DINT, ST_DINT, ST_DINT, ST_DINT, ST_DINT, ST_DINT,
                    ST_DINT},
    /* LINT     */ {NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, ST_LINT, NONE, NONE,
                    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE},
    /* USINT    */ {ST_USINT, ST_BYTE, ST_WORD, ST_DWORD, ST_LWORD, ST_INT, ST_INT, ST_DINT, ST_LINT, ST_USINT, ST_UINT,
                    ST_UDINT, ST_ULINT, ST_REAL, ST_LREAL, ST_TIME, ST_DATE, ST_TOD, ST_DT, ST_USINT, ST_POS_INT,
                    ST_POS_DINT},
    /* UINT     */ {ST_UINT, ST_UINT, ST_WORD, ST_DWORD, ST_LWORD, ST_DINT, ST_DINT, ST_DINT, ST_LINT, ST_UINT, ST_UINT,
                    ST_UDINT, ST_ULINT, ST_REAL, ST_LREAL, ST_TIME, ST_DATE, ST_TOD, ST_DT, ST_UINT, ST_UINT,
                    ST_POS_DINT},
    /* UDINT    */ {ST_UDINT, ST_UDINT, ST_UDINT, ST_UDINT, ST_UDINT, ST_LREAL, ST_LREAL, ST_LREAL, ST_UDINT, ST_UDINT,
                    ST_UDINT, ST_UDINT, ST_UDINT, ST_LREAL, ST_LREAL, ST_UDINT, ST_UDINT, ST_UDINT, ST_UDINT, ST_UDINT,
                    ST_UDINT, ST_UDINT},
    /* ULINT    */ {NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE,
                    NONE, ST_ULINT, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE},
    /* REAL     */ {ST_REAL, ST_REAL, ST_REAL, ST_LREAL, ST_REAL, ST_REAL, ST_REAL, ST_LREAL, ST_REAL, ST_REAL, ST_REAL,
                    ST_LREAL, ST_REAL, ST_REAL, ST_LREAL, ST_REAL, ST_REAL, ST_REAL, ST_REAL, ST_REAL, ST_REAL,
                    ST_LREAL},
    /* LREAL    */ {ST_LREAL, ST_LREAL, ST_LREAL, ST_LREAL, ST_LREAL, ST_LREAL, ST_LREAL, ST_LREAL, ST_LREAL, ST_LREAL,
                    ST_LREAL, ST_LREAL, ST_LREAL, ST_LREAL, ST_LREAL, ST_LREAL, ST_LREAL, ST_LREAL, ST_LREAL, ST_LREAL,
                    ST_LREAL, ST_LREAL},
    /* TIME     */ {NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE,
                    NONE, NONE, NONE, NONE, ST_TIME, NONE, NONE, NONE, NONE, NONE, NONE},
    /* DATE     */ {NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE,
                    NONE, NONE, NONE, NONE, NONE, ST_DATE, NONE, NONE, NONE, NONE, NONE},
    /* TOD      */ {NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE,
                    NONE, NONE, NONE, NONE, NONE, NONE, ST_TOD, NONE, NONE, NONE, NONE},
    /* DT       */ {NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE,
                    NONE, NONE, NONE, NONE, NONE, NONE, NONE, ST_DT, NONE, NONE, NONE},
    /* POS_SINT */ {ST_POS_SINT, ST_BYTE, ST_WORD, ST_DWORD, ST_LWORD, ST_SINT, ST_INT, ST_DINT, ST_LINT, ST_USINT,
                    ST_UINT, ST_UDINT, ST_ULINT, ST_REAL, ST_LREAL, ST_TIME, ST_DATE, ST_TOD, ST_DT, ST_POS_SINT,
                    ST_POS_INT, ST_POS_DINT},
    /* POS_INT  */ {ST_POS_INT, ST_POS_INT, ST_WORD, ST_DWORD, ST_LWORD, ST_INT, ST_INT, ST_DINT, ST_LINT, ST_POS_INT,
                    ST_UINT, ST_UDINT, ST_ULINT, ST_REAL, ST_LREAL, ST_TIME, ST_DATE, ST_TOD, ST_DT, ST_POS_INT,
                    ST_POS_INT, ST_POS_DINT},
    /* POS_DINT */ {ST_POS_DINT, ST_POS_DINT, ST_POS_DINT, ST_DWORD, ST_LWORD, ST_DINT, ST_DINT, ST_DINT, ST_LINT,
                    ST_POS_DINT, ST_POS_DINT, ST_UDINT, ST_ULINT, ST_LREAL, ST_LREAL, ST_TIME, ST_DATE, ST_TOD, ST_DT,
                    ST_POS_DINT, ST_POS_DINT, ST_POS_DINT},
};

// The extended rules keep these pairs in single precision (REAL instead of LREAL).
struct CodePair {
  LONG first;
  LONG second;
};
// The default table gives ST_LREAL for these. Pairs are matched in order, so each combination is
// listed in both directions.
constexpr CodePair kExtendedRealPairs[] = {
    {ST_DWORD, ST_REAL}, {ST_REAL, ST_DWORD},    {ST_DINT, ST_REAL},     {ST_REAL, ST_DINT},
    {ST_UDINT, ST_REAL}, {ST_REAL, ST_UDINT},    {ST_REAL, ST_POS_DINT}, {ST_POS_DINT, ST_REAL},
};

int commonIndex(LONG code) {
  for (int i = 0; i < kCommonSize; ++i) {
    if (kCommonCodes[i] == code) return i;
  }
  return -1;
}

bool isExtendedRealPair(LONG first, LONG second) {
  for (const CodePair& pair : kExtendedRealPairs) {
    if (pair.first == first && pair.second == second) return true;
  }
  return false;
}

// Codes outside the common table that a 32-bit or real first operand absorbs.
constexpr CodeSet kAbsorbedByFirst = codeSet({ST_VOID, ST_ANYOBJECT, ST_MEMADR, ST_STRUCT_ALARM_ID,
                                              ST_STRUCT_TASK_ID, ST_ANYINT, ST_ANYREAL});
// Looked at only when the second code has no column: ST_DWORD with ST_VOID stays ST_DWORD. The
// other way round, ST_VOID has no row and the result is ST_ANYTYPE.
constexpr CodeSet kAbsorbingFirst = codeSet({ST_DWORD, ST_DINT, ST_UDINT, ST_REAL, ST_LREAL});

// ---- widening ----

struct WideningRow {
  LONG target;
  CodeSet sources;
};

// Sources accepted beside equal codes; targets outside BOOL..LREAL accept nothing.
constexpr WideningRow kWideningRows[] = {
    {ST_BOOL, 0},
    {ST_BYTE, codeSet({ST_BOOL, ST_POS_SINT})},
    {ST_WORD, codeSet({ST_BOOL, ST_BYTE, ST_USINT, ST_POS_SINT, ST_POS_INT})},
    {ST_DWORD, codeSet({ST_BOOL, ST_BYTE, ST_WORD, ST_USINT, ST_UINT, ST_POS_SINT, ST_POS_INT, ST_POS_DINT})},
    {ST_LWORD, codeSet({ST_BOOL, ST_POS_SINT, ST_POS_INT})},
    {ST_LINT, codeSet({ST_BOOL, ST_POS_SINT, ST_POS_INT})},
    {ST_ULINT, codeSet({ST_BOOL, ST_POS_SINT, ST_POS_INT})},
    {ST_SINT, codeSet({ST_BOOL, ST_POS_SINT})},
    {ST_USINT, codeSet({ST_BOOL, ST_POS_SINT})},
    {ST_INT, codeSet({ST_BOOL, ST_BYTE, ST_SINT, ST_USINT, ST_POS_SINT, ST_POS_INT})},
    {ST_UINT, codeSet({ST_BOOL, ST_BYTE, ST_USINT, ST_POS_SINT, ST_POS_INT})},
    {ST_DINT,
     codeSet({ST_BOOL, ST_BYTE, ST_WORD, ST_SINT, ST_INT, ST_USINT, ST_UINT, ST_POS_SINT, ST_POS_INT, ST_POS_DINT})},
    {ST_UDINT, codeSet({ST_BOOL, ST_BYTE, ST_WORD, ST_USINT, ST_UINT, ST_POS_SINT, ST_POS_INT, ST_POS_DINT})},
    {ST_REAL, codeSet({ST_BOOL, ST_BYTE, ST_WORD, ST_SINT, ST_INT, ST_USINT, ST_UINT, ST_POS_SINT, ST_POS_INT})},
    {ST_LREAL, codeSet({ST_BOOL, ST_BYTE, ST_WORD, ST_DWORD, ST_SINT, ST_INT, ST_DINT, ST_USINT, ST_UINT, ST_UDINT,
                        ST_REAL, ST_POS_SINT, ST_POS_INT, ST_POS_DINT})},
};

// ---- names ----

struct NamedCode {
  const char* name;
  LONG code;
};

// Tested in this order; the 64-bit types have no entry.
constexpr NamedCode kStdTypeNames[] = {
    {"bool", ST_BOOL},   {"byte", ST_BYTE},   {"word", ST_WORD},   {"dword", ST_DWORD},
    {"sint", ST_SINT},   {"int", ST_INT},     {"dint", ST_DINT},   {"usint", ST_USINT},
    {"uint", ST_UINT},   {"udint", ST_UDINT}, {"real", ST_REAL},   {"lreal", ST_LREAL},
    {"time_of_day", ST_TOD}, {"date_and_time", ST_DT}, {"time", ST_TIME}, {"date", ST_DATE},
};

}  // namespace

// True selects the extended rules; any setting other than 0 counts. The first call reads the
// setting, later calls use the cached value. Threads that arrive together before the flag is set
// may each read the setting and store what they got.
bool isStrictTypeSystem() {
  if (!g_typeSystemRead.load(std::memory_order_acquire)) {
    g_typeSystem.store(readTypeSystemSetting(), std::memory_order_relaxed);
    // The value is stored before the flag, and the release here pairs with the acquire above. In
    // the reverse order another thread could see the flag set and still load the old value.
    g_typeSystemRead.store(true, std::memory_order_release);
  }
  return g_typeSystem.load(std::memory_order_relaxed) != 0;
}

// Clears only the flag: the next isStrictTypeSystem() reads the setting again, and the old value
// is overwritten then.
void resetTypeSystemSetting() { g_typeSystemRead.store(false, std::memory_order_release); }

LONG getStdTypeCodeByName(const String& name) {
  for (const NamedCode& entry : kStdTypeNames) {
    if (compare(name, entry.name) == 0) return entry.code;
  }
  return ST_ANYTYPE;
}

bool isAssignableCode(LONG target, LONG source) {
  // Equal codes pass only for value types. Two ST_ANYTYPE operands are refused, because that code
  // says only that neither is elementary, not that they are the same type.
  if (target == source) return isValueCode(target);
  return contains(implicitSources(target, isStrictTypeSystem()), source);
}

// Wider than isAssignableCode(), which is its last resort: numeric and bit types other than
// ST_BOOL convert among each other in either direction, for example ST_LREAL to ST_SINT. The
// setting matters only if that last line is reached.
bool isAssignableStdType(LONG target, LONG source) {
  // The two ST_BOOL tests must come first. ST_BOOL lies inside the numeric range, so the test
  // after them would otherwise accept it together with ST_INT.
  if (source == ST_BOOL) return isBitStringCode(target);
  if (target == ST_BOOL) return isBitStringCode(source);
  if (isNumericOrBitCode(target) && isNumericOrBitCode(source)) return true;
  constexpr CodeSet kTimePartners = codeSet({ST_INT, ST_UDINT, ST_REAL});
  if (target == ST_TIME && contains(kTimePartners, source)) return true;
  if (source == ST_TIME && contains(kTimePartners, target)) return true;
  // One way only: a date and time can yield its date or its time of day, but neither of these
  // makes a full ST_DT.
  if (source == ST_DT && (target == ST_DATE || target == ST_TOD)) return true;
  if (source == ST_STRUCT_ALARM_ID && target == ST_DINT) return true;
  return isAssignableCode(target, source);
}

// Finds the result type for two operands. ST_SINT with ST_UINT gives ST_DINT; ST_INT with ST_UDINT
// gives ST_LREAL, as no 32-bit integer type holds both ranges. Order counts: ST_BYTE with ST_TIME
// gives ST_TIME, ST_TIME with ST_BYTE gives ST_ANYTYPE.
LONG getCommonStdType(LONG first, LONG second) {
  // Runs before the table lookup, so equal codes that have no row are returned as well, ST_ANYTYPE
  // included.
  if (first == second) return first;
  if (first == ST_BOOL) return second;
  const int row = commonIndex(first);
  if (row < 0) return ST_ANYTYPE;
  const int column = commonIndex(second);
  if (column < 0) return contains(kAbsorbingFirst, first) && contains(kAbsorbedByFirst, second) ? first : ST_ANYTYPE;
  // Must precede the table, which knows only the default result. The pair test comes first, so the
  // setting is consulted only where it matters.
  if (isExtendedRealPair(first, second) && isStrictTypeSystem()) return ST_REAL;
  return kCommonType[row][column];
}

// Moves a code between bit strings and unsigned types of the same width. The directions treat
// other codes differently: towards bit strings ST_INT has no partner and gives ST_ANYTYPE, away
// from them it comes back unchanged.
LONG convertBitStringType(LONG code, bool toBitString) {
  if (toBitString) {
    switch (code) {
      case ST_BOOL:
      case ST_BYTE:
      case ST_WORD:
      case ST_DWORD:
        return code;
      case ST_USINT:
      case ST_POS_SINT:
        return ST_BYTE;
      case ST_UINT:
      case ST_POS_INT:
        return ST_WORD;
      case ST_UDINT:
      case ST_POS_DINT:
        return ST_DWORD;
      default:
        return ST_ANYTYPE;
    }
  }
  switch (code) {
    case ST_BOOL:
      // A literal code rather than ST_USINT leaves the sign open; adaptLiteralType() then settles
      // it from the context.
      return ST_POS_SINT;
    case ST_BYTE:
      return ST_USINT;
    case ST_WORD:
      return ST_UINT;
    case ST_DWORD:
      return ST_UDINT;
    default:
      return code;
  }
}

// Gives a literal a definite type from its context, keeping the literal's own width. ST_POS_SINT
// becomes ST_SINT beside ST_INT, ST_USINT beside ST_UINT, and ST_BYTE beside ST_WORD, where the
// conversion to a bit string already settles it.
LONG adaptLiteralType(LONG operand, LONG context) {
  if (context == ST_ANYTYPE) return ST_ANYTYPE;
  const LONG code = convertBitStringType(operand, isBitStringCode(context));
  constexpr CodeSet kSignedContexts = codeSet({ST_SINT, ST_INT, ST_DINT, ST_LINT, ST_REAL, ST_LREAL});
  const bool isSigned = contains(kSignedContexts, context);
  switch (code) {
    case ST_POS_SINT:
      return isSigned ? ST_SINT : ST_USINT;
    case ST_POS_INT:
      return isSigned ? ST_INT : ST_UINT;
    case ST_POS_DINT:
      return isSigned ? ST_DINT : ST_UDINT;
    default:
      return code;
  }
}

bool isInStdTypeRange(LONG code, LONG value) {
  switch (code) {
    case ST_SINT:
      return isIn(value, -128, 127);
    case ST_INT:
      return isIn(value, -32768, 32767);
    case ST_DINT:
    case ST_LINT:
      return true;
    case ST_USINT:
      return isIn(value, 0, 255);
    case ST_UINT:
      return isIn(value, 0, 65535);
    case ST_UDINT:
    case ST_ULINT:
      // Only the sign can be wrong here, since a LONG ends at 2147483647, below the upper limit of
      // both types.
      return value >= 0;
    default:
      return false;
  }
}

bool isRealDwordPair(LONG first, LONG second) {
  return (first == ST_DWORD && second == ST_REAL) || (first == ST_REAL && second == ST_DWORD);
}

// ST_DINT from ST_UINT passes, ST_UINT from ST_DINT does not; ST_REAL refuses ST_DINT while
// ST_LREAL takes it. Unlike in isAssignableCode(), equal codes of date and time types are refused,
// as the first test ends the call for them.
bool isWideningAssignable(LONG target, LONG source) {
  if (!isNumericOrBitCode(target)) return false;
  if (target == source) return true;
  for (const WideningRow& row : kWideningRows) {
    if (row.target == target) return contains(row.sources, source);
  }
  return false;
}

namespace {

// What the ID variants need to know of a type.
struct TypeFacts {
  LONG code = ST_ANYTYPE;
  bool isString = false;
  // Compared only after both types have proved to be STRINGs.
  LONG stringLength = -1;
  bool isEnum = false;
};

TypeFacts factsOf(const StSymbTable& table, StTypeID id) {
  TypeFacts facts;
  facts.code = table.getStdTypeCode(id);
  facts.isEnum = table.isEnumType(id);
  facts.isString = table.isStringType(id);
  facts.stringLength = table.getStringLength(id);
  return facts;
}

bool bothStrings(const TypeFacts& a, const TypeFacts& b) { return a.isString && b.isString; }

}  // namespace

// A STRING fits a target that is at least as long: 20 characters into 80 passes, 80 into 20 does
// not. Other pairs without an elementary code reach isAssignableCode() with ST_ANYTYPE twice and
// are refused, even for the same type ID.
bool isAssignableType(StSymbTable& table, StTypeID target, StTypeID source) {
  const TypeFacts t = factsOf(table, target);
  const TypeFacts s = factsOf(table, source);
  if (t.code == ST_ANYTYPE && s.code == ST_ANYTYPE && bothStrings(t, s)) return t.stringLength >= s.stringLength;
  return isAssignableCode(t.code, s.code);
}

// Unlike isAssignableType(), this accepts STRINGs whatever their lengths, so 80 characters into 20
// passes here.
bool isConvertibleType(StSymbTable& table, StTypeID target, StTypeID source) {
  const TypeFacts t = factsOf(table, target);
  const TypeFacts s = factsOf(table, source);
  // An enumeration converts as its base type, which the table supplies without an ID, so the same
  // one serves all of them. The target gets no such replacement.
  const LONG sourceCode = s.isEnum ? table.getEnumBaseType() : s.code;
  if (t.code != ST_ANYTYPE || sourceCode != ST_ANYTYPE) return isAssignableStdType(t.code, sourceCode);
  return bothStrings(t, s);
}

StTypeID getCommonType(StSymbTable& table, StTypeID first, StTypeID second) {
  const TypeFacts a = factsOf(table, first);
  const TypeFacts b = factsOf(table, second);
  const LONG code = getCommonStdType(a.code, b.code);
  // Table types have codes below 30, so does their common code; the elementary IDs are the codes.
  if (code != ST_ANYTYPE) return StTypeID{static_cast<DWORD>(code)};
  // The longer STRING can hold either operand; with equal lengths the first is returned. A STRING
  // paired with a type that is not one ends in the invalid ID.
  if (bothStrings(a, b)) return b.stringLength > a.stringLength ? second : first;
  return StTypeID::invalid;
}

// The second type is the one that may be the bit string: ST_INT with ST_WORD is true, ST_WORD with
// ST_INT is false. Equal codes are true except ST_ANYTYPE, which does not show that two types have
// the same size.
bool isSameSizeAlias(StSymbTable& table, StTypeID first, StTypeID second) {
  const LONG a = factsOf(table, first).code;
  const LONG b = factsOf(table, second).code;
  if (a == b) return a != ST_ANYTYPE;
  switch (b) {
    case ST_BYTE: return a == ST_SINT || a == ST_USINT;
    case ST_WORD: return a == ST_INT || a == ST_UINT;
    case ST_DWORD: return a == ST_DINT || a == ST_UDINT;
    default: return false;
  }
}

// The second type wins only if both are STRINGs and it is strictly shorter. Otherwise the first
// comes back, so the result need not be a STRING.
StTypeID getShorterStringType(StSymbTable& table, StTypeID first, StTypeID second) {
  if (first == second) return first;
  const TypeFacts a = factsOf(table, first);
  const TypeFacts b = factsOf(table, second);
  return bothStrings(a, b) && b.stringLength < a.stringLength ? second : first;
}
