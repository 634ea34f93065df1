/*
 * Eight threads wait at one event and then ask for type rules together, so that the first read of
 * the cached setting happens under contention.
 */
#include <array>
#include <memory>
#include <thread>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "../../../co/settings/settings_test_env.h"
#include "base/st/stsymtab/st_typerules.h"
#include "platform/sync.h"

namespace {

struct HandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using EventHolder = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleCloser>;

// Threads whose first rule calls race for the setting all see the extended rules, and the
// cache keeps them after the store changes.
TEST(TypeRulesThreadsTest, FirstCallsFromManyThreadsAgreeOnTheRuleSet) {
  settings_test::SettingsEnvironment env;
  env.writeRegistry(
      "[HKEY_CURRENT_USER\\SOFTWARE\\Vantrel\\QVX\\4.1\\Corvia\\STCompiler]\n\"TypeSystem\"=dword:00000001\n");
  resetTypeSystemSetting();

  constexpr int kThreads = 8;
  // A manual-reset event: one SetEvent releases all waiting threads and lets late ones pass too.
  EventHolder go(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  ASSERT_NE(go, nullptr);
  // Each thread writes only its own element, so no lock is needed; a vector<bool> would pack
  // neighbours into shared bytes.
  std::array<bool, kThreads> assignable{};
  std::array<LONG, kThreads> common{};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      WaitForSingleObject(go.get(), INFINITE);
      // Half of the threads start with one rule function and half with the other, so either can be
      // the call that reads the setting.
      if (i % 2 == 0) {
        assignable[i] = isAssignableCode(ST_WORD, ST_INT);
        common[i] = getCommonStdType(ST_DINT, ST_REAL);
      } else {
        common[i] = getCommonStdType(ST_DINT, ST_REAL);
        assignable[i] = isAssignableCode(ST_WORD, ST_INT);
      }
    });
  }
  SetEvent(go.get());
  for (auto& t : threads) t.join();

  for (int i = 0; i < kThreads; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(assignable[i]);
    EXPECT_EQ(common[i], ST_REAL);
  }
  // The setting is gone from the store now, so a true answer can come only from the cache.
  env.writeRegistry("");
  EXPECT_TRUE(isStrictTypeSystem());
  resetTypeSystemSetting();
}

}  // namespace
