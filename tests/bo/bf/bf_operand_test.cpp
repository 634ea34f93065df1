/*
 * Resolves names such as "plain.p" or "arr[1].v" through a container over a small symbol table and
 * checks the entry, instance, offsets and values of the resulting operands. Each test gets a
 * freshly filled table. Some go on to expand an operand into its members, others ask the table
 * directly for operands and node counts.
 */
#include "bo/bf/bf_operand.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "base/st/stsymtab/st_constcomposite.h"
#include "bf_test_support.h"

using bftest::BfTable;
using bftest::TestTypCont;

namespace {

class OperandTest : public ::testing::Test {
 protected:
  void SetUp() override { table.fill(cont); }

  // Must stay declared before cont, which takes the address of table.holder when it is
  // constructed.
  BfTable table;
  TestTypCont cont{&table.holder};
};

}  // namespace

TEST_F(OperandTest, OperandsOfNamesFromTheMainType) {
  struct Case {
    const char* name;
    const char* text;
    StSymbEntryID entry;
    StSymbEntryID instType;
    LONG instIndex;
    LONG adrOffset;
    LONG fixOff;
  };
  BfTable& t = table;
  // The instance tells where a name lives: "sub" belongs to the main type at index 3, while its
  // variable "sub.v" belongs to the sub type at that same index. "arr[1].v" is the same entry v,
  // told apart only by index 4.
  const std::array cases = {
      Case{"variable of the main instance", "y", t.y, t.mainType, 0, 2, 0},
      Case{"member of a structured variable", "plain.p", t.p, t.mainType, 0, 6, 1},
      Case{"variable of a sub-instance", "sub.v", t.v, t.subType, 3, 1, 0},
      Case{"sub-function itself", "sub", t.sub, t.mainType, 3, 3, 0},
      Case{"variable of an indexed sub-instance", "arr[1].v", t.v, t.subType, 4, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StASMBfOperandPtr op = cont.getOperand(c.text);
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(op->getEntryID(), c.entry);
    EXPECT_EQ(op->getInstID(), CBfInstID(c.instType, c.instIndex));
    EXPECT_EQ(op->getAdrOffset(), c.adrOffset);
    EXPECT_EQ(op->getFixOff(), c.fixOff);
  }
}

TEST_F(OperandTest, NamesThatMakeNoOperand) {
  // In turn: an unknown name, a missing member, an index on a structure, a member of a scalar, an
  // index far out of bounds, an unfinished index and a name the sub-function lacks.
  for (const char* name : {"nope", "plain.q", "plain[1]", "x.p", "arr[2147483647]", "y[", "sub.w"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(cont.getOperand(name), nullptr);
  }
  // "y" resolves in the test above, so the null result here comes from the status alone.
  cont.setStatus(1);
  EXPECT_EQ(cont.getOperand("y"), nullptr);
}

TEST_F(OperandTest, MemberStepTakesTheMemberValues) {
  // Minimum, actual and maximum structure values of "plain" with one member each.
  auto makeStruct = [](LONG v) {
    auto s = std::make_unique<StStructConstantVal>();
    s->appendElement(std::make_unique<StStdConstantVal>(v, false, false));
    return s;
  };
  auto min = makeStruct(1);
  auto act = makeStruct(2);
  auto max = makeStruct(3);
  StASMBfOperandPtr op =
      cont.getOperand("plain.p", min.get(), act.get(), max.get(), table.g, table.mainNR);
  ASSERT_NE(op, nullptr);
  // These compare pointers: the operand refers to the elements inside the three structures, which
  // therefore have to outlive it.
  EXPECT_EQ(op->getMinVal(), min->getElement(0));
  EXPECT_EQ(op->getActVal(), act->getElement(0));
  EXPECT_EQ(op->getMaxVal(), max->getElement(0));
  EXPECT_STREQ(table.t.getOperandContents(*op).chars(), "plain.p");
  // The root stays "plain" after the step to p, and asking a second time must give the same
  // answer.
  EXPECT_EQ(op->getRootSID(), table.plain);
  EXPECT_EQ(op->getRootSID(), table.plain);
}

TEST_F(OperandTest, SubOperandsOfASubFunctionLiveInItsInstance) {
  StASMBfOperandPtr sub = cont.getOperand("sub");
  ASSERT_NE(sub, nullptr);
  StASMBfOperandList members;
  ASSERT_EQ(cont.getSubOperands(*sub, members), 0);
  ASSERT_EQ(members.size(), 1u);
  const StASMBfOperand& v = *members.front();
  EXPECT_EQ(v.getEntryID(), table.v);
  // Entry, instance and offset match what resolving "sub.v" by name gives.
  EXPECT_EQ(v.getInstID(), CBfInstID(table.subType, 3));
  EXPECT_EQ(v.getAdrOffset(), 1);
  EXPECT_STREQ(v.getPath().chars(), "sub.v");
}

TEST_F(OperandTest, SubOperandsOfAStructuredVariableAndOfAScalar) {
  StASMBfOperandPtr plain = cont.getOperand("plain");
  ASSERT_NE(plain, nullptr);
  StASMBfOperandList members;
  ASSERT_EQ(cont.getSubOperands(*plain, members), 0);
  ASSERT_EQ(members.size(), 1u);
  EXPECT_EQ(members.front()->getInstID(), plain->getInstID());
  EXPECT_EQ(members.front()->getAdrOffset(), 6 + 1);

  StASMBfOperandPtr y = cont.getOperand("y");
  // Emptied so that the member of "plain" cannot be mistaken for one of the scalar. A scalar is no
  // error: the call returns 0 and adds nothing.
  members.clear();
  EXPECT_EQ(cont.getSubOperands(*y, members), 0);
  EXPECT_TRUE(members.empty());

  StASMBfOperandPtr loose = cont.getOperand(table.x, nullptr, nullptr, nullptr);
  ASSERT_NE(loose, nullptr);  // no instance ID: no type to look in
  EXPECT_EQ(cont.getSubOperands(*loose, members), 0xFFFF);
}

TEST_F(OperandTest, SimpleOperandRefusals) {
  // Refused in turn: a type instead of a variable, an ID without an entry, and v looked up in the
  // main type's range although it belongs to the sub-function.
  EXPECT_EQ(table.t.createSimpleASMBfOperand(table.subType, nullptr, nullptr, nullptr, CBfInstID()), nullptr);
  EXPECT_EQ(table.t.createSimpleASMBfOperand(StSymbEntryID{9999}, nullptr, nullptr, nullptr, CBfInstID()), nullptr);
  EXPECT_EQ(table.t.createSimpleASMBfOperand("v", table.g, table.mainNR, nullptr, nullptr, nullptr, CBfInstID()),
            nullptr);
}

TEST_F(OperandTest, ElementCountsOfSymbols) {
  EXPECT_EQ(table.t.countEntryNodes(table.x), 1);
  EXPECT_EQ(table.t.countEntryNodes(table.sub), 2);    // the structure and v
  EXPECT_EQ(table.t.countEntryNodes(table.plain), 2);  // the structure and p
  EXPECT_EQ(table.t.countEntryNodes(StSymbEntryID{9999}), INT_MAX);
}
