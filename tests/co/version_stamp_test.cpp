/*
 * Checks version stamps, which pair a GUID with a major and a minor counter, along with the GUID
 * text forms and constants used with them. The tests cover how an overflowing counter carries into
 * the next level, how stamps are ordered and when two are compatible. They work on plain values
 * without shared state, so they can run in any order.
 */
#include "co/version_stamp.h"

#include <gtest/gtest.h>

#include <array>
#include <sstream>

namespace {

constexpr GUID kG = platform::makeGuid("01234567-89AB-CDEF-0123-456789ABCDEF");

// Counts renewals and then lets the base do the work, which reveals whether the base's increments
// reach renew() through the virtual call.
struct Stamp : CVersionStamp {
  using CVersionStamp::CVersionStamp;
  int renewals = 0;
  void renew() override {
    ++renewals;
    CVersionStamp::renew();
  }
};

// A minor of 0xFFFF wraps to 0 and raises major; a major of 0xFFFF has nothing above it, so the
// stamp is renewed with a new GUID and both counters at 0.
TEST(VersionStampTest, CountersWrapIntoTheNextLevel) {
  Stamp a(kG, 3, 0xFFFF);
  a.incMinor();
  EXPECT_EQ(a.guid, kG);
  EXPECT_EQ(a.major, 4);
  EXPECT_EQ(a.minor, 0);

  Stamp b(kG, 0xFFFF, 7);
  b.incMajor();
  EXPECT_EQ(b.renewals, 1);  // through the virtual call
  EXPECT_NE(b.guid, kG);
  EXPECT_EQ(b.major, 0);
  EXPECT_EQ(b.minor, 0);

  // Both counters are full, so one increment carries through both levels, yet must renew only
  // once.
  Stamp c(kG, 0xFFFF, 0xFFFF);
  c.incMinor();
  EXPECT_EQ(c.renewals, 1);
  EXPECT_NE(c.guid, kG);
  EXPECT_EQ(c.major + c.minor, 0);

  CVersionStamp plain(QVX_VersionStamp{kG, 7, 0xFFFF});
  plain.incMinor();
  EXPECT_EQ(plain, (QVX_VersionStamp{kG, 8, 0}));

  // Equal stamps must renew to different GUIDs, so the new one cannot be derived from the old
  // contents.
  Stamp d(kG, 1, 1);
  d.renew();
  Stamp e(kG, 1, 1);
  e.renew();
  EXPECT_NE(d.guid, e.guid);
}

TEST(VersionStampTest, OrderAndEquality) {
  GUID low = kG;
  low.Data1 = 1;
  GUID high = kG;
  // The top bit is set, so a signed comparison would wrongly put this GUID below the one with
  // Data1 of 1.
  high.Data1 = 0x80000000u;
  struct Case {
    const char* name;
    bool value;
    bool expected;
  };
  const QVX_VersionStamp g19{kG, 1, 9}, g20{kG, 2, 0}, g21{kG, 2, 1};
  // Here the fields are signed, so the same bit pattern is the smallest value and sorts before 1.
  const Z4OD zMin{{static_cast<LONG>(0x80000000u), 0, 0, 0, 0, 0}};
  const Z4OD zOne{{1, 0, 0, 0, 0, 0}};
  const Z4OD zLast{{1, 0, 0, 0, 0, 2}};
  const std::array<Case, 10> cases{{
      {"(G,1,9) < (G,2,0)", g19 < g20, true},
      {"(G,2,0) == (G,2,0)", g20 == QVX_VersionStamp{kG, 2, 0}, true},
      {"(G,2,1) not < itself", g21 < g21, false},
      {"GUID decides before counters", QVX_VersionStamp{low, 9, 9} < QVX_VersionStamp{high, 0, 0}, true},
      {"GUID Data1 unsigned", low < high, true},
      {"different GUIDs not less by counters", QVX_VersionStamp{high, 0, 0} < QVX_VersionStamp{low, 9, 9}, false},
      {"Z4OD signed: 0x80000000 < 1", zMin < zOne, true},
      {"Z4OD last field", zOne < zLast, true},
      {"Z4OD equal", zLast == Z4OD{{1, 0, 0, 0, 0, 2}}, true},
      {"Z4OD unequal", zOne == zLast, false},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.value, c.expected);
  }
}

// The order of the arguments matters: with equal GUIDs the second major may equal or exceed the
// first, and minor plays no part, so 5.0 against 4.65535 is refused.
TEST(VersionStampTest, Compatibility) {
  GUID other = kG;
  // One flipped bit in the last byte is enough to make the GUIDs differ.
  other.Data4[7] ^= 1;
  EXPECT_TRUE(isCompatibleStamp({kG, 5, 9}, {kG, 5, 0}));
  EXPECT_TRUE(isCompatibleStamp({kG, 5, 0}, {kG, 6, 0}));
  EXPECT_FALSE(isCompatibleStamp({kG, 5, 0}, {kG, 4, 0xFFFF}));
  EXPECT_FALSE(isCompatibleStamp({kG, 0, 0}, {other, 9, 9}));
}

TEST(VersionStampTest, ConstantsHaveAllBitsSet) {
  EXPECT_EQ(guidToString(g_guidInvalid), "{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}");
  EXPECT_EQ(g_stampInvalid.major, 0xFFFF);
  EXPECT_EQ(g_idInvalid, 0xFFFFFFFFu);
  EXPECT_EQ(g_stampNull, (QVX_VersionStamp{GUID_NULL, 0, 0}));
}

TEST(GuidTextTest, StreamAndStringForms) {
  std::ostringstream out;
  out << kG << ' ' << g_guidNull;
  EXPECT_EQ(out.str(), "{01234567-89AB-CDEF-0123-456789ABCDEF} {00000000-0000-0000-0000-000000000000}");
  // The third word is malformed, so the first two reads must succeed and only the third may set
  // the fail state.
  std::istringstream in(out.str() + " not-a-guid");
  GUID a{}, b{}, c{};
  in >> a >> b;
  EXPECT_EQ(a, kG);
  EXPECT_EQ(b, g_guidNull);
  EXPECT_FALSE(in.fail());
  in >> c;
  EXPECT_TRUE(in.fail());
  GUID parsed{};
  // Lower-case digits are accepted although the output is upper case.
  EXPECT_TRUE(stringToGuid("{01234567-89ab-cdef-0123-456789abcdef}", parsed));
  EXPECT_EQ(parsed, kG);
  EXPECT_FALSE(stringToGuid("{01234567}", parsed));
  EXPECT_FALSE(stringToGuid(nullptr, parsed));
}

}  // namespace
