// The configuration worker on a real thread: a started job reports exactly one result to the
// caller's callback; the starts that cannot run answer without a thread.
#include "bo/bfcfg/bf_thread.h"

#include <gtest/gtest.h>

#include "config_probe.h"
#include "platform/thread.h"
#include "testhost/objects.h"
#include "testhost/progress_sink.h"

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
    sink.Release();
    CoUninitialize();
  }
  IUnknown* sinkUnk() { return static_cast<IMC_ProcessProgress*>(sink.p); }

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
