// SymbolAccessImpl: description lists by names and by handles, typed values for the host to
// edit, the names of the elementary types, and the refused user comments.
#include "base/st/symacc/engine/sy_access_impl.h"
#include "base/st/symacc/conv/sy_result_codes.h"
#include "base/st/symacc/table/sy_symb_hdl.h"
#include "base/st/symacc/table/sy_symbol_descr.h"
#include "base/st/symacc/engine/sy_taskmem_list.h"
#include "base/st/symacc/conv/sy_variant_convert.h"
#include "co/trace/trace.h"

namespace {

// Elementary type names without the 64-bit types.
constexpr bool kBaseTypesWith64 = false;

// Clears the out-parameters of a description list; false when one is null.
bool startDscList(DWORD* count, ESSymDsc** list, DWORD* result) {
  // A null pointer is detected before anything is written, so the other outputs then keep their
  // old content.
  if (count == nullptr || list == nullptr || result == nullptr) return false;
  *count = 0;
  *list = nullptr;
  *result = 0;
  return true;
}

}  // namespace

// Lets a list go on after a bad symbol. True means the record was replaced by an error record.
// With three names of which the second is unknown, the caller still gets three records, the second
// named kDscErrorName, and kSyRetInvalidSymbol as result.
bool SymbolAccessImpl::markDscFailure(DWORD code, CSySymbolDescr& dsc, DWORD& result) {
  if (code == 0) return false;
  // An error already noted in result is not overwritten, and the specific code of the symbol is
  // not passed on.
  if (result == 0) result = kSyRetInvalidSymbol;
  // An incomplete description is still handed out as far as it was filled.
  if (syShortCode(code) == kSyShortIncomplete) return false;
  // Clearing first drops fields filled before the failure; the name must be set afterwards.
  dsc.clear();
  dsc.m_name = kDscErrorName;
  return true;
}

// The block stays with its owner object until release(), and count and list are set after all
// records were copied. On failure the caller keeps the empty list prepared by startDscList.
HRESULT SymbolAccessImpl::handOutDscList(const std::vector<CSySymbolDescr>& dscs, DWORD* count, ESSymDsc** list) {
  SyTaskMemDscs block(dscs.size());
  if (!block) return E_OUTOFMEMORY;
  for (size_t i = 0; i < dscs.size(); ++i) {
    // A record that cannot be made fails the whole list: nothing half-filled reaches the caller.
    const HRESULT hr = dscs[i].copyToDsc(block[i]);
    if (FAILED(hr)) return hr;
  }
  *count = static_cast<DWORD>(dscs.size());
  *list = block.release();
  return S_OK;
}

// Records stand at the same index as their names, also for names that failed. The call then still
// returns S_OK, and *result shows that something was wrong.
HRESULT SymbolAccessImpl::getDscByName(DWORD option, DWORD count, const char* const* names, DWORD* outCount,
                                       ESSymDsc** list, DWORD* result) {
  if (!startDscList(outCount, list, result)) return E_POINTER;
  // Null is accepted for an empty request.
  if (names == nullptr && count != 0) return E_POINTER;
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::getDscByName");
  std::vector<CSySymbolDescr> dscs(count);
  for (DWORD i = 0; i < count; ++i) {
    const DWORD code = getEntryDescription(option, names[i], dscs[i]);
    if (markDscFailure(code, dscs[i], *result)) {
      traceAt(ctx, TRACE_WARNING, __LINE__, "symbol %s was ignored", names[i] != nullptr ? names[i] : "");
    }
  }
  return handOutDscList(dscs, outCount, list);
}

// Stricter than the search by name: a handle that cannot be decoded, or one without a table, ends
// the call with no list at all. Only a failing description is turned into an error record.
HRESULT SymbolAccessImpl::getDscByHdl(DWORD option, DWORD count, const VARIANT* handles, DWORD* outCount,
                                      ESSymDsc** list, DWORD* result) {
  if (!startDscList(outCount, list, result)) return E_POINTER;
  if (handles == nullptr && count != 0) return E_POINTER;
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::getDscByHdl");
  std::vector<CSySymbolDescr> dscs(count);
  for (DWORD i = 0; i < count; ++i) {
    SySymbHdl decoded(handles[i], &stabs());
    if (decoded.getStatus() != 0) {
      *result = decoded.getStatus();
      return S_OK;
    }
    OperandEntryAuto entry = decoded.takeOperand(true);
    if (stabs().getStab(entry.getStabNo()) == nullptr) {
      *result = kSyRetFailed;
      return S_OK;
    }
    const DWORD code = getEntryDescription(option, entry, dscs[i]);
    if (markDscFailure(code, dscs[i], *result)) {
      traceAt(ctx, TRACE_WARNING, __LINE__, "symbol nr %d was ignored", static_cast<int>(i));
    }
  }
  return handOutDscList(dscs, outCount, list);
}

// Gives a fresh constant of the operand's type as a variant; no variable container is asked for a
// current value. The operand must not be null, which both callers check. On failure value keeps
// its old content.
DWORD SymbolAccessImpl::typedValueOf(const OperandEntry& entry, VARIANT& value) {
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::typedValueOf");
  const StASMOperand* operand = entry.getOperand();
  const StTypeID type = operand->getOperandType();
  if (type == StTypeID::invalid) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error operand->getOperandType");
    return kSyRetFailed;
  }
  SyStSymbTable* table = stabs().getStab(entry.getStabNo());
  if (table == nullptr) return kSyRetFailed;
  const StConstantValPtr initial = table->newConstantOfType(type, table->isSysVarOperand(operand));
  if (initial == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error createInitializedConstantVal");
    return kSyRetFailed;
  }
  // Holds the converted value until it is complete, so an error return releases it.
  OwnedVariant converted;
  const DWORD code =
      SyVariantConvert::constVal2Variant(converted.get(), false, initial.get(), owner().getDecodeContext());
  if (code != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error constVal2Variant");
    return syWidened(code);
  }
  // value must be an initialised VARIANT, because VariantClear reads its type to free the old
  // content.
  VariantClear(&value);
  value = converted.get();
  // After the plain copy two variants refer to the same content. VariantInit empties the local one
  // without freeing, so ownership lies with value alone.
  VariantInit(&converted.get());
  return 0;
}

// Without an operand, *result keeps the code of the name lookup. With one, that code is replaced
// by the outcome of the size check and the conversion.
HRESULT SymbolAccessImpl::getTypedVariantByName(const char* name, VARIANT* value, DWORD* result) {
  if (value == nullptr || result == nullptr) return E_POINTER;
  *result = 0;
  stabs().resetScopes();
  OperandEntryAuto entry;
  *result = findMcSymbol(name, kLookupAll, entry, StRangeID::invalid, StRangeID::invalid, false, kLookupVisible,
                         kAllStabs, false);
  if (entry.getOperand() == nullptr) {
    TraceCtx ctx(__FILE__, "SymbolAccessImpl::getTypedVariantByName");
    traceAt(ctx, TRACE_ERROR, __LINE__, "symbol not found: %s", name != nullptr ? name : "");
    return S_OK;
  }
  // A variable too large to be read online gets no value to edit either.
  *result = checkTypeSize(entry);
  if (*result == 0) *result = typedValueOf(entry, *value);
  return S_OK;
}

// Failures of the handle or the conversion are reported through *result with S_OK; just null
// pointers give E_POINTER.
HRESULT SymbolAccessImpl::getTypedVariantByHdl(const VARIANT& handle, VARIANT* value, DWORD* result) {
  if (value == nullptr || result == nullptr) return E_POINTER;
  *result = 0;
  SySymbHdl decoded(handle, &stabs());
  if (decoded.getStatus() != 0) {
    *result = syWidened(decoded.getStatus());
    return S_OK;
  }
  OperandEntryAuto entry = decoded.takeOperand(false);
  if (entry.getOperand() == nullptr) {
    TraceCtx ctx(__FILE__, "SymbolAccessImpl::getTypedVariantByHdl");
    traceAt(ctx, TRACE_ERROR, __LINE__, "invalid operand");
    *result = kSyRetNameNotFound;
    return S_OK;
  }
  *result = typedValueOf(entry, *value);
  return S_OK;
}

// The pointers are passed on unchecked to the copying function.
HRESULT SymbolAccessImpl::getBaseTypeNames(DWORD* count, LPSTR** names) {
  return copyStringListToCoTaskArray(getElementaryTypeNames(kBaseTypesWith64), count, names);
}

// The refusal is in the HRESULT: *result is set to 0, so a caller that looks at it alone would not
// notice. A null result is tolerated.
HRESULT SymbolAccessImpl::setUserCommentByHdl(const VARIANT& /*handle*/, const char* /*comment*/, DWORD* result) {
  if (result != nullptr) *result = 0;
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::setUserCommentByHdl");
  traceAt(ctx, TRACE_ERROR, __LINE__, "not implemented");
  return E_NOTIMPL;
}

// Refuses in the same way as setUserCommentByHdl, with 0 in *result and E_NOTIMPL as the return
// value.
HRESULT SymbolAccessImpl::setUserCommentByName(const char* /*name*/, const char* /*comment*/, DWORD* result) {
  if (result != nullptr) *result = 0;
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::setUserCommentByName");
  traceAt(ctx, TRACE_ERROR, __LINE__, "not implemented");
  return E_NOTIMPL;
}
