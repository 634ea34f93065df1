/*
 * Turns handles, given as VARIANTs, into type handles, unit names, addresses and extended
 * descriptions, and lists imported types. A handle is decoded against the engine's tables, the
 * table it names does the lookup, and the answer goes into memory the caller takes over. HRESULTs
 * report bad pointers, lack of memory and failed copies, while lookup failures go into a separate
 * DWORD in which the first non-zero code stays. The address path runs from getBubAddrListByHdl
 * through packBubAddresses to AddrToVariant; the description path collects operands and
 * descriptions in step, then converts both lists.
 */
#include "base/st/symacc/engine/sy_pe_operations.h"

#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/st/symacc/engine/sy_imported_type.h"
#include "base/st/symacc/conv/sy_result_codes.h"
#include "base/st/symacc/table/sy_symb_hdl.h"
#include "base/st/symacc/table/sy_symbol_descr.h"
#include "co/trace/trace.h"
#include "platform/safearray.h"
#include "platform/taskmem.h"

namespace {

constexpr DWORD kCopyFailed = 0xFFFF;
// getExtDescriptionList: a missing table (ignored when every table is listed).
constexpr DWORD kNoStab = 13;
// A description that could not be made is named so.
constexpr const char* kDscErrorName = "error occurred";
// A handle array of this many elements or more is refused.
constexpr ULONG kMaxHmiHandles = 0x80000000u;

// Lets a half-filled array go on an early return; SafeArrayDestroy also clears the VARIANT
// elements already put, and with them their byte arrays.
struct PeArrayDestroyer {
  void operator()(SAFEARRAY* a) const { SafeArrayDestroy(a); }
};
using PeSafeArrayPtr = std::unique_ptr<SAFEARRAY, PeArrayDestroyer>;

// Releases the data access of a SAFEARRAY on every path.
class PeArrayAccess {
 public:
  // On failure m_array becomes null, which serves both ok() and the destructor: an array that was
  // never locked is not unlocked.
  explicit PeArrayAccess(SAFEARRAY* array) : m_array(array) {
    if (FAILED(SafeArrayAccessData(array, &m_data))) m_array = nullptr;
  }
  ~PeArrayAccess() {
    if (m_array != nullptr) SafeArrayUnaccessData(m_array);
  }
  PeArrayAccess(const PeArrayAccess&) = delete;
  PeArrayAccess& operator=(const PeArrayAccess&) = delete;
  bool ok() const { return m_array != nullptr; }
  const VARIANT* variants() const { return static_cast<const VARIANT*>(m_data); }

 private:
  SAFEARRAY* m_array;
  void* m_data = nullptr;
};

}  // namespace

HRESULT SyPeOperations::getTypeHdlByHdl(const VARIANT* handle, VARIANT* typeHandle, DWORD* result) {
  if (handle == nullptr || typeHandle == nullptr || result == nullptr) return E_POINTER;
  *result = 0;
  // Overwrites without releasing, so the caller must not pass a VARIANT that still owns something.
  // The early returns below leave it VT_EMPTY.
  VariantInit(typeHandle);
  SySymbHdl decoded(*handle, &m_engine.stabs());
  if (decoded.getStatus() != 0) {
    *result = decoded.getStatus();
    return S_OK;
  }
  SyStSymbTable* table = m_engine.stabs().getStab(decoded.getStabNo());
  const StASMOperand* operand = decoded.peekOperand();
  if (table == nullptr || operand == nullptr) {
    *result = kSyRetFailed;
    return S_OK;
  }
  const StSymbEntryID symbol = operand->getSymID().isValid() ? operand->getSymID() : operand->getID();
  StASMOperandPtr typeOperand;
  if (table->createUserOperand(table->getTypeRefID(symbol), typeOperand) != SyStSymbTable::CREATE_OK ||
      typeOperand == nullptr) {
    *result = kSyRetFailed;
    return S_OK;
  }
  // The type operand keeps the table number of the symbol, since its ids were looked up in that
  // table and the encoded handle has to decode there.
  const OperandEntryAuto typeEntry(std::move(typeOperand), decoded.getStabNo());
  const SySymbHdl encoded(typeEntry, &m_engine.stabs());
  if (!encoded.makeVariant(*typeHandle)) *result = kSyRetFailed;
  return S_OK;
}

DWORD SyPeOperations::getTypeNameByHdl(const VARIANT* handle, LPSTR* name) {
  if (handle == nullptr || name == nullptr) return kCopyFailed;
  *name = nullptr;
  SySymbHdl decoded(*handle, &m_engine.stabs());
  if (decoded.getStatus() != 0) return decoded.getStatus();
  SyStSymbTable* table = m_engine.stabs().getStab(decoded.getStabNo());
  if (table == nullptr) return kSyRetFailed;
  OperandEntry entry = decoded.getOperand(true);
  const String* unit = table->getUnitNameOfOperand(entry);
  if (unit == nullptr) return kSyRetNotFoundSymbol;
  *name = taskMemCopy(*unit);
  return *name != nullptr ? 0 : kCopyFailed;
}

DWORD SyPeOperations::AddrToVariant(const BubAnyPointer& address, VARIANT& out) {
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::AddrToVariant");
  // Releases what out held, so out must be an initialised VARIANT; on a later failure it stays
  // VT_EMPTY.
  VariantClear(&out);
  SAFEARRAY* bytes = SafeArrayCreateVector(VT_UI1, 0, BubAnyPointer::kSize);
  if (bytes == nullptr) return kSyRetFailed;
  void* data = nullptr;
  if (FAILED(SafeArrayAccessData(bytes, &data))) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "can't access safe array data");
    SafeArrayDestroy(bytes);
    return kSyRetFailed;
  }
  std::memcpy(data, address.bytes(), BubAnyPointer::kSize);
  // Unlocked before it is handed over: SafeArrayDestroy, and so a later VariantClear, refuses a
  // locked array.
  SafeArrayUnaccessData(bytes);
  out.vt = VT_ARRAY | VT_UI1;
  out.parray = bytes;
  return 0;
}

void SyPeOperations::collectImportedTypes(LONG index, std::vector<ImportedTypeEntry>& records, DWORD& result) {
  SyStSymbTable* table = m_engine.stabs().getStab(index);
  OperandEntry scope(nullptr, index);
  std::vector<StASMOperandPtr> operands;
  if (table == nullptr || !table->getOperandsInRange(scope, operands, kImportedTypeFilter, 0, -1, false, true)) return;
  for (StASMOperandPtr& operand : operands) {
    ImportedTypeEntry record;
    record.m_operand = OperandEntryAuto(std::move(operand), index);
    table->resolveOperandEntry(record.m_operand);
    String path;
    if (m_engine.getOperandName(record.m_operand, path) != 0) {
      // A type whose name cannot be made is left out, unlike one without a unit name below, which
      // stays in the list; both report kIncomplete unless a code is already set.
      if (result == 0) result = kIncomplete;
      continue;
    }
    std::string lower = path.chars();
    // std::tolower is undefined for negative values other than EOF: where char is signed, byte
    // 0xC4 is -60 and the cast turns it into 196.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    record.m_typeName = lower.c_str();
    const String* unit = table->getUnitNameOfOperand(record.m_operand);
    if (unit != nullptr) record.m_unitName = *unit;
    if (record.m_unitName.length() == 0 && result == 0) result = kIncomplete;
    records.push_back(record);
  }
}

HRESULT SyPeOperations::getImportedTypes(DWORD* count, ESImportedType** list, DWORD* result) {
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::getImportedTypes");
  if (count == nullptr || list == nullptr || result == nullptr) return E_POINTER;
  *result = 0;
  *count = 0;
  *list = nullptr;
  std::vector<ImportedTypeEntry> records;
  for (LONG index = 0; index < m_engine.stabs().getStabCount(); ++index) {
    if (m_engine.stabs().getStab(index) == nullptr) {
      traceAt(ctx, TRACE_NOTE, __LINE__, "stab %d is NULL", static_cast<int>(index));
    } else if (m_engine.stabs().selectsStandardStab(index, static_cast<LONG>(kImportedTypeFilter))) {
      collectImportedTypes(index, records, *result);
    }
  }
  if (records.empty()) return S_OK;
  auto* out = static_cast<ESImportedType*>(CoTaskMemAlloc(records.size() * sizeof(ESImportedType)));
  if (out == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "out of memory");
    return E_OUTOFMEMORY;
  }
  // Zeroed so that fields which copyToHost does not write, for example after a failure, hold null
  // and 0 instead of heap remains.
  std::memset(static_cast<void*>(out), 0, records.size() * sizeof(ESImportedType));
  HRESULT hr = S_OK;
  for (size_t i = 0; i < records.size(); ++i) {
    VariantInit(&out[i].handle);
    const HRESULT written = records[i].copyToHost(out[i], &m_engine.stabs());
    // The first failing copy decides the HRESULT, but the loop runs on and the list is still
    // handed out; the caller has to free it on that path too.
    if (hr == S_OK) hr = written;
  }
  *count = static_cast<DWORD>(records.size());
  *list = out;
  return hr;
}

DWORD SyPeOperations::getBubAddrListByHdl(SAFEARRAY* handles, DWORD selector, DWORD option, SAFEARRAY** list) {
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::getBubAddrListByHdl");
  if (list == nullptr) return kBadHandleArray;
  *list = nullptr;
  if (handles == nullptr) return kBadHandleArray;
  // The lock lasts to the end of the function, because prepareBubAddressList reads the VARIANTs
  // straight from the array's memory.
  PeArrayAccess access(handles);
  if (!access.ok()) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "can't access safe array data");
    return kBadHandleArray;
  }
  VARTYPE vt = VT_EMPTY;
  const HRESULT hr = SafeArrayGetVartype(handles, &vt);
  if (FAILED(hr)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error calling SafeArrayGetVartype(symHdls, &vt) hr = 0x%X (%s)",
            static_cast<unsigned>(hr), HResultText(hr).c_str());
    return kBadHandleArray;
  }
  LONG lower = -1;
  // variants() casts the raw data, so another element type would be misread: a VT_UI1 array of 24
  // bytes would pass for 24 VARIANTs. The dimension is tested before the bound, and rgsabound[0]
  // below is the whole size because there is just one dimension.
  if (vt != VT_VARIANT || SafeArrayGetDim(handles) != 1 || FAILED(SafeArrayGetLBound(handles, 1, &lower)) ||
      lower != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "invalid format of safe array of link id's");
    return kBadHandleArray;
  }
  const ULONG count = handles->rgsabound[0].cElements;
  if (count == 0) {
    traceAt(ctx, TRACE_WARNING, __LINE__, "requested bub address list for empty hdl list");
    return 0;
  }
  // The largest count let through is 0x7FFFFFFF, so a handle's index fits the LONG that
  // SafeArrayPutElement takes.
  if (count >= kMaxHmiHandles) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "Safe array for link data too large!");
    return kBadHandleArray;
  }
  std::vector<CBubAddress> addresses;
  const DWORD code = m_engine.prepareBubAddressList(count, access.variants(), selector, option, addresses);
  if (code != 0 && code != kIncomplete) return code;
  return packBubAddresses(addresses, code, list);
}

DWORD SyPeOperations::packBubAddresses(const std::vector<CBubAddress>& addresses, DWORD code, SAFEARRAY** list) {
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::getBubAddrListByHdl");
  // A new VT_VARIANT vector starts with VT_EMPTY elements, so a skipped position stays empty and
  // the others keep their index. The unique_ptr owns the array until release().
  PeSafeArrayPtr out(SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(addresses.size())));
  if (out == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "Failed to call SafeArrayCreateVector");
    return kBadHandleArray;
  }
  DWORD result = code;
  for (size_t i = 0; i < addresses.size(); ++i) {
    VARIANT element;
    VariantInit(&element);
    const DWORD packed = AddrToVariant(addresses[i].address, element);
    if (packed != 0) {
      if (result == 0) result = packed;
      continue;
    }
    LONG index = static_cast<LONG>(i);
    const HRESULT hr = SafeArrayPutElement(out.get(), &index, &element);
    if (FAILED(hr)) {
      traceAt(ctx, TRACE_ERROR, __LINE__,
              "error calling ::SafeArrayPutElement(pSA, &nIdx, reinterpret_cast<void**>(&addr)) hr = 0x%X (%s), "
              "ret=0x%X",
              static_cast<unsigned>(hr), HResultText(hr).c_str(), 0u);
    }
    // SafeArrayPutElement stores its own copy of the VARIANT, so the local byte array has to be
    // released here on each pass.
    VariantClear(&element);
  }
  *list = out.release();
  return result;
}

// Collects a table's operands, then appends one operand and one description per kept symbol. The
// two vectors grow together, so index i names the same symbol in both; getExtDscByHdl hands them
// out as parallel lists.
DWORD SyPeOperations::getExtDescriptionList(DWORD filter, DWORD mask, LONG stabNo, const OperandEntry& entry,
                                            std::vector<OperandEntryAuto>& operands,
                                            std::vector<CSySymbolDescrExt>& dscs) {
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::getExtDescriptionList");
  SyStSymbTable* table = m_engine.stabs().getStab(stabNo);
  if (table == nullptr) {
    traceAt(ctx, TRACE_NOTE, __LINE__, "stab %d is NULL", static_cast<int>(stabNo));
    return kNoStab;
  }
  const bool below = entry.getOperand() != nullptr;
  std::vector<StASMOperandPtr> collected;
  OperandEntry parent = entry;
  if (below) {
    // Below a handle the table is already chosen; at the top level a table the filter does not
    // select contributes nothing and the answer is 0.
    table->getOperandsInRange(parent, collected, filter, 0, -1, m_engine.stabs().isTOInstHidden(stabNo), true);
  } else if (m_engine.stabs().selectsStandardStab(stabNo, static_cast<LONG>(filter))) {
    table->getOperandsInRange(parent, collected, filter, 0, -1, false, true);
  }
  // 0xFFFFFFFF has the option bit set too but is taken as a request for everything. Otherwise the
  // bit makes the loop skip top-level symbols for which hasVarContEntries is false.
  const bool allSymbols = (filter & static_cast<DWORD>(SymbolAccessImpl::kOptionWithValues)) == 0 ||
                          filter == 0xFFFFFFFF;
  DWORD result = 0;
  for (StASMOperandPtr& operand : collected) {
    OperandEntryAuto symbol(std::move(operand), stabNo);
    if (!below && !allSymbols && !m_engine.hasVarContEntries(symbol)) continue;
    table->resolveOperandEntry(symbol);
    CSySymbolDescrExt dsc;
    const DWORD code = m_engine.getEntryDescription(mask, symbol, dsc);
    // An incomplete description is kept as it is. Any other failure leaves a cleared one with a
    // placeholder name, so the symbol still has its record; both cases make the result
    // kSyRetNotClassified.
    if (code != 0 && syShortCode(code) != kSyShortIncomplete) {
      traceAt(ctx, TRACE_WARNING, __LINE__, "description for symbol was ignored");
      dsc.clear();
      dsc.m_name = kDscErrorName;
    }
    if (code != 0 && result == 0) result = kSyRetNotClassified;
    fillExtWords(*table, entry, symbol, dsc);
    operands.push_back(symbol);
    dscs.push_back(dsc);
  }
  return result;
}

// The two words depend on three cases, tested in this order: the symbol is its own type, it lies
// below a parent, or it is at the top level. Words that no case sets keep the description's
// defaults.
void SyPeOperations::fillExtWords(SyStSymbTable& table, const OperandEntry& parent, const OperandEntryAuto& symbol,
                                  CSySymbolDescrExt& dsc) {
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::getExtDescriptionList");
  const StASMOperand* operand = symbol.getOperand();
  const StSyBaseSymbEntry* entry = symbol.getSymEntry();
  const LONG kind = entry != nullptr ? entry->getKind() : 0;
  const StSymbEntryID typeEntry = table.getTypeRefIDByTypeID(operand->getOperandType());
  StASMOperandPtr typeOperand;
  const bool made = table.createUserOperand(typeEntry, typeOperand) == SyStSymbTable::CREATE_OK && typeOperand;
  // Returning here also leaves m_operand unset, so a type's description does not refer to itself.
  if (made && isSameOperand(typeOperand.get(), operand)) {
    // The symbol is its type's own operand.
    const StTypeID type = operand->getOperandType();
    dsc.m_lowerBound = table.getAlignedTypeSize(type);
    if (kind == ST_KIND_USERTYPE) dsc.m_upperBound = table.getTypeSize(type, true);
    return;
  }
  if (made) dsc.m_operand = OperandEntryAuto(std::move(typeOperand), symbol.getStabNo());
  if (parent.getOperand() != nullptr) {
    // Distance from the parent: a member at 108 in a parent at 100 gets 8. A distance equal to
    // kNoBound could not be told from a missing offset, so it is traced.
    dsc.m_lowerBound = operand->getFixOff() - parent.getOperand()->getFixOff();
    if (dsc.m_lowerBound == CSySymbolDescrExt::kNoBound) {
      traceAt(ctx, TRACE_WARNING, __LINE__, "symbol has no valid offset");
    }
    LONG byteOffset = 0;
    if ((kind == ST_KIND_SYSVAR || kind == ST_KIND_USERTYPE) && entry != nullptr) {
      dsc.m_upperBound = table.getStructMemberOffset(*parent.getOperand(), entry->getId(), byteOffset);
    }
  } else if (kind == ST_KIND_SYSVAR && entry != nullptr) {
    dsc.m_upperBound = static_cast<LONG>(entry->getAddress());
  } else if (kind == ST_KIND_GLOBVAR && entry != nullptr) {
    ULONG address = static_cast<ULONG>(entry->getAddress());
    // The translation only decides whether there is an address: on success the entry's own address
    // is stored, not the local passed in.
    dsc.m_lowerBound = table.translateBubAddress(address, *entry) ? static_cast<LONG>(entry->getAddress())
                                                                   : CSySymbolDescrExt::kNoBound;
  }
}

HRESULT SyPeOperations::handOutExtDscs(const std::vector<CSySymbolDescrExt>& dscs, ESSymDscExt** out) {
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::getExtDscByHdl");
  auto* records = static_cast<ESSymDscExt*>(CoTaskMemAlloc(dscs.size() * sizeof(ESSymDscExt)));
  if (records == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "out of memory");
    return E_OUTOFMEMORY;
  }
  std::memset(static_cast<void*>(records), 0, dscs.size() * sizeof(ESSymDscExt));
  HRESULT hr = S_OK;
  for (size_t i = 0; i < dscs.size(); ++i) {
    const HRESULT copied = dscs[i].copyToDsc(records[i], &m_engine.stabs());
    if (hr == S_OK) hr = copied;
  }
  *out = records;
  return hr;
}

HRESULT SyPeOperations::getExtDscByHdl(DWORD mask, const VARIANT& handle, DWORD filter, VARIANT** handles,
                                       DWORD* count, ESSymDscExt** dscs, DWORD* result) {
  if (handles == nullptr || count == nullptr || dscs == nullptr || result == nullptr) return E_POINTER;
  *result = 0;
  *handles = nullptr;
  *count = 0;
  *dscs = nullptr;
  std::vector<OperandEntryAuto> operands;
  std::vector<CSySymbolDescrExt> descriptions;
  if (handle.vt != VT_EMPTY) {
    SySymbHdl decoded(handle, &m_engine.stabs());
    if (decoded.getStatus() != 0) {
      *result = decoded.getStatus();
      return S_OK;
    }
    *result = getExtDescriptionList(filter, mask, decoded.getStabNo(), decoded.getOperand(true), operands,
                                    descriptions);
  } else {
    for (LONG index = 0; index < m_engine.stabs().getStabCount(); ++index) {
      const DWORD code = getExtDescriptionList(filter, mask, index, OperandEntry(nullptr, index), operands,
                                               descriptions);
      // Gaps in the table numbering are no error here, so kNoStab is dropped; of the other codes
      // the first one stays and the walk goes on.
      if (*result == 0 && code != 0 && code != kNoStab) *result = code;
    }
  }
  DWORD listResult = 0;
  HRESULT hr = m_engine.prepareHdlList(operands, count, handles, listResult);
  if (*result == 0) *result = listResult;
  if (FAILED(hr)) return hr;
  const HRESULT copied = handOutExtDscs(descriptions, dscs);
  // Lack of memory outranks a success code other than S_OK from the handle list; otherwise such a
  // code, for instance S_FALSE, wins over the copy result.
  if (copied == E_OUTOFMEMORY) return copied;
  return hr == S_OK ? copied : hr;
}
