// The per-version file maps: exactly two paths per version, under keys 1 and 2.
#include "bo/bo/to_tem_files.h"

#include <gtest/gtest.h>

#include <array>

namespace {

TEST(ToTemFiles, EachVersionNamesItsDescriptionAndResourceLibrary) {
  struct Case {
    const char* name;
    // A reference to the global map itself, so the checks read the original and not a copy.
    const TOTemFileMap& map;
    const char* description;
    const char* resources;
  };
  const std::array<Case, 4> cases{{
      {"2.1", mapTOTemFiles_V2_1, "V2.1\\j6bo0btx.qrd", "V2.1\\j6bo0baa.dll"},
      {"3.0", mapTOTemFiles_V3_0, "V3.0\\j6bo0btx.qrd", "V3.0\\j6bo0baa.dll"},
      {"3.1", mapTOTemFiles_V3_1, "V3.1\\j6bo0btx.qrd", "V3.1\\j6bo0baa.dll"},
      {"3.2", mapTOTemFiles_V3_2, "V3.2\\j6bo0btx.qrd", "V3.2\\j6bo0baa.dll"},
  }};
  for (const Case& c : cases) {
    // Adds the version to each failure message, as the checks are the same for all rows.
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.map.size(), 2u);
    // The keys are asserted first because at() throws on a missing one.
    ASSERT_EQ(c.map.count(kTypeDescriptionFile), 1u);
    ASSERT_EQ(c.map.count(kResourceLibrary), 1u);
    EXPECT_TRUE(c.map.at(kTypeDescriptionFile) == c.description);
    EXPECT_TRUE(c.map.at(kResourceLibrary) == c.resources);
    // The size and the two named keys already rule out further entries; this fails if one of the
    // key constants itself became 0 or 3.
    EXPECT_EQ(c.map.count(0), 0u);
    EXPECT_EQ(c.map.count(3), 0u);
  }
}

}  // namespace
