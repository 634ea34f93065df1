/*
 * Builds constant values and puts them into the frame's table, and writes the addressed ones out
 * as default data. The append methods create or copy a value, set it through setNumber or a setter
 * of its own, and mostly hand it to insertOrDrop, which traces a refused insert. The resulting CID
 * is the handle for removing, copying and writing. Number conversions saturate first, because a
 * C++ cast from a floating value outside the target range is undefined.
 */
#include "bo/boframe/frame_const_table.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <utility>

#include "co/trace/trace.h"

namespace {

// Two separate ranges are unsigned, and the bit-string codes from ST_BOOL on count among them. The
// range tests rely on the order of the ST_ constants, so a code added inside a range is treated
// like its neighbours.
bool isUnsignedCode(LONG code) {
  return (code >= ST_BOOL && code <= ST_DWORD) || (code >= ST_USINT && code <= ST_UDINT);
}
bool isSignedCode(LONG code) { return code >= ST_SINT && code <= ST_DINT; }

// The number truncated toward zero into Int's range: a double outside it converts to nothing,
// so it is saturated (NaN gives 0).
template <class Int>
Int saturated(double number) {
  if (std::isnan(number)) return 0;
  constexpr double low = static_cast<double>(std::numeric_limits<Int>::min());
  // For LONGLONG the maximum is not representable as a double and rounds up to 2^63. The test with
  // >= below therefore also catches 2^63 itself, which the cast could not convert.
  constexpr double high = static_cast<double>(std::numeric_limits<Int>::max());
  if (number <= low) return std::numeric_limits<Int>::min();
  if (number >= high) return std::numeric_limits<Int>::max();
  // Only in-range numbers get here and the cast drops the fraction: -2.7 gives -2, while 3e9 for a
  // 32-bit type has already been answered with 2147483647.
  return static_cast<Int>(number);
}

// The number as the "%i" of a trace shows it.
int traceInt(double number) { return saturated<int>(number); }

// Sets a numeric value as the type code asks; traces the setter's failure text or
// "bad typespec". Integer codes take the value truncated.
void setNumber(TraceCtx& ctx, StStdConstantVal& value, LONG code, double number) {
  // Unsigned codes go through LONGLONG, not LONG, so the upper half of the 32-bit range survives:
  // 4294967295.0 stays 4294967295 instead of being capped at 2147483647, and -1.0 becomes
  // 0xFFFFFFFF.
  if (isUnsignedCode(code)) {
    // A negative value keeps its bit pattern, as the unsigned setter takes it.
    if (!value.setUIntValue(static_cast<ULONG>(saturated<LONGLONG>(number))))
      traceAt(ctx, TRACE_ERROR, __LINE__, "SetULongVal failed");
  } else if (isSignedCode(code)) {
    if (!value.setIntValue(saturated<LONG>(number))) traceAt(ctx, TRACE_ERROR, __LINE__, "SetLongVal failed");
  } else if (code == ST_REAL) {
    if (!value.setRealValue(static_cast<float>(number))) traceAt(ctx, TRACE_ERROR, __LINE__, "SetRealVal failed");
  } else if (code == ST_LREAL) {
    if (!value.setLRealValue(number)) traceAt(ctx, TRACE_ERROR, __LINE__, "SetLRealVal failed");
  } else {
    traceAt(ctx, TRACE_ERROR, __LINE__, "bad typespec");
  }
}

}  // namespace

// The dynamic_cast in appendInstVal depends on this override: a clone of a frame value passes it.
StConstantValPtr CBOFrameStdConstantVal::cloneShared(bool shared) const {
  return std::make_unique<CBOFrameStdConstantVal>(*this, shared);
}

StConstantValPtr CBOFrameStdConstantVal::clone() const { return cloneShared(isShared()); }

CBOFrameConstValTable::~CBOFrameConstValTable() { clear(); }

StConstantValPtr CBOFrameConstValTable::createConstOfClass(LONG constClass) const {
  if (constClass != ST_CONST_STD) return nullptr;
  return std::make_unique<CBOFrameStdConstantVal>();
}

// The template body is in this file, so a call from another file would find nothing to
// instantiate. The arguments must match the placeholders in failText.
template <class... Args>
StConstEntryID CBOFrameConstValTable::insertOrDrop(StConstantValPtr value, const char* failText, Args... args) {
  TraceCtx ctx(__FILE__, "CBOFrameConstValTable::insert");
  StConstEntryID id = insert(value);
  if (!id.isValid()) traceAt(ctx, TRACE_ERROR, __LINE__, failText, args...);
  return id;  // a value not taken over is dropped with `value`
}

StConstEntryID CBOFrameConstValTable::appendInstVal(LONG address, const StConstantVal& source, bool shared) {
  TraceCtx ctx(__FILE__, "CBOFrameConstValTable::appendInstVal");
  // A value bound to an address is made unshared whatever the caller asked for, since the address
  // set below belongs to one variable.
  StConstantValPtr copy = source.cloneShared(address == ST_ADDRESS_UNASSIGNED && shared);
  if (dynamic_cast<CBOFrameStdConstantVal*>(copy.get()) == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "appendInstVal failed");
    return StConstEntryID::invalid;
  }
  copy->setAddress(address);
  return insertOrDrop(std::move(copy), "appendInstVal failed");
}

LONG CBOFrameConstValTable::removeConstantVal(StConstEntryID id, bool keepShared) {
  if (keepShared) {
    // An unknown id gives no value here and goes on to remove, which decides the answer.
    const StConstantVal* value = findConstVal(id);
    if (value != nullptr && value->isShared()) return REMOVED;
  }
  return remove(id);
}

StConstEntryID CBOFrameConstValTable::copyConstantVal(StConstEntryID id, bool shared) {
  const StConstantVal* value = findConstVal(id);
  if (value == nullptr) return StConstEntryID::invalid;
  StConstantValPtr copy = value->cloneShared(shared);
  return insert(copy);
}

StConstEntryID CBOFrameConstValTable::appendConstantVal(LONG typeCode, LONG value) {
  TraceCtx ctx(__FILE__, "CBOFrameConstValTable::appendConstantVal");
  auto constant = std::make_unique<CBOFrameStdConstantVal>(typeCode, false);
  if (isUnsignedCode(typeCode)) {
    // The integer's bit pattern, as the unsigned setter takes it.
    if (!constant->setUIntValue(static_cast<ULONG>(value))) traceAt(ctx, TRACE_ERROR, __LINE__, "SetULongVal failed");
  } else {
    // A 32-bit integer fits a double exactly, so the detour loses nothing for signed codes and
    // ST_LREAL; ST_REAL may round beyond 2^24.
    setNumber(ctx, *constant, typeCode, static_cast<double>(value));
  }
  return insertOrDrop(std::move(constant), "appendConstantVal for %i failed", static_cast<int>(value));
}

StConstEntryID CBOFrameConstValTable::appendConstantVal(LONG typeCode, double value) {
  TraceCtx ctx(__FILE__, "CBOFrameConstValTable::appendConstantVal");
  auto constant = std::make_unique<CBOFrameStdConstantVal>(typeCode, false);
  setNumber(ctx, *constant, typeCode, value);
  return insertOrDrop(std::move(constant), "appendConstantVal for %i failed", traceInt(value));
}

StConstEntryID CBOFrameConstValTable::appendConstantVal(LONG typeCode, const String& text) {
  // Starts as a failure, so the text is accepted only when the constructor reports success. A
  // rejected text is answered with the invalid CID and no trace.
  LONG error = ST_LIT_IMPOSSIBLE;
  auto constant = std::make_unique<CBOFrameStdConstantVal>(text, typeCode, error, 10, false);
  if (error != ST_LIT_OK && error != ST_LIT_LOSS) return StConstEntryID::invalid;
  return insertOrDrop(std::move(constant), "appendConstantVal for %s failed", text.chars());
}

StConstEntryID CBOFrameConstValTable::appendConstantVal(LONG typeCode, ULONGLONG sysAddress) {
  TraceCtx ctx(__FILE__, "CBOFrameConstValTable::appendConstantVal");
  auto constant = std::make_unique<CBOFrameStdConstantVal>(typeCode, false);
  if (typeCode == ST_ANYOBJECT) {
    // All eight bytes: device ID, TO ID and the upper word.
    BYTE bytes[8];
    // Low byte first, whatever the host's byte order: device ID 1 and TO ID 2 arrive as 0x00020001
    // and give 01 00 02 00 00 00 00 00.
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<BYTE>(sysAddress >> (8 * i));
    constant->setObjectValue64(bytes);
  } else {
    traceAt(ctx, TRACE_ERROR, __LINE__, "bad typespec");
  }
  return insertOrDrop(std::move(constant), "appendConstantVal for failed");
}

LONG CBOFrameConstValTable::writeSysVarDefVal(FsSecData& section, std::list<StConstEntryID>& ids) {
  TraceCtx ctx(__FILE__, "CBOFrameConstValTable::writeSysVarDefVal");
  long written = 0;
  // The loop runs over the table, not over the list, so CIDs the table does not hold simply remain
  // in ids for the caller to see. An empty value ends the write even when its CID is not listed.
  for (const auto& [id, value] : constants()) {
    if (!value) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "no value found for CID(%i)", static_cast<int>(id.value()));
      return 1;
    }
    auto listed = std::find(ids.begin(), ids.end(), id);
    if (listed == ids.end()) continue;
    // Taken out before the address test and the write: a listed value without an address also
    // leaves the list, though it is not counted in written, and after a failed write the list is
    // already partly consumed.
    ids.erase(listed);
    if (!value->hasAddress()) continue;
    if (value->writeToImage(section, 0) != 0) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "write data for CID(%i) failed", static_cast<int>(id.value()));
      return 1;
    }
    ++written;
  }
  traceAt(ctx, TRACE_NOTE, __LINE__, "Write SysVarBuffer: %ld Vars", written);
  return 0;
}
