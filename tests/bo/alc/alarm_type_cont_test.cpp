/*
 * Exercises the alarm-type container, which holds types by id, a value list and a string table.
 * The first two are loaded and cleared together, while the string table has its own load, save and
 * clear calls. A text is found in two steps: the string table turns an index into a resource id,
 * and the library behind the handle turns that id into characters. Tests that count trace records
 * reset the shared fake state just before the call they examine.
 */
#include "bo/alc/alarm_type_cont.h"

#include <gtest/gtest.h>

#include <list>
#include <string>

#include "../../co/trace/fake_trace_library.h"
#include "alarm_sections.h"
#include "alarm_texts.h"

namespace {

using alarm_test::sectionOf;

// The text form of a default-constructed type: type word and name index, four defaults that each
// have an empty list, then six empty maps.
const std::string kFreshType =
    "4294967295 -1\r\n2147483647 0 \r\n2147483647 0 \r\n2147483647 0 \r\n"
    "2147483647 0  0 \r\n0 \r\n0 \r\n0 \r\n0 \r\n0 ";

TEST(AlarmTypeContTest, KeepsAlarmTypesByIdAndClearEmptiesTypesAndValues) {
  CBoAlmTypeCont types;
  CBoAlarmType named;
  named.m_nameIdx = 4;
  EXPECT_TRUE(types.addAlarmType(9, CBoAlarmType()));
  EXPECT_TRUE(types.addAlarmType(3, named));
  // A second type under an id in use is refused and the first one stays, as the name index 4 below
  // confirms.
  EXPECT_FALSE(types.addAlarmType(3, CBoAlarmType()));
  // Ids come in ascending order, although 9 was added before 3.
  EXPECT_EQ(types.getAlarmIds(), (std::list<ULONG>{3, 9}));
  ASSERT_NE(types.getAlarmType(3), nullptr);
  EXPECT_EQ(types.getAlarmType(3)->m_nameIdx, 4);
  EXPECT_EQ(types.getAlarmType(4), nullptr);

  types.valueList()[1] = 2;
  types.clear();
  EXPECT_TRUE(types.alarmTypes().empty());
  EXPECT_TRUE(types.valueList().empty());
}

TEST(AlarmTypeContTest, LoadAlarmListReplacesTheTypesOrFails) {
  struct Case {
    const char* name;
    std::string text;
    bool loaded;
    std::list<ULONG> ids;
    CBoValueListMap values;
  };
  // The failing rows fix what is left after an error. Types read completely before it stay, so a
  // repeated id 5 leaves {5}, while a type that breaks off is not added. In none of these rows
  // does a value reach the value list.
  const Case cases[] = {
      {"two types and a value", "2 5 " + kFreshType + "  6 " + kFreshType + " \r\n1 -1 7 ", true, {5, 6}, {{-1, 7}}},
      {"no types", "0\r\n0 ", true, {}, {}},
      {"repeated id", "2 5 " + kFreshType + "  5 " + kFreshType + " \r\n1 -1 7 ", false, {5}, {}},
      {"no value list", "1 5 " + kFreshType + " \r\n", false, {5}, {}},
      {"damaged type", "1 5 4294967295 -1\r\nx", false, {}, {}},
      {"no count", "", false, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CBoAlmTypeCont types;
    // Old contents that must be gone after every row, failing ones included; a load that failed
    // before emptying the container would still show id 77.
    types.addAlarmType(77, CBoAlarmType());
    types.valueList()[8] = 8;
    auto s = sectionOf(c.text, false);
    EXPECT_EQ(types.loadAlarmList(*s), c.loaded);
    EXPECT_EQ(types.getAlarmIds(), c.ids);
    EXPECT_EQ(types.valueList(), c.values);
  }
}

}  // namespace

namespace {

TEST(AlarmTypeContTest, StringTableRoundTripsAndSurvivesClear) {
  CBoAlmTypeCont types;
  types.stringTable()[-2] = 7;
  types.stringTable()[5] = -1;
  auto s = alarm_test::sectionOf("", false);
  ASSERT_TRUE(types.saveStringTable(*s));
  EXPECT_EQ(alarm_test::contentOf(*s), "2 -2 7 5 -1 ");
  types.clear();
  // clear() leaves the string table alone; clearStringTable() is the call that empties it.
  EXPECT_EQ(types.stringTable().size(), 2u);

  CBoAlmTypeCont read;
  // An entry that is not in the section, so the comparison below fails if loading merges instead
  // of replacing.
  read.stringTable()[1] = 1;
  // The section stands behind the bytes just written, so it is set back to its start before
  // reading.
  s->seek(0, 0);
  ASSERT_TRUE(read.loadStringTable(*s));
  EXPECT_EQ(read.stringTable(), types.stringTable());
  read.clearStringTable();
  EXPECT_TRUE(read.stringTable().empty());
}

TEST(AlarmTypeContTest, StringTableWithARepeatedKeyFails) {
  CBoAlmTypeCont read;
  auto s = alarm_test::sectionOf("2 1 5 1 6 ", false);
  EXPECT_FALSE(read.loadStringTable(*s));
  EXPECT_EQ(s->getError(), FS_SEC_FORMAT);
}

}  // namespace

namespace {

// Constructed at namespace scope, so it is in place before the tests of this file run and stays
// until the program ends.
const fake::InstallAsProcessLoader g_installTypeTexts;

TEST(AlarmTypeContTest, StringTableTextsComeWholeFromTheResourceLibrary) {
  // Declared before the container, which is given the address of the handle, so the library is
  // still there for as long as the container is used.
  alarm_test::AlarmTextLibrary library;
  CBoAlmTypeCont types(library.handle());
  types.stringTable() = alarm_test::AlarmTextLibrary::stringTable();
  struct Case {
    const char* name;
    LONG index;
    std::string text;
  };
  // The lengths probe the growing text buffer. 255 characters and their terminator just fill 256;
  // 600 fit neither 256 nor 512 and need 1024, two doublings. Index 3 is in the string table, but
  // its resource id 999 is not in the library, which gives an empty text.
  const Case cases[] = {
      {"short text", 0, "Overheat"},
      {"text that fills the first buffer", 1, alarm_test::kLongText},
      {"text that needs two doublings", 2, alarm_test::kLongerText},
      {"resource the library lacks", 3, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(std::string(types.getStringTableText(c.index).chars()), c.text);
  }
}

TEST(AlarmTypeContTest, StringTableTextWithoutIndexOrLibraryIsEmpty) {
  alarm_test::AlarmTextLibrary library;
  CBoAlmTypeCont types(library.handle());
  types.stringTable() = alarm_test::AlarmTextLibrary::stringTable();
  // Drops earlier records, so the single warning expected below can only come from the lookup of
  // index 9.
  fake::state().reset();
  EXPECT_EQ(types.getStringTableText(9).length(), 0);
  const auto records = fake::state().takeRecords();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, TRACE_WARNING);
  EXPECT_EQ(records[0].message, "text not found for idx 9");

  // Two ways of having no library: a valid pointer to a null handle, and no pointer at all. Index
  // 0 is in the string table in both, so the empty text is due to the library alone.
  const HMODULE unloaded = nullptr;
  CBoAlmTypeCont notLoaded(&unloaded);
  notLoaded.stringTable() = alarm_test::AlarmTextLibrary::stringTable();
  EXPECT_EQ(notLoaded.getStringTableText(0).length(), 0);
  CBoAlmTypeCont withoutLibrary;
  withoutLibrary.stringTable() = alarm_test::AlarmTextLibrary::stringTable();
  EXPECT_EQ(withoutLibrary.getStringTableText(0).length(), 0);
}

TEST(AlarmTypeContTest, AlarmNamesAreTheTextsOfTheNameIndices) {
  alarm_test::AlarmTextLibrary library;
  CBoAlmTypeCont types(library.handle());
  types.stringTable() = alarm_test::AlarmTextLibrary::stringTable();
  CBoAlarmType named;
  named.m_nameIdx = 0;
  types.addAlarmType(7, named);
  types.addAlarmType(2, CBoAlarmType());  // name index -1: not in the table
  const auto names = types.getAlarmNames();
  // A type without a name text still gets an entry, with an empty name, so callers find each id in
  // the result.
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(std::string(names.at(7).chars()), "Overheat");
  EXPECT_EQ(names.at(2).length(), 0);
}

TEST(AlarmTypeContTest, ValueOfAKeyOrMinusOne) {
  CBoAlmTypeCont types;
  types.valueList() = {{4, 40}, {-3, 0}};
  EXPECT_EQ(types.getValue(4), 40);
  // A stored 0 is returned as 0 and stays distinct from the value that stands for a missing key.
  EXPECT_EQ(types.getValue(-3), 0);
  EXPECT_EQ(types.getValue(5), kAlmMissingValue);
}

TEST(AlarmTypeContTest, TheBaseLoadDataIsNotMeantToBeCalled) {
  CBoAlmTypeCont types;
  fake::state().reset();
  // The base implementation loads nothing: it answers 0xFFFF and leaves one trace record telling
  // that a derived class has to supply loadData.
  EXPECT_EQ(types.loadData(0x400000, 0), 0xFFFF);
  const auto records = fake::state().takeRecords();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].message, "loadData must be overwritten");
}

}  // namespace
