// CSyAsyncServiceHandler: the asynchronous value jobs of a symbol-access object, a virtual base
// of the instance (through SymbolAccessBase) and of the configuration access. It owns at most
// one callback handler (SyCallbackHandler: one callback thread per client callback and job ID)
// and at most one system-variable server (SySysVarServer: the cache of offline values), makes
// both on first use and turns their answers into the component's result codes (0xBE04xxxx).
//
// Three kinds of request: online jobs (the device back-end reports to the job's sink, which
// posts to the job's callback thread), offline jobs (the server relays changed offline values)
// and one-time reads (a thread of their own that reads once, delivers and ends). Every client
// hears its values in its own callback thread. The collection jobs the online jobs run in are
// their device's (SyDeviceJobs, deviceJobs()): every start in one, and every removal of an
// online job at the server, is a change its owner makes.
//
// Job IDs come from process-wide atomic counters: client IDs (top bit set, from 0x80000001,
// 0x80000000 after 0xFFFFFFFF) and offline IDs (from 0x10000, below 0x80000000, never one the
// object holds).
//
// Threads: operations may run on several threads at once, and nested in another's wait (a
// wait serves calls): each holds the handler and server it works on for its whole run, so
// ending all jobs never frees them under a start in progress (the start then fails). The
// callback threads reach nothing here.
#pragma once

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include "base/st/symacc/cbjobs/sy_callback_handler.h"
#include "base/st/symacc/cbjobs/sy_device_jobs.h"
#include "base/st/symacc/cbjobs/sy_job_entry.h"
#include "base/st/symacc/cbjobs/sy_onl_addr_list.h"
#include "base/st/symacc/cbjobs/sy_sysvar_server.h"
#include "base/st/symacc/cbjobs/sy_ydb_decode.h"
#include "hostif/context.h"
#include "hostif/ident.h"
#include "hostif/symbol.h"
#include "platform/com_ptr.h"
#include "platform/types.h"
#include "platform/unknown.h"

class CSyAsyncServiceHandler {
 public:
  // An offline job that could not be made (returned without the component prefix).
  static constexpr DWORD kFailed = 0xFFFF;
  // The "no such job" answer of removeAsyncService.
  static constexpr DWORD kNoSuchJob = 13;
  // An online job or an update that failed.
  static constexpr DWORD kRetFailed = 0xBE04FFFF;
  // No callback handler or server could be made.
  static constexpr DWORD kRetNoHandler = 0xBE040016;
  static constexpr DWORD kKindOnline = SyCallbackHandler::kKindOnline;
  static constexpr DWORD kKindSysVar = SyCallbackHandler::kKindSysVar;

  CSyAsyncServiceHandler() = default;
  virtual ~CSyAsyncServiceHandler();
  CSyAsyncServiceHandler(const CSyAsyncServiceHandler&) = delete;
  CSyAsyncServiceHandler& operator=(const CSyAsyncServiceHandler&) = delete;

  // Removes every job: 0, or the server's code / 0xBE04FFFF (both then stay for a retry).
  virtual DWORD removeAllAsyncServices();
  // Ends the jobs at the device (online jobs and one-time reads) as removeAllAsyncServices does;
  // the watches of stored values go on. 0, or 0xBE04FFFF when a job stayed.
  DWORD removeDeviceAsyncServices();
  // 0, 13 for a job the object does not hold, or the server's code. An online job's removal at
  // the server is handed to its device's owner (SyDeviceJobs), not waited for.
  virtual DWORD removeAsyncService(DWORD jobId);
  // The job of a start that failed (its caller answers the failure, so the job was never handed
  // out): it leaves the bookkeeping without a word to its client, and its removal at the server
  // is handed to its device's owner. A job not held has nothing to drop.
  void dropAsyncService(DWORD jobId);
  // The end of an online job whose last values are on their way to its thread (a one-time
  // read's one delivery): it leaves the bookkeeping and, unlike a cancel, those values still
  // reach the client. 0, or kNoSuchJob.
  [[nodiscard]] DWORD finishAsyncService(DWORD jobId);
  // A client's cancel of online job jobId: it leaves the bookkeeping, and a cyclic job's client
  // hears its end once, on the caller's thread, before the return, nothing of the job after
  // (SyCBClientEntry::endForClient); then its removal at the server, made by its device's owner,
  // is waited for within kCancelWaitMs (less while the server is silent). A cancel is final: past
  // the bound the owner makes the removal once the server answers, and one the server puts off
  // is made again. A job the object does not hold (or that ended for its client already) is not
  // asked of the server: it answers kNoSuchJob. Else the server's answer, or past the bound 0.
  // backEnd (null: one of the device owner's) is the caller's, which asks the server.
  DWORD cancelAsyncService(DWORD jobId, OnlVarServicesPtr backEnd = nullptr);
  // The cancel's bookkeeping alone, for a caller that asks the server itself: 0, kNoSuchJob, or the
  // system-variable server's code. device gets the owner to ask: the job's device's; none for a
  // job not held, a watch of stored values or an object not online.
  virtual DWORD cancelForClient(DWORD jobId, std::shared_ptr<SyDeviceJobs>& device);
  // The owner of the collection jobs of the object's device; null when it is not online.
  std::shared_ptr<SyDeviceJobs> deviceJobs();
  // A job a start registered at the server (its request, a drive job) that the bookkeeping does
  // not hold: its removal handed to the device's owner.
  void removeAtServer(DWORD jobId, bool drive);
  // The start of an online job went through: the job is handed out to its client from now on (an
  // end of all jobs tells it its end). False when an end took it while it started: the start
  // fails, and what it made at the server is removed.
  [[nodiscard]] bool handOutAsyncService(DWORD jobId, bool drive, DWORD endsAtStart);
  // How many ends of all jobs (shut-downs, offline switches) the object has begun: a start notes
  // it before its first call to the device, and hands its job out only when none began since
  // (the end may have let the handler go, and the start made its job in a new one).
  DWORD endsSoFar() const { return m_ends.load(); }
  static constexpr DWORD kCancelWaitMs = SyDeviceJobs::kSilentMs;
  // An online job: the thread for (pCallback, jobId) gets the values it decodes into and its
  // description; the out parameters (may be null) receive the thread's sinks for the back-end.
  // Made again for the job's thread, the thread takes the new description (its decode list
  // stays). 0, 0xBE040016 or 0xBE04FFFF.
  virtual DWORD createAsyncService(IUnknown* pCallback, DWORD jobId, BYTE driveParam, SyDecodeList decode,
                                   IMC_YDBDecode** ppDecode, IReadVarAsyncCallback** ppSink, const CJEntry* pJob);
  // The offline form (kind 1): a new offline ID into *pJobId; the server tells the client the
  // values now and later changes. 0, 0xBE040016 or 0xFFFF (no job is kept).
  virtual DWORD createAsyncService(IUnknown* pCallback, DWORD kind, DWORD* pJobId, const SySysVarList& values);
  // A one-time read on a thread of its own: 0, 0xBE04000C (null callback), 0xBE040016, 0xBE04FFFF.
  virtual DWORD startOneTimeAsynchReadThread(IUnknown* pCallback, IUnknown* pOnline, DWORD jobId, SyDecodeList decode,
                                             SyOnlAddrList addresses, BYTE driveParam);
  // A new description; one with another job ID moves the job there. 0, 0xBE040016, 0xBE04FFFF.
  virtual DWORD updateAsyncService(DWORD jobId, const CJEntry* pJob);
  // A new client job ID; 0 without a callback handler.
  virtual DWORD getNewJobID();
  // Changed and dropped offline values, for the server; always 0 (failures are traced).
  virtual DWORD onDataChanged(const SySysVarList& values);
  virtual DWORD onDataRemoved(const SySysVarList& values);
  // The job's drive-parameter flag; false for a job the object does not hold.
  bool useIVarService(DWORD jobId) const;

  // --- inspection ---
  // Whether the owner of the object's device holds a thread of collection job cj.
  bool holdsCollectionJob(DWORD cj) {
    const std::shared_ptr<SyDeviceJobs> device = deviceJobs();
    if (!device) return false;
    const std::vector<DWORD> held = device->collectionJobs();
    return std::find(held.begin(), held.end(), cj) != held.end();
  }
  bool hasJob(DWORD jobId) const {
    const std::shared_ptr<SyCallbackHandler> handler = currentHandler();
    return handler && handler->hasJob(jobId);
  }
  size_t jobCount() const {
    const std::shared_ptr<SyCallbackHandler> handler = currentHandler();
    return handler ? handler->jobCount() : 0;
  }
  bool hasCallbackHandler() const { return currentHandler() != nullptr; }
  IMC_Context* const* asyncContextLocation() const { return m_ppContext; }
  IMC_Ident* asyncIdentity() const { return m_pIdent; }

 protected:
  // Where the owner keeps its host context and its identity, handed to every callback thread.
  void setAsyncServiceContext(IMC_Context* const* ppContext, IMC_Ident* pIdent);
  // The host's online interface for the threads of online jobs; none by default.
  virtual CComPtr<IUnknown> getAsyncOnlineInterface() { return nullptr; }
  // Sets the process-wide counters (tests of the wrap-around).
  static void setJobCounters(DWORD client, DWORD offline) { SyCallbackHandler::setJobCounters(client, offline); }

 private:
  std::shared_ptr<SyCallbackHandler> currentHandler() const;
  std::shared_ptr<SySysVarServer> currentServer() const;
  std::shared_ptr<SyCallbackHandler> createCBHandler();
  // The server of handler (made on first use); null when the handler is no longer the current one.
  std::shared_ptr<SySysVarServer> createSysVarServer(const std::shared_ptr<SyCallbackHandler>& handler);

  IMC_Context* const* m_ppContext = nullptr;
  IMC_Ident* m_pIdent = nullptr;
  mutable CCoMutex m_lock;  // guards the two pointers only, never held across a call
  // The server is bound to the handler and always goes first; an operation that uses the server
  // holds the handler too.
  std::shared_ptr<SyCallbackHandler> m_handler QVX_GUARDED_BY(m_lock);
  std::atomic<DWORD> m_ends{0};
  std::shared_ptr<SySysVarServer> m_server QVX_GUARDED_BY(m_lock);
};
