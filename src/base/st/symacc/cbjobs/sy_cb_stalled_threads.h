// SyCBStalledThreads: the process's callback threads that outlived the bounded wait of an end of
// jobs (a cancel, the end of all jobs, a shut-down, going offline, a release): they wait at a
// server or device that does not answer, and get on by themselves once it does, holding what
// they use. While one of them is still held there, a later end takes that server as silent and
// does not wait for it at all (it posts its deletes and returns): ends of many jobs or
// instances (a project closed instance by instance, clients cancelling one after another in the
// host's apartment) are bounded as a whole, by one wait, not by one each.
//
// Threads: any thread; one lock, never held across a wait.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "co/com/co_handle.h"
#include "co/com/co_thread.h"

class SyCBStalledThreads {
 public:
  // The thread outlived a bounded wait: for its end, or (done) for its handling of a delete. It
  // counts as held at its server until it has ended or done is set.
  static void add(std::shared_ptr<const CCoThreadJoin> join, std::shared_ptr<CCoHandle> done = nullptr);
  // A thread added is still held (those that got on leave the list).
  [[nodiscard]] static bool any();

 private:
  struct Stalled {
    std::shared_ptr<const CCoThreadJoin> join;
    std::shared_ptr<CCoHandle> done;  // null: until the thread's end
    bool gotOn() const;
  };
  static SyCBStalledThreads& instance();

  std::mutex m_lock;
  std::vector<Stalled> m_threads;  // guarded by m_lock
};
