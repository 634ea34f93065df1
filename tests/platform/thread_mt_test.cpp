/*
 * Drives threads made by _beginthreadex through their handles and checks start, suspension, exit
 * codes, termination and group waits. The usual pattern is a struct of manual-reset events handed
 * to the thread: the thread signals that it has reached a point, then blocks until the test
 * releases it, so the test can inspect it while its state is known. Such a struct mostly lives on
 * the test's stack and must outlive the thread, hence the join before a test ends. The test that
 * abandons a running thread uses shared ownership instead.
 */
#include "platform/thread.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <memory>

#include "platform/hresult.h"
#include "platform/window.h"
#include "platform/wintime.h"

namespace {

// A failed _beginthreadex returns 0, which becomes a null HANDLE here, so callers can test the
// result against nullptr.
HANDLE asHandle(std::uintptr_t h) { return reinterpret_cast<HANDLE>(h); }

// Both events are manual-reset and start unset: once set they stay set, so a wait succeeds even if
// the signal came before it.
struct Gate {
  HANDLE started = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE proceed = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // The thread writes seenId and ran while the test may be reading them, so they are atomic. The
  // plain result is set before the thread is created and only read afterwards.
  std::atomic<DWORD> seenId{0};
  std::atomic<bool> ran{false};
  DWORD result = 0;
  ~Gate() {
    CloseHandle(started);
    CloseHandle(proceed);
  }
};

// Stores its findings before it sets started, so a test that has waited for started can rely on
// seenId and ran. It then stays alive until proceed is set, and its exit code is whatever result
// holds.
unsigned gatedThread(void* p) {
  auto* g = static_cast<Gate*>(p);
  g->seenId = GetCurrentThreadId();
  g->ran = true;
  SetEvent(g->started);
  WaitForSingleObject(g->proceed, INFINITE);
  return g->result;
}

TEST(ThreadStart, IdHandleAndExitCodeFollowTheThread) {
  Gate gate;
  gate.result = 42;
  // Taken after the gate has made its two events, which are still open at the final count, so the
  // two counts differ only if the thread or its handle leaks something.
  const SIZE_T handlesBefore = PlatformOpenHandleCount();
  unsigned id = 0;
  HANDLE h = asHandle(_beginthreadex(nullptr, 0, gatedThread, &gate, 0, &id));
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(WaitForSingleObject(gate.started, 5000), WAIT_OBJECT_0);
  EXPECT_NE(id, 0u);
  EXPECT_EQ(id, gate.seenId.load());
  EXPECT_NE(id, GetCurrentThreadId());

  // The thread is parked on proceed, so its code must read STILL_ACTIVE and a zero time-out wait,
  // which only polls, must expire.
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(h, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_TIMEOUT);

  SetEvent(gate.proceed);
  ASSERT_EQ(WaitForSingleObject(h, 5000), WAIT_OBJECT_0);
  ASSERT_TRUE(GetExitCodeThread(h, &code));
  EXPECT_EQ(code, 42u);
  EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0) << "a thread handle stays signalled";
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_EQ(PlatformOpenHandleCount(), handlesBefore);
}

TEST(ThreadStart, CreateSuspendedRunsOnlyAfterResume) {
  Gate gate;
  unsigned id = 0;
  HANDLE h = asHandle(_beginthreadex(nullptr, 0, gatedThread, &gate, CREATE_SUSPENDED, &id));
  ASSERT_NE(h, nullptr);
  EXPECT_NE(id, 0u) << "the id is known before the thread runs";
  // This wait is meant to expire. Its 50 ms give a thread that wrongly ignores CREATE_SUSPENDED
  // time to show itself.
  EXPECT_EQ(WaitForSingleObject(gate.started, 50), WAIT_TIMEOUT);
  EXPECT_FALSE(gate.ran.load());
  // ResumeThread returns the suspend count from before the call: 1 for the suspended thread here,
  // then 0 once it is running.
  EXPECT_EQ(ResumeThread(h), 1u);
  ASSERT_EQ(WaitForSingleObject(gate.started, 5000), WAIT_OBJECT_0);
  EXPECT_EQ(gate.seenId.load(), id);
  EXPECT_EQ(ResumeThread(h), 0u) << "resuming a running thread reports count 0";
  SetEvent(gate.proceed);
  ASSERT_EQ(WaitForSingleObject(h, 5000), WAIT_OBJECT_0);
  CloseHandle(h);
}

TEST(ThreadStart, RejectsBadArguments) {
  // Cleared first, so the error read below must come from the failing call and not from an earlier
  // one.
  SetLastError(0);
  EXPECT_EQ(_beginthreadex(nullptr, 0, nullptr, nullptr, 0, nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  DWORD code = 0;
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  EXPECT_FALSE(GetExitCodeThread(event, &code)) << "an event is no thread";
  // ResumeThread reports failure as all bits set, because 0 is a valid previous count.
  EXPECT_EQ(ResumeThread(event), 0xFFFFFFFFu);
  EXPECT_FALSE(TerminateThread(event, 1));
  CloseHandle(event);
}

// The creator's start protocol: wait for the thread's start event with a time-out.
struct StartCase {
  const char* name;
  bool signalsStart;
  DWORD expected;
};

// Filled by position in the test, so the order of these members matters.
struct Starter {
  HANDLE startEvent;
  bool signalsStart;
  HANDLE finish;
};

unsigned startingThread(void* p) {
  auto* s = static_cast<Starter*>(p);
  // Even without the signal the thread stays alive on finish, so the time-out comes from the
  // missing signal and not from a thread that has already ended.
  if (s->signalsStart) SetEvent(s->startEvent);
  WaitForSingleObject(s->finish, INFINITE);
  return 0;
}

TEST(ThreadStart, HandshakeWithTimeOut) {
  static constexpr std::array<StartCase, 2> cases{{
      {"thread signals its start", true, WAIT_OBJECT_0},
      {"thread never signals", false, WAIT_TIMEOUT},
  }};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Starter s{CreateEventA(nullptr, TRUE, FALSE, nullptr), c.signalsStart, CreateEventA(nullptr, TRUE, FALSE, nullptr)};
    HANDLE h = asHandle(_beginthreadex(nullptr, 0, startingThread, &s, 0, nullptr));
    ASSERT_NE(h, nullptr);
    // The silent case always uses up its whole time-out, so it gets 50 ms, while the signalling
    // case gets 5000 ms to tolerate a slow machine.
    EXPECT_EQ(WaitForSingleObject(s.startEvent, c.signalsStart ? 5000 : 50), c.expected);
    // The thread reads s and waits on its events, so it must be released and joined before they
    // are closed and s goes out of scope.
    SetEvent(s.finish);
    EXPECT_EQ(WaitForSingleObject(h, 5000), WAIT_OBJECT_0);
    CloseHandle(h);
    CloseHandle(s.startEvent);
    CloseHandle(s.finish);
  }
}

// A thread stuck in its initialisation, as the creator's time-out path meets it. Its data is
// shared-owned, so whatever the thread touches after being given up stays valid.
struct Stuck {
  bool queueFirst = true;  // make the message queue before getting stuck, or only after
  HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE stuck = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::atomic<bool> loopEnded{false};
  // WM_NULL means that the loop has dispatched nothing yet; the test relies on it staying so.
  std::atomic<UINT> lastMessage{WM_NULL};
  std::atomic<WPARAM> quitCode{0};
  ~Stuck() {
    CloseHandle(release);
    CloseHandle(stuck);
  }
};

// Takes over the heap-allocated shared_ptr passed as its argument: it copies it, deletes the
// original and keeps the Stuck alive through its own copy, even if the test has let go.
unsigned stuckThread(void* p) {
  auto keep = *static_cast<std::shared_ptr<Stuck>*>(p);
  delete static_cast<std::shared_ptr<Stuck>*>(p);
  MSG msg;
  // A thread gets its message queue on first use of a message function. PM_NOREMOVE makes the
  // queue without taking anything out of it.
  if (keep->queueFirst) PeekMessageA(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
  SetEvent(keep->stuck);
  WaitForSingleObject(keep->release, INFINITE);  // "initialisation" that outlasts the time-out
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) keep->lastMessage = msg.message;
  // GetMessageA returns 0 for WM_QUIT and leaves that message in msg, so wParam is the quit code.
  keep->quitCode = msg.wParam;
  keep->loopEnded = true;
  return 7;
}

TEST(ThreadTerminate, GivesTheThreadUpWithoutStoppingIt) {
  struct Case {
    const char* name;
    bool queueFirst;
  };
  static constexpr std::array<Case, 2> cases{{
      {"queue made before terminate, message waiting", true},
      {"queue made after terminate", false},
  }};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto stuck = std::make_shared<Stuck>();
    stuck->queueFirst = c.queueFirst;
    const SIZE_T handlesBefore = PlatformOpenHandleCount();
    unsigned id = 0;
    HANDLE h = asHandle(_beginthreadex(nullptr, 0, stuckThread, new std::shared_ptr<Stuck>(stuck), 0, &id));
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(WaitForSingleObject(stuck->stuck, 5000), WAIT_OBJECT_0);
    // Posting to a thread that has no queue fails, so the result tells whether the early peek took
    // place. In the first case the message now waits ahead of the quit.
    EXPECT_EQ(PostThreadMessageA(id, WM_USER + 1, 0, 0), c.queueFirst ? TRUE : FALSE);

    ASSERT_TRUE(TerminateThread(h, 1));
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0) << "signalled at once";
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(h, &code));
    EXPECT_EQ(code, 1u);
    // The second call succeeds but its code 5 is dropped: both the exit code and the later quit
    // code stay 1.
    EXPECT_TRUE(TerminateThread(h, 5)) << "a second terminate changes nothing";
    ASSERT_TRUE(GetExitCodeThread(h, &code));
    EXPECT_EQ(code, 1u);
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_FALSE(stuck->loopEnded.load()) << "the thread is not stopped";

    // Once it returns from its stuck step, its message loop ends at the first retrieval.
    SetEvent(stuck->release);
    // The flags below are final only when the abandoned thread has really ended; its handle,
    // signalled since the terminate, cannot tell that.
    ASSERT_TRUE(PlatformWaitForStrayThreads(5000));
    EXPECT_TRUE(stuck->loopEnded.load());
    EXPECT_EQ(stuck->lastMessage.load(), WM_NULL) << "WM_QUIT comes before the queued message";
    EXPECT_EQ(stuck->quitCode.load(), 1u);
    SetLastError(0);
    EXPECT_FALSE(PostThreadMessageA(id, WM_USER, 0, 0)) << "its queue is gone with it";
    EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
    EXPECT_EQ(PlatformOpenHandleCount(), handlesBefore);
  }
}

TEST(ThreadTerminate, ASuspendedThreadNeverRuns) {
  Gate gate;
  HANDLE h = asHandle(_beginthreadex(nullptr, 0, gatedThread, &gate, CREATE_SUSPENDED, nullptr));
  ASSERT_NE(h, nullptr);
  ASSERT_TRUE(TerminateThread(h, 3));
  EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(PlatformWaitForStrayThreads(0)) << "nothing of its code runs, so it is no stray";
  // Resuming after the terminate must not bring the function to life, so started stays unset and
  // the code stays 3.
  ResumeThread(h);
  EXPECT_EQ(WaitForSingleObject(gate.started, 50), WAIT_TIMEOUT);
  EXPECT_FALSE(gate.ran.load());
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(h, &code));
  EXPECT_EQ(code, 3u);
  CloseHandle(h);
}

unsigned trivialThread(void* p) { return *static_cast<unsigned*>(p); }

TEST(ThreadTerminate, AnEndedThreadKeepsItsExitCode) {
  unsigned result = 9;
  HANDLE h = asHandle(_beginthreadex(nullptr, 0, trivialThread, &result, 0, nullptr));
  // The join has to come first: it makes sure that 9 is already recorded when TerminateThread
  // offers 1.
  ASSERT_EQ(WaitForSingleObject(h, 5000), WAIT_OBJECT_0);
  EXPECT_TRUE(TerminateThread(h, 1));
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(h, &code));
  EXPECT_EQ(code, 9u);
  CloseHandle(h);
}

TEST(ThreadHandle, DuplicateIsSignalledWhenTheThreadEnds) {
  Gate gate;
  HANDLE h = asHandle(_beginthreadex(nullptr, 0, gatedThread, &gate, 0, nullptr));
  HANDLE dup = nullptr;
  // SYNCHRONIZE is the right needed for waiting, which is all that is done with the duplicate.
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &dup, SYNCHRONIZE, FALSE, 0));
  CloseHandle(h);  // closing a thread handle does not touch the thread
  EXPECT_EQ(WaitForSingleObject(dup, 0), WAIT_TIMEOUT);
  SetEvent(gate.proceed);
  EXPECT_EQ(WaitForSingleObject(dup, 5000), WAIT_OBJECT_0);
  CloseHandle(dup);
}

}  // namespace

namespace {

// The argument is the event handle itself, not a pointer to one, so no struct has to outlive the
// thread, only the event.
unsigned waitForRelease(void* p) {
  WaitForSingleObject(static_cast<HANDLE>(p), INFINITE);
  return 0;
}

// Threads whose handles nobody keeps can still be waited for as a group.
TEST(ThreadLifetime, WaitForThreadsCoversDetachedThreads) {
  HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  for (int i = 0; i < 3; ++i) {
    const auto h = _beginthreadex(nullptr, 0, waitForRelease, release, 0, nullptr);
    ASSERT_NE(h, 0u);
    CloseHandle(reinterpret_cast<HANDLE>(h));
  }
  // All three threads are still blocked on release, so a zero time-out poll must report false
  // although their handles are closed.
  EXPECT_FALSE(PlatformWaitForThreads(0));
  SetEvent(release);
  EXPECT_TRUE(PlatformWaitForThreads(INFINITE));
  CloseHandle(release);
}

// A thread's exit destructors (a pool cache giving back memory, say) belong to the thread: a
// waiter that goes on to tear down what they use must not hear of the end before they ran.
struct ExitGate {
  // Set from inside the destructor, so seeing it proves that the thread function has already
  // returned.
  HANDLE inDestructor = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::atomic<bool> destructorDone{false};
  ~ExitGate() {
    CloseHandle(inDestructor);
    CloseHandle(release);
  }
};

// Holds a thread in its exit phase for as long as the test likes. A thread that never set gate
// passes straight through.
struct BlockingExitDestructor {
  ExitGate* gate = nullptr;
  ~BlockingExitDestructor() {
    if (!gate) return;
    SetEvent(gate->inDestructor);
    WaitForSingleObject(gate->release, INFINITE);
    // Written after the blocking wait, so it is true only when the destructor has got past its
    // release.
    gate->destructorDone = true;
  }
};
thread_local BlockingExitDestructor t_blockingExit;

// Merely touching the thread_local gives this thread its own instance, whose destructor runs after
// the return. The gate must stay alive until then.
unsigned armExitDestructor(void* p) {
  t_blockingExit.gate = static_cast<ExitGate*>(p);
  return 0;
}

TEST(ThreadLifetime, WaitForThreadsCoversTheThreadsExitDestructors) {
  ExitGate gate;
  const auto h = _beginthreadex(nullptr, 0, armExitDestructor, &gate, 0, nullptr);
  ASSERT_NE(h, 0u);
  CloseHandle(reinterpret_cast<HANDLE>(h));
  ASSERT_EQ(WaitForSingleObject(gate.inDestructor, INFINITE), WAIT_OBJECT_0);
  EXPECT_FALSE(PlatformWaitForThreads(0)) << "the thread still runs its exit destructors";
  SetEvent(gate.release);
  EXPECT_TRUE(PlatformWaitForThreads(INFINITE));
  EXPECT_TRUE(gate.destructorDone);
}

// A join on the handle covers them too: the handle is signalled only once the thread has
// ended, its exit destructors included, and its exit code is known only then.
TEST(ThreadLifetime, TheHandleIsSignalledAfterTheThreadsExitDestructors) {
  ExitGate gate;
  const auto h = _beginthreadex(nullptr, 0, armExitDestructor, &gate, 0, nullptr);
  ASSERT_NE(h, 0u);
  const auto thread = reinterpret_cast<HANDLE>(h);
  ASSERT_EQ(WaitForSingleObject(gate.inDestructor, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(thread, 0), static_cast<DWORD>(WAIT_TIMEOUT))
      << "the thread still runs its exit destructors";
  // The function has already returned 0, yet the code must read STILL_ACTIVE until the destructor
  // is through; only then does 0 appear.
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  SetEvent(gate.release);
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  EXPECT_TRUE(gate.destructorDone);
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 0u);
  CloseHandle(thread);
}

}  // namespace
