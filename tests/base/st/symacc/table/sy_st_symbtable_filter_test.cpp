// Listings under the filter word: the member and parent tests, the global scope, members of a
// function-block instance, array windows, and names by prefix.
#include <array>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sy_engine_fixtures.h"

namespace {

using sytest::EngineFixture;
using sytest::TableBuilder;

constexpr DWORD kAll = SyStSymbTable::kFilterAll;

// Adds a function block and an instance of it to the engine's table, so that listings can be
// tested both at the global scope and below a parent with inputs, locals and constants.
class SyFilter : public ::testing::Test, public EngineFixture {
 protected:
  SyFilter() {
    // A function block "fb" with an input, a local and a constant, and its instance "fbi".
    CpSymbTable& t = *table;
    // The block gets ranges of its own. Its members are declared in them and so stay out of the
    // listings of the global scope.
    const StRangeID vr = t.addValidityRange(TableBuilder::kGlobal);
    const StRangeID nr = t.addNameRange(TableBuilder::kGlobal);
    fb = t.addPOU(ST_KIND_FUNCBLOCK, "fb", TableBuilder::kGlobal, TableBuilder::kGlobal, vr, nr,
                  StSymbEntryID::invalid, 0);
    t.addVariable("inp", vr, nr, StTypeID{ST_INT}, StSymbEntryID::invalid, ST_ACCESS_READONLY, 0);
    t.addVariable("loc", vr, nr, StTypeID{ST_INT}, StSymbEntryID::invalid, ST_ACCESS_UNKNOWN, 0);
    t.addConstant("limit", vr, nr, StTypeID{ST_INT}, StSymbEntryID::invalid, StConstEntryID::invalid, 0);
    StSymbEntryIDVect placed;
    // The order matters: the frame is built from the variables declared before it, the block then
    // receives its type, and "fbi" reads that type from the block. An instance added earlier would
    // not have the function type the tests rely on.
    t.buildFrame(fb, placed);
    // The frame's type: the input, then the local.
    StTypeIDList members{StTypeID{ST_INT}, StTypeID{ST_INT}};
    StTypeIDList arguments{StTypeID{ST_INT}};
    const StTypeID frameType = t.types().addFuncType(members, arguments, {2, 4, 2, 4}, false, fb);
    t.setEntryType(fb, frameType, StSymbEntryID::invalid);
    t.addGlobalVar("fbi", TableBuilder::kGlobal, TableBuilder::kGlobal, table->getTypeIDOfEntry(fb), fb,
                   ST_ACCESS_READWRITE, false, 0);
  }
  // The names of a listing below the parent (null: the global scope).
  std::set<std::string> list(const char* parent, DWORD filter, bool perTable = false) {
    // An entry left empty stands for the global scope.
    OperandEntryAuto entry;
    if (parent != nullptr) {
      EXPECT_EQ(find(parent, entry), 0u);
    }
    std::vector<StASMOperandPtr> out;
    EXPECT_TRUE(table->getOperandsInRange(entry, out, filter, 0, -1, false, perTable));
    std::set<std::string> names;
    for (const StASMOperandPtr& op : out) {
      // The entry is given a clone, because the operand itself still belongs to the list.
      const OperandEntryAuto member(op->clone(), 0);
      // Names go into a set, so operands with equal names count once and the order is lost. Tests
      // that need either look at the operands directly.
      names.insert(nameOf(member));
    }
    return names;
  }
  StSymbEntryID fb;
};

// The member test at the top level, per entry kind and filter bit.
TEST_F(SyFilter, FilterBitTableOfTheGlobalScope) {
  struct Case {
    const char* name;
    DWORD filter;
    std::set<std::string> expected;
  };
  // A bit selects a kind, and one entry can answer to several: "mode_t" is listed as a user type
  // and as an enumeration type, "fb" as a program unit and as a function block, and "fbi" as a
  // variable and as an instance.
  const std::array<Case, 6> cases{{
      {"variables", 0x1, {"count", "flag", "origin", "samples", "arr", "mode", "label", "fbi"}},
      {"user types", 0x2, {"point", "samples_T", "arr_T", "mode_t"}},
      {"enumeration types only", 0x20, {"mode_t"}},
      {"program units", 0x8, {"fb"}},
      {"function blocks", 0x400, {"fb"}},
      {"instances of function blocks", 0x100000, {"fbi"}},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(list(nullptr, c.filter), c.expected);
  }
}

TEST_F(SyFilter, TSINamesNeverAppear) {
  const std::set<std::string> all = list(nullptr, kAll);
  EXPECT_EQ(all.count("TSI#speed"), 0u);
  // Guards against a listing that lacks the TSI name merely because it is empty.
  EXPECT_EQ(all.count("count"), 1u);
}

TEST_F(SyFilter, ScopeBitsSelectExportedEntries) {
  // Globals are private unless exported: only the export bit leaves none of them.
  EXPECT_TRUE(list(nullptr, 0x1 | 0x400000).empty());
  EXPECT_EQ(list(nullptr, 0x1 | 0x800000).count("count"), 1u);
}

TEST_F(SyFilter, MembersOfAStructure) {
  // Both members collapse into one name in the set. The operands are therefore fetched again below
  // and told apart by their offsets, 0 and 2, as the first INT takes two bytes.
  EXPECT_EQ(list("origin", kAll), (std::set<std::string>{"origin"}));  // members are named by their variable
  OperandEntryAuto entry;
  ASSERT_EQ(find("origin", entry), 0u);
  std::vector<StASMOperandPtr> out;
  ASSERT_TRUE(table->getOperandsInRange(entry, out, kAll, 0, -1, false, false));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0]->getFixOff(), 0);
  EXPECT_EQ(out[1]->getFixOff(), 2);
}

TEST_F(SyFilter, MinusOneBelowAFunctionParentRefusesItsConstantsAndLocals) {
  OperandEntryAuto fbi;
  ASSERT_EQ(find("fbi", fbi), 0u);
  ASSERT_NE(fbi.getTypeNode(), nullptr);
  ASSERT_EQ(fbi.getTypeNode()->getKind(), ST_TYPE_FUNC);
  // A lookup outside the block's ranges must find nothing, which the null check below confirms.
  // The lookups with the ranges from getMemberRange then find the members.
  const StSyBaseSymbEntry* limit = table->findEntry(table->findEntryIDByName("limit", StRangeID::invalid,
                                                                              StRangeID::invalid, false));
  StRangeID vr, nr;
  ASSERT_TRUE(table->getMemberRange(fb, vr, nr));
  const StSyBaseSymbEntry* constant = table->findEntry(table->findEntryIDByName("limit", vr, nr, true));
  const StSyBaseSymbEntry* input = table->findEntry(table->findEntryIDByName("inp", vr, nr, true));
  const StSyBaseSymbEntry* local = table->findEntry(table->findEntryIDByName("loc", vr, nr, true));
  ASSERT_NE(constant, nullptr);
  ASSERT_NE(input, nullptr);
  ASSERT_NE(local, nullptr);
  EXPECT_EQ(limit, nullptr);
  // With the full filter the instance's constant and input are both refused, although the same
  // entries pass once the filter names their kind together with a matching scope bit. The full
  // word is thus not simply the sum of the single bits.
  EXPECT_FALSE(table->matchesEntryFilter(fbi, *constant, kAll, false));
  EXPECT_FALSE(table->matchesEntryFilter(fbi, *input, kAll, false));
  EXPECT_TRUE(table->matchesEntryFilter(fbi, *constant, 0x4 | 0x100000, false));
  EXPECT_TRUE(table->matchesEntryFilter(fbi, *input, 0x1 | 0x100000, false));
  // The local passes with 0x80 and is refused with 0x100000, while the input passes with the
  // latter. The variable bit 0x1 alone does not decide below an instance.
  EXPECT_TRUE(table->matchesEntryFilter(fbi, *local, 0x1 | 0x80, false));
  EXPECT_FALSE(table->matchesEntryFilter(fbi, *local, 0x1 | 0x100000, false));
  // At the top level the same entries pass -1.
  OperandEntry topLevel;
  EXPECT_TRUE(table->matchesEntryFilter(topLevel, *constant, kAll, false));
}

TEST_F(SyFilter, ParentTest) {
  struct Case {
    const char* name;
    const char* parent;
    DWORD filter;
    bool expected;
  };
  // This tests the entry itself and not its members. The retain bit narrows the choice: "count" is
  // retained and passes, "flag" is an ordinary variable and fails with the same word.
  const std::array<Case, 6> cases{{
      {"-1 passes every parent", "count", kAll, true},
      {"a variable needs 0x1", "count", 0x2, false},
      {"a variable with 0x1", "origin", 0x1, true},
      {"retain required of a retain variable", "count", 0x1 | 0x40000000, true},
      {"retain required of another", "flag", 0x1 | 0x40000000, false},
      {"a function-block instance by its instance bit", "fbi", 0x100000, true},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OperandEntryAuto entry;
    ASSERT_EQ(find(c.parent, entry), 0u);
    EXPECT_EQ(table->matchesOperandFilter(entry, c.filter, false), c.expected);
  }
}

TEST_F(SyFilter, ArrayWindows) {
  OperandEntryAuto arr;
  ASSERT_EQ(find("samples", arr), 0u);
  std::vector<StASMOperandPtr> out;
  // The window is a first index and a count, so 2 and 3 select elements 2, 3 and 4. With 4 bytes
  // per REAL their offsets are 8, 12 and 16.
  ASSERT_TRUE(table->getOperandsInRange(arr, out, kAll, 2, 3, false, false));
  ASSERT_EQ(out.size(), 3u);
  for (size_t i = 0; i < out.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(out[i]->getFixOff(), static_cast<LONG>(4 * (i + 2)));  // REAL elements 2, 3, 4
    EXPECT_EQ(out[i]->getOperandType(), StTypeID{ST_REAL});
    EXPECT_EQ(table->getOperandName(out[i].get()), String(("samples[" + std::to_string(i + 2) + "]").c_str()));
  }
  out.clear();
  // A count of -1 means up to the last element, here all ten.
  ASSERT_TRUE(table->getOperandsInRange(arr, out, kAll, 0, -1, false, false));
  EXPECT_EQ(out.size(), 10u);
  out.clear();
  // A window past the last element hands out nothing.
  EXPECT_FALSE(table->getArraySubSymbols(arr, out, 8, 3));
  EXPECT_FALSE(table->getArraySubSymbols(arr, out, -1, 2));
  EXPECT_TRUE(out.empty());
}

TEST_F(SyFilter, AStringIsNoArrayParent) {
  OperandEntryAuto label;
  ASSERT_EQ(find("label", label), 0u);
  std::vector<StASMOperandPtr> out;
  // The return value is left unchecked; what matters is that no characters are handed out as
  // elements.
  table->getOperandsInRange(label, out, kAll, 0, -1, false, false);
  EXPECT_TRUE(out.empty());
}

TEST_F(SyFilter, NamesByFragment) {
  StSymbEntryIDVect ids;
  StRangeID vr, nr;
  table->getGlobalEntry(vr, nr);
  // A filter of 0 sets no limit on the kind, so the variable and its array type are both found.
  // With 0x1 just the variable remains.
  table->getSymbolsByNameFragment(ids, vr, nr, 0, false, "sa");
  ASSERT_EQ(ids.size(), 2u);  // samples, samples_T
  EXPECT_STREQ(table->getEntryName(ids[0])->chars(), "samples");
  ids.clear();
  table->getSymbolsByNameFragment(ids, vr, nr, 0x1, false, "sa");
  ASSERT_EQ(ids.size(), 1u);
  ids.clear();
  table->getSymbolsByNameFragment(ids, vr, nr, 0, false, "zz");
  EXPECT_TRUE(ids.empty());
  // Without a fragment all names match. The count is the eight variables of the global listing
  // plus TSI#speed, which this search does not leave out.
  table->getSymbolsByNameFragment(ids, vr, nr, 0x1, false, nullptr);
  EXPECT_EQ(ids.size(), 9u);  // every global variable, TSI#speed included
}

}  // namespace
