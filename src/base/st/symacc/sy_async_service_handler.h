// CSyAsyncServiceHandler: the bookkeeping of an instance's asynchronous and cyclic value jobs,
// a virtual base of the instance. It hands out job identifiers, keeps every job with its
// client callback and description, serves the offline (system-variable) jobs from a cache of
// their values, and drops jobs one by one or all at once after a change.
//
// Job identifiers come from two process-wide counters: client identifiers (top bit set, from
// 0x80000001, wrapping to 0x80000000) for jobs announced before they run, and offline
// identifiers (from 0x10000, never one the object holds, wrapping below 0x80000000).
//
// Values reach the client through its IReadVarAsyncCallback::OnDataChanged (values, qualities,
// the job identifier as client handle). An offline job reports its values once when it is made
// and again, all of them, whenever one of its variables changes (onDataChanged). An online job
// gets a value sink (IReadVarAsyncCallback) that the device back-end reports to; the sink
// passes the values on to the client until the job is removed.
//
// This is the least form of the bookkeeping: there is no callback thread per client, so values
// are passed on in the thread that reports them (the object's thread for offline jobs, the
// back-end's for online ones); no one-time read thread and no decode sink for runtime data.
//
// Threads: the job operations run on the object's thread. A sink may report from any thread;
// removing its job waits for a report in progress and stops later ones.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "base/st/stsymtab/st_constval.h"
#include "base/st/symacc/sy_addr_descr.h"
#include "base/st/symacc/sy_job_entry.h"
#include "hostif/symbol.h"
#include "platform/types.h"
#include "platform/unknown.h"

// The values a job decodes into, in delivery order; the job keeps them.
using SyDecodeList = std::vector<StConstantValPtr>;

class CSyAsyncServiceHandler {
 public:
  // An offline job that could not be made.
  static constexpr DWORD kFailed = 0xFFFF;
  // The "no such job" answer of removeAsyncService.
  static constexpr DWORD kNoSuchJob = 13;
  // An online job or an update that failed.
  static constexpr DWORD kRetFailed = 0xBE04FFFF;
  // The job kinds the bookkeeping keeps.
  static constexpr DWORD kKindOnline = 0;
  static constexpr DWORD kKindSysVar = 1;

  CSyAsyncServiceHandler();
  virtual ~CSyAsyncServiceHandler();
  CSyAsyncServiceHandler(const CSyAsyncServiceHandler&) = delete;
  CSyAsyncServiceHandler& operator=(const CSyAsyncServiceHandler&) = delete;

  // Removes every asynchronous and cyclic read job and the cached offline values: 0.
  virtual DWORD removeAllAsyncServices();
  // 0, or 13 when the object holds no job with that identifier.
  virtual DWORD removeAsyncService(DWORD jobId);
  // An online job: jobId (from getNewJobID or the back-end) for pCallback, with the values it
  // decodes into and its description. *ppSink gets the value sink for the back-end (counted).
  // The same client asking again for its job renews values and description and gets the same
  // sink. 0, or 0xBE04FFFF (null callback, the identifier held for another client, no copy).
  virtual DWORD createAsyncService(IUnknown* pCallback, DWORD jobId, BYTE driveParam, SyDecodeList decode,
                                   IReadVarAsyncCallback** ppSink, const CJEntry* pJob);
  // The system-variable form (kind 1): a new offline identifier into *pJobId, the values now,
  // later changes through onDataChanged. 0, or 0xFFFF (null callback, a value not copied: no job
  // is kept).
  virtual DWORD createAsyncService(IUnknown* pCallback, DWORD kind, DWORD* pJobId, const SyAddrValueList& values);
  // Replaces the description of job jobId; a description with another job identifier moves the
  // job to that identifier. 0, or 0xBE04FFFF (no such job, no copy).
  virtual DWORD updateAsyncService(DWORD jobId, const CJEntry* pJob);
  // A new client job identifier (never 0 here).
  virtual DWORD getNewJobID();
  // Changed offline values: every offline job that watches one of them reports all its values
  // again. 0, or nonzero when a value could not be taken.
  virtual DWORD onDataChanged(const SyAddrValueList& values);
  // Offline values that were dropped (elements of a dynamic array that changed its size). No
  // system-variable server keeps them yet, so there is nothing to tell: 0.
  virtual DWORD onDataRemoved(const SyAddrValueList& /*values*/) { return 0; }
  // The drive-parameter flag of a job; false for a job the object does not hold.
  bool useIVarService(DWORD jobId) const;

  // --- inspection ---
  bool hasJob(DWORD jobId) const;
  size_t jobCount() const;
  // The kept description of a job, or null.
  const CJEntry* getJobEntry(DWORD jobId) const;

 protected:
  // Sets the process-wide counters (tests of the wrap-around).
  static void setJobCounters(DWORD client, DWORD offline);

 private:
  class CValueSink;
  struct Job;
  struct SysVarJob;

  DWORD newSysVarJobId() const;
  DWORD renewOnlineJob(Job& job, BYTE driveParam, SyDecodeList decode, IReadVarAsyncCallback** ppSink,
                       const CJEntry* pJob);
  DWORD reportSysVarJob(DWORD jobId);

  std::map<DWORD, std::unique_ptr<Job>> m_jobs;
  std::map<DWORD, std::unique_ptr<SysVarJob>> m_sysVarJobs;
};
