// SyStSymbTable: type texts, assignment checks and new element counts of array system
// variables.
#include <gtest/gtest.h>

#include <memory>

#include "base/st/stsymtab/st_constcomposite.h"
#include "base/st/stsymtab/st_stdconst.h"
#include "base/st/symacc/sy_st_symbtable.h"
#include "base/st/symacc/sy_symbol_descr.h"
#include "platform/bstr.h"
#include "sy_fixtures.h"

namespace {


// In and out arguments of one buildTypeText call. Each case takes a fresh instance, because the
// call reads the state and may leave a field as it was.
struct TypeText {
  String text;
  DWORD word = 0x101E;
  LONG dscClass = CSySymbolDescr::kClassNone;
  LONG state = SyStSymbTable::TT_INITIAL;
};

// A VT_ARRAY | VT_VARIANT of n VT_I2 zeros.
void setArray(VARIANT& v, LONG n) {
  // The vector starts at index 0, so i serves directly as the element index. SafeArrayPutElement
  // copies e, which can therefore be a local of the loop.
  SAFEARRAY* a = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(n));
  for (LONG i = 0; i < n; ++i) {
    VARIANT e;
    VariantInit(&e);
    e.vt = VT_I2;
    SafeArrayPutElement(a, &i, &e);
  }
  v.vt = VT_ARRAY | VT_VARIANT;
  v.parray = a;
}

// Builds a composite constant of n INT elements. Its own type is left invalid, so the checks that
// accept it do so without a matching type id on the constant.
std::unique_ptr<StStructConstantVal> intsOf(int n) {
  auto list = std::make_unique<StConstList>();
  for (int i = 0; i < n; ++i) list->push_back(std::make_unique<StStdConstantVal>(ST_INT, false));
  return std::make_unique<StStructConstantVal>(StTypeID::invalid, std::move(list), false);
}

}  // namespace

TEST(SyTypeText, ArraysStringsAndStructures) {
  sytest::TableBuilder b;
  b.array("samples", ST_INT, 0, 3).string("label", 80).structure("Point", {{"x", ST_INT}, {"y", ST_REAL}});
  CpSymbTable& cp = b.table();
  const StTypeID inner = b.typeOf("samples");
  // Grid has the type of samples as its element type, which makes a nested array: four elements,
  // each an INT[0..3].
  const StSymbEntryID outerEntry =
      cp.addArrayType("Grid", sytest::TableBuilder::kGlobal, sytest::TableBuilder::kGlobal, inner, 0, 3, 0);
  std::unique_ptr<sytest::TestSymbTable> t = b.release();

  TypeText one;
  ASSERT_TRUE(t->buildTypeText(inner, one.text, one.word, one.dscClass, one.state));
  EXPECT_STREQ(one.text.chars(), "INT[0..3]");
  EXPECT_EQ(one.word, 0x1007u);
  EXPECT_EQ(one.dscClass, CSySymbolDescr::kClassArray);

  TypeText two;
  // The text starts from the elementary type and lists one pair of bounds per array level, giving
  // INT[0..3][0..3].
  ASSERT_TRUE(t->buildTypeText(t->getTypeIDOfEntry(outerEntry), two.text, two.word, two.dscClass, two.state));
  EXPECT_STREQ(two.text.chars(), "INT[0..3][0..3]");
  EXPECT_EQ(two.word, 0x101Eu);  // the inner array leaves the word as the caller set it
  EXPECT_EQ(two.dscClass, CSySymbolDescr::kClassArray);

  TypeText str;
  ASSERT_TRUE(t->buildTypeText(t->getTypeIDOfEntry(b.id("label")), str.text, str.word, str.dscClass, str.state));
  EXPECT_STREQ(str.text.chars(), "STRING[80]");
  EXPECT_EQ(str.word, 0x201Eu);
  EXPECT_EQ(str.dscClass, CSySymbolDescr::kClassValue);

  TypeText point;
  ASSERT_TRUE(t->buildTypeText(t->getTypeIDOfEntry(b.id("Point")), point.text, point.word, point.dscClass, point.state));
  EXPECT_EQ(point.text[0], '(');
  EXPECT_EQ(point.text.lastChar(), ')');
  EXPECT_EQ(point.dscClass, CSySymbolDescr::kClassStruct);

  TypeText none;
  // An id that the table does not know makes the call return false.
  EXPECT_FALSE(t->buildTypeText(StTypeID{0x7FFFFF}, none.text, none.word, none.dscClass, none.state));
}

TEST(SyAssignCheck, CountsEnumerationsAndObjectNames) {
  sytest::TableBuilder b;
  b.array("samples", ST_INT, 0, 3).enumeration("Mode", {"OFF", "HEAT", "COOL"}).structure("Point", {{"x", ST_INT}, {"y", ST_INT}});
  std::unique_ptr<sytest::TestSymbTable> t = b.release();
  const StTypeID arrayType = t->getTypeIDOfEntry(b.id("samples"));

  VARIANT three, four;
  setArray(three, 3);
  setArray(four, 4);
  auto c3 = intsOf(3);
  auto c4 = intsOf(4);
  // Bounds 0..3 mean four elements. The constant and the variant must both have that many: 4 and 4
  // give 0, while 3 and 3, or 4 and 3, give 29.
  EXPECT_EQ(t->checkAssignCompatibility(arrayType, c4.get(), four), 0u);
  EXPECT_EQ(t->checkAssignCompatibility(arrayType, c3.get(), three), 29u);
  EXPECT_EQ(t->checkAssignCompatibility(arrayType, c4.get(), three), 29u);
  auto c2 = intsOf(2);
  VARIANT two;
  setArray(two, 2);
  // For a structure the number of members counts. Point has x and y, so two values pass and three
  // give 29.
  EXPECT_EQ(t->checkAssignCompatibility(t->getTypeIDOfEntry(b.id("Point")), c2.get(), two), 0u);
  EXPECT_EQ(t->checkAssignCompatibility(t->getTypeIDOfEntry(b.id("Point")), c3.get(), three), 29u);
  VariantClear(&two);
  VariantClear(&three);
  VariantClear(&four);

  const StTypeID mode = t->getTypeIDOfEntry(b.id("Mode"));
  StStdConstantVal element(ST_INT, false);
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = 2;
  EXPECT_EQ(t->checkAssignCompatibility(mode, &element, v), 0u);
  // Mode has three elements. The value 2 is still accepted, and 3 is the first one past the end,
  // which gives 33.
  v.lVal = 3;
  EXPECT_EQ(t->checkAssignCompatibility(mode, &element, v), 33u);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(u"heat");
  // Text is refused for an enumeration with a code of its own, even though "heat" matches an
  // element name apart from case.
  EXPECT_EQ(t->checkAssignCompatibility(mode, &element, v), 10u);
  VariantClear(&v);

  StStdConstantVal object(ST_ANYOBJECT, false);
  const StTypeID anyObject{ST_ANYOBJECT};
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(u"TO#NIL");
  EXPECT_EQ(t->checkAssignCompatibility(anyObject, &object, v), 0u);
  VariantClear(&v);
  v.vt = VT_I4;
  // An object variable takes a name as text. A number is refused by its variant type, with a full
  // error code in place of the small numbers above.
  EXPECT_EQ(t->checkAssignCompatibility(anyObject, &object, v), 0xBE04000Au);
  // The same VT_I4 variant is accepted for a plain INT, so the refusal above comes from the object
  // type.
  EXPECT_EQ(t->checkAssignCompatibility(StTypeID{ST_INT}, &element, v), 0u);
}

TEST(SyArrayDimension, NewCountsAndRefusals) {
  sytest::TableBuilder b;
  b.array("samples", ST_INT, 0, 3);
  std::unique_ptr<sytest::TestSymbTable> t = b.release();
  const StTypeID arrayType = t->getTypeIDOfEntry(b.id("samples"));
  String name("block");
  StSyBaseSymbEntry* e = nullptr;
  const StSymbEntryID block = t->createEntry(&name, sytest::TableBuilder::kGlobal, sytest::TableBuilder::kGlobal, ST_KIND_SYSVAR, e, StSymbEntryID::invalid, false);
  // setArrayDimension finds the variable by its address, so the entry needs an address as well as
  // its array type and type reference before the calls below.
  e->setTypeID(arrayType);
  e->setTypeRef(b.id("samples_T"));
  e->setAddress(40);

  // A count of 0 is refused, and so is address 41, where no variable lies.
  EXPECT_FALSE(t->setArrayDimension(40, 0));
  EXPECT_FALSE(t->setArrayDimension(41, 6));
  ASSERT_TRUE(t->setArrayDimension(40, 6));
  LONG lower = -1, upper = -1;
  // The type is read again from the entry, because the call may have given the variable another
  // type id. Six elements from lower bound 0 end at 5.
  ASSERT_TRUE(t->getArrayBounds(t->getTypeIDOfEntry(block), lower, upper));
  EXPECT_EQ(lower, 0);
  EXPECT_EQ(upper, 5);
  EXPECT_EQ(t->getArrayElemType(t->getTypeIDOfEntry(block)), StTypeID{ST_INT});

  // A variable with an initial value keeps its type.
  e->setInitCID(StConstEntryID{1});
  const StTypeID before = t->getTypeIDOfEntry(block);
  // Address 40 and a nonzero count were accepted above, so the initial value alone causes this
  // refusal.
  EXPECT_FALSE(t->setArrayDimension(40, 2));
  EXPECT_EQ(t->getTypeIDOfEntry(block), before);
}
