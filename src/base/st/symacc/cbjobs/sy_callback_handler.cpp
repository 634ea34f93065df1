#include "base/st/symacc/cbjobs/sy_callback_handler.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "base/st/symacc/cbjobs/sy_cb_thread.h"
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
    static_cast<void>(resetServices(false));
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

void SyCallbackHandler::waitForEndingThreads(ULONGLONG end, bool bounded) {
  std::vector<EndingThread> ending;
  {
    CCoMutexLock lock(m_lock);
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
    if (covered[i] && bounded) thread.waitedFor = true;
    left.push_back(std::move(thread));
  }
  if (left.empty()) return;
  {
    CCoMutexLock lock(m_lock);
    for (EndingThread& thread : left) m_ending.push_back(std::move(thread));
  }
  TraceCtx ctx(kHandlerSource, "SyCallbackHandler::waitForEndingThreads");
  traceAt(ctx, TRACE_WARNING, __LINE__, "%u callback threads still ending", static_cast<unsigned>(left.size()));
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
    CCoMutexLock lock(m_lock);
    if (m_jobs.count(next) == 0) return next;
  }
}

void SyCallbackHandler::setJobCounters(DWORD client, DWORD offline) {
  g_handlerClientJobCounter = client;
  g_handlerSysVarJobCounter = offline;
}

SyCallbackHandler::EntryPtr SyCallbackHandler::makeThread(TraceCtx& ctx, IUnknown* pCallback, IUnknown* pOnline,
                                                          std::shared_ptr<SyDeviceJobs> device) {
  EntryPtr entry =
      SyCBClientEntry::startThread(SyCBThreadSetup{.client = pCallback,
                                                   .context = m_ppContext != nullptr ? *m_ppContext : nullptr,
                                                   .ident = m_pIdent,
                                                   .online = pOnline,
                                                   .device = std::move(device)});
  if (!entry) traceAt(ctx, TRACE_ERROR, __LINE__, "create thread failed");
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
  CCoMutexLock lock(m_lock);
  const auto job = m_jobs.find(jobID);
  return job != m_jobs.end() ? findEntryLocked(ctx, jobID, job->second) : nullptr;
}

bool SyCallbackHandler::insertClientAndMakeThread(IUnknown* pCallback, IUnknown* pOnline, DWORD jobID, BYTE driveParam,
                                                  SyDecodeList decode, IMC_YDBDecode** ppDecode,
                                                  IReadVarAsyncCallback** ppCallback, const CJEntry* pJob) {
  TraceCtx ctx(kHandlerSource, "SyCallbackHandler::insertClientAndMakeThread");
  removeFinishedEntries();
  if (ppDecode != nullptr) *ppDecode = nullptr;
  if (pCallback == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "got zero pointer as callback");
    return false;
  }
  const SyRelayJobEntry relay(jobID);
  const CJEntry& job = pJob != nullptr ? *pJob : relay.get();
  EntryPtr found;
  bool taken = false;
  DWORD epoch = 0;
  {
    CCoMutexLock lock(m_lock);
    if (const auto it = m_clients.find({pCallback, jobID}); it != m_clients.end()) found = it->second;
    epoch = m_epoch;
    taken = !acceptsLocked(epoch) || m_jobs.count(jobID) != 0;
  }
  if (found) {
    CComPtr<IMC_YDBDecode> sink = found->getYDBDecode();
    bool posted = false;
    if (sink) {
      posted = found->postInsertJob(jobID, std::move(decode), job, driveParam);
      if (!posted) traceAt(ctx, TRACE_ERROR, __LINE__, "insert job failed");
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
  std::shared_ptr<SyDeviceJobs> device = SyDeviceJobs::of(pOnline);
  EntryPtr entry = makeThread(ctx, pCallback, pOnline, device);
  CComPtr<IMC_YDBDecode> sinkDecode = entry ? entry->getYDBDecode() : nullptr;
  CComPtr<IReadVarAsyncCallback> sinkCallback = entry ? entry->getReadVarCallback() : nullptr;
  bool inserted = sinkDecode && sinkCallback && entry->postInsertJob(jobID, std::move(decode), job, driveParam);
  {
    CCoMutexLock lock(m_lock);
    // All jobs may have ended, or the ID been taken, while the thread started.
    inserted = inserted && acceptsLocked(epoch) && m_jobs.count(jobID) == 0 && m_clients.count({pCallback, jobID}) == 0;
    if (inserted) {
      m_clients.emplace(ClientKey{pCallback, jobID}, entry);
      // A cyclic job is its client's once its start returns (handOut); a one-time read's
      // delivery is under way at once.
      const bool cyclic = job.cyclic != 0;
      m_jobs[jobID] = SyCBJobInfo{pCallback, jobID, kKindOnline, driveParam, cyclic, cyclic, device};
    }
  }
  if (!inserted) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error occurred");
    if (entry) {
      // The thread may hold the job already: it goes without a word (the start fails), and the
      // thread that came up ends.
      static_cast<void>(entry->dropForClient(jobID));  // false: the thread never took it
      CCoMutexLock lock(m_lock);
      retireLocked(std::move(entry));
    }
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
    CCoMutexLock lock(m_lock);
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
    entry = makeThread(ctx, pCallback, nullptr, nullptr);
  }
  bool inserted = entry && entry->postInsertJob(jobID, SyDecodeList{}, SyRelayJobEntry(jobID).get(), driveParam);
  {
    CCoMutexLock lock(m_lock);
    inserted = inserted && acceptsLocked(epoch) && m_jobs.count(jobID) == 0 &&
               (!fresh || m_clients.count({pCallback, jobID}) == 0);
    if (inserted) {
      if (fresh) m_clients.emplace(ClientKey{pCallback, jobID}, entry);
      m_jobs[jobID] = SyCBJobInfo{pCallback, jobID, kind, driveParam, true, false, {}};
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
  // A read of its own: nothing of it is at the server.
  EntryPtr entry = makeThread(ctx, pCallback, pOnline, nullptr);
  bool started = false;
  {
    // Decided before the read is posted: a read that all jobs' end met never starts.
    CCoMutexLock lock(m_lock);
    if (entry && acceptsLocked(epoch) && m_clients.count({pCallback, jobID}) == 0) {
      m_clients.emplace(ClientKey{pCallback, jobID}, entry);
      started = true;
    } else {
      retireLocked(std::move(entry));
    }
  }
  if (started && !entry->postOneTimeRead(jobID, std::move(decode), std::move(addresses), driveParam)) {
    CCoMutexLock lock(m_lock);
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
    CCoMutexLock lock(m_lock);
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
  CCoMutexLock lock(m_lock);
  const auto job = m_jobs.find(jobID);
  if (job == m_jobs.end() || pJob == nullptr) {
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

SyCallbackHandler::Taken SyCallbackHandler::takeJob(TraceCtx& ctx, DWORD jobID) {
  CCoMutexLock lock(m_lock);
  const auto job = m_jobs.find(jobID);
  if (job == m_jobs.end()) {
    traceAt(ctx, TRACE_NOTE, __LINE__, "jobid %u in this object not found", jobID);
    return {};
  }
  Taken taken{findEntryLocked(ctx, jobID, job->second), job->second};
  m_jobs.erase(job);
  // Its thread ended it (with a reply the back-end ended it with: removed there): no such job.
  if (taken.entry && taken.entry->gate()->hasEnded(jobID)) {
    traceAt(ctx, TRACE_NOTE, __LINE__, "jobid %u ended by its thread", jobID);
    return {};
  }
  return taken;
}

void SyCallbackHandler::handOverRemoval(DWORD jobID, const SyCBJobInfo& info) {
  const std::shared_ptr<SyDeviceJobs> device = info.device.lock();
  if (info.kind != kKindOnline || !device) return;
  const bool drive = info.driveParam != 0;
  device->post([jobID, drive](SyDeviceJobs::Jobs& jobs) {
    SyRemovalAnswer answer;
    jobs.removeMember(jobID, drive, answer);
  });
}

bool SyCallbackHandler::removeSingleService(DWORD jobID, DWORD* pKind) {
  TraceCtx ctx(kHandlerSource, "SyCallbackHandler::removeSingleService");
  removeFinishedEntries();
  const Taken taken = takeJob(ctx, jobID);
  if (!taken.entry) return false;
  if (pKind != nullptr) *pKind = taken.info.kind;
  handOverRemoval(jobID, taken.info);
  // Unlocked, holding the entry: the wait serves the thread's calls, which may be other operations.
  static_cast<void>(taken.entry->deleteJobAndWait(jobID));
  return true;
}

bool SyCallbackHandler::dropSingleService(DWORD jobID) {
  TraceCtx ctx(kHandlerSource, "SyCallbackHandler::dropSingleService");
  removeFinishedEntries();
  const Taken taken = takeJob(ctx, jobID);
  if (!taken.entry) return false;
  handOverRemoval(jobID, taken.info);
  // Unlocked, holding the entry: the close's wait for a delivery under way serves the thread's calls.
  return taken.entry->dropForClient(jobID);
}

bool SyCallbackHandler::cancelForClient(DWORD jobID, std::shared_ptr<SyDeviceJobs>& device, DWORD* pKind) {
  TraceCtx ctx(kHandlerSource, "SyCallbackHandler::cancelForClient");
  removeFinishedEntries();
  device.reset();
  const Taken taken = takeJob(ctx, jobID);
  if (!taken.entry) return false;
  // Unlocked, holding the entry: the wait for a delivery under way serves the thread's calls.
  if (!taken.entry->endForClient(jobID, taken.info.cyclic)) return false;
  device = taken.info.device.lock();
  if (pKind != nullptr) *pKind = taken.info.kind;
  static_cast<void>(taken.entry->postDeleteJob(jobID));
  return true;
}

bool SyCallbackHandler::handOut(DWORD jobID) {
  CCoMutexLock lock(m_lock);
  const auto job = m_jobs.find(jobID);
  if (job == m_jobs.end()) return false;
  job->second.starting = false;
  return true;
}

bool SyCallbackHandler::finishSingleService(DWORD jobID) {
  TraceCtx ctx(kHandlerSource, "SyCallbackHandler::finishSingleService");
  removeFinishedEntries();
  const Taken taken = takeJob(ctx, jobID);
  // Unlocked, holding the entry: the wait serves the thread's calls.
  return taken.entry && taken.entry->endJobAfterValues(jobID);
}

bool SyCallbackHandler::removeJobs(const std::set<DWORD>& jobIDs) {
  TraceCtx ctx(kHandlerSource, "SySysVarServer::removeJobs");
  CCoMutexLock lock(m_lock);
  for (const DWORD jobID : jobIDs) {
    const auto job = m_jobs.find(jobID);
    if (job == m_jobs.end()) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "jobid %u not found", jobID);
      continue;
    }
    const EntryPtr entry = findEntryLocked(ctx, jobID, job->second);
    if (!entry) continue;
    m_jobs.erase(job);
    entry->postDeleteJob(jobID);
  }
  return true;
}

void SyCallbackHandler::removeAllUntil(TraceCtx& ctx, const std::vector<DWORD>& jobIDs, ULONGLONG end) {
  std::vector<std::shared_ptr<SyDeviceJobs>> devices;
  for (const DWORD jobID : jobIDs) {
    // A job whose thread ended it meanwhile is gone already; every other is told its end by its
    // thread.
    const Taken taken = takeJob(ctx, jobID);
    if (!taken.entry) continue;
    handOverRemoval(jobID, taken.info);
    const std::shared_ptr<SyDeviceJobs> device = taken.info.device.lock();
    if (device && std::find(devices.begin(), devices.end(), device) == devices.end()) devices.push_back(device);
    // A job whose start has not returned was never its client's: its start fails.
    if (taken.info.starting)
      static_cast<void>(taken.entry->dropForClient(jobID));
    else
      static_cast<void>(taken.entry->postEndJob(jobID));
  }
  // The owners make the removals in order: one wait each for the last, within the one bound.
  for (const std::shared_ptr<SyDeviceJobs>& device : devices) {
    const DWORD ms = msUntil(end);
    if (ms == 0 || !device->submit([](SyDeviceJobs::Jobs&) {}, ms))
      traceAt(ctx, TRACE_WARNING, __LINE__, "removals at a device not done within the bound: made when it answers");
  }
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
    CCoMutexLock lock(m_lock);
    ++m_epoch;
    for (const auto& [jobID, info] : m_jobs)
      if (!keepSysVar || info.kind != kKindSysVar) jobIDs.push_back(jobID);
  }
  const CCoWaitBudget budget(kEndWaitMs);
  const ULONGLONG end = budget.end();
  const bool bounded = !budget.shortened() && end > GetTickCount64();
  removeAllUntil(ctx, jobIDs, end);
  {
    CCoMutexLock lock(m_lock);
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
  // in whose call chain the caller is, or one held by a client that does not let it go.
  waitForEndingThreads(end, bounded);
  traceAt(ctx, TRACE_NOTE, __LINE__, "all services deleted");
  return true;
}

void SyCallbackHandler::removeFinishedEntries() {
  TraceCtx ctx(kHandlerSource, "SyCallbackHandler::removeFinishedEntries");
  CCoMutexLock lock(m_lock);
  for (auto it = m_clients.begin(); it != m_clients.end();) {
    if (it->second && it->second->isActive()) {
      ++it;
      continue;
    }
    const DWORD jobID = it->first.second;
    // Its thread ended them (a reply the back-end ended them with): the back-end removed them.
    std::erase_if(m_jobs, [&](const auto& job) {
      return job.second.pCallback == it->first.first && job.second.entryJobID == jobID;
    });
    traceAt(ctx, TRACE_NOTE, __LINE__, "removed Entry for JobID %u", jobID);
    EntryPtr entry = std::move(it->second);
    it = m_clients.erase(it);
    retireLocked(std::move(entry));
  }
  reapLocked();
}

bool SyCallbackHandler::useIVarService(DWORD jobID) const {
  CCoMutexLock lock(m_lock);
  const auto job = m_jobs.find(jobID);
  return job != m_jobs.end() && job->second.driveParam != 0;
}
