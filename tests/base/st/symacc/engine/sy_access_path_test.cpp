// Variable paths into operands: the resolution cases and the first-error rule of
// SymbolAccessImpl::findMcSymbol, and the operand lists by name and by handle.
#include <array>
#include <string>

#include <gtest/gtest.h>

#include "base/st/symacc/conv/sy_result_codes.h"
#include "base/st/symacc/table/sy_symb_hdl.h"
#include "sy_engine_fixtures.h"

namespace {

using sytest::EngineFixture;
using sytest::TableBuilder;

// Resolves path strings against the tables the fixture binds and checks the operand, stab number,
// byte offset or code that comes back. Most tests call find, which fills an OperandEntryAuto and
// returns 0 on success, and then inspect that entry. Tests that need more tables build them with
// TableBuilder and bind them under a stab number before the lookup. The last two go through the
// engine's makeOperandList, first with names and then with handles. Changes a test makes to the
// table or the owner end with it, since gtest constructs a new fixture for every test.
class SyAccessPath : public ::testing::Test, public EngineFixture {};

// One table for the paths that resolve (expected: the operand's access path) and those that
// fail (expected: the code); the first code set wins, a later syntax error overwrites "not found".
TEST_F(SyAccessPath, ResolutionCasesAndTheFirstErrorRule) {
  struct Case {
    const char* name;
    const char* path;
    DWORD code;
    const char* expected;  // the operand's name, when it names the datum
    LONG fixOff;           // the byte offset a member or element adds
  };
  constexpr DWORD kOk = 0;
  // Marks a row whose offset is not compared. Minus one is free for this because the offsets
  // expected in the table are zero or positive.
  constexpr LONG kAny = -1;
  // The array size has to follow the number of rows. A spare element would be value-initialised to
  // a null path with expected code 0, but a null path yields kSyRetNoOperand, so the test would
  // fail. Offsets are index times element size: samples[3] is 3 * 4 = 12 for REAL, arr[0x10] is 16
  // * 2 = 32, and arr[010] is octal 8, so 8 * 2 = 16.
  const std::array<Case, 27> cases{{
      {"plain name", "count", kOk, "count", 0},
      {"upper case", "COUNT", kOk, "count", 0},
      {"member", "origin.x", kOk, "origin", 0},
      {"mixed-case member", "Origin.Y", kOk, "origin", 2},
      {"decimal index", "samples[3]", kOk, "samples", 12},
      {"hexadecimal index", "arr[0x10]", kOk, "arr", 32},
      {"octal index", "arr[010]", kOk, "arr", 16},
      {"enumeration value", "mode#heat", kOk, "heat", kAny},
      {"direct address", "%IX1.0", kOk, "%IX1.0", kAny},
      {"TSI# name", "TSI#speed", kOk, nullptr, 0},
      {"overflowing index", "arr[99999999999]", kSyRetBadIndex, nullptr, kAny},
      {"negative overflow", "arr[-99999999999]", kSyRetBadIndex, nullptr, kAny},
      {"index past the bounds", "arr[20]", kSyRetBadIndex, nullptr, kAny},
      {"missing member", "origin.z", kSyRetNameNotFound, nullptr, kAny},
      {"unknown first name", "nosuch.b", kSyRetNameNotFound, nullptr, kAny},
      {"'..' after an unknown name: syntax wins", "nosuch..b", kSyRetPathSyntax, nullptr, kAny},
      {"'..' after a known name", "origin..x", kSyRetPathSyntax, nullptr, kAny},
      {"index after an unknown name is not evaluated", "nosuch[99]", kSyRetNameNotFound, nullptr, kAny},
      {"bad index after an unknown name: syntax wins", "nosuch[x]", kSyRetPathSyntax, nullptr, kAny},
      {"first token no name", "[3]", kSyRetPathSyntax, nullptr, kAny},
      {"empty path", "", kSyRetPathSyntax, nullptr, kAny},
      {"token after the operand", "count]", kSyRetPathSyntax, nullptr, kAny},
      {"no right bracket", "arr[3", kSyRetPathSyntax, nullptr, kAny},
      {"unknown character", "count$", kSyRetPathSyntax, nullptr, kAny},
      {"value outside the enumeration", "mode#warm", kSyRetNameNotFound, nullptr, kAny},
      {"enumeration value of no enumeration", "count#heat", kSyRetNameNotFound, nullptr, kAny},
      {"direct address out of range", "%IX99.0", kSyRetNameNotFound, nullptr, kAny},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new entry for every row, so that the null check after a failure cannot see an operand left
    // by the row before.
    OperandEntryAuto entry;
    EXPECT_EQ(find(c.path, entry), c.code);
    if (c.code != kOk) {
      EXPECT_EQ(entry.getOperand(), nullptr);  // the result is written only on success
      continue;
    }
    // An assertion rather than an expectation, because the checks below dereference the operand; a
    // failure here also ends the remaining rows.
    ASSERT_NE(entry.getOperand(), nullptr);
    EXPECT_TRUE(entry.isResolved());
    EXPECT_EQ(entry.getStabNo(), 0);
    if (c.expected != nullptr) {
      EXPECT_EQ(nameOf(entry), c.expected);
    }
    if (c.fixOff != kAny) {
      EXPECT_EQ(entry.getOperand()->getFixOff(), c.fixOff);
    }
  }
}

// Members and elements take the type of what they name.
TEST_F(SyAccessPath, MembersAndElementsTakeTheirType) {
  OperandEntryAuto entry;
  ASSERT_EQ(find("origin.y", entry), 0u);
  EXPECT_EQ(entry.getOperand()->getOperandType(), StTypeID{ST_INT});
  ASSERT_EQ(find("samples[9]", entry), 0u);
  EXPECT_EQ(entry.getOperand()->getOperandType(), StTypeID{ST_REAL});
  // The element keeps its array property even though its operand type is already that of the
  // element, REAL.
  EXPECT_TRUE(entry.getOperand()->isArray());
}

// A null path differs from an empty one, which the case table expects to be a syntax error.
TEST_F(SyAccessPath, NoNameGivesTheBareInternalCode) {
  OperandEntryAuto entry;
  EXPECT_EQ(find(nullptr, entry), kSyRetNoOperand);
}

TEST_F(SyAccessPath, CaseDoesNotMatterForTheOperand) {
  OperandEntryAuto lower, upper;
  ASSERT_EQ(find("origin.y", lower), 0u);
  ASSERT_EQ(find("ORIGIN.Y", upper), 0u);
  EXPECT_TRUE(isSameOperand(lower.getOperand(), upper.getOperand()));
}

TEST_F(SyAccessPath, AnEnumerationValueReplacesTheVariable) {
  OperandEntryAuto entry;
  ASSERT_EQ(find("mode#cool", entry), 0u);
  // The result is the constant itself: its kind and name are those of the value, and nothing of
  // the variable mode remains in them.
  EXPECT_EQ(entry.getOperand()->getOperandKind(), ST_OPK_CONST);
  EXPECT_EQ(nameOf(entry), "cool");
}

TEST_F(SyAccessPath, FirstElementModeTakesTheLowerBound) {
  OperandEntryAuto entry;
  ASSERT_EQ(find("arr[7]", entry, SymbolAccessImpl::kAllStabs, SymbolAccessImpl::kLookupAll, true), 0u);
  // With 2-byte elements index 7 would give offset 14; the mode ignores the index written and
  // yields 0.
  EXPECT_EQ(entry.getOperand()->getFixOff(), 0);
  // The mode does not make a plain variable indexable, so the bracket after count is still a
  // syntax error.
  EXPECT_EQ(find("count[1]", entry, SymbolAccessImpl::kAllStabs, SymbolAccessImpl::kLookupAll, true),
            kSyRetPathSyntax);
}

TEST_F(SyAccessPath, AMemberReachedByReferenceNeedsItsFlag) {
  // The structure's members are plain; x becomes an in/out member, held by reference.
  table->findEntry(builder.id("point.x"))->setAccess(ST_ACCESS_READWRITE);
  OperandEntryAuto entry;
  // Both lookups share this mask, so the reference flag added in the second is the only difference
  // between refusal and success.
  const DWORD withoutReference = SymbolAccessImpl::kLookupSymbols | SymbolAccessImpl::kLookupMembers;
  EXPECT_EQ(find("origin.x", entry, SymbolAccessImpl::kAllStabs, withoutReference), kSyRetAccessRefused);
  EXPECT_EQ(find("origin.x", entry, SymbolAccessImpl::kAllStabs,
                 withoutReference | SymbolAccessImpl::kLookupByReference),
            0u);
}

TEST_F(SyAccessPath, ADirectAddressComesFromTheStandardTableWhateverTheStabNumber) {
  TableBuilder other;
  other.elementary("other", ST_INT);
  auto extra = other.release();
  bind(1, *extra, 1);
  OperandEntryAuto entry;
  // The search is limited to table 1, yet the entry reports table 0, because direct addresses are
  // not looked up in the numbered table.
  ASSERT_EQ(find("%IX1.0", entry, 1), 0u);
  EXPECT_EQ(entry.getStabNo(), 0);
  EXPECT_EQ(entry.getOperand()->getOperandKind(), ST_OPK_DIRECT);
}

TEST_F(SyAccessPath, TheFirstTableThatKnowsTheNameWins) {
  TableBuilder second, fifth;
  second.elementary("shared", ST_INT);
  fifth.elementary("shared", ST_DINT).elementary("onlyfifth", ST_INT);
  auto t2 = second.release();
  auto t5 = fifth.release();
  bind(2, *t2, 2);
  bind(5, *t5, 5);
  OperandEntryAuto entry;
  // Both tables declare this name, and the one with the lower stab number answers.
  ASSERT_EQ(find("shared", entry), 0u);
  EXPECT_EQ(entry.getStabNo(), 2);
  ASSERT_EQ(find("onlyfifth", entry), 0u);
  EXPECT_EQ(entry.getStabNo(), 5);
  // An explicit stab number confines the search: table 5 knows the name but is not asked.
  EXPECT_EQ(find("onlyfifth", entry, 2), kSyRetNameNotFound);
}

TEST_F(SyAccessPath, TaskQualificationAsksTheOwner) {
  OperandEntryAuto entry;
  // A type knows no tasks.
  EXPECT_EQ(find("TSI#speed[ipotask]", entry), kSyRetNameNotFound);
  // From here the owner knows the task, so the path refused above now resolves.
  owner.tasks["ipotask"] = 7;
  ASSERT_EQ(find("TSI#speed[ipotask]", entry), 0u);
  EXPECT_EQ(find("TSI#speed[nosuchtask]", entry), kSyRetNameNotFound);
  EXPECT_EQ(find("TSI#speed[ipotask", entry), kSyRetPathSyntax);
  // The brackets must hold a task name; a number is a syntax error, not an unknown task.
  EXPECT_EQ(find("TSI#speed[3]", entry), kSyRetPathSyntax);
  EXPECT_EQ(find("TSI#nosuch", entry), kSyRetNameNotFound);
}

// The task table (stab number 3): "_task" is dropped while its namespace is empty.
class SyAccessTaskTable : public SyAccessPath {
 protected:
  // Only builds the table. Each test binds it itself, after adding the namespace if it needs one.
  void SetUp() override {
    tasks.elementary("x", ST_INT);
    taskTable = tasks.release();
  }
  // Declares the namespace at global level with its own validity and name ranges. The optional
  // task gets ranges nested inside those; without it the namespace stays empty.
  void addTaskNamespace(bool withTask) {
    const StRangeID vr = taskTable->addValidityRange(TableBuilder::kGlobal);
    const StRangeID nr = taskTable->addNameRange(TableBuilder::kGlobal);
    taskTable->addNameSpace("_task", TableBuilder::kGlobal, TableBuilder::kGlobal, vr, nr, StTypeID::invalid,
                            ST_ADDRESS_UNASSIGNED);
    if (withTask) taskTable->addTask("ipotask", vr, nr, taskTable->addValidityRange(vr), taskTable->addNameRange(nr));
  }
  TableBuilder tasks;
  std::unique_ptr<sytest::TestSymbTable> taskTable;
};

TEST_F(SyAccessTaskTable, AnEmptyTaskNamespaceIsSkipped) {
  addTaskNamespace(false);
  bind(3, *taskTable, 3);
  OperandEntryAuto entry;
  ASSERT_EQ(find("_task.x", entry), 0u);
  EXPECT_EQ(entry.getStabNo(), 3);
  EXPECT_EQ(nameOf(entry), "x");
  // Once the prefix is dropped no name is left to resolve, hence a syntax error instead of "not
  // found".
  EXPECT_EQ(find("_task", entry), kSyRetPathSyntax);
}

// Without the namespace the prefix is not dropped but looked up as an ordinary name, although x
// itself exists in the table.
TEST_F(SyAccessTaskTable, NoTaskNamespaceIsNotFound) {
  bind(3, *taskTable, 3);
  OperandEntryAuto entry;
  EXPECT_EQ(find("_task.x", entry), kSyRetNameNotFound);
}

TEST_F(SyAccessPath, OperandListsByNameKeepOneEntryPerName) {
  const std::array<const char*, 3> names{"count", "nosuch", "origin..x"};
  std::vector<OperandEntryAuto> list;
  // The code of the first failing name is returned: "nosuch" decides, and the later syntax error
  // of "origin..x" does not replace it, unlike within a single path.
  EXPECT_EQ(engine.makeOperandList(3, names.data(), list), kSyRetNameNotFound);
  // Failed names keep their place with a null operand, so list positions still match the positions
  // of the names.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_NE(list[0].getOperand(), nullptr);
  EXPECT_EQ(list[1].getOperand(), nullptr);
  EXPECT_EQ(list[2].getOperand(), nullptr);
}

TEST_F(SyAccessPath, OperandListsByHandleDecodeEachHandle) {
  OperandEntryAuto entry;
  ASSERT_EQ(find("origin.y", entry), 0u);
  std::array<VARIANT, 2> handles{};
  VariantInit(&handles[0]);
  VariantInit(&handles[1]);
  ASSERT_EQ(SySymbHdl(entry, &owner.cont).od2Variant(handles[0]), 0u);
  std::vector<OperandEntryAuto> list;
  // The second VARIANT is still VT_EMPTY and therefore no handle. It sets the code for the whole
  // call, while the first handle is decoded all the same.
  EXPECT_EQ(engine.makeOperandList(2, handles.data(), list), kSyRetWrongType);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_TRUE(isSameOperand(list[0].getOperand(), entry.getOperand()));
  EXPECT_EQ(list[1].getOperand(), nullptr);
  // Only the first VARIANT was filled; the empty one holds nothing to release.
  VariantClear(&handles[0]);
}

}  // namespace
