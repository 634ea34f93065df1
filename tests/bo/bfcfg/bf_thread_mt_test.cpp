// The configuration worker on a real thread: a started job reports exactly one result to the
// caller's callback; the starts that cannot run answer without a thread.
#include "bo/bfcfg/bf_thread.h"

#include <gtest/gtest.h>

#include "config_probe.h"
#include "platform/thread.h"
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
