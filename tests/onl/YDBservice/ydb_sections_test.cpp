/*
 * Tests how a container is divided into sections, each an 8-byte header (id, value word, data
 * length) followed by its data. On the writing side a section is opened, filled through the stream
 * and closed, and closing puts the length into the header. On the reading side a search walks from
 * header to header, using the lengths to step over data. Most of the reading tests plant raw
 * bytes, so that lengths and ids can also be wrong.
 */
#include <gtest/gtest.h>

#include <vector>

#include "onl/YDBservice/ydb_contents.h"
#include "ydb_fixture.h"

namespace {

using Bytes = std::vector<BYTE>;

class YdbSectionsTest : public YdbFixture {
 protected:
  // Sections given as {id, value word, data}: a reply as the device sends it.
  void reply(YDB_Contents& contents, const std::vector<std::pair<Ydb_SectionHeader, Bytes>>& sections) {
    Bytes raw;
    for (const auto& [header, data] : sections) {
      // The header is spelled out bytewise, high byte first, so the reader is not tested against
      // the project's own writer. The length comes from the header given and not from the size of
      // the data, which lets a test claim 40 bytes and supply two. The upper byte of the value is
      // fixed at 0, so values must stay below 256.
      const Bytes head = {static_cast<BYTE>(header.id >> 8),
                          static_cast<BYTE>(header.id),
                          0,
                          static_cast<BYTE>(header.value),
                          static_cast<BYTE>(header.length >> 24),
                          static_cast<BYTE>(header.length >> 16),
                          static_cast<BYTE>(header.length >> 8),
                          static_cast<BYTE>(header.length)};
      raw.insert(raw.end(), head.begin(), head.end());
      raw.insert(raw.end(), data.begin(), data.end());
    }
    container->setRawData(static_cast<DWORD>(raw.size()), raw.data());
    // A failed ASSERT leaves this helper but not the test that called it.
    ASSERT_TRUE(contents.attachYDB(static_cast<IJ6YDB*>(container.p)));
  }
};

TEST_F(YdbSectionsTest, AClosedSectionCarriesTheLengthOfItsData) {
  YDB_Contents contents;
  ASSERT_TRUE(contents.createYDB(0, 5, 0, 0, 0, 0x0100, static_cast<IJ6YDB*>(container.p)));
  *contents.stream() << static_cast<ULONG>(0xAABBCCDD) << static_cast<USHORT>(1);
  // The length is known only now: a ULONG and a USHORT make 6 bytes. It has to be put into the
  // header that lies in front of them, after which the position must return to the end, byte 22
  // once the empty second section is closed.
  ASSERT_TRUE(contents.CloseDataSection());
  contents.SetDataSectionHdr(0x0200);
  ASSERT_TRUE(contents.CloseDataSection());
  const Bytes expected = {0x01, 0x00, 0, 0, 0, 0, 0, 6, 0xAA, 0xBB, 0xCC, 0xDD, 0, 1, 0x02, 0x00, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(container->bytes(), expected);
  EXPECT_EQ(container->position(), expected.size()) << "writing goes on behind the section";
  // Type and mode start at 9 so that a type of 0 shows that getHeader really wrote it.
  DWORD type = 9;
  WORD word = 0;
  DWORD mode = 9;
  container->getHeader(&type, &word, &mode);
  EXPECT_EQ(type, 0u);
  EXPECT_EQ(word, 5);
}

TEST_F(YdbSectionsTest, FindingASectionSkipsOthersAndStopsAtTheEnd) {
  YDB_Contents contents;
  reply(contents, {{{0x0300, 0, 2}, {9, 9}}, {{0x0200, 1, 2}, {0, 7}}});
  // The answer is the value word of the section found, and the stream is left at the start of its
  // data; the two bytes 0, 7 then read as 7.
  EXPECT_EQ(contents.GetDataSectionHdr(0x0200, true), 1);
  USHORT value = 0;
  *contents.stream() >> value;
  EXPECT_EQ(value, 7);

  // The answer and the stream state are separate results. An end marker or a length beyond the
  // data ends the search with 0 and a usable stream, whereas an empty container makes the header
  // read itself fail. Asking for 1 does not look for an id of 1 but takes the next section whose
  // id is known.
  const struct {
    const char* what;
    std::vector<std::pair<Ydb_SectionHeader, Bytes>> sections;
    WORD wanted;
    WORD answer;
    bool good;
  } cases[] = {
      {"end marker first", {{{kYdbEndSection, 0, 0}, {}}, {{0x0200, 1, 0}, {}}}, 0x0200, 0, true},
      {"length past the data", {{{0x0300, 1, 40}, {1, 2}}}, 0x0200, 0, true},
      {"next known id", {{{0x0100, 1, 0}, {}}}, 1, 1, true},
      {"unknown id skipped", {{{0x7777, 1, 1}, {0}}, {{0x0200, 1, 0}, {}}}, 0x0200, 1, true},
      {"no header at all", {}, 0x0200, 0, false},
  };
  for (const auto& c : cases) {
    YDB_Contents search;
    reply(search, c.sections);
    EXPECT_EQ(search.GetDataSectionHdr(c.wanted, false), c.answer) << c.what;
    EXPECT_EQ(search.stream()->good(), c.good) << c.what;
  }
}

TEST_F(YdbSectionsTest, NextHeaderAndSkippingStayInsideTheData) {
  YDB_Contents contents;
  reply(contents, {{{0x0100, 1, 4}, {1, 2, 3, 4}}});
  Ydb_SectionHeader header;
  // The 12 is where the data ends: 8 header bytes and 4 data bytes. After the header the position
  // is 8, so skipping 5 would reach 13 and is refused, while skipping 4 lands exactly on the end.
  ASSERT_TRUE(contents.GetNextDataSectionHdr(header, 12));
  EXPECT_EQ(header.length, 4u);
  EXPECT_FALSE(contents.SkipData(5, 12));
  EXPECT_FALSE(contents.stream()->good()) << "skipping past the end fails the stream";

  // A new object is attached to the data again because the first stream has failed for good.
  YDB_Contents again;
  reply(again, {{{0x0100, 1, 4}, {1, 2, 3, 4}}});
  ASSERT_TRUE(again.GetNextDataSectionHdr(header, 12));
  ASSERT_TRUE(again.SkipData(4, 12));
  EXPECT_FALSE(again.GetNextDataSectionHdr(header, 12)) << "fewer than 8 bytes left";
  EXPECT_TRUE(again.stream()->good());
}

TEST_F(YdbSectionsTest, HeadersAreReadNextOnlyWhileWrittenSectionsRemainUnlessForced) {
  YDB_Contents contents;
  ASSERT_TRUE(contents.createYDB(0, 5, 0, 0, 0, 0x0100, static_cast<IJ6YDB*>(container.p)));
  contents.CloseDataSection();
  contents.ydb()->commit();
  // The 0 returned is the value word written above, and the same number comes back when nothing is
  // read, so the current header is checked to tell that a section was read.
  EXPECT_EQ(contents.readNextSectionHdr(false), 0) << "the one section written";
  EXPECT_EQ(contents.currentSectionHeader().id, 0x0100);
  EXPECT_EQ(contents.readNextSectionHdr(false), 0) << "none left: nothing read";
  contents.ydb()->commit();
  // The one written section has been used up, so a further read has to be forced; after the second
  // commit it meets the first header again.
  EXPECT_EQ(contents.readNextSectionHdr(true), 0);
  EXPECT_EQ(contents.currentSectionHeader().id, 0x0100) << "forced: read";
}

TEST(YdbSectionIdsTest, KnownIdsComeFromTheSectionTables) {
  for (WORD id : {0xC101, 0x0C00, 0xC800, 0x0100, 0x0B00, 0xC0DE, 0xEEEE, 0x0402, 0x0501, 0xCE00})
    EXPECT_TRUE(YDB_Contents::isKnownSectionId(id)) << std::hex << id;
  // 0x0001 must stay unknown, since a search uses 1 as its request for the next known section.
  for (WORD id : {0x0000, 0x0001, 0xC300, 0xFFFE, 0x8100})
    EXPECT_FALSE(YDB_Contents::isKnownSectionId(id)) << std::hex << id;
}

}  // namespace
