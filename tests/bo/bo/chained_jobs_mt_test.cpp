// A host that chains its jobs: it starts the next job of the instance from inside the finish
// notification of the last one, its sink bound to its own apartment (the test's thread). The
// thread that delivers that notification waits for it to return, so the start must not wait
// for that thread: it returns, both jobs end once each, and no thread of them stays. The same
// for the host's other calls inside the jobs' notifications.
#include <gtest/gtest.h>

#include <functional>
#include <ios>
#include <string>
#include <utility>

#include "co/com/co_thread.h"
#include "frame_thread_fixture.h"
#include "platform/window.h"
#include "test_support/threads.h"

namespace bo_test {
namespace {

// A sink of the host's apartment that does what the test asks inside its first finish
// notification, its first progress report or its first message, before recording it.
class ChainingProgress : public testhost::CRecordingProgress {
 public:
  std::function<void()> atFirstFinish;
  std::function<void()> atFirstProgress;
  std::function<void()> atFirstMessage;
  STDMETHOD(processFinished)(DWORD dwRet) override {
    act(atFirstFinish);
    return CRecordingProgress::processFinished(dwRet);
  }
  STDMETHOD(processProgress)(SHORT nPercent, BSTR pMsg) override {
    act(atFirstProgress);
    return CRecordingProgress::processProgress(nPercent, pMsg);
  }
  STDMETHOD(showMsg)(BSTR pMsg, DWORD msgType, DWORD dwHlpId, BSTR pHlpFileName) override {
    act(atFirstMessage);
    return CRecordingProgress::showMsg(pMsg, msgType, dwHlpId, pHlpFileName);
  }
  STDMETHOD(showMsgExt)(ErrorDisplayMsgInfo msgInfo) override {
    act(atFirstMessage);
    return CRecordingProgress::showMsgExt(msgInfo);
  }

 private:
  static void act(std::function<void()>& once) {
    if (std::function<void()> fn = std::exchange(once, nullptr)) fn();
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
  static constexpr DWORD kNotCalled = 0x1234;
  static constexpr DWORD kServeMs = 30000;
  static constexpr DWORD kPollMs = 10;
  // A hang inside a callback blocks this thread itself: the watchdog ends the process.
  static constexpr DWORD kWatchdogMs = 60000;

  CComPtr<ChainingProgress> sink;
};

// Where the host makes its call, and which.
enum class Where { afterFinish, inFinish, inProgress, inMessage };
enum class Call { startNext, shutDown, query };

struct ChainCase {
  const char* name;
  DWORD (ChainedJobsTest::*start)();
  Where where;  // afterFinish: the same call once the finish was heard (the control)
  Call call;
};

const ChainCase kChainCases[] = {
    {"downloadNextInFinish", &ChainedJobsTest::startDownload, Where::inFinish, Call::startNext},
    {"downloadNextAfterFinish", &ChainedJobsTest::startDownload, Where::afterFinish, Call::startNext},
    {"checkNextInFinish", &ChainedJobsTest::startCheck, Where::inFinish, Call::startNext},
    {"checkNextAfterFinish", &ChainedJobsTest::startCheck, Where::afterFinish, Call::startNext},
    {"buildNextInFinish", &ChainedJobsTest::startBuild, Where::inFinish, Call::startNext},
    {"downloadNextInProgress", &ChainedJobsTest::startDownload, Where::inProgress, Call::startNext},
    {"downloadShutDownInFinish", &ChainedJobsTest::startDownload, Where::inFinish, Call::shutDown},
    {"downloadShutDownInProgress", &ChainedJobsTest::startDownload, Where::inProgress, Call::shutDown},
    {"checkQueryInMessage", &ChainedJobsTest::startCheck, Where::inMessage, Call::query},
};

class ChainedJobs : public ChainedJobsTest, public ::testing::WithParamInterface<ChainCase> {};

// A host calls the instance from inside its job's notifications: the next job's start, a
// shut-down or a query returns, every job started ends once, and no thread of them stays.
TEST_P(ChainedJobs, TheHostsCallInsideANotificationReturns) {
  const ChainCase& c = GetParam();
  const LONG threadsBefore = CCoThread::liveThreadCount();
  newSink();
  DWORD startAnswer = kNotCalled;
  HRESULT callAnswer = E_UNEXPECTED;
  const auto call = [&] {
    switch (c.call) {
      case Call::startNext:
        startAnswer = (this->*c.start)();
        callAnswer = S_OK;
        break;
      case Call::shutDown:
        callAnswer = inst->shutDown(ESProtectProject);
        break;
      case Call::query: {
        GUID id{};
        callAnswer = static_cast<IMC_Ident*>(inst.p)->getID(&id);
        break;
      }
    }
  };
  if (c.where == Where::inFinish) sink->atFirstFinish = call;
  if (c.where == Where::inProgress) sink->atFirstProgress = call;
  if (c.where == Where::inMessage) sink->atFirstMessage = call;
  test_support::Watchdog watchdog(kWatchdogMs, c.name);
  ASSERT_TRUE(watchdog.armed());
  ASSERT_EQ((this->*c.start)(), 0u);
  ASSERT_TRUE(serveUntil(1, threadsBefore)) << tracelog::text();
  if (c.where == Where::afterFinish) call();
  EXPECT_EQ(callAnswer, S_OK);
  // A start while the job runs (from its progress) is refused and changes nothing.
  const bool secondJob = c.call == Call::startNext && startAnswer == 0;
  if (c.call == Call::startNext && c.where != Where::inProgress) EXPECT_TRUE(secondJob) << std::hex << startAnswer;
  if (c.where == Where::inProgress && c.call == Call::startNext) EXPECT_NE(startAnswer, kNotCalled);
  const size_t finishes = secondJob ? 2u : 1u;
  EXPECT_TRUE(serveUntil(finishes, threadsBefore)) << "a job did not end, or a thread of it stays";
  EXPECT_EQ(progress->finishedResults().size(), finishes);
  EXPECT_EQ(CCoThread::liveThreadCount(), threadsBefore);
}

INSTANTIATE_TEST_SUITE_P(Jobs, ChainedJobs, ::testing::ValuesIn(kChainCases),
                         [](const ::testing::TestParamInfo<ChainCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace bo_test
