// SyStSymbTable: program-unit lists with the host's start lines, parameter lists as texts, and
// the text form and equality of initial values.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/st/stsymtab/st_stdconst.h"
#include "base/st/symacc/table/sy_st_symbtable.h"
#include "base/st/symacc/conv/sy_variant_text.h"
#include "platform/bstr.h"
#include "platform/com_error.h"
#include "platform/safearray.h"
#include "platform/taskmem.h"
#include "sy_fixtures.h"
#include "testhost/objects.h"
#include "testhost/poe_info.h"
#include "test_support/variants.h"

namespace {

constexpr StRangeID kPOEGlobal = sytest::TableBuilder::kGlobal;

// The host's unit information: start lines by name; others answer result 1.
class POEInfoDouble final : public IMC_POEInfo {
 public:
  STDMETHOD(QueryInterface)(REFIID, void**) override { return E_NOINTERFACE; }
  // The object lives on the test's stack, so references are not counted and Release must not
  // delete it.
  STDMETHOD_(ULONG, AddRef)() override { return 1; }
  STDMETHOD_(ULONG, Release)() override { return 1; }
  STDMETHOD(getStartLineOfPOE)(const char* name, ESPOEInfo* info, DWORD* ret) override {
    asked.emplace_back(name);
    // A failing call returns before it touches the outputs, so the caller must not rely on them.
    if (hr != S_OK) return hr;
    auto it = lines.find(name);
    *ret = it == lines.end() ? 1 : 0;
    // An unknown unit gets 99 along with result 1. A table that took the line without looking at
    // the result would show 99 where the tests expect 0.
    info->startLine = it == lines.end() ? 99 : it->second;
    info->sourceName = static_cast<char*>(CoTaskMemAlloc(4));  // freed by the table
    if (info->sourceName != nullptr) info->sourceName[0] = '\0';
    return S_OK;
  }
  std::map<std::string, LONG> lines;
  std::vector<std::string> asked;
  HRESULT hr = S_OK;
};

using test_support::bstr;
using test_support::i2;
using test_support::of;
using test_support::r8;
using test_support::variantArray;

// Units: FB "motor" (export) with parameters, program "main" (private), task "cycle" and
// function "calc" of the namespace "function" (export).
class POETable : public ::testing::Test {
 protected:
  void SetUp() override {
    sytest::TestSymbTable& t = b.table();
    b.enumeration("Color", {"red", "green"});
    motor = unit(ST_KIND_FUNCBLOCK, "motor", kPOEGlobal, kPOEGlobal, ST_SCOPE_EXPORT);
    // The parameters have to go into the unit's own member ranges, which addPOU was given and the
    // frame properties return. In the global ranges they would not belong to "motor".
    const StRangeID nr = t.getFrameProperties(motor).membNRange;
    const StRangeID vr = t.getFrameProperties(motor).membVRange;
    param("speed", vr, nr, StTypeID{ST_INT}, StSymbEntryID::invalid, ST_ACCESS_READONLY, 5);
    param("color", vr, nr, b.typeOf("Color"), b.id("Color"), ST_ACCESS_READWRITE, 1);
    // "Color" has only the values 0 and 1, so 7 names no element and must appear as the
    // illegal-value text.
    param("wrong", vr, nr, b.typeOf("Color"), b.id("Color"), ST_ACCESS_WRITEONLY, 7);
    param("plain", vr, nr, StTypeID{ST_DINT}, StSymbEntryID::invalid, ST_ACCESS_WRITEONLY, -1);
    // This one and "temp" are members of the unit but not parameters, so the parameter list has to
    // leave them out.
    param("local", vr, nr, StTypeID{ST_INT}, StSymbEntryID::invalid, ST_ACCESS_LOCAL, 1);
    param("temp", vr, nr, StTypeID{ST_INT}, StSymbEntryID::invalid, ST_ACCESS_TEMP, 1);
    unit(ST_KIND_PROGRAM, "main", kPOEGlobal, kPOEGlobal, ST_SCOPE_PRIVATE);
    const StRangeID fvr = t.addValidityRange(kPOEGlobal);
    const StRangeID fnr = t.addNameRange(kPOEGlobal);
    t.addNameSpace("function", kPOEGlobal, kPOEGlobal, fvr, fnr, StTypeID::invalid, ST_ADDRESS_UNASSIGNED);
    // Lies in the ranges of the namespace and not in the global ones, so it is found only by a
    // search that also enters "function".
    unit(ST_KIND_FUNCTION, "calc", fvr, fnr, ST_SCOPE_EXPORT);
    t.addTask("cycle", kPOEGlobal, kPOEGlobal, t.addValidityRange(kPOEGlobal), t.addNameRange(kPOEGlobal));
  }

  StSymbEntryID unit(LONG kind, const char* name, StRangeID vr, StRangeID nr, LONG scope) {
    sytest::TestSymbTable& t = b.table();
    // Each unit gets fresh member ranges below the ranges it lies in, which keeps the members of
    // different units apart.
    const StSymbEntryID id =
        t.addPOU(kind, name, vr, nr, t.addValidityRange(vr), t.addNameRange(nr), StSymbEntryID::invalid, 0);
    t.setEntryScope(id, scope);
    return id;
  }
  // A member with an initial value unless value is -1.
  void param(const char* name, StRangeID vr, StRangeID nr, StTypeID type, StSymbEntryID typeRef, LONG access,
             LONG value) {
    sytest::TestSymbTable& t = b.table();
    const StSymbEntryID id = t.addVariable(name, vr, nr, type, typeRef, access, 0);
    if (value < 0) return;
    StConstantValPtr constant = std::make_unique<StStdConstantVal>(value, false, false);
    // The constant is an INT whatever the member's type is, also for the members of type "Color".
    constant->convertType(ST_INT);
    t.findEntry(id)->setInitCID(t.constants().insert(constant));
  }
  std::vector<std::string> names(DWORD filter, IMC_POEInfo* info = nullptr) {
    POEList list;
    EXPECT_TRUE(b.table().listPOEs(filter, list, info));
    std::vector<std::string> out;
    for (const POEListEntry& e : list) out.emplace_back(e.name.chars());
    return out;
  }

  sytest::TableBuilder b;
  StSymbEntryID motor;
};

// Covers three scope bits. The tests below show 0x400000 selecting exported units and 0x800000
// private ones.
constexpr DWORD kPOEAllScopes = 0xE00000;
// Covers five kind bits, among them 0x200 for programs, 0x400 for function blocks and 0x800 for
// functions.
constexpr DWORD kPOEAllKinds = 0x1F00;

TEST_F(POETable, FilterSelectsKindsAndScopes) {
  using V = std::vector<std::string>;
  EXPECT_EQ(names(kPOEAllKinds | kPOEAllScopes), V{});  // without 0x8 nothing
  // A unit is listed only if bit 0x8, the bit of its kind and the bit of its scope are all set.
  // "motor" is exported, so the next line, which asks for private function blocks, finds nothing.
  EXPECT_EQ(names(0x8 | 0x400 | 0x400000), V{"motor"});
  EXPECT_EQ(names(0x8 | 0x400 | 0x800000), V{});
  EXPECT_EQ(names(0x8 | 0x200 | 0x800000), V{"main"});
  EXPECT_EQ(names(0x8 | 0x800 | 0x400000), V{"calc"});  // from the namespace "function"
  EXPECT_EQ(names(0x8 | kPOEAllKinds), V{});               // no scope selected
  EXPECT_EQ(names(0x8 | kPOEAllKinds | kPOEAllScopes).size(), 4U);
}

TEST_F(POETable, StartLinesComeFromTheHostAndFailuresLeaveZero) {
  POEInfoDouble info;
  info.lines["motor"] = 42;
  POEList list;
  // 0x600 joins 0x200 and 0x400, so the program and the function block are listed, but neither the
  // task nor the function.
  ASSERT_TRUE(b.table().listPOEs(0x8 | 0x600 | kPOEAllScopes, list, &info));
  std::map<std::string, POEListEntry> byName;
  for (const POEListEntry& e : list) byName[e.name.chars()] = e;
  ASSERT_EQ(byName.size(), 2U);
  EXPECT_EQ(byName["motor"].startLine, 42);
  // The kind bits are the matching filter bit moved down by eight places: 0x400 becomes 0x4, and
  // 0x200 becomes 0x2 for "main".
  EXPECT_EQ(byName["motor"].kindBits, 0x4U);
  EXPECT_EQ(byName["main"].startLine, 0);  // the host answered result 1
  EXPECT_EQ(byName["main"].kindBits, 0x2U);
  info.hr = E_FAIL;
  list.clear();
  ASSERT_TRUE(b.table().listPOEs(0x8 | 0x400 | kPOEAllScopes, list, &info));
  ASSERT_EQ(list.size(), 1U);
  EXPECT_EQ(list.front().startLine, 0);
}

// As the host's tools call it: the simulated host is asked for every listed unit once, in table
// order; its lines are taken, a unit its sources do not hold stays listed with line 0, and the
// texts it hands out are freed (the leak check would catch one kept).
TEST_F(POETable, TheHostsInformationGivesTheLinesOfTheUnitsItKnows) {
  CComPtr<testhost::CHostPOEInfo> host = testhost::make<testhost::CHostPOEInfo>();
  ASSERT_TRUE(host);
  host->addUnit("motor", {42, "drives.st", "ST"});
  host->addUnit("calc", {7, "maths.st", "ST"});
  POEList list;
  ASSERT_TRUE(b.table().listPOEs(0x8 | kPOEAllKinds | kPOEAllScopes, list, host));
  std::vector<std::pair<std::string, LONG>> lines;
  for (const POEListEntry& e : list) lines.emplace_back(e.name.chars(), e.startLine);
  // "calc" comes last although it was created before "cycle": the units of the namespace follow
  // the global ones. The host is asked in the same order.
  const std::vector<std::pair<std::string, LONG>> expected{{"motor", 42}, {"main", 0}, {"cycle", 0}, {"calc", 7}};
  EXPECT_EQ(lines, expected);
  std::vector<std::string> asked;
  for (const testhost::POEInfoCall& call : host->calls()) asked.push_back(call.name);
  EXPECT_EQ(asked, (std::vector<std::string>{"motor", "main", "cycle", "calc"}));
}

TEST_F(POETable, ParametersWithTypesAndInitialValues) {
  POEParamList params;
  ASSERT_TRUE(b.table()._listPOEParams("motor", params));
  struct Row {
    const char* name;
    const char* type;
    const char* value;
    DWORD flags;
  };
  // The flags follow the access: 0x4000 for read-only, 0x8000 for write-only and 0x10000 for
  // read-write. The value 1 of "color" is the second element, declared as "green" and shown in
  // capitals.
  const std::vector<Row> expected = {{"speed", "INT", "5", 0x4000},
                                     {"color", "Color", "GREEN", 0x10000},
                                     {"wrong", "Color", SyStSymbTable::kIllegalEnumText, 0x8000},
                                     {"plain", "DINT", "", 0x8000}};
  // Has to stop the test on a mismatch, because the loop below indexes params by the expected
  // rows.
  ASSERT_EQ(params.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_STREQ(params[i].name.chars(), expected[i].name);
    EXPECT_STREQ(params[i].typeName.chars(), expected[i].type) << expected[i].name;
    EXPECT_STREQ(params[i].initValue.chars(), expected[i].value) << expected[i].name;
    EXPECT_EQ(params[i].flags, expected[i].flags) << expected[i].name;
  }
}

TEST_F(POETable, UnitNamesAreRetriedInTheFunctionNamespaceWithoutADot) {
  POEParamList params;
  // "calc" is no global name, so this succeeds only through the second search in "function". With
  // a dot in the name that search is not made, and "x.calc" fails.
  EXPECT_TRUE(b.table()._listPOEParams("calc", params));
  EXPECT_FALSE(b.table()._listPOEParams("x.calc", params));
  EXPECT_FALSE(b.table()._listPOEParams("nosuch", params));
  // "calc" has no parameters and the failed calls added none, so the list is still empty.
  EXPECT_TRUE(params.empty());
}

TEST_F(POETable, FrameOwnerByMemberRange) {
  const StFrameProperties props = b.table().getFrameProperties(motor);
  // The reverse of getFrameProperties: the pair of member ranges leads back to the unit that owns
  // them. The global ranges belong to no frame and give the invalid ID.
  EXPECT_EQ(b.table().findFrameOwnerByMemberRange(props.membVRange, props.membNRange), motor);
  EXPECT_EQ(b.table().findFrameOwnerByMemberRange(kPOEGlobal, kPOEGlobal), StSymbEntryID::invalid);
  // An enumeration has no stack frame, which is reported as INT_MAX.
  EXPECT_EQ(b.table().getStackFrameStart(b.id("Color")), INT_MAX);
}

struct PrintCase {
  VARIANT value;
  const char* text;
  bool ok;
};

TEST(PrintOutVar, TextsOfTheValueTypes) {
  // Hides the helper of the same name from test_support and returns a bare VARIANT. That is enough
  // for these cases, since none of them holds memory that must be freed.
  auto of = [](VARTYPE vt, auto set) {
    VARIANT v;
    VariantInit(&v);
    v.vt = vt;
    set(v);
    return v;
  };
  const std::vector<PrintCase> cases = {
      {of(VT_R8, [](VARIANT& v) { v.dblVal = 2.0; }), "2.0", true},
      {of(VT_R8, [](VARIANT& v) { v.dblVal = 0.25; }), "0.25", true},
      {of(VT_R4, [](VARIANT& v) { v.fltVal = 1.5F; }), "1.5", true},
      {of(VT_I2, [](VARIANT& v) { v.iVal = -3; }), "-3", true},
      {of(VT_I1, [](VARIANT& v) { v.cVal = -1; }), "-1", true},
      {of(VT_UI4, [](VARIANT& v) { v.ulVal = 4000000000U; }), "4000000000", true},
      {of(VT_UI1, [](VARIANT& v) { v.bVal = 255; }), "255", true},
      {of(VT_EMPTY, [](VARIANT&) {}), "0", true},
      {of(VT_DATE, [](VARIANT& v) { v.date = 1.0; }), "Typfehler", false},
  };
  for (const PrintCase& c : cases) {
    // The text starts out filled to show that printOutVar appends to it. That also holds for the
    // failing VT_DATE case, which returns false but still adds its error word.
    String text("x=");
    EXPECT_EQ(printOutVar(c.value, text), c.ok) << c.text;
    EXPECT_EQ(std::string(text.chars()), std::string("x=") + c.text);
  }
  VARIANT text;
  VariantInit(&text);
  text.vt = VT_BSTR;
  text.bstrVal = SysAllocString(u"abc");
  String out;
  EXPECT_TRUE(printOutVar(text, out));
  EXPECT_STREQ(out.chars(), "abc");
  VariantClear(&text);
}

TEST(PrintOutVar, ArraysOfVariantsOnly) {
  const OwnedVariant variants = variantArray({i2(1), i2(2)});
  String out;
  EXPECT_TRUE(printOutVar(variants.v, out));
  // The elements are printed one by one in brackets, separated by commas.
  EXPECT_STREQ(out.chars(), "(1,2)");

  const OwnedVariant integers =
      of(VT_ARRAY | VT_I4, [](VARIANT& v) { v.parray = SafeArrayCreateVector(VT_I4, 0, 1); });
  out = String();
  // The elements are plain integers, not VARIANTs, so the array is refused. The brackets are
  // written all the same, with the error word between them.
  EXPECT_FALSE(printOutVar(integers.v, out));
  EXPECT_STREQ(out.chars(), "(ArrayFehlerFormat)");
}

TEST(IsEqualVariant, TypesValuesAndNaN) {
  const OwnedVariant one = i2(1);
  const OwnedVariant two = i2(2);
  EXPECT_TRUE(isEqualVariant(one.v, one.v));
  EXPECT_FALSE(isEqualVariant(one.v, two.v));
  const OwnedVariant real = r8(1.0);
  EXPECT_FALSE(isEqualVariant(one.v, real.v));  // types differ
  const OwnedVariant nan = r8(std::nan(""));
  // A NaN counts as equal to any number compared here, unlike with the == operator, where it
  // differs from everything.
  EXPECT_TRUE(isEqualVariant(real.v, nan.v));
  // Two separately allocated strings, so equality has to come from their contents and not from the
  // pointers.
  OwnedVariant a = bstr(u"ab");
  const OwnedVariant c = bstr(u"ab");
  EXPECT_TRUE(isEqualVariant(a.v, c.v));
  // "ab" is the beginning of "abc", so the length has to count as well.
  a = bstr(u"abc");
  EXPECT_FALSE(isEqualVariant(a.v, c.v));
  VARIANT other;
  VariantInit(&other);
  other.vt = VT_I8;
  // VT_I8 is not among the types that can be compared, and this is reported by an exception
  // instead of false. The second argument is a plain copy, so the types match and the refusal is
  // due to the type itself.
  EXPECT_THROW(isEqualVariant(other, VARIANT(other)), _com_error);
}

}  // namespace
