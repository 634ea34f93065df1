// The engine's part of the high-priority accessors' set-up: the variables an accessor serves,
// resolved, checked for online writing and handed to its set-up interface.
#include <cstring>
#include <vector>

#include "base/st/symacc/engine/sy_access_impl.h"
#include "base/st/symacc/conv/sy_result_codes.h"
#include "base/st/symacc/engine/sy_tis_address.h"
#include "base/st/symacc/conv/sy_variant_convert.h"
#include "co/trace/trace.h"
#include "hostif/high_prio.h"
#include "hostif/protection.h"

namespace {

// The option word of the online address of a symbol accessor's variable.
constexpr DWORD kHighPrioOnlOption = 0x101;
// A process-data record that was not made.
constexpr BYTE kNoPZDAddressFill = 0xEE;

}  // namespace

// Steps a to h of one operand of a symbol accessor: 0 and the initial value and address
// entry, or the result code (traced here).
DWORD SymbolAccessImpl::prepareHighPrioVar(const char* name, const OperandEntry& entry, VARIANT& initial,
                                           ESVarAddress*& address, DWORD& count) {
  // The context carries the name of initHighPrioSymAcc, so errors of these steps are traced under
  // the public operation.
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::initHighPrioSymAcc");
  DWORD result = checkTypeSize(entry);
  if (result != 0) return result;
  SyStSymbTable* table = stabs().getStab(entry.getStabNo());
  const StASMOperand* operand = entry.getOperand();
  if (table == nullptr || operand == nullptr) return kSyRetFailed;
  if (!table->isOnlineWritable(operand, false)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "no online write access to variable");
    return kSyRetAccessRefused;
  }
  if (operand->getOperandKind() == ST_OPK_CONST) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "constants not supported");
    return kSyRetNotSupported;
  }
  const StTypeID type = operand->getOperandType();
  StConstantValPtr value = type.isValid() ? table->newConstantOfType(type, table->isSysVarOperand(operand)) : nullptr;
  // A missing value gives kSyRetFailed; the converter's code goes through syWidened, since this
  // method answers full codes. From here on initial may hold data. The caller clears it on each
  // path, so the returns below need no clean-up.
  result = value != nullptr ? syWidened(SyVariantConvert::constVal2Variant(initial, false, value.get(),
                                                                           owner().getDecodeContext()))
                            : kSyRetFailed;
  SyAddrDescr descr;
  // descr is not handed out: the call only tests that an online address can be made. The entry
  // given to the accessor comes from getVarAddressesInScope below. Testing result first keeps a
  // conversion code from being replaced.
  if (result == 0 && !getOnlAddress(kHighPrioOnlOption, nullptr, entry, descr)) result = kSyRetFailed;
  if (result != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error ConstantVal handling");
    return result;
  }
  if (stabs().useIVarService(entry.getStabNo())) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "IVar not supported");
    return kSyRetNotSupported;
  }
  // An empty scope and count 1 ask for a one-entry list, looked up again by name and not taken
  // from entry. The caller frees it with syFreeVarAddresses.
  const HRESULT hr = getVarAddressesInScope("", 1, &name, &count, &address, &result);
  // A failing HRESULT may leave result at 0; it becomes kSyRetFailed so that the caller does not
  // take it for success. A code already set wins.
  return FAILED(hr) && result == 0 ? kSyRetFailed : result;
}

HRESULT SymbolAccessImpl::initHighPrioSymAcc(const char* name, IUnknown* accessor, DWORD* result) {
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::initHighPrioSymAcc");
  if (result == nullptr) return E_POINTER;
  *result = 0;
  CComQIPtr<IMC_HighPrioSymAccInit> init(accessor);
  if (!init) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "QueryInterface failed");
    *result = kSyRetFailed;
    return S_OK;
  }
  std::vector<OperandEntryAuto> list;
  *result = makeOperandList(1, &name, list);
  if (*result != 0) return S_OK;
  HRESULT hr = S_OK;
  for (const OperandEntryAuto& entry : list) {
    // Value, address and count start empty in each pass, because prepareHighPrioVar can return
    // before touching them and the clean-up below runs regardless.
    VARIANT initial;
    VariantInit(&initial);
    ESVarAddress* address = nullptr;
    DWORD count = 0;
    *result = prepareHighPrioVar(name, entry, initial, address, count);
    if (*result == 0 && address != nullptr && count == 1) {
      // The accessor reports through both hr and result. Either one failing ends the loop, and
      // operands handed over in earlier passes are not taken back here.
      hr = init->setVarAccess(ESProtectObject, address[0], initial, result);
    }
    // Entry and value are released in each pass, so what setVarAccess is given is valid only until
    // it returns.
    syFreeVarAddresses(address, count);
    VariantClear(&initial);
    if (FAILED(hr) || *result != 0) break;
  }
  return hr;
}

// Steps a to e of one name of a process-data accessor: 0 and the record, or the result code.
DWORD SymbolAccessImpl::preparePZDAddress(const char* name, BYTE* record) {
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::initHighPrioPZDAcc");
  stabs().resetScopes();
  OperandEntryAuto entry;
  DWORD result = findMcSymbol(name, kLookupAll, entry, StRangeID::invalid, StRangeID::invalid, false,
                              kLookupVisible, kAllStabs, false);
  // The operand, not the code, decides whether the name was found. A code from the lookup is kept;
  // kSyRetNameNotFound is used when it gave 0.
  if (entry.getOperand() == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "symbol not found: %s", name != nullptr ? name : "");
    return result != 0 ? result : kSyRetNameNotFound;
  }
  result = checkTypeSize(entry);
  if (result != 0) return result;
  SyStSymbTable* table = stabs().getStab(entry.getStabNo());
  if (table == nullptr) return kSyRetFailed;
  if (!table->isOnlineWritable(entry.getOperand(), false)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "no online write access to variable");
    return kSyRetAccessRefused;
  }
  BubAnyPointer address;
  // The request word is the index bit alone, without a selector.
  if (!table->getBubAddress(kHmiOptionIndex, entry.getOperand(), address)) {
    std::memset(record, kNoPZDAddressFill, BubAnyPointer::kSize);
    return kSyRetNoHmiAddress;
  }
  std::memcpy(record, address.bytes(), BubAnyPointer::kSize);
  return 0;
}

HRESULT SymbolAccessImpl::initHighPrioPZDAcc(DWORD count, const char* const* names, IUnknown* accessor,
                                             DWORD* result) {
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::initHighPrioPZDAcc");
  if (result == nullptr || (count != 0 && names == nullptr)) return E_POINTER;
  *result = 0;
  CComQIPtr<IMC_HighPrioPZDAccInit> init(accessor);
  if (!init) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "QueryInterface failed");
    *result = kSyRetFailed;
    return S_OK;
  }
  // One block holds the records back to back: name i starts at i * 10, so the third name (i = 2)
  // fills bytes 20 to 29. The cast comes before the multiplication so that the product is formed
  // in size_t.
  std::vector<BYTE> block(static_cast<size_t>(count) * BubAnyPointer::kSize);
  for (DWORD i = 0; i < count && *result == 0; ++i) {
    *result = preparePZDAddress(names[i], block.data() + static_cast<size_t>(i) * BubAnyPointer::kSize);
  }
  if (*result != 0) return S_OK;
  // Reached only when no name failed, so the accessor gets either the whole block or no call. With
  // count 0 the loop is skipped and the accessor is still called, with an empty block.
  return init->setVarAccess(ESProtectObject, count, block.data(), result);
}
