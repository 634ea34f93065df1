/*
 * Tests windows and message queues across threads: order of posted messages, the rule that a
 * window belongs to the thread that created it, waits that wake on messages, and ending a thread
 * blocked in its loop. In most tests a worker makes a window or a queue and signals an event; the
 * test thread waits for that event before it posts or inspects anything, then joins the worker and
 * reads the results. The events order the setup, and joins come before the final checks. Waits in
 * the test thread have a time limit, so a failed setup shows up as a failure and not a hang.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/atlwin.h"
#include "platform/hresult.h"
#include "platform/thread.h"
#include "platform/window.h"
#include "platform/wintime.h"

namespace {

// A window on its own thread that records what reaches it, and on which thread.
class ThreadWindow : public CWindowImpl<ThreadWindow> {
 public:
  // The map takes just the 256 numbers from WM_USER on. Others, such as WM_CREATE, go to the
  // default procedure and never enter the record, so the tests can compare exact counts.
  BEGIN_MSG_MAP(ThreadWindow)
    MESSAGE_RANGE_HANDLER(WM_USER, WM_USER + 0xFF, onUser)
  END_MSG_MAP()

  LRESULT onUser(UINT m, WPARAM w, LPARAM, BOOL&) {
    std::lock_guard lock(mutex);
    received.push_back({m, w, GetCurrentThreadId()});
    // The item is stored before the event is set, so whoever the event wakes finds the last
    // message already recorded.
    if (m == stopOn && stopEvent != nullptr) SetEvent(stopEvent);
    return 0;
  }

  struct Item {
    UINT message;
    WPARAM wParam;
    DWORD threadId;
  };
  std::mutex mutex;
  std::vector<Item> received;
  // With 0 and null the handler signals nothing. A test that wants the signal sets both before the
  // window's thread starts.
  UINT stopOn = 0;
  HANDLE stopEvent = nullptr;
};

// State shared by a test and its window thread. The thread writes threadId and hwnd before it sets
// ready, and the test reads them after waiting on it, so they need no atomics. The object must
// outlive the thread that refers to it.
struct Owner {
  ThreadWindow window;
  HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DWORD threadId = 0;
  HWND hwnd = nullptr;
  ~Owner() { CloseHandle(ready); }
};

TEST(WindowMessagesMt, PostedMessagesArriveInOrderOnTheOwningThread) {
  Owner owner;
  // -2 is not a result GetMessageA gives, so a loop that never finished can't be mistaken for one
  // ended by 0 or -1.
  std::atomic<BOOL> lastGet{-2};
  std::thread t([&] {
    owner.threadId = GetCurrentThreadId();
    owner.hwnd = owner.window.Create(nullptr, CWindow::rcDefault, "owner", WS_OVERLAPPEDWINDOW, WS_EX_LEFT);
    // Set even when creation failed, so the test sees the null hwnd at once and doesn't wait five
    // seconds.
    SetEvent(owner.ready);
    if (owner.hwnd == nullptr) return;
    MSG msg;
    BOOL r;
    while ((r = GetMessageA(&msg, nullptr, 0, 0)) > 0) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    lastGet = r;
    // Done here because a window can only be destroyed by its own thread.
    owner.window.DestroyWindow();
  });
  ASSERT_EQ(WaitForSingleObject(owner.ready, 5000), WAIT_OBJECT_0);
  ASSERT_NE(owner.hwnd, nullptr);
  DWORD pid = 0;
  EXPECT_EQ(GetWindowThreadProcessId(owner.hwnd, &pid), owner.threadId);

  constexpr int kMessages = 200;
  // Two posting threads: each one's messages must keep their relative order.
  std::thread second([&] {
    for (int i = 0; i < kMessages; ++i) PostMessageA(owner.hwnd, WM_USER + 2, static_cast<WPARAM>(i), 0);
  });
  for (int i = 0; i < kMessages; ++i) ASSERT_TRUE(PostMessageA(owner.hwnd, WM_USER + 1, static_cast<WPARAM>(i), 0));
  // Joined before WM_QUIT is posted, so that all 400 messages are ahead of it in the queue.
  second.join();
  // Clients end a message thread by posting WM_QUIT to its window; earlier posts still run.
  ASSERT_TRUE(PostMessageA(owner.hwnd, WM_QUIT, 0, 0));
  t.join();

  EXPECT_EQ(lastGet.load(), FALSE);
  ASSERT_EQ(owner.window.received.size(), 2u * kMessages);
  WPARAM next[2] = {0, 0};
  for (const auto& item : owner.window.received) {
    EXPECT_EQ(item.threadId, owner.threadId);
    // WM_USER + 1 gives source 0 and WM_USER + 2 gives source 1.
    const int source = static_cast<int>(item.message - (WM_USER + 1));
    ASSERT_TRUE(source == 0 || source == 1);
    // The two sources may interleave in any way, but each must count 0, 1, 2 up to 199 without a
    // gap or a repeat.
    EXPECT_EQ(item.wParam, next[source]++);
  }
  EXPECT_FALSE(IsWindow(owner.hwnd));
}

TEST(WindowMessagesMt, PostThreadMessageNeedsTheTargetsQueue) {
  HANDLE started = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE tryPost = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE queueMade = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::atomic<DWORD> id{0};
  std::atomic<UINT> got{0};
  std::thread t([&] {
    id = GetCurrentThreadId();
    SetEvent(started);
    // Held here before any message call, so the first post finds a running thread that has no
    // queue yet.
    WaitForSingleObject(tryPost, INFINITE);
    MSG msg;
    // Looking for a message is enough to create the queue; PM_NOREMOVE takes nothing out of it.
    PeekMessageA(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    SetEvent(queueMade);
    if (GetMessageA(&msg, nullptr, 0, 0) > 0) got = msg.message;
  });
  ASSERT_EQ(WaitForSingleObject(started, 5000), WAIT_OBJECT_0);
  SetLastError(0);
  EXPECT_FALSE(PostThreadMessageA(id, WM_USER + 5, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
  SetEvent(tryPost);
  ASSERT_EQ(WaitForSingleObject(queueMade, 5000), WAIT_OBJECT_0);
  EXPECT_TRUE(PostThreadMessageA(id, WM_USER + 5, 0, 0));
  t.join();
  EXPECT_EQ(got.load(), WM_USER + 5);
  CloseHandle(started);
  CloseHandle(tryPost);
  CloseHandle(queueMade);
}

TEST(MsgWaitMt, WakesWhenAMessageIsPosted) {
  HANDLE never = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE waiting = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::atomic<DWORD> id{0};
  std::atomic<DWORD> result{0};
  std::thread t([&] {
    MSG msg;
    // The queue must exist before the waiting event is set, or the post could fail for want of
    // one.
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
    id = GetCurrentThreadId();
    SetEvent(waiting);
    result = MsgWaitForMultipleObjects(1, &never, FALSE, 10000, QS_ALLINPUT);
  });
  ASSERT_EQ(WaitForSingleObject(waiting, 5000), WAIT_OBJECT_0);
  ASSERT_TRUE(PostThreadMessageA(id, WM_USER, 0, 0));
  t.join();
  // One handle is waited on, so index 0 means that handle and index 1 means input in the queue.
  // The message counts whether it arrives before the wait begins or during it.
  EXPECT_EQ(result.load(), WAIT_OBJECT_0 + 1);
  CloseHandle(never);
  CloseHandle(waiting);
}

TEST(MsgWaitMt, AtlWaitDispatchesPostedMessagesUntilTheHandleIsSignalled) {
  Owner owner;
  HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  owner.window.stopOn = WM_USER + 3;
  owner.window.stopEvent = done;
  std::atomic<BOOL> waitResult{FALSE};
  std::thread t([&] {
    owner.threadId = GetCurrentThreadId();
    owner.hwnd = owner.window.Create(nullptr);
    SetEvent(owner.ready);
    waitResult = AtlWaitWithMessageLoop(done);  // the window's own handler ends the wait
    owner.window.DestroyWindow();
  });
  ASSERT_EQ(WaitForSingleObject(owner.ready, 5000), WAIT_OBJECT_0);
  ASSERT_NE(owner.hwnd, nullptr);
  // The window handles the first two and the loop goes on; the third matches stopOn, sets done and
  // so ends the wait.
  for (UINT m = WM_USER + 1; m <= WM_USER + 3; ++m) ASSERT_TRUE(PostMessageA(owner.hwnd, m, 0, 0));
  t.join();
  EXPECT_TRUE(waitResult.load());
  ASSERT_EQ(owner.window.received.size(), 3u);
  for (UINT i = 0; i < 3; ++i) {
    EXPECT_EQ(owner.window.received[i].message, WM_USER + 1 + i);
    EXPECT_EQ(owner.window.received[i].threadId, owner.threadId);
  }
  CloseHandle(done);
}

TEST(WindowMessagesMt, OnlyTheOwningThreadDestroysOrDispatches) {
  Owner owner;
  HANDLE finish = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::thread t([&] {
    owner.hwnd = owner.window.Create(nullptr);
    SetEvent(owner.ready);
    // The thread waits without reading messages, so the window stays alive and idle during the
    // checks.
    WaitForSingleObject(finish, INFINITE);
    // Ending the thread takes its remaining window with it.
  });
  ASSERT_EQ(WaitForSingleObject(owner.ready, 5000), WAIT_OBJECT_0);
  ASSERT_NE(owner.hwnd, nullptr);
  SetLastError(0);
  EXPECT_FALSE(DestroyWindow(owner.hwnd));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // Built by hand, since the test thread's own queue would never deliver a message for this
  // window.
  MSG foreign{owner.hwnd, WM_USER + 1, 0, 0, 0, {0, 0}};
  SetLastError(0);
  EXPECT_EQ(DispatchMessageA(&foreign), 0);
  EXPECT_EQ(GetLastError(), ERROR_WINDOW_OF_OTHER_THREAD);
  EXPECT_TRUE(owner.window.received.empty());
  EXPECT_TRUE(IsWindow(owner.hwnd));
  SetEvent(finish);
  t.join();
  EXPECT_FALSE(IsWindow(owner.hwnd));
  EXPECT_FALSE(PostMessageA(owner.hwnd, WM_USER, 0, 0));
  CloseHandle(finish);
}

// p points to the caller's HANDLE variable, not to the handle's value, so that variable must still
// exist when the thread reads it. The peek creates the queue before the event reports the thread
// as ready.
unsigned messageLoopThread(void* p) {
  auto* ready = static_cast<HANDLE*>(p);
  MSG msg;
  PeekMessageA(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
  SetEvent(*ready);
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
  return 0;
}

TEST(WindowMessagesMt, TerminateEndsAMessageLoopAtItsNextRetrieval) {
  HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // Counted after ready is created, and compared before ready is closed, so that only the thread's
  // handles can make a difference.
  const SIZE_T handlesBefore = PlatformOpenHandleCount();
  HANDLE h = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, messageLoopThread, &ready, 0, nullptr));
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(WaitForSingleObject(ready, 5000), WAIT_OBJECT_0);
  ASSERT_TRUE(TerminateThread(h, 1));
  // The handle counts as signalled at once, even with a zero timeout. The thread itself leaves
  // later, when its blocked GetMessageA returns, which is what the next wait is for.
  EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(PlatformWaitForStrayThreads(5000)) << "the blocked GetMessageA must return WM_QUIT";
  CloseHandle(h);
  EXPECT_EQ(PlatformOpenHandleCount(), handlesBefore);
  CloseHandle(ready);
}

}  // namespace
