#include "platform/temp_base.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "scratch.h"
#include "system_temp.h"

namespace fs = std::filesystem;

namespace {

constexpr uid_t kAnotherUser = 65534;

// The folder of a name made below the base, or "" when none was made.
std::string baseOfSafeName(const std::string& preferred) {
  char* made = PlatformSafeTempName(preferred.c_str(), "qvx");
  if (made == nullptr) return std::string();
  const fs::path name(made);
  std::free(made);
  EXPECT_EQ(name.filename().string().rfind("qvx", 0), 0u);
  EXPECT_FALSE(fs::exists(fs::symlink_status(name))) << "a name only";
  return name.parent_path().string();
}

void makeFolder(const fs::path& folder, fs::perms perms) {
  fs::create_directories(folder);
  fs::permissions(folder, perms);
}

}  // namespace

// Another user can rename entries in a folder they may write unless it has the sticky bit, and
// in any folder of theirs; a private folder inside such a folder can be renamed away whole.
// Names go there only when nothing of that kind holds for the folder and the folders above it;
// else into the system's temporary folder.
TEST(SafeTempName, OnlyAFolderInWhichOthersCannotRenameEntriesIsUsed) {
  scratch::TempDir dir;
  const fs::path root(dir.str());
  const fs::path system = root / "system";
  makeFolder(system, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  const scratch::SystemTempFolder systemTemp(system.string());
  makeFolder(root / "shared", fs::perms::all);
  struct Case {
    const char* name;
    const char* folder;                         // the preferred folder, in the test's folder
    std::function<void(const fs::path&)> make;  // makes it
    bool used;
  };
  const auto ownerOnly = [](const fs::path& p) { makeFolder(p, fs::perms::owner_all); };
  const std::array<Case, 8> cases{{
      {"the caller's own folder", "own", ownerOnly, true},
      {"writable by all with the sticky bit", "sticky",
       [](const fs::path& p) { makeFolder(p, fs::perms::all | fs::perms::sticky_bit); }, true},
      {"writable by all without the sticky bit", "all", [](const fs::path& p) { makeFolder(p, fs::perms::all); },
       false},
      {"writable by the group", "group",
       [](const fs::path& p) { makeFolder(p, fs::perms::owner_all | fs::perms::group_all); }, false},
      {"another user's folder", "theirs",
       [&ownerOnly](const fs::path& p) {
         ownerOnly(p);
         ASSERT_EQ(::chown(p.c_str(), kAnotherUser, kAnotherUser), 0);
       },
       false},
      {"a private folder in a folder writable by all", "shared/private", ownerOnly, false},
      {"missing", "missing", [](const fs::path&) {}, false},
      {"a file", "file", [](const fs::path& p) { scratch::writeFile(p.string(), "x"); }, false},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path preferred = root / c.folder;
    c.make(preferred);
    EXPECT_EQ(baseOfSafeName(preferred.string()), (c.used ? preferred : system).string());
    std::string folder;
    ASSERT_TRUE(PlatformSafeTempFolder(preferred.c_str(), folder));
    EXPECT_EQ(folder, (c.used ? preferred : system).string() + "/") << "the same choice, for a fixed name";
  }
}

// A link is followed once: the name is built on the folder it names, so swapping the link later
// moves nothing; a link in a shared folder to the caller's own folder leads there.
TEST(SafeTempName, TheNameIsBuiltOnTheResolvedFolder) {
  scratch::TempDir dir;
  const fs::path root(dir.str());
  const scratch::SystemTempFolder systemTemp((root / "system").string());
  makeFolder(root / "shared", fs::perms::all);
  makeFolder(root / "mine", fs::perms::owner_all);
  fs::create_directory_symlink(root / "mine", root / "shared" / "link");
  EXPECT_EQ(baseOfSafeName((root / "shared" / "link").string()), (root / "mine").string());
}

// With neither folder passing there is no name, and the caller learns why.
TEST(SafeTempName, NoNameWhenNeitherFolderPasses) {
  scratch::TempDir dir;
  const fs::path root(dir.str());
  makeFolder(root / "shared", fs::perms::all);
  makeFolder(root / "alsoShared", fs::perms::all);
  const scratch::SystemTempFolder systemTemp((root / "alsoShared").string());
  errno = 0;
  EXPECT_EQ(PlatformSafeTempName((root / "shared").c_str(), "qvx"), nullptr);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(PlatformSafeTempName(nullptr, "qvx"), nullptr);
  std::string folder;
  errno = 0;
  EXPECT_FALSE(PlatformSafeTempFolder((root / "shared").c_str(), folder));
  EXPECT_EQ(errno, EACCES);
  EXPECT_TRUE(folder.empty());
}
