// SymAccess: the start of an asynchronous read that getASynchValOnlineCreate gathered, through
// the interface: its debug-service read request (kept for a one-time read's callback or sent at
// once), and the start as a job of its own on the device or in a collection job of the host's
// collection-job server. A start the device refuses ends the job (CheckAbort).
#include <cstring>
#include <vector>

#include "co/com/co_ifcookie.h"
#include "co/trace/trace.h"
#include "hostif/cj_server.h"
#include "hostif/symbol.h"
#include "hostif/ydb_decode.h"
#include "onl/IVarService/sym_access.h"
#include "onl/IVarService/sym_access_telegrams.h"
#include "platform/taskmem.h"

namespace {

using namespace sym_telegram;

// Splits the transport's words: a result above this value is treated as a failed call, one within
// it as a code. As a mask it picks the 16-bit code out of a larger result.
constexpr DWORD kLow16 = 0xFFFF;
// A reply's data follow the container's 16-byte head.
constexpr DWORD kReplyDataAt = 16;
// The other kind of single job that a collection job replaces.
constexpr DWORD kJobKindSingleAlt = 11;

// An interface in the global interface table for as long as the holder lives: how a callback
// reaches the transport, which calls it on its own threads.
class GlobalCookie {
 public:
  // A null interface or a failed registration leaves the cookie at 0, which get() hands on and the
  // destructor passes over.
  GlobalCookie(IUnknown* pIf, REFIID iid) {
    if (pIf != nullptr && !co_ifcookie::registerInGlobal(pIf, iid, &m_cookie)) m_cookie = 0;
  }
  ~GlobalCookie() {
    if (m_cookie != 0) co_ifcookie::revokeFromGlobal(m_cookie);
  }
  // Not copyable: two holders of one cookie would revoke it twice, the first while the second
  // still counts on it.
  GlobalCookie(const GlobalCookie&) = delete;
  GlobalCookie& operator=(const GlobalCookie&) = delete;
  DWORD get() const { return m_cookie; }

 private:
  DWORD m_cookie = 0;
};

}  // namespace

// Callers pass the mode with kFlagSendAtOnce already taken out. Where collection jobs are
// supported, mode 0 with period 500 uses them, mode 1 with period 500 does not, and period 0 does
// whatever the mode.
bool SymAccess::usesCollectionJobs(DWORD period, DWORD flags) const {
  // A job mode with a period keeps the job out of collection jobs.
  if (flags != 0 && period > 0) return false;
  return m_cjSupport != 0;
}

DWORD SymAccess::startJob(DWORD given, DWORD flags) const {
  // The create of a read sent at once answered the job its send registered, which the server
  // keeps under that job too: the current job does not name it.
  return (flags & kFlagSendAtOnce) != 0 ? given : currentJob(given);
}

// Period 0 gives CJ_KIND_ONCE whatever the other arguments, and a job kept out of collection jobs
// gives kJobKindOwn. For the rest cjKind decides, and kKindTriggered is added as a bit to
// kJobKindCollectionThread alone. sendPlannedStart and readsFirstReply test that bit later.
DWORD SymAccess::requestKind(DWORD period, DWORD mode, bool triggered) const {
  if (period == 0) return CJ_KIND_ONCE;
  if (!usesCollectionJobs(period, mode)) return kJobKindOwn;
  const DWORD kind = cjKind(mode);
  return triggered && kind == kJobKindCollectionThread ? kind | kKindTriggered : kind;
}

// Without a trigger the request is cyclic, and this is the one case that uses period. A program
// location carries its name with p, q and s; another kind goes out as a condition with q and s.
void SymAccess::setTrigger(Upp_DebTrigger& out, const OnlTrigger* trigger, DWORD period) {
  if (trigger == nullptr) {
    out.kind = Upp_DebTrigger::kCycle;
    out.cycleTime = period;
  } else if (trigger->kind == OnlTrigger::kProgramLocation) {
    out.kind = Upp_DebTrigger::kLocation;
    out.name = Gen_ExString(trigger->name, static_cast<DWORD>(trigger->name.length()));
    out.p = trigger->p;
    out.q = trigger->q;
    out.s = trigger->s;
  } else {
    out.kind = kTriggerKindCondition;
    out.q = trigger->q;
    out.s = trigger->s;
    out.flags = 0;
  }
}

// Uses the caller's kind when the server cannot be reached, fails the query or answers with a
// word, so that a failed query does not stop the start.
DWORD SymAccess::serverKind(DWORD jobID, DWORD fallback) const {
  CComPtr<IMC_CollectionJobSymAcc> server;
  DWORD ret = 0;
  DWORD kind = 0;
  DWORD count = 0;
  if (FAILED(cjServer(server, &ret)) || FAILED(server->getJobProperties(jobID, &kind, &count, &ret)) || ret != 0)
    return fallback;
  return kind;
}

// Gathers one variable per call in m_pending. The first call opens the request, and the last
// writes it into the container and closes the section: with currLast 3, calls 1 and 2 append and
// call 3 also writes. A curr of 0 counts as a first call too. The calls have to come in order.
bool SymAccess::appendReadRequest(const SyAddrDescr& addr, const MCVarVariantList& values, DWORD curr,
                                  DWORD currLast, bool cyclic, DWORD period, const OnlTrigger* trigger, DWORD* pRet) {
  TraceCtx ctx(__FILE__, "SymAccess::getASynchValOnlineCreate");
  if (curr <= 1) {
    // Cleared at the start, so that a request broken off midway is not taken for a complete one by
    // sendReadRequestNow or handOverRequest.
    m_requestClosed = false;
    if (FAILED(beginRequest(Upp_DebVarService::kRead, kReadRequest, kUppReadSection))) {
      if (pRet != nullptr) *pRet = kRetServiceFailed;
      return false;
    }
    if (cyclic) {
      m_pending->setServiceCode(kCodeCyclicRead);
      setTrigger(m_pending->trigger, trigger, period);
    }
  }
  // After a variable that failed, m_pending is gone, and the remaining calls of the same read end
  // here without touching *pRet.
  if (m_pending == nullptr) return false;
  DWORD ret = 0;
  Upp_DebVar var;
  if (!setTypAndValue(addr, values, false, var, ret) || ret != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error occured during preparation of read service: 0x%08X",
            static_cast<unsigned>(ret));
    // setTypAndValue can fail without a word of its own; the caller then still gets a nonzero one.
    if (pRet != nullptr) *pRet = ret != 0 ? ret : kRetServiceFailed;
    m_pending.reset();
    return false;
  }
  m_pending->appendVar(var);
  if (curr < currLast) return true;
  m_pending->write(*m_ydb->stream());
  m_ydb->CloseDataSection();
  m_requestClosed = true;
  return true;
}

// Sends the gathered request and returns the low 16 bits of the reply word as the job's number. 0
// stands for failure, with the reason in *pRet, which must not be null here and should be 0 on
// entry.
DWORD SymAccess::sendReadRequestNow(DWORD* pRet) {
  TraceCtx ctx(__FILE__, "SymAccess::getASynchValOnlineCreate");
  DWORD sent = m_requestClosed ? m_ydb->transport()->SendSync(m_ydb->ydb()) : static_cast<DWORD>(E_FAIL);
  // The repeat needs a new container, while the variables are still in m_pending and are written
  // from there again. If no container can be made, the first result stands and is reported below.
  if (sent != 0 && (sent & kLow16) == kDeviceRetry &&
      m_ydb->createYDB(kReadRequest, kRequestWord, 0, 0, 0, kUppReadSection) && m_ydb->stream() != nullptr) {
    // Asked once more with the trigger's option byte set.
    m_pending->trigger.option = kTriggerOptionRetry;
    m_pending->write(*m_ydb->stream());
    m_ydb->CloseDataSection();
    sent = m_ydb->transport()->SendSync(m_ydb->ydb());
    if ((sent & kLow16) == kDeviceRetry || (sent & kLow16) == kDeviceRefusedAgain) *pRet = kRetRefusedTwice;
  }
  if (sent == 0) return static_cast<WORD>(m_ydb->transport()->GetReplyWord());
  traceAt(ctx, TRACE_ERROR, __LINE__, "getASynchValOnlineCreate failed:0x%X", static_cast<unsigned>(sent));
  // Fills in the general word just where none is set, so that kRetRefusedTwice reaches the caller.
  if (*pRet == 0) *pRet = kRetServiceFailed;
  return 0;
}

// Ends a one-time read outside collection jobs: nothing is sent here, the finished request goes to
// the callback. It is rewound first, because writing left the position behind the data and the
// callback has to read from the beginning.
HRESULT SymAccess::handOverRequest(IMC_YDBDecode* pOnlCB, DWORD jobID, DWORD* pRet) {
  if (pOnlCB == nullptr) return E_POINTER;
  if (!m_requestClosed || m_ydb == nullptr || m_ydb->ydb() == nullptr) {
    TraceCtx ctx(__FILE__, "SymAccess::getASynchValOnlineStart");
    traceAt(ctx, TRACE_ERROR, __LINE__, "no request of one-time job %u", static_cast<unsigned>(jobID));
    *pRet = kRetServiceFailed;
    return S_OK;
  }
  m_ydb->ydb()->Seek(0, YDB_SEEK_SET, nullptr);
  return pOnlCB->decodeYDB(jobID, m_ydb->ydb(), pRet);
}

// Common end of a start; success needs both a good hr and code 0. The failure word is set before
// CheckAbort, which judges by it. A failed hr takes precedence in the return value. A small code
// such as 5 comes back as a positive HRESULT that SUCCEEDED accepts, so callers have to look at
// *pRet.
HRESULT SymAccess::endFailedStart(DWORD jobID, HRESULT hr, DWORD code, DWORD* pRet) {
  if (SUCCEEDED(hr) && code == 0) return hr;
  TraceCtx ctx(__FILE__, "SymAccess::getASynchValOnlineStart");
  traceAt(ctx, TRACE_ERROR, __LINE__, "SendASync failed for collection job: %u, hRes: 0x%08X",
          static_cast<unsigned>(jobID), static_cast<unsigned>(FAILED(hr) ? hr : code));
  *pRet = kRetServiceFailed;
  CheckAbort(jobID, *pRet);
  return FAILED(hr) ? hr : static_cast<HRESULT>(code);
}

// Sorts a transport result into the two arguments of endFailedStart: 0x80004005 is above 0xFFFF
// and goes in as hr, 5 goes in as code, and 0 is success.
HRESULT SymAccess::endSentStart(DWORD jobID, DWORD sent, DWORD* pRet) {
  const bool failedCall = sent > kLow16;
  return endFailedStart(jobID, failedCall ? static_cast<HRESULT>(sent) : S_OK, failedCall ? 0 : sent, pRet);
}

// Replaces the container in m_ydb by an empty read request for the job. Callers write to the
// stream only after a true answer, which vouches for transport, container and stream.
bool SymAccess::newJobRequest(DWORD job) {
  return haveTransport() && m_ydb->createYDB(kReadRequest, kRequestWord, 0, job, 0, kUppReadSection) &&
         m_ydb->stream() != nullptr;
}

// Registers the kept cyclic request on the device. job goes in as the number to ask under and,
// after success, comes out as the number in the reply word. Without a kept request the answer is 0
// and job stays as it is.
DWORD SymAccess::registerCyclicRead(DWORD& job) {
  // Moved out of the member, so the request is used up by this attempt even if sending it fails.
  const std::unique_ptr<Upp_DebVarService> request = std::move(m_cyclicRequest);
  if (request == nullptr) return 0;
  if (!newJobRequest(job)) return static_cast<DWORD>(E_FAIL);
  request->write(*m_ydb->stream());
  m_ydb->CloseDataSection();
  const DWORD sent = m_ydb->transport()->SendSync(m_ydb->ydb());
  if (sent == 0) job = static_cast<WORD>(m_ydb->transport()->GetReplyWord());
  return sent;
}

// The second step of a job of its own: job must be the number that registerCyclicRead left. The
// request names the start code without variables, since those went out with the registration.
DWORD SymAccess::sendJobStart(DWORD period, IMC_YDBDecode* pOnlCB, IReadVarAsyncCallback* pICB, DWORD job) {
  if (!newJobRequest(job)) return static_cast<DWORD>(E_FAIL);
  Upp_DebVarService(Upp_DebVarService::kRead).request(*m_ydb->stream(), kCodeStart);
  m_ydb->CloseDataSection();
  return sendStartRequest(period, kServiceJobStart, pOnlCB, pICB, job);
}

// The period is looked at first: 0 gives the one-time start even for a triggered kind. Otherwise a
// triggered job carries the period as its condition value, and a cyclic one has no condition. The
// transport service depends on the period alone.
DWORD SymAccess::sendPlannedStart(DWORD period, DWORD kind, IMC_YDBDecode* pOnlCB, IReadVarAsyncCallback* pICB,
                                  DWORD job) {
  if (!newJobRequest(job)) return static_cast<DWORD>(E_FAIL);
  Upp_DebVarService start(Upp_DebVarService::kRead);
  if (period == 0)
    start.request(*m_ydb->stream(), kCodeStart);
  else if ((kind & kKindTriggered) != 0)
    start.requestCondition(*m_ydb->stream(), kCodeStartTriggered, kConditionPeriod, period);
  else
    start.requestCondition(*m_ydb->stream(), kCodeStartCyclic, kConditionNone, 0);
  m_ydb->CloseDataSection();
  return sendStartRequest(period, period == 0 ? kServiceOnceStart : kServiceCJStart, pOnlCB, pICB, job);
}

DWORD SymAccess::sendStartRequest(DWORD period, DWORD service, IMC_YDBDecode* pOnlCB, IReadVarAsyncCallback* pICB,
                                  DWORD job) {
  // The replies carry the device's bytes: the online callback gets them on its own, without a
  // value sink that would take them undecoded.
  const CComPtr<IUnknown> decode = decodeSink(pOnlCB);
  // Both holders live until the method returns, so the cookies are valid throughout SendASync and
  // are revoked afterwards.
  const GlobalCookie online(decode, uuidof<IMC_YDBDecode>());
  const GlobalCookie values(pICB, uuidof<IReadVarAsyncCallback>());
  // A copy, so that a number the transport writes back does not change the caller's job.
  DWORD runtimeJob = job;
  return m_ydb->transport()->SendASync(m_ydb->ydb(), values.get(), online.get(), period, service, &runtimeJob, false);
}

// Hands a gathered request to the collection-job server under the job's number, by which planStart
// refers to it later. A null request or a failed call gives kRetServiceFailed; a word the server
// answers in a successful call is left for the caller.
void SymAccess::registerAtServer(DWORD period, DWORD kind, IJ6YDB* request, DWORD job, DWORD* pRet) {
  TraceCtx ctx(__FILE__, "SymAccess::getASynchValOnlineCreate");
  if (request == nullptr) {
    *pRet = kRetServiceFailed;
    return;
  }
  CComPtr<IMC_CollectionJobSymAcc> server;
  HRESULT hr = cjServer(server, pRet);
  if (SUCCEEDED(hr)) hr = server->registerJob(period, kind, request, job, pRet);
  if (FAILED(hr) || *pRet != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error occured during preparation of collection job: 0x%08X",
            static_cast<unsigned>(*pRet));
    if (FAILED(hr)) *pRet = kRetServiceFailed;
    return;
  }
  traceAt(ctx, TRACE_NOTE, __LINE__, "job created: %u, %u", static_cast<unsigned>(job), static_cast<unsigned>(m_jobID));
}

// Runs a periodic job outside collection jobs. Item reads go through startGathered; other reads
// register the kept request and are then started. job is a reference because the registration may
// replace the number, and the caller passes the new one on.
HRESULT SymAccess::startOwnJob(DWORD period, DWORD mode, IMC_YDBDecode* pOnlCB, IReadVarAsyncCallback* pICB,
                               DWORD& job, DWORD* pRet) {
  m_jobID = job;
  if (m_itemRead) {
    DWORD code = 0;
    const HRESULT hr = startGathered(job, period, mode, decodeSink(pOnlCB), &code);
    return endFailedStart(job, hr == E_NOINTERFACE ? E_FAIL : hr, code, pRet);
  }
  DWORD sent = registerCyclicRead(job);
  // The start goes out only after a good registration, under the number just received;
  // endSentStart judges whichever step came last.
  if (sent == 0) sent = sendJobStart(period, pOnlCB, pICB, job);
  return endSentStart(job, sent, pRet);
}

// Period and support decide the way. A period other than 0 starts a job of its own, even where
// collection jobs are in use. Period 0 hands the request to the callback, or goes through
// startInCJ if collection jobs are supported. *pRTService brings the job in and takes the running
// job's number out.
HRESULT SymAccess::getASynchValOnlineStart(DWORD millisec, IMC_YDBDecode* pOnlCB, IReadVarAsyncCallback* pICB,
                                           DWORD flags, DWORD* pRTService, DWORD* pdwRet) {
  if (pRTService == nullptr || pdwRet == nullptr) return E_POINTER;
  *pdwRet = 0;
  // The send flag is no job mode. Left in, it would make the mode nonzero, and usesCollectionJobs
  // would keep a periodic job out of collection jobs.
  const DWORD mode = flags & ~kFlagSendAtOnce;
  DWORD job = startJob(*pRTService, flags);
  const bool collection = usesCollectionJobs(millisec, mode);
  if (millisec == 0 && !collection) return handOverRequest(pOnlCB, job, pdwRet);
  if (millisec != 0) {
    const HRESULT hr = startOwnJob(millisec, mode, pOnlCB, pICB, job, pdwRet);
    *pRTService = job;
    return hr;
  }
  // A one-time read inside collection jobs: registered by the request the server kept, read
  // once by its start.
  m_jobID = job;
  OnlStartResult start;
  start.rtService = job;
  CJEntry entry{};
  VariantInit(&entry.value);
  const HRESULT hr =
      startInCJ(0, CJ_KIND_ONCE, (flags & kFlagSendAtOnce) != 0, pOnlCB, pICB, job, start, entry, pdwRet);
  // The entry is released here because this overload has no parameter through which its caller
  // could receive it.
  VariantClear(&entry.value);
  CoTaskMemFree(entry.pRqEntries);
  *pRTService = start.rtService;
  return hr;
}

// The start for callers that can follow a collection job: start tells them the runtime job, the
// collection job, the one replaced and the action bits. A one-time read or a mode that excludes
// collection jobs is passed to the overload above and reported as a single start.
HRESULT SymAccess::getASynchValOnlineStart(DWORD millisec, IMC_YDBDecode* pOnlCB, IReadVarAsyncCallback* pICB,
                                           DWORD flags, OnlStartResult& start, CJEntry& entry, DWORD* pdwRet) {
  if (pdwRet == nullptr) return E_POINTER;
  *pdwRet = 0;
  const DWORD mode = flags & ~kFlagSendAtOnce;
  start.rtService = startJob(start.rtService, flags);
  start.cjOld = 0;
  start.action = 0;
  if (millisec == 0 || !usesCollectionJobs(millisec, mode)) {
    start.action = CJ_ACTION_START_SINGLE;
    start.cjService = 0;
    return getASynchValOnlineStart(millisec, pOnlCB, pICB, flags, &start.rtService, pdwRet);
  }
  // The server keeps the job's kind: a triggered job's starts on its trigger.
  const DWORD kind = serverKind(start.rtService, cjKind(mode));
  return startInCJ(millisec, kind, (flags & kFlagSendAtOnce) != 0, pOnlCB, pICB, start.rtService, start, entry,
                   pdwRet);
}

// The server plans and this method carries out the action bits. Without CJ_ACTION_CREATE_CJ the
// job runs singly. With it, the jobs to be replaced are cancelled first and the new collection job
// is registered and started after them. A read sent at once may do both: its single start comes
// first, and the method goes on if that succeeded.
HRESULT SymAccess::startInCJ(DWORD period, DWORD kind, bool sentAtOnce, IMC_YDBDecode* pOnlCB,
                             IReadVarAsyncCallback* pICB, DWORD jobID, OnlStartResult& start, CJEntry& entry,
                             DWORD* pRet) {
  TraceCtx ctx(__FILE__, "SymAccess::getASynchValOnlineStart");
  CComPtr<IMC_CollectionJobSymAcc> server;
  if (FAILED(cjServer(server, pRet))) return E_FAIL;
  CComPtr<IJ6YDB> registration;
  if (FAILED(registration.CoCreateInstance(CLSID_YDBContainer, nullptr, CLSCTX_ALL)) || !haveTransport()) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "temporary YDB invalid");
    *pRet = kRetServiceFailed;
    return E_FAIL;
  }
  DWORD oldCJ = 0;
  SyOwnedJobEntry planned;
  const HRESULT hr = planStart(*server, period, kind, pOnlCB, jobID, *registration, oldCJ, start.action, planned, pRet);
  if (FAILED(hr) || *pRet != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__,
            "error occurred during preparation of collection job: %u, hRes: 0x%08X, *pRet: 0x%08X",
            static_cast<unsigned>(jobID), static_cast<unsigned>(hr), static_cast<unsigned>(*pRet));
    // A word from the server is kept, and just a failed call gets the general one. The return
    // value is S_OK in both cases, so the caller learns of the failure from *pRet.
    if (FAILED(hr)) *pRet = kRetServiceFailed;
    return S_OK;
  }
  m_jobID = jobID;
  if (sentAtOnce && (start.action & CJ_ACTION_START_SINGLE) != 0) {
    const HRESULT hr = startSentAtOnce(*server, period, kind, pOnlCB, pICB, jobID, start, entry, pRet);
    if (*pRet != 0 || (start.action & CJ_ACTION_CREATE_CJ) == 0) return hr;
  }
  // Also taken when neither start bit is set; startPlannedSingle then returns at once without
  // sending.
  if ((start.action & CJ_ACTION_CREATE_CJ) == 0)
    return startPlannedSingle(*server, period, kind, pOnlCB, pICB, jobID, *registration, start, entry, pRet);
  replaceRunning(*server, kind, sentAtOnce, oldCJ, planned.get(), start);
  // The job the create's send registered on the device is not started: the new collection job
  // reads its variables under a runtime job of its own.
  if (sentAtOnce && (start.action & CJ_ACTION_START_SINGLE) == 0) stopRuntimeJob(jobID);
  return startPlannedCJ(*server, period, kind, pOnlCB, pICB, jobID, *registration, start, entry, pRet);
}

// Wraps the server's call so that planned keeps its own copy of the entries, while the server's
// block is freed here whatever the result. registration comes back as the request that
// sendRegistration sends, and cj as the collection job that may have to give way.
HRESULT SymAccess::planStart(IMC_CollectionJobSymAcc& server, DWORD period, DWORD kind, IMC_YDBDecode* pOnlCB,
                             DWORD jobID, IJ6YDB& registration, DWORD& cj, DWORD& action, SyOwnedJobEntry& planned,
                             DWORD* pRet) {
  CJEntry entry{};
  VariantInit(&entry.value);
  const HRESULT hr = server.planStart(period, kind, jobID, pOnlCB, &registration, &cj, &entry, &action, pRet);
  planned.assign(entry);
  VariantClear(&entry.value);
  CoTaskMemFree(entry.pRqEntries);
  return hr;
}

// Sends the request the server prepared. job changes only on success, to the low 16 bits of the
// reply word: 0x00030012 gives 0x12.
DWORD SymAccess::sendRegistration(IJ6YDB& registration, DWORD& job) {
  const DWORD sent = m_ydb->transport()->SendSync(&registration);
  if (sent == 0) job = static_cast<WORD>(m_ydb->transport()->GetReplyWord());
  return sent;
}

// Tells the server which device number belongs to its job. It comes between registration and
// start, and after false the caller does not start rtJob.
bool SymAccess::tellRuntimeJob(IMC_CollectionJobSymAcc& server, DWORD jobID, DWORD rtJob, DWORD* pRet) {
  const HRESULT hr = server.setRuntimeJob(jobID, rtJob, pRet);
  if (SUCCEEDED(hr) && *pRet == 0) return true;
  TraceCtx ctx(__FILE__, "SymAccess::getASynchValOnlineStart");
  traceAt(ctx, TRACE_ERROR, __LINE__, "error occurred during preparation of collection job: 0x%08X",
          static_cast<unsigned>(*pRet));
  if (FAILED(hr)) *pRet = kRetServiceFailed;
  // A runtime job the server does not know would run for no one.
  if ((*pRet & kLow16) == CJ_RET_NO_SUCH_JOB && !stopRuntimeJob(rtJob))
    traceAt(ctx, TRACE_ERROR, __LINE__, "cancelASynch of not registered Job RT_JobID %u failed!",
            static_cast<unsigned>(rtJob));
  return false;
}

// The order is fixed by the numbers: the registration yields rtJob, the server must learn it, and
// the start uses it. jobID remains the server's name for the job and serves the cancel of a failed
// registration and the first reply; the start and its cancel go by rtJob.
HRESULT SymAccess::startPlannedSingle(IMC_CollectionJobSymAcc& server, DWORD period, DWORD kind,
                                      IMC_YDBDecode* pOnlCB, IReadVarAsyncCallback* pICB, DWORD jobID,
                                      IJ6YDB& registration, OnlStartResult& start, CJEntry& entry, DWORD* pRet) {
  if ((start.action & CJ_ACTION_START_SINGLE) == 0) return S_OK;
  DWORD rtJob = jobID;
  const DWORD sent = sendRegistration(registration, rtJob);
  if (sent != 0) {
    TraceCtx ctx(__FILE__, "SymAccess::getASynchValOnlineStart");
    traceAt(ctx, TRACE_ERROR, __LINE__, "SendSync failed for collection job: %u, hRes: 0x%08X",
            static_cast<unsigned>(jobID), static_cast<unsigned>(sent));
    *pRet = kRetServiceFailed;
    CheckAbort(jobID, *pRet);
    // A code within 16 bits is returned as S_OK, and the failure then shows in *pRet alone; a
    // larger value is passed on as the HRESULT.
    return sent > kLow16 ? static_cast<HRESULT>(sent) : S_OK;
  }
  if (!tellRuntimeJob(server, jobID, rtJob, pRet)) return S_OK;
  start.rtService = rtJob;
  start.cjService = 0;
  const HRESULT hr = endSentStart(rtJob, sendPlannedStart(period, kind, pOnlCB, pICB, rtJob), pRet);
  if (*pRet == 0 && readsFirstReply(start.action, period, kind)) readFirstReply(server, jobID, entry, pRet);
  return hr;
}

// Like startPlannedSingle, but without its registration and tellRuntimeJob steps; jobID serves
// both as the server's number and as the device's.
HRESULT SymAccess::startSentAtOnce(IMC_CollectionJobSymAcc& server, DWORD period, DWORD kind, IMC_YDBDecode* pOnlCB,
                                   IReadVarAsyncCallback* pICB, DWORD jobID, OnlStartResult& start, CJEntry& entry,
                                   DWORD* pRet) {
  // Its request registered the job on the device when it was created: the job is the runtime
  // job, and the server's registration would register it once more.
  start.rtService = jobID;
  start.cjService = 0;
  const HRESULT hr = endSentStart(jobID, sendPlannedStart(period, kind, pOnlCB, pICB, jobID), pRet);
  if (*pRet != 0) return hr;
  TraceCtx ctx(__FILE__, "SymAccess::getASynchValOnlineStart");
  traceAt(ctx, TRACE_NOTE, __LINE__, "SendASync succeeded for collection job: %u", static_cast<unsigned>(jobID));
  if (readsFirstReply(start.action, period, kind)) readFirstReply(server, jobID, entry, pRet);
  return hr;
}

// The action must be the single start and nothing else: with a further bit, such as
// CJ_ACTION_CREATE_CJ, the comparison fails and no first reply is read.
bool SymAccess::readsFirstReply(DWORD action, DWORD period, DWORD kind) {
  // A cyclic job on its own: a triggered one has no first reply.
  return action == CJ_ACTION_START_SINGLE && period >= 1 && (kind & kKindTriggered) == 0;
}

// Clears away what the new collection job takes over: the single jobs the plan names, then the old
// collection job, where 0 means that there is none. The results of the removals do not hold up the
// new start. start.cjOld tells the caller which collection job was replaced.
void SymAccess::replaceRunning(IMC_CollectionJobSymAcc& server, DWORD kind, bool sentAtOnce, DWORD oldCJ,
                               const CJEntry& planned, OnlStartResult& start) {
  if ((start.action & CJ_ACTION_CANCEL_SINGLES) != 0) cancelReplaced(planned);
  if ((start.action & CJ_ACTION_CANCEL_OLD_CJ) == 0 || oldCJ == 0) return;
  TraceCtx ctx(__FILE__, "SymAccess::getASynchValOnlineStart");
  traceAt(ctx, TRACE_NOTE, __LINE__, "canceling single job: %u", static_cast<unsigned>(oldCJ));
  DWORD error = 0, ofCJ = 0, removed = 0, remaining = 0;
  removeAtServer(oldCJ, error, ofCJ, removed, remaining);
  start.cjOld = oldCJ;
  // The server also ends the old collection job; what it answers changes nothing here.
  DWORD ended = 0;
  if (sentAtOnce) static_cast<void>(server.endJob(oldCJ, kind, CJ_SERVICE_END, &ended));
}

// The device registers the collection job and answers its number, the server binds jobID to it,
// and then it is started. The cleanup follows the step reached: a failed registration cancels
// jobID, a failed binding also stops cj on the device, and a failed start cancels cj through
// endSentStart.
HRESULT SymAccess::startPlannedCJ(IMC_CollectionJobSymAcc& server, DWORD period, DWORD kind, IMC_YDBDecode* pOnlCB,
                                  IReadVarAsyncCallback* pICB, DWORD jobID, IJ6YDB& registration,
                                  OnlStartResult& start, CJEntry& entry, DWORD* pRet) {
  TraceCtx ctx(__FILE__, "SymAccess::getASynchValOnlineStart");
  DWORD cj = 0;
  const DWORD sent = sendRegistration(registration, cj);
  if (sent != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "getASynchValOnlineCreate failed:0x%X", static_cast<unsigned>(sent));
    *pRet = kRetServiceFailed;
    CheckAbort(jobID, *pRet);
    return sent > kLow16 ? static_cast<HRESULT>(sent) : S_OK;
  }
  // Set before bindCJob, which gets the action by pointer and so finds the bit already there.
  start.action |= CJ_ACTION_CJ_CREATED;
  const HRESULT hr = server.bindCJob(jobID, cj, &start.action, &entry, pRet);
  if (FAILED(hr) || *pRet != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error occured during preparation of collection job: 0x%08X",
            static_cast<unsigned>(*pRet));
    if (FAILED(hr)) *pRet = kRetServiceFailed;
    // The device registered it for no one.
    stopRuntimeJob(cj);
    CheckAbort(jobID, *pRet);
    return S_OK;
  }
  start.cjService = cj;
  return endSentStart(cj, sendPlannedStart(period, kind, pOnlCB, pICB, cj), pRet);
}

// Goes through the planned entries and removes those marked for replacement whose kind is one of
// the two single kinds; the others are left as they are. The fields are copied out because the
// entry is plain bytes.
void SymAccess::cancelReplaced(const CJEntry& planned) {
  TraceCtx ctx(__FILE__, "SymAccess::getASynchValOnlineStart");
  for (DWORD i = 0; i < planned.rqCount && planned.pRqEntries != nullptr; ++i) {
    const CJAsyncSymRQEntry& job = planned.pRqEntries[i];
    WORD state = 0;
    DWORD kind = 0;
    DWORD single = 0;
    std::memcpy(&state, job.bytes + CJ_RQ_STATE, sizeof state);
    std::memcpy(&kind, job.bytes + CJ_RQ_KIND, sizeof kind);
    std::memcpy(&single, job.bytes + CJ_RQ_CLIENT_JOB, sizeof single);
    if (state != CJ_RQ_STATE_REPLACE || (kind != kJobKindSingle && kind != kJobKindSingleAlt)) continue;
    traceAt(ctx, TRACE_NOTE, __LINE__, "canceling single job: %u", static_cast<unsigned>(single));
    DWORD error = 0, ofCJ = 0, removed = 0, remaining = 0;
    removeAtServer(single, error, ofCJ, removed, remaining);
  }
}

// Has to run right after the start, while m_ydb still holds its reply. A copy of that reply goes
// to the server as the job's new data, and what the server writes into temporary is split and
// delivered like a later reply. entry is filled on the way and stays with the caller.
void SymAccess::readFirstReply(IMC_CollectionJobSymAcc& server, DWORD jobID, CJEntry& entry, DWORD* pRet) {
  TraceCtx ctx(__FILE__, "SymAccess::getASynchValOnlineStart");
  // The start's reply carries the first values in one section.
  if (m_ydb->GetDataSectionHdr(kUppReadSection, true) != kReplyWithTelegram) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error start cyclic service.");
    if (*pRet == 0) *pRet = kRetServiceFailed;
    return;
  }
  CComPtr<IJ6YDB> source = firstReplyCopy();
  if (!source) {
    *pRet = kRetServiceFailed;
    return;
  }
  CComPtr<IJ6YDB> temporary;
  if (FAILED(temporary.CoCreateInstance(CLSID_YDBContainer, nullptr, CLSCTX_ALL))) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "temporary YDB invalid");
    return;
  }
  const HRESULT hr = server.refreshJob(jobID, source, temporary, &entry, pRet);
  // A word from a call that itself succeeded is cleared again, so the start stands without first
  // values; a failed call is reported as a service failure.
  if (FAILED(hr) || *pRet != 0) {
    traceAt(ctx, TRACE_WARNING, __LINE__, "error occured refresh data invalid: 0x%08X", static_cast<unsigned>(*pRet));
    *pRet = FAILED(hr) ? kRetServiceFailed : 0;
    return;
  }
  // The HRESULT is not used here; the outcome reaches the caller through *pRet.
  extractCJobResponse(jobID, temporary, entry, pRet);
}

// Copies the start's reply in the device's byte order and moves behind the 16-byte head, so that
// the server begins reading at the data. The result is empty if the order cannot be had or the
// copy fails.
CComPtr<IJ6YDB> SymAccess::firstReplyCopy() {
  DWORD order = YDB_ORDER_LITTLE;
  if (m_ydb->transport()->GetRemoteEndian(&order) != 0) return CComPtr<IJ6YDB>();
  CComPtr<IJ6YDB> copy = currentCopy("SymAccess::getASynchValOnlineStart", order);
  if (copy) copy->Seek(kReplyDataAt, YDB_SEEK_SET, nullptr);
  return copy;
}

// Copies the bytes of the container in m_ydb into a new one. A given order is set before the data
// go in; without one the new container keeps its default. The chain of conditions stops at the
// first failure, and the caller then gets an empty pointer and a trace entry under its own name.
CComPtr<IJ6YDB> SymAccess::currentCopy(const char* caller, std::optional<DWORD> order) {
  CComPtr<IJ6YDB> copy;
  DWORD length = 0;
  BYTE* raw = nullptr;
  const bool copied = SUCCEEDED(copy.CoCreateInstance(CLSID_YDBContainer, nullptr, CLSCTX_ALL)) &&
                      (!order || SUCCEEDED(copy->setByteOrder(*order))) &&
                      SUCCEEDED(m_ydb->ydb()->getRawData(&length, &raw)) && SUCCEEDED(copy->setRawData(length, raw));
  // The block from getRawData is this method's to free, after setRawData has used it. If the chain
  // stopped earlier, raw is still null, which CoTaskMemFree accepts.
  CoTaskMemFree(raw);
  if (copied) return copy;
  TraceCtx ctx(__FILE__, caller);
  traceAt(ctx, TRACE_ERROR, __LINE__, "temporary YDB invalid");
  return CComPtr<IJ6YDB>();
}
