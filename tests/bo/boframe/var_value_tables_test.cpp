/*
 * Pins the text and binary forms of the variable tables: values, units, dynamic arrays,
 * attributes, bit fields and comments. One set of filled tables is written through a list of
 * format cases, compared with literal text and hex, read into fresh tables and written again.
 * Further tests cover repeated keys, which tables treat differently, as well as truncated input,
 * broken sections and the lookup of an entry by configuration mask.
 */
#include "bo/boframe/var_value_tables.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "base/fs/fs_mem.h"
#include "bo/boframe/var_comments.h"
#include "platform/com_ptr.h"
#include "test_support/sections.h"

namespace {

using test_support::contentOf;
using test_support::sectionOf;



std::string hex(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  // The unsigned type matters: a negative char shifted right would index before the digits.
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// One instance of every table, filled with a few entries.
struct Tables {
  // The literals in kFormats spell out exactly these entries, so a change here needs the matching
  // change in both the text and the hex there.
  Tables() {
    instValues.try_emplace(VarExtKey(5, 3), std::make_unique<VarInstValue>(StConstEntryID(7), 2, -1));
    // A key without a record is a valid entry; it is stored as the key followed by a 0 flag.
    instValues.try_emplace(VarExtKey(6, 1), nullptr);
    // Both unit tables use keys 1 and 4, because an instance unit is written together with the
    // type's default for the same key.
    currentUnits.insert({{1, 3}, {4, 5}});
    typeDefaults.insert({{1, 2}, {4, 4}});
    resolve.emplace(100, 5);
    resolve.emplace(101, 7);
    used[5] = {6, 7};
    auto typeValue = std::make_unique<VarTypeValue>();
    typeValue->Act = StConstEntryID(1);
    typeValue->Unit = 0;
    typeValue->Min = StConstEntryID(2);
    typeValue->Max = StConstEntryID(3);
    typeValues.try_emplace(VarExtKey(5, 1), std::move(typeValue));
    // Two arrays under one key, which the multimap must keep apart.
    dynArrays.emplace(VarExtKey(5, 1), 100);
    dynArrays.emplace(VarExtKey(5, 1), 200);
    attribs.try_emplace(VarExtKey(5, 1), std::make_unique<VarExt>(VarExt{1, 2, 3, 4, 5}));
    attribs.try_emplace(VarExtKey(6, 1), nullptr);
    bitTypes.emplace(1, BitType{30, 31});
    bitFields.emplace(VarExtKey(5, 1), BitEntry{0, 1, 0});
    comments.varTexts().emplace(VarExtKey(5, 3), 40);
    comments.typeTexts().emplace(TypeExtKey("Ab", 1), 41);
  }

  CVarInstValueTable instValues;
  CUnitEntryTable currentUnits;
  CUnitEntryTable typeDefaults;
  CResolveTable resolve;
  CUsedUnitTable used;
  CUnitEntryTable defaults{{{5, 6}}};
  CVarTypeValueTable typeValues;
  CDynArrayTable dynArrays;
  CAttribTable attribs;
  CBitTypeTable bitTypes;
  CBitFieldTable bitFields;
  // Saving and loading work on ids alone, so no resource library is needed.
  CBoVarComment comments{nullptr};
};

// Writes a table group, and reads it back and writes it again (into fresh tables).
struct FormatCase {
  const char* name;
  std::function<LONG(FsSecCl&, const Tables&)> write;
  // Reads from in and writes what it got to out; the first failure is returned.
  std::function<LONG(FsSecCl& in, FsSecCl& out)> reread;
  const char* text;
  // Hex pairs separated by spaces, as hex() prints them.
  const char* binary;
};

// Fits the bool answers of the comment functions to the result codes of the table functions.
LONG boolResult(bool ok, LONG failure) { return ok ? VAR_OK : failure; }

// Separators are part of the pinned text: some forms end in a space or hold line breaks, others do
// not, so the spacing in these literals must not be tidied.
const std::array<FormatCase, 9> kFormats{{
    {"instance values",
     [](FsSecCl& s, const Tables& t) { return writeVarTable(s, t.instValues); },
     [](FsSecCl& in, FsSecCl& out) {
       // In "2 5 3 1 7 2 -1 6 1 0" the count is followed by key 5/3, flag 1 and the record's Act
       // 7, Unit 2 and Fix -1, then key 6/1 with flag 0 and nothing more. The flag takes one byte
       // in binary.
       CVarInstValueTable table;
       LONG rc = readVarTable(in, table);
       return rc != VAR_OK ? rc : writeVarTable(out, table);
     },
     "2 5 3 1 7 2 -1 6 1 0",
     "02 00 00 00 05 00 00 00 03 00 00 00 01 07 00 00 00 02 00 00 00 FF FF FF FF 06 00 00 00 01 00 00 00 00"},
    {"empty instance values",
     [](FsSecCl& s, const Tables&) { return writeVarTable(s, CVarInstValueTable{}); },
     [](FsSecCl& in, FsSecCl& out) {
       // An empty table still writes its count, so a reader finds a number in either form.
       CVarInstValueTable table;
       LONG rc = readVarTable(in, table);
       return rc != VAR_OK ? rc : writeVarTable(out, table);
     },
     "0", "00 00 00 00"},
    {"instance units",
     [](FsSecCl& s, const Tables& t) { return writeInstUnits(s, t.currentUnits, t.typeDefaults); },
     [](FsSecCl& in, FsSecCl& out) {
       // Each record is key, default unit, current unit: "1 2 3" means key 1, default 2, current
       // 3.
       CUnitEntryTable current;
       LONG rc = readInstUnits(in, current);
       // The default unit is not kept; the current unit stands in for it on rewriting.
       return rc != VAR_OK ? rc : writeInstUnits(out, current, CUnitEntryTable{{{1, 2}, {4, 4}}});
     },
     "2 1 2 3 4 4 5", "02 00 00 00 01 00 00 00 02 00 00 00 03 00 00 00 04 00 00 00 04 00 00 00 05 00 00 00"},
    {"type unit tables",
     [](FsSecCl& s, const Tables& t) { return writeUnitTables(s, 429, t.resolve, t.used, t.defaults); },
     [](FsSecCl& in, FsSecCl& out) {
       // The parts follow each other without names, so the order is fixed: the size 429, two
       // references (100 to 5, 101 to 7), one group 5 offering the two units 6 and 7, and one
       // default unit 6 for 5.
       LONG size = 0;
       CResolveTable resolve;
       CUsedUnitTable used;
       CUnitEntryTable defaults;
       LONG rc = readUnitTables(in, size, resolve, used, defaults);
       return rc != VAR_OK ? rc : writeUnitTables(out, size, resolve, used, defaults);
     },
     "429\r\n2\r\n100 5 101 7 1\r\n5 2 6 7 \r\n\r\n1\r\n5 6 ",
     "AD 01 00 00 02 00 00 00 64 00 00 00 05 00 00 00 65 00 00 00 07 00 00 00 01 00 00 00 05 00 00 00 02 00 00 00 "
     "06 00 00 00 07 00 00 00 01 00 00 00 05 00 00 00 06 00 00 00"},
    {"type values",
     [](FsSecCl& s, const Tables& t) { return writeVarTable(s, t.typeValues); },
     [](FsSecCl& in, FsSecCl& out) {
       // After the flag the record is stored as Act 1, Unit 0, Fix -1, Min 2, Max 3, so Act comes
       // before the limits. Fix was not set by Tables; -1 is the record's initial value.
       CVarTypeValueTable table;
       LONG rc = readVarTable(in, table);
       return rc != VAR_OK ? rc : writeVarTable(out, table);
     },
     "1 5 1 1 1 0 -1 2 3",
     "01 00 00 00 05 00 00 00 01 00 00 00 01 01 00 00 00 00 00 00 00 FF FF FF FF 02 00 00 00 03 00 00 00"},
    {"type dynamic arrays",
     [](FsSecCl& s, const Tables& t) { return writeVarTable(s, t.dynArrays); },
     [](FsSecCl& in, FsSecCl& out) {
       // There is no record flag here; the key 5/1 is written out again for each array.
       CDynArrayTable table;
       LONG rc = readVarTable(in, table);
       return rc != VAR_OK ? rc : writeVarTable(out, table);
     },
     "2 5 1 100 5 1 200 ",
     "02 00 00 00 05 00 00 00 01 00 00 00 64 00 00 00 05 00 00 00 01 00 00 00 C8 00 00 00"},
    {"type attributes",
     [](FsSecCl& s, const Tables& t) { return writeVarTable(s, t.attribs); },
     [](FsSecCl& in, FsSecCl& out) {
       // The binary widths differ by field: A, ATO1 and ATO2 take four bytes each, G two (04 00)
       // and TE one (05).
       CAttribTable table;
       LONG rc = readVarTable(in, table);
       return rc != VAR_OK ? rc : writeVarTable(out, table);
     },
     "2 5 1 1 1 2 3 4 5 6 1 0",
     "02 00 00 00 05 00 00 00 01 00 00 00 01 01 00 00 00 02 00 00 00 03 00 00 00 04 00 05 06 00 00 00 01 00 00 00 "
     "00"},
    {"type bit fields",
     [](FsSecCl& s, const Tables& t) { return writeBitFieldTables(s, t.bitTypes, t.bitFields); },
     [](FsSecCl& in, FsSecCl& out) {
       // Bit types come first as key and two numbers, then the bit fields as key, mask and three
       // numbers, each map with its own count.
       CBitTypeTable types;
       CBitFieldTable fields;
       LONG rc = readBitFieldTables(in, types, fields);
       return rc != VAR_OK ? rc : writeBitFieldTables(out, types, fields);
     },
     "1 1 30 31 \r\n1 5 1 0 1 0 ",
     "01 00 00 00 01 00 00 00 1E 00 00 00 1F 00 00 00 01 00 00 00 05 00 00 00 01 00 00 00 00 00 00 00 01 00 00 00 "
     "00 00 00 00"},
    {"variable comments",
     [](FsSecCl& s, const Tables& t) { return boolResult(t.comments.saveComments(s), VAR_STREAM_WRITE); },
     [](FsSecCl& in, FsSecCl& out) {
       // A type name is stored as its length and its characters, "2 Ab", with no terminator in
       // binary (41 62).
       CBoVarComment comments(nullptr);
       if (!comments.loadComments(in)) return static_cast<LONG>(VAR_STREAM_READ);
       return boolResult(comments.saveComments(out), VAR_STREAM_WRITE);
     },
     "1 5 3 40 \r\n1 2 Ab 1 41 ",
     "01 00 00 00 05 00 00 00 03 00 00 00 28 00 00 00 01 00 00 00 02 00 00 00 41 62 01 00 00 00 29 00 00 00"},
}};

TEST(VarValueTablesTest, EveryTableHasItsTextAndBinaryForm) {
  const Tables tables;
  for (const FormatCase& c : kFormats) {
    SCOPED_TRACE(c.name);
    for (bool binary : {false, true}) {
      SCOPED_TRACE(binary ? "binary" : "text");
      FsSecClMem written;
      written.setBinary(binary);
      ASSERT_EQ(c.write(written, tables), VAR_OK);
      const std::string bytes = contentOf(written);
      if (binary) {
        EXPECT_EQ(hex(bytes), c.binary);
      } else {
        EXPECT_EQ(bytes, c.text);
      }
      // Reading the form and writing what was read gives the same bytes.
      auto in = sectionOf(bytes, binary);
      // A new section, so bytes of the first write cannot hide a gap in the second.
      FsSecClMem rewritten;
      rewritten.setBinary(binary);
      ASSERT_EQ(c.reread(*in, rewritten), VAR_OK);
      EXPECT_EQ(contentOf(rewritten), bytes);
    }
  }
}

TEST(VarValueTablesTest, ReadValuesKeepRecordsAndEntriesWithoutRecord) {
  auto s = sectionOf("2 5 3 1 7 2 -1 6 1 0", false);
  CVarInstValueTable table;
  table.try_emplace(VarExtKey(9, 9), nullptr);  // emptied by the load
  ASSERT_EQ(readVarTable(*s, table), VAR_OK);
  ASSERT_EQ(table.size(), 2u);
  const VarInstValue& v = *table.at(VarExtKey(5, 3));
  EXPECT_EQ(v.Act, StConstEntryID(7));
  EXPECT_EQ(v.Unit, 2);
  EXPECT_EQ(v.Fix, -1);
  // The entry itself must exist, since at() would throw, but its record stays null.
  EXPECT_FALSE(table.at(VarExtKey(6, 1)));
}

TEST(VarValueTablesTest, RepeatedValueKeyKeepsTheFirstRecordWithoutError) {
  // The second record for 5/3 (Act 8, Unit 4) is read and dropped. Value tables accept this
  // silently, whereas the maps in the next test report it.
  auto s = sectionOf("2 5 3 1 7 2 -1 5 3 1 8 4 -1", false);
  CVarInstValueTable table;
  ASSERT_EQ(readVarTable(*s, table), VAR_OK);
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(table.at(VarExtKey(5, 3))->Act, StConstEntryID(7));
}

// Maps whose stored entries repeat a key: the load fails with the section's format error.
TEST(VarValueTablesTest, RepeatedMapKeySetsFormatError) {
  struct Case {
    const char* name;
    const char* text;
    std::function<LONG(FsSecCl&)> read;
  };
  auto readUnits = [](FsSecCl& s) {
    // Only the result matters here, so the tables read are thrown away.
    LONG size = 0;
    CResolveTable resolve;
    CUsedUnitTable used;
    CUnitEntryTable defaults;
    return readUnitTables(s, size, resolve, used, defaults);
  };
  auto readBits = [](FsSecCl& s) {
    CBitTypeTable types;
    CBitFieldTable fields;
    return readBitFieldTables(s, types, fields);
  };
  auto readComments = [](FsSecCl& s) {
    CBoVarComment comments(nullptr);
    // loadComments answers just true or false; this maps it to the codes that the other readers
    // return.
    return comments.loadComments(s) ? static_cast<LONG>(VAR_OK) : static_cast<LONG>(VAR_STREAM_READ);
  };
  // Each text repeats one key in one map and is otherwise well formed. In "429 2 100 5 100 6 0 0 "
  // the reference 100 occurs twice, and the zeros are the counts of the two parts behind it.
  const std::array<Case, 5> cases{{
      {"unit references", "429 2 100 5 100 6 0 0 ", readUnits},
      {"default units", "429 0 0 2 5 6 5 7 ", readUnits},
      {"bit types", "2 1 30 31 1 32 33 0 ", readBits},
      {"variable texts", "2 5 3 40 5 3 41 0 ", readComments},
      {"type texts", "0 2 2 Ab 1 41 2 Ab 1 42 ", readComments},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = sectionOf(c.text, false);
    EXPECT_EQ(c.read(*s), VAR_STREAM_READ);
    // The section must carry the error too, not only the return value.
    EXPECT_EQ(s->getError(), FS_SEC_FORMAT);
  }
}

TEST(VarValueTablesTest, KeysDifferingOnlyInMaskOrLetterCaseAreNotRepeats) {
  // Keys 5/3 and 5/2 differ in the mask, and "Ab" and "aB" in letter case, so each map ends up
  // with two entries.
  auto s = sectionOf("2 5 3 40 5 2 41 2 2 Ab 1 42 2 aB 1 43 ", false);
  CBoVarComment comments(nullptr);
  ASSERT_TRUE(comments.loadComments(*s));
  EXPECT_EQ(comments.varTexts().size(), 2u);
  EXPECT_EQ(comments.typeTexts().size(), 2u);
}

TEST(VarValueTablesTest, RepeatedPhysicalGroupOfOfferedUnitsEndsTheLoad) {
  // After the size and zero references come two groups, both with key 5: one offering unit 6, one
  // offering 7. The load stops at the second, so the list stays {6} and the default pair "5 6" is
  // not reached.
  auto s = sectionOf("429 0 2 5 1 6 5 1 7 1 5 6 ", false);
  LONG size = 0;
  CResolveTable resolve;
  CUsedUnitTable used;
  CUnitEntryTable defaults;
  EXPECT_EQ(readUnitTables(*s, size, resolve, used, defaults), VAR_STREAM_READ);
  EXPECT_EQ(used.at(5), (std::list<LONG>{6}));
  EXPECT_TRUE(defaults.empty());
}

TEST(VarValueTablesTest, MultimapsKeepRepeatedKeysInStoredOrder) {
  // The arrays are out of numeric order on purpose: sorting them would give 100, 200, 300, while a
  // multimap keeps equal keys in the order of insertion.
  auto s = sectionOf("3 5 1 300 5 1 100 5 1 200 ", false);
  CDynArrayTable table;
  ASSERT_EQ(readVarTable(*s, table), VAR_OK);
  std::vector<LONG> arrays;
  for (const auto& [key, array] : table) arrays.push_back(array);
  EXPECT_EQ(arrays, (std::vector<LONG>{300, 100, 200}));
}

// An instance whose current units outnumber the type's default units (another type version)
// must still load what it saved.
TEST(VarValueTablesTest, InstanceUnitsCountOnlyTheRecordsWritten) {
  // Key 8 has no default unit in the type, so no record is written for it. The count must then be
  // 2, not 3, or the reader would look for a third record.
  const CUnitEntryTable current{{{1, 3}, {4, 5}, {8, 9}}};
  const CUnitEntryTable typeDefaults{{{1, 2}, {4, 4}}};
  FsSecClMem s;
  ASSERT_EQ(writeInstUnits(s, current, typeDefaults), VAR_OK);
  EXPECT_EQ(contentOf(s), "2 1 2 3 4 4 5");
  s.seek(0, 0);
  CUnitEntryTable read;
  ASSERT_EQ(readInstUnits(s, read), VAR_OK);
  EXPECT_EQ(read, (CUnitEntryTable{{{1, 3}, {4, 5}}}));
}

TEST(VarValueTablesTest, TruncatedSectionFailsTheLoad) {
  // Announces two entries but holds one.
  auto s = sectionOf("2 5 3 1 7 2 -1", false);
  CVarInstValueTable table;
  EXPECT_EQ(readVarTable(*s, table), VAR_STREAM_READ);
  // Holds the count 1 and the address 5, then ends before the mask. The explicit length is needed
  // because the literal contains zero bytes, at which the string would otherwise end.
  auto b = sectionOf(std::string("\x01\x00\x00\x00\x05\x00\x00\x00", 8), true);
  CAttribTable attribs;
  EXPECT_EQ(readVarTable(*b, attribs), VAR_STREAM_READ);
  EXPECT_TRUE(attribs.empty());
}

TEST(VarValueTablesTest, AttributeFieldsReadBackExactly) {
  CAttribTable table;
  // The values sit at the edges: high bits set in the unsigned fields, a negative address and the
  // full mask, so a signed or narrower conversion on the way would show.
  table.try_emplace(VarExtKey(-4, kAllConfigurations),
                    std::make_unique<VarExt>(VarExt{0x80000001u, 0xFFFFFFFEu, 0, 0xFFFF, 0x80}));
  FsSecClMem s;
  ASSERT_EQ(writeVarTable(s, table), VAR_OK);
  s.seek(0, 0);
  CAttribTable read;
  ASSERT_EQ(readVarTable(s, read), VAR_OK);
  const VarExt& v = *read.at(VarExtKey(-4, kAllConfigurations));
  EXPECT_EQ(v.A, 0x80000001u);
  EXPECT_EQ(v.ATO1, 0xFFFFFFFEu);
  EXPECT_EQ(v.ATO2, 0u);
  EXPECT_EQ(v.G, 0xFFFF);
  EXPECT_EQ(v.TE, 0x80);
}

TEST(VarValueTablesTest, SaveRewritesTheWholeSection) {
  FsSecClMem s;
  // The old content is longer than the new form and the position is at its end, so the save has to
  // start over at the beginning and drop the remaining tail.
  s << "999999 999999 999999";
  CDynArrayTable table;
  table.emplace(VarExtKey(1, 2), 3);
  ASSERT_EQ(writeVarTable(s, table), VAR_OK);
  EXPECT_EQ(contentOf(s), "1 1 2 3 ");
}

TEST(VarValueTablesTest, SaveOnBrokenSectionAnswersWriteError) {
  const Tables tables;
  // A section that was never given a stream.
  FsSecCl noStream;
  EXPECT_EQ(writeVarTable(noStream, tables.instValues), VAR_STREAM_WRITE);
  FsSecClMem failed;
  // An error set beforehand must make the save fail, not be cleared by it.
  failed.setFormatError();
  EXPECT_EQ(writeBitFieldTables(failed, tables.bitTypes, tables.bitFields), VAR_STREAM_WRITE);
  EXPECT_FALSE(tables.comments.saveComments(failed));
}

TEST(VarExtKeyTest, ApplicableEntryIsTheFirstWhoseMaskContainsTheConfiguration) {
  CVarTypeValueTable table;
  // Addresses 4 and 6 have masks that fit configurations 1 and 4, so a search that strays from
  // address 5 returns a wrong entry.
  table.try_emplace(VarExtKey(4, 0x1), nullptr);
  table.try_emplace(VarExtKey(5, 0x3), nullptr);
  table.try_emplace(VarExtKey(5, 0xC), nullptr);
  table.try_emplace(VarExtKey(6, 0x4), nullptr);
  struct Case {
    LONG adr;
    DWORD cfg;
    DWORD expectedMask;  // 0: none
  };
  // Configuration 0 is contained in any mask, so it gets the first entry, 0x3. For 4 the mask 0x3
  // does not fit and the search goes on to 0xC; 0x10 is in neither mask, and address 7 has no
  // entry.
  const std::array<Case, 6> cases{{{5, 0, 0x3}, {5, 1, 0x3}, {5, 2, 0x3}, {5, 4, 0xC}, {5, 0x10, 0}, {7, 0, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.adr << "/" << c.cfg);
    auto it = findApplicableEntry(table, c.adr, c.cfg);
    if (c.expectedMask == 0) {
      EXPECT_EQ(it, table.end());
    } else {
      ASSERT_NE(it, table.end());
      EXPECT_EQ(it->first, VarExtKey(c.adr, c.expectedMask));
    }
  }
}

}  // namespace
