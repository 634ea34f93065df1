// Runtime value lists: the items of a variable's layout, filled from a VARIANT and read back.
#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/st/stsymtab/st_stdconst.h"
#include "base/st/symacc/cbjobs/sy_value_list_helper.h"
#include "platform/bstr.h"
#include "platform/safearray.h"
#include "sy_fixtures.h"
#include "test_support/variants.h"

namespace valuelisttest {

using sytest::TableBuilder;

using test_support::bstr;
using test_support::elementOf;
using test_support::i2;
using test_support::textOf;
using test_support::variantArray;

// A table with the structure rec {a INT, s STRING[10], t DT}, three INT and a STRING[2].
class SyValueList : public ::testing::Test {
 protected:
  SyValueList() {
    sytest::TestSymbTable& t = builder.table();
    builder.structureOf("rec", {{"a", StTypeID{ST_INT}}, {"s", t.types().getStringType(10)}, {"t", StTypeID{ST_DT}}})
        .array("three", ST_INT, 0, 2)
        .string("short", 2)
        .string("text", 10);
  }
  // The value supplies the layout, with types and offsets; the data of the tests travel in the
  // VARIANT and in the items. The name has to be one the constructor entered in the table.
  StConstantValPtr valueOf(const char* name) {
    const StSymbEntryID entry = builder.id(name);
    return builder.table().newConstantOfType(builder.table().getTypeIDOfEntry(entry), false);
  }
  // Such a value belongs to no table entry that could give it an offset, so it is placed at 0 and
  // its items count their offsets from there.
  static StConstantValPtr elementary(LONG type) {
    auto value = std::make_unique<StStdConstantVal>(type, false);
    value->setAddress(0);
    return value;
  }
  DWORD fill(const StConstantVal& value, const VARIANT& source, MCVarVariantList& items) {
    return CSyValueListHelper::valueListFromVariant(&value, &source, false, nullptr, nullptr, items);
  }
  // Hands over an iterator that the conversion moves past each item it uses; its distance from the
  // start is kept in consumed. The symbol table goes along only when the check is asked for.
  DWORD read(const StConstantVal& value, const MCVarVariantList& items, VARIANT& out, bool check = false) {
    MCVarVariantList::const_iterator it = items.begin();
    const DWORD code = CSyValueListHelper::variantFromValueList(&value, items, it, out, false, nullptr, nullptr,
                                                                check ? &builder.table() : nullptr, check);
    consumed = static_cast<size_t>(std::distance(items.begin(), it));
    return code;
  }

  TableBuilder builder;
  size_t consumed = 0;
};

TEST_F(SyValueList, AStructureOfIntStringAndDtGivesFourItems) {
  const StConstantValPtr rec = valueOf("rec");
  MCVarVariantList items;
  ASSERT_TRUE(CSyValueListHelper::makeAddressList(rec.get(), items));
  // The INT and the string take one item each and the DT takes two, so three members make four
  // items.
  ASSERT_EQ(items.size(), 4u);
  std::vector<const MCVarVariant*> item;
  for (const MCVarVariant& i : items) item.push_back(&i);
  EXPECT_EQ(item[0]->getTypeCode(), MCVarVariant::kInt);
  EXPECT_EQ(item[1]->getTypeCode(), MCVarVariant::kString);
  // For STRING[10] the buffer holds 13 bytes while getBufferSize() reports 12: the 10 characters
  // and the two bytes in front of them, without the last byte.
  EXPECT_EQ(item[1]->buffer().size(), 13u);
  EXPECT_EQ(item[1]->getBufferSize(), 12u);
  EXPECT_EQ(item[2]->getTypeCode(), MCVarVariant::kUDInt);
  EXPECT_EQ(item[3]->getTypeCode(), MCVarVariant::kUDInt);
  // The DT is split into two words of four bytes, so its second item lies 4 behind the first.
  EXPECT_EQ(item[3]->getOffset(), item[2]->getOffset() + 4);
  EXPECT_LT(item[0]->getOffset(), item[1]->getOffset());
  EXPECT_LT(item[1]->getOffset(), item[2]->getOffset());
  // A list made from the layout alone carries no values yet, so none of its items may pass for a
  // good one.
  for (const MCVarVariant* i : item) EXPECT_FALSE(i->isGood());
}

TEST_F(SyValueList, ItemsPerElementaryType) {
  struct Case {
    LONG type;
    std::vector<LONG> codes;
    std::vector<DWORD> offsets;
  };
  // An object address is two 16-bit numbers followed by a 32-bit one, hence the offsets 0, 2 and
  // 4. The other types here need a single item at offset 0.
  const std::array<Case, 7> cases{{
      {ST_ANYOBJECT, {MCVarVariant::kUInt, MCVarVariant::kUInt, MCVarVariant::kUDInt}, {0, 2, 4}},
      {ST_TIME, {MCVarVariant::kUDInt}, {0}},
      {ST_TOD, {MCVarVariant::kUDInt}, {0}},
      {ST_STRUCT_ALARM_ID, {MCVarVariant::kDInt}, {0}},
      {ST_STRUCT_TASK_ID, {MCVarVariant::kUDInt}, {0}},
      {ST_REAL, {MCVarVariant::kReal}, {0}},
      {ST_INT, {MCVarVariant::kInt}, {0}},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    MCVarVariantList items;
    ASSERT_TRUE(CSyValueListHelper::makeAddressList(elementary(c.type).get(), items));
    std::vector<LONG> codes;
    std::vector<DWORD> offsets;
    for (const MCVarVariant& i : items) {
      codes.push_back(i.getTypeCode());
      offsets.push_back(i.getOffset());
    }
    EXPECT_EQ(codes, c.codes);
    EXPECT_EQ(offsets, c.offsets);
  }
  MCVarVariantList none;
  // A null value is answered with false and needs no check by the caller.
  EXPECT_FALSE(CSyValueListHelper::makeAddressList(nullptr, none));
}

TEST_F(SyValueList, AStructureTravelsThereAndBack) {
  const StConstantValPtr rec = valueOf("rec");
  // One source element for each member in declaration order. The DT is given as its literal text
  // and becomes two items, so source elements and items do not match by index.
  OwnedVariant source = variantArray({i2(-5), bstr(u"abc"), bstr(u"DT#2020-01-02-03:04:05")});
  MCVarVariantList items;
  ASSERT_EQ(fill(*rec, source.v, items), 0u);
  ASSERT_EQ(items.size(), 4u);
  auto string = std::next(items.begin());
  // The byte at index 1 holds the current length, 3, and the text starts at index 2.
  EXPECT_EQ(string->buffer()[1], 3);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(string->buffer().data()) + 2, 3), "abc");
  for (const MCVarVariant& i : items) EXPECT_TRUE(i.isGood());

  OwnedVariant back;
  ASSERT_EQ(read(*rec, items, back.v), 0u);
  // Reading has to use up exactly what filling produced, or a list holding several variables would
  // get out of step at the next one.
  EXPECT_EQ(consumed, 4u);
  ASSERT_EQ(back.v.vt, VT_ARRAY | VT_VARIANT);
  const OwnedVariant a = elementOf(back.v, 0);
  const OwnedVariant s = elementOf(back.v, 1);
  const OwnedVariant t = elementOf(back.v, 2);
  EXPECT_EQ(a.v.vt, VT_I2);
  EXPECT_EQ(a.v.iVal, -5);
  EXPECT_EQ(textOf(s.v), u"abc");
  EXPECT_EQ(textOf(t.v), u"DT#2020-01-02-3:4:5");  // the formatter's form of the same value
}

TEST_F(SyValueList, SourcesThatDoNotFit) {
  // When variable is set, type is not looked at and is left at 0.
  struct Case {
    const char* what;
    const char* variable;  // null: an elementary value of type
    LONG type;
    OwnedVariant source;
    DWORD code;
    size_t items;
  };
  // An INT takes VT_I2 only: a VT_I4 is refused with 10 although its value 0 would fit, so the
  // variant's type decides and not the number. Code 10 stands for a wrong type, 11 for text that
  // does not parse. The quotes of 'abc' are not part of the text, but its three characters still
  // exceed STRING[2].
  const std::array<Case, 10> cases{{
      {"INT from VT_I2", nullptr, ST_INT, i2(3), 0, 1},
      {"INT from VT_I4", nullptr, ST_INT, test_support::i4(0), 10, 0},
      {"empty source", nullptr, ST_INT, OwnedVariant{}, CSyValueListHelper::kEmptySource, 0},
      {"INT from an array", nullptr, ST_INT, variantArray({i2(1)}), 10, 0},
      {"TIME from a number", nullptr, ST_TIME, test_support::i4(0), 10, 0},
      {"TIME of bad syntax", nullptr, ST_TIME, bstr(u"T#what"), 11, 0},
      {"TIME", nullptr, ST_TIME, bstr(u"T#1s"), 0, 1},
      {"quoted text too long", "short", 0, bstr(u"'abc'"), CSyValueListHelper::kStringTooLong, 0},
      {"plain text", "text", 0, bstr(u"abc"), 0, 1},
      {"structure from a scalar", "rec", 0, i2(1), 10, 0},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const StConstantValPtr value = c.variable != nullptr ? valueOf(c.variable) : elementary(c.type);
    MCVarVariantList items;
    EXPECT_EQ(fill(*value, c.source.v, items), c.code);
    // Each failing case expects an empty list, so a refused source leaves no items behind.
    EXPECT_EQ(items.size(), c.items);
  }
}

TEST_F(SyValueList, TheItemsOfAStringHoldItsLength) {
  const StConstantValPtr value = valueOf("text");
  OwnedVariant source = bstr(u"abc");
  MCVarVariantList items;
  ASSERT_EQ(fill(*value, source.v, items), 0u);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items.front().getTypeCode(), MCVarVariant::kString);
  EXPECT_EQ(items.front().buffer().size(), 13u);
  EXPECT_EQ(items.front().buffer()[1], 3);
}

// With the check flag an array the device gave no value for is empty, and takes one item.
TEST_F(SyValueList, AnArrayWithoutValue) {
  const StConstantValPtr three = valueOf("three");
  MCVarVariantList items;
  ASSERT_TRUE(CSyValueListHelper::makeAddressList(three.get(), items));
  // One item for each of the three INT elements; none of them has been given a value.
  ASSERT_EQ(items.size(), 3u);
  OwnedVariant checked;
  EXPECT_EQ(read(*three, items, checked.v, true), 0u);
  EXPECT_EQ(checked.v.vt, VT_EMPTY);
  // The check yields an empty result after a single item, although the array owns three. A caller
  // that goes on reading from the iterator has to allow for that.
  EXPECT_EQ(consumed, 1u);

  OwnedVariant unchecked;
  EXPECT_EQ(read(*three, items, unchecked.v, false), 0u);
  EXPECT_EQ(unchecked.v.vt, VT_ARRAY | VT_VARIANT);
  // Without the check the elements are read one by one, so the array is built and all three items
  // are used.
  EXPECT_EQ(consumed, 3u);
}

// A part without value gives up all its items: the next part reads its own.
TEST_F(SyValueList, APartWithoutValueTakesAllItsItems) {
  const StConstantValPtr rec = valueOf("rec");
  OwnedVariant source = variantArray({i2(9), bstr(u"x"), bstr(u"DT#2020-01-02-03:04:05")});
  MCVarVariantList items;
  ASSERT_EQ(fill(*rec, source.v, items), 0u);
  // The device answers only the DT's second word: the DT is empty as a whole.
  std::next(items.begin(), 2)->setAccessResult(0);
  OwnedVariant back;
  ASSERT_EQ(read(*rec, items, back.v), 0u);
  // The item at index 2 has no value, yet the one at index 3 is used up as well. Stopping at the
  // first bad item would leave the DT's second word to be read as part of whatever follows.
  EXPECT_EQ(consumed, 4u);
  // The read as a whole still returns 0; only the third member comes out as VT_EMPTY.
  EXPECT_EQ(elementOf(back.v, 2).v.vt, VT_EMPTY);
}

TEST_F(SyValueList, AnObjectAddressCutShort) {
  const StConstantValPtr object = elementary(ST_ANYOBJECT);
  MCVarVariantList items;
  items.emplace_back(MCVarVariant::kUInt, 0);
  // Marks the only item as accessed, so that what the read meets is the missing rest of the three
  // items an object address needs and not a first item without a value.
  items.back().setAccessResult(MCVarVariant::kAccessed);
  OwnedVariant out;
  EXPECT_EQ(read(*object, items, out.v), 0xFFFFu);
}

TEST_F(SyValueList, OnlyTopLevelObjectAddressesAndIdsLookNamesUp) {
  // The callback thread fetches its name-lookup proxies only for these.
  const std::array<std::pair<LONG, bool>, 7> cases{{
      {ST_ANYOBJECT, true},
      {ST_STRUCT_ALARM_ID, true},
      {ST_STRUCT_TASK_ID, true},
      {ST_DT, false},
      {ST_TIME, false},
      {ST_REAL, false},
      {ST_INT, false},
  }};
  for (const auto& [type, looksUp] : cases) {
    SCOPED_TRACE(type);
    EXPECT_EQ(CSyValueListHelper::needsNameLookup(elementary(type).get()), looksUp);
  }
  // Elements of structures and arrays are read without the object and the project.
  EXPECT_FALSE(CSyValueListHelper::needsNameLookup(valueOf("rec").get()));
  EXPECT_FALSE(CSyValueListHelper::needsNameLookup(valueOf("text").get()));
  EXPECT_FALSE(CSyValueListHelper::needsNameLookup(nullptr));
}

TEST(MCVarVariantTest, VariantTypesOfTheTypeCodes) {
  // Codes paired with VT_EMPTY have no variant type of their own. For strings this agrees with the
  // refusal of valueToCOMVariant() in the next test.
  const std::array<std::pair<LONG, VARTYPE>, 12> cases{{
      {MCVarVariant::kSInt, VT_I1}, {MCVarVariant::kInt, VT_I2}, {MCVarVariant::kDInt, VT_I4},
      {MCVarVariant::kLInt, VT_EMPTY}, {MCVarVariant::kUSInt, VT_UI1}, {MCVarVariant::kUInt, VT_UI2},
      {MCVarVariant::kUDInt, VT_UI4}, {MCVarVariant::kULInt, VT_EMPTY}, {MCVarVariant::kReal, VT_R4},
      {MCVarVariant::kLReal, VT_R8}, {MCVarVariant::kString, VT_EMPTY}, {MCVarVariant::kNone, VT_EMPTY},
  }};
  for (const auto& [code, vt] : cases) EXPECT_EQ(MCVarVariant(code, 0).getVarType(), vt) << code;
}

TEST(MCVarVariantTest, ValuesToAndFromVariants) {
  // Starts as an INT on purpose: the item takes its type code from the variant it is given, so
  // VT_R4 turns it into kReal and also makes it good.
  MCVarVariant item(MCVarVariant::kInt, 8);
  VARIANT real;
  real.vt = VT_R4;
  real.fltVal = 2.5f;
  ASSERT_TRUE(item.valueFromCOMVariant(real));
  EXPECT_EQ(item.getTypeCode(), MCVarVariant::kReal);
  EXPECT_TRUE(item.isGood());
  VARIANT out;
  // Starts out as VT_EMPTY, so the VT_R4 found below must have been written by the conversion.
  VariantInit(&out);
  ASSERT_TRUE(item.valueToCOMVariant(out));
  EXPECT_EQ(out.vt, VT_R4);
  EXPECT_EQ(out.fltVal, 2.5f);

  // A refused variant leaves the item as it was: the code is still kReal from the conversion
  // before.
  EXPECT_FALSE(item.valueFromCOMVariant(bstr(u"x").v));
  EXPECT_EQ(item.getTypeCode(), MCVarVariant::kReal);
  EXPECT_FALSE(MCVarVariant(MCVarVariant::kString, 0).valueToCOMVariant(out));
}

}  // namespace valuelisttest
