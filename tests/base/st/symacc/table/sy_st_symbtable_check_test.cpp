// SyStSymbTable: type texts, assignment checks and new element counts of array system
// variables.
#include <gtest/gtest.h>

#include <memory>

#include "base/st/stsymtab/st_constcomposite.h"
#include "base/st/stsymtab/st_stdconst.h"
#include "base/st/symacc/table/sy_st_symbtable.h"
#include "base/st/symacc/table/sy_symbol_descr.h"
#include "platform/bstr.h"
#include "platform/safearray.h"
#include "sy_decode_world.h"
#include "sy_fixtures.h"
#include "testhost/project.h"
#include "test_support/variants.h"

namespace {


// The values buildTypeText reads and updates through references, preset to what a fresh call
// expects. Each call needs a new set, because the class and state passed in can influence the
// result.
struct TypeText {
  String text;
  DWORD word = 0x101E;
  LONG dscClass = CSySymbolDescr::kClassNone;
  LONG state = SyStSymbTable::TT_INITIAL;
};

using test_support::i2;
using test_support::variantArray;

// Builds a composite constant of n INT elements without a type of its own, so the checks below can
// vary the element count alone. The list and its elements move into the returned constant.
std::unique_ptr<StStructConstantVal> intsOf(int n) {
  auto list = std::make_unique<StConstList>();
  for (int i = 0; i < n; ++i) list->push_back(std::make_unique<StStdConstantVal>(ST_INT, false));
  return std::make_unique<StStructConstantVal>(StTypeID::invalid, std::move(list), false);
}

}  // namespace

// Every kind of node and their nesting, with the exact text, type word and class each gives.
TEST(SyTypeText, ExactTextsOfArraysStringsEnumerationsAndStructures) {
  sytest::TableBuilder b;
  b.array("samples", ST_INT, 0, 3)
      .array("row", ST_INT, 0, 4)
      .string("label", 80)
      .string("tag", 10)
      .enumeration("Mode", {"OFF", "HEAT", "COOL"})
      .structure("Point", {{"x", ST_INT}, {"y", ST_REAL}});
  sytest::TestSymbTable& cp = b.table();
  constexpr StRangeID g = sytest::TableBuilder::kGlobal;
  const StTypeID point = b.typeOf("Point");
  const StTypeID mode = b.typeOf("Mode");
  // The outer array is declared over the finished "row" type. Its bounds come first in the text,
  // so 0..3 over rows of 0..4 reads INT[0..3][0..4].
  const StTypeID grid = cp.getTypeIDOfEntry(cp.addArrayType("Grid", g, g, b.typeOf("row"), 0, 3, 0));
  const StTypeID points = cp.getTypeIDOfEntry(cp.addArrayType("Points", g, g, point, 1, 2, 0));
  const StTypeID modes = cp.getTypeIDOfEntry(cp.addArrayType("Modes", g, g, mode, 0, 1, 0));
  b.structureOf("Mixed", {{"p", point}, {"s", b.typeOf("samples")}, {"m", mode}, {"t", b.typeOf("tag")}});
  b.structureOf("Outer", {{"n", StTypeID{ST_DINT}}, {"mixed", b.typeOf("Mixed")}, {"g", grid}});
  // The type IDs are collected while the builder still holds the table; release() then hands the
  // table to the test.
  const StTypeID samples = b.typeOf("samples"), label = b.typeOf("label"), mixed = b.typeOf("Mixed"),
                 outer = b.typeOf("Outer");
  std::unique_ptr<sytest::TestSymbTable> t = b.release();

  struct Case {
    const char* name;
    StTypeID type;
    const char* text;
    DWORD word;
    LONG dscClass;
  };
  // Texts nest from the inside out. "Outer" starts with DINT, continues with the whole text of
  // "Mixed" in its own parentheses and ends with the grid's INT[0..3][0..4]. The word follows the
  // element for a flat array, so INT[0..3] has 0x1007 like the enumeration over INT, while
  // structures and arrays of arrays have 0x101E.
  const Case cases[] = {
      {"elementary", StTypeID{ST_REAL}, "REAL", 0x100E, CSySymbolDescr::kClassValue},
      {"array", samples, "INT[0..3]", 0x1007, CSySymbolDescr::kClassArray},
      {"array of arrays", grid, "INT[0..3][0..4]", 0x101E, CSySymbolDescr::kClassArray},
      {"string", label, "STRING[80]", 0x201E, CSySymbolDescr::kClassValue},
      {"enumeration", mode, "enum/INT", 0x1007, CSySymbolDescr::kClassEnum},
      {"structure", point, "(INT, REAL)", 0x101E, CSySymbolDescr::kClassStruct},
      {"array of structures", points, "(INT, REAL)[1..2]", 0x101E, CSySymbolDescr::kClassArray},
      {"array of enumerations", modes, "enum/INT[0..1]", 0x1007, CSySymbolDescr::kClassArray},
      {"structure of every kind", mixed, "((INT, REAL), INT[0..3], enum/INT, STRING[10])", 0x101E,
       CSySymbolDescr::kClassStruct},
      {"nested structure", outer,
       "(DINT, ((INT, REAL), INT[0..3], enum/INT, STRING[10]), INT[0..3][0..4])", 0x101E,
       CSySymbolDescr::kClassStruct},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared inside the loop so that no text, word, class or state carries over from the case
    // before.
    TypeText out;
    ASSERT_TRUE(t->buildTypeText(c.type, out.text, out.word, out.dscClass, out.state));
    EXPECT_STREQ(out.text.chars(), c.text);
    EXPECT_EQ(out.word, c.word);
    EXPECT_EQ(out.dscClass, c.dscClass);
  }

  // Program units and other user types keep their class.
  TypeText unit;
  // The same "Point" type gave the structure class above; a class set before the call wins over
  // it.
  unit.dscClass = CSySymbolDescr::kClassProgramUnit;
  ASSERT_TRUE(t->buildTypeText(point, unit.text, unit.word, unit.dscClass, unit.state));
  EXPECT_EQ(unit.dscClass, CSySymbolDescr::kClassProgramUnit);

  TypeText none;
  // An ID that belongs to no type in the table makes the call fail.
  EXPECT_FALSE(t->buildTypeText(StTypeID{0x7FFFFF}, none.text, none.word, none.dscClass, none.state));
}

TEST(SyAssignCheck, CountsEnumerationsAndObjectNames) {
  sytest::TableBuilder b;
  b.array("samples", ST_INT, 0, 3).enumeration("Mode", {"OFF", "HEAT", "COOL"}).structure("Point", {{"x", ST_INT}, {"y", ST_INT}});
  std::unique_ptr<sytest::TestSymbTable> t = b.release();
  const StTypeID arrayType = t->getTypeIDOfEntry(b.id("samples"));

  // The array has four elements, and both the constant and the variant are counted against that.
  // Four and four pass; three and three give 29, and so do four constants with three values, which
  // shows that a matching constant does not hide a short variant.
  const OwnedVariant three = variantArray({i2(0), i2(0), i2(0)});
  const OwnedVariant four = variantArray({i2(0), i2(0), i2(0), i2(0)});
  auto c3 = intsOf(3);
  auto c4 = intsOf(4);
  EXPECT_EQ(t->checkAssignCompatibility(arrayType, c4.get(), four.v), 0u);
  EXPECT_EQ(t->checkAssignCompatibility(arrayType, c3.get(), three.v), 29u);
  EXPECT_EQ(t->checkAssignCompatibility(arrayType, c4.get(), three.v), 29u);
  auto c2 = intsOf(2);
  const OwnedVariant two = variantArray({i2(0), i2(0)});
  // For a structure the count is that of its members: "Point" has two, so two values pass and
  // three give 29.
  EXPECT_EQ(t->checkAssignCompatibility(t->getTypeIDOfEntry(b.id("Point")), c2.get(), two.v), 0u);
  EXPECT_EQ(t->checkAssignCompatibility(t->getTypeIDOfEntry(b.id("Point")), c3.get(), three.v), 29u);

  const StTypeID mode = t->getTypeIDOfEntry(b.id("Mode"));
  StStdConstantVal element(ST_INT, false);
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  // The three enumerators are numbered 0 to 2. The value 2 is the last one accepted, and 3 is the
  // first refused, with code 33.
  v.lVal = 2;
  EXPECT_EQ(t->checkAssignCompatibility(mode, &element, v), 0u);
  v.lVal = 3;
  EXPECT_EQ(t->checkAssignCompatibility(mode, &element, v), 33u);
  v.vt = VT_BSTR;
  // An enumeration does not take its value as text: even a string spelling the enumerator HEAT in
  // lower case gives 10.
  v.bstrVal = SysAllocString(u"heat");
  EXPECT_EQ(t->checkAssignCompatibility(mode, &element, v), 10u);
  // Frees the string before the variant is used again; overwriting bstrVal alone would leak it.
  VariantClear(&v);

  StStdConstantVal object(ST_ANYOBJECT, false);
  const StTypeID anyObject{ST_ANYOBJECT};
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(u"TO#NIL");
  EXPECT_EQ(t->checkAssignCompatibility(anyObject, &object, v), 0u);
  VariantClear(&v);
  // An object is given by name, so an integer variant is refused for ANYOBJECT, while the same
  // variant passes for a plain INT below.
  v.vt = VT_I4;
  EXPECT_EQ(t->checkAssignCompatibility(anyObject, &object, v), 0xBE04000Au);
  EXPECT_EQ(t->checkAssignCompatibility(StTypeID{ST_INT}, &element, v), 0u);
}

TEST(SyArrayDimension, NewCountsAndRefusals) {
  sytest::TableBuilder b;
  b.array("samples", ST_INT, 0, 3);
  std::unique_ptr<sytest::TestSymbTable> t = b.release();
  const StTypeID arrayType = t->getTypeIDOfEntry(b.id("samples"));
  String name("block");
  StSyBaseSymbEntry* e = nullptr;
  // The entry comes back through e and starts without a type or address here. All three setters
  // are needed: the type and its reference make it an array, and the address is the key by which
  // setArrayDimension finds it.
  const StSymbEntryID block = t->createEntry(&name, sytest::TableBuilder::kGlobal, sytest::TableBuilder::kGlobal, ST_KIND_SYSVAR, e, StSymbEntryID::invalid, false);
  e->setTypeID(arrayType);
  e->setTypeRef(b.id("samples_T"));
  e->setAddress(40);

  // A count of zero is refused, and so is address 41, where no variable starts.
  EXPECT_FALSE(t->setArrayDimension(40, 0));
  EXPECT_FALSE(t->setArrayDimension(41, 6));
  // The lower bound stays and the upper one follows from the count: 0 + 6 - 1 = 5. The element
  // type is kept.
  ASSERT_TRUE(t->setArrayDimension(40, 6));
  LONG lower = -1, upper = -1;
  // The type ID is read from the entry again, since the new bounds belong to whatever type the
  // entry has after the call.
  ASSERT_TRUE(t->getArrayBounds(t->getTypeIDOfEntry(block), lower, upper));
  EXPECT_EQ(lower, 0);
  EXPECT_EQ(upper, 5);
  EXPECT_EQ(t->getArrayElemType(t->getTypeIDOfEntry(block)), StTypeID{ST_INT});

  // A variable with an initial value keeps its type.
  e->setInitCID(StConstEntryID{1});
  const StTypeID before = t->getTypeIDOfEntry(block);
  EXPECT_FALSE(t->setArrayDimension(40, 2));
  EXPECT_EQ(t->getTypeIDOfEntry(block), before);
}

// The host's half of an ANYOBJECT check: the object's installed type against the TO type that
// declares the ANYOBJECT variable.
TEST(SyAssignCheck, ObjectTypesAreAskedOfTheHost) {
  constexpr StRangeID g = sytest::TableBuilder::kGlobal;
  sytest::TestSymbTable t;
  String tempctrl("tempctrl"), axis("axis");
  const StSymbEntryID declaring = t.addTOTypeEntry(&tempctrl, g, g, ST_ADDRESS_UNASSIGNED, t.addValidityRange(g),
                                                   t.addNameRange(g), StSymbEntryID::invalid, StSymbEntryID::invalid);
  t.addTOTypeEntry(&axis, g, g, ST_ADDRESS_UNASSIGNED, t.addValidityRange(g), t.addNameRange(g),
                   StSymbEntryID::invalid, StSymbEntryID::invalid);
  // checkObjectType receives the ANYOBJECT type but no variable. The link to "tempctrl" is this
  // variable's type reference, so without it there would be no declaring type to compare with.
  t.addGlobalVar("controller", g, g, StTypeID{ST_ANYOBJECT}, declaring, ST_ACCESS_READWRITE, false, 0);

  CComPtr<testhost::CHostProject> project = testhost::make<testhost::CHostProject>();
  // Never entered in the project, so the host cannot find an object under this ID.
  const GUID kTypeless{0x30, 0, 0, {}};
  const GUID kUnnamedType{0x31, 0, 0, {}};
  const GUID kTempCtrl{0x10, 0, 0, {}}, kAxis{0x11, 0, 0, {}}, kValve{0x12, 0, 0, {}};
  struct Object {
    GUID id;
    GUID type;
    const char* typeName;
  };
  // The host's type names differ from the table's entries in prefix, case and version suffix.
  // "TO_TempCtrl.3.1" still matches "tempctrl", and "TOaxis.1.0", without the underscore, matches
  // "axis". "TOvalve" has no entry in the table, and the last type gets no name at all.
  const Object objects[] = {{{1, 0, 0, {}}, kTempCtrl, "TO_TempCtrl.3.1"},
                            {{2, 0, 0, {}}, kAxis, "TOaxis.1.0"},
                            {{3, 0, 0, {}}, kValve, "TOvalve"},
                            {{4, 0, 0, {}}, kUnnamedType, nullptr}};
  for (const Object& o : objects) {
    testhost::ProjectObject object;
    object.type = o.type;
    project->setObject(o.id, object);
    if (o.typeName != nullptr) project->setTypeName(o.type, o.typeName);
  }

  CComQIPtr<IMC_ProjectNavigate> navigate(project.p->GetUnknown());
  // A borrowed pointer: navigate holds the reference and has to outlive the checks below.
  IUnknown* host = navigate;
  struct Case {
    const char* name;
    GUID object;
    IUnknown* navigator;
    DWORD code;
  };
  // Each failing case stops at a different point: a declared but different type, a name the table
  // lacks, a type the host cannot name, an object it does not know, and a missing navigator. The
  // two testhost codes show that the host's own error is passed on unchanged.
  const Case cases[] = {
      {"the declaring type", objects[0].id, host, 0},
      {"another TO type of another base", objects[1].id, host, 0xBE04000A},
      {"a type not declared beside it", objects[2].id, host, 0xBE04000D},
      {"a type without name", objects[3].id, host, testhost::kUnknownType},
      {"an object not in the project", kTypeless, host, testhost::kUnknownObject},
      {"no navigator", objects[0].id, nullptr, 0xBE04FFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(t.checkObjectType(StTypeID{ST_ANYOBJECT}, c.object, c.navigator), c.code);
  }
  // A type no TO type declares takes any object.
  EXPECT_EQ(t.checkObjectType(StTypeID{ST_INT}, objects[1].id, host), 0u);
}

// An ANYOBJECT value names a technology object as a user types it: the decoder finds the object
// through the host's project and device, then its type is checked.
class SyAssignCheckThroughHost : public sytest::DecodeWorld {};

TEST_F(SyAssignCheckThroughHost, ObjectNamesAreResolvedByTheHost) {
  constexpr StRangeID g = sytest::TableBuilder::kGlobal;
  sytest::TestSymbTable t;
  String tempctrl("tempctrl"), axis("axis");
  const StSymbEntryID declaring = t.addTOTypeEntry(&tempctrl, g, g, ST_ADDRESS_UNASSIGNED, t.addValidityRange(g),
                                                   t.addNameRange(g), StSymbEntryID::invalid, StSymbEntryID::invalid);
  t.addTOTypeEntry(&axis, g, g, ST_ADDRESS_UNASSIGNED, t.addValidityRange(g), t.addNameRange(g),
                   StSymbEntryID::invalid, StSymbEntryID::invalid);
  // Ties ANYOBJECT to "tempctrl" for the type check, as the decoded name alone does not say which
  // type is wanted.
  t.addGlobalVar("controller", g, g, StTypeID{ST_ANYOBJECT}, declaring, ST_ACCESS_READWRITE, false, 0);
  StStdConstantVal constant(ST_ANYOBJECT, false);
  struct Case {
    const char* name;
    const char16_t* text;
    DWORD code;
  };
  // The first two texts lead to the same controller, with and without the "_to." prefix. The D2
  // names lead to another device, where one object has the wrong type and the other differs
  // online. TO#NIL is accepted without naming any object.
  const Case cases[] = {
      {"a controller on the own device", u"_to.Axis", 0},
      {"by its plain name", u"Axis", 0},
      {"of another type", u"D2.Axis", 0xBE04000A},
      {"not identical online", u"D2.Remote", 0xBE040019},
      {"no such object", u"Pump", 0xBE04000D},  // the failed device lookup of the name
      {"the null object", u"TO#NIL", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(c.text);
    // The fixture's object and host are passed along so that names can be resolved; the earlier
    // calls without them covered just the null object and a non-text value.
    EXPECT_EQ(t.checkAssignCompatibility(StTypeID{ST_ANYOBJECT}, &constant, v, object(), host()), c.code);
    VariantClear(&v);
  }
  // A result of 0 could also come from a check that was skipped. The recorded calls prove that the
  // project was asked for the type of the axis object.
  bool askedType = false;
  for (const testhost::ProjectCall& call : project->calls())
    askedType |= call.method == "getTypeIDByObjectID" && call.object == sytest::kAxis;
  EXPECT_TRUE(askedType);
}
