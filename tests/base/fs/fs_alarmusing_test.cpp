/*
 * Writes alarm references through a section, reopens it and reads them back, and fixes the exact
 * text form and the refusal of a foreign version.
 */
#include "base/fs/fs_alarmusing.h"

#include <gtest/gtest.h>

#include <list>

#include "fs_sect_test_util.h"

using fstest::OnStream;

namespace {

TEST(FsSecAlarmUsing, RoundTripsInBothEncodings) {
  // The blank in "alarm 1", the empty name and the line break inside the last name survive the
  // text encoding because a name is stored with its length, as in "2 al" below.
  const std::list<FsAlarmRef> written{{"alarm 1", 0xFFFFFFFFu, -1}, {"", 0, 30}, {"x\r\ny", 5, 0}};
  for (bool binary : {false, true}) {
    SCOPED_TRACE(binary ? "binary" : "text");
    OnStream<FsSecAlarmUsing> sec("", binary);
    ASSERT_TRUE(sec->writeTable(written));
    std::list<FsAlarmRef> read;
    ASSERT_TRUE(sec.reopen().readTable(read));
    EXPECT_EQ(read, written);
  }
}

TEST(FsSecAlarmUsing, TextForm) {
  OnStream<FsSecAlarmUsing> sec;
  ASSERT_TRUE(sec->writeTable({{"al", 7, -3}}));
  EXPECT_EQ(sec.bytes(), "27 AlarmReferences_Version 1.0\r\n1 2 al 7 -3\r\n \r\n");
}

TEST(FsSecAlarmUsing, ForeignVersionReadsNothing) {
  OnStream<FsSecAlarmUsing> sec("27 AlarmReferences_Version 0.9\r\n0 \r\n");
  std::list<FsAlarmRef> read{{"stale", 1, 1}};
  EXPECT_FALSE(sec->readTable(read));
  EXPECT_TRUE(sec->isForeignVersion());
  EXPECT_TRUE(read.empty());
}

}  // namespace
