/*
 * Drives the alarm readers and writers from one table: each FormCase row pairs a writer and a
 * reader with the exact text and binary bytes expected between them. The same rows serve three
 * tests, for the written bytes, for reading back, and for refusing shortened input, so a new row
 * is covered by all three. The containers behind the rows are built once in models() and shared
 * read-only, while formCases() builds the rows anew for each test. Two further tests step outside
 * the table with hand-damaged sections and with a section that refuses writing.
 */
#include "bo/alc/alarm_forms.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "alarm_sections.h"
#include "base/fs/fs_mem.h"
#include "bo/alc/alarm.h"
#include "bo/alc/alarm_cont.h"
#include "bo/alc/alarm_stream.h"
#include "bo/alc/alarm_type.h"
#include "bo/alc/alarm_type_cont.h"

namespace {

using alarm_test::bytesOf;
using alarm_test::contentOf;
using alarm_test::sectionOf;

// An alarm container whose alarm set a test fills directly.
class FormsAlarmSetProbe : public CBoAlmCont {
 public:
  using CBoAlmCont::CBoAlmCont;
  using CBoAlmCont::m_alarms;
};

// Four different numbers, so that two fields written or read in the wrong order change the golden.
// Both maps are empty and appear as the two closing zero counts of "1 2 3 4 0 \r\n0 ".
const CBoAlarm kAlarm1234(1, 2, 3, 4, {}, {});
// Negative numbers in a field and in a map value pin the signed form: -1 is "-1" in text and
// FFFFFFFF in binary, -4 is FCFFFFFF.
const CBoAlarm kAlarmWithMaps(5, -1, 0, 7, {{1, 2}, {3, -4}}, {{9, 100}});
const CBoAlarm kAlarmOneReaction(0, 0, 0, 0, {{1, 1}}, {});

// Gives nearly every list and map at least one entry, so that counts and nesting show in the
// goldens. The possible types stay empty, which appears as "2 0": default 2, no entries.
CBoAlarmType filledType() {
  CBoAlarmType t;
  t.m_typeWord = 7;
  t.m_nameIdx = 3;
  t.m_defReaction = 1;
  // Both bases declare a member m_possibleReactions, so the name must be qualified. This one is a
  // plain value list; the one of CBoLocalAlarmType below maps a key to a list.
  t.CBoGlobAlarmType::m_possibleReactions = {1, 2};
  t.m_defConfirm = 0;
  t.m_possibleConfirms = {0};
  t.m_defType = 2;
  t.m_defDiagBufferEntry = -1;
  t.m_possibleDiagBufferEntries = {-1};
  t.m_reactionProps = {{1, 10}};
  t.m_initReactions = {{1, 1}};
  t.CBoLocalAlarmType::m_possibleReactions = {{1, {1, 2}}};
  // A key with an empty list is still an entry: it is written as "1 5 0", one entry, key 5, no
  // values.
  t.m_possibleParams = {{5, {}}};
  return t;
}

// Goldens of the two alarm types, reused inside the section goldens.
const std::string kFreshTypeText =
    "4294967295 -1\r\n2147483647 0 \r\n2147483647 0 \r\n2147483647 0 \r\n"
    "2147483647 0  0 \r\n0 \r\n0 \r\n0 \r\n0 \r\n0 ";
// Numbers are four bytes, lowest byte first, so 2147483647 becomes FFFFFF7F. The byte 20 is a
// blank that is written in binary too; line ends and the blanks after list entries exist only in
// the text form.
const std::string kFreshTypeHex =
    "FFFFFFFF 20 FFFFFFFF  FFFFFF7F 20 00000000  FFFFFF7F 20 00000000  FFFFFF7F 20 00000000  FFFFFF7F 20 00000000 "
    "20  00000000 00000000 00000000 00000000 00000000 00000000";
const std::string kFilledTypeText =
    "7 3\r\n1 2 1 2 \r\n0 1 0 \r\n2 0 \r\n-1 1 -1  1 1 10 \r\n1 1 1 \r\n1 1 2 1 2  \r\n0 \r\n0 \r\n1 5 0  ";
// Compare the start with the text "1 2 1 2": the default 1 is followed by a 20 byte, but the count
// 2 and the entries 1 and 2 follow each other without any separator.
const std::string kFilledTypeHex =
    "07000000 20 03000000  01000000 20 02000000 01000000 02000000  00000000 20 01000000 00000000  "
    "02000000 20 00000000  FFFFFFFF 20 01000000 FFFFFFFF  20  01000000 01000000 0A000000  "
    "01000000 01000000 01000000  01000000 01000000 02000000 01000000 02000000  00000000  00000000  "
    "01000000 05000000 00000000";
const std::string kAlarm1234Text = "1 2 3 4 0 \r\n0 ";
const std::string kAlarm1234Hex = "01000000 20 02000000 20 03000000 20 04000000 20 00000000 00000000";

// What a reader made of a section: whether it accepted it, and whether the result equals the
// model that was written.
struct Outcome {
  // Either the section is free of errors after reading or the reader itself returned success,
  // depending on how that reader reports failure.
  bool accepted;
  bool equal;
};

// One row of the table. The hex column goes through bytesOf, which drops the blanks, so its
// grouping is for the eye only and a real blank byte has to be spelled 20.
struct FormCase {
  const char* name;
  std::function<void(FsSecCl&)> write;
  std::function<Outcome(FsSecCl&)> read;
  std::string text;
  std::string hex;
};

// Builds the reader for types that report failure only through the section's error state. The
// model is captured by value because callers pass temporaries that are gone by the time the
// returned function runs.
template <class T, class Read>
std::function<Outcome(FsSecCl&)> readsBack(const T& model, Read readInto) {
  return [model, readInto](FsSecCl& s) {
    T read{};
    readInto(s, read);
    return Outcome{s.getError() == FS_SEC_OK, read == model};
  };
}

// The containers of the section rows. They live as long as the table.
struct Models {
  Models() {
    // Stored in ascending id order, so 2 comes before 16 in the golden; 16 is 10000000 in binary.
    alarmSet.m_alarms = {{2, kAlarm1234}, {16, kAlarmOneReaction}};
    types.addAlarmType(5, CBoAlarmType());
    types.addAlarmType(9, filledType());
    types.valueList() = {{1, 100}, {-2, 0xFFFFFFFF}};
    types.stringTable() = {{-2, 7}, {5, -1}};
    streamTypes.addAlarmType(5, CBoAlarmType());
    streamTypes.valueList() = {{4, 4}};  // not written: the value list is the instance type's
    streamValues.valueList() = {{3, 7}};
    streamAlarms.m_alarms = {{2, kAlarm1234}};
    // Each list offers the default 9 and one other value, and those others are 1, 2, 3 and 4, the
    // fields of kAlarm1234. An alarm that still held its defaults would be 9 9 9 9, so equality in
    // the upload row shows that the values came from the section.
    CBoAlarmType upload;
    upload.m_defReaction = 9;
    upload.CBoGlobAlarmType::m_possibleReactions = {9, 1};
    upload.m_defConfirm = 9;
    upload.m_possibleConfirms = {9, 2};
    upload.m_defType = 9;
    upload.m_possibleTypes = {9, 3};
    upload.m_defDiagBufferEntry = 9;
    upload.m_possibleDiagBufferEntries = {9, 4};
    uploadTypes.addAlarmType(2, upload);
  }

  FormsAlarmSetProbe alarmSet{nullptr};
  CBoAlmTypeCont types;
  CBoAlmTypeCont streamTypes;
  CBoAlmTypeCont streamValues;
  // Keeps the address of streamTypes, which is where the alarm stream finds the types it writes. A
  // copied or moved Models would still point into the old object, so models() builds it in place
  // and hands out a reference.
  FormsAlarmSetProbe streamAlarms{&streamTypes};
  CBoAlmTypeCont uploadTypes;
};

// Built on the first call and kept until the program ends, which is what lets the rows refer to
// the containers by reference after formCases() has returned.
const Models& models() {
  static const Models m;
  return m;
}

std::vector<FormCase> formCases() {
  const Models& m = models();
  // A local of this function, so the row using it captures a copy; capturing it by reference, as
  // is done with m, would leave the row with a dangling reference.
  const CBoAlarmType filled = filledType();
  return {
      {"empty value list", [](FsSecCl& s) { writeValueList(s, {}); },
       readsBack(CBoValueList{}, [](FsSecCl& s, CBoValueList& v) { readValueList(s, v); }), "0 ", "00000000"},
      {"value list", [](FsSecCl& s) { writeValueList(s, {3, -2}); },
       readsBack(CBoValueList{3, -2}, [](FsSecCl& s, CBoValueList& v) { readValueList(s, v); }), "2 3 -2 ",
       "02000000 03000000 FEFFFFFF"},
      {"index map", [](FsSecCl& s) { writeIndexMap(s, {{-1, 5}, {2, -3}}); },
       readsBack(CBoIndexMap{{-1, 5}, {2, -3}}, [](FsSecCl& s, CBoIndexMap& v) { readIndexMap(s, v); }), "2 -1 5 2 -3 ",
       "02000000 FFFFFFFF 05000000 02000000 FDFFFFFF"},
      {"list map", [](FsSecCl& s) { writeListMap(s, {{1, {}}, {4, {7, 8}}}); },
       readsBack(CBoListMap{{1, {}}, {4, {7, 8}}}, [](FsSecCl& s, CBoListMap& v) { readListMap(s, v); }),
       "2 1 0  4 2 7 8  ", "02000000 01000000 00000000 04000000 02000000 07000000 08000000"},
      {"value-list map", [](FsSecCl& s) { writeValueListMap(s, {{-5, 0xFFFFFFFF}, {6, 1}}); },
       readsBack(CBoValueListMap{{-5, 0xFFFFFFFF}, {6, 1}},
                 [](FsSecCl& s, CBoValueListMap& v) { readValueListMap(s, v); }),
       "2 -5 4294967295 6 1 ", "02000000 FBFFFFFF FFFFFFFF 06000000 01000000"},
      {"alarm with empty maps", [](FsSecCl& s) { s << kAlarm1234; },
       readsBack(kAlarm1234, [](FsSecCl& s, CBoAlarm& a) { s >> a; }), kAlarm1234Text, kAlarm1234Hex},
      {"alarm with maps", [](FsSecCl& s) { s << kAlarmWithMaps; },
       readsBack(kAlarmWithMaps, [](FsSecCl& s, CBoAlarm& a) { s >> a; }), "5 -1 0 7 2 1 2 3 -4 \r\n1 9 100 ",
       "05000000 20 FFFFFFFF 20 00000000 20 07000000 20 02000000 01000000 02000000 03000000 FCFFFFFF "
       "01000000 09000000 64000000"},
      {"fresh alarm type", [](FsSecCl& s) { s << CBoAlarmType(); },
       readsBack(CBoAlarmType(), [](FsSecCl& s, CBoAlarmType& t) { s >> t; }), kFreshTypeText, kFreshTypeHex},
      {"filled alarm type", [filled](FsSecCl& s) { s << filled; },
       readsBack(filled, [](FsSecCl& s, CBoAlarmType& t) { s >> t; }), kFilledTypeText, kFilledTypeHex},
      {"alarm set of the object data", [&m](FsSecCl& s) { EXPECT_TRUE(m.alarmSet.saveAlarmSet(s)); },
       [&m](FsSecCl& s) {
         CBoAlmCont read(nullptr);
         const bool ok = read.loadAlarmSet(s);
         // This lambda also runs on shortened sections, so the check covers failure as well: a
         // refused load must not leave the container marked as loaded.
         EXPECT_EQ(ok, read.isLoaded());
         return Outcome{ok, read.alarms() == m.alarmSet.alarms()};
       },
       "2 2 " + kAlarm1234Text + " 16 0 0 0 0 1 1 1 \r\n0 ",
       "02000000 20 02000000 20 " + kAlarm1234Hex +
           " 20 10000000 20 00000000 20 00000000 20 00000000 20 00000000 20 01000000 01000000 01000000 00000000"},
      {"alarm list of the type description", [&m](FsSecCl& s) { EXPECT_TRUE(m.types.saveAlarmList(s)); },
       [&m](FsSecCl& s) {
         CBoAlmTypeCont read;
         const bool ok = read.loadAlarmList(s);
         // The string table is not compared here because it has a section of its own, in the next
         // row. The value list follows the types in key order, so -2 comes before 1 although it
         // was given second.
         return Outcome{ok, read.alarmTypes() == m.types.alarmTypes() && read.valueList() == m.types.valueList()};
       },
       "2 5 " + kFreshTypeText + "  9 " + kFilledTypeText + " \r\n2 -2 4294967295 1 100 ",
       "02000000 20 05000000 20 " + kFreshTypeHex + " 20 20 09000000 20 " + kFilledTypeHex +
           " 20 02000000 FEFFFFFF FFFFFFFF 01000000 64000000"},
      {"string table of the type description", [&m](FsSecCl& s) { EXPECT_TRUE(m.types.saveStringTable(s)); },
       [&m](FsSecCl& s) {
         CBoAlmTypeCont read;
         const bool ok = read.loadStringTable(s);
         return Outcome{ok, read.stringTable() == m.types.stringTable()};
       },
       "2 -2 7 5 -1 ", "02000000 FEFFFFFF 07000000 05000000 FFFFFFFF"},
      {"alarm stream with neither flag",
       [&m](FsSecCl& s) { writeAlarmStream(s, m.streamAlarms, &m.streamValues, false, false); },
       [&m](FsSecCl& s) {
         CBoAlarmStreamData read;
         const bool ok = readAlarmStream(s, read) == ALM_READ_OK;
         // With neither flag set the alarm and type counts are 0, yet the value list between them
         // is still written: "1 3 7" is one entry, key 3, value 7.
         return Outcome{ok,
                        read.alarms.empty() && read.alarmTypes.empty() && read.valueList == m.streamValues.valueList()};
       },
       "0\r\n1 3 7 0\r\n", "00000000 01000000 03000000 07000000 00000000"},
      {"alarm stream of a type without value list",
       [&m](FsSecCl& s) { writeAlarmStream(s, m.streamAlarms, nullptr, false, false); },
       [](FsSecCl& s) {
         CBoAlarmStreamData read;
         const bool ok = readAlarmStream(s, read) == ALM_READ_OK;
         // A null value list is written as a count of 0, so the stream keeps its three parts and
         // the reader needs no special case.
         return Outcome{ok, read.alarms.empty() && read.alarmTypes.empty() && read.valueList.empty()};
       },
       "0\r\n0 0\r\n", "00000000 00000000 00000000"},
      {"alarm stream with both flags",
       [&m](FsSecCl& s) { writeAlarmStream(s, m.streamAlarms, &m.streamValues, true, true); },
       [&m](FsSecCl& s) {
         CBoAlarmStreamData read;
         const bool ok = readAlarmStream(s, read) == ALM_READ_OK;
         // The three parts come from different places: alarms from the alarm container, values
         // from the container passed separately, types from the one the alarm container points to.
         // In the golden they follow in that order, each after its count: alarm 2, value 3 7, type
         // 5.
         return Outcome{ok, read.alarms == m.streamAlarms.alarms() && read.valueList == m.streamValues.valueList() &&
                                read.alarmTypes == m.streamTypes.alarmTypes()};
       },
       "1\r\n2 " + kAlarm1234Text + "1 3 7 1\r\n5 " + kFreshTypeText,
       "01000000 02000000 20 " + kAlarm1234Hex + " 01000000 03000000 07000000 01000000 05000000 20 " + kFreshTypeHex},
      {"uploaded alarm set", [](FsSecCl& s) { writeAlarmBlock(s, {{2, kAlarm1234}}); },
       [&m](FsSecCl& s) {
         FormsAlarmSetProbe read(&m.uploadTypes);
         // The alarms are created from the upload types before the block is read, so the block is
         // applied to a container that already has its alarms.
         read.createAlarms();
         const bool ok = read.readAlarms(s) == ALM_OK;
         return Outcome{ok, read.alarms() == CBoAlarmMap{{2, kAlarm1234}}};
       },
       "1\r\n2 " + kAlarm1234Text, "01000000 02000000 20 " + kAlarm1234Hex},
  };
}

// Writes one row into a new memory section. The mode is set before writing because it decides the
// form of each number, and the error check separates a failed write from a wrong golden.
std::string written(const FormCase& c, bool binary) {
  FsSecClMem s;
  s.setBinary(binary);
  c.write(s);
  EXPECT_EQ(s.getError(), FS_SEC_OK);
  return contentOf(s);
}

TEST(AlarmFormsTest, EachFormWritesItsGoldenTextAndBinaryBytes) {
  for (const FormCase& c : formCases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(written(c, false), c.text);
    EXPECT_EQ(written(c, true), bytesOf(c.hex));
  }
}

TEST(AlarmFormsTest, EachReaderReadsBackWhatWasWrittenToTheLastByte) {
  for (const FormCase& c : formCases()) {
    for (bool binary : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (binary ? " binary" : " text"));
      auto s = sectionOf(written(c, binary), binary);
      const Outcome outcome = c.read(*s);
      EXPECT_TRUE(outcome.accepted);
      EXPECT_TRUE(outcome.equal);
      EXPECT_EQ(s->getError(), FS_SEC_OK);
      // Only the binary form must be used up completely. A text section may keep the blanks and
      // line ends that follow its last number.
      if (binary) {
        EXPECT_EQ(s->remaining(), 0u);
      }
    }
  }
}

// Every binary byte is read, so every shorter binary section is refused; a text section is
// refused once its last number is gone (the blanks after it are not needed).
TEST(AlarmFormsTest, TruncatedSectionsAreRefusedWithTheSectionsError) {
  for (const FormCase& c : formCases()) {
    SCOPED_TRACE(c.name);
    const std::string bytes = written(c, true);
    // Starts at 0, the empty section, and stops one byte short of the whole.
    for (size_t n = 0; n < bytes.size(); ++n) {
      auto s = sectionOf(bytes.substr(0, n), true);
      EXPECT_FALSE(c.read(*s).accepted) << "binary length " << n;
      // Which error appears depends on where the cut falls, so both are accepted. The damaged
      // sections in the next test show each of them: a missing entry gives the end of data, an
      // impossible count gives a format error.
      EXPECT_TRUE(s->getError() == FS_SEC_END_OF_DATA || s->getError() == FS_SEC_FORMAT)
          << "binary length " << n << " error " << s->getError();
    }
    std::string text = written(c, false);
    // Two cuts: first the trailing blanks, then the last number. "2 3 -2 " becomes "2 3 -2" and
    // then "2 3 ". For "0 " the second search finds nothing and returns npos, and npos + 1 wraps
    // to 0, so the whole text is erased as intended.
    text.erase(text.find_last_not_of(" \r\n") + 1);
    text.erase(text.find_last_of(" \r\n") + 1);
    auto s = sectionOf(text, false);
    EXPECT_FALSE(c.read(*s).accepted) << "text " << text;
    EXPECT_NE(s->getError(), FS_SEC_OK);
  }
}

TEST(AlarmFormsTest, DamagedSectionsSetTheirErrorAndKeepWhatTheyRead) {
  struct Case {
    const char* name;
    std::string bytes;
    bool binary;
    std::function<void(FsSecCl&)> read;
    LONG error;
  };
  // Declared outside the table because the lambdas fill them by reference and the checks after the
  // loop look at what remained.
  CBoIndexMap map;
  CBoValueList list;
  // Shared by the text and the binary alarm case. Both stop after the second field, at the letter
  // x or at the byte 58 where a blank belongs, so the checks after the loop hold whichever ran
  // last.
  CBoAlarm alarm;
  // The two value-list cases end differently: the count 4000000000 is refused as a format error,
  // while a count of 3 with two entries runs into the end of the data.
  const Case cases[] = {
      {"index map with a repeated key", "3 1 5 1 6 2 7 ", false, [&](FsSecCl& s) { readIndexMap(s, map); },
       FS_SEC_FORMAT},
      {"list map with a repeated key", "2 1 0  1 1 4  ", false,
       [&](FsSecCl& s) {
         CBoListMap lists;
         readListMap(s, lists);
         // Key 1 comes twice, first with no values and then with the single value 4, and the later
         // list is the one that remains.
         EXPECT_EQ(lists, (CBoListMap{{1, {4}}}));
       },
       FS_SEC_FORMAT},
      {"value list longer than its section", "4000000000 1 ", false, [&](FsSecCl& s) { readValueList(s, list); },
       FS_SEC_FORMAT},
      {"value list with fewer entries than its count", "3 1 2 ", false, [&](FsSecCl& s) { readValueList(s, list); },
       FS_SEC_END_OF_DATA},
      {"alarm with a letter for its type", "1 2 x 4 0 \r\n0 ", false, [&](FsSecCl& s) { s >> alarm; },
       FS_SEC_NOT_SIGNED},
      {"binary alarm without its blank", bytesOf("01000000 20 02000000 58 03000000 20 04000000 20 00000000 00000000"),
       true, [&](FsSecCl& s) { s >> alarm; }, FS_SEC_FORMAT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = sectionOf(c.bytes, c.binary);
    c.read(*s);
    EXPECT_EQ(s->getError(), c.error);
  }
  // The pair 2, 7 stands behind the repeated key, so its presence shows that the map is read to
  // its end although the error is already set.
  EXPECT_EQ(map, (CBoIndexMap{{1, 6}, {2, 7}})) << "a repeated key keeps the value read last";
  EXPECT_EQ(alarm.m_reaction, 1);
  EXPECT_EQ(alarm.m_confirm, 2);
  EXPECT_EQ(alarm.m_type, ALM_NO_VALUE) << "fields after the error stay as they were";
}

// A section that is not open for writing refuses every byte; the section writers say so.
TEST(AlarmFormsTest, SectionWritersReportARefusingSection) {
  const Models& m = models();
  // The first two writers return their success themselves; writeAlarmStream returns the section,
  // whose error state is turned into the same bool here.
  const std::function<bool(FsSecCl&)> writers[] = {
      [&m](FsSecCl& s) { return m.alarmSet.saveAlarmSet(s); },
      [&m](FsSecCl& s) { return m.types.saveAlarmList(s); },
      [&m](FsSecCl& s) {
        return writeAlarmStream(s, m.streamAlarms, &m.streamTypes, true, true).getError() == FS_SEC_OK;
      },
  };
  for (const auto& write : writers) {
    // Declared before the section, so it is destroyed after it and the stream outlives the section
    // attached to it.
    CComPtr<IStream> stream;
    ASSERT_EQ(FsStream::create(&stream.p), S_OK);
    FsSecCl readOnly;
    // Attached with flags 0, which leaves the section without write access.
    ASSERT_EQ(readOnly.attach(stream.p, 0), FS_OK);
    EXPECT_FALSE(write(readOnly));
    EXPECT_NE(readOnly.getError(), FS_SEC_OK);
    // A refused write must leave nothing behind, not even a leading count.
    EXPECT_EQ(readOnly.getSize(), 0u);
  }
}

}  // namespace
