#include "base/st/symacc/cbjobs/sy_device_jobs.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <utility>

#include "base/st/symacc/cbjobs/sy_cb_messages.h"
#include "co/co_lock.h"
#include "co/com/co_handle.h"
#include "co/com/co_ifcookie.h"
#include "co/com/co_thread.h"
#include "co/com/co_wait_budget.h"
#include "co/trace/diagnostics.h"
#include "platform/sync.h"
#include "platform/wintime.h"

namespace {

constexpr const char* kDeviceJobsSource = "sy_device_jobs.cpp";
// A worker of its own that deletes itself; its start serves only its own calls.
constexpr DWORD kOwnerThreadFlags =
    CO_THREAD_WORKER | CO_THREAD_MTA | CO_THREAD_AUTODELETE | CO_THREAD_START_SERVES_OWN;
// A caller's wait looks again whether the owner is held at a silent server at least this often.
constexpr DWORD kWaitStepMs = 25;

std::atomic<DWORD> g_silentMs{SyDeviceJobs::kSilentMs};
std::atomic<DWORD> g_retryBoundMs{SyDeviceJobs::kRemovalRetryBoundMs};

// The answer of a removal that found no back-end.
constexpr DWORD kRetFailed = 0xBE04FFFF;

// A change a caller waits for: whether it ran, and its end.
struct Ticket {
  // failed: the change threw; its caller takes it as not made.
  enum Phase : int { queued, running, done, skipped, failed };
  CCoHandle doneEvent{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  std::atomic<int> phase{queued};
};

// Marks the owner held in a call at its server for the scope (busy: its start, 0 when idle).
class BusyScope {
 public:
  explicit BusyScope(std::atomic<ULONGLONG>& busy) : m_busy(busy) { m_busy = std::max<ULONGLONG>(GetTickCount64(), 1); }
  ~BusyScope() { m_busy = 0; }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  std::atomic<ULONGLONG>& m_busy;
};

// The COM identity of an interface: the key of its device.
CComPtr<IUnknown> identityOf(IUnknown* pOnline) {
  CComPtr<IUnknown> identity;
  if (FAILED(pOnline->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity.p))) || !identity)
    identity = pOnline;
  return identity;
}

}  // namespace

// ---- the owner: its queue, its thread and what it holds

struct SyDeviceJobs::Owner {
  explicit Owner(const void* identity) : key(identity), jobs(*this) {}

  struct Queued {
    Change change;
    std::shared_ptr<Ticket> ticket;  // null: nobody waits
  };

  // Queues change; false once the thread has left its loop (no handle can be left then).
  bool enqueue(Change change, std::shared_ptr<Ticket> ticket) QVX_EXCLUDES(mutex);
  // The thread's loop: the changes in order, the retries of removals put off when due, and the
  // close once no handle is left.
  void run() QVX_EXCLUDES(mutex);
  void runOne(Queued& next);
  bool handlesLeft() QVX_EXCLUDES(mutex) {
    CCoMutexLock lock(mutex);
    return handles > 0;
  }
  bool silent() const {
    const ULONGLONG since = busySince.load();
    return since != 0 && GetTickCount64() - since >= g_silentMs.load();
  }

  const void* key;                  // the device's identity, never followed
  CCoIfHolderPtr<IUnknown> online;  // the device, for the owner thread's back-ends and threads
  std::shared_ptr<const CCoThreadJoin> join;
  CCoMutex mutex;
  std::condition_variable_any wake;
  std::deque<Queued> queue QVX_GUARDED_BY(mutex);
  int handles QVX_GUARDED_BY(mutex) = 0;
  bool ended QVX_GUARDED_BY(mutex) = false;  // the thread has left its loop
  std::atomic<DWORD> threadId{0};            // set before the first change runs
  std::atomic<ULONGLONG> busySince{0};       // the start of the change under way, 0 when idle
  Jobs jobs;                                 // the owner thread's alone
};

namespace {

// The owners of the devices, by identity. Never destroyed: owner threads may outlive static
// destruction.
struct Directory {
  CCoMutex mutex;
  std::map<const void*, std::weak_ptr<SyDeviceJobs::Owner>> owners QVX_GUARDED_BY(mutex);
};
Directory& directory() {
  static Directory* g_directory = new Directory;
  return *g_directory;
}

// The owner's thread; it holds the owner until its loop ends.
class SyDeviceJobsThread : public CCoThread {
 public:
  explicit SyDeviceJobsThread(std::shared_ptr<SyDeviceJobs::Owner> owner) : m_owner(std::move(owner)) {}
  ~SyDeviceJobsThread() override { stopThread(); }
  String getThreadName() const override { return "SyDeviceJobs"; }
  DWORD threadProc() override {
    m_owner->run();
    m_owner.reset();  // the owner's last holder may be this thread: it goes here
    return 0;
  }

 private:
  std::shared_ptr<SyDeviceJobs::Owner> m_owner;
};

}  // namespace

bool SyDeviceJobs::Owner::enqueue(Change change, std::shared_ptr<Ticket> ticket) {
  {
    CCoMutexLock lock(mutex);
    if (ended) return false;
    queue.push_back(Queued{std::move(change), std::move(ticket)});
  }
  wake.notify_all();
  return true;
}

void SyDeviceJobs::Owner::run() {
  threadId = GetCurrentThreadId();
  for (;;) {
    Queued next;
    bool closing = false;
    {
      CCoMutexLock lock(mutex);
      for (;;) {
        if (!queue.empty()) {
          next = std::move(queue.front());
          queue.pop_front();
          break;
        }
        if (handles == 0) {
          closing = true;
          break;
        }
        const DWORD ms = jobs.nextRetryMs();
        if (ms == 0) break;
        if (ms == INFINITE)
          wake.wait(mutex);
        else
          wake.wait_for(mutex, std::chrono::milliseconds(ms));
      }
    }
    if (next.change) {
      runOne(next);
      continue;
    }
    // Every call the owner makes at its server counts as a change held there.
    const BusyScope busy(busySince);
    if (!closing) {
      static_cast<void>(jobs.retryPutOff());
      continue;
    }
    // A handle that came back meanwhile finds the owner going on; it closes again once none is left.
    if (!jobs.close()) continue;
    CCoMutexLock lock(mutex);
    if (handles == 0 && queue.empty()) {
      ended = true;
      return;
    }
  }
}

void SyDeviceJobs::Owner::runOne(Queued& next) {
  int expected = Ticket::queued;
  if (next.ticket && !next.ticket->phase.compare_exchange_strong(expected, Ticket::running)) return;  // skipped
  int outcome = Ticket::done;
  {
    const BusyScope busy(busySince);
    try {
      jobs.forgetEnded();
      // Every change is an occasion to make a removal the server put off again.
      static_cast<void>(jobs.retryPutOff());
      next.change(jobs);
    } catch (...) {
      reportDiagnostics();
      TraceCtx ctx(kDeviceJobsSource, "SyDeviceJobs::Owner::runOne");
      traceAt(ctx, TRACE_ERROR, __LINE__, "caught any unhandled exception");
      outcome = Ticket::failed;
    }
  }
  if (next.ticket) {
    next.ticket->phase = outcome;
    SetEvent(next.ticket->doneEvent.get());
  }
}

// ---- the handles

std::shared_ptr<SyDeviceJobs> SyDeviceJobs::of(IUnknown* pOnline) {
  if (pOnline == nullptr) return nullptr;
  const CComPtr<IUnknown> identity = identityOf(pOnline);
  Directory& dir = directory();
  CCoMutexLock lock(dir.mutex);
  std::erase_if(dir.owners, [](const auto& entry) { return entry.second.expired(); });
  if (std::shared_ptr<Owner> owner = dir.owners[identity.p].lock()) {
    CCoMutexLock ownerLock(owner->mutex);
    if (!owner->ended) {
      ++owner->handles;
      return std::shared_ptr<SyDeviceJobs>(new SyDeviceJobs(owner));
    }
  }
  auto owner = std::make_shared<Owner>(identity.p);
  if (!owner->online.setInterface(identity)) return nullptr;
  {
    CCoMutexLock ownerLock(owner->mutex);
    owner->handles = 1;
  }
  // Auto-delete: a start that fails has deleted the object (and let the owner go).
  auto* thread = new SyDeviceJobsThread(owner);
  CCoThreadClient client;
  if (!thread->startThread(&client, kOwnerThreadFlags)) {
    TraceCtx ctx(kDeviceJobsSource, "SyDeviceJobs::of");
    traceAt(ctx, TRACE_ERROR, __LINE__, "no thread for the collection jobs of a device");
    return nullptr;
  }
  owner->join = std::make_shared<const CCoThreadJoin>(client.takeThreadJoin());
  dir.owners[identity.p] = owner;
  return std::shared_ptr<SyDeviceJobs>(new SyDeviceJobs(owner));
}

SyDeviceJobs::~SyDeviceJobs() {
  bool last = false;
  {
    CCoMutexLock lock(m_owner->mutex);
    last = --m_owner->handles == 0;
  }
  m_owner->wake.notify_all();
  // The owner closes with its last handle: its thread ends within the short bound unless a
  // removal is still put off or its server is silent, and then by itself. Never from its own
  // thread, which cannot wait for itself.
  if (!last || GetCurrentThreadId() == m_owner->threadId || !m_owner->join) return;
  const CCoWaitBudget budget(g_silentMs.load());
  static_cast<void>(m_owner->join->wait(budget.remainingMs()));
}

const void* SyDeviceJobs::key() const { return m_owner->key; }

bool SyDeviceJobs::silent() const { return m_owner->silent(); }

namespace {
// Inspection waits for everything posted before, however long.
constexpr DWORD kInspectionWaitMs = 60000;
}  // namespace

std::vector<DWORD> SyDeviceJobs::collectionJobs() {
  auto ids = std::make_shared<std::vector<DWORD>>();
  if (!submit([ids](Jobs& jobs) { *ids = jobs.collectionJobs(); }, kInspectionWaitMs)) return {};
  return *ids;
}

WORD SyDeviceJobs::describedState(DWORD cj) {
  auto state = std::make_shared<WORD>(0xFFFF);
  if (!submit(
          [cj, state](Jobs& jobs) {
            WORD described = 0;
            if (jobs.describedState(cj, false, described)) *state = described;
          },
          kInspectionWaitMs))
    return 0xFFFF;
  return *state;
}

size_t SyDeviceJobs::putOffCount() {
  auto count = std::make_shared<size_t>(0);
  if (!submit([count](Jobs& jobs) { *count = jobs.putOffCount(); }, kInspectionWaitMs)) return 0;
  return *count;
}

void SyDeviceJobs::setBoundsForTests(DWORD silentMs, DWORD retryBoundMs) {
  g_silentMs = silentMs;
  g_retryBoundMs = retryBoundMs;
}

void SyDeviceJobs::post(Change change) {
  if (!m_owner->enqueue(std::move(change), nullptr)) {
    TraceCtx ctx(kDeviceJobsSource, "SyDeviceJobs::post");
    traceAt(ctx, TRACE_ERROR, __LINE__, "owner of the device's collection jobs gone: change dropped");
  }
}

bool SyDeviceJobs::submit(Change change, DWORD ms, bool skipIfLate) {
  if (GetCurrentThreadId() == m_owner->threadId) {  // a change's own call: it cannot wait for itself
    change(m_owner->jobs);
    return true;
  }
  auto ticket = std::make_shared<Ticket>();
  if (!ticket->doneEvent.get() || !m_owner->enqueue(std::move(change), ticket)) return false;
  const CCoWaitBudget budget(ms);
  const auto ran = [&ticket] {
    const int phase = ticket->phase.load();
    return phase == Ticket::done || phase == Ticket::failed;
  };
  while (!ran() && !silent()) {
    const DWORD left = budget.remainingMs();
    if (left == 0) break;
    static_cast<void>(m_owner->join->waitForEvent(ticket->doneEvent.get(), std::min(left, kWaitStepMs)));
  }
  int expected = Ticket::queued;
  if (skipIfLate) static_cast<void>(ticket->phase.compare_exchange_strong(expected, Ticket::skipped));
  return ticket->phase.load() == Ticket::done;
}

// ---- what the owner holds, on its thread

OnlVarServicesPtr SyDeviceJobs::Jobs::backEnd(bool drive) {
  const CComPtr<IUnknown> device = online();
  return device ? makeOnlVarServices(device, drive) : nullptr;
}

CComPtr<IUnknown> SyDeviceJobs::Jobs::online() { return m_owner.online.getInterface(); }

void SyDeviceJobs::Jobs::forgetEnded() {
  std::erase_if(m_jobs, [](const auto& job) { return !job.second.thread->isActive(); });
}

bool SyDeviceJobs::Jobs::served(DWORD cj, bool drive) {
  const auto it = m_jobs.find({drive, cj});
  return it != m_jobs.end() && it->second.thread->isActive();
}

bool SyDeviceJobs::Jobs::describedState(DWORD cj, bool drive, WORD& state) {
  const auto it = m_jobs.find({drive, cj});
  if (it == m_jobs.end()) return false;
  state = it->second.record->get().state;
  return true;
}

std::vector<DWORD> SyDeviceJobs::Jobs::collectionJobs() {
  forgetEnded();
  std::vector<DWORD> ids;
  for (const auto& [key, job] : m_jobs) ids.push_back(key.second);
  return ids;
}

bool SyDeviceJobs::Jobs::setUp(DWORD cj, const CJEntry& record, bool drive, Sinks& sinks) {
  TraceCtx ctx(kDeviceJobsSource, "SyDeviceJobs::Jobs::setUp");
  // An earlier job of the identifier has gone at the server.
  if (m_jobs.count({drive, cj}) != 0) end(cj, drive, "its identifier is set up again");
  const CComPtr<IUnknown> device = online();
  // No client: nobody hears of a collection job itself; its members' threads deliver.
  std::shared_ptr<SyCBClientEntry> thread = SyCBClientEntry::startThread(SyCBThreadSetup{.online = device});
  if (thread) {
    sinks.decode = thread->getYDBDecode();
    sinks.callback = thread->getReadVarCallback();
  }
  if (!sinks.decode || !sinks.callback ||
      !thread->postInsertJob(cj, SyDecodeList{}, record, drive ? SyCBThreadSetup::kDriveJob : 0)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "no thread for collection job %u", cj);
    sinks = Sinks{};
    return false;  // a thread that came up ends with its entry
  }
  auto described = std::make_shared<SyOwnedJobEntry>();
  static_cast<void>(described->assign(record));  // kept for its removal: its kind and runtime job
  m_jobs[{drive, cj}] = CollectionJob{std::move(thread), std::move(described)};
  traceAt(ctx, TRACE_NOTE, __LINE__, "collection job %u served by its thread", cj);
  return true;
}

void SyDeviceJobs::Jobs::end(DWORD cj, bool drive, const char* why) {
  TraceCtx ctx(kDeviceJobsSource, "SyDeviceJobs::Jobs::end");
  const auto it = m_jobs.find({drive, cj});
  if (it == m_jobs.end()) return;
  traceAt(ctx, TRACE_NOTE, __LINE__, "collection job %u ends: %s", cj, why);
  if (!it->second.thread->postDeleteJob(cj))
    traceAt(ctx, TRACE_WARNING, __LINE__, "thread of collection job %u not reached", cj);
  m_jobs.erase(it);  // the entry's last holder: its thread ends once it has let the job go
}

bool SyDeviceJobs::Jobs::update(DWORD cj, bool drive, const CJEntry& description) {
  const auto it = m_jobs.find({drive, cj});
  if (it == m_jobs.end() || !it->second.thread->postUpdateJob(cj, description)) return false;
  static_cast<void>(it->second.record->assign(description));
  if (description.jobId != cj) {
    auto node = m_jobs.extract(it);
    if (m_jobs.count({drive, description.jobId}) != 0)
      end(description.jobId, drive, "replaced by another of its identifier");
    node.key() = {drive, description.jobId};
    m_jobs.insert(std::move(node));
  }
  return true;
}

void SyDeviceJobs::Jobs::removeCollectionJob(DWORD cj, bool drive, const CJEntry& record, OnlVarServices* onl) {
  TraceCtx ctx(kDeviceJobsSource, "SyDeviceJobs::Jobs::removeCollectionJob");
  OnlVarServicesPtr own = onl == nullptr ? backEnd(drive) : nullptr;
  if (onl == nullptr) onl = own.get();
  if (onl != nullptr) {
    DWORD ret = 0;
    const DWORD rt = static_cast<LONG>(record.rtJobId) > 0 ? record.rtJobId : cj;
    const HRESULT hr = onl->cancelASynch(rt, &ret, record);
    if (FAILED(hr) || ret != 0)
      traceAt(ctx, TRACE_WARNING, __LINE__, "deletion of collection job %u failed", static_cast<unsigned>(cj));
  }
  end(cj, drive, "removed at the server");
}

bool SyDeviceJobs::Jobs::removeCollectionJob(DWORD cj, bool drive) {
  const auto it = m_jobs.find({drive, cj});
  if (it == m_jobs.end()) return false;
  // Its own copy: the removal ends the record's holder.
  const std::shared_ptr<SyOwnedJobEntry> record = it->second.record;
  removeCollectionJob(cj, drive, record->get());
  return true;
}

void SyDeviceJobs::Jobs::removeMember(DWORD jobID, bool drive, SyRemovalAnswer& answer,
                                      std::shared_ptr<OnlVarServices> onl) {
  if (!tryRemoveMember(jobID, drive, answer, onl)) return;
  // The job stays at the server until it takes the removal: made again later, with a back-end of
  // the owner's (the canceller's belongs to its call).
  keepPutOff(jobID, [jobID, drive](Jobs& jobs) {
    SyRemovalAnswer again;
    return jobs.tryRemoveMember(jobID, drive, again, nullptr);
  });
}

bool SyDeviceJobs::Jobs::tryRemoveMember(DWORD jobID, bool drive, SyRemovalAnswer& answer,
                                         std::shared_ptr<OnlVarServices> onl) {
  TraceCtx ctx(kDeviceJobsSource, "SyDeviceJobs::Jobs::removeMember");
  answer = SyRemovalAnswer{};
  if (!onl) onl = backEnd(drive);
  if (!onl) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "no back-end for the removal of job %u", jobID);
    answer.result = kRetFailed;
    return false;
  }
  OnlCancelResult cancel;
  CJEntry description{};
  VariantInit(&description.value);
  description.kind = kJobKindSingle;
  description.jobId = jobID;
  answer.hr = onl->cancelMember(jobID, &answer.result, cancel, description);
  answer.putOff = cancel.putOff;
  if (!cancel.putOff) {
    traceAt(ctx, TRACE_NOTE, __LINE__, "job %u of collection job %u removed", jobID, cancel.cjService);
    applyRemoval(cancel, description, drive, *onl);
  }
  freeRequestEntries(description);
  return answer.putOff;
}

void SyDeviceJobs::Jobs::keepPutOff(DWORD jobID, Again again) {
  TraceCtx ctx(kDeviceJobsSource, "SyDeviceJobs::Jobs::keepPutOff");
  traceAt(ctx, TRACE_WARNING, __LINE__, "server put the removal of job %u off - made again", jobID);
  const ULONGLONG now = GetTickCount64();
  m_putOff.push_back(PutOff{jobID, std::move(again), now, now});
}

void SyDeviceJobs::Jobs::applyRemoval(const OnlCancelResult& cancel, const CJEntry& description, bool drive,
                                      OnlVarServices& onl) {
  TraceCtx ctx(kDeviceJobsSource, "SyDeviceJobs::Jobs::applyRemoval");
  const DWORD cj = cancel.cjService;
  if ((cancel.action & OnlVarServices::kActionRemoveCJ) != 0) {
    // The drive back-end stopped it on the drive already; any other is stopped at the device here.
    if (drive) {
      end(cj, true, "its last member left");
      return;
    }
    removeCollectionJob(cj, false, description, &onl);
  } else if ((cancel.action & OnlVarServices::kActionCJGoesOn) != 0) {
    // Its thread takes the new description (which may name its replacement); without one of
    // ours, the server pushes the request set.
    if (update(cj, drive, description)) return;
    DWORD ret = 0;
    const HRESULT hr = onl.updateJob(cj, &ret);
    if (FAILED(hr) || ret != 0)
      traceAt(ctx, TRACE_WARNING, __LINE__, "update of collection job %u failed", static_cast<unsigned>(cj));
  }
}

bool SyDeviceJobs::Jobs::retryPutOff() {
  if (m_putOff.empty()) return false;
  std::vector<PutOff> again = std::exchange(m_putOff, {});
  const ULONGLONG now = GetTickCount64();
  for (PutOff& removal : again) {
    if (!removal.again(*this)) continue;
    removal.lastTry = now;
    m_putOff.push_back(std::move(removal));
  }
  return !m_putOff.empty();
}

DWORD SyDeviceJobs::Jobs::nextRetryMs() const {
  const ULONGLONG now = GetTickCount64();
  DWORD next = INFINITE;
  for (const PutOff& removal : m_putOff) {
    // Past the retry bound it waits for the next change posted.
    if (now - removal.since >= g_retryBoundMs.load()) continue;
    const ULONGLONG due = removal.lastTry + kRemovalRetryMs;
    next = std::min<DWORD>(next, due > now ? static_cast<DWORD>(due - now) : 0);
  }
  return next;
}

bool SyDeviceJobs::Jobs::close() {
  TraceCtx ctx(kDeviceJobsSource, "SyDeviceJobs::Jobs::close");
  const ULONGLONG end = GetTickCount64() + g_retryBoundMs.load();
  while (retryPutOff() && GetTickCount64() < end) {
    if (m_owner.handlesLeft()) return false;
    Sleep(kRemovalRetryMs);
  }
  if (m_owner.handlesLeft()) return false;
  for (const PutOff& removal : m_putOff)
    traceAt(ctx, TRACE_ERROR, __LINE__, "removal of job %u still put off by the server: given up", removal.jobID);
  m_putOff.clear();
  forgetEnded();
  // No read of ours is left in them: the server keeps them only for a removal it never took.
  std::vector<Key> left;
  for (const auto& [key, job] : m_jobs) left.push_back(key);
  for (const Key& key : left) {
    traceAt(ctx, TRACE_WARNING, __LINE__, "collection job %u left without reads: removed", key.second);
    static_cast<void>(removeCollectionJob(key.second, key.first));
  }
  return true;
}
