// SymAccess: the replies of asynchronous jobs. A single job's reply (a write's, or a read's
// into the caller's runtime value list) and a collection job's merged reply, which is split
// into one container per job and handed to each job's decode callback (IMC_YDBDecode, reached
// through the global interface table by the cookie of the job's request entry).
#include <cstring>
#include <memory>

#include "base/st/symacc/cbjobs/sy_ydb_decode.h"
#include "co/trace/trace.h"
#include "onl/IVarService/sym_access.h"
#include "onl/IVarService/sym_access_telegrams.h"
#include "platform/com_runtime.h"
#include "platform/taskmem.h"

namespace {

using namespace sym_telegram;

// The collection job CheckAbort names to the cancel: none.
constexpr DWORD kCJNone = 0;
// Marks a section that carries a reply's values: askAgain compares what GetDataSectionHdr answers
// with it, and perJobContainer writes it into the section header of the containers it builds.
constexpr WORD kReplySectionValue = 1;

// Copies the field out with memcpy, since a byte offset into the entry promises no alignment for
// T. T must be as wide as the stored field: the state is read as a WORD, counts and job numbers as
// DWORD.
template <class T>
T rqField(const CJAsyncSymRQEntry& entry, size_t offset) {
  T value{};
  std::memcpy(&value, entry.bytes + offset, sizeof value);
  return value;
}

// The 16-bit id under which a job finds its part of a collection job's reply.
USHORT perJobID(const CJAsyncSymRQEntry& entry) {
  // An alternative id of 0 means that none is set, and the client job number is taken instead.
  // Either one is cut to its low 16 bits: 0x00010005 gives 5.
  const DWORD alternative = rqField<DWORD>(entry, CJ_RQ_ALT_ID);
  return static_cast<USHORT>(alternative != 0 ? alternative : rqField<DWORD>(entry, CJ_RQ_CLIENT_JOB));
}

}  // namespace

// Creates m_ydb on first use. After the call m_ydb is there even if the answer is false, which
// says that it has no transport to send or ask through.
bool SymAccess::haveTransport() {
  if (m_ydb == nullptr) m_ydb = std::make_unique<YDB_Contents>(m_online.p);
  return m_ydb->transport() != nullptr;
}

// False means that the server put the removal off and m_due now holds it; the reply methods then
// answer putOffWord(). True covers both a word that leaves the job running and a cancel that is
// settled. m_endedCJ is cleared first, so it speaks for the latest call alone.
bool SymAccess::CheckAbort(DWORD jobID, DWORD ret) {
  m_endedCJ = kCJNone;
  if (!onlReplyEndsJob(ret)) return true;
  // The collection-job path of the cancel, with no collection job named and no job entries.
  DWORD result = ret;
  CancelPlan plan;
  cancelInCJ(jobID, result, plan);
  // Called after an accepted cancel too: putOff then clears m_due, so that a removal settled here
  // is not tried once more at the next reply.
  if (putOff(jobID, false, plan.refusal)) return false;
  // The job was its collection job's last: that one is stopped and gone at the server too; the
  // job's thread asks for it to end the collection job's thread.
  if ((plan.action & CJ_ACTION_REMOVE_CJ) != 0) m_endedCJ = plan.cj;
  TraceCtx ctx(__FILE__, "SymAccess::CheckAbort");
  traceAt(ctx, TRACE_NOTE, __LINE__, "Var-Job %d cancelled internal with retCode %d!", static_cast<int>(jobID),
          static_cast<int>(result));
  return true;
}

// Judges the outcome of a removal. Where refusedForNow says no, m_due is cleared, even if hr is
// another failure, so that removal is not repeated. Otherwise job, scope and hr are kept for
// removedAtLast. There is one slot, so a later refusal replaces an earlier one.
bool SymAccess::putOff(DWORD job, bool whole, HRESULT hr) {
  if (!refusedForNow(hr)) {
    m_due = DueRemoval{};
    return false;
  }
  m_due = DueRemoval{job, whole, hr};
  TraceCtx ctx(__FILE__, "SymAccess::CheckAbort");
  traceAt(ctx, TRACE_WARNING, __LINE__, "removal of job %u put off by the server (0x%08X): tried again at its next reply",
          static_cast<unsigned>(job), static_cast<unsigned>(hr));
  return true;
}

// Tries a put-off removal again before a new reply is looked at. True means that one was due and
// is now settled: ret is then kRetServiceFailed and the caller drops the reply undecoded. False
// lets the reply be handled as usual. Job 0 in m_due stands for nothing due.
bool SymAccess::removedAtLast(DWORD& ret) {
  if (m_due.job == 0) return false;
  // Taken as a copy, because putOff, called below and inside CheckAbort, rewrites m_due.
  const DueRemoval due = m_due;
  // A whole collection job is removed straight at the server. Another job takes the path of
  // CheckAbort, with the failure word as the one that onlReplyEndsJob judges.
  if (due.whole) {
    DWORD error = 0, cj = 0, action = 0, remaining = 0;
    if (putOff(due.job, true, removeAtServer(due.job, error, cj, action, remaining))) return false;
  } else if (!CheckAbort(due.job, kRetServiceFailed)) {
    return false;
  }
  ret = kRetServiceFailed;
  return true;
}

// Asks the object for its container interface. A null pYDB or an object without that interface
// gives an empty pointer and a trace entry, so callers test the result before use.
CComPtr<IJ6YDB> SymAccess::replyContainer(IUnknown* pYDB) {
  CComQIPtr<IJ6YDB> ydb(pYDB);
  if (!ydb) {
    TraceCtx ctx(__FILE__, "SymAccess::replyContainer");
    traceAt(ctx, TRACE_ERROR, __LINE__, "error accessing YDB");
  }
  return CComPtr<IJ6YDB>(ydb);
}

// Decodes the reply of a write. Return value and *pRet are separate: a transport code comes back
// as the HRESULT with kRetServiceFailed in *pRet, while a reply other than kCodeWriteDone gives
// S_OK with kRetRefused. An unreadable container leaves kRetCannotCarry.
HRESULT SymAccess::resolveASynchValOnline(DWORD /*unused*/, IUnknown* pYDB, DWORD* pRet) {
  if (pRet == nullptr) return E_POINTER;
  *pRet = kRetCannotCarry;
  if (m_ydb != nullptr) m_ydb->releaseYDB();
  CComPtr<IJ6YDB> ydb = replyContainer(pYDB);
  if (!ydb || !haveTransport()) return S_OK;
  if (const DWORD code = m_ydb->transport()->GetReplyCode(ydb); code != 0) {
    *pRet = kRetServiceFailed;
    return static_cast<HRESULT>(code);
  }
  m_ydb->attachYDB(ydb);
  m_ydb->GetDataSectionHdr(kUppWriteSection, true);
  Upp_DebVarService reply(Upp_DebVarService::kWrite);
  reply.read(*m_ydb->stream());
  *pRet = reply.serviceCode() == kCodeWriteDone ? 0 : kRetRefused;
  return S_OK;
}

// Read reply that arrives in a container; without one, the overload below fetches it. A removal
// still due is settled first. The failure paths put their word into *pRet before CheckAbort runs,
// because that word decides whether the job is cancelled.
HRESULT SymAccess::resolveASynchValOnline(MCVarVariantList& list, DWORD jobID, IUnknown* pYDB, DWORD* pRet) {
  if (pRet == nullptr) return E_POINTER;
  if (pYDB == nullptr) return resolveASynchValOnline(list, jobID, pRet);
  if (removedAtLast(*pRet)) return S_OK;
  *pRet = kRetCannotCarry;
  if (m_ydb != nullptr) m_ydb->releaseYDB();
  CComPtr<IJ6YDB> ydb = replyContainer(pYDB);
  // A reply that cannot be read, or that the transport reports failed, ends its job as one
  // the device fails does: its thread then ends it for the client.
  if (!ydb || !haveTransport()) {
    if (!CheckAbort(currentJob(jobID), *pRet)) *pRet = putOffWord();
    return S_OK;
  }
  if (const DWORD code = m_ydb->transport()->GetReplyCode(ydb); code != 0) {
    *pRet = kRetServiceFailed;
    if (!CheckAbort(currentJob(jobID), *pRet)) *pRet = putOffWord();
    return static_cast<HRESULT>(code);
  }
  *pRet = 0;
  m_ydb->attachYDB(ydb);
  m_ydb->GetDataSectionHdr(kUppReadSection, true);
  const HRESULT hr = decodeReply(list, jobID, *pRet);
  // Comes after decoding, since decodeReply may still exchange a repeat request for the same job
  // through askAgain.
  prepareNextService(jobID);
  return hr;
}

// Fetches the reply itself through uploadReply. An upload that does not answer S_OK leaves
// kRetCannotCarry as the word CheckAbort judges, and its code is returned to the caller.
HRESULT SymAccess::resolveASynchValOnline(MCVarVariantList& list, DWORD jobID, DWORD* pRet) {
  if (pRet == nullptr) return E_POINTER;
  if (removedAtLast(*pRet)) return S_OK;
  *pRet = kRetCannotCarry;
  const HRESULT hr = uploadReply(jobID);
  if (hr != S_OK) {
    if (!CheckAbort(currentJob(jobID), *pRet)) *pRet = putOffWord();
    return hr;
  }
  *pRet = 0;
  m_ydb->GetDataSectionHdr(kYdbAnyKnownSection, true);
  return decodeReply(list, jobID, *pRet);
}

// Decodes first and cancels second: the word that decides about the cancel is known only after
// decoding. A removal put off replaces ret, while hr still tells how the decoding went.
HRESULT SymAccess::decodeReply(MCVarVariantList& list, DWORD jobID, DWORD& ret) {
  const HRESULT hr = decodeCycleReply(list, jobID, ret);
  if (!CheckAbort(currentJob(jobID), ret)) ret = putOffWord();
  return hr;
}

// Fills the list from the reply at the stream's current position. Device and service failures are
// reported in ret with S_OK; E_FAIL stands for a stream that went bad while the reply was read.
HRESULT SymAccess::decodeCycleReply(MCVarVariantList& list, DWORD jobID, DWORD& ret) {
  const bool reverse = deviceOrderDiffers(ret);
  if (ret != 0) return S_OK;
  auto reply = std::make_unique<Upp_DebVarService>(Upp_DebVarService::kRead);
  reply->read(*m_ydb->stream());
  if (!m_ydb->stream()->good()) return E_FAIL;
  // A cycle reply that is no refusal carries no values of its own: the device is asked again.
  if (reply->serviceCode() == kCodeCycleReply && !isRefusal(*reply)) {
    // The plain repeat, which stays in force unless repeatCondition finds a triggered job.
    BYTE flags = kConditionRepeat;
    DWORD value = 0;
    if (!repeatCondition(jobID, flags, value, ret)) return S_OK;
    std::unique_ptr<Upp_DebVarService> again = askAgain(jobID, ret, flags, value);
    if (ret != 0) return S_OK;
    // With ret still 0, askAgain may answer null because the second answer had no value section.
    // The first reply then goes on to takeValues.
    if (again) reply = std::move(again);
  }
  takeValues(list, reverse, *reply, ret);
  return S_OK;
}

// Attaches a new container and lets the transport fill it with the job's reply. Callers compare
// the result with S_OK instead of using FAILED, since a transport code below 0x80000000 would pass
// that test as a success.
HRESULT SymAccess::uploadReply(DWORD jobID) {
  TraceCtx ctx(__FILE__, "SymAccess::uploadReply");
  if (!haveTransport() || !m_ydb->attachYDB(nullptr)) {
    traceAt(ctx, TRACE_ERROR, __LINE__,
            "error calling m_pYDB.CoCreateInstance(__uuidof(YDBContainer)) hr = 0x%X (%s)",
            static_cast<unsigned>(E_FAIL), HResultText(E_FAIL).c_str());
    return E_FAIL;
  }
  // Starts as a failure, so that an exception from UploadASync, which is caught and traced, is
  // still reported as one.
  DWORD uploaded = static_cast<DWORD>(E_FAIL);
  try {
    uploaded = m_ydb->transport()->UploadASync(m_ydb->ydb(), jobID);
  } catch (...) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "caught exeption calling m_pYDBrwServices->UploadASync(m_pYDB, Service)");
  }
  if (uploaded != 0)
    traceAt(ctx, TRACE_ERROR, __LINE__, "error calling m_pYDBrwServices->UploadASync(m_pYDB, Service) hr = 0x%X (%s)",
            static_cast<unsigned>(uploaded), HResultText(static_cast<HRESULT>(uploaded)).c_str());
  return static_cast<HRESULT>(uploaded);
}

// Sends no container, period or callbacks, just the service and the job. The transport gets the
// address of a local copy, so a number it writes back does not reach the caller, and its answer is
// not used.
void SymAccess::prepareNextService(DWORD jobID) {
  DWORD job = jobID;
  if (haveTransport()) m_ydb->transport()->SendASyncPrepare(nullptr, 0, 0, 0, kServiceNextAsync, &job);
}

// Takes one merged reply through its steps: settle a due removal, check the transport's code,
// split the reply among the jobs, and end the collection job if the resulting word asks for it.
// The container's length is noted beforehand, because size and position are restored at the end of
// a split.
HRESULT SymAccess::extractCJobResponse(DWORD jobID, IUnknown* pYDB, const CJEntry& entry, DWORD* pRet) {
  if (pRet == nullptr) return E_POINTER;
  if (pYDB == nullptr) return extractCJobResponse(jobID, entry, pRet);
  TraceCtx ctx(__FILE__, "SymAccess::extractCJobResponse");
  if (endsAtLast(jobID, entry, *pRet)) return S_OK;
  *pRet = 0;
  CComPtr<IJ6YDB> ydb = replyContainer(pYDB);
  if (!ydb || !haveTransport()) return S_OK;
  DWORD length = 0;
  if (const HRESULT hr = ydb->getLength(&length); FAILED(hr)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error getSize YDB");
    return hr;
  }
  if (const DWORD code = m_ydb->transport()->GetReplyCode(ydb); code != 0) {
    // Its jobs are taken before the cancel, which makes the server forget them.
    const JobCallbacks jobs = callbacksOf(jobID, entry);
    DWORD cancelled = 0;
    // The second argument marks the whole collection job, so a retry goes to removeAtServer and
    // not to CheckAbort. If put off, the jobs are not told yet: endsAtLast gathers their callbacks
    // anew for the retry.
    if (putOff(jobID, true, cancelASynch(jobID, &cancelled, entry))) {
      *pRet = putOffWord();
      return S_OK;
    }
    traceAt(ctx, TRACE_NOTE, __LINE__, "Var-Job %u canceled internal with retCode 0x%X!", static_cast<unsigned>(jobID),
            static_cast<unsigned>(cancelled));
    endJobs(jobs);
    return static_cast<HRESULT>(code);
  }
  bool split = false;
  const HRESULT hr = extractYDB(jobID, ydb, entry, pRet, &split);
  if (!endCollectionJob(jobID, entry, *pRet, split)) *pRet = putOffWord();
  // The caller's container goes back as it came.
  ydb->setSize(length);
  ydb->Seek(0, YDB_SEEK_SET, nullptr);
  return hr;
}

// Fetches the merged reply itself. After a failed upload split is passed as false, because no job
// has received anything, and endCollectionJob tells the jobs if the word ends them.
HRESULT SymAccess::extractCJobResponse(DWORD jobID, const CJEntry& entry, DWORD* pRet) {
  if (pRet == nullptr) return E_POINTER;
  if (endsAtLast(jobID, entry, *pRet)) return S_OK;
  *pRet = kRetCannotCarry;
  const HRESULT uploaded = uploadReply(jobID);
  if (uploaded != S_OK) {
    if (!endCollectionJob(jobID, entry, *pRet, false)) *pRet = putOffWord();
    return uploaded;
  }
  // A reference of its own keeps the uploaded container alive while extractYDB attaches others to
  // m_ydb.
  CComPtr<IJ6YDB> ydb(m_ydb->ydb());
  bool split = false;
  const HRESULT hr = extractYDB(jobID, ydb, entry, pRet, &split);
  if (!endCollectionJob(jobID, entry, *pRet, split)) *pRet = putOffWord();
  return hr;
}

// Reads the merged reply, swaps a bare cycle reply for the repeated one and hands the result to
// splitReply. An entry with rqCount 0 means that the caller has no job list, so the server's is
// used. *split turns true just before the split: a return ahead of that leaves the jobs to
// endCollectionJob.
HRESULT SymAccess::extractYDB(DWORD jobID, IUnknown* pYDB, const CJEntry& entry, DWORD* pRet, bool* split) {
  TraceCtx ctx(__FILE__, "SymAccess::extractYDB");
  CComPtr<IJ6YDB> ydb = replyContainer(pYDB);
  if (!ydb || !haveTransport()) return S_OK;
  DWORD order = YDB_ORDER_LITTLE;
  // The order is needed for the per-job containers further down. A device whose order cannot be
  // had ends the reply as a service failure before anything is read.
  if (m_ydb->transport()->GetRemoteEndian(&order) != 0) {
    *pRet = kRetServiceFailed;
    return S_OK;
  }
  *pRet = 0;
  m_ydb->attachYDB(ydb);
  m_ydb->GetDataSectionHdr(kUppReadSection, true);
  CComPtr<IMC_CollectionJobSymAcc> server;
  if (FAILED(cjServer(server, pRet))) return E_FAIL;
  // Without the job entries the server's latest reply and the entries it holds data of are
  // taken together, so that the split matches the reply.
  SyOwnedJobEntry latest;
  CComPtr<IJ6YDB> temporary;
  const CJEntry* jobs = &entry;
  if (entry.rqCount == 0) {
    if (!refreshFromServer(*server, jobID, latest, temporary, *pRet)) return S_OK;
    // From here on jobs points into latest, which therefore has to live until splitReply returns.
    jobs = &latest.get();
    // Kept for callbacksOf, which falls back on this list when the server can no longer name the
    // jobs.
    m_splitJobs.assign(latest.get());
  }
  auto reply = std::make_unique<Upp_DebVarService>(Upp_DebVarService::kRead);
  reply->read(*m_ydb->stream());
  // A refusal sets the word but does not return: splitReply then puts the refusal itself into the
  // jobs' containers, and that is how they learn of it.
  if (isRefusal(*reply)) {
    *pRet = kRetRefused;
  } else if (reply->serviceCode() == kCodeCycleReply) {
    std::unique_ptr<Upp_DebVarService> again = askAgain(jobID, *pRet, kConditionRepeat, 0);
    // A repeat that failed leaves nothing to split: the collection job ends with this reply,
    // its jobs told (endCollectionJob), as after a reply the device failed.
    if (*pRet != 0) return S_OK;
    if (again) reply = std::move(again);
    if (isRefusal(*reply)) *pRet = kRetRefused;
  }
  // Read after a possible repeat, because askAgain attaches another container and with it another
  // section.
  const WORD section = m_ydb->currentSectionHeader().id;
  if (split != nullptr) *split = true;
  if (!splitReply(*reply, section, order, *jobs, *pRet)) return E_FAIL;
  prepareNextService(jobID);
  return S_OK;
}

// Has the server write the job's data into temporary and its entries into latest, then attaches
// temporary to m_ydb, so the caller's next read comes from there. askAgain passes a new answer as
// source for the server to take in. On false m_ydb keeps its container, and ret can still be 0, as
// when temporary could not be created.
bool SymAccess::refreshFromServer(IMC_CollectionJobSymAcc& server, DWORD jobID, SyOwnedJobEntry& latest,
                                  CComPtr<IJ6YDB>& temporary, DWORD& ret, IUnknown* source) {
  TraceCtx ctx(__FILE__, "SymAccess::refreshFromServer");
  if (FAILED(temporary.CoCreateInstance(CLSID_YDBContainer, nullptr, CLSCTX_ALL))) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "temporary YDB invalid");
    return false;
  }
  CJEntry fetched{};
  // Gives the cleanup below a valid empty value even if the call fails without filling the entry.
  VariantInit(&fetched.value);
  const HRESULT hr = server.refreshJob(jobID, source, temporary, &fetched, &ret);
  // latest must hold its own copy of the entries, because the server's block is freed right after,
  // on success and failure alike.
  const bool assigned = SUCCEEDED(hr) && ret == 0 && latest.assign(fetched);
  VariantClear(&fetched.value);
  CoTaskMemFree(fetched.pRqEntries);
  if (!assigned) {
    if (FAILED(hr)) ret = kRetServiceFailed;
    traceAt(ctx, TRACE_WARNING, __LINE__, "error occured refresh data invalid: 0x%08X", static_cast<unsigned>(ret));
    return false;
  }
  m_ydb->attachYDB(temporary);
  m_ydb->GetDataSectionHdr(kUppReadSection, true);
  return true;
}

// Sends a repeat request and returns the reply as the server's refreshed data give it. Null has
// two meanings: with ret set the repeat failed, with ret 0 the answer had no value section and the
// caller keeps its earlier reply. The container in m_ydb is replaced, so read what is needed from
// the old one first.
std::unique_ptr<Upp_DebVarService> SymAccess::askAgain(DWORD jobID, DWORD& ret, BYTE flags, DWORD value) {
  TraceCtx ctx(__FILE__, "SymAccess::askAgain");
  const DWORD sent = m_ydb->createYDB(kReadRequest, kRequestWord, 0, jobID, 0, kUppReadSection) && m_ydb->stream()
                         ? requestRepeat(flags, value)
                         : static_cast<DWORD>(E_FAIL);
  if (sent != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "job: %u recent-cmd failed:0x%X", static_cast<unsigned>(jobID),
            static_cast<unsigned>(sent));
    ret = kRetCannotCarry;
    return nullptr;
  }
  if (m_ydb->GetDataSectionHdr(kUppReadSection, true) != kReplySectionValue) return nullptr;
  // The server takes the device's answer as the job's data, which are read from there.
  CComPtr<IMC_CollectionJobSymAcc> server;
  SyOwnedJobEntry refreshed;
  CComPtr<IJ6YDB> temporary;
  // Holds the device's answer while refreshFromServer attaches temporary in its place.
  CComPtr<IJ6YDB> answer(m_ydb->ydb());
  if (FAILED(cjServer(server, &ret)) || !refreshFromServer(*server, jobID, refreshed, temporary, ret, answer)) {
    // refreshFromServer can fail with ret still 0, which the callers would take for an answer
    // without values.
    if (ret == 0) ret = kRetServiceFailed;
    return nullptr;
  }
  auto again = std::make_unique<Upp_DebVarService>(Upp_DebVarService::kRead);
  again->read(*m_ydb->stream());
  return again;
}

// Leaves flags and value alone if collection jobs are not supported or the job is not triggered. A
// triggered job with 7 variables gets kConditionPeriod and 7. False means that the server could
// not be asked, and the caller gives up the repeat.
bool SymAccess::repeatCondition(DWORD jobID, BYTE& flags, DWORD& value, DWORD& ret) const {
  if (m_cjSupport == 0) return true;
  CComPtr<IMC_CollectionJobSymAcc> server;
  DWORD kind = 0;
  DWORD count = 0;
  if (FAILED(cjServer(server, &ret))) return false;
  if (!jobCount(*server, currentJob(jobID), count, ret, &kind, "SymAccess::askAgain")) return false;
  // A triggered job is asked again for its count of variables.
  if ((kind & kKindTriggered) != 0) {
    flags = kConditionPeriod;
    value = count;
  }
  return true;
}

// Writes into the container that askAgain has just created and checked for a stream; the section
// is closed before the container is sent.
DWORD SymAccess::requestRepeat(BYTE conditionFlags, DWORD conditionValue) {
  Upp_DebVarService(Upp_DebVarService::kRead).requestCondition(*m_ydb->stream(), kCodeRepeat, conditionFlags,
                                                               conditionValue);
  m_ydb->CloseDataSection();
  return m_ydb->transport()->SendSync(m_ydb->ydb());
}

// Walks entries and variables in step: an entry owns the next count elements. With counts 2, 1 and
// 3 the jobs get elements 0 to 1, 2, and 3 to 5. The split goes by position alone, so entries and
// reply must belong together and keep their order.
bool SymAccess::splitReply(const Upp_DebVarService& reply, WORD section, DWORD order, const CJEntry& entry,
                           DWORD ret) {
  TraceCtx ctx(__FILE__, "SymAccess::splitReply");
  const Gen_ExListElem* element = reply.vars().head();
  for (DWORD i = 0; i < entry.rqCount && entry.pRqEntries != nullptr; ++i) {
    const CJAsyncSymRQEntry& job = entry.pRqEntries[i];
    const DWORD count = rqField<DWORD>(job, CJ_RQ_COUNT);
    const DWORD clientJob = rqField<DWORD>(job, CJ_RQ_CLIENT_JOB);
    if (rqField<WORD>(job, CJ_RQ_STATE) == CJ_RQ_STATE_NO_DATA) {
      traceAt(ctx, TRACE_NOTE, __LINE__, "%d YDB-data skipped for JobID: %u", static_cast<int>(count),
              static_cast<unsigned>(clientJob));
      // The elements of a job without data are still in the reply; stepping over them keeps the
      // following jobs on their own values.
      for (DWORD k = 0; k < count && element != nullptr; ++k) element = element->next();
      continue;
    }
    Upp_DebVarService part(Upp_DebVarService::kRead);
    part.setResponse();
    if (ret == 0) part.setServiceCode(kCodeReadReply);
    // One copy per element, handed over as it is (appendVar would copy it once more).
    for (DWORD k = 0; k < count && element != nullptr; ++k, element = element->next()) {
      std::unique_ptr<Gen_ExListElem> copy = element->clone();
      // The mode is set by hand because append takes the element as it is. The cast relies on the
      // list holding Upp_DebVar elements.
      static_cast<Upp_DebVar&>(*copy).setMode(part.vars().mode());
      part.vars().append(std::move(copy));
    }
    // With a failure word the job gets the complete reply, such as the device's refusal, in place
    // of its part.
    CComPtr<IJ6YDB> container = perJobContainer(job, section, order, ret == 0 ? part : reply);
    if (!container) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "YDB creation failed");
      return false;
    }
    if (ret == 0)
      traceAt(ctx, TRACE_NOTE, __LINE__, "%d YDB-data copied for JobID: %u", static_cast<int>(count),
              static_cast<unsigned>(clientJob));
    else
      traceAt(ctx, TRACE_NOTE, __LINE__, "Job ID: %u aborted.", static_cast<unsigned>(clientJob));
    // A job without a callback is passed over, and what decodeYDB answers is not looked at, so one
    // client's failure does not keep the reply from the next.
    if (CComPtr<IMC_YDBDecode> decode = CallbackIYDBDecode(job)) {
      DWORD posted = 0;
      decode->decodeYDB(clientJob, container, &posted);
    }
  }
  return true;
}

// Answers false when the removal is put off, and then tells no job; endsAtLast does that after a
// successful retry. For a word that ends nothing the list is empty and endJobs has no effect.
bool SymAccess::endCollectionJob(DWORD cjID, const CJEntry& entry, DWORD ret, bool split) {
  // A failure the split handed on reaches the jobs that way; else they are taken before the
  // cancel, which makes the server forget them, and told once it is done.
  const JobCallbacks jobs = onlReplyEndsJob(ret) && !split ? callbacksOf(cjID, entry) : JobCallbacks{};
  if (!CheckAbort(cjID, ret)) return false;
  endJobs(jobs);
  return true;
}

// The form of removedAtLast for collection jobs. The test of m_due spares ordinary replies the
// query for the jobs. If the removal is put off again, the gathered callbacks are dropped and the
// reply is handled as usual.
bool SymAccess::endsAtLast(DWORD cjID, const CJEntry& entry, DWORD& ret) {
  if (m_due.job == 0) return false;
  const JobCallbacks jobs = callbacksOf(cjID, entry);
  if (!removedAtLast(ret)) return false;
  endJobs(jobs);
  return true;
}

// Resolves the callbacks while the jobs can still be named. The sources are tried in order: the
// caller's entries, the server's current list, the list of the latest split. A job whose callback
// cannot be had stays in the result with an empty pointer. Asking the server attaches another
// container to m_ydb.
SymAccess::JobCallbacks SymAccess::callbacksOf(DWORD cjID, const CJEntry& entry) {
  SyOwnedJobEntry latest;
  const CJEntry* jobs = &entry;
  if (entry.rqCount == 0) {
    CComPtr<IMC_CollectionJobSymAcc> server;
    CComPtr<IJ6YDB> temporary;
    // A word of its own: trouble in listing the jobs must not change the word with which the
    // collection job ends.
    DWORD ret = 0;
    if (FAILED(cjServer(server, &ret)) || !refreshFromServer(*server, cjID, latest, temporary, ret)) {
      TraceCtx ctx(__FILE__, "SymAccess::callbacksOf");
      // The jobs the latest split named are still told: a job that left since has no callback.
      if (m_splitJobs.get().rqCount == 0) {
        traceAt(ctx, TRACE_ERROR, __LINE__, "jobs of collection job %u unknown: not told its end",
                static_cast<unsigned>(cjID));
        return {};
      }
      traceAt(ctx, TRACE_WARNING, __LINE__, "jobs of collection job %u as its latest split named them",
              static_cast<unsigned>(cjID));
      jobs = &m_splitJobs.get();
    } else {
      jobs = &latest.get();
    }
  }
  JobCallbacks callbacks;
  for (DWORD i = 0; i < jobs->rqCount && jobs->pRqEntries != nullptr; ++i) {
    const CJAsyncSymRQEntry& job = jobs->pRqEntries[i];
    callbacks.emplace_back(rqField<DWORD>(job, CJ_RQ_CLIENT_JOB), CallbackIYDBDecode(job));
  }
  return callbacks;
}

void SymAccess::endJobs(const JobCallbacks& jobs) {
  TraceCtx ctx(__FILE__, "SymAccess::endJobs");
  for (const auto& [clientJob, decode] : jobs) {
    traceAt(ctx, TRACE_NOTE, __LINE__, "Job ID: %u aborted.", static_cast<unsigned>(clientJob));
    // A job whose thread is gone has nobody left to tell: its callback is none, or answers so.
    if (!decode) continue;
    DWORD posted = 0;
    static_cast<void>(decode->deleteJob(clientJob, 0, &posted));
  }
}

// Builds a container that reads like a reply to this job alone: four 16-bit words with the job's
// id as the second, then one section with the service. The byte order is set before the first
// write, so that the numbers are stored in the device's order.
CComPtr<IJ6YDB> SymAccess::perJobContainer(const CJAsyncSymRQEntry& job, WORD section, DWORD order,
                                           const Upp_DebVarService& service) {
  YDB_Contents part;
  if (!part.attachYDB(nullptr) || FAILED(part.ydb()->setByteOrder(order))) return {};
  // Its own reference, because part goes out of scope on return while the container goes to the
  // caller.
  CComPtr<IJ6YDB> container(part.ydb());
  if (FAILED(container->getState())) return container;
  Gen_ExStream& out = *part.stream();
  out << USHORT{0} << perJobID(job) << USHORT{0} << USHORT{0};
  part.SetDataSectionHdr(section, nullptr, nullptr, kReplySectionValue);
  service.write(out);
  part.CloseDataSection();
  container->commit();
  return container;
}

// The entry holds a cookie and no pointer, since a COM pointer may not simply be carried to a
// thread of another apartment; the global interface table gives one that fits the calling thread.
// The result is empty without a cookie, without the table or after a failed lookup.
CComPtr<IMC_YDBDecode> SymAccess::CallbackIYDBDecode(const CJAsyncSymRQEntry& entry) {
  TraceCtx ctx(__FILE__, "SymAccess::CallbackIYDBDecode");
  CComPtr<IMC_YDBDecode> decode;
  if (rqField<DWORD>(entry, CJ_RQ_COOKIE_SET) == 0) return decode;
  CComPtr<IGlobalInterfaceTable> table;
  HRESULT hr = CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IGlobalInterfaceTable, reinterpret_cast<void**>(&table));
  if (FAILED(hr)) {
    traceAt(ctx, TRACE_ERROR, __LINE__,
            "error calling spIGIT.CoCreateInstance(CLSID_StdGlobalInterfaceTable) hr = 0x%X (%s)",
            static_cast<unsigned>(hr), HResultText(hr).c_str());
    return decode;
  }
  // An exception in the lookup costs this one job its callback and does not break off the walk
  // over the others.
  try {
    hr = table->GetInterfaceFromGlobal(rqField<DWORD>(entry, CJ_RQ_COOKIE), uuidof<IMC_YDBDecode>(),
                                       reinterpret_cast<void**>(&decode));
  } catch (...) {
    traceAt(ctx, TRACE_ERROR, __LINE__,
            "caught exception calling spIGIT->GetInterfaceFromGlobal( sAsyncSymRQEntry.CookieIYDBDecode, "
            "__uuidof(IMC_YDBDecode), (void**)&spIUnk)");
    return CComPtr<IMC_YDBDecode>();
  }
  if (FAILED(hr))
    traceAt(ctx, TRACE_ERROR, __LINE__,
            "error calling spIGIT->GetInterfaceFromGlobal( sAsyncSymRQEntry.CookieIYDBDecode, "
            "__uuidof(IMC_YDBDecode), (void**)&spIUnk) hr = 0x%X (%s)",
            static_cast<unsigned>(hr), HResultText(hr).c_str());
  return decode;
}
