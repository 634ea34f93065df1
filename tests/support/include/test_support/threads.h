// Threads of the tests that play a host with many clients: starting one, the process's global
// interface table, and the host's wait for its clients, which serves their calls meanwhile and
// ends the process when they deadlock; a watchdog for a test whose own thread may deadlock; a
// party that answers late; and a wait for what other threads make true.
// Called from the host's (the test's) thread; a started thread is the caller's to join.
#pragma once

#include <functional>
#include <thread>
#include <vector>

#include "platform/com_ptr.h"
#include "platform/com_runtime.h"
#include "platform/sync.h"

namespace test_support {

// A thread running run(arg); a null handle when it could not be started.
[[nodiscard]] UniqueHandle startThread(unsigned (*run)(void*), void* arg);

// The process's global interface table (null when it cannot be had).
[[nodiscard]] CComPtr<IGlobalInterfaceTable> globalTable();

// Waits for every event while serving the calls made into this apartment; a run past
// `watchdogMs` in all has deadlocked and ends the process (its threads cannot be unwound).
void waitServingOrDie(const std::vector<HANDLE>& events, DWORD watchdogMs);

// Ends the process when it is not destroyed within `watchdogMs`: the bound of a test whose fault
// would deadlock the test's own thread, which no wait of that thread could bound. `what` names
// what has not ended in the message; `report`, when given, runs on the watchdog's thread just
// before the end (what the test saw so far; it must take no lock a deadlocked thread may hold).
class Watchdog {
 public:
  Watchdog(DWORD watchdogMs, const char* what, std::function<void()> report = {});
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  // False when its thread could not be started: it guards nothing.
  [[nodiscard]] bool armed() const { return m_thread != nullptr; }

 private:
  static unsigned run(void* self);

  DWORD m_watchdogMs;
  const char* m_what;
  std::function<void()> m_report;
  UniqueHandle m_disarmed;  // manual-reset
  UniqueHandle m_thread;
};

// A call run on a thread of its own (in the multithreaded apartment), so that a test can bound
// how long it waits for it; the thread is joined when the call has returned.
class BoundedCall {
 public:
  explicit BoundedCall(std::function<void()> call);
  ~BoundedCall();
  BoundedCall(const BoundedCall&) = delete;
  BoundedCall& operator=(const BoundedCall&) = delete;

  [[nodiscard]] bool returnedWithin(DWORD ms) const;

 private:
  UniqueHandle m_done;
  std::thread m_thread;
};

// A party that answers a held call late: it runs `answer` (setting a double's gate, letting its
// hold go) on a thread of its own after `lateMs`, or at once when told or when it goes. A caller
// that waits for the held call shows that time; one that does not, none.
class LateAnswer {
 public:
  LateAnswer(std::function<void()> answer, DWORD lateMs);
  // The answer sets `release`.
  LateAnswer(HANDLE release, DWORD lateMs);
  ~LateAnswer();
  LateAnswer(const LateAnswer&) = delete;
  LateAnswer& operator=(const LateAnswer&) = delete;

  void answerNow() { SetEvent(m_now.get()); }

 private:
  UniqueHandle m_now;
  std::thread m_thread;
};

// True once holds() does, asked every few milliseconds for at most ms; false when it never did.
[[nodiscard]] bool eventually(const std::function<bool()>& holds, DWORD ms);

}  // namespace test_support
