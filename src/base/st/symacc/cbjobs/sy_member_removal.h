// SyMemberRemoval: what a callback thread's removal of a client's job at the back-end left (a
// client's cancel hands that removal to the job's thread, so that a silent server holds the
// thread and not the client). The thread makes the removal and what follows at the back-end and
// at the collection job's thread; the callback handler takes the outcome into its job maps
// (the collection job gone, or going on under another identifier): the cancel that waited for
// it, or the handler's next operation when that wait ran out.
//
// Threads: the job's thread finishes it, handler operations read it; one lock, never held across
// a call.
#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "base/st/symacc/cbjobs/sy_job_entry.h"
#include "platform/types.h"

class SyMemberRemoval {
 public:
  struct Outcome {
    DWORD answer = 0;  // the back-end's result code of the removal
    DWORD action = 0;  // its action bits (OnlVarServices: 0x20 the collection job goes, 0x80 it goes on)
    DWORD cj = 0;      // the collection job the job ran in
    DWORD cjNow = 0;   // the collection job's identifier from now on (a replacement's; 0: unchanged)
    // The new description of a collection job that goes on, when the member's thread could not
    // hand it to the collection job's thread itself (null: it did).
    std::shared_ptr<const SyOwnedJobEntry> untold;
  };

  void finish(Outcome outcome);
  // Set once the thread has made the removal.
  [[nodiscard]] std::optional<Outcome> outcome() const;

 private:
  mutable std::mutex m_lock;
  std::optional<Outcome> m_outcome;  // guarded by m_lock
};
