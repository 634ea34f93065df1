// SyCallbackHandler: the asynchronous jobs of one symbol-access object: which job belongs to
// which client callback, and which callback thread serves that callback. There is one thread
// per (client callback, job ID) with which it was made; a second job of the same pair goes to
// the same thread. The handler never touches a job's data: every action becomes a message
// posted through the job's client entry (SyCBClientEntry).
//
// Job IDs: client job IDs have the top bit set (0x80000001 first, 0x80000000 after 0xFFFFFFFF);
// offline job IDs run from 0x10000 below 0x80000000 and skip those the handler holds. The
// counters are process-wide atomics, so objects on different threads never share an ID by a
// race.
//
// Threads: the owning object's thread calls every operation; the maps are not locked. The
// callback threads reach nothing here.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "base/st/symacc/cbjobs/sy_cb_client_entry.h"
#include "base/st/symacc/cbjobs/sy_onl_addr_list.h"
#include "co/trace/trace.h"
#include "hostif/context.h"
#include "hostif/ident.h"

struct SyCBJobInfo {
  IUnknown* pCallback = nullptr;  // not counted: the client entry's thread holds the callback
  DWORD entryJobID = 0;           // the client-map key's job ID; kept when the job is re-keyed
  DWORD kind = 0;                 // 0 online, 1 offline
  BYTE driveParam = 0;
};

class SyCallbackHandler {
 public:
  static constexpr DWORD kKindOnline = 0;
  static constexpr DWORD kKindSysVar = 1;
  // Results of startOneTimeAsynchReadThread.
  static constexpr DWORD kNullCallback = 12;
  static constexpr DWORD kFailed = 0xFFFF;

  // ppContext: where the owner keeps its host context (read each time a thread is made).
  SyCallbackHandler(IMC_Context* const* ppContext, IMC_Ident* pIdent);
  ~SyCallbackHandler();
  SyCallbackHandler(const SyCallbackHandler&) = delete;
  SyCallbackHandler& operator=(const SyCallbackHandler&) = delete;

  // Online job: a thread for (pCallback, jobID), or the running one, gets the job; the out
  // parameters (may be null) receive the thread's sink interfaces (a reused thread: only the
  // IMC_YDBDecode). cj (0: none) is the collection job of the handler's that the job runs in:
  // when the back-end ends it with the job, the job's thread tells its thread.
  bool insertClientAndMakeThread(IUnknown* pCallback, IUnknown* pOnline, DWORD jobID, BYTE driveParam,
                                 SyDecodeList decode, IMC_YDBDecode** ppDecode, IReadVarAsyncCallback** ppCallback,
                                 const CJEntry* pJob, DWORD cj = 0);
  // Offline job (jobID fresh from getNewSysVarJobID): a relay of values, cyclic, without service.
  bool insertClientAndMakeThread(IUnknown* pCallback, DWORD kind, DWORD jobID, BYTE driveParam);
  // 0, 12 (null callback) or 0xFFFF. The thread reads once, delivers and ends.
  DWORD startOneTimeAsynchReadThread(IUnknown* pCallback, IUnknown* pOnline, DWORD jobID, SyDecodeList decode,
                                     SyOnlAddrList addresses, BYTE driveParam);
  bool onDataChanged(DWORD jobID, const VARIANT& values, const VARIANT& qualities);
  // A description with another job ID moves the job there.
  bool updateCJobEntry(DWORD jobID, const CJEntry* pJob);
  bool removeSingleService(DWORD jobID, DWORD* pKind, BYTE cancel);
  bool removeJobs(const std::set<DWORD>& jobIDs);
  bool resetAllServices();
  void removeFinishedEntries();
  bool useIVarService(DWORD jobID) const;

  static DWORD getNewClientJobID();
  DWORD getNewSysVarJobID() const;
  // Sets the process-wide counters (tests of the wrap-around).
  static void setJobCounters(DWORD client, DWORD offline);

  // --- inspection ---
  bool hasJob(DWORD jobID) const { return m_jobs.count(jobID) != 0; }
  size_t jobCount() const { return m_jobs.size(); }
  size_t clientCount() const { return m_clients.size(); }

 private:
  using ClientKey = std::pair<IUnknown*, DWORD>;
  using ClientMap = std::map<ClientKey, std::unique_ptr<SyCBClientEntry>>;

  // Deletes entries already taken out of the maps (each joins its thread).
  static void dropEntries(ClientMap entries);

  // A started callback thread linked to a new entry; null (nothing left behind) on failure.
  std::unique_ptr<SyCBClientEntry> makeThread(TraceCtx& ctx, IUnknown* pCallback, IUnknown* pOnline);
  SyCBClientEntry* findEntry(TraceCtx& ctx, DWORD jobID, const SyCBJobInfo& info) const;
  // The shared decode holder of the thread of job cj; null (traced) for a job not held.
  SyDecodeHolder decodeHolderOf(TraceCtx& ctx, DWORD cj) const;

  IMC_Context* const* m_ppContext;
  IMC_Ident* m_pIdent;
  std::map<DWORD, SyCBJobInfo> m_jobs;
  ClientMap m_clients;
};
