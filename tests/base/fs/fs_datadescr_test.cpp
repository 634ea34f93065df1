/*
 * Exercises a section written and read in two parts: first a counted run of addresses, then a
 * counted run of named number lists. begin opens part 1 for writing or reading, the addresses must
 * be used up before beginDescr opens part 2, and a call made out of this order returns false. The
 * counts are passed by reference, as input when writing and as output when reading.
 */
#include "base/fs/fs_datadescr.h"

#include <gtest/gtest.h>

#include <list>
#include <string>

#include "fs_sect_test_util.h"

using fstest::OnStream;

namespace {

// Writes two addresses and one named list.
void writeSample(FsSecDataDescr& s) {
  // The count has to match the addAddr calls that follow, because part 2 cannot begin before it is
  // used up.
  ULONG count = 2;
  ASSERT_TRUE(s.begin(true, count));
  ASSERT_TRUE(s.addAddr(0xAB));
  ASSERT_TRUE(s.addAddr(0xFFFFFFFFu));
  LONG descrs = 1;
  ASSERT_TRUE(s.beginDescr(descrs));
  ASSERT_TRUE(s.addDescr("var x", {1, 20, 300}));
}

TEST(FsSecDataDescr, TextForm) {
  OnStream<FsSecDataDescr> sec;
  writeSample(*sec);
  // Addresses are written in radix 16 (0xAB as "ab"), but the counts and list numbers in radix 10,
  // as 20 and 300 show. The name carries its length 5, so its blank does no harm.
  EXPECT_EQ(sec.bytes(), "27 DataDescription_Version 1.0\r\n2\r\nab ffffffff \r\n1\r\n5 var x 3 1 20 300 \r\n");
}

TEST(FsSecDataDescr, RoundTripsInBothEncodings) {
  for (bool binary : {false, true}) {
    SCOPED_TRACE(binary ? "binary" : "text");
    OnStream<FsSecDataDescr> sec("", binary);
    writeSample(*sec);
    FsSecDataDescr& r = sec.reopen();
    ULONG count = 0;
    ASSERT_TRUE(r.begin(false, count));
    EXPECT_TRUE(r.isReading());
    ASSERT_EQ(count, 2u);
    ULONG a = 0;
    ULONG b = 0;
    ASSERT_TRUE(r.getAddr(a));
    ASSERT_TRUE(r.getAddr(b));
    EXPECT_EQ(a, 0xABu);
    EXPECT_EQ(b, 0xFFFFFFFFu);
    LONG descrs = 0;
    ASSERT_TRUE(r.beginDescr(descrs));
    ASSERT_EQ(descrs, 1);
    String name;
    std::list<ULONG> numbers;
    ASSERT_TRUE(r.getDescr(name, numbers));
    EXPECT_EQ(name, "var x");
    EXPECT_EQ(numbers, (std::list<ULONG>{1, 20, 300}));
    EXPECT_FALSE(r.getDescr(name, numbers)) << "part 2 used up";
  }
}

TEST(FsSecDataDescr, CallsOutsideTheirStateAreRefused) {
  OnStream<FsSecDataDescr> sec;
  ULONG count = 1;
  LONG descrs = 1;
  ULONG addr = 0;
  EXPECT_FALSE(sec->addAddr(1)) << "not begun";
  EXPECT_FALSE(sec->beginDescr(descrs)) << "not begun";
  ASSERT_TRUE(sec->begin(true, count));
  EXPECT_FALSE(sec->getAddr(addr)) << "writing, not reading";
  // The direction is fixed by the first begin; a section being written cannot change over to
  // reading.
  EXPECT_FALSE(sec->begin(false, count)) << "reading while writing";
  EXPECT_FALSE(sec->beginDescr(descrs)) << "part 1 not used up";
  EXPECT_FALSE(sec->addDescr("x", {})) << "part 2 not begun";
  ASSERT_TRUE(sec->addAddr(1));
  const std::string afterPart1 = sec.bytes();
  EXPECT_FALSE(sec->addAddr(2)) << "count used up";
  EXPECT_EQ(sec.bytes(), afterPart1) << "a refused address writes nothing";
  ASSERT_TRUE(sec->beginDescr(descrs));
  EXPECT_FALSE(sec->beginDescr(descrs)) << "part 2 begins once";
  EXPECT_FALSE(sec->addAddr(3)) << "part 1 is over";
}

TEST(FsSecDataDescr, ReadingStates) {
  struct Case {
    const char* name;
    const char* bytes;
    bool begins;
  };
  for (const Case& c : {Case{"good", "27 DataDescription_Version 1.0\r\n0\r\n\r\n0\r\n", true},
                        Case{"foreign version", "27 DataDescription_Version 2.0\r\n0\r\n", false},
                        Case{"no count", "27 DataDescription_Version 1.0\r\n", false}, Case{"empty", "", false}}) {
    SCOPED_TRACE(c.name);
    OnStream<FsSecDataDescr> sec(c.bytes);
    ULONG count = 77;
    EXPECT_EQ(sec->begin(false, count), c.begins);
    EXPECT_EQ(sec->hasError(), !c.begins);
    EXPECT_EQ(sec->isReading(), c.begins);
    // begin sets the count to 0 on failure as well, so a caller looping over it does nothing.
    EXPECT_EQ(count, 0u);
    LONG descrs = 5;
    // With 0 addresses part 1 is used up at once, so part 2 can begin right after begin.
    EXPECT_EQ(sec->beginDescr(descrs), c.begins);
  }
}

TEST(FsSecDataDescr, DamagedPartTwoFailsOnTheSectionError) {
  // Part 2 announces two lists, but the first claims 99999 numbers with hardly any bytes left.
  OnStream<FsSecDataDescr> sec("27 DataDescription_Version 1.0\r\n0\r\n\r\n2\r\n1 a 99999 1 ");
  ULONG count = 0;
  ASSERT_TRUE(sec->begin(false, count));
  LONG descrs = 0;
  ASSERT_TRUE(sec->beginDescr(descrs));
  String name;
  std::list<ULONG> numbers;
  EXPECT_FALSE(sec->getDescr(name, numbers));
  EXPECT_EQ(sec->getError(), FS_SEC_FORMAT);
  // One list is still due by the count, but the section error blocks further reading.
  EXPECT_FALSE(sec->getDescr(name, numbers));
}

}  // namespace
