/*
 * Holds the current values and units of an instance's variables and keeps them in step with the
 * type's defaults. A variable's record is found by address and configuration and names its
 * constant in the value table by id; constants may be shared, so a shared one is copied before it
 * is changed. A new unit converts the values that follow it, and a new array size locks or unlocks
 * elements and gives the array a new type. Units and values are set up by the init or load methods
 * first, and the version digests are computed from what is then stored.
 */
#include "bo/boframe/inst_var_cont.h"

#include <unordered_set>
#include <cmath>
#include <iostream>
#include <limits>
#include <unordered_set>
#include <vector>

#include "bo/boframe/frame_const_table.h"
#include "bo/boframe/type_var_cont.h"
#include "bo/boframe/var_cont_dump.h"
#include "bo/boframe/var_digest.h"
#include "bo/unitdim/unit_table.h"
#include "co/tools/co_crypthash.h"
#include "co/trace/trace.h"

namespace {

constexpr const char* kNoInstVarType = "m_pBOFrameTypeVarCont is invalid";

DWORD hexOf(LONG v) { return static_cast<DWORD>(v); }

// Both bounds are included. They are held as long double, so the limits of 32-bit integers and of
// double are represented exactly.
struct Range {
  long double low;
  long double high;
};

// The value range of an elementary type code that the unit conversion handles; false for
// codes it leaves alone.
bool rangeOfCode(LONG code, Range& range, bool& isInteger) {
  isInteger = true;
  switch (code) {
    case 6: range = {-128.0L, 127.0L}; return true;
    case 7: range = {-32768.0L, 32767.0L}; return true;
    case 8: range = {-2147483648.0L, 2147483647.0L}; return true;
    case 1: case 2: case 10: range = {0.0L, 255.0L}; return true;
    case 3: case 11: range = {0.0L, 65535.0L}; return true;
    case 4: case 12: range = {0.0L, 4294967295.0L}; return true;
    default: break;
  }
  // Only the two floating-point codes can still match here; for the remaining codes the function
  // returns false and range keeps its old content.
  isInteger = false;
  if (code == 14) {
    range = {-3.4028234663852886e38L, 3.4028234663852886e38L};
    return true;
  }
  if (code == 15) {
    range = {-1.7976931348623157e308L, 1.7976931348623157e308L};
    return true;
  }
  return false;
}

// Goes through the dimension's common base: the source offset and factor lead to it, the target
// factor and offset lead away. With from {factor 2, offset 10} and to {factor 4, offset 1}, the
// value 30 becomes 1 + 2 * 20 / 4 = 11.
long double applyRule(long double v, const UnitTableEntry& from, const UnitTableEntry& to) {
  return static_cast<long double>(to.offset) +
         static_cast<long double>(from.factor) * (v - static_cast<long double>(from.offset)) /
             static_cast<long double>(to.factor);
}

long double limited(long double v, const Range& range) {
  // NaN passes through unchanged, so that the callers can recognise it after limiting.
  if (std::isnan(v)) return v;
  return v < range.low ? range.low : (v > range.high ? range.high : v);
}

// Both rows are unit rows of one dimension.
bool convertible(LONG from, LONG to) {
  // A negative index marks a row that stands for a dimension and not for a unit; such a row has no
  // conversion of its own, even if physDim agrees.
  const UnitTableEntry* f = findUnitRow(from);
  const UnitTableEntry* t = findUnitRow(to);
  return f != nullptr && t != nullptr && f->physDim == t->physDim && f->index >= 0 && t->index >= 0;
}

// Leaves out untouched when there is no usable limit, so the caller keeps the bound of the type's
// range.
bool limitOf(const StConstantVal* limit, long double& out) {
  double d = 0.0;
  if (limit == nullptr || !limit->getDoubleValue(d)) return false;
  out = d;
  return true;
}

// The value as a signed 32-bit number.
bool readLong(const StConstantVal& value, LONG& out) {
  // The signed form is tried first. An unsigned value is accepted up to 0x7FFFFFFF; 0x80000000 is
  // refused, because the cast would turn it into a negative number.
  if (value.getIntValue(out)) return true;
  ULONG u = 0;
  if (value.getUnsignedValue(u) && u <= 0x7FFFFFFFu) {
    out = static_cast<LONG>(u);
    return true;
  }
  return false;
}

// The class is tested before the cast. Null and values of another class both give null, so callers
// need one test for a missing and for an unsuitable value.
StStdConstantVal* asStd(StConstantVal* value) {
  return value != nullptr && value->getClass() == ST_CONST_STD ? static_cast<StStdConstantVal*>(value) : nullptr;
}

// The VARIANT of a standard value for the version digests; false for types it has no form for.
bool stdValueToVariant(const StConstantVal& value, VARIANT& v) {
  // The type tag is set only after the value was read, so on failure the caller holds an empty
  // VARIANT.
  VariantInit(&v);
  LONG i = 0;
  ULONG u = 0;
  double d = 0.0;
  switch (value.getStdType()) {
    case 6: if (!value.getIntValue(i)) return false; v.vt = VT_I1; v.cVal = static_cast<CHAR>(i); return true;
    case 7: if (!value.getIntValue(i)) return false; v.vt = VT_I2; v.iVal = static_cast<SHORT>(i); return true;
    case 8: if (!value.getIntValue(i)) return false; v.vt = VT_I4; v.lVal = i; return true;
    case 1: case 2: case 10:
      if (!value.getUnsignedValue(u)) return false;
      v.vt = VT_UI1;
      v.bVal = static_cast<BYTE>(u);
      return true;
    case 3: case 11:
      if (!value.getUnsignedValue(u)) return false;
      v.vt = VT_UI2;
      v.uiVal = static_cast<USHORT>(u);
      return true;
    // Codes 18, 19 and 20 take part in the digests as 32-bit numbers, although rangeOfCode does
    // not know them and the unit conversion therefore leaves them alone.
    case 4: case 12: case 18: case 19: case 20:
      if (!value.getUnsignedValue(u)) return false;
      v.vt = VT_UI4;
      v.ulVal = u;
      return true;
    case 14: if (!value.getDoubleValue(d)) return false; v.vt = VT_R4; v.fltVal = static_cast<FLOAT>(d); return true;
    case 15: if (!value.getDoubleValue(d)) return false; v.vt = VT_R8; v.dblVal = d; return true;
    default: return false;
  }
}

void addLong(CCoBufferedHash& hash, LONG value) {
  BYTE bytes[4];
  // The byte order is fixed to lowest byte first and does not depend on the processor: 0x01020304
  // is hashed as 04 03 02 01. Changing it would change the digests for the same data.
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<BYTE>(static_cast<DWORD>(value) >> (8 * i));
  hash.addData(bytes, sizeof bytes);
}

}  // namespace

// Converts the value in place. False means that the units do not fit together, the value could not
// be read or written, or the result is no number; a type that is not converted counts as success
// and stays as it is. The limits must already be in the target unit, since they are compared with
// the converted value.
bool convertUnitValue(StStdConstantVal& value, LONG from, LONG to, const StConstantVal* min,
                      const StConstantVal* max) {
  if (!convertible(from, to)) return false;
  Range range{};
  bool isInteger = false;
  if (!rangeOfCode(value.getStdType(), range, isInteger)) return true;
  double v = 0.0;
  if (!value.getDoubleValue(v)) return false;
  long double x = applyRule(v, *findUnitRow(from), *findUnitRow(to));
  // Integers are cut towards zero, not rounded: 2.9 becomes 2 and -2.9 becomes -2.
  if (isInteger) x = std::trunc(x);
  // The limits narrow the value, the type's range bounds it in any case: a limit converted
  // beyond the type (a minimum of -100 for an unsigned value) is no value of it.
  Range limits = range;
  long double limit = 0.0L;
  if (limitOf(min, limit)) limits.low = limit;
  if (limitOf(max, limit)) limits.high = limit;
  x = limited(limited(x, limits), range);
  // This must come before the casts below: converting NaN to an integer type is undefined.
  if (std::isnan(x)) return false;
  switch (value.getStdType()) {
    case 6: case 7: case 8: return value.setIntValue(static_cast<LONG>(x));
    case 14: return value.setRealValue(static_cast<float>(x));
    case 15: return value.setLRealValue(static_cast<double>(x));
    // Only the unsigned codes arrive here, because rangeOfCode has already sorted out the types
    // that are not converted.
    default: return value.setUIntValue(static_cast<ULONG>(x));
  }
}

// The counterpart of convertUnitValue for a VARIANT: it knows no variable and so applies no
// minimum or maximum, only the range of the VARIANT's integer type. Units that do not match and
// other VARIANT types leave the value unchanged.
void convertUnitVariant(VARIANT& value, LONG from, LONG to) {
  if (!convertible(from, to)) return;
  const UnitTableEntry& f = *findUnitRow(from);
  const UnitTableEntry& t = *findUnitRow(to);
  // Integers are limited to their own type's range: truncating 70000 into 16 bits would
  // give a wrapped, unrelated number.
  auto integer = [&](auto& field) {
    using T = std::remove_reference_t<decltype(field)>;
    const long double x = std::trunc(applyRule(static_cast<long double>(field), f, t));
    if (std::isnan(x)) return;
    const Range range{static_cast<long double>(std::numeric_limits<T>::min()),
                      static_cast<long double>(std::numeric_limits<T>::max())};
    // A VT_I2 of 70, converted from factor 1000 to factor 1 without offsets, gives 70000 and is
    // stored as 32767.
    field = static_cast<T>(limited(x, range));
  };
  switch (value.vt) {
    case VT_I1: integer(value.cVal); break;
    case VT_UI1: integer(value.bVal); break;
    case VT_I2: integer(value.iVal); break;
    case VT_UI2: integer(value.uiVal); break;
    case VT_I4: integer(value.lVal); break;
    case VT_UI4: integer(value.ulVal); break;
    case VT_R4: value.fltVal = static_cast<FLOAT>(applyRule(value.fltVal, f, t)); break;
    case VT_R8: value.dblVal = static_cast<DOUBLE>(applyRule(value.dblVal, f, t)); break;
    default: break;
  }
}

// The tables are handed in and may be missing. setActVal and initSysVar test the ones they need
// before they start; helpers such as appendValue, recreateValues and namesArrayOnce use them
// without a test and rely on that.
CBOInstVarCont::CBOInstVarCont(CBOFrameTypeVarCont* typeVarCont, const CVarTypeValueTable* typeValues,
                               const CDynArrayTable* dynArrayTab, CBOFrameConstValTable* varValueTab,
                               CBOFrameConstValTable* cfgValueTab)
    : CBOFrameInstVarCont(typeVarCont),
      m_pTypeValues(typeValues),
      m_pDynArrayTab(dynArrayTab),
      m_pVarValueTab(varValueTab),
      m_pCfgValueTab(cfgValueTab) {}

CBOInstVarCont::~CBOInstVarCont() {
  TraceCtx ctx(__FILE__, "CBOInstVarCont::~CBOInstVarCont");
  traceAt(ctx, TRACE_CTORDTOR, __LINE__, "Obj(): DTOR");
}

// Gives null when the type container is missing or of another class, and traces it under the
// caller's name, so callers just leave.
CBOTypeVarCont* CBOInstVarCont::typeCont(const char* function) {
  auto* type = dynamic_cast<CBOTypeVarCont*>(typeVarCont());
  if (type == nullptr) traceObj(TRACE_ERROR, __LINE__, function, kNoInstVarType);
  return type;
}

// ---- units ----

LONG CBOInstVarCont::getCurrentUnit(LONG physGr) {
  auto it = units().find(physGr);
  if (it == units().end()) {
    // -1 serves as "no unit" in the callers, which test for it before they use the result as a
    // row.
    traceObj(TRACE_ERROR, __LINE__, "CBOInstVarCont::getCurrentUnit", "no CurrentUnit found for PhysGr(%i)", physGr);
    return -1;
  }
  return it->second;
}

LONG CBOInstVarCont::getUnitSize() {
  CBOTypeVarCont* type = typeCont("CBOInstVarCont::getUnitSize");
  return type != nullptr ? type->getUnitSize() : 0;
}

// Changes only the stored unit; setCurrentUnit also converts the values. The checks go from the
// dimension to the unit, each with its own code, and nothing is changed until all have passed.
LONG CBOInstVarCont::setUnit(LONG physGr, LONG unit) {
  static constexpr const char* kFunction = "CBOInstVarCont::setUnit";
  // Rows are valid below both the type's own table size and the size of the fixed table. Without a
  // type the size is 0, so every dimension is refused.
  const LONG n = std::min(getUnitSize(), kUnitTableSize);
  auto it = units().find(physGr);
  if (physGr < 0 || physGr >= n || it == units().end()) {
    traceObj(TRACE_ERROR, __LINE__, kFunction, "PhysGr(%i) is not a physikal dimension", physGr);
    return BO_VC_BAD_PHYS_DIM;
  }
  if (!matchUnit(physGr, unit) || unit >= n) {
    traceObj(TRACE_ERROR, __LINE__, kFunction, "Unit(%i) is not a valid unit for PhysGr(%i)", unit, physGr);
    return BO_VC_BAD_UNIT;
  }
  if (!isUnitRow(unit)) {
    traceObj(TRACE_ERROR, __LINE__, kFunction, "Unit(%i) is not a unit", unit);
    return BO_VC_NOT_A_UNIT;
  }
  // Setting the same unit again must not count as a change, so it returns before the version is
  // touched.
  if (it->second == unit) return BO_VC_OK;
  changeUnitVersion(VF_ONLINE | VF_DATA);
  it->second = unit;
  return BO_VC_OK;
}

StConstantVal* CBOInstVarCont::findCfgValue(StConstEntryID cid) const {
  return m_pCfgValueTab != nullptr ? m_pCfgValueTab->findConstVal(cid) : nullptr;
}

// Changes the unit of a dimension and converts the variable values and configuration values that
// are shown in it, so that the quantities stay the same while their numbers change.
LONG CBOInstVarCont::setCurrentUnit(LONG physGr, LONG unit) {
  static constexpr const char* kFunction = "CBOInstVarCont::setCurrentUnit";
  // The old unit must be fetched before setUnit overwrites it: the conversions below start from
  // it.
  const LONG old = getCurrentUnit(physGr);
  const LONG result = setUnit(physGr, unit);
  if (result != BO_VC_OK) {
    traceObj(TRACE_ERROR, __LINE__, kFunction, "setUnit failed");
    return result;
  }
  if (unit == old) return BO_VC_OK;
  for (auto& [key, record] : values()) {
    // Fix -1 means that the variable follows the current unit of its dimension. A variable with a
    // fixed unit keeps its number.
    if (record == nullptr || record->Unit != physGr || record->Fix != -1) continue;
    StStdConstantVal* v = asStd(m_pVarValueTab ? m_pVarValueTab->findConstVal(record->Act) : nullptr);
    // Limits come converted into the new current unit already.
    StConstantValPtr min = getMinVal(key.adr, key.cfg);
    StConstantValPtr max = getMaxVal(key.adr, key.cfg);
    if (v == nullptr || min == nullptr || max == nullptr) return BO_VC_INTERNAL;
    // Other records may name a shared constant, and converting it in place would change them too.
    // unmarkValue gives this record its own copy under a new id, so v has to be looked up again;
    // the old pointer still refers to the shared constant.
    if (v->isShared()) {
      if (!unmarkValue(key.adr, *record, kFunction)) return BO_VC_INTERNAL;
      v = asStd(m_pVarValueTab->findConstVal(record->Act));
      if (v == nullptr) return BO_VC_INTERNAL;
    }
    convertUnitValue(*v, old, unit, min.get(), max.get());
  }
  // The container itself is also the map from configuration constants to their units, reached
  // through its base class. These values have no minimum and maximum here, so only the range of
  // their type limits them.
  for (const auto& [cid, bfUnit] : static_cast<const CBfVarUnitMap&>(*this)) {
    if (bfUnit.physGr != physGr || bfUnit.fixUnit != -1) continue;
    StStdConstantVal* v = asStd(findCfgValue(cid));
    if (v == nullptr) return BO_VC_INTERNAL;
    convertUnitValue(*v, old, unit);
  }
  return BO_VC_OK;
}

// Searches the dimensions of this instance for the one with the given dimension id and returns its
// row, or -1. It is the way back from a unit row, which knows only its physDim, to the key of
// units().
LONG CBOInstVarCont::getPhysGrIdx(LONG dimensionId) {
  for (const auto& [physGr, unit] : units()) {
    const UnitTableEntry* row = findUnitRow(physGr);
    if (row != nullptr && row->physDim == dimensionId) return physGr;
  }
  traceObj(TRACE_ERROR, __LINE__, "CBOInstVarCont::getPhysGrIdx", "%i is not an (local) PhysGrIdx", dimensionId);
  return -1;
}

// Appends, for each id of the type, the factor and offset that lead from the unit in use to the
// default unit. The list is not cleared first, and entries added before a failing row stay in it.
LONG CBOInstVarCont::getUnitTable(UnitConvList& list) {
  CBOTypeVarCont* type = typeCont("CBOInstVarCont::getUnitTable");
  if (type == nullptr) return BO_VC_MISSING;
  for (const auto& [id, row] : type->resolveTable()) {
    const UnitTableEntry* entry = findUnitRow(row);
    LONG c = -1;
    LONG d = -1;
    // A dimension row (negative index) takes the instance's current unit. A unit row is a fixed
    // unit: it is itself the unit in use, and its dimension has to be found first to learn the
    // default.
    if (entry == nullptr || entry->index < 0) {
      c = getCurrentUnit(row);
      d = type->getDefaultUnit(row);
      if (c == -1 || d == -1) return BO_VC_NOT_A_UNIT;
    } else {
      const LONG g = getPhysGrIdx(entry->physDim);
      d = g == -1 ? -1 : type->getDefaultUnit(g);
      if (g == -1 || d == -1) return BO_VC_FIX_DIM_MISSING;
      c = row;
    }
    const UnitTableEntry* cur = findUnitRow(c);
    const UnitTableEntry* def = findUnitRow(d);
    if (cur == nullptr || def == nullptr || def->factor == 0.0) return BO_VC_NOT_A_UNIT;
    // This is the rule of applyRule multiplied out to default = factor * value + offset. With the
    // current unit {factor 2, offset 10} and the default {factor 4, offset 1}, the factor is 0.5
    // and the offset 1 - 10 * 2 / 4 = -4, so 30 becomes 11.
    const double factor = cur->factor / def->factor;
    list.push_back({id, factor, def->offset - cur->offset * cur->factor / def->factor});
  }
  return BO_VC_OK;
}

LONG CBOInstVarCont::getCurrentUnits(CurrentUnitMap& out) {
  out = units();
  return BO_VC_OK;
}

// Takes the configuration as given; the overload below replaces it by the current one only when
// useCurrentCfg is set. Note the different order of the arguments.
StConstantValPtr CBOInstVarCont::convertVal(LONG adr, const StConstantVal& value, bool toCurrent, bool round,
                                            ULONG cfg) {
  return convertVal(value, adr, cfg, false, round, toCurrent);
}

// Returns a converted copy and leaves the given value alone; null means that it was refused. The
// type's record for the address decides whether and in which dimension the value is converted.
StConstantValPtr CBOInstVarCont::convertVal(const StConstantVal& value, LONG adr, ULONG cfg, bool useCurrentCfg,
                                            bool round, bool toCurrent) {
  static constexpr const char* kFunction = "CBOInstVarCont::convertVal";
  if (useCurrentCfg) cfg = getConfiguration();
  const VarTypeValue* typeValue = nullptr;
  if (m_pTypeValues != nullptr) {
    auto it = findApplicableEntry(*m_pTypeValues, adr, cfg);
    if (it != m_pTypeValues->end()) typeValue = it->second.get();
  }
  if (typeValue == nullptr) {
    traceObj(TRACE_ERROR, __LINE__, kFunction, "no Unit found for Adr(0x%08X)", hexOf(adr));
    return nullptr;
  }
  if (round) {
    traceObj(TRACE_ERROR, __LINE__, kFunction, "rounding not supported");
    return nullptr;
  }
  // The cast to StStdConstantVal further down depends on this test.
  if (value.getClass() != ST_CONST_STD) {
    traceObj(TRACE_ERROR, __LINE__, kFunction, "copyConstantVal failed");
    return nullptr;
  }
  StConstantValPtr copy = value.cloneShared(value.isShared());
  // A variable with a fixed unit or without a dimension (Unit 0) has the same number in both
  // directions, so the plain copy is the result.
  if (typeValue->Fix != -1 || typeValue->Unit == 0) return copy;
  const LONG physGr = typeValue->Unit;
  LONG from = getDefaultUnit(physGr);
  LONG to = getCurrentUnit(physGr);
  // The default-to-current direction is the basis; the way back only exchanges the two units.
  if (!toCurrent) std::swap(from, to);
  if (!convertible(from, to)) {
    traceObj(TRACE_ERROR, __LINE__, kFunction, "no possible conversion PhysGr(%i), From(%i), To(%i)", physGr, from,
             to);
    return nullptr;
  }
  if (from != to) convertUnitValue(static_cast<StStdConstantVal&>(*copy), from, to);
  return copy;
}

// Converts a bare VARIANT between two given rows. An unknown row and a difference in dimension
// have separate codes, and the value is unchanged in both cases.
LONG CBOInstVarCont::convertVal(VARIANT& value, LONG from, LONG to) {
  static constexpr const char* kFunction = "CBOInstVarCont::convertVal";
  const UnitTableEntry* f = findUnitRow(from);
  const UnitTableEntry* t = findUnitRow(to);
  if (f == nullptr || t == nullptr) {
    traceObj(TRACE_WARNING, __LINE__, kFunction, "unit-idx to big");
    return BO_VC_NOT_A_UNIT;
  }
  if (f->physDim != t->physDim) {
    traceObj(TRACE_WARNING, __LINE__, kFunction, "physical dimension mismatch");
    return BO_VC_BAD_PHYS_DIM;
  }
  convertUnitVariant(value, from, to);
  return BO_VC_OK;
}

void CBOInstVarCont::clearUnits() {
  units().clear();
  setUnitsLoaded(false);
}

LONG CBOInstVarCont::saveUnit(FsSecCl& s) {
  CBOTypeVarCont* type = typeCont("CBOInstVarCont::saveUnit");
  if (type == nullptr) return BO_VC_MISSING;
  return writeInstUnits(s, units(), type->defaultUnits());
}

LONG CBOInstVarCont::initUnit(FsSecCl& s) {
  const LONG result = readInstUnits(s, units());
  setUnitsLoaded(result == VAR_OK);
  return result == VAR_OK ? BO_VC_OK : BO_VC_READ_ERROR;
}

LONG CBOInstVarCont::initUnit() {
  CBOTypeVarCont* type = typeCont("CBOInstVarCont::initUnit");
  if (type == nullptr) return BO_VC_MISSING;
  // emplace does not replace an entry, so units that are already set stay and only missing
  // dimensions receive the type's default.
  for (const auto& [physGr, unit] : type->defaultUnits()) units().emplace(physGr, unit);
  setUnitsLoaded(true);
  return BO_VC_OK;
}

// Hashes the current unit of every dimension that the type's table refers to. The signature
// describes the units in use; the version takes it over only when the units' modify flag is set.
void CBOInstVarCont::calculateUnitVersion() {
  static constexpr const char* kFunction = "CBOInstVarCont::calculateUnitVersion";
  // Cleared first, so an early return leaves the null stamp and not the signature of an earlier
  // state.
  unitSignature() = g_stampNull;
  CBOTypeVarCont* type = typeCont(kFunction);
  if (type == nullptr) return;
  CCoBufferedHash hash;
  for (const auto& [id, row] : type->resolveTable()) {
    const UnitTableEntry* entry = findUnitRow(row);
    // Rows of fixed units cannot differ between instances of the type, so only dimension rows are
    // hashed. Dimension row 5 with current unit 7 adds the bytes 05 00 00 00 07 00 00 00.
    if (entry == nullptr || entry->index >= 0) continue;
    const LONG current = getCurrentUnit(row);
    if (current == -1) return;
    addLong(hash, row);
    addLong(hash, current);
  }
  GUID digest = g_guidNull;
  if (!hash.getHashAsGUID(&digest)) {
    traceObj(TRACE_ERROR, __LINE__, kFunction, "getHashAsGUID failed");
    digest = g_guidNull;
  }
  unitSignature() = QVX_VersionStamp{digest, 0, 0};
  if (!isModifyFlagClear(KIND_UNITS)) unitVersion() = unitSignature();
}

// ---- values ----

StConstantVal* CBOInstVarCont::getActConstVal(LONG adr, ULONG cfg) {
  auto it = findApplicableEntry(values(), adr, cfg);
  if (it == values().end() || it->second == nullptr || m_pVarValueTab == nullptr) return nullptr;
  return m_pVarValueTab->findConstVal(it->second->Act);
}

StConstantVal* CBOInstVarCont::getActStdVal(LONG adr) {
  // A locked array element lies beyond the array's current size and counts as having no value,
  // even if a record still exists.
  if (isLockedEntry(adr)) return nullptr;
  return asStd(getActConstVal(adr, getConfiguration()));
}

LONG CBOInstVarCont::getVarUnit(LONG adr) {
  auto it = findApplicableEntry(values(), adr, getConfiguration());
  if (it == values().end() || it->second == nullptr) return -1;
  // A fixed unit takes precedence over the dimension; without one the answer is the dimension's
  // row, not its current unit.
  return it->second->Fix != -1 ? it->second->Fix : it->second->Unit;
}

// Adds the records of the address that apply to the current configuration. The list is not
// cleared, and its pointers refer to records that the value table owns, so they end when a record
// is erased.
bool CBOInstVarCont::getValCfgList(LONG adr, std::list<const VarInstValue*>& records) {
  const ULONG cfg = getConfiguration();
  auto it = findApplicableEntry(values(), adr, cfg);
  if (it == values().end() || it->second == nullptr) return false;
  for (; it != values().end() && it->first.adr == adr; ++it) {
    if (it->first.appliesTo(cfg)) records.push_back(it->second.get());
  }
  return true;
}

void CBOInstVarCont::getDependentArrays(LONG adr, std::list<LONG>& arrays) {
  arrays.clear();
  if (m_pDynArrayTab == nullptr) return;
  const ULONG cfg = getConfiguration();
  // One size variable can govern several arrays, so the walk continues through the entries of the
  // address and skips those of other configurations.
  for (auto it = findApplicableEntry(*m_pDynArrayTab, adr, cfg); it != m_pDynArrayTab->end() && it->first.adr == adr;
       ++it) {
    if (it->first.appliesTo(cfg)) arrays.push_back(it->second);
  }
}

bool CBOInstVarCont::hasOwnValue(LONG adr) {
  // Keys are ordered by address and then configuration, so a search from configuration 0 finds the
  // first entry of the address, whichever configuration it belongs to.
  auto it = values().lower_bound(VarExtKey(adr, 0));
  return it != values().end() && it->first.adr == adr;
}

DWORD CBOInstVarCont::convertValue(VARIANT& value, LONG /*element*/, LONG fromUnit, LONG toUnit) {
  return static_cast<DWORD>(convertVal(value, fromUnit, toUnit));
}

// A lock is stored per element and configuration mask and names the size variable that caused it.
// It counts only if the array entry that applies to that size variable now has the same mask: a
// lock made under mask 1 has no effect while the current configuration selects an entry with mask
// 2.
bool CBOInstVarCont::isLockedEntry(LONG adr) {
  if (m_pDynArrayTab == nullptr) return false;
  // From configuration 0 to kAllConfigurations the range takes in all masks of this one address.
  const auto end = m_lockedEntries.upper_bound(VarExtKey(adr, kAllConfigurations));
  for (auto it = m_lockedEntries.lower_bound(VarExtKey(adr, 0)); it != end; ++it) {
    auto dyn = findApplicableEntry(*m_pDynArrayTab, it->second, getConfiguration());
    if (dyn != m_pDynArrayTab->end() && dyn->first.cfg == it->first.cfg) return true;
  }
  return false;
}

bool CBOInstVarCont::isOnlRel(LONG adr) {
  const StConstantVal* value = getActStdVal(adr);
  if (value == nullptr) {
    traceObj(TRACE_WARNING, __LINE__, "CBOInstVarCont::isOnlRel", "value not found for adr: 0x%08X", hexOf(adr));
    return false;
  }
  // The value's address field holds the online reference, as getOnlineRef supplied it when the
  // value was created.
  return value->getAddress() != kNoOnlineRef;
}

bool CBOInstVarCont::isArraySizeVar(LONG adr) {
  return m_pDynArrayTab != nullptr &&
         findApplicableEntry(*m_pDynArrayTab, adr, getConfiguration()) != m_pDynArrayTab->end();
}

bool CBOInstVarCont::isEqualConstVal(const StConstantVal& a, const StConstantVal& b) {
  // Class and type are compared first, so equal numbers of different types count as different.
  return a.getClass() == b.getClass() && a.getStdType() == b.getStdType() && b.isEqual(&a);
}

// Stores a copy under the value's own online reference, shared if mark is set. The caller must
// have checked that the value table exists and must test the returned id.
StConstEntryID CBOInstVarCont::appendValue(LONG adr, const StConstantVal& value, bool mark, const char* function) {
  const StConstEntryID id = m_pVarValueTab->appendInstVal(value.getAddress(), value, mark);
  if (!id.isValid())
    traceObj(TRACE_ERROR, __LINE__, function, "appendInstVal failed for ADR(0x%08X)", hexOf(adr));
  return id;
}

// Gives the record an unshared copy of its constant. The shared original stays in the table, since
// other records may name it. On failure the record is unchanged; on success, pointers obtained
// through the old id still refer to the original and must be fetched again.
bool CBOInstVarCont::unmarkValue(LONG adr, VarInstValue& record, const char* function) {
  const StConstantVal* value = m_pVarValueTab->findConstVal(record.Act);
  if (value == nullptr) return false;
  const StConstEntryID id = appendValue(adr, *value, false, function);
  if (!id.isValid()) return false;
  record.Act = id;
  return true;
}

// An array can be named by several entries, for example under different configurations. Its
// elements are then only locked and their values kept, because an element locked under one mask
// may be in use under another.
bool CBOInstVarCont::namesArrayOnce(LONG array) const {
  LONG names = 0;
  for (const auto& entry : *m_pDynArrayTab) names += entry.second == array ? 1 : 0;
  return names == 1;
}

// Drops the records of an address in all configurations together with their constants. A constant
// that cannot be removed is only traced, and its record goes all the same.
void CBOInstVarCont::removeValues(LONG address, const char* function) {
  auto it = values().lower_bound(VarExtKey(address, 0));
  while (it != values().end() && it->first.adr == address) {
    if (it->second != nullptr && m_pVarValueTab->removeConstantVal(it->second->Act, true) != 0)
      traceObj(TRACE_ERROR, __LINE__, function, "removeConstantVal failed for ADR(0x%08X)", hexOf(address));
    // erase returns the next entry; the erased iterator must not be advanced.
    it = values().erase(it);
  }
}

// The counterpart of removeValues for an element that comes back into use: it builds a record for
// each configuration the type knows, with the type's default converted into the current unit. An
// entry that fails is traced and skipped, so the others are still restored.
void CBOInstVarCont::recreateValues(LONG address, const char* function) {
  CBOTypeVarCont* type = typeCont(function);
  if (type == nullptr) return;
  auto it = m_pTypeValues->lower_bound(VarExtKey(address, 0));
  for (; it != m_pTypeValues->end() && it->first.adr == address; ++it) {
    if (it->second == nullptr) continue;
    LONG reference = kNoOnlineRef;
    if (!getOnlineRef(address, reference)) {
      traceObj(TRACE_ERROR, __LINE__, function, "no operand found for ADR(0x%08X)", hexOf(address));
      // Without an operand the value is still created, only without an online reference;
      // initSysVar gives up in the same case.
      reference = kNoOnlineRef;
    }
    const StStdConstantVal* def = type->getStdVal(address, it->first.cfg);
    StConstantValPtr converted = def ? convertVal(*def, address, it->first.cfg, false, false, true) : nullptr;
    // A missing default or a failed conversion leaves this id invalid, so both end in the one test
    // below.
    StConstEntryID id;
    if (converted != nullptr) {
      converted->setAddress(reference);
      id = m_pVarValueTab->appendInstVal(reference, *converted, true);
    }
    if (!id.isValid()) {
      traceObj(TRACE_WARNING, __LINE__, function, "appendInstVal failed for ADR(0x%08X)", hexOf(address));
      continue;
    }
    auto record = std::make_unique<VarInstValue>(id, it->second->Unit, it->second->Fix);
    if (!values().try_emplace(it->first, std::move(record)).second)
      traceObj(TRACE_ERROR, __LINE__, function, "addInstValue failed for ADR(0x%08X)", hexOf(address));
  }
}

// The elements of an array follow directly after its own address, so element node k lies at array
// + k and k starts at 1. When from is greater than to, nothing happens.
void CBOInstVarCont::lockElements(LONG array, DWORD mask, LONG sizeVar, LONG from, LONG to, bool remove,
                                  const char* function) {
  for (LONG k = from; k <= to; ++k) {
    m_lockedEntries[VarExtKey(array + k, mask)] = sizeVar;
    if (remove) removeValues(array + k, function);
  }
}

// Brings the arrays of a size variable from the old to the new size. Only nodes between the two
// sizes change: shrinking locks them, growing unlocks them. The caller has checked the tables and
// read the sizes before the new value is stored.
void CBOInstVarCont::resizeArrays(LONG adr, LONG newSize, LONG oldSize, LONG maxSize) {
  static constexpr const char* kFunction = "CBOInstVarCont::setActVal";
  if (CBOFrameSymbTable* table = getSysVarTab()) table->setModified();
  const ULONG cfg = getConfiguration();
  for (auto it = findApplicableEntry(*m_pDynArrayTab, adr, cfg); it != m_pDynArrayTab->end() && it->first.adr == adr;
       ++it) {
    if (!it->first.appliesTo(cfg)) continue;
    const LONG array = it->second;
    const DWORD mask = it->first.cfg;
    LONG nodes = 0;
    LONG lower = 0;
    LONG upper = 0;
    if (!getArrayShape(array, nodes, lower, upper)) continue;
    if (newSize > maxSize || newSize < 1) {
      traceObj(TRACE_ERROR, __LINE__, kFunction, "invalid array-size: %i", newSize);
      continue;
    }
    // nodes counts the array itself and every node of its elements, hence the 1 taken off. Ten
    // elements of 3 nodes give 31 nodes and unit 3. Shrinking from 6 to 4 locks nodes 13 to 18,
    // and growing from 6 to 8 unlocks nodes 19 to 24.
    const LONG unit = (nodes - 1) / (upper - lower + 1);
    const bool once = namesArrayOnce(array);
    for (LONG k = 1; k <= unit * maxSize; ++k) {
      if (unit * newSize < k && k <= unit * oldSize) {
        lockElements(array, mask, adr, k, k, once, kFunction);
      } else if (unit * oldSize < k && k <= unit * newSize) {
        m_lockedEntries.erase(VarExtKey(array + k, mask));
        if (once) recreateValues(array + k, kFunction);
      }
    }
    if (!modifyArraySize(array, newSize))
      traceObj(TRACE_ERROR, __LINE__, kFunction, "modifyArraySize falied for ADR(0x%08X)", hexOf(array));
  }
}

// Sets the value of a variable in the current configuration. The steps are: test the value on a
// copy, read the array sizes, separate a shared constant, adjust the arrays, store the value and
// update the version. arraySizeChanged is only ever set to true here, so the caller must
// initialise it.
bool CBOInstVarCont::setActVal(LONG adr, const StConstantVal& value, bool& arraySizeChanged) {
  static constexpr const char* kFunction = "CBOInstVarCont::setActVal";
  if (typeCont(kFunction) == nullptr || m_pDynArrayTab == nullptr || m_pTypeValues == nullptr ||
      m_pVarValueTab == nullptr) {
    traceObj(TRACE_ERROR, __LINE__, kFunction, "invalid pointer");
    return false;
  }
  const ULONG cfg = getConfiguration();
  // Null also for a locked array element, so a value beyond the array's current size cannot be
  // set.
  StConstantVal* cur = getActStdVal(adr);
  StConstantValPtr max = getMaxVal(adr, cfg);
  if (cur == nullptr || max == nullptr) {
    traceObj(TRACE_ERROR, __LINE__, kFunction, "no value found for adr[cfg]: 0x%08X[0x%08X]", hexOf(adr), cfg);
    return false;
  }
  StConstantValPtr newValue = value.cloneShared(cur->isShared());
  // An equal value is a success without effect: neither the version nor the arrays are touched.
  if (isEqualConstVal(*cur, *newValue)) return true;
  // Everything that can fail is checked before the first array element is locked or
  // unlocked, so that a refused value leaves the arrays as they were.
  StConstantValPtr probe = cur->clone();
  if (probe->assign(newValue.get()) != ST_ASSIGN_OK) {
    traceObj(TRACE_ERROR, __LINE__, kFunction, "couldn't assign val for adr[cfg]: 0x%08X[0x%08X]", hexOf(adr), cfg);
    return false;
  }
  const bool sizeVar = isArraySizeVar(adr);
  LONG newSize = 0;
  LONG oldSize = 0;
  LONG maxSize = 0;
  // The old size must be read now, because the assignment further down overwrites it. A variable
  // that governs no array may have any type that can be assigned and skips this test.
  if (sizeVar && (!readLong(*newValue, newSize) || !readLong(*cur, oldSize) || !readLong(*max, maxSize))) {
    traceObj(TRACE_ERROR, __LINE__, kFunction, "GetLongVal failed");
    return false;
  }
  if (cur->isShared()) {
    auto it = findApplicableEntry(values(), adr, cfg);
    if (it == values().end() || it->second == nullptr) {
      traceObj(TRACE_ERROR, __LINE__, kFunction, "no value found for ADR(0x%08X)", hexOf(adr));
      return false;
    }
    if (!unmarkValue(adr, *it->second, kFunction)) return false;
    // The record names the new copy now; the earlier pointer would still change the shared
    // constant.
    cur = m_pVarValueTab->findConstVal(it->second->Act);
    if (cur == nullptr) return false;
  }
  const std::map<VarExtKey, LONG> lockedBefore = m_lockedEntries;
  if (sizeVar) resizeArrays(adr, newSize, oldSize, maxSize);
  if (cur->assign(newValue.get()) != ST_ASSIGN_OK) {
    traceObj(TRACE_ERROR, __LINE__, kFunction, "couldn't assign val for adr[cfg]: 0x%08X[0x%08X]", hexOf(adr), cfg);
    m_lockedEntries = lockedBefore;
    return false;
  }
  // The variable's online reference selects the online or offline part of the version, and an
  // array size counts as a change of structure. A size variable with an online reference gives
  // VF_ONLINE | VF_STRUCT, an ordinary one without gives VF_OFFLINE | VF_DATA.
  changeSysVarVersion((isOnlRel(adr) ? VF_ONLINE : VF_OFFLINE) | (sizeVar ? VF_STRUCT : VF_DATA));
  if (sizeVar) {
    arraySizeChanged = true;
    onDynArrayChanged(adr);
  }
  return true;
}

void CBOInstVarCont::clearActVals() {
  m_lockedEntries.clear();
  values().clear();
  setActValsLoaded(false);
}

LONG CBOInstVarCont::saveActVals(FsSecCl& s) {
  // The locks are not written; initSysVar derives them again from the stored array sizes.
  return writeVarTable(s, instValues()) == VAR_OK ? BO_VC_OK : BO_VC_WRITE_ERROR;
}

LONG CBOInstVarCont::loadActVals(FsSecCl& s) {
  // Old records and locks must go first, because the locks belong to the sizes of the old values.
  // A table that breaks the ownership rule is dropped as a whole and reported as a read error.
  clearActVals();
  bool ok = readVarTable(s, values()) == VAR_OK;
  if (ok && !valuesOwnedOnce()) {
    traceObj(TRACE_ERROR, __LINE__, "CBOInstVarCont::loadActVals", "a value belongs to two variables");
    clearActVals();
    ok = false;
  }
  setActValsLoaded(ok);
  return ok ? BO_VC_OK : BO_VC_READ_ERROR;
}

// A variable owns its unshared value and frees it when its array element is dropped: a stored
// table naming one such value for two variables would leave the other without one.
bool CBOInstVarCont::valuesOwnedOnce() const {
  if (m_pVarValueTab == nullptr) return true;
  std::unordered_set<DWORD> owned;
  for (const auto& [key, record] : instValues()) {
    if (record == nullptr) continue;
    const StConstantVal* value = m_pVarValueTab->findConstVal(record->Act);
    // Shared constants may be named any number of times, and a record without a constant owns
    // nothing, so neither takes part in the check.
    if (value == nullptr || value->isShared()) continue;
    if (!owned.insert(record->Act.value()).second) return false;
  }
  return true;
}

// Prepares the values and arrays for use. With fromType the records are first built from the
// type's defaults; otherwise those already loaded are kept. Both ways then derive the locks and
// the array types from the size values, so the values must be complete before the second loop.
LONG CBOInstVarCont::initSysVar(bool fromType) {
  static constexpr const char* kFunction = "CBOInstVarCont::initSysVar";
  CBOTypeVarCont* type = typeCont(kFunction);
  if (type == nullptr) return BO_VC_INTERNAL;
  if (m_pDynArrayTab == nullptr) {
    traceObj(TRACE_ERROR, __LINE__, kFunction, "m_pDynArrayTab is invalid");
    return BO_VC_MISSING;
  }
  if (m_pTypeValues == nullptr || m_pVarValueTab == nullptr) {
    traceObj(TRACE_ERROR, __LINE__, kFunction, "m_pTypeValues or m_pVarValueTab is invalid");
    return BO_VC_MISSING;
  }
  if (fromType) {
    clearActVals();
    for (const auto& [key, typeRecord] : *m_pTypeValues) {
      LONG reference = kNoOnlineRef;
      if (!getOnlineRef(key.adr, reference)) {
        traceObj(TRACE_ERROR, __LINE__, kFunction, "no operand found for ADR(0x%08X)", hexOf(key.adr));
        return BO_VC_INTERNAL;
      }
      std::unique_ptr<VarInstValue> record;
      if (typeRecord != nullptr) {
        const StStdConstantVal* def = type->getStdVal(key.adr, key.cfg);
        StConstEntryID id;
        if (def != nullptr) {
          // The default is copied with its number unchanged; recreateValues, in contrast, converts
          // into the current unit. The constant is stored as shared, so a later change separates
          // it first.
          StConstantValPtr copy = def->clone();
          copy->setAddress(reference);
          id = m_pVarValueTab->appendInstVal(reference, *copy, true);
        }
        if (!id.isValid()) {
          traceObj(TRACE_ERROR, __LINE__, kFunction, "appendInstVal failed for ADR(0x%08X)", hexOf(key.adr));
          return BO_VC_INTERNAL;
        }
        record = std::make_unique<VarInstValue>(id, typeRecord->Unit, typeRecord->Fix);
      }
      // A type entry without a record is kept as a key with a null record, which is why the other
      // loops over the values test for null.
      if (!values().try_emplace(key, std::move(record)).second) return BO_VC_INTERNAL;
    }
  }
  dynArrays().clear();
  for (const auto& [sizeKey, array] : *m_pDynArrayTab) {
    // The size is looked up under the configuration of the array entry, not the current one, so
    // the locks of all configurations are set up here and isLockedEntry chooses among them later.
    const StConstantVal* sizeValue = asStd(getActConstVal(sizeKey.adr, sizeKey.cfg));
    if (sizeValue == nullptr) {
      traceObj(TRACE_ERROR, __LINE__, kFunction, "value not found for adr[cfg]: 0x%08X[0x%08X]", hexOf(sizeKey.adr),
               sizeKey.cfg);
      return BO_VC_INTERNAL;
    }
    LONG size = 0;
    if (!readLong(*sizeValue, size)) {
      traceObj(TRACE_ERROR, __LINE__, kFunction, "couldn't get value for adr[cfg]: 0x%08X[0x%08X]",
               hexOf(sizeKey.adr), sizeKey.cfg);
      return BO_VC_INTERNAL;
    }
    LONG nodes = 0;
    LONG lower = 0;
    LONG upper = 0;
    if (!getArrayShape(array, nodes, lower, upper)) return BO_VC_INTERNAL;
    const LONG length = upper - lower + 1;
    // A negative size would lock the array's own address and what lies before it.
    if (size > length || size < 0) {
      traceObj(TRACE_ERROR, __LINE__, kFunction, "invalid array-size: %i", size);
      return BO_VC_INTERNAL;
    }
    const LONG unit = (nodes - 1) / length;
    // Locks everything behind the last used element. With 31 nodes, length 10 and size 4, unit is
    // 3 and nodes 13 to 30 are locked; size 0 locks 1 to 30, and size 10 gives the empty range 31
    // to 30.
    lockElements(array, sizeKey.cfg, sizeKey.adr, unit * size + 1, unit * length, namesArrayOnce(array), kFunction);
    if (!modifyArraySize(array, size)) {
      traceObj(TRACE_ERROR, __LINE__, kFunction, "modifyArraySize falied for ADR(0x%08X)", hexOf(array));
      return BO_VC_INTERNAL;
    }
    if (!dynArrays().insert(array).second)
      traceObj(TRACE_ERROR, __LINE__, kFunction, "init hdl-map falied for ADR(0x%08X)", hexOf(array));
  }
  setActValsLoaded(true);
  return BO_VC_OK;
}

// Makes the values without an online reference shared (mark) or unshared. Values with a reference
// and those already in the wanted form are left alone. A failure is remembered in the result, and
// the remaining values are still handled.
LONG CBOInstVarCont::arrangeSysVar(bool mark) {
  static constexpr const char* kFunction = "CBOInstVarCont::arrangeSysVar";
  if (m_pVarValueTab == nullptr) return BO_VC_MISSING;
  LONG result = BO_VC_OK;
  for (auto& [key, record] : values()) {
    if (record == nullptr) continue;
    const StConstantVal* value = asStd(m_pVarValueTab->findConstVal(record->Act));
    if (value == nullptr) {
      traceObj(TRACE_ERROR, __LINE__, kFunction, "no value found for ADR(0x%08X)", hexOf(key.adr));
      result = BO_VC_INTERNAL;
      continue;
    }
    if (value->isShared() == mark || value->getAddress() != kNoOnlineRef) continue;
    const StConstEntryID old = record->Act;
    const StConstEntryID id = appendValue(key.adr, *value, mark, kFunction);
    if (!id.isValid()) {
      result = BO_VC_INTERNAL;
      continue;
    }
    record->Act = id;
    // The record was moved to the new constant before the old one is removed, so it never names a
    // constant that is gone. In the other direction the shared original stays, as other records
    // may use it.
    if (mark && m_pVarValueTab->removeConstantVal(old, true) != 0) {
      traceObj(TRACE_ERROR, __LINE__, kFunction, "removeConstantVal failed for ADR(0x%08X)", hexOf(key.adr));
      result = BO_VC_INTERNAL;
    }
  }
  return result;
}

// Computes three digests over address and value: all values for the offline version, those with an
// online reference for the online data signature, and of these the array sizes for the structure
// version. The stamps are cleared first, so a value without a VARIANT form leaves them null.
void CBOInstVarCont::calculateSysVarVersion() {
  static constexpr const char* kFunction = "CBOInstVarCont::calculateSysVarVersion";
  sysVarOnlineStructVersion() = g_stampNull;
  sysVarOnlineDataSignature() = g_stampNull;
  sysVarOfflineVersion() = g_stampNull;
  CCoBufferedHash all;
  CCoBufferedHash online;
  CCoBufferedHash structure;
  bool first = true;
  LONG last = 0;
  for (const auto& entry : values()) {
    const LONG adr = entry.first.adr;
    // The table is sorted by address and has one entry per configuration. getActStdVal selects the
    // current configuration itself, so each address is hashed once, at its first entry.
    if (!first && adr == last) continue;
    first = false;
    last = adr;
    const StConstantVal* value = getActStdVal(adr);
    VARIANT v;
    VariantInit(&v);
    // A locked element has no value and is left out; isOnlRel answers false for it too, so the
    // empty VARIANT does not reach the online digests.
    if (value != nullptr) {
      if (!stdValueToVariant(*value, v)) {
        traceObj(TRACE_ERROR, __LINE__, kFunction, "constVal2Variant failed");
        return;
      }
      addLong(all, adr);
      addVariantToDigest(all, v);
    }
    if (isOnlRel(adr)) {
      addLong(online, adr);
      addVariantToDigest(online, v);
      if (isArraySizeVar(adr)) {
        addLong(structure, adr);
        addVariantToDigest(structure, v);
      }
    }
    VariantClear(&v);
  }
  auto stampOf = [&](CCoBufferedHash& hash) {
    GUID digest = g_guidNull;
    if (!hash.getHashAsGUID(&digest)) {
      traceObj(TRACE_ERROR, __LINE__, kFunction, "getHashAsGUID failed");
      digest = g_guidNull;
    }
    return QVX_VersionStamp{digest, 0, 0};
  };
  sysVarOfflineVersion() = stampOf(all);
  sysVarOnlineDataSignature() = stampOf(online);
  // The data version moves to the new signature only when the variables' modify flag is set;
  // otherwise it keeps its value while the signature shows the actual content.
  if (!isModifyFlagClear(KIND_SYSVAR)) sysVarOnlineDataVersion() = sysVarOnlineDataSignature();
  sysVarOnlineStructVersion() = stampOf(structure);
}

LONG CBOInstVarCont::writeSysVarDefVals(FsSecData& s) {
  if (!s.isWritable()) return BO_VC_WRITE_ERROR;
  if (m_pVarValueTab == nullptr) return BO_VC_MISSING;
  s.seek(0, 0);
  std::list<StConstEntryID> ids;
  const ULONG cfg = getConfiguration();
  for (const auto& [key, record] : values()) {
    // Only what is in use now is written: records of the current configuration, without the array
    // elements beyond the current size.
    if (record == nullptr || !key.appliesTo(cfg) || isLockedEntry(key.adr)) continue;
    ids.push_back(record->Act);
  }
  if (m_pVarValueTab->writeSysVarDefVal(s, ids) != 0) return BO_VC_INTERNAL;
  // Write errors are collected by the section, so they are asked for once at the end.
  return s.getError() == FS_SEC_OK ? BO_VC_OK : BO_VC_WRITE_ERROR;
}

// ---- symbol-table services ----

bool CBOInstVarCont::getOnlineRef(LONG adr, LONG& reference) {
  const CBOFrameSymbTable* table = sysVarTab();
  const StSymbEntryID id = table ? table->getSysVarNumber(static_cast<DWORD>(adr)) : StSymbEntryID::invalid;
  const StSyBaseSymbEntry* entry = id.isValid() ? table->findEntry(id) : nullptr;
  if (entry == nullptr) return false;
  reference = entry->isWritable() ? adr : kNoOnlineRef;
  return true;
}

bool CBOInstVarCont::getArrayShape(LONG array, LONG& nodes, LONG& lower, LONG& upper) {
  static constexpr const char* kFunction = "CBOInstVarCont::getArrayShape";
  const StTypeID tid = getTypeIdByAdr(array);
  const CBOFrameSymbTable* table = sysVarTab();
  // A missing type or table gives 0 as well, so the test below also covers the use of table
  // further down.
  nodes = tid.isValid() && table != nullptr ? table->getTypeSize(tid, true) : 0;
  if (nodes == 0) {
    traceObj(TRACE_ERROR, __LINE__, kFunction, "invalid array-address: 0x%08X", hexOf(array));
    return false;
  }
  if (!table->getArrayBounds(tid, lower, upper) || upper < lower) {
    traceObj(TRACE_ERROR, __LINE__, kFunction, "couldn't get bounds for tid 0x%08X", static_cast<DWORD>(tid.value()));
    return false;
  }
  return true;
}

bool CBOInstVarCont::modifyArraySize(LONG array, LONG size) {
  const CBOFrameSymbTable* current = sysVarTab();
  const StTypeID tid = getTypeIdByAdr(array);
  LONG lower = 0;
  LONG upper = 0;
  if (current == nullptr || !tid.isValid() || !current->getArrayBounds(tid, lower, upper)) return false;
  // The type already has this size, so the current table can stay as it is.
  if (upper - lower + 1 == size) return true;
  // Only a real change takes the instance's own table.
  CBOFrameSymbTable* table = getSysVarTab();
  if (table == nullptr) return false;
  // A new array type over the same elements with the new count.
  const StTypeID sized = table->types().addArrayType(table->getArrayElemType(tid), lower, lower + size - 1);
  const StSymbEntryID id = table->getSysVarNumber(static_cast<DWORD>(array));
  if (!sized.isValid() || table->setEntryType(id, sized, StSymbEntryID::invalid) != 0) return false;
  table->setModified();
  return true;
}

// ---- dump ----

void CBOInstVarCont::dump(std::ostream& os) {
  dumpLine(os, "### Instanzdaten: #####################################");
  dumpLine(os, "=== Configuration: ====================================");
  dumpLine(os, "0x%08X", getConfiguration());
  dumpLine(os, "=== VarInstValueTable: ================================");
  for (const auto& [key, record] : instValues()) {
    dumpKey(os, key);
    if (record == nullptr) {
      dumpLine(os, "-");
      continue;
    }
    dumpLine(os, "Act(%10i), Unit(%5i), Fix(%3i)", static_cast<LONG>(record->Act.value()), record->Unit, record->Fix);
  }
  dumpLine(os, "=== Dynamische Arrays: ================================");
  if (m_pDynArrayTab != nullptr) {
    for (const auto& [key, array] : *m_pDynArrayTab) {
      dumpKey(os, key);
      dumpLine(os, "0x%08X", hexOf(array));
    }
  }
  dumpLine(os, "=== gesperrte ArrayEntrys: ============================");
  for (const auto& [key, sizeVar] : m_lockedEntries) {
    dumpKey(os, key);
    dumpLine(os, "0x%08X", hexOf(sizeVar));
  }
  dumpLine(os, "=== SysVarKonstvaltable: ==============================");
  // The cast to the base class selects the output operator of StSyConstValTable.
  if (m_pVarValueTab != nullptr) os << static_cast<const StSyConstValTable&>(*m_pVarValueTab) << '\n';
  dumpLine(os, "=== BfVarKonstvaltable: ===============================");
  if (m_pCfgValueTab != nullptr) os << static_cast<const StSyConstValTable&>(*m_pCfgValueTab) << '\n';
  dumpLine(os, "=== Einheiten: ========================================");
  for (const auto& [physGr, unit] : currentUnits()) dumpLine(os, "PhysGr(%10i) -> Unit(%10i)", physGr, unit);
  dumpLine(os, "=== EinheitenTabelle: =================================");
  for (LONG row = 0; row < kUnitTableSize; ++row) dumpLine(os, "%10i -> %s", row, g_unitTable[row].name);
}

// Writes the dump to the standard error stream; the result is false when that stream has failed.
bool CBOInstVarCont::dumpToPipe() {
  dump(std::cerr);
  std::cerr.flush();
  return static_cast<bool>(std::cerr);
}
