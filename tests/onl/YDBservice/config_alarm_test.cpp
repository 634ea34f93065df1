/*
 * Downloads an alarm configuration of two alarms to the device double, checks the bytes stored
 * there and uploads them again through a second stream. Going down, a translation table turns the
 * engineering codes into runtime codes. Coming back, the runtime codes alone do not name a
 * setting, so the upload tries the candidates listed for each alarm until one translates to the
 * stored value. The failure tests change copies of the shared configuration, table and candidates,
 * and expect one error text each; the last test damages the stored file itself.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config_fixture.h"

namespace {

using namespace config_fixture;

// Two alarms whose codes travel in every width: a global reaction of 16 bits, a diagnostic
// setting 0xFF that comes back as a signed byte, a local parameter of all 32 bits.
class ConfigAlarmTest : public ConfigDownloadTest {
 protected:
  ConfigAlarmTest() {
    // Must equal the number of alarms below: the download refuses 3 with two alarms, and the
    // upload refuses 1 where the file holds two.
    config.count = 2;
    // The order is reaction, confirm, type, diagnostic setting, then the local reactions and
    // parameters by slot. Alarm 5 thus goes out as 10 to 0x0102, 20 to 1, 30 to 3 and 40 to 0xFF.
    config.alarms[5] = YdbAlarmSetting{10, 20, 30, 40, {{0, 50}}, {{1, 60}, {2, 61}}};
    config.alarms[7] = YdbAlarmSetting{11, 21, 31, 41, {{3, 51}}, {}};
    table = {{10, 0x0102}, {11, 0x0203}, {12, 0x9999},    {20, 1},      {21, 2},          {30, 3},
             {31, 4},      {40, 0xFF},   {41, 0},         {50, 0x0A0B}, {51, 0x0C0D},     {60, 0x11223344},
             {61, 0xFFFFFFFF}};
    // Candidates whose codes do not match come first, so the search must go past them.
    types[5] = YdbAlarmTypeInfo{{12, 10}, {20}, {30}, {41, 40}, {{0, 0}}, {{1, 0}, {2, 0}}, {{0, {50}}},
                                {{1, {61, 60}}, {2, {60, 61}}}};
    // Alarm 7 has one candidate for each code and no parameters, which covers the empty list; its
    // reaction slot is 3, not 0, so a slot number taken for granted would show.
    types[7] = YdbAlarmTypeInfo{{11}, {21}, {31}, {41}, {{3, 0}}, {}, {{3, {51}}}, {}};
  }
  // A failed assertion here leaves only this helper, not the calling test, which then goes on
  // without a stored file.
  void download() {
    ConfigTOStream stream(online());
    prepare(stream, YDB_ALMCFG);
    ASSERT_TRUE(stream.addAlarmConfig(config, table));
  }
  // The upload into a configuration that knows only the count, as a new instance's does.
  bool upload(YdbAlarmConfig& got) {
    // The reader compares this count with the file's, so it has to be set before the call.
    got.count = config.count;
    ConfigTOStream stream(online());
    stream.setObjLogAddr(CLogAddr(kFirst, kTo));
    return stream.getAlarmConfig(got, table, types, ConfigTOStream::kUploadFile);
  }

  YdbAlarmConfig config;
  YdbAlarmTranslation table;
  YdbAlarmTypes types;
};

TEST_F(ConfigAlarmTest, TheAlarmsReachTheAlarmFileAsRuntimeCodesByteForByte) {
  download();
  // Two 16-bit words, then 9 bytes an alarm (4 number, 1 type, 1 confirm, 2 reaction, 1 diagnostic
  // setting): 22 bytes.
  const DWORD globals = 4 + 2 * 9;
  // Each alarm takes 8 bytes and 4 more per parameter: 16 for alarm 5 with two, 8 for alarm 7 with
  // none, 28 with the leading words.
  const DWORD locals = 4 + (4 + 2 + 2 + 8) + (4 + 2 + 2);
  const Bytes expected = Be()
                             .section(0x4100, kBlockHead + globals)
                             .dataBlock(YDB_ALMCFG, 3, globals)
                             .u16(2)
                             .u16(1)
                             .u32(5).u8(3).u8(1).u16(0x0102).u8(0xFF)
                             .u32(7).u8(4).u8(2).u16(0x0203).u8(0)
                             .section(0x4200, kBlockHead + kCfgHead + locals)
                             .dataBlock(YDB_ALMCFG, 1, kCfgHead + locals)
                             .cfgBlock(3, locals)
                             .u16(1)
                             .u16(2)
                             .u32(5).u16(0x0A0B).u16(2).u32(0x11223344).u32(0xFFFFFFFF)
                             .u32(7).u16(0x0C0D).u16(0)
                             .b;
  EXPECT_EQ(sectionsOf(YDB_ALMCFG), expected);
}

TEST_F(ConfigAlarmTest, AnUploadGivesBackTheDownloadedSettings) {
  download();
  YdbAlarmConfig got;
  ASSERT_TRUE(upload(got));
  // Slot numbers are not in the file, so equality also shows that the upload took them from the
  // candidates' default lists.
  EXPECT_EQ(got.alarms, config.alarms);
}

TEST_F(ConfigAlarmTest, ADownloadTheTableCannotTranslateSendsNothing) {
  struct Case {
    const char* what;
    void (*change)(YdbAlarmConfig&, YdbAlarmTranslation&);
    const char* trace;
  } cases[] = {
      {"type", [](YdbAlarmConfig&, YdbAlarmTranslation& t) { t.erase(30); }, "index of global type not found"},
      {"diag", [](YdbAlarmConfig&, YdbAlarmTranslation& t) { t.erase(41); }, "index of global diag buffer not found"},
      {"param", [](YdbAlarmConfig&, YdbAlarmTranslation& t) { t.erase(61); }, "index of local reaction not found"},
      {"no local reaction", [](YdbAlarmConfig& c, YdbAlarmTranslation&) { c.alarms[7].localReactions.clear(); },
       "invalid size of loc. reactions - must be only 1"},
      {"count", [](YdbAlarmConfig& c, YdbAlarmTranslation&) { c.count = 3; }, "invalid size"},
  };
  for (const Case& c : cases) {
    // Changes go into copies, so one case cannot affect the next.
    YdbAlarmConfig changed = config;
    YdbAlarmTranslation changedTable = table;
    c.change(changed, changedTable);
    ConfigTOStream stream(online());
    prepare(stream, YDB_ALMCFG);
    // Counted after prepare, so that only requests made by addAlarmConfig would show. Codes 41 and
    // 61 fail late, after earlier ones have been translated, and still nothing may go out.
    const size_t before = device->ydbRequestBytes().size();
    // Drops earlier traces, since the check below expects exactly one text.
    tracesAt(TRACE_ERROR);
    EXPECT_FALSE(stream.addAlarmConfig(changed, changedTable)) << c.what;
    EXPECT_EQ(device->ydbRequestBytes().size(), before) << c.what;
    EXPECT_EQ(tracesAt(TRACE_ERROR), std::vector<std::string>{c.trace}) << c.what;
  }
}

// The stored file stays good here; only what the upload is given changes. With type candidate 31,
// for example, the table gives 4 while alarm 5 holds 3, so the search runs out.
TEST_F(ConfigAlarmTest, AnUploadThatCannotPlaceASettingStopsWithItsText) {
  download();
  struct Case {
    const char* what;
    void (*change)(YdbAlarmTypes&, YdbAlarmTranslation&, YdbAlarmConfig&);
    const char* trace;
  } cases[] = {
      {"type unknown", [](YdbAlarmTypes& t, YdbAlarmTranslation&, YdbAlarmConfig&) { t.erase(7); },
       "alarm(7) not found"},
      {"no type matches", [](YdbAlarmTypes& t, YdbAlarmTranslation&, YdbAlarmConfig&) { t[5].types = {31}; },
       "value of local type not found"},
      {"confirm untranslated", [](YdbAlarmTypes&, YdbAlarmTranslation& tb, YdbAlarmConfig&) { tb.erase(20); },
       "index of global confirm not found"},
      {"two default reactions",
       [](YdbAlarmTypes& t, YdbAlarmTranslation&, YdbAlarmConfig&) { t[7].defaultReactions[4] = 0; },
       "invalid size of loc. reactions - must be only 1"},
      {"param count", [](YdbAlarmTypes& t, YdbAlarmTranslation&, YdbAlarmConfig&) { t[5].defaultParams.erase(2); },
       "invalid size of loc. params"},
      {"no param matches",
       [](YdbAlarmTypes& t, YdbAlarmTranslation&, YdbAlarmConfig&) { t[5].localParams[2] = {60}; },
       "value of local reaction not found"},
      {"alarm held already",
       [](YdbAlarmTypes&, YdbAlarmTranslation&, YdbAlarmConfig& c) { c.alarms[7] = YdbAlarmSetting{}; },
       "insert alarm(7) failed"},
      {"count differs", [](YdbAlarmTypes&, YdbAlarmTranslation&, YdbAlarmConfig& c) { c.count = 1; },
       "invalid size"},
  };
  for (const Case& c : cases) {
    YdbAlarmTypes changedTypes = types;
    YdbAlarmTranslation changedTable = table;
    YdbAlarmConfig got;
    got.count = config.count;
    // Has to follow the setting of the count, or the case that changes it to 1 would be
    // overwritten.
    c.change(changedTypes, changedTable, got);
    ConfigTOStream stream(online());
    stream.setObjLogAddr(CLogAddr(kFirst, kTo));
    tracesAt(TRACE_ERROR);
    EXPECT_FALSE(stream.getAlarmConfig(got, changedTable, changedTypes, ConfigTOStream::kUploadFile)) << c.what;
    EXPECT_EQ(tracesAt(TRACE_ERROR), std::vector<std::string>{c.trace}) << c.what;
  }
  // The online mask is refused with its own text. The loop's last check has already taken the
  // earlier traces, so none need dropping here.
  YdbAlarmConfig got;
  ConfigTOStream stream(online());
  stream.setObjLogAddr(CLogAddr(kFirst, kTo));
  EXPECT_FALSE(stream.getAlarmConfig(got, table, types, ConfigTOStream::kUploadOnline));
  EXPECT_EQ(tracesAt(TRACE_ERROR), std::vector<std::string>{"invalid mask"});
}

TEST_F(ConfigAlarmTest, ADamagedAlarmFileIsRefusedWithoutReadingPastItsEnd) {
  download();
  const std::string path = testhost::CHostDevice::objectFilePath(kTo, YDB_ALMCFG);
  Bytes whole;
  ASSERT_TRUE(device->readFile(path, whole));
  // Runs from an empty file to one byte short. A refusal is fine at any length; an accepted prefix
  // must still hold correct global settings.
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    // Cut from the untouched bytes each time, since the previous round has overwritten the file.
    device->writeFile(path, Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
    YdbAlarmConfig got;
    if (!upload(got)) continue;
    // Accepted only where the cut falls between sections: the global settings are whole.
    for (const auto& [number, alarm] : got.alarms) {
      EXPECT_EQ(alarm.reaction, config.alarms[number].reaction) << cut;
      EXPECT_EQ(alarm.diagBuffer, config.alarms[number].diagBuffer) << cut;
    }
  }
  // The global count claims more records than the section holds.
  Bytes bad = whole;
  const size_t globalCount = 44 + 8 + 10;
  // The count becomes at least 127, which at 9 bytes a record needs 1143 bytes where the section
  // has 18.
  bad[globalCount] = 0x7F;
  device->writeFile(path, bad);
  YdbAlarmConfig got;
  // Drops what the refused prefixes traced, so that the single error counted below belongs to this
  // upload.
  tracesAt(TRACE_ERROR);
  EXPECT_FALSE(upload(got));
  EXPECT_EQ(tracesAt(TRACE_ERROR).size(), 1u);
}

}  // namespace
