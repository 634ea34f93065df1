// CHostCJServer: the host's collection-job server (IMC_CollectionJobSymAcc, hostif/cj_server.h)
// over the device double, which hands it out (IJ6Online::getCJServerIf). It issues job
// identifiers, groups cyclic reads by period and kind into collection jobs, starts the reads as
// the device's cyclic jobs (values from the device's memory, every runCycle) and reports a
// one-time read at once. It records every call in arrival order and checks what it receives: a
// collection job not set up, another period or kind than the collection job's, an identifier in
// use or one it never issued are refused with the CJ_RET code, nothing done.
//
// Threads: of the device's multithreaded model; any thread may call. A one-time read reports to
// its sink outside the server's lock.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "hostif/cj_server.h"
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

// A collection job as the server keeps it.
struct CJServerJob {
  DWORD period = 0;
  DWORD kind = 0;
  std::set<DWORD> members;
  CComPtr<IUnknown> decode;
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
  // The next identifier, also of collection jobs the device opens itself.
  DWORD nextServerID() { return m_nextID++; }
  // The identifier after which getNewESJobID has none left (tests of the exhaustion).
  void setLastServerID(DWORD last) { m_lastID = last; }

  STDMETHOD(getNewESJobID)(DWORD* pJobID, DWORD* pStatus) override;
  STDMETHOD(assignCJob)(DWORD period, DWORD kind, DWORD jobID, DWORD* pCJ, DWORD* pStatus) override;
  STDMETHOD(initCJService)(DWORD period, DWORD kind, DWORD cjID, IUnknown* pDecode, DWORD* pdwRet) override;
  STDMETHOD(startService)(DWORD period, DWORD kind, DWORD jobID, DWORD cjID, DWORD count, const J6VarItem* items,
                          IUnknown* pSink, DWORD* pdwRet) override;
  STDMETHOD(getJobProperties)(DWORD jobID, DWORD* pKind, DWORD* pCount, DWORD* pdwRet) override;
  STDMETHOD(removeJob)(DWORD jobID, DWORD* pCJ, DWORD* pAction, DWORD* pRemaining, DWORD* pdwRet) override;
  STDMETHOD(updateJob)(DWORD cjID, DWORD flags, DWORD* pdwRet) override;

 protected:
  ~CHostCJServer() = default;
  // The device under the server.
  virtual IJ6Online& cjDevice() = 0;
  // Opens the device's collection job under the identifier: 0, or the device's code.
  virtual DWORD openCollectionJobAs(DWORD cjID, DWORD cycle, DWORD mode) = 0;
  // Reports the job's values once to its sink and ends it; called outside every lock.
  virtual void runJobOnce(DWORD jobID) = 0;

 private:
  DWORD answer(CJServerCall call);  // caller holds m_cjMutex; returns call.result
  bool issued(DWORD id) const { return id >= kFirstID && id < m_nextID; }

  std::atomic<DWORD> m_nextID{kFirstID};
  std::atomic<DWORD> m_lastID{0xFFFF};
  mutable std::mutex m_cjMutex;
  std::map<DWORD, CJServerJob> m_cjs;    // guarded by m_cjMutex
  std::map<DWORD, DWORD> m_jobsInCJ;     // guarded: job -> its collection job
  std::map<DWORD, DWORD> m_jobCounts;    // guarded: job -> its variables
  std::vector<CJServerCall> m_cjCalls;   // guarded
};

}  // namespace testhost
