// The engine object: replacing the standard table, the size and element limits, the
// once-per-stab consistency question, type codes and descriptor classes.
#include <array>

#include <gtest/gtest.h>

#include "base/st/symacc/conv/sy_result_codes.h"
#include "base/st/stsymtab/st_operand_direct.h"
#include "platform/taskmem.h"
#include "sy_engine_fixtures.h"

namespace {

using sytest::EngineFixture;
using sytest::TableBuilder;

class SyAccessImpl : public ::testing::Test, public EngineFixture {
 protected:
  // An entry on the variable of a table bound at index 1.
  OperandEntryAuto variable(TableBuilder& b, const char* name) {
    // The table moves into the fixture because the builder may be a local of one loop pass, while
    // the returned entry is used after this method ends.
    extra = b.release();
    bind(1, *extra, 1);
    OperandEntryAuto entry;
    // EXPECT rather than ASSERT: a fatal gtest assertion returns void and cannot stand in a
    // function that returns a value.
    EXPECT_EQ(find(name, entry, 1), 0u);
    return entry;
  }
  std::unique_ptr<sytest::TestSymbTable> extra;
};

// The probe is a plain function without parameters, so each case passes its memory figure through
// this global.
DWORDLONG g_memory = 0;
DWORDLONG fixedMemory() { return g_memory; }

TEST_F(SyAccessImpl, SetStabReferenceInsertsOrReplacesTheStandardTable) {
  TableBuilder first, second;
  first.elementary("a", ST_INT);
  second.elementary("b", ST_INT);
  // Both tables are declared before the fixture that refers to them, so they are destroyed after
  // it.
  auto t1 = first.release();
  auto t2 = second.release();
  EngineFixture empty;
  // With index 0 vacated the first setStabReference has to insert; the second then finds t1 there
  // and has to replace it.
  empty.owner.cont.removeStab(SyStabCont::kStandardStab);
  ASSERT_TRUE(empty.engine.setStabReference(t1.get(), nullptr, true));
  EXPECT_EQ(empty.owner.cont.peekStab(0), t1.get());
  // Starts as false, so the true checked below can only come from the flag stored with the table.
  bool onlCheck = false;
  ASSERT_TRUE(empty.owner.cont.getOnlCheckFlag(0, onlCheck));
  EXPECT_TRUE(onlCheck);
  ASSERT_TRUE(empty.engine.setStabReference(t2.get(), nullptr, true));
  EXPECT_EQ(empty.owner.cont.peekStab(0), t2.get());
}

TEST_F(SyAccessImpl, TypeSizeLimitIsExclusive) {
  struct Case {
    const char* name;
    LONG upper;  // bytes 0..upper
    DWORD code;
  };
  // Bounds 0 to 4094 make 4095 bytes, which pass; 0 to 4095 make 4096 bytes, which equals the
  // limit and is refused.
  const std::array<Case, 2> cases{{{"4095 bytes", 4094, 0}, {"4096 bytes", 4095, SymbolAccessImpl::kTypeTooLarge}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TableBuilder b;
    b.array("block", ST_BYTE, 0, c.upper);
    const OperandEntryAuto entry = variable(b, "block");
    EXPECT_EQ(engine.checkTypeSize(entry), c.code);
  }
  // An entry without an operand has no type to measure and gives the general failure code.
  EXPECT_EQ(engine.checkTypeSize(OperandEntry()), kSyRetFailed);
}

TEST_F(SyAccessImpl, SubSymbolCountAndTheMemoryRule) {
  struct Case {
    const char* name;
    LONG count;
    DWORDLONG memory;
    DWORD code;
  };
  // Above 2000 elements the free memory decides: 2001 * 5000 = 10005000 bytes suffice, 10004999 do
  // not. Up to 2000 elements pass even when the probe reports 0.
  constexpr DWORDLONG kPerElement = 5000;
  const std::array<Case, 5> cases{{
      {"2000 without memory", 2000, 0, 0},
      {"2001 without memory", 2001, 0, SymbolAccessImpl::kTooManySubSymbols},
      {"2001 with just enough", 2001, 2001 * kPerElement, 0},
      {"2001 one byte short", 2001, 2001 * kPerElement - 1, SymbolAccessImpl::kTooManySubSymbols},
      // 4 GiB + 1 MiB: a 32-bit sum would wrap to 1 MiB and refuse.
      {"2001 above 4 GiB", 2001, 0x100000000ULL + 0x100000ULL, 0},
  }};
  engine.setMemoryProbe(&fixedMemory);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Must be set before checkSubSymbolCount runs, since the probe hands out whatever the global
    // holds at that moment.
    g_memory = c.memory;
    TableBuilder b;
    b.array("many", ST_INT, 1, c.count);
    const OperandEntryAuto entry = variable(b, "many");
    EXPECT_EQ(engine.checkSubSymbolCount(entry), c.code);
  }
  // A variable without elements passes the check as well.
  OperandEntryAuto scalar;
  ASSERT_EQ(find("count", scalar), 0u);
  EXPECT_EQ(engine.checkSubSymbolCount(scalar), 0u);
}

TEST_F(SyAccessImpl, ConsistencyIsAskedOncePerStab) {
  TableBuilder b;
  b.elementary("other", ST_INT);
  OperandEntryAuto other = variable(b, "other");
  OperandEntryAuto count, flag, direct;
  ASSERT_EQ(find("count", count), 0u);
  ASSERT_EQ(find("flag", flag), 0u);
  ASSERT_EQ(find("%IX1.0", direct), 0u);
  owner.consistency = 0xBE040019;
  // The list carries the memory between calls: tables asked about are noted there, so one list
  // should serve one whole request.
  std::vector<LONG> asked;
  EXPECT_EQ(engine.isOnlineConsistent(count, &asked), 0xBE040019u);
  // flag lies in the same table as count, so nothing is asked and the answer is 0, not the earlier
  // refusal. A caller has to keep the first code itself.
  EXPECT_EQ(engine.isOnlineConsistent(flag, &asked), 0u);
  EXPECT_EQ(engine.isOnlineConsistent(other, &asked), 0xBE040019u);
  EXPECT_EQ(engine.isOnlineConsistent(direct, &asked), 0u);
  // Four calls led to two questions, one for table 0 and one for table 1.
  EXPECT_EQ(owner.consistencyAsked, (std::vector<LONG>{0, 1}));
  // Without a list every call asks.
  EXPECT_EQ(engine.isOnlineConsistent(count, nullptr), 0xBE040019u);
  EXPECT_EQ(owner.consistencyAsked.size(), 3u);
}

TEST_F(SyAccessImpl, OperandNamesWithAQuestionMarkAreNotFound) {
  OperandEntryAuto count;
  ASSERT_EQ(find("count", count), 0u);
  String name;
  EXPECT_EQ(engine.getOperandName(count, name), 0u);
  EXPECT_STREQ(name.chars(), "count");
  // A direct operand that names no process-image address prints as "???".
  auto bad = std::make_unique<StASMDirectOperand>(StSymbEntryID::invalid, StTypeID{ST_INT}, ST_VC_INT, 0);
  // The entry takes over the operand through the move; bad is empty from here on.
  const OperandEntryAuto unnamed(std::move(bad), 0);
  EXPECT_EQ(engine.getOperandName(unnamed, name), kSyShortNotFound);
  // The printed name is still handed out although the code says not found, so callers must go by
  // the code and not by an empty string.
  EXPECT_NE(std::string(name.chars()).find('?'), std::string::npos);
  EXPECT_EQ(engine.getOperandName(OperandEntry(), name), kSyRetNoOperand);
}

TEST(SyAccessImplStatic, DescriptorClassOfEveryKind) {
  // The position is the type kind, 0 to 22: kind 2 expects class 6, kind 12 class 5. Too few
  // initialisers would silently become 0, so a new kind needs both the size and its place
  // adjusted.
  const std::array<LONG, 23> classes{8, 0, 6, 0, 0, 0, 4, 4, 4, 4, 0, 6, 5, 6, 5, 6, 5, 0, 0, 0, 8, 8, 8};
  for (LONG kind = 0; kind < static_cast<LONG>(classes.size()); ++kind) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(SymbolAccessImpl::getDscClassOfTypeKind(kind), classes[kind]);
  }
}

TEST(SyAccessImplStatic, TypeCodesAndTypeWords) {
  struct Case {
    StTypeSpec word;
    LONG code;
  };
  // The low byte alone does not decide: 0x101E gives 30 but 0x201E gives 100. The two directions
  // are no exact inverses either, as code 110 gives 0x2028 while 0x2028 gives 30.
  const std::array<Case, 5> cases{{{0x1007, 7}, {0x101E, 30}, {0x2028, 30}, {0x201E, 100}, {0x0000, 30}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(SymbolAccessImpl::getTypeCodeOfSpec(c.word), c.code);
  }
  EXPECT_EQ(SymbolAccessImpl::getTypeSpecOfCode(7), 0x1007u);
  EXPECT_EQ(SymbolAccessImpl::getTypeSpecOfCode(100), 0x201Eu);
  EXPECT_EQ(SymbolAccessImpl::getTypeSpecOfCode(110), 0x2028u);
  // A code without a type word yields 0.
  EXPECT_EQ(SymbolAccessImpl::getTypeSpecOfCode(31), 0u);
}

TEST(SyAccessImplStatic, StringListsBecomeTaskMemArrays) {
  DWORD count = 0;
  LPSTR* array = nullptr;
  EXPECT_EQ(SymbolAccessImpl::copyStringListToCoTaskArray({}, nullptr, &array), E_POINTER);
  ASSERT_EQ(SymbolAccessImpl::copyStringListToCoTaskArray({String("INT"), String("REAL")}, &count, &array), 0);
  ASSERT_EQ(count, 2u);
  EXPECT_STREQ(array[0], "INT");
  EXPECT_STREQ(array[1], "REAL");
  // Each string is an allocation of its own and must be freed before the array that holds the
  // pointers.
  for (DWORD i = 0; i < count; ++i) CoTaskMemFree(array[i]);
  CoTaskMemFree(array);
}

TEST_F(SyAccessImpl, MessageFileNamesAndTheHookAreKept) {
  String first, second;
  EXPECT_EQ(engine.setIndepMsgFiles(String("a.msg"), String("b.msg")), 0u);
  EXPECT_EQ(engine.getIndepMsgFiles(first, second), 0u);
  EXPECT_STREQ(first.chars(), "a.msg");
  EXPECT_STREQ(second.chars(), "b.msg");
  // These defaults are the thresholds of the limit tests above: 2000 elements are still accepted,
  // while 4096 bytes are already too many.
  EXPECT_EQ(engine.getMaxElements(), 2000u);
  EXPECT_EQ(engine.getMaxTypeSize(), 4096u);
}

}  // namespace
