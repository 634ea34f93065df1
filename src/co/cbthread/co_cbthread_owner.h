// CCoCbThreadOwner: an owner's hold of the callback-thread object (a CCoCbThread) that runs its
// jobs. The object is shared: its thread holds it from the start until the thread procedure has
// returned (the self-referenced start, which CCoCbThread makes for every shared-owned object), so
// it lives as long as its owner or its running job, whichever is longer. The owner's end tells a
// running job to end, as going offline does (askToEnd: the job's stop event, and its send gate
// closed, which waits CCoSendGate::kCloseWaitMs at most for a request under way), and lets go;
// it never waits for the thread, which may be at a device, a server or the host: the thread ends
// by itself, holding what it uses, and the library stays loaded under it
// (PlatformBeginThreadInModule, DllCanUnloadNow).
//
// What the job may use of the owner after the owner's end: nothing. The job object reaches its
// owner only in its starters, on the owner's thread; the job itself reaches the owner's parts
// through the holders it took at the start.
//
// Threads: the owner's thread makes, uses and ends the hold.
#pragma once

#include <memory>
#include <utility>

#include "co/cbthread/co_cbthread.h"

template <class Job>
class CCoCbThreadOwner {
 public:
  template <class... Args>
  explicit CCoCbThreadOwner(Args&&... args) : m_job(std::make_shared<Job>(std::forward<Args>(args)...)) {}
  ~CCoCbThreadOwner() { m_job->askToEnd(); }
  CCoCbThreadOwner(const CCoCbThreadOwner&) = delete;
  CCoCbThreadOwner& operator=(const CCoCbThreadOwner&) = delete;

  Job& operator*() const { return *m_job; }
  Job* operator->() const { return m_job.get(); }
  Job* get() const { return m_job.get(); }

 private:
  std::shared_ptr<Job> m_job;
};
