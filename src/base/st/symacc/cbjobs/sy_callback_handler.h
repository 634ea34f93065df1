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
// Online jobs and their device: each online job is the object's own (a member of a collection
// job of its device, or a job on its own there); the collection jobs themselves and every change
// of them at the server are the device's owner's (SyDeviceJobs). Whatever ends an online job
// here (a removal, a client's cancel, the end of all jobs, going offline, the release) takes it
// out of the maps, has its thread let it go, and hands its removal at the server to the owner of
// the job's device.
//
// Threads: any thread may call an operation, also one nested in another's wait on the same
// thread (a wait serves calls) and one running while another ends all jobs. The maps are guarded
// by a lock that is never held across a wait or a call out; each operation holds the entry it
// works on. The callback threads reach nothing here.
//
// Ending threads: an entry taken out of the maps asks its thread to end, and its join goes to a
// list. Operations drop the joins of threads that have ended, without waiting; only the end of
// all jobs and the destructor wait, within one bound (kEndWaitMs) for the owners' removals and
// the ending threads, and never for a thread in whose call chain the caller is (a callback of it
// may be the caller, or wait for it), nor again for one an earlier end gave its bound. A thread
// still running then holds counted references to all it uses and nothing of the handler; the
// unload waits for every live thread.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "base/st/symacc/cbjobs/sy_cb_client_entry.h"
#include "base/st/symacc/cbjobs/sy_device_jobs.h"
#include "base/st/symacc/cbjobs/sy_onl_addr_list.h"
#include "co/co_lock.h"
#include "co/trace/trace.h"
#include "hostif/context.h"
#include "hostif/ident.h"

struct SyCBJobInfo {
  IUnknown* pCallback = nullptr;  // not counted: the client entry's thread holds the callback
  DWORD entryJobID = 0;           // the client-map key's job ID; kept when the job is re-keyed
  DWORD kind = 0;                 // 0 online, 1 offline
  BYTE driveParam = 0;
  bool cyclic = false;  // a client's cyclic job, which hears its end
  // Its start has not returned yet: its client does not know it, and an end of all jobs drops it
  // without a word (the start then fails).
  bool starting = false;
  // The owner of the device an online job runs on (none: no device), which removes it at the
  // server. Not held here: the job's thread holds it while it runs, and a job whose thread has
  // ended has been removed there already (it ended with the job's reply, or whoever deleted it
  // handed its removal over).
  std::weak_ptr<SyDeviceJobs> device;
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
  // IMC_YDBDecode). pOnline (may be null) is the device the job runs on.
  bool insertClientAndMakeThread(IUnknown* pCallback, IUnknown* pOnline, DWORD jobID, BYTE driveParam,
                                 SyDecodeList decode, IMC_YDBDecode** ppDecode, IReadVarAsyncCallback** ppCallback,
                                 const CJEntry* pJob);
  // Offline job (jobID fresh from getNewSysVarJobID): a relay of values, cyclic, without service.
  bool insertClientAndMakeThread(IUnknown* pCallback, DWORD kind, DWORD jobID, BYTE driveParam);
  // 0, 12 (null callback) or 0xFFFF. The thread reads once, delivers and ends.
  DWORD startOneTimeAsynchReadThread(IUnknown* pCallback, IUnknown* pOnline, DWORD jobID, SyDecodeList decode,
                                     SyOnlAddrList addresses, BYTE driveParam);
  bool onDataChanged(DWORD jobID, const VARIANT& values, const VARIANT& qualities);
  // A description with another job ID moves the job there.
  bool updateCJobEntry(DWORD jobID, const CJEntry* pJob);
  // The job out of the maps and deleted by its thread (waited for within kDeleteWaitMs, as a
  // cancel waits); an online job's removal at the server handed to its device's owner. False
  // when the handler does not hold it. pKind (may be null) gets its kind.
  bool removeSingleService(DWORD jobID, DWORD* pKind);
  // The job of a start that failed: out of the maps and closed for its client, who was never
  // handed it and hears nothing of it (SyCBClientEntry::dropForClient); its removal at the server
  // handed to the owner of its device. False when the handler does not hold it.
  bool dropSingleService(DWORD jobID);
  // A client's cancel of the job: out of the maps, its end told to its client once, here and
  // before the return, when it is a client's cyclic job (SyCBClientEntry::endForClient), nothing
  // of it reaching the client after; its thread lets it go. Its removal at the server is the
  // caller's, with the owner of the job's device (device: that owner, null for none); pKind (may be
  // null) gets its kind. False, and nothing done, when the handler does not hold it or it has
  // ended for its client already.
  bool cancelForClient(DWORD jobID, std::shared_ptr<SyDeviceJobs>& device, DWORD* pKind);
  // The start of the online job returned its success: from now on it is its client's. False when
  // the handler no longer holds it (an end took it meanwhile).
  [[nodiscard]] bool handOut(DWORD jobID);
  // The job out of the maps after its last values were posted to its thread (a one-time read):
  // no cancel, those values still reach the client (SyCBClientEntry::endJobAfterValues). False
  // when the handler does not hold it.
  [[nodiscard]] bool finishSingleService(DWORD jobID);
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

  // The time an end of jobs (resetAllServices, the destructor) waits for the owners' removals and
  // the ending threads, in all.
  static constexpr DWORD kEndWaitMs = 500;

  // --- inspection ---
  bool hasJob(DWORD jobID) const {
    CCoMutexLock lock(m_lock);
    return m_jobs.count(jobID) != 0;
  }
  size_t jobCount() const {
    CCoMutexLock lock(m_lock);
    return m_jobs.size();
  }
  size_t clientCount() const {
    CCoMutexLock lock(m_lock);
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
  // A job taken out of the maps, with the entry of its thread.
  struct Taken {
    EntryPtr entry;
    SyCBJobInfo info;
  };

  // An entry out of the maps: its join goes to the ending threads, and the entry asks its thread
  // to end when its last holder lets it go.
  void retireLocked(EntryPtr entry) QVX_REQUIRES(m_lock);
  // Joins ended threads leave the list.
  void reapLocked() QVX_REQUIRES(m_lock);
  // The epoch a start begins in; a start is taken only in the epoch it began in.
  DWORD startEpoch() const {
    CCoMutexLock lock(m_lock);
    return m_epoch;
  }
  bool acceptsLocked(DWORD epoch) const QVX_REQUIRES(m_lock) { return epoch == m_epoch && epoch % 2 == 0; }
  // Waits until end for the ending threads, serving their calls, but for none in whose call
  // chain the caller is (SyCBDeliveryGate::calledFromThread: it may run this very call, or wait
  // for it), nor for one an earlier wait has given its bound (it holds nothing of the handler;
  // the unload waits for it).
  void waitForEndingThreads(ULONGLONG end, bool bounded) QVX_EXCLUDES(m_lock);

  // The end of all jobs, or (keepSysVar) of all but the relays of stored values and the
  // entries that serve them.
  bool resetServices(bool keepSysVar) QVX_EXCLUDES(m_lock);
  // Whether the entry of key serves a relay of stored values.
  bool servesSysVarLocked(const ClientKey& key) const QVX_REQUIRES(m_lock);
  // Every job's delete posted at once and its removal at the server handed to its device's
  // owner, then the owners waited for until end (serving their calls).
  void removeAllUntil(TraceCtx& ctx, const std::vector<DWORD>& jobIDs, ULONGLONG end) QVX_EXCLUDES(m_lock);
  // The job out of the maps, with the entry of its thread; no entry when the handler does not
  // hold it or its thread has ended it.
  Taken takeJob(TraceCtx& ctx, DWORD jobID) QVX_EXCLUDES(m_lock);
  // An online job's removal at the server, handed to the owner of its device (none for offline jobs).
  static void handOverRemoval(DWORD jobID, const SyCBJobInfo& info);
  // A started callback thread linked to a new entry; null (nothing left behind) on failure.
  EntryPtr makeThread(TraceCtx& ctx, IUnknown* pCallback, IUnknown* pOnline, std::shared_ptr<SyDeviceJobs> device);
  EntryPtr findEntryLocked(TraceCtx& ctx, DWORD jobID, const SyCBJobInfo& info) const QVX_REQUIRES(m_lock);
  EntryPtr findJobEntry(TraceCtx& ctx, DWORD jobID) const QVX_EXCLUDES(m_lock);

  IMC_Context* const* m_ppContext;
  IMC_Ident* m_pIdent;
  mutable CCoMutex m_lock;
  std::map<DWORD, SyCBJobInfo> m_jobs QVX_GUARDED_BY(m_lock);
  ClientMap m_clients QVX_GUARDED_BY(m_lock);
  std::vector<EndingThread> m_ending QVX_GUARDED_BY(m_lock);
  // odd while all jobs end; a start goes in only in the even epoch it began in
  DWORD m_epoch QVX_GUARDED_BY(m_lock) = 0;
};
