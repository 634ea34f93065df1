/*
 * Checks that an FsSecExtTable section carries its five lists through a stream and back, in text
 * and in binary. The round-trip tests fill a Tables value with fullTables(), write it with
 * writeAll(), read it through a reopened section with readAll() and compare the two with
 * sameTables(). Other tests start from hand-written stream text to pin down how a foreign version
 * and damaged content are told apart. The lists are also tested without a stream, for their
 * duplicate rules and for the way '#' splits a qualified name.
 */
#include "base/fs/fs_exttable.h"

#include <gtest/gtest.h>

#include <string>

#include "co/version_stamp.h"
#include "fs_sect_test_util.h"

using fstest::OnStream;

namespace {

constexpr GUID kG{0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
constexpr GUID kH{0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};

struct Tables {
  FsExtSymbRefList symbols;
  FsExtUnitRefList units;
  FsExtQualRefList qualified;
  FsExtNamedStampList named;
  FsExtStampList stamps;
};

Tables fullTables() {
  Tables t;
  // The values strain the encodings: a space inside the name, negative numbers, 70000 beyond 16
  // bits and the largest unsigned 32-bit value. The next symbol is the opposite case, all zeros
  // and no trailing numbers.
  t.symbols.add({"sym one", -3, 70000, -1, 0xFFFFFFFFu, 5, {1, 0xFFFF}});
  t.symbols.add({"s2", 0, 0, 0, 0, 0, {}});
  t.units.add({"unitA", {kG, 0x1A, 0xFFFF}, 7});
  t.units.add({"unitB", {kH, 0, 1}, 0});
  // The record's own name is empty: add() stores it under the joined name "unitA#member".
  // addByMember() below keeps "lonely", which has no unit part.
  t.qualified.add("unitA", "member", {"", {kG, 1, 2}, 3});
  t.qualified.addByMember({"lonely", {kH, 4, 5}, 6});
  t.named.add({"named", {kH, 300, 12}});
  t.stamps.add({{kG, 0xAB, 0xCD}, 9});
  return t;
}

bool sameTables(const Tables& a, const Tables& b) {
  return a.symbols == b.symbols && a.units == b.units && a.qualified == b.qualified && a.named == b.named &&
         a.stamps == b.stamps;
}

bool writeAll(FsSecExtTable& s, const Tables& t) {
  return s.writeTable(&t.symbols, &t.units, &t.qualified, &t.named, &t.stamps);
}

bool readAll(FsSecExtTable& s, Tables& t) { return s.readTable(&t.symbols, &t.units, &t.qualified, &t.named, &t.stamps); }

TEST(FsSecExtTable, EveryListRoundTripsInBothEncodings) {
  for (bool binary : {false, true}) {
    SCOPED_TRACE(binary ? "binary" : "text");
    OnStream<FsSecExtTable> sec("", binary);
    const Tables written = fullTables();
    ASSERT_TRUE(writeAll(*sec, written));
    Tables read;
    ASSERT_TRUE(readAll(sec.reopen(), read));
    EXPECT_TRUE(sameTables(written, read));
    EXPECT_FALSE(sec->isForeignVersion());
  }
}

TEST(FsSecExtTable, TextFormOfOneSymbolAndOneUnit) {
  OnStream<FsSecExtTable> sec;
  FsExtSymbRefList symbols;
  symbols.add({"ab", -1, 2, 3, 4, -5, {7, 8}});
  FsExtUnitRefList units;
  units.add({"u1", {kG, 0x1A, 2}, 3});
  ASSERT_TRUE(sec->writeTable(&symbols, &units, nullptr, nullptr, nullptr));
  // 23 is the length of "ExternTable_Version 1.0", as 2 is that of "ab". A list starts with its
  // count, and a symbol ends with the count of its trailing numbers and the numbers themselves,
  // here 2 7 8. The major part 0x1A appears as hexadecimal 1a without a prefix; null lists are
  // written as 0.
  EXPECT_EQ(sec.bytes(),
            "23 ExternTable_Version 1.0\r\n"
            "1 2 ab -1 2 3 4 -5 2 7 8  \r\n"
            "1 2 u1 {01234567-89AB-CDEF-0123-456789ABCDEF}  1a 2  3  \r\n"
            "0 \r\n0 \r\n0 \r\n0\r\n");
}

TEST(FsSecExtTable, EmptyListsReadBackEmptyAndNullListsAreSkipped) {
  OnStream<FsSecExtTable> sec;
  ASSERT_TRUE(sec->writeTable(nullptr, nullptr, nullptr, nullptr, nullptr));
  // The target starts full, so a list that the read left alone or only appended to would differ
  // from Tables{}.
  Tables read = fullTables();
  ASSERT_TRUE(readAll(sec.reopen(), read));
  EXPECT_TRUE(sameTables(read, Tables{}));

  OnStream<FsSecExtTable> full;
  ASSERT_TRUE(writeAll(*full, fullTables()));
  FsExtStampList stamps;
  ASSERT_TRUE(full.reopen().readTable(nullptr, nullptr, nullptr, nullptr, &stamps));
  EXPECT_EQ(stamps, fullTables().stamps);
}

TEST(FsSecExtTable, ForeignVersionSetsTheFlagAndReadsNothing) {
  OnStream<FsSecExtTable> sec("23 ExternTable_Version 2.0\r\n1 2 ab -1 2 3 4 -5 0  \r\n");
  Tables read = fullTables();
  // A foreign version is not damage: the read returns false and sets the flag, but the error stays
  // FS_SEC_OK and the caller's lists keep their content.
  EXPECT_FALSE(readAll(*sec, read));
  EXPECT_TRUE(sec->isForeignVersion());
  EXPECT_EQ(read.symbols, fullTables().symbols);
  EXPECT_EQ(sec->getError(), FS_SEC_OK);
}

TEST(FsSecExtTable, CountBeyondTheSectionFailsWithTheStreamError) {
  // The count fits an unsigned 32-bit number, but the stream ends within the first entry.
  OnStream<FsSecExtTable> sec("23 ExternTable_Version 1.0\r\n4000000000 2 ab ");
  Tables read;
  EXPECT_FALSE(readAll(*sec, read));
  EXPECT_EQ(sec->getError(), FS_SEC_FORMAT);
  EXPECT_TRUE(read.symbols.empty());
}

TEST(FsSecExtTable, AddRefusesDuplicatesByTheListsRules) {
  Tables t = fullTables();
  EXPECT_FALSE(t.symbols.add({"sym one", 1, 1, 1, 1, 1, {}}));
  EXPECT_TRUE(t.symbols.add({"sym two", 1, 1, 1, 1, 1, {}}));
  EXPECT_EQ(t.symbols.find("sym two")->kind, 1);
  EXPECT_EQ(t.symbols.find("none"), nullptr);

  EXPECT_FALSE(t.units.add({"unitA", {kH, 9, 9}, 0})) << "same name";
  EXPECT_FALSE(t.units.add({"unitC", {kG, 0x1A, 0xFFFF}, 0})) << "same stamp";
  EXPECT_TRUE(t.units.add({"unitC", {kG, 0x1B, 0}, 0}));
  EXPECT_EQ(t.units.findByStamp({kH, 0, 1})->name, "unitB");
  EXPECT_EQ(t.units.findByName("unitC")->stamp.major, 0x1B);

  EXPECT_FALSE(t.qualified.add("unitA", "member", {})) << "both parts match";
  EXPECT_TRUE(t.qualified.add("unitB", "member", {})) << "only the member matches";
  // Only the member part is compared here, so "x#lonely" clashes with the entry "lonely" that has
  // no unit.
  EXPECT_FALSE(t.qualified.addByMember({"x#lonely", {}, 0})) << "member present";
  EXPECT_EQ(t.qualified.find("unitB", "member")->name, "unitB#member");
  // Two entries have this member by now; the one added first is found.
  EXPECT_EQ(t.qualified.findByMember("member")->name, "unitA#member");
  EXPECT_EQ(t.qualified.find("", "lonely")->number, 6);
  EXPECT_EQ(t.qualified.find("unitA", "lonely"), nullptr);

  // The stamp alone is the key: another number (1, not 9) does not make the entry new, another
  // minor part (0xCE, not 0xCD) does.
  EXPECT_FALSE(t.stamps.add({{kG, 0xAB, 0xCD}, 1}));
  EXPECT_TRUE(t.stamps.add({{kG, 0xAB, 0xCE}, 1}));
}

TEST(FsSecExtTable, QualifiedNameParts) {
  struct Case {
    const char* name;
    const char* unit;
    const char* member;
  };
  // The first '#' splits the name, so a later one stays in the member: "u#m#n" gives "u" and
  // "m#n".
  for (const Case& c : {Case{"u#m", "u", "m"}, Case{"m", "", "m"}, Case{"u#m#n", "u", "m#n"}, Case{"#m", "", "m"}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FsExtQualRefList::unitPart(c.name), c.unit);
    EXPECT_EQ(FsExtQualRefList::memberPart(c.name), c.member);
  }
}

TEST(FsSecExtTable, CanonicalCopyIsTheTableWrittenAgain) {
  OnStream<FsSecExtTable> sec;
  ASSERT_TRUE(writeAll(*sec, fullTables()));
  const std::string written = sec.bytes();
  CComPtr<IStream> copy;
  // Assigning to p takes over the returned reference without another AddRef, so the smart
  // pointer's Release balances it.
  copy.p = sec->getCanonicalCopy();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(fstest::contentOf(copy), written);

  OnStream<FsSecExtTable> damaged("23 ExternTable_Version 1.0\r\n3 ");
  EXPECT_EQ(damaged->getCanonicalCopy(), nullptr);
}

}  // namespace
