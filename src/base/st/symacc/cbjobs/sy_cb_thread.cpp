/*
 * Runs the message side of a callback thread. Init creates the sink and the online services;
 * onMessage queues and drains each accepted message, and processMessage turns wParam back into an
 * owned record for its handler. Tables keyed by job ID hold decode lists, drive flags and client
 * jobs, while m_current holds the description last inserted or updated. A delete drops the decode
 * list, ends the job through the gate and posts WM_QUIT after the last one; deinit then lets the
 * sink go, cuts its link and frees what is still queued.
 */
#include "base/st/symacc/cbjobs/sy_cb_thread.h"

#include <atomic>
#include <utility>

#include "base/st/symacc/cbjobs/sy_cb_client_entry.h"
#include "base/st/symacc/cbjobs/sy_device_jobs.h"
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
// Atomic because a test may set it while other threads read it in onDeinitThread; a wait already
// begun keeps its old length.
std::atomic<DWORD> g_releaseWaitMs{CSyCBThread::kReleaseWaitMs};

bool isCallbackThreadMessage(UINT msg) {
  // Accepts 1025 and 1027 to 1033; 1026 (WM_CB_RESERVED) lies in the gap and is refused.
  return msg == WM_POSTVALUESMESSAGE || (msg >= WM_INSERTJOBMESSAGE && msg <= WM_STARTSERVICEMESSAGE);
}

template <class Record>
std::unique_ptr<Record> takeRecord(const MSG& msg) {
  // Take a message's record once only: wParam keeps the pointer, so a second take would free it
  // twice. Record must be the type posted with that message.
  return std::unique_ptr<Record>(reinterpret_cast<Record*>(msg.wParam));
}

// Frees the record a message of the callback thread carries.
void freeRecord(const MSG& msg) {
  // Each temporary pointer frees its record at the end of the statement. A freed delete record
  // also sets its done event, so a caller waiting for it goes on.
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
  // Until an insert replaces this ID, a value or decode message with a real job ID does not match
  // the current job and is turned away.
  none.jobId = kNoJob;
  m_current.assign(none);
  m_client.setInterface(pCallback);
}

CSyCBThread::~CSyCBThread() {
  stopThread();
  freeQueuedRecords();
}

void CSyCBThread::setReleaseWaitForTests(DWORD ms) { g_releaseWaitMs = ms; }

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
    // hr is still E_FAIL here, so the branch below makes the thread's start report kFailed.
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
    // CreateInstance returns the object with a reference count of zero; this pointer takes the
    // first reference, which keeps it alive through the calls below.
    m_sink = pSink;
    {
      CCoMutexLock lock(m_sinkLink->lock);
      m_sinkLink->pThread = this;
      m_sinkLink->hReleaseEvent = m_releaseEvent.get();
    }
    pSink->setLink(m_sinkLink);
    if (!m_sinkDecode.setInterface(pSink) || !m_sinkCallback.setInterface(pSink)) own = kFailed;
  }
  // The holder was filled on the maker's thread; fetching here gives a pointer for this apartment,
  // from which both sets of services are made.
  CComPtr<IUnknown> online = m_online.getInterface();
  m_onl = makeOnlVarServices(online, false);
  m_drive = makeOnlVarServices(online, true);
  // The manual-reset event stays signalled while the thread runs, until onDeinitThread resets it
  // for its wait.
  if (!SetEvent(m_releaseEvent.get()) && own == 0) own = kFailed;
  return base != 0 ? base : own;
}

DWORD CSyCBThread::onDeinitThread() {
  TraceCtx ctx(kCbThreadSource, "CSyCBThread::onDeinitThread");
  DWORD own = 0;
  if (m_sink) {
    // Reset before the references go: the sink's last release may come during the next lines, and
    // a later reset would wipe out its signal and let the wait run its full time.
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
  // Follows the wait and the unlink, so records posted during the wait are freed too.
  freeQueuedRecords();
  m_onl.reset();
  m_drive.reset();
  const DWORD base = CCoThread::onDeinitThread();
  return own != 0 ? own : base;
}

void CSyCBThread::unlinkSink() {
  // Under the link's lock, so whoever holds it sees both the thread and its event or neither.
  CCoMutexLock lock(m_sinkLink->lock);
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
  // If B arrives while A's handler waits in a COM call, the nested call handles B to its end
  // before A's handler resumes. A handler must therefore expect m_current and the job tables to
  // have changed after such a wait.
  m_queue.push_back(msg);
  while (!m_queue.empty()) {
    const MSG next = m_queue.front();
    // Taken off before it is handled; a nested call would otherwise find the same message in front
    // and free its record a second time.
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
  // PeekMessageA reads the calling thread's queue, so the records posted to this thread are
  // reached from onDeinitThread.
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
    // The temporary owner lives until the handler returns, so the record is valid throughout and
    // is freed even if the handler throws.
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
      // WM_QUIT is delivered only once no posted message is left, so the deletes posted here are
      // still handled after onLastJobDeleted asks for the end.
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
  // Done before the client is told: that call may pump messages, and values of this job arriving
  // meanwhile must find no decode list.
  forgetJob(record.jobID);
  // Read before endForClient, during which a nested message may replace m_current. A collection
  // thread finishes with this delete even if decode lists remain.
  const bool collection = isCollectionJob(current());
  if (collection)
    traceAt(ctx, TRACE_NOTE, __LINE__, "CJ-job : %u received delete-msg %d", record.jobID, static_cast<int>(flag));
  // Whatever asked for the delete, the job's one owner decides whether its client hears the end.
  endForClient(ctx, record.jobID);
  // Finished only once the client has heard the end.
  if (m_decodeLists.empty() || collection) onLastJobDeleted();
}

void CSyCBThread::endForClient(TraceCtx& ctx, DWORD jobID) {
  // Erasing answers whether this was a client's cyclic job and forgets it at once, so a repeated
  // delete has nothing to tell.
  const bool tells = m_clientJobs.erase(jobID) != 0;
  // False when a client's cancel made the move first; the notice and endTold are then the
  // canceller's.
  if (!m_gate->endJob(jobID)) return;
  if (tells) tellJobEnded(ctx, jobID);
  m_gate->endTold(jobID);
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
  // After an update to job 12 with rtJobId 40, a message carrying ID 3 is checked as 12 and
  // passes; with rtJobId 0 its own ID must match the current job.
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
  // The new description becomes current even when the insert is a repeat and returns false below.
  m_current.assign(record.entry.get());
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
      // If the new ID already has a list, that one stays, the moved one is destroyed and the
      // update counts as failed. A job without a list counts as moved.
      moved = m_decodeLists.insert(std::move(list)).inserted;
    }
    auto flag = m_jobs.extract(jobID);
    if (!flag.empty()) {
      flag.key() = entry.jobId;
      // The insert stands left of && so that the flag moves even when the list could not.
      moved = m_jobs.insert(std::move(flag)).inserted && moved;
    }
    if (m_clientJobs.erase(jobID) != 0) m_clientJobs.insert(entry.jobId);
    // The gate keys its states by ID too; without this, the new ID would count as freshly handed
    // out.
    m_gate->moveJob(jobID, entry.jobId);
  }
  if (moved)
    traceAt(ctx, TRACE_NOTE, __LINE__, "update for collection job %u, RT_JobID %u successfully ", jobID,
            entry.rtJobId);
  else
    traceAt(ctx, TRACE_ERROR, __LINE__, "update for collection job %u failed ", jobID);
  // A nonzero value makes serviceRuns() true, which switches onDecodeYDBMessage to m_cjService.
  m_rtService = entry.rtJobId;
  m_cjService = entry.jobId;
  return moved;
}

void CSyCBThread::deleteAllJobs() {
  // Each job's delete goes through the one path of a delete: its client hears the end there.
  for (const auto& [jobID, list] : m_decodeLists) {
    // Posted rather than handled here, because forgetJob would erase from the map this loop walks.
    auto record = std::make_unique<CAsyncCBDeleteJobParams>();
    record->jobID = jobID;
    postRecord(this, WM_DELETEJOBMESSAGE, std::move(record));
  }
  // Values that arrive before the posted deletes are now turned away. m_clientJobs keeps its
  // entries, from which those deletes still know which jobs' clients to tell.
  m_decodeLists.clear();
}

void CSyCBThread::onLastJobDeleted() {
  {
    CCoSynchronize lock(getSharedLock());
    // The cast gives null for a missing client as well as for one of another type; both are passed
    // over.
    if (auto* pEntry = dynamic_cast<SyCBClientEntry*>(getClientPtr())) pEntry->setInactive();
  }
  // Must run on this thread, since the quit request goes to the caller's own queue. After a
  // delete-all, each posted delete comes here again and merely repeats the request.
  PostQuitMessage(0);
  TraceCtx ctx(kCbThreadSource, "CSyCBThread::onLastJobDeleted");
  traceAt(ctx, TRACE_NOTE, __LINE__, "WM_QUIT sent");
}
