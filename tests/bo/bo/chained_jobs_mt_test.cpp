// A host that chains its jobs: it starts the next job of the instance from inside the finish
// notification of the last one, its sink bound to its own apartment (the test's thread). The
// thread that delivers that notification waits for it to return, so the start must not wait
// for that thread: it returns, both jobs end once each, and no thread of them stays.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

#include "co/com/co_thread.h"
#include "frame_thread_fixture.h"
#include "platform/window.h"
#include "test_support/threads.h"

namespace bo_test {
namespace {

// A sink of the host's apartment that does what the test asks inside its first finish
// notification, before recording it.
class ChainingProgress : public testhost::CRecordingProgress {
 public:
  std::function<void()> atFirstFinish;
  STDMETHOD(processFinished)(DWORD dwRet) override {
    if (std::function<void()> act = std::exchange(atFirstFinish, nullptr)) act();
    return CRecordingProgress::processFinished(dwRet);
  }
};

class ChainedJobsTest : public DeviceJobTest {
 public:
  DWORD startDownload() { return worker->download(callback(), accessorWord, kEverySection, 0, 0, 0); }
  DWORD startCheck() { return worker->check(callback(), accessorWord, kConstantV31, 0); }
  DWORD startBuild() { return worker->build(callback(), accessorWord, kConstantV31, 0); }

 protected:
  void SetUp() override {
    DeviceJobTest::SetUp();
    inst->cfgCheck = [](IUnknown*) -> DWORD { return 0; };
    inst->sysVarCheck = []() -> DWORD { return 0; };
    inst->consistencyCheck = [] { return InstanceProbe::CheckAnswer{}; };
    inst->connectionCheck = [] { return InstanceProbe::CheckAnswer{}; };
    inst->alarmStream = alarmsWithIds({});
  }
  // A fresh sink of this apartment as the jobs' callback.
  void newSink() {
    sink = testhost::make<ChainingProgress>();
    progress = sink.p;
    progress->setMsgMode(2, FALSE);
  }
  // Serves this apartment until the sink heard `finishes` ends and no thread of the
  // component is left beyond `threads`; false after kServeMs.
  bool serveUntil(size_t finishes, LONG threads) {
    const ULONGLONG end = GetTickCount64() + kServeMs;
    while (GetTickCount64() < end) {
      MSG msg{};
      while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
      if (progress->finishedResults().size() >= finishes && CCoThread::liveThreadCount() <= threads) return true;
      MsgWaitForMultipleObjects(0, nullptr, FALSE, kPollMs, QS_ALLINPUT);
    }
    return false;
  }

  static constexpr DWORD kEverySection = 0x1000005F;
  static constexpr DWORD kNotStarted = 0x1234;
  static constexpr DWORD kServeMs = 30000;
  static constexpr DWORD kPollMs = 10;
  // A hang inside the notification blocks this thread itself: the watchdog ends the process.
  static constexpr DWORD kWatchdogMs = 60000;

  CComPtr<ChainingProgress> sink;
};

struct ChainCase {
  const char* name;
  DWORD (ChainedJobsTest::*start)();
  bool insideFinish;  // false: the next start after the finish was heard (the control)
};

const ChainCase kChainCases[] = {
    {"downloadInside", &ChainedJobsTest::startDownload, true},
    {"downloadAfter", &ChainedJobsTest::startDownload, false},
    {"checkInside", &ChainedJobsTest::startCheck, true},
    {"checkAfter", &ChainedJobsTest::startCheck, false},
    {"buildInside", &ChainedJobsTest::startBuild, true},
};

class ChainedJobs : public ChainedJobsTest, public ::testing::WithParamInterface<ChainCase> {};

TEST_P(ChainedJobs, TheNextJobStartsFromTheLastOnesFinishNotification) {
  const ChainCase& c = GetParam();
  const LONG threadsBefore = CCoThread::liveThreadCount();
  newSink();
  DWORD second = kNotStarted;
  const auto startNext = [&] { second = (this->*c.start)(); };
  if (c.insideFinish) sink->atFirstFinish = startNext;
  test_support::Watchdog watchdog(kWatchdogMs, c.name);
  ASSERT_TRUE(watchdog.armed());
  ASSERT_EQ((this->*c.start)(), 0u);
  ASSERT_TRUE(serveUntil(1, threadsBefore)) << tracelog::text();
  if (!c.insideFinish) startNext();
  EXPECT_EQ(second, 0u);
  EXPECT_TRUE(serveUntil(2, threadsBefore)) << "the second job did not end, or a thread of it stays";
  EXPECT_EQ(progress->finishedResults().size(), 2u);
  EXPECT_EQ(CCoThread::liveThreadCount(), threadsBefore);
}

INSTANTIATE_TEST_SUITE_P(Jobs, ChainedJobs, ::testing::ValuesIn(kChainCases),
                         [](const ::testing::TestParamInfo<ChainCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace bo_test
