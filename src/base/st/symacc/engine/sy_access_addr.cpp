// SymbolAccessImpl: variable addresses for operator panels and host tools (TIS records by
// name and relative to a scope), names by address and symbol ID, the address service of the
// standard table, and the (address, table) lists of the engine's value reads.
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "base/st/symacc/engine/sy_access_impl.h"
#include "base/st/symacc/conv/sy_result_codes.h"
#include "base/st/symacc/table/sy_symbol_descr.h"
#include "base/st/symacc/engine/sy_tis_address.h"
#include "base/st/symacc/cbjobs/sy_value_list_helper.h"
#include "co/trace/trace.h"
#include "hostif/symbol_access.h"
#include "platform/taskmem.h"

namespace {

// getTISAddress: the element index of an operand counts.
constexpr DWORD kTisRequest = 1;
// Type code at which a record gets the access kind kTisAccessDT, see markIncomplete.
constexpr LONG kElemTypeDT = 21;
// Table mode that makes getAddrServices answer kAddrServiceMode even when no mode flag is set.
constexpr LONG kTableModeAddressed = 2;
// Scope classes of records the engine resolves again by name: plain variables and constants,
// and variables declared without a unit reference.
constexpr DWORD kScopePlain = 1;
constexpr DWORD kScopeNoUnit = 2;

// The part of a name below the scope that heads it ("prog.x" in "prog": "x"); false when the
// name does not begin with the scope.
bool nameBelowScope(const String& name, const String& scope, String& rest) {
  const std::string_view text(name.chars(), static_cast<size_t>(name.length()));
  const std::string_view head(scope.chars(), static_cast<size_t>(scope.length()));
  if (head.empty() || text.substr(0, head.size()) != head) return false;
  std::string_view tail = text.substr(head.size());
  // A single dot is dropped. A name equal to the scope leaves an empty rest and still counts as a
  // match.
  if (!tail.empty() && tail.front() == '.') tail.remove_prefix(1);
  rest = String(std::string(tail).c_str());
  return true;
}

bool isTisDT(const SyStSymbTable& table, const StASMOperand& operand) {
  return table.getStdTypeCode(operand.getOperandType()) == kElemTypeDT;
}

// An exported global or interface variable: its record is made from the entry even when the
// table cannot complete the address.
bool isExportedVariable(const SyStSymbTable& table, const StASMOperand& operand) {
  const StSymbEntryID id = operand.getSymID();
  const LONG kind = table.getEntryKind(id);
  return (kind == ST_KIND_GLOBVAR || kind == ST_KIND_INTFVAR) && table.getEntryScope(id) == ST_SCOPE_EXPORT;
}

// Touches only the form and, for a DT operand, the access kind, so a caller can still fill the
// other fields from the entry.
void markIncomplete(const SyStSymbTable& table, const StASMOperand& operand, ESTisAddress& record) {
  record.form = SymbolAccessImpl::kTisIncomplete;
  if (isTisDT(table, operand)) record.accessKind = SymbolAccessImpl::kTisAccessDT;
}

}  // namespace

// The HRESULT reports only null pointers and lack of memory; everything about the symbol itself
// goes to *result with S_OK. An incomplete address is still handed out: the record is marked as
// such, and for an exported variable it also carries type, size and address from the entry.
HRESULT SymbolAccessImpl::getVarAddressByName(const char* name, ESTisAddress* address, DWORD* result) {
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::getVarAddressByName");
  if (address == nullptr || result == nullptr) return E_POINTER;
  *address = ESTisAddress{};
  *result = 0;
  stabs().resetScopes();
  OperandEntryAuto entry;
  const DWORD code = findMcSymbol(name, kLookupAll, entry, StRangeID::invalid, StRangeID::invalid, false,
                                  kLookupVisible, kAllStabs, false);
  // The lookup may answer 0 and still give no operand. That counts as name not found, and the
  // dereference below relies on this test.
  if (code != 0 || entry.getOperand() == nullptr) {
    *result = code != 0 ? code : kSyRetNameNotFound;
    return S_OK;
  }
  SyStSymbTable* table = stabs().getStab(entry.getStabNo(), true);
  if (table == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error getStab - aborting");
    *result = kSyRetFailed;
    return S_OK;
  }
  const StASMOperand& operand = *entry.getOperand();
  const DWORD size = static_cast<DWORD>(table->getTypeSize(operand.getOperandType(), false));
  StTISAddress descr;
  bool valid = false;
  if (table->getTISAddress(kTisRequest, &operand, valid, descr)) {
    if (!syFillTisAddress(descr, size, *address)) return E_OUTOFMEMORY;
    return S_OK;
  }
  traceAt(ctx, TRACE_ERROR, __LINE__, "error getTISAddress - not complete");
  *result = kSyRetFailed;
  // Must come before the exported branch, whose access kind replaces the one set here.
  markIncomplete(*table, operand, *address);
  if (isExportedVariable(*table, operand)) {
    address->extra = 0;
    address->typeNumber = static_cast<DWORD>(McConvert::unmapTypeSpec(table->types().getTypeWord(operand.getOperandType())));
    address->size = size;
    address->accessKind = static_cast<DWORD>(normalizeValClass(operand.getMachMode()));
    address->address = static_cast<DWORD>(table->getOperandAddress(&operand));
    *result = kSyRetInvalidSymbol;
  }
  return S_OK;
}

// Works in three steps: one record per name, a pass over the tables that resolves the records,
// then one output entry per record in task memory. The outputs are set only at the very end, so a
// failing call leaves a count of 0 and a null list, and the caller has nothing to free.
HRESULT SymbolAccessImpl::getVarAddressesInScope(const char* scope, DWORD count, const char* const* names,
                                                 DWORD* outCount, ESVarAddress** list, DWORD* result) {
  if (outCount == nullptr || list == nullptr || result == nullptr || listMissing(count, names)) return E_POINTER;
  *outCount = 0;
  *list = nullptr;
  *result = 0;
  std::list<SyVarAddrScopeInfo> records;
  for (DWORD i = 0; i < count; ++i) {
    SyVarAddrScopeInfo& record = records.emplace_back();
    // A null name becomes an empty one instead of being skipped, so the record keeps its place in
    // the list.
    record.name = names != nullptr && names[i] != nullptr ? names[i] : "";
    record.found = true;
  }
  // A null or empty scope means the global scopes of the tables.
  if (scope == nullptr || *scope == '\0') {
    addrScopeGlobal(records, *result);
  } else {
    addrScopeInScope(scope, records, *result);
  }
  auto* array = static_cast<ESVarAddress*>(CoTaskMemAlloc(records.size() * sizeof(ESVarAddress)));
  // A null block is a failure only if there was something to store; with no records the call
  // succeeds with a count of 0.
  if (array == nullptr && !records.empty()) return E_OUTOFMEMORY;
  // Cleared at once because the error paths below free entries that may be only partly filled, and
  // their unset pointers have to read as null.
  if (array != nullptr) std::memset(static_cast<void*>(array), 0, records.size() * sizeof(ESVarAddress));
  DWORD i = 0;
  bool complete = true;
  for (const SyVarAddrScopeInfo& record : records) {
    ESVarAddress& out = array[i++];
    // Set before the filling, so an entry whose name yields no operand still reads as incomplete.
    out.tis.form = kTisIncomplete;
    out.scopeClass = record.scopeClass;
    out.scopeName = taskMemCopy(record.scopeName);
    if (out.scopeName == nullptr) {
      // The index has already moved past this entry: if the third record fails, i is 3 and entries
      // 0 to 2 are released, the failing one included.
      syFreeVarAddresses(array, i);
      return E_OUTOFMEMORY;
    }
    // A missing table ends the walk; the later entries stay cleared.
    if (complete && !fillVarAddress(record, out, *result)) complete = false;
    // fillVarAddress does not pass on a failure of syFillTisAddress. A unit-global record without
    // its name is how the lack of memory shows here.
    if (out.tis.form == ST_TIS_UNIT_GLOBAL && out.tis.detail.name == nullptr) {
      syFreeVarAddresses(array, i);
      return E_OUTOFMEMORY;
    }
  }
  *outCount = static_cast<DWORD>(records.size());
  *list = array;
  return S_OK;
}

// Offers all records to one table after another until one answers 0. If none does, result keeps
// the last code stored, so a later table's code replaces an earlier one.
void SymbolAccessImpl::addrScopeGlobal(std::list<SyVarAddrScopeInfo>& records, DWORD& result) {
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::addrScopeGlobal");
  forEachGlobalScope(ctx, [&](SyStSymbTable& table, StRangeID vr, StRangeID nr) {
    DWORD answer = table.getVarAddressesInScope(vr, nr, records);
    if (syShortCode(answer) == kSyShortIncomplete) {
      StRangeID tvr, tnr;
      // An incomplete answer gets a second try in the table's task namespace. A table without one
      // leaves result as it was, and the walk goes on.
      if (table.getTaskNamespace(tvr, tnr)) {
        answer = table.getVarAddressesInScope(tvr, tnr, records);
        if (answer != kSyShortIncomplete) result = syWidened(answer);
      }
    } else {
      result = syWidened(answer);
    }
    return answer == 0;
  });
}

void SymbolAccessImpl::addrScopeInScope(const char* scope, std::list<SyVarAddrScopeInfo>& records, DWORD& result) {
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::addrScopeInScope");
  const String scopeName(scope);
  // Stands if no table holds a usable scope of this name, since the callback then returns before
  // it sets result.
  result = kSyRetNameNotFound;
  forEachGlobalScope(ctx, [&](SyStSymbTable& table, StRangeID vr, StRangeID nr) {
    const StSymbEntryID id = table.findEntryIDByName(scope, vr, nr, true);
    const LONG kind = id.isValid() ? table.getEntryKind(id) : -1;
    // Only functions, function blocks and programs serve as a scope. Another kind, or no entry at
    // all (-1), passes the search on to the next table.
    if (kind != ST_KIND_FUNCTION && kind != ST_KIND_FUNCBLOCK && kind != ST_KIND_PROGRAM) return false;
    StRangeID mvr, mnr;
    bool structured = false;
    if (!table.getMemberRange(id, mvr, mnr, structured) || structured) return false;
    for (SyVarAddrScopeInfo& record : records) {
      String rest;
      // The shortened name stays in the record: "prog.x" in scope "prog" is "x" for this table,
      // for later tables and for the fallback lookup in fillVarAddress.
      if (nameBelowScope(record.name, scopeName, rest)) record.name = rest;
    }
    // The first table that holds the scope and resolves every name wins; a later table
    // cannot turn its success into a failure.
    result = syWidened(table.getVarAddressesInScope(mvr, mnr, records));
    return result == 0;
  });
}

// Returns false only when the symbol's table is missing, which ends the caller's filling; other
// failures return true and leave their code in result. That variable is shared by all records of
// one call, so the code left by one record affects how the next is handled.
bool SymbolAccessImpl::fillVarAddress(const SyVarAddrScopeInfo& record, ESVarAddress& out, DWORD& result) {
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::fillVarAddress");
  OperandEntryAuto entry;
  // Plain and unit-less records are looked up in any case. Others need found and a result still 0,
  // so after a failed record they get no lookup and stay incomplete.
  if (record.scopeClass == kScopePlain || record.scopeClass == kScopeNoUnit || (record.found && result == 0)) {
    stabs().resetScopes();
    const char* relName = record.relName.empty() ? record.name.chars() : record.relName.chars();
    result = findMcSymbol(relName, kLookupAll, entry, StRangeID::invalid, StRangeID::invalid, true, kLookupVisible,
                          kAllStabs, false);
    // The relative name is tried first, the record's own name only if that gave no operand; the
    // code of the second lookup then replaces the first.
    if (entry.getOperand() == nullptr) {
      result = findMcSymbol(record.name.chars(), kLookupAll, entry, StRangeID::invalid, StRangeID::invalid, true,
                            kLookupVisible, kAllStabs, false);
    }
  }
  // Not an end of the walk: the entry stays incomplete and the next record gets its turn.
  if (entry.getOperand() == nullptr) return true;
  SyStSymbTable* table = stabs().getStab(entry.getStabNo(), true);
  if (table == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error getStab - aborting");
    result = kSyRetFailed;
    return false;
  }
  ISyInstanceAccess* instance = owner().getInstanceAccess();
  // Without an online connection there is nothing to compare the table with, so the check is left
  // out.
  if (instance != nullptr && instance->getOnlineInterface() != nullptr) {
    const DWORD consistency = isOnlineConsistent(entry, nullptr);
    if (consistency != 0) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "isOnlConsistent of stab %d returns 0x%08X",
              static_cast<int>(entry.getStabNo()), static_cast<unsigned>(consistency));
      result = consistency;
      return true;
    }
  }
  StTISAddress descr;
  bool valid = false;
  if (table->getTISAddress(kTisRequest, entry.getOperand(), valid, descr)) {
    // The size is passed as 0 here, while getVarAddressByName passes the size of the type.
    syFillTisAddress(descr, 0, out.tis);
    return true;
  }
  traceAt(ctx, TRACE_ERROR, __LINE__, "error getTISAddress - not complete");
  // A code already set by the lookup is more specific and is kept.
  if (result == 0) result = kSyRetInvalidSymbol;
  markIncomplete(*table, *entry.getOperand(), out.tis);
  return true;
}

// Finds the table that covers the address, then tries two sources for the name: the operand at
// that address and, if it gives no text, the table's own search by address. The name is returned
// as a task memory copy.
HRESULT SymbolAccessImpl::getSysvarNameByAddr(DWORD address, LPSTR* name, DWORD* result) {
  if (name == nullptr || result == nullptr) return E_POINTER;
  *name = nullptr;
  *result = 0;
  const LONG index = stabs().findStabByAddress(address);
  // A negative index means that no table covers the address; it ends in the same null test as a
  // table that cannot be had.
  SyStSymbTable* table = index >= 0 ? stabs().getStab(index) : nullptr;
  if (table == nullptr) {
    *result = kSyRetFailed;
    return S_OK;
  }
  String text;
  StASMOperandPtr operand = table->getSysVarOperandByAddr(address, StSymbEntryID::invalid);
  if (operand != nullptr) text = table->getOperandName(operand.get());
  if (text.empty() && !table->getSysVarNameByAddr(address, text, StSymbEntryID::invalid)) {
    *result = kSyRetNameNotFound;
    return S_OK;
  }
  *name = taskMemCopy(text);
  return *name != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT SymbolAccessImpl::getSymbolNameForSymID(DWORD symID, LPSTR* name, DWORD* result) {
  if (name == nullptr || result == nullptr) return E_POINTER;
  *name = nullptr;
  *result = 0;
  const String* found = nullptr;
  // The first table that knows the ID decides, and the loop condition stops the walk there. Null
  // tables are passed over.
  for (LONG index = 0; index < stabs().getStabCount() && found == nullptr; ++index) {
    const SyStSymbTable* table = stabs().peekStab(index);
    if (table != nullptr) found = table->getEntryName(StSymbEntryID(symID));
  }
  if (found == nullptr) {
    *result = kSyRetNameNotFound;
    return S_OK;
  }
  *name = taskMemCopy(*found);
  return *name != nullptr ? S_OK : E_OUTOFMEMORY;
}

// Answers 0 when the standard table is missing, otherwise one of two service kinds, depending on
// the table's flags and mode.
DWORD SymbolAccessImpl::getAddrServices() {
  SyStSymbTable* table = stabs().getStab(SyStabCont::kStandardStab);
  if (table == nullptr) {
    TraceCtx ctx(__FILE__, "SymbolAccessImpl::getAddrServices");
    traceAt(ctx, TRACE_NOTE, __LINE__, "stab 0 is NULL");
    return 0;
  }
  const bool moded = (table->getFlags() & StSymbTable::kFlagModeMask) != 0 ||
                     table->getTableMode() == kTableModeAddressed;
  return moded ? kAddrServiceMode : kAddrServicePlain;
}

// Appends one (address, table index) pair per handle, in order, after whatever the list already
// holds. The first failing handle ends the call with its code, and the pairs added before it stay
// in the list, so a caller must not use the list after a nonzero return.
DWORD SymbolAccessImpl::makeAddrListByHdl(SyAddrStabList& pairs, DWORD count, const VARIANT* handles) {
  try {
    pairs.reserve(pairs.size() + count);
    for (DWORD i = 0; i < count; ++i) {
      LONG index = 0;
      DWORD address = 0;
      const DWORD code = getSymbolAddrByHdl(handles[i], index, address);
      if (code != 0) return code;
      pairs.emplace_back(address, index);
    }
  } catch (const std::bad_alloc&) {
    // Lack of memory comes back as an HRESULT in the same DWORD as the symbol codes; callers can
    // only rely on 0 meaning success.
    return static_cast<DWORD>(E_OUTOFMEMORY);
  }
  return 0;
}

DWORD SymbolAccessImpl::makeSysVarAddrListByName(SyAddrStabList& pairs, DWORD count, const char* const* names) {
  try {
    pairs.reserve(pairs.size() + count);
    for (DWORD i = 0; i < count; ++i) {
      LONG index = 0;
      DWORD address = 0;
      // The out parameters come as address, then index, the reverse of getSymbolAddrByHdl above;
      // the stored pair has the same order in both lists.
      const DWORD code = getSysVarAddrByName(names[i], address, index, false);
      if (code != 0) return code;
      pairs.emplace_back(address, index);
    }
  } catch (const std::bad_alloc&) {
    return static_cast<DWORD>(E_OUTOFMEMORY);
  }
  return 0;
}

// Builds two parallel lists for a read: decode[k] is the typed value for the variable that
// addresses[k] describes. The first unsuitable entry ends the call with its code, leaving earlier
// pairs in both lists. readAsynchOnce starts its read thread only on 0.
DWORD SymbolAccessImpl::prepareAddresses(const std::vector<OperandEntryAuto>& list, SyDecodeList& decode,
                                         SyOnlAddrList& addresses) {
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::prepareAddresses");
  // One list serves the consistency checks of all entries in this call.
  std::vector<LONG> asked;
  for (const OperandEntryAuto& entry : list) {
    const DWORD consistency = isOnlineConsistent(entry, &asked);
    if (consistency != 0) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "not online consistent");
      return syWidened(consistency);
    }
    const StASMOperand* operand = entry.getOperand();
    if (operand == nullptr) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "operand is NULL");
      return kSyRetNameNotFound;
    }
    if (operand->getAccessMode() == ST_OPA_REF_ACCESS) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "read on indirect operand intended");
      return kSyRetAccessRefused;
    }
    SyStSymbTable* table = stabs().getStab(entry.getStabNo());
    if (table == nullptr) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error getStab");
      return kSyRetFailed;
    }
    if (operand->getOperandKind() == ST_OPK_CONST) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "constants are not supported");
      return kSyRetNotSupported;
    }
    const StTypeID type = operand->getOperandType();
    // An invalid type gives a null value, which the test below turns into a failure.
    StConstantValPtr value = type.isValid() ? table->newConstantOfType(type, false) : nullptr;
    SyOnlAddrItem item;
    // The order matters: the null test guards makeAddressList, and the address is asked for only
    // once the item list exists.
    if (value == nullptr || !CSyValueListHelper::makeAddressList(value.get(), item.items) ||
        !getOnlAddress(kTisRequest, nullptr, entry, item.descr)) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error ConstantVal handling");
      return kSyRetFailed;
    }
    // Both lists grow only after every check has passed, which keeps their indexes in step. Moving
    // the pointer does not move the value object, so whatever item.items took from it remains
    // valid.
    decode.push_back(std::move(value));
    addresses.push_back(std::move(item));
  }
  return 0;
}
