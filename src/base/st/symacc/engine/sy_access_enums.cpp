// SymbolAccessImpl: the named values of an enumeration, the bounds of an array and the
// declared length of a STRING, by handle and by name.
#include <exception>

#include "base/st/symacc/engine/sy_access_impl.h"
#include "base/st/symacc/conv/sy_enum_entry.h"
#include "base/st/symacc/conv/sy_result_codes.h"
#include "base/st/symacc/table/sy_symb_hdl.h"
#include "base/st/symacc/table/sy_symbol_descr.h"
#include "base/st/symacc/conv/sy_variant_convert.h"
#include "co/trace/diagnostics.h"
#include "co/trace/trace.h"
#include "platform/taskmem.h"

namespace {

// Starting value for an address not yet determined; the code of getSymbolAddr, not this value,
// decides whether the address is used.
constexpr DWORD kEnumNoAddress = 0x7FFFFFFF;
constexpr char kUnknownName[] = "?unknown?";

// The returned pointer belongs to the String or the fallback and is valid no longer than they are.
const char* nameOr(const String* name, const char* fallback) { return name != nullptr ? name->chars() : fallback; }

// Hands the entries over as the interface's task-memory array; null when it cannot be had.
ESEnumEntry* toInterfaceList(const std::list<SyEnumEntry>& entries) {
  // For zero bytes CoTaskMemAlloc still returns a valid pointer, so an empty enumeration is not
  // mistaken for lack of memory. The memory is not initialised, and copyEnumEntryToHost has to
  // fill each element.
  auto* list = static_cast<ESEnumEntry*>(CoTaskMemAlloc(entries.size() * sizeof(ESEnumEntry)));
  if (list == nullptr) return nullptr;
  size_t i = 0;
  for (const SyEnumEntry& entry : entries) {
    SyVariantConvert::copyEnumEntryToHost(entry, list[i++]);
  }
  return list;
}

}  // namespace

// The entries are first collected in a local list and copied to task memory once that succeeded,
// so on an error the caller sees count 0 and a null list. getEnumEntryListByName ends here as
// well.
HRESULT SymbolAccessImpl::getEnumEntryListByHdl(const VARIANT& handle, DWORD* count, ESEnumEntry** list,
                                                DWORD* result) {
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::getEnumEntryListByHdl");
  if (count == nullptr || list == nullptr || result == nullptr) return E_POINTER;
  *count = 0;
  *list = nullptr;
  *result = 0;
  std::list<SyEnumEntry> entries;
  HRESULT hr = S_OK;
  try {
    hr = prepareEnumEntryList(handle, entries, *result);
  } catch (const std::exception&) {
    reportDiagnostics();
    traceAt(ctx, TRACE_ERROR, __LINE__, "caught exception calling prepareEnumEntryList(hdl, entries, pRet)");
    hr = E_FAIL;
  }
  // Most problems arrive as S_OK with a code in *result, so both have to be tested.
  if (FAILED(hr) || *result != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error calling prepareEnumEntryList(hdl, entries, pRet) hr = 0x%X (%s), ret=0x%X",
            static_cast<unsigned>(hr), hr == S_OK ? "S_OK" : "failed", static_cast<unsigned>(*result));
    // Ensures that a failing HRESULT does not leave with a zero result.
    if (*result == 0) *result = kSyRetNoOperand;
    return hr;
  }
  ESEnumEntry* handedOut = toInterfaceList(entries);
  if (handedOut == nullptr) {
    *result = kSyRetFailed;
    traceAt(ctx, TRACE_ERROR, __LINE__, "out of memory");
    return E_OUTOFMEMORY;
  }
  *count = static_cast<DWORD>(entries.size());
  *list = handedOut;
  return S_OK;
}

// Finds the symbol, packs it into a handle variant and continues with the handle version, so both
// ways share one implementation.
HRESULT SymbolAccessImpl::getEnumEntryListByName(const char* name, DWORD* count, ESEnumEntry** list,
                                                 DWORD* result) {
  if (count == nullptr || list == nullptr || result == nullptr) return E_POINTER;
  *count = 0;
  *list = nullptr;
  stabs().resetScopes();
  OperandEntryAuto entry;
  *result = findMcSymbol(name, kLookupAll, entry, StRangeID::invalid, StRangeID::invalid, false, kLookupVisible,
                         kAllStabs, false);
  // *result already holds the code of the lookup and is left as it is.
  if (entry.getOperand() == nullptr) {
    TraceCtx ctx(__FILE__, "SymbolAccessImpl::getEnumEntryListByName");
    traceAt(ctx, TRACE_ERROR, __LINE__, "symbol not found: %s", name != nullptr ? name : "");
    return S_OK;
  }
  SySymbHdl handle(entry, &stabs());
  if (handle.getStatus() != 0) {
    *result = syWidened(handle.getStatus());
    return S_OK;
  }
  OwnedVariant packed;
  if (!handle.makeVariant(packed.get())) {
    *result = kSyRetFailed;
    return S_OK;
  }
  // The call clears *result again, so a code left by the name lookup does not survive when an
  // operand was found.
  return getEnumEntryListByHdl(packed.get(), count, list, result);
}

// Chooses the source of the entries: the variable container if it keeps an enumeration for the
// address, otherwise the declared type. Errors are put into result and the return value is S_OK; a
// failing HRESULT comes from the caller's exception handler.
HRESULT SymbolAccessImpl::prepareEnumEntryList(const VARIANT& handle, std::list<SyEnumEntry>& entries,
                                               DWORD& result) {
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::prepareEnumEntryList");
  SySymbHdl decoded(handle, &stabs());
  if (decoded.getStatus() != 0) {
    result = syWidened(decoded.getStatus());
    return S_OK;
  }
  const OperandEntry entry = decoded.getOperand(false);
  if (entry.getOperand() == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "invalid handle - symbol not found");
    result = kSyRetNameNotFound;
    return S_OK;
  }
  DWORD address = kEnumNoAddress;
  const DWORD code = syWidened(getSymbolAddr(entry, address));
  // kSyRetNoSysVar is no error here: an operand without such an address is served from its type.
  // The code was widened above because the constant it is compared with is a wide one.
  if (code != 0 && code != kSyRetNoSysVar) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "invalid handle - adr not found");
    result = code;
    return S_OK;
  }
  CSymAccInterface* varCont = stabs().getVarCont(decoded.getStabNo());
  // The address is used after code 0 alone, which the order of the conditions guarantees.
  if (code == 0 && varCont != nullptr && varCont->hasVarEnumeration(static_cast<LONG>(address))) {
    result = enumEntriesOfContainer(*varCont, address, entries);
  } else {
    result = enumEntriesOfType(entry, entries);
  }
  return S_OK;
}

// Each map element pairs a value key with two text numbers. For key 3 with (10, 11), text 10
// becomes the name, text 11 the description, and the value is fetched with address and key 3. The
// map is sorted, so entries come in ascending key order.
DWORD SymbolAccessImpl::enumEntriesOfContainer(CSymAccInterface& varCont, DWORD address,
                                               std::list<SyEnumEntry>& entries) {
  const LONG adr = static_cast<LONG>(address);
  std::map<LONG, std::pair<LONG, LONG>> elements;
  varCont.getVarEnumElements(adr, elements);
  for (const auto& [key, texts] : elements) {
    SyEnumEntry& entry = entries.emplace_back();
    varCont.getVarEnumText(texts.first, entry.name);
    varCont.getVarEnumText(texts.second, entry.text);
    StConstantValPtr value = varCont.getVarEnumValue(adr, key);
    const DWORD code = syWidened(
        SyVariantConvert::constVal2Variant(entry.value.get(), false, value.get(), owner().getDecodeContext()));
    if (code != 0) {
      // Removes the entry that has no value. Earlier entries stay in the list, but the caller
      // hands nothing out once the code is not 0.
      entries.pop_back();
      return code;
    }
  }
  return 0;
}

// Takes names and values from the type and adds a text from the container where there is one. The
// operand must not be null; prepareEnumEntryList has checked it.
DWORD SymbolAccessImpl::enumEntriesOfType(const OperandEntry& entry, std::list<SyEnumEntry>& entries) {
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::enumEntriesOfType");
  const StTypeID type = entry.getOperand()->getOperandType();
  if (!type.isValid()) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error pOd->getOperandType");
    return kSyRetFailed;
  }
  SyStSymbTable* table = stabs().getStab(entry.getStabNo());
  if (table == nullptr) return kSyRetFailed;
  // A system variable's operand names its entry by its symbol ID.
  const StASMOperand& operand = *entry.getOperand();
  const String* owner = table->getEntryName(operand.getID().isValid() ? operand.getID() : operand.getSymID());
  if (!table->isEnumType(type)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "no enumsymbol: %s ", nameOr(owner, kUnknownName));
    return kSyRetNoEnumeration;
  }
  std::list<String> names;
  if (!table->getEnumValueNames(type, names)) return kSyRetFailed;
  CSymAccInterface* varCont = stabs().getVarCont(entry.getStabNo());
  for (const String& name : names) {
    SyEnumEntry& item = entries.emplace_back();
    item.name = name;
    // The list may be left incomplete by this return, which is harmless because a nonzero result
    // keeps it from being handed out.
    if (!table->getEnumValueByName(type, name.chars(), item.value.get())) return kSyRetFailed;
    // Without a container the entry is still valid, with its name and value but no text looked up.
    if (varCont == nullptr) continue;
    // Texts are stored under the qualified name: owner Color and value Red give "Color.Red", and
    // without an owner name the key is just "Red".
    String qualified = owner != nullptr ? *owner : String();
    if (owner != nullptr) qualified += ".";
    qualified += name;
    varCont->getText(qualified, item.text);
  }
  return 0;
}

// Common first step of arrayBoundsOf and stringLengthOf. The parameter what is the method name
// used in the trace. After a code other than 0, table may be null and type unset, so callers must
// return at once.
DWORD SymbolAccessImpl::typeOfOperand(const OperandEntry& entry, SyStSymbTable*& table, StTypeID& type,
                                      const char* what) {
  TraceCtx ctx(__FILE__, what);
  table = stabs().getStab(entry.getStabNo());
  if (table == nullptr) return kSyRetFailed;
  if (entry.getOperand() == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error hdl.getOperand()");
    return kSyRetNameNotFound;
  }
  type = entry.getOperand()->getOperandType();
  if (!type.isValid()) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error od.getOperandType()");
    return kSyRetFailed;
  }
  return 0;
}

// Strings are refused with kSyRetNotArray although the table treats them as arrays; their size
// comes from stringLengthOf.
DWORD SymbolAccessImpl::arrayBoundsOf(const OperandEntry& entry, LONG& lower, LONG& upper) {
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::arrayBoundsOf");
  SyStSymbTable* table = nullptr;
  StTypeID type;
  const DWORD code = typeOfOperand(entry, table, type, "SymbolAccessImpl::getArrayBounds");
  if (code != 0) return code;
  if (!isArrayNotString(*table, type)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error no array type");
    return kSyRetNotArray;
  }
  if (!table->getArrayBounds(type, lower, upper)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error getArrayBounds");
    return kSyRetFailed;
  }
  return 0;
}

DWORD SymbolAccessImpl::stringLengthOf(const OperandEntry& entry, DWORD& length) {
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::stringLengthOf");
  SyStSymbTable* table = nullptr;
  StTypeID type;
  const DWORD code = typeOfOperand(entry, table, type, "SymbolAccessImpl::getStringLength");
  if (code != 0) return code;
  if (!table->isStringType(type)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error no string type");
    return kSyRetWrongType;
  }
  const LONG declared = table->getStringLength(type);
  // The sign must be tested before the cast, since -1 would turn into 4294967295 as a DWORD.
  if (declared < 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error getStringLength");
    return kSyRetFailed;
  }
  length = static_cast<DWORD>(declared);
  return 0;
}

// Once the pointers are checked the call returns S_OK, and *result tells whether the bounds are
// usable; both are preset to 0.
HRESULT SymbolAccessImpl::getArrayBoundsByHdl(const VARIANT& handle, LONG* lower, LONG* upper, DWORD* result) {
  if (lower == nullptr || upper == nullptr || result == nullptr) return E_POINTER;
  *lower = *upper = 0;
  // The operand is asked for just when the status is 0, because the conditional expression
  // evaluates one branch alone.
  SySymbHdl decoded(handle, &stabs());
  *result = decoded.getStatus() != 0 ? syWidened(decoded.getStatus())
                                     : arrayBoundsOf(decoded.getOperand(false), *lower, *upper);
  return S_OK;
}

HRESULT SymbolAccessImpl::getArrayBoundsByName(const char* name, LONG* lower, LONG* upper, DWORD* result) {
  if (lower == nullptr || upper == nullptr || result == nullptr) return E_POINTER;
  *lower = *upper = 0;
  // Done before the lookup, as in the other calls that search by name.
  stabs().resetScopes();
  OperandEntryAuto entry;
  *result = findMcSymbol(name, kLookupAll, entry, StRangeID::invalid, StRangeID::invalid, false, kLookupVisible,
                         kAllStabs, false);
  if (entry.getOperand() == nullptr) {
    TraceCtx ctx(__FILE__, "SymbolAccessImpl::getArrayBoundsByName");
    traceAt(ctx, TRACE_ERROR, __LINE__, "symbol not found: %s", name != nullptr ? name : "");
    return S_OK;
  }
  const DWORD code = arrayBoundsOf(entry, *lower, *upper);
  // The code of the lookup is replaced only by an error, so one that came along with a found
  // operand still reaches the caller.
  if (code != 0) *result = code;
  return S_OK;
}

// A handle that cannot be decoded and an operand that is no string both end with S_OK, length 0
// and a code in *result.
HRESULT SymbolAccessImpl::getStringLengthByHdl(const VARIANT& handle, DWORD* length, DWORD* result) {
  if (length == nullptr || result == nullptr) return E_POINTER;
  *length = 0;
  SySymbHdl decoded(handle, &stabs());
  *result = decoded.getStatus() != 0 ? syWidened(decoded.getStatus()) : stringLengthOf(decoded.getOperand(false), *length);
  return S_OK;
}

// Follows getArrayBoundsByName: without an operand the lookup code is the answer, and length stays
// 0.
HRESULT SymbolAccessImpl::getStringLengthByName(const char* name, DWORD* length, DWORD* result) {
  if (length == nullptr || result == nullptr) return E_POINTER;
  *length = 0;
  stabs().resetScopes();
  OperandEntryAuto entry;
  *result = findMcSymbol(name, kLookupAll, entry, StRangeID::invalid, StRangeID::invalid, false, kLookupVisible,
                         kAllStabs, false);
  if (entry.getOperand() == nullptr) {
    TraceCtx ctx(__FILE__, "SymbolAccessImpl::getStringLengthByName");
    traceAt(ctx, TRACE_ERROR, __LINE__, "symbol not found: %s", name != nullptr ? name : "");
    return S_OK;
  }
  const DWORD code = stringLengthOf(entry, *length);
  // A successful length query does not reset a code left by the name lookup.
  if (code != 0) *result = code;
  return S_OK;
}
