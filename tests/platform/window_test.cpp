/*
 * Tests the window layer on a single thread: class registration, creation and destruction, queue
 * order and filters, window data, waits, and ATL message maps. A recording window procedure
 * appends what it receives to a global list; tests post messages, pump the queue and compare the
 * list with what they posted. The fixture resets that list and makes a fresh window for each test,
 * then destroys it and drains the queue, because the queue belongs to the thread and would carry
 * leftovers into the next test. The ATL tests use window classes with their own logs instead.
 */
#include "platform/window.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "platform/atlwin.h"
#include "platform/hresult.h"
#include "platform/wintime.h"

namespace {

struct Received {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

// The window procedure is a plain function, so what it records and the answer it gives to
// WM_CREATE live in globals.
std::vector<Received> g_received;
LPVOID g_createParam = nullptr;
LRESULT g_createResult = 0;

// Records first, then acts. Messages other than WM_CREATE go on to the default procedure, which is
// why a recorded WM_CLOSE still destroys the window.
LRESULT recordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  g_received.push_back({hwnd, message, wParam, lParam});
  if (message == WM_CREATE) {
    // For WM_CREATE lParam points to a CREATESTRUCTA that is valid only during the call, so the
    // parameter is taken out now; the list keeps nothing but the raw pointer value.
    g_createParam = reinterpret_cast<const CREATESTRUCTA*>(lParam)->lpCreateParams;
    return g_createResult;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

// One class for the whole test program; each test makes its own windows.
const char* recordingClass() {
  // The static initializer registers the class on the first call alone; a second registration
  // under the same name would fail.
  static const char* name = [] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = recordingProc;
    wc.lpszClassName = "WindowTestRecorder";
    RegisterClassA(&wc);
    return "WindowTestRecorder";
  }();
  return name;
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_received.clear();
    // An earlier test may have left -1 here, which would make the creation below fail.
    g_createResult = 0;
    hwnd = CreateWindowExA(0, recordingClass(), "test", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(hwnd, nullptr);
    // Drops the WM_CREATE of the fixture's own window, so tests count from zero.
    g_received.clear();
  }
  void TearDown() override {
    // Some tests destroy the window themselves.
    if (IsWindow(hwnd)) DestroyWindow(hwnd);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
  }
  // Empties the queue without blocking and returns the numbers in order of retrieval. Thread
  // messages are listed too, although dispatching them reaches no window.
  std::vector<UINT> pumpAll() {
    std::vector<UINT> seen;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      seen.push_back(msg.message);
      DispatchMessageA(&msg);
    }
    return seen;
  }
  HWND hwnd = nullptr;
};

TEST(WindowClass, RegistrationRules) {
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = "WindowClassRules";
  const ATOM atom = RegisterClassExA(&wc);
  ASSERT_NE(atom, 0);

  struct Case {
    const char* name;
    UINT cbSize;
    WNDPROC proc;
    const char* className;
    DWORD error;
  };
  // Class names compare without regard to case, so the first row collides with the class above.
  // Each of the others spoils one field of a valid record, and since they fail, they can share a
  // name.
  const std::array<Case, 4> cases{{
      {"same name in other case", sizeof wc, DefWindowProcA, "windowclassRULES", ERROR_CLASS_ALREADY_EXISTS},
      {"wrong cbSize", sizeof wc - 1, DefWindowProcA, "WindowClassOther", ERROR_INVALID_PARAMETER},
      {"no procedure", sizeof wc, nullptr, "WindowClassOther", ERROR_INVALID_PARAMETER},
      {"no name", sizeof wc, DefWindowProcA, nullptr, ERROR_INVALID_PARAMETER},
  }};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WNDCLASSEXA bad{};
    bad.cbSize = c.cbSize;
    bad.lpfnWndProc = c.proc;
    bad.lpszClassName = c.className;
    SetLastError(0);
    EXPECT_EQ(RegisterClassExA(&bad), 0);
    EXPECT_EQ(GetLastError(), c.error);
  }

  // The atom goes in place of the name pointer, packed by MAKEINTATOM.
  HWND w = CreateWindowExA(0, MAKEINTATOM(atom), nullptr, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(w, nullptr) << "a class is found by its atom too";
  SetLastError(0);
  // A class can't go while a window uses it; once w is destroyed the same call succeeds.
  EXPECT_FALSE(UnregisterClassA("WindowClassRules", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_CLASS_HAS_WINDOWS);
  DestroyWindow(w);
  EXPECT_TRUE(UnregisterClassA("WindowClassRules", nullptr));
  SetLastError(0);
  EXPECT_EQ(CreateWindowExA(0, "WindowClassRules", nullptr, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr),
            nullptr);
  EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
}

TEST_F(WindowTest, CreateSendsWmCreateWithTheParameterAndMinusOneFails) {
  int param = 0;
  HWND w = CreateWindowExA(0, recordingClass(), "x", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, &param);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(g_received.size(), 1u);
  EXPECT_EQ(g_received[0].message, WM_CREATE);
  EXPECT_EQ(g_received[0].hwnd, w);
  EXPECT_EQ(g_createParam, &param);
  DWORD pid = 0;
  EXPECT_EQ(GetWindowThreadProcessId(w, &pid), GetCurrentThreadId());
  EXPECT_EQ(pid, GetCurrentProcessId());
  DestroyWindow(w);

  g_received.clear();
  // Makes recordingProc answer WM_CREATE with -1, which refuses the window.
  g_createResult = -1;
  EXPECT_EQ(CreateWindowExA(0, recordingClass(), "x", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr), nullptr);
  ASSERT_EQ(g_received.size(), 3u) << "a refused window is destroyed again";
  EXPECT_EQ(g_received[1].message, WM_DESTROY);
  EXPECT_EQ(g_received[2].message, WM_NCDESTROY);
  // Creation returned null, so the handle of the short-lived window is known only from the
  // recorded message.
  EXPECT_FALSE(IsWindow(g_received[0].hwnd));
}

TEST_F(WindowTest, PostedMessagesAreDispatchedInOrderWithTheirParameters) {
  for (UINT i = 1; i <= 5; ++i) {
    // For i = 3 this is WM_USER + 3 with 30 and -3. The negative lParam shows that the sign is
    // kept.
    ASSERT_TRUE(PostMessageA(hwnd, WM_USER + i, i * 10, -static_cast<LPARAM>(i)));
  }
  // Pointer-sized parameters survive whole.
  const WPARAM bigW = ~WPARAM{0} - 1;
  const LPARAM bigL = static_cast<LPARAM>(0x7FFFFFFFFFFF1234);
  ASSERT_TRUE(PostMessageA(hwnd, WM_USER + 6, bigW, bigL));
  pumpAll();
  ASSERT_EQ(g_received.size(), 6u);
  for (UINT i = 1; i <= 5; ++i) {
    EXPECT_EQ(g_received[i - 1].message, WM_USER + i);
    EXPECT_EQ(g_received[i - 1].wParam, i * 10);
    EXPECT_EQ(g_received[i - 1].lParam, -static_cast<LPARAM>(i));
    EXPECT_EQ(g_received[i - 1].hwnd, hwnd);
  }
  EXPECT_EQ(g_received[5].wParam, bigW);
  EXPECT_EQ(g_received[5].lParam, bigL);
}

TEST_F(WindowTest, PeekFiltersByNumberAndWindow) {
  PostMessageA(hwnd, WM_USER + 1, 0, 0);
  PostThreadMessageA(GetCurrentThreadId(), WM_USER + 2, 0, 0);
  PostMessageA(hwnd, WM_USER + 3, 0, 0);
  // A window filter of -1 selects messages that belong to the thread and to no window.
  const HWND threadOnly = reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1));
  struct Case {
    const char* name;
    HWND filter;
    UINT min;
    UINT max;
    BOOL found;
    UINT message;
  };
  // The queue holds 1 for the window, 2 for the thread and 3 for the window, as offsets from
  // WM_USER. The range 2 to 3 finds 2 without a window filter, but 3 with one, since the thread
  // message is skipped. A range of 0 to 0 means no limit.
  const std::array<Case, 6> cases{{
      {"everything", nullptr, 0, 0, TRUE, WM_USER + 1},
      {"range", nullptr, WM_USER + 2, WM_USER + 3, TRUE, WM_USER + 2},
      {"single number", nullptr, WM_USER + 3, WM_USER + 3, TRUE, WM_USER + 3},
      {"window only", hwnd, WM_USER + 2, WM_USER + 3, TRUE, WM_USER + 3},
      {"thread messages only", threadOnly, 0, 0, TRUE, WM_USER + 2},
      {"nothing in range", nullptr, WM_USER + 4, WM_USER + 9, FALSE, 0},
  }};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MSG msg{};
    // PM_NOREMOVE leaves the queue as it was, so the rows don't depend on each other.
    EXPECT_EQ(PeekMessageA(&msg, c.filter, c.min, c.max, PM_NOREMOVE), c.found);
    if (c.found) {
      EXPECT_EQ(msg.message, c.message);
    }
  }
  // Removing from the middle keeps the order of the rest.
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_USER + 2, WM_USER + 2, PM_REMOVE));
  EXPECT_EQ(msg.hwnd, nullptr);
  EXPECT_EQ(pumpAll(), (std::vector<UINT>{WM_USER + 1, WM_USER + 3}));
}

TEST_F(WindowTest, QuitMessageComesAfterEarlierPostsAndEndsGetMessage) {
  PostMessageA(hwnd, WM_USER + 1, 0, 0);
  PostQuitMessage(5);
  // Posted after the quit request and still delivered before it.
  PostMessageA(hwnd, WM_USER + 2, 0, 0);
  MSG msg;
  std::vector<UINT> seen;
  BOOL r;
  while ((r = GetMessageA(&msg, nullptr, 0, 0)) > 0) {
    seen.push_back(msg.message);
    DispatchMessageA(&msg);
  }
  EXPECT_EQ(r, FALSE);
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.wParam, 5u);
  EXPECT_EQ(seen, (std::vector<UINT>{WM_USER + 1, WM_USER + 2})) << "PostQuitMessage waits for the queue to drain";
  // A WM_QUIT posted as a message keeps its place, and passes every number filter.
  PostThreadMessageA(GetCurrentThreadId(), WM_QUIT, 8, 0);
  PostMessageA(hwnd, WM_USER + 3, 0, 0);
  // The filter asks for WM_USER + 3, but the WM_QUIT ahead of it is returned, and the result is 0.
  // The other message stays queued until TearDown drains it.
  ASSERT_EQ(GetMessageA(&msg, nullptr, WM_USER + 3, WM_USER + 3), FALSE);
  EXPECT_EQ(msg.wParam, 8u);
}

TEST_F(WindowTest, DestroyedWindowGetsNoMoreMessages) {
  PostMessageA(hwnd, WM_USER + 1, 0, 0);
  PostThreadMessageA(GetCurrentThreadId(), WM_USER + 2, 0, 0);
  ASSERT_TRUE(DestroyWindow(hwnd));
  // Destruction sends two messages directly to the procedure; the posted WM_USER + 1 is not among
  // them.
  ASSERT_EQ(g_received.size(), 2u);
  EXPECT_EQ(g_received[0].message, WM_DESTROY);
  EXPECT_EQ(g_received[1].message, WM_NCDESTROY);
  EXPECT_FALSE(IsWindow(hwnd));

  SetLastError(0);
  EXPECT_FALSE(PostMessageA(hwnd, WM_USER + 3, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_FALSE(DestroyWindow(hwnd));
  EXPECT_EQ(pumpAll(), std::vector<UINT>{WM_USER + 2}) << "its queued message is dropped, the thread's stays";
  MSG msg;
  // -1 counts as true in C++, which is why the loops here test for > 0.
  EXPECT_EQ(GetMessageA(&msg, hwnd, 0, 0), -1) << "a dead filter window is an error";
}

TEST_F(WindowTest, DefWindowProcClosesOnWmClose) {
  PostMessageA(hwnd, WM_CLOSE, 0, 0);
  // The message passes through recordingProc to the default procedure, which destroys the window.
  EXPECT_EQ(pumpAll(), std::vector<UINT>{WM_CLOSE});
  EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(WindowTest, WindowLongs) {
  // SetWindowLongPtrA returns the previous value, and that is 0 here, the same as on failure.
  // Starting from error 1 shows that a successful call resets the code.
  SetLastError(1);
  EXPECT_EQ(SetWindowLongPtrA(hwnd, GWLP_USERDATA, 1234), 0);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_EQ(GetWindowLongPtrA(hwnd, GWLP_USERDATA), 1234);
  EXPECT_EQ(GetWindowLongPtrA(hwnd, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(recordingProc));
  SetLastError(0);
  // Indexes from 0 up address extra window bytes. The class was registered with none, so 8 is out
  // of range.
  EXPECT_EQ(GetWindowLongPtrA(hwnd, 8), 0);
  EXPECT_EQ(GetWindowLongPtrA(hwnd, 8), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX);

  // A replaced procedure receives the dispatched messages.
  static std::vector<UINT> replaced;
  replaced.clear();
  WNDPROC other = [](HWND, UINT m, WPARAM, LPARAM) -> LRESULT {
    replaced.push_back(m);
    return 77;
  };
  SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(other));
  PostMessageA(hwnd, WM_USER, 0, 0);
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  // DispatchMessageA hands back what the procedure returned, so 77 proves the new one ran; the
  // empty recorder below proves the old one did not.
  EXPECT_EQ(DispatchMessageA(&msg), 77);
  EXPECT_EQ(replaced, std::vector<UINT>{WM_USER});
  EXPECT_TRUE(g_received.empty());
}

TEST_F(WindowTest, ThreadMessagesAreNotDispatched) {
  PostMessageA(nullptr, WM_USER + 4, 0, 0);  // null window: a thread message
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.hwnd, nullptr);
  EXPECT_EQ(msg.message, WM_USER + 4);
  EXPECT_EQ(DispatchMessageA(&msg), 0);
  EXPECT_TRUE(g_received.empty());
}

TEST_F(WindowTest, MsgWaitReportsQueuedInputByMask) {
  // Manual reset, so once set it stays signalled through both waits at the end.
  HANDLE e = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &e, FALSE, 0, QS_ALLINPUT), WAIT_TIMEOUT);
  PostMessageA(hwnd, WM_USER, 0, 0);
  // Queued input is reported as the index after the last handle: 1 with one handle, and 0 in the
  // next call, which passes none. The zero timeout turns each wait into a poll.
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &e, FALSE, 0, QS_ALLINPUT), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_POSTMESSAGE), WAIT_OBJECT_0);
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &e, FALSE, 0, QS_SENDMESSAGE), WAIT_TIMEOUT) << "not a sent message";
  MSG msg;
  PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &e, FALSE, 0, QS_ALLINPUT), WAIT_OBJECT_0 + 1)
      << "a message already looked at still counts";
  SetEvent(e);
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &e, FALSE, 0, QS_ALLINPUT), WAIT_OBJECT_0) << "objects come before input";
  EXPECT_EQ(AtlWaitWithMessageLoop(e), TRUE);
  EXPECT_EQ(g_received.size(), 0u) << "a signalled handle returns before any dispatch";
  CloseHandle(e);
}

// An ATL window with a message map.
class MapWindow : public CWindowImpl<MapWindow> {
 public:
  BEGIN_MSG_MAP(MapWindow)
    MESSAGE_HANDLER(WM_CREATE, onCreate)
    MESSAGE_HANDLER(WM_USER + 1, onOne)
    MESSAGE_RANGE_HANDLER(WM_USER + 10, WM_USER + 19, onRange)
  END_MSG_MAP()

  LRESULT onCreate(UINT, WPARAM, LPARAM, BOOL&) {
    created = true;
    return 0;
  }
  LRESULT onOne(UINT, WPARAM w, LPARAM, BOOL& handled) {
    // With handled set to false the map goes on to the default procedure, so the 11 returned below
    // is dropped, though the log entry stays.
    handled = w != 0;  // w == 0: let the default procedure have it
    log.push_back("one");
    return 11;
  }
  LRESULT onRange(UINT m, WPARAM, LPARAM, BOOL&) {
    log.push_back("range " + std::to_string(m - WM_USER));
    // Checks that the message being handled can be reached from inside a handler. The flag keeps
    // the result of the latest range message.
    currentWasSet = GetCurrentMessage() != nullptr && GetCurrentMessage()->message == m;
    return 22;
  }
  // Called after the window's last message, with the handle that m_hWnd no longer holds by then.
  void OnFinalMessage(HWND h) override { finalFor = h; }

  bool created = false;
  bool currentWasSet = false;
  HWND finalFor = nullptr;
  std::vector<std::string> log;
};

// Its range covers every UINT, so nothing reaches the default procedure. Returning 0 lets
// WM_CREATE succeed but also swallows WM_CLOSE.
class EverythingWindow : public CWindowImpl<EverythingWindow, CWindow, CNullTraits> {
 public:
  DECLARE_WND_CLASS("WindowTestEverything")
  BEGIN_MSG_MAP(EverythingWindow)
    MESSAGE_RANGE_HANDLER(0, 0xFFFFFFFF, onAny)
  END_MSG_MAP()
  LRESULT onAny(UINT m, WPARAM, LPARAM, BOOL&) {
    seen.push_back(m);
    return 0;
  }
  std::vector<UINT> seen;
};

TEST(WindowAtl, MessageMapRoutesByNumberAndRange) {
  MapWindow w;
  ASSERT_NE(w.Create(nullptr, CWindow::rcDefault, "map", WS_OVERLAPPEDWINDOW, WS_EX_LEFT), nullptr);
  EXPECT_TRUE(w.created);
  EXPECT_TRUE(w.IsWindow());
  // Saved because m_hWnd is null after destruction.
  const HWND h = w.m_hWnd;
  EXPECT_EQ(GetWindowThreadProcessId(h, nullptr), GetCurrentThreadId());

  struct Case {
    const char* name;
    UINT message;
    WPARAM wParam;
    LRESULT result;
    const char* logged;
  };
  // WM_USER + 1 with wParam 0 runs onOne, so "one" is logged, but the result is the default 0 and
  // not 11. The range includes both its ends, 10 and 19; 20 is beyond it and logs nothing.
  const std::array<Case, 5> cases{{
      {"exact handler", WM_USER + 1, 1, 11, "one"},
      {"handler declines", WM_USER + 1, 0, 0, "one"},
      {"range start", WM_USER + 10, 0, 22, "range 10"},
      {"range end", WM_USER + 19, 0, 22, "range 19"},
      {"outside the map", WM_USER + 20, 0, 0, nullptr},
  }};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    w.log.clear();
    ASSERT_TRUE(w.PostMessage(c.message, c.wParam));
    MSG msg;
    // WM_CREATE was sent directly and never queued, so the single message found is the one just
    // posted.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(DispatchMessageA(&msg), c.result);
    if (c.logged) {
      ASSERT_EQ(w.log.size(), 1u);
      EXPECT_EQ(w.log[0], c.logged);
    } else {
      EXPECT_TRUE(w.log.empty());
    }
  }
  EXPECT_TRUE(w.currentWasSet);

  ASSERT_TRUE(w.DestroyWindow());
  EXPECT_EQ(w.finalFor, h);
  EXPECT_EQ(w.m_hWnd, nullptr);
  EXPECT_FALSE(IsWindow(h));
}

TEST(WindowAtl, RangeOverEveryNumberTakesEverything) {
  EverythingWindow w;
  ASSERT_NE(w.Create(nullptr), nullptr);
  w.PostMessage(WM_NULL);
  w.PostMessage(0xFFFFFFFFu);
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  // WM_CREATE comes first because it was sent during Create, before the two posts.
  EXPECT_EQ(w.seen, (std::vector<UINT>{WM_CREATE, WM_NULL, 0xFFFFFFFFu}));
  // WM_CLOSE is handled by the map, so the window stays.
  w.PostMessage(WM_CLOSE);
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  EXPECT_TRUE(w.IsWindow());
  w.DestroyWindow();
  // WM_NCDESTROY is the last message even though the map handles everything before it.
  EXPECT_EQ(w.seen.back(), WM_NCDESTROY);
}

}  // namespace
