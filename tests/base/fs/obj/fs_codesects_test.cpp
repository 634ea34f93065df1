// Code-side sections: code header, program state, line numbers and the value table.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "../fs_sect_test_util.h"
#include "base/fs/obj/fs_cvalue.h"
#include "base/fs/obj/fs_linnr.h"
#include "base/fs/obj/fs_progstate.h"
#include "base/fs/obj/fs_seccode.h"
#include "base/st/stsymtab/st_operand_direct.h"
#include "base/st/stsymtab/st_operand_user.h"

using fstest::OnStream;

namespace {

// Appends the four bytes of each number as they lie in memory, which is the form the binary
// sections are compared with.
std::string words(std::initializer_list<ULONG> ws) {
  std::string out;
  for (ULONG w : ws) out.append(reinterpret_cast<const char*>(&w), 4);
  return out;
}

}  // namespace

TEST(FsSecCodeTest, ReadsHeaderForms) {
  struct Case {
    const char* name;
    std::string bytes;
    bool ok;
    ULONG count;
  };
  // The text count is hexadecimal: "1a" gives 26. After the marker, whose name is stored with its
  // length 12, the count is a raw four-byte number instead. An empty section is accepted and gives
  // 0, while unreadable text is refused.
  const std::array<Case, 5> cases{{
      {"text count after comments", "# generated\r\n# more\r\n  1a\r\nxx", true, 0x1A},
      {"binary marker", ">12 CodeSec_V2_0\r\n" + words({7}) + "code", true, 7},
      {"foreign marker", ">5 Other\r\n" + words({7}), false, 0},
      {"empty section", "", true, 0},
      {"not a number", "zz\r\n", false, 0},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OnStream<FsSecCode> sec(c.bytes);
    // A start value other than the expected ones, so a header that reports success without setting
    // the count is noticed, also for the empty section.
    ULONG count = 0xDEAD;
    EXPECT_EQ(sec->readCodeHeader(count), c.ok);
    if (c.ok) {
      EXPECT_EQ(count, c.count);
    }
  }
  OnStream<FsSecCode> foreign(">5 Other\r\n");
  ULONG count = 0;
  EXPECT_FALSE(foreign->readCodeHeader(count));
  EXPECT_EQ(foreign->getError(), FS_SEC_GUID);
  // The error position is just behind the ">", where the unknown marker begins.
  EXPECT_EQ(foreign->getErrorPos(), 1u);
}

TEST(FsSecProgStateTest, EntriesAndHeaderRewrittenInPlace) {
  OnStream<FsSecProgState> sec;
  FsProgStateEntry a = FsProgStateEntry::forId(5, 1);
  FsProgStateEntry b = FsProgStateEntry::forId(9, 0);
  b.value1 = 77;
  sec->addEntry(a);
  sec->addEntry(b);
  ASSERT_EQ(sec->write(), FS_OK);
  std::string bytes = sec.bytes();
  ASSERT_GE(bytes.size(), 42u);
  // The header takes 24 characters and is filled with blanks to 40. A longer count can thus be
  // written over it later without moving the entries, which start at 42 after the line end.
  EXPECT_EQ(bytes.substr(0, 40), std::string("18\r\n12 PrgState 0.2\r\n2\r\n") + std::string(16, ' '));
  EXPECT_EQ(bytes.substr(40, 2), "\r\n");
  EXPECT_EQ(bytes.substr(42), "5 0 0 4 4294967295 4294967295 4294967295 0 4294967295\r\n"
                              "9 0 77 0 4294967295 4294967295 4294967295 0 4294967295\r\n");

  FsSecProgState& back = sec.reopen();
  ASSERT_EQ(back.read(), FS_OK);
  EXPECT_EQ(back.getEntryCount(), 2u);
  std::list<FsProgStateEntry> out;
  // Both bounds select by id: from 6 to 100 only the entry with id 9 fits.
  EXPECT_EQ(back.readEntries(6, 100, out), FS_SEC_OK);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out.front(), b);
  // The result is 2 and not 3, so each call empties the list before filling it. A reversed range
  // such as 10 to 9 is no error and just gives an empty list.
  EXPECT_EQ(back.readEntries(0, 100, out), FS_SEC_OK);
  EXPECT_EQ(out.size(), 2u);
  EXPECT_EQ(back.readEntries(10, 9, out), FS_SEC_OK);
  EXPECT_TRUE(out.empty());
}

TEST(FsSecProgStateTest, ReadRejectsOtherKindAndForeignVersion) {
  // The leading number tells the kind of section, and 5 is not accepted here. The read fails, but
  // the stream's error state stays clear.
  OnStream<FsSecProgState> other("5\r\n12 PrgState 0.2\r\n3\r\n");
  EXPECT_EQ(other->read(), FS_FAILED);
  EXPECT_EQ(other->getEntryCount(), 0u);
  EXPECT_EQ(other->getError(), FS_SEC_OK);

  OnStream<FsSecProgState> foreign("18\r\n12 PrgState 0.9\r\n3\r\n");
  EXPECT_EQ(foreign->read(), 1);
  EXPECT_TRUE(foreign->isForeignVersion());

  // The string announces 12 characters and only 5 follow. The read reports the failure through its
  // result and leaves no error in the stream.
  OnStream<FsSecProgState> cut("18\r\n12 PrgSt");
  EXPECT_EQ(cut->read(), FS_FAILED);
  EXPECT_EQ(cut->getError(), FS_SEC_OK);
}

TEST(FsSecProgStateTest, OperandsRoundTrip) {
  StASMUserOperand user(StSymbEntryID(12), StTypeID(3), ST_VC_DINT, 8, ST_OPSCOPE_GLOBAL, StSymbEntryID(40));
  StASMDirectOperand direct(StSymbEntryID(13), StTypeID(4), ST_VC_INT, 0xF6000010);
  direct.setBitOffset(3);
  StASMSysVarOperand sysvar(StSymbEntryID(50));
  sysvar.setVariable(StSymbEntryID(14), StTypeID(5), ST_VC_DINT, 16);

  struct Case {
    const char* name;
    const StASMOperand* op;
    LONG kind;
  };
  const std::array<Case, 3> cases{{{"user", &user, FS_PS_USER}, {"direct", &direct, FS_PS_DIRECT},
                                   {"system variable", &sysvar, FS_PS_SYSVAR}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FsProgStateEntry e;
    // Turns the operand into a flat entry, which is then stored, read and turned back; the last
    // check compares the operand with the original and not only the entries.
    ASSERT_TRUE(FsProgStateEntry::fromOperand(7, *c.op, true, 0, e));
    EXPECT_EQ(e.kind, c.kind);
    EXPECT_TRUE(e.isNegated());
    OnStream<FsSecProgState> sec;
    sec->addEntry(e);
    ASSERT_EQ(sec->write(), FS_OK);
    FsSecProgState& back = sec.reopen();
    ASSERT_EQ(back.read(), FS_OK);
    std::list<FsProgStateEntry> out;
    ASSERT_EQ(back.readEntries(0, 10, out), FS_OK);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out.front(), e);
    StASMOperandPtr op = out.front().toOperand();
    ASSERT_NE(op, nullptr);
    EXPECT_TRUE(isSameOperand(c.op, op.get()));
  }
  FsProgStateEntry plain;
  EXPECT_TRUE(FsProgStateEntry::fromOperand(1, user, false, 0, plain));
  EXPECT_FALSE(plain.isNegated());
  // The flag is stored inverted: the bit is set when the operand is not negated.
  EXPECT_EQ(plain.value2 & FS_PS_NOT_NEGATED, FS_PS_NOT_NEGATED);
}

TEST(FsSecLinNrTest, LinesReadAfterHeaderRewrite) {
  OnStream<FsSecLinNr> sec;
  ASSERT_TRUE(sec->addFileName("a.st"));
  ASSERT_TRUE(sec->addFileName("b.st"));
  // A repeated file name is refused, so each name keeps one index for the lines to refer to.
  EXPECT_FALSE(sec->addFileName("a.st"));
  sec->addSymbol(FsLinNrSymbol{"sym", -1, 2, 3});
  sec->setNumberA(42);
  FsLinNrEntry l1{10, "b.st", -5, 6, 7, {1, 2}};
  FsLinNrEntry l2{11, "", 0, 0, 0, {}};
  // A line may only name a file added before; the refused one is not counted, and the total below
  // is 2. An empty file name, as in the second line, is allowed.
  EXPECT_FALSE(sec->addLine(FsLinNrEntry{12, "c.st", 0, 0, 0, {}}));
  ASSERT_TRUE(sec->addLine(l1));
  ASSERT_TRUE(sec->addLine(l2));
  ASSERT_EQ(sec->write(), FS_OK);
  std::string bytes = sec.bytes();
  // After the kind come number A, 42, and the line count, 2, padded with blanks to 40 characters
  // so that the count can be rewritten in place.
  EXPECT_EQ(bytes.substr(0, 40), "4101\r\n42 2" + std::string(30, ' '));

  FsSecLinNr& back = sec.reopen();
  ASSERT_EQ(back.read(), FS_OK);
  EXPECT_EQ(back.getNumberA(), 42);
  EXPECT_EQ(back.getEntryCount(), 2u);
  ASSERT_EQ(back.getSymbols().size(), 1u);
  EXPECT_EQ(back.getSymbols().front(), (FsLinNrSymbol{"sym", -1, 2, 3}));
  FsLinNrEntry e;
  // Lines are fetched one at a time, in stored order, after the header has been read; false marks
  // the end.
  ASSERT_TRUE(back.readNextLine(e));
  EXPECT_EQ(e, l1);
  ASSERT_TRUE(back.readNextLine(e));
  EXPECT_EQ(e, l2);
  EXPECT_FALSE(back.readNextLine(e));
}

TEST(FsSecLinNrTest, RejectsOtherKindAndStrayFileIndex) {
  OnStream<FsSecLinNr> other("18\r\n1 2");
  EXPECT_EQ(other->read(), FS_FAILED);
  // After a failed read number A holds this largest positive value instead of a number from the
  // section.
  EXPECT_EQ(other->getNumberA(), 0x7FFFFFFF);
  EXPECT_EQ(other->getEntryCount(), 0u);

  // One file, a line naming file 2.
  std::string header = "5\r\n0 1" + std::string(34, ' ') + "\r\n1 4 a.st \r\n";
  OnStream<FsSecLinNr> stray(header + "1 2 0 0 0 0 \r\n");
  // The header alone is sound, so the bad index is found only when the line itself is read.
  ASSERT_EQ(stray->read(), FS_OK);
  FsLinNrEntry e;
  EXPECT_FALSE(stray->readNextLine(e));

  // A file count the section cannot hold fails without allocating.
  OnStream<FsSecLinNr> huge("5\r\n0 1" + std::string(34, ' ') + "\r\n4000000000 ");
  EXPECT_EQ(huge->read(), FS_FAILED);
}

TEST(FsSecCValueTest, BinaryAndTextForms) {
  OnStream<FsSecCValue> sec;
  sec->setAnnouncedCount(3);
  // False means success here. Only the fourth value, one more than the announced 3, returns true.
  EXPECT_FALSE(sec->writeValue(0x10000001));
  EXPECT_FALSE(sec->writeValue(2));
  EXPECT_FALSE(sec->writeValue(0xFFFFFFFF));
  std::string bytes = sec.bytes();
  // The ">" ends the text part; the values follow as raw words of four bytes with nothing between
  // them.
  EXPECT_EQ(bytes, "22 ValueTable_Version 1.0\r\n3\r\n>" + words({0x10000001, 2, 0xFFFFFFFF}));
  EXPECT_TRUE(sec->writeValue(4));

  OnStream<FsSecCValue> exact("22 ValueTable_Version 1.0\r\n3\r\n>" + words({0x10000001, 2, 0xFFFFFFFF}));
  std::vector<ULONG> out;
  ULONG count = 0;
  EXPECT_EQ(exact->readAll(out, count), FS_OK);
  EXPECT_EQ(out, (std::vector<ULONG>{0x10000001, 2, 0xFFFFFFFF}));
  // Reading switches to binary at the ">" and must switch back, or later text reads on this
  // section would misread.
  EXPECT_FALSE(exact->isBinary());

  // Without the ">" the values are hexadecimal text, and the reader accepts both forms.
  OnStream<FsSecCValue> text("22 ValueTable_Version 1.0\r\n3\r\n10000001 2 ffffffff ");
  EXPECT_EQ(text->readAll(out, count), FS_OK);
  EXPECT_EQ(out, (std::vector<ULONG>{0x10000001, 2, 0xFFFFFFFF}));

  // Three values are announced but only two are there, so the read fails rather than returning a
  // short table.
  OnStream<FsSecCValue> shortTable("22 ValueTable_Version 1.0\r\n3\r\n>" + words({1, 2}));
  EXPECT_EQ(shortTable->readAll(out, count), FS_FAILED);

  OnStream<FsSecCValue> foreign("22 ValueTable_Version 2.0\r\n3\r\n>");
  EXPECT_EQ(foreign->readAll(out, count), FS_UNKNOWN_VERSION);
}

TEST(FsSecCValueTest, HugeAnnouncedCountFailsWithoutAllocating) {
  OnStream<FsSecCValue> sec("22 ValueTable_Version 1.0\r\nfffffff0\r\n>" + words({1, 2}));
  std::vector<ULONG> out;
  ULONG count = 0;
  EXPECT_EQ(sec->readAll(out, count), FS_FAILED);
  EXPECT_EQ(sec->getError(), FS_SEC_FORMAT);
  // The announced count is hexadecimal and close to the 32-bit limit, while eight bytes follow. A
  // capacity of 0 proves the count was rejected before any memory was reserved for it.
  EXPECT_EQ(out.capacity(), 0u);
}
