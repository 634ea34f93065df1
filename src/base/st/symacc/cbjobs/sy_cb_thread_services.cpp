// The callback thread's message handlers that talk to the online back-ends and deliver values
// to the client: the start of a cyclic job, values of single and collection jobs, runtime data,
// the one-time read in batches, and the notice that a cyclic job ended.
#include <algorithm>
#include <utility>

#include "base/st/symacc/cbjobs/sy_cb_thread.h"
#include "base/st/symacc/cbjobs/sy_cb_decode.h"
#include "base/st/symacc/cbjobs/sy_device_jobs.h"
#include "base/st/symacc/cbjobs/sy_value_list_helper.h"
#include "co/com/co_msgfilter.h"
#include "co/trace/diagnostics.h"
#include "co/trace/trace.h"
#include "platform/safearray.h"
#include "platform/taskmem.h"

namespace {

constexpr const char* kCbServicesSource = "sy_cb_thread_services.cpp";

// VariantClear releases what the variant held before its type tag is overwritten; setting the tag
// first would lose a string or array still owned by it.
void setUI4(VARIANT& v, DWORD value) {
  VariantClear(&v);
  v.vt = VT_UI4;
  v.ulVal = value;
}

// The quality is one VT_I2 value and not an array. handleDecodeYDBMsg relies on this: it takes a
// scalar quality as a sign that the values themselves carry the end of the job.
void setQuality(VARIANT& v, SHORT quality) {
  VariantClear(&v);
  v.vt = VT_I2;
  v.iVal = quality;
}

// A back-end's failure trace: the zero result of a failed call counts as 0xFFFF.
void traceBackEndFailure(TraceCtx& ctx, int line, const char* call, HRESULT hr, DWORD& ret) {
  // ret is the caller's own variable, so the replacement outlasts the trace. A call that fails
  // with hr = E_FAIL and ret = 0 leaves the caller with kFailed, and its later tests of ret see
  // the failure too.
  if (ret == 0) ret = CSyCBThread::kFailed;
  traceAt(ctx, TRACE_ERROR, line, "error calling %s hr = 0x%X (%s), ret=0x%X", call, static_cast<unsigned>(hr),
          HResultText(hr).c_str(), ret);
}

// A collection job's response the back-end could not take; an incomplete one is not an error.
void traceExtractFailure(TraceCtx& ctx, HRESULT hr, DWORD ret) {
  traceAt(ctx, TRACE_ERROR, __LINE__, "OnlVarServices::extractCJobResponse failed hr=0x%X(%s) ret=0x%X",
          static_cast<unsigned>(hr), HResultText(hr).c_str(), ret);
  // Just the low word is compared, so bits set in the high word of ret do not keep a response from
  // counting as incomplete.
  if ((ret & 0xFFFF) != kOnlRetIncomplete) traceAt(ctx, TRACE_ERROR, __LINE__, "errors occurred");
}

}  // namespace

// Gives an empty pointer in three cases: no holder, a holder without an interface, or an object
// that does not answer QueryInterface for the callback. Callers therefore have to test the result
// before they use it.
CComPtr<IReadVarAsyncCallback> CSyCBThread::callbackOf(CCoIfHolder<IUnknown>* client) {
  CComPtr<IReadVarAsyncCallback> spICB;
  if (client == nullptr) return spICB;
  if (CComPtr<IUnknown> unknown = client->getInterface()) unknown->QueryInterface(&spICB);
  return spICB;
}

CComPtr<IReadVarAsyncCallback> CSyCBThread::clientCallback() { return callbackOf(m_client.getHolder().get()); }

// Serves a caller that has already fetched the callback interface, as the one-time read does. It
// passes the gate as a notice, and a refused call is traced and dropped without any result to the
// caller.
void CSyCBThread::callClient(TraceCtx& ctx, DWORD jobID, IReadVarAsyncCallback* pICB, VARIANT& values,
                             VARIANT& qualities, VARIANT& handles) {
  const SyCBDeliveryGate::Callback inside(*m_gate, jobID, SyCBDeliveryGate::Kind::notice);
  if (!inside.admitted()) {
    traceAt(ctx, TRACE_NOTE, __LINE__, "job %u cancelled: end not passed on", jobID);
    return;
  }
  // The scope's lambda refers to the gate object above, so that one must be declared first: locals
  // are destroyed in reverse order, and the scope is gone before the object it asks.
  const CCoRetryGiveUpScope giveUp([&inside] { return inside.givenUp(); });
  invokeClient(ctx, pICB, values, qualities, handles);
}

// The client's outcome ends in the trace. An exception or a failing HRESULT from OnDataChanged is
// not handed back, so a misbehaving client does not stop the handler from finishing its own
// bookkeeping for the job.
void CSyCBThread::invokeClient(TraceCtx& ctx, IReadVarAsyncCallback* pICB, VARIANT& values, VARIANT& qualities,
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

bool CSyCBThread::deliver(TraceCtx& ctx, DWORD jobID, VARIANT& values, VARIANT& qualities, VARIANT& handles,
                          SyCBDeliveryGate::Kind kind) {
  return deliverThrough(ctx, *m_gate, m_client.getHolder().get(), jobID, values, qualities, handles, kind);
}

// Works on the gate and client passed in and touches no member, which lets tellEnd use it with
// just these two. False means that the gate refused the job; a missing callback interface or a
// client that returns an error still gives true. handleDecodeYDBMsg uses the result to decide
// whether an end notice is still due.
bool CSyCBThread::deliverThrough(TraceCtx& ctx, SyCBDeliveryGate& gate, CCoIfHolder<IUnknown>* client, DWORD jobID,
                                 VARIANT& values, VARIANT& qualities, VARIANT& handles, SyCBDeliveryGate::Kind kind) {
  const SyCBDeliveryGate::Callback inside(gate, jobID, kind);
  if (!inside.admitted()) {
    traceAt(ctx, TRACE_NOTE, __LINE__, "job %u cancelled: values not passed on", jobID);
    return false;
  }
  // A delivery its client no longer wants is not retried into an apartment that puts it off,
  // from the fetch of the client's proxy (asked of the client's apartment) on.
  const CCoRetryGiveUpScope giveUp([&inside] { return inside.givenUp(); });
  // Fetched after admission and inside the give-up scope, because getting the proxy can itself
  // wait for the client's apartment.
  CComPtr<IReadVarAsyncCallback> spICB = callbackOf(client);
  if (!spICB) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "no valid callbackinterface");
    return true;
  }
  invokeClient(ctx, spICB, values, qualities, handles);
  return true;
}

// The end notice is an ordinary OnDataChanged call with empty values, the scalar quality
// kQualityJobEnded and the job's id as the handle.
void CSyCBThread::tellEnd(SyCBDeliveryGate& gate, const std::shared_ptr<CCoIfHolder<IUnknown>>& client, DWORD jobID) {
  TraceCtx ctx(kCbServicesSource, "CSyCBThread::tellEnd");
  OwnedVariant values, qualities, handles;
  setQuality(qualities.get(), kQualityJobEnded);
  setUI4(handles.get(), jobID);
  deliverThrough(ctx, gate, client.get(), jobID, values.get(), qualities.get(), handles.get(),
                 SyCBDeliveryGate::Kind::notice);
}

// Starts in up to three steps. The first call registers the single job and reports in start what
// else is needed; if asked for, a second call starts the collection job under its own id; last,
// the collection job may be updated. hr and ret are reused, so the test after the first two steps
// covers both.
void CSyCBThread::handleStartCyclicJobMsg(const CAsyncCBStartServiceParams& record) {
  TraceCtx ctx(kCbServicesSource, "CSyCBThread::handleStartCyclicJobMsg");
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
  // The back-end object keeps a current job id, so it has to be set before each start: the single
  // job's id here, the collection job's id before the second call.
  m_onl->setJobID(record.jobID);
  CComPtr<IMC_YDBDecode> spIOnlCB = getYDBDecodeIF();
  OnlStartResult start;
  start.cjService = record.cjID;
  SyOwnedJobEntry cjRecord;
  // Zeroed and initialised before the call, so that the cleanup below also works if the call fails
  // early: VariantClear then meets an empty variant and CoTaskMemFree a null pointer, which it
  // accepts.
  CJEntry returned{};
  VariantInit(&returned.value);
  DWORD ret = 0;
  HRESULT hr = m_onl->getASynchValOnlineStart(record.millisec, spIOnlCB, spICB, record.flags, start, returned, &ret);
  // This must read the returned entry before the next two lines release its variant and its array;
  // from here on cjRecord is the one to use.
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
    // start.action is a set of bits: this one asks for the second start, and kActionUpdateCJ,
    // tested further down, for the update. Both may be set at once.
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
  // Stricter than the tests above: S_FALSE with ret = 0 passes FAILED and is traced there as
  // started, yet it counts as a failed start here.
  if (hr != S_OK || ret != 0) {
    // The client hears that the job ended: nothing of it stays, here or at the back-end (whose
    // cancel of a job it already removed only answers so).
    traceAt(ctx, TRACE_NOTE, __LINE__, "start CJ-job %u failed; removing SJ-job: %u ", start.cjService, record.jobID);
    forgetJob(record.jobID);
    endForClient(ctx, record.jobID);
    // Other jobs may still have decode lists on this thread; the last-job handling runs only when
    // none is left.
    if (m_decodeLists.empty()) onLastJobDeleted();
    return;
  }
  if ((start.action & OnlVarServices::kActionUpdateCJ) != 0 || cjRecord.get().rqCount == 1) {
    hr = m_onl->updateJob(start.cjService, &ret);
    if (FAILED(hr) || ret != 0) traceBackEndFailure(ctx, __LINE__, "pOnlAcc->updateJob(CJService, &dwRet)", hr, ret);
    if (hr != S_OK || ret != 0) forgetJob(start.cjService);
  }
}

// The values arrive ready in the record and go to the client from there; drive values are first
// decoded in place. A job that is not cyclic is finished after this one message, and its cleanup
// runs even if the gate refused the delivery.
void CSyCBThread::handleValuesMsg(CAsyncCBValuesParams& record) {
  TraceCtx ctx(kCbServicesSource, "CSyCBThread::handleValuesMsg");
  if (driveFlag(record.jobID) != 0) decodeDriveValues(ctx, record);
  deliver(ctx, record.jobID, record.values.get(), record.qualities.get(), record.clientHandles.get());
  if (current().cyclic == 0) {
    forgetJob(record.jobID);
    endForClient(ctx, record.jobID);
    if (m_decodeLists.empty()) onLastJobDeleted();
  }
}

// Both steps change the record's variants in place. Raw decoding needs a decode list for the job
// and an array of variants; the widening after it runs in either case and so also sees values that
// skipped the first step.
void CSyCBThread::decodeDriveValues(TraceCtx& ctx, CAsyncCBValuesParams& record) {
  const auto decode = m_decodeLists.find(record.jobID);
  if (decode != m_decodeLists.end() && record.values.get().vt == (VT_ARRAY | VT_VARIANT))
    sy_cb_decode::decodeRawDriveValues(ctx, decode->second, record.values.get(), record.qualities.get(), lookup());
  sy_cb_decode::widenDriveValue(ctx, record.values.get());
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

// The reply can have four outcomes, tested in this order: the job ended, the collection job is
// pending, the extraction failed, or all went well. The first two must come before the general
// failure test, which would otherwise trace their nonzero ret as an extraction error.
void CSyCBThread::handleCJobMsg(CAsyncCBDecodeYDBParams& record) {
  TraceCtx ctx(kCbServicesSource, "CSyCBThread::handleCJobMsg");
  // While the service runs, its collection job's id is used for the back-end and for the cleanup
  // below; the extraction call still gets the id from the message.
  const DWORD id = serviceRuns() ? m_cjService : record.jobID;
  if (!m_online.getInterface() || !m_onl) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "no valid interface pointer to onlinesrv");
    return;
  }
  m_onl->setJobID(id);
  CComPtr<IUnknown> ydb = record.ydb.getInterface();
  DWORD ret = 0;
  const HRESULT hr = m_onl->extractCJobResponse(record.jobID, ydb, current(), &ret);
  // A reply the transport failed (its code as the answer) or one whose result ends the job: the
  // back-end has ended the collection job and told its jobs, so it ends here too.
  if ((SUCCEEDED(hr) && hr != S_OK) || onlReplyEndsJob(ret)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "collection job %u ended by its reply hr=0x%X ret=0x%X", id,
            static_cast<unsigned>(hr), ret);
    forgetJob(id);
    endForClient(ctx, id);
    // Called without looking at m_decodeLists, unlike in the other handlers: the end of the
    // collection job counts as the end of the last job.
    onLastJobDeleted();
    return;
  }
  if (hr == S_OK && (ret & 0xFFFF) == kOnlRetCJPending) {
    traceAt(ctx, TRACE_NOTE, __LINE__, "reposting pending collection job message of job %d", record.jobID);
    // The retry goes through the message queue and not a loop, so other messages can be handled in
    // between. A new record is needed for the post; it takes over the same ydb holder.
    auto again = std::make_unique<CAsyncCBDecodeYDBParams>();
    again->jobID = record.jobID;
    again->ydb.replaceHolder(record.ydb.getHolder());
    postDecodeYDB(std::move(again));
    return;
  }
  if (FAILED(hr) || ret != 0) traceExtractFailure(ctx, hr, ret);
}

// The pointer leads into m_decodeLists and is valid only while that entry exists. After a call
// that may handle other messages it has to be looked up again, as handleDecodeYDBMsg does.
const SyDecodeList* CSyCBThread::findDecodeList(DWORD jobID) const {
  const auto it = m_decodeLists.find(jobID);
  return it != m_decodeLists.end() ? &it->second : nullptr;
}

// For places where a missing list is an error. Where a job may rightly have gone in the meantime,
// findDecodeList is used, which leaves no error in the trace.
const SyDecodeList* CSyCBThread::getDecodeList(TraceCtx& ctx, DWORD jobID) const {
  if (const SyDecodeList* decode = findDecodeList(jobID)) return decode;
  traceAt(ctx, TRACE_ERROR, __LINE__, "service handle %u not in list", jobID);
  return nullptr;
}

// Turns the job's decode list into raw addresses, lets the back-end fill them from the reply,
// decodes them into values and qualities and delivers these. Failures are delivered too, through
// the qualities, so most paths below lead to a call to the client.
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
  // Preset to failure while hr is S_OK: if the address list cannot be built, the back-end is not
  // asked, and this value alone leads into the failure branch below.
  DWORD ret = kFailed;
  HRESULT hr = S_OK;
  // Fills raw in the order of the decode list and stops at the first item that cannot be
  // converted. An empty list counts as listed.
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
      // The reply may have ended the job's collection job with it: that one's thread still ends.
      if (onlReplyEndsJob(ret)) endCollectionJob(ctx);
      return;
    }
  }
  // Taken now because a successful decoding below resets ret to 0 and the reply's verdict would be
  // lost. Without listed there was no reply, and ret is just the preset failure.
  const bool ended = listed && onlReplyEndsJob(ret);
  const bool incomplete = (ret & 0xFFFF) == kOnlRetIncomplete;
  if (listed && ((SUCCEEDED(hr) && ret == 0) || incomplete)) {
    if (incomplete)
      traceAt(ctx, TRACE_WARNING, __LINE__, "OnlVarServices::resolveASynchValOnline for job %u incomplete ret=0x%X",
              record.jobID, ret);
    // An incomplete reply is decoded like a full one. If that works, its code is cleared, so it
    // does not reach the failure branch and the client gets the values that came.
    if (sy_cb_decode::decodeValueList(ctx, *decode, raw, values.get(), qualities.get(), lookup())) {
      ret = 0;
      hr = S_OK;
    } else {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error calling decodeValues");
    }
  }
  if (FAILED(hr) || ret != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "OnlVarServices::resolveASynchValOnline for job %u failed hr=0x%X(%s) ret=0x%X",
            record.jobID, static_cast<unsigned>(hr), HResultText(hr).c_str(), ret);
    // Two kinds of failure reach the client differently: a job gone at the device goes out with
    // one scalar ended quality, any other failure with a quality array as long as the decode list,
    // for example 5 entries for 5 items.
    if ((ret & 0xFFFF) == kOnlRetJobGone) {
      setQuality(qualities.get(), kQualityJobEnded);
      DWORD deleted = 0;
      // The device no longer has the job: its values go out as ended whatever forgetting it answers.
      static_cast<void>(m_onl->DeleteAsynchJob(record.jobID, &deleted));
    } else if (!makeVariantVector(qualities.get(), VT_I2, static_cast<ULONG>(decode->size()))) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error calling creating qualities variant");
    }
  }
  // The back-end has ended the job with this reply: nothing of it stays here (a later delete
  // of it tells no end again), and its client hears the end after the values that came (a
  // scalar quality has told it already). The entry counts as finished only after both.
  if (!ended) {
    deliver(ctx, id, values.get(), qualities.get(), handles.get());
    return;
  }
  traceAt(ctx, TRACE_NOTE, __LINE__, "job %u ended by the back-end", id);
  // Comes before this job's own cleanup, since onLastJobDeleted may follow at the end of this
  // method.
  endCollectionJob(ctx);
  forgetJob(id);
  // The job ends here, before its last values go out (a call from inside them finds it ended);
  // they and the end notice go out only when this is the job's one move into "ended".
  const bool tells = m_clientJobs.erase(id) != 0;
  if (m_gate->endJob(id)) {
    const bool told = qualities.get().vt == VT_I2;
    // The gate already holds the job as ended, so the values go out as a notice, the kind that
    // tellEnd uses as well.
    const bool delivered =
        deliver(ctx, id, values.get(), qualities.get(), handles.get(), SyCBDeliveryGate::Kind::notice);
    // The notice is skipped only if a scalar quality was sent and the gate let it through. With a
    // quality array, or a scalar one that was refused, the end is still told.
    if (tells && !(told && delivered)) tellJobEnded(ctx, id);
    m_gate->endTold(id);
  }
  if (m_decodeLists.empty()) onLastJobDeleted();
}

// Asks the back-end object which collection job ended with the last reply; 0 means none. The job's
// owner is told by a posted call, so the lambda captures the id by value and refers to nothing of
// this thread.
void CSyCBThread::endCollectionJob(TraceCtx& ctx) {
  const DWORD cj = m_onl ? m_onl->endedCollectionJob() : 0;
  if (cj == 0) return;
  // Stopped on the device and gone at the server already: its owner ends its thread.
  if (!m_device) {
    traceAt(ctx, TRACE_WARNING, __LINE__, "collection job %u ended: no owner to tell", cj);
    return;
  }
  m_device->post([cj](SyDeviceJobs::Jobs& jobs) { jobs.end(cj, false, "ended with its last member's reply"); });
}

void CSyCBThread::tellJobEnded(TraceCtx&, DWORD jobID) { tellEnd(*m_gate, m_client.getHolder(), jobID); }

// Reads the addresses one by one but decodes them in batches as large as the back-end allows. The
// client gets a single call after the last batch, with all values or, after a failure, none.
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
  // The lower bound of 1 matters: with a batch of 0, end would be 0 and k, which starts at 1,
  // would not meet it, so nothing would be decoded. Without a back-end the limit cannot be asked,
  // and the loop does not run.
  const DWORD batch = failed ? n : std::max<DWORD>(pBackEnd->getMaxReadCount(), 1);
  DWORD end = std::min(batch, n);
  DWORD decoded = 0;
  // k counts from 1, as does end, so the entry is at k - 1. With n = 25 and a batch of 10, end
  // takes the values 10, 20 and 25, and decodeBatch gets the bounds 0 to 10, 10 to 20 and 20 to
  // 25.
  for (DWORD k = 1; k <= n && !failed; ++k) {
    SyOnlAddrItem& entry = record.addresses[k - 1];
    DWORD ret = 0;
    // Stays E_FAIL if the call throws, so an exception takes the same failure path as an error
    // code.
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
    // An incomplete entry is accepted by clearing its code, but a failing hr still ends the read
    // below.
    if ((ret & 0xFFFF) == kOnlRetIncomplete) {
      traceAt(ctx, TRACE_WARNING, __LINE__, "OnlVarServices::getSynchValOnline for job %u incomplete", record.jobID);
      ret = 0;
    }
    if (FAILED(hr) || ret != 0) {
      failed = true;
      break;
    }
    if (k == end) {
      if (!sy_cb_decode::decodeBatch(ctx, record, decoded, end, values.get().parray, qualities.get().parray,
                                      lookup()))
        failed = true;
      decoded = end;
      if (k < n) end = std::min(end + batch, n);
    }
  }
  if (!failed && n > 0 && record.decode.size() != n) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "internal address list size mismatch");
    return;
  }
  // Batches decoded before a failure are dropped as well: the client gets its job handle with
  // empty values and qualities, the same as for an empty address list.
  if (failed || n == 0) {
    VariantClear(&values.get());
    VariantClear(&qualities.get());
  }
  callClient(ctx, record.jobID, spICB, values.get(), qualities.get(), handles.get());
}
