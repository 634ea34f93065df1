/*
 * Pins the critical section and the scope guard from a single thread, with a fake trace library
 * recording what they write. An owner may lock again without a trace, and a null section is
 * ignored. A guard runs its callable at most once and turns a failure into a report instead of
 * letting it escape.
 */
#include "co/co_lock.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "trace/fake_trace_library.h"

namespace {

const fake::InstallAsProcessLoader g_install;

class LockTest : public ::testing::Test {
 protected:
  void SetUp() override { fake::state().reset(); }
};

TEST_F(LockTest, OwnerLocksAgainWithoutTraceAndUnlocksTwice) {
  CCoCriticalSection cs;
  cs.Lock();
  {
    CCoSynchronize again(cs);
    EXPECT_EQ(cs.get()->RecursionCount.load(), 2);
  }
  EXPECT_EQ(cs.get()->RecursionCount.load(), 1);
  cs.Unlock();
  EXPECT_EQ(cs.get()->OwningThread.load(), 0u);
  EXPECT_TRUE(fake::state().takeRecords().empty());
}

TEST_F(LockTest, NullSectionNeitherLocksNorUnlocks) {
  EXPECT_NO_THROW({ CCoSynchronize none(static_cast<LPCRITICAL_SECTION>(nullptr)); });
  EXPECT_TRUE(fake::state().takeRecords().empty());
}

TEST_F(LockTest, ScopeGuardRunsOnceUnlessDismissedAndSurvivesFailures) {
  struct Case {
    const char* name;
    bool dismiss;
    int mode;  // 0 counts, 1 throws, 2 empty callable
    int runs;
    int reports;
  };
  // Calling an empty std::function throws, so the last row counts no run but one report; the
  // throwing row counts its run before it fails.
  const std::array<Case, 4> cases{{
      {"runs", false, 0, 1, 0},
      {"dismissed", true, 0, 0, 0},
      {"throws", false, 1, 1, 1},
      {"empty callable", false, 2, 0, 1},
  }};
  const ModuleLoader* previous = setModuleLoader(&fake::g_loader);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::state().reset();
    int runs = 0;
    std::function<void()> fn;
    if (c.mode == 0) fn = [&] { ++runs; };
    if (c.mode == 1) fn = [&] {
        ++runs;
        throw std::runtime_error("undo failed");
      };
    EXPECT_NO_THROW({
      CCoScopeGuard guard(fn);
      if (c.dismiss) guard.dismiss();
    });
    EXPECT_EQ(runs, c.runs);
    EXPECT_EQ(fake::state().reports, c.reports);
    EXPECT_TRUE(fake::state().takeRecords().empty());  // no trace, only the report
  }
  setModuleLoader(previous);
}

TEST_F(LockTest, DismissedGuardStillReleasesItsCallable) {
  auto held = std::make_shared<int>(1);
  {
    CCoScopeGuard guard([held] {});
    guard.dismiss();
    // One count is the local pointer, the other the guard's copy. Dismissing cancels the call
    // only; the capture lives until the guard is destroyed.
    EXPECT_EQ(held.use_count(), 2);
  }
  EXPECT_EQ(held.use_count(), 1);
}

}  // namespace
