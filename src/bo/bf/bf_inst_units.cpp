// Configuration values with units: the unit record of a value's three value objects, reading
// and writing a value in a unit the caller names, and the unit queries answered through the
// container's hooks.
#include <string>
#include <vector>

#include "base/st/stsymtab/st_stdconst.h"
#include "bo/bf/bf_boot_fkt_inst.h"
#include "bo/bf/bf_boot_fkt_inst_cont.h"
#include "bo/bf/bf_variant_convert.h"
#include "bo/boframe/inst_var_cont.h"
#include "bo/unitdim/unit_table.h"
#include "co/trace/trace.h"
#include "platform/resource.h"

namespace {

// First buffer size for getUnitText, which doubles it as needed; it is not a limit on the text.
constexpr int kInitialTextSize = 256;

}  // namespace

// Fills cids in the order minimum, actual, maximum. On failure some of them may already be set, so
// callers use the array only after BF_OK.
LONG CBfBootFktInst::unitCids(const String& name, StConstEntryID (&cids)[3]) {
  TraceCtx ctx(__FILE__, "CBfBootFktInst::unitCids");
  // One resolve serves all three values: the operand carries them (resolving is most of the
  // cost of building an instance's unit records).
  StASMBfOperandPtr op;
  StConstantVal* first = nullptr;
  CSymbolValues member;
  // Whatever the reason for a failed resolve, the caller sees BF_NOT_FOUND.
  if (resolveOperand(name, BF_VAL_MIN, op, first, nullptr, &member) != BF_OK) return BF_NOT_FOUND;
  StConstantVal* const values[3] = {first, op->getActVal(), op->getMaxVal()};
  const StConstEntryID guesses[3] = {member.min, member.act, member.max};
  for (int k = 0; k < 3; ++k) {
    if (values[k] == nullptr) {
      traceAt(ctx, TRACE_WARNING, __LINE__, "symbol %s not found", name.chars());
      return BF_NOT_FOUND;
    }
    // The CIDs of the resolved member serve as guesses; the value object itself is passed along,
    // and the result still has to be valid.
    cids[k] = cidOfValue(values[k], guesses[k]);
    if (!cids[k].isValid()) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "cid for %s not found", name.chars());
      return BF_NOT_FOUND;
    }
  }
  return BF_OK;
}

LONG CBfBootFktInst::setUnitRecord(const String& name, BfVarUnit unit) {
  if (m_container == nullptr) return BF_NOT_FOUND;
  StConstEntryID cids[3];
  const LONG found = unitCids(name, cids);
  if (found != BF_OK) return found;
  // Marked as changed only once all three CIDs are known, so an unknown name does not touch the
  // container.
  m_container->noteChanged();
  m_container->addBfValue(cids[0], unit);
  m_container->addBfValue(cids[1], unit);
  return static_cast<LONG>(m_container->addBfValue(cids[2], unit));
}

// The half of the record that is not named is passed as -1, meaning not set; setFixUnit does the
// same the other way round.
LONG CBfBootFktInst::setPhysGr(const String& name, LONG physGr) { return setUnitRecord(name, BfVarUnit{physGr, -1}); }

LONG CBfBootFktInst::setFixUnit(const String& name, LONG unit) { return setUnitRecord(name, BfVarUnit{-1, unit}); }

LONG CBfBootFktInst::getPhysGr(const String& name, LONG& out) {
  TraceCtx ctx(__FILE__, "CBfBootFktInst::getPhysGr");
  if (m_container == nullptr) return BF_NOT_FOUND;
  StConstEntryID cids[3];
  const LONG found = unitCids(name, cids);
  if (found != BF_OK) return found;
  const BfVarUnit unit = m_container->getBfValue(cids[0]);
  // The three values must agree on their unit record; out is written only when they do.
  if (!(m_container->getBfValue(cids[1]) == unit) || !(m_container->getBfValue(cids[2]) == unit)) {
    traceAt(ctx, TRACE_WARNING, __LINE__, "physical dimension mismatch");
    return BF_DIMENSION_MISMATCH;
  }
  // The dimension has precedence and the fixed unit stands in when there is none: {3, 7} gives 3,
  // {-1, 7} gives 7, and {-1, -1} gives -1 with BF_OK.
  out = unit.physGr != -1 ? unit.physGr : unit.fixUnit;
  return BF_OK;
}

// Common check for getValUnit and setValUnit: resolves the value, finds the unit it is held in and
// tests whether the requested unit fits. The outputs may already be written when an error comes
// back, so the return code has to be tested first.
LONG CBfBootFktInst::unitValue(const String& name, LONG unit, LONG kind, StASMBfOperandPtr& op,
                               StConstantVal*& value, LONG& current, CBfBootFktInst** owner) {
  TraceCtx ctx(__FILE__, "CBfBootFktInst::unitValue");
  if (m_container == nullptr) return BF_SYMBOL_NOT_FOUND;
  CSymbolValues member;
  const LONG found = resolveOperand(name, kind, op, value, owner, &member);
  if (found != BF_OK) return found;
  const BfVarUnit stored = m_container->getBfValue(cidOfValue(value, member.getCID(kind)));
  // A fixed unit of the value wins over the unit currently chosen for its dimension.
  current = stored.fixUnit != -1 ? stored.fixUnit : m_container->getCurrentUnit(stored.physGr);
  // Taken as unsigned, so that -1 (not set) fails too.
  if (static_cast<DWORD>(unit) >= static_cast<DWORD>(kUnitTableSize) ||
      static_cast<DWORD>(stored.physGr) >= static_cast<DWORD>(kUnitTableSize)) {
    traceAt(ctx, TRACE_WARNING, __LINE__, "unit %i is to big or physical dimension %i is not set",
            static_cast<int>(unit), static_cast<int>(stored.physGr));
    return BF_NOT_A_UNIT;
  }
  // Units and dimensions are rows of one table, so both numbers are looked up the same way. The
  // range check has to stay ahead of this, as the rows are used without a null test.
  const UnitTableEntry* requested = findUnitRow(unit);
  const UnitTableEntry* dimension = findUnitRow(stored.physGr);
  if (requested->physDim != dimension->physDim) {
    traceAt(ctx, TRACE_WARNING, __LINE__, "physical dimension mismatch: new := %i for unit %i <==> act := %i",
            static_cast<int>(requested->physDim), static_cast<int>(unit), static_cast<int>(dimension->physDim));
    return BF_DIMENSION_MISMATCH;
  }
  if (current < 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "bad current unit %i", static_cast<int>(current));
    return BF_FAILED;
  }
  // A dimension's own row passes the comparison above, as it has the right physDim, so being a
  // unit is tested separately.
  if (!isUnitRow(unit)) {
    traceAt(ctx, TRACE_WARNING, __LINE__, "%i is not a unit", static_cast<int>(unit));
    return BF_NOT_A_UNIT;
  }
  return BF_OK;
}

LONG CBfBootFktInst::getValUnit(const String& name, LONG unit, VARIANT& out, LONG kind) {
  TraceCtx ctx(__FILE__, "CBfBootFktInst::getValUnit");
  StASMBfOperandPtr op;
  StConstantVal* value = nullptr;
  LONG current = -1;
  const LONG checked = unitValue(name, unit, kind, op, value, current);
  if (checked != BF_OK) return checked;
  // The class test must precede the cast to StStdConstantVal below.
  if (value->getClass() != ST_CONST_STD) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "actval for %s is invalid", name.chars());
    return BF_INVALID_VALUE;
  }
  // Conversion works on a copy, so reading in another unit does not alter the stored value.
  StConstantValPtr copy = value->clone();
  if (copy == nullptr) return BF_FAILED;
  // Goes from the held unit to the requested one: held in 17 and asked for in 12, it converts 17
  // to 12, and setValUnit converts 12 to 17. Equal units skip the conversion, and with it any
  // rounding.
  if (unit != current && !convertUnitValue(static_cast<StStdConstantVal&>(*copy), current, unit)) return BF_FAILED;
  return CfgVariantConvert::constVal2Variant(out, copy.get()) ? BF_OK : BF_FAILED;
}

LONG CBfBootFktInst::setValUnit(const String& name, LONG unit, const VARIANT& in, LONG kind) {
  TraceCtx ctx(__FILE__, "CBfBootFktInst::setValUnit");
  StASMBfOperandPtr op;
  StConstantVal* value = nullptr;
  LONG current = -1;
  // The value may belong to another instance than the one asked; resolving reports it, and the
  // assignment below goes to that owner.
  CBfBootFktInst* owner = this;
  const LONG checked = unitValue(name, unit, kind, op, value, current, &owner);
  if (checked != BF_OK) return checked;
  // The clone supplies the target's data type, into which the caller's VARIANT is converted. The
  // stored value is untouched until assignValue.
  StConstantValPtr copy = value->getClass() == ST_CONST_STD ? value->clone() : nullptr;
  if (copy == nullptr || !CfgVariantConvert::variant2ConstVal(in, copy.get())) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "actval for %s is invalid", name.chars());
    return BF_INVALID_VALUE;
  }
  if (unit != current && !convertUnitValue(static_cast<StStdConstantVal&>(*copy), unit, current)) return BF_FAILED;
  // assignValue takes a VARIANT, so the converted copy is turned back into one. There is no return
  // between VariantInit and VariantClear, so it is released on failure too.
  VARIANT stored;
  VariantInit(&stored);
  bool assigned = CfgVariantConvert::constVal2Variant(stored, copy.get());
  assigned = assigned && owner->assignValue(*op, value, stored, kind, false);
  VariantClear(&stored);
  return assigned ? BF_OK : BF_FAILED;
}

LONG CBfBootFktInst::getCurrentUnit(LONG physGr, LONG& out) {
  // out is written in any case, with -1 when there is no current unit.
  out = m_container == nullptr ? -1 : m_container->getCurrentUnit(physGr);
  return out == -1 ? BF_NO_CURRENT_UNIT : BF_OK;
}

LONG CBfBootFktInst::getUnitFactors(LONG physGr, double& curFactor, double& curOffset, double& defFactor,
                                    double& defOffset) {
  if (m_container == nullptr) return BF_NOT_FOUND;
  const UnitTableEntry* current = findUnitRow(m_container->getCurrentUnit(physGr));
  const UnitTableEntry* standard = findUnitRow(m_container->getDefaultUnit(physGr));
  // Both rows must exist before the first factor is written; on BF_NOT_FOUND the four outputs keep
  // their values.
  if (current == nullptr || standard == nullptr) return BF_NOT_FOUND;
  curFactor = current->factor;
  curOffset = current->offset;
  defFactor = standard->factor;
  defOffset = standard->offset;
  return BF_OK;
}

String CBfBootFktInst::getUnitText(LONG unit) {
  HINSTANCE library = m_container == nullptr ? nullptr : m_container->getUnitResInst();
  if (library == nullptr || unit < 0 || unit >= kUnitTableSize) return String();
  std::vector<char> buffer(kInitialTextSize);
  for (;;) {
    // The unit's row number is also its string ID in the resource library. LoadStringA returns the
    // length without the terminator, and 0 when there is no such string.
    const int length = LoadStringA(library, static_cast<UINT>(unit), buffer.data(), static_cast<int>(buffer.size()));
    if (length <= 0) return String();
    // A text that fills the buffer may have been cut: try again with twice the room.
    if (length < static_cast<int>(buffer.size()) - 1) return String(std::string(buffer.data(), length).c_str());
    // With 256 bytes at most 255 characters fit: a length of 254 is accepted, while 255 may be a
    // cut text and leads to another try with 512.
    buffer.resize(buffer.size() * 2);
  }
}
