/*
 * Drives the boot telegram section through its own write and read on a memory stream, and once
 * through a section manager. A telegram carries a code, an instance id and typed values; the
 * section writes a version head, the telegram count and then the telegrams, and the expected
 * strings spell out that layout. Whether write does anything depends on a modified mark, which
 * addTel sets and a changed telegram brings about as well.
 */
#include "base/fs/fs_boottel.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "base/fs/fs_fileman.h"
#include "fs_sect_test_util.h"

using fstest::OnStream;

namespace {

constexpr const char* kHead = "13 Version(0, 0)\r\n";

// One telegram with a value of every type.
void addEveryType(FsSecBootTels& s) {
  // Both numbers have all bits set, yet the text must show -1 for the code and 4294967295 for the
  // id: one is signed, the other unsigned.
  FsBootTel* t = s.addTel(-1, 0xFFFFFFFFu);
  t->addVal(TEL_SCHAR)->setSChar(-5);
  t->addVal(TEL_CHAR)->setChar('c');
  t->addVal(TEL_SHORT)->setShort(-300);
  t->addVal(TEL_LONG)->setLong(-70000);
  t->addVal(TEL_UCHAR)->setUChar(200);
  t->addVal(TEL_USHORT)->setUShort(60000);
  t->addVal(TEL_ULONG)->setULong(0xFFFFFFFFu);
  t->addVal(TEL_FLOAT)->setFloat(1.5f);
  t->addVal(TEL_DOUBLE)->setDouble(-2.25);
  t->addVal(TEL_STRING)->setString("a b");
  t->addVal(TEL_STRING2)->setString2("");
}

TEST(FsSecBootTels, TextOfOneTelegram) {
  OnStream<FsSecBootTels> sec;
  FsBootTel* t = sec->addTel(5, 7);
  t->addVal(TEL_LONG)->setLong(-2);
  t->addVal(TEL_STRING)->setString("ab");
  ASSERT_EQ(sec->write(), FS_OK);
  // Code 5, id 7 and 2 values: type 3 with -2, then type 9 with the length 2 and "ab".
  EXPECT_EQ(sec.bytes(), std::string(kHead) + "1\r\n5 7 2 3 -2 9 2 ab\r\n");
}

TEST(FsSecBootTels, TextOfEveryValueType) {
  OnStream<FsSecBootTels> sec;
  addEveryType(*sec);
  sec->addTel(3, 4);
  ASSERT_EQ(sec->write(), FS_OK);
  EXPECT_EQ(sec.bytes(), std::string(kHead) +
                             "2\r\n"
                             "-1 4294967295 11 0 -5 1 99 2 -300 3 -70000 4 200 5 60000 6 4294967295 7 1.5 8 -2.25 "
                             "9 3 a b 10 0 \r\n"
                             "3 4 0\r\n");
}

TEST(FsSecBootTels, EveryTypeRoundTripsInBothEncodings) {
  for (bool binary : {false, true}) {
    SCOPED_TRACE(binary ? "binary" : "text");
    OnStream<FsSecBootTels> sec("", binary);
    addEveryType(*sec);
    sec->addTel(3, 4);
    ASSERT_EQ(sec->write(), FS_OK);
    const std::string written = sec.bytes();
    FsSecBootTels& r = sec.reopen();
    ASSERT_EQ(r.read(), FS_OK);
    ASSERT_EQ(r.telCount(), 2u);
    FsBootTel* t = r.getNextTel(true);
    EXPECT_EQ(t->getCode(), -1);
    EXPECT_EQ(t->getInstanceId(), 0xFFFFFFFFu);
    ASSERT_EQ(t->valueCount(), 11u);
    LONG type = 0;
    // addEveryType adds the types in the order 0 to 10, so the running counter is also the
    // expected type.
    for (CTelConstVal* v = t->getNextVal(true); v != nullptr; v = t->getNextVal(false)) EXPECT_EQ(v->getType(), type++);
    signed char sc = 0;
    EXPECT_EQ(t->getNextVal(true)->getSChar(sc), 0);
    EXPECT_EQ(sc, -5);
    FsBootTel* empty = r.getNextTel(false);
    EXPECT_EQ(empty->valueCount(), 0u) << "a telegram without values reads back without values";
    EXPECT_EQ(r.getNextTel(false), nullptr);
    // Asking again past the end must still give null and not start over.
    EXPECT_EQ(r.getNextTel(false), nullptr);
    // Modified by hand, the list writes the same bytes again.
    r.setModified(true);
    ASSERT_EQ(r.write(), FS_OK);
    EXPECT_EQ(sec.bytes(), written);
  }
}

TEST(FsSecBootTels, ReadResults) {
  struct Case {
    const char* name;
    std::string bytes;
    LONG rc;
    size_t tels;
  };
  // A telegram that fails halfway stays in the list: type 12 stops the first of two telegrams, so
  // 1 remains and the second is not read. A telegram count of 4000000000 is refused before a
  // telegram is made, which leaves 0.
  const std::array cases{
      Case{"good", std::string(kHead) + "1\r\n5 7 1 3 -2\r\n", FS_OK, 1},
      Case{"type 12", std::string(kHead) + "2\r\n1 2 1 12 5\r\n3 4 0\r\n", FS_FAILED, 1},
      Case{"negative type", std::string(kHead) + "1\r\n1 2 1 -1 5\r\n", FS_FAILED, 1},
      Case{"foreign version", "13 Version(0, 1)\r\n1\r\n5 7 0\r\n", FS_UNKNOWN_VERSION, 0},
      Case{"cut in a value", std::string(kHead) + "1\r\n5 7 1 3", FS_FAILED, 1},
      Case{"count beyond the section", std::string(kHead) + "4000000000\r\n5 7 0\r\n", FS_FAILED, 0},
      Case{"value count beyond the section", std::string(kHead) + "1\r\n5 7 4000000000 3 1\r\n", FS_FAILED, 1},
      Case{"empty", "", FS_FAILED, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OnStream<FsSecBootTels> sec(c.bytes);
    // read must drop this telegram whatever its result, or the counts would be one too high.
    sec->addTel(1, 1);
    EXPECT_EQ(sec->read(), c.rc);
    EXPECT_EQ(sec->telCount(), c.tels);
  }
}

TEST(FsSecBootTels, AFailedReadIsNotWrittenBackOnClose) {
  const std::string bytes = std::string(kHead) + "2\r\n1 2 1 12 5\r\n3 4 0\r\n";
  OnStream<FsSecBootTels> sec(bytes);
  ASSERT_EQ(sec->read(), FS_FAILED);
  EXPECT_FALSE(sec->isModified());
  // The section is not modified, so write returns FS_OK and leaves the stream alone. Writing out
  // the one telegram that was kept would lose the second.
  EXPECT_EQ(sec->write(), FS_OK);
  EXPECT_EQ(sec.bytes(), bytes);
}

TEST(FsSecBootTels, WriteRules) {
  OnStream<FsSecBootTels> sec("old");
  FsBootTel* t = sec->addTel(1, 2);
  ASSERT_EQ(sec->write(), FS_OK);
  EXPECT_EQ(sec.bytes(), std::string(kHead) + "1\r\n1 2 0\r\n") << "addTel marks the section modified";
  EXPECT_TRUE(sec->isModified()) << "the mark stays after writing";

  sec->setModified(false);
  ASSERT_EQ(sec->write(), FS_OK);
  EXPECT_EQ(sec.bytes(), std::string(kHead) + "1\r\n1 2 0\r\n") << "unchanged: nothing written";

  t->addVal(TEL_LONG)->setLong(4);
  // Clears the mark of the section but not that of the telegram, so write still finds the change.
  sec->setModified(false);
  ASSERT_EQ(sec->write(), FS_OK) << "a changed telegram makes the section modified";
  EXPECT_EQ(sec.bytes(), std::string(kHead) + "1\r\n1 2 1 3 4\r\n");

  CTelConstVal* broken = t->addVal(TEL_STRING);
  // The object was made for a string but now claims to be a LONG, so the value cannot be fetched
  // by its type.
  broken->setType(TEL_LONG);
  EXPECT_EQ(sec->write(), FS_FAILED) << "a value its getter cannot fetch";
}

TEST(FsSecBootTels, AddValMakesTheClassOfTheType) {
  FsBootTel t(1, 2);
  // Types run from 0 to 10; outside that range nothing is added and the telegram does not count as
  // changed.
  EXPECT_EQ(t.addVal(11), nullptr);
  EXPECT_EQ(t.addVal(-1), nullptr);
  EXPECT_FALSE(t.isChanged());
  CTelConstVal* n = t.addVal(TEL_DOUBLE);
  EXPECT_EQ(n->setDouble(1.0), 0);
  CTelConstVal* s = t.addVal(TEL_STRING2);
  EXPECT_EQ(s->setString2("x"), 0);
  // Setters return 0 when the value's class takes the type and 1 when it does not.
  EXPECT_EQ(s->setDouble(1.0), 1);
  EXPECT_TRUE(t.isChanged());
  EXPECT_EQ(t.valueCount(), 2u);
}

TEST(FsSecBootTels, OpenSectReadsTheSection) {
  IStorage* raw = nullptr;
  ASSERT_TRUE(FsFileMan::createMemStorage(&raw));
  FsSectMan man(raw);
  // The manager goes on using the storage after this release, so it has to hold a reference of its
  // own.
  raw->Release();
  auto factory = [] { return static_cast<FsSecCl*>(new FsSecBootTels); };
  FsSecCl* s = nullptr;
  ASSERT_EQ(man.OpenSect("boot", s, FS_OPEN_CREATE, factory), FS_OK);
  static_cast<FsSecBootTels*>(s)->addTel(5, 6);
  // addTel marked the section modified, so closing it stores the telegram that the next OpenSect
  // reads.
  ASSERT_EQ(man.CloseSect("boot"), FS_OK);
  ASSERT_EQ(man.OpenSect("boot", s, 0, factory), FS_OK);
  EXPECT_EQ(static_cast<FsSecBootTels*>(s)->getNextTel(true)->getInstanceId(), 6u);
  ASSERT_EQ(man.CloseSect("boot"), FS_OK);

  // Opened without the factory, the section is a plain stream that takes a foreign version head as
  // raw text.
  ASSERT_EQ(man.OpenSect("other", s, FS_OPEN_CREATE), FS_OK);
  *s << "13 Version(9, 9)\r\n0\r\n";
  ASSERT_EQ(man.CloseSect("other"), FS_OK);
  // The result of the section's own read comes back through OpenSect.
  EXPECT_EQ(man.OpenSect("other", s, 0, factory), FS_UNKNOWN_VERSION);
}

}  // namespace
