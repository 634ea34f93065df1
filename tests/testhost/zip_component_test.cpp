// The simulated host's zip component unpacks an archive whole or not at all: every entry is
// checked before anything is written, nothing is written through what lies in the folder, and
// a failure leaves the folder as it was.
#include <gtest/gtest.h>
#include <zip.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../platform/scratch.h"
#include "hostif/host_components.h"
#include "testhost/objects.h"
#include "testhost/project.h"

namespace {

namespace fs = std::filesystem;
using Entries = std::vector<std::pair<std::string, std::string>>;

// An archive of the entries (name, contents), deflated.
void makeArchive(const std::string& path, const Entries& entries) {
  int error = 0;
  // ZIP_TRUNCATE starts from an empty archive, so cases that reuse the path do not collect each
  // other's entries. A failed ASSERT leaves only this helper; the calling test goes on.
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr);
  for (const auto& [name, text] : entries) {
    // The final 0 leaves the buffer with the caller, and libzip reads it when zip_close writes the
    // archive, so the entries must live until then.
    zip_source_t* source = zip_source_buffer(archive, text.data(), text.size(), 0);
    ASSERT_NE(source, nullptr);
    ASSERT_GE(zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8), 0) << name;
  }
  ASSERT_EQ(zip_close(archive), 0);
}

// Follows a symbolic link, so a link and its target read the same; a file that cannot be opened
// gives an empty string.
std::string contentOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Folders count as names too. fs::relative resolves links, so a link out of the folder would show
// up under its target's path, not its own name.
std::set<std::string> namesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    names.insert(fs::relative(entry.path(), folder).string());
  return names;
}

class ZipComponentTest : public ::testing::Test {
 protected:
  ZipComponentTest() {
    fs::create_directories(folder);
    std::ofstream(folder / "objdata.xml", std::ios::binary) << "mine";
  }
  // A refused archive still returns S_OK; the verdict is in the last argument, where 0 means
  // unpacked.
  DWORD unzip(const Entries& entries) {
    makeArchive(archive, entries);
    IMC_QvxZip* zip = project;
    DWORD ret = 0;
    EXPECT_EQ(zip->unzipFiles(archive.c_str(), folder.c_str(), "-", &ret), S_OK);
    return ret;
  }

  // Must stay the first member: the archive path and the folder are initialised from it.
  scratch::TempDir dir;
  std::string archive = dir.file("archive.zip");
  fs::path folder = fs::path(dir.str()) / "out";
  CComPtr<testhost::CHostProject> project = testhost::make<testhost::CHostProject>();
};

TEST_F(ZipComponentTest, AnArchiveWithABadEntryWritesNothing) {
  struct Case {
    const char* name;
    Entries entries;
  };
  // Both relative names end beside the folder: "sub/../../evil.txt" climbs out of sub and then out
  // of the folder itself. Good entries come first, so a component that wrote while checking would
  // leave traces.
  const std::array<Case, 3> cases{{
      {"parent folder after good ones", {{"a.txt", "a"}, {"objdata.xml", "theirs"}, {"../evil.txt", "x"}}},
      {"absolute name last", {{"sub/b.txt", "b"}, {"objdata.xml", "theirs"}, {"/tmp/evil.txt", "x"}}},
      {"parent folder inside a path", {{"objdata.xml", "theirs"}, {"sub/../../evil.txt", "x"}}},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(unzip(c.entries), 3u) << "a bad entry";
    EXPECT_EQ(contentOf(folder / "objdata.xml"), "mine");
    EXPECT_EQ(namesIn(folder), std::set<std::string>{"objdata.xml"}) << "nothing left behind";
    EXPECT_FALSE(fs::exists(fs::path(dir.str()) / "evil.txt"));
  }
}

TEST_F(ZipComponentTest, AGoodArchiveReplacesFilesButNotWhatALinkNames) {
  const fs::path outside = fs::path(dir.str()) / "outside.txt";
  std::ofstream(outside, std::ios::binary) << "outside";
  fs::create_symlink(outside, folder / "a.txt");
  EXPECT_EQ(unzip({{"a.txt", "new a"}, {"sub/b.txt", "b"}, {"objdata.xml", "theirs"}}), 0u);
  EXPECT_EQ(contentOf(folder / "a.txt"), "new a");
  // Needed beside the content check, which would also pass if the text had gone through the link.
  EXPECT_FALSE(fs::is_symlink(folder / "a.txt"));
  EXPECT_EQ(contentOf(outside), "outside") << "the link's target is not written through";
  EXPECT_EQ(contentOf(folder / "sub" / "b.txt"), "b");
  EXPECT_EQ(contentOf(folder / "objdata.xml"), "theirs");
  EXPECT_EQ(namesIn(folder), (std::set<std::string>{"a.txt", "objdata.xml", "sub", "sub/b.txt"}))
      << "no temporary file left";
}

// An entry whose data inflates to more than the archive's directory declares is a forged one:
// the unpacking stops there and removes what it wrote.
TEST_F(ZipComponentTest, AnEntryLargerThanDeclaredIsRemoved) {
  const std::string big(100000, 'z');
  makeArchive(archive, {{"first.txt", "first"}, {"big.txt", big}});
  std::string bytes = contentOf(archive);
  // The uncompressed size of "big.txt" in its local header and its directory record.
  const auto declare = [&bytes](size_t sizeAt) {
    bytes[sizeAt] = 10;
    bytes[sizeAt + 1] = bytes[sizeAt + 2] = bytes[sizeAt + 3] = 0;
  };
  // A local header has 30 fixed bytes before the name, and the first "big.txt" is the one in that
  // header. The last directory record belongs to the entry added last. Both sizes become 10,
  // little-endian, against 100000 real bytes.
  const size_t local = bytes.find("PK\x03\x04", bytes.find("big.txt") - 30);
  declare(local + 22);
  const size_t central = bytes.rfind("PK\x01\x02");
  declare(central + 24);
  std::ofstream(archive, std::ios::binary | std::ios::trunc) << bytes;
  IMC_QvxZip* zip = project;
  DWORD ret = 0;
  EXPECT_EQ(zip->unzipFiles(archive.c_str(), folder.c_str(), "-", &ret), S_OK);
  EXPECT_NE(ret, 0u);
  // first.txt, sound and earlier in the archive, must be gone as well.
  EXPECT_EQ(namesIn(folder), std::set<std::string>{"objdata.xml"}) << "nothing left behind";
}

}  // namespace
