// SyJobsRef: what an operation on the value jobs of a symbol-access object holds when it may
// outlive the object (a client's cancel left to the thread of its removal at a server that did
// not answer in time): the object's callback handler and system-variable server of the moment,
// and the device scope of its drive collection jobs. The operations answer as those of
// CSyAsyncServiceHandler do; once the object has ended all its jobs they find none.
//
// Threads: any thread, as the handler's and the server's own operations.
#pragma once

#include <memory>

#include "base/st/symacc/cbjobs/sy_callback_handler.h"
#include "base/st/symacc/cbjobs/sy_sysvar_server.h"
#include "hostif/cj_entry.h"
#include "platform/types.h"

class SyJobsRef {
 public:
  // The "no such job" answer of a removal.
  static constexpr DWORD kNoSuchJob = 13;
  // An online job or an update that failed.
  static constexpr DWORD kRetFailed = 0xBE04FFFF;
  // A code of the handler or server in the component's form: nonzero codes up to 0xFFFF get the
  // component's prefix.
  static DWORD componentCode(DWORD code);

  SyJobsRef() = default;
  // scope: the online interface the object's threads get, as a key only (never followed).
  SyJobsRef(std::shared_ptr<SyCallbackHandler> handler, std::shared_ptr<SySysVarServer> server, const void* scope)
      : m_handler(std::move(handler)), m_server(std::move(server)), m_scope(scope) {}

  // The operations of the same names of CSyAsyncServiceHandler, on what is held here.
  DWORD removeAsyncService(DWORD jobId) const;
  DWORD removeMemberService(DWORD jobId) const;
  DWORD dropCollectionService(DWORD jobId) const;
  DWORD updateAsyncService(DWORD jobId, const CJEntry* pJob) const;
  DWORD updateDriveCollectionService(DWORD cj, const CJEntry& description) const;
  DWORD removeDriveCollectionService(DWORD cj) const;
  // A client's cancel of online job jobID that does not wait for its server: no callback of the
  // job reaches the client once this returns (it waits for a delivery already under way, unless
  // the caller is in the job thread's call chain), nor its end notice. 0, or kNoSuchJob.
  DWORD closeForClient(DWORD jobId) const;

  const std::shared_ptr<SyCallbackHandler>& handler() const { return m_handler; }

 private:
  std::shared_ptr<SyCallbackHandler> m_handler;
  std::shared_ptr<SySysVarServer> m_server;
  const void* m_scope = nullptr;
};
