// Bounded stress of CCoThread: storms of threads given up by short time-outs in every form of
// ownership, observers of a thread that ends, pumping waits inside a thread that is told to
// end, a creator in a single-threaded apartment that its threads call back, and the pattern of
// an access thread whose queued requests own resources.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "../../platform/com_test_objects.h"
#include "co/com/co_thread.h"
#include "com_test_util.h"
#include "platform/com_runtime.h"
#include "platform/thread.h"
#include "platform/window.h"
#include "thread_test_env.h"

namespace {

std::atomic<int> g_liveStormThreads{0};

// Uses a member of its own in threadProc and onDeinitThread, so a thread that outlives its
// object shows up under the sanitizers.
class StormThread : public CCoThread {
 public:
  explicit StormThread(DWORD workMs) : m_workMs(workMs) { ++g_liveStormThreads; }
  ~StormThread() override {
    stopThread();
    --g_liveStormThreads;
  }
  String getThreadName() const override { return "StormThread"; }
  DWORD threadProc() override {
    WaitForSingleObject(getStopEvent(), m_workMs);
    m_trail.push_back(1);
    return 0;
  }
  DWORD onDeinitThread() override {
    m_trail.push_back(2);
    return 0;
  }

 private:
  DWORD m_workMs;
  std::vector<int> m_trail;
};

class ThreadStressTest : public settings_test::SettingsTest {
 protected:
  void SetUp() override {
    fake::state().reset();
    thread_test::setStartTimeOut(env, thread_test::kLoadedMachineStartTimeOut);
  }
  void TearDown() override {
    EXPECT_TRUE(PlatformWaitForThreads(60000));
    CCoThread::resetThreadStartTimeOut();
  }
};

// Creator-owned, shared and auto-delete objects started with a start time-out of 1 ms and
// ended with terminate time-outs of 0 to 2 ms: every object goes exactly once, and only after
// its thread has left it.
TEST_F(ThreadStressTest, StormOfGivenUpThreadsFreesEveryObjectOnce) {
  thread_test::setStartTimeOut(env, 1);
  constexpr int kCreators = 4;
  constexpr int kThreadsEach = 120;
  std::vector<std::thread> creators;
  for (int c = 0; c < kCreators; ++c) {
    creators.emplace_back([c] {
      for (int i = 0; i < kThreadsEach; ++i) {
        const DWORD flags = CO_THREAD_WORKER | ((i / 3) % 2 ? CO_THREAD_STA : 0);
        const DWORD workMs = static_cast<DWORD>((i + c) % 3);
        switch (i % 3) {
          case 0: {
            auto* t = new StormThread(workMs);
            t->startThread(nullptr, flags);
            t->terminateThread(workMs);
            delete t;  // ~StormThread stops the thread first
            break;
          }
          case 1: {
            auto sp = std::make_shared<StormThread>(workMs);
            CCoThread::startThread(sp, nullptr, flags);
            sp->terminateThread(workMs);
            break;  // a given-up thread keeps the object until it returns
          }
          default:
            (new StormThread(workMs))->startThread(nullptr, flags | CO_THREAD_AUTODELETE);
            break;
        }
      }
    });
  }
  for (auto& t : creators) t.join();
  ASSERT_TRUE(PlatformWaitForThreads(60000));
  EXPECT_EQ(g_liveStormThreads.load(), 0);
  EXPECT_TRUE(PlatformWaitForStrayThreads(0));
}

// A creator-owned object keeps its thread after a start time-out: it is never given up, the
// thread skips its work, and the object is still running until the thread returns.
TEST_F(ThreadStressTest, CreatorOwnedObjectKeepsItsThreadAfterTheStartTimeOut) {
  thread_test::setStartTimeOut(env, 1);
  class SlowInit : public StormThread {
   public:
    SlowInit() : StormThread(0) {}
    ~SlowInit() override { stopThread(); }
    DWORD onInitThread() override {
      WaitForSingleObject(release, INFINITE);
      return 0;
    }
    DWORD threadProc() override {
      ++workRuns;
      return 0;
    }
    HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::atomic<int> workRuns{0};
  };
  for (int round = 0; round < 50; ++round) {
    SlowInit t;
    EXPECT_FALSE(t.startThread(nullptr, CO_THREAD_WORKER));
    EXPECT_TRUE(t.isRunning());
    EXPECT_FALSE(t.terminateThread(1));  // still inside onInitThread: kept, not given up
    SetEvent(t.release);
    EXPECT_EQ(t.waitForThread(60000), 0u);
    EXPECT_FALSE(t.isRunning());
    EXPECT_EQ(t.workRuns.load(), 0);
    CloseHandle(t.release);
  }
  EXPECT_TRUE(PlatformWaitForStrayThreads(0));
}

// Other threads ask isRunning, wait and post while the thread ends and its creator releases
// the handles.
TEST_F(ThreadStressTest, ObserversOfAnEndingThreadSeeItRunningOrEnded) {
  class Quick : public CCoThread {
   public:
    ~Quick() override { stopThread(); }
  };
  for (int round = 0; round < 100; ++round) {
    Quick t;
    const DWORD flags = round % 2 ? CO_THREAD_WORKER : CO_THREAD_MESSAGE;
    ASSERT_TRUE(t.startThread(nullptr, flags));
    std::atomic<int> ended{0};
    std::array<std::thread, 3> observers;
    for (auto& o : observers) {
      o = std::thread([&] {
        while (t.isRunning()) t.postThreadMessage(WM_USER + 1, 0, 0);
        if (t.waitForThread(60000) == 0) ++ended;
      });
    }
    EXPECT_TRUE(t.terminateThread(60000));
    for (auto& o : observers) o.join();
    EXPECT_EQ(ended.load(), 3);
    EXPECT_FALSE(t.isRunning());
  }
}

constexpr UINT kPumpMessage = WM_USER + 2;

// Its handler waits with a message loop on an event nobody sets.
class PumpingThread : public CCoThread {
 public:
  ~PumpingThread() override {
    stopThread();
    CloseHandle(inWait);
    CloseHandle(never);
  }
  bool onMessage(const MSG& msg) override {
    if (msg.message != kPumpMessage) return false;
    SetEvent(inWait);
    waitResult = AtlWaitWithMessageLoop(never);
    return true;
  }
  HANDLE inWait = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE never = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::atomic<BOOL> waitResult{TRUE};
};

// terminateThread posts WM_QUIT while the thread is in a pumping wait: the wait leaves it for
// the message loop, which ends, and terminateThread returns.
TEST_F(ThreadStressTest, TerminateEndsAThreadInsideAPumpingWait) {
  for (int round = 0; round < 100; ++round) {
    PumpingThread t;
    ASSERT_TRUE(t.startThread(nullptr, CO_THREAD_MESSAGE | CO_THREAD_STA));
    ASSERT_TRUE(t.postThreadMessage(kPumpMessage, 0, 0));
    ASSERT_EQ(WaitForSingleObject(t.inWait, 60000), WAIT_OBJECT_0);
    const bool ended = t.terminateThread(60000);
    EXPECT_TRUE(ended);
    if (!ended) SetEvent(t.never);  // let the thread go before the object does
    EXPECT_FALSE(t.waitResult.load());
  }
}

// Calls the creator's probe through the global interface table from onInitThread and from
// threadProc; the creator waits in its single-threaded apartment meanwhile.
class CallingBack : public CCoThread {
 public:
  explicit CallingBack(DWORD cookie) : m_cookie(cookie) {}
  ~CallingBack() override { stopThread(); }
  DWORD onInitThread() override { return callCreator(initAnswer); }
  DWORD threadProc() override { return callCreator(procAnswer); }
  std::atomic<DWORD> initAnswer{0};
  std::atomic<DWORD> procAnswer{0};

 private:
  DWORD callCreator(std::atomic<DWORD>& answer) {
    CComPtr<IGlobalInterfaceTable> git;
    CComPtr<ITestProbe> probe;
    DWORD where = 0;
    if (FAILED(git.CoCreateInstance(CLSID_StdGlobalInterfaceTable)) ||
        FAILED(git->GetInterfaceFromGlobal(m_cookie, uuidof<ITestProbe>(), reinterpret_cast<void**>(&probe))) ||
        FAILED(probe->whereAmI(&where)))
      return 1;
    answer = where;
    return 0;
  }
  DWORD m_cookie;
};

TEST_F(ThreadStressTest, StaCreatorServesItsThreadsDuringStartAndWaits) {
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  {
    CComPtr<ITestProbe> probe = comtest::CProbe::make();
    CComPtr<IGlobalInterfaceTable> git;
    ASSERT_TRUE(SUCCEEDED(git.CoCreateInstance(CLSID_StdGlobalInterfaceTable)));
    DWORD cookie = 0;
    ASSERT_TRUE(SUCCEEDED(git->RegisterInterfaceInGlobal(probe, uuidof<ITestProbe>(), &cookie)));
    for (int round = 0; round < 50; ++round) {
      CallingBack t(cookie);
      ASSERT_TRUE(t.startThread(nullptr, CO_THREAD_WORKER | CO_THREAD_MTA));
      EXPECT_EQ(t.initAnswer.load(), GetCurrentThreadId());
      if (round % 2)
        EXPECT_TRUE(t.terminateThread(60000));
      else
        EXPECT_EQ(t.waitForThread(60000), 0u);
      EXPECT_EQ(t.procAnswer.load(), GetCurrentThreadId());
    }
    git->RevokeInterfaceFromGlobal(cookie);
  }
  CoUninitialize();
}

// The pattern of an access thread: a request record is shared by the caller, who may give up
// waiting, and the thread, which answers it; requests still queued when the thread ends are
// answered as cancelled in onDeinitThread, before the window goes.
struct Request {
  static inline std::atomic<int> live{0};
  Request() { ++live; }
  ~Request() {
    --live;
    CloseHandle(done);
  }
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;
  HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::atomic<int> answer{0};  // 1 served, 2 cancelled
};

constexpr UINT kRequestMessage = WM_USER + 3;

class AccessThread : public CCoThread {
 public:
  ~AccessThread() override { stopThread(); }
  bool post(const std::shared_ptr<Request>& request) {
    auto holder = std::make_unique<std::shared_ptr<Request>>(request);
    if (!postThreadMessage(kRequestMessage, 0, reinterpret_cast<LPARAM>(holder.get()))) return false;
    holder.release();  // the thread's now
    return true;
  }
  bool onMessage(const MSG& msg) override {
    if (msg.message != kRequestMessage) return false;
    answer(msg.lParam, 1);
    return true;
  }
  DWORD onDeinitThread() override {
    MSG msg{};
    while (PeekMessageA(&msg, m_hWnd, kRequestMessage, kRequestMessage, PM_REMOVE)) {
      if (msg.message == kRequestMessage) answer(msg.lParam, 2);
    }
    return 0;
  }

 private:
  static void answer(LPARAM lParam, int how) {
    std::unique_ptr<std::shared_ptr<Request>> holder(reinterpret_cast<std::shared_ptr<Request>*>(lParam));
    (*holder)->answer = how;
    SetEvent((*holder)->done);
  }
};

TEST_F(ThreadStressTest, AccessThreadAnswersOrCancelsEveryRequestAndFreesIt) {
  for (int round = 0; round < 20; ++round) {
    {
      AccessThread t;
      ASSERT_TRUE(t.startThread(nullptr, CO_THREAD_MESSAGE | CO_THREAD_STA));
      std::atomic<int> answered{0};
      std::atomic<int> refused{0};
      std::array<std::thread, 4> callers;
      for (size_t c = 0; c < callers.size(); ++c) {
        callers[c] = std::thread([&, c] {
          for (int i = 0; i < 100; ++i) {
            auto request = std::make_shared<Request>();
            if (!t.post(request)) {
              ++refused;
              continue;
            }
            // Some callers time out at once and drop their share of the record.
            if (WaitForSingleObject(request->done, (i + c) % 2 ? 0 : 60000) == WAIT_OBJECT_0) ++answered;
          }
        });
      }
      Sleep(0);
      EXPECT_TRUE(t.terminateThread(60000));
      for (auto& caller : callers) caller.join();
      EXPECT_GT(answered.load() + refused.load(), 0);
    }
    EXPECT_EQ(Request::live.load(), 0) << "a request was lost with the window";
  }
}

}  // namespace
