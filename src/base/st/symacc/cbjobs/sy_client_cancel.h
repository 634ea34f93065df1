// A client's cancel of an online value job: first the job's removal at the collection-job
// server, then what the server's answer leaves to do (the job out of the bookkeeping, and its
// collection job removed or updated).
//
// SyServerRemoval asks the server on a thread of its own, so that a server that does not answer
// holds the client's call at most kAnswerWaitMs (not at all while a thread an earlier end left
// is still held at its server, SyCBStalledThreads): cancels of many jobs at a silent server are
// bounded as a whole. What it asks and what the answer leaves is a SyRemovalRequest: the symbol
// access's removal of a member (SyMemberRemoval), the configuration access's own, or a start's
// removal of a collection job no thread serves (SyOrphanRemoval). When the
// answer comes in time, the request goes back to the cancel, which goes on with it on its own
// thread and answers as ever. Otherwise the client's cancel closes the job for its client and
// returns success, and the removal's thread, which then owns the request, makes the rest on what
// the request holds (SyJobsRef) once the server has answered. The thread holds nothing of the
// object, and the unload waits for it as for every thread of the component.
//
// For a member (SyMemberRemoval) the job stays in the bookkeeping past the bound, so every other
// end and every start still meets it.
//
// Threads: the cancel's thread makes, waits for and decides the removal; its thread asks the
// server and waits for that decision (made at once past the cancel's close). One lock guards
// the hand-over.
#pragma once

#include <memory>
#include <mutex>
#include <utility>

#include "base/st/symacc/cbjobs/sy_jobs_ref.h"
#include "base/st/symacc/cbjobs/sy_onl_var_services.h"
#include "co/com/co_handle.h"
#include "co/com/co_thread.h"
#include "co/com/co_wait_budget.h"
#include "co/trace/trace.h"
#include "hostif/cj_entry.h"

// The server's answer to a member's removal; owns the request entries of its description.
struct SyCancelAnswer {
  explicit SyCancelAnswer(DWORD jobID);
  ~SyCancelAnswer();
  SyCancelAnswer(const SyCancelAnswer&) = delete;
  SyCancelAnswer& operator=(const SyCancelAnswer&) = delete;

  HRESULT hr = S_OK;
  DWORD answer = 0;
  OnlCancelResult cancel;
  CJEntry record{};  // the job's description going in; the collection job's coming out
};

// What the answer leaves to do, on the bookkeeping jobs (CSyAsyncServiceHandler, or SyJobsRef
// for a removal that outlived its cancel) and with the back-end that asked: the cancel's HRESULT;
// result gets its answer (0, the server's code or the bookkeeping's).
template <class Jobs>
[[nodiscard]] HRESULT finishClientCancel(Jobs& jobs, OnlVarServices& backEnd, DWORD jobID, bool drive,
                                         SyCancelAnswer& answer, DWORD& result);

// One removal at a collection-job server and the rest of its cancel: made by the cancel, asked
// on the removal's thread, finished there when the cancel left it the rest. It holds all it
// uses, nothing of the object that cancelled.
class SyRemovalRequest {
 public:
  SyRemovalRequest() = default;
  virtual ~SyRemovalRequest() = default;
  SyRemovalRequest(const SyRemovalRequest&) = delete;
  SyRemovalRequest& operator=(const SyRemovalRequest&) = delete;

  // Asks the server: on the removal's thread (the caller's when it has none).
  virtual void askServer() = 0;
  // The rest of the cancel once the server has answered, on the removal's thread, when the
  // cancel returned before the answer.
  virtual void finishOnThread() = 0;
};

// The symbol access's removal of member jobID (cancelMember) on its back-end, finished by
// finishClientCancel.
class SyMemberRemoval final : public SyRemovalRequest {
 public:
  SyMemberRemoval(std::unique_ptr<OnlVarServices> backEnd, DWORD jobID, bool drive, SyJobsRef jobs);

  void askServer() override;
  void finishOnThread() override;

  OnlVarServices& backEnd() { return *m_backEnd; }
  SyCancelAnswer& answer() { return m_answer; }

 private:
  std::unique_ptr<OnlVarServices> m_backEnd;
  DWORD m_jobID;
  bool m_drive;
  SyJobsRef m_jobs;
  SyCancelAnswer m_answer;
};

// The removal of a collection job that no thread serves (orphan: a start must not join it), with
// its members, described by its record's kind. Its answer leaves nothing to make.
class SyOrphanRemoval final : public SyRemovalRequest {
 public:
  SyOrphanRemoval(std::unique_ptr<OnlVarServices> backEnd, DWORD cj, DWORD kind);

  void askServer() override;
  void finishOnThread() override {}

  const SyCancelAnswer& answer() const { return m_answer; }

 private:
  std::unique_ptr<OnlVarServices> m_backEnd;
  SyCancelAnswer m_answer;
};

class SyServerRemoval {
 public:
  // Short enough that with the bounded wait for the job's thread that may follow (kDeleteWaitMs)
  // a cancel stays within about a second.
  static constexpr DWORD kAnswerWaitMs = 250;

  // Starts the request at its server. Without a thread of its own the calling thread asks the
  // server itself.
  explicit SyServerRemoval(std::unique_ptr<SyRemovalRequest> request);
  SyServerRemoval(const SyServerRemoval&) = delete;
  SyServerRemoval& operator=(const SyServerRemoval&) = delete;

  // Leaves the rest to the removal's thread unless the caller took the request back.
  ~SyServerRemoval();

  // Past the bound: the rest of the cancel goes to the removal's thread, which makes it once the
  // server has answered (at once when it has meanwhile).
  void leaveToThread();

  // The answer bound of every later removal (tests).
  static void setAnswerWaitForTests(DWORD ms);

  // Who makes the rest of the cancel: decided once, by the caller.
  enum class Rest { undecided, caller, thread };
  struct State {
    std::mutex lock;
    Rest rest = Rest::undecided;                // guarded by lock
    bool answered = false;                      // guarded by lock: the request holds the server's answer
    std::unique_ptr<SyRemovalRequest> request;  // guarded by lock; with the thread while it asks
    // Set once the server has answered, and once the caller has decided.
    std::shared_ptr<CCoHandle> serverAnswered =
        std::make_shared<CCoHandle>(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    CCoHandle decided{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  };

 protected:
  // Waits for the answer within the bound, serving the removal thread's calls: the request with
  // the answer when it came (the caller then makes the rest), else null.
  [[nodiscard]] std::unique_ptr<SyRemovalRequest> waitForRequest();

 private:
  // Caller holds m_state->lock.
  void decideLocked(Rest rest);

  std::shared_ptr<State> m_state = std::make_shared<State>();
  std::shared_ptr<const CCoThreadJoin> m_join;
};

// The removal of one kind of request, which the caller gets back as that kind.
template <class Request>
class SyServerRemovalOf : public SyServerRemoval {
 public:
  explicit SyServerRemovalOf(std::unique_ptr<Request> request) : SyServerRemoval(std::move(request)) {}

  // The request with the server's answer when it came within the bound: the caller then makes
  // the rest with it. Null past the bound (leaveToThread follows).
  [[nodiscard]] std::unique_ptr<Request> waitForAnswer() {
    // Only a Request went in.
    return std::unique_ptr<Request>(static_cast<Request*>(waitForRequest().release()));
  }
};

// ---- the template's body

template <class Jobs>
HRESULT finishClientCancel(Jobs& jobs, OnlVarServices& backEnd, DWORD jobID, bool drive, SyCancelAnswer& answer,
                           DWORD& result) {
  TraceCtx ctx("sy_client_cancel.h", "finishClientCancel");
  const OnlCancelResult& cancel = answer.cancel;
  HRESULT hr = answer.hr;
  if (cancel.putOff) {
    // Final for its client all the same: the job's thread makes the removal again until the
    // server takes it, so nothing stays there or on the device.
    traceAt(ctx, TRACE_WARNING, __LINE__, "server put the removal of job %u off - its thread makes it again", jobID);
    result = jobs.removeMemberService(jobID);
    return S_OK;
  }
  const DWORD removed = jobs.removeAsyncService(jobID);
  if (removed != 0 && removed != SyJobsRef::kNoSuchJob) traceAt(ctx, TRACE_ERROR, __LINE__, "error removeAsyncService");
  result = answer.answer;
  const CJEntry& record = answer.record;
  const DWORD cj = cancel.cjService;
  // Taken from the bookkeeping already (another cancel of the job got there first): the server
  // removed it for this cancel all the same, and what its answer leaves is made here.
  if (result == 0 && removed != 0) result = removed;
  if ((cancel.action & OnlVarServices::kActionRemoveCJ) != 0) {
    if (drive) {
      // Stopped on the drive by the removal already; its thread ends unless its last member's
      // leaving has ended it.
      static_cast<void>(jobs.removeDriveCollectionService(cj));
      return hr;
    }
    // Its thread may be inside a call to the server (a cycle's refresh) for as long as the
    // server is silent; no client hears of its job, so nothing waits for it: it lets the job go
    // when that call returns, and the job is cancelled at the device here.
    static_cast<void>(jobs.dropCollectionService(cj));
    DWORD ret = 0;
    const DWORD rt = static_cast<LONG>(record.rtJobId) > 0 ? record.rtJobId : cj;
    hr = backEnd.cancelASynch(rt, &ret, record);
    if (FAILED(hr) || ret != 0)
      traceAt(ctx, TRACE_WARNING, __LINE__, "deletion of collection job %u failed", static_cast<unsigned>(cj));
  } else if ((cancel.action & OnlVarServices::kActionCJGoesOn) != 0) {
    // The bookkeeping copies the description.
    const DWORD updated = drive ? jobs.updateDriveCollectionService(cj, record) : jobs.updateAsyncService(cj, &record);
    if (updated == 0) return hr;
    DWORD ret = 0;
    hr = backEnd.updateJob(cj, &ret);
    if (FAILED(hr) || ret != 0)
      traceAt(ctx, TRACE_WARNING, __LINE__, "update of collection job %u failed", static_cast<unsigned>(cj));
  }
  return hr;
}
