// Drive parameters by number and index: handles, descriptions, bounds and the global list.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/st/symacc/engine/sy_drive_params.h"
#include "base/st/symacc/table/sy_symb_hdl.h"
#include "platform/taskmem.h"
#include "sy_engine_fixtures.h"

namespace {

using sytest::MemVarCont;
using sytest::TableBuilder;

// Number and index must both match: {5, 0xFFFF} and {5, 3} share the number but are different
// parameters.
bool operator==(const ESDriveParam& a, const ESDriveParam& b) { return a.number == b.number && a.index == b.index; }

// The address is number * 0x10000 plus the index taken as a signed word, so 0xFFFF counts as -1:
// {5, 0xFFFF} gives 0x00050000 - 1 = 0x0004FFFF, and {5, 3} gives 0x00050003. The way back must
// turn a low word of 0xFFFF into the next higher number again.
TEST(DriveParamAddress, DescriptorsAndAddressesBothWays) {
  struct Map : ISyDriveParamAddress {} map;
  struct Case {
    ESDriveParam param;
    DWORD address;
  };
  const std::vector<Case> cases = {{{5, 0xFFFF}, 0x0004FFFF}, {{5, 3}, 0x00050003}, {{1, 0xFFFF}, 0x0000FFFF},
                                   {{0, 0}, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(map.paramAddrToMemAddr(c.param), c.address);
    EXPECT_TRUE(map.memAddrToParamAddr(c.address) == c.param) << std::hex << c.address;
  }
}

// A drive table (mode 2, whose parameters are its global variables) as the standard table:
// speed DINT without index (parameter 5) and gains DINT[0..3] (parameter 5, indices 0 to 3).
class SyDriveParamsTest : public ::testing::Test {
 protected:
  // The two addresses follow the descriptor mapping: 0x0004FFFF is {5, 0xFFFF} and 0x00050000 is
  // {5, 0}, so speed lies directly below the first element of gains. The container gets plain
  // pointers to table and varCont, which stay owned by the fixture.
  SyDriveParamsTest() : varCont(0, 0, 0xFFFFF), engine(owner) {
    sys.elementary("speed", ST_DINT).array("gains", ST_DINT, 0, 3);
    table = sys.release();
    table->SyStSymbTable::setEntryAddress(sys.id("speed"), 0x0004FFFF);
    table->SyStSymbTable::setEntryAddress(sys.id("gains"), 0x00050000);
    table->initModeContext(nullptr, SyStSymbTable::kTableModeSysVar);
    owner.cont.insertStab(SyStabCont::kStandardStab, table.get(), true, false, &varCont);
  }
  // The name carries no element index, so a test that needs the element has to check the handle's
  // offset as well.
  std::string nameOfHandle(const VARIANT& handle) {
    SySymbHdl decoded(handle, &owner.cont);
    if (decoded.getStatus() != 0) return "?";
    String name;
    engine.getOperandName(decoded.getOperand(true), name);
    return name.chars();
  }

  // The order of the members matters: engine is built on owner and drive on engine, and
  // destruction runs backwards, so owner goes before the table and varCont its container points
  // to.
  TableBuilder sys;
  std::unique_ptr<sytest::TestSymbTable> table;
  MemVarCont varCont;
  sytest::EngineOwner owner;
  SymbolAccessImpl engine;
  SyDriveParams drive{engine};
};

// No variable starts at 0x00050003, the address of {5, 3}. It lies 3 above gains at 0x00050000, so
// the handle names gains with offset 3.
TEST_F(SyDriveParamsTest, HandlesOfDescriptors) {
  const ESDriveParam params[] = {{5, 0xFFFF}, {5, 3}};
  sytest::HandleList list;
  ASSERT_EQ(drive.getHdlByParam(2, params, &list.count, &list.array, &list.result), S_OK);
  ASSERT_EQ(list.result, 0U);
  ASSERT_EQ(list.count, 2U);
  EXPECT_EQ(nameOfHandle(list.array[0]), "speed");
  EXPECT_EQ(nameOfHandle(list.array[1]), "gains");
  EXPECT_EQ(sytest::handleOffsets(list, owner.cont), (std::vector<LONG>{0, 3}));  // element 3
}

// One bad descriptor voids the whole list, although {5, 3} resolves on its own. {0x200, 0} maps to
// 0x02000000, above the 0xFFFFF given to varCont; {9, 9} maps to 0x00090009, below it but with no
// variable there, and so gets a different code.
TEST_F(SyDriveParamsTest, ADescriptorOutsideTheDriveTablesHandsOutNothing) {
  const ESDriveParam params[] = {{5, 3}, {0x200, 0}};
  sytest::HandleList list;
  ASSERT_EQ(drive.getHdlByParam(2, params, &list.count, &list.array, &list.result), S_OK);
  EXPECT_EQ(list.result, SyDriveParams::kNotSupported);
  EXPECT_EQ(list.array, nullptr);
  const ESDriveParam gap[] = {{9, 9}};
  ASSERT_EQ(drive.getHdlByParam(1, gap, &list.count, &list.array, &list.result), S_OK);
  EXPECT_EQ(list.result, SyDriveParams::kNoSysVar);
}

// Unlike the handle list, a gap does not void the answer: the result reports it, but each
// descriptor keeps its place in the list and the unresolved one has an empty name.
TEST_F(SyDriveParamsTest, DescriptionsWithDefaultsForAGap) {
  const ESDriveParam params[] = {{5, 0xFFFF}, {9, 9}};
  DWORD count = 0;
  ESSymDsc* list = nullptr;
  DWORD result = 0;
  ASSERT_EQ(drive.getDscByParam(SymbolAccessImpl::kDscName, 2, params, &count, &list, &result), S_OK);
  EXPECT_EQ(result, 0xBE04001EU);
  ASSERT_EQ(count, 2U);
  EXPECT_STREQ(list[0].name, "speed");
  EXPECT_TRUE(list[1].name == nullptr || list[1].name[0] == '\0');
  // The entries come first, because freeing the list releases just that one block and not the
  // strings its entries point to.
  for (DWORD i = 0; i < count; ++i) CSySymbolDescr().takeFromDsc(list[i]);
  CoTaskMemFree(list);
}

// The index of the descriptor plays no part, only the number does: {5, 2} and {5, 0xFFFF} both
// answer for the array at 0x00050000, although 0x0004FFFF itself is the address of speed. {4, 0}
// leads to 0x00040000, where nothing lies.
TEST_F(SyDriveParamsTest, BoundsOfElementZero) {
  LONG lower = -1;
  LONG upper = -1;
  DWORD result = 1;
  ASSERT_EQ(drive.getArrayBoundsByParam({5, 2}, &lower, &upper, &result), S_OK);
  EXPECT_EQ(result, 0U);
  EXPECT_EQ(lower, 0);
  EXPECT_EQ(upper, 3);
  lower = upper = -1;
  ASSERT_EQ(drive.getArrayBoundsByParam({5, 0xFFFF}, &lower, &upper, &result), S_OK);  // also at 0x00050000
  EXPECT_EQ(result, 0U);
  EXPECT_EQ(upper, 3);
  ASSERT_EQ(drive.getArrayBoundsByParam({4, 0}, &lower, &upper, &result), S_OK);
  EXPECT_EQ(result, SyDriveParams::kNoOperand);
  ASSERT_EQ(drive.getArrayBoundsByParam({0x200, 1}, &lower, &upper, &result), S_OK);
  EXPECT_EQ(result, SyDriveParams::kNotSupported);
}

// An array is listed once, by its first element: gains gives {5, 0} and not four entries. The
// pairs are sorted before the comparison, so the test does not depend on the order in which the
// table is walked.
TEST_F(SyDriveParamsTest, GlobalParametersOfTheStandardTable) {
  DWORD count = 0;
  ESDriveParam* params = nullptr;
  DWORD result = 1;
  ASSERT_EQ(drive.getGlobalParams(0x10001, &count, &params, &result), S_OK);  // variables of the standard table
  EXPECT_EQ(result, 0U);
  ASSERT_EQ(count, 2U);
  std::vector<std::pair<USHORT, USHORT>> got;
  for (DWORD i = 0; i < count; ++i) got.emplace_back(params[i].number, params[i].index);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::pair<USHORT, USHORT>>{{5, 0}, {5, 0xFFFF}}));
  CoTaskMemFree(params);
  ASSERT_EQ(drive.getGlobalParams(0x1, &count, &params, &result), S_OK);  // no 0x10000
  EXPECT_EQ(count, 0U);
}

}  // namespace
