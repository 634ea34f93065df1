/*
 * Checks values that carry a type tag: a setter stores value and tag, and a getter answers only
 * when its type equals that tag. Setters and getters return 0 for success and 1 for refusal, with
 * no conversion between widths. Numeric and text values are separate classes behind one interface,
 * and each refuses the other's setters.
 */
#include "base/fs/fs_telval.h"

#include <gtest/gtest.h>

#include <array>

namespace {

// Which getters answer for a value of each type: exactly the getter of the stored type.
TEST(CTelConstVal, OnlyTheGetterOfTheStoredTypeAnswers) {
  struct Case {
    const char* name;
    // The lambdas in the table capture nothing, so they convert to plain function pointers.
    LONG (*set)(CTelConstVal&);
    LONG type;
  };
  const std::array cases{
      Case{"schar", [](CTelConstVal& v) { return v.setSChar(-5); }, TEL_SCHAR},
      Case{"char", [](CTelConstVal& v) { return v.setChar('c'); }, TEL_CHAR},
      Case{"short", [](CTelConstVal& v) { return v.setShort(-300); }, TEL_SHORT},
      Case{"long", [](CTelConstVal& v) { return v.setLong(-70000); }, TEL_LONG},
      Case{"uchar", [](CTelConstVal& v) { return v.setUChar(200); }, TEL_UCHAR},
      Case{"ushort", [](CTelConstVal& v) { return v.setUShort(60000); }, TEL_USHORT},
      Case{"ulong", [](CTelConstVal& v) { return v.setULong(0xFFFFFFFFu); }, TEL_ULONG},
      Case{"float", [](CTelConstVal& v) { return v.setFloat(1.5f); }, TEL_FLOAT},
      Case{"double", [](CTelConstVal& v) { return v.setDouble(-2.25); }, TEL_DOUBLE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTelStdConstVal v;
    ASSERT_EQ(c.set(v), 0);
    EXPECT_EQ(v.getType(), c.type);
    char ch = 0;
    signed char sc = 0;
    BYTE uc = 0;
    SHORT s = 0;
    USHORT us = 0;
    LONG l = 0;
    ULONG ul = 0;
    float f = 0;
    double d = 0;
    String text;
    // The order of the calls is part of the test: each getter sits at the index equal to its type
    // code. For a long, code 3, only got[3] may be 0 and the other ten must be 1.
    const std::array<LONG, 11> got{v.getSChar(sc), v.getChar(ch),     v.getShort(s),    v.getLong(l),
                                   v.getUChar(uc), v.getUShort(us),   v.getULong(ul),   v.getFloat(f),
                                   v.getDouble(d), v.getString(text), v.getString2(text)};
    for (LONG t = 0; t < 11; ++t) EXPECT_EQ(got[t], t == c.type ? 0 : 1) << "getter of type " << t;
  }
}

TEST(CTelConstVal, ValuesComeBackAsStored) {
  CTelStdConstVal v;
  SHORT s = 0;
  v.setShort(-300);
  ASSERT_EQ(v.getShort(s), 0);
  EXPECT_EQ(s, -300);
  LONG l = 0;
  // No widening: a stored short is refused here even though it would fit.
  EXPECT_EQ(v.getLong(l), 1) << "16-bit value asked as 32-bit";
  v.setLong(-2);
  EXPECT_EQ(v.getShort(s), 1) << "the 16-bit getter on a value of type 3";
  ASSERT_EQ(v.getLong(l), 0);
  EXPECT_EQ(l, -2);
  double d = 0;
  v.setDouble(1e300);
  ASSERT_EQ(v.getDouble(d), 0);
  EXPECT_EQ(d, 1e300);
}

TEST(CTelConstVal, TextValuesKeepTheirKind) {
  CTelStringConstVal v;
  String out;
  ASSERT_EQ(v.setString2("two"), 0);
  EXPECT_EQ(v.getType(), TEL_STRING2);
  EXPECT_EQ(v.getString(out), 1);
  ASSERT_EQ(v.getString2(out), 0);
  EXPECT_EQ(out, "two");
  LONG l = 0;
  EXPECT_EQ(v.setLong(1), 1) << "a text value holds no numbers";
  EXPECT_EQ(v.getLong(l), 1);
  // The refused setter has left the earlier type in place.
  EXPECT_EQ(v.getType(), TEL_STRING2);

  CTelStdConstVal n;
  EXPECT_EQ(n.setString("x"), 1) << "a numeric value holds no text";
  EXPECT_EQ(n.getType(), TEL_NONE);
}

}  // namespace
