// SymbolAccessImpl: handle and name lists of the global symbols, of the members or elements
// below a symbol, of array slices and of a list of names.
#include <cstring>

#include "base/st/symacc/engine/sy_access_impl.h"
#include "base/st/symacc/conv/sy_result_codes.h"
#include "base/st/symacc/table/sy_symb_hdl.h"
#include "base/st/symacc/table/sy_symbol_descr.h"
#include "base/st/symacc/engine/sy_taskmem_list.h"
#include "co/trace/trace.h"

namespace {

// Names of internal symbols, never listed by name.
constexpr char kInternalMarks[] = "$@";

// Clears the out-parameters; false when one is null.
template <class T>
bool startList(DWORD* count, T** array, DWORD* result) {
  // All three pointers are tested before the first write, so when this returns false none of the
  // caller's variables has been touched.
  if (count == nullptr || array == nullptr || result == nullptr) return false;
  *count = 0;
  *array = nullptr;
  *result = 0;
  return true;
}

}  // namespace

// Goes through the slots in index order and appends to list without clearing it, so the callers
// pass an empty one. A slot without a table is traced and skipped; it does not end the listing.
void SymbolAccessImpl::collectGlobalSymbols(LONG option, std::vector<OperandEntryAuto>& list) {
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::collectGlobalSymbols");
  // An option of -1 has all bits set, the one of kOptionWithValues included, but does not ask for
  // the value filter. It is therefore excluded explicitly.
  const bool withValuesOnly = (option & kOptionWithValues) != 0 && option != -1;
  for (LONG index = 0; index < stabs().getStabCount(); ++index) {
    SyStSymbTable* table = stabs().getStab(index);
    if (table == nullptr) {
      traceAt(ctx, TRACE_NOTE, __LINE__, "stab %d is NULL", static_cast<int>(index));
      continue;
    }
    if (!stabs().selectsStandardStab(index, option)) continue;
    // An entry with a slot number but no operand makes the table list from its top level. The
    // range from 0 with a count of -1 takes everything there.
    OperandEntry global(nullptr, index);
    std::vector<StASMOperandPtr> operands;
    table->getOperandsInRange(global, operands, static_cast<DWORD>(option), 0, -1, true, true);
    for (StASMOperandPtr& operand : operands) {
      OperandEntryAuto entry(std::move(operand), index);
      // The filter has to look at the entry before the push below, which moves its operand away.
      if (withValuesOnly && !hasVarContEntries(entry)) continue;
      list.push_back(std::move(entry));
    }
  }
}

HRESULT SymbolAccessImpl::getGlobalSymbHdl(LONG option, DWORD* count, VARIANT** handles, DWORD* result) {
  if (!startList(count, handles, result)) return E_POINTER;
  std::vector<OperandEntryAuto> list;
  collectGlobalSymbols(option, list);
  return prepareHdlList(list, count, handles, *result);
}

// Collects the same symbols as getGlobalSymbHdl, but the count can come out smaller, because
// prepareNameList leaves out symbols it cannot or may not name.
HRESULT SymbolAccessImpl::getGlobalSymbNames(LONG option, DWORD* count, LPSTR** names, DWORD* result) {
  if (!startList(count, names, result)) return E_POINTER;
  std::vector<OperandEntryAuto> list;
  collectGlobalSymbols(option, list);
  return prepareNameList(list, count, names, *result);
}

// A handle that does not decode is reported through *result while the call itself returns S_OK.
// The HRESULT only tells of null out-parameters and of sizes or memory that cannot be served.
HRESULT SymbolAccessImpl::getSubSymbHdlByHdl(const VARIANT& handle, DWORD filter, DWORD* count, VARIANT** handles,
                                             DWORD* result) {
  if (!startList(count, handles, result)) return E_POINTER;
  SySymbHdl decoded(handle, &stabs());
  if (decoded.getStatus() != 0) {
    *result = decoded.getStatus();
    return S_OK;
  }
  OperandEntryAuto entry = decoded.takeOperand(true);
  return listSubSymbols(entry, filter, count, handles, *result);
}

HRESULT SymbolAccessImpl::getSubSymbHdlByName(const char* name, DWORD filter, DWORD* count, VARIANT** handles,
                                              DWORD* result) {
  if (!startList(count, handles, result)) return E_POINTER;
  OperandEntryAuto entry;
  *result = findMcSymbol(name, kLookupAll, entry, StRangeID::invalid, StRangeID::invalid, false, kLookupVisible,
                         kAllStabs, false);
  // Either sign of failure ends the call: a missing operand or a code other than 0. The code of
  // the lookup is already in *result.
  if (entry.getOperand() == nullptr || *result != 0) {
    TraceCtx ctx(__FILE__, "SymbolAccessImpl::getSubSymbHdlByName");
    traceAt(ctx, TRACE_ERROR, __LINE__, "symbol not found: %s", name != nullptr ? name : "");
    return S_OK;
  }
  return listSubSymbols(entry, filter, count, handles, *result);
}

HRESULT SymbolAccessImpl::listSubSymbols(OperandEntryAuto& entry, DWORD filter, DWORD* count, VARIANT** handles,
                                         DWORD& result) {
  // The number of sub-symbols is checked before any operand is listed, so a symbol that is too
  // large is turned down before the vectors and the handle block are built.
  const DWORD check = checkSubSymbolCount(entry);
  if (check != 0) {
    result = check;
    // Too many sub-symbols shows up twice, as the code in result and as E_OUTOFMEMORY. Other codes
    // of the check come back with S_OK.
    return check == kTooManySubSymbols ? E_OUTOFMEMORY : S_OK;
  }
  const LONG stabNo = entry.getStabNo();
  SyStSymbTable* table = stabs().getStab(stabNo);
  if (table == nullptr) {
    result = kSyRetFailed;
    return S_OK;
  }
  std::vector<StASMOperandPtr> operands;
  table->getOperandsInRange(entry, operands, filter, 0, -1, !stabs().isTOInstHidden(stabNo), true);
  std::vector<OperandEntryAuto> list;
  list.reserve(operands.size());
  // The new entries take over the operands and the slot number of the parent, since sub-symbols
  // are listed from the parent's own table.
  for (StASMOperandPtr& operand : operands) list.emplace_back(std::move(operand), stabNo);
  return prepareHdlList(list, count, handles, result);
}

HRESULT SymbolAccessImpl::getArraySubHdlByHdl(const VARIANT& handle, LONG first, DWORD count, DWORD* outCount,
                                              VARIANT** handles, DWORD* result) {
  if (!startList(outCount, handles, result)) return E_POINTER;
  // The limit applies to the count asked for, before the handle is decoded and before the slice is
  // cut to the bounds. A count above it is refused even if the array has only a few elements.
  if (count > getMaxElements()) {
    *result = kSyRetTooManyElements;
    return S_OK;
  }
  SySymbHdl decoded(handle, &stabs());
  if (decoded.getStatus() != 0) {
    *result = decoded.getStatus();
    return S_OK;
  }
  OperandEntryAuto entry = decoded.takeOperand(true);
  return internalGetArraySubHdl(entry, first, count, outCount, handles, *result);
}

HRESULT SymbolAccessImpl::getArraySubHdlByName(const char* name, LONG first, DWORD count, DWORD* outCount,
                                               VARIANT** handles, DWORD* result) {
  if (!startList(outCount, handles, result)) return E_POINTER;
  if (count > getMaxElements()) {
    *result = kSyRetTooManyElements;
    return S_OK;
  }
  OperandEntryAuto entry;
  *result = findMcSymbol(name, kLookupAll, entry, StRangeID::invalid, StRangeID::invalid, false, kLookupVisible,
                         kAllStabs, false);
  if (entry.getOperand() == nullptr) {
    // Without an operand there is nothing to slice, so a lookup code of 0 is replaced; otherwise
    // the caller would take the empty list for a success.
    if (*result == 0) *result = kSyRetFailed;
    return S_OK;
  }
  if (*result != 0) return S_OK;
  return internalGetArraySubHdl(entry, first, count, outCount, handles, *result);
}

// Expects the out-parameters cleared and count already held against getMaxElements by the two
// callers. first is an index in the array's own bounds, not an offset from 0.
HRESULT SymbolAccessImpl::internalGetArraySubHdl(OperandEntry& entry, LONG first, DWORD count, DWORD* outCount,
                                                 VARIANT** handles, DWORD& result) {
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::internalGetArraySubHdl");
  const LONG stabNo = entry.getStabNo();
  SyStSymbTable* table = stabs().getStab(stabNo);
  if (table == nullptr || entry.getOperand() == nullptr) {
    result = kSyRetFailed;
    return S_OK;
  }
  const StTypeID type = entry.getOperand()->getOperandType();
  LONG lower = 0;
  LONG upper = 0;
  if (!isArrayNotString(*table, type) || !table->getArrayBounds(type, lower, upper)) {
    result = kSyRetNotArray;
    return S_OK;
  }
  // Only a start below the lower bound is an error. A start above the upper bound gives an empty
  // list with result 0.
  if (first < lower) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "invalid array index");
    result = kSyRetBadIndex;
    return S_OK;
  }
  // The slice ends at the upper bound; one starting above it is empty (the listing would take
  // a count of -1 as the whole array).
  const LONGLONG last = static_cast<LONGLONG>(first) + count - 1;
  // With bounds 1 to 10, first 8 and count 5, last is 12, so 10 - 8 + 1 = 3 elements remain. With
  // first 12 the result is -1, which the test below treats as empty. The sums are done in LONGLONG
  // because first plus count can exceed a LONG.
  const LONGLONG elements = last > upper ? static_cast<LONGLONG>(upper) - first + 1 : static_cast<LONGLONG>(count);
  std::vector<OperandEntryAuto> list;
  if (elements > 0) {
    std::vector<StASMOperandPtr> operands;
    // The listing counts from 0, hence first - lower: index 8 of an array starting at 1 is
    // position 7.
    if (!table->getOperandsInRange(entry, operands, kSliceFilter, first - lower, static_cast<LONG>(elements), true,
                                   true)) {
      result = kSyRetFailed;
      return S_OK;
    }
    list.reserve(operands.size());
    for (StASMOperandPtr& operand : operands) list.emplace_back(std::move(operand), stabNo);
  }
  return prepareHdlList(list, outCount, handles, result);
}

HRESULT SymbolAccessImpl::getHdlByName(DWORD count, const char* const* names, DWORD* outCount, VARIANT** handles,
                                       DWORD* result) {
  // The out-parameters are cleared first, so they hold 0 and null even when the name list is the
  // reason for E_POINTER.
  if (!startList(outCount, handles, result) || listMissing(count, names)) return E_POINTER;
  return prepareHdlList(count, names, outCount, handles, *result);
}

// All or nothing: count and handles are filled only when every entry has become a variant. On each
// earlier return they stay 0 and null.
HRESULT SymbolAccessImpl::prepareHdlList(const std::vector<OperandEntryAuto>& list, DWORD* count, VARIANT** handles,
                                         DWORD& result) {
  *count = 0;
  *handles = nullptr;
  SyTaskMemVariants block(list.size());
  if (!block) {
    TraceCtx ctx(__FILE__, "SymbolAccessImpl::prepareHdlList");
    traceAt(ctx, TRACE_ERROR, __LINE__, "out of memory");
    return E_OUTOFMEMORY;
  }
  // After a failed packing the loop goes on building handles without packing them, so that the
  // status of a later bad handle is reported in preference to the general kSyRetFailed.
  bool packed = true;
  for (size_t i = 0; i < list.size(); ++i) {
    SySymbHdl handle(list[i], &stabs());
    if (handle.getStatus() != 0) {
      result = syWidened(handle.getStatus());
      return S_OK;
    }
    if (packed) packed = handle.makeVariant(block[i]);
  }
  if (!packed) {
    result = kSyRetFailed;
    return S_OK;
  }
  result = 0;
  *count = static_cast<DWORD>(list.size());
  *handles = block.release();
  return S_OK;
}

HRESULT SymbolAccessImpl::prepareHdlList(DWORD count, const char* const* names, DWORD* outCount, VARIANT** handles,
                                         DWORD& result) {
  return packHandlesOfNames(count, names, StRangeID::invalid, StRangeID::invalid, false, outCount, handles, result);
}

// Unlike the list of entries, this one returns partial results: slot i belongs to names[i], and
// the full count is handed out even if some names failed. result must be set on entry, since it is
// read before it is written and is left alone when all goes well.
HRESULT SymbolAccessImpl::packHandlesOfNames(DWORD count, const char* const* names, StRangeID vr, StRangeID nr,
                                             bool inScope, DWORD* outCount, VARIANT** handles, DWORD& result) {
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::packHandlesOfNames");
  *outCount = 0;
  *handles = nullptr;
  SyTaskMemVariants block(count);
  if (!block) {
    if (inScope) traceAt(ctx, TRACE_ERROR, __LINE__, "out of memory");
    return E_OUTOFMEMORY;
  }
  bool packed = true;
  bool refused = false;
  for (DWORD i = 0; i < count && !refused; ++i) {
    const char* name = names != nullptr ? names[i] : nullptr;
    // Done for each name, also for those answered from the kept handles, so that scopes left by
    // one lookup do not affect the next.
    if (!inScope) stabs().resetScopes();
    const LONG mode = inScope ? kLookupExact : kLookupVisible;
    if (name != nullptr) {
      // The ranges and the mode are part of the key because the same path can resolve differently
      // under others. A null name has no key and goes straight to the lookup, which reports it.
      const SyResolveCache::PathKey key{name, kLookupAll, vr, nr, mode, kAllStabs, false};
      SySymbHdl::Words words{};
      if (m_resolved.findHandle(key, stabs(), words)) {
        if (packed) packed = SySymbHdl::wordsToVariant(words, block[i]);
        continue;
      }
    }
    OperandEntryAuto entry;
    const DWORD code = findMcSymbol(name, kLookupAll, entry, vr, nr, false, mode, kAllStabs, false);
    if (entry.getOperand() == nullptr) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "symbol not found %s", name != nullptr ? name : "");
      // A path of invalid syntax outweighs names that are merely unknown.
      result = code == kSyRetPathSyntax || result == kSyRetPathSyntax ? kSyRetPathSyntax : kSyRetInvalidSymbol;
      // The slot of an unknown name is left as the block was created, and the remaining names are
      // still tried.
      continue;
    }
    SySymbHdl handle(entry, &stabs());
    if (handle.getStatus() != 0) {
      // The names before keep their handles; the code of the refused handle stands.
      result = syWidened(handle.getStatus());
      refused = true;
      continue;
    }
    if (packed) packed = handle.makeVariant(block[i]);
    SySymbHdl::Words words{};
    // Only words read back from a variant that was packed are kept, so a later hit in findHandle
    // rebuilds the same handle without a lookup.
    if (packed && SySymbHdl::readWords(block[i], words))
      m_resolved.keepHandle({name, kLookupAll, vr, nr, mode, kAllStabs, false}, words, stabs());
  }
  // In a scope only a result still 0 reports the failed packing.
  if (!packed && !refused && (!inScope || result == 0)) result = kSyRetFailed;
  *outCount = count;
  *handles = block.release();
  return S_OK;
}

HRESULT SymbolAccessImpl::prepareNameList(const std::vector<OperandEntryAuto>& list, DWORD* count, LPSTR** names,
                                          DWORD& result) {
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::prepareNameList");
  *count = 0;
  *names = nullptr;
  // Set in advance so that the early returns for lack of memory already carry a failure code; only
  // the end of the method sets 0.
  result = kSyRetFailed;
  std::vector<String> listed;
  for (const OperandEntryAuto& entry : list) {
    if (entry.getOperand() == nullptr) continue;
    String name;
    if (getOperandName(entry, name) != 0) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error getOperandName");
      continue;
    }
    // One mark anywhere in the name is enough, so both "$x" and "a@b" are left out.
    if (std::strpbrk(name.chars(), kInternalMarks) != nullptr) {
      traceAt(ctx, TRACE_WARNING, __LINE__, "symbol ignored: %s", name.chars());
      continue;
    }
    listed.push_back(name);
  }
  // Allocated after the filtering, so the block has exactly one slot for each name that is left
  // and no gaps.
  SyTaskMemStrings block(listed.size());
  if (!block) return E_OUTOFMEMORY;
  for (size_t i = 0; i < listed.size(); ++i) {
    LPSTR copy = taskMemCopy(listed[i]);
    // The count and the array are still 0 and null here, so the caller never sees a block that is
    // filled halfway.
    if (copy == nullptr) return E_OUTOFMEMORY;
    block.set(i, copy);
  }
  result = 0;
  *count = static_cast<DWORD>(listed.size());
  *names = block.release();
  return S_OK;
}
