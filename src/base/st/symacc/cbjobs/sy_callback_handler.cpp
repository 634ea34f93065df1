#include "base/st/symacc/cbjobs/sy_callback_handler.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "base/st/symacc/cbjobs/sy_cb_stalled_threads.h"
#include "base/st/symacc/cbjobs/sy_cb_thread.h"
#include "base/st/symacc/cbjobs/sy_collection_jobs.h"
#include "co/com/co_wait_budget.h"
#include "co/trace/trace.h"
#include "platform/wintime.h"

namespace {

constexpr const char* kHandlerSource = "sy_callback_handler.cpp";
constexpr DWORD kClientIdBase = 0x80000000;
constexpr DWORD kSysVarIdBase = 0xFFFF;
constexpr DWORD kSysVarIdLast = 0x7FFFFFFF;

std::atomic<DWORD> g_handlerClientJobCounter{kClientIdBase};
std::atomic<DWORD> g_handlerSysVarJobCounter{kSysVarIdBase};

// The next offline ID after cur: above 0xFFFF, below 0x80000000.
DWORD nextSysVarID(DWORD cur) {
  const DWORD next = (cur < kSysVarIdBase ? kSysVarIdBase : cur) + 1;
  return next > kSysVarIdLast ? kSysVarIdBase + 1 : next;
}

// A job record for a job made without one: job ID and a cyclic flag, all else zero.
class SyRelayJobEntry {
 public:
  explicit SyRelayJobEntry(DWORD jobID) {
    m_entry = CJEntry{};
    VariantInit(&m_entry.value);
    m_entry.jobId = jobID;
    m_entry.cyclic = 1;
  }
  const CJEntry& get() const { return m_entry; }

 private:
  CJEntry m_entry;
};

bool isCollectionRecord(const CJEntry& entry) {
  return entry.kind == kJobKindCollection || entry.kind == kJobKindCollectionThread;
}

// The milliseconds left until end (0 once it has passed).
DWORD msUntil(ULONGLONG end) {
  const ULONGLONG now = GetTickCount64();
  return now < end ? static_cast<DWORD>(end - now) : 0;
}

}  // namespace

SyCallbackHandler::SyCallbackHandler(IMC_Context* const* ppContext, IMC_Ident* pIdent)
    : m_ppContext(ppContext), m_pIdent(pIdent) {}

SyCallbackHandler::~SyCallbackHandler() {
  try {
    removeFinishedEntries();
    // A removal may also drop other jobs (those of entries that ended meanwhile): walk a copy.
    std::vector<DWORD> jobIDs;
    {
      std::lock_guard<std::mutex> lock(m_lock);
      jobIDs.reserve(m_jobs.size());
      for (const auto& job : m_jobs) jobIDs.push_back(job.first);
    }
    handOverSharedCollectionJobs(jobIDs);
    const CCoWaitBudget budget(endWaitMs());
    const ULONGLONG end = budget.end();
    const bool bounded = !budget.shortened() && end > GetTickCount64();
    TraceCtx ctx(kHandlerSource, "SyCallbackHandler::~SyCallbackHandler");
    static_cast<void>(removeAllUntil(ctx, jobIDs, 0, end));
    {
      std::lock_guard<std::mutex> lock(m_lock);
      ClientMap all = std::exchange(m_clients, {});
      for (auto& [key, entry] : all) retireLocked(std::move(entry));
    }
    waitForEndingThreads(end, bounded);
  } catch (...) {
    TraceCtx ctx(kHandlerSource, "SyCallbackHandler::~SyCallbackHandler");
    traceAt(ctx, TRACE_ERROR, __LINE__, "caught any unhandled exception");
  }
}

void SyCallbackHandler::retireLocked(EntryPtr entry) {
  if (!entry) return;
  reapLocked();
  m_ending.push_back(EndingThread{entry->threadJoin(), entry->gate()});
}

void SyCallbackHandler::reapLocked() {
  std::erase_if(m_ending, [](const EndingThread& ending) { return ending.join->ended(); });
}

DWORD SyCallbackHandler::endWaitMs() {
  // A server that left an earlier end's threads waiting still holds them: no wait for it again.
  return SyCBStalledThreads::any() ? 0 : kEndWaitMs;
}

void SyCallbackHandler::waitForEndingThreads(ULONGLONG end, bool bounded) {
  std::vector<EndingThread> ending;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    ending = std::exchange(m_ending, {});
  }
  // A thread in whose call chain the caller is runs this very call, or waits for it. The others
  // are awaited in one wait, which serves the calls of each: one that calls here is not held
  // while another is awaited.
  std::vector<bool> covered;
  std::vector<CCoThreadJoin::Awaited> awaited;
  for (const EndingThread& thread : ending) {
    covered.push_back(!thread.waitedFor && !thread.gate->calledFromThread());
    if (covered.back()) awaited.push_back({thread.join.get(), nullptr});
  }
  const DWORD ms = msUntil(end);
  if (ms > 0 && !awaited.empty()) static_cast<void>(CCoThreadJoin::waitForAll(awaited, ms));
  std::vector<EndingThread> left;
  for (size_t i = 0; i < ending.size(); ++i) {
    EndingThread& thread = ending[i];
    if (thread.join->ended()) continue;
    if (covered[i] && bounded) {
      thread.waitedFor = true;
      SyCBStalledThreads::add(thread.join);
    }
    left.push_back(std::move(thread));
  }
  if (!left.empty()) {
    std::lock_guard<std::mutex> lock(m_lock);
    for (EndingThread& thread : left) m_ending.push_back(std::move(thread));
  }
  if (!left.empty()) {
    TraceCtx ctx(kHandlerSource, "SyCallbackHandler::waitForEndingThreads");
    traceAt(ctx, TRACE_WARNING, __LINE__, "%u callback threads still ending", static_cast<unsigned>(left.size()));
  }
}

DWORD SyCallbackHandler::getNewClientJobID() {
  DWORD cur = g_handlerClientJobCounter.load();
  for (;;) {
    DWORD next = cur + 1;
    if ((next & kClientIdBase) == 0) next = kClientIdBase;
    if (g_handlerClientJobCounter.compare_exchange_weak(cur, next)) return next;
  }
}

DWORD SyCallbackHandler::getNewSysVarJobID() const {
  for (;;) {
    DWORD cur = g_handlerSysVarJobCounter.load();
    DWORD next = nextSysVarID(cur);
    while (!g_handlerSysVarJobCounter.compare_exchange_weak(cur, next)) next = nextSysVarID(cur);
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_jobs.count(next) == 0) return next;
  }
}

void SyCallbackHandler::setJobCounters(DWORD client, DWORD offline) {
  g_handlerClientJobCounter = client;
  g_handlerSysVarJobCounter = offline;
}

SyCallbackHandler::EntryPtr SyCallbackHandler::makeThread(TraceCtx& ctx, IUnknown* pCallback, IUnknown* pOnline) {
  auto entry = std::make_shared<SyCBClientEntry>();
  auto thread = std::make_unique<CSyCBThread>(pCallback);
  thread->setDeliveryGate(entry->gate());
  thread->setScope(pOnline);
  const bool held = thread->setCxtInterface(m_ppContext != nullptr ? *m_ppContext : nullptr) &&
                    thread->setIdentInterface(m_pIdent) && thread->setOnlInterface(pOnline);
  if (!held) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "create thread failed");
    return nullptr;
  }
  // The thread owns itself from the start on; a failed start has deleted it.
  if (!thread.release()->startThread(entry.get(), CSyCBThread::kStartFlags)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "create thread failed");
    return nullptr;
  }
  entry->adoptThreadJoin();
  return entry;
}

SyCallbackHandler::EntryPtr SyCallbackHandler::findEntryLocked(TraceCtx& ctx, DWORD jobID,
                                                               const SyCBJobInfo& info) const {
  const auto it = m_clients.find({info.pCallback, info.entryJobID});
  if (it != m_clients.end() && it->second) return it->second;
  traceAt(ctx, TRACE_ERROR, __LINE__, "clientmap broken for jobid %u", jobID);
  return nullptr;
}

SyCallbackHandler::EntryPtr SyCallbackHandler::findJobEntry(TraceCtx& ctx, DWORD jobID) const {
  std::lock_guard<std::mutex> lock(m_lock);
  const auto job = m_jobs.find(jobID);
  return job != m_jobs.end() ? findEntryLocked(ctx, jobID, job->second) : nullptr;
}

SyDecodeHolder SyCallbackHandler::decodeHolderOf(TraceCtx& ctx, DWORD cj) const {
  const EntryPtr entry = findJobEntry(ctx, cj);
  SyDecodeHolder holder = entry ? entry->getYDBDecodeHolder() : nullptr;
  // Another instance's thread may serve it.
  if (!holder) holder = SyCollectionJobs::instance().decodeOf(m_scope.load(), cj);
  if (!holder) traceAt(ctx, TRACE_WARNING, __LINE__, "no thread of collection job %u", cj);
  return holder;
}

bool SyCallbackHandler::insertClientAndMakeThread(IUnknown* pCallback, IUnknown* pOnline, DWORD jobID, BYTE driveParam,
                                                  SyDecodeList decode, IMC_YDBDecode** ppDecode,
                                                  IReadVarAsyncCallback** ppCallback, const CJEntry* pJob, DWORD cj) {
  TraceCtx ctx(kHandlerSource, "SyCallbackHandler::insertClientAndMakeThread");
  removeFinishedEntries();
  if (ppDecode != nullptr) *ppDecode = nullptr;
  if (pCallback == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "got zero pointer as callback");
    return false;
  }
  const SyRelayJobEntry relay(jobID);
  const CJEntry& job = pJob != nullptr ? *pJob : relay.get();
  if (pOnline != nullptr) m_scope = pOnline;
  SyDecodeHolder cjDecode = cj != 0 ? decodeHolderOf(ctx, cj) : nullptr;
  EntryPtr found;
  bool taken = false;
  DWORD epoch = 0;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (const auto it = m_clients.find({pCallback, jobID}); it != m_clients.end()) found = it->second;
    epoch = m_epoch;
    taken = !acceptsLocked(epoch) || m_jobs.count(jobID) != 0;
  }
  if (found) {
    CComPtr<IMC_YDBDecode> sink = found->getYDBDecode();
    bool posted = false;
    if (sink) {
      posted = found->postInsertJob(jobID, std::move(decode), job, driveParam, cj, std::move(cjDecode));
      if (!posted) traceAt(ctx, TRACE_ERROR, __LINE__, "insert job failed");
    }
    if (posted && cj != 0) {  // the job runs in another collection job now
      std::lock_guard<std::mutex> lock(m_lock);
      if (const auto it = m_jobs.find(jobID); it != m_jobs.end() && it->second.cj != cj) {
        releaseLocked(jobID, it->second);
        it->second.cj = cj;
        SyCollectionJobs::instance().join(m_scope.load(), cj, this, jobID);
      }
    }
    if (ppDecode != nullptr) *ppDecode = sink.Detach();
    traceAt(ctx, TRACE_NOTE, __LINE__, "client thread for JobID %u already running", jobID);
    return posted;
  }
  if (taken) {  // another client's job (taking its ID would orphan its entry), or all jobs ended
    traceAt(ctx, TRACE_ERROR, __LINE__, "insert client entry failed");
    traceAt(ctx, TRACE_ERROR, __LINE__, "error occurred");
    return false;
  }
  EntryPtr entry = makeThread(ctx, pCallback, pOnline);
  CComPtr<IMC_YDBDecode> sinkDecode = entry ? entry->getYDBDecode() : nullptr;
  CComPtr<IReadVarAsyncCallback> sinkCallback = entry ? entry->getReadVarCallback() : nullptr;
  bool inserted = sinkDecode && sinkCallback &&
                  entry->postInsertJob(jobID, std::move(decode), job, driveParam, cj, std::move(cjDecode));
  {
    std::lock_guard<std::mutex> lock(m_lock);
    // All jobs may have ended, or the ID been taken, while the thread started.
    inserted = inserted && acceptsLocked(epoch) && m_jobs.count(jobID) == 0 && m_clients.count({pCallback, jobID}) == 0;
    const bool collection = isCollectionRecord(job) && job.jobId == jobID;
    SyCollectionJobs& registry = SyCollectionJobs::instance();
    if (inserted && collection && driveParam != 0) {
      // A drive collection job serves the drive reads of every instance: no instance holds it.
      registry.holdDrive(m_scope.load(), jobID, entry, job);
    } else if (inserted) {
      m_clients.emplace(ClientKey{pCallback, jobID}, entry);
      m_jobs[jobID] = SyCBJobInfo{pCallback, jobID, kKindOnline, driveParam, cj, collection};
      if (collection) registry.serve(m_scope.load(), jobID, this, entry->getYDBDecodeHolder());
      if (cj != 0) registry.join(m_scope.load(), cj, this, jobID);
      if (driveParam != 0) registry.enterDrive(m_scope.load(), jobID);
    } else {
      retireLocked(std::move(entry));  // ends a thread that came up
    }
  }
  if (!inserted) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error occurred");
    return false;
  }
  if (ppDecode != nullptr) *ppDecode = sinkDecode.Detach();
  if (ppCallback != nullptr) *ppCallback = sinkCallback.Detach();
  traceAt(ctx, TRACE_NOTE, __LINE__, "inserted new ClientEntry for JobID %u", jobID);
  return true;
}

bool SyCallbackHandler::insertClientAndMakeThread(IUnknown* pCallback, DWORD kind, DWORD jobID, BYTE driveParam) {
  TraceCtx ctx(kHandlerSource, "SyCallbackHandler::insertClientAndMakeThread");
  removeFinishedEntries();
  if (pCallback == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "got zero pointer as callback");
    return false;
  }
  EntryPtr entry;
  DWORD epoch = 0;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    epoch = m_epoch;
    if (!acceptsLocked(epoch) || m_jobs.count(jobID) != 0) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "insert client entry failed");
      traceAt(ctx, TRACE_ERROR, __LINE__, "error occurred");
      return false;
    }
    if (const auto found = m_clients.find({pCallback, jobID}); found != m_clients.end()) entry = found->second;
  }
  const bool fresh = !entry;
  if (fresh) {
    traceAt(ctx, TRACE_NOTE, __LINE__, "create new client entry");
    traceAt(ctx, TRACE_NOTE, __LINE__, "trying to create thread for job id %u...", jobID);
    entry = makeThread(ctx, pCallback, nullptr);
  }
  bool inserted = entry && entry->postInsertJob(jobID, SyDecodeList{}, SyRelayJobEntry(jobID).get(), driveParam);
  {
    std::lock_guard<std::mutex> lock(m_lock);
    inserted = inserted && acceptsLocked(epoch) && m_jobs.count(jobID) == 0 &&
               (!fresh || m_clients.count({pCallback, jobID}) == 0);
    if (inserted) {
      if (fresh) m_clients.emplace(ClientKey{pCallback, jobID}, entry);
      m_jobs[jobID] = SyCBJobInfo{pCallback, jobID, kind, driveParam};
    } else if (fresh) {
      retireLocked(std::move(entry));
    }
  }
  if (!inserted) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "insert job failed");
    traceAt(ctx, TRACE_ERROR, __LINE__, "error occurred");
    return false;
  }
  traceAt(ctx, TRACE_NOTE, __LINE__, "job id %u inserted in map", jobID);
  return true;
}

DWORD SyCallbackHandler::startOneTimeAsynchReadThread(IUnknown* pCallback, IUnknown* pOnline, DWORD jobID,
                                                      SyDecodeList decode, SyOnlAddrList addresses, BYTE driveParam) {
  TraceCtx ctx(kHandlerSource, "SyCallbackHandler::startOneTimeAsynchReadThread");
  if (pCallback == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "got zero pointer as callback");
    return kNullCallback;
  }
  const DWORD epoch = startEpoch();
  EntryPtr entry = makeThread(ctx, pCallback, pOnline);
  bool started = false;
  {
    // Decided before the read is posted: a read that all jobs' end met never starts.
    std::lock_guard<std::mutex> lock(m_lock);
    if (entry && acceptsLocked(epoch) && m_clients.count({pCallback, jobID}) == 0) {
      m_clients.emplace(ClientKey{pCallback, jobID}, entry);
      started = true;
    } else {
      retireLocked(std::move(entry));
    }
  }
  if (started && !entry->postOneTimeRead(jobID, std::move(decode), std::move(addresses), driveParam)) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (const auto it = m_clients.find({pCallback, jobID}); it != m_clients.end() && it->second == entry) {
      m_clients.erase(it);
      retireLocked(std::move(entry));
    }
    started = false;
  }
  if (!started) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "create thread for job id %u failed", jobID);
    return kFailed;
  }
  traceAt(ctx, TRACE_NOTE, __LINE__, "thread for job id 0x%08X created", jobID);
  return 0;
}

bool SyCallbackHandler::onDataChanged(DWORD jobID, const VARIANT& values, const VARIANT& qualities) {
  TraceCtx ctx(kHandlerSource, "SyCallbackHandler::onDataChanged");
  EntryPtr entry;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    const auto job = m_jobs.find(jobID);
    if (job == m_jobs.end()) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "jobid %u not found", jobID);
      return false;
    }
    entry = findEntryLocked(ctx, jobID, job->second);
  }
  return entry && entry->onDataChanged(jobID, values, qualities);
}

bool SyCallbackHandler::updateCJobEntry(DWORD jobID, const CJEntry* pJob) {
  TraceCtx ctx(kHandlerSource, "SyCallbackHandler::updateCJobEntry");
  removeFinishedEntries();
  std::lock_guard<std::mutex> lock(m_lock);
  const auto job = m_jobs.find(jobID);
  if (job == m_jobs.end() || pJob == nullptr) {
    // A collection job this handler handed over goes on at its thread.
    const EntryPtr adopted = pJob != nullptr ? SyCollectionJobs::instance().adopted(m_scope.load(), jobID) : nullptr;
    if (adopted && pJob->jobId == jobID) return adopted->postUpdateJob(jobID, *pJob);
    traceAt(ctx, TRACE_NOTE, __LINE__, "jobid %u in this object not found", jobID);
    return false;
  }
  const EntryPtr entry = findEntryLocked(ctx, jobID, job->second);
  if (!entry || !entry->postUpdateJob(jobID, *pJob)) return false;
  if (pJob->jobId == jobID) return true;
  if (!m_jobs.emplace(pJob->jobId, job->second).second) return false;  // the target is another job's
  m_jobs.erase(job);
  return true;
}

SyCallbackHandler::EntryPtr SyCallbackHandler::takeJob(TraceCtx& ctx, DWORD jobID, DWORD* pKind) {
  std::lock_guard<std::mutex> lock(m_lock);
  const auto job = m_jobs.find(jobID);
  if (job == m_jobs.end()) {
    traceAt(ctx, TRACE_NOTE, __LINE__, "jobid %u in this object not found", jobID);
    return nullptr;
  }
  EntryPtr entry = findEntryLocked(ctx, jobID, job->second);
  if (!entry) return nullptr;
  if (entry->gate()->hasEnded(jobID)) {  // its thread ended it: no such job any more
    releaseLocked(jobID, job->second);
    m_jobs.erase(job);
    traceAt(ctx, TRACE_NOTE, __LINE__, "jobid %u ended by its thread", jobID);
    return nullptr;
  }
  if (pKind != nullptr) *pKind = job->second.kind;
  releaseLocked(jobID, job->second);
  m_jobs.erase(job);
  return entry;
}

void SyCallbackHandler::releaseLocked(DWORD jobID, const SyCBJobInfo& info) const {
  SyCollectionJobs& registry = SyCollectionJobs::instance();
  if (info.collection) registry.drop(m_scope.load(), jobID, this);
  if (info.cj != 0) registry.leave(m_scope.load(), info.cj, this, jobID);
  if (info.driveParam != 0) registry.leaveDrive(m_scope.load(), jobID);
}

void SyCallbackHandler::handOverSharedCollectionJobs(std::vector<DWORD>& jobIDs) {
  TraceCtx ctx(kHandlerSource, "SyCallbackHandler::handOverSharedCollectionJobs");
  std::lock_guard<std::mutex> lock(m_lock);
  std::erase_if(jobIDs, [&](DWORD jobID) {
    const auto job = m_jobs.find(jobID);
    if (job == m_jobs.end() || !job->second.collection) return false;
    const auto client = m_clients.find({job->second.pCallback, job->second.entryJobID});
    if (client == m_clients.end() || !client->second) return false;
    if (!SyCollectionJobs::instance().adoptIfShared(m_scope.load(), jobID, this, client->second)) return false;
    traceAt(ctx, TRACE_NOTE, __LINE__, "collection job %u goes on for other instances' jobs", jobID);
    m_clients.erase(client);
    m_jobs.erase(job);
    return true;
  });
}

bool SyCallbackHandler::servesCollectionJob(DWORD cj) const {
  return hasJob(cj) || SyCollectionJobs::instance().served(cj);
}

bool SyCallbackHandler::removeSingleService(DWORD jobID, DWORD* pKind, BYTE cancel) {
  TraceCtx ctx(kHandlerSource, "SyCallbackHandler::removeSingleService");
  removeFinishedEntries();
  const EntryPtr entry = takeJob(ctx, jobID, pKind);
  if (!entry) return false;
  // Unlocked, holding the entry: the wait serves the thread's calls, which may be other operations.
  entry->deleteJobAndWait(jobID, cancel);
  return true;
}

bool SyCallbackHandler::closeForClient(DWORD jobID) {
  TraceCtx ctx(kHandlerSource, "SyCallbackHandler::closeForClient");
  const EntryPtr entry = findJobEntry(ctx, jobID);
  if (!entry) return false;
  // Unlocked, holding the entry: the wait serves the thread's calls.
  return entry->closeUnlessEnded(jobID);
}

bool SyCallbackHandler::closedForClient(DWORD jobID) const {
  TraceCtx ctx(kHandlerSource, "SyCallbackHandler::closedForClient");
  const EntryPtr entry = findJobEntry(ctx, jobID);
  return entry && entry->gate()->closedByClient(jobID);
}

bool SyCallbackHandler::finishSingleService(DWORD jobID) {
  TraceCtx ctx(kHandlerSource, "SyCallbackHandler::finishSingleService");
  removeFinishedEntries();
  const EntryPtr entry = takeJob(ctx, jobID, nullptr);
  // Unlocked, holding the entry: the wait serves the thread's calls.
  return entry && entry->endJobAfterValues(jobID);
}

bool SyCallbackHandler::dropSingleService(DWORD jobID) {
  TraceCtx ctx(kHandlerSource, "SyCallbackHandler::dropSingleService");
  removeFinishedEntries();
  const EntryPtr entry = takeJob(ctx, jobID, nullptr);
  return entry && entry->postDeleteJob(jobID, CAsyncCBDeleteJobParams::kLeaveBackEnd);
}

bool SyCallbackHandler::removeJobs(const std::set<DWORD>& jobIDs) {
  TraceCtx ctx(kHandlerSource, "SySysVarServer::removeJobs");
  std::lock_guard<std::mutex> lock(m_lock);
  for (const DWORD jobID : jobIDs) {
    const auto job = m_jobs.find(jobID);
    if (job == m_jobs.end()) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "jobid %u not found", jobID);
      continue;
    }
    const EntryPtr entry = findEntryLocked(ctx, jobID, job->second);
    if (!entry) continue;
    m_jobs.erase(job);
    entry->postDeleteJob(jobID, 0);
  }
  return true;
}

bool SyCallbackHandler::removeAllUntil(TraceCtx& ctx, const std::vector<DWORD>& jobIDs, BYTE cancel, ULONGLONG end) {
  bool result = true;
  std::vector<std::pair<DWORD, std::pair<EntryPtr, std::shared_ptr<CCoHandle>>>> pending;
  for (const DWORD jobID : jobIDs) {
    EntryPtr entry = takeJob(ctx, jobID, nullptr);
    // A job whose thread ended it meanwhile (its entry finished) is gone already.
    std::shared_ptr<CCoHandle> done;
    if (!entry || !entry->postDeleteJobSignalled(jobID, cancel, done)) {
      if (hasJob(jobID)) result = false;
      continue;
    }
    if (done) pending.push_back({jobID, {std::move(entry), std::move(done)}});
  }
  // One wait for all, serving each thread's calls; once the bound is spent the threads get on by
  // themselves.
  std::vector<CCoThreadJoin::Awaited> awaited;
  for (const auto& [jobID, wait] : pending) awaited.push_back({wait.first->threadJoin().get(), wait.second->get()});
  const DWORD ms = msUntil(end);
  if (ms == 0 || awaited.empty()) return result;
  const std::vector<bool> done = CCoThreadJoin::waitForAll(awaited, ms);
  for (size_t i = 0; i < pending.size(); ++i)
    if (!done[i]) traceAt(ctx, TRACE_ERROR, __LINE__, "delete of job %u not done within %u ms", pending[i].first, ms);
  return result;
}

bool SyCallbackHandler::servesSysVarLocked(const ClientKey& key) const {
  return std::any_of(m_jobs.begin(), m_jobs.end(), [&](const auto& job) {
    return job.second.kind == kKindSysVar && job.second.pCallback == key.first && job.second.entryJobID == key.second;
  });
}

bool SyCallbackHandler::resetServices(bool keepSysVar) {
  TraceCtx ctx(kHandlerSource, "SyCallbackHandler::resetAllServices");
  removeFinishedEntries();
  std::vector<DWORD> jobIDs;
  {
    // A start still in progress (on another thread, or in a wait below) fails.
    std::lock_guard<std::mutex> lock(m_lock);
    ++m_epoch;
    for (const auto& [jobID, info] : m_jobs)
      if (!keepSysVar || info.kind != kKindSysVar) jobIDs.push_back(jobID);
  }
  handOverSharedCollectionJobs(jobIDs);
  const CCoWaitBudget budget(endWaitMs());
  const ULONGLONG end = budget.end();
  const bool bounded = !budget.shortened() && end > GetTickCount64();
  const bool result = removeAllUntil(ctx, jobIDs, 1, end);
  {
    std::lock_guard<std::mutex> lock(m_lock);
    std::erase_if(m_jobs, [&](const auto& job) {
      const bool ends = !keepSysVar || job.second.kind != kKindSysVar;
      if (ends) releaseLocked(job.first, job.second);
      return ends;
    });
    for (auto it = m_clients.begin(); it != m_clients.end();) {
      if (keepSysVar && servesSysVarLocked(it->first)) {
        ++it;
        continue;
      }
      EntryPtr entry = std::move(it->second);
      it = m_clients.erase(it);
      retireLocked(std::move(entry));  // asks its thread to delete all its jobs
    }
    ++m_epoch;
  }
  // The threads end once they have told their clients; none outlives the end of all jobs but one
  // in whose call chain the caller is, or one held at a silent server (it gets on by itself).
  waitForEndingThreads(end, bounded);
  traceAt(ctx, TRACE_NOTE, __LINE__, "all services deleted");
  return result;
}

void SyCallbackHandler::removeFinishedEntries() {
  TraceCtx ctx(kHandlerSource, "SyCallbackHandler::removeFinishedEntries");
  std::lock_guard<std::mutex> lock(m_lock);
  for (auto it = m_clients.begin(); it != m_clients.end();) {
    if (it->second && it->second->isActive()) {
      ++it;
      continue;
    }
    const DWORD jobID = it->first.second;
    std::erase_if(m_jobs, [&](const auto& job) {
      const bool its = job.second.pCallback == it->first.first && job.second.entryJobID == jobID;
      if (its) releaseLocked(job.first, job.second);
      return its;
    });
    traceAt(ctx, TRACE_NOTE, __LINE__, "removed Entry for JobID %u", jobID);
    EntryPtr entry = std::move(it->second);
    it = m_clients.erase(it);
    retireLocked(std::move(entry));
  }
  reapLocked();
}

bool SyCallbackHandler::useIVarService(DWORD jobID) const {
  std::lock_guard<std::mutex> lock(m_lock);
  const auto job = m_jobs.find(jobID);
  return job != m_jobs.end() && job->second.driveParam != 0;
}
