/*
 * Checks data records (type, address, size and a value whose kind depends on the type) and the
 * section that stores them. Records go through writeValue into a memory stream and come back
 * through readAll, which also sums their sizes. The expected strings fix the text and binary
 * forms, and further tables cover which zero values are left out, where reading stops, and how
 * records are ordered and compared. writeValue returns false and readAll returns 0 on success.
 */
#include "base/fs/fs_data.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "fs_test_util.h"

using fstest::contentOf;
using fstest::streamWith;

namespace {

FsSecDataValue record(DWORD type, LONG address, LONG size) {
  FsSecDataValue r;
  r.type = type;
  r.address = address;
  r.size = size;
  return r;
}

FsSecDataValue longRecord(DWORD type, LONG address, LONG v) {
  FsSecDataValue r = record(type, address, 1);
  r.setLong(v);
  return r;
}

FsSecDataValue floatRecord(float v) {
  FsSecDataValue r = record(FS_DATA_FLOAT, 0, 1);
  r.setFloat(v);
  return r;
}

FsSecDataValue doubleRecord(LONG address, double v) {
  FsSecDataValue r = record(FS_DATA_DOUBLE, address, 1);
  r.setDouble(v);
  return r;
}

// A data section on a memory stream holding `bytes`.
class DataSection {
 public:
  // With `factory` the section comes from FsSecData::create(), whose starting state differs from
  // that of a plain one; section_ owns it either way.
  explicit DataSection(const std::string& bytes = "", bool binary = false, bool factory = false)
      : stream_(streamWith(bytes)),
        section_(factory ? static_cast<FsSecData*>(FsSecData::create()) : new FsSecData) {
    section_->attach(stream_, 1);
    section_->setBinary(binary);
  }
  FsSecData& operator*() { return *section_; }
  FsSecData* operator->() { return section_.get(); }
  std::string bytes() {
    // Bytes just written may still be in the section's window, so they have to be flushed before
    // the stream is read.
    section_->flush();
    return contentOf(stream_);
  }

 private:
  CComPtr<IStream> stream_;
  // Declared after stream_, so the section is destroyed first, while the stream is still held.
  std::unique_ptr<FsSecData> section_;
};

TEST(FsSecDataValueTest, ConstructedRecordHasNoTypeAndNoAddress) {
  FsSecDataValue r;
  EXPECT_EQ(r.type, 13u);
  // The largest LONG marks a missing address, which leaves 0 usable as a real one.
  EXPECT_EQ(r.address, 0x7FFFFFFF);
  EXPECT_EQ(r.size, 0);
  EXPECT_EQ(r.getUInt64(), 0u);
}

TEST(FsSecDataTest, MadeByTheFactoryItKeepsEverythingAndStartsAtZero) {
  DataSection plain;
  EXPECT_EQ(plain->getKind(), 3);
  EXPECT_FALSE(plain->isFirstWrite());
  EXPECT_FALSE(plain->keepsAll());

  DataSection made("old content that is overwritten", false, true);
  EXPECT_TRUE(made->isFirstWrite());
  made->seek(0, 2);
  // The first write goes to the start in spite of the seek to the end, so the record covers bytes
  // 0 to 7 of the old content. Its value 0 is written because create() turns on keeping
  // everything.
  EXPECT_FALSE(made->writeValue(longRecord(0, 8, 0)));
  EXPECT_FALSE(made->isFirstWrite());
  EXPECT_EQ(made.bytes().substr(0, 8), "0 8 1 0 ");
}

struct FormatCase {
  const char* name;
  FsSecDataValue record;
  bool binary;
  std::string bytes;
};

TEST(FsSecDataTest, RecordsHaveTheirExactFormInBothEncodings) {
  FsSecDataValue u = record(4, 16, 4);
  u.setULong(255);
  // Text is type, address, size and value, each followed by a blank; a record without a value
  // still gets the blank, hence the two at the end. Binary is one byte of type and four each for
  // address, size and value: 1+4+4+4 = 13 bytes, or 9 without a value. The lengths are passed
  // because the strings contain null bytes.
  const std::array<FormatCase, 6> cases{{
      {"signed text", longRecord(0, 8, -5), false, "0 8 1 -5 "},
      {"unsigned text", u, false, "4 16 4 255 "},
      {"no value keeps its blank", record(13, 0x7FFFFFFF, 0), false, "13 2147483647 0  "},
      {"double text", doubleRecord(0, 0.5), false, "9 0 1 0.5 "},
      {"unsigned binary", u, true, std::string("\x04\x10\0\0\0\x04\0\0\0\xFF\0\0\0", 13)},
      {"no value binary", record(10, 1, 2), true, std::string("\x0A\x01\0\0\0\x02\0\0\0", 9)},
  }};
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.name);
    DataSection s("", c.binary);
    s->setKeepAll(true);
    EXPECT_FALSE(s->writeValue(c.record));
    EXPECT_EQ(s.bytes(), c.bytes);

    DataSection back(c.bytes, c.binary);
    std::vector<FsSecDataValue> records;
    LONG total = -1;
    EXPECT_EQ(back->readAll(records, total), 0);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(records[0].sameValue(c.record));
    EXPECT_EQ(records[0].size, c.record.size);
    EXPECT_EQ(total, c.record.size);
  }
}

TEST(FsSecDataTest, TextRecordOfFourNumbersReadsAsUnsignedValue) {
  DataSection s("4 16 4 255 ");
  std::vector<FsSecDataValue> records;
  LONG total = 0;
  EXPECT_EQ(s->readAll(records, total), 0);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].type, 4u);
  EXPECT_EQ(records[0].address, 16);
  EXPECT_EQ(records[0].size, 4);
  EXPECT_EQ(records[0].getULong(), 255u);
  EXPECT_EQ(s->getError(), FS_SEC_OK);
}

struct ZeroCase {
  const char* name;
  FsSecDataValue record;
  bool written;
};

TEST(FsSecDataTest, WithoutKeepAllZeroValuesAreLeftOut) {
  FsSecDataValue high64 = record(7, 0, 1);
  high64.setUInt64(0x100000000ull);
  // Type 4 is 32 bits wide, so only the low half counts. It is 0 here, and the record is left out.
  FsSecDataValue highOnly32 = record(4, 0, 1);
  highOnly32.setUInt64(0x100000000ull);
  const std::array<ZeroCase, 7> cases{{
      {"float 0.0", floatRecord(0.0f), false},
      {"float -0.0", floatRecord(-0.0f), false},
      {"float 1.0", floatRecord(1.0f), true},
      {"double -0.0", doubleRecord(0, -0.0), false},
      {"32-bit value ignores the high half", highOnly32, false},
      {"struct without value", record(10, 0, 1), true},
      {"signed -1", longRecord(2, 0, -1), true},
  }};
  for (const ZeroCase& c : cases) {
    SCOPED_TRACE(c.name);
    DataSection s;
    // Leaving a record out is no failure: writeValue returns false in that case too.
    EXPECT_FALSE(s->writeValue(c.record));
    EXPECT_EQ(!s.bytes().empty(), c.written);
  }
  // A 64-bit value with a non-zero high half is no zero: it reaches the unsupported writer.
  DataSection s;
  EXPECT_TRUE(s->writeValue(high64));
  EXPECT_EQ(s->getError(), FS_SEC_END_OF_DATA);
}

TEST(FsSecDataTest, ReadAllOnAnEmptySectionGivesNothing) {
  DataSection s;
  // The list and the total start with old contents to show that readAll resets both.
  std::vector<FsSecDataValue> records{FsSecDataValue{}};
  LONG total = 5;
  EXPECT_EQ(s->readAll(records, total), 0);
  EXPECT_TRUE(records.empty());
  EXPECT_EQ(total, 0);
}

TEST(FsSecDataTest, ReadAllSumsSizesAndStopsAtABadRecord) {
  // The sizes 1, 3 and 2 add up to 6. Line breaks between records are skipped, and the last record
  // has no value, only its blank.
  DataSection good("0 0 1 7 \r\n5 4 3 9 \r\n13 0 2  ");
  std::vector<FsSecDataValue> records;
  LONG total = 0;
  EXPECT_EQ(good->readAll(records, total), 0);
  EXPECT_EQ(records.size(), 3u);
  EXPECT_EQ(total, 6);

  DataSection bad("0 0 1 7 0 0 1 x7 0 0 1 8 ");
  // The second record breaks off at "x7". The first is kept, and the valid third one is not
  // reached.
  EXPECT_EQ(bad->readAll(records, total), 1);
  EXPECT_EQ(records.size(), 1u);
  EXPECT_NE(bad->getError(), FS_SEC_OK);
}

TEST(FsSecDataTest, SixtyFourBitRecordsStopReadingUnlessLast) {
  // Type 3 is a 64-bit type, whose value cannot be read. With nothing behind it readAll takes this
  // for the normal end and returns 0, without adding the record.
  DataSection last("0 0 1 7 3 8 1 ");
  std::vector<FsSecDataValue> records;
  LONG total = 0;
  EXPECT_EQ(last->readAll(records, total), 0);
  EXPECT_EQ(records.size(), 1u);

  // The same type with data behind it is a failure; the record read before it stays in the list.
  DataSection middle("0 0 1 7 3 8 1 5 0 0 1 9 ");
  EXPECT_EQ(middle->readAll(records, total), 1);
  EXPECT_EQ(records.size(), 1u);
  EXPECT_EQ(middle->getError(), FS_SEC_END_OF_DATA);
}

struct OrderCase {
  const char* name;
  FsSecDataValue a;
  FsSecDataValue b;
  bool less;
  bool same;
};

TEST(FsSecDataValueTest, OrderingAndEqualityFollowTheType) {
  FsSecDataValue big64 = record(3, 0, 1);
  big64.setUInt64(0x0000000100000000ull);
  FsSecDataValue neg64 = record(3, 0, 1);
  // As a signed number this is -4294967296 and big64 is 4294967296; compared unsigned, the order
  // would be reversed.
  neg64.setUInt64(0xFFFFFFFF00000000ull);
  FsSecDataValue u1 = record(4, 0, 1);
  u1.setULong(1);
  FsSecDataValue uMax = record(4, 0, 1);
  // Read as signed this would be -1 and sort before 1, so the case shows that type 4 compares
  // unsigned.
  uMax.setULong(0xFFFFFFFF);
  const std::array<OrderCase, 9> cases{{
      {"type first", longRecord(2, 9, 9), longRecord(4, 0, 0), true, false},
      {"then address", longRecord(0, 1, 9), longRecord(0, 2, 0), true, false},
      {"signed value", longRecord(0, 0, -1), longRecord(0, 0, 1), true, false},
      {"unsigned value", u1, uMax, true, false},
      {"signed 64-bit high half", neg64, big64, true, false},
      {"float", floatRecord(-1.0f), floatRecord(0.5f), true, false},
      {"equal signed", longRecord(1, 0, 4), longRecord(1, 0, 4), false, true},
      {"structs equal without value", record(10, 4, 1), record(10, 4, 9), false, true},
      {"addresses never equal", record(12, 4, 1), record(12, 4, 1), false, false},
  }};
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.a.lessValue(c.b), c.less);
    // Type 10 compares equal although the sizes 1 and 9 differ, while a type 12 record does not
    // even equal an identical one.
    EXPECT_EQ(c.a.sameValue(c.b), c.same);
    // When a sorts before b, b must not sort before a, as sorting requires.
    EXPECT_FALSE(c.b.lessValue(c.a) && c.less);
  }
}

}  // namespace
