/*
 * Turns symbol handles and table entries into type handles, unit names, byte arrays and a list of
 * imported types. The handle methods decode the VARIANT first and stop with its status when that
 * fails; then they fetch the table by the decoded number, which may reload it. The imported types
 * take two passes: records are gathered table by table, then copied into one task-memory array.
 * Where a method answers an HRESULT, trouble with a symbol goes into the separate result code.
 */
#include "base/st/symacc/sy_pe_operations.h"

#include <cctype>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/st/symacc/sy_imported_type.h"
#include "base/st/symacc/sy_result_codes.h"
#include "base/st/symacc/sy_symb_hdl.h"
#include "base/st/symacc/sy_symbol_descr.h"
#include "co/trace/trace.h"
#include "platform/safearray.h"
#include "platform/taskmem.h"

namespace {

constexpr DWORD kCopyFailed = 0xFFFF;

}  // namespace

HRESULT SyPeOperations::getTypeHdlByHdl(const VARIANT* handle, VARIANT* typeHandle, DWORD* result) {
  if (handle == nullptr || typeHandle == nullptr || result == nullptr) return E_POINTER;
  *result = 0;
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
  // The symbol ID wins; the operand's own ID stands in only when that one is invalid.
  const StSymbEntryID symbol = operand->getSymID().isValid() ? operand->getSymID() : operand->getID();
  StASMOperandPtr typeOperand;
  if (table->createUserOperand(table->getTypeRefID(symbol), typeOperand) != SyStSymbTable::CREATE_OK ||
      typeOperand == nullptr) {
    *result = kSyRetFailed;
    return S_OK;
  }
  // The type was looked up in the symbol's own table, so its handle carries the same table number.
  const OperandEntryAuto typeEntry(std::move(typeOperand), decoded.getStabNo());
  const SySymbHdl encoded(typeEntry, &m_engine.stabs());
  if (!encoded.makeVariant(*typeHandle)) *result = kSyRetFailed;
  return S_OK;
}

DWORD SyPeOperations::getTypeNameByHdl(const VARIANT* handle, LPSTR* name) {
  // The answer is no HRESULT, so null arguments share 0xFFFF with a failed copy.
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
  // Frees what out held, so the caller must pass an initialised VARIANT; on each failure below it
  // stays VT_EMPTY.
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
  // The access lock must go before the array is handed over: a locked SAFEARRAY cannot be
  // destroyed, so a later VariantClear would fail.
  SafeArrayUnaccessData(bytes);
  out.vt = VT_ARRAY | VT_UI1;
  out.parray = bytes;
  return 0;
}

void SyPeOperations::collectImportedTypes(LONG index, std::vector<ImportedTypeEntry>& records, DWORD& result) {
  SyStSymbTable* table = m_engine.stabs().getStab(index);
  OperandEntry scope(nullptr, index);
  std::vector<StASMOperandPtr> operands;
  // Without a table or a successful range query nothing is appended, and result stays as it was.
  if (table == nullptr || !table->getOperandsInRange(scope, operands, kImportedTypeFilter, 0, -1, false, true)) return;
  for (StASMOperandPtr& operand : operands) {
    ImportedTypeEntry record;
    record.m_operand = OperandEntryAuto(std::move(operand), index);
    table->resolveOperandEntry(record.m_operand);
    String path;
    // A type whose name cannot be made is left out of the list, while one without a unit name
    // stays in with an empty source. Both set kIncomplete, unless an earlier code already stands
    // in result.
    if (m_engine.getOperandName(record.m_operand, path) != 0) {
      if (result == 0) result = kIncomplete;
      continue;
    }
    std::string lower = path.chars();
    // The cast to unsigned char keeps bytes above 0x7F from reaching tolower as negative numbers,
    // for which its behaviour is undefined.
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
  // Zeroed before the copies, so whatever copyToHost does not fill in a record reads as 0 or null.
  std::memset(static_cast<void*>(out), 0, records.size() * sizeof(ESImportedType));
  HRESULT hr = S_OK;
  for (size_t i = 0; i < records.size(); ++i) {
    VariantInit(&out[i].handle);
    const HRESULT written = records[i].copyToHost(out[i], &m_engine.stabs());
    // Keeps the first failure but goes on with the other records. The array is handed over even
    // then, so the caller owns and frees it on a failed HRESULT too.
    if (hr == S_OK) hr = written;
  }
  *count = static_cast<DWORD>(records.size());
  *list = out;
  return hr;
}
