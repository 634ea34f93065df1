/*
 * Tests three parts of the diagnostics code: the report call into an optional library, the scope
 * guard that brackets a block with a memory check, and guardCall, which turns exceptions into a
 * fallback code. The library and the checker are doubles that count calls and can be told to fail,
 * be absent or throw. For the guard, the path runs from an object to its context and from there to
 * the checker; a gap anywhere on it makes the guard do nothing. The fixture swaps the process-wide
 * module loader for each test and restores it afterwards.
 */
#include "co/trace/diagnostics.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "fake_memory_checker.h"
#include "fake_trace_library.h"

namespace {

class DiagnosticsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::state().reset();
    m_previous = setModuleLoader(&fake::g_loader);
  }
  void TearDown() override { setModuleLoader(m_previous); }

  // Counts exact matches at error level only, so a longer message or one at another level is not
  // included.
  int errorTraces(const char* message) {
    int n = 0;
    for (const auto& r : fake::state().takeRecords())
      if (r.level == TRACE_ERROR && r.message == message) ++n;
    return n;
  }

  const ModuleLoader* m_previous = nullptr;
};

// The counter is never reset within the test, so it has to stay at 1 through both failing cases:
// the library absent, and the library present but lacking the function.
TEST_F(DiagnosticsTest, ReportCallsTheLibraryOrReturnsWithoutIt) {
  reportDiagnostics();
  EXPECT_EQ(fake::state().reports, 1);
  fake::state().diagnosticsLibrary = false;
  EXPECT_NO_THROW(reportDiagnostics());
  EXPECT_EQ(fake::state().reports, 1);
  fake::state().diagnosticsLibrary = true;
  fake::state().missing = {"Do_DiagnosticsReport"};
  EXPECT_NO_THROW(reportDiagnostics());
  EXPECT_EQ(fake::state().reports, 1);
}

// Each guard has a different gap: an object that holds no context at all, a holder whose context
// is unset, a context that offers no checker, and a null pointer.
TEST_F(DiagnosticsTest, GuardWithoutCheckerMakesNoCalls) {
  FakeChecker checker;
  FakeContext noChecker(nullptr);
  BusinessObject withoutContext;
  BusinessObject withContextWithoutChecker;
  withContextWithoutChecker.context = &noChecker;
  NotAHolder other;
  {
    CSmartFreeMemChecker a(static_cast<const OtherBase*>(&other));
    CSmartFreeMemChecker b(&withoutContext);
    CSmartFreeMemChecker c(&withContextWithoutChecker);
    CSmartFreeMemChecker d(static_cast<const CContextHolder*>(nullptr));
  }
  // The sum is 0 only if both counters are, as neither can go below zero.
  EXPECT_EQ(checker.checks + checker.ends, 0);
  EXPECT_TRUE(fake::state().takeRecords().empty());
}

TEST_F(DiagnosticsTest, GuardChecksOnEntryAndEndsFrameOnExitHoldingOneReference) {
  FakeChecker checker;
  FakeContext context(&checker);
  BusinessObject object;
  object.context = &context;
  {
    // Found through the run-time conversion from another base.
    CSmartFreeMemChecker guard(static_cast<const OtherBase*>(&object));
    EXPECT_EQ(checker.checks, 1);
    EXPECT_EQ(checker.ends, 0);
    // One reference is the checker's own and the second belongs to the guard, which gives it back
    // on leaving the block.
    EXPECT_EQ(checker.refs, 2u);
  }
  EXPECT_EQ(checker.ends, 1);
  EXPECT_EQ(checker.refs, 1u);
  EXPECT_EQ(errorTraces("error calling checkMemory"), 0);
}

// A result of 1 means the check found something. The guard only traces that, and the frame it
// opened is closed as usual.
TEST_F(DiagnosticsTest, CheckReportingAProblemIsTracedOnceAndFrameStillEnds) {
  FakeChecker checker;
  checker.checkResult = 1;
  FakeContext context(&checker);
  BusinessObject object;
  object.context = &context;
  { CSmartFreeMemChecker guard(&object); }
  EXPECT_EQ(errorTraces("error calling checkMemory"), 1);
  EXPECT_EQ(checker.ends, 1);
}

TEST_F(DiagnosticsTest, FailingEndIsTraced) {
  FakeChecker checker;
  checker.endHr = E_FAIL;
  FakeContext context(&checker);
  BusinessObject object;
  object.context = &context;
  { CSmartFreeMemChecker guard(&object); }
  EXPECT_EQ(errorTraces("error calling endCheckingFrame"), 1);
  // The reference is released although ending the frame failed.
  EXPECT_EQ(checker.refs, 1u);
}

TEST_F(DiagnosticsTest, ThrowingEndIsCaughtReportedAndReleased) {
  FakeChecker checker;
  checker.endThrows = true;
  FakeContext context(&checker);
  BusinessObject object;
  object.context = &context;
  // The exception arises in the guard's destructor. Destructors are noexcept by default, so one
  // that escaped would terminate the process instead of reaching the test.
  EXPECT_NO_THROW({ CSmartFreeMemChecker guard(&object); });
  EXPECT_EQ(fake::state().reports, 1);
  EXPECT_EQ(errorTraces("caught any unhandled exception"), 1);
  EXPECT_EQ(checker.refs, 1u);
}

TEST_F(DiagnosticsTest, GuardCallPassesResultsAndTurnsExceptionsIntoTheFallback) {
  TraceCtx ctx("guarded.cpp", "Guarded::method");
  // S_FALSE differs from both S_OK and the fallback, so it proves that the function's own result
  // is passed through.
  EXPECT_EQ(guardCall(ctx, E_FAIL, [] { return S_FALSE; }), S_FALSE);
  EXPECT_EQ(fake::state().reports, 0);
  EXPECT_TRUE(fake::state().takeRecords().empty());

  // The recorded header must name the line of the guardCall, so that call has to stay on the next
  // line.
  const int line = __LINE__ + 1;
  const HRESULT hr = guardCall(ctx, E_FAIL, []() -> HRESULT { throw std::runtime_error("x"); });
  EXPECT_EQ(hr, E_FAIL);
  EXPECT_EQ(fake::state().reports, 1);
  const auto records = fake::state().takeRecords();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, TRACE_ERROR);
  EXPECT_EQ(records[0].message, "caught any unhandled exception");
  // The trace names the function and the line of the guard.
  EXPECT_NE(records[0].header.find("Guarded::method [guarded.cpp (" + std::to_string(line) + ")"), std::string::npos)
      << records[0].header;
}

// The form without a fallback code suits functions that return nothing, such as a destructor. The
// exception ends there, and the report and the trace are its only signs.
TEST_F(DiagnosticsTest, GuardCallWithoutResultSwallowsAndReports) {
  TraceCtx ctx("guarded.cpp", "Guarded::destructor");
  bool ran = false;
  EXPECT_NO_THROW(guardCall(ctx, [&] {
    ran = true;
    throw 42;
  }));
  EXPECT_TRUE(ran);
  EXPECT_EQ(fake::state().reports, 1);
  EXPECT_EQ(errorTraces("caught any unhandled exception"), 1);
}

}  // namespace
