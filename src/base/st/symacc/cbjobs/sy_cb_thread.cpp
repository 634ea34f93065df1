#include "base/st/symacc/cbjobs/sy_cb_thread.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <utility>

#include "base/st/symacc/cbjobs/sy_cb_client_entry.h"
#include "base/st/symacc/cbjobs/sy_collection_jobs.h"
#include "co/co_lock.h"
#include "co/tools/co_waits.h"
#include "co/trace/diagnostics.h"
#include "co/trace/trace.h"
#include "platform/sync.h"
#include "platform/taskmem.h"
#include "platform/window.h"
#include "platform/wintime.h"

namespace {

constexpr const char* kCbThreadSource = "sy_cb_thread.cpp";
std::atomic<DWORD> g_releaseWaitMs{CSyCBThread::kReleaseWaitMs};
std::atomic<DWORD> g_removalRetryBoundMs{CSyCBThread::kRemovalRetryBoundMs};

// A call the server refused for now ("retry later"): it has done nothing.
bool refusedForNow(HRESULT hr) { return hr == RPC_E_CALL_REJECTED || hr == RPC_E_SERVERCALL_RETRYLATER; }

bool isCallbackThreadMessage(UINT msg) {
  return msg == WM_POSTVALUESMESSAGE || (msg >= WM_INSERTJOBMESSAGE && msg <= WM_STARTSERVICEMESSAGE);
}

template <class Record>
std::unique_ptr<Record> takeRecord(const MSG& msg) {
  return std::unique_ptr<Record>(reinterpret_cast<Record*>(msg.wParam));
}

// Frees the record a message of the callback thread carries.
void freeRecord(const MSG& msg) {
  switch (msg.message) {
    case WM_POSTVALUESMESSAGE: takeRecord<CAsyncCBValuesParams>(msg); break;
    case WM_INSERTJOBMESSAGE: takeRecord<CAsyncCBInsertJobParams>(msg); break;
    case WM_DELETEJOBMESSAGE: takeRecord<CAsyncCBDeleteJobParams>(msg); break;
    case WM_UPDATEJOBMESSAGE: takeRecord<CAsyncCBUpdateJobParams>(msg); break;
    case WM_POSTDECODEYDBMESSAGE: takeRecord<CAsyncCBDecodeYDBParams>(msg); break;
    case WM_ONETIMEREADMESSAGE: takeRecord<CAsyncCBOneTimeParams>(msg); break;
    case WM_STARTSERVICEMESSAGE: takeRecord<CAsyncCBStartServiceParams>(msg); break;
    default: break;
  }
}

// Decrements the nesting depth however onMessage returns.
class DepthGuard {
 public:
  explicit DepthGuard(int& depth) : m_depth(depth) { ++m_depth; }
  ~DepthGuard() { --m_depth; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;

 private:
  int& m_depth;
};

}  // namespace

CSyCBThread::CSyCBThread(IUnknown* pCallback) : m_releaseEvent(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {
  CJEntry none{};
  VariantInit(&none.value);
  none.jobId = kNoJob;
  m_current.assign(none);
  m_client.setInterface(pCallback);
}

CSyCBThread::~CSyCBThread() {
  stopThread();
  freeQueuedRecords();
}

void CSyCBThread::setReleaseWaitForTests(DWORD ms) { g_releaseWaitMs = ms; }

void CSyCBThread::setRemovalRetryBoundForTests(DWORD ms) { g_removalRetryBoundMs = ms; }

DWORD CSyCBThread::onInitThread() {
  TraceCtx ctx(kCbThreadSource, "CSyCBThread::onInitThread");
  m_gate->bindThread(GetCurrentThreadId());
  const DWORD base = CCoThread::onInitThread();
  DWORD own = 0;
  CComObject<CSyAsyncCallBack>* pSink = nullptr;
  HRESULT hr = E_FAIL;
  try {
    hr = CComObject<CSyAsyncCallBack>::CreateInstance(&pSink);
  } catch (...) {
    reportDiagnostics();
    traceAt(ctx, TRACE_ERROR, __LINE__,
            "caught exeption calling CComObject<CSyAsyncCallBack>::CreateInstance(&m_pAsynchCB)");
  }
  if (FAILED(hr) || pSink == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__,
            "error calling CComObject<CSyAsyncCallBack>::CreateInstance(&m_pAsynchCB) hr = 0x%X (%s)",
            static_cast<unsigned>(hr), HResultText(hr).c_str());
    own = kFailed;
  } else {
    m_sink = pSink;
    {
      std::lock_guard<std::mutex> lock(m_sinkLink->lock);
      m_sinkLink->pThread = this;
      m_sinkLink->hReleaseEvent = m_releaseEvent.get();
    }
    pSink->setLink(m_sinkLink);
    if (!m_sinkDecode.setInterface(pSink) || !m_sinkCallback.setInterface(pSink)) own = kFailed;
  }
  CComPtr<IUnknown> online = m_online.getInterface();
  m_onl = makeOnlVarServices(online, false);
  m_drive = makeOnlVarServices(online, true);
  if (!SetEvent(m_releaseEvent.get()) && own == 0) own = kFailed;
  return base != 0 ? base : own;
}

DWORD CSyCBThread::onDeinitThread() {
  TraceCtx ctx(kCbThreadSource, "CSyCBThread::onDeinitThread");
  DWORD own = 0;
  if (m_sink) {
    if (!ResetEvent(m_releaseEvent.get())) own = kFailed;
    m_sinkDecode.setInterface(nullptr);
    m_sinkCallback.setInterface(nullptr);
    m_sink.Release();
    // Bounded: a back-end that never lets go must not hold the thread for ever. After the wait
    // the link is cut, so a late release touches neither this object nor its event.
    if (own == 0 && waitWithMessageLoop(m_releaseEvent.get(), g_releaseWaitMs.load()) == 0)
      traceAt(ctx, TRACE_ERROR, __LINE__, "IMC_YDBDecode not properly released - still waiting");
    unlinkSink();
  }
  freeQueuedRecords();
  m_onl.reset();
  m_drive.reset();
  const DWORD base = CCoThread::onDeinitThread();
  return own != 0 ? own : base;
}

void CSyCBThread::unlinkSink() {
  std::lock_guard<std::mutex> lock(m_sinkLink->lock);
  m_sinkLink->pThread = nullptr;
  m_sinkLink->hReleaseEvent = nullptr;
}

bool CSyCBThread::postValues(std::unique_ptr<CAsyncCBValuesParams> record) {
  return postRecord(this, WM_POSTVALUESMESSAGE, std::move(record));
}

bool CSyCBThread::postDecodeYDB(std::unique_ptr<CAsyncCBDecodeYDBParams> record) {
  return postRecord(this, WM_POSTDECODEYDBMESSAGE, std::move(record));
}

bool CSyCBThread::onMessage(const MSG& msg) {
  if (!isCallbackThreadMessage(msg.message)) return false;
  DepthGuard depth(m_depth);
  if (m_depth > 1) {
    TraceCtx ctx(kCbThreadSource, "CSyCBThread::onMessage");
    traceAt(ctx, TRACE_NOTE, __LINE__, "reentrance detected (depth: %d)", m_depth - 1);
  }
  m_queue.push_back(msg);
  while (!m_queue.empty()) {
    const MSG next = m_queue.front();
    m_queue.pop_front();
    processMessage(next);
  }
  // A delete handled inside another message's handling is done when that handling is: only
  // then can no callback of the job come any more.
  if (m_depth == 1) m_handledDeletes.clear();
  return true;
}

void CSyCBThread::freeQueuedRecords() {
  m_handledDeletes.clear();
  for (const MSG& msg : m_queue) freeRecord(msg);
  m_queue.clear();
  MSG msg{};
  while (PeekMessageA(&msg, nullptr, WM_POSTVALUESMESSAGE, WM_STARTSERVICEMESSAGE, PM_REMOVE))
    if (isCallbackThreadMessage(msg.message)) freeRecord(msg);
}

void CSyCBThread::processMessage(const MSG& msg) {
  TraceCtx ctx(kCbThreadSource, "CSyCBThread::processMessage");
  if (msg.wParam == 0 && msg.message != WM_DELETEALLJOBSMESSAGE) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "invalid message parameter");
    return;
  }
  switch (msg.message) {
    case WM_POSTVALUESMESSAGE: onValuesMessage(*takeRecord<CAsyncCBValuesParams>(msg)); break;
    case WM_INSERTJOBMESSAGE: {
      std::unique_ptr<CAsyncCBInsertJobParams> record = takeRecord<CAsyncCBInsertJobParams>(msg);
      insertJob(*record);
      break;
    }
    case WM_DELETEJOBMESSAGE: {
      std::unique_ptr<CAsyncCBDeleteJobParams> record = takeRecord<CAsyncCBDeleteJobParams>(msg);
      onDeleteMessage(*record);
      m_handledDeletes.push_back(std::move(record));
      break;
    }
    case WM_DELETEALLJOBSMESSAGE:
      deleteAllJobs();
      onLastJobDeleted();
      break;
    case WM_UPDATEJOBMESSAGE: onUpdateMessage(*takeRecord<CAsyncCBUpdateJobParams>(msg)); break;
    case WM_POSTDECODEYDBMESSAGE: onDecodeYDBMessage(*takeRecord<CAsyncCBDecodeYDBParams>(msg)); break;
    case WM_ONETIMEREADMESSAGE:
      handleOneTimeJobMsg(*takeRecord<CAsyncCBOneTimeParams>(msg));
      PostQuitMessage(0);
      break;
    case WM_STARTSERVICEMESSAGE: handleStartCyclicJobMsg(*takeRecord<CAsyncCBStartServiceParams>(msg)); break;
    default: break;
  }
}

void CSyCBThread::onValuesMessage(CAsyncCBValuesParams& record) {
  // A deleted job has no decode list: values still on their way when it went are not passed on.
  if (record.jobID != current().jobId || m_decodeLists.count(record.jobID) == 0) {
    TraceCtx ctx(kCbThreadSource, "CSyCBThread::processMessage");
    traceAt(ctx, TRACE_ERROR, __LINE__, "WM_POSTVALUESMESSAGE not handled jobid %u, params-jobid %u",
            current().jobId, record.jobID);
    return;
  }
  if (isCollectionJob(current()))
    handleCJobMsg(record);
  else
    handleValuesMsg(record);
}

void CSyCBThread::onDeleteMessage(const CAsyncCBDeleteJobParams& record) {
  TraceCtx ctx(kCbThreadSource, "CSyCBThread::processMessage");
  const BYTE flag = driveFlag(record.jobID);
  deleteJob(record.jobID, flag, record.cancel);
  const bool collection = isCollectionJob(current());
  if (collection)
    traceAt(ctx, TRACE_NOTE, __LINE__, "CJ-job : %u received delete-msg %d", record.jobID, static_cast<int>(flag));
  // Whatever asked for the delete, the job's one owner decides whether its client hears the end.
  endForClient(ctx, record.jobID);
  // Finished only once the client has heard the end.
  if (m_decodeLists.empty() || collection) onLastJobDeleted();
}

void CSyCBThread::endForClient(TraceCtx& ctx, DWORD jobID) {
  const bool tells = m_clientJobs.erase(jobID) != 0;
  if (m_gate->endJob(jobID) && tells) tellJobEnded(ctx, jobID);
}

void CSyCBThread::onUpdateMessage(CAsyncCBUpdateJobParams& record) {
  if (record.jobID == current().jobId || current().state == 1) {
    updateJob(record.jobID, record.entry.get());
    return;
  }
  TraceCtx ctx(kCbThreadSource, "CSyCBThread::processMessage");
  traceAt(ctx, TRACE_ERROR, __LINE__, "update for collection job %u, posted ID %u failed ", current().jobId,
          record.jobID);
}

void CSyCBThread::onDecodeYDBMessage(CAsyncCBDecodeYDBParams& record) {
  const DWORD id = serviceRuns() ? m_cjService : record.jobID;
  if (id != current().jobId) {
    TraceCtx ctx(kCbThreadSource, "CSyCBThread::processMessage");
    traceAt(ctx, TRACE_ERROR, __LINE__, "WM_POSTDECODEYDBMESSAGE not handled jobid %u, params-jobid %u",
            current().jobId, record.jobID);
    return;
  }
  if (isCollectionJob(current()))
    handleCJobMsg(record);
  else
    handleDecodeYDBMsg(record);
}

BYTE CSyCBThread::driveFlag(DWORD jobID) const {
  const auto it = m_jobs.find(jobID);
  return it != m_jobs.end() ? it->second : 0;
}

bool CSyCBThread::insertJob(CAsyncCBInsertJobParams& record) {
  m_current.assign(record.entry.get());
  m_cj = record.cj;
  m_cjDecode.replaceHolder(std::move(record.cjDecode));
  // A repeated insert for a job the thread serves keeps the list it has; the new one goes
  // with the record.
  if (!m_decodeLists.emplace(record.jobID, std::move(record.decode)).second) return false;
  // A cyclic job of a client hears its end; a collection job's own entry has no client of its
  // own (it is made with the client of the start that set it up, but its number was never that
  // client's job), and a job of one delivery ends with it.
  if (record.entry.get().cyclic != 0 && !isCollectionJob(record.entry.get())) m_clientJobs.insert(record.jobID);
  return m_jobs.emplace(record.jobID, record.driveParam).second;
}

bool CSyCBThread::updateJob(DWORD jobID, const CJEntry& entry) {
  TraceCtx ctx(kCbThreadSource, "CSyCBThread::updateJob");
  m_current.assign(entry);
  bool moved = true;
  if (jobID != entry.jobId) {
    auto list = m_decodeLists.extract(jobID);
    if (!list.empty()) {
      list.key() = entry.jobId;
      moved = m_decodeLists.insert(std::move(list)).inserted;
    }
    auto flag = m_jobs.extract(jobID);
    if (!flag.empty()) {
      flag.key() = entry.jobId;
      moved = m_jobs.insert(std::move(flag)).inserted && moved;
    }
    if (m_clientJobs.erase(jobID) != 0) m_clientJobs.insert(entry.jobId);
    m_gate->moveJob(jobID, entry.jobId);
  }
  if (moved)
    traceAt(ctx, TRACE_NOTE, __LINE__, "update for collection job %u, RT_JobID %u successfully ", jobID,
            entry.rtJobId);
  else
    traceAt(ctx, TRACE_ERROR, __LINE__, "update for collection job %u failed ", jobID);
  m_rtService = entry.rtJobId;
  m_cjService = entry.jobId;
  return moved;
}

void CSyCBThread::deleteJob(DWORD jobID, BYTE driveParam, BYTE cancel) {
  TraceCtx ctx(kCbThreadSource, "CSyCBThread::deleteJob");
  const DWORD id = serviceRuns() ? m_rtService : jobID;
  OnlVarServices* pBackEnd = backEnd(driveParam != 0);
  if (cancel != CAsyncCBDeleteJobParams::kLeaveBackEnd && pBackEnd != nullptr && m_online.getInterface()) {
    if (cancel == 0 || isCollectionJob(current())) {
      // The job leaves the thread whatever the device answers (the back-end traces a failed
      // cancel), but a removal the server put off is made again: it would stay there for good.
      retryPutOff(ctx, jobID, id, [&] {
        DWORD ret = 0;
        return refusedForNow(pBackEnd->cancelASynch(id, &ret, current()));
      });
    } else {
      cancelMember(ctx, *pBackEnd, jobID, id);
    }
  }
  forgetJob(jobID);
}

void CSyCBThread::retryPutOff(TraceCtx& ctx, DWORD jobID, DWORD id, const std::function<bool()>& removal) {
  const ULONGLONG end = GetTickCount64() + g_removalRetryBoundMs.load();
  bool putOff = removal();
  // Its client hears the end now, not only once the server takes the removal.
  if (putOff) endForClient(ctx, jobID);
  while (putOff && GetTickCount64() < end) {
    // Nothing else is served meanwhile: the job has left its client already.
    Sleep(kRemovalRetryMs);
    putOff = removal();
  }
  if (putOff) traceAt(ctx, TRACE_ERROR, __LINE__, "removal of job %u still put off by the server: given up", id);
}

void CSyCBThread::cancelMember(TraceCtx& ctx, OnlVarServices& backEnd, DWORD jobID, DWORD id) {
  OnlCancelResult cancel;
  SyOwnedJobEntry members;
  CJEntry fresh{};
  VariantInit(&fresh.value);
  fresh.kind = current().kind;
  fresh.cyclic = current().cyclic;
  DWORD ret = 0;
  const bool drive = &backEnd == m_drive.get();
  // A removal that fails leaves no action, so nothing more is cancelled or updated below; the
  // back-end traces it. One the server put off is made again.
  retryPutOff(ctx, jobID, id, [&] {
    cancel = OnlCancelResult{};
    VariantClear(&fresh.value);
    CoTaskMemFree(fresh.pRqEntries);
    fresh.pRqEntries = nullptr;
    static_cast<void>(backEnd.cancelMember(id, &ret, cancel, fresh));
    return cancel.putOff;
  });
  traceAt(ctx, TRACE_NOTE, __LINE__, "Var-Job %u of CJ-Job %u deleted", id, cancel.cjService);
  members.assign(fresh);
  VariantClear(&fresh.value);
  CoTaskMemFree(fresh.pRqEntries);  // the back-end's array; members holds a copy
  if ((cancel.action & OnlVarServices::kActionRemoveCJ) != 0) {
    const DWORD rt = members.get().rtJobId != 0 ? members.get().rtJobId : cancel.cjService;
    // As for the member: the collection job is gone from the thread whatever the device answers.
    static_cast<void>(backEnd.cancelASynch(rt, &ret, members.get()));
    traceAt(ctx, TRACE_NOTE, __LINE__, "CJ-Job %u and RT-job %u deleted", cancel.cjService, rt);
    // Stopped and gone at the server: its thread leaves too.
    tellCollectionJob(ctx, cancel.cjService, nullptr, drive);
  } else if ((cancel.action & OnlVarServices::kActionCJGoesOn) != 0) {
    // The collection job goes on with its other members: its own thread takes the new
    // description; this thread's job stays its own (its client hears its end as of any job).
    if (!tellCollectionJob(ctx, cancel.cjService, &members.get(), drive)) {
      DWORD pushed = 0;
      const HRESULT hr = backEnd.updateJob(cancel.cjService, &pushed);
      if (FAILED(hr) || pushed != 0)
        traceAt(ctx, TRACE_WARNING, __LINE__, "update of collection job %u failed", cancel.cjService);
    }
  }
}

bool CSyCBThread::tellCollectionJob(TraceCtx& ctx, DWORD cj, const CJEntry* update, bool drive) {
  CComPtr<IMC_YDBDecode> decode = cj == m_cj ? m_cjDecode.getInterface() : CComPtr<IMC_YDBDecode>();
  if (!decode && drive) {
    // Held for the drive reads of every instance, not as the job's own collection job.
    SyCollectionJobs& registry = SyCollectionJobs::instance();
    if (update != nullptr ? registry.updateDrive(m_scope, cj, *update) : registry.endDrive(m_scope, cj)) return true;
  }
  DWORD posted = CSyAsyncCallBack::kRetNoThread;
  if (decode && update != nullptr) static_cast<void>(decode->updateJob(cj, *update, &posted));
  if (decode && update == nullptr) static_cast<void>(decode->deleteJob(cj, 0, &posted));
  if (posted != 0) traceAt(ctx, TRACE_WARNING, __LINE__, "thread of collection job %u not reached: 0x%X", cj, posted);
  if (update == nullptr && cj == m_cj) {
    m_cj = 0;
    m_cjDecode.replaceHolder(nullptr);
  }
  return posted == 0;
}

void CSyCBThread::deleteAllJobs() {
  // Each job's delete goes through the one path of a delete: its client hears the end there.
  for (const auto& [jobID, list] : m_decodeLists) {
    auto record = std::make_unique<CAsyncCBDeleteJobParams>();
    record->jobID = jobID;
    postRecord(this, WM_DELETEJOBMESSAGE, std::move(record));
  }
  m_decodeLists.clear();
}

void CSyCBThread::onLastJobDeleted() {
  {
    CCoSynchronize lock(getSharedLock());
    if (auto* pEntry = dynamic_cast<SyCBClientEntry*>(getClientPtr())) pEntry->setInactive();
  }
  PostQuitMessage(0);
  TraceCtx ctx(kCbThreadSource, "CSyCBThread::onLastJobDeleted");
  traceAt(ctx, TRACE_NOTE, __LINE__, "WM_QUIT sent");
}
