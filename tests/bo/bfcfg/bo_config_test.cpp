/*
 * Runs the configuration object, through a probe subclass, against a container built over a small
 * symbol table, and checks the code mappings and the worker's modes without that fixture. Names
 * become operands in the container; the configuration object turns operands into handles, values
 * and device addresses. The fixture leaves the container unbound and the object without project
 * context, so a test calls setBfInstCont, startIn and placeInProject as far as it needs them.
 * Answers come at two levels, and a refusal may sit in the result word while the HRESULT is S_OK.
 */
#include "bo/bfcfg/bo_config.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "../bf/bf_test_support.h"
#include "config_probe.h"
#include "bo/bfcfg/cfg_codes.h"
#include "platform/com_object.h"
#include "testhost/objects.h"
#include "testhost/project.h"
#include "test_support/variants.h"

using bftest::BfTable;
using bftest::TestTypCont;
using cfgtest::CConfigProbe;
using cfgtest::CfgCont;

namespace {

// Used for the project entry, the object's own id and the context lookup alike; the three must
// agree for the logical address to be found.
constexpr GUID kConfigObject = platform::makeGuid("0B3C7E21-5D4A-4F6B-9C10-2E7A8D4F6B31");

using test_support::i4;

// Member order matters: types and cont keep pointers into table, so table is declared first and
// destroyed last.
class ConfigTest : public ::testing::Test {
 protected:
  // y becomes a REAL before the symbols and the container are set up, so that x and y differ in
  // type in the conversion tests. The container is initialised but not bound, which lets tests see
  // the answers of an unbound object.
  ConfigTest() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    table.t.findEntry(table.y)->setTypeID(StTypeID{ST_REAL});
    table.fillWithSymbols(types);
    EXPECT_TRUE(cont.init());
    config = testhost::make<CConfigProbe>();
  }
  // The pointers are released by hand because members are destroyed after this body, which would
  // be after CoUninitialize.
  ~ConfigTest() override {
    config.Release();
    project.Release();
    CoUninitialize();
  }

  // Gives the object a project context whose logical address is (first, second).
  void placeInProject(USHORT first, USHORT second) {
    project = testhost::make<testhost::CHostProject>();
    testhost::ProjectObject object;
    object.name = "Heater_1";
    // The first number takes the low 16 bits and the second the high 16: (3, 0x21) gives
    // 0x00210003.
    object.logicalAddress = static_cast<DWORD>(first) | (static_cast<DWORD>(second) << 16);
    project->setObject(kConfigObject, object);
    config->CObjIdHolder::init(kConfigObject);
    config->setContext(project->contextOf(kConfigObject));
  }

  StASMBfOperandPtr operand(const char* name) { return cont.getOperandByName(String(name)); }

  BfTable table;
  TestTypCont types{&table.holder};
  CfgCont cont{&table.holder, &types};
  CComPtr<testhost::CHostProject> project;
  CComPtr<CConfigProbe> config;
};

}  // namespace

// --- method frame ---

TEST_F(ConfigTest, FrameNeedsResultWordContainerTokenAndState) {
  // Starts nonzero so that a cleared word can be told from one that was never written.
  DWORD ret = 0x1234;
  // Null result word: E_POINTER before anything else.
  EXPECT_EQ(config->getCfgIDByName("x", nullptr, nullptr), E_POINTER);
  // No container: E_FAIL, the word cleared, the state untouched.
  EXPECT_EQ(config->setCfgInitial(ESProtectObject, &ret), E_FAIL);
  EXPECT_EQ(ret, 0u);
  const GlobState before = config->getState();

  ASSERT_TRUE(config->setBfInstCont(&cont, 0));
  // A nonzero load result makes the load fail: the call gives E_FAIL although a container is
  // bound, and the last recorded mask shows which parts it asked the container to load.
  cont.loadResult = 1;
  DWORD sid = 0;
  EXPECT_EQ(config->getCfgIDByName("x", &sid, &ret), E_FAIL);
  EXPECT_EQ(cont.loadMasks.back(), CBoConfig::kCfgVarLoadMask);
  // Loading must succeed again, or the next call would end at the load and never reach the token.
  cont.loadResult = 0;

  // A wrong token is refused before the state is asked.
  config->startIn(GS_ShutDown);
  EXPECT_EQ(config->setCfgInitial(ESProtectProject, &ret), S_OK);
  EXPECT_EQ(ret, CFG_RET_PROTECTION);
  EXPECT_EQ(config->getState(), before);
}

TEST_F(ConfigTest, StateRefusalGivesStateError) {
  ASSERT_TRUE(config->setBfInstCont(&cont, 0));
  config->startIn(GS_ShutDown);
  DWORD ret = 0;
  // Makes sure that the state really forbids the action, so the code below can be put down to it.
  // The token is the right one, and an empty handle is enough because the refusal comes before it
  // matters.
  ASSERT_FALSE(config->canDo(GA_Modify));
  EXPECT_EQ(config->setCfgInstanceVal(CfgHdl{}, i4(0).v, ESProtectObject, &ret), S_OK);
  EXPECT_EQ(ret, CFG_RET_STATE);
}

TEST_F(ConfigTest, NestedCallMovesTheStateOnce) {
  config->startIn(GS_Exclusive);
  // An outer action runs another inside it. The state seen inside is still GS_Exclusive, and the
  // move to GS_ExclusiveModified shows up once the outer one has ended.
  ASSERT_TRUE(config->outerWithNested(GA_Modify));
  EXPECT_EQ(config->stateInside, GS_Exclusive);  // the nested report moved nothing
  EXPECT_EQ(config->getState(), GS_ExclusiveModified);
  EXPECT_TRUE(config->lockAction(GA_Modify));  // the nested lock was given back
  // Gives back the lock that the check above has just taken.
  config->unlockAction(GA_Modify);
}

TEST_F(ConfigTest, DescriptionMethodsRefuseMissingOutPointers) {
  ASSERT_TRUE(config->setBfInstCont(&cont, 0));
  config->startIn(GS_Exclusive);
  // The value survives both calls: missing output pointers are refused before the result word is
  // cleared, unlike a missing container, which clears it.
  DWORD ret = 0x55;
  EXPECT_EQ(config->getCfgDscByName(0, 0, nullptr, nullptr, nullptr, &ret), E_POINTER);
  EXPECT_EQ(config->getCfgDscByHdl(0, 0, nullptr, nullptr, nullptr, &ret), E_POINTER);
  EXPECT_EQ(ret, 0x55u);
}

TEST_F(ConfigTest, ContainerIsBoundOnce) {
  // A refused null leaves the place free, so the next call can still bind. After that even the
  // same container is refused.
  EXPECT_FALSE(config->setBfInstCont(nullptr, 0));
  EXPECT_TRUE(config->setBfInstCont(&cont, CBoConfig::kSeparateStamps));
  EXPECT_FALSE(config->setBfInstCont(&cont, 0));
  EXPECT_EQ(config->getBfInstCont(), &cont);
}

// --- change notification ---

TEST_F(ConfigTest, LimitsBeforeStructureAndJobsDroppedOnlyForSetters) {
  ASSERT_TRUE(config->setBfInstCont(&cont, 0));
  // Stands for a flag left over from earlier work. beginChange clears it, so that endChange
  // reports just what happened in between.
  cont.setChangeFlags(BF_CHANGED_LIMITS);
  config->beginChange();
  EXPECT_EQ(cont.getChangeFlags(), 0u);

  // With both flags set, 0x37 for the limits must go out before 0x11 for the structure.
  cont.setChangeFlags(BF_CHANGED_STRUCTURE | BF_CHANGED_LIMITS);
  // The failed removal of jobs becomes CFG_RET_INTERNAL, but both notifications are still sent.
  config->removalResult = CSyAsyncServiceHandler::kFailed;
  EXPECT_EQ(config->endChange(true), CFG_RET_INTERNAL);
  EXPECT_EQ(config->notified, (std::vector<DWORD>{0x37, 0x11}));
  EXPECT_EQ(config->removals, 1);

  config->notified.clear();
  // The flags are still set, so the same two notifications come again. With false no removal is
  // tried: the count stays at 1 and the result is 0 although removalResult still says failed.
  EXPECT_EQ(config->endChange(false), 0u);
  EXPECT_EQ(config->notified, (std::vector<DWORD>{0x37, 0x11}));
  EXPECT_EQ(config->removals, 1);

  // Without flags even endChange(true) notifies nothing, and its 0 shows that the failing removal
  // did not count.
  cont.clearChangeFlags();
  config->notified.clear();
  EXPECT_EQ(config->endChange(true), 0u);
  EXPECT_TRUE(config->notified.empty());
}

TEST_F(ConfigTest, UnitChangeReachesTheInstancesOnlyThroughABoundContainer) {
  config->onChangeUnit(91, 93);  // no container: nothing to reach
  EXPECT_TRUE(cont.unitChanges.empty());
  ASSERT_TRUE(config->setBfInstCont(&cont, 0));
  config->onChangeUnit(91, 93);
  EXPECT_EQ(cont.unitChanges, (std::vector<std::pair<LONG, LONG>>{{91, 93}}));  // the main instance
}

TEST_F(ConfigTest, ChangedVariableReachesTheServerEvenWithoutAddress) {
  ASSERT_TRUE(config->setBfInstCont(&cont, 0));
  StASMBfOperandPtr op = operand("x");
  ASSERT_TRUE(op);
  // No project context: the logical address is unreadable, the record stays unfilled.
  config->onCfgVarChanged(*op);
  // The change is passed on with x's value 7, while the object number stays 0 for want of a
  // logical address.
  ASSERT_EQ(config->changed.size(), 1u);
  EXPECT_EQ(config->changed.front().second.vt, VT_I4);
  EXPECT_EQ(config->changed.front().second.lVal, 7);
  EXPECT_EQ(config->changed.front().first.objNumber, 0);
  for (auto& [addr, value] : config->changed) VariantClear(&value);
}

// --- value paths ---

TEST_F(ConfigTest, AccessWordTable) {
  // One call of checkAccessFlags: the direction, the access word passed in, the verdict, and the
  // word as the function leaves it.
  struct Case {
    DWORD direction;
    DWORD access;
    bool accepted;
    DWORD completed;
  };
  const DWORD rd = CFG_DIR_READ;
  const DWORD wr = CFG_DIR_WRITE;
  const DWORD on = CFG_DIR_HAS_ONLINE;
  // A word with neither of its two lowest bits gets 1 if the direction has CFG_DIR_HAS_ONLINE,
  // else 2. If bit 1 is then set without an area bit, reading adds 0x100 and writing 0x200, so 0
  // becomes 0x101, 0x201 or 0x2. Refused are both low bits together (0x3), two areas (0x501), area
  // 0x400 when writing or offline, and bit 1 without the online direction.
  const Case cases[] = {
      {rd | on, 0, true, 0x101},       {rd | on, 0x400, true, 0x401},  {rd, 0x400, false, 0x402},
      {wr | on, 0x401, false, 0x401},  {wr | on, 0, true, 0x201},      {rd, 0, true, 0x2},
      {rd | on, 0x3, false, 0x103},    {rd | on, 0x501, false, 0x501}, {rd, 0x1, false, 0x101},
      {wr | on, 0x201, true, 0x201},   {wr, 0x2, true, 0x2},
  };
  for (const Case& c : cases) {
    // A copy, because the function completes the word in place, for refused words too: 0x400 read
    // without online comes back as 0x402.
    DWORD access = c.access;
    EXPECT_EQ(CBoConfig::checkAccessFlags(c.direction, access), c.accepted) << std::hex << c.direction << "/" << c.access;
    EXPECT_EQ(access, c.completed) << std::hex << c.direction << "/" << c.access;
  }
}

TEST_F(ConfigTest, HandleRoundTripAndTypeHandles) {
  ASSERT_TRUE(config->setBfInstCont(&cont, 0));
  StASMBfOperandPtr op = operand("x");
  ASSERT_TRUE(op);
  const CfgHdl hdl = config->operandToCfgHdl(*op);
  EXPECT_EQ(hdl.isInstance, 1u);
  EXPECT_EQ(hdl.varSID, op->getCurrentSID().value());
  // The handle carries the id of the constant that holds the actual value, which is how the way
  // back reaches the same value object and not a copy.
  EXPECT_EQ(StConstEntryID{hdl.actCID}, cont.getCIDOfValue(op->getActVal()));

  StASMBfOperandPtr back = config->cfgHdlToOperand(hdl);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->getActVal(), op->getActVal());
  EXPECT_EQ(back->getInstID(), op->getInstID());

  CfgHdl typeHdl = hdl;
  // Without the instance mark the handle names a type's symbol, which has no operand in the
  // instance container.
  typeHdl.isInstance = 0;
  EXPECT_EQ(config->cfgHdlToOperand(typeHdl), nullptr);
}

TEST_F(ConfigTest, OfflineReadAndWrite) {
  DWORD ret = 0;
  VARIANT v;
  VariantInit(&v);
  StASMBfOperandPtr op = operand("x");
  EXPECT_EQ(config->getActValOffline(op.get(), &v, &ret), E_FAIL);  // no container
  ASSERT_TRUE(config->setBfInstCont(&cont, 0));

  EXPECT_EQ(config->getActValOffline(op.get(), &v, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(v.lVal, 7);
  const OwnedVariant nine = i4(9);
  EXPECT_EQ(config->setActValOffline(op.get(), &nine.v, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  // The same operand sees the new value, so it need not be fetched again after a write.
  EXPECT_EQ(config->getActValOffline(op.get(), &v, &ret), S_OK);
  EXPECT_EQ(v.lVal, 9);

  // A missing operand is reported as not found, a missing VARIANT as an internal error. The output
  // is emptied on refusal, so the 9 read before does not linger.
  EXPECT_EQ(config->getActValOffline(nullptr, &v, &ret), S_OK);
  EXPECT_EQ(ret, CFG_RET_NOT_FOUND);
  EXPECT_EQ(v.vt, VT_EMPTY);
  EXPECT_EQ(config->getActValOffline(op.get(), nullptr, &ret), S_OK);
  EXPECT_EQ(ret, CFG_RET_INTERNAL);
  EXPECT_EQ(config->setActValOffline(op.get(), nullptr, &ret), S_OK);
  EXPECT_EQ(ret, CFG_RET_INTERNAL);
  EXPECT_EQ(config->setActValOffline(nullptr, &nine.v, &ret), S_OK);
  EXPECT_EQ(ret, CFG_RET_NOT_FOUND);
}

TEST_F(ConfigTest, OnlineAddressRecord) {
  ASSERT_TRUE(config->setBfInstCont(&cont, 0));
  StASMBfOperandPtr op = operand("x");
  ASSERT_TRUE(op);
  op->getActVal()->setAddress(12);
  SyAddrDescr addr;
  EXPECT_FALSE(config->getTISAddress(op.get(), CFG_ACC_AREA_800, addr));  // no logical address
  placeInProject(3, 0x21);
  ASSERT_TRUE(config->getTISAddress(op.get(), CFG_ACC_AREA_800 | CFG_ACC_ONLINE, addr));
  // The low part is the value's address, 12 or 0xC. The upper part follows the area: 0x58000000
  // for area 800, 0x48000000 for area 200 and 0x40000000 for none. The object number is the high
  // half of the logical address.
  EXPECT_EQ(addr.address, 0x5800000Cu);
  EXPECT_EQ(addr.objNumber, 0x21);
  EXPECT_EQ(addr.word5, 0u);
  EXPECT_EQ(addr.valClass, static_cast<DWORD>(stdTypeToValClass(op->getActVal()->getTypeCode())));

  // A mapped address replaces the value's own.
  ASSERT_TRUE(types.addAddressPair(12, 0x40));
  ASSERT_TRUE(config->getTISAddress(op.get(), CFG_ACC_AREA_200, addr));
  EXPECT_EQ(addr.address, 0x48000040u);
  ASSERT_TRUE(config->getTISAddress(op.get(), 0, addr));
  EXPECT_EQ(addr.address, 0x40000040u);
  EXPECT_FALSE(config->getTISAddress(nullptr, 0, addr));
}

TEST_F(ConfigTest, DeviceFormTakesTheVariablesType) {
  ASSERT_TRUE(config->setBfInstCont(&cont, 0));
  StASMBfOperandPtr y = operand("y");  // REAL
  ASSERT_TRUE(y);
  CfgMCVar mc;
  // A VT_I4 written into a REAL lands as the REAL's bytes, not the integer's.
  ASSERT_TRUE(config->convertToMCVar(y.get(), i4(3).v, mc));
  float f = 0;
  // The value field is raw bytes, so it is copied into a float instead of being read through a
  // cast pointer.
  std::memcpy(&f, mc.value, sizeof f);
  EXPECT_EQ(f, 3.0f);

  VARIANT text;
  VariantInit(&text);
  text.vt = VT_BSTR;
  text.bstrVal = SysAllocString(u"abc");
  // Text that is no number cannot take the REAL form, so the conversion is refused.
  EXPECT_FALSE(config->convertToMCVar(y.get(), text, mc));
  VariantClear(&text);
  EXPECT_FALSE(config->convertToMCVar(nullptr, i4(1).v, mc));
}

TEST_F(ConfigTest, ValueListClonesOrFailsWhole) {
  ASSERT_TRUE(config->setBfInstCont(&cont, 0));
  StASMBfOperandPtr x = operand("x");
  StASMBfOperandPtr y = operand("y");
  std::vector<StConstantValPtr> values;
  ASSERT_TRUE(CBoConfig::makeCValList({x.get(), y.get()}, values));
  ASSERT_EQ(values.size(), 2u);
  // The list owns clones, so changing or freeing an entry leaves the operand's value alone.
  EXPECT_NE(values[0].get(), x->getActVal());
  // The vector still holds two clones from the call before. A null in the middle must leave it
  // empty, with neither those nor the clone of x.
  EXPECT_FALSE(CBoConfig::makeCValList({x.get(), nullptr, y.get()}, values));
  EXPECT_TRUE(values.empty());
}

// --- code mappings ---

TEST(CfgCodes, Mappings) {
  EXPECT_EQ(cfgEntryKind(ST_KIND_CONST), 0u);
  EXPECT_EQ(cfgEntryKind(ST_KIND_TASKVAR), 0u);
  EXPECT_EQ(cfgEntryKind(ST_KIND_GLOBVAR), 0u);
  EXPECT_EQ(cfgEntryKind(ST_KIND_USERTYPE), 6u);
  EXPECT_EQ(cfgEntryKind(6), 8u);  // a function entry
  EXPECT_EQ(cfgElementaryType(18), 30u);  // TIME
  EXPECT_EQ(cfgElementaryType(ST_LREAL), static_cast<DWORD>(ST_LREAL));
  EXPECT_EQ(cfgElementaryType(ST_MEMADR), static_cast<DWORD>(ST_MEMADR));
  EXPECT_EQ(cfgElementaryType(5), 30u);  // LWORD
  // The two flags add up independently: 0x1000000 for the first and 0x2000000 for the second.
  EXPECT_EQ(cfgAccessBits(true, true), 0x3000000u);
  EXPECT_EQ(cfgAccessBits(true, false), 0x1000000u);
  EXPECT_EQ(cfgAccessBits(false, true), 0x2000000u);
  EXPECT_EQ(cfgAccessBits(false, false), 0u);
  // A short code gets the upper half 0xBE0C, so 13 (0xD) becomes 0xBE0C000D. A code that is
  // already wide passes unchanged, and 0 stays 0 so that success never turns into an error.
  EXPECT_EQ(widenCfgCode(13), 0xBE0C000Du);
  EXPECT_EQ(widenCfgCode(0xBE04FFFF), 0xBE04FFFFu);
  EXPECT_EQ(widenCfgCode(0), 0u);
}

// --- worker ---

TEST(BfThread, NamesByModeAndUnknownModeFails) {
  CBfThread thread(nullptr);
  EXPECT_EQ(String("BfThread"), thread.getThreadName());
  // Called directly on the test's thread: with no mode chosen it returns kUnknownMode at once, so
  // the null owner does no harm.
  EXPECT_EQ(thread.threadProc(), CBfThread::kUnknownMode);
  thread.setMode(CBfThread::kModeActivate);
  EXPECT_EQ(String("BfActivateThread"), thread.getThreadName());
  thread.setMode(CBfThread::kModeClear);
  EXPECT_EQ(String("BfClearThread"), thread.getThreadName());
}
