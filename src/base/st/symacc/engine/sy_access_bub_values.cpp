// Values by HMI address: operator panels read and write the device at the 10-byte addresses of
// sy_access_hmi.cpp, without names or handles. The address (and, for reads, its address words)
// gives the value's layout and runtime items; the drive back-end reads or writes them.
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "base/st/stsymtab/st_constcomposite.h"
#include "base/st/stsymtab/st_stdconst.h"
#include "base/st/stsymtab/st_typetable.h"
#include "base/st/symacc/engine/sy_access_impl.h"
#include "base/st/symacc/engine/sy_addr_values.h"
#include "base/st/symacc/engine/sy_bub_address.h"
#include "base/st/symacc/conv/sy_result_codes.h"
#include "base/st/symacc/cbjobs/sy_value_list_helper.h"
#include "co/trace/trace.h"
#include "platform/safearray.h"

namespace {

// The address's syntax byte, type word and repetition count, and what they make of the layout.
struct BubShape {
  // With this flag set, bubLayoutOfType divides the count by the size of the type to get elements;
  // otherwise the count is taken as elements directly.
  bool extended = false;  // syntax 0xA1: the count is in bytes
  StTypeSpec typeWord = 0;
  LONG count = 0;

  // Reads all three values once from the address, so the layout code works from this copy and does
  // not go back to the raw bytes.
  explicit BubShape(const BubAnyPointer& address)
      : extended(address.getSyntax() == BubAnyPointer::SYNTAX_EXTENDED),
        typeWord(address.getTypeSpec()),
        count(address.getCount()) {}

  // The table keeps elementary types and STRING under the ID of their code.
  StTypeID typeID() const { return StTypeID{typeWord & ST_TS_CODE_MASK}; }
  // Compares the whole type word, while typeID() masks it first. A word that carries bits other
  // than those of ST_TS_STRING is therefore laid out as an ordinary type.
  bool isString() const { return typeWord == ST_TS_STRING; }
};

// Reads exactly BubAnyPointer::kSize bytes, so the caller must pass a non-null pointer to at least
// that many. Copying byte by byte puts no alignment demand on the host's buffer, which matters for
// packed address lists.
BubAnyPointer bubOf(const BYTE* bytes) {
  BubAnyPointer address;
  std::memcpy(address.bytes(), bytes, BubAnyPointer::kSize);
  return address;
}

// Carries the address unchanged to the back-end. Only onlineAddr is filled; the other members of
// the descriptor stay as its construction leaves them.
SyAddrDescr descrOf(const BubAnyPointer& address) {
  SyAddrDescr descr;
  std::memcpy(descr.onlineAddr, address.bytes(), BubAnyPointer::kSize);
  return descr;
}

// A count of elements of the standard type, wrapped in a structured value of no type.
StConstantValPtr arrayLayout(const BubShape& shape, LONG elements) {
  // The elements have no position yet. The caller has to run layoutConstant over the result before
  // runtime items are derived from it.
  auto list = std::make_unique<StConstList>();
  for (LONG i = 0; i < elements; ++i) {
    list->push_back(std::make_unique<StStdConstantVal>(basicTypeCode(shape.typeWord), false));
  }
  // The invalid type ID marks a value that no declared type describes, so its structure comes from
  // the list alone.
  return std::make_unique<StStructConstantVal>(StTypeID::invalid, std::move(list), false);
}

}  // namespace

// ---- the layout of an address

StConstantValPtr SymbolAccessImpl::bubLayoutOfWords(SyStSymbTable& table, const StBubAddrList& words) {
  // Builds the layout from the address words instead of the type in the address. The result is
  // owned by the caller, and null stands for any failure.
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::bubLayoutOfWords");
  StConstantValPtr layout;
  // A reported success without a constant is treated like a failure, because layoutConstant below
  // needs a real object.
  if (!StSymbTable::bubValuesToConstant(words, layout) || layout == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error createConstantValueFromTypeString");
    return nullptr;
  }
  // The table works on the layout in place through a borrowed pointer. Ownership goes to the
  // caller only if that succeeds; otherwise the half-placed layout is freed here.
  return table.layoutConstant(layout.get(), bubCountMode(table)) ? std::move(layout) : nullptr;
}

// Turns type and count of the address into a string, a single value or an array. For a type of 2
// bytes, an extended count of 10 gives 5 elements, while a plain count of 10 gives 10 elements.
StConstantValPtr SymbolAccessImpl::bubLayoutOfType(SyStSymbTable& table, const BubAnyPointer& address) {
  const BubShape shape(address);
  // Stays 0 for counts of 1 or less, which the test for a single value further down treats the
  // same as 1.
  LONG elements = 0;
  if (shape.count > 1) {
    elements = shape.count;
    if (shape.extended) {
      // The size is the divisor of the next step, so a type of unknown or zero size ends here with
      // no layout.
      const LONG size = table.getTypeSize(shape.typeID(), false);
      if (size <= 0) return nullptr;
      // Integer division drops a remainder: 7 bytes of a 2-byte type give 3 elements.
      elements /= size;
    }
  }
  // Must come before the array case, since for a string the number is its length and not a
  // repetition of values.
  if (shape.isString()) {
    // A STRING longer than the table's longest has no layout.
    if (elements > StSyTypeTable::kMaxStringLength) return nullptr;
    LONG error = 0;
    return std::make_unique<StStringConstantVal>(String(), StTypeID::invalid, static_cast<BYTE>(elements), error,
                                                 false);
  }
  // A single value takes its constant straight from the table. An extended count equal to the
  // type's size also ends here: 4 bytes of a 4-byte type make 1 element.
  if (elements <= 1) return table.newConstantOfType(shape.typeID(), shape.extended);
  StConstantValPtr layout = arrayLayout(shape, elements);
  return table.layoutConstant(layout.get(), bubCountMode(table)) ? std::move(layout) : nullptr;
}

// Tables of modes 2 and 3 place values by flattened element count, the others by byte.
bool SymbolAccessImpl::bubCountMode(const SyStSymbTable& table) { return table.getTableMode() >= 2; }

// Common first step of reads and writes. On 0 the layout is set and the items are filled from it;
// on any other code the layout is null. The value is used by writes only, and reads need the
// returned layout later to decode what the device delivers.
DWORD SymbolAccessImpl::prepareBubAccess(const BubAnyPointer& address, MCVarVariantList& items,
                                         const StBubAddrList* words, StConstantValPtr& layout, const VARIANT* value,
                                         bool read, bool check) {
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::prepareBubAccess");
  // Cleared first, so that no early return leaves the caller with the layout of a previous
  // address.
  layout.reset();
  ISyInstanceAccess* instance = owner().getInstanceAccess();
  if (instance == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "prepareBubAccess not supported for types");
    return kSyRetNoOperand;
  }
  // Answered before any layout work, since items are of no use without an online connection.
  if (instance->getOnlineInterface() == nullptr) return kRetNotOnline;
  // The comparison with the device is made only on request and covers the standard table as a
  // whole, with no operand given.
  if (check) {
    const OperandEntry standard(nullptr, SyStabCont::kStandardStab);
    if (const DWORD code = isOnlineConsistent(standard, nullptr)) return syWidened(code);
  }
  SyStSymbTable* table = stabs().getStab(SyStabCont::kStandardStab);
  if (table == nullptr) return kSyRetFailed;
  // Address words take precedence over the type in the address. A read with a word count of 0
  // falls back to that type, as do writes, which pass no words at all.
  StConstantValPtr made = words != nullptr && words->getLength() > 0 ? bubLayoutOfWords(*table, *words)
                                                                     : bubLayoutOfType(*table, address);
  if (made == nullptr) return kSyRetFailed;
  if (read) {
    if (!CSyValueListHelper::makeAddressList(made.get(), items)) return kSyRetFailed;
  } else {
    // For a write the variant is converted along the layout, so a value that does not fit is
    // refused here, before the device is contacted.
    const DWORD code = CSyValueListHelper::valueListFromVariant(made.get(), value, false, owner().getDecodeContext(),
                                                                nullptr, items);
    if (code != 0) return syWidened(code);
  }
  // Handed over last, which is what ties a non-null layout to a return code of 0.
  layout = std::move(made);
  return 0;
}

// ---- writes

std::unique_ptr<OnlVarServices> SymbolAccessImpl::createDriveBackEnd() {
  // Null means either that the owner has no instance access or that the access supplied no
  // back-end. Callers that must tell the two apart ask the owner again.
  ISyInstanceAccess* instance = owner().getInstanceAccess();
  return instance != nullptr ? instance->createOnlVarServices(true) : nullptr;
}

// Failures travel on two paths: bad pointers and back-end failures as HRESULT, refusals while
// preparing as a code in *result with S_OK. A caller has to look at both.
HRESULT SymbolAccessImpl::setActValByAddr(const BYTE* address, DWORD mode, const VARIANT& value, DWORD* result) {
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::setActValByAddr");
  if (address == nullptr || result == nullptr) return E_POINTER;
  const BubAnyPointer bub = bubOf(address);
  MCVarVariantList items;
  StConstantValPtr layout;
  *result = prepareBubAccess(bub, items, nullptr, layout, &value, false, mode == kBubModeCheck);
  if (*result != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error prepareBubAccess 0x%08X", static_cast<unsigned>(*result));
    return S_OK;
  }
  const std::unique_ptr<OnlVarServices> backEnd = createDriveBackEnd();
  if (backEnd == nullptr) {
    *result = kRetNotOnline;
    return S_OK;
  }
  // Position 1 of 1 makes this call also the last of its request, so the value is sent at once.
  return backEnd->setSynchValOnline(descrOf(bub), items, result, 1, 1, nullptr, nullptr, nullptr, nullptr);
}

HRESULT SymbolAccessImpl::setActValByAddListr(DWORD count, const BYTE* addresses, DWORD mode, const VARIANT& values,
                                              DWORD* result) {
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::setActValByAddListr");
  // A null address list is accepted when the count is 0, because then it is not read.
  if (result == nullptr || (count != 0 && addresses == nullptr)) return E_POINTER;
  *result = 0;
  if (count == 0) return S_OK;
  // The host's array must hold a value per address before any of them is read.
  if ((*result = checkAddrValueArray(values, count)) != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "value array holds fewer than %u values", static_cast<unsigned>(count));
    return S_OK;
  }
  // Created before the array is locked, so that the early return below has nothing to unlock.
  const std::unique_ptr<OnlVarServices> backEnd = createDriveBackEnd();
  if (backEnd == nullptr) {
    *result = owner().getInstanceAccess() != nullptr ? kRetNotOnline : kSyRetNoOperand;
    return S_OK;
  }
  void* data = nullptr;
  // Locks the host's array. Each path after a success must reach SafeArrayUnaccessData, or the
  // host can no longer resize or destroy the array.
  if (const HRESULT hr = SafeArrayAccessData(values.parray, &data); FAILED(hr)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "can't access safe array data");
    return hr;
  }
  const HRESULT hr = writeBubList(*backEnd, count, addresses, mode, static_cast<const VARIANT*>(data), *result);
  SafeArrayUnaccessData(values.parray);
  return hr;
}

// Each address by its own call of one request, in order; the first failure stops the rest. The
// addresses are prepared first, so that those before a refused one still reach the device: the
// back-end sends a request only at its last call.
HRESULT SymbolAccessImpl::writeBubList(OnlVarServices& backEnd, DWORD count, const BYTE* addresses, DWORD mode,
                                       const VARIANT* values, DWORD& result) {
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::writeBubList");
  // Keeps address and converted items together until the number of usable addresses is known; the
  // back-end needs that total with its first call.
  struct Prepared {
    SyAddrDescr descr;
    MCVarVariantList items;
  };
  std::vector<Prepared> prepared;
  DWORD refused = 0;
  for (DWORD i = 0; i < count && refused == 0; ++i) {
    // Addresses lie back to back: with 10 bytes each, the third (i = 2) starts at byte 20. The
    // product is formed in size_t so that a large count does not wrap in 32 bits.
    const BubAnyPointer bub = bubOf(addresses + static_cast<size_t>(i) * BubAnyPointer::kSize);
    MCVarVariantList items;
    StConstantValPtr layout;
    refused = prepareBubAccess(bub, items, nullptr, layout, &values[i], false, mode == kBubModeCheck);
    if (refused != 0)
      traceAt(ctx, TRACE_ERROR, __LINE__, "error prepareBubAccess 0x%08X", static_cast<unsigned>(refused));
    else
      prepared.push_back({descrOf(bub), std::move(items)});
  }
  // The total counts prepared addresses, not requested ones. If the third of five is refused, the
  // calls are 1 of 2 and 2 of 2, the second one sends the request, and the refusal code is
  // returned afterwards. With the first refused, the back-end is not called.
  const DWORD total = static_cast<DWORD>(prepared.size());
  for (DWORD i = 0; i < total; ++i) {
    const HRESULT hr = backEnd.setSynchValOnline(prepared[i].descr, prepared[i].items, &result, i + 1, total, nullptr,
                                                 nullptr, nullptr, nullptr);
    if (FAILED(hr) || result != 0) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error setSynchValOnline 0x%08X/0x%08X", static_cast<unsigned>(hr),
              static_cast<unsigned>(result));
      return hr;
    }
  }
  // Set only after the writes, since each back-end call overwrites result. It is 0 when no address
  // was refused.
  result = refused;
  return S_OK;
}

// ---- reads

HRESULT SymbolAccessImpl::getActValByAddr(const BYTE* address, DWORD wordCount, const DWORD* words, DWORD mode,
                                          VARIANT* value, DWORD* result) {
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::getActValByAddr");
  if (address == nullptr || value == nullptr || result == nullptr) return E_POINTER;
  const BubAnyPointer bub = bubOf(address);
  const StBubAddrList addressWords(static_cast<LONG>(wordCount), words);
  MCVarVariantList items;
  StConstantValPtr layout;
  *result = prepareBubAccess(bub, items, &addressWords, layout, value, true, mode == kBubModeCheck);
  if (*result != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error prepareBubAccess 0x%08X", static_cast<unsigned>(*result));
    return S_OK;
  }
  const std::unique_ptr<OnlVarServices> backEnd = createDriveBackEnd();
  if (backEnd == nullptr) {
    *result = kRetNotOnline;
    return S_OK;
  }
  // The back-end fills the same items that were built from the layout, which is why layout and
  // items must stay paired until decoding.
  const HRESULT hr = backEnd->getSynchValOnline(descrOf(bub), items, result, 1, 1, nullptr, nullptr);
  // Compares with S_OK itself, so a success code such as S_FALSE also leaves the host's value
  // undecoded.
  if (hr == S_OK && *result == 0) {
    auto it = items.cbegin();
    *result = syWidened(CSyValueListHelper::variantFromValueList(layout.get(), items, it, *value, false,
                                                                 owner().getDecodeContext(), nullptr, nullptr, false));
  }
  return hr;
}

HRESULT SymbolAccessImpl::getActValByAddrList(DWORD count, const ESBubAddress* list, DWORD mode, VARIANT* values,
                                              DWORD* result) {
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::getActValByAddrList");
  if (values == nullptr || result == nullptr || (count != 0 && list == nullptr)) return E_POINTER;
  *result = 0;
  // Fetched before the host's variant is touched: without a back-end, *values keeps its old
  // content.
  const std::unique_ptr<OnlVarServices> backEnd = createDriveBackEnd();
  if (backEnd == nullptr) {
    *result = owner().getInstanceAccess() != nullptr ? kRetNotOnline : kSyRetNoOperand;
    return S_OK;
  }
  // The new elements start as VT_EMPTY, which is what the host sees for values that were not
  // delivered. A count of 0 gives an array without elements.
  SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, count);
  if (array == nullptr) {
    *result = kSyRetFailed;
    return S_OK;
  }
  // Frees what the variant held, so the host must pass an initialised one. From here on the
  // variant owns the array, and later failures leave it there instead of destroying it.
  VariantClear(values);
  values->vt = VT_ARRAY | VT_VARIANT;
  values->parray = array;
  void* data = nullptr;
  if (FAILED(SafeArrayAccessData(array, &data))) {
    *result = kSyRetFailed;
    return S_OK;
  }
  const HRESULT hr = readBubList(*backEnd, count, list, mode, static_cast<VARIANT*>(data), *result);
  const HRESULT released = SafeArrayUnaccessData(array);
  // A failure of the read outranks one of the unlock, which is reported only if the read itself
  // went through.
  return FAILED(hr) ? hr : released;
}

// Every record read into one shared item list; the values go out when all reads succeeded.
HRESULT SymbolAccessImpl::readBubList(OnlVarServices& backEnd, DWORD count, const ESBubAddress* list, DWORD mode,
                                      VARIANT* out, DWORD& result) {
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::readBubList");
  MCVarVariantList items;
  // One layout per record, in request order; decoding after the loop depends on the index matching
  // that of the output element.
  std::vector<StConstantValPtr> layouts;
  for (DWORD i = 0; i < count; ++i) {
    const BubAnyPointer bub = bubOf(list[i].address);
    const StBubAddrList words(static_cast<LONG>(list[i].wordCount), list[i].words);
    StConstantValPtr layout;
    result = prepareBubAccess(bub, items, &words, layout, &out[i], true, mode == kBubModeCheck);
    if (result != 0 || layout == nullptr) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error prepareBubAccess 0x%08X", static_cast<unsigned>(result));
      return S_OK;
    }
    layouts.push_back(std::move(layout));
    // The total is fixed at count from the first call. If a later record is refused, the last call
    // is not reached and the request is not sent, unlike in writeBubList.
    const HRESULT hr = backEnd.getSynchValOnline(descrOf(bub), items, &result, i + 1, count, nullptr, nullptr);
    if (FAILED(hr)) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error getSynchValOnline: 0x%08X", static_cast<unsigned>(hr));
      return hr;
    }
    // A refused record: the request cannot deliver the values, the elements stay empty.
    if (result != 0) return S_OK;
  }
  // One iterator runs through all records, because their items follow each other in the shared
  // list. If the first layout takes 3 items, the second starts at the fourth; restarting per
  // record would decode wrong values.
  auto it = items.cbegin();
  // A decoding failure ends the loop: earlier elements keep their values and later ones stay
  // empty.
  for (DWORD i = 0; i < count && result == 0; ++i) {
    result = syWidened(CSyValueListHelper::variantFromValueList(layouts[i].get(), items, it, out[i], false,
                                                                owner().getDecodeContext(), nullptr, nullptr, false));
  }
  return S_OK;
}

// ---- asynchronous reads

HRESULT SymbolAccessImpl::getActValByAddrAsync(const BYTE* address, DWORD wordCount, const DWORD* words,
                                               DWORD period, DWORD mode, IUnknown* client, DWORD& jobID,
                                               DWORD& result) {
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::getActValByAddrAsync");
  result = 0;
  if (owner().getInstanceAccess() == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "prepareBubAccess not supported for types");
    return static_cast<HRESULT>(kSyRetNoOperand);
  }
  if (address == nullptr) return E_POINTER;
  const BubAnyPointer bub = bubOf(address);
  const StBubAddrList addressWords(static_cast<LONG>(wordCount), words);
  MCVarVariantList items;
  // Holds the layout beyond this call, since values arrive later and can only be decoded with it.
  SyDecodeList decode(1);
  if (!prepareBubRead(bub, &addressWords, mode, items, decode.front(), result)) return S_OK;
  // Taken before the back-end receives the request, so the mark handed to startDriveJob predates
  // anything the new job does.
  const DWORD endsAtStart = startMark();
  std::unique_ptr<OnlVarServices> backEnd = createDriveBackEnd();
  if (backEnd == nullptr) {
    result = kRetNotOnline;
    return S_OK;
  }
  const HRESULT hr = backEnd->getASynchValOnlineCreate(descrOf(bub), items, period, 0, &jobID, 1, 1, &result);
  // The job takes over back-end and layout only if both codes report success. Otherwise the
  // back-end is destroyed on return and no job is started.
  if (SUCCEEDED(hr) && result == 0)
    startDriveJob(std::move(backEnd), client, jobID, period, std::move(decode), endsAtStart, result);
  return hr;
}

HRESULT SymbolAccessImpl::getActValByAddrListAsync(DWORD count, const ESBubAddress* list, DWORD period, DWORD mode,
                                                   IUnknown* client, DWORD& jobID, DWORD& result) {
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::getActValByAddrListAsync");
  result = 0;
  if (owner().getInstanceAccess() == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "getActValByAddrListAsync not supported for types");
    return static_cast<HRESULT>(kSyRetNoOperand);
  }
  // An empty list is a success without a job; jobID is left as the caller passed it.
  if (count == 0) return S_OK;
  if (list == nullptr) return E_POINTER;
  const DWORD endsAtStart = startMark();
  std::unique_ptr<OnlVarServices> backEnd = createDriveBackEnd();
  if (backEnd == nullptr) {
    result = kRetNotOnline;
    return S_OK;
  }
  // One slot per address, filled in list order by prepareBubRead.
  SyDecodeList decode(count);
  for (DWORD i = 0; i < count; ++i) {
    const BubAnyPointer bub = bubOf(list[i].address);
    const StBubAddrList words(static_cast<LONG>(list[i].wordCount), list[i].words);
    MCVarVariantList items;
    if (!prepareBubRead(bub, &words, mode, items, decode[i], result)) return S_OK;
    // The calls share one back-end and one jobID, so the whole list becomes a single job. Any
    // return from within the loop drops the back-end and with it the calls made so far.
    const HRESULT hr = backEnd->getASynchValOnlineCreate(descrOf(bub), items, period, 0, &jobID, i + 1, count, &result);
    if (FAILED(hr) || result != 0) return hr;
  }
  // Reached only after all addresses were accepted; there is no job for part of a list.
  startDriveJob(std::move(backEnd), client, jobID, period, std::move(decode), endsAtStart, result);
  return S_OK;
}

// The runtime items of a read of the address and its layout; false (result set, traced) when it
// gives none.
bool SymbolAccessImpl::prepareBubRead(const BubAnyPointer& address, const StBubAddrList* words, DWORD mode,
                                      MCVarVariantList& items, StConstantValPtr& layout, DWORD& result) {
  // Stands in for the value parameter of prepareBubAccess, which a read does not use. It is
  // cleared again without being looked at.
  VARIANT work;
  VariantInit(&work);
  result = prepareBubAccess(address, items, words, layout, &work, true, mode == kBubModeCheck);
  VariantClear(&work);
  if (result == 0) return true;
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::prepareBubRead");
  traceAt(ctx, TRACE_ERROR, __LINE__, "error prepareBubAccess 0x%08X", static_cast<unsigned>(result));
  return false;
}
