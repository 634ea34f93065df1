/*
 * Exercises a thread object from start to end: which apartment it gets, which hooks run, how it is
 * stopped and who deletes it. Most cases start a TestThread, whose overrides note what happened in
 * its fields and signal events, then wait on an event or on the thread before reading those
 * fields. ThreadTest sets a long start time-out before each case and drops the cached one
 * afterwards. The final cases add a COM display shared by three threads, to check the order in
 * which calls reach a creator that is still starting a thread, and a client that joins a
 * self-deleting thread.
 */
#include "co/com/co_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "../settings/settings_test_env.h"
#include "thread_test_env.h"
#include "co/co_lock.h"
#include "co/com/co_ifcookie.h"
#include "co/com/co_msgfilter.h"
#include "com_test_util.h"
#include "platform/com_runtime.h"
#include "platform/module.h"
#include "platform/thread.h"

namespace {

// Manual-reset and initially unsignalled, so a set is never lost: a waiter that arrives late still
// gets through, and wait(0) asks whether it has already happened without blocking.
struct Event {
  HANDLE h = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ~Event() { CloseHandle(h); }
  bool wait(DWORD ms = 10000) const { return WaitForSingleObject(h, ms) == WAIT_OBJECT_0; }
  void set() const { SetEvent(h); }
};

// A thread that records what ran, where, and signals each step.
class TestThread : public CCoThread {
 public:
  String getThreadName() const override { return "TestThread"; }
  // Runs on the new thread before any work. It notes the thread id, apartment and message filter,
  // so a test can compare them with the flags it passed to the start.
  DWORD onInitThread() override {
    initThread = GetCurrentThreadId();
    APTTYPEQUALIFIER q{};
    // On failure the field goes back to APTTYPE_CURRENT, the value the worker test reads as having
    // no apartment to check.
    if (FAILED(CoGetApartmentType(&apartment, &q))) apartment = APTTYPE_CURRENT;
    IMessageFilter* current = nullptr;
    // The installed filter can only be read by replacing it, so null is registered to get the old
    // one back. It is then registered again, and the reference received with it is released. Where
    // registration fails or there was no filter, filterFlags stays 0.
    if (SUCCEEDED(CoRegisterMessageFilter(nullptr, &current)) && current) {
      auto* ours = dynamic_cast<CCoMessageFilter*>(current);
      filterFlags = ours ? ours->getFlags() : 0;
      CoRegisterMessageFilter(current, nullptr);
      current->Release();
    }
    // Signals before blocking, so a test knows the thread is inside this hook. The wait has no
    // limit: only releaseInit lets the start go on.
    if (blockInit) {
      initEntered.set();
      releaseInit.wait(INFINITE);
    }
    return initResult;
  }
  DWORD threadProc() override {
    ++threadProcCalls;
    // Tries to end the thread from within itself. The field starts as true, so a false seen by the
    // test proves that this line ran and that the call was refused.
    terminateFromInside = terminateThread(0);
    return 7;
  }
  DWORD onDeinitThread() override {
    ++deinitCalls;
    // Set after the counter, so whoever wakes on deinitDone already sees the call counted.
    deinitDone.set();
    return 0;
  }
  bool onMessage(const MSG& msg) override {
    if (msg.message != WM_USER + 1) return false;
    // messageParam is a plain field. It is written before the event is set and read by the test
    // only after waiting on that event, which orders the two accesses.
    messageParam = msg.wParam;
    messageDone.set();
    return true;
  }
  HWND createThreadWindow(const char* title) override {
    return failWindow ? nullptr : CCoThread::createThreadWindow(title);
  }
  // The thread must be stopped here and not in a base destructor: it calls this class's overrides
  // and uses its events, which are gone once this destructor has finished.
  ~TestThread() override {
    stopThread();
    destroyed->set();
  }

  std::atomic<DWORD> initThread{0};
  APTTYPE apartment = APTTYPE_CURRENT;
  DWORD filterFlags = 0;
  DWORD initResult = 0;
  bool blockInit = false;
  bool failWindow = false;
  std::atomic<int> threadProcCalls{0};
  std::atomic<int> deinitCalls{0};
  std::atomic<bool> terminateFromInside{true};
  WPARAM messageParam = 0;
  Event initEntered;
  Event releaseInit;
  Event deinitDone;
  Event messageDone;
  // Shared, so a test can keep its own copy and still wait on it after the object that signals it
  // has been deleted.
  std::shared_ptr<Event> destroyed = std::make_shared<Event>();
};

class ThreadTest : public settings_test::SettingsTest {
 protected:
  void SetUp() override {
    fake::state().reset();
    setStartTimeOut(thread_test::kLoadedMachineStartTimeOut);
  }
  void TearDown() override {
    // Auto-deleting threads still trace after their objects are gone.
    PlatformWaitForThreads(10000);
    // The time-out is cached for the whole process, so without this the 100 ms of one test would
    // carry over into the next.
    CCoThread::resetThreadStartTimeOut();
  }
  void setStartTimeOut(DWORD ms) { thread_test::setStartTimeOut(env, ms); }
};

TEST_F(ThreadTest, StartTimeOutDefaultsTo3000AndFollowsTheSetting) {
  env.writeRegistry("");
  CCoThread::resetThreadStartTimeOut();
  EXPECT_EQ(CCoThread::getThreadStartTimeOut(), 3000u);
  // A setting of 0 does not mean no waiting: it gives the default of 3000.
  setStartTimeOut(0);
  EXPECT_EQ(CCoThread::getThreadStartTimeOut(), 3000u);
  setStartTimeOut(250);
  EXPECT_EQ(CCoThread::getThreadStartTimeOut(), 250u);
  // Written without resetting the cache, so the 250 read before is still returned although the
  // setting is gone.
  env.writeRegistry("");
  EXPECT_EQ(CCoThread::getThreadStartTimeOut(), 250u);  // cached for the process
}

TEST_F(ThreadTest, WorkerRunsOnItsOwnThreadInItsApartmentAndEnds) {
  struct Case {
    const char* name;
    DWORD flags;
    APTTYPE apartment;
    DWORD filterFlags;
  };
  const std::array<Case, 3> cases{{
      {"STA with filter", CO_THREAD_WORKER | CO_THREAD_STA, APTTYPE_STA, 0x202},
      {"MTA", CO_THREAD_WORKER | CO_THREAD_MTA, APTTYPE_MTA, 0},
      {"no COM", CO_THREAD_WORKER, APTTYPE_CURRENT, 0},
  }};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestThread t;
    ASSERT_TRUE(t.startThread(nullptr, c.flags));
    EXPECT_NE(t.initThread.load(), GetCurrentThreadId());
    ASSERT_EQ(t.waitForThread(10000), 0u);
    EXPECT_FALSE(t.isRunning());
    EXPECT_EQ(t.threadProcCalls.load(), 1);
    EXPECT_EQ(t.deinitCalls.load(), 1);
    EXPECT_FALSE(t.terminateFromInside.load());  // refused inside the thread
    // The thread started without an apartment flag has no expected apartment, so only the STA and
    // MTA cases are compared.
    if (c.apartment != APTTYPE_CURRENT) {
      EXPECT_EQ(t.apartment, c.apartment);
    }
    EXPECT_EQ(t.filterFlags, c.filterFlags);
  }
  EXPECT_TRUE(com_test::traced("do not call terminateThread inside the thread"));
}

TEST_F(ThreadTest, MessageThreadTakesPostedWorkAndEndsOnTerminate) {
  TestThread t;
  ASSERT_TRUE(t.startThread(nullptr, CO_THREAD_MESSAGE | CO_THREAD_STA));
  ASSERT_TRUE(t.postThreadMessage(WM_USER + 1, 42, 0));  // the queue exists before the start returns
  ASSERT_TRUE(t.messageDone.wait());
  EXPECT_EQ(t.messageParam, 42u);
  EXPECT_TRUE(t.terminateThread(10000));
  EXPECT_FALSE(t.isRunning());
  EXPECT_EQ(t.deinitCalls.load(), 1);
  EXPECT_FALSE(t.postThreadMessage(WM_USER + 1, 0, 0));
  EXPECT_TRUE(com_test::traced("thread window not exists"));
}

// An ordinary posted WM_QUIT is enough to end the message loop. The thread still passes through
// onDeinitThread once, without terminateThread being called.
TEST_F(ThreadTest, MessageThreadEndsWhenAClientPostsQuit) {
  TestThread t;
  ASSERT_TRUE(t.startThread(nullptr, CO_THREAD_MESSAGE));
  ASSERT_TRUE(t.postThreadMessage(WM_QUIT, 0, 0));
  ASSERT_EQ(t.waitForThread(10000), 0u);
  EXPECT_EQ(t.deinitCalls.load(), 1);
}

// A flag word of 0 is turned down by the start itself. CO_THREAD_STA alone passes that check, so
// the thread starts, reports flags 0x4, skips threadProc and still runs onDeinitThread once.
TEST_F(ThreadTest, FlagWordWithNeitherKindIsRefusedOrRunsNothing) {
  TestThread refused;
  EXPECT_FALSE(refused.startThread(nullptr, 0));
  EXPECT_TRUE(com_test::traced("choose either worker- or message- thread (TestThread)", TRACE_ERROR));
  TestThread neither;
  ASSERT_TRUE(neither.startThread(nullptr, CO_THREAD_STA));
  ASSERT_EQ(neither.waitForThread(10000), 0u);
  EXPECT_TRUE(com_test::traced("invalid thread flags 0x4 (TestThread)", TRACE_ERROR));
  EXPECT_EQ(neither.threadProcCalls.load(), 0);
  EXPECT_EQ(neither.deinitCalls.load(), 1);
}

TEST_F(ThreadTest, FailedInitReleasesTheCreatorAndSkipsTheWork) {
  TestThread t;
  t.initResult = 5;
  // The start succeeds although onInitThread returns 5: the failure shows only in the trace and in
  // the skipped threadProc, while onDeinitThread still runs.
  ASSERT_TRUE(t.startThread(nullptr, CO_THREAD_WORKER));
  ASSERT_EQ(t.waitForThread(10000), 0u);
  EXPECT_EQ(t.threadProcCalls.load(), 0);
  EXPECT_EQ(t.deinitCalls.load(), 1);
  EXPECT_TRUE(com_test::traced("onInitThread failed ret=0x5  0x"));
}

TEST_F(ThreadTest, AutoDeleteObjectIsDeletedByItsThread) {
  auto* t = new TestThread;
  // Copied before the start, because the thread may have deleted the object by the time
  // startThread returns; t must not be touched after that.
  auto destroyed = t->destroyed;
  ASSERT_TRUE(t->startThread(nullptr, CO_THREAD_WORKER | CO_THREAD_AUTODELETE));
  EXPECT_TRUE(destroyed->wait());
}

// The window cannot be made (test seam): the thread ends with 0xAFFE and the start fails at
// once, without waiting for the time-out.
TEST_F(ThreadTest, WindowFailureEndsWith0xAFFEAndAutoDeleteObjectGoesWithTheStart) {
  auto* t = new TestThread;
  t->failWindow = true;
  auto destroyed = t->destroyed;
  EXPECT_FALSE(t->startThread(nullptr, CO_THREAD_WORKER | CO_THREAD_AUTODELETE));
  // A zero wait suffices because the object is already gone when the failed start returns. A
  // caller of the auto-delete form must therefore not delete it, even after false.
  EXPECT_TRUE(destroyed->wait(0));  // deleted by the start
  EXPECT_TRUE(com_test::traced("error creating thread window for thread \"TestThread\"", TRACE_ERROR));
  EXPECT_TRUE(com_test::traced("ended during its start, exit code 0xAFFE", TRACE_ERROR));
}

TEST_F(ThreadTest, FailedSharedStartReleasesTheSelfReference) {
  auto sp = std::make_shared<TestThread>();
  sp->failWindow = true;
  std::weak_ptr<TestThread> weak = sp;
  EXPECT_FALSE(CCoThread::startThread(sp, nullptr, CO_THREAD_WORKER));
  EXPECT_FALSE(CCoThread::createThread(sp, nullptr, 0));
  // Drops the last reference the test holds. If either failed call had kept its own, the weak
  // pointer would not expire.
  sp.reset();
  EXPECT_TRUE(weak.expired());

  EXPECT_FALSE(CCoThread::createThread(std::shared_ptr<CCoThread>(), nullptr, CO_THREAD_WORKER));
  EXPECT_TRUE(com_test::traced("NULL pointer argument spSelf"));
  auto other = std::make_shared<TestThread>();
  // An object held by shared pointers must not also delete itself, so this combination is refused.
  EXPECT_FALSE(CCoThread::createThread(other, nullptr, CO_THREAD_WORKER | CO_THREAD_AUTODELETE));
  EXPECT_TRUE(com_test::traced("CO_THREAD_AUTODELETE not supported for this method"));
}

TEST_F(ThreadTest, SharedFormKeepsTheObjectUntilItsThreadEnds) {
  auto sp = std::make_shared<TestThread>();
  sp->blockInit = true;
  auto destroyed = sp->destroyed;
  // The releasing thread gets bare handles and no share of the object, so it cannot be what keeps
  // the object alive later.
  HANDLE release = sp->releaseInit.h;
  std::weak_ptr<TestThread> weak = sp;
  // The start returns only after onInitThread has been released, so the limit is raised well above
  // the time the releasing thread needs.
  setStartTimeOut(60000);
  // Released from another thread once the thread blocks in onInitThread.
  std::thread releaser([release, entered = sp->initEntered.h] {
    WaitForSingleObject(entered, INFINITE);
    SetEvent(release);
  });
  ASSERT_TRUE(CCoThread::startThread(sp, nullptr, CO_THREAD_WORKER));
  // Joined before sp is reset: the handles it uses belong to the object and are closed with it.
  releaser.join();
  sp.reset();  // the thread still holds the object
  EXPECT_TRUE(destroyed->wait());
  EXPECT_TRUE(weak.expired());
}

// onInitThread blocks past the start time-out: the thread is given up and the start fails;
// the object stays valid for the thread until it returns.
TEST_F(ThreadTest, StartTimeOutGivesTheThreadUp) {
  setStartTimeOut(100);
  struct Case {
    const char* name;
    int form;  // 0 creator-owned, 1 shared, 2 auto-delete
  };
  const std::array<Case, 3> cases{{{"creator-owned", 0}, {"shared", 1}, {"auto-delete", 2}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake::state().reset();
    std::shared_ptr<TestThread> sp;
    TestThread* t = nullptr;
    if (c.form == 1) {
      sp = std::make_shared<TestThread>();
      t = sp.get();
    } else {
      t = new TestThread;
    }
    t->blockInit = true;
    auto destroyed = t->destroyed;
    HANDLE release = nullptr;
    // A handle of the test's own, so that releasing the thread and closing the handle do not
    // depend on how long the object lives.
    DuplicateHandle(GetCurrentProcess(), t->releaseInit.h, GetCurrentProcess(), &release, 0, FALSE, DUPLICATE_SAME_ACCESS);
    bool started = c.form == 1   ? CCoThread::startThread(sp, nullptr, CO_THREAD_WORKER)
                   : c.form == 2 ? t->startThread(nullptr, CO_THREAD_WORKER | CO_THREAD_AUTODELETE)
                                 : t->startThread(nullptr, CO_THREAD_WORKER);
    EXPECT_FALSE(started);
    EXPECT_TRUE(com_test::traced("timeout (100 ms) for starting thread 0x", TRACE_ERROR));
    EXPECT_FALSE(destroyed->wait(0));  // the given-up thread still uses it
    SetEvent(release);
    CloseHandle(release);
    // With form 0 the test still owns the object, and the destructor's stopThread waits for the
    // thread. With form 1 the thread's share is the last one after the reset; with form 2 sp is
    // empty, the reset does nothing and the thread deletes the object.
    if (c.form == 0) {
      EXPECT_TRUE(t->deinitDone.wait());
      delete t;  // waits until the thread has left the object
    } else {
      sp.reset();
      EXPECT_TRUE(destroyed->wait());
    }
    // The given-up thread has to be finished before the next case begins.
    EXPECT_TRUE(PlatformWaitForStrayThreads(10000));
  }
}

TEST_F(ThreadTest, ClientAndThreadShareTheirLock) {
  CCoThreadClient client;
  TestThread t;
  ASSERT_TRUE(t.startThread(&client, CO_THREAD_MESSAGE));
  {
    CCoSynchronize lock(client.getSharedLock());
    EXPECT_EQ(client.getThreadPtr(), &t);
    EXPECT_EQ(t.getClientPtr(), &client);
  }
  std::atomic<bool> unlockedSeesNull{false};
  // The lock scope above has ended, so this read happens without the lock and gets null although
  // the thread is still running.
  std::thread other([&] { unlockedSeesNull = client.getThreadPtr() == nullptr; });
  other.join();
  EXPECT_TRUE(unlockedSeesNull.load());
  EXPECT_TRUE(com_test::traced("error thread-ptr not locked for thread 0x"));
  EXPECT_TRUE(t.terminateThread(10000));
  // Taken again so that null now means the thread has detached from its client, and not that an
  // unlocked read was refused.
  CCoSynchronize lock(client.getSharedLock());
  EXPECT_EQ(client.getThreadPtr(), nullptr);
}

TEST_F(ThreadTest, ThreadsAttachToThePlatformContextWhenInThePlatform) {
  env.writeRegistry("[HKEY_LOCAL_MACHINE\\SOFTWARE\\QVX\\Tools]\n\"EnvironmentPlatform\"=dword:00000001\n");
  // Makes the registry value just written count, in place of a setting read earlier in the
  // process.
  resetCachedSettings();
  HMODULE lib = LoadLibraryA("j6cputax.dll");
  ASSERT_NE(lib, nullptr);
  auto counts = reinterpret_cast<PFN_QvxStandin_PlatformContextCounts>(GetProcAddress(lib, "QvxStandin_PlatformContextCounts"));
  ASSERT_NE(counts, nullptr);
  LONG attaches = 0, detaches = 0;
  // The counters are compared as differences, so earlier attaches do not matter. The second
  // reading comes after waitForThread, when the detach has been counted too.
  counts(&attaches, &detaches);
  TestThread t;
  ASSERT_TRUE(t.startThread(nullptr, CO_THREAD_WORKER));
  ASSERT_EQ(t.waitForThread(10000), 0u);
  LONG attachesAfter = 0, detachesAfter = 0;
  counts(&attachesAfter, &detachesAfter);
  EXPECT_EQ(attachesAfter, attaches + 1);
  EXPECT_EQ(detachesAfter, detaches + 1);
  FreeLibrary(lib);
}

}  // namespace

namespace {

// A display that records the message types in call order and whether the creator's start had
// returned at each call.
class COrderDisplay : public com_test::CDisplay {
 public:
  STDMETHOD(showMsg)(BSTR, DWORD msgType, DWORD, BSTR) override {
    calls.push_back({msgType, startReturned});
    return S_OK;
  }
  struct Call {
    DWORD type;
    bool afterStart;
  };
  std::vector<Call> calls;  // the creator's thread only
  // Set by the test right after startThread returns. Calls served during the start therefore
  // record false and later ones true.
  bool startReturned = false;
};

// The filter of a caller that reports the callee's "retry later" and lets the runtime retry.
class CRetryReporter : public CComObjectRootEx<CComSingleThreadModel>, public IMessageFilter {
 public:
  BEGIN_COM_MAP(CRetryReporter)
    COM_INTERFACE_ENTRY(IMessageFilter)
  END_COM_MAP()
  STDMETHOD_(DWORD, HandleInComingCall)(DWORD, HTASK, DWORD, LPINTERFACEINFO) override { return SERVERCALL_ISHANDLED; }
  STDMETHOD_(DWORD, RetryRejectedCall)(HTASK, DWORD, DWORD) override {
    // Frees ReportingThread to make its own call, now that this caller is known to have been
    // turned away.
    toldToRetry->set();
    // COM takes a value of 100 or more as the milliseconds to wait before retrying; -1 would
    // cancel the call.
    return 100;
  }
  STDMETHOD_(DWORD, MessagePending)(HTASK, DWORD, DWORD) override { return PENDINGMSG_WAITDEFPROCESS; }
  Event* toldToRetry = nullptr;
};

// While it starts, the thread reports to its creator's display (type 1) once another caller
// of the display has been told to retry later.
class ReportingThread : public CCoThread {
 public:
  String getThreadName() const override { return "ReportingThread"; }
  DWORD onInitThread() override {
    // The order forces the conflict: the other client is let loose first, and this thread calls
    // the display only after that client was told to retry. Type 2 is thus attempted before type
    // 1, and plain first-come service would record it first.
    initEntered.set();
    otherToldToRetry.wait(10000);
    CComPtr<IMC_ErrorDisplay> display = holder->getInterface();
    return display && SUCCEEDED(display->showMsg(nullptr, 1, 0, nullptr)) ? 0 : 1;
  }
  ~ReportingThread() override { stopThread(); }
  std::shared_ptr<CCoIfHolderPtr<IMC_ErrorDisplay>> holder;
  Event initEntered;
  Event otherToldToRetry;
};

}  // namespace

// A creator that serves calls while it starts a thread serves only that thread's calls: a
// client calling meanwhile is told to retry later and runs after the start, not inside it.
TEST_F(ThreadTest, AStartServingItsOwnThreadMakesOtherCallersWaitUntilItEnds) {
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  {
    CComObject<COrderDisplay>* display = nullptr;
    ASSERT_EQ(CComObject<COrderDisplay>::CreateInstance(&display), S_OK);
    // CreateInstance hands back an object with a reference count of zero; this pointer takes the
    // first reference and keeps the display alive to the end of the block.
    CComPtr<IMC_ErrorDisplay> keep(display);
    auto holder = std::make_shared<CCoIfHolderPtr<IMC_ErrorDisplay>>();
    ASSERT_TRUE(holder->setInterface(display));
    ReportingThread t;
    t.holder = holder;
    Event otherDone;
    std::thread other([&] {
      CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
      {
        CComObjectNoLock<CRetryReporter>* reporter = nullptr;
        CComObjectNoLock<CRetryReporter>::CreateInstance(&reporter);
        CComPtr<IMessageFilter> filter(reporter);
        // Set before the filter is registered, since RetryRejectedCall uses the pointer without
        // checking it.
        reporter->toldToRetry = &t.otherToldToRetry;
        CoRegisterMessageFilter(filter, nullptr);
        CComPtr<IMC_ErrorDisplay> proxy = holder->getInterface();
        t.initEntered.wait(10000);
        if (proxy) proxy->showMsg(nullptr, 2, 0, nullptr);
      }
      CoUninitialize();
      otherDone.set();
    });
    ASSERT_TRUE(t.startThread(nullptr, CO_THREAD_WORKER | CO_THREAD_STA | CO_THREAD_START_SERVES_OWN));
    display->startReturned = true;
    HANDLE done = otherDone.h;
    DWORD index = 0;
    // The retried call can only run on this thread, so the wait has to dispatch COM calls. Joining
    // the other thread straight away would leave both waiting for each other.
    EXPECT_EQ(CoWaitForMultipleHandles(0, 20000, 1, &done, &index), S_OK);  // serves the retry
    other.join();
    EXPECT_TRUE(t.terminateThread(10000));
    // Expected record: type 1 with afterStart false, then type 2 with afterStart true.
    ASSERT_EQ(display->calls.size(), 2u);
    EXPECT_EQ(display->calls[0].type, 1u);
    EXPECT_FALSE(display->calls[0].afterStart);
    EXPECT_EQ(display->calls[1].type, 2u);
    EXPECT_TRUE(display->calls[1].afterStart);
  }
  // Called after the inner block, so the display and holder are released while the apartment still
  // exists.
  CoUninitialize();
}

// A client joins the thread of an object that deletes itself: once the join returns, no code
// of the thread runs any more.
TEST_F(ThreadTest, AClientJoinsAnAutoDeletingThread) {
  CCoThreadClient client;
  auto* t = new TestThread;
  auto destroyed = t->destroyed;
  // Taken before the start, so the later comparison also holds if other threads were already
  // alive.
  const LONG before = CCoThread::liveThreadCount();
  ASSERT_TRUE(t->startThread(&client, CO_THREAD_WORKER | CO_THREAD_AUTODELETE));
  EXPECT_TRUE(client.waitForThreadEnd(10000));
  EXPECT_TRUE(destroyed->wait(0));
  EXPECT_EQ(CCoThread::liveThreadCount(), before) << "the thread has returned from its procedure";
  EXPECT_TRUE(CCoThread::waitForLiveThreads(0));
}
