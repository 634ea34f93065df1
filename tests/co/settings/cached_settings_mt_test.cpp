/*
 * Eight threads make the first calls of three settings getters at the same moment, and each stores
 * its results in slots of its own index. The registry text is written before any thread starts,
 * and the results are compared only after all have been joined. Emptying the registry afterwards
 * shows that two of the getters answer from the cache.
 */
#include <array>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "co/settings/cached_settings.h"
#include "platform/sync.h"
#include "settings_test_env.h"

namespace {

using settings_test::SettingsTest;

// Threads that make their first calls of the cached getters at once: whoever wins the
// publication, every caller gets the value of the store, and the cache then holds it.
TEST_F(SettingsTest, FirstCallsFromManyThreadsAgreeOnTheCachedTexts) {
  env.writeRegistry(std::string(settings_test::kMachineProduct) + "\"ProductDir\"=\"D:\\\\P\"\n" +
                    "\"DataBaseProvider\"=\"Prov.2\"\n" + settings_test::kMachineCorvia + "\"ConfigDir\"=\"cfg\"\n" +
                    settings_test::kUserCorvia + "\"UseOnlineContext\"=dword:00000001\n");
  constexpr int kThreads = 8;
  // Manual reset lets one SetEvent release all eight, even a thread that reaches the wait later.
  HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(go, nullptr);
  std::array<std::string, kThreads> dirs;
  std::array<std::string, kThreads> providers;
  std::array<bool, kThreads> online{};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      WaitForSingleObject(go, INFINITE);
      dirs[i] = getConfigDir().ansiChars();
      providers[i] = static_cast<const char*>(getDataBaseProvider());
      online[i] = isUseOnlineContext();
    });
  }
  SetEvent(go);
  for (auto& t : threads) t.join();
  CloseHandle(go);

  for (int i = 0; i < kThreads; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(dirs[i], "D:\\P\\cfg");
    EXPECT_EQ(providers[i], "Prov.2");
    EXPECT_TRUE(online[i]);
  }
  // No reset follows, so a getter that read the store again would lose these texts.
  env.writeRegistry("");
  EXPECT_STREQ(getConfigDir().ansiChars(), "D:\\P\\cfg");
  EXPECT_STREQ(static_cast<const char*>(getDataBaseProvider()), "Prov.2");
}

}  // namespace
