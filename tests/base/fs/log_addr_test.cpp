/*
 * Tests a pair of 16-bit numbers in which -1 marks an unset part, including its text form and its
 * form in a section. The pair is valid only when both parts are set.
 */
#include "base/fs/log_addr.h"

#include <gtest/gtest.h>

#include <sstream>

#include "base/fs/fs_mem.h"

TEST(CLogAddr, UnsetParts) {
  CLogAddr a;
  EXPECT_FALSE(a.isValid());
  EXPECT_FALSE(a.isFirstSet());
  std::ostringstream os;
  os << a;
  EXPECT_EQ(os.str(), "-1 -1");
  a.set(3, -1);
  EXPECT_TRUE(a.isFirstSet());
  EXPECT_FALSE(a.isValid());
  // 70000 is 65536 + 4464, so the first part becomes 4464.
  a.set(70000, 2);  // truncated to 16 bits
  SHORT first = 0;
  SHORT second = 0;
  a.get(first, second);
  EXPECT_EQ(first, static_cast<SHORT>(70000 & 0xFFFF));
  EXPECT_EQ(second, 2);
  EXPECT_TRUE(a.isValid());
  a.reset();
  EXPECT_EQ(a, CLogAddr());
}

TEST(CLogAddr, TextStreamRoundTrip) {
  std::istringstream is("12 -7");
  CLogAddr a;
  is >> a;
  EXPECT_EQ(a, CLogAddr(12, -7));
  EXPECT_EQ(a.getSecond(), -7);
}

TEST(CLogAddr, SectionStreamRoundTripInBothEncodings) {
  for (bool binary : {false, true}) {
    SCOPED_TRACE(binary ? "binary" : "text");
    FsSecClMem s;
    s.setBinary(binary);
    s << CLogAddr(5, -300) << fsBlank << CLogAddr() << fsBlank << LONG{9};
    s.seek(0, 0);
    CLogAddr a;
    // Starts with set parts, so reading the unset pair must really overwrite them. The number
    // after it shows that reading stopped at the right place.
    CLogAddr b(1, 1);
    LONG tail = 0;
    s >> a >> b >> tail;
    ASSERT_EQ(s.getError(), FS_SEC_OK);
    EXPECT_EQ(a, CLogAddr(5, -300));
    EXPECT_EQ(b, CLogAddr());
    EXPECT_EQ(tail, 9);
  }
}
