// Unpacking compressed AcX files in place: every gzip member is expanded, whatever the
// trailer claims, and nothing but a complete expansion replaces the file.
#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/fs/fs_beside.h"
#include "../../platform/scratch.h"
#include "base/cm/acx_file_system.h"
#include "platform/files_faults.h"
#include "test_support/open_watch.h"

namespace {

std::string gzip(const std::string& plain) {
  z_stream z{};
  deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, plain.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  z.avail_in = static_cast<uInt>(plain.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string pattern(size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * seed + (i >> 7)) & 0x7F);
  return s;
}

size_t filesIn(const scratch::TempDir& dir) {
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir.str()), {}));
}

}  // namespace

TEST(AcxUnpack, ExpandsWhateverTheTrailerSays) {
  const std::string a = pattern(300000, 7);
  const std::string b = pattern(5000, 13);
  struct Case {
    const char* name;
    std::string file;
    std::string expected;
  };
  const std::array<Case, 6> cases{{
      {"one member", gzip(a), a},
      {"two members, the trailer names the small one", gzip(a) + gzip(b), a + b},
      {"two members, the trailer names the large one", gzip(b) + gzip(a), b + a},
      {"three members", gzip(b) + gzip(b) + gzip(a), b + b + a},
      {"garbage after the member", gzip(b) + "not gzip", b},
      {"plain file copied unchanged", b, b},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scratch::TempDir dir;
    const std::string path = dir.file("file.acx");
    scratch::writeFile(path, c.file);
    CAcxZFileSystem fs;
    EXPECT_TRUE(fs.unpackInPlace(path.c_str()));
    EXPECT_TRUE(scratch::readFile(path) == c.expected);
    EXPECT_EQ(filesIn(dir), 1u) << "no temporary file left";
  }
}

TEST(AcxUnpack, FailuresLeaveTheFileUntouched) {
  const std::string a = pattern(200000, 5);
  std::string truncated = gzip(a);
  truncated.resize(truncated.size() / 2);
  std::string corrupt = gzip(a);
  corrupt[corrupt.size() / 2] ^= 0x55;
  corrupt[corrupt.size() / 2 + 1] ^= 0x55;
  std::string wrongLength = gzip(a);
  wrongLength[wrongLength.size() - 1] ^= 0x01;  // the trailer's size must match
  const std::string huge = gzip(std::string(CAcxZFileSystem::kMaxUnpackedSize + 1, 'z'));
  struct Case {
    const char* name;
    std::string file;
  };
  const std::array<Case, 5> cases{{
      {"truncated", truncated},
      {"corrupt", corrupt},
      {"trailer size wrong", wrongLength},
      {"second member truncated", gzip(a) + truncated},
      {"beyond the cap", huge},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scratch::TempDir dir;
    const std::string path = dir.file("file.acx");
    scratch::writeFile(path, c.file);
    CAcxZFileSystem fs;
    EXPECT_FALSE(fs.unpackInPlace(path.c_str()));
    EXPECT_TRUE(scratch::readFile(path) == c.file);
    EXPECT_EQ(filesIn(dir), 1u);
  }
}

// The unpacking on a failing file system, one fault at a time: a failed write-back at the sync or
// the close of the expanded file (the data kept or lost) fails it with the packed file byte for
// byte, and the next unpacking expands it; a folder that cannot be synced fails it with the
// expanded file in place; a rename reported failed though done, and a file system without rename
// flags, expand it. Nothing is left beside the file. The control has no fault.
TEST(AcxUnpack, OnAFailingFileSystemTheFileIsExpandedOrLeftAsItWas) {
  struct Fault {
    const char* name;
    std::function<void(bool on)> arm;
    bool unpacked;
    bool expanded;
  };
  const std::array<Fault, 7> faults{{
      {"the sync fails", [](bool on) { PlatformFilesFailNextSyncs(on ? 1 : 0, EIO); }, false, false},
      {"the close fails, the data kept", [](bool on) { PlatformFilesFailNextCloses(on ? 1 : 0, EIO); }, false, false},
      {"the close fails, the data lost", [](bool on) { PlatformFilesFailNextClosesLosingData(on ? 1 : 0, EIO); }, false,
       false},
      {"the folder's sync fails", [](bool on) { PlatformFilesFailNextFolderSyncs(on ? 1 : 0, EIO); }, false, true},
      {"a rename reported failed though done", [](bool on) { PlatformFilesFailNextRenamesDone(on ? 1 : 0, EIO); }, true,
       true},
      {"rename flags refused", [](bool on) { PlatformFilesRefuseRenameFlags(on); }, true, true},
      {"no fault (control)", [](bool) {}, true, true},
  }};
  const std::string plain = pattern(100000, 11);
  const std::string packed = gzip(plain);
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.name);
    scratch::TempDir dir;
    const std::string path = dir.file("file.acx");
    scratch::writeFile(path, packed);
    CAcxZFileSystem files;
    fault.arm(true);
    const bool unpacked = files.unpackInPlace(path.c_str());
    fault.arm(false);
    EXPECT_EQ(unpacked, fault.unpacked);
    EXPECT_TRUE(scratch::readFile(path) == (fault.expanded ? plain : packed));
    EXPECT_EQ(filesIn(dir), 1u) << "nothing is left beside the file";
    if (fault.expanded) continue;
    EXPECT_TRUE(files.unpackInPlace(path.c_str())) << "the next unpacking, the fault gone";
    EXPECT_TRUE(scratch::readFile(path) == plain);
  }
}

// The expanded file takes the place of the packed one with the packed one's permission bits: a
// private file stays private; set-id and sticky bits are not passed on.
TEST(AcxUnpack, TheFileKeepsItsPermissions) {
  namespace fs = std::filesystem;
  const std::string plain = pattern(5000, 3);
  constexpr fs::perms kPrivate = fs::perms::owner_read | fs::perms::owner_write;
  constexpr fs::perms kGroupReads = kPrivate | fs::perms::group_read;
  constexpr fs::perms kReadOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  struct Case {
    const char* name;
    fs::perms given;
    fs::perms kept;
  };
  const std::array<Case, 6> cases{{
      {"private", kPrivate, kPrivate},
      {"the group reads", kGroupReads, kGroupReads},
      {"read-only", kReadOnly, kReadOnly},
      {"set-user-id", kGroupReads | fs::perms::set_uid, kGroupReads},
      {"set-group-id", kGroupReads | fs::perms::set_gid, kGroupReads},
      {"sticky", kPrivate | fs::perms::sticky_bit, kPrivate},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scratch::TempDir dir;
    const std::string path = dir.file("file.acx");
    scratch::writeFile(path, gzip(plain));
    fs::permissions(path, c.given, fs::perm_options::replace);
    CAcxZFileSystem files;
    EXPECT_TRUE(files.unpackInPlace(path.c_str()));
    EXPECT_TRUE(scratch::readFile(path) == plain);
    EXPECT_EQ(fs::status(path).permissions(), c.kept);
    EXPECT_EQ(filesIn(dir), 1u);
  }
}

// Another user who may write to the folder puts something of the user's under the name of the
// expanded file while it is written (the watch holds the file's creation): a link to a private
// file, or the private file itself, renamed there. The expanded file is its owner's alone
// while written, whatever the packed one allows; the private file keeps its content and
// permissions, and the packed file stays as it was.
TEST(AcxUnpack, WhatIsPutAtTheExpandedFilesNameIsNeitherTouchedNorTaken) {
  namespace fs = std::filesystem;
  constexpr fs::perms kPrivate = fs::perms::owner_read | fs::perms::owner_write;
  constexpr fs::perms kShared = kPrivate | fs::perms::group_read | fs::perms::others_read;
  const std::string plain = pattern(5000, 3);
  const std::string packed = gzip(plain);
  enum class Put { nothing, link, renamed };
  struct Case {
    const char* name;
    Put put;
  };
  const std::array<Case, 3> cases{{
      {"nothing", Put::nothing},
      {"a link to a private file", Put::link},
      {"the private file itself, renamed there", Put::renamed},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scratch::TempDir dir;
    scratch::TempDir elsewhere;
    const std::string path = dir.file("file.acx");
    scratch::writeFile(path, packed);
    fs::permissions(path, kShared, fs::perm_options::replace);
    const std::string victim = elsewhere.file("key");
    scratch::writeFile(victim, "secret");
    fs::permissions(victim, kPrivate, fs::perm_options::replace);
    std::vector<std::string> seen;
    std::vector<unsigned> modes;
    bool unpacked = false;
    {
      test_support::OpenWatch watch(dir.str(), kFsBesidePrefix, [&](const std::string& own, unsigned mode) {
        seen.push_back(own);
        modes.push_back(mode);
        if (c.put == Put::renamed) fs::rename(victim, own);
        if (c.put != Put::link) return;
        fs::remove(own);
        fs::create_symlink(victim, own);
      });
      if (!watch.active()) GTEST_SKIP() << "no watch on the folder (" << watch.why() << "): it needs CAP_SYS_ADMIN";
      CAcxZFileSystem files;
      unpacked = files.unpackInPlace(path.c_str());
    }
    ASSERT_EQ(seen.size(), 1u) << "the expanded file is made beside the packed one";
    EXPECT_EQ(modes, std::vector<unsigned>{0600}) << "the expanded file is its owner's alone while written";
    EXPECT_EQ(fs::status(path).permissions(), kShared);
    if (c.put == Put::nothing) {
      EXPECT_TRUE(unpacked);
      EXPECT_TRUE(scratch::readFile(path) == plain);
      EXPECT_EQ(filesIn(dir), 1u);
      continue;
    }
    EXPECT_FALSE(unpacked);
    EXPECT_TRUE(scratch::readFile(path) == packed);
    const std::string kept = c.put == Put::link ? victim : seen.front();
    EXPECT_EQ(fs::symlink_status(kept).permissions(), kPrivate);
    EXPECT_EQ(scratch::readFile(kept), "secret");
  }
}
