// IVarSymAccess: drive read jobs, and the distribution of a collection job's merged values to
// the callbacks of the single jobs it serves.
#include <cstdio>
#include <cstring>

#include "co/com/co_ifcookie.h"
#include "co/trace/trace.h"
#include "onl/IVarService/ivar_arrays.h"
#include "onl/IVarService/ivar_sym_access.h"

namespace {

// Columns of a LookupTbl row.
constexpr LONG kLookupPosition = 0;
constexpr LONG kLookupOffset = 1;
// 0 takes the whole merged value, 1 takes a single element, and a larger number takes that many
// elements as an array.
constexpr LONG kLookupCount = 2;

// T must have the width of the stored field, because sizeof T bytes are copied from the offset.
// The copy needs no alignment.
template <class T>
T jobField(const CJAsyncSymRQEntry& entry, size_t offset) {
  T value{};
  std::memcpy(&value, entry.bytes + offset, sizeof value);
  return value;
}

// Element (row, column) of the two-dimensional VT_I4 LookupTbl, from its lower bounds.
HRESULT lookupCell(const VARIANT& table, LONG row, LONG column, LONG& out) {
  // The dimension check must come before the element access, which reads exactly as many indices
  // as the array has dimensions.
  if (!ivar_arrays::isArray(table) || SafeArrayGetDim(table.parray) != 2) return DISP_E_BADVARTYPE;
  LONG rowLower = 0;
  LONG columnLower = 0;
  SafeArrayGetLBound(table.parray, 1, &rowLower);
  SafeArrayGetLBound(table.parray, 2, &columnLower);
  // Row and column count from 0 and are shifted by the lower bounds: with both bounds at 1, row 0
  // and column 2 become {1, 3}.
  LONG indices[2] = {rowLower + row, columnLower + column};
  return SafeArrayGetElement(table.parray, indices, &out);
}

// The array stores its own copy of the VARIANT, so the caller still owns value and has to clear
// it. The index is used without adding a lower bound, so the array must start at 0.
HRESULT putVariant(const VARIANT& array, LONG i, const VARIANT& value) {
  LONG index = i;
  return SafeArrayPutElement(array.parray, &index, const_cast<VARIANT*>(&value));
}

}  // namespace

// Called once per request item, with curr running from 1 to currLast on the same object. For three
// items the calls are 1/3, 2/3 and 3/3: the first opens the batch, each can add an address, and
// only the last builds the lists and makes the job.
HRESULT IVarSymAccess::getASynchValOnlineCreate(const SyAddrDescr& addr, const MCVarVariantList& values, DWORD period,
                                                DWORD, DWORD* jobId, DWORD curr, DWORD currLast, DWORD* dwRet) {
  if (dwRet == nullptr || jobId == nullptr) return E_POINTER;
  *dwRet = 0;
  if (curr == 1) beginBatch();
  // An empty value list adds no address, but the call still counts towards the batch.
  if (!values.empty() && !addRequestItem(addr)) {
    *dwRet = kRetInternal;
    return S_OK;
  }
  // Before the last item the call succeeds with *jobId untouched.
  if (curr != currLast) return S_OK;
  TraceCtx ctx(__FILE__, "IVarSymAccess::getASynchValOnlineCreate");
  // The lists are members because an event read uses them again later, in startSingle; another
  // batch on this object before that start would replace them.
  if (!buildLists(true)) {
    *dwRet = kRetInternal;
    return S_OK;
  }
  if (period == kPeriodEvent) return S_OK;  // the start creates the event read
  const HRESULT hr =
      ReadVarCyclicCreate(m_addrList.get(), &m_serviceData.get(), m_indexList.get(), period, jobId, &m_results.get());
  // A drive failure is returned as the HRESULT too, unlike a refusal by the server below, which
  // shows only in *dwRet.
  if (FAILED(hr)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "job creation failed: 0x%X", static_cast<unsigned>(hr));
    *dwRet = kRetServiceFailed;
    return hr;
  }
  // Jobs of period 0 are not registered, which matches the start, where period 0 skips the
  // server's plan.
  if (period != 0) {
    CComPtr<IMC_CollectionJobSymAcc> server;
    if (FAILED(getCJServer(server, dwRet))) return E_FAIL;
    const HRESULT registered = server->registerDriveJob(period, CJ_KIND_DRIVE, m_addrList.get(), *jobId, dwRet);
    if (FAILED(registered) || *dwRet != 0) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error occured during preparation of collection job: 0x%08X",
              static_cast<unsigned>(*dwRet));
      if (FAILED(registered)) *dwRet = kRetServiceFailed;
      return S_OK;
    }
  }
  traceAt(ctx, TRACE_NOTE, __LINE__, "job: %u created", static_cast<unsigned>(*jobId));
  return S_OK;
}

String IVarSymAccess::qualityText(SHORT quality) {
  switch (quality) {
    case 0: return String("bad");
    case 8: return String("not connected");
    case 28: return String("out of service");
    case 64: return String("uncertain");
    case 192: return String("good");
    // A code without a name is shown as its number, for example 24 as "24". The longest SHORT,
    // -32768, needs seven characters with its terminator, so the buffer is large enough.
    default: {
      char number[16];
      std::snprintf(number, sizeof number, "%d", quality);
      return String(number);
    }
  }
}

CComPtr<IReadVarAsyncCallback> IVarSymAccess::CallbackICB_Interface(const CJAsyncSymRQEntry& entry) {
  // No cookie set is a normal case and gives a null pointer without a trace; a cookie that cannot
  // be resolved is traced in callbackOf.
  if (jobField<DWORD>(entry, kJobEntryCookieSet) == 0) return {};
  return callbackOf(jobField<DWORD>(entry, kJobEntryCookie), "sAsyncSymRQEntry.CookieICB_Interface");
}

CComPtr<IReadVarAsyncCallback> IVarSymAccess::CallbackICB_Interface(const CJEntry& entry) {
  // Here word2 is the flag for a set cookie and word1 is the cookie itself.
  if (entry.word2 == 0) return {};
  return callbackOf(entry.word1, "sCJAsychronRQEntry.m_newCookieICB_Decode");
}

CComPtr<IReadVarAsyncCallback> IVarSymAccess::callbackOf(DWORD cookie, const char* name) {
  CComPtr<IReadVarAsyncCallback> callback;
  IUnknown* found = co_ifcookie::getFromGlobal(cookie, uuidof<IReadVarAsyncCallback>());
  if (found == nullptr) {
    TraceCtx ctx(__FILE__, "IVarSymAccess::CallbackICB_Interface");
    traceAt(ctx, TRACE_ERROR, __LINE__,
            "error calling spIGIT->GetInterfaceFromGlobal( %s, __uuidof(IReadVarAsyncCallback), (void**)&spIUnk)",
            name);
    return callback;
  }
  // Attach takes over the reference without adding one, so the smart pointer releases exactly what
  // the lookup returned. The cast fits because this interface was the one asked for.
  callback.Attach(static_cast<IReadVarAsyncCallback*>(found));
  return callback;
}

// Copies count elements between one-dimensional arrays. A single element may also come from a
// scalar or replace a target that is not an array; longer ranges need arrays on both sides.
HRESULT IVarSymAccess::VariantSafeArrayCopyRange(VARIANT& target, LONG targetIndex, const VARIANT& source,
                                                 LONG sourceIndex, UINT dims, LONG count) {
  // Nothing to copy succeeds before any index or type is checked.
  if (count == 0) return S_OK;
  const bool targetArray = ivar_arrays::isArray(target);
  const bool sourceArray = ivar_arrays::isArray(source);
  if (count == 1 && dims == 1) {
    VARIANT element;
    if (sourceArray) {
      if (!ivar_arrays::element(source, sourceIndex, element)) return DISP_E_BADINDEX;
    } else {
      // A scalar is its own element 0.
      if (sourceIndex != 0) return DISP_E_BADINDEX;
      VariantInit(&element);
      const HRESULT hr = VariantCopy(&element, &source);
      if (FAILED(hr)) return hr;
    }
    HRESULT hr = S_OK;
    // A target that is not an array is cleared and replaced as a whole. Element is not cleared on
    // this path, since target now owns its contents.
    if (!targetArray && targetIndex == 0) {
      VariantClear(&target);
      target = element;  // takes the element over
      return S_OK;
    }
    hr = targetArray && targetIndex >= 0 && targetIndex < ivar_arrays::count(target) ? putVariant(target, targetIndex, element)
                                                                                   : DISP_E_BADINDEX;
    // The array holds its own copy, so this one has to be freed whether or not the put succeeded.
    VariantClear(&element);
    return hr;
  }
  if (count < 0 || dims != 1) return DISP_E_BADINDEX;
  if (!targetArray || !sourceArray) return DISP_E_BADVARTYPE;
  // The whole range is checked before the first write: with 10 source elements, index 7 and count
  // 4 end at 11 and are refused.
  if (sourceIndex < 0 || targetIndex < 0 || sourceIndex + count > ivar_arrays::count(source) ||
      targetIndex + count > ivar_arrays::count(target))
    return DISP_E_BADINDEX;
  // A failure inside the loop leaves the elements copied so far in the target.
  for (LONG i = 0; i < count; ++i) {
    VARIANT element;
    if (!ivar_arrays::element(source, sourceIndex + i, element)) return DISP_E_BADINDEX;
    const HRESULT hr = putVariant(target, targetIndex + i, element);
    VariantClear(&element);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// Builds the value and quality arrays of one single job from its lookup rows and passes them to
// that job's callback. A failed element is traced, noted in last and skipped; false is returned
// only when the arrays cannot be made or preset, and it ends the whole distribution. The row is a
// copy, so the caller advances its own.
bool IVarSymAccess::distributeEntry(const VARIANT& values, const VARIANT& qualities, const VARIANT& lookup,
                                    const CJAsyncSymRQEntry& entry, LONG row, HRESULT& last) {
  TraceCtx ctx(__FILE__, "IVarSymAccess::extractCJobResponse");
  const DWORD count = jobField<DWORD>(entry, kJobEntryCount);
  OwnedVariant jobValues;
  OwnedVariant jobQualities;
  // The new value elements are empty VARIANTs, so an element that fails below is delivered empty
  // and with bad quality.
  if (!makeVariantVector(jobValues.get(), VT_VARIANT, count) ||
      !makeVariantVector(jobQualities.get(), VT_I2, count)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error 0x%08X VariantSafeArrayCreateVector", static_cast<unsigned>(E_OUTOFMEMORY));
    return false;
  }
  for (LONG i = 0; i < static_cast<LONG>(count); ++i, ++row) {
    // Bad quality is written first, so every way out of this loop pass leaves a valid entry; it is
    // overwritten only once the value is in place.
    SHORT quality = kQualityBad;
    LONG index = i;
    last = SafeArrayPutElement(jobQualities.get().parray, &index, &quality);
    if (FAILED(last)) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error 0x%08X SafeArrayPutElement vQualitiesSJ[%d]",
              static_cast<unsigned>(last), i);
      return false;
    }
    LONG cell[3] = {};
    for (LONG column : {kLookupPosition, kLookupOffset, kLookupCount}) {
      last = lookupCell(lookup, row, column, cell[column]);
      if (FAILED(last)) {
        traceAt(ctx, TRACE_ERROR, __LINE__, "error 0x%08X SafeArrayGetElement LookupTbl[%d][%d]",
                static_cast<unsigned>(last), row, column);
        // Leaves only the column loop; the check after it then skips the element.
        break;
      }
    }
    if (FAILED(last)) continue;
    const LONG position = cell[kLookupPosition];
    OwnedVariant merged;
    OwnedVariant mergedQuality;
    if (!ivar_arrays::element(values, position, merged.get())) {
      last = DISP_E_BADINDEX;
      traceAt(ctx, TRACE_ERROR, __LINE__, "error 0x%08X SafeArrayGetElement Values[%d]", static_cast<unsigned>(last),
              position);
      continue;
    }
    if (!ivar_arrays::element(qualities, position, mergedQuality.get())) {
      last = DISP_E_BADINDEX;
      traceAt(ctx, TRACE_ERROR, __LINE__, "error 0x%08X SafeArrayGetElement Qualities[%d]",
              static_cast<unsigned>(last), position);
      continue;
    }
    // The element: the merged value, one of its elements, or a range of them as an array.
    OwnedVariant value;
    // For a row holding 2, 4, 3 the merged value at position 2 is taken, and its elements 4, 5 and
    // 6 become a new array of three.
    const LONG elements = cell[kLookupCount];
    if (elements == 0) {
      last = VariantCopy(&value.get(), &merged.get());
    } else if (elements == 1) {
      // The value is still empty here, so the copy replaces it outright. A scalar merged value
      // works as well, provided the offset is 0.
      last = VariantSafeArrayCopyRange(value.get(), 0, merged.get(), cell[kLookupOffset], 1, 1);
    } else {
      last = makeVariantVector(value.get(), VT_VARIANT, static_cast<ULONG>(elements))
                 ? VariantSafeArrayCopyRange(value.get(), 0, merged.get(), cell[kLookupOffset], 1, elements)
                 : E_OUTOFMEMORY;
    }
    if (FAILED(last)) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error 0x%08X VariantSafeArrayCopyRange vValuesSJ[%d]",
              static_cast<unsigned>(last), i);
      continue;
    }
    last = putVariant(jobValues.get(), i, value.get());
    if (SUCCEEDED(last)) {
      // A quality that is not a VT_I2 counts as bad, even though the value itself is delivered.
      quality = mergedQuality.get().vt == VT_I2 ? mergedQuality.get().iVal : kQualityBad;
      last = SafeArrayPutElement(jobQualities.get().parray, &index, &quality);
    }
    if (FAILED(last))
      traceAt(ctx, TRACE_ERROR, __LINE__, "error 0x%08X SafeArrayPutElement vValuesSJ[%d]",
              static_cast<unsigned>(last), i);
  }
  VARIANT handle;
  VariantInit(&handle);
  handle.vt = VT_UI4;
  // The callback is given the number of the single job, not that of the collection job, so it can
  // tell which of its reads the data belongs to.
  handle.ulVal = jobField<DWORD>(entry, kJobEntryClientJob);
  traceAt(ctx, TRACE_NOTE, __LINE__, "---> onDataChanged called hdl=%d size=%d", static_cast<int>(handle.ulVal),
          static_cast<int>(count));
  CComPtr<IReadVarAsyncCallback> callback = CallbackICB_Interface(entry);
  // Called even if some elements failed. The callback's result replaces last; without a callback,
  // last keeps the result of the final element.
  if (callback) last = callback->OnDataChanged(jobValues.get(), jobQualities.get(), handle);
  return true;
}

// Walks the single jobs of a collection job and hands each its share of the merged values. *dwRet
// starts as failed and becomes 0 only at the end or when there are no jobs to serve.
HRESULT IVarSymAccess::extractCJobResponse(DWORD CJServ, const VARIANT& values, const VARIANT& qualities,
                                           const VARIANT&, const CJEntry& entry, DWORD* dwRet) {
  if (dwRet == nullptr) return E_POINTER;
  *dwRet = kRetInternal;
  TraceCtx ctx(__FILE__, "IVarSymAccess::extractCJobResponse");
  traceAt(ctx, TRACE_NOTE, __LINE__, "extractCJobResponse: CJServ:%d Typ:%d ES_JobID:%d RQStatus:%d",
          static_cast<int>(CJServ), static_cast<int>(entry.kind), static_cast<int>(entry.jobId),
          static_cast<int>(entry.state));
  const VARIANT& lookup = entry.value;
  // Only traced: the jobs are still served, and the lookup of each row then decides whether its
  // element can be filled.
  if ((lookup.vt & (VT_ARRAY | VT_BYREF)) == 0) traceAt(ctx, TRACE_ERROR, __LINE__, "failed to access Array LookupTbl");
  if (entry.rqCount == 0 || entry.pRqEntries == nullptr) {
    *dwRet = 0;
    return S_OK;
  }
  HRESULT last = S_OK;
  // The lookup rows of all jobs lie one after another in entry order: jobs with 2, 3 and 1 items
  // use rows 0 to 1, 2 to 4 and 5.
  LONG row = 0;
  for (DWORD k = 0; k < entry.rqCount; ++k) {
    const CJAsyncSymRQEntry& job = entry.pRqEntries[k];
    const DWORD count = jobField<DWORD>(job, kJobEntryCount);
    // Skips a job marked as having no data, and one that belongs to a different collection job
    // than the one that delivered.
    if (jobField<WORD>(job, kJobEntryState) == kJobStateNoData || jobField<DWORD>(job, kJobEntryCollection) != CJServ) {
      traceAt(ctx, TRACE_NOTE, __LINE__, "%d data skipped for JobID: %u", static_cast<int>(count),
              static_cast<unsigned>(jobField<DWORD>(job, kJobEntryClientJob)));
      // A skipped job still owns its rows; without this step the following jobs would read the
      // wrong ones.
      row += static_cast<LONG>(count);
      continue;
    }
    if (!distributeEntry(values, qualities, lookup, job, row, last)) return S_OK;  // dwRet stays failed
    row += static_cast<LONG>(count);
  }
  // Here last comes from the last job served, and *dwRet keeps kRetInternal on this way out.
  if (FAILED(last)) return last;
  *dwRet = 0;
  return S_OK;
}
