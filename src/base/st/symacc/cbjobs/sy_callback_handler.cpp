#include "base/st/symacc/cbjobs/sy_callback_handler.h"

#include <iterator>
#include <vector>

#include "base/st/symacc/cbjobs/sy_cb_thread.h"
#include "co/trace/trace.h"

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

}  // namespace

SyCallbackHandler::SyCallbackHandler(IMC_Context* const* ppContext, IMC_Ident* pIdent)
    : m_ppContext(ppContext), m_pIdent(pIdent) {}

SyCallbackHandler::~SyCallbackHandler() {
  try {
    removeFinishedEntries();
    // A removal may also drop other jobs (those of entries that ended meanwhile): walk a copy.
    std::vector<DWORD> jobIDs;
    jobIDs.reserve(m_jobs.size());
    for (const auto& job : m_jobs) jobIDs.push_back(job.first);
    for (const DWORD jobID : jobIDs) removeSingleService(jobID, nullptr, 0);
  } catch (...) {
    TraceCtx ctx(kHandlerSource, "SyCallbackHandler::~SyCallbackHandler");
    traceAt(ctx, TRACE_ERROR, __LINE__, "caught any unhandled exception");
  }
  dropEntries(std::move(m_clients));
}

void SyCallbackHandler::dropEntries(ClientMap entries) {
  // Each entry joins its thread, serving calls meanwhile: the maps are consistent by now.
  entries.clear();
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
    if (m_jobs.count(next) == 0) return next;
  }
}

void SyCallbackHandler::setJobCounters(DWORD client, DWORD offline) {
  g_handlerClientJobCounter = client;
  g_handlerSysVarJobCounter = offline;
}

std::unique_ptr<SyCBClientEntry> SyCallbackHandler::makeThread(TraceCtx& ctx, IUnknown* pCallback,
                                                               IUnknown* pOnline) {
  auto entry = std::make_unique<SyCBClientEntry>();
  auto thread = std::make_unique<CSyCBThread>(pCallback);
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
  return entry;
}

SyCBClientEntry* SyCallbackHandler::findEntry(TraceCtx& ctx, DWORD jobID, const SyCBJobInfo& info) const {
  const auto it = m_clients.find({info.pCallback, info.entryJobID});
  if (it != m_clients.end() && it->second) return it->second.get();
  traceAt(ctx, TRACE_ERROR, __LINE__, "clientmap broken for jobid %u", jobID);
  return nullptr;
}

SyDecodeHolder SyCallbackHandler::decodeHolderOf(TraceCtx& ctx, DWORD cj) const {
  const auto job = m_jobs.find(cj);
  SyCBClientEntry* entry = job != m_jobs.end() ? findEntry(ctx, cj, job->second) : nullptr;
  SyDecodeHolder holder = entry != nullptr ? entry->getYDBDecodeHolder() : nullptr;
  if (!holder) traceAt(ctx, TRACE_WARNING, __LINE__, "no thread of collection job %u", cj);
  return holder;
}

bool SyCallbackHandler::insertClientAndMakeThread(IUnknown* pCallback, IUnknown* pOnline, DWORD jobID,
                                                  BYTE driveParam, SyDecodeList decode, IMC_YDBDecode** ppDecode,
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
  SyDecodeHolder cjDecode = cj != 0 ? decodeHolderOf(ctx, cj) : nullptr;
  const auto found = m_clients.find({pCallback, jobID});
  if (found != m_clients.end()) {
    CComPtr<IMC_YDBDecode> sink = found->second->getYDBDecode();
    bool posted = false;
    if (sink) {
      posted = found->second->postInsertJob(jobID, std::move(decode), job, driveParam, cj, std::move(cjDecode));
      if (!posted) traceAt(ctx, TRACE_ERROR, __LINE__, "insert job failed");
    }
    if (ppDecode != nullptr) *ppDecode = sink.Detach();
    traceAt(ctx, TRACE_NOTE, __LINE__, "client thread for JobID %u already running", jobID);
    return posted;
  }
  if (m_jobs.count(jobID) != 0) {  // another client's job: taking its ID would orphan its entry
    traceAt(ctx, TRACE_ERROR, __LINE__, "insert client entry failed");
    traceAt(ctx, TRACE_ERROR, __LINE__, "error occurred");
    return false;
  }
  std::unique_ptr<SyCBClientEntry> entry = makeThread(ctx, pCallback, pOnline);
  CComPtr<IMC_YDBDecode> sinkDecode = entry ? entry->getYDBDecode() : nullptr;
  CComPtr<IReadVarAsyncCallback> sinkCallback = entry ? entry->getReadVarCallback() : nullptr;
  if (!sinkDecode || !sinkCallback ||
      !entry->postInsertJob(jobID, std::move(decode), job, driveParam, cj, std::move(cjDecode))) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error occurred");
    return false;  // the entry's destructor ends a thread that came up
  }
  m_clients.emplace(ClientKey{pCallback, jobID}, std::move(entry));
  m_jobs[jobID] = SyCBJobInfo{pCallback, jobID, kKindOnline, driveParam};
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
  if (m_jobs.count(jobID) != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "insert client entry failed");
    traceAt(ctx, TRACE_ERROR, __LINE__, "error occurred");
    return false;
  }
  std::unique_ptr<SyCBClientEntry> fresh;
  SyCBClientEntry* entry = nullptr;
  if (const auto found = m_clients.find({pCallback, jobID}); found != m_clients.end()) {
    entry = found->second.get();
  } else {
    traceAt(ctx, TRACE_NOTE, __LINE__, "create new client entry");
    traceAt(ctx, TRACE_NOTE, __LINE__, "trying to create thread for job id %u...", jobID);
    fresh = makeThread(ctx, pCallback, nullptr);
    entry = fresh.get();
  }
  if (entry == nullptr || !entry->postInsertJob(jobID, SyDecodeList{}, SyRelayJobEntry(jobID).get(), driveParam)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "insert job failed");
    traceAt(ctx, TRACE_ERROR, __LINE__, "error occurred");
    return false;
  }
  if (fresh) m_clients.emplace(ClientKey{pCallback, jobID}, std::move(fresh));
  m_jobs[jobID] = SyCBJobInfo{pCallback, jobID, kind, driveParam};
  traceAt(ctx, TRACE_NOTE, __LINE__, "job id %u inserted in map", jobID);
  return true;
}

DWORD SyCallbackHandler::startOneTimeAsynchReadThread(IUnknown* pCallback, IUnknown* pOnline, DWORD jobID,
                                                      SyDecodeList decode, SyOnlAddrList addresses,
                                                      BYTE driveParam) {
  TraceCtx ctx(kHandlerSource, "SyCallbackHandler::startOneTimeAsynchReadThread");
  if (pCallback == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "got zero pointer as callback");
    return kNullCallback;
  }
  std::unique_ptr<SyCBClientEntry> entry = makeThread(ctx, pCallback, pOnline);
  if (!entry || m_clients.count({pCallback, jobID}) != 0 ||
      !entry->postOneTimeRead(jobID, std::move(decode), std::move(addresses), driveParam)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "create thread for job id %u failed", jobID);
    return kFailed;
  }
  m_clients.emplace(ClientKey{pCallback, jobID}, std::move(entry));
  traceAt(ctx, TRACE_NOTE, __LINE__, "thread for job id 0x%08X created", jobID);
  return 0;
}

bool SyCallbackHandler::onDataChanged(DWORD jobID, const VARIANT& values, const VARIANT& qualities) {
  TraceCtx ctx(kHandlerSource, "SyCallbackHandler::onDataChanged");
  const auto job = m_jobs.find(jobID);
  if (job == m_jobs.end()) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "jobid %u not found", jobID);
    return false;
  }
  SyCBClientEntry* entry = findEntry(ctx, jobID, job->second);
  return entry != nullptr && entry->onDataChanged(jobID, values, qualities);
}

bool SyCallbackHandler::updateCJobEntry(DWORD jobID, const CJEntry* pJob) {
  TraceCtx ctx(kHandlerSource, "SyCallbackHandler::updateCJobEntry");
  removeFinishedEntries();
  const auto job = m_jobs.find(jobID);
  if (job == m_jobs.end() || pJob == nullptr) {
    traceAt(ctx, TRACE_NOTE, __LINE__, "jobid %u in this object not found", jobID);
    return false;
  }
  SyCBClientEntry* entry = findEntry(ctx, jobID, job->second);
  if (entry == nullptr || !entry->postUpdateJob(jobID, *pJob)) return false;
  if (pJob->jobId == jobID) return true;
  if (!m_jobs.emplace(pJob->jobId, job->second).second) return false;  // the target is another job's
  m_jobs.erase(job);
  return true;
}

bool SyCallbackHandler::removeSingleService(DWORD jobID, DWORD* pKind, BYTE cancel) {
  TraceCtx ctx(kHandlerSource, "SyCallbackHandler::removeSingleService");
  removeFinishedEntries();
  const auto job = m_jobs.find(jobID);
  if (job == m_jobs.end()) {
    traceAt(ctx, TRACE_NOTE, __LINE__, "jobid %u in this object not found", jobID);
    return false;
  }
  SyCBClientEntry* entry = findEntry(ctx, jobID, job->second);
  if (entry == nullptr) return false;
  if (pKind != nullptr) *pKind = job->second.kind;
  m_jobs.erase(job);
  // Serving the thread's calls while it deletes: the maps are consistent by now.
  entry->deleteJobAndWait(jobID, cancel);
  return true;
}

bool SyCallbackHandler::removeJobs(const std::set<DWORD>& jobIDs) {
  TraceCtx ctx(kHandlerSource, "SySysVarServer::removeJobs");
  for (const DWORD jobID : jobIDs) {
    const auto job = m_jobs.find(jobID);
    if (job == m_jobs.end()) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "jobid %u not found", jobID);
      continue;
    }
    SyCBClientEntry* entry = findEntry(ctx, jobID, job->second);
    if (entry == nullptr) continue;
    m_jobs.erase(job);
    entry->postDeleteJob(jobID, 0);
  }
  return true;
}

bool SyCallbackHandler::resetAllServices() {
  TraceCtx ctx(kHandlerSource, "SyCallbackHandler::resetAllServices");
  removeFinishedEntries();
  bool result = true;
  const std::map<DWORD, SyCBJobInfo> jobs = m_jobs;
  for (const auto& [jobID, info] : jobs) {
    DWORD kind = 0;
    if (!removeSingleService(jobID, &kind, 1)) result = false;
  }
  m_jobs.clear();
  dropEntries(std::move(m_clients));  // each entry asks its thread to delete all its jobs
  traceAt(ctx, TRACE_NOTE, __LINE__, "all services deleted");
  return result;
}

void SyCallbackHandler::removeFinishedEntries() {
  TraceCtx ctx(kHandlerSource, "SyCallbackHandler::removeFinishedEntries");
  ClientMap finished;
  for (auto it = m_clients.begin(); it != m_clients.end();) {
    if (it->second && it->second->isActive()) {
      ++it;
      continue;
    }
    const DWORD jobID = it->first.second;
    std::erase_if(m_jobs, [&](const auto& job) {
      return job.second.pCallback == it->first.first && job.second.entryJobID == jobID;
    });
    traceAt(ctx, TRACE_NOTE, __LINE__, "removed Entry for JobID %u", jobID);
    const auto next = std::next(it);
    finished.insert(m_clients.extract(it));
    it = next;
  }
  dropEntries(std::move(finished));
}

bool SyCallbackHandler::useIVarService(DWORD jobID) const {
  const auto job = m_jobs.find(jobID);
  return job != m_jobs.end() && job->second.driveParam != 0;
}
