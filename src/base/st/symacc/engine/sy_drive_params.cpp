/*
 * Translates between drive parameter descriptors and variable addresses and answers host queries
 * with the engine's symbol tables. Queries for given parameters pass through resolve, which turns
 * a descriptor into an address with m_map and the address into an operand and stab number;
 * getGlobalParams runs the other way, from listed operands to descriptors. The host methods check
 * their pointers first, then report a refused parameter in result while the HRESULT stays S_OK.
 * The map is held by pointer and must outlive the object.
 */
#include "base/st/symacc/engine/sy_drive_params.h"

#include <cstring>
#include <vector>

#include "base/st/symacc/conv/sy_result_codes.h"
#include "base/st/symacc/table/sy_symbol_descr.h"
#include "base/st/symacc/engine/sy_taskmem_list.h"
#include "co/trace/trace.h"
#include "platform/taskmem.h"

namespace {

constexpr DWORD kParamShift = 16;
constexpr DWORD kIndexMask = 0xFFFF;
// Flags -1 lists every parameter, with or without values.
constexpr LONG kAllFlags = -1;

}  // namespace

const SyDriveParams::DefaultMap SyDriveParams::s_defaultMap{};

// Number 5 with index 2 gives 0x50002; without index it gives (5 - 1) * 0x10000 + 0xFFFF =
// 0x4FFFF, one below element 0 at 0x50000. Index 0xFFFF is therefore not available for a real
// element.
DWORD ISyDriveParamAddress::paramAddrToMemAddr(const ESDriveParam& param) const {
  if (param.index == kNoIndex) return ((DWORD{param.number} - 1) << kParamShift) + kIndexMask;
  return (DWORD{param.number} << kParamShift) + param.index;
}

// Reverses paramAddrToMemAddr. For 0x4FFFF the upper half is 4 and the index 0xFFFF, so the number
// is raised to 5; 0x50002 splits directly into 5 and 2. An override of one method needs a matching
// override of the other.
ESDriveParam ISyDriveParamAddress::memAddrToParamAddr(DWORD address) const {
  const auto index = static_cast<USHORT>(address & kIndexMask);
  auto number = static_cast<USHORT>(address >> kParamShift);
  if (index == kNoIndex) ++number;
  return ESDriveParam{number, index};
}

// True means only that a drive table covers the address. The operand can still be null, so callers
// test it separately and report a different result.
bool SyDriveParams::resolve(const ESDriveParam& param, OperandEntryAuto& entry) {
  const DWORD address = m_map->paramAddrToMemAddr(param);
  SyStabCont& stabs = m_engine.stabs();
  const LONG stabNo = stabs.findStabByAddress(address);
  SyStSymbTable* table = stabNo >= 0 ? stabs.getStab(stabNo) : nullptr;
  if (table == nullptr || !stabs.useIVarService(stabNo)) return false;
  entry = OperandEntryAuto(table->getSysVarOperandByAddr(address, StSymbEntryID::invalid), stabNo);
  return true;
}

HRESULT SyDriveParams::getHdlByParam(DWORD count, const ESDriveParam* params, DWORD* outCount, VARIANT** handles,
                                     DWORD* result) {
  if (result == nullptr || outCount == nullptr || handles == nullptr || (params == nullptr && count != 0)) {
    return E_POINTER;
  }
  *result = 0;
  *outCount = 0;
  *handles = nullptr;
  // The entries are collected first and handles are made only when all parameters have resolved,
  // so an early return has nothing to free.
  std::vector<OperandEntryAuto> list;
  list.reserve(count);
  for (DWORD i = 0; i < count; ++i) {
    OperandEntryAuto entry;
    if (!resolve(params[i], entry)) {
      *result = kNotSupported;
      return S_OK;
    }
    if (entry.getOperand() == nullptr) {
      *result = kNoSysVar;
      return S_OK;
    }
    list.push_back(entry);
  }
  return m_engine.prepareHdlList(list, outCount, handles, *result);
}

HRESULT SyDriveParams::getDscByParam(DWORD mask, DWORD count, const ESDriveParam* params, DWORD* outCount,
                                     ESSymDsc** list, DWORD* result) {
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::getDscByParam");
  if (result == nullptr || outCount == nullptr || list == nullptr || (params == nullptr && count != 0)) {
    return E_POINTER;
  }
  *result = 0;
  *outCount = 0;
  *list = nullptr;
  // Sized in advance so that description i belongs to parameter i; a parameter that is skipped
  // leaves its default description in place.
  std::vector<CSySymbolDescr> dscs(count);
  DWORD accumulated = 0;
  for (DWORD i = 0; i < count; ++i) {
    OperandEntryAuto entry;
    if (!resolve(params[i], entry)) {
      *result = kNotSupported;
      return S_OK;
    }
    if (entry.getOperand() == nullptr) {
      // One failed parameter marks the whole call, and later successes do not reset it. The other
      // descriptions are still delivered.
      if (accumulated == 0) accumulated = kSyRetInvalidSymbol;
      continue;
    }
    SyStSymbTable* table = m_engine.stabs().getStab(entry.getStabNo());
    // resolve only creates the operand; the entry is completed here before it is described.
    table->resolveOperandEntry(entry);
    const DWORD code = m_engine.getEntryDescription(mask, entry, dscs[i]);
    if (code == 0) continue;
    if (accumulated == 0) accumulated = kSyRetInvalidSymbol;
    // An incomplete description is kept with what it has. After other failures it is cleared and
    // given the error name, so no half-filled fields reach the host.
    if (syShortCode(code) == kSyShortIncomplete) continue;
    traceAt(ctx, TRACE_WARNING, __LINE__, "parameter nr %d[%d] was ignored", static_cast<int>(params[i].number),
            static_cast<int>(params[i].index));
    dscs[i].clear();
    dscs[i].m_name = SymbolAccessImpl::kDscErrorName;
  }
  *result = accumulated;
  SyTaskMemDscs block(dscs.size());
  if (!block) return E_OUTOFMEMORY;
  for (size_t i = 0; i < dscs.size(); ++i) {
    // The block is released to the host only after the last copy succeeded. A failure before that
    // leaves outCount at 0 and list null.
    const HRESULT hr = dscs[i].copyToDsc(block[i]);
    if (FAILED(hr)) return hr;
  }
  *outCount = count;
  *list = block.release();
  return S_OK;
}

HRESULT SyDriveParams::getArrayBoundsByParam(ESDriveParam param, LONG* lower, LONG* upper, DWORD* result) {
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::getArrayBoundsByParam");
  if (lower == nullptr || upper == nullptr || result == nullptr) return E_POINTER;
  *result = 0;
  // Bounds belong to element 0, whatever index was given.
  param.index = 0;
  OperandEntryAuto entry;
  if (!resolve(param, entry)) {
    *result = kNotSupported;
    return S_OK;
  }
  if (entry.getOperand() == nullptr || !entry.getOperand()->getOperandType().isValid()) {
    *result = kNoOperand;
    return S_OK;
  }
  SyStSymbTable* table = m_engine.stabs().getStab(entry.getStabNo());
  // The symbol's ID is preferred; an operand without one is looked up by its own ID.
  const StSymbEntryID symbol =
      entry.getOperand()->getSymID().isValid() ? entry.getOperand()->getSymID() : entry.getOperand()->getID();
  StTypeID type;
  // The type comes from the symbol's entry because the operand at element 0 can carry the element
  // type, which has no bounds.
  if (!table->getEntryTypeID(symbol, type) || !type.isValid()) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error od.getOperandType()");
    *result = kSyRetFailed;
  } else if (!table->isArrayType(type)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error no array type");
    *result = kSyRetNotArray;
  } else if (!table->getArrayBounds(type, *lower, *upper)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error getArrayBounds");
    *result = kSyRetFailed;
  }
  return S_OK;
}

// Collects matching operands from all selected drive tables first, because the size of the host's
// array is known only then. Finding none is S_OK with count 0 and a null array.
HRESULT SyDriveParams::getGlobalParams(LONG flags, DWORD* count, ESDriveParam** params, DWORD* result) {
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::getGlobalParams");
  if (count == nullptr || params == nullptr || result == nullptr) return E_POINTER;
  *result = 0;
  *count = 0;
  *params = nullptr;
  SyStabCont& stabs = m_engine.stabs();
  std::vector<OperandEntryAuto> list;
  for (LONG index = 0; index < stabs.getStabCount(); ++index) {
    SyStSymbTable* table = stabs.getStab(index);
    if (table == nullptr) {
      traceAt(ctx, TRACE_NOTE, __LINE__, "stab %d is NULL", static_cast<int>(index));
      continue;
    }
    if (!stabs.selectsStandardStab(index, flags) || !stabs.useIVarService(index)) continue;
    OperandEntry scope(nullptr, index);
    std::vector<StASMOperandPtr> operands;
    table->getOperandsInRange(scope, operands, static_cast<DWORD>(flags), 0, -1, false, true);
    // Flags -1 has every bit set, the filter bit included, so it needs its own test to mean no
    // filtering.
    const bool all = (flags & kFilterWithValues) == 0 || flags == kAllFlags;
    for (StASMOperandPtr& operand : operands) {
      OperandEntryAuto entry(std::move(operand), index);
      // hasVarContEntries covers the operand's whole address range, so an array is listed as soon
      // as one of its elements has a value.
      if (all || m_engine.hasVarContEntries(entry)) list.push_back(entry);
    }
  }
  if (list.empty()) return S_OK;
  auto* out = static_cast<ESDriveParam*>(CoTaskMemAlloc(list.size() * sizeof(ESDriveParam)));
  if (out == nullptr) return E_OUTOFMEMORY;
  std::memset(out, 0, list.size() * sizeof(ESDriveParam));
  *count = static_cast<DWORD>(list.size());
  *params = out;
  for (size_t i = 0; i < list.size(); ++i) {
    SyStSymbTable* table = stabs.getStab(list[i].getStabNo());
    if (table == nullptr) return E_FAIL;
    // Uses the same map as resolve, so the host can pass these descriptors back to the other
    // methods.
    out[i] = m_map->memAddrToParamAddr(static_cast<DWORD>(table->getOperandAddress(list[i].getOperand())));
  }
  return S_OK;
}
