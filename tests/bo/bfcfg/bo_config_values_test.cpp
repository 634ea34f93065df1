// Configuration values by name and handle, single checks and the transaction buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "../bf/bf_test_support.h"
#include "bo/bfcfg/bo_config.h"
#include "bo/bfcfg/cfg_codes.h"
#include "config_probe.h"
#include "platform/com_object.h"
#include "platform/safearray.h"
#include "testhost/error_display.h"
#include "testhost/objects.h"
#include "testhost/progress_sink.h"
#include "test_support/variants.h"

using bftest::BfTable;
using bftest::TestTypCont;
using cfgtest::CConfigProbe;
using cfgtest::CfgCont;

namespace {


using test_support::elementCount;
using test_support::elementOf;
using test_support::i4;
using test_support::r4;
using test_support::variantArray;

// A container whose main instance creates a sub-instance on any change of a value: every
// write changes the structure.
struct GrowingCont : CfgCont {
  // Reacts to a changed value by making a sub-instance, so that a plain value write also sets the
  // structure-change flag.
  struct Grower : CBfBootFktInst {
    using CBfBootFktInst::CBfBootFktInst;
    // "arr" is the sub-function that may be made from a change handler.
    void onModify(StConstantVal*) override { createInstance(String("arr")); }
  };
  using CfgCont::CfgCont;
  // Creates each instance as a Grower, which puts the handler into the main instance made by
  // init() as well.
  std::unique_ptr<CBfBootFktInst> createBfInst(const CBfInstID& id) override {
    return std::make_unique<Grower>(id, types()->bfTypeOf(id.getSID()), this, symbTable(), &constants());
  }
};

// Unlike a freshly made probe, the object here is bound and in GS_Exclusive, so a test can read
// and write at once. No online interface is set, which makes access word 0 mean offline.
class ValuesTest : public ::testing::Test {
 protected:
  ValuesTest() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    table.t.findEntry(table.y)->setTypeID(StTypeID{ST_REAL});
    table.fillWithSymbols(types);
    EXPECT_TRUE(cont.init());
    config = testhost::make<CConfigProbe>();
    config->startIn(GS_Exclusive);
    EXPECT_TRUE(config->setBfInstCont(&cont, 0));
  }
  ~ValuesTest() override {
    // Released while the container it is bound to still exists and before COM is shut down.
    config.Release();
    CoUninitialize();
  }

  // A second configuration object over the same container that starts shut down.
  CComPtr<CConfigProbe> shutDown() {
    // Binding once is a rule of the configuration object, not of the container, so two objects may
    // share cont. Its values are thus the same for both, and just the state differs.
    CComPtr<CConfigProbe> other = testhost::make<CConfigProbe>();
    other->startIn(GS_ShutDown);
    EXPECT_TRUE(other->setBfInstCont(&cont, 0));
    return other;
  }

  CfgHdl handle(const char* name) {
    StASMBfOperandPtr op = cont.getOperandByName(String(name));
    // A gtest ASSERT cannot be used in a function that returns a value, so a missing name is
    // recorded as a failure and an empty handle is returned.
    EXPECT_TRUE(op) << name;
    return op ? config->operandToCfgHdl(*op) : CfgHdl{};
  }
  LONG offlineValue(const char* name) {
    VARIANT v;
    VariantInit(&v);
    DWORD ret = 0;
    EXPECT_EQ(config->getCfgActValByName(name, CFG_ACC_OFFLINE, &v, &ret), S_OK);
    EXPECT_EQ(ret, 0u);
    VARIANT asI4;
    VariantInit(&asI4);
    // Converts to an integer so that the helper serves x and the REAL y alike: 22.0f comes back as
    // 22. The original is cleared afterwards, as the result is a separate VARIANT.
    VariantChangeType(&asI4, &v, 0, VT_I4);
    VariantClear(&v);
    return asI4.lVal;
  }

  BfTable table;
  TestTypCont types{&table.holder};
  CfgCont cont{&table.holder, &types};
  CComPtr<CConfigProbe> config;
};

}  // namespace

// --- single values ---

TEST_F(ValuesTest, SingleValuesByNameAndHandle) {
  DWORD ret = 0;
  VARIANT v;
  VariantInit(&v);
  ASSERT_EQ(config->getCfgActValByName("x", 0, &v, &ret), S_OK);  // no online interface: offline
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(v.lVal, 7);
  // Reading makes no change of state, in contrast to the offline write that follows.
  EXPECT_EQ(config->getState(), GS_Exclusive);

  EXPECT_EQ(config->setCfgActValByName("x", CFG_ACC_OFFLINE, i4(11).v, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(config->getState(), GS_ExclusiveModified);  // offline writes modify
  EXPECT_EQ(offlineValue("x"), 11);

  // y is a REAL: it takes a VT_R4 and nothing else.
  EXPECT_EQ(config->setCfgActValByHdl(handle("y"), 0, i4(4).v, &ret), S_OK);
  // The write is strict about the type, whereas convertToMCVar turns the same VT_I4 into a REAL.
  EXPECT_NE(ret, 0u);
  EXPECT_EQ(config->setCfgActValByHdl(handle("y"), 0, r4(4.0f).v, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  // Emptied before it is used again as an output.
  VariantClear(&v);
  ASSERT_EQ(config->getCfgActValByHdl(handle("y"), CFG_ACC_OFFLINE, &v, &ret), S_OK);
  EXPECT_EQ(v.vt, VT_R4);
  EXPECT_EQ(v.fltVal, 4.0f);
  VariantClear(&v);
}

TEST_F(ValuesTest, SingleValueRefusals) {
  DWORD ret = 0;
  VARIANT v;
  VariantInit(&v);
  // A missing output pointer fails the call itself. The other refusals in this test return S_OK
  // and a code in the word.
  EXPECT_EQ(config->getCfgActValByName("x", 0, nullptr, &ret), E_POINTER);
  EXPECT_EQ(config->getCfgActValByName("nope", 0, &v, &ret), S_OK);
  EXPECT_EQ(ret, CFG_RET_NOT_FOUND);
  CfgHdl typeHdl = handle("x");
  typeHdl.isInstance = 0;
  EXPECT_EQ(config->getCfgActValByHdl(typeHdl, 0, &v, &ret), S_OK);
  EXPECT_EQ(ret, CFG_RET_NOT_FOUND);
  // An online read without online interface.
  EXPECT_EQ(config->getCfgActValByName("x", CFG_ACC_ONLINE, &v, &ret), S_OK);
  EXPECT_EQ(ret, CFG_RET_ACCESS_REFUSED);

  // An online-only write without online interface is refused before the state is asked.
  CComPtr<CConfigProbe> down = shutDown();
  // Makes sure that the state would refuse too, so the two writes below show which check comes
  // first: the online one stops at the access word, the offline one passes it and stops at the
  // state.
  ASSERT_FALSE(down->canDo(GA_Use));
  EXPECT_EQ(down->setCfgActValByName("x", CFG_ACC_ONLINE, i4(1).v, &ret), S_OK);
  EXPECT_EQ(ret, CFG_RET_ACCESS_REFUSED);
  EXPECT_EQ(down->setCfgActValByName("x", CFG_ACC_OFFLINE, i4(1).v, &ret), S_OK);
  EXPECT_EQ(ret, CFG_RET_STATE);
}

TEST_F(ValuesTest, FailedWriteMakesNoStateAction) {
  DWORD ret = 0;
  VARIANT text;
  VariantInit(&text);
  text.vt = VT_BSTR;
  // The text cannot become the DINT that x needs, so the write fails after the state has allowed
  // it.
  text.bstrVal = SysAllocString(u"not a number");
  EXPECT_EQ(config->setCfgActValByName("x", CFG_ACC_OFFLINE, text, &ret), S_OK);
  EXPECT_NE(ret, 0u);
  // The modified state is reported after a successful write, so a failed one leaves GS_Exclusive.
  EXPECT_EQ(config->getState(), GS_Exclusive);
  VariantClear(&text);
}

TEST_F(ValuesTest, StructureChangeDropsJobsAndReportsTheRemoval) {
  GrowingCont growing{&table.holder, &types};
  // This container is set up separately from cont, so the fixture's instances do not grow.
  ASSERT_TRUE(growing.init());
  CComPtr<CConfigProbe> probe = testhost::make<CConfigProbe>();
  probe->startIn(GS_Exclusive);
  ASSERT_TRUE(probe->setBfInstCont(&growing, 0));
  // A failing removal makes its effect on the result word visible: the single write reports it,
  // the list write does not.
  probe->removalResult = CSyAsyncServiceHandler::kFailed;
  DWORD ret = 0;
  ASSERT_EQ(probe->setCfgActValByName("x", CFG_ACC_OFFLINE, i4(3).v, &ret), S_OK);
  // The write runs onModify, which creates "arr". The changed structure gives the single
  // notification 0x11 and then one removal of jobs.
  EXPECT_EQ(probe->notified, (std::vector<DWORD>{0x11}));
  EXPECT_EQ(probe->removals, 1);
  EXPECT_EQ(ret, CFG_RET_INTERNAL);  // the removal's widened code
  EXPECT_EQ(probe->getState(), GS_Exclusive);  // a nonzero result word: no state action

  // A list write keeps its entry code; the removal is made all the same.
  StSymbEntryID arr = table.arr;
  // "arr" exists since the first write. It is taken away so that the second write can create it
  // again and change the structure once more.
  ASSERT_EQ(growing.getMainInst()->removeInstance(&arr), BF_OK);
  probe->notified.clear();
  const char* names[] = {"x"};
  OwnedVariant in = variantArray({i4(4)}, 0);
  ASSERT_EQ(probe->setCfgActValByNameList(1, names, CFG_ACC_OFFLINE, in.v, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  // The list's state action (its state notification) comes before the change notifications.
  EXPECT_EQ(probe->notified.back(), 0x11u);
  // The notification is sent once for the whole list call.
  EXPECT_EQ(std::count(probe->notified.begin(), probe->notified.end(), 0x11u), 1);
  EXPECT_EQ(probe->removals, 2);
}

// --- lists ---

TEST_F(ValuesTest, ListReadKeepsMissingEntriesEmptyAndReadsTheRest) {
  const char* names[] = {"x", "nope", "y"};
  OwnedVariant out;
  DWORD ret = 0;
  ASSERT_EQ(config->getCfgActValByNameList(3, names, CFG_ACC_OFFLINE, &out.v, &ret), S_OK);
  // A missing name is reported in the word but does not stop the list. Its slot stays empty, so
  // results keep the positions of the names.
  EXPECT_EQ(ret, CFG_RET_LIST_ITEM);
  EXPECT_EQ(out.v.vt, VT_ARRAY | VT_VARIANT);
  ASSERT_EQ(elementCount(out.v), 3);
  EXPECT_EQ(elementOf(out.v, 0).v.lVal, 7);
  EXPECT_EQ(elementOf(out.v, 1).v.vt, VT_EMPTY);
  EXPECT_EQ(elementOf(out.v, 2).v.vt, VT_R4);
  EXPECT_EQ(config->getCfgActValByNameList(3, names, CFG_ACC_OFFLINE, nullptr, &ret), E_POINTER);
}

TEST_F(ValuesTest, ListReadStopsAndShrinksAtAFailedRead) {
  // A handle whose actual-value constant does not exist resolves to an operand without value.
  CfgHdl hdls[] = {handle("x"), handle("y")};
  // The instance part of the handle stays valid, so the entry is found and the failure comes from
  // reading its value. That is a different case from an entry that is missing.
  hdls[0].actCID = 0x7FFF;
  OwnedVariant out;
  DWORD ret = 0;
  config->notified.clear();
  ASSERT_EQ(config->getCfgActValByHdlList(2, hdls, CFG_ACC_OFFLINE, &out.v, &ret), S_OK);
  EXPECT_NE(ret, 0u);
  // Compares the low halves, which hold the short code, so the result cannot be the missing-entry
  // code under another upper half.
  EXPECT_NE(ret & 0xFFFF, CFG_RET_LIST_ITEM & 0xFFFF);
  // The read stops at index 0 and the array shrinks from two elements to one, so y is not read
  // although its handle is good.
  EXPECT_EQ(elementCount(out.v), 1);
  EXPECT_TRUE(config->notified.empty());  // no state action
}

TEST_F(ValuesTest, ListReadByHandleNamesTheInvalidIndex) {
  // The empty handle lacks the instance mark and so resolves to nothing. It is treated like a
  // missing name: the array keeps both slots.
  CfgHdl hdls[] = {handle("y"), CfgHdl{}};
  OwnedVariant out;
  DWORD ret = 0;
  ASSERT_EQ(config->getCfgActValByHdlList(2, hdls, 0, &out.v, &ret), S_OK);
  EXPECT_EQ(ret, CFG_RET_LIST_ITEM);
  ASSERT_EQ(elementCount(out.v), 2);
  EXPECT_EQ(elementOf(out.v, 0).v.vt, VT_R4);
}

TEST_F(ValuesTest, ListWriteTakesElementsFromTheLowerBound) {
  CfgHdl hdls[] = {handle("x"), handle("y")};
  // The array starts at index 1, so handle 0 takes element 1 and handle 1 takes element 2. Using
  // the handle's index directly would miss the first element.
  OwnedVariant in = variantArray({i4(21), r4(22.0f)}, 1);
  DWORD ret = 0;
  ASSERT_EQ(config->setCfgActValByHdlList(2, hdls, CFG_ACC_OFFLINE, in.v, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(offlineValue("x"), 21);
  EXPECT_EQ(offlineValue("y"), 22);
  EXPECT_EQ(config->getState(), GS_ExclusiveModified);
}

TEST_F(ValuesTest, ListWriteGoesOnAfterAMissingName) {
  const char* names[] = {"nope", "x"};
  OwnedVariant in = variantArray({i4(1), i4(2)}, 0);
  DWORD ret = 0;
  ASSERT_EQ(config->setCfgActValByNameList(2, names, CFG_ACC_OFFLINE, in.v, &ret), S_OK);
  EXPECT_EQ(ret, CFG_RET_LIST_ITEM);
  // x gets the 2 from its own position; the 1 meant for the missing name is skipped, not moved
  // along to the next entry.
  EXPECT_EQ(offlineValue("x"), 2);
}

TEST_F(ValuesTest, ListWriteRefusesWhatIsNoMatchingArray) {
  const char* names[] = {"x", "y"};
  DWORD ret = 0;
  struct Case {
    const char* what;
    // A plain copy that owns nothing: the array still belongs to two, which must outlive the
    // cases.
    VARIANT value;
    DWORD count;
  };
  OwnedVariant two = variantArray({i4(5), i4(6)}, 0);
  // A single value is not taken as a list of one. In the second case the count of 3 exceeds both
  // the array and names, so it must be refused before a third name is read.
  const Case cases[] = {{"single value", i4(5).v, 1}, {"count mismatch", two.v, 3}};
  for (const Case& c : cases) {
    EXPECT_EQ(config->setCfgActValByNameList(c.count, names, CFG_ACC_OFFLINE, c.value, &ret), S_OK) << c.what;
    EXPECT_EQ(ret, CFG_RET_INTERNAL) << c.what;
    // The check comes before the first write, so no entry is changed and the state does not move.
    EXPECT_EQ(offlineValue("x"), 7) << c.what;
    EXPECT_EQ(config->getState(), GS_Exclusive) << c.what;
  }
}

// --- single checks ---

TEST_F(ValuesTest, SingleCheckCodeFollowsTheMessagesWritten) {
  auto display = testhost::make<testhost::CRecordingErrorDisplay>();
  DWORD ret = 0;
  ASSERT_EQ(config->checkCfgByName("x", 0, display, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_TRUE(display->messages().empty());

  // Out of range: the check's own code is 0, the result word tells the message kind. The
  // handler has no message table, so the range message counts as an error.
  ASSERT_TRUE(cont.getMainInst()->setMinVal("x", i4(100).v));
  ASSERT_EQ(config->checkCfgByHdl(handle("x"), 0, display, &ret), S_OK);
  // The short code 0x53 in its wide form, given because a message was written during the check.
  EXPECT_EQ(ret, 0xBE0C0053u);
  EXPECT_EQ(display->messages().size(), 1u);

  EXPECT_EQ(config->checkCfgByName("nope", 0, display, &ret), S_OK);
  EXPECT_EQ(ret, CFG_RET_NOT_FOUND);
}

// --- transaction buffer ---

TEST_F(ValuesTest, TransactionBufferWithoutOnlineReportsToTheCallback) {
  auto sink = testhost::make<testhost::CRecordingProgress>();
  DWORD ret = 0;
  ASSERT_EQ(config->activateCfgTransactionBuffer(sink, &ret), S_OK);
  EXPECT_EQ(ret, CFG_RET_NOT_ONLINE);
  // A refused start is reported twice with the same code, in the result word and to the callback,
  // so a caller waiting on the callback is not left hanging.
  EXPECT_EQ(sink->finishedResults(), (std::vector<DWORD>{CFG_RET_NOT_ONLINE}));
  EXPECT_EQ(sink->messages().size(), 1u);

  // Without a callback there is nobody to report to, and the call is refused as an internal error
  // before the missing online interface is looked at.
  EXPECT_EQ(config->clearCfgTransactionBuffer(nullptr, &ret), S_OK);
  EXPECT_EQ(ret, CFG_RET_INTERNAL);

  CComPtr<CConfigProbe> down = shutDown();
  auto refused = testhost::make<testhost::CRecordingProgress>();
  ASSERT_EQ(down->clearCfgTransactionBuffer(refused, &ret), S_OK);
  EXPECT_EQ(ret, CFG_RET_STATE);
  // A refusal by the state also reaches the callback, just like the missing online interface.
  EXPECT_EQ(refused->finishedResults(), (std::vector<DWORD>{CFG_RET_STATE}));
}
