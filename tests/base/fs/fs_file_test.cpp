/*
 * Checks how FsFile turns a name into a stored absolute path and when it deletes the file, and how
 * FsStdFile opens named and unnamed files. The tests run inside a temporary folder made the
 * current one, so relative names resolve against base_. TestFile stands in for a concrete file
 * whose close result the test chooses.
 */
#include "base/fs/fs_file.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>

#include "fs_test_util.h"

namespace fs = std::filesystem;

namespace {

class TestFile : public FsFile {
 public:
  LONG CloseFile() override { return closeResult; }
  LONG closeResult = 0;
};

class FsFileTest : public ::testing::Test {
 protected:
  // The order of the members matters: cwd_ needs the folder dir_ made, and is destroyed before it.
  // base_ is canonical because stored paths have their symbolic links resolved.
  FsFileTest() : cwd_(dir_.str()), base_(fs::canonical(dir_.str()).string()) { fs::create_directory("sub"); }
  scratch::TempDir dir_;
  fstest::CwdGuard cwd_;
  std::string base_;
};

}  // namespace

TEST_F(FsFileTest, SetFileNameMakesPathsAbsoluteWithoutMovingTheCurrentFolder) {
  fs::create_directory_symlink(base_ + "/sub", "link");
  struct Case {
    const char* name;
    std::string path;
    int result;
    std::string stored;  // empty: no name
  };
  // Only the folder part of a relative name has to exist; the files themselves do not. Absolute
  // and drive-prefixed names are stored as given, even where no such folder exists.
  const std::array<Case, 8> cases{{
      {"bare name", "file.dat", 0, base_ + "/file.dat"},
      {"backslashes are part of a bare name", "a\\b.dat", 0, base_ + "/a\\b.dat"},
      {"relative folder", "sub/x.dat", 0, base_ + "/sub/x.dat"},
      {"dot segments resolved", "./sub/../sub/y.dat", 0, base_ + "/sub/y.dat"},
      {"symbolic link resolved", "link/z.dat", 0, base_ + "/sub/z.dat"},
      {"absolute path kept", "/somewhere/else.dat", 0, "/somewhere/else.dat"},
      {"drive prefix kept", "C:\\dir\\x.dat", 0, "C:\\dir\\x.dat"},
      {"missing folder", "missing/x.dat", 1, ""},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestFile f;
    EXPECT_EQ(f.setFileName(c.path.c_str()), c.result);
    // A null name is mapped to an empty string, as std::string cannot be built from null.
    EXPECT_EQ(f.fileName() != nullptr ? std::string(f.fileName()) : std::string(), c.stored);
    EXPECT_EQ(fs::current_path().string(), base_);
  }
}

TEST_F(FsFileTest, OverlongPathsAreRefusedAndKeepTheOldName) {
  TestFile f;
  ASSERT_EQ(f.setFileName("keep.dat"), 0);
  EXPECT_EQ(f.setFileName(std::string(MAX_PATH, 'a').c_str()), 1);
  EXPECT_EQ(std::string(f.fileName()), base_ + "/keep.dat");
  // A short name whose absolute form does not fit is refused too.
  std::string deep = "sub/" + std::string(MAX_PATH - 10, 'b');
  // The name has MAX_PATH - 6 characters and passes by itself, but not with base_ in front. Unlike
  // the refusal above, this one drops the earlier name.
  EXPECT_EQ(f.setFileName(deep.c_str()), 1);
  EXPECT_EQ(f.fileName(), nullptr);
}

TEST_F(FsFileTest, RemoveNeedsANameAndAClosedFile) {
  TestFile f;
  EXPECT_EQ(f.remove(), 1);
  scratch::writeFile("victim.dat", "x");
  ASSERT_EQ(f.setFileName("victim.dat"), 0);
  // A failing close makes remove() give up before it deletes anything.
  f.closeResult = 6;
  EXPECT_EQ(f.remove(), 1);
  EXPECT_TRUE(fs::exists("victim.dat"));
  f.closeResult = 0;
  EXPECT_EQ(f.remove(), 0);
  EXPECT_FALSE(fs::exists("victim.dat"));
}

TEST_F(FsFileTest, StdFileWithoutNameIsATemporaryFileHere) {
  // TMP would otherwise decide the folder of the unnamed file.
  scratch::EnvVar noTmp("TMP", nullptr);
  FsStdFile f;
  ASSERT_EQ(f.openFile("", std::ios::out | std::ios::trunc), 0);
  ASSERT_NE(f.fileName(), nullptr);
  fs::path made(f.fileName());
  EXPECT_EQ(made.parent_path().string(), base_);
  // rfind with position 0 tests for the prefix only.
  EXPECT_EQ(made.filename().string().rfind("FS", 0), 0u);
  f << "written";
  EXPECT_EQ(f.CloseFile(), 0);
  EXPECT_EQ(scratch::readFile(made.string()), "written");
  EXPECT_EQ(f.remove(), 0);
  EXPECT_FALSE(fs::exists(made));

  FsStdFile missing;
  EXPECT_EQ(missing.openFile("nofolder/x.txt", std::ios::out), 1);
  FsStdFile plain;
  ASSERT_EQ(plain.openFile("plain.txt", std::ios::out | std::ios::trunc), 0);
  EXPECT_EQ(std::string(plain.fileName()), base_ + "/plain.txt");
}
