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
// Threads: any thread may call an operation, also one nested in another's wait on the same
// thread (a wait serves calls) and one running while another ends all jobs. The maps are guarded
// by a lock that is never held across a wait or a call out; each operation holds the entry it
// works on. The callback threads reach nothing here.
//
// Ending threads: an entry taken out of the maps asks its thread to end, and its join goes to a
// list. Operations drop the joins of threads that have ended, without waiting; only the end of
// all jobs and the destructor wait, within one bound (kEndWaitMs, none while an earlier end's
// threads still wait at a silent server: SyCBStalledThreads), and never for a thread in whose
// call chain the caller is (a callback of it may be the caller, or wait for it). A thread still
// running then holds counted references to all it uses and nothing of the handler; the unload
// waits for every live thread.
//
// Collection jobs: the handler tells SyCollectionJobs which collection jobs its threads serve
// and which of its jobs run in one. The end of all jobs and the destructor hand a collection job
// that carries other instances' jobs over to it instead of deleting it. A drive collection job's
// thread goes to it at once (it serves the drive reads of every instance); a drive job leaving
// the maps leaves it there.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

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
  DWORD cj = 0;             // the collection job the job runs in (0: none)
  bool collection = false;  // the job is a collection job's own entry
};

class SyCallbackHandler {
 public:
  static constexpr DWORD kKindOnline = 0;
  static constexpr DWORD kKindSysVar = 1;
  // Results of startOneTimeAsynchReadThread.
  static constexpr DWORD kNullCallback = 12;
  static constexpr DWORD kFailed = 0xFFFF;
  // The cancel flag of removeSingleService for a member of a collection job that its thread
  // removes at the back-end itself (as the end of all jobs does).
  static constexpr BYTE kRemoveMember = 1;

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
  // A client's cancel that leaves the job in the maps for a removal still under way: nothing of
  // the job reaches its client any more (SyCBClientEntry::closeUnlessEnded). False when the
  // handler does not hold it or it has ended for its client already.
  bool closeForClient(DWORD jobID);
  // closeForClient has closed the job: its client's cancel answered success.
  bool closedForClient(DWORD jobID) const;
  // The job out of the maps after its last values were posted to its thread (a one-time read):
  // no cancel, those values still reach the client (SyCBClientEntry::endJobAfterValues). False
  // when the handler does not hold it.
  [[nodiscard]] bool finishSingleService(DWORD jobID);
  // Whether a thread serves collection job cj: one of this handler's, or of another instance's
  // (SyCollectionJobs). A start does not join one that none serves.
  bool servesCollectionJob(DWORD cj) const;
  // The job out of the maps, its thread told to let it go (kLeaveBackEnd) without waiting for
  // the thread, which may be inside a call to the server: for a job no client hears of, which
  // the caller cancels at the back-end itself. False when the handler does not hold it.
  bool dropSingleService(DWORD jobID);
  bool removeJobs(const std::set<DWORD>& jobIDs);
  bool resetAllServices() { return resetServices(false); }
  // The end of the jobs at the device (online jobs and one-time reads), as resetAllServices;
  // the relays of stored values (kKindSysVar) and their threads go on.
  bool resetDeviceServices() { return resetServices(true); }
  void removeFinishedEntries();
  bool useIVarService(DWORD jobID) const;

  static DWORD getNewClientJobID();
  DWORD getNewSysVarJobID() const;
  // Sets the process-wide counters (tests of the wrap-around).
  static void setJobCounters(DWORD client, DWORD offline);

  // The time an end of jobs (resetAllServices, the destructor) waits for the deletes and the
  // ending threads, in all.
  static constexpr DWORD kEndWaitMs = 500;

  // --- inspection ---
  bool hasJob(DWORD jobID) const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_jobs.count(jobID) != 0;
  }
  size_t jobCount() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_jobs.size();
  }
  size_t clientCount() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_clients.size();
  }

 private:
  using ClientKey = std::pair<IUnknown*, DWORD>;
  using EntryPtr = std::shared_ptr<SyCBClientEntry>;
  using ClientMap = std::map<ClientKey, EntryPtr>;
  struct EndingThread {
    std::shared_ptr<const CCoThreadJoin> join;
    std::shared_ptr<SyCBDeliveryGate> gate;
    bool waitedFor = false;  // a bounded wait ran out on it: no later one waits for it again
  };

  // An entry out of the maps: its join goes to the ending threads, and the entry asks its thread
  // to end when its last holder lets it go. Caller holds m_lock.
  void retireLocked(EntryPtr entry);
  // Joins ended threads leave the list; caller holds m_lock.
  void reapLocked();
  // The epoch a start begins in; a start is taken only in the epoch it began in (caller holds
  // m_lock for acceptsLocked).
  DWORD startEpoch() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_epoch;
  }
  bool acceptsLocked(DWORD epoch) const { return epoch == m_epoch && epoch % 2 == 0; }
  // The bound of an end of jobs: kEndWaitMs, or 0 while threads that an earlier end left
  // waiting at a silent server still run (SyCBStalledThreads).
  static DWORD endWaitMs();
  // Waits until end for the ending threads, serving their calls, but for none in whose call
  // chain the caller is (SyCBDeliveryGate::calledFromThread: it may run this very call, or wait
  // for it), nor for one an earlier wait has given its bound (it holds nothing of the handler;
  // the unload waits for it). With a bound of its own (bounded: neither none nor cut short by an
  // enclosing wait, CCoWaitBudget), a thread still running at its end is taken as stalled at its
  // server.
  void waitForEndingThreads(ULONGLONG end, bool bounded);

  // The end of all jobs, or (keepSysVar) of all but the relays of stored values and the
  // entries that serve them.
  bool resetServices(bool keepSysVar);
  // Caller holds m_lock: whether the entry of key serves a relay of stored values.
  bool servesSysVarLocked(const ClientKey& key) const;
  // The collection jobs of this handler that carry other instances' reads leave it without a
  // delete: they go on, held by SyCollectionJobs, until their last member leaves. Their IDs go
  // out of jobIDs.
  void handOverSharedCollectionJobs(std::vector<DWORD>& jobIDs);
  // The registry's view of a job leaving the maps (its collection job's members, or a
  // collection job no longer served here). Caller holds m_lock.
  void releaseLocked(DWORD jobID, const SyCBJobInfo& info) const;
  // Every job's delete posted at once, then waited for until end in all (serving each thread's
  // calls; none in whose call chain the caller is): threads that wait at the device or the server hold
  // the caller no longer than that, however many there are. False when a job stayed.
  bool removeAllUntil(TraceCtx& ctx, const std::vector<DWORD>& jobIDs, BYTE cancel, ULONGLONG end);
  // The job out of the maps, with the entry of its thread; null when the handler does not hold
  // it or its thread has ended it. pKind (may be null) gets its kind.
  EntryPtr takeJob(TraceCtx& ctx, DWORD jobID, DWORD* pKind);
  // A started callback thread linked to a new entry; null (nothing left behind) on failure.
  EntryPtr makeThread(TraceCtx& ctx, IUnknown* pCallback, IUnknown* pOnline);
  // Caller holds m_lock.
  EntryPtr findEntryLocked(TraceCtx& ctx, DWORD jobID, const SyCBJobInfo& info) const;
  EntryPtr findJobEntry(TraceCtx& ctx, DWORD jobID) const;
  // The shared decode holder of the thread of job cj; null (traced) for a job not held.
  SyDecodeHolder decodeHolderOf(TraceCtx& ctx, DWORD cj) const;

  IMC_Context* const* m_ppContext;
  IMC_Ident* m_pIdent;
  // The device scope of the collection jobs: the online interface the online jobs' threads get.
  std::atomic<const void*> m_scope{nullptr};
  mutable std::mutex m_lock;
  std::map<DWORD, SyCBJobInfo> m_jobs;  // guarded by m_lock
  ClientMap m_clients;                  // guarded by m_lock
  std::vector<EndingThread> m_ending;   // guarded by m_lock
  // guarded by m_lock: odd while all jobs end; a start goes in only in the even epoch it began in
  DWORD m_epoch = 0;
};
