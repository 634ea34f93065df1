// HMI addresses of the engine: the 10-byte address record and the address words of symbols
// given by handle or name, singly or as a list of ESBubAddress records.
#include <algorithm>
#include <cstring>
#include <vector>

#include "base/st/symacc/engine/sy_access_impl.h"
#include "base/st/symacc/engine/sy_bub_address.h"
#include "base/st/symacc/conv/sy_result_codes.h"
#include "base/st/symacc/table/sy_symb_hdl.h"
#include "co/trace/trace.h"
#include "platform/taskmem.h"

namespace {

// The byte a single address is filled with when none can be computed.
constexpr BYTE kNoAddressFill = 0xEE;

// The table's request word: the caller's selector, and option bit 0 as the table's index switch.
DWORD hmiRequest(DWORD selector, DWORD option) {
  // Only bit 0 of the option reaches the table; bit 1 is applied afterwards by getBubAddress.
  // Selector 0x10 with option 3 gives 0x11.
  return selector | (option & SymbolAccessImpl::kHmiOptionIndex);
}

bool isExtendedForm(const BubAnyPointer& address) {
  return address.getSyntax() == BubAnyPointer::SYNTAX_EXTENDED || address.getSyntax() == BubAnyPointer::SYNTAX_SYSVAR;
}

}  // namespace

DWORD SymbolAccessImpl::getBubAddress(DWORD selector, DWORD option, const OperandEntry& entry, CBubAddress& out) {
  SyStSymbTable* table = stabs().getStab(entry.getStabNo());
  if (table == nullptr) return kSyRetFailed;
  if (!table->getBubAddress(hmiRequest(selector, option), entry.getOperand(), out.address, &out.words)) {
    return kSyRetNoHmiAddress;
  }
  // The form is known only once the table has made the address, so out is already filled when this
  // refusal is returned. Callers must go by the code and not by the content of out.
  if ((option & kHmiOptionExtendedOnly) != 0 && !isExtendedForm(out.address)) return kSyRetNoSysVar;
  return 0;
}

// Steps shared by the single forms once the operand is known: the address into the caller's
// buffer (0xEE bytes when none is made) and its words as a CoTaskMem array.
void SymbolAccessImpl::handOutBubAddress(DWORD selector, DWORD option, const OperandEntry& entry, BYTE* address,
                                         DWORD* wordCount, DWORD** words, DWORD& result) {
  CBubAddress bub;
  result = getBubAddress(selector, option, entry, bub);
  // Only the "no address" code writes the fill. After the other failures of getBubAddress the
  // caller's 10 bytes stay as they were.
  if (result == kSyRetNoHmiAddress) std::fill_n(address, BubAnyPointer::kSize, kNoAddressFill);
  if (result != 0) return;
  std::memcpy(address, bub.address.bytes(), BubAnyPointer::kSize);
  // Without room for the words nothing of them is handed out and the address is incomplete.
  if (!copyBubWords(bub.words, *wordCount, *words)) result = kSyRetFailed;
}

HRESULT SymbolAccessImpl::getAddrByHdl(const VARIANT& handle, DWORD selector, DWORD option, BYTE* address,
                                       DWORD* wordCount, DWORD** words, DWORD* result) {
  if (address == nullptr || wordCount == nullptr || words == nullptr || result == nullptr) return E_POINTER;
  *result = 0;
  *wordCount = 0;
  *words = nullptr;
  // The handle is decoded against the loaded tables. Its status is a short code, hence the
  // widening below, and a handle that does not decode leaves the address buffer untouched.
  SySymbHdl decoded(handle, &stabs());
  if (decoded.getStatus() != 0) {
    *result = syWidened(decoded.getStatus());
    return S_OK;
  }
  handOutBubAddress(selector, option, decoded.getOperand(false), address, wordCount, words, *result);
  return S_OK;
}

HRESULT SymbolAccessImpl::getAddrByName(const char* name, DWORD selector, DWORD option, BYTE* address,
                                        DWORD* wordCount, DWORD** words, DWORD* result) {
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::getAddrByName");
  if (address == nullptr || wordCount == nullptr || words == nullptr || result == nullptr) return E_POINTER;
  *result = 0;
  *wordCount = 0;
  *words = nullptr;
  // Both scope words of the lookup are invalid, which makes it a global one; it starts from reset
  // scopes.
  stabs().resetScopes();
  OperandEntryAuto entry;
  *result = findMcSymbol(name, kLookupAll, entry, StRangeID::invalid, StRangeID::invalid, false, kLookupVisible,
                         kAllStabs, false);
  if (entry.getOperand() == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "symbol not found: %s", name != nullptr ? name : "");
    // A code given by the lookup is more precise and is kept; the general one only replaces 0.
    if (*result == 0) *result = kSyRetNameNotFound;
    return S_OK;
  }
  handOutBubAddress(selector, option, entry, address, wordCount, words, *result);
  return S_OK;
}

DWORD SymbolAccessImpl::prepareBubAddressList(DWORD count, const VARIANT* handles, DWORD selector, DWORD option,
                                              std::vector<CBubAddress>& list) {
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::prepareBubAddressList");
  DWORD code = 0;
  // Stab numbers already readied in this call. For handles of tables 0, 1, 0 the instance is asked
  // for 0 and 1 once each.
  std::vector<LONG> contexts;
  for (DWORD i = 0; i < count; ++i) {
    SySymbHdl decoded(handles[i], &stabs());
    // This status replaces an "incomplete" code noted earlier. The addresses appended so far stay
    // in the list, so it is shorter than count and still matches the handles from the first one
    // on.
    if (decoded.getStatus() != 0) return decoded.getStatus();
    const LONG stabNo = decoded.getStabNo();
    ISyInstanceAccess* instance = owner().getInstanceAccess();
    if (instance != nullptr && std::find(contexts.begin(), contexts.end(), stabNo) == contexts.end()) {
      contexts.push_back(stabNo);
      // The instance has to be set to the table before the address is asked for below. Without an
      // instance access the step is skipped and the address is still requested.
      instance->setAddressAndContext(stabNo);
    }
    // The record is appended before its address is made, so a failed address leaves its record in
    // place and list[i] keeps belonging to handles[i].
    CBubAddress& bub = list.emplace_back();
    if (getBubAddress(selector, option, decoded.getOperand(false), bub) != 0) {
      // A failed address does not stop the walk: the remaining handles are still processed and the
      // caller learns only that something is incomplete. The trace names the index.
      if (code == 0) code = kSyShortIncomplete;
      traceAt(ctx, TRACE_WARNING, __LINE__, "symbol nr %d was ignored", static_cast<int>(i));
    }
  }
  return code;
}

HRESULT SymbolAccessImpl::getAddrListByHdl(DWORD count, const VARIANT* handles, DWORD selector, DWORD option,
                                           DWORD* outCount, ESBubAddress** list, DWORD* result) {
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::getAddrListByHdl");
  if (outCount == nullptr || list == nullptr || result == nullptr || (count != 0 && handles == nullptr)) {
    return E_POINTER;
  }
  *outCount = 0;
  *list = nullptr;
  std::vector<CBubAddress> addresses;
  *result = prepareBubAddressList(count, handles, selector, option, addresses);
  // The size follows the addresses prepared, not count, because a handle that does not decode ends
  // the list early. The result word already holds the short code of the preparation, not widened
  // as in getAddrByHdl.
  auto* out = static_cast<ESBubAddress*>(CoTaskMemAlloc(addresses.size() * sizeof(ESBubAddress)));
  // The count and list pointer still hold their 0 and null here, so the caller has nothing to
  // free.
  if (out == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "out of memory");
    return E_OUTOFMEMORY;
  }
  // Zeroed first, so a record that makeOutParam fails to fill holds no leftover memory when it is
  // handed out.
  std::memset(static_cast<void*>(out), 0, addresses.size() * sizeof(ESBubAddress));
  HRESULT hr = S_OK;
  for (size_t i = 0; i < addresses.size(); ++i) {
    const HRESULT made = addresses[i].makeOutParam(out[i]);
    // The first HRESULT other than S_OK is kept while the other records are still converted. The
    // list is handed out even then, so the caller has to free it after a failure too.
    if (hr == S_OK) hr = made;
  }
  *outCount = static_cast<DWORD>(addresses.size());
  *list = out;
  return hr;
}
