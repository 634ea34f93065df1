// CHostCJServer: the host's collection-job server (IMC_CollectionJobSymAcc, hostif/cj_server.h)
// over the device double, which hands it out (IJ6Online::getCJServerIf). It issues job
// identifiers and groups cyclic reads by period and kind into collection jobs. It records every
// call in arrival order and checks what it receives: a collection job not set up, another period
// or kind than the collection job's, an identifier in use or one it never issued are refused
// with the CJ_RET code, nothing done; so is a collection job or a read that would pass the
// device's job limits that the back-end gave it (setJobLimits, setJobLimitsEx;
// hostif/cj_server.h), none before.
//
// The server keeps each job's read request as its bytes came (registerJob). A collection job
// that the back-end sets up (initCJService) runs as one job of the device under its identifier:
// startService adds the job's kept request to it and the server, as the host does, stops the
// device's job of the collection job (code 6), registers the merged request of its jobs under
// the collection job's identifier and starts it (service 1242, code 9); a job's removal
// registers the jobs left the same way. The device's replies of that job come to the server's
// own reply sink, which keeps the latest and hands it to the collection job's decode callback
// (a reply the device failed, with a reply code and no data, is handed on as it came and not
// kept); refreshJob names its jobs in reply order. A one-time read (period 0) is registered under its
// own identifier and started once (service 1227, code 4); the device replies to the job's
// decode callback.
//
// Jobs that the back-end starts by its own telegrams: the server plans the start (planStart).
// It places the registration the back-end sends: the job's own request, or for a new
// collection job of a period the merged request of the period's jobs, spliced from their kept
// requests (the first request's heads, the summed count, every request's variables in start
// order; only requests of a cyclic trigger merge). A new collection job replaces the period's
// single jobs or its collection job; the back-end stops those and names the new one (bindCJob).
// Their removal is planned only (removeJob): the back-end stops the device's job. The device's
// replies of such jobs go to the callbacks of their starts; refreshJob reads the device's reply
// of the job now, or takes the one the back-end hands in (the first values of a start). endJob
// of such a job (or of any job of the device) sends the device its stop and forgets what is
// left of it.
//
// Drive read jobs (kind CJ_KIND_DRIVE) are planned only: the server keeps each job's request
// items, period and client callback (as a global-interface-table cookie), folds the jobs of a
// period into one collection job when a second one starts, and tells on removal whether the
// collection job goes on (its entry then maps the jobs left into its merged values) or is
// to be stopped. The caller runs the drive's jobs. An entry the server fills is freed first (its
// job entries and LookupTbl), so a caller passes a zeroed one or one the server filled.
//
// Threads: the device's object, free-threaded like it: the runtime's job threads call it
// directly, any thread may call. A one-time read reports to its sink outside the server's lock.
// Lock order: the server's lock (m_cjMutex) before the device's (CHostDevice::m_mutex), never
// the other way: the server calls the device under its lock, the device never calls the server
// under its own (it takes identifiers with the lock-free nextServerID). Neither lock is held
// while calling out of the double (a sink, a client callback's QueryInterface, the caller's
// container refreshJob fills): such a call may
// run on another thread that waits for one of the locks. Revoking a table cookie under the lock
// only posts the release of a proxy.
#pragma once

#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "hostif/cj_server.h"
#include "hostif/ydb.h"
#include "hostif/ydb_decode.h"
#include "platform/com_ptr.h"

namespace testhost {

// One server call as the server received it.
struct CJServerCall {
  std::string method;
  DWORD job = 0;
  DWORD cj = 0;
  DWORD period = 0;
  DWORD kind = 0;
  DWORD result = 0;  // the result word (or status) it answered
};

// The device's job limits as the server holds them.
struct CJLimits {
  DWORD first = 0;
  DWORD second = 0;
  DWORD third = 0;
  DWORD fourth = 0;
  bool done = false;
};

// A job of a collection job: its variables and decode callback; a removed job's elements stay
// in the replies of a collection job of the caller's telegrams (gone).
struct CJMember {
  DWORD job = 0;
  DWORD count = 0;
  DWORD cookie = 0;
  bool gone = false;
};

// A collection job set up by initCJService as the server keeps it: its jobs (also in the order
// of the merged request and the replies), whether its device job runs, and the latest reply.
struct CJServerJob {
  DWORD period = 0;
  DWORD kind = 0;
  std::set<DWORD> members;
  CComPtr<IUnknown> decode;
  unsigned updates = 0;
  std::vector<CJMember> jobs;
  bool running = false;
  // The latest merged read reply and the jobs it holds data of, in reply order.
  std::vector<BYTE> reply;
  std::vector<CJAsyncSymRQEntry> replyJobs;
};

// A read request the server keeps (registerJob): the container's bytes as they came.
struct CJRequest {
  DWORD period = 0;
  DWORD kind = 0;
  std::vector<BYTE> bytes;
};

// A device read job of a period that runs on its own (planStart), started by the caller's
// telegrams, with what the server needs to move it into a collection job of the period.
struct CJSingleJob {
  DWORD period = 0;
  DWORD kind = 0;
  DWORD count = 0;   // its variables, as its request names them
  DWORD cookie = 0;  // its decode callback in the global interface table
  DWORD rtJob = 0;   // the device's job (setRuntimeJob), 0 before
  bool planned = false;  // moved into a planned collection job
};

// A collection job registered by the caller with the merged request of its jobs (bindCJob):
// one device job under the collection job's identifier.
struct CJTelegramJob {
  DWORD period = 0;
  DWORD kind = 0;
  std::vector<CJMember> members;  // in reply order
};

// A drive read job as the server keeps it.
struct CJDriveJob {
  DWORD period = 0;
  std::vector<std::array<BYTE, 12>> items;  // its request items
  DWORD cookie = 0;                         // its client callback in the global interface table
  DWORD cj = 0;                             // its collection job, 0 when none
  bool running = false;                     // entered on its own or in a collection job
};

// A drive collection job: its jobs in the order of its merged values, those still in it, and
// the cookie of the callback that receives its merged values.
struct CJDriveCJob {
  DWORD period = 0;
  std::vector<DWORD> order;
  std::set<DWORD> members;
  DWORD cookie = 0;
  unsigned updates = 0;
};

class CHostCJServer : public IMC_CollectionJobSymAcc {
 public:
  // The first identifier getNewESJobID issues (the device's runtime jobs start there).
  static constexpr DWORD kFirstID = 40;

  CHostCJServer() = default;
  CHostCJServer(const CHostCJServer&) = delete;
  CHostCJServer& operator=(const CHostCJServer&) = delete;

  std::vector<CJServerCall> cjServerCalls() const;
  std::map<DWORD, CJServerJob> cjServerJobs() const;
  std::map<DWORD, CJDriveJob> cjDriveJobs() const;
  std::map<DWORD, CJDriveCJob> cjDriveCJobs() const;
  // The next identifier, also of collection jobs the device opens itself.
  DWORD nextServerID() { return m_nextID++; }
  // The identifier after which getNewESJobID has none left (tests of the exhaustion).
  void setLastServerID(DWORD last) { m_lastID = last; }
  // The next call of `method` (getJobProperties, startService, removeJob, endJob, registerJob or
  // refreshJob;
  // one answer per method and call set) answers hr and the result word ret and does nothing
  // else (registerJob keeps no request); `value`
  // is the count getJobProperties then reports, the action removeJob plans (a server that
  // fails, or names jobs the device cannot run).
  void answerNextCall(const std::string& method, HRESULT hr, DWORD ret, DWORD value = 0);
  // How many answers set for `method` are still to be given.
  size_t nextAnswersLeft(const std::string& method) const;
  // The answers set for `method` not given yet are dropped: its next calls answer as usual.
  void forgetNextAnswers(const std::string& method);
  // A gate for the next `calls` calls of `method` (refreshJob, removeJob, endJob, updateJob,
  // getJobProperties, bindDriveCJob or planDriveRemoval): before it does anything each waits, outside the server's lock, until the
  // test sets release (at most kHoldWaitMs, so a failing test never hangs), then answers as
  // usual; the last of them sets entered when it arrives. A server that is silent for a while.
  void holdNextCall(const std::string& method, HANDLE entered, HANDLE release, DWORD calls = 1);
  static constexpr DWORD kHoldWaitMs = 60000;

  STDMETHOD(getNewESJobID)(DWORD* pJobID, DWORD* pStatus) override;
  STDMETHOD(assignCJob)(DWORD period, DWORD kind, DWORD jobID, DWORD* pCJ, DWORD* pStatus) override;
  STDMETHOD(initCJService)(DWORD period, DWORD kind, DWORD cjID, IUnknown* pDecode, DWORD* pdwRet) override;
  STDMETHOD(startService)(DWORD period, DWORD kind, DWORD jobID, DWORD cjID, IUnknown* pDecode,
                          DWORD* pdwRet) override;
  STDMETHOD(getJobProperties)(DWORD jobID, DWORD* pKind, DWORD* pCount, DWORD* pdwRet) override;
  STDMETHOD(removeJob)(DWORD jobID, DWORD* pCJ, DWORD* pAction, DWORD* pRemaining, DWORD* pdwRet) override;
  STDMETHOD(updateJob)(DWORD cjID, DWORD flags, DWORD* pdwRet) override;
  STDMETHOD(refreshJob)(DWORD cjID, IUnknown* pSource, IUnknown* pTarget, CJEntry* pEntry, DWORD* pdwRet) override;
  STDMETHOD(getJobLimits)(DWORD* pFirst, DWORD* pSecond, DWORD* pDone) override;
  // The runtime's version text and collection-job support as the server answers them (default
  // kRuntimeVersion, support 1).
  STDMETHOD(getRuntimeInfo)(LPSTR* ppVersion, DWORD* pSupport) override;
  STDMETHOD(registerJob)(DWORD period, DWORD kind, IUnknown* pRequest, DWORD jobID, DWORD* pdwRet) override;
  STDMETHOD(planStart)(DWORD period, DWORD kind, DWORD jobID, IUnknown* pDecode, IUnknown* pRegistration, DWORD* pCJ,
                       CJEntry* pEntry, DWORD* pAction, DWORD* pdwRet) override;
  STDMETHOD(setRuntimeJob)(DWORD jobID, DWORD rtJob, DWORD* pdwRet) override;
  STDMETHOD(bindCJob)(DWORD jobID, DWORD cjID, DWORD* pAction, CJEntry* pEntry, DWORD* pdwRet) override;
  std::map<DWORD, CJSingleJob> cjSingleJobs() const;
  std::map<DWORD, CJRequest> cjRequests() const;
  std::map<DWORD, CJTelegramJob> cjTelegramJobs() const;
  void setCJSupport(DWORD support) { m_support = support; }
  static constexpr const char* kRuntimeVersion = "V.4.2";
  STDMETHOD(setJobLimits)(DWORD first, DWORD second, DWORD done) override;
  STDMETHOD(setJobLimitsEx)(DWORD third, DWORD fourth) override;
  // The job limits the back-end gave (all 0 until it did).
  CJLimits cjLimits() const;
  STDMETHOD(registerDriveJob)(DWORD period, DWORD kind, VARIANT addresses, DWORD jobID, DWORD* pdwRet) override;
  STDMETHOD(enterDriveJob)(DWORD period, DWORD kind, DWORD jobID, IUnknown* pCallback, DWORD* pdwRet) override;
  STDMETHOD(planDriveStart)(DWORD period, DWORD kind, IUnknown* pCallback, DWORD* pJobID, DWORD* pCJ,
                            VARIANT* pAddresses, CJEntry* pEntry, DWORD* pAction, DWORD* pdwRet) override;
  STDMETHOD(bindDriveCJob)(DWORD period, DWORD kind, DWORD jobID, DWORD cjID, DWORD* pAction, CJEntry* pEntry,
                           DWORD* pdwRet) override;
  STDMETHOD(planDriveRemoval)(DWORD jobID, DWORD* pCJ, CJEntry* pEntry, DWORD* pAction, DWORD* pdwRet) override;
  STDMETHOD(endJob)(DWORD jobID, DWORD kind, DWORD service, DWORD* pdwRet) override;

 protected:
  ~CHostCJServer();
  // The device under the server; the server sends it requests through its runtime-database
  // service (IJ6YDBService).
  virtual IJ6Online& cjDevice() = 0;
  // The device's merged read reply (section 0xC101) of the jobs in order and each one's element
  // count; `once` ends the jobs. Takes the device's lock only.
  virtual std::vector<BYTE> readReply(const std::vector<DWORD>& jobs, std::vector<DWORD>& counts, bool once) = 0;
  // A single job's read reply handed to its decode callback as a container of the device's
  // bytes, or with a nonzero replyCode a failed reply: that code in its reply head and no
  // data; true when the callback took it. Called outside every lock.
  bool replyToDecoder(DWORD jobID, IMC_YDBDecode& decode, WORD replyCode = 0);

 private:
  DWORD answer(CJServerCall call);  // caller holds m_cjMutex; returns call.result
  // The answer set for this call of `method` (answerNextCall), taken; false without one.
  // Caller holds m_cjMutex.
  struct NextAnswer {
    std::string method;
    HRESULT hr = S_OK;
    DWORD ret = 0;
    DWORD value = 0;
  };
  bool takeNextAnswer(const char* method, NextAnswer& next);
  // Waits at the gate when it is set for this call of `method` (taken); caller holds no lock.
  void passGate(const char* method);
  // The device's job limits as the back-end gave them (none bounds before): count passes the
  // limit; a job of count variables would pass one in the collection job. Caller holds m_cjMutex.
  bool beyond(DWORD limit, size_t count) const;
  bool wouldPassLimits(const CJServerJob& cj, DWORD count) const;
  bool issued(DWORD id) const { return id >= kFirstID && id < m_nextID; }
  // enterDriveJob of a bound collection job: the callback of `cookie` (taken: zeroed) now
  // receives its merged values. Caller holds m_cjMutex.
  DWORD enterDriveCJob(CJDriveCJob& cj, DWORD period, DWORD kind, DWORD& cookie);
  // planDriveStart under the lock, with the callback registered twice before it (a cookie
  // taken is zeroed).
  void planDriveStartLocked(DWORD period, DWORD kind, DWORD& jobCookie, DWORD& planCookie, DWORD* pJobID,
                            DWORD* pCJ, VARIANT* pAddresses, CJEntry* pEntry, DWORD* pAction, DWORD* pdwRet);
  // A planned drive collection job: its jobs in merged order, the callback cookie of its merged
  // values and the collection job it replaces.
  struct DrivePlan {
    DWORD period = 0;
    std::vector<DWORD> order;
    DWORD cookie = 0;
    DWORD replaced = 0;
  };
  // The entry of the jobs `members` (in `order`) of a collection job, with their LookupTbl rows
  // into the merged values of `order`. Caller holds m_cjMutex.
  bool fillDriveEntry(DWORD period, DWORD jobID, DWORD cj, const std::vector<DWORD>& order,
                      const std::set<DWORD>& members, CJEntry& entry) const;
  // The merged request items of the jobs, in order. Caller holds m_cjMutex.
  bool mergedItems(const std::vector<DWORD>& order, VARIANT& out) const;
  void forgetDriveJob(DWORD jobID);  // caller holds m_cjMutex
  // ---- collection jobs of initCJService, run by the server's telegrams
  // The server's sink of the device's replies of those collection jobs.
  class ReplySink;
  // startService of a cyclic read under the lock: the result word; a cookie taken is zeroed.
  DWORD joinCJ(DWORD period, DWORD kind, DWORD jobID, DWORD cjID, DWORD& cookie);
  // startService of a one-time read: its kept request registered and started once.
  DWORD startOnce(DWORD kind, DWORD jobID, DWORD cjID, DWORD cookie);
  // The device job of the collection job with the merged request of jobs: the running one
  // stopped, the new one registered under cjID and started. 0 or the device's code. Caller
  // holds m_cjMutex.
  DWORD runOnDevice(DWORD cjID, CJServerJob& cj, const std::vector<CJMember>& jobs);
  // The device's transport and a new container holding the request under the job; false when
  // either is missing.
  bool placeForDevice(DWORD job, const std::vector<BYTE>& request, CComQIPtr<IJ6YDBService>& transport,
                      CComPtr<IJ6YDB>& container);
  // A request sent to the device as the host's transport sends it, the header naming the job:
  // the reply code (word: the reply word), CJ_RET_NO_SUCH_JOB when it could not be sent.
  DWORD sendToDevice(DWORD job, const std::vector<BYTE>& request, WORD* word = nullptr);
  // The start request of a job sent through the device's asynchronous start of the service,
  // its replies to the decode callback of the cookie: the reply code.
  DWORD startOnDevice(DWORD job, DWORD service, const std::vector<BYTE>& request, DWORD cookie);
  // A reply of the device for collection job cjID: kept, and handed to its decode callback;
  // false for a collection job that no longer runs or a reply of another membership. Called
  // outside every lock.
  bool takeReply(DWORD cjID, IUnknown* pYDB);
  // The reply kept as the collection job's latest, with its jobs in reply order; false for a
  // reply of another membership. Caller holds m_cjMutex.
  bool keepReply(DWORD cjID, CJServerJob& cj, std::vector<BYTE> reply);
  // endJob of a drive collection job and of a job of the device runtime. Caller holds m_cjMutex.
  DWORD endDriveCJob(DWORD cjID);
  DWORD endRuntimeJob(DWORD jobID);
  // removeJob of a job of initCJService's collection jobs; false for any other. Caller holds
  // m_cjMutex.
  bool removeCJMember(DWORD jobID, DWORD& cj, DWORD& action, DWORD& remaining, DWORD& ret);
  void forgetCJ(DWORD cjID);  // caller holds m_cjMutex
  // planStart under the lock: the registration bytes to place, or the result word.
  DWORD planLocked(DWORD period, DWORD kind, DWORD jobID, DWORD& cookie, std::vector<BYTE>& registration, DWORD& cj,
                   CJEntry& entry, DWORD& action);
  // The plan of a collection job of the period and kind for jobID: the period's collection job
  // (replaced: *pCJ) or single jobs (in entry) with jobID last. Caller holds m_cjMutex.
  DWORD planMerge(DWORD period, DWORD kind, DWORD jobID, DWORD& cookie, DWORD& cj, CJEntry& entry, DWORD& action);
  void forgetPlan(DWORD jobID);  // caller holds m_cjMutex
  // getJobProperties of a job or collection job of telegrams. Caller holds m_cjMutex.
  bool telegramProperties(DWORD jobID, DWORD& kind, DWORD& count) const;
  // The merged request of the members' kept requests; empty when one cannot be spliced.
  std::vector<BYTE> mergedRequest(const std::vector<CJMember>& members) const;
  // removeJob of a job the caller's telegrams run; false for any other. Caller holds m_cjMutex.
  bool removeTelegramJob(DWORD jobID, DWORD& cj, DWORD& action, DWORD& remaining);
  // The entry of a collection job of telegrams. Caller holds m_cjMutex.
  static bool fillTelegramEntry(DWORD cjID, const CJTelegramJob& cj, CJEntry& entry);
  // refreshJob of a single job or a collection job of telegrams: the source's reply (null: the
  // device's reply of it now). Caller holds m_cjMutex.
  DWORD refreshSingle(const CJSingleJob& single, DWORD jobID, const std::vector<BYTE>* source, std::vector<BYTE>& reply,
                      CJEntry& entry);
  DWORD refreshTelegramCJ(const CJTelegramJob& cj, DWORD cjID, const std::vector<BYTE>* source,
                          std::vector<BYTE>& reply, CJEntry& entry);
  // refreshJob under the lock: the entry and the reply bytes to hand, or the result word.
  HRESULT refreshLocked(DWORD cjID, const std::vector<BYTE>* source, std::vector<BYTE>& reply, CJEntry& entry,
                        DWORD& ret);

  std::atomic<DWORD> m_nextID{kFirstID};
  std::atomic<DWORD> m_lastID{0xFFFF};
  std::atomic<DWORD> m_support{1};
  mutable std::mutex m_cjMutex;
  std::map<DWORD, CJServerJob> m_cjs;    // guarded by m_cjMutex
  std::map<DWORD, DWORD> m_jobsInCJ;     // guarded: job -> its collection job
  std::map<DWORD, DWORD> m_jobCounts;    // guarded: job -> its variables
  CComPtr<IMC_YDBDecode> m_replySink;    // guarded: made with the first collection job run
  CJLimits m_limits;                     // guarded
  std::vector<CJServerCall> m_cjCalls;   // guarded
  std::vector<NextAnswer> m_nextAnswers;  // guarded: in the order set
  struct HoldGate {
    std::string method;
    HANDLE entered = nullptr;
    HANDLE release = nullptr;
    DWORD calls = 0;
  };
  HoldGate m_hold;  // guarded; the test owns the events
  std::map<DWORD, CJRequest> m_requests;      // guarded: kept read requests by job
  std::map<DWORD, CJSingleJob> m_singles;     // guarded: jobs of a period on their own
  // guarded: by the job whose start planned it, the jobs of the next collection job
  std::map<DWORD, CJTelegramJob> m_plans;
  std::map<DWORD, CJTelegramJob> m_telegramCJs;  // guarded: by collection job
  std::map<DWORD, CJDriveJob> m_driveJobs;    // guarded
  std::map<DWORD, CJDriveCJob> m_driveCJs;    // guarded
  std::map<DWORD, DrivePlan> m_drivePlans;    // guarded: by the job whose start planned it
  std::map<DWORD, DWORD> m_driveLeft;         // guarded: a removed job -> the collection job it left
};

}  // namespace testhost
