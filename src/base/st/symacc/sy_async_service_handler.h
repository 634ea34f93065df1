// CSyAsyncServiceHandler: the bookkeeping of an instance's asynchronous and cyclic value jobs,
// a virtual base of the instance. So far the calls the frame and the configuration object
// make: dropping every job or one job after a change, and passing changed offline values on to
// the system-variable server. Without jobs (nothing creates them yet) they have nothing to do.
//
// Threads: the host's thread.
#pragma once

#include "base/st/symacc/sy_addr_descr.h"
#include "platform/types.h"
#include "platform/unknown.h"

class CSyAsyncServiceHandler {
 public:
  static constexpr DWORD kFailed = 0xFFFF;
  // The "no such job" answer of removeAsyncService.
  static constexpr DWORD kNoSuchJob = 13;

  virtual ~CSyAsyncServiceHandler() = default;
  // Removes every asynchronous and cyclic read job: 0, or 0xFFFF when one did not stop.
  virtual DWORD removeAllAsyncServices() { return 0; }
  virtual DWORD removeAsyncService(DWORD /*jobId*/) { return kNoSuchJob; }
  // Starts a job that reports values to pCallback, here the system-variable form (kind 1):
  // the values first, later changes through onDataChanged. 0 and *pJobId set, or a code
  // (0xFFFF while no bookkeeping exists).
  virtual DWORD createAsyncService(IUnknown* /*pCallback*/, DWORD /*kind*/, DWORD* /*pJobId*/,
                                   const SyAddrValueList& /*values*/) {
    return kFailed;
  }
  // Hands changed values to the system-variable server: 0, nonzero on failure.
  virtual DWORD onDataChanged(const SyAddrValueList& /*values*/) { return 0; }
};
