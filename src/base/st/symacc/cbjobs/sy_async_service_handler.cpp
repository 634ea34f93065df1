#include "base/st/symacc/cbjobs/sy_async_service_handler.h"

#include <new>
#include <utility>

#include "co/trace/trace.h"

namespace {

constexpr const char* kAsyncSource = "sy_async_service_handler.cpp";
constexpr DWORD kComponentPrefix = 0xBE040000;
constexpr DWORD kNullCallbackCode = 0xBE04000C;

// A code of the handler or server in the component's form: nonzero codes up to 0xFFFF get the
// prefix.
DWORD componentCode(DWORD code) { return code != 0 && code <= 0xFFFF ? kComponentPrefix | code : code; }

}  // namespace

CSyAsyncServiceHandler::~CSyAsyncServiceHandler() {
  try {
    m_server.reset();
    m_handler.reset();
  } catch (...) {
    TraceCtx ctx(kAsyncSource, "CSyAsyncServiceHandler::~CSyAsyncServiceHandler");
    traceAt(ctx, TRACE_ERROR, __LINE__, "caught any unhandled exception");
  }
}

void CSyAsyncServiceHandler::setAsyncServiceContext(IMC_Context* const* ppContext, IMC_Ident* pIdent) {
  m_ppContext = ppContext;
  m_pIdent = pIdent;
}

SyCallbackHandler* CSyAsyncServiceHandler::createCBHandler() {
  if (!m_handler) {
    m_handler.reset(new (std::nothrow) SyCallbackHandler(m_ppContext, m_pIdent));
    if (!m_handler) {
      TraceCtx ctx(kAsyncSource, "CSyAsyncServiceHandler::createCBHandler");
      traceAt(ctx, TRACE_ERROR, __LINE__, "error creating SyCallbackHandler");
    }
  }
  return m_handler.get();
}

SySysVarServer* CSyAsyncServiceHandler::createSysVarServer() {
  if (!m_server && m_handler) m_server.reset(new (std::nothrow) SySysVarServer(m_handler.get()));
  return m_server.get();
}

DWORD CSyAsyncServiceHandler::getNewJobID() {
  return createCBHandler() != nullptr ? SyCallbackHandler::getNewClientJobID() : 0;
}

DWORD CSyAsyncServiceHandler::startOneTimeAsynchReadThread(IUnknown* pCallback, IUnknown* pOnline, DWORD jobId,
                                                           SyDecodeList decode, SyOnlAddrList addresses,
                                                           BYTE driveParam) {
  SyCallbackHandler* handler = createCBHandler();
  if (handler == nullptr) return kRetNoHandler;
  const DWORD code =
      handler->startOneTimeAsynchReadThread(pCallback, pOnline, jobId, std::move(decode), std::move(addresses),
                                            driveParam);
  if (code == 0) return 0;
  TraceCtx ctx(kAsyncSource, "CSyAsyncServiceHandler::startOneTimeAsynchReadThread");
  traceAt(ctx, TRACE_ERROR, __LINE__, "error start one time async service jobid %i", static_cast<int>(jobId));
  return code == SyCallbackHandler::kNullCallback ? kNullCallbackCode : componentCode(code);
}

DWORD CSyAsyncServiceHandler::createAsyncService(IUnknown* pCallback, DWORD jobId, BYTE driveParam,
                                                 SyDecodeList decode, IMC_YDBDecode** ppDecode,
                                                 IReadVarAsyncCallback** ppSink, const CJEntry* pJob, DWORD cj) {
  if (ppSink != nullptr) *ppSink = nullptr;
  SyCallbackHandler* handler = createCBHandler();
  if (handler == nullptr) return kRetNoHandler;
  CComPtr<IUnknown> online = getAsyncOnlineInterface();
  if (handler->insertClientAndMakeThread(pCallback, online, jobId, driveParam, std::move(decode), ppDecode, ppSink,
                                         pJob, cj))
    return 0;
  TraceCtx ctx(kAsyncSource, "CSyAsyncServiceHandler::createAsyncService");
  traceAt(ctx, TRACE_ERROR, __LINE__, "error create async service jobid %i", static_cast<int>(jobId));
  return kRetFailed;
}

DWORD CSyAsyncServiceHandler::createAsyncService(IUnknown* pCallback, DWORD kind, DWORD* pJobId,
                                                 const SySysVarList& values) {
  TraceCtx ctx(kAsyncSource, "CSyAsyncServiceHandler::createAsyncService");
  SyCallbackHandler* handler = createCBHandler();
  if (handler == nullptr) return kRetNoHandler;
  SySysVarServer* server = createSysVarServer();
  if (server == nullptr) return kRetNoHandler;
  const DWORD jobId = handler->getNewSysVarJobID();
  if (pJobId != nullptr) *pJobId = jobId;
  if (!handler->insertClientAndMakeThread(pCallback, kind, jobId, 0)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error create async service");
    return kFailed;
  }
  traceAt(ctx, TRACE_NOTE, __LINE__, "client thread ready for job id %u", jobId);
  if (server->insertSingleJob(jobId, values) != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "insert job in sysvarserver failed");
    handler->removeSingleService(jobId, nullptr, 0);
    return kFailed;
  }
  traceAt(ctx, TRACE_NOTE, __LINE__, "async job with JobID %u inserted", jobId);
  return 0;
}

DWORD CSyAsyncServiceHandler::updateAsyncService(DWORD jobId, const CJEntry* pJob) {
  TraceCtx ctx(kAsyncSource, "CSyAsyncServiceHandler::updateAsyncService");
  SyCallbackHandler* handler = createCBHandler();
  if (handler == nullptr) return kRetNoHandler;
  if (handler->updateCJobEntry(jobId, pJob)) {
    traceAt(ctx, TRACE_NOTE, __LINE__, "async job ID %u updated", jobId);
    return 0;
  }
  traceAt(ctx, TRACE_NOTE, __LINE__, "async job update failed for JobID %u", jobId);
  return kRetFailed;
}

DWORD CSyAsyncServiceHandler::removeAsyncService(DWORD jobId) {
  TraceCtx ctx(kAsyncSource, "CSyAsyncServiceHandler::removeAsyncService");
  if (!m_handler) {
    traceAt(ctx, TRACE_NOTE, __LINE__, "error remove single service jobid %u, callbackhandler not set", jobId);
    return kNoSuchJob;
  }
  DWORD kind = kKindOnline;
  if (!m_handler->removeSingleService(jobId, &kind, 0)) {
    traceAt(ctx, TRACE_NOTE, __LINE__, "error remove single service jobid %u", jobId);
    return kNoSuchJob;
  }
  traceAt(ctx, TRACE_NOTE, __LINE__, "remove job with jobID %u, type %u", jobId, kind);
  return kind == kKindSysVar && m_server ? componentCode(m_server->removeSingleJob(jobId)) : 0;
}

DWORD CSyAsyncServiceHandler::removeAllAsyncServices() {
  TraceCtx ctx(kAsyncSource, "CSyAsyncServiceHandler::removeAllAsyncServices");
  traceAt(ctx, TRACE_WARNING, __LINE__, "all async service shutdown requested");
  if (m_server) {
    if (const DWORD code = m_server->removeAllJobs(); code != 0) {
      traceAt(ctx, TRACE_NOTE, __LINE__, "removed all jobs");
      return componentCode(code);
    }
    m_server.reset();
  }
  DWORD result = 0;
  if (m_handler) {
    if (m_handler->resetAllServices())
      m_handler.reset();
    else
      result = kRetFailed;
  }
  traceAt(ctx, TRACE_NOTE, __LINE__, "removed all jobs");
  return result;
}

DWORD CSyAsyncServiceHandler::onDataChanged(const SySysVarList& values) {
  if (m_server && m_server->onDataChanged(values) != 0) {
    TraceCtx ctx(kAsyncSource, "CSyAsyncServiceHandler::onDataChanged");
    traceAt(ctx, TRACE_ERROR, __LINE__, "error calling onDataChanged");
  }
  return 0;
}

DWORD CSyAsyncServiceHandler::onDataRemoved(const SySysVarList& values) {
  if (m_server && m_server->onDataRemoved(values) != 0) {
    TraceCtx ctx(kAsyncSource, "CSyAsyncServiceHandler::onDataRemoved");
    traceAt(ctx, TRACE_ERROR, __LINE__, "error calling onDataRemoved");
  }
  return 0;
}

bool CSyAsyncServiceHandler::useIVarService(DWORD jobId) const { return m_handler && m_handler->useIVarService(jobId); }
