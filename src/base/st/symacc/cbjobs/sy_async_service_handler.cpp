/*
 * Starts, updates, cancels and ends asynchronous value jobs by passing each request to a callback
 * handler and, for watches of stored values, to a system-variable server. Both are made on first
 * use and shared through two pointers under one lock; a method copies what it needs under the lock
 * and works on the copies after releasing it. A stored-value job goes into the handler first and
 * then into the server, and leaves in the same order. An online job leaves the handler first, and
 * its removal at the device then runs as a change queued with the device's owner. A counter of
 * ends lets a start find out that a shutdown overtook it.
 */
#include "base/st/symacc/cbjobs/sy_async_service_handler.h"

#include <new>
#include <utility>

#include "co/trace/trace.h"

namespace {

constexpr const char* kAsyncSource = "sy_async_service_handler.cpp";
constexpr DWORD kNullCallbackCode = 0xBE04000C;
// Brings small codes into the component's range: 13 becomes 0xBE04000D, while 0 stays success and
// a code above 0xFFFF, such as 0xBE04FFFF, passes unchanged.
constexpr DWORD kComponentPrefix = 0xBE040000;

// A code of the handler or server in the component's form: nonzero codes up to 0xFFFF get the
// component's prefix.
DWORD componentCode(DWORD code) { return code != 0 && code <= 0xFFFF ? kComponentPrefix | code : code; }

}  // namespace

// Both pointers are moved out under the lock and released after it, so tearing down jobs never
// runs with m_lock held. The catch keeps an exception from leaving the destructor, which would end
// the process.
CSyAsyncServiceHandler::~CSyAsyncServiceHandler() {
  try {
    std::shared_ptr<SySysVarServer> server;
    std::shared_ptr<SyCallbackHandler> handler;
    {
      CCoMutexLock lock(m_lock);
      server = std::move(m_server);
      handler = std::move(m_handler);
    }
    // The server goes first because it was built on the handler's raw pointer and does not keep
    // the handler alive itself.
    server.reset();
    handler.reset();
  } catch (...) {
    TraceCtx ctx(kAsyncSource, "CSyAsyncServiceHandler::~CSyAsyncServiceHandler");
    traceAt(ctx, TRACE_ERROR, __LINE__, "caught any unhandled exception");
  }
}

// Belongs before the first job: createCBHandler passes these two values to the handler when it
// makes it. They are stored without the lock.
void CSyAsyncServiceHandler::setAsyncServiceContext(IMC_Context* const* ppContext, IMC_Ident* pIdent) {
  m_ppContext = ppContext;
  m_pIdent = pIdent;
}

std::shared_ptr<SyCallbackHandler> CSyAsyncServiceHandler::currentHandler() const {
  CCoMutexLock lock(m_lock);
  return m_handler;
}

std::shared_ptr<SySysVarServer> CSyAsyncServiceHandler::currentServer() const {
  CCoMutexLock lock(m_lock);
  return m_server;
}

// The lock covers both the test and the creation, so two threads making their first request at
// once get the same handler. After a failed allocation the pointer still tests as empty, and the
// next call tries again.
std::shared_ptr<SyCallbackHandler> CSyAsyncServiceHandler::createCBHandler() {
  CCoMutexLock lock(m_lock);
  if (!m_handler) {
    m_handler = std::shared_ptr<SyCallbackHandler>(new (std::nothrow) SyCallbackHandler(m_ppContext, m_pIdent));
    if (!m_handler) {
      TraceCtx ctx(kAsyncSource, "CSyAsyncServiceHandler::createCBHandler");
      traceAt(ctx, TRACE_ERROR, __LINE__, "error creating SyCallbackHandler");
    }
  }
  return m_handler;
}

std::shared_ptr<SySysVarServer> CSyAsyncServiceHandler::createSysVarServer(
    const std::shared_ptr<SyCallbackHandler>& handler) {
  CCoMutexLock lock(m_lock);
  // An end of all jobs may have dropped or replaced the handler since the caller fetched it. A
  // server made for that old handler would stay in m_server with a raw pointer to an object about
  // to be freed.
  if (!handler || m_handler != handler) return nullptr;
  if (!m_server) m_server = std::shared_ptr<SySysVarServer>(new (std::nothrow) SySysVarServer(handler.get()));
  return m_server;
}

// The number comes from a static counter; the handler is only a condition, and asking for an ID
// creates it as a side effect.
DWORD CSyAsyncServiceHandler::getNewJobID() {
  return createCBHandler() != nullptr ? SyCallbackHandler::getNewClientJobID() : 0;
}

DWORD CSyAsyncServiceHandler::startOneTimeAsynchReadThread(IUnknown* pCallback, IUnknown* pOnline, DWORD jobId,
                                                           SyDecodeList decode, SyOnlAddrList addresses,
                                                           BYTE driveParam) {
  const std::shared_ptr<SyCallbackHandler> handler = createCBHandler();
  if (!handler) return kRetNoHandler;
  const DWORD code = handler->startOneTimeAsynchReadThread(pCallback, pOnline, jobId, std::move(decode),
                                                           std::move(addresses), driveParam);
  if (code == 0) return 0;
  TraceCtx ctx(kAsyncSource, "CSyAsyncServiceHandler::startOneTimeAsynchReadThread");
  traceAt(ctx, TRACE_ERROR, __LINE__, "error start one time async service jobid %i", static_cast<int>(jobId));
  // A null callback has a fixed code of its own; other failures go through componentCode, so small
  // ones gain the prefix.
  return code == SyCallbackHandler::kNullCallback ? kNullCallbackCode : componentCode(code);
}

DWORD CSyAsyncServiceHandler::createAsyncService(IUnknown* pCallback, DWORD jobId, BYTE driveParam, SyDecodeList decode,
                                                 IMC_YDBDecode** ppDecode, IReadVarAsyncCallback** ppSink,
                                                 const CJEntry* pJob) {
  // Cleared before anything can fail, so the caller finds null here even when no handler could be
  // made.
  if (ppSink != nullptr) *ppSink = nullptr;
  const std::shared_ptr<SyCallbackHandler> handler = createCBHandler();
  if (!handler) return kRetNoHandler;
  CComPtr<IUnknown> online = getAsyncOnlineInterface();
  if (handler->insertClientAndMakeThread(pCallback, online, jobId, driveParam, std::move(decode), ppDecode, ppSink,
                                         pJob))
    return 0;
  TraceCtx ctx(kAsyncSource, "CSyAsyncServiceHandler::createAsyncService");
  traceAt(ctx, TRACE_ERROR, __LINE__, "error create async service jobid %i", static_cast<int>(jobId));
  return kRetFailed;
}

// The client's thread must exist before the server learns of the job, because the server relays
// values through the handler. If the server refuses the job, the thread's entry is taken out
// again, so neither side keeps half a job.
DWORD CSyAsyncServiceHandler::createAsyncService(IUnknown* pCallback, DWORD kind, DWORD* pJobId,
                                                 const SySysVarList& values) {
  TraceCtx ctx(kAsyncSource, "CSyAsyncServiceHandler::createAsyncService");
  const std::shared_ptr<SyCallbackHandler> handler = createCBHandler();
  if (!handler) return kRetNoHandler;
  const std::shared_ptr<SySysVarServer> server = createSysVarServer(handler);
  if (!server) return kRetNoHandler;
  const DWORD jobId = handler->getNewSysVarJobID();
  // Written before the outcome is known: after a failure the variable holds a number that belongs
  // to no job, so the return code decides whether it may be used.
  if (pJobId != nullptr) *pJobId = jobId;
  if (!handler->insertClientAndMakeThread(pCallback, kind, jobId, 0)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error create async service");
    return kFailed;
  }
  traceAt(ctx, TRACE_NOTE, __LINE__, "client thread ready for job id %u", jobId);
  if (server->insertSingleJob(jobId, values) != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "insert job in sysvarserver failed");
    handler->removeSingleService(jobId, nullptr);
    return kFailed;
  }
  traceAt(ctx, TRACE_NOTE, __LINE__, "async job with JobID %u inserted", jobId);
  return 0;
}

DWORD CSyAsyncServiceHandler::updateAsyncService(DWORD jobId, const CJEntry* pJob) {
  TraceCtx ctx(kAsyncSource, "CSyAsyncServiceHandler::updateAsyncService");
  // Looks up the handler without making one: with no handler there is no job to update, and the
  // answer is 0xBE04FFFF as for a refused update.
  const std::shared_ptr<SyCallbackHandler> handler = currentHandler();
  if (handler && handler->updateCJobEntry(jobId, pJob)) {
    traceAt(ctx, TRACE_NOTE, __LINE__, "async job ID %u updated", jobId);
    return 0;
  }
  traceAt(ctx, TRACE_NOTE, __LINE__, "async job update failed for JobID %u", jobId);
  return kRetFailed;
}

DWORD CSyAsyncServiceHandler::removeAsyncService(DWORD jobId) {
  TraceCtx ctx(kAsyncSource, "CSyAsyncServiceHandler::removeAsyncService");
  std::shared_ptr<SyCallbackHandler> handler;
  std::shared_ptr<SySysVarServer> server;
  {
    // Both pointers are copied under one lock, so they belong together, and the handler copy keeps
    // the server's raw pointer valid for the rest of the call.
    CCoMutexLock lock(m_lock);
    handler = m_handler;
    server = m_server;
  }
  if (!handler) {
    traceAt(ctx, TRACE_NOTE, __LINE__, "error remove single service jobid %u, callbackhandler not set", jobId);
    return kNoSuchJob;
  }
  DWORD kind = SyCallbackHandler::kKindOnline;
  // The handler decides first whether this object holds the job and reports its kind; only a
  // stored-value job goes on to the server. A server code of 13 comes back as 0xBE04000D and so
  // stays distinct from the plain 13 of kNoSuchJob.
  if (!handler->removeSingleService(jobId, &kind)) {
    traceAt(ctx, TRACE_NOTE, __LINE__, "error remove single service jobid %u", jobId);
    return kNoSuchJob;
  }
  traceAt(ctx, TRACE_NOTE, __LINE__, "remove job with jobID %u, type %u", jobId, kind);
  if (kind != SyCallbackHandler::kKindSysVar) return 0;
  return server ? componentCode(server->removeSingleJob(jobId)) : 0;
}

void CSyAsyncServiceHandler::dropAsyncService(DWORD jobId) {
  const std::shared_ptr<SyCallbackHandler> handler = currentHandler();
  if (handler) static_cast<void>(handler->dropSingleService(jobId));  // false: nothing held to drop
}

DWORD CSyAsyncServiceHandler::finishAsyncService(DWORD jobId) {
  const std::shared_ptr<SyCallbackHandler> handler = currentHandler();
  return handler && handler->finishSingleService(jobId) ? 0 : kNoSuchJob;
}

DWORD CSyAsyncServiceHandler::cancelForClient(DWORD jobId, std::shared_ptr<SyDeviceJobs>& device) {
  // Cleared first, so a caller that reuses its variable never asks the device of an earlier job.
  device.reset();
  std::shared_ptr<SyCallbackHandler> handler;
  std::shared_ptr<SySysVarServer> server;
  {
    CCoMutexLock lock(m_lock);
    handler = m_handler;
    server = m_server;
  }
  DWORD kind = SyCallbackHandler::kKindOnline;
  // A job the object does not hold is not its to remove at the server: another instance's read
  // of that number would stop.
  if (!handler || !handler->cancelForClient(jobId, device, &kind)) return kNoSuchJob;
  // A watch of stored values leaves the system-variable server; it has no device.
  if (kind != SyCallbackHandler::kKindSysVar) return 0;
  // An empty device tells cancelAsyncService that the returned code is final and there is nothing
  // to wait for.
  device.reset();
  return server ? componentCode(server->removeSingleJob(jobId)) : 0;
}

DWORD CSyAsyncServiceHandler::cancelAsyncService(DWORD jobId, OnlVarServicesPtr backEnd) {
  TraceCtx ctx(kAsyncSource, "CSyAsyncServiceHandler::cancelAsyncService");
  // Read before the cancel: once the job has left the bookkeeping, useIVarService answers false
  // and the removal would be made with the wrong flag.
  const bool drive = useIVarService(jobId);
  std::shared_ptr<SyDeviceJobs> device;
  const DWORD kept = cancelForClient(jobId, device);
  if (!device) return kept;
  // The answer is the cancel's only while its caller still waits for it.
  auto answer = std::make_shared<SyRemovalAnswer>();
  std::shared_ptr<OnlVarServices> onl = std::move(backEnd);
  // The change may still run after this wait has given up, so it captures the answer and the
  // back-end as shared pointers and refers to nothing on this stack.
  const bool answered = device->submit(
      [jobId, drive, answer, onl](SyDeviceJobs::Jobs& jobs) {
        SyRemovalAnswer made;
        jobs.removeMember(jobId, drive, made, onl);
        *answer = made;
      },
      kCancelWaitMs);
  // After a timeout the answer is not read, since the owner may still be writing it.
  if (!answered) {
    traceAt(ctx, TRACE_WARNING, __LINE__, "server silent on the removal of job %u - made when it answers", jobId);
    return kept;
  }
  // A removal the server put off is final for the client all the same: it is made again.
  if (answer->putOff) return kept;
  // A nonzero result from the device takes precedence and is returned as it is, without
  // componentCode.
  return answer->result != 0 ? answer->result : kept;
}

void CSyAsyncServiceHandler::removeAtServer(DWORD jobId, bool drive) {
  const std::shared_ptr<SyDeviceJobs> device = deviceJobs();
  if (!device) return;
  // Queued without waiting, and the answer is discarded; job number and flag are captured by value
  // because this call returns before the change need have run.
  device->post([jobId, drive](SyDeviceJobs::Jobs& jobs) {
    SyRemovalAnswer answer;
    jobs.removeMember(jobId, drive, answer);
  });
}

bool CSyAsyncServiceHandler::handOutAsyncService(DWORD jobId, bool drive, DWORD endsAtStart) {
  const std::shared_ptr<SyCallbackHandler> handler = currentHandler();
  // The counter catches what a handler lookup alone would miss. If the start noted 4 and a
  // shutdown raised it to 5, the job is refused even when a new handler holds it.
  if (handler && endsSoFar() == endsAtStart && handler->handOut(jobId)) return true;
  // An end of all jobs came while it started: the job goes without a word, and what the start
  // made at the server with it (handed over with the job, or here when the end took the job).
  if (handler && handler->dropSingleService(jobId)) return false;
  removeAtServer(jobId, drive);
  return false;
}

std::shared_ptr<SyDeviceJobs> CSyAsyncServiceHandler::deviceJobs() {
  const CComPtr<IUnknown> online = getAsyncOnlineInterface();
  return SyDeviceJobs::of(online);
}

DWORD CSyAsyncServiceHandler::removeAllAsyncServices() {
  TraceCtx ctx(kAsyncSource, "CSyAsyncServiceHandler::removeAllAsyncServices");
  traceAt(ctx, TRACE_WARNING, __LINE__, "all async service shutdown requested");
  // Raised before any job is touched, so a start that finishes during the shutdown sees the change
  // in handOutAsyncService.
  ++m_ends;
  const std::shared_ptr<SyCallbackHandler> handler = currentHandler();
  // The server is emptied before the handler it relays through. If it reports a code, the method
  // returns at once and both objects stay in place, so the call can be repeated.
  if (const std::shared_ptr<SySysVarServer> server = currentServer()) {
    if (const DWORD code = server->removeAllJobs(); code != 0) {
      traceAt(ctx, TRACE_NOTE, __LINE__, "removed all jobs");
      return componentCode(code);
    }
    CCoMutexLock lock(m_lock);
    // The lock was free while the jobs were removed, so another thread may have changed the
    // pointer; only the server emptied here is let go. The local reference outlives the lock,
    // which keeps its destruction outside it.
    if (m_server == server) m_server.reset();
  }
  DWORD result = 0;
  if (handler) {
    // Let go here; freed by the last operation that still holds it (a start in progress fails).
    if (handler->resetAllServices()) {
      CCoMutexLock lock(m_lock);
      // The same check as for the server: a handler made by a concurrent start must not be dropped
      // in place of the one that was reset.
      if (m_handler == handler) m_handler.reset();
    } else {
      result = kRetFailed;
    }
  }
  traceAt(ctx, TRACE_NOTE, __LINE__, "removed all jobs");
  return result;
}

DWORD CSyAsyncServiceHandler::removeDeviceAsyncServices() {
  TraceCtx ctx(kAsyncSource, "CSyAsyncServiceHandler::removeDeviceAsyncServices");
  traceAt(ctx, TRACE_WARNING, __LINE__, "online async service shutdown requested");
  // Counts as an end too, so online jobs still starting are refused although the handler itself
  // remains.
  ++m_ends;
  // The handler stays: the server relays the stored values through it.
  const std::shared_ptr<SyCallbackHandler> handler = currentHandler();
  if (handler && !handler->resetDeviceServices()) return kRetFailed;
  traceAt(ctx, TRACE_NOTE, __LINE__, "removed online jobs");
  return 0;
}

DWORD CSyAsyncServiceHandler::onDataChanged(const SySysVarList& values) {
  std::shared_ptr<SyCallbackHandler> handler;  // the server's, held for the call
  std::shared_ptr<SySysVarServer> server;
  {
    CCoMutexLock lock(m_lock);
    handler = m_handler;
    server = m_server;
  }
  // Without a server nobody watches stored values, so the change is dropped and no server is made
  // for it.
  if (server && server->onDataChanged(values) != 0) {
    TraceCtx ctx(kAsyncSource, "CSyAsyncServiceHandler::onDataChanged");
    traceAt(ctx, TRACE_ERROR, __LINE__, "error calling onDataChanged");
  }
  return 0;
}

DWORD CSyAsyncServiceHandler::onDataRemoved(const SySysVarList& values) {
  std::shared_ptr<SyCallbackHandler> handler;  // the server's, held for the call
  std::shared_ptr<SySysVarServer> server;
  {
    CCoMutexLock lock(m_lock);
    handler = m_handler;
    server = m_server;
  }
  // Handled like a change: a failure is traced, and the caller still gets 0.
  if (server && server->onDataRemoved(values) != 0) {
    TraceCtx ctx(kAsyncSource, "CSyAsyncServiceHandler::onDataRemoved");
    traceAt(ctx, TRACE_ERROR, __LINE__, "error calling onDataRemoved");
  }
  return 0;
}

bool CSyAsyncServiceHandler::useIVarService(DWORD jobId) const {
  const std::shared_ptr<SyCallbackHandler> handler = currentHandler();
  return handler && handler->useIVarService(jobId);
}
