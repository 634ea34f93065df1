/*
 * Carries out value writes and reads for the host and reports in two ways: an HRESULT for failed
 * calls and a result word for refusals and lookup codes, so S_OK alone does not mean that a value
 * was written. A write checks its pointers, refuses owners without instance, resolves names or
 * handles to operands, picks a target and ends in write(), the one place that calls the online or
 * offline setter. Reads pass straight to the internal values. The default-unit forms wrap the
 * plain list forms, converting before a write and after a read.
 */
#include "base/st/symacc/engine/sy_value_operations.h"

#include <cstdio>

#include "base/st/symacc/conv/sy_result_codes.h"
#include "co/trace/trace.h"
#include "platform/taskmem.h"

namespace {

constexpr DWORD kModeMask = SyValueOperations::kOptionOnline | SyValueOperations::kOptionOffline;

// The system text of an HRESULT, "S_OK" for success.
const char* hresultText(HRESULT hr, char (&buffer)[16]) {
  // Any other code is printed as a number, success codes included: S_FALSE gives "0x00000001". The
  // returned pointer may be the caller's buffer, so it is valid only as long as that is.
  if (hr == S_OK) return "S_OK";
  std::snprintf(buffer, sizeof buffer, "0x%08X", static_cast<unsigned>(hr));
  return buffer;
}

// Extended error texts the back-end handed over: freed unless taken.
class ErrorTexts {
 public:
  ErrorTexts() = default;
  // Frees the texts before the array that holds them. A slot emptied by takeFirst() is null here,
  // which CoTaskMemFree accepts, so the text handed out is not freed a second time.
  ~ErrorTexts() {
    for (DWORD i = 0; m_texts != nullptr && i < m_count; ++i) CoTaskMemFree(m_texts[i]);
    CoTaskMemFree(m_texts);
  }
  ErrorTexts(const ErrorTexts&) = delete;
  ErrorTexts& operator=(const ErrorTexts&) = delete;

  // Hands out the addresses of the two members, so this object has to outlive the write that fills
  // them.
  ISyInternalValues::ExtErrors slots(DWORD option) { return {&m_count, &m_texts, option}; }
  // The first text, now the caller's.
  LPSTR takeFirst() {
    if (m_texts == nullptr || m_count == 0) return nullptr;
    LPSTR first = m_texts[0];
    m_texts[0] = nullptr;
    return first;
  }

 private:
  DWORD m_count = 0;
  LPSTR* m_texts = nullptr;
};

}  // namespace

// ---- shared steps

bool SyValueOperations::connected() const {
  ISyInstanceAccess* instance = m_engine.owner().getInstanceAccess();
  return instance != nullptr && instance->getOnlineInterface() != nullptr;
}

SyValueOperations::Target SyValueOperations::targetByName(DWORD option) const {
  // Mode 3 matches neither single case and falls to the default, just like 0: both bits set by
  // name means online when connected, whereas targetByHdl() takes the same 3 as offline.
  switch (option & kModeMask) {
    case kOptionOffline: return Target::kOffline;
    case kOptionOnline: return connected() ? Target::kOnline : Target::kRefused;
    default: return connected() ? Target::kOnline : Target::kOffline;
  }
}

SyValueOperations::Target SyValueOperations::targetByHdl(DWORD option) const {
  // There is no refusal here: option 1 without a connection yields kOffline, where the name form
  // yields kRefused.
  return connected() && (option & kOptionOffline) == 0 ? Target::kOnline : Target::kOffline;
}

bool SyValueOperations::refuseTypes(const char* operation, DWORD& result) const {
  // True means the write is refused and result is already set, so callers return S_OK at once.
  // False lets them go on.
  if (m_engine.owner().getInstanceAccess() != nullptr) return false;
  TraceCtx ctx(__FILE__, "SyValueOperations::refuseTypes");
  traceAt(ctx, TRACE_ERROR, __LINE__, "%s not supported for types", operation);
  // Reported in the result: an HRESULT of 0xFFFF would read as success.
  result = kSyRetNoOperand;
  return true;
}

bool SyValueOperations::singleOperand(const char* name, std::vector<OperandEntryAuto>& list, DWORD& result) {
  m_engine.stabs().resetScopes();
  OperandEntryAuto entry;
  result = m_engine.findMcSymbol(name, kWriteLookup, entry, StRangeID::invalid, StRangeID::invalid, false,
                                 SymbolAccessImpl::kLookupVisible, SymbolAccessImpl::kAllStabs, false);
  // The operand, not the code, decides whether the symbol counts as found; result keeps what the
  // lookup returned. A found operand with a non-zero code is still appended, but the caller is
  // told to stop.
  if (entry.getOperand() == nullptr) {
    TraceCtx ctx(__FILE__, "SyValueOperations::singleOperand");
    traceAt(ctx, TRACE_ERROR, __LINE__, "symbol not found: %s", name != nullptr ? name : "");
    return false;
  }
  list.push_back(std::move(entry));
  return result == 0;
}

HRESULT SyValueOperations::write(Target target, const std::vector<OperandEntryAuto>& list, DWORD option,
                                 const VARIANT& value, const WriteArgs& args, DWORD& result) {
  TraceCtx ctx(__FILE__, args.operation);
  char buffer[16];
  switch (target) {
    // Nothing is called for a refused target; the code travels in result, and S_OK says only that
    // the request was handled.
    case Target::kRefused:
      result = kRetNotOnline;
      return S_OK;
    case Target::kOnline: {
      const HRESULT hr = m_internal.setActValOnline(list, option, value, true, args.list, result, args.qualities,
                                                    args.errors, args.highPriority);
      if (FAILED(hr) || result != 0) {
        traceAt(ctx, TRACE_ERROR, __LINE__, "error setActValOnline: %s 0x%08X", hresultText(hr, buffer), result);
      }
      return hr;
    }
    case Target::kOffline:
    default: {
      // The offline setter receives neither the option word nor qualities, error slots or
      // priority, so args.qualities and args.errors are left as they came.
      const HRESULT hr = m_engine.setActValOffline(list, value, args.list, result);
      if (FAILED(hr) || result != 0) {
        traceAt(ctx, TRACE_ERROR, __LINE__, "error setActValOffline: %s 0x%08X", hresultText(hr, buffer), result);
      }
      return hr;
    }
  }
}

HRESULT SyValueOperations::writeByName(DWORD count, const char* const* names, DWORD option, const VARIANT& values,
                                       const WriteArgs& args, DWORD* result) {
  // Pointers are tested before anything is stored through result. After that, refusals and lookup
  // codes are returned in *result with S_OK, and the write starts only when makeOperandList()
  // returned 0.
  if (result == nullptr || listMissing(count, names)) return E_POINTER;
  *result = 0;
  if (refuseTypes(args.operation, *result)) return S_OK;
  std::vector<OperandEntryAuto> list;
  *result = m_engine.makeOperandList(count, names, list);
  if (*result != 0) return S_OK;
  return write(targetByName(option), list, option, values, args, *result);
}

HRESULT SyValueOperations::writeByHdl(DWORD count, const VARIANT* handles, DWORD option, const VARIANT& values,
                                      const WriteArgs& args, DWORD* result) {
  if (result == nullptr || listMissing(count, handles)) return E_POINTER;
  *result = 0;
  if (refuseTypes("operation", *result)) return S_OK;
  std::vector<OperandEntryAuto> list;
  *result = m_engine.makeOperandList(count, handles, list);
  if (*result != 0) return S_OK;
  return write(targetByHdl(option), list, option, values, args, *result);
}

HRESULT SyValueOperations::writeSingleExtErrors(Target target, const std::vector<OperandEntryAuto>& list,
                                                DWORD option, const VARIANT& value, LPSTR* errorText,
                                                DWORD errorOption, DWORD& result) {
  // Declared before args because args holds pointers into it; whatever is not taken by the end is
  // freed when it goes out of scope.
  ErrorTexts texts;
  WriteArgs args{.operation = "SyValueOperations::writeSingleExtErrors"};
  // Offline and refused writes get no error slots, so takeFirst() then returns null and the caller
  // receives a null text.
  if (target == Target::kOnline) args.errors = texts.slots(errorOption);
  const HRESULT hr = write(target, list, option, value, args, result);
  if (errorText != nullptr) *errorText = texts.takeFirst();
  return hr;
}

DWORD SyValueOperations::fromDefaultUnits(const std::vector<OperandEntryAuto>& list, const VARIANT& values,
                                          OwnedVariant& copy, HRESULT& hr) {
  // The input is const and convertFromDefUnit() works on the variant it is given, so a copy is
  // converted and the caller's values stay as they are. A failed copy shows in hr as well as in
  // the returned kSyRetFailed; a conversion code comes back alone, with hr a success.
  hr = VariantCopy(&copy.get(), &values);
  if (FAILED(hr)) return kSyRetFailed;
  return m_engine.convertFromDefUnit(list, copy.get());
}

// ---- writes by name

HRESULT SyValueOperations::setActValByName(const char* name, DWORD option, const VARIANT& value, DWORD* result) {
  if (result == nullptr) return E_POINTER;
  *result = 0;
  if (refuseTypes("setActValByName", *result)) return S_OK;
  std::vector<OperandEntryAuto> list;
  // A single name does not use makeOperandList(): singleOperand() looks it up with its own flags
  // and leaves exactly one operand in the list on success.
  if (!singleOperand(name, list, *result)) return S_OK;
  return write(targetByName(option), list, option, value, {.operation = "SyValueOperations::setActValByName"},
               *result);
}

HRESULT SyValueOperations::setActValByNameList(DWORD count, const char* const* names, DWORD option,
                                               const VARIANT& values, DWORD* result) {
  return writeByName(count, names, option, values, {.operation = "setActValByNameList", .list = true}, result);
}

HRESULT SyValueOperations::setActValByNameListQ(DWORD count, const char* const* names, DWORD option,
                                                const VARIANT& values, VARIANT* qualities, DWORD* result,
                                                bool highPriority) {
  return writeByName(count, names, option, values,
                     {.operation = "setActValByNameListQ", .list = true, .qualities = qualities,
                      .highPriority = highPriority},
                     result);
}

HRESULT SyValueOperations::setActValByNameListQHighPrio(DWORD count, const char* const* names, DWORD option,
                                                        const VARIANT& values, VARIANT* qualities, DWORD* result) {
  return setActValByNameListQ(count, names, option, values, qualities, result, true);
}

HRESULT SyValueOperations::setActValByNameExtErrors(const char* name, DWORD option, const VARIANT& value,
                                                    LPSTR* errorText, DWORD errorOption, DWORD* result) {
  if (result == nullptr) return E_POINTER;
  *result = 0;
  if (refuseTypes("setActValByNameExtErrors", *result)) return S_OK;
  std::vector<OperandEntryAuto> list;
  if (!singleOperand(name, list, *result)) return S_OK;
  return writeSingleExtErrors(targetByName(option), list, option, value, errorText, errorOption, *result);
}

HRESULT SyValueOperations::setActValByNameListExtErrors(DWORD count, const char* const* names, DWORD option,
                                                        const VARIANT& values, DWORD* errorCount, LPSTR** errorTexts,
                                                        DWORD errorOption, DWORD* result) {
  // Unlike in the single form, the caller's own count and array pointers go to the back-end, so
  // this code keeps and frees none of the texts.
  return writeByName(count, names, option, values,
                     {.operation = "setActValByNameListExtErrors", .list = true,
                      .errors = {errorCount, errorTexts, errorOption}},
                     result);
}

HRESULT SyValueOperations::setActValByNameListQExtErrors(DWORD count, const char* const* names, DWORD option,
                                                         const VARIANT& values, VARIANT* qualities,
                                                         DWORD* errorCount, LPSTR** errorTexts, DWORD errorOption,
                                                         DWORD* result) {
  return writeByName(count, names, option, values,
                     {.operation = "setActValByNameListQExtErrors", .list = true, .qualities = qualities,
                      .errors = {errorCount, errorTexts, errorOption}},
                     result);
}

HRESULT SyValueOperations::setActValByNameListDefUnit(DWORD count, const char* const* names, DWORD option,
                                                      const VARIANT& values, DWORD* result) {
  if (result == nullptr || listMissing(count, names)) return E_POINTER;
  *result = 0;
  // The operands resolved here serve only the unit conversion; setActValByNameList() resolves the
  // names again for the write.
  std::vector<OperandEntryAuto> list;
  *result = m_engine.makeOperandList(count, names, list);
  if (*result != 0) return S_OK;
  OwnedVariant converted;
  HRESULT hr = S_OK;
  *result = fromDefaultUnits(list, values, converted, hr);
  // hr is tested first because a failed copy sets both; the caller then sees the failure itself. A
  // conversion code alone ends the call with S_OK and nothing written.
  if (FAILED(hr)) return hr;
  if (*result != 0) return S_OK;
  return setActValByNameList(count, names, option, converted.get(), result);
}

// ---- writes by handle

HRESULT SyValueOperations::setActValByHdl(const VARIANT& handle, DWORD option, const VARIANT& value, DWORD* result) {
  // The address of the one handle serves as a list of length 1, while the list flag stays false,
  // so the setter is still told that this is a single write.
  return writeByHdl(1, &handle, option, value, {.operation = "setActValByHdl"}, result);
}

HRESULT SyValueOperations::setActValByHdlList(DWORD count, const VARIANT* handles, DWORD option,
                                              const VARIANT& values, DWORD* result) {
  return writeByHdl(count, handles, option, values, {.operation = "setActValByHdlList", .list = true}, result);
}

HRESULT SyValueOperations::setActValByHdlExtErrors(const VARIANT& handle, DWORD option, const VARIANT& value,
                                                   LPSTR* errorText, DWORD errorOption, DWORD* result) {
  if (result == nullptr) return E_POINTER;
  *result = 0;
  if (refuseTypes("operation", *result)) return S_OK;
  std::vector<OperandEntryAuto> list;
  *result = m_engine.makeOperandList(1, &handle, list);
  if (*result != 0) return S_OK;
  return writeSingleExtErrors(targetByHdl(option), list, option, value, errorText, errorOption, *result);
}

HRESULT SyValueOperations::setActValByHdlListExtErrors(DWORD count, const VARIANT* handles, DWORD option,
                                                       const VARIANT& values, DWORD* errorCount, LPSTR** errorTexts,
                                                       DWORD errorOption, DWORD* result) {
  return writeByHdl(count, handles, option, values,
                    {.operation = "setActValByHdlListExtErrors", .list = true,
                     .errors = {errorCount, errorTexts, errorOption}},
                    result);
}

HRESULT SyValueOperations::setActValByHdlListDefUnit(DWORD count, const VARIANT* handles, DWORD option,
                                                     const VARIANT& values, DWORD* result) {
  if (result == nullptr || listMissing(count, handles)) return E_POINTER;
  *result = 0;
  std::vector<OperandEntryAuto> list;
  *result = m_engine.makeOperandList(count, handles, list);
  if (*result != 0) return S_OK;
  OwnedVariant converted;
  HRESULT hr = S_OK;
  *result = fromDefaultUnits(list, values, converted, hr);
  if (FAILED(hr)) return hr;
  if (*result != 0) return S_OK;
  return setActValByHdlList(count, handles, option, converted.get(), result);
}

// ---- reads

HRESULT SyValueOperations::getActValByName(const char* name, DWORD option, VARIANT* value, DWORD* result) {
  if (value == nullptr || result == nullptr) return E_POINTER;
  // &name makes a one-element list; the flag before *result is false for single reads and true for
  // lists.
  return m_internal.getinternalActValByName(1, &name, option, *value, true, false, *result, nullptr);
}

HRESULT SyValueOperations::getActValByNameList(DWORD count, const char* const* names, DWORD option, VARIANT* values,
                                               DWORD* result) {
  if (values == nullptr || result == nullptr || listMissing(count, names)) return E_POINTER;
  // VariantInit sets the variant to empty without looking at its old content, so the caller may
  // pass an uninitialised one but not one that still owns something.
  VariantInit(values);
  return m_internal.getinternalActValByName(count, names, option, *values, true, true, *result, nullptr);
}

HRESULT SyValueOperations::getActValByNameListQ(DWORD count, const char* const* names, DWORD option, VARIANT* values,
                                                VARIANT* qualities, DWORD* result) {
  if (values == nullptr || result == nullptr || listMissing(count, names)) return E_POINTER;
  VariantInit(values);
  return m_internal.getinternalActValByName(count, names, option, *values, true, true, *result, qualities);
}

HRESULT SyValueOperations::getActValByNameListDefUnit(DWORD count, const char* const* names, DWORD option,
                                                      VARIANT* values, DWORD* result) {
  const HRESULT hr = getActValByNameList(count, names, option, values, result);
  // The hr test comes first and guards the dereference: a null result has already led to
  // E_POINTER. Any outcome other than S_OK, even S_FALSE, skips the conversion.
  if (hr != S_OK || *result != 0) return hr;
  std::vector<OperandEntryAuto> list;
  *result = m_engine.makeOperandList(count, names, list);
  // The values are converted in place, and a conversion code is reported in *result while the
  // HRESULT stays S_OK.
  if (*result == 0) *result = m_engine.convertToDefUnit(list, *values);
  return S_OK;
}

HRESULT SyValueOperations::getActValByHdl(const VARIANT& handle, DWORD option, VARIANT* value, DWORD* result) {
  if (value == nullptr || result == nullptr) return E_POINTER;
  // VariantClear releases what the variant holds, so here it must be initialised by the caller,
  // unlike in the name list reads.
  VariantClear(value);
  return m_internal.getinternalActValByHdl(1, &handle, option, *value, true, false, *result, nullptr);
}

HRESULT SyValueOperations::getActValByHdlList(DWORD count, const VARIANT* handles, DWORD option, VARIANT* values,
                                              DWORD* result, VARIANT* qualities) {
  if (values == nullptr || result == nullptr || listMissing(count, handles)) return E_POINTER;
  VariantClear(values);
  return m_internal.getinternalActValByHdl(count, handles, option, *values, true, true, *result, qualities);
}

HRESULT SyValueOperations::getActValByHdlListDefUnit(DWORD count, const VARIANT* handles, DWORD option,
                                                     VARIANT* values, DWORD* result) {
  if (values == nullptr) return E_POINTER;
  // getActValByHdlList() clears the variant, which would act on garbage if the caller passed an
  // uninitialised one; setting it to empty first prevents that.
  VariantInit(values);
  const HRESULT hr = getActValByHdlList(count, handles, option, values, result, nullptr);
  if (hr != S_OK || *result != 0) return hr;
  std::vector<OperandEntryAuto> list;
  *result = m_engine.makeOperandList(count, handles, list);
  if (*result == 0) *result = m_engine.convertToDefUnit(list, *values);
  return S_OK;
}
