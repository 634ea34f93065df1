// FsBesideFile: the file written beside a target and put in its place.
#include "base/fs/fs_beside.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "../../platform/scratch.h"

namespace fs = std::filesystem;

namespace {

// A target whose name is near the longest a folder holds (250 characters) gets its new file, new
// and over a file there, as a short one does (the control): the file beside it has a short name
// of its own, and nothing is left beside the target.
TEST(FsBesideFileTest, ATargetWithANameNearTheLongestIsPutInPlace) {
  scratch::TempDir dir;
  for (const std::size_t length : {std::size_t{250}, std::size_t{8}}) {
    for (const bool there : {false, true}) {
      SCOPED_TRACE(std::to_string(length) + " characters" + (there ? ", over a file" : ", new"));
      const std::string target = dir.file(std::string(length, there ? 'o' : 'n'));
      if (there) scratch::writeFile(target, "old");
      {
        FsBesideFile file(target);
        ASSERT_TRUE(file.valid());
        ASSERT_TRUE(file.write("new", 3));
        EXPECT_TRUE(file.putInPlace());
      }
      EXPECT_EQ(scratch::readFile(target), "new");
      std::set<std::string> names;
      for (const auto& e : fs::directory_iterator(dir.str())) names.insert(e.path().string());
      EXPECT_EQ(names, std::set<std::string>{target}) << "nothing is left beside the target";
      fs::remove(target);
    }
  }
}

}  // namespace
