/*
 * Pins down how a type number, a path mode and an object name turn into file names and device
 * paths. The naming object is pure state: its setters fill in mode, type, name and address, and a
 * later query combines whatever is set at that moment. A path arises in two stages, first a
 * template with placeholders between percent signs, then the same text with the address or object
 * name filled in. The tests follow these stages: names, templates, finished paths.
 */
#include <gtest/gtest.h>

#include <string>

#include "onl/YDBservice/config_to_stream.h"

namespace {

std::string templateOf(DWORD pathMode, BYTE type, const char* objName = "", SHORT camMode = 0) {
  ConfigTOStream names;
  names.setPathMode(pathMode);
  names.setYDBType(type);
  names.setObjName(objName);
  if (camMode != 0) names.setCamMode(camMode);
  String path("unchanged");
  if (!names.getabsRTpathTemplate(path)) return "<none>";
  return path.chars();
}

TEST(YdbFileNamesTest, TypesAndFileNamesMapBothWays) {
  const struct {
    BYTE type;
    const char* name;
  } cases[] = {
      {145, "creation.ydb"}, {146, "connect.ydb"},  {147, "header.ydb"}, {148, "units.ydb"},
      {149, "default.ydb"},  {150, "alarm.ydb"},    {151, "config.ydb"}, {152, "activate.ydb"},
      {154, "satopo.ydb"},   {155, "machines.ydb"}, {160, "groups.ydb"}, {200, "cfgval.ydb"},
  };
  // One object serves the whole test, and the settings made further down pile up on it. The order
  // of the checks therefore matters: the table holds for the state before a cam mode or path mode
  // is set.
  ConfigTOStream names;
  for (const auto& c : cases) {
    EXPECT_STREQ(names.getYDBFileName(c.type).chars(), c.name) << static_cast<int>(c.type);
    EXPECT_EQ(names.getYDBTypeOfFile(String(c.name)), c.type) << c.name;
  }
  EXPECT_EQ(names.getYDBTypeOfFile(String("CONFIG.YDB")), 151) << "case is ignored";
  // The way back is not one to one: cfgval.ydb, inst_struct.ydb and iover.ydb lead to type 200,
  // while type 200 gives cfgval.ydb in this state.
  EXPECT_EQ(names.getYDBTypeOfFile(String("inst_struct.ydb")), 200);
  EXPECT_EQ(names.getYDBTypeOfFile(String("iover.ydb")), 200);
  EXPECT_EQ(names.getYDBTypeOfFile(String("_device.inf")), 201);
  EXPECT_EQ(names.getYDBTypeOfFile(String("other.ydb")), 0);
  EXPECT_STREQ(names.getYDBFileName(153).chars(), "") << "the cam table has a name in cam mode 1 only";
  EXPECT_STREQ(names.getYDBFileName(99).chars(), "");
  names.setCamMode(1);
  EXPECT_STREQ(names.getYDBFileName(153).chars(), "cam0001.ydb");
  // The same type number now gives another name, since the path mode takes part in the choice: 200
  // was cfgval.ydb above and is iover.ydb here.
  names.setPathMode(YDB_Contents::kPathModeIO);
  EXPECT_STREQ(names.getYDBFileName(200).chars(), "iover.ydb");
  EXPECT_STREQ(names.getYDBFileName(201).chars(), "iovar.inf");
  names.setPathMode(YDB_Contents::kPathModeUnits);
  names.setObjName(String("Heater"));
  EXPECT_STREQ(names.getYDBFileName(201).chars(), "Heater.inf");
  // The reverse lookup depends on the object name as well: heater.inf is recognised because
  // "Heater" was set, again without regard to case.
  EXPECT_EQ(names.getYDBTypeOfFile(String("heater.inf")), 201);
}

TEST(YdbFileNamesTest, TemplatesByPathModeAndType) {
  const struct {
    DWORD mode;
    BYTE type;
    const char* objName;
    const char* path;
  } cases[] = {
      {1, 147, "", "A:\\RT_DIR\\CFG\\TOCON\\TO%ToAddress%\\header.ydb"},
      {1, 151, "", "A:\\RT_DIR\\CFG\\TOCON\\TO%ToAddress%\\config.ydb"},
      {1, 155, "", "A:\\RT_DIR\\CFG\\TOCON\\TO%ToAddress%\\machines.ydb"},
      {1, 200, "", "A:\\RT_DIR\\CFG\\TOCON\\TO%ToAddress%\\cfgval.ydb"},
      {1, 153, "", "A:\\RT_DIR\\CFG\\TOCON\\TO%ToAddress%\\"},
      {1, 145, "", "A:\\RT_DIR\\CFG\\creation.ydb"},
      {1, 152, "", "A:\\RT_DIR\\CFG\\activate.ydb"},
      {1, 99, "", "A:"},
      {6, 1, "Drive", "A:\\RT_DIR\\IOM\\Drive"},
      {6, 201, "", "A:\\RT_DIR\\ES_PRIV\\ES_INFO\\IOM\\iovar.inf"},
      {7, 1, "", "A:\\RT_DIR\\AES\\TASKPAR\\taskpar.ydb"},
      {11, 1, "", "A:\\RT_DIR\\DDM\\devdata.ydb"},
      {15, 160, "", "A:\\RT_DIR\\CFG\\CFOCON\\PL%ToAddress%\\groups.ydb"},
      {15, 152, "", "A:\\RT_DIR\\CFG\\CFOCON\\activate.ydb"},
      {15, 147, "", "<none>"},
      {16, 190, "", "A:\\RT_DIR\\CFG\\to_attr.ydb"},
      {16, 191, "", "A:\\RT_DIR\\UPP\\un_attr.ydb"},
      {16, 192, "", "<none>"},
      {4, 201, "Set", "A:\\RT_DIR\\ES_PRIV\\ES_INFO\\UPP\\UNITS\\%ObjName%.inf"},
      {4, 202, "Set", "A:\\RT_DIR\\ES_PRIV\\ES_INFO\\UPP\\UNITS\\%ObjName%\\%ObjName%.lib"},
      {4, 201, "publdat", "A:\\RT_DIR\\ES_PRIV\\ES_INFO\\UPP\\publdat.inf"},
      {4, 1, "publver", "A:\\RT_DIR\\UPP\\publver"},
      {3, 147, "", "<none>"},
      {0, 147, "", "<none>"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(templateOf(c.mode, c.type, c.objName), c.path) << c.mode << "/" << static_cast<int>(c.type);
}

TEST(YdbFileNamesTest, PathsFillThePlaceholders) {
  // No path mode is set here, yet the path has the shape the template table lists for mode 1.
  ConfigTOStream names;
  names.setObjLogAddr(CLogAddr(-1, 5));
  names.setYDBType(151);
  String path;
  ASSERT_TRUE(names.getRTpath(path));
  EXPECT_STREQ(path.chars(), "A:\\RT_DIR\\CFG\\TOCON\\TO00005\\config.ydb");

  names.setObjLogAddr(CLogAddr(0, 0x1A2B));
  ASSERT_TRUE(names.getRTpath(path));
  EXPECT_STREQ(path.chars(), "A:\\RT_DIR\\CFG\\TOCON\\TO01A2B\\config.ydb") << "upper-case hexadecimal digits";

  names.setPathMode(YDB_Contents::kPathModeFirmware);
  // The number is written as five hexadecimal digits, 0x1A2 giving 001A2. Type 151 is still set
  // from above, but this mode ends in cam.ydb and not in config.ydb.
  names.setFirmwareNumber(0x1A2);
  ASSERT_TRUE(names.getRTpath(path));
  EXPECT_STREQ(path.chars(), "A:\\RT_DIR\\FWH\\FWH001A2\\cam.ydb");

  names.setPathMode(YDB_Contents::kPathModeIO);
  names.setObjLogAddr(CLogAddr(0, 0x0105));
  // The object name brings its own placeholder. With address 0x0105 the result is 00305: the 3 in
  // brackets stands where the address has its 1, and the 05 is kept.
  names.setObjName(String("OA%OA(3)%\\x"));
  names.setYDBType(1);
  ASSERT_TRUE(names.getRTpath(path));
  EXPECT_STREQ(path.chars(), "A:\\RT_DIR\\IOM\\OA00305\\x");

  String text("TO%ToAddress%\\a");
  // This call swaps one placeholder for another and fills in no address; the rest of the text
  // stays as it is.
  names.toAddressToOA(4, text);
  EXPECT_STREQ(text.chars(), "TO%OA(4)%\\a");

  String fixed;
  names.getRTDIRpath(fixed);
  EXPECT_STREQ(fixed.chars(), "A:\\RT_DIR\\");
  names.getSDBpath(fixed);
  EXPECT_STREQ(fixed.chars(), "A:\\RT_DIR\\SDB");
}

}  // namespace
