// SymbolAccessImpl: scope queries, the scopes of variable names and handles of names relative
// to a context symbol.
#include "base/st/symacc/engine/sy_access_impl.h"
#include "base/st/symacc/conv/sy_result_codes.h"
#include "base/st/symacc/table/sy_symb_hdl.h"
#include "base/st/symacc/table/sy_symbol_descr.h"
#include "base/st/symacc/engine/sy_taskmem_list.h"
#include "base/st/symacc/engine/sy_var_scope_info.h"
#include "co/trace/trace.h"
#include "platform/taskmem.h"

namespace {

// The table's answer when some name was not found or not classifiable.
constexpr DWORD kScopeIncomplete = 30;

// The kinds whose names scopeInfoInScope accepts as a scope; an entry of another kind makes it go
// on to the next table.
bool isScopeKind(LONG kind) {
  return kind == ST_KIND_FUNCTION || kind == ST_KIND_FUNCBLOCK || kind == ST_KIND_PROGRAM ||
         kind == ST_KIND_NAMESPACE;
}

}  // namespace

// Builds one record per name, lets the tables fill them through scopeInfoGlobal or
// scopeInfoInScope, then copies them into task memory. The HRESULT reports only bad pointers or
// lack of memory; how the lookup itself went is in result.
HRESULT SymbolAccessImpl::getVarScopeInfoByName(const char* scope, DWORD count, const char* const* names,
                                                DWORD* outCount, ESVarScopeInfo** list, DWORD* result,
                                                LONG* stabIndex) {
  if (outCount == nullptr || list == nullptr || result == nullptr || listMissing(count, names)) return E_POINTER;
  *outCount = 0;
  *list = nullptr;
  *result = 0;
  if (stabIndex != nullptr) *stabIndex = 0;
  std::list<SyVarScopeInfo> records;
  for (DWORD i = 0; i < count; ++i) {
    SyVarScopeInfo& record = records.emplace_back();
    // A null name becomes an empty string instead of being dropped, so output item i still belongs
    // to names[i].
    record.name = names != nullptr && names[i] != nullptr ? names[i] : "";
    record.name.downcase();
  }
  const bool global = scope == nullptr || *scope == '\0';
  const LONG answered = global ? scopeInfoGlobal(records, *result) : scopeInfoInScope(scope, records, *result);
  // When no table ended the search the answer is -1 and stabIndex keeps its 0, which is also the
  // index of the first table.
  if (answered >= 0 && stabIndex != nullptr) *stabIndex = answered;
  return handOutScopeInfo(records, outCount, list);
}

// Walks the tables in index order and hands each one's global range to visit, which returns true
// to stop. The result is the index of the stopping table, or -1 when none stopped.
LONG SymbolAccessImpl::forEachGlobalScope(TraceCtx& ctx,
                                           const std::function<bool(SyStSymbTable&, StRangeID, StRangeID)>& visit) {
  for (LONG index = 0; index < stabs().getStabCount(); ++index) {
    SyStSymbTable* table = stabs().getStab(index);
    // An empty slot is skipped but still counted: with slot 0 null and slot 1 answering, 1 is
    // returned.
    if (table == nullptr) {
      traceAt(ctx, TRACE_NOTE, __LINE__, "stab %d is NULL", static_cast<int>(index));
      continue;
    }
    StRangeID vr, nr;
    table->getGlobalEntry(vr, nr);
    if (visit(*table, vr, nr)) return index;
  }
  return -1;
}

LONG SymbolAccessImpl::scopeInfoGlobal(std::list<SyVarScopeInfo>& records, DWORD& result) {
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::scopeInfoGlobal");
  return forEachGlobalScope(ctx, [&](SyStSymbTable& table, StRangeID vr, StRangeID nr) {
    const DWORD code = table.getVarScopeInfoByName(vr, nr, records);
    // An incomplete answer leaves result as it was and moves on; any other code is stored, but
    // only 0 ends the walk. If table 0 gives 30 and table 1 gives 0, the index returned is 1.
    if (code == kScopeIncomplete) return false;
    result = syWidened(code);
    return code == 0;
  });
}

LONG SymbolAccessImpl::scopeInfoInScope(const char* scope, std::list<SyVarScopeInfo>& records, DWORD& result) {
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::scopeInfoInScope");
  String lower(scope);
  lower.downcase();
  // Stays the answer when no table has a usable scope of this name, since the visitor writes
  // result only after passing its checks.
  result = kSyRetNameNotFound;
  return forEachGlobalScope(ctx, [&](SyStSymbTable& table, StRangeID vr, StRangeID nr) {
    const StSymbEntryID id = table.findEntryIDByName(lower.chars(), vr, nr, true);
    if (!id.isValid() || !isScopeKind(table.getEntryKind(id))) return false;
    StRangeID mvr, mnr;
    bool structured = false;
    // Entries whose member range is reported as structured are passed over like those without a
    // range.
    if (!table.getMemberRange(id, mvr, mnr, structured) || structured) return false;
    // The first table that answers completely wins; a later table cannot take it back.
    result = syWidened(table.getVarScopeInfoByName(mvr, mnr, records));
    return result == 0;
  });
}

// On success the caller owns the array and each scopeName in it, all task memory. count and list
// are set last, so a failure leaves them at the 0 and null the caller had set.
HRESULT SymbolAccessImpl::handOutScopeInfo(const std::list<SyVarScopeInfo>& records, DWORD* count,
                                           ESVarScopeInfo** list) {
  auto* array = static_cast<ESVarScopeInfo*>(CoTaskMemAlloc(records.size() * sizeof(ESVarScopeInfo)));
  if (array == nullptr) return E_OUTOFMEMORY;
  size_t i = 0;
  for (const SyVarScopeInfo& record : records) {
    ESVarScopeInfo& out = array[i++];
    out.scopeClass = record.scopeClass;
    out.scopeFlags = record.scopeFlags;
    out.scopeName = taskMemCopy(record.scopeName);
    if (out.scopeName == nullptr) {
      // i already counts the record that failed, so the loop stops one short of it: if the third
      // copy fails, i is 3 and names 0 and 1 are freed.
      for (size_t k = 0; k + 1 < i; ++k) CoTaskMemFree(array[k].scopeName);
      CoTaskMemFree(array);
      return E_OUTOFMEMORY;
    }
  }
  *count = static_cast<DWORD>(records.size());
  *list = array;
  return S_OK;
}

HRESULT SymbolAccessImpl::getHdlInScope(const char* context, DWORD filter, DWORD* count, VARIANT** handles,
                                        DWORD* result) {
  if (count == nullptr || handles == nullptr || result == nullptr) return E_POINTER;
  *count = 0;
  *handles = nullptr;
  *result = 0;
  // Without a context this entry is used as it stands: no operand, on the standard table. With
  // one, findMcSymbol replaces it and the table comes from the symbol found.
  OperandEntryAuto entry(nullptr, SyStabCont::kStandardStab);
  if (context != nullptr && *context != '\0') {
    *result = findMcSymbol(context, kLookupAll, entry, StRangeID::invalid, StRangeID::invalid, false,
                           kLookupVisible, kAllStabs, false);
    if (entry.getOperand() == nullptr) {
      TraceCtx ctx(__FILE__, "SymbolAccessImpl::getHdlInScope");
      traceAt(ctx, TRACE_ERROR, __LINE__, "context symbol not found %s", context);
      *result = kSyRetNoContext;
      // A failed lookup is not a COM error: the call succeeds with an empty list and the reason in
      // result.
      return S_OK;
    }
  }
  const LONG stabNo = entry.getStabNo();
  SyStSymbTable* table = stabs().getStab(stabNo);
  if (table == nullptr) {
    *result = kSyRetFailed;
    return S_OK;
  }
  std::vector<StASMOperandPtr> operands;
  table->getOperandsInRange(entry, operands, filter, 0, -1, true, true);
  std::vector<OperandEntryAuto> list;
  list.reserve(operands.size());
  // Each operand is paired with the number of the table it came from, as the handles are prepared
  // from both.
  for (StASMOperandPtr& operand : operands) list.emplace_back(std::move(operand), stabNo);
  return prepareHdlList(list, count, handles, *result);
}

HRESULT SymbolAccessImpl::getHdlByNameInScope(const char* context, DWORD count, const char* const* names,
                                              DWORD* outCount, VARIANT** handles, DWORD* result) {
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::getHdlByNameInScope");
  if (outCount == nullptr || handles == nullptr || result == nullptr || listMissing(count, names)) return E_POINTER;
  *outCount = 0;
  *handles = nullptr;
  OperandEntryAuto entry;
  *result = findMcSymbol(context, kLookupAll, entry, StRangeID::invalid, StRangeID::invalid, false, kLookupVisible,
                         kAllStabs, false);
  // A null context also ends here, because findMcSymbol refuses a null name; below this point
  // context can be used as a string.
  if (entry.getOperand() == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "context symbol not found %s", context != nullptr ? context : "");
    *result = kSyRetNoContext;
    return S_OK;
  }
  SyStSymbTable* table = stabs().getStab(entry.getStabNo());
  if (table == nullptr) {
    *result = kSyRetFailed;
    return S_OK;
  }
  // A function-block instance's members are named through it from the global scope.
  const StASMOperand& operand = *entry.getOperand();
  std::vector<std::string> qualified;
  // The two IDs differ when the operand's own entry is not the symbol that describes its members.
  // For context "fb1" and name "x" the path looked up becomes "fb1.x".
  if (operand.getID() != operand.getSymID() && table->isFuncBlockEntry(operand.getID())) {
    for (DWORD i = 0; i < count; ++i) {
      qualified.push_back(std::string(context) + "." + (names != nullptr && names[i] != nullptr ? names[i] : ""));
    }
  }
  StRangeID vr, nr;
  if (!table->getMemberRange(operand.getSymID(), vr, nr)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error getMemberRanges of symbol %s", context);
    *result = kSyRetFailed;
    return S_OK;
  }
  // An operand can come with a nonzero code; that code is then returned with no handles.
  if (*result != 0) return S_OK;
  // These pointers borrow from the strings in qualified, so it must stay alive and unchanged until
  // packHandlesOfNames returns.
  std::vector<const char*> lookup;
  lookup.reserve(qualified.size());
  for (const std::string& name : qualified) lookup.push_back(name.c_str());
  return packHandlesOfNames(count, qualified.empty() ? names : lookup.data(), vr, nr, false, outCount, handles,
                            *result);
}
