/*
 * Keeps asynchronous read jobs in two maps keyed by job identifier: m_jobs holds every job,
 * m_sysVarJobs adds the value cache of the offline ones. Online values travel from the back-end
 * into a job's sink and on to the client; offline values enter through onDataChanged, are stored
 * in the caches and leave through reportSysVarJob. Both routes end in deliverToClient. The maps
 * have no lock, so job operations must stay on one thread; only the sink's client pointer is
 * guarded, because a sink can outlive its job.
 */
#include "base/st/symacc/sy_async_service_handler.h"

#include <atomic>
#include <mutex>
#include <tuple>
#include <utility>

#include "co/trace/trace.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"
#include "platform/safearray.h"

namespace {

constexpr DWORD kClientJobBase = 0x80000000;
constexpr DWORD kOfflineJobBase = 0xFFFF;
constexpr DWORD kOfflineJobLast = 0x7FFFFFFF;

// Plain counters on the hosts' one thread; atomic so that objects on other threads cannot
// tear them.
std::atomic<DWORD> g_clientJobCounter{kClientJobBase};
std::atomic<DWORD> g_offlineJobCounter{kOfflineJobBase};

// A VARIANT that clears itself.
struct OwnedVariant {
  OwnedVariant() { VariantInit(&v); }
  ~OwnedVariant() { VariantClear(&v); }
  OwnedVariant(const OwnedVariant&) = delete;
  OwnedVariant& operator=(const OwnedVariant&) = delete;
  VARIANT v;
};

// Two address records name the same offline variable when value class, address, extra word,
// form and the form's 16-bit part agree; the device address part does not count.
bool sameVariable(const SyAddrDescr& a, const SyAddrDescr& b) {
  return std::tie(a.valClass, a.address, a.word4, a.word5, a.objNumber) ==
         std::tie(b.valClass, b.address, b.word4, b.word5, b.objNumber);
}

// True when both pointers reach one COM object (its IUnknown).
bool sameObject(IUnknown* a, IUnknown* b) {
  // COM promises one stable pointer per object only for IUnknown, so both sides are queried before
  // comparing. Two nulls count as equal; a failed query leaves its pointer null and gives false.
  if (a == nullptr || b == nullptr) return a == b;
  CComPtr<IUnknown> identityA;
  CComPtr<IUnknown> identityB;
  a->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identityA.p));
  b->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identityB.p));
  return identityA && identityA == identityB;
}

// Hands values to the client's IReadVarAsyncCallback.
HRESULT deliverToClient(IUnknown* client, const VARIANT& values, const VARIANT& qualities, const VARIANT& handles) {
  CComPtr<IReadVarAsyncCallback> callback;
  if (client == nullptr || FAILED(client->QueryInterface(uuidof<IReadVarAsyncCallback>(),
                                                         reinterpret_cast<void**>(&callback.p))) ||
      !callback) {
    TraceCtx ctx(__FILE__, "CSyAsyncServiceHandler::deliverToClient");
    traceAt(ctx, TRACE_ERROR, __LINE__, "no valid callbackinterface");
    return E_NOINTERFACE;
  }
  return callback->OnDataChanged(values, qualities, handles);
}

}  // namespace

// The value sink of an online job: the back-end reports to it, it passes the values on to the
// client until the job is removed (detach).
class CSyAsyncServiceHandler::CValueSink : public CComObjectRootEx<CComMultiThreadModel>,
                                           public IReadVarAsyncCallback {
 public:
  BEGIN_COM_MAP(CValueSink)
    COM_INTERFACE_ENTRY(IReadVarAsyncCallback)
    COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()

  void bind(IUnknown* client) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_client = client;
  }
  void detach() {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_client.Release();
  }

  // The sink is only called early-bound.
  STDMETHOD(GetTypeInfoCount)(UINT* pctinfo) override {
    if (pctinfo != nullptr) *pctinfo = 0;
    return E_NOTIMPL;
  }
  STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHOD(Invoke)(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }

  STDMETHOD(OnDataChanged)(VARIANT vValues, VARIANT vQualities, VARIANT vClientHandles) override {
    // Held during the report, so a removal waits for it and no report follows the removal.
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!m_client) return S_OK;
    // The client's result is dropped, so the back-end gets S_OK even when delivery fails.
    // deliverToClient holds its own reference to the callback, which keeps it alive if the client
    // removes the job meanwhile.
    deliverToClient(m_client, vValues, vQualities, vClientHandles);
    return S_OK;
  }

 private:
  // Recursive because a client may remove its job from inside OnDataChanged, which leads to detach
  // on the same thread; a plain mutex would deadlock.
  std::recursive_mutex m_lock;
  CComPtr<IUnknown> m_client;
};

struct CSyAsyncServiceHandler::Job {
  ~Job() {
    // The back-end can hold the sink longer than the job lives, so it must be cut off from the
    // client here. Offline jobs have no sink.
    if (sink) sink->detach();
  }
  CComPtr<IUnknown> callback;
  DWORD kind = kKindOnline;
  BYTE driveParam = 0;
  SyOwnedJobEntry entry;
  SyDecodeList decode;
  CComPtr<CComObject<CValueSink>> sink;
};

// The cached values of an offline job, in the order of its list.
struct CSyAsyncServiceHandler::SysVarJob {
  SysVarJob() = default;
  SysVarJob(const SysVarJob&) = delete;
  SysVarJob& operator=(const SysVarJob&) = delete;
  ~SysVarJob() {
    for (auto& [addr, value] : values) VariantClear(&value);
  }
  // Takes a copy of every value; false when one cannot be copied.
  bool take(const SyAddrValueList& list) {
    for (const auto& [addr, value] : list) {
      // The slot is added and initialised before the copy, so the destructor can clear it even
      // when VariantCopy fails.
      values.emplace_back(addr, VARIANT{});
      VariantInit(&values.back().second);
      if (FAILED(VariantCopy(&values.back().second, &value))) return false;
    }
    return true;
  }
  std::vector<std::pair<SyAddrDescr, VARIANT>> values;
};

// Defined here because the unique_ptr maps need the complete Job and SysVarJob, which the header
// only declares.
CSyAsyncServiceHandler::CSyAsyncServiceHandler() = default;

CSyAsyncServiceHandler::~CSyAsyncServiceHandler() {
  m_sysVarJobs.clear();
  m_jobs.clear();
}

void CSyAsyncServiceHandler::setJobCounters(DWORD client, DWORD offline) {
  // The counters hold the identifier given out last: after setting 0xFFFFFFFF and 0x7FFFFFFF, the
  // next ones are 0x80000000 and, if free, 0x10000.
  g_clientJobCounter = client;
  g_offlineJobCounter = offline;
}

DWORD CSyAsyncServiceHandler::getNewJobID() {
  // From 0xFFFFFFFF the sum overflows to 0, which lacks the top bit, so the counter restarts and
  // 0x80000000 itself is given out; the call after that yields 0x80000001.
  const DWORD next = g_clientJobCounter.fetch_add(1) + 1;
  if ((next & kClientJobBase) != 0) return next;
  g_clientJobCounter = kClientJobBase;
  return kClientJobBase;
}

// The next offline identifier that the object does not hold, below the client range.
DWORD CSyAsyncServiceHandler::newSysVarJobId() const {
  for (;;) {
    DWORD current = g_offlineJobCounter.load();
    // 0x7FFFFFFE still gives 0x7FFFFFFF, the last of the range; from there the search starts over
    // at 0x10000 and steps past identifiers still in m_jobs.
    if (current < kOfflineJobBase || current >= kOfflineJobLast) current = kOfflineJobBase;
    const DWORD next = current + 1;
    g_offlineJobCounter = next;
    if (m_jobs.count(next) == 0) return next;
  }
}

DWORD CSyAsyncServiceHandler::createAsyncService(IUnknown* pCallback, DWORD jobId, BYTE driveParam,
                                                 SyDecodeList decode, IReadVarAsyncCallback** ppSink,
                                                 const CJEntry* pJob) {
  TraceCtx ctx(__FILE__, "CSyAsyncServiceHandler::createAsyncService");
  if (ppSink != nullptr) *ppSink = nullptr;
  if (pCallback == nullptr) traceAt(ctx, TRACE_ERROR, __LINE__, "got zero pointer as callback");
  auto held = m_jobs.find(jobId);
  // A held identifier is renewed only for an online job of the same client object. An offline job
  // has no sink, so its identifier is refused like that of another client.
  const bool again = held != m_jobs.end() && held->second->sink && sameObject(held->second->callback, pCallback);
  if (pCallback == nullptr || ppSink == nullptr || (held != m_jobs.end() && !again)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error create async service jobid %i", static_cast<int>(jobId));
    return kRetFailed;
  }
  if (again) return renewOnlineJob(*held->second, driveParam, std::move(decode), ppSink, pJob);
  auto job = std::make_unique<Job>();
  job->callback = pCallback;
  job->driveParam = driveParam;
  job->decode = std::move(decode);
  CComObject<CValueSink>* sink = nullptr;
  // The description is copied before the sink is created: a new CComObject starts with a reference
  // count of 0, so an early return after its creation would leave nobody to delete it.
  if ((pJob != nullptr && !job->entry.assign(*pJob)) || FAILED(CComObject<CValueSink>::CreateInstance(&sink))) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error create async service jobid %i", static_cast<int>(jobId));
    return kRetFailed;
  }
  // The job takes the first reference on the sink; the AddRef below takes a second one for the
  // caller, who has to release it.
  job->sink = sink;
  sink->bind(pCallback);
  IReadVarAsyncCallback* handedOut = sink;
  handedOut->AddRef();
  *ppSink = handedOut;
  m_jobs.emplace(jobId, std::move(job));
  traceAt(ctx, TRACE_NOTE, __LINE__, "inserted new ClientEntry for JobID %u", jobId);
  return 0;
}

// The same client asks again for a job it has: the job takes the new values and description and
// keeps its sink.
DWORD CSyAsyncServiceHandler::renewOnlineJob(Job& job, BYTE driveParam, SyDecodeList decode,
                                             IReadVarAsyncCallback** ppSink, const CJEntry* pJob) {
  TraceCtx ctx(__FILE__, "CSyAsyncServiceHandler::createAsyncService");
  // Copied first, so a failure leaves the drive parameter and decode list as they were. Without
  // pJob the old description stays.
  if (pJob != nullptr && !job.entry.assign(*pJob)) return kRetFailed;
  job.driveParam = driveParam;
  job.decode = std::move(decode);
  IReadVarAsyncCallback* handedOut = job.sink;
  handedOut->AddRef();
  *ppSink = handedOut;
  traceAt(ctx, TRACE_NOTE, __LINE__, "client thread for JobID %u already running", job.entry.get().jobId);
  return 0;
}

DWORD CSyAsyncServiceHandler::createAsyncService(IUnknown* pCallback, DWORD kind, DWORD* pJobId,
                                                 const SyAddrValueList& values) {
  TraceCtx ctx(__FILE__, "CSyAsyncServiceHandler::createAsyncService");
  if (pJobId == nullptr) return kFailed;
  // Drawn before the callback is checked, so *pJobId is set and a number used up even when the
  // call then fails.
  const DWORD jobId = newSysVarJobId();
  *pJobId = jobId;
  if (pCallback == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "got zero pointer as callback");
    traceAt(ctx, TRACE_ERROR, __LINE__, "error create async service");
    return kFailed;
  }
  auto cache = std::make_unique<SysVarJob>();
  if (!cache->take(values)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "insert job in sysvarserver failed");
    return kFailed;
  }
  auto job = std::make_unique<Job>();
  job->callback = pCallback;
  job->kind = kind;
  // An offline job gets a description built here, so that getJobEntry and updateAsyncService can
  // treat it like an online one.
  CJEntry entry{};
  entry.jobId = jobId;
  entry.cyclic = 1;
  VariantInit(&entry.value);
  job->entry.assign(entry);
  m_jobs.emplace(jobId, std::move(job));
  // Both maps must hold the job before the first report, because reportSysVarJob looks it up in
  // each.
  m_sysVarJobs.emplace(jobId, std::move(cache));
  traceAt(ctx, TRACE_NOTE, __LINE__, "async job with JobID %u inserted", jobId);
  // A new job reports its values once; a failed report leaves the job in place.
  if (reportSysVarJob(jobId) != 0)
    traceAt(ctx, TRACE_ERROR, __LINE__, "notify client with jobid %i failed", static_cast<int>(jobId));
  return 0;
}

DWORD CSyAsyncServiceHandler::updateAsyncService(DWORD jobId, const CJEntry* pJob) {
  TraceCtx ctx(__FILE__, "CSyAsyncServiceHandler::updateAsyncService");
  auto it = m_jobs.find(jobId);
  const bool moves = pJob != nullptr && pJob->jobId != jobId;
  // The copy comes last, so an unknown job, a null description or a target identifier in use is
  // refused before the kept description is touched.
  if (it == m_jobs.end() || pJob == nullptr || (moves && m_jobs.count(pJob->jobId) != 0) ||
      !it->second->entry.assign(*pJob)) {
    traceAt(ctx, TRACE_NOTE, __LINE__, "async job update failed for JobID %u", jobId);
    return kRetFailed;
  }
  if (moves) {
    // Extracting the node changes the key without rebuilding the Job, so its sink and callback
    // stay. A job moved from 0x10000 to 0x10005 must move in both maps, or reportSysVarJob would
    // no longer find the pair.
    auto node = m_jobs.extract(it);
    node.key() = pJob->jobId;
    m_jobs.insert(std::move(node));
    if (auto sys = m_sysVarJobs.extract(jobId); !sys.empty()) {
      sys.key() = pJob->jobId;
      m_sysVarJobs.insert(std::move(sys));
    }
  }
  traceAt(ctx, TRACE_NOTE, __LINE__, "async job ID %u updated", jobId);
  return 0;
}

DWORD CSyAsyncServiceHandler::removeAsyncService(DWORD jobId) {
  TraceCtx ctx(__FILE__, "CSyAsyncServiceHandler::removeAsyncService");
  auto it = m_jobs.find(jobId);
  if (it == m_jobs.end()) {
    traceAt(ctx, TRACE_NOTE, __LINE__, "error remove single service jobid %u", jobId);
    return kNoSuchJob;
  }
  // Read before the erase, which destroys the job and detaches its sink. The cache erase finds
  // nothing for an online job.
  const DWORD kind = it->second->kind;
  m_jobs.erase(it);
  m_sysVarJobs.erase(jobId);
  traceAt(ctx, TRACE_NOTE, __LINE__, "remove job with jobID %u, type %u", jobId, kind);
  return 0;
}

DWORD CSyAsyncServiceHandler::removeAllAsyncServices() {
  TraceCtx ctx(__FILE__, "CSyAsyncServiceHandler::removeAllAsyncServices");
  traceAt(ctx, TRACE_WARNING, __LINE__, "all async service shutdown requested");
  m_sysVarJobs.clear();
  m_jobs.clear();
  traceAt(ctx, TRACE_NOTE, __LINE__, "removed all jobs");
  return 0;
}

DWORD CSyAsyncServiceHandler::onDataChanged(const SyAddrValueList& values) {
  TraceCtx ctx(__FILE__, "CSyAsyncServiceHandler::onDataChanged");
  DWORD result = 0;
  // Reports wait until all caches are updated: a client called back may remove its job, which
  // would invalidate the loop over the map. A job also reports once even if several of its
  // variables changed.
  std::vector<DWORD> changedJobs;
  for (auto& [jobId, cache] : m_sysVarJobs) {
    bool changed = false;
    for (const auto& [addr, value] : values) {
      // The search goes on after a hit, because a job's list may name one variable several times
      // and each entry must take the value.
      for (auto& [cachedAddr, cachedValue] : cache->values) {
        if (!sameVariable(addr, cachedAddr)) continue;
        if (FAILED(VariantCopy(&cachedValue, &value))) {
          traceAt(ctx, TRACE_ERROR, __LINE__, "error on assigning constval to var addr %i",
                  static_cast<int>(addr.address));
          result = kFailed;
          continue;
        }
        changed = true;
      }
    }
    if (changed) changedJobs.push_back(jobId);
  }
  for (DWORD jobId : changedJobs) {
    const DWORD code = reportSysVarJob(jobId);
    if (code != 0 && result == 0) result = code;
  }
  return result;
}

// Reports all values of an offline job: 0, or kFailed when the arrays cannot be made or the
// client refuses them.
DWORD CSyAsyncServiceHandler::reportSysVarJob(DWORD jobId) {
  auto job = m_jobs.find(jobId);
  auto cache = m_sysVarJobs.find(jobId);
  // An earlier report in the same onDataChanged may have led a client to remove this job, so a
  // listed identifier need not exist any more.
  if (job == m_jobs.end() || cache == m_sysVarJobs.end()) return kFailed;
  const auto& list = cache->second->values;
  OwnedVariant values;
  OwnedVariant qualities;
  OwnedVariant handles;
  values.v.parray = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(list.size()));
  if (values.v.parray == nullptr) return kFailed;
  // Set only once the array exists: until then the VARIANT is empty and clearing it frees nothing;
  // afterwards VariantClear destroys the array on every return.
  values.v.vt = VT_ARRAY | VT_VARIANT;
  qualities.v.parray = SafeArrayCreateVector(VT_I2, 0, static_cast<ULONG>(list.size()));
  if (qualities.v.parray == nullptr) return kFailed;
  qualities.v.vt = VT_ARRAY | VT_I2;
  for (LONG i = 0; i < static_cast<LONG>(list.size()); ++i) {
    SHORT quality = kQualityGood;
    // SafeArrayPutElement stores a copy, so the cache keeps its own value. The cast is there
    // because the parameter is not const.
    if (FAILED(SafeArrayPutElement(values.v.parray, &i, const_cast<VARIANT*>(&list[static_cast<size_t>(i)].second))) ||
        FAILED(SafeArrayPutElement(qualities.v.parray, &i, &quality)))
      return kFailed;
  }
  // One scalar handle serves the whole report: three variables give three values and three
  // qualities, but a single job identifier.
  handles.v.vt = VT_UI4;
  handles.v.ulVal = jobId;
  // The client may remove the job while it is called; it keeps its own reference meanwhile.
  const CComPtr<IUnknown> client = job->second->callback;
  return FAILED(deliverToClient(client, values.v, qualities.v, handles.v)) ? kFailed : 0;
}

bool CSyAsyncServiceHandler::useIVarService(DWORD jobId) const {
  auto it = m_jobs.find(jobId);
  return it != m_jobs.end() && it->second->driveParam != 0;
}

bool CSyAsyncServiceHandler::hasJob(DWORD jobId) const { return m_jobs.count(jobId) != 0; }

size_t CSyAsyncServiceHandler::jobCount() const { return m_jobs.size(); }

const CJEntry* CSyAsyncServiceHandler::getJobEntry(DWORD jobId) const {
  auto it = m_jobs.find(jobId);
  // Refers to the job's own entry, so the pointer must not be used after the job is removed.
  return it != m_jobs.end() ? &it->second->entry.get() : nullptr;
}
