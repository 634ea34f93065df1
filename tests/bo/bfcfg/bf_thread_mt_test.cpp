// The configuration worker on a real thread: a started job reports exactly one result to the
// caller's callback; the starts that cannot run answer without a thread.
#include "bo/bfcfg/bf_thread.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "co/com/co_thread.h"
#include "config_probe.h"
#include "platform/thread.h"
#include "platform/wintime.h"
#include "test_support/threads.h"
#include "testhost/device.h"
#include "testhost/objects.h"
#include "testhost/progress_sink.h"
#include "testhost/project.h"

using cfgtest::CConfigProbe;

namespace {

class BfThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    sink = testhost::make<testhost::CRecordingProgress>();
    ASSERT_TRUE(sink);
    ASSERT_TRUE(SUCCEEDED(sink->makeFreeThreaded()));
    config = testhost::make<CConfigProbe>();
    ASSERT_TRUE(config);
  }
  void TearDown() override {
    // The delayed finish's help thread may still be ending after the caller heard it.
    PlatformWaitForThreads(10000);
    config.Release();
    device.Release();
    project.Release();
    sink.Release();
    CoUninitialize();
  }
  IUnknown* sinkUnk() { return static_cast<IMC_ProcessProgress*>(sink.p); }
  // The object in a project with object number 0x21, online on a simulated device.
  void goOnlineOnDevice() {
    project = testhost::make<testhost::CHostProject>();
    testhost::ProjectObject object;
    object.name = "Heater_1";
    object.logicalAddress = 3 | (0x21u << 16);
    project->setObject(kThreadObject, object);
    config->CObjIdHolder::init(kThreadObject);
    config->setContext(project->contextOf(kThreadObject));
    device = testhost::make<testhost::CHostDevice>();
    config->setOnline(static_cast<IJ6Online*>(device.p));
  }
  // The percentages the callback heard before its finish; the callback part of the thread
  // reports 100 with the finish itself.
  std::vector<SHORT> percents() const {
    std::vector<SHORT> out;
    for (const testhost::ProgressReport& r : sink->progress()) out.push_back(r.percent);
    EXPECT_FALSE(out.empty());
    if (!out.empty()) {
      EXPECT_EQ(out.back(), 100);
      out.pop_back();
    }
    return out;
  }
  // Runs one job to its end and answers what the callback heard.
  std::vector<DWORD> runJob(bool activate) {
    EXPECT_EQ(activate ? config->thread().activate(sinkUnk()) : config->thread().clear(sinkUnk()),
              CBfThread::kStarted);
    EXPECT_TRUE(sink->waitFinished(10000));
    config->thread().waitForThread(INFINITE);
    return sink->finishedResults();
  }

  static constexpr GUID kThreadObject = platform::makeGuid("5B2E7D10-3C4F-4A81-9E26-1D0C8B7A6F53");
  CComPtr<testhost::CHostProject> project;
  CComPtr<testhost::CHostDevice> device;
  CComPtr<testhost::CRecordingProgress> sink;
  CComPtr<CConfigProbe> config;
};

}  // namespace

TEST_F(BfThreadTest, JobReportsItsResultOnceToTheCallback) {
  // Any interface will do for the start; one that is no device's online service makes the
  // job report "not online".
  config->setOnline(sinkUnk());
  ASSERT_EQ(config->thread().activate(sinkUnk()), CBfThread::kStarted);
  ASSERT_TRUE(sink->waitFinished(10000));
  EXPECT_EQ(config->thread().waitForThread(INFINITE), 0u);
  EXPECT_EQ(sink->finishedResults(), (std::vector<DWORD>{CBfThread::kJobNotOnline}));
  EXPECT_EQ(String("BfActivateThread"), config->thread().getThreadName());
}

TEST_F(BfThreadTest, StartsThatCannotRun) {
  EXPECT_EQ(config->thread().clear(sinkUnk()), CBfThread::kNotOnline);
  config->setOnline(sinkUnk());
  EXPECT_EQ(config->thread().clear(nullptr), CBfThread::kFailed);
  CBfThread orphan(nullptr);
  EXPECT_EQ(orphan.activate(sinkUnk()), CBfThread::kFailed);
  EXPECT_TRUE(sink->finishedResults().empty());
}

TEST_F(BfThreadTest, ActivationSendsItsRequestToTheObjectOnTheDevice) {
  goOnlineOnDevice();
  EXPECT_EQ(runJob(true), (std::vector<DWORD>{0}));
  const auto requests = device->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "requestCfgData");
  EXPECT_EQ(requests[0].detail, J6_CFGDATA_ACTIVATE);
  EXPECT_EQ(requests[0].vars[0].toNumber, 0x21);
  EXPECT_FALSE(sink->progress().empty());
}

TEST_F(BfThreadTest, ARefusedClearReportsTheRequestError) {
  goOnlineOnDevice();
  device->setCfgDataResult(0x12);
  EXPECT_EQ(runJob(false), (std::vector<DWORD>{CBfThread::kRequestFailed}));
  ASSERT_EQ(device->requests().size(), 1u);
  EXPECT_EQ(device->requests()[0].detail, J6_CFGDATA_CLEAN);
  EXPECT_EQ(String("BfClearThread"), config->thread().getThreadName());
}

// Every run that reached the device's stream reports 5, 15 and 20, whatever its end; the
// request goes out only when nothing stopped the run before it.
TEST_F(BfThreadTest, EveryRunReportsItsProgressAndFinishesWithItsShortCode) {
  struct Case {
    const char* name;
    bool activate;
    std::function<void()> arrange;
    DWORD finish;
    size_t requests;
  };
  const Case cases[] = {
      {"activated", true, [] {}, 0, 1},
      {"cleared", false, [] {}, 0, 1},
      {"refused by the device", true, [this] { device->setCfgDataResult(0x12); },
       CBfThread::kRequestFailed, 1},
      {"declined by the caller", false, [this] { sink->setCanContinue(FALSE); }, CBfThread::kCancelled,
       0},
      {"object without address", true,
       [this] { config->CObjIdHolder::init(platform::makeGuid("0E1D2C3B-4A59-4867-9786-A5B4C3D2E1F0")); },
       testhost::kUnknownObject, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sink = testhost::make<testhost::CRecordingProgress>();
    ASSERT_TRUE(SUCCEEDED(sink->makeFreeThreaded()));
    goOnlineOnDevice();
    c.arrange();
    EXPECT_EQ(runJob(c.activate), std::vector<DWORD>{c.finish});
    EXPECT_EQ(percents(), (std::vector<SHORT>{CBfThread::kProgressStarted, CBfThread::kProgressAddressed,
                                              CBfThread::kProgressReady}));
    EXPECT_EQ(device->requests().size(), c.requests);
  }
}

TEST_F(BfThreadTest, AJobThatCannotReachADeviceReportsNoProgress) {
  config->setOnline(sinkUnk());
  EXPECT_EQ(runJob(false), (std::vector<DWORD>{CBfThread::kJobNotOnline}));
  EXPECT_TRUE(percents().empty());
}

namespace {

// A worker of the configuration object whose activation waits for the test's release.
class HeldThread : public CBfThread {
 public:
  explicit HeldThread(CBoConfig* config) : CBfThread(config) {
    release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    entered = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  }
  ~HeldThread() override {
    SetEvent(release);
    waitForThread(INFINITE);
    CloseHandle(release);
    CloseHandle(entered);
  }
  HANDLE release;
  HANDLE entered;

 protected:
  DWORD internalActivate() override {
    SetEvent(entered);
    WaitForSingleObject(release, INFINITE);
    return CBfThread::internalActivate();
  }
};

}  // namespace

TEST_F(BfThreadTest, ASecondStartWhileARunGoesOnIsRefusedWith77) {
  goOnlineOnDevice();
  HeldThread thread(config);
  ASSERT_EQ(thread.activate(sinkUnk()), CBfThread::kStarted);
  ASSERT_EQ(WaitForSingleObject(thread.entered, 10000), WAIT_OBJECT_0);
  EXPECT_EQ(thread.activate(sinkUnk()), CBfThread::kRunning);
  EXPECT_EQ(thread.clear(sinkUnk()), CBfThread::kRunning);
  EXPECT_EQ(thread.getMode(), CBfThread::kModeActivate);
  SetEvent(thread.release);
  ASSERT_TRUE(sink->waitFinished(10000));
  thread.waitForThread(INFINITE);
  EXPECT_EQ(sink->finishedResults(), std::vector<DWORD>{0});
  EXPECT_EQ(device->requests().size(), 1u);
}

namespace {

// A free-threaded callback that does what the test asks inside its first progress report (on
// the job's own thread), before recording it.
class CActingProgress : public testhost::CRecordingProgress {
 public:
  std::function<void()> atFirstProgress;
  STDMETHOD(processProgress)(SHORT nPercent, BSTR pMsg) override {
    if (std::function<void()> act = std::exchange(atFirstProgress, nullptr)) act();
    return CRecordingProgress::processProgress(nPercent, pMsg);
  }
};

constexpr DWORD kWatchdogMs = 30000;
constexpr DWORD kEndMs = 10000;

// Until no thread of the component runs beyond `threads`; false after kEndMs.
bool threadsBackTo(LONG threads) {
  const ULONGLONG end = GetTickCount64() + kEndMs;
  while (CCoThread::liveThreadCount() > threads) {
    if (GetTickCount64() >= end) return false;
    Sleep(1);
  }
  return true;
}

}  // namespace

// The caller drops its last reference to the object inside a progress report of the job, which
// runs on the job's own thread: the job keeps the object until its end has been reported, so the
// report returns, the job ends once and the object goes after it. The control drops it after
// the end.
TEST_F(BfThreadTest, TheCallerMayLetTheObjectGoInsideTheJobsProgress) {
  for (const bool inside : {true, false}) {
    SCOPED_TRACE(inside ? "inside" : "after");
    CComPtr<CActingProgress> acting = testhost::make<CActingProgress>();
    ASSERT_TRUE(acting);
    ASSERT_TRUE(SUCCEEDED(acting->makeFreeThreaded()));
    sink = acting.p;
    config = testhost::make<CConfigProbe>();
    ASSERT_TRUE(config);
    goOnlineOnDevice();
    const LONG threadsBefore = CCoThread::liveThreadCount();
    bool dropped = false;
    const auto drop = [&] {
      config.Release();
      dropped = true;
    };
    if (inside) acting->atFirstProgress = drop;
    test_support::Watchdog watchdog(kWatchdogMs, inside ? "drop inside the progress" : "drop after the end");
    ASSERT_TRUE(watchdog.armed());
    ASSERT_EQ(config->thread().activate(sinkUnk()), CBfThread::kStarted);
    ASSERT_TRUE(sink->waitFinished(kEndMs));
    if (!inside) {
      EXPECT_EQ(config->thread().waitForThread(INFINITE), 0u);
      drop();
    }
    EXPECT_TRUE(dropped);
    EXPECT_TRUE(threadsBackTo(threadsBefore));
    EXPECT_EQ(sink->finishedResults(), (std::vector<DWORD>{0}));
  }
}
