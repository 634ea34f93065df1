// Symbol descriptions of CBoConfig by handle and by name: the description mask, invalid places
// in the list and the list that ends early.
#include <gtest/gtest.h>

#include <vector>

#include "../bf/bf_test_support.h"
#include "bo/bf/bf_attrib.h"
#include "bo/bfcfg/bo_config.h"
#include "bo/bfcfg/cfg_codes.h"
#include "config_probe.h"
#include "hostif/symbol.h"
#include "platform/taskmem.h"
#include "testhost/objects.h"
#include "test_support/records.h"

using bftest::BfTable;
using bftest::TestTypCont;
using cfgtest::CConfigProbe;
using cfgtest::CfgCont;

namespace {

// Bits 0 to 9. kMaskOnline is bit 11, so asking for both takes 0x3FF | 0x800 = 0xBFF.
constexpr DWORD kMaskAll = 0x3FF;
constexpr DWORD kMaskOnline = 0x800;
constexpr DWORD kMaskName = 0x001;
constexpr DWORD kMaskTypeName = 0x002;
// Bits of ESSymDsc::attributes. A variable writable in both ways carries the two together: 0x40 |
// 0x20 = 0x60.
constexpr DWORD kOnlineWritable = 0x40;
constexpr DWORD kOnlineWritableAWR = 0x20;

// The records handed out, freed at the end.
struct DscList {
  // The describing call allocates the records and the caller owns them. The destructor frees only
  // the pointer held last, so each call in these tests gets a fresh list. A refused call leaves
  // count 0 and a null pointer.
  ~DscList() {
    test_support::freeSymDscs(dsc, count);
  }
  DWORD count = 0;
  ESSymDsc* dsc = nullptr;
};

// A configuration in GS_Exclusive over a small symbol table. The table feeds the type container,
// the type container feeds the instance container, and the configuration works on that one through
// a plain pointer.
class ConfigDscTest : public ::testing::Test {
 protected:
  ConfigDscTest() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // x may be written online, y also in the second way (AWR), plain not at all.
    table.fill(types);
    // The access kinds given here are what the online flags are later derived from: x gives 0x40,
    // y gives 0x60 and plain gives 0.
    CBfBootFktTyp* mainTyp = types.getBfTyp(table.mainType);
    mainTyp->addBootSet(1);
    mainTyp->addSymbol(table.x, BF_ACCESS_A);
    mainTyp->addSymbol(table.y, BF_ACCESS_AWR);
    mainTyp->addSymbol(table.plain, BF_ACCESS_NA);
    EXPECT_TRUE(cont.init());
    config = testhost::make<CConfigProbe>();
    EXPECT_TRUE(config->setBfInstCont(&cont, 0));
    config->startIn(GS_Exclusive);
  }
  ~ConfigDscTest() override {
    // Released by hand because the member's own destructor would run only after this body, and so
    // after CoUninitialize.
    config.Release();
    CoUninitialize();
  }

  // Goes from the name to the operand and from there to the handle. An unknown name marks the test
  // as failed but lets it run on with a zeroed handle, which the configuration treats as an
  // invalid place.
  CfgHdl handleOf(const char* name) {
    StASMBfOperandPtr op = cont.getOperandByName(String(name));
    EXPECT_TRUE(op) << name;
    return op ? config->operandToCfgHdl(*op) : CfgHdl{};
  }
  // Two answers come back: the HRESULT tells whether the call itself worked, ret what became of
  // the listed places. An invalid place still gives S_OK.
  HRESULT describe(DWORD mask, const std::vector<CfgHdl>& hdls, DscList& out, DWORD& ret) {
    return config->getCfgDscByHdl(mask, static_cast<DWORD>(hdls.size()), hdls.data(), &out.count, &out.dsc, &ret);
  }

  // Each member holds pointers to earlier ones, so the declaration order matters: destruction runs
  // backwards and takes the users before what they use.
  BfTable table;
  TestTypCont types{&table.holder};
  CfgCont cont{&table.holder, &types};
  CComPtr<CConfigProbe> config;
};

}  // namespace

TEST_F(ConfigDscTest, AllAnnouncedFieldsOfAnElementaryVariable) {
  DscList out;
  // Starts at a value other than success, so that CFG_RET_OK afterwards must have been written by
  // the call.
  DWORD ret = 0x55;
  ASSERT_EQ(describe(kMaskAll, {handleOf("x")}, out, ret), S_OK);
  EXPECT_EQ(ret, CFG_RET_OK);
  ASSERT_EQ(out.count, 1u);
  const ESSymDsc& x = out.dsc[0];
  EXPECT_STREQ(x.name, "x");
  EXPECT_STREQ(x.typeName, "DINT");
  EXPECT_STREQ(x.comment, "");
  // Class 0 is the elementary variable, 2 the structured one. 8 stands in a record whose handle
  // was invalid or which was asked for its online flags only.
  EXPECT_EQ(x.dscClass, 0);
  EXPECT_EQ(x.typeCode, static_cast<LONG>(cfgElementaryType(ST_DINT)));
  // Initial value and the instance's limits; no unit dimension.
  ASSERT_EQ(x.value1.vt, VT_I4);
  EXPECT_EQ(x.value1.lVal, 7);
  EXPECT_EQ(x.value2.vt, VT_I4);
  EXPECT_EQ(x.value3.vt, VT_I4);
  EXPECT_EQ(x.ids[0], 0);
  // 0x3FF does not ask for the online flags.
  EXPECT_EQ(x.attributes & (kOnlineWritable | kOnlineWritableAWR), 0u);
}

TEST_F(ConfigDscTest, OnlineFlagsOnlyWhenAskedAndNothingElse) {
  struct Case {
    const char* name;
    DWORD flags;
  };
  // With only 0x800 in the mask, the flags are the sole difference between the three records; the
  // other checked fields keep their defaults.
  const Case cases[] = {{"x", kOnlineWritable}, {"y", kOnlineWritable | kOnlineWritableAWR}, {"plain", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DscList out;
    DWORD ret = 0x55;
    ASSERT_EQ(describe(kMaskOnline, {handleOf(c.name)}, out, ret), S_OK);
    EXPECT_EQ(ret, CFG_RET_OK);
    ASSERT_EQ(out.count, 1u);
    EXPECT_EQ(out.dsc[0].attributes, c.flags);
    EXPECT_STREQ(out.dsc[0].name, "");
    EXPECT_EQ(out.dsc[0].dscClass, 8);
    EXPECT_EQ(out.dsc[0].typeCode, 30);
    EXPECT_EQ(out.dsc[0].value1.vt, VT_EMPTY);
  }
}

TEST_F(ConfigDscTest, StructuredVariableNamesItsType) {
  DscList out;
  DWORD ret = 0x55;
  ASSERT_EQ(describe(kMaskName | kMaskTypeName | 0x8, {handleOf("plain")}, out, ret), S_OK);
  EXPECT_EQ(ret, CFG_RET_OK);
  ASSERT_EQ(out.count, 1u);
  EXPECT_STREQ(out.dsc[0].name, "plain");
  EXPECT_STREQ(out.dsc[0].typeName, "PlainStruct");
  EXPECT_EQ(out.dsc[0].dscClass, 2);
}

// y has no initial value. Its record stays in the list with its name and an empty value1, and only
// ret tells that something is missing. A call that does not ask for the value gets CFG_RET_OK for
// the same y.
TEST_F(ConfigDscTest, MissingInitialValueIsAListItemCode) {
  DscList out;
  DWORD ret = 0;
  ASSERT_EQ(describe(kMaskAll, {handleOf("x"), handleOf("y")}, out, ret), S_OK);
  EXPECT_EQ(ret, CFG_RET_LIST_ITEM);
  ASSERT_EQ(out.count, 2u);
  EXPECT_STREQ(out.dsc[1].name, "y");
  EXPECT_EQ(out.dsc[1].value1.vt, VT_EMPTY);
}

// Result i belongs to handle i: the invalid handle at index 1 keeps its record, so y is still
// found at index 2.
TEST_F(ConfigDscTest, InvalidPlaceKeepsAnEmptyDescription) {
  DscList out;
  DWORD ret = 0;
  ASSERT_EQ(describe(kMaskName | kMaskTypeName, {handleOf("x"), CfgHdl{}, handleOf("y")}, out, ret), S_OK);
  EXPECT_EQ(ret, CFG_RET_LIST_ITEM);
  ASSERT_EQ(out.count, 3u);
  EXPECT_STREQ(out.dsc[0].name, "x");
  EXPECT_STREQ(out.dsc[1].name, "???");
  EXPECT_STREQ(out.dsc[1].typeName, "");
  EXPECT_EQ(out.dsc[1].dscClass, 8);
  EXPECT_STREQ(out.dsc[2].name, "y");
}

TEST_F(ConfigDscTest, MissingTypeNameEndsTheListAndShortensIt) {
  // The handles are made while the table is still whole, so the failure arises in describing and
  // not in finding the names. Of the five places the third fails: count becomes 2, and the valid x
  // and y behind it are not described either.
  const std::vector<CfgHdl> hdls{handleOf("x"), handleOf("y"), handleOf("plain"), handleOf("x"), handleOf("y")};
  // The structure's type entry disappears from the variable.
  table.t.findEntry(table.plain)->setTypeRef(StSymbEntryID{4000});
  DscList out;
  DWORD ret = 0;
  ASSERT_EQ(describe(kMaskName | kMaskTypeName, hdls, out, ret), S_OK);
  EXPECT_EQ(ret, CFG_RET_LIST_ITEM);
  ASSERT_EQ(out.count, 2u);
  EXPECT_STREQ(out.dsc[0].name, "x");
  EXPECT_STREQ(out.dsc[1].name, "y");
}

TEST_F(ConfigDscTest, ByNameDescribesAndKeepsInvalidPlaces) {
  {
    const char* names[] = {"x", "y"};
    DscList out;
    DWORD ret = 0x55;
    ASSERT_EQ(config->getCfgDscByName(kMaskOnline | kMaskName, 2, names, &out.count, &out.dsc, &ret), S_OK);
    EXPECT_EQ(ret, CFG_RET_OK);
    ASSERT_EQ(out.count, 2u);
    EXPECT_STREQ(out.dsc[0].name, "x");
    EXPECT_EQ(out.dsc[0].attributes, kOnlineWritable);
    EXPECT_EQ(out.dsc[1].attributes, kOnlineWritable | kOnlineWritableAWR);
  }
  const char* names[] = {"x", "nope", "y"};
  DscList out;
  DWORD ret = 0;
  ASSERT_EQ(config->getCfgDscByName(kMaskAll, 3, names, &out.count, &out.dsc, &ret), S_OK);
  EXPECT_EQ(ret, CFG_RET_LIST_ITEM);
  ASSERT_EQ(out.count, 3u);
  EXPECT_STREQ(out.dsc[1].name, "???");
  EXPECT_STREQ(out.dsc[2].name, "y");
}

TEST_F(ConfigDscTest, RefusedStateDescribesNothing) {
  CComPtr<CConfigProbe> closed = testhost::make<CConfigProbe>();
  // The container and the name are both good, which leaves the state as the only reason for the
  // refusal.
  closed->startIn(GS_ShutDown);
  ASSERT_TRUE(closed->setBfInstCont(&cont, 0));
  const char* names[] = {"x"};
  DscList out;
  DWORD ret = 0;
  EXPECT_EQ(closed->getCfgDscByName(kMaskAll, 1, names, &out.count, &out.dsc, &ret), S_OK);
  EXPECT_EQ(ret, CFG_RET_STATE);
  EXPECT_EQ(out.count, 0u);
  EXPECT_EQ(out.dsc, nullptr);
}

// Without its loaded container the handles cannot be made: the failure is the answer, not a
// success with nothing in it.
TEST_F(ConfigDscTest, ByNameReportsTheFailureOfMakingHandles) {
  // Set after the fixture's cont.init() has succeeded, so it acts on the call below. An unknown
  // name would answer S_OK with a code in ret; here the HRESULT itself fails.
  cont.loadResult = 5;
  const char* names[] = {"x"};
  DscList out;
  DWORD ret = 0;
  EXPECT_EQ(config->getCfgDscByName(kMaskAll, 1, names, &out.count, &out.dsc, &ret), E_FAIL);
  EXPECT_EQ(out.count, 0u);
}
