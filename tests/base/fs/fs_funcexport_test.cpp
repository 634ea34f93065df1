/*
 * Checks the function export table's section by writing a list of entries to a memory stream and
 * reading the bytes back through a fresh section, and pins its text form and its refusal of
 * another version.
 */
#include "base/fs/fs_funcexport.h"

#include <gtest/gtest.h>

#include <list>

#include "fs_sect_test_util.h"

using fstest::OnStream;

namespace {

TEST(FsSecUnFuncExportTable, RoundTripsInBothEncodings) {
  const std::list<FsFuncExport> written{{1, -2}, {0x7FFFFFFF, -0x7FFFFFFF - 1}, {0, 0}};
  for (bool binary : {false, true}) {
    SCOPED_TRACE(binary ? "binary" : "text");
    OnStream<FsSecUnFuncExportTable> sec("", binary);
    ASSERT_TRUE(sec->writeTable(written));
    // The stale entry must vanish, so readTable has to replace the list instead of appending.
    std::list<FsFuncExport> read{{9, 9}};
    ASSERT_TRUE(sec.reopen().readTable(read));
    EXPECT_EQ(read, written);
  }
}

TEST(FsSecUnFuncExportTable, TextForm) {
  OnStream<FsSecUnFuncExportTable> sec;
  ASSERT_TRUE(sec->writeTable({{1, -2}}));
  EXPECT_EQ(sec.bytes(), "27 FuncExportTable_Version 0.1\r\n1 1 -2  \r\n");
}

TEST(FsSecUnFuncExportTable, ForeignVersionReadsNothing) {
  // Only the version differs from the bytes in TextForm, so 0.2 alone causes the refusal.
  OnStream<FsSecUnFuncExportTable> sec("27 FuncExportTable_Version 0.2\r\n1 1 -2  \r\n");
  std::list<FsFuncExport> read{{9, 9}};
  EXPECT_FALSE(sec->readTable(read));
  EXPECT_TRUE(sec->isForeignVersion());
  EXPECT_TRUE(read.empty());
}

}  // namespace
