// One budget for the bounded waits of a thread. A single-threaded apartment serves calls while it
// waits, so a call served inside a bounded wait (an end of jobs, a cancel) may wait again on the
// same thread, and its caller's wait cannot return before it. An inner budget therefore ends no
// later than the enclosing one: bounded waits nested on one thread take one bound in all, not the
// sum of theirs.
//
// Threads: each thread has its own chain of budgets (innermost first); a budget lives on the stack
// of the thread that made it.
#pragma once

#include "platform/types.h"

class CCoWaitBudget {
 public:
  // boundMs from now, or less when the thread's enclosing budget ends sooner.
  explicit CCoWaitBudget(DWORD boundMs);
  ~CCoWaitBudget();
  CCoWaitBudget(const CCoWaitBudget&) = delete;
  CCoWaitBudget& operator=(const CCoWaitBudget&) = delete;

  // Milliseconds left (0 once spent).
  [[nodiscard]] DWORD remainingMs() const;
  [[nodiscard]] ULONGLONG end() const { return m_end; }
  // The enclosing budget cut this one short: a wait that runs out of it then tells nothing of
  // what it waited for (that may merely be slower than the rest of the outer bound).
  [[nodiscard]] bool shortened() const { return m_shortened; }

 private:
  ULONGLONG m_end = 0;
  bool m_shortened = false;
  CCoWaitBudget* m_outer = nullptr;
};
