// The instance's end while its own job (the instance class's worker) waits at the device: the host
// lets go of the instance and ends its apartment, which drops the job's hold of the instance, its
// last reference. The end returns at once: the job is told to end and its thread, holding its
// object, ends by itself once the device answers, reporting that end once. The control: the
// device answered and the job ended before.
#include <gtest/gtest.h>

#include <string>

#include "co/com/co_thread.h"
#include "frame_thread_fixture.h"
#include "platform/window.h"
#include "platform/wintime.h"
#include "test_support/threads.h"

namespace bo_test {
namespace {

// The device's answer to the held send comes this late whatever the instance does.
constexpr DWORD kLateMs = 5000;
constexpr DWORD kAtOnceMs = 1000;
constexpr DWORD kWatchdogMs = 60000;

struct EndCase {
  const char* name;
  bool held;  // false: the control
};

const EndCase kEndCases[] = {
    {"sendHeld", true},
    {"sendAnswered", false},
};

class InstanceEnd : public DeviceJobTest, public ::testing::WithParamInterface<EndCase> {
 protected:
  void SetUp() override {
    DeviceJobTest::SetUp();
    inst->cfgCheck = [](IUnknown*) -> DWORD { return 0; };
    inst->sysVarCheck = []() -> DWORD { return 0; };
    inst->alarmStream = alarmsWithIds({});
  }
  // Serves this apartment until no thread of the job is left beyond `threads`; false after kWaitMs.
  static bool serveUntilThreads(LONG threads) {
    const ULONGLONG end = GetTickCount64() + kWaitMs;
    while (CCoThread::liveThreadCount() > threads) {
      if (GetTickCount64() >= end) return false;
      MSG msg{};
      while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
      MsgWaitForMultipleObjects(0, nullptr, FALSE, kPollMs, QS_ALLINPUT);
    }
    return true;
  }
  static constexpr DWORD kPollMs = 10;
};

TEST_P(InstanceEnd, TheEndOfTheHostsApartmentReturnsAtOnceAndTheJobsThreadEndsByItself) {
  const EndCase& c = GetParam();
  const LONG threadsBefore = CCoThread::liveThreadCount();
  // The instance's own worker, not the fixture's.
  CBOThread* jobs = inst->CBOInstance::getBOThreadPtr();
  inst->realJobs = jobs;
  const UniqueHandle entered(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  const UniqueHandle release(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  test_support::LateAnswer answer(release.get(), kLateMs);
  device->holdNextSendSync(entered.get(), release.get());
  ASSERT_EQ(jobs->download(callback(), accessorWord, kFlags, kOptions, kTypeOptions, 0), 0u);
  test_support::waitServingOrDie({entered.get()}, kWatchdogMs);
  if (!c.held) {
    answer.answerNow();
    ASSERT_TRUE(serveUntilThreads(threadsBefore)) << "the job did not end";
  }
  worker.reset();
  inst.Release();  // the job keeps it
  const ULONGLONG start = GetTickCount64();
  CoUninitialize();
  const ULONGLONG took = GetTickCount64() - start;
  answer.answerNow();
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  EXPECT_LT(took, kAtOnceMs) << "the instance's end waited for its job's thread";
  EXPECT_TRUE(serveUntilThreads(threadsBefore)) << "a thread of the job stays";
  ASSERT_TRUE(progress->waitFinished(kWaitMs));
  EXPECT_EQ(progress->finishedResults().size(), 1u);
  if (c.held) EXPECT_NE(progress->finishedResults().front(), 0u) << "a job told to end succeeded";
}

INSTANTIATE_TEST_SUITE_P(Cases, InstanceEnd, ::testing::ValuesIn(kEndCases),
                         [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace bo_test
