/*
 * Checks locks, events, waits, handles and interlocked operations from a single thread. Most waits
 * use a timeout of 0, so they report an object's state at once instead of blocking. A successful
 * wait on an auto-reset event also consumes its signal, so the order of the waits matters: an
 * expectation often rests on what an earlier wait took. The tests that look for leaked handles
 * compare PlatformOpenHandleCount with its value at their start, so handles already open elsewhere
 * do not disturb them.
 */
#include "platform/sync.h"

#include <gtest/gtest.h>

#include <array>
#include <utility>

#include "platform/hresult.h"
#include "platform/wintime.h"

namespace {

TEST(SyncCriticalSection, RecursesAndRecordsOwner) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  EXPECT_EQ(cs.OwningThread, 0u);

  EnterCriticalSection(&cs);
  EnterCriticalSection(&cs);
  // For the thread that already owns the section a try counts as one more enter, which brings the
  // count to 3 and calls for a third leave.
  EXPECT_TRUE(TryEnterCriticalSection(&cs));
  EXPECT_EQ(cs.OwningThread, GetCurrentThreadId());
  EXPECT_EQ(cs.RecursionCount, 3);

  LeaveCriticalSection(&cs);
  LeaveCriticalSection(&cs);
  EXPECT_EQ(cs.OwningThread, GetCurrentThreadId()) << "still owned after two of three leaves";
  LeaveCriticalSection(&cs);
  EXPECT_EQ(cs.OwningThread, 0u);
  EXPECT_EQ(cs.RecursionCount, 0);

  // A surplus leave must not unlock a mutex nobody holds; the section stays usable.
  LeaveCriticalSection(&cs);
  // The try would also succeed if the surplus leave had been ignored or the section were free;
  // either way one leave must balance it before the section is deleted.
  EXPECT_TRUE(TryEnterCriticalSection(&cs));
  LeaveCriticalSection(&cs);
  DeleteCriticalSection(&cs);
}

TEST(SyncEvent, ResetModesAndInitialState) {
  struct Case {
    const char* name;
    BOOL manual;
    BOOL initial;
    DWORD firstWait;
    DWORD secondWait;  // the same wait again, without any SetEvent
  };
  // Only the auto-reset event that starts signalled differs between its two waits: the first one
  // uses up the signal and the second times out.
  static constexpr std::array<Case, 4> cases{{
      {"manual, signalled", TRUE, TRUE, WAIT_OBJECT_0, WAIT_OBJECT_0},
      {"manual, not signalled", TRUE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT},
      {"auto, signalled", FALSE, TRUE, WAIT_OBJECT_0, WAIT_TIMEOUT},
      {"auto, not signalled", FALSE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT},
  }};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UniqueHandle e(CreateEventA(nullptr, c.manual, c.initial, nullptr));
    ASSERT_NE(e.get(), nullptr);
    EXPECT_EQ(WaitForSingleObject(e.get(), 0), c.firstWait);
    EXPECT_EQ(WaitForSingleObject(e.get(), 0), c.secondWait);
    ASSERT_TRUE(SetEvent(e.get()));
    EXPECT_EQ(WaitForSingleObject(e.get(), 0), WAIT_OBJECT_0);
    // For the auto-reset cases the wait above has already cleared the event; resetting it again
    // must still succeed. For the manual ones this call is what clears it.
    ASSERT_TRUE(ResetEvent(e.get()));
    EXPECT_EQ(WaitForSingleObject(e.get(), 0), WAIT_TIMEOUT);
  }
}

TEST(SyncWait, TimesOutAfterTheGivenTime) {
  UniqueHandle e(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  const ULONGLONG start = GetTickCount64();
  EXPECT_EQ(WaitForSingleObject(e.get(), 30), WAIT_TIMEOUT);
  // 29 instead of 30 leaves a millisecond for a wait and a tick count that are not rounded alike.
  // There is no upper bound, as a busy machine may wake the thread late.
  EXPECT_GE(GetTickCount64() - start, 29u);
}

TEST(SyncWait, AnyReturnsLowestSignalledIndexAndAcquiresOnlyIt) {
  UniqueHandle a(CreateEventA(nullptr, FALSE, FALSE, nullptr));
  UniqueHandle b(CreateEventA(nullptr, FALSE, TRUE, nullptr));
  UniqueHandle c(CreateEventA(nullptr, FALSE, TRUE, nullptr));
  const HANDLE all[] = {a.get(), b.get(), c.get()};
  // a is not signalled, so the lowest signalled index is 1. That wait consumes b alone, the next
  // one finds c at index 2, and the third finds nothing left.
  EXPECT_EQ(WaitForMultipleObjects(3, all, FALSE, 0), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(WaitForMultipleObjects(3, all, FALSE, 0), WAIT_OBJECT_0 + 2) << "c must still be signalled";
  EXPECT_EQ(WaitForMultipleObjects(3, all, FALSE, 0), WAIT_TIMEOUT);
}

TEST(SyncWait, AllAcquiresNothingUntilEveryObjectIsSignalled) {
  UniqueHandle a(CreateEventA(nullptr, FALSE, TRUE, nullptr));
  UniqueHandle b(CreateEventA(nullptr, FALSE, FALSE, nullptr));
  const HANDLE both[] = {a.get(), b.get()};
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(a.get(), 0), WAIT_OBJECT_0) << "a failed wait-all must not consume a";
  // The wait just above consumed a, so both events have to be set for the wait-all to succeed.
  SetEvent(a.get());
  SetEvent(b.get());
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(a.get(), 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(b.get(), 0), WAIT_TIMEOUT);
}

TEST(SyncWait, RejectsBadArguments) {
  UniqueHandle e(CreateEventA(nullptr, TRUE, TRUE, nullptr));
  HANDLE closed = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  CloseHandle(closed);
  const HANDLE twice[] = {e.get(), e.get()};
  // One more than the limit, with a valid handle in each slot, so that the count alone can be the
  // reason for the refusal.
  HANDLE many[MAXIMUM_WAIT_OBJECTS + 1];
  for (auto& h : many) h = e.get();
  struct Case {
    const char* name;
    DWORD count;
    const HANDLE* handles;
    BOOL waitAll;
    DWORD error;
  };
  // The last case takes the address of INVALID_HANDLE_VALUE, so the platform must define it as an
  // object and not as a macro for a cast. It has the value of the pseudo handle for the current
  // process, which cannot be waited on here.
  const std::array<Case, 5> cases{{
      {"no handles", 0, twice, FALSE, ERROR_INVALID_PARAMETER},
      {"too many handles", MAXIMUM_WAIT_OBJECTS + 1, many, FALSE, ERROR_INVALID_PARAMETER},
      {"one object twice in wait-all", 2, twice, TRUE, ERROR_INVALID_PARAMETER},
      {"closed handle", 1, &closed, FALSE, ERROR_INVALID_HANDLE},
      {"process pseudo handle", 1, &INVALID_HANDLE_VALUE, FALSE, ERROR_INVALID_HANDLE},
  }};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for each case, so that an error left by the case before cannot satisfy the check.
    SetLastError(0);
    EXPECT_EQ(WaitForMultipleObjects(c.count, c.handles, c.waitAll, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), c.error);
  }
  EXPECT_EQ(WaitForMultipleObjects(2, twice, FALSE, 0), WAIT_OBJECT_0) << "duplicates are fine in wait-any";
}

TEST(SyncHandle, ValuesAreNeverReusedAndStaleHandlesFail) {
  const SIZE_T before = PlatformOpenHandleCount();
  HANDLE first = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_TRUE(CloseHandle(first));
  UniqueHandle second(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  // The event is created right after the close, when a table that recycles its slots would be
  // likely to hand out the same value again.
  EXPECT_NE(first, second.get());
  SetLastError(0);
  EXPECT_FALSE(SetEvent(first));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(CloseHandle(first));
  EXPECT_EQ(WaitForSingleObject(second.get(), 0), WAIT_TIMEOUT) << "the stale handle must not reach the new event";
  // Only second is open: neither the failed SetEvent nor the failed second close may change the
  // count.
  EXPECT_EQ(PlatformOpenHandleCount(), before + 1);
  EXPECT_TRUE(CloseHandle(GetCurrentProcess()));
}

TEST(SyncHandle, DuplicateReachesTheSameObjectAndOutlivesTheSource) {
  const SIZE_T before = PlatformOpenHandleCount();
  HANDLE source = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE dup = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), source, GetCurrentProcess(), &dup, SYNCHRONIZE, FALSE, 0));
  ASSERT_NE(dup, source);
  SetEvent(source);
  EXPECT_EQ(WaitForSingleObject(dup, 0), WAIT_OBJECT_0);
  CloseHandle(source);
  // The duplicate was asked for with SYNCHRONIZE alone, yet a reset through it is expected to
  // work, also after the source is closed.
  EXPECT_TRUE(ResetEvent(dup));
  EXPECT_EQ(WaitForSingleObject(dup, 0), WAIT_TIMEOUT);

  HANDLE moved = nullptr;
  // DUPLICATE_SAME_ACCESS makes the access argument of 0 irrelevant. Together with closing the
  // source this moves the object to a new handle value, so one handle remains open.
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), dup, GetCurrentProcess(), &moved, 0, FALSE,
                              DUPLICATE_SAME_ACCESS | DUPLICATE_CLOSE_SOURCE));
  EXPECT_FALSE(CloseHandle(dup)) << "DUPLICATE_CLOSE_SOURCE closed it";
  EXPECT_TRUE(CloseHandle(moved));
  EXPECT_EQ(PlatformOpenHandleCount(), before);
}

TEST(SyncHandle, UniqueHandleClosesOnResetAndScopeExitButNotAfterRelease) {
  const SIZE_T before = PlatformOpenHandleCount();
  HANDLE released = nullptr;
  {
    UniqueHandle held(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    ASSERT_NE(held, nullptr);
    // Moving passes the handle on and leaves held null, so the handle is closed once, by moved.
    UniqueHandle moved = std::move(held);
    EXPECT_EQ(held, nullptr);
    HANDLE first = moved.get();
    // The new event exists before the old handle is closed, so two are open for a moment and one
    // afterwards.
    moved.reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    EXPECT_FALSE(SetEvent(first)) << "reset closed the handle held before";
    EXPECT_EQ(PlatformOpenHandleCount(), before + 1);

    UniqueHandle kept(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    // After release the wrapper no longer closes the handle, so the test has to do it after the
    // scope.
    released = kept.release();
    UniqueHandle failed(nullptr);  // a failed create: nothing to close
  }
  EXPECT_EQ(PlatformOpenHandleCount(), before + 1) << "only the released handle is still open";
  EXPECT_TRUE(CloseHandle(released));
}

TEST(SyncEvent, NamedEventsAreRefused) {
  SetLastError(0);
  // A name is refused with an error, not dropped: an unnamed event in its place would look like
  // success while no one else could open it.
  EXPECT_EQ(CreateEventA(nullptr, TRUE, FALSE, "Global\\x"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
}

TEST(SyncInterlocked, ReturnValuesFollowWindows) {
  volatile LONG v = 5;
  // Increment and decrement return the new value; the exchanges and the add return the old one. v
  // runs 5, 6, 5, 15, -1, stays at -1 on the mismatch and ends as 7.
  EXPECT_EQ(InterlockedIncrement(&v), 6);
  EXPECT_EQ(InterlockedDecrement(&v), 5);
  EXPECT_EQ(InterlockedExchangeAdd(&v, 10), 5);
  EXPECT_EQ(InterlockedExchange(&v, -1), 15);
  EXPECT_EQ(InterlockedCompareExchange(&v, 7, 0), -1) << "mismatch returns the value found";
  EXPECT_EQ(v, -1);
  EXPECT_EQ(InterlockedCompareExchange(&v, 7, -1), -1);
  EXPECT_EQ(v, 7);

  int a = 0, b = 0;
  // The pointer itself is volatile, not what it points to. The first compare fails since p is &a
  // and not null; the exchange then leaves null, so the same compare succeeds and stores &b.
  PVOID volatile p = &a;
  EXPECT_EQ(InterlockedCompareExchangePointer(&p, &b, nullptr), &a);
  EXPECT_EQ(InterlockedExchangePointer(&p, nullptr), &a);
  EXPECT_EQ(InterlockedCompareExchangePointer(&p, &b, nullptr), nullptr);
  EXPECT_EQ(p, &b);
}

}  // namespace
