/*
 * Has several threads write and read back their own DWORD values under one shared key, then
 * reloads the settings file and counts the values, so an update lost between writers shows up even
 * if each thread saw its own succeed.
 */
#include <array>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/registry.h"
#include "scratch.h"

namespace {

// Threads of one process write and read the same file through separate handles; every value
// written must survive, and a reader never sees a half-applied file.
TEST(RegistryThreads, ConcurrentWritersAndReadersKeepEveryValue) {
  scratch::TempDir dir;
  PlatformSetRegistryFile(dir.file("registry.reg").c_str());
  constexpr int kThreads = 4;
  constexpr int kEach = 15;
  // Each thread touches only its own slot and the main thread reads them after the joins, so plain
  // ints need no atomics or lock.
  std::array<int, kThreads> failures{};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failures] {
      HKEY k = nullptr;
      if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\QvxThreads", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                          nullptr) != 0) {
        ++failures[t];
        return;
      }
      for (DWORD i = 0; i < kEach; ++i) {
        // The thread number keeps names distinct across threads, t0_0 to t3_14, so no write
        // replaces another's value.
        const std::string name = "t" + std::to_string(t) + "_" + std::to_string(i);
        if (RegSetValueExA(k, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&i), 4) != 0) ++failures[t];
        DWORD back = 0, size = 4;
        if (RegQueryValueExA(k, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&back), &size) != 0 ||
            back != i)
          ++failures[t];
      }
      RegCloseKey(k);
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;

  PlatformSetRegistryFile(dir.file("registry.reg").c_str());  // read the file afresh
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\QvxThreads", 0, KEY_READ, &k), 0);
  DWORD values = 0;
  EXPECT_EQ(RegQueryInfoKeyA(k, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                             nullptr, nullptr),
            0);
  // 4 threads times 15 values gives 60; a save based on stale contents would leave fewer.
  EXPECT_EQ(values, static_cast<DWORD>(kThreads * kEach));
  RegCloseKey(k);
  PlatformSetRegistryFile(nullptr);
}

}  // namespace
