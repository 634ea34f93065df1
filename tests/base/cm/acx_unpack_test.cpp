// Unpacking compressed AcX files in place: every gzip member is expanded, whatever the
// trailer claims, and nothing but a complete expansion replaces the file.
#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include "../../platform/scratch.h"
#include "base/cm/acx_file_system.h"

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

// The expanded file takes the place of the packed one with the packed one's permissions: a
// private file stays private.
TEST(AcxUnpack, TheFileKeepsItsPermissions) {
  namespace fs = std::filesystem;
  const std::string plain = pattern(5000, 3);
  const std::array<fs::perms, 3> modes{{
      fs::perms::owner_read | fs::perms::owner_write,
      fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
      fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
  }};
  for (const fs::perms mode : modes) {
    SCOPED_TRACE(static_cast<unsigned>(mode));
    scratch::TempDir dir;
    const std::string path = dir.file("file.acx");
    scratch::writeFile(path, gzip(plain));
    fs::permissions(path, mode, fs::perm_options::replace);
    CAcxZFileSystem files;
    EXPECT_TRUE(files.unpackInPlace(path.c_str()));
    EXPECT_TRUE(scratch::readFile(path) == plain);
    EXPECT_EQ(fs::status(path).permissions(), mode);
    EXPECT_EQ(filesIn(dir), 1u);
  }
}
