/*
 * Checks how CfgVariantConvert moves values between VARIANTs and three other forms: configuration
 * constants, telegram values and online values. Most tests build a value from a literal or raw
 * bits, convert it, compare type and content, and then go back the other way into a second value
 * that started out different. The rules under test are strict type pairing, with no widening or
 * sign change even where the bits would fit, and a false result for whatever has no VARIANT form.
 * Structures travel as nested VARIANT arrays, and a failed write into one may leave it partly
 * changed.
 */
#include "bo/bf/bf_variant_convert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "bo/bf/bf_const_val.h"
#include "platform/safearray.h"
#include "test_support/variants.h"

namespace {

using test_support::elementCount;
using test_support::elementOf;
using test_support::ofBits;
using test_support::r4;
using test_support::variantArray;

// The caller owns the result. A parse error is reported together with the literal but does not
// stop the test, so the value comes back even then.
std::unique_ptr<CBfStdConstantVal> stdLiteral(const char* text, LONG type) {
  LONG error = 0;
  auto value = std::make_unique<CBfStdConstantVal>(String(text), type, error, 10, false);
  EXPECT_EQ(error, 0) << text;
  return value;
}

LONG dintOf(const StConstantVal* value) {
  LONG v = 0;
  EXPECT_TRUE(value->getIntValue(v));
  return v;
}

}  // namespace

// Each elementary type has one VARIANT type; a VARIANT of any other type is refused.
TEST(CfgVariantConvert, OneVariantTypePerElementaryType) {
  struct Case {
    const char* name;
    LONG type;
    const char* text;
    VARTYPE vt;
    LONGLONG bits;     // the VARIANT's value bits
    VARTYPE refused;   // a neighbouring VARIANT type that must not be taken
  };
  // The bits column is the raw pattern, not the number: -5 as a SINT is 0xFB, -300 as an INT is
  // 0x10000 - 300 = 0xFED4. BOOL travels as VT_UI1 with 1, so VT_BOOL is its refused neighbour.
  // The refused types are mostly the same width with the other signedness, or the next width,
  // which a lenient conversion would let through.
  const Case cases[] = {
      {"BOOL", ST_BOOL, "1", VT_UI1, 1, VT_BOOL},
      {"BYTE", ST_BYTE, "255", VT_UI1, 255, VT_I1},
      {"USINT", ST_USINT, "7", VT_UI1, 7, VT_UI2},
      {"WORD", ST_WORD, "65535", VT_UI2, 0xFFFF, VT_I2},
      {"UINT", ST_UINT, "3", VT_UI2, 3, VT_UI4},
      {"DWORD", ST_DWORD, "4294967295", VT_UI4, 0xFFFFFFFF, VT_I4},
      {"UDINT", ST_UDINT, "4294967295", VT_UI4, 0xFFFFFFFF, VT_I4},
      {"SINT", ST_SINT, "-5", VT_I1, 0xFB, VT_I2},
      {"INT", ST_INT, "-300", VT_I2, 0xFED4, VT_I4},
      {"DINT", ST_DINT, "-70000", VT_I4, 0xFFFEEE90, VT_I2},
      {"REAL", ST_REAL, "1.5", VT_R4, 0x3FC00000, VT_R8},
      {"LREAL", ST_LREAL, "-2.5", VT_R8, static_cast<LONGLONG>(0xC004000000000000ULL), VT_R4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto value = stdLiteral(c.text, c.type);
    OwnedVariant out;
    ASSERT_TRUE(CfgVariantConvert::constVal2Variant(out.v, value.get()));
    EXPECT_EQ(out.v.vt, c.vt);
    // Only the bytes the type owns are compared, since the rest of the VARIANT's union carries no
    // meaning for a narrow value. For INT the width is 2, so just 0xFED4 is checked. This relies
    // on little-endian storage, where the low bytes of the 64-bit pattern come first.
    const size_t width = c.vt == VT_R8 ? 8 : (c.vt == VT_I4 || c.vt == VT_UI4 || c.vt == VT_R4 ? 4 : (c.vt == VT_I2 || c.vt == VT_UI2 ? 2 : 1));
    EXPECT_EQ(std::memcmp(&out.v.llVal, &c.bits, width), 0);
    EXPECT_TRUE(CfgVariantConvert::isEqual(out.v, value.get()));

    // No literal in the table is zero, so a target starting at 0 must first compare unequal and
    // can become equal only through the write.
    auto target = stdLiteral("0", c.type);
    EXPECT_FALSE(CfgVariantConvert::isEqual(out.v, target.get()));
    ASSERT_TRUE(CfgVariantConvert::variant2ConstVal(ofBits(c.vt, c.bits).v, target.get()));
    EXPECT_TRUE(target->isEqual(value.get()));

    // A refused type must leave the value as it was, which is why the bits offered here are the
    // valid ones and only the type tag is wrong.
    auto untouched = stdLiteral("0", c.type);
    EXPECT_FALSE(CfgVariantConvert::variant2ConstVal(ofBits(c.refused, c.bits).v, untouched.get()));
    EXPECT_FALSE(CfgVariantConvert::isEqual(ofBits(c.refused, c.bits).v, value.get()));
    EXPECT_TRUE(untouched->isEqual(stdLiteral("0", c.type).get()));
  }
}

// Unsupported types must report false in both directions. A null constant is different: it counts
// as an absent value, converts successfully and yields VT_EMPTY, so callers cannot treat "no
// value" as a failure.
TEST(CfgVariantConvert, TypesWithoutVariantFormFailBothWays) {
  for (LONG type : {ST_TIME, ST_LINT, ST_DATE, ST_LWORD}) {
    SCOPED_TRACE(type);
    StStdConstantVal value(type, false);
    OwnedVariant out;
    EXPECT_FALSE(CfgVariantConvert::constVal2Variant(out.v, &value));
    EXPECT_FALSE(CfgVariantConvert::variant2ConstVal(ofBits(VT_I4, 1).v, &value));
  }
  CBfStringConstantVal text;
  OwnedVariant out;
  EXPECT_FALSE(CfgVariantConvert::constVal2Variant(out.v, &text));
  EXPECT_TRUE(CfgVariantConvert::constVal2Variant(out.v, nullptr));
  EXPECT_EQ(out.v.vt, VT_EMPTY);
}

TEST(CfgVariantConvert, StructuresAreNestedVectorsOfPresentElements) {
  auto a = stdLiteral("1", ST_DINT);
  auto b = stdLiteral("-2", ST_INT);
  auto inner = stdLiteral("3", ST_USINT);
  // The structure works on the element pointers it is given and does not take them over: the
  // literals stay owned by their unique_ptrs and nested lives on the stack. They have to outlive
  // the structure.
  CBfStructConstantVal nested(StTypeID{50}, {inner.get()});
  // Four elements with one absent give three slots: 1, -2 and the nested array. Slot 1 then holds
  // the -2 that belongs to element 2, so such an array no longer matches the structure it came
  // from.
  CBfStructConstantVal value(StTypeID{51}, {a.get(), nullptr, b.get(), &nested});

  OwnedVariant out;
  ASSERT_TRUE(CfgVariantConvert::constVal2Variant(out.v, &value));
  EXPECT_EQ(out.v.vt, VT_ARRAY | VT_VARIANT);
  ASSERT_EQ(elementCount(out.v), 3);  // the absent element has no slot
  OwnedVariant third = elementOf(out.v, 2);
  ASSERT_EQ(third.v.vt, VT_ARRAY | VT_VARIANT);
  EXPECT_EQ(elementCount(third.v), 1);
  EXPECT_TRUE(CfgVariantConvert::isEqual(out.v, &value) == false);  // the gap shifts the slots

  CBfStructConstantVal whole(StTypeID{51}, {a.get(), b.get(), &nested});
  OwnedVariant full;
  ASSERT_TRUE(CfgVariantConvert::constVal2Variant(full.v, &whole));
  EXPECT_TRUE(CfgVariantConvert::isEqual(full.v, &whole));
  // The clone's first element goes from 1 to 9, which must break equality with the array made from
  // the original. Writing that array into the clone brings the 1 back.
  StConstantValPtr copy = whole.clone();
  ASSERT_TRUE(CfgVariantConvert::variant2ConstVal(ofBits(VT_I4, 9).v, copy->getElement(0)));
  EXPECT_FALSE(CfgVariantConvert::isEqual(full.v, copy.get()));
  ASSERT_TRUE(CfgVariantConvert::variant2ConstVal(full.v, copy.get()));
  EXPECT_TRUE(copy->isEqual(&whole));

  // A structure from elsewhere is no configuration structure.
  StStructConstantVal foreign;
  EXPECT_FALSE(CfgVariantConvert::constVal2Variant(out.v, &foreign));
}

// A write goes element by element and is not rolled back. Four values into three members store 1,
// 2 and 3 and then fail on the fourth, so false does not mean the structure is unchanged. A
// shorter array is accepted: 7 and 8 replace the first two members and the third keeps its 3.
TEST(CfgVariantConvert, ArrayLongerThanTheStructureFailsAfterTheLastElement) {
  auto a = stdLiteral("0", ST_DINT);
  auto b = stdLiteral("0", ST_DINT);
  auto c = stdLiteral("0", ST_DINT);
  CBfStructConstantVal value(StTypeID{52}, {a.get(), b.get(), c.get()});
  OwnedVariant four = variantArray({ofBits(VT_I4, 1), ofBits(VT_I4, 2), ofBits(VT_I4, 3), ofBits(VT_I4, 4)}, 1);
  EXPECT_FALSE(CfgVariantConvert::variant2ConstVal(four.v, &value));
  EXPECT_EQ(dintOf(c.get()), 3);  // set before the array ran past the members

  OwnedVariant two = variantArray({ofBits(VT_I4, 7), ofBits(VT_I4, 8)}, 0);
  EXPECT_TRUE(CfgVariantConvert::variant2ConstVal(two.v, &value));
  EXPECT_EQ(dintOf(a.get()), 7);
  EXPECT_EQ(dintOf(b.get()), 8);
  EXPECT_EQ(dintOf(c.get()), 3);
  EXPECT_FALSE(CfgVariantConvert::variant2ConstVal(ofBits(VT_I4, 1).v, &value));  // no array
}

// The sign bit makes -0.0f differ from 0.0f bit for bit, so REAL values have to be compared as
// numbers and not as memory.
TEST(CfgVariantConvert, NegativeZeroEqualsZero) {
  auto zero = stdLiteral("0.0", ST_REAL);
  EXPECT_TRUE(CfgVariantConvert::isEqual(r4(-0.0f).v, zero.get()));
  EXPECT_FALSE(CfgVariantConvert::isEqual(r4(0.5f).v, zero.get()));
}

// The type number given to addVal decides the VARIANT type, and the setter has to fit that number.
// Type 0 comes out as the unsigned VT_UI1 although its setter is setSChar, while type 1, set
// through setChar, is the signed VT_I1. Text, type 9, has no VARIANT form here, and a null value
// again gives VT_EMPTY.
TEST(CfgVariantConvert, TelegramValues) {
  struct Case {
    LONG type;
    VARTYPE vt;
  };
  for (const Case c : {Case{0, VT_UI1}, Case{1, VT_I1}, Case{2, VT_I2}, Case{3, VT_I4}, Case{4, VT_UI1},
                       Case{5, VT_UI2}, Case{6, VT_UI4}, Case{7, VT_R4}, Case{8, VT_R8}}) {
    SCOPED_TRACE(c.type);
    FsBootTel tel(1, 0);
    CTelConstVal* value = tel.addVal(c.type);
    ASSERT_NE(value, nullptr);
    OwnedVariant out;
    if (c.type == 0) value->setSChar(1);
    if (c.type == 1) value->setChar(static_cast<char>(-3));
    if (c.type == 2) value->setShort(-4);
    if (c.type == 3) value->setLong(-5);
    if (c.type == 4) value->setUChar(6);
    if (c.type == 5) value->setUShort(7);
    if (c.type == 6) value->setULong(8);
    if (c.type == 7) value->setFloat(9.5f);
    if (c.type == 8) value->setDouble(10.5);
    ASSERT_TRUE(CfgVariantConvert::typedVal2Variant(out.v, value));
    EXPECT_EQ(out.v.vt, c.vt);
  }
  FsBootTel tel(1, 0);
  CTelConstVal* textValue = tel.addVal(9);
  textValue->setString(String("abc"));
  OwnedVariant out;
  EXPECT_FALSE(CfgVariantConvert::typedVal2Variant(out.v, textValue));
  EXPECT_TRUE(CfgVariantConvert::typedVal2Variant(out.v, nullptr));
  EXPECT_EQ(out.v.vt, VT_EMPTY);
}

// A DWORD goes down as telegram type 3 and must come back up as the same DWORD, while a host
// still cannot hand a VT_I4 to a DWORD.
TEST(CfgVariantConvert, DwordComesBackThroughItsTelegram) {
  auto value = stdLiteral("4294967295", ST_DWORD);
  FsBootTel tel(1, 0);
  ASSERT_EQ(value->writeToTel(tel), 0);
  CTelConstVal* sent = tel.getNextVal(true);
  ASSERT_EQ(sent->getType(), 3);

  auto uploaded = stdLiteral("0", ST_DWORD);
  ASSERT_TRUE(CfgVariantConvert::typedVal2ConstVal(sent, uploaded.get()));
  // Starts as true so that the check below shows getUDIntValue really clearing it.
  bool error = true;
  EXPECT_EQ(uploaded->getUDIntValue(error), 4294967295u);
  EXPECT_FALSE(error);

  // The bits of -1 are the same 0xFFFFFFFF that was accepted from the telegram. The difference
  // lies in the entry point: typedVal2ConstVal allows type 3 for a DWORD, variant2ConstVal does
  // not allow VT_I4.
  auto fromHost = stdLiteral("0", ST_DWORD);
  EXPECT_FALSE(CfgVariantConvert::variant2ConstVal(ofBits(VT_I4, -1).v, fromHost.get()));
  // Other pairs stay strict on upload too: a type-3 value is no UDINT.
  auto udint = stdLiteral("0", ST_UDINT);
  EXPECT_FALSE(CfgVariantConvert::typedVal2ConstVal(sent, udint.get()));
}

TEST(CfgVariantConvert, OnlineValues) {
  struct Case {
    DWORD valClass;
    VARTYPE vt;
    size_t width;
  };
  for (const Case c : {Case{ST_VC_SINT, VT_I1, 1}, Case{ST_VC_INT, VT_I2, 2}, Case{ST_VC_DINT, VT_I4, 4},
                       Case{ST_VC_USINT, VT_UI1, 1}, Case{ST_VC_UINT, VT_UI2, 2}, Case{ST_VC_UDINT, VT_UI4, 4},
                       Case{ST_VC_REAL, VT_R4, 4}, Case{ST_VC_LREAL, VT_R8, 8}}) {
    SCOPED_TRACE(c.valClass);
    MCVar in;
    in.valClass = c.valClass;
    // Eight distinct nonzero bytes, A0 to A7, reveal a copy of the wrong width or order. An
    // ST_VC_UINT must bring back A0 A1 followed by six zeros.
    for (BYTE i = 0; i < 8; ++i) in.value[i] = static_cast<BYTE>(0xA0 + i);
    OwnedVariant out;
    ASSERT_TRUE(CfgVariantConvert::mcVar2Variant(out.v, in));
    EXPECT_EQ(out.v.vt, c.vt);
    MCVar back;
    ASSERT_TRUE(CfgVariantConvert::variant2MCVarValue(out.v, back));
    EXPECT_EQ(std::memcmp(back.value, in.value, c.width), 0);
    for (size_t i = c.width; i < 8; ++i) EXPECT_EQ(back.value[i], 0);  // only the value's width
  }
  MCVar wide;
  wide.valClass = ST_VC_LINT;
  OwnedVariant out;
  // A marker type that shows whether the failing call touched the output. VT_I2 owns no memory, so
  // nothing is lost by setting the tag alone.
  out.v.vt = VT_I2;
  EXPECT_FALSE(CfgVariantConvert::mcVar2Variant(out.v, wide));
  EXPECT_EQ(out.v.vt, VT_I2);  // untouched
  MCVar target;
  // Only the type tag is set and there is no string behind it. A plain VARIANT is used so that no
  // destructor tries to free one.
  VARIANT text;
  VariantInit(&text);
  text.vt = VT_BSTR;
  EXPECT_FALSE(CfgVariantConvert::variant2MCVarValue(text, target));
}
