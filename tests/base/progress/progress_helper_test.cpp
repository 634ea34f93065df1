/*
 * Checks the helpers through which code reports to a progress interface: a scope guard that sends
 * processFinished on leaving its block, and free functions that answer with a bool. A recording
 * client shows what was forwarded; a failing one and a null pointer show that the caller gets a
 * plain answer in those cases too.
 */
#include "base/progress/progress_helper.h"

#include <gtest/gtest.h>

#include <array>

#include "progress_test_support.h"
#include "testhost/objects.h"
#include "testhost/progress_sink.h"

namespace {

using progress_test::CFailingProgress;
using testhost::CRecordingProgress;

class ProgressHelperTest : public progress_test::MtaTest {};

TEST_F(ProgressHelperTest, FinishedCallerWidensShortCodesOnly) {
  struct Case {
    const char* name;
    DWORD result;
    DWORD componentPart;
    DWORD reported;
  };
  // Only non-zero codes that fit in the low word are widened: 0xBE000000 | 0x60000 | 0x2A =
  // 0xBE06002A. From 0x10000 on, the value counts as complete and passes as it is.
  constexpr std::array<Case, 5> cases{{
      {"short code gets component bits", 0x2A, 0x60000, 0xBE06002A},
      {"zero stays zero", 0, 0x60000, 0},
      {"highest short code", 0xFFFF, 0x130000, 0xBE13FFFF},
      {"full code passes unchanged", 0xBE130005, 0x60000, 0xBE130005},
      {"code with high bits only passes", 0x10000, 0x60000, 0x10000},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto sink = testhost::make<CRecordingProgress>();
    // Declared outside the inner block because the guard reads it through the pointer while being
    // destroyed.
    DWORD result = 0;
    {
      CProcessFinishedCaller caller(sink, &result, c.componentPart);
      result = c.result;  // read only at scope exit
      EXPECT_TRUE(sink->finishedResults().empty());
    }
    EXPECT_EQ(sink->finishedResults(), std::vector<DWORD>{c.reported});
  }
}

TEST_F(ProgressHelperTest, FinishedCallerWithoutInterfaceOrDetachedReportsNothing) {
  DWORD result = 5;
  { CProcessFinishedCaller caller(nullptr, &result, 0x60000); }
  auto sink = testhost::make<CRecordingProgress>();
  {
    CProcessFinishedCaller caller(sink, &result, 0x60000);
    caller.detach();
  }
  EXPECT_TRUE(sink->finishedResults().empty());
}

TEST_F(ProgressHelperTest, ReportersAbsorbFailuresOfTheCaller) {
  auto failing = testhost::make<CFailingProgress>();
  EXPECT_FALSE(processFinished(failing, 0));
  EXPECT_FALSE(processProgress(failing, 10, String("x")));
  // The double also writes FALSE, so TRUE here means that the failed HRESULT outweighs the output
  // value.
  EXPECT_TRUE(canContinue(failing));  // a failed question does not stop the job

  EXPECT_FALSE(processFinished(nullptr, 0));
  EXPECT_FALSE(processProgress(nullptr, 10));
  EXPECT_TRUE(canContinue(nullptr));
}

TEST_F(ProgressHelperTest, ReportersForwardToTheCaller) {
  auto sink = testhost::make<CRecordingProgress>();
  EXPECT_TRUE(processProgress(sink, 30, String("step")));
  EXPECT_TRUE(processProgress(sink, 40));
  sink->setCanContinue(FALSE);
  EXPECT_FALSE(canContinue(sink));
  EXPECT_TRUE(processFinished(sink, 7));

  auto reports = sink->progress();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].percent, 30);
  EXPECT_EQ(reports[0].text, u"step");
  EXPECT_EQ(reports[1].percent, 40);
  EXPECT_FALSE(reports[1].hasText);  // no message: null, not an empty text
  EXPECT_EQ(sink->finishedResults(), std::vector<DWORD>{7});
}

}  // namespace
