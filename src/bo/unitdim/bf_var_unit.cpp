#include "bo/unitdim/bf_var_unit.h"

#include <new>

#include "bo/unitdim/unit_table.h"
#include "co/trace/trace.h"

namespace {

// Constant IDs are traced as the signed numbers the host's logs show (-1 for the invalid ID).
int cidNumber(StConstEntryID cid) { return static_cast<int>(cid.value()); }

}  // namespace

DWORD CBfVarUnitMap::addBfValue(StConstEntryID cid, BfVarUnit unit) {
  TraceCtx ctx(__FILE__, "CBfVarUnitMap::addBfValue");
  // -1 is "no fixed unit"; any other number outside the table, negative ones too, is out of range.
  if (unit.fixUnit != -1 && findUnitRow(unit.fixUnit) == nullptr) {
    traceAt(ctx, TRACE_WARNING, __LINE__, "Unit(%i) for CID(%i) is to big", unit.fixUnit,
            cidNumber(cid));
    return BFUNIT_RET_OUT_OF_RANGE;
  }
  if (isUnitRow(unit.fixUnit)) unit.physGr = firstHeadingRow(unit.fixUnit);
  if (unit.physGr == -1) {
    traceAt(ctx, TRACE_WARNING, __LINE__,
            unit.fixUnit == -1 ? "bad physical dimension" : "bad fix idx");
    return BFUNIT_RET_BAD_DIMENSION;
  }
  if (!isHeadingRow(unit.physGr)) {
    traceAt(ctx, TRACE_WARNING, __LINE__, "%i is not an physical dimension", unit.physGr);
    return BFUNIT_RET_OUT_OF_RANGE;
  }
  // A heading row or row 0 as fixed unit would later be converted with factor 0.
  if (unit.fixUnit != -1 && !isUnitRow(unit.fixUnit)) {
    traceAt(ctx, TRACE_WARNING, __LINE__, "bad fix idx");
    return BFUNIT_RET_BAD_DIMENSION;
  }
  try {
    insert_or_assign(cid, unit);
  } catch (const std::bad_alloc&) {
    traceAt(ctx, TRACE_WARNING, __LINE__, "insert varunit for CID(%i) failed", cidNumber(cid));
    return BFUNIT_RET_INTERNAL;
  }
  return BFUNIT_RET_OK;
}

DWORD CBfVarUnitMap::removeBfValue(StConstEntryID cid) {
  return erase(cid) == 0 ? BFUNIT_RET_NOT_FOUND : BFUNIT_RET_OK;
}

BfVarUnit CBfVarUnitMap::getBfValue(StConstEntryID cid) const {
  const auto it = find(cid);
  return it == end() ? BfVarUnit{} : it->second;
}
