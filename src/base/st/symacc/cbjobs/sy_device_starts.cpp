#include "base/st/symacc/cbjobs/sy_device_starts.h"

#include "base/st/symacc/cbjobs/sy_job_entry.h"
#include "co/trace/trace.h"
#include "hostif/cj_server.h"

namespace {

constexpr const char* kStartsSource = "sy_device_starts.cpp";
// The status word a collection-job server is first asked with, and its answer that none fits.
constexpr DWORD kStatusAsk = 5;
constexpr DWORD kStatusNewCJ = 4;
constexpr DWORD kStartFailed = 0xBE04FFFF;
// How often a start looks for another collection job when the one it found ended meanwhile (a
// reply ended it with its last member).
constexpr int kCJobRetries = 3;

}  // namespace

DWORD SyCollectionStart::collectionKind(DWORD highPrio) {
  return highPrio != 0 ? kJobKindCollection : kJobKindCollectionThread;
}

CJEntry SyCollectionStart::record() const {
  CJEntry entry{};
  VariantInit(&entry.value);
  entry.kind = collectionKind(m_start.highPrio);
  entry.jobId = m_cj;
  entry.state = 1;
  entry.cyclic = m_start.period;
  return entry;
}

void SyCollectionStart::run(SyDeviceJobs::Jobs& jobs) {
  TraceCtx ctx(kStartsSource, "SyCollectionStart::run");
  OnlVarServices& onl = *m_start.backEnd;
  if (!find(jobs)) return;
  traceAt(ctx, TRACE_NOTE, __LINE__, "+++ trying startService collection job: %u", m_cj);
  // The back-end answers a start that failed in the result word, which decides below.
  static_cast<void>(onl.startService(m_start.period, m_start.highPrio, m_start.jobID, m_cj, m_start.decode,
                                     m_start.sink, &m_start.result));
  for (int retry = 0; m_start.result == CJ_RET_NO_SUCH_JOB && retry < kCJobRetries; ++retry) {
    traceAt(ctx, TRACE_NOTE, __LINE__, "collection job %u ended meanwhile: joining another", m_cj);
    if (m_setUp) jobs.removeCollectionJob(m_cj, false, record(), &onl);
    m_setUp = false;
    m_start.result = 0;
    if (!find(jobs)) return;
    static_cast<void>(onl.startService(m_start.period, m_start.highPrio, m_start.jobID, m_cj, m_start.decode,
                                       m_start.sink, &m_start.result));
  }
  if (m_start.result == 0) return;
  traceAt(ctx, TRACE_ERROR, __LINE__, "error startService: 0x%08X", m_start.result);
  // Set up for this read alone: it would run for nobody.
  if (m_setUp) jobs.removeCollectionJob(m_cj, false, record(), &onl);
}

bool SyCollectionStart::find(SyDeviceJobs::Jobs& jobs) {
  TraceCtx ctx(kStartsSource, "SyCollectionStart::find");
  OnlVarServices& onl = *m_start.backEnd;
  DWORD status = kStatusAsk;
  m_setUp = false;
  // A look-up that failed, or that the server's apartment refused ("retry later"), found no
  // collection job: the start goes no further and answers that.
  m_start.hr = onl.assignCJob(m_start.period, m_start.highPrio, m_start.jobID, &m_cj, &status);
  if (FAILED(m_start.hr)) return false;
  const auto servedByNoThread = [&] { return status != kStatusNewCJ && !jobs.served(m_cj); };
  if (servedByNoThread()) {
    traceAt(ctx, TRACE_WARNING, __LINE__, "collection job %u is served by no thread: removed", m_cj);
    jobs.removeCollectionJob(m_cj, false, record(), &onl);
    status = kStatusAsk;
    m_start.hr = onl.assignCJob(m_start.period, m_start.highPrio, m_start.jobID, &m_cj, &status);
    if (FAILED(m_start.hr)) return false;
    // The server kept it (refused or failed its removal): joining it would never deliver.
    if (servedByNoThread()) {
      m_start.result = kStartFailed;
      return false;
    }
  }
  if (status != kStatusNewCJ) return true;
  m_setUp = true;
  return setUp(jobs);
}

bool SyCollectionStart::setUp(SyDeviceJobs::Jobs& jobs) {
  TraceCtx ctx(kStartsSource, "SyCollectionStart::setUp");
  OnlVarServices& onl = *m_start.backEnd;
  DWORD status = kStatusAsk;
  // A collection job without an ID is refused by its set-up at the server (initCJService) below.
  static_cast<void>(onl.getNewESJobID(&m_cj, &status));
  traceAt(ctx, TRACE_NOTE, __LINE__, "+++ trying a thread for collection job: %u", m_cj);
  const CJEntry described = record();
  SyDeviceJobs::Jobs::Sinks sinks;
  if (!jobs.setUp(m_cj, described, false, sinks)) {
    m_start.result = kStartFailed;
    m_setUp = false;
    return false;
  }
  traceAt(ctx, TRACE_NOTE, __LINE__, "+++ trying initCJService for collection job: %u", m_cj);
  // The back-end answers a set-up that failed in the result word, which decides below.
  static_cast<void>(onl.initCJService(m_start.period, m_start.highPrio, m_start.jobID, m_cj, sinks.decode,
                                      sinks.callback, &m_start.result));
  if (m_start.result == 0) return true;
  traceAt(ctx, TRACE_ERROR, __LINE__, "error initCJService: 0x%08X", m_start.result);
  jobs.removeCollectionJob(m_cj, false, described, &onl);
  m_setUp = false;
  return false;
}

void SyDriveStart::run(SyDeviceJobs::Jobs& jobs) {
  TraceCtx ctx(kStartsSource, "SyDriveStart::run");
  OnlVarServices& onl = *m_start.backEnd;
  // The drive back-end takes the job to start from the start record, not from setJobID.
  OnlStartResult start;
  start.rtService = m_start.jobID;
  CJEntry cjRecord{};
  VariantInit(&cjRecord.value);
  onl.setJobID(m_start.jobID);
  if (onl.getASynchValOnlineStart(m_start.period, m_start.decode, m_start.sink, 0, start, cjRecord, &m_start.result) !=
      S_OK) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error start cyclic job %d: ", static_cast<int>(m_start.jobID));
    m_start.result = kStartFailed;
  }
  if (m_start.result == 0) {
    // The collection job the new one replaces was stopped on the drive by the back-end.
    if ((start.action & CJ_ACTION_CANCEL_OLD_CJ) != 0 && start.cjOld != 0)
      jobs.end(start.cjOld, true, "replaced by a collection job of the read's start");
    if ((start.action & OnlVarServices::kActionStartCJ) != 0) startCollectionJob(jobs, start.cjService, cjRecord);
  }
  freeRequestEntries(cjRecord);
}

void SyDriveStart::startCollectionJob(SyDeviceJobs::Jobs& jobs, DWORD cj, const CJEntry& record) {
  TraceCtx ctx(kStartsSource, "SyDriveStart::startCollectionJob");
  OnlVarServices& onl = *m_start.backEnd;
  SyDeviceJobs::Jobs::Sinks sinks;
  if (!jobs.setUp(cj, record, true, sinks)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error createAsyncService");
    m_start.result = kStartFailed;
    return;
  }
  onl.setJobID(cj);
  DWORD rtService = cj;
  if (onl.getASynchValOnlineStart(m_start.period, sinks.decode, sinks.callback, 0, &rtService, &m_start.result) !=
      S_OK) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error start cyclic job %d: ", static_cast<int>(cj));
    m_start.result = kStartFailed;
  }
  // The registration keeps the request entries: the collection job's thread hands the merged
  // values out by them. The thread copies them.
  if (m_start.result == 0 && !jobs.update(cj, true, record)) m_start.result = kStartFailed;
  // Not started: its thread goes; the read's removal, which its caller makes, replans it.
  if (m_start.result != 0) jobs.end(cj, true, "its start failed");
}
