// SyCBStalledThreads: the process's callback threads that outlived the bounded wait of an end of
// jobs (the end of all jobs, a shut-down, going offline, a release): they wait at a server or
// device that does not answer, and end by themselves once it does, holding what they use. While
// one of them still runs, a later end takes that server as silent and does not wait for its
// threads at all (it posts its deletes and returns): a close of many instances is bounded as a
// whole, by one wait, not by one per instance.
//
// Threads: any thread; one lock, never held across a wait.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "co/com/co_thread.h"

class SyCBStalledThreads {
 public:
  // The thread outlived a bounded wait for its end.
  static void add(std::shared_ptr<const CCoThreadJoin> join);
  // A thread added still runs (ended ones leave the list).
  [[nodiscard]] static bool any();

 private:
  static SyCBStalledThreads& instance();

  std::mutex m_lock;
  std::vector<std::shared_ptr<const CCoThreadJoin>> m_threads;  // guarded by m_lock
};
