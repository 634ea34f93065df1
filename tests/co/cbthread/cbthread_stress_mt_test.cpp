// Bounded stress of callback threads whose caller lives in a single-threaded apartment: the
// caller terminates the job while the job calls back into that apartment. The caller's wait
// serves those calls, so the job ends and the caller hears its end exactly once.
#include <gtest/gtest.h>

#include "cbthread_test_support.h"
#include "platform/thread.h"
#include "platform/window.h"

namespace {

using cbtest::Job;

class CbThreadStaStress : public settings_test::SettingsTest {
 protected:
  void SetUp() override {
    fake::state().reset();
    thread_test::setStartTimeOut(env, thread_test::kLoadedMachineStartTimeOut);
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  }
  void TearDown() override { CoUninitialize(); }

  // Serves this apartment until `done` holds and every other thread has returned.
  template <class Done>
  static bool serveUntil(Done done) {
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < 60000) {
      MSG msg{};
      while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
      if (done() && PlatformWaitForThreads(0)) return true;
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return false;
  }
};

TEST_F(CbThreadStaStress, TerminateFromTheCallbacksApartmentWhileTheJobCallsBack) {
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE(round);
    CComPtr<testhost::CRecordingProgress> sink = testhost::make<testhost::CRecordingProgress>();
    ASSERT_TRUE(sink);  // an object of this apartment: the job reaches it through a proxy
    {
      Job job;
      ASSERT_TRUE(job.createCbThread(static_cast<IMC_ProcessProgress*>(sink.p), nullptr,
                                     CO_THREAD_WORKER | CO_THREAD_MTA));
      EXPECT_TRUE(job.terminateThread(60000));
    }
    EXPECT_TRUE(serveUntil([&] { return !sink->finishedResults().empty(); }));
    EXPECT_EQ(sink->finishedResults().size(), 1u);
  }
}

}  // namespace
