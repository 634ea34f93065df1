// Bounded stress of the thread stand-ins under many short-lived threads: giving up a thread
// that was resumed but not yet scheduled, pumping waits of a thread that is asked to quit or
// given up, and the end of a thread that leaves its apartment without CoUninitialize.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "com_test_objects.h"
#include "platform/com_runtime.h"
#include "platform/thread.h"
#include "platform/window.h"

namespace {

HANDLE stressHandle(std::uintptr_t h) { return reinterpret_cast<HANDLE>(h); }

unsigned countRun(void* p) {
  ++*static_cast<std::atomic<int>*>(p);
  return 0;
}

// Only a thread terminated while still suspended skips its function; one that was resumed
// first runs it, however soon it is given up.
TEST(ThreadStress, ResumedThenTerminatedThreadsStillRunTheirFunction) {
  constexpr int kThreads = 300;
  std::atomic<int> ran{0};
  int resumed = 0;
  for (int i = 0; i < kThreads; ++i) {
    const HANDLE h = stressHandle(_beginthreadex(nullptr, 0, &countRun, &ran, CREATE_SUSPENDED, nullptr));
    ASSERT_NE(h, nullptr);
    if (i % 4 != 0) {
      ResumeThread(h);
      ++resumed;
    }
    EXPECT_TRUE(TerminateThread(h, 1));
    CloseHandle(h);
  }
  ASSERT_TRUE(PlatformWaitForThreads(60000));
  EXPECT_EQ(ran.load(), resumed);
  EXPECT_TRUE(PlatformWaitForStrayThreads(0));
}

constexpr UINT kWaitMessage = WM_APP + 3;

struct PumpingThread {
  HANDLE inWait = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE never = CreateEventA(nullptr, TRUE, FALSE, nullptr);  // set only to clean up a failure
  std::atomic<BOOL> waitResult{TRUE};
  std::atomic<bool> loopSawQuit{false};
  ~PumpingThread() {
    CloseHandle(inWait);
    CloseHandle(never);
  }
};

// A message loop whose handler waits with AtlWaitWithMessageLoop on an event nobody sets.
unsigned pumpingMain(void* p) {
  auto* t = static_cast<PumpingThread*>(p);
  MSG msg{};
  PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the queue exists before the start signal
  PostThreadMessageA(GetCurrentThreadId(), kWaitMessage, 0, 0);
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    if (msg.message == kWaitMessage) {
      SetEvent(t->inWait);
      t->waitResult = AtlWaitWithMessageLoop(t->never);
    }
  }
  t->loopSawQuit = msg.message == WM_QUIT;
  return 0;
}

// The quit a client posts, and the one-shot quit of TerminateThread, both end the pumping
// wait and then the thread's own loop.
TEST(ThreadStress, PumpingWaitLeavesQuitForTheThreadsLoop) {
  for (int round = 0; round < 100; ++round) {
    const bool giveUp = round % 2 == 1;
    SCOPED_TRACE(giveUp ? "terminated" : "quit posted");
    PumpingThread t;
    unsigned id = 0;
    const HANDLE h = stressHandle(_beginthreadex(nullptr, 0, &pumpingMain, &t, 0, &id));
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(WaitForSingleObject(t.inWait, 30000), WAIT_OBJECT_0);
    if (giveUp) {
      TerminateThread(h, 1);
    } else {
      PostThreadMessageA(id, WM_QUIT, 0, 0);
    }
    const bool ended = PlatformWaitForThreads(30000);
    EXPECT_TRUE(ended) << "the thread must leave its wait and its loop";
    if (!ended) {
      SetEvent(t.never);
      PlatformWaitForThreads(INFINITE);
    }
    EXPECT_FALSE(t.waitResult.load());
    EXPECT_TRUE(t.loopSawQuit.load());
    CloseHandle(h);
  }
  EXPECT_TRUE(PlatformWaitForStrayThreads(10000));
}

struct Registrar {
  DWORD cookie = 0;
  HRESULT hr = E_FAIL;
  ITestProbe* probe = nullptr;  // not counted: for the reference the ended apartment leaves
};

// Enters an STA, registers a probe of its own in the global interface table and ends without
// CoUninitialize.
unsigned registerAndLeave(void* p) {
  auto* r = static_cast<Registrar*>(p);
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  CComPtr<ITestProbe> probe = comtest::CProbe::make();
  CComPtr<IGlobalInterfaceTable> git;
  r->hr = git.CoCreateInstance(CLSID_StdGlobalInterfaceTable);
  if (SUCCEEDED(r->hr)) r->hr = git->RegisterInterfaceInGlobal(probe, uuidof<ITestProbe>(), &r->cookie);
  r->probe = probe;
  return 0;
}

// Once the handle of such a thread is signalled its apartment has ended: the table hands out
// nothing for it.
TEST(ThreadStress, ApartmentOfAThreadThatEndedWithoutUninitializeIsEndedAtItsHandle) {
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
  {
    CComPtr<IGlobalInterfaceTable> git;
    ASSERT_TRUE(SUCCEEDED(git.CoCreateInstance(CLSID_StdGlobalInterfaceTable)));
    for (int round = 0; round < 200; ++round) {
      Registrar r;
      const HANDLE h = stressHandle(_beginthreadex(nullptr, 0, &registerAndLeave, &r, 0, nullptr));
      ASSERT_NE(h, nullptr);
      ASSERT_EQ(WaitForSingleObject(h, 30000), WAIT_OBJECT_0);
      CloseHandle(h);
      ASSERT_TRUE(SUCCEEDED(r.hr));
      CComPtr<ITestProbe> fetched;
      const HRESULT hr = git->GetInterfaceFromGlobal(r.cookie, uuidof<ITestProbe>(), reinterpret_cast<void**>(&fetched));
      EXPECT_TRUE(FAILED(hr)) << "round " << round;
      EXPECT_EQ(fetched, nullptr);
      git->RevokeInterfaceFromGlobal(r.cookie);
      // An apartment that ends without CoUninitialize releases nothing (as on Windows): the
      // table's reference is left behind. Its thread is gone, so this one may drop it.
      r.probe->Release();
    }
  }
  CoUninitialize();
}

}  // namespace
