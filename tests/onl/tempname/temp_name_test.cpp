#include "onl/tempname/temp_name.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "../../platform/scratch.h"
#include "platform/wintime.h"

namespace fs = std::filesystem;

TEST(MakeTempName, WithoutTmpTheNameIsInTheCurrentFolder) {
  scratch::EnvVar noTmp("TMP", nullptr);
  String name;
  String& result = makeTempName(name);
  EXPECT_EQ(&result, &name);
  ASSERT_FALSE(name.empty());
  fs::path p(name.chars());
  EXPECT_EQ(p.parent_path(), fs::path("."));
  EXPECT_EQ(p.filename().string().rfind("mctmp", 0), 0u);
  EXPECT_FALSE(fs::exists(p));  // only a name: nothing is created
}

TEST(MakeTempName, TmpNamesTheFolder) {
  scratch::TempDir dir;
  scratch::EnvVar tmp("TMP", dir.str().c_str());
  String name;
  makeTempName(name);
  EXPECT_EQ(fs::path(name.chars()).parent_path(), fs::path(dir.str()));
}

TEST(MakeTempName, ProcessAndThreadForm) {
  scratch::TempDir dir;
  scratch::EnvVar tmp("TMP", dir.str().c_str());
  char prefix[32];
  std::snprintf(prefix, sizeof prefix, "mctmp%.8x%.8x", static_cast<unsigned>(GetCurrentProcessId()),
                static_cast<unsigned>(GetCurrentThreadId()));
  ASSERT_EQ(std::string(prefix).size(), 21u);
  String name;
  makeTempName(name, true);
  EXPECT_EQ(fs::path(name.chars()).filename().string().rfind(prefix, 0), 0u);
  String other;
  makeTempName(other, true);
  EXPECT_NE(name, other);
}

TEST(TempFolders, AFolderIsMadeInTheTemporaryFolderAndRemovedWithItsTree) {
  scratch::TempDir dir;
  scratch::EnvVar tmp("TMP", dir.str().c_str());
  const CComBSTR made = createTempFolder(CComBSTR("qvx"));
  ASSERT_NE(made.m_str, nullptr);
  std::string path;
  for (const OLECHAR* c = made.m_str; *c != 0; ++c) path += static_cast<char>(*c);
  EXPECT_TRUE(fs::is_directory(path));
  EXPECT_EQ(fs::path(path).parent_path(), fs::path(dir.str()));
  EXPECT_EQ(fs::path(path).filename().string().rfind("qvx", 0), 0u);

  fs::create_directories(path + "/a/b");
  std::FILE* f = std::fopen((path + "/a/b/file.txt").c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  std::FILE* g = std::fopen((path + "/top.txt").c_str(), "w");
  ASSERT_NE(g, nullptr);
  std::fclose(g);
  EXPECT_TRUE(deleteFolderTree(made));
  EXPECT_FALSE(fs::exists(path));
  EXPECT_FALSE(deleteFolderTree(made)) << "no such folder";
  EXPECT_FALSE(deleteFolderTree(CComBSTR()));
}

TEST(TempFolders, APrefixTooLongForTheTemporaryFolderGivesNoFolder) {
  scratch::TempDir dir;
  scratch::EnvVar tmp("TMP", dir.str().c_str());
  const CComBSTR made = createTempFolder(CComBSTR(std::string(260, 'p').c_str()));
  EXPECT_EQ(made.m_str, nullptr);
}
