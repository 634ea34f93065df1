/*
 * Pins down the configuration tables of a type container, their stored form and the attribute
 * matching of checkAttr. The tables go through saveCfgTables into a section, whose bytes are
 * either compared as they stand or put into a second section for loadCfgTables. The text and
 * binary forms carry the same numbers in the same order, so a change of layout shows up in both.
 * Other tests feed hand-written text to the loader or call the add operations directly. No test
 * leaves state behind for another.
 */
#include "bo/boframe/frame_type_var_cont.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>

#include "frame_var_cont_doubles.h"

namespace {

using frame_test::bytesOf;
using frame_test::sectionOf;
using frame_test::TypeDouble;
using frame_test::InstDouble;

std::string hex(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  // The unsigned type matters: a byte such as 0xC8 in a signed char would be negative, and its
  // shifted value would index before the start of digits.
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Configurations 1 and 2, group 7 with text 200 and entry 1 (text 5), group 8 without text.
void fill(TypeDouble& type) {
  type.setDefaultConfiguration(1);
  type.addCfgEntry(1, 100);
  type.addCfgEntry(2, -1);
  // With true the call creates the group together with its text; with false it only supplies the
  // text of a group that already exists without one.
  type.addCfgGroup(7, 200, true);
  type.addCfgGroupEntry(7, 1, 5, true);
  type.addCfgGroup(8);
}

TEST(FrameTypeVarContTest, TablesHaveTheirSectionForm) {
  struct Case {
    const char* name;
    std::function<LONG(FsSecCl&)> save;
    const char* text;
    const char* binary;
  };
  TypeDouble filled;
  fill(filled);
  TypeDouble empty;
  InstDouble inst(&filled);
  // Takes over the type's default configuration, which is why the instance case below expects a 1.
  inst.initConfiguration();
  // The order is default configuration, number of configurations, their id and text pairs, number
  // of groups, then for each group its id, text, number of entries and entry pairs. In text form a
  // blank follows each number of the type tables, with one more after the configuration table and
  // after each group. Binary form has no separators and stores 32-bit values with the low byte
  // first, so 200 is C8000000. A missing text is -1, and a missing default is 4294967295.
  const std::array cases{
      Case{"type configuration tables", [&](FsSecCl& s) { return filled.saveCfgTables(s); },
           "1 2 1 100 2 -1  2 7 200 1 1 5  8 -1 0  ",
           "01000000" "02000000" "01000000" "64000000" "02000000" "FFFFFFFF"
           "02000000" "07000000" "C8000000" "01000000" "01000000" "05000000"
           "08000000" "FFFFFFFF" "00000000"},
      Case{"empty type tables", [&](FsSecCl& s) { return empty.saveCfgTables(s); }, "4294967295 0  0 ",
           "FFFFFFFF" "00000000" "00000000"},
      Case{"instance configuration", [&](FsSecCl& s) { return inst.saveConfiguration(s); }, "1", "01000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool binary : {false, true}) {
      SCOPED_TRACE(binary ? "binary" : "text");
      // A new section for each form, so the bytes compared come from this one save.
      FsSecClMem s;
      s.setBinary(binary);
      ASSERT_EQ(c.save(s), BO_VC_OK);
      const std::string bytes = bytesOf(s);
      EXPECT_EQ(binary ? hex(bytes) : bytes, binary ? c.binary : c.text);
    }
  }
}

TEST(FrameTypeVarContTest, LoadGivesBackWhatWasSaved) {
  TypeDouble source;
  fill(source);
  for (bool binary : {false, true}) {
    SCOPED_TRACE(binary ? "binary" : "text");
    FsSecClMem out;
    out.setBinary(binary);
    ASSERT_EQ(source.saveCfgTables(out), BO_VC_OK);
    // Loading from a second section built from the raw bytes shows that the bytes alone are
    // enough, without any state of the section that wrote them.
    auto in = sectionOf(bytesOf(out), binary);
    TypeDouble target;
    target.addCfgEntry(99, 1);  // cleaned by the load
    ASSERT_EQ(target.loadCfgTables(*in), BO_VC_OK);
    EXPECT_EQ(target.getDefaultConfiguration(), 1u);
    EXPECT_EQ(target.getCfgEntryTable(), source.getCfgEntryTable());
    EXPECT_EQ(target.getConfigurationGroups(), (std::list<ULONG>{7, 8}));
    EXPECT_EQ(target.getCfgGroupTable().at(7).text, 200);
    EXPECT_EQ(target.getCfgGroupTable().at(7).entries, (std::map<ULONG, LONG>{{1, 5}}));
    EXPECT_EQ(target.getCfgGroupTable().at(8).text, kNoText);
    EXPECT_TRUE(target.isCfgTablesLoaded());
  }
}

TEST(FrameTypeVarContTest, RepeatedKeysFailTheLoadWithFormatError) {
  struct Case {
    const char* name;
    const char* text;
  };
  // The counts agree with the data, so the repeated key is the only thing wrong. In the first case
  // two configurations are announced and both have id 1, with texts 100 and 5. In the last, group
  // 7 has two entries with id 3.
  const std::array cases{
      Case{"configuration", "1 2 1 100 1 5  0 "},
      Case{"group", "1 0  2 7 1 0  7 2 0  "},
      Case{"group entry", "1 0  1 7 1 2 3 4 3 5  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = sectionOf(c.text, false);
    TypeDouble type;
    EXPECT_EQ(type.loadCfgTables(*s), BO_VC_READ_ERROR);
    // The cause is left in the section, while the return value only says that reading failed.
    EXPECT_EQ(s->getError(), FS_SEC_FORMAT);
  }
}

TEST(FrameTypeVarContTest, TruncatedSectionIsAReadError) {
  const std::string full = "1 2 1 100 2 -1  2 7 200 1 1 5  8 -1 0  ";
  // The cuts fall between numbers: 0 leaves nothing, 2 only the default configuration, 10 the
  // first of two announced configurations, and 24 ends after the text of group 7, before its
  // number of entries.
  for (size_t cut : {size_t{0}, size_t{2}, size_t{10}, size_t{24}}) {
    SCOPED_TRACE(cut);
    auto s = sectionOf(full.substr(0, cut), false);
    TypeDouble type;
    EXPECT_EQ(type.loadCfgTables(*s), BO_VC_READ_ERROR);
  }
}

// A rewrite that is shorter than what the section held must not leave the old tail behind.
TEST(FrameTypeVarContTest, ShorterRewriteEmptiesTheSection) {
  TypeDouble filled;
  fill(filled);
  TypeDouble empty;
  InstDouble inst(&filled);
  inst.initConfiguration();
  const std::string longer = "4294967295 9 1 100 2 -1 3 3 4 4 5 5 6 6 7 7 8 8 9 9 ";
  struct Case {
    const char* name;
    std::function<LONG(FsSecCl&)> save;
    const char* expected;
  };
  const std::array cases{
      Case{"type configuration tables", [&](FsSecCl& s) { return empty.saveCfgTables(s); }, "4294967295 0  0 "},
      Case{"instance configuration", [&](FsSecCl& s) { return inst.saveConfiguration(s); }, "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The section starts out holding the longer text and stands at its beginning, so the save
    // overwrites from the first byte. bytesOf returns the whole size of the section, which makes
    // any leftover tail visible.
    auto s = sectionOf(longer, false);
    ASSERT_EQ(c.save(*s), BO_VC_OK);
    EXPECT_EQ(bytesOf(*s), c.expected);
  }
}

TEST(FrameTypeVarContTest, ConfigurationListsAreAscending) {
  TypeDouble type;
  // Keys are added in descending order here and below, so a list in order of insertion would fail.
  type.addCfgEntry(4, 1);
  type.addCfgEntry(1, 2);
  type.addCfgGroup(9);
  type.addCfgGroup(3);
  type.addCfgGroupEntry(9, 20);
  type.addCfgGroupEntry(9, 10);
  EXPECT_EQ(type.getConfigurationEntrys(), (std::list<ULONG>{1, 4}));
  EXPECT_EQ(type.getConfigurationGroups(), (std::list<ULONG>{3, 9}));
  EXPECT_EQ(type.getConfigurationGroupEntrys(9), (std::list<ULONG>{10, 20}));
  // An unknown group gives an empty list, the same answer as a group without entries.
  EXPECT_TRUE(type.getConfigurationGroupEntrys(5).empty());
  EXPECT_EQ(type.getDefaultConfiguration(), CBOFrameTypeVarCont::kNoConfiguration);
}

TEST(FrameTypeVarContTest, AddOperationsRefuseWhatExistsOrIsMissing) {
  TypeDouble type;
  fill(type);
  struct Case {
    const char* name;
    std::function<bool()> call;
    bool expected;
  };
  // The rows run in order on one shared type. Group 8 must still lack a text when "group text
  // completed" is reached, which holds because the earlier call for group 8 is refused.
  const std::array cases{
      Case{"existing configuration", [&] { return type.addCfgEntry(1, 3); }, false},
      Case{"existing group", [&] { return type.addCfgGroup(7); }, false},
      Case{"existing group with text", [&] { return type.addCfgGroup(8, 4, true); }, false},
      Case{"text of missing group", [&] { return type.addCfgGroup(9, 4, false); }, false},
      Case{"group text set already", [&] { return type.addCfgGroup(7, 4, false); }, false},
      Case{"group text completed", [&] { return type.addCfgGroup(8, 4, false); }, true},
      Case{"entry of missing group", [&] { return type.addCfgGroupEntry(9, 1); }, false},
      Case{"existing entry", [&] { return type.addCfgGroupEntry(7, 1); }, false},
      Case{"entry with text of missing group", [&] { return type.addCfgGroupEntry(9, 1, 3, true); }, false},
      Case{"text of missing entry", [&] { return type.addCfgGroupEntry(7, 2, 3, false); }, false},
      Case{"entry text set already", [&] { return type.addCfgGroupEntry(7, 1, 3, false); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(), c.expected);
  }
  // Refused calls must change nothing: configuration 1 keeps 100 instead of 3, and group 9 is not
  // created on the way. Only group 8 has taken its new text.
  EXPECT_EQ(type.getCfgEntryTable().at(1), 100);
  EXPECT_EQ(type.getCfgGroupTable().at(7).text, 200);
  EXPECT_EQ(type.getCfgGroupTable().at(8).text, 4);
  EXPECT_EQ(type.getCfgGroupTable().count(9), 0u);
}

TEST(FrameTypeVarContTest, EntryTextZeroIsStoredButReportedAsFailure) {
  TypeDouble type;
  type.addCfgGroup(7);
  ASSERT_TRUE(type.addCfgGroupEntry(7, 1));
  // A false result therefore does not prove that nothing was stored. Text 0 gives false and is
  // kept, while text 12 for entry 2 gives true.
  EXPECT_FALSE(type.addCfgGroupEntry(7, 1, 0, false));
  EXPECT_EQ(type.getCfgGroupTable().at(7).entries.at(1), 0);
  ASSERT_TRUE(type.addCfgGroupEntry(7, 2));
  EXPECT_TRUE(type.addCfgGroupEntry(7, 2, 12, false));
  EXPECT_EQ(type.getCfgGroupTable().at(7).entries.at(2), 12);
}

TEST(FrameTypeVarContTest, CheckAttrTruthTable) {
  struct Case {
    const char* name;
    DWORD a1, a2, a3;
    USHORT a4;
    AttrQuery q;
    DWORD control;
    bool match;
  };
  // Ordered mode first joins the set-tests of the four words into T and the clear-tests into F, by
  // "and" unless ATTR_TRUE_BY_OR or ATTR_FALSE_BY_OR asks for "or". It then needs both T and F, or
  // just one of them with ATTR_OR_ACROSS. A zero mask fails an any-of set-test, since no bit can
  // be found, but passes an all-of one.
  const DWORD ord = ATTR_ORDERED;
  // In ordinary mode each word is judged by itself: a P mask wants any of its bits set, or all
  // with ATTR_ALL_OF, and an N mask wants all of its bits clear. A zero mask passes.
  // ATTR_OR_WITHIN accepts either test of a word, ATTR_OR_ACROSS any one word. Words without masks
  // count as passed, so "or-across all fail" needs a failing mask in all four words, while one
  // failing word 3 still matches.
  const std::array cases{
      // Ordinary mode.
      Case{"all masks 0 match anything", 0x5, 0, 0xFFFFFFFF, 0x1, {}, 0, true},
      Case{"any bit of P1", 0x1, 0, 0, 0, {.p1 = 0x3}, 0, true},
      Case{"no bit of P1", 0x4, 0, 0, 0, {.p1 = 0x3}, 0, false},
      Case{"all-of misses one bit", 0x1, 0, 0, 0, {.p1 = 0x3}, ATTR_ALL_OF, false},
      Case{"all-of has all bits", 0x7, 0, 0, 0, {.p1 = 0x3}, ATTR_ALL_OF, true},
      Case{"N1 bit set fails", 0x9, 0, 0, 0, {.p1 = 0x1, .n1 = 0x8}, 0, false},
      Case{"N1 bit set, or-within", 0x9, 0, 0, 0, {.p1 = 0x1, .n1 = 0x8}, ATTR_OR_WITHIN, true},
      Case{"or-within needs one test", 0x8, 0, 0, 0, {.p1 = 0x1, .n1 = 0x8}, ATTR_OR_WITHIN, false},
      Case{"word 3 fails", 0, 0, 0x2, 0, {.n3 = 0x2}, 0, false},
      Case{"word 3 fails, or-across", 0, 0, 0x2, 0, {.n3 = 0x2}, ATTR_OR_ACROSS, true},
      Case{"A4 set-test fails", 0, 0, 0, 0x1, {.p4 = 0x2}, 0, false},
      Case{"A4 set-test passes", 0, 0, 0, 0x3, {.p4 = 0x2}, 0, true},
      Case{"or-across all fail", 0, 0x1, 0x1, 0, {.p1 = 0x1, .n2 = 0x1, .n3 = 0x1, .p4 = 0x1}, ATTR_OR_ACROSS, false},
      // Ordered mode: no zero-mask exemption for set-tests.
      Case{"ordered, masks 0, all-of", 0x5, 0x1, 0, 0x1, {}, ord | ATTR_ALL_OF, true},
      Case{"ordered, masks 0, any-of", 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFF, {}, ord, false},
      Case{"ordered, all four set-tests", 0x1, 0x2, 0x4, 0x8, {.p1 = 1, .p2 = 2, .p3 = 4, .p4 = 8}, ord, true},
      Case{"ordered, one set-test fails", 0x1, 0x2, 0x4, 0x0, {.p1 = 1, .p2 = 2, .p3 = 4, .p4 = 8}, ord, false},
      Case{"ordered, true by or", 0x1, 0, 0, 0, {.p1 = 1, .p2 = 2, .p3 = 4, .p4 = 8}, ord | ATTR_TRUE_BY_OR, true},
      Case{"ordered, clear-test fails", 0x1, 0x2, 0x4, 0x8,
           {.p1 = 1, .n1 = 1, .p2 = 2, .p3 = 4, .p4 = 8}, ord, false},
      Case{"ordered, false by or", 0x1, 0x2, 0x4, 0x8,
           {.p1 = 1, .n1 = 1, .p2 = 2, .p3 = 4, .p4 = 8}, ord | ATTR_FALSE_BY_OR, true},
      Case{"ordered, T or F", 0, 0, 0, 0, {.p1 = 1, .p2 = 2, .p3 = 4, .p4 = 8}, ord | ATTR_ALL_OF | ATTR_OR_ACROSS, true},
      Case{"ordered, T and F", 0, 0, 0, 0, {.p1 = 1, .p2 = 2, .p3 = 4, .p4 = 8}, ord | ATTR_ALL_OF, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CBOFrameTypeVarCont::checkAttr(c.a1, c.a2, c.a3, c.a4, c.q, c.control),
              c.match ? BO_VC_OK : BO_VC_NO_MATCH);
  }
}

}  // namespace
