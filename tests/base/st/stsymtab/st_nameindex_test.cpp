#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

#include "base/st/stsymtab/st_nameindex.h"

namespace {

// Inserts and erases a small pool of names at random, far past several growths, and checks
// every answer against an ordered map: erasing must keep the rest of each probe run findable.
TEST(StSyNameIndex, AgreesWithAMapUnderInsertAndErase) {
  StSyNameIndex<int> index;
  std::map<std::string, int> model;
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> pick(0, 299);
  std::uniform_int_distribution<int> op(0, 2);
  for (int step = 0; step < 20000; ++step) {
    const std::string name = "Name_" + std::to_string(pick(rng));
    if (op(rng) == 0) {
      index.erase(name);
      model.erase(name);
    } else {
      EXPECT_EQ(index.insert(name, step), model.emplace(name, step).second) << name;
    }
    ASSERT_EQ(index.size(), model.size());
  }
  for (int i = 0; i < 300; ++i) {
    const std::string name = "Name_" + std::to_string(i);
    const auto it = model.find(name);
    const int* found = index.find(name);
    ASSERT_EQ(found != nullptr, it != model.end()) << name;
    if (found) {
      EXPECT_EQ(*found, it->second) << name;
    }
  }
}

TEST(StSyNameIndex, EmptyAndClearedFindNothing) {
  StSyNameIndex<int> index;
  EXPECT_EQ(index.find(""), nullptr);
  index.erase("a");
  EXPECT_TRUE(index.insert("", 1));
  EXPECT_TRUE(index.insert("a", 2));
  EXPECT_FALSE(index.insert("a", 3));
  ASSERT_NE(index.find(""), nullptr);
  EXPECT_EQ(*index.find("a"), 2);
  index.clear();
  EXPECT_EQ(index.find("a"), nullptr);
  EXPECT_EQ(index.size(), 0u);
  EXPECT_TRUE(index.insert("a", 4));
  EXPECT_EQ(*index.find("a"), 4);
}

}  // namespace
