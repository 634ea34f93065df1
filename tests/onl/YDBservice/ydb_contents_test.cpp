#include <gtest/gtest.h>

#include <string>

#include "onl/YDBservice/ydb_contents.h"

namespace {

std::string pathOf(BYTE type) {
  ConfigTOStream stream;
  stream.setYDBType(type);
  String path("unchanged");
  if (!stream.getabsRTpath(path)) return "<none>";
  return path.chars();
}

TEST(YDBContentsTest, TechnologyObjectFilesLiveInTheObjectsConfigurationFolder) {
  const struct {
    BYTE type;
    const char* path;
  } cases[] = {
      {147, "A:\\RT_DIR\\CFG\\TOCON\\TO%ToAddress%\\header.ydb"},
      {148, "A:\\RT_DIR\\CFG\\TOCON\\TO%ToAddress%\\units.ydb"},
      {149, "A:\\RT_DIR\\CFG\\TOCON\\TO%ToAddress%\\default.ydb"},
      {150, "A:\\RT_DIR\\CFG\\TOCON\\TO%ToAddress%\\alarm.ydb"},
      {151, "A:\\RT_DIR\\CFG\\TOCON\\TO%ToAddress%\\config.ydb"},
      {155, "A:\\RT_DIR\\CFG\\TOCON\\TO%ToAddress%\\machines.ydb"},
      {200, "A:\\RT_DIR\\CFG\\TOCON\\TO%ToAddress%\\cfgval.ydb"},
      {145, "A:\\RT_DIR\\CFG\\creation.ydb"},
      {152, "A:\\RT_DIR\\CFG\\activate.ydb"},
      {99, "A:"},  // a type without file keeps the medium root only
  };
  for (const auto& c : cases) EXPECT_EQ(pathOf(c.type), c.path) << static_cast<int>(c.type);
}

TEST(YDBContentsTest, SetTypeAnswersThePreviousOne) {
  YDB_Contents contents;
  EXPECT_EQ(contents.setYDBType(147), 0);
  EXPECT_EQ(contents.setYDBType(148), 147);
  EXPECT_EQ(contents.getYDBType(), 148);
  EXPECT_EQ(std::string(contents.getYDBFileName(201).chars()), "");
}

}  // namespace
