/*
 * Runs test work on other threads and puts a time limit on waiting for it, so that a deadlock ends
 * the process with a message instead of hanging the run. Watchdog, BoundedCall and LateAnswer each
 * pair an event with a thread that uses the object itself, so their destructors wait for that
 * thread before the members go.
 */
#include "test_support/threads.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/thread.h"
#include "platform/wintime.h"

namespace test_support {

UniqueHandle startThread(unsigned (*run)(void*), void* arg) {
  return UniqueHandle(reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, run, arg, 0, nullptr)));
}

CComPtr<IGlobalInterfaceTable> globalTable() {
  CComPtr<IGlobalInterfaceTable> table;
  // A failure leaves the pointer null, which the caller's first use shows.
  (void)CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER, IID_IGlobalInterfaceTable,
                         reinterpret_cast<void**>(&table));
  return table;
}

void waitServingOrDie(const std::vector<HANDLE>& events, DWORD watchdogMs) {
  // One deadline covers all the events: with 1000 ms, if the first takes 700, the second has 300
  // left. Past the deadline the timeout is 0, which still accepts an event already set.
  const ULONGLONG deadline = GetTickCount64() + watchdogMs;
  for (HANDLE h : events) {
    const ULONGLONG now = GetTickCount64();
    DWORD index = 0;
    const DWORD left = now < deadline ? static_cast<DWORD>(deadline - now) : 0;
    // In a single-threaded apartment this wait keeps dispatching incoming COM calls, which a plain
    // wait would block.
    if (CoWaitForMultipleHandles(0, left, 1, &h, &index) != S_OK) {
      std::fprintf(stderr, "watchdog: the clients have not ended within %u ms (deadlock)\n",
                   static_cast<unsigned>(watchdogMs));
      std::abort();
    }
  }
}

Watchdog::Watchdog(DWORD watchdogMs, const char* what, std::function<void()> report)
    : m_watchdogMs(watchdogMs),
      m_what(what),
      m_report(std::move(report)),
      m_disarmed(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {
  // Without the event there is no thread, and the destructor then has nothing to end.
  if (m_disarmed) m_thread = startThread(&Watchdog::run, this);
}

Watchdog::~Watchdog() {
  if (!m_thread) return;
  SetEvent(m_disarmed.get());
  WaitForSingleObject(m_thread.get(), INFINITE);
}

unsigned Watchdog::run(void* self) {
  const auto* dog = static_cast<const Watchdog*>(self);
  if (WaitForSingleObject(dog->m_disarmed.get(), dog->m_watchdogMs) == WAIT_OBJECT_0) return 0;
  std::fprintf(stderr, "watchdog: %s has not ended within %u ms (deadlock)\n", dog->m_what,
               static_cast<unsigned>(dog->m_watchdogMs));
  if (dog->m_report) dog->m_report();
  std::abort();
}

// The thread uses m_done at once, so the class must declare m_done before m_thread: members are
// initialised in declaration order.
BoundedCall::BoundedCall(std::function<void()> call)
    : m_done(CreateEventA(nullptr, TRUE, FALSE, nullptr)), m_thread([this, call = std::move(call)] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        call();
        CoUninitialize();
        SetEvent(m_done.get());
      }) {}

BoundedCall::~BoundedCall() { m_thread.join(); }

// The event is manual-reset, so a successful wait does not consume it and the question can be
// repeated.
bool BoundedCall::returnedWithin(DWORD ms) const { return WaitForSingleObject(m_done.get(), ms) == WAIT_OBJECT_0; }

LateAnswer::LateAnswer(std::function<void()> answer, DWORD lateMs)
    : m_now(CreateEventA(nullptr, TRUE, FALSE, nullptr)), m_thread([this, answer = std::move(answer), lateMs] {
        // The answer runs once either way, when the event is set or when lateMs has passed.
        WaitForSingleObject(m_now.get(), lateMs);
        answer();
      }) {}

LateAnswer::LateAnswer(HANDLE release, DWORD lateMs) : LateAnswer([release] { SetEvent(release); }, lateMs) {}

LateAnswer::~LateAnswer() {
  answerNow();
  m_thread.join();
}

bool eventually(const std::function<bool()>& holds, DWORD ms) {
  constexpr DWORD kPollMs = 5;
  const ULONGLONG end = GetTickCount64() + ms;
  // The condition is tested before the clock, so even a limit of 0 ms tests it once.
  while (!holds()) {
    if (GetTickCount64() >= end) return false;
    Sleep(kPollMs);
  }
  return true;
}

}  // namespace test_support
