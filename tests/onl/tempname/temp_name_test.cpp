#include "onl/tempname/temp_name.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "../../platform/scratch.h"
#include "../../platform/system_temp.h"
#include "platform/crt.h"
#include "platform/wintime.h"

namespace fs = std::filesystem;

TEST(MakeTempName, WithoutTmpTheNameIsInTheCurrentFolder) {
  scratch::EnvVar noTmp("TMP", nullptr);
  String name;
  String& result = makeTempName(name);
  EXPECT_EQ(&result, &name);
  ASSERT_FALSE(name.empty());
  fs::path p(name.chars());
  EXPECT_EQ(p.parent_path(), fs::canonical(fs::current_path()));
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

namespace {

std::string narrowed(const CComBSTR& text) {
  std::string out;
  for (const OLECHAR* c = text.m_str; c != nullptr && *c != 0; ++c) out += static_cast<char>(*c);
  return out;
}

void touch(const fs::path& path) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
}

constexpr fs::perms kGroupAndOthers = fs::perms::group_all | fs::perms::others_all;

}  // namespace

TEST(TempFolders, AFolderIsItsOwnersAlone) {
  scratch::TempDir dir;
  scratch::EnvVar tmp("TMP", dir.str().c_str());
  const std::string path = narrowed(createTempFolder(CComBSTR("qvx")));
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(fs::status(path).permissions() & kGroupAndOthers, fs::perms::none);
  EXPECT_TRUE(deleteFolderTree(CComBSTR(path.c_str())));
}

// A link inside the tree goes, what it names stays: a folder link is not entered, a file link
// does not delete its target.
TEST(TempFolders, LinksAreRemovedWithoutTouchingWhatTheyName) {
  scratch::TempDir dir;
  scratch::EnvVar tmp("TMP", dir.str().c_str());
  const fs::path outside = fs::path(dir.str()) / "outside";
  fs::create_directories(outside);
  touch(outside / "kept.txt");
  const std::string path = narrowed(createTempFolder(CComBSTR("qvx")));
  ASSERT_FALSE(path.empty());
  fs::create_directory_symlink(outside, fs::path(path) / "folderLink");
  fs::create_symlink(outside / "kept.txt", fs::path(path) / "fileLink");
  fs::create_directory_symlink(fs::path(dir.str()) / "gone", fs::path(path) / "dangling");
  fs::create_directories(fs::path(path) / "sub");
  fs::create_directory_symlink(outside, fs::path(path) / "sub" / "deeperLink");

  EXPECT_TRUE(deleteFolderTree(CComBSTR(path.c_str())));
  EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
  EXPECT_TRUE(fs::exists(outside / "kept.txt"));
}

// A letter the ANSI code page lacks names no other folder: its code point's low byte is '/',
// which would make the walk empty and remove "keep" itself.
TEST(TempFolders, ALetterOutsideTheCodePageNamesNoOtherFolder) {
  scratch::TempDir dir;
  const fs::path keep = fs::path(dir.str()) / "keep";
  fs::create_directories(keep);
  touch(keep / "kept.txt");
  const std::string parent = dir.str();
  std::u16string path(parent.begin(), parent.end());
  path += u"/keep\u012F";
  EXPECT_FALSE(deleteFolderTree(CComBSTR(path.c_str())));
  EXPECT_TRUE(fs::exists(keep / "kept.txt"));
}

TEST(TempFiles, CreatedAtOnceForTheOwnerAlone) {
  scratch::TempDir dir;
  scratch::EnvVar tmp("TMP", dir.str().c_str());
  String name;
  const int fd = createTempFile(name, true);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(_write(fd, "abc", 3), 3);
  EXPECT_EQ(_close(fd), 0);
  ASSERT_FALSE(name.empty());
  EXPECT_EQ(fs::file_size(name.chars()), 3u);
  EXPECT_EQ(fs::status(name.chars()).permissions() & kGroupAndOthers, fs::perms::none);
  String other;
  const int second = createTempFile(other, true);
  ASSERT_GE(second, 0);
  EXPECT_EQ(_close(second), 0);
  EXPECT_NE(name, other);
}

// Names are not foreseeable: two names in a row do not differ by a counting step, so a link
// planted under the next name is not met.
TEST(TempFiles, NamesCannotBeForeseen) {
  scratch::TempDir dir;
  scratch::EnvVar tmp("TMP", dir.str().c_str());
  String first;
  String second;
  makeTempName(first);
  makeTempName(second);
  const auto suffix = [](const String& n) {
    const std::string text = n.chars();
    return std::stoul(text.substr(text.rfind('_') + 1), nullptr, 16);
  };
  EXPECT_NE(suffix(second), suffix(first) + 1);
}

// An exclusive create never writes through a link planted under the name.
TEST(TempFiles, APlantedLinkIsNotFollowed) {
  scratch::TempDir dir;
  const fs::path target = fs::path(dir.str()) / "target";
  touch(target);
  const fs::path planted = fs::path(dir.str()) / "planted";
  fs::create_symlink(target, planted);
  EXPECT_EQ(_open(planted.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE), -1);
  EXPECT_EQ(fs::file_size(target), 0u);
}

// A TMP in which other users may rename entries (writable by all, no sticky bit) gets nothing
// of ours, as they could rename even a private folder away and put their own at its name: names,
// files and folders go into the system's temporary folder instead, and when that does not pass
// either nothing is made.
TEST(TempFolders, ATmpOthersCanRenameEntriesInIsPassedOver) {
  scratch::TempDir dir;
  const fs::path shared = fs::path(dir.str()) / "shared";
  const fs::path system = fs::path(dir.str()) / "system";
  fs::create_directories(shared);
  fs::permissions(shared, fs::perms::all);
  fs::create_directories(system);
  fs::permissions(system, fs::perms::owner_all);
  scratch::EnvVar tmp("TMP", shared.c_str());
  struct Case {
    const char* name;
    std::function<std::string()> make;  // the path made, or "" for none
  };
  const std::array<Case, 5> cases{{
      {"makeTempName",
       [] {
         String name;
         return std::string(makeTempName(name).chars());
       }},
      {"makeTempNameWithPrefix",
       [] {
         String name;
         return std::string(makeTempNameWithPrefix(name, "Fs").chars());
       }},
      {"createTempFile",
       [] {
         String name;
         const int fd = createTempFile(name);
         if (fd >= 0) EXPECT_EQ(_close(fd), 0);
         return std::string(name.chars());
       }},
      {"createPrivateTempFolder",
       [] {
         String name;
         return createPrivateTempFolder(name) ? std::string(name.chars()) : std::string();
       }},
      {"createTempFolder", [] { return narrowed(createTempFolder(CComBSTR("qvx"))); }},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      const scratch::SystemTempFolder systemTemp(system.string());
      EXPECT_EQ(fs::path(c.make()).parent_path(), system);
    }
    {
      const scratch::SystemTempFolder systemTemp(shared.string());
      errno = 0;
      EXPECT_EQ(c.make(), "");
      EXPECT_EQ(errno, EACCES);
    }
    EXPECT_TRUE(fs::is_empty(shared));
  }
}
