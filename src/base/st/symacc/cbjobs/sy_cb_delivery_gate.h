// SyCBDeliveryGate: the one owner of the lives of a callback thread's jobs, and what a client's
// cancel, the end of all jobs and the thread agree on about the thread's deliveries to its
// client, shared by the client entry and the thread so that either may go first. Every call of
// the client (values, end notices) passes the gate (Callback) for its whole run, so the gate
// knows which jobs are being delivered right now.
//
// A job handed out to a client is in one state, which moves only forward, here, under one lock:
// handed out; stopped (its end is under way: no value delivery begins); cancelled by its client
// (stopped, and a delivery of it that the client's apartment puts off, "retry later", is given
// up, not retried); ended (the one move into it, endJob answering true, tells the client the
// end); closed (its client's cancel returned: nothing of it, not even its end notice, begins
// any more). A job its client cancelled may still be told its end until the cancel closes it.
//
// A cancel closes the job before it returns: the close waits until a delivery of the job already
// under way has returned. A client's cancel also makes the job's one move into "ended" itself and
// tells the end on its own thread before it closes the job, so its client hears the end before
// the cancel returns whatever the job's thread is doing. A canceller in the thread's own call chain (on the thread
// itself, or in a call the thread waits for, directly or through other apartments: calledFromThread) closes without
// waiting, since that delivery may be its own caller or wait for it.
//
// Threads: the callback thread binds itself and passes the gate; any thread stops, cancels and
// closes. One lock guards the states; nothing is called out under it.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "co/co_lock.h"
#include "co/com/co_handle.h"
#include "co/com/co_thread.h"
#include "platform/types.h"

class SyCBDeliveryGate {
 public:
  enum class Kind { values, notice };
  enum class JobState { HandedOut, Stopped, Cancelled, Ended, Closed };

  // The thread that delivers: set by it as it starts, before anyone can cancel.
  void bindThread(DWORD threadId) { m_threadId = threadId; }
  // The calling thread is the delivering thread or runs a call that thread waits for: the
  // thread cannot get on before the caller returns, so the caller must not wait for it.
  bool calledFromThread() const;

  // No value delivery of jobID begins from now on; its end notice still may.
  void stop(DWORD jobID);
  // The client cancels jobID: stopped, and a delivery of it that is put off is given up.
  void cancel(DWORD jobID);
  // Nothing of jobID begins from now on. Returns once no delivery of it runs any more: at once
  // for a caller in the thread's call chain, else after at most ms, serving the thread's calls
  // into the caller's apartment (join); false (traced) when that ran out.
  bool close(DWORD jobID, const CCoThreadJoin& join, DWORD ms);
  // A client's cancel: cancelled (no value delivery begins), then, once a delivery of it under
  // way has returned (waited for as close waits), the job's one move into "ended" is made here
  // and tell runs (the end notice, on the caller's thread); when the thread made the move first,
  // the close waits for the thread's notice instead. Then the job is closed. ms bounds the waits
  // in all (kNestedWaitMs for a canceller inside a delivery itself); a delivery still under way
  // past it leaves the job cancelled and its end to the thread, after that delivery. False, and
  // nothing done, when it has ended for its client already.
  [[nodiscard]] bool cancelByClient(DWORD jobID, const CCoThreadJoin& join, DWORD ms,
                                    const std::function<void()>& tell);
  // The job ends, whoever ends it: true for the one move into "ended", after which its client
  // hears the end (a job ended or closed already: false, nothing told again). The maker of the move
  // tells the end (its notices pass the gate even once a cancel has closed the job, and that
  // cancel's close waits for them) and then calls endTold, also when it tells nothing.
  [[nodiscard]] bool endJob(DWORD jobID);
  void endTold(DWORD jobID);
  // The calling thread runs a delivery of a job (of any gate) or an incoming call: a canceller
  // there may be what another delivery waits for.
  static bool insideADelivery();
  // How long such a canceller waits for a delivery under way.
  static constexpr DWORD kNestedWaitMs = 250;
  // The job moves to another identifier (a description with another job ID).
  void moveJob(DWORD from, DWORD to);
  // The thread has ended the job (endJob), also before it has finished telling: the bookkeeping
  // no longer holds it. A job only closed by its client's cancel has not: its delete may still
  // follow (a removal at the server that outlived the cancel).
  bool hasEnded(DWORD jobID) const;

  // One call of the client for its whole run (nested ones count): a value delivery of a job no
  // longer handed out is not made, nor an end notice of a closed one (admitted() false). While
  // it runs, a call the client's apartment puts off is given up once the job's client cancels it.
  class Callback {
   public:
    Callback(SyCBDeliveryGate& gate, DWORD jobID, Kind kind);
    ~Callback();
    Callback(const Callback&) = delete;
    Callback& operator=(const Callback&) = delete;
    bool admitted() const { return m_admitted; }
    // The job's client cancels it meanwhile: what the call waits for is no longer wanted.
    bool givenUp() const;

   private:
    SyCBDeliveryGate& m_gate;
    DWORD m_jobID;
    bool m_admitted = false;
  };

 private:
  struct Job {
    JobState state = JobState::HandedOut;
    bool byClient = false;  // its client cancelled it: a put-off delivery of it is given up
    bool ended = false;     // its one move into "ended" was made (endJob)
    DWORD teller = 0;       // the thread that made the move, until it has told the end
  };
  // Moves jobID forward to state; a move back is a fault (asserted) and ignored.
  void advanceLocked(DWORD jobID, JobState state) QVX_REQUIRES(m_lock);
  JobState stateLocked(DWORD jobID) const QVX_REQUIRES(m_lock);
  // Returns once no delivery of jobID runs any more (as close waits), without moving its state.
  bool awaitReturn(DWORD jobID, const CCoThreadJoin& join, DWORD ms) QVX_EXCLUDES(m_lock);
  // Sets the events of those that close jobID once its last delivery has returned.
  void releaseClosersLocked(DWORD jobID) QVX_REQUIRES(m_lock);

  mutable CCoMutex m_lock;
  std::map<DWORD, Job> m_jobs QVX_GUARDED_BY(m_lock);        // a job not in it is handed out
  std::multiset<DWORD> m_delivering QVX_GUARDED_BY(m_lock);  // one entry per delivery under way
  // closers waiting for the deliveries of a job under way to return
  std::vector<std::pair<DWORD, std::shared_ptr<CCoHandle>>> m_closers QVX_GUARDED_BY(m_lock);
  std::atomic<DWORD> m_threadId{0};
};
