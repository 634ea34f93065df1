// Bounded waits nested on one thread share the outermost one's end.
#include "co/com/co_wait_budget.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// Sixty times kShortMs: the long bound must not run out during a test, and the short one has to
// fit well inside it.
constexpr DWORD kOuterMs = 60000;
constexpr DWORD kShortMs = 1000;

}  // namespace

TEST(WaitBudget, AnInnerBudgetEndsNoLaterThanTheEnclosingOne) {
  const CCoWaitBudget outer(kOuterMs);
  EXPECT_FALSE(outer.shortened());
  {
    // On its own this would end 60 s after outer; the constructor cuts it to outer's end.
    const CCoWaitBudget longer(2 * kOuterMs);
    EXPECT_TRUE(longer.shortened());
    EXPECT_EQ(longer.end(), outer.end());
    EXPECT_LE(longer.remainingMs(), kOuterMs);
    // Nested in a budget already cut, it still gets exactly outer's end.
    const CCoWaitBudget deeper(3 * kOuterMs);
    EXPECT_TRUE(deeper.shortened());
    EXPECT_EQ(deeper.end(), outer.end());
  }
  // longer and deeper are gone here, so outer encloses this one directly and 1000 ms fits.
  const CCoWaitBudget shorter(kShortMs);
  EXPECT_FALSE(shorter.shortened()) << "a budget within the enclosing one keeps its own bound";
  EXPECT_LT(shorter.end(), outer.end());
  EXPECT_LE(shorter.remainingMs(), kShortMs);
}

TEST(WaitBudget, ASpentBudgetLeavesNothingToItsInnerOnesAndEndsWithItsScope) {
  {
    const CCoWaitBudget spent(0);
    EXPECT_EQ(spent.remainingMs(), 0u);
    const CCoWaitBudget inner(kOuterMs);
    EXPECT_TRUE(inner.shortened());
    EXPECT_EQ(inner.remainingMs(), 0u);
  }
  // Gone with its scope: a later budget has its own bound again.
  const CCoWaitBudget later(kShortMs);
  EXPECT_FALSE(later.shortened());
  EXPECT_GT(later.remainingMs(), 0u);
}

TEST(WaitBudget, EachThreadHasItsOwnChain) {
  const CCoWaitBudget spent(0);
  // Both start at values that fail the checks below, so only the thread's own writes can pass
  // them.
  bool shortened = true;
  DWORD remaining = 0;
  std::thread other([&] {
    const CCoWaitBudget own(kShortMs);
    shortened = own.shortened();
    remaining = own.remainingMs();
  });
  // The join also orders the thread's plain writes before the reads below.
  other.join();
  EXPECT_FALSE(shortened);
  EXPECT_GT(remaining, 0u);
}
