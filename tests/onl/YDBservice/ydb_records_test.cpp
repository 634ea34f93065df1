/*
 * Fixes the byte layout of the records exchanged with the device. Each test streams a record into
 * the fixture's container, compares the raw bytes or their number, and then turns the data back
 * into a record to see that the values survive. Multi-byte numbers are expected with the high byte
 * first, whatever the order on the host. The last test also feeds in a damaged record and expects
 * the stream to fail.
 */
#include <gtest/gtest.h>

#include <vector>

#include "onl/YDBservice/ydb_contents.h"
#include "onl/YDBservice/ydb_records.h"
#include "ydb_fixture.h"

namespace {

using Bytes = std::vector<BYTE>;

class YdbRecordsTest : public YdbFixture {
 protected:
  Gen_ExStream stream() { return Gen_ExStream(static_cast<IJ6YDB*>(container.p)); }
};

TEST_F(YdbRecordsTest, DeviceStampsCarryTheGuidsFirstThreeFieldsBigEndian) {
  // The digits of the GUID count upwards, so a field stored in the wrong byte order shows at once
  // in the expected bytes: 16 for the GUID, then two each for major and minor.
  const QVX_VersionStamp stamp{platform::makeGuid("01020304-0506-0708-090A-0B0C0D0E0F10"), 0x0102, 0x0304};
  Ydb_VersionStamp device;
  toYdbVersionStamp(stamp, device, false);
  Gen_ExStream out(static_cast<IJ6YDB*>(container.p));
  out << device;
  const Bytes expected = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A,
                          0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x01, 0x02, 0x03, 0x04};
  EXPECT_EQ(container->bytes(), expected);
  QVX_VersionStamp back{};
  fromYdbVersionStamp(device, back, false);
  EXPECT_EQ(back.guid, stamp.guid);
  EXPECT_EQ(back.major, 0x0102);
  Ydb_VersionStamp swapped;
  toYdbVersionStamp(stamp, swapped, true);
  // With the last argument true the words are exchanged bytewise, 0x0102 becoming 0x0201. The way
  // back must be given the same flag to restore the value.
  EXPECT_EQ(swapped.major, 0x0201);
  fromYdbVersionStamp(swapped, back, true);
  EXPECT_EQ(back.minor, 0x0304);
}

TEST_F(YdbRecordsTest, SectionAndReplyHeadsAreBigEndianWords) {
  Gen_ExStream out(static_cast<IJ6YDB*>(container.p));
  out << Ydb_SectionHeader{0xC101, 1, 0x0A0B0C0D} << Ydb_ReplyHeader{147, -2, 7, 0x0102};
  // The first eight bytes are the section head (id, value, length), the other ten the reply head.
  // The kind of -2 travels as the two's complement word FF FE.
  EXPECT_EQ(container->bytes(),
            (Bytes{0xC1, 0x01, 0x00, 0x01, 0x0A, 0x0B, 0x0C, 0x0D, 0, 0, 0, 147, 0xFF, 0xFE, 0, 7, 1, 2}));
  // The same stream is used for writing and then for reading; after the flush the reads begin at
  // the first byte written.
  out.flush();
  Ydb_SectionHeader section;
  Ydb_ReplyHeader reply;
  out >> section >> reply;
  EXPECT_EQ(section.length, 0x0A0B0C0Du);
  EXPECT_EQ(reply.kind, -2);
  EXPECT_EQ(reply.detail, 0x0102);
}

TEST_F(YdbRecordsTest, TheRecordHeaderIsTwentyFourBigEndianBytesWithTag7070) {
  Ydb_RecordHeader header;
  header.kind = 3;
  header.totalLength = 0x01020304;
  Gen_ExStream out(static_cast<IJ6YDB*>(container.p));
  out << header;
  const Bytes expected = {0x70, 0x70, 1, 1, 3, 0xF0, 0, 0, 0x01, 0x02, 0x03, 0x04, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(container->bytes(), expected);
  out.flush();
  Ydb_RecordHeader back;
  // Cleared so that the value compared below can come from the read alone.
  back.totalLength = 0;
  out >> back;
  ASSERT_TRUE(out.good());
  EXPECT_EQ(back.totalLength, 0x01020304u);
  EXPECT_EQ(back.kind, 3);
  EXPECT_FALSE(back.testByteOrder());

  // Another tag is no record header.
  const BYTE wrong[24] = {0x70, 0x71};
  // The buffer has the full 24 bytes, so it is not refused for being too short.
  EXPECT_FALSE(back.fromBytes(wrong, sizeof wrong));
}

TEST_F(YdbRecordsTest, SystemHeadersCountTheirEntriesAndRefuseLengthsPastTheData) {
  Ydb_SysHeader header;
  header.stamp.major = 2;
  header.entries.push_back({Gen_ExString("header.ydb"), Ydb_VersionStamp{}});
  header.entries.push_back({Gen_ExString(""), Ydb_VersionStamp{}});
  Gen_ExStream out(static_cast<IJ6YDB*>(container.p));
  out << header;
  const Bytes bytes = container->bytes();
  // A stamp of 20 bytes and a count of 2 are followed by the entries, each a 4-byte text length,
  // the text without a terminator and a stamp: 22 + 34 + 24 = 80 bytes. An empty path still takes
  // up its length field.
  ASSERT_EQ(bytes.size(), 20u + 2 + (4 + 10 + 20) + (4 + 0 + 20));
  EXPECT_EQ(Bytes(bytes.begin() + 20, bytes.begin() + 26), (Bytes{0, 2, 0, 0, 0, 10}));
  out.flush();
  Ydb_SysHeader back;
  out >> back;
  ASSERT_TRUE(out.good());
  ASSERT_EQ(back.entries.size(), 2u);
  EXPECT_STREQ(back.entries[0].path.chars(), "header.ydb");
  EXPECT_EQ(back.stamp.major, 2);

  // A path length beyond the container's end fails the read without taking the memory.
  const Bytes lying = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xF0};
  // The 26 bytes are an all-zero stamp, a count of one and a path length of 0xFFFFFFF0 with
  // nothing behind it.
  container->setRawData(static_cast<DWORD>(lying.size()), lying.data());
  Gen_ExStream in(static_cast<IJ6YDB*>(container.p));
  in >> back;
  EXPECT_FALSE(in.good());
  // The record still held the two entries of the read before, so a failed read must also drop old
  // entries.
  EXPECT_TRUE(back.entries.empty());
}

}  // namespace
