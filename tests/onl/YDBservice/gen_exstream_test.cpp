/*
 * Checks the stream that turns typed values into container bytes and back, together with the lists
 * and strings built for use with it. A test writes through the stream operators, compares the raw
 * bytes in the container, calls flush to go back to the start, and reads with the same sequence of
 * types. Nothing in the bytes marks where a value ends, so the order of reading has to match the
 * order of writing. A failure sticks to the stream, and the list tests depend on that to notice
 * data that was cut short.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "onl/YDBservice/gen_exlist.h"
#include "onl/YDBservice/gen_exstream.h"
#include "onl/YDBservice/gen_exstring.h"
#include "platform/hglobal.h"
#include "platform/storage.h"
#include "ydb_fixture.h"

namespace {

using Bytes = std::vector<BYTE>;

class GenExStreamTest : public YdbFixture {};

TEST_F(GenExStreamTest, EveryElementTravelsInTheDevicesByteOrderWithItsTypeCode) {
  Gen_ExStream out(static_cast<IJ6YDB*>(container.p));
  // The casts choose the overload: char, signed char and BYTE are three distinct types, and a bare
  // literal would go out as an int or a long.
  out << static_cast<char>(-2) << static_cast<signed char>(3) << static_cast<BYTE>(0xAB) << static_cast<SHORT>(-2)
      << static_cast<USHORT>(0x1234) << static_cast<LONG>(-2) << static_cast<ULONG>(0x01020304) << 1.5f << -2.0
      << static_cast<LONGLONG>(0x0102030405060708) << static_cast<ULONGLONG>(1) << CLogAddr(3, 0x21);
  // Only the low byte travels, so 0x1FF is stored as FF.
  out.writeBool(0x1FF);
  ASSERT_TRUE(out.good());
  const Bytes expected = {
      0xFE, 0x03, 0xAB, 0xFF, 0xFE, 0x12, 0x34, 0xFF, 0xFF, 0xFF, 0xFE, 0x01, 0x02, 0x03, 0x04,     // to ULONG
      0x3F, 0xC0, 0x00, 0x00,                                                                       // float 1.5
      0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,                                               // double -2
      0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0,    0,    0,    0,    0,    0,    0,    1,  // 64-bit
      0x00, 0x03, 0x00, 0x21,                                                                       // address
      0xFF,                                                                                         // truth value
  };
  EXPECT_EQ(container->bytes(), expected);
  // There is one code per byte, not per value, so a double adds eight 7s and the list is as long
  // as the data, 48 entries. An address counts as two 16-bit numbers of code 3, and a truth value
  // shares code 0 with char.
  const Bytes codes = {0, 0, 1, 2, 2, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7, 7,
                       7, 7, 7, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 3, 3, 3, 3, 0};
  EXPECT_EQ(container->typeCodes(), codes);

  // Read back, each with its own reader.
  ASSERT_TRUE(out.flush());
  EXPECT_EQ(container->position(), 0u);
  char c = 0;
  signed char sc = 0;
  BYTE b = 0;
  SHORT s = 0;
  USHORT us = 0;
  LONG l = 0;
  ULONG ul = 0;
  float f = 0;
  double d = 0;
  LONGLONG ll = 0;
  ULONGLONG ull = 0;
  CLogAddr addr;
  // Preset with bits above the low byte, so the check for 0xFF fails if the reader changes that
  // byte alone.
  BOOL flag = 0x7777;
  out >> c >> sc >> b >> s >> us >> l >> ul >> f >> d >> ll >> ull >> addr;
  out.readBool(flag);
  ASSERT_TRUE(out.good());
  EXPECT_EQ(c, -2);
  EXPECT_EQ(sc, 3);
  EXPECT_EQ(b, 0xAB);
  EXPECT_EQ(s, -2);
  EXPECT_EQ(us, 0x1234);
  EXPECT_EQ(l, -2);
  EXPECT_EQ(ul, 0x01020304u);
  EXPECT_EQ(f, 1.5f);
  EXPECT_EQ(d, -2.0);
  EXPECT_EQ(ll, 0x0102030405060708);
  EXPECT_EQ(ull, 1u);
  EXPECT_EQ(addr.getFirst(), 3);
  EXPECT_EQ(addr.getSecond(), 0x21);
  EXPECT_EQ(flag, 0xFF) << "all 32 bits of a truth value are set from the byte";
}

TEST_F(GenExStreamTest, VersionRecordsPutTheCountersFirstAndTheGuidBytesUnchanged) {
  Gen_ExStream out(static_cast<IJ6YDB*>(container.p));
  const QVX_VersionStamp stamp{platform::makeGuid("01020304-0506-0708-090A-0B0C0D0E0F10"), 0x0102, 0x0304};
  out << stamp;
  const Bytes bytes = container->bytes();
  // Two 16-bit counters and a 16-byte GUID make 20 bytes. The counters go high byte first, whereas
  // the GUID is copied from memory, where its first field 01020304 lies as 04 03 02 01.
  ASSERT_EQ(bytes.size(), 20u);
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 4), (Bytes{0x01, 0x02, 0x03, 0x04}));
  EXPECT_EQ(Bytes(bytes.begin() + 4, bytes.begin() + 8), (Bytes{0x04, 0x03, 0x02, 0x01})) << "GUID as in memory";
  out.flush();
  QVX_VersionStamp back{};
  out >> back;
  EXPECT_EQ(back.guid, stamp.guid);
  EXPECT_EQ(back.minor, 0x0304);
}

TEST_F(GenExStreamTest, AFailedOperationStopsEveryLaterOneUntilAttach) {
  // A stream without a container has failed from the start; later reads and writes do nothing, and
  // the target variable keeps its value.
  Gen_ExStream none(nullptr);
  EXPECT_FALSE(none.good());
  LONG untouched = 7;
  none >> untouched;
  none << static_cast<LONG>(1);
  EXPECT_EQ(untouched, 7);

  Gen_ExStream out(static_cast<IJ6YDB*>(container.p));
  out << static_cast<USHORT>(5);
  out.flush();
  ULONG tooLong = 9;
  // Four bytes are wanted and two are there. The read fails as a whole: it changes neither the
  // target nor the position, so after attach the same two bytes can still be read as 5.
  out >> tooLong;  // only two bytes there
  EXPECT_FALSE(out.good());
  EXPECT_EQ(tooLong, 9u);
  USHORT fits = 0;
  out >> fits;  // would fit, but the stream has failed
  EXPECT_EQ(fits, 0);
  EXPECT_EQ(out.tell(), 0u);
  out.attach(container);
  EXPECT_TRUE(out.good());
  out >> fits;
  EXPECT_EQ(fits, 5);
}

TEST_F(GenExStreamTest, IStreamContentsTravelAsLengthAndRawBytes) {
  CComPtr<IStream> source;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &source), S_OK);
  const char text[] = "abc";
  source->Write(text, 3, nullptr);
  Gen_ExStream out(static_cast<IJ6YDB*>(container.p));
  // The source stands at its end after the Write, yet its three bytes are sent, so the caller need
  // not rewind it first.
  out << source.p;
  EXPECT_EQ(container->bytes(), (Bytes{0, 0, 0, 3, 'a', 'b', 'c'}));
  out.flush();
  CComPtr<IStream> target;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &target), S_OK);
  out >> target.p;
  ASSERT_TRUE(out.good());
  STATSTG stat{};
  target->Stat(&stat, STATFLAG_NONAME);
  EXPECT_EQ(stat.cbSize.QuadPart, 3u);

  // A length the data cannot hold fails the read before any buffer is taken.
  const Bytes lying = {0xFF, 0xFF, 0xFF, 0xF0, 'a'};
  // The length claims 4294967280 bytes and one follows.
  container->setRawData(static_cast<DWORD>(lying.size()), lying.data());
  Gen_ExStream in(static_cast<IJ6YDB*>(container.p));
  in >> target.p;
  EXPECT_FALSE(in.good());
  target->Stat(&stat, STATFLAG_NONAME);
  EXPECT_EQ(stat.cbSize.QuadPart, 3u) << "nothing written";
}

// A list element of one 32-bit number.
class NumberElem : public Gen_ExListElem {
 public:
  explicit NumberElem(LONG v = 0) : value(v) {}
  std::unique_ptr<Gen_ExListElem> clone() const override { return std::make_unique<NumberElem>(value); }
  // Must read exactly what write puts out, or the elements after this one would start at the wrong
  // byte.
  void read(Gen_ExStream& stream) override { stream >> value; }
  void write(Gen_ExStream& stream) const override { stream << value; }
  LONG value;
};

class NumberList : public Gen_ExList {
 public:
  bool outOfMemory = false;
  // Hands the list a new element together with a status. The element is already in out when its
  // read fails, so the list has to go by the status and not by whether out is set.
  DWORD readElement(Gen_ExStream& stream, std::unique_ptr<Gen_ExListElem>& out) override {
    if (outOfMemory) return kNoMemory;
    out = std::make_unique<NumberElem>();
    out->read(stream);
    return stream.good() ? kOk : kStreamFailed;
  }
  // The cast holds because these lists are filled with NumberElem objects alone.
  std::vector<LONG> values() const {
    std::vector<LONG> out;
    for (const Gen_ExListElem* e = head(); e != nullptr; e = e->next())
      out.push_back(static_cast<const NumberElem*>(e)->value);
    return out;
  }
};

TEST_F(GenExStreamTest, ListsWriteTheirCountAndReadBackInOrder) {
  NumberList list;
  for (LONG v : {10, 20, 30}) list.append(std::make_unique<NumberElem>(v));
  Gen_ExStream out(static_cast<IJ6YDB*>(container.p));
  list.write(out);
  EXPECT_EQ(container->typeCodes()[0], YDB_TC_ULONG);
  out.flush();
  NumberList back;
  back.read(out);
  EXPECT_EQ(back.values(), (std::vector<LONG>{10, 20, 30}));
  EXPECT_EQ(back.status(), Gen_ExList::kOk);

  // A reply cut after the second element.
  out.flush();
  // The count and two elements take three reads, so the fourth, for 30, fails. The list held three
  // values before and now holds two, which shows that read drops the old contents.
  container->failReadsAfter(3);
  Gen_ExStream cut(static_cast<IJ6YDB*>(container.p));
  back.read(cut);
  EXPECT_EQ(back.values(), (std::vector<LONG>{10, 20}));
  EXPECT_EQ(back.status(), Gen_ExList::kStreamFailed);

  // Lifts the limit again; a new stream is needed too, as the failed one would refuse further
  // reads.
  container->failReadsAfter(~DWORD{0});
  Gen_ExStream again(static_cast<IJ6YDB*>(container.p));
  again.flush();
  NumberList starved;
  starved.outOfMemory = true;
  starved.read(again);
  EXPECT_EQ(starved.status(), Gen_ExList::kNoMemory);
  // An element that could not be made leaves its bytes unread, so the stream is marked as failed
  // as well and later reads cannot start in the middle of the list.
  EXPECT_FALSE(again.good());

  NumberList copy(list);
  EXPECT_EQ(copy.values(), list.values());
  // The caller now owns the detached element, and the copy is left with two.
  std::unique_ptr<Gen_ExListElem> first = copy.detachFirst();
  EXPECT_EQ(static_cast<NumberElem*>(first.get())->value, 10);
  EXPECT_EQ(copy.count(), 2u);
}

TEST(GenExStringTest, GrowsOutOfItsInlineBufferAndFindsTheExtension) {
  // 47 characters and the terminator still fit inline. One more makes 49 bytes, which moves the
  // text to a buffer of 64.
  Gen_ExString text(std::string(47, 'x').c_str());
  EXPECT_TRUE(text.isInline());
  text = text + 'y';
  EXPECT_FALSE(text.isInline());
  EXPECT_EQ(text.capacity(), 64u);
  EXPECT_EQ(text.length(), 48u);
  EXPECT_EQ(text.chars()[48], 0);

  // The result is the index of the last dot, or the text's length if the last part of the path has
  // none: the dot in "a.b\cfg" belongs to a folder, so the answer is 7.
  const struct {
    const char* text;
    DWORD extension;
  } cases[] = {{"abc.ydb", 3}, {"a.b\\cfg", 7}, {"dir.x/name", 10}, {"plain", 5}, {"", 0}};
  for (const auto& c : cases) EXPECT_EQ(Gen_ExString(c.text).findExtension(), c.extension) << c.text;

  Gen_ExString upper("Config.YDB");
  upper.toLower();
  EXPECT_STREQ(upper.chars(), "config.ydb");
  // The first two bytes are the length, high byte first. It says 3, so the 'd' after "abc" is not
  // taken.
  const BYTE counted[] = {0, 3, 'a', 'b', 'c', 'd'};
  EXPECT_STREQ(Gen_ExString("x").plusCounted(counted).chars(), "xabc");
}

}  // namespace
