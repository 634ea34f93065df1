// The transaction buffer through the configuration interface with the worker on a real thread.
#include <gtest/gtest.h>

#include <vector>

#include "bo/bfcfg/bo_config.h"
#include "bo/bfcfg/cfg_codes.h"
#include "config_probe.h"
#include "platform/thread.h"
#include "testhost/objects.h"
#include "testhost/progress_sink.h"

using cfgtest::CConfigProbe;

namespace {

class TransactionBufferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    sink = testhost::make<testhost::CRecordingProgress>();
    ASSERT_TRUE(SUCCEEDED(sink->makeFreeThreaded()));
    config = testhost::make<CConfigProbe>();
    config->startIn(GS_Exclusive);
  }
  void TearDown() override {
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

TEST_F(TransactionBufferTest, StartedJobReportsItsOwnEndOnce) {
  config->setOnline(sinkUnk());
  DWORD ret = 0x55;
  ASSERT_EQ(config->activateCfgTransactionBuffer(sink, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  ASSERT_TRUE(sink->waitFinished(10000));
  EXPECT_EQ(config->thread().waitForThread(INFINITE), 0u);
  // Only the job's report: the method itself reports nothing for a started job.
  EXPECT_EQ(sink->finishedResults(), (std::vector<DWORD>{CBfThread::kJobNotOnline}));
  EXPECT_EQ(String("BfActivateThread"), config->thread().getThreadName());
}
