#include "co/tools/co_waits.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>

#include "platform/sync.h"
#include "platform/window.h"
#include "platform/wintime.h"

namespace {

constexpr UINT kSignalMessage = WM_USER + 7;

// The window procedure signals the event named by wParam: the wait can only end when it
// dispatches the message another thread posted.
LRESULT signalProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kSignalMessage) {
    SetEvent(reinterpret_cast<HANDLE>(wParam));
    return 0;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

class WaitsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSA wc{};
    wc.lpfnWndProc = &signalProc;
    wc.lpszClassName = "CoToolsWaitsTest";
    RegisterClassA(&wc);  // may exist from an earlier test
    m_hwnd = CreateWindowExA(0, "CoToolsWaitsTest", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(m_hwnd, nullptr);
    m_event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    m_other = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  }
  void TearDown() override {
    DestroyWindow(m_hwnd);
    CloseHandle(m_event);
    CloseHandle(m_other);
  }
  // Posts the signal message from another thread.
  void postFromOtherThread(HANDLE event) {
    std::thread([this, event] { PostMessageA(m_hwnd, kSignalMessage, reinterpret_cast<WPARAM>(event), 0); }).join();
  }

  HWND m_hwnd = nullptr;
  HANDLE m_event = nullptr;
  HANDLE m_other = nullptr;
};

}  // namespace

TEST_F(WaitsTest, WaitWithMessageLoopDispatchesWhileWaiting) {
  postFromOtherThread(m_event);
  EXPECT_EQ(waitWithMessageLoop(m_event, INFINITE), 1);
}

TEST_F(WaitsTest, WaitWithMessageLoopSignalledAndTimedOut) {
  EXPECT_EQ(waitWithMessageLoop(m_event, 0), 0);  // one pass, no wait
  SetEvent(m_event);
  EXPECT_EQ(waitWithMessageLoop(m_event, 0), 1);
  ResetEvent(m_event);
  const DWORD start = GetTickCount();
  EXPECT_EQ(waitWithMessageLoop(m_event, 30), 0);
  EXPECT_GE(GetTickCount() - start, 29u);
}

TEST_F(WaitsTest, WaitWithMessageLoopServesOtherMessagesAndGoesOn) {
  // The message signals another event; the wait keeps going until its own handle is set
  // by a thread that waited for that dispatch.
  postFromOtherThread(m_other);
  std::thread setter([this] {
    WaitForSingleObject(m_other, INFINITE);
    SetEvent(m_event);
  });
  EXPECT_EQ(waitWithMessageLoop(m_event, INFINITE), 1);
  setter.join();
}

TEST_F(WaitsTest, WaitForAllDispatchesUntilAllAreSignalled) {
  HANDLE both[2] = {m_event, m_other};
  postFromOtherThread(m_event);  // dispatched by the wait itself
  std::thread setter([this] {
    WaitForSingleObject(m_event, INFINITE);
    SetEvent(m_other);
  });
  EXPECT_EQ(waitForAllWithMessages(2, both, 5000), 0u);
  setter.join();
}

TEST_F(WaitsTest, WaitForAllTimesOut) {
  HANDLE both[2] = {m_event, m_other};
  SetEvent(m_event);  // one of two is not enough
  for (DWORD timeout : {0u, 50u, 250u}) {
    SCOPED_TRACE(timeout);
    const DWORD start = GetTickCount();
    EXPECT_EQ(waitForAllWithMessages(2, both, timeout), WAIT_TIMEOUT);
    const DWORD took = GetTickCount() - start;
    EXPECT_GE(took + 1, timeout);  // no upper bound: a loaded machine may take any time
  }
  HANDLE invalid[1] = {reinterpret_cast<HANDLE>(std::uintptr_t{0x7FFFFFF0})};
  EXPECT_EQ(waitForAllWithMessages(1, invalid, INFINITE), WAIT_TIMEOUT);  // fails instead of spinning
}
