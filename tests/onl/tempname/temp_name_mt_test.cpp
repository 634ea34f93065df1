#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "onl/tempname/temp_name.h"

// Two threads of one process get different prefixes in the process-and-thread form.
TEST(MakeTempNameThreads, ThreadsGetDifferentPrefixes) {
  String mine;
  makeTempName(mine, true);
  String theirs;
  std::thread other([&theirs] { makeTempName(theirs, true); });
  other.join();
  auto prefix = [](const String& s) { return std::filesystem::path(s.chars()).filename().string().substr(0, 21); };
  ASSERT_FALSE(mine.empty());
  ASSERT_FALSE(theirs.empty());
  EXPECT_EQ(prefix(mine).substr(0, 13), prefix(theirs).substr(0, 13));  // same process
  EXPECT_NE(prefix(mine), prefix(theirs));
}
