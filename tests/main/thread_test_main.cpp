// The main of the thread tests (label "threads"). A test that leaves a thread running fails:
// whatever still runs when the test's owners are gone may use them (or, after the last test,
// the process's static objects). Every thread is joined by its owner, and a joined thread has
// ended, its thread-exit destructors included: the check allows no time after the test.
#include <gtest/gtest.h>

#include "platform/thread.h"

namespace {

constexpr DWORD kSettleMs = 30000;

// Appended after GoogleTest's printer, so its OnTestEnd runs before the printer's and the
// failure shows in the test's own result line.
class ThreadLeftRunningCheck : public testing::EmptyTestEventListener {
 public:
  void OnTestEnd(const testing::TestInfo& test) override {
    if (test.result()->Skipped() || PlatformWaitForThreads(0)) return;
    ADD_FAILURE() << "a thread started during " << test.test_suite_name() << "." << test.name()
                  << " (or before it) still runs after the test";
    // Later tests are judged on their own threads only (a thread blocked for good stays).
    PlatformWaitForThreads(kSettleMs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new ThreadLeftRunningCheck);
  return RUN_ALL_TESTS();
}
