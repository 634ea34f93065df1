/*
 * Saves connector tables to a section in memory, loads them back in text and binary form, and
 * fixes the text layout and the errors of damaged sections. Writing and reading share one position
 * in the section, so a seek to 0 must come between them. The damaged sections are cut from a
 * record the saver wrote, which keeps them in step with the real format.
 */
#include "bo/cn/con_props_section.h"

#include <gtest/gtest.h>

#include <string>

#include "base/fs/fs_mem.h"

namespace {

// Includes the edge values -1 and 0xFFFF, which would show a lost sign or a cut number after the
// round trip.
CBoConProps props(const char* name, USHORT id) {
  CBoConProps p;
  p.name = name;
  p.interfaceId = id;
  p.interfaceGuid = GUID{0xA1B2C3D4, 0x1234, 0x5678, {9, 8, 7, 6, 5, 4, 3, 2}};
  p.outgoing = true;
  p.multipoint = true;
  p.exclusiveGroup = -1;
  p.majorVersion = 0xFFFF;
  p.minorVersion = 1;
  return p;
}

bool sameProps(const CBoConProps& a, const CBoConProps& b) {
  return compare(a.name, b.name) == 0 && a.interfaceId == b.interfaceId && a.interfaceGuid == b.interfaceGuid &&
         a.incoming == b.incoming && a.outgoing == b.outgoing && a.remote == b.remote &&
         a.multipoint == b.multipoint && a.required == b.required && a.exclusiveGroup == b.exclusiveGroup &&
         a.majorVersion == b.majorVersion && a.minorVersion == b.minorVersion;
}

TEST(ConPropsSectionTest, TableRoundTripsInBothEncodings) {
  for (bool binary : {false, true}) {
    SCOPED_TRACE(binary ? "binary" : "text");
    CBoConTypeCont table;
    table.addConnector(props("b", 9));
    table.addConnector(props("a", 3));
    FsSecClMem s;
    s.setBinary(binary);
    ASSERT_TRUE(saveConnectorProps(s, table));
    s.seek(0, 0);
    CBoConTypeCont read;
    // Id 1 is not in the saved table, so the size of 2 below shows that loading replaces the old
    // content.
    read.addConnector(props("stale", 1));
    ASSERT_TRUE(loadConnectorProps(s, read));
    ASSERT_EQ(read.connectors().size(), 2u);
    for (const auto& [id, p] : table.connectors()) {
      ASSERT_NE(read.findConnector(id), nullptr);
      EXPECT_TRUE(sameProps(*read.findConnector(id), p));
    }
    // Nothing left over means the loader took exactly what the saver wrote.
    EXPECT_EQ(s.remaining(), 0u);
  }
}

TEST(ConPropsSectionTest, TextFormIsTheCountThenIdAndRecord) {
  CBoConTypeCont table;
  CBoConProps p;
  p.name = "in";
  p.interfaceId = 5;
  p.interfaceGuid = GUID{};
  p.required = true;
  p.exclusiveGroup = 0;
  table.addConnector(p);
  FsSecClMem s;
  ASSERT_TRUE(saveConnectorProps(s, table));
  s.flush();
  std::string text(s.getSize(), '\0');
  s.seek(0, 0);
  s.readBytes(text.data(), static_cast<DWORD>(text.size()));
  EXPECT_EQ(text.substr(0, 4), "1 5 ");
  // The record repeats the id behind the name. The 1 is the required flag, fifth after four unset
  // ones; the three zeros behind it are the group and the two versions.
  EXPECT_NE(text.find("in 5 {00000000-0000-0000-0000-000000000000}  0 0 0 0 1 0 0 0 "), std::string::npos) << text;
}

TEST(ConPropsSectionTest, RepeatedIdOrShortSectionFails) {
  CBoConTypeCont one;
  one.addConnector(props("x", 4));
  FsSecClMem written;
  ASSERT_TRUE(saveConnectorProps(written, one));
  written.flush();
  std::string record(written.getSize(), '\0');
  written.seek(0, 0);
  written.readBytes(record.data(), static_cast<DWORD>(record.size()));
  // Cuts off the count "1 ", so the cases can put their own count in front.
  const std::string body = record.substr(2);  // "4 <record>"

  struct Case {
    const char* name;
    std::string text;
    LONG error;
    size_t kept;
  };
  // Records read before the fault stay in the table: the repeated id and the missing second record
  // both leave one. "1 4 " ends right after the id, so nothing is added.
  const Case cases[] = {
      {"same id twice", "2 " + body + body, FS_SEC_FORMAT, 1},
      {"count beyond the records", "2 " + body, FS_SEC_END_OF_DATA, 1},
      {"cut record", "1 4 ", FS_SEC_END_OF_DATA, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FsSecClMem s;
    s << c.text.c_str();
    s.seek(0, 0);
    CBoConTypeCont read;
    EXPECT_FALSE(loadConnectorProps(s, read));
    // The loader returns just false; the reason has to be asked from the section.
    EXPECT_EQ(s.getError(), c.error);
    EXPECT_EQ(read.connectors().size(), c.kept);
  }
}

}  // namespace
