/*
 * Carries out job operations on the handler and server held here, or, for drive collection jobs,
 * on the SyCollectionJobs instance under the scope key. The yes/no answers of those calls become 0
 * or a failure code. A missing handler gives the same answer as a failed call, so a
 * default-constructed object may be called too.
 */
#include "base/st/symacc/cbjobs/sy_jobs_ref.h"

#include "base/st/symacc/cbjobs/sy_collection_jobs.h"
#include "co/trace/trace.h"

namespace {

constexpr const char* kJobsRefSource = "sy_jobs_ref.cpp";
constexpr DWORD kComponentPrefix = 0xBE040000;

}  // namespace

// Codes above 0xFFFF pass unchanged, so a second application does no harm: 5 becomes 0xBE040005
// and then stays so.
DWORD SyJobsRef::componentCode(DWORD code) { return code != 0 && code <= 0xFFFF ? kComponentPrefix | code : code; }

DWORD SyJobsRef::removeAsyncService(DWORD jobId) const {
  TraceCtx ctx(kJobsRefSource, "SyJobsRef::removeAsyncService");
  if (!m_handler) {
    traceAt(ctx, TRACE_NOTE, __LINE__, "error remove single service jobid %u, callbackhandler not set", jobId);
    return kNoSuchJob;
  }
  // Passed by address and read again below; if it is left as set here, the server is not called.
  DWORD kind = SyCallbackHandler::kKindOnline;
  if (!m_handler->removeSingleService(jobId, &kind, 0)) {
    traceAt(ctx, TRACE_NOTE, __LINE__, "error remove single service jobid %u", jobId);
    return kNoSuchJob;
  }
  traceAt(ctx, TRACE_NOTE, __LINE__, "remove job with jobID %u, type %u", jobId, kind);
  // By now the handler's removal has succeeded; an error from the server is reported but does not
  // take it back.
  if (kind != SyCallbackHandler::kKindSysVar) return 0;
  return m_server ? componentCode(m_server->removeSingleJob(jobId)) : 0;
}

DWORD SyJobsRef::removeMemberService(DWORD jobId) const {
  return m_handler && m_handler->removeSingleService(jobId, nullptr, SyCallbackHandler::kRemoveMember) ? 0 : kNoSuchJob;
}

DWORD SyJobsRef::dropCollectionService(DWORD jobId) const {
  return m_handler && m_handler->dropSingleService(jobId) ? 0 : kNoSuchJob;
}

DWORD SyJobsRef::updateAsyncService(DWORD jobId, const CJEntry* pJob) const {
  TraceCtx ctx(kJobsRefSource, "SyJobsRef::updateAsyncService");
  if (m_handler && m_handler->updateCJobEntry(jobId, pJob)) {
    traceAt(ctx, TRACE_NOTE, __LINE__, "async job ID %u updated", jobId);
    return 0;
  }
  traceAt(ctx, TRACE_NOTE, __LINE__, "async job update failed for JobID %u", jobId);
  return kRetFailed;
}

DWORD SyJobsRef::updateDriveCollectionService(DWORD cj, const CJEntry& description) const {
  return SyCollectionJobs::instance().updateDrive(m_scope, cj, description) ? 0 : kNoSuchJob;
}

DWORD SyJobsRef::removeDriveCollectionService(DWORD cj) const {
  return SyCollectionJobs::instance().endDrive(m_scope, cj) ? 0 : kNoSuchJob;
}

DWORD SyJobsRef::closeForClient(DWORD jobId) const {
  return m_handler && m_handler->closeForClient(jobId) ? 0 : kNoSuchJob;
}
