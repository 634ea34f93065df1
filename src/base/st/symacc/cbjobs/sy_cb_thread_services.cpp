// The callback thread's message handlers that talk to the online back-ends and deliver values
// to the client: the start of a cyclic job, values of single and collection jobs, runtime data,
// the one-time read in batches, and the notice that a cyclic job ended.
#include <algorithm>
#include <utility>

#include "base/st/symacc/cbjobs/sy_cb_thread.h"
#include "base/st/symacc/cbjobs/sy_value_list_helper.h"
#include "co/trace/diagnostics.h"
#include "co/trace/trace.h"
#include "platform/safearray.h"
#include "platform/taskmem.h"

namespace {

constexpr const char* kCbServicesSource = "sy_cb_thread_services.cpp";

void setUI4(VARIANT& v, DWORD value) {
  VariantClear(&v);
  v.vt = VT_UI4;
  v.ulVal = value;
}

void setQuality(VARIANT& v, SHORT quality) {
  VariantClear(&v);
  v.vt = VT_I2;
  v.iVal = quality;
}

// A back-end's failure trace: the zero result of a failed call counts as 0xFFFF.
void traceBackEndFailure(TraceCtx& ctx, int line, const char* call, HRESULT hr, DWORD& ret) {
  if (ret == 0) ret = CSyCBThread::kFailed;
  traceAt(ctx, TRACE_ERROR, line, "error calling %s hr = 0x%X (%s), ret=0x%X", call, static_cast<unsigned>(hr),
          HResultText(hr).c_str(), ret);
}

// A collection job's response the back-end could not take; an incomplete one is not an error.
void traceExtractFailure(TraceCtx& ctx, HRESULT hr, DWORD ret) {
  traceAt(ctx, TRACE_ERROR, __LINE__, "OnlVarServices::extractCJobResponse failed hr=0x%X(%s) ret=0x%X",
          static_cast<unsigned>(hr), HResultText(hr).c_str(), ret);
  if ((ret & 0xFFFF) != kOnlRetIncomplete) traceAt(ctx, TRACE_ERROR, __LINE__, "errors occurred");
}

// Drive parameters come as VT_UI2; the client gets VT_I4, also inside arrays of VARIANTs.
bool widenDriveValue(TraceCtx& ctx, VARIANT& value) {
  if (value.vt == VT_UI2) {
    if (FAILED(VariantChangeType(&value, &value, 0, VT_I4))) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error VariantChangeType");
      return false;
    }
    return true;
  }
  if (value.vt != (VT_ARRAY | VT_VARIANT)) return true;
  LONG lower = 0;
  LONG upper = -1;
  if (FAILED(SafeArrayGetLBound(value.parray, 1, &lower))) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error SafeArrayGetLBound");
    return false;
  }
  if (FAILED(SafeArrayGetUBound(value.parray, 1, &upper))) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error SafeArrayGetUBound");
    return false;
  }
  for (LONG i = lower; i <= upper; ++i) {
    OwnedVariant element;
    if (FAILED(SafeArrayGetElement(value.parray, &i, &element.get()))) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error SafeArrayGetElement");
      return false;
    }
    if (element.get().vt != VT_UI2) continue;
    if (FAILED(VariantChangeType(&element.get(), &element.get(), 0, VT_I4)) ||
        FAILED(SafeArrayPutElement(value.parray, &i, &element.get()))) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error VariantChangeType");
      return false;
    }
  }
  return true;
}

// A drive's value that is its variable's raw bytes (0xA1): a byte array for a variable that
// is no STRING (a STRING comes as its length and characters).
bool isRawBytesValue(const StConstantVal& type, const VARIANT& value) {
  return value.vt == (VT_ARRAY | VT_UI1) && type.getClass() != ST_CONST_STRING;
}

// Raw bytes into the VARIANT of the variable's type, as the synchronous read decodes them.
bool decodeRawBytesValue(const StConstantVal& type, VARIANT& value, IUnknown* ident, IUnknown* context) {
  MCVarVariantList items;
  if (!CSyValueListHelper::makeAddressList(&type, items) || !syDecodeRawBytes(value, items.begin(), items.end()))
    return false;
  auto it = items.cbegin();
  OwnedVariant decoded;
  if (CSyValueListHelper::variantFromValueList(&type, items, it, decoded.get(), false, ident, context, nullptr,
                                               false) != 0)
    return false;
  VariantClear(&value);
  value = decoded.get();
  VariantInit(&decoded.get());
  return true;
}

void setBadQuality(VARIANT& qualities, LONG i) {
  LONG lower = 0;
  if (qualities.vt != (VT_ARRAY | VT_I2) || FAILED(SafeArrayGetLBound(qualities.parray, 1, &lower))) return;
  LONG index = lower + i;
  SHORT bad = kQualityBad;
  SafeArrayPutElement(qualities.parray, &index, &bad);
}

}  // namespace

CComPtr<IReadVarAsyncCallback> CSyCBThread::clientCallback() {
  CComPtr<IReadVarAsyncCallback> spICB;
  if (CComPtr<IUnknown> client = m_client.getInterface()) client->QueryInterface(&spICB);
  return spICB;
}

void CSyCBThread::callClient(TraceCtx& ctx, IReadVarAsyncCallback* pICB, VARIANT& values, VARIANT& qualities,
                             VARIANT& handles) {
  HRESULT hr = E_FAIL;
  try {
    hr = pICB->OnDataChanged(values, qualities, handles);
  } catch (...) {
    reportDiagnostics();
    traceAt(ctx, TRACE_ERROR, __LINE__, "caught exeption calling spICB->OnDataChanged(vValues, vQualities, vClientHandles)");
    return;
  }
  if (FAILED(hr))
    traceAt(ctx, TRACE_ERROR, __LINE__,
            "error calling spICB->OnDataChanged(vValues, vQualities, vClientHandles) hr = 0x%X (%s)",
            static_cast<unsigned>(hr), HResultText(hr).c_str());
}

void CSyCBThread::deliver(TraceCtx& ctx, VARIANT& values, VARIANT& qualities, VARIANT& handles) {
  if (CComPtr<IReadVarAsyncCallback> spICB = clientCallback())
    callClient(ctx, spICB, values, qualities, handles);
  else
    traceAt(ctx, TRACE_ERROR, __LINE__, "no valid callbackinterface");
}

void CSyCBThread::handleStartCyclicJobMsg(const CAsyncCBStartServiceParams& record) {
  TraceCtx ctx(kCbServicesSource, "CSyCBThread::handleStartCyclicJobMsg");
  OwnedVariant values, qualities, handles;
  setUI4(handles.get(), record.jobID);
  m_cjService = record.cjID;
  CComPtr<IReadVarAsyncCallback> spICB = clientCallback();
  if (!spICB) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "no valid callbackinterface");
    return;
  }
  if (!m_onl) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "no valid interface pointer to onlinesrv");
    return;
  }
  m_onl->setJobID(record.jobID);
  CComPtr<IMC_YDBDecode> spIOnlCB = getYDBDecodeIF();
  OnlStartResult start;
  start.cjService = record.cjID;
  SyOwnedJobEntry cjRecord;
  CJEntry returned{};
  VariantInit(&returned.value);
  DWORD ret = 0;
  HRESULT hr = m_onl->getASynchValOnlineStart(record.millisec, spIOnlCB, spICB, record.flags, start, returned, &ret);
  cjRecord.assign(returned);
  VariantClear(&returned.value);
  CoTaskMemFree(returned.pRqEntries);
  if (FAILED(hr) || ret != 0) {
    traceBackEndFailure(ctx, __LINE__,
                        "pOnlAcc->getASynchValOnlineStart (lmillisec, spIOnlCB, spICB, &RTService, &dwRet, dwflag, "
                        "&CJService, &CJOldService, &dwaction, &sCJEntry)",
                        hr, ret);
    traceAt(ctx, TRACE_ERROR, __LINE__, "error 0x%08X start cyclic job %u:", ret, start.rtService);
  } else {
    m_rtService = start.rtService;
    traceAt(ctx, TRACE_NOTE, __LINE__, "action: %x, start CJ-job: %u or insert SJ-job: %u", start.action, record.cjID,
            record.jobID);
    if ((start.action & OnlVarServices::kActionStartCJ) != 0) {
      m_onl->setJobID(start.cjService);
      DWORD rt = 0;
      hr = m_onl->getASynchValOnlineStart(record.millisec, spIOnlCB, spICB, record.flags, &rt, &ret);
      if (FAILED(hr) || ret != 0) {
        traceBackEndFailure(ctx, __LINE__,
                            "pOnlAcc->getASynchValOnlineStart (lmillisec, spIOnlCB, spICB, &RTService, &dwRet, dwflag)",
                            hr, ret);
        traceAt(ctx, TRACE_ERROR, __LINE__, "error 0x%08X start collection job %u:", ret, start.cjService);
      } else {
        traceAt(ctx, TRACE_NOTE, __LINE__, "collection job %u started", start.cjService);
      }
    }
  }
  if (hr != S_OK || ret != 0) {
    setQuality(qualities.get(), kQualityJobEnded);
    if (hr != S_OK || (ret & 0xFFFF) == kOnlRetIncomplete) {
      traceAt(ctx, TRACE_NOTE, __LINE__, "start CJ-job %u failed; removing SJ-job: %u ", start.cjService, record.jobID);
      deleteJob(record.jobID, 0, 0);
    }
    callClient(ctx, spICB, values.get(), qualities.get(), handles.get());
    return;
  }
  if ((start.action & OnlVarServices::kActionUpdateCJ) != 0 || cjRecord.get().rqCount == 1) {
    hr = m_onl->updateJob(start.cjService, &ret);
    if (FAILED(hr) || ret != 0) traceBackEndFailure(ctx, __LINE__, "pOnlAcc->updateJob(CJService, &dwRet)", hr, ret);
    if (hr != S_OK || ret != 0) deleteJob(start.cjService, 0, 0);
  }
}

void CSyCBThread::handleValuesMsg(CAsyncCBValuesParams& record) {
  TraceCtx ctx(kCbServicesSource, "CSyCBThread::handleValuesMsg");
  if (driveFlag(record.jobID) != 0) decodeDriveValues(ctx, record);
  deliver(ctx, record.values.get(), record.qualities.get(), record.clientHandles.get());
  if (current().cyclic == 0) {
    deleteJob(record.jobID, driveFlag(record.jobID), 0);
    if (m_decodeLists.empty()) onLastJobDeleted();
  }
}

void CSyCBThread::decodeDriveValues(TraceCtx& ctx, CAsyncCBValuesParams& record) {
  const auto decode = m_decodeLists.find(record.jobID);
  if (decode != m_decodeLists.end() && record.values.get().vt == (VT_ARRAY | VT_VARIANT))
    decodeRawDriveValues(ctx, decode->second, record.values.get(), record.qualities.get());
  widenDriveValue(ctx, record.values.get());
}

void CSyCBThread::decodeRawDriveValues(TraceCtx& ctx, const SyDecodeList& decode, VARIANT& values,
                                       VARIANT& qualities) {
  // Fetched at the first raw value only: other values need neither.
  CComPtr<IMC_Context> context;
  CComPtr<IMC_Ident> ident;
  LONG lower = 0;
  LONG upper = -1;
  SafeArrayGetLBound(values.parray, 1, &lower);
  SafeArrayGetUBound(values.parray, 1, &upper);
  for (LONG i = 0; i <= upper - lower && static_cast<size_t>(i) < decode.size(); ++i) {
    LONG index = lower + i;
    const StConstantVal* type = decode[static_cast<size_t>(i)].get();
    OwnedVariant value;
    if (type == nullptr || FAILED(SafeArrayGetElement(values.parray, &index, &value.get())) ||
        !isRawBytesValue(*type, value.get()))
      continue;
    if (!context) context = m_context.getInterface();
    if (!ident) ident = m_ident.getInterface();
    if (!decodeRawBytesValue(*type, value.get(), ident, context)) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error decoding raw bytes of value %d", static_cast<int>(i));
      VariantClear(&value.get());
      setBadQuality(qualities, i);
    }
    if (FAILED(SafeArrayPutElement(values.parray, &index, &value.get())))
      traceAt(ctx, TRACE_ERROR, __LINE__, "error SafeArrayPutElement");
  }
}

void CSyCBThread::handleCJobMsg(CAsyncCBValuesParams& record) {
  TraceCtx ctx(kCbServicesSource, "CSyCBThread::handleCJobMsg");
  if (!m_online.getInterface() || !m_drive) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "no valid interface pointer to onlinesrv");
    return;
  }
  DWORD ret = 0;
  const HRESULT hr = m_drive->extractCJobResponse(record.jobID, record.values.get(), record.qualities.get(),
                                                  record.clientHandles.get(), current(), &ret);
  if (FAILED(hr) || ret != 0) traceExtractFailure(ctx, hr, ret);
}

void CSyCBThread::handleCJobMsg(CAsyncCBDecodeYDBParams& record) {
  TraceCtx ctx(kCbServicesSource, "CSyCBThread::handleCJobMsg");
  const DWORD id = serviceRuns() ? m_cjService : record.jobID;
  if (!m_online.getInterface() || !m_onl) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "no valid interface pointer to onlinesrv");
    return;
  }
  m_onl->setJobID(id);
  CComPtr<IUnknown> ydb = record.ydb.getInterface();
  DWORD ret = 0;
  const HRESULT hr = m_onl->extractCJobResponse(record.jobID, ydb, current(), &ret);
  if (hr == S_OK && (ret & 0xFFFF) == kOnlRetCJPending) {
    traceAt(ctx, TRACE_NOTE, __LINE__, "reposting pending collection job message of job %d", record.jobID);
    auto again = std::make_unique<CAsyncCBDecodeYDBParams>();
    again->jobID = record.jobID;
    again->ydb.replaceHolder(record.ydb.getHolder());
    postDecodeYDB(std::move(again));
    return;
  }
  if (FAILED(hr) || ret != 0) traceExtractFailure(ctx, hr, ret);
}

const SyDecodeList* CSyCBThread::findDecodeList(DWORD jobID) const {
  const auto it = m_decodeLists.find(jobID);
  return it != m_decodeLists.end() ? &it->second : nullptr;
}

const SyDecodeList* CSyCBThread::getDecodeList(TraceCtx& ctx, DWORD jobID) const {
  if (const SyDecodeList* decode = findDecodeList(jobID)) return decode;
  traceAt(ctx, TRACE_ERROR, __LINE__, "service handle %u not in list", jobID);
  return nullptr;
}

void CSyCBThread::handleDecodeYDBMsg(CAsyncCBDecodeYDBParams& record) {
  TraceCtx ctx(kCbServicesSource, "CSyCBThread::handleDecodeYDBMsg");
  OwnedVariant values, qualities, handles;
  const DWORD id = serviceRuns() ? m_cjService : record.jobID;
  setUI4(handles.get(), id);
  if (m_onl) m_onl->setJobID(id);
  const SyDecodeList* decode = getDecodeList(ctx, id);
  if (decode == nullptr || !m_onl) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error calling decodeValues");
    return;
  }
  MCVarVariantList raw;
  DWORD ret = kFailed;
  HRESULT hr = S_OK;
  const bool listed = std::all_of(decode->begin(), decode->end(), [&](const StConstantValPtr& item) {
    return CSyValueListHelper::makeAddressList(item.get(), raw);
  });
  if (!listed) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error converting constant value into an address list");
  } else {
    CComPtr<IUnknown> ydb = record.ydb.getInterface();
    hr = m_onl->resolveASynchValOnline(raw, record.jobID, ydb, &ret);
    // Its wait for the host may have handled this job's delete: a deleted job gets nothing more.
    decode = findDecodeList(id);
    if (decode == nullptr) {
      traceAt(ctx, TRACE_NOTE, __LINE__, "job %u deleted while its values were resolved: not passed on", id);
      return;
    }
  }
  const bool incomplete = (ret & 0xFFFF) == kOnlRetIncomplete;
  if (listed && ((SUCCEEDED(hr) && ret == 0) || incomplete)) {
    if (incomplete)
      traceAt(ctx, TRACE_WARNING, __LINE__, "OnlVarServices::resolveASynchValOnline for job %u incomplete ret=0x%X",
              record.jobID, ret);
    if (decodeValueList(ctx, *decode, raw, values.get(), qualities.get())) {
      ret = 0;
      hr = S_OK;
    } else {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error calling decodeValues");
    }
  }
  if (FAILED(hr) || ret != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "OnlVarServices::resolveASynchValOnline for job %u failed hr=0x%X(%s) ret=0x%X",
            record.jobID, static_cast<unsigned>(hr), HResultText(hr).c_str(), ret);
    if ((ret & 0xFFFF) == kOnlRetJobGone) {
      setQuality(qualities.get(), kQualityJobEnded);
      DWORD deleted = 0;
      // The device no longer has the job: its values go out as ended whatever forgetting it answers.
      static_cast<void>(m_onl->DeleteAsynchJob(record.jobID, &deleted));
    } else if (!makeVariantVector(qualities.get(), VT_I2, static_cast<ULONG>(decode->size()))) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error calling creating qualities variant");
    }
  }
  deliver(ctx, values.get(), qualities.get(), handles.get());
}

bool CSyCBThread::decodeValueList(TraceCtx& ctx, const SyDecodeList& decode, const MCVarVariantList& raw,
                                  VARIANT& values, VARIANT& qualities) {
  const ULONG count = static_cast<ULONG>(decode.size());
  if (!makeVariantVector(values, VT_VARIANT, count) || !makeVariantVector(qualities, VT_I2, count)) return false;
  // The proxies come from the global interface table: fetched once, and only for a list with a
  // value that looks names up.
  CComPtr<IMC_Context> context;
  CComPtr<IMC_Ident> ident;
  if (std::any_of(decode.begin(), decode.end(),
                  [](const StConstantValPtr& item) { return CSyValueListHelper::needsNameLookup(item.get()); })) {
    context = m_context.getInterface();
    ident = m_ident.getInterface();
  }
  bool ok = true;
  bool mismatch = false;
  auto it = raw.begin();
  for (LONG i = 0; i < static_cast<LONG>(count); ++i) {
    if (it == raw.end()) {
      mismatch = true;
      break;
    }
    OwnedVariant value;
    SHORT quality = kQualityGood;
    if (CSyValueListHelper::variantFromValueList(decode[i].get(), raw, it, value.get(), true, ident, context, nullptr,
                                                 false) != 0) {
      quality = kQualityBad;
      ok = false;
    }
    if (FAILED(SafeArrayPutElement(values.parray, &i, &value.get())) ||
        FAILED(SafeArrayPutElement(qualities.parray, &i, &quality))) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error decode list element");
      ok = false;
      if (it != raw.end()) ++it;
    }
  }
  if (mismatch || it != raw.end()) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "size of decode list doesn't match size of value list");
    return false;
  }
  return ok;
}

bool CSyCBThread::decodeBatch(TraceCtx& ctx, const CAsyncCBOneTimeParams& record, DWORD first, DWORD end,
                              SAFEARRAY* values, SAFEARRAY* qualities) {
  CComPtr<IMC_Context> context = m_context.getInterface();
  CComPtr<IMC_Ident> ident = m_ident.getInterface();
  for (DWORD i = first; i < end && i < record.decode.size(); ++i) {
    const MCVarVariantList& items = record.addresses[i].items;
    auto it = items.begin();
    OwnedVariant value;
    SHORT quality = kQualityGood;
    if (CSyValueListHelper::variantFromValueList(record.decode[i].get(), items, it, value.get(), false, ident, context,
                                                 nullptr, false) != 0)
      quality = kQualityBad;
    if (record.driveParam != 0) widenDriveValue(ctx, value.get());
    LONG index = static_cast<LONG>(i);
    if (FAILED(SafeArrayPutElement(values, &index, &value.get())) ||
        FAILED(SafeArrayPutElement(qualities, &index, &quality))) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error SafeArrayPutElement");
      return false;
    }
  }
  return true;
}

void CSyCBThread::handleOneTimeJobMsg(CAsyncCBOneTimeParams& record) {
  TraceCtx ctx(kCbServicesSource, "CSyCBThread::handleOneTimeJobMsg");
  OwnedVariant values, qualities, handles;
  setUI4(handles.get(), record.jobID);
  CComPtr<IReadVarAsyncCallback> spICB = clientCallback();
  if (!spICB) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "no valid callbackinterface");
    return;
  }
  const DWORD n = static_cast<DWORD>(record.addresses.size());
  if (!makeVariantVector(values.get(), VT_VARIANT, n) || !makeVariantVector(qualities.get(), VT_I2, n)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "out of memory");
    return;
  }
  OnlVarServices* pBackEnd = backEnd(record.driveParam != 0);
  bool failed = pBackEnd == nullptr;
  if (failed) traceAt(ctx, TRACE_ERROR, __LINE__, "no valid interface pointer to onlinesrv");
  const DWORD batch = failed ? n : std::max<DWORD>(pBackEnd->getMaxReadCount(), 1);
  DWORD end = std::min(batch, n);
  DWORD decoded = 0;
  for (DWORD k = 1; k <= n && !failed; ++k) {
    SyOnlAddrItem& entry = record.addresses[k - 1];
    DWORD ret = 0;
    HRESULT hr = E_FAIL;
    try {
      hr = pBackEnd->getSynchValOnline(entry.descr, entry.items, &ret, k, end, nullptr, nullptr);
    } catch (...) {
      traceAt(ctx, TRACE_ERROR, __LINE__,
              "caught exeption calling pOnlAcc->getSynchValOnline(cit->m_base, cit->m_offsetList, &dwRet, curr, currLast)");
    }
    if (FAILED(hr) || ret != 0)
      traceBackEndFailure(ctx, __LINE__,
                          "pOnlAcc->getSynchValOnline(cit->m_base, cit->m_offsetList, &dwRet, curr, currLast)", hr,
                          ret);
    if ((ret & 0xFFFF) == kOnlRetIncomplete) {
      traceAt(ctx, TRACE_WARNING, __LINE__, "OnlVarServices::getSynchValOnline for job %u incomplete", record.jobID);
      ret = 0;
    }
    if (FAILED(hr) || ret != 0) {
      failed = true;
      break;
    }
    if (k == end) {
      if (!decodeBatch(ctx, record, decoded, end, values.get().parray, qualities.get().parray)) failed = true;
      decoded = end;
      if (k < n) end = std::min(end + batch, n);
    }
  }
  if (!failed && n > 0 && record.decode.size() != n) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "internal address list size mismatch");
    return;
  }
  if (failed || n == 0) {
    VariantClear(&values.get());
    VariantClear(&qualities.get());
  }
  callClient(ctx, spICB, values.get(), qualities.get(), handles.get());
}

// A collection job has no client of its own: it is set up by the start that first needed it,
// but its members' clients hear of their own jobs' ends, never of the collection job's number.
void CSyCBThread::handleAbortMsg(DWORD jobID) {
  if (current().cyclic == 0 || isCollectionJob(current())) return;
  TraceCtx ctx(kCbServicesSource, "CSyCBThread::handleAbortMsg");
  OwnedVariant values, qualities, handles;
  setQuality(qualities.get(), kQualityJobEnded);
  setUI4(handles.get(), jobID);
  deliver(ctx, values.get(), qualities.get(), handles.get());
}
