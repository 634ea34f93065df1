/*
 * Tests a table of unit-use entries that is written to a section and read back, in text and binary
 * encoding and in two stored versions. It also covers how damaged or foreign data is rejected and
 * how a separate filter cuts and orders a list of entries. Reading replaces the caller's list,
 * which several tests prove by starting with a stale entry.
 */
#include "base/fs/fs_unuse.h"

#include <gtest/gtest.h>

#include <array>
#include <list>
#include <string>
#include <vector>

#include "fs_sect_test_util.h"

using fstest::OnStream;

namespace {

// The two GUIDs differ, so a mix-up of interface and implementation version shows in the
// comparisons.
constexpr GUID kIf{0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
constexpr GUID kImpl{0xFEDCBA98, 0x7654, 0x3210, {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10}};

// The text holds blanks and a line end on purpose: it can only survive the text encoding because
// strings are stored with their length.
FsUnitUseEntry entry(const char* name, USHORT sequence, bool used = true, ULONG flags = 0) {
  FsUnitUseEntry e;
  e.name = name;
  e.text = "text with blanks\r\n";
  e.interfaceVersion = kIf;
  e.implementationVersion = kImpl;
  e.flags = flags;
  e.used = used;
  e.number = -7;
  e.sequence = sequence;
  return e;
}

TEST(FsSecUnUseTable, RoundTripsInBothEncodings) {
  // The third entry is default-built, so empty strings pass through both encodings as well.
  const std::list<FsUnitUseEntry> written{entry("a", 1), entry("b", 2, false, 0xFFFFFFFFu), FsUnitUseEntry{}};
  for (bool binary : {false, true}) {
    SCOPED_TRACE(binary ? "binary" : "text");
    OnStream<FsSecUnUseTable> sec("", binary);
    ASSERT_TRUE(sec->writeTable(written));
    std::list<FsUnitUseEntry> read{entry("stale", 9)};
    ASSERT_TRUE(sec.reopen().readTable(read));
    EXPECT_EQ(read, written);
  }
}

TEST(FsSecUnUseTable, WritesTheVersion32Form) {
  OnStream<FsSecUnUseTable> sec;
  FsUnitUseEntry e = entry("u", 3);
  e.text = "t";
  ASSERT_TRUE(sec->writeTable({e}));
  // Strings carry their length: 26 for the version line, then "1 u" and "1 t". After the first
  // GUID follow flags 0, used 1, sequence 3 and number -7, then the second GUID.
  EXPECT_EQ(sec.bytes(),
            "26 UnitUsingTable_Version 3.2\r\n"
            "1 1 u 1 t {01234567-89AB-CDEF-0123-456789ABCDEF}  0 1 3 -7  {FEDCBA98-7654-3210-FEDC-BA9876543210}  ");
}

TEST(FsSecUnUseTable, ReadsTheVersion10FormWithTheInterfaceAsImplementation) {
  // This form has a single GUID per entry, which the reader uses for both versions. The second
  // entry has text length 0, so no text follows it.
  OnStream<FsSecUnUseTable> sec(
      "26 UnitUsingTable_Version 1.0\r\n"
      "2 1 u 1 t {01234567-89AB-CDEF-0123-456789ABCDEF}  5 1 1 -7  "
      "1 v 0  {FEDCBA98-7654-3210-FEDC-BA9876543210}  0 0 2 8  ");
  std::list<FsUnitUseEntry> read;
  ASSERT_TRUE(sec->readTable(read));
  ASSERT_EQ(read.size(), 2u);
  const std::vector<FsUnitUseEntry> v(read.begin(), read.end());
  EXPECT_EQ(v[0].name, "u");
  EXPECT_EQ(v[0].text, "t");
  EXPECT_EQ(v[0].flags, 5u);
  EXPECT_TRUE(v[0].used);
  EXPECT_EQ(v[0].sequence, 1);
  EXPECT_EQ(v[0].number, -7);
  EXPECT_EQ(v[0].implementationVersion, kIf);
  EXPECT_EQ(v[1].name, "v");
  EXPECT_EQ(v[1].text, "");
  EXPECT_FALSE(v[1].used);
  EXPECT_EQ(v[1].number, 8);
  EXPECT_EQ(v[1].implementationVersion, kImpl);
}

TEST(FsSecUnUseTable, ForeignVersionAndDamage) {
  OnStream<FsSecUnUseTable> foreign("26 UnitUsingTable_Version 2.0\r\n0 ");
  std::list<FsUnitUseEntry> read{entry("stale", 1)};
  EXPECT_FALSE(foreign->readTable(read));
  EXPECT_TRUE(foreign->isForeignVersion());
  // The stale entry is gone although the read failed.
  EXPECT_TRUE(read.empty());

  // The entry count is far beyond what these few bytes can hold; this is a format error, not a
  // foreign version.
  OnStream<FsSecUnUseTable> huge("26 UnitUsingTable_Version 3.2\r\n99999999 1 u ");
  EXPECT_FALSE(huge->readTable(read));
  EXPECT_EQ(huge->getError(), FS_SEC_FORMAT);
  EXPECT_FALSE(huge->isForeignVersion());

  OnStream<FsSecUnUseTable> cut("26 UnitUsingTable_Version 3.2\r\n1 1 u 1 t {01234567-89AB");
  EXPECT_FALSE(cut->readTable(read));
  EXPECT_NE(cut->getError(), FS_SEC_OK);
  EXPECT_TRUE(read.empty());
}

std::vector<std::string> names(const std::list<FsUnitUseEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.emplace_back(e.name.chars());
  return out;
}

TEST(FsSecUnUseTable, FilterModes) {
  struct Case {
    const char* name;
    std::list<FsUnitUseEntry> entries;
    int mode;
    LONG rc;
    std::vector<std::string> kept;
  };
  // In the flagged mode only bit 0 of the flags counts: "a" is used but has flags 2 and goes, "b"
  // is unused with flags 1 and stays. In the sequence mode unused entries go and the rest must run
  // 1, 2, 3. With 1 and 3 the result is FS_WRONG_KIND, yet the list is still filtered and sorted.
  const std::array cases{
      Case{"flagged keeps bit 0", {entry("a", 1, true, 2), entry("b", 2, false, 1), entry("c", 3, true, 3)},
           FS_UNUSE_FLAGGED, FS_OK, {"b", "c"}},
      Case{"used sorted by sequence", {entry("c", 3), entry("x", 7, false), entry("a", 1), entry("b", 2)},
           FS_UNUSE_USED_IN_SEQUENCE, FS_OK, {"a", "b", "c"}},
      Case{"gap 1, 3", {entry("a", 1), entry("c", 3)}, FS_UNUSE_USED_IN_SEQUENCE, FS_WRONG_KIND, {"a", "c"}},
      Case{"not starting at 1", {entry("b", 2)}, FS_UNUSE_USED_IN_SEQUENCE, FS_WRONG_KIND, {"b"}},
      Case{"other modes keep all", {entry("a", 5, false)}, 0, FS_OK, {"a"}},
  };
  // Takes a copy of each case, since the filter changes the list it is given.
  for (Case c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FsSecUnUseTable::filterUsed(c.entries, c.mode), c.rc);
    EXPECT_EQ(names(c.entries), c.kept);
  }
}

TEST(FsSecUnUseTable, TheRunningNumberIsEightBitsWide) {
  std::list<FsUnitUseEntry> entries;
  for (USHORT i = 1; i <= 255; ++i) entries.push_back(entry("u", i));
  EXPECT_EQ(FsSecUnUseTable::filterUsed(entries, FS_UNUSE_USED_IN_SEQUENCE), FS_OK);
  // After 255 an eight-bit count wraps to 0, so the entry with sequence 256 no longer matches.
  entries.push_back(entry("u", 256));
  EXPECT_EQ(FsSecUnUseTable::filterUsed(entries, FS_UNUSE_USED_IN_SEQUENCE), FS_WRONG_KIND);
}

}  // namespace
