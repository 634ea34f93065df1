// SyVariantConvert: standard, structure and string values against VARIANTs and texts.
#include "base/st/symacc/conv/sy_variant_convert.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>

#include "base/st/symacc/conv/sy_decodehlp.h"
#include "base/st/symacc/conv/sy_enum_entry.h"
#include "platform/taskmem.h"
#include "platform/bstr.h"
#include "test_support/variants.h"

namespace {

using test_support::bstr;
using test_support::i2;
using test_support::textOf;
using test_support::variantArray;

std::unique_ptr<StStdConstantVal> stdValue(LONG type) { return std::make_unique<StStdConstantVal>(type, false); }

// Stores through the signed setter whatever the type, so it suits values within the signed range.
std::unique_ptr<StStdConstantVal> intValue(LONG type, LONG value) {
  auto v = stdValue(type);
  v->setIntValue(value);
  return v;
}

// A structure value of the given elements.
std::unique_ptr<StStructConstantVal> structOf(std::initializer_list<StConstantVal*> elements) {
  // The elements arrive as raw pointers because an initializer list cannot give up unique_ptrs.
  // Each one is wrapped at once and then belongs to the list, so callers must pass released
  // pointers and must not use them afterwards.
  auto list = std::make_unique<StConstList>();
  for (StConstantVal* e : elements) list->push_back(StConstantValPtr(e));
  return std::make_unique<StStructConstantVal>(StTypeID::invalid, std::move(list), false);
}


// The cast is unchecked: v must be a standard value, not a structure or a string. The error flag
// is dropped, so a test sees only the number.
LONG dintOf(const StConstantVal* v) {
  bool error = false;
  return static_cast<const StStdConstantVal*>(v)->getDIntValue(error);
}

}  // namespace

TEST(SyVariantConvert, StandardTypesMapToTheirVariantTypesBothWays) {
  struct Case {
    LONG type;
    VARTYPE vt;
    LONG value;
  };
  // Each row pairs a type with the one VARIANT type that the strict conversion produces and
  // accepts. The values lie near the limits where that matters: 40000 fits VT_UI2 but would not
  // fit a signed 16-bit field.
  const Case cases[] = {{ST_BOOL, VT_UI1, 1},     {ST_BYTE, VT_UI1, 200},    {ST_USINT, VT_UI1, 255},
                        {ST_WORD, VT_UI2, 65535}, {ST_UINT, VT_UI2, 40000},  {ST_DWORD, VT_UI4, 70000},
                        {ST_UDINT, VT_UI4, 5},    {ST_SINT, VT_I1, -128},    {ST_INT, VT_I2, -5},
                        {ST_DINT, VT_I4, 5},      {ST_STRUCT_ALARM_ID, VT_I4, 17}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    auto value = stdValue(c.type);
    // The setter follows the signedness of the VARIANT type, so 200, 40000 and 65535 are stored as
    // unsigned numbers and -128 and -5 as signed ones.
    if (c.vt == VT_UI1 || c.vt == VT_UI2 || c.vt == VT_UI4) value->setUIntValue(static_cast<ULONG>(c.value));
    else value->setIntValue(c.value);
    OwnedVariant out;
    // Alarm IDs become names in the decoded form and stay numbers in the raw one.
    const DWORD code = c.type == ST_STRUCT_ALARM_ID ? SyVariantConvert::stdVal2VariantRaw(out.v, *value)
                                                    : SyVariantConvert::stdVal2Variant(out.v, true, *value, nullptr, nullptr);
    ASSERT_EQ(code, SY_CONV_OK);
    EXPECT_EQ(out.v.vt, c.vt);
    auto back = stdValue(c.type);
    // The raw number of an alarm ID is checked in the outward direction only.
    if (c.type != ST_STRUCT_ALARM_ID) {
      ASSERT_EQ(SyVariantConvert::variant2StdVal(out.v, true, *back, nullptr, nullptr), SY_CONV_OK);
      EXPECT_TRUE(back->isEqual(value.get()));
    }
  }
}

// 1.5 has an exact binary form, so the float can be compared with plain equality. Times travel as
// literal text in a BSTR, and the round trip compares the values, not the spelling, because the
// text written may differ from the one read.
TEST(SyVariantConvert, RealsAndTimeLiteralsRoundTrip) {
  auto real = stdValue(ST_REAL);
  real->setRealValue(1.5f);
  OwnedVariant out;
  ASSERT_EQ(SyVariantConvert::stdVal2Variant(out.v, true, *real, nullptr, nullptr), SY_CONV_OK);
  EXPECT_EQ(out.v.vt, VT_R4);
  EXPECT_EQ(out.v.fltVal, 1.5f);

  auto time = stdValue(ST_TIME);
  OwnedVariant text;
  text = bstr(u"T#1s");
  ASSERT_EQ(SyVariantConvert::variant2StdVal(text.v, true, *time, nullptr, nullptr), SY_CONV_OK);
  // Clearing first means that the VT_BSTR found below can come only from the second conversion,
  // not from the earlier VT_R4.
  VariantClear(&out.v);
  ASSERT_EQ(SyVariantConvert::stdVal2Variant(out.v, true, *time, nullptr, nullptr), SY_CONV_OK);
  ASSERT_EQ(out.v.vt, VT_BSTR);
  auto again = stdValue(ST_TIME);
  ASSERT_EQ(SyVariantConvert::variant2StdVal(out.v, true, *again, nullptr, nullptr), SY_CONV_OK);
  EXPECT_TRUE(again->isEqual(time.get()));
}

// The strict form wants exactly the type of the mapping, VT_I4 for a DINT. A VT_I2 is refused even
// though every 16-bit value would fit, and the target keeps its 1. The Ex form converts the same
// source and stores 5.
TEST(SyVariantConvert, StrictNeedsTheTableTypeWhileTolerantConverts) {
  auto dint = intValue(ST_DINT, 1);
  OwnedVariant i2;
  i2.v.vt = VT_I2;
  i2.v.iVal = 5;
  EXPECT_EQ(SyVariantConvert::variant2StdVal(i2.v, true, *dint, nullptr, nullptr), SY_CONV_FORMAT);
  EXPECT_EQ(dintOf(dint.get()), 1);
  ASSERT_EQ(SyVariantConvert::variant2StdValEx(i2.v, true, *dint, nullptr, nullptr), SY_CONV_OK);
  EXPECT_EQ(dintOf(dint.get()), 5);
  // The source keeps its own type.
  EXPECT_EQ(i2.v.vt, VT_I2);
}

TEST(SyVariantConvert, TolerantNumbersRoundHalfToEvenAndRefuseOverflow) {
  struct Case {
    VARTYPE vt;
    double value;
    DWORD code;
    LONG result;
  };
  // A tie goes to the even neighbour: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2. Rounding comes
  // before the range check, so 32767.5 becomes 32768 and is refused as one above the INT maximum.
  const Case cases[] = {{VT_R8, 2.5, SY_CONV_OK, 2},          {VT_R8, 3.5, SY_CONV_OK, 4},
                        {VT_R8, -2.5, SY_CONV_OK, -2},        {VT_I4, 70000, SY_CONV_FORMAT, 1},
                        {VT_R8, 32767.5, SY_CONV_FORMAT, 1},  {VT_UI1, 200, SY_CONV_OK, 200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // The target starts at 1, so the rows with an error code also prove that a refused source
    // leaves it unchanged.
    auto target = intValue(ST_INT, 1);
    OwnedVariant source;
    source.v.vt = c.vt;
    if (c.vt == VT_R8) source.v.dblVal = c.value;
    else if (c.vt == VT_I4) source.v.lVal = static_cast<LONG>(c.value);
    else source.v.bVal = static_cast<BYTE>(c.value);
    EXPECT_EQ(SyVariantConvert::variant2StdValEx(source.v, true, *target, nullptr, nullptr), c.code);
    EXPECT_EQ(dintOf(target.get()), c.result);
  }
}

TEST(SyVariantConvert, TolerantTextsAreReadAsLiterals) {
  struct Case {
    const char16_t* text;
    DWORD code;
    LONG value;
  };
  // A type prefix has to name the target type itself. DINT#9 is accepted for a DINT, while INT#5
  // is answered with the wrong-type code although 5 would fit. Text that is no literal gets a
  // different code, and in both cases the target stays at 1.
  const Case cases[] = {{u"5", SY_CONV_OK, 5},          {u"16#FF", SY_CONV_OK, 255},
                        {u"-7", SY_CONV_OK, -7},        {u"DINT#9", SY_CONV_OK, 9},
                        {u"INT#5", SY_CONV_WRONG_TYPE, 1}, {u"abc", SY_CONV_NOT_PARSED, 1},
                        {u"", SY_CONV_NOT_PARSED, 1}};
  for (const Case& c : cases) {
    // Copying each char16_t into a char is enough for the trace label, since the texts are plain
    // ASCII.
    SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
    auto dint = intValue(ST_DINT, 1);
    OwnedVariant text;
    text = bstr(c.text);
    EXPECT_EQ(SyVariantConvert::variant2StdValEx(text.v, false, *dint, nullptr, nullptr), c.code);
    EXPECT_EQ(dintOf(dint.get()), c.value);
  }
}

// LINT is refused in both directions and by the raw form, and the output VARIANT stays empty, so
// nothing is left to clear after the failure. The text conversion reports the same refusal with a
// code of its own.
TEST(SyVariantConvert, SixtyFourBitTypesAreNotSupported) {
  auto lint = stdValue(ST_LINT);
  OwnedVariant out;
  EXPECT_EQ(SyVariantConvert::stdVal2Variant(out.v, true, *lint, nullptr, nullptr), SY_CONV_NOT_SUPPORTED);
  EXPECT_EQ(out.v.vt, VT_EMPTY);
  EXPECT_EQ(SyVariantConvert::stdVal2VariantRaw(out.v, *lint), SY_CONV_NOT_SUPPORTED);
  OwnedVariant i4;
  i4.v.vt = VT_I4;
  EXPECT_EQ(SyVariantConvert::variant2StdVal(i4.v, true, *lint, nullptr, nullptr), SY_CONV_NOT_SUPPORTED);
  String text;
  EXPECT_EQ(SyVariantConvert::stdVal2String(text, *lint, false, nullptr, nullptr), SY_CONV_NO_TEXT);
}

TEST(SyVariantConvert, TimeTextsMustBeTimeLiterals) {
  // The text must carry the prefix of its own type: 1s lacks T#, and T#1s is no date. INT is not a
  // time type, so even a valid number fails this check.
  EXPECT_EQ(SyVariantConvert::checkSyntax(ST_TIME, "T#1s"), SY_CONV_OK);
  EXPECT_EQ(SyVariantConvert::checkSyntax(ST_TIME, "1s"), SY_CONV_SYNTAX);
  EXPECT_EQ(SyVariantConvert::checkSyntax(ST_DATE, "D#2020-01-31"), SY_CONV_OK);
  EXPECT_EQ(SyVariantConvert::checkSyntax(ST_DATE, "T#1s"), SY_CONV_SYNTAX);
  EXPECT_EQ(SyVariantConvert::checkSyntax(ST_INT, "5"), SY_CONV_SYNTAX);
  auto time = stdValue(ST_TIME);
  OwnedVariant text;
  text = bstr(u"1s");
  // The conversion passes on the code of the syntax check. A VARIANT that holds no text, as below,
  // is a format error instead.
  EXPECT_EQ(SyVariantConvert::variant2StdVal(text.v, true, *time, nullptr, nullptr), SY_CONV_SYNTAX);
  OwnedVariant number;
  number.v.vt = VT_I4;
  EXPECT_EQ(SyVariantConvert::variant2StdVal(number.v, true, *time, nullptr, nullptr), SY_CONV_FORMAT);
}

// A structure becomes a one-dimensional array of VARIANTs counted from 0, with each element
// converted by its own type, so INT elements arrive as VT_I2.
TEST(SyVariantConvert, StructuresAreArraysOfVariants) {
  auto s = structOf({intValue(ST_INT, 1).release(), intValue(ST_INT, 2).release(), intValue(ST_INT, 3).release()});
  OwnedVariant out;
  ASSERT_EQ(SyVariantConvert::constVal2Variant(out.v, true, s.get()), SY_CONV_OK);
  ASSERT_EQ(out.v.vt, VT_ARRAY | VT_VARIANT);
  for (LONG i = 0; i < 3; ++i) {
    OwnedVariant e;
    ASSERT_EQ(SyVariantConvert::SafeArrayGetElement(out.v.parray, i, e.v), SY_CONV_OK);
    EXPECT_EQ(e.v.vt, VT_I2);
    EXPECT_EQ(e.v.iVal, i + 1);
  }

  // Fewer array elements leave the rest; more are a format error.
  OwnedVariant two;
  // Elements 0 and 1 are overwritten with 7 and 8, and element 2 keeps its 3. Success therefore
  // does not mean that the whole structure was set.
  two = variantArray({i2(7), i2(8)});
  ASSERT_EQ(SyVariantConvert::variant2ConstVal(two.v, true, s.get()), SY_CONV_OK);
  EXPECT_EQ(dintOf(s->getElement(0)), 7);
  EXPECT_EQ(dintOf(s->getElement(1)), 8);
  EXPECT_EQ(dintOf(s->getElement(2)), 3);
  OwnedVariant four;
  four = variantArray({i2(1), i2(2), i2(3), i2(4)});
  // The count is checked before anything is written: element 0 still holds 7, not the 1 of the
  // oversized array.
  EXPECT_EQ(SyVariantConvert::variant2ConstVal(four.v, true, s.get()), SY_CONV_FORMAT);
  EXPECT_EQ(dintOf(s->getElement(0)), 7);
  OwnedVariant scalar;
  scalar.v.vt = VT_I2;
  EXPECT_EQ(SyVariantConvert::variant2ConstVal(scalar.v, true, s.get()), SY_CONV_FORMAT);
}

TEST(SyVariantConvert, NestedStructuresConvertRecursively) {
  auto s = structOf({intValue(ST_INT, 1).release(),
                     structOf({intValue(ST_INT, 2).release(), intValue(ST_INT, 3).release()}).release()});
  OwnedVariant out;
  ASSERT_EQ(SyVariantConvert::constVal2Variant(out.v, true, s.get()), SY_CONV_OK);
  OwnedVariant inner;
  ASSERT_EQ(SyVariantConvert::SafeArrayGetElement(out.v.parray, 1, inner.v), SY_CONV_OK);
  ASSERT_EQ(inner.v.vt, VT_ARRAY | VT_VARIANT);

  // The conversion fills existing elements and does not build them, so the target needs the same
  // nesting before the call.
  auto copy = structOf({intValue(ST_INT, 0).release(),
                        structOf({intValue(ST_INT, 0).release(), intValue(ST_INT, 0).release()}).release()});
  ASSERT_EQ(SyVariantConvert::variant2ConstVal(out.v, true, copy.get()), SY_CONV_OK);
  EXPECT_TRUE(copy->isEqual(s.get()));
  EXPECT_TRUE(SyVariantConvert::equalVariant(out.v, out.v));

  String text;
  ASSERT_EQ(SyVariantConvert::constVal2Variant(text, s.get(), false), SY_CONV_OK);
  EXPECT_STREQ(text.chars(), "{1, {2, 3}}");
  // The last argument adds the type name to each standard value inside the braces; the braces
  // themselves carry no type.
  ASSERT_EQ(SyVariantConvert::constVal2Variant(text, s.get(), true), SY_CONV_OK);
  EXPECT_STREQ(text.chars(), "{(INT)1, {(INT)2, (INT)3}}");
}

TEST(SyVariantConvert, StructureTextsReadBackIntoEveryElement) {
  auto s = structOf({intValue(ST_INT, 0).release(),
                     structOf({intValue(ST_INT, 0).release(), intValue(ST_INT, 0).release()}).release()});
  // Braces in the text must match the nesting of the target, which supplies the element types. A
  // misplaced brace and an element that is no number are both format errors; for those two calls
  // only the code is checked, so do not rely on the old values surviving.
  ASSERT_EQ(SyVariantConvert::String2ConstVal("{1, {2, 3}}", s.get()), SY_CONV_OK);
  EXPECT_EQ(dintOf(s->getElement(0)), 1);
  EXPECT_EQ(dintOf(s->getElement(1)->getElement(0)), 2);
  EXPECT_EQ(dintOf(s->getElement(1)->getElement(1)), 3);
  EXPECT_EQ(SyVariantConvert::String2ConstVal("{1, }2}", s.get()), SY_CONV_FORMAT);
  EXPECT_EQ(SyVariantConvert::String2ConstVal("{x, {2, 3}}", s.get()), SY_CONV_FORMAT);
}

TEST(SyVariantConvert, TextsOfStandardValues) {
  struct Case {
    std::unique_ptr<StStdConstantVal> value;
    const char* typed;
  };
  // The float nearest to 0.1 is about 0.10000000149, which ten significant digits show as
  // 0.1000000015. The expected text would change with the number of digits.
  auto real = stdValue(ST_REAL);
  real->setRealValue(0.1f);
  auto anyobj = stdValue(ST_ANYOBJECT);
  // The rows own their values, so real and anyobj are moved in and are empty from here on. For the
  // same reason the loop takes each row by reference.
  Case cases[] = {{intValue(ST_INT, 5), "(INT)5"},
                  {intValue(ST_DINT, -3), "(DINT)-3"},
                  {std::move(real), "(REAL)0.1000000015"},
                  {std::move(anyobj), "(ANYOBJECT)<nil>"}};
  for (Case& c : cases) {
    String text;
    ASSERT_EQ(SyVariantConvert::constVal2Variant(text, c.value.get(), true), SY_CONV_OK);
    EXPECT_STREQ(text.chars(), c.typed);
  }
}

TEST(SyVariantConvert, DecimalTextsCheckTheTypeRange) {
  struct Case {
    LONG type;
    const char* text;
    DWORD code;
  };
  // The limits are those of the target type: 128 is one above SINT, 256 one above USINT, and -1
  // lies below UINT. The whole text must be used, so 12x fails, and 1e400 exceeds the largest
  // double of about 1.8e308. LINT is refused whatever the number.
  const Case cases[] = {{ST_SINT, "-128", SY_CONV_OK},  {ST_SINT, "128", SY_CONV_FORMAT},
                        {ST_USINT, "255", SY_CONV_OK},  {ST_USINT, "256", SY_CONV_FORMAT},
                        {ST_UINT, "-1", SY_CONV_FORMAT}, {ST_DINT, "12x", SY_CONV_FORMAT},
                        {ST_LREAL, "1e400", SY_CONV_FORMAT}, {ST_LREAL, "2.5", SY_CONV_OK},
                        {ST_LINT, "1", SY_CONV_NOT_SUPPORTED}, {ST_INT, "", SY_CONV_INTERNAL}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto value = stdValue(c.type);
    EXPECT_EQ(SyVariantConvert::string2StdVal(c.text, *value, nullptr, nullptr), c.code);
  }
}

TEST(SyVariantConvert, StringValuesNormaliseAndReadBack) {
  struct Case {
    const char* text;
    const char* normal;
  };
  // Quotes are added only where the text needs them: abc stays bare, a b is quoted for its blank.
  // Inside the quotes a $ is doubled, a quote becomes $' and the pair of carriage return and line
  // feed becomes $N, so 1, $ and that pair give '1$$$N'.
  const Case cases[] = {{"abc", "abc"}, {"a b", "'a b'"}, {"", ""}, {"it's", "'it$'s'"},
                        {"1$\r\n", "'1$$$N'"}, {"\x1b", "'$1B'"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const String normal = SyVariantConvert::normalizeStringVal(c.text);
    EXPECT_STREQ(normal.chars(), c.normal);
    // Decoding works in place, so it runs on a copy and leaves the normal form untouched.
    String back = normal;
    ASSERT_TRUE(SyVariantConvert::decodeNormalizedStringVal(back));
    EXPECT_STREQ(back.chars(), c.text);
  }
  // A bare text may not contain a quote, and nothing may follow the closing quote. The return
  // value is the only sign of failure, so callers must test it before they use the string.
  String bad("it's");
  EXPECT_FALSE(SyVariantConvert::decodeNormalizedStringVal(bad));
  String trailing("'a'b");
  EXPECT_FALSE(SyVariantConvert::decodeNormalizedStringVal(trailing));
  EXPECT_STREQ(SyVariantConvert::normalizeStringVal(nullptr).chars(), "");
}

TEST(SyVariantConvert, StringValuesAsVariants) {
  LONG error = 0;
  StStringConstantVal value("x", StTypeID::invalid, 80, error, false);
  OwnedVariant text;
  // A string arrives in its normalised form, and the quotes are not part of the stored value.
  text = bstr(u"'a b'");
  ASSERT_EQ(SyVariantConvert::variant2StringVal(text.v, value), SY_CONV_OK);
  OwnedVariant out;
  // The overload with the flag, set to true here, writes the normalised text with quotes. The
  // overload without it, used below, writes the bare characters, so its output cannot always be
  // fed back into variant2StringVal.
  ASSERT_EQ(SyVariantConvert::constVal2Variant(out.v, true, &value), SY_CONV_OK);
  EXPECT_EQ(textOf(out.v), u"'a b'");
  // Frees the first BSTR before out becomes a target again.
  VariantClear(&out.v);
  ASSERT_EQ(SyVariantConvert::constVal2Variant(out.v, &value), SY_CONV_OK);
  EXPECT_EQ(textOf(out.v), u"a b");

  text = bstr(u"it's");
  EXPECT_EQ(SyVariantConvert::variant2StringVal(text.v, value), SY_CONV_SYNTAX);
  // 255 characters form a well-written text, so this is refused for its length with the bounds
  // code, not with the syntax code.
  text = bstr(std::u16string(255, u'a').c_str());
  EXPECT_EQ(SyVariantConvert::variant2StringVal(text.v, value), SY_CONV_STRING_BOUNDS);
  OwnedVariant number;
  number.v.vt = VT_I4;
  EXPECT_EQ(SyVariantConvert::variant2StringVal(number.v, value), SY_CONV_FORMAT);
}

TEST(SyVariantConvert, EqualVariantComparesTypeAndValue) {
  OwnedVariant a, b;
  // The two BSTRs are separate allocations, so equality here must come from their content and not
  // from the pointers.
  a = bstr(u"abc");
  b = bstr(u"abc");
  EXPECT_TRUE(SyVariantConvert::equalVariant(a.v, b.v));
  b = bstr(u"abd");
  EXPECT_FALSE(SyVariantConvert::equalVariant(a.v, b.v));
  // The same number 5 in VT_I2 and VT_I4 counts as different, because the type is compared before
  // any value.
  const OwnedVariant int2 = i2(5);
  const OwnedVariant int4 = test_support::i4(5);
  EXPECT_FALSE(SyVariantConvert::equalVariant(int2.v, int4.v));
  EXPECT_FALSE(SyVariantConvert::equalVariantType(int2.v, int4.v));
  OwnedVariant x, y;
  // The type comparison of arrays looks at the elements' types and their count. {1, 2} and {1, 3}
  // agree in type but not in value, and a third element breaks the type match too.
  x = variantArray({i2(1), i2(2)});
  y = variantArray({i2(1), i2(3)});
  EXPECT_TRUE(SyVariantConvert::equalArrayVariantType(x.v, y.v));
  EXPECT_FALSE(SyVariantConvert::equalArrayVariant(x.v, y.v));
  y = variantArray({i2(1), i2(2), i2(3)});
  EXPECT_FALSE(SyVariantConvert::equalArrayVariantType(x.v, y.v));
}

TEST(SyVariantConvert, ArrayElementsReadInPlace) {
  // The vector starts at index 1 and holds two elements, so 2 is the last valid index while 3 and
  // -1 fall outside. Its elements are plain doubles, which means that the VARIANT type of the
  // result has to come from the array.
  SAFEARRAY* a = SafeArrayCreateVector(VT_R8, 1, 2);
  LONG index = 2;
  double d = 2.5;
  SafeArrayPutElement(a, &index, &d);
  OwnedVariant e;
  EXPECT_EQ(SyVariantConvert::SafeArrayGetElement(a, 2, e.v), SY_CONV_OK);
  EXPECT_EQ(e.v.vt, VT_R8);
  EXPECT_EQ(e.v.dblVal, 2.5);
  EXPECT_EQ(SyVariantConvert::SafeArrayGetElement(a, 3, e.v), SY_CONV_BAD_ARGUMENT);
  EXPECT_EQ(SyVariantConvert::SafeArrayGetElement(a, -1, e.v), SY_CONV_BAD_ARGUMENT);
  EXPECT_EQ(SyVariantConvert::SafeArrayGetElement(nullptr, 0, e.v), SY_CONV_BAD_ARGUMENT);
  // The array is held by a raw pointer and not by an OwnedVariant, so the test destroys it itself.
  SafeArrayDestroy(a);
  // A wrong type and a null pointer have separate codes. BSTR is not among the types that
  // ptr2variant reads through a pointer.
  EXPECT_EQ(SyVariantConvert::ptr2variant(VT_BSTR, &d, e.v), SY_CONV_WRONG_TYPE);
  EXPECT_EQ(SyVariantConvert::ptr2variant(VT_I4, nullptr, e.v), SY_CONV_BAD_ARGUMENT);
}

TEST(SyVariantConvert, ValuesFollowTheVariantTypes) {
  OwnedVariant i1;
  i1.v.vt = VT_I1;
  i1.v.cVal = -3;
  // The type is chosen from the VARIANT alone: VT_I1 gives a SINT, and an array gives a structure
  // whose elements are converted in turn. A BSTR gives no value at all, so callers must check for
  // null.
  StConstantValPtr v = SyVariantConvert::createConstValFromVariant(i1.v);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->getStdType(), ST_SINT);
  EXPECT_EQ(dintOf(v.get()), -3);
  OwnedVariant arr;
  arr = variantArray({i2(4), i2(5)});
  v = SyVariantConvert::createConstValFromVariant(arr.v);
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(v->getClass(), ST_CONST_STRUCT);
  EXPECT_EQ(dintOf(v->getElement(1)), 5);
  OwnedVariant text;
  text = bstr(u"x");
  EXPECT_EQ(SyVariantConvert::createConstValFromVariant(text.v), nullptr);
}

TEST(SyVariantConvert, NullObjectNamesAndAlarmLiterals) {
  auto anyobj = stdValue(ST_ANYOBJECT);
  OwnedVariant out;
  // The null object has the fixed name TO#NIL, which is written and read back with neither host
  // nor project given.
  ASSERT_EQ(SyVariantConvert::stdVal2Variant(out.v, true, *anyobj, nullptr, nullptr), SY_CONV_OK);
  EXPECT_EQ(textOf(out.v), u"TO#NIL");
  ASSERT_EQ(SyVariantConvert::variant2StdVal(out.v, true, *anyobj, nullptr, nullptr), SY_CONV_OK);
  OwnedVariant number;
  number.v.vt = VT_I4;
  // A number is answered with the wrong-type code here, whereas a time value answers it with the
  // format code.
  EXPECT_EQ(SyVariantConvert::variant2StdVal(number.v, true, *anyobj, nullptr, nullptr), SY_CONV_WRONG_TYPE);

  auto alarm = intValue(ST_STRUCT_ALARM_ID, 17);
  VariantClear(&out.v);
  ASSERT_EQ(SyVariantConvert::stdVal2Variant(out.v, true, *alarm, nullptr, nullptr), SY_CONV_OK);
  // Without a host the alarm ID is written as a prefixed number, which can be read back without
  // any lookup.
  EXPECT_EQ(textOf(out.v), u"StructAlarmId#17");
  // Starting from 0 shows that the 17 is really taken from the text.
  auto back = intValue(ST_STRUCT_ALARM_ID, 0);
  ASSERT_EQ(SyVariantConvert::variant2StdVal(out.v, true, *back, nullptr, nullptr), SY_CONV_OK);
  EXPECT_EQ(dintOf(back.get()), 17);
  // Only with an object to report for does a failed decoding end the conversion.
  out = bstr(u"some alarm");
  EXPECT_EQ(SyVariantConvert::variant2StdVal(out.v, true, *back, nullptr, nullptr), SY_CONV_OK);
  // The 17 read before is replaced by 0, so with no context a success code does not prove that the
  // name was resolved.
  EXPECT_EQ(dintOf(back.get()), 0);
}

// The host record of an enumeration entry: its three fields at their places and owned by the
// record alone.
TEST(SyEnumEntryToHost, RecordOwnsCopiesOfEveryField) {
  // The record is read by the host through this layout: an 8-byte pointer, a 24-byte VARIANT up to
  // 32, and another pointer up to 40. These sizes hold for a 64-bit build; reordering the fields
  // stops the compilation here.
  static_assert(offsetof(ESEnumEntry, name) == 0);
  static_assert(offsetof(ESEnumEntry, value) == 8);
  static_assert(offsetof(ESEnumEntry, text) == 32);
  static_assert(sizeof(ESEnumEntry) == 40);

  ESEnumEntry host;
  {
    SyEnumEntry entry;
    entry.name = "HEATING";
    entry.text = "heating up";
    entry.value.get().vt = VT_BSTR;
    entry.value.get().bstrVal = SysAllocString(u"2");
    SyVariantConvert::copyEnumEntryToHost(entry, host);
    // Different pointers show deep copies. A shared pointer would dangle as soon as the entry goes
    // out of scope.
    EXPECT_NE(host.name, entry.name.chars());
    EXPECT_NE(host.value.bstrVal, entry.value.get().bstrVal);
  }  // the entry clears its own value and texts here
  ASSERT_NE(host.name, nullptr);
  ASSERT_NE(host.text, nullptr);
  EXPECT_STREQ(host.name, "HEATING");
  EXPECT_STREQ(host.text, "heating up");
  ASSERT_EQ(host.value.vt, VT_BSTR);
  EXPECT_EQ(std::u16string(host.value.bstrVal), u"2");
  // Whoever receives the record releases it: the two texts with CoTaskMemFree, the value with
  // VariantClear.
  CoTaskMemFree(host.name);
  CoTaskMemFree(host.text);
  VariantClear(&host.value);

  // The same record is used again only after its texts and its value were released. An unset name
  // still arrives as an empty string and not as null, so it has to be freed like the others.
  SyEnumEntry empty;
  empty.value.get().vt = VT_I4;
  empty.value.get().lVal = -3;
  SyVariantConvert::copyEnumEntryToHost(empty, host);
  EXPECT_STREQ(host.name, "");
  EXPECT_EQ(host.value.vt, VT_I4);
  EXPECT_EQ(host.value.lVal, -3);
  CoTaskMemFree(host.name);
  CoTaskMemFree(host.text);
}

namespace {

// A host context (here also the project) that answers no interface and counts what it is asked.
class AskedContext : public IUnknown {
 public:
  // Sets the output pointer to null on refusal, as COM requires, so a caller that tests the
  // pointer instead of the result also stops.
  STDMETHOD(QueryInterface)(REFIID, void** ppv) override {
    ++asked;
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // The context lives on the stack, so the counts are fixed and Release never deletes it.
  STDMETHOD_(ULONG, AddRef)() override { return 2; }
  STDMETHOD_(ULONG, Release)() override { return 1; }
  int asked = 0;
};

}  // namespace

// A reader that leaves the context out for the types decodesThroughHost denies must get the
// same answer: those conversions never ask the context.
TEST(SyVariantConvert, OnlyTheTypesDecodedThroughTheHostAskTheContext) {
  const LONG types[] = {ST_BOOL, ST_BYTE, ST_USINT, ST_WORD, ST_UINT, ST_DWORD, ST_UDINT, ST_SINT, ST_INT,
                        ST_DINT, ST_REAL, ST_LREAL, ST_TIME, ST_DATE, ST_TOD, ST_DT, ST_MEMADR, ST_ANYOBJECT,
                        ST_STRUCT_ALARM_ID, ST_STRUCT_TASK_ID};
  for (const LONG type : types) {
    SCOPED_TRACE(type);
    auto value = stdValue(type);
    if (type == ST_ANYOBJECT) {
      // A null object would be written as TO#NIL without a lookup, and the expected question to
      // the context would not occur.
      const BYTE address[8] = {1, 0, 2, 0, 4, 0, 0, 0};  // not the null object
      value->setObjectValue64(address);
    } else {
      value->setUIntValue(0x00010002);
    }
    // A new context for each type starts the count at zero. It is passed both as host and as
    // project, so a question to either is counted.
    AskedContext context;
    OwnedVariant out;
    // Only whether the context was asked counts here, not what the conversion answered.
    static_cast<void>(SyVariantConvert::stdVal2Variant(out.v, false, *value, &context, &context));
    // The comparison works in both directions: a type that decodesThroughHost names must ask, and
    // one it denies must not. A type whose conversion starts to use the context has to be added
    // there as well.
    EXPECT_EQ(context.asked > 0, SyVariantConvert::decodesThroughHost(type));
  }
}
