// The online value paths over the simulated device: single and list values, the consistency
// test, the read lists of a one-time read, asynchronous writes and reads, cyclic reads in both
// ways of the CYCLIC_THREAD setting, and cancellation.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "../../co/settings/settings_test_env.h"
#include "../bf/bf_test_support.h"
#include "bo/bfcfg/bo_config.h"
#include "bo/bfcfg/cfg_codes.h"
#include "config_probe.h"
#include "co/settings/co_settings.h"
#include "hostif/symbol.h"
#include "onl/IVarService/onl_var_services_factory.h"
#include "onl/YDBservice/yconfigx.h"
#include "platform/com_object.h"
#include "platform/safearray.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "testhost/device.h"
#include "testhost/objects.h"
#include "testhost/project.h"
#include "testhost/read_var_callback.h"
#include "test_support/variants.h"

using bftest::BfTable;
using bftest::TestTypCont;
using cfgtest::CConfigProbe;
using cfgtest::CfgCont;
using testhost::DeviceVar;

namespace {

constexpr GUID kOnlObject = platform::makeGuid("3C0D5E71-2B4A-4F19-9A63-5E8D1C7B2A40");
constexpr QVX_VersionStamp kOnlStructure{platform::makeGuid("A1B2C3D4-0001-4000-8000-000000000001"), 2, 5};
constexpr QVX_VersionStamp kOnlData{platform::makeGuid("A1B2C3D4-0002-4000-8000-000000000002"), 7, 1};
constexpr QVX_VersionStamp kOnlOther{platform::makeGuid("A1B2C3D4-0003-4000-8000-000000000003"), 0, 0};
constexpr WORD kOnlTO = 0x21;
constexpr DWORD kOnlItemRefused = 0x30;
constexpr DWORD kOnlItemOther = 0x31;
constexpr const char* kOnlHeaderEntry = "ONL_YDB:A:\\RT_DIR\\CFG\\TOCON\\TO%ToAddress%\\header.ydb";
constexpr const char* kOnlUnitsEntry = "ONL_YDB:A:\\RT_DIR\\CFG\\TOCON\\TO%ToAddress%\\units.ydb";
constexpr DWORD kOnlEntryConsistent = 0xC0;


using test_support::bitsOf;
using test_support::elementOf;
using test_support::i4;
using test_support::variantArray;

class OnlineTest : public ::testing::Test {
 protected:
  OnlineTest() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    table.t.findEntry(table.y)->setTypeID(StTypeID{ST_REAL});
    table.fillWithSymbols(types);
    EXPECT_TRUE(cont.init());
    cont.restoreCfgVarStamps(kOnlData, kOnlStructure);
    config = testhost::make<CConfigProbe>();
    config->startIn(GS_Exclusive);
    EXPECT_TRUE(config->setBfInstCont(&cont, 0));
    project = testhost::make<testhost::CHostProject>();
    placeObject(0x20, kOnlEntryConsistent, kOnlEntryConsistent);
    config->CObjIdHolder::init(kOnlObject);
    config->setContext(project->contextOf(kOnlObject));
    device = testhost::make<testhost::CHostDevice>();
    device->setSysHeader(kOnlTO, YDB_CFGVAR_STRUCT, kOnlStructure);
    device->setSysHeader(kOnlTO, YDB_CFGVAR, kOnlData);
    config->setOnline(static_cast<IJ6Online*>(device.p));
    reader = testhost::make<testhost::CRecordingReadVarCallback>();
    // Reports come on the jobs' callback threads; this thread does not pump while it waits.
    reader->makeFreeThreaded();
    writer = testhost::make<testhost::CRecordingWriteCallback>();
  }
  ~OnlineTest() override {
    config.Release();
    device.Release();
    project.Release();
    reader.Release();
    writer.Release();
    CoUninitialize();
  }

  void placeObject(DWORD stateFlags, DWORD headerFlags, DWORD unitsFlags) {
    testhost::ProjectObject object;
    object.name = "Heater_1";
    object.logicalAddress = 3 | (DWORD{kOnlTO} << 16);
    object.stateFlags = stateFlags;
    object.versionEntries.emplace_back(kOnlHeaderEntry, kOnlOther, FILETIME{}, headerFlags);
    object.versionEntries.emplace_back(kOnlUnitsEntry, kOnlOther, FILETIME{}, unitsFlags);
    project->setObject(kOnlObject, object);
  }
  // The device variable of a name for an access word.
  DeviceVar varOf(const char* name, DWORD access) {
    StASMBfOperandPtr op = cont.getOperandByName(String(name));
    SyAddrDescr addr;
    EXPECT_TRUE(op && config->getTISAddress(op.get(), access, addr)) << name;
    return DeviceVar{addr.objNumber, addr.address};
  }
  CfgHdl handle(const char* name) {
    StASMBfOperandPtr op = cont.getOperandByName(String(name));
    EXPECT_TRUE(op) << name;
    return op ? config->operandToCfgHdl(*op) : CfgHdl{};
  }
  // The device calls of one method, in order.
  std::vector<testhost::DeviceRequest> calls(const std::string& method) const {
    std::vector<testhost::DeviceRequest> out;
    for (const auto& r : device->requests())
      if (r.method == method) out.push_back(r);
    return out;
  }
  IUnknown* readCb() const { return static_cast<IReadVarAsyncCallback*>(reader.p); }
  IUnknown* writeCb() const { return static_cast<IJ6OnlineCallback*>(writer.p); }

  BfTable table;
  TestTypCont types{&table.holder};
  CfgCont cont{&table.holder, &types};
  CComPtr<CConfigProbe> config;
  CComPtr<testhost::CHostProject> project;
  CComPtr<testhost::CHostDevice> device;
  CComPtr<testhost::CRecordingReadVarCallback> reader;
  CComPtr<testhost::CRecordingWriteCallback> writer;
};

}  // namespace

// ---- single values ----

TEST_F(OnlineTest, SingleValuesTravelThroughTheDevice) {
  const DeviceVar x = varOf("x", CFG_ACC_AREA_100);
  const DeviceVar y = varOf("y", CFG_ACC_AREA_100);
  EXPECT_EQ(x.toNumber, kOnlTO);
  device->setVariable(x, 42);
  device->setVariable(y, bitsOf(2.5f));
  VARIANT v;
  VariantInit(&v);
  DWORD ret = 0x55;
  ASSERT_EQ(config->getCfgActValByName("x", CFG_ACC_ONLINE, &v, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(v.vt, VT_I4);
  EXPECT_EQ(v.lVal, 42);
  ASSERT_EQ(config->getCfgActValByHdl(handle("y"), CFG_ACC_ONLINE, &v, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(v.vt, VT_R4);
  EXPECT_FLOAT_EQ(v.fltVal, 2.5f);

  // An online write goes to the write area and leaves the configuration's value alone.
  ASSERT_EQ(config->setCfgActValByName("x", CFG_ACC_ONLINE, i4(99).v, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(device->variable(varOf("x", CFG_ACC_AREA_200)), 99u);
  ASSERT_EQ(config->getCfgActValByName("x", CFG_ACC_OFFLINE, &v, &ret), S_OK);
  EXPECT_EQ(v.lVal, 7);
  // The handle form writes the same area; a VT_I4 lands as REAL bytes in a REAL variable.
  ASSERT_EQ(config->setCfgActValByHdl(handle("y"), CFG_ACC_ONLINE, i4(3).v, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(device->variable(varOf("y", CFG_ACC_AREA_200)), bitsOf(3.0f));
  EXPECT_EQ(calls("readVariables").size(), 2u);
  EXPECT_EQ(calls("writeVariables").size(), 2u);
}

TEST_F(OnlineTest, SingleValueRefusalsAndDeviceCodes) {
  StASMBfOperandPtr x = cont.getOperandByName(String("x"));
  VARIANT v;
  VariantInit(&v);
  DWORD ret = 0;
  device->failVariable(varOf("x", CFG_ACC_AREA_100), kOnlItemRefused);
  EXPECT_EQ(config->getActValOnline(x.get(), CFG_ACC_ONLINE | CFG_ACC_AREA_100, &v, &ret), S_OK);
  EXPECT_EQ(ret, CFG_COMPONENT | kOnlItemRefused);
  EXPECT_EQ(v.vt, VT_EMPTY);

  EXPECT_EQ(config->getActValOnline(x.get(), CFG_ACC_ONLINE, nullptr, &ret), S_OK);
  EXPECT_EQ(ret, CFG_RET_INTERNAL);
  EXPECT_EQ(config->getActValOnline(nullptr, CFG_ACC_ONLINE, &v, &ret), S_OK);
  EXPECT_EQ(ret, CFG_RET_NOT_FOUND);

  placeObject(0, kOnlEntryConsistent, kOnlEntryConsistent);  // the device holds another type
  const OwnedVariant one = i4(1);
  EXPECT_EQ(config->setActValOnline(x.get(), CFG_ACC_ONLINE | CFG_ACC_AREA_200, &one.v, &ret), S_OK);
  EXPECT_EQ(ret, CFG_RET_NOT_ONLINE_CONSISTENT);
  config->setOnline(nullptr);
  EXPECT_EQ(config->setActValOnline(x.get(), CFG_ACC_ONLINE | CFG_ACC_AREA_200, &one.v, &ret), S_OK);
  EXPECT_EQ(ret, CFG_RET_NOT_ONLINE);
  EXPECT_TRUE(calls("writeVariables").empty());
}

TEST_F(OnlineTest, EqualStampsReadArea400OfflineWithoutTheDevice) {
  device->setVariable(varOf("x", CFG_ACC_AREA_400), 42);
  VARIANT v;
  VariantInit(&v);
  DWORD ret = 0;
  ASSERT_EQ(config->getCfgActValByName("x", CFG_ACC_ONLINE | CFG_ACC_AREA_400, &v, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(v.lVal, 7);
  EXPECT_TRUE(calls("readVariables").empty());

  // Once the device's data stamp differs, area 0x400 is read on the device.
  device->setSysHeader(kOnlTO, YDB_CFGVAR, kOnlOther);
  ASSERT_EQ(config->getCfgActValByName("x", CFG_ACC_ONLINE | CFG_ACC_AREA_400, &v, &ret), S_OK);
  EXPECT_EQ(v.lVal, 42);
  EXPECT_EQ(calls("readVariables").size(), 1u);
}

// ---- consistency ----

TEST_F(OnlineTest, ConsistencyOfDeviceAndEngineeringData) {
  struct Case {
    const char* what;
    DWORD stateFlags;
    DWORD unitsFlags;
    QVX_VersionStamp structure;
    QVX_VersionStamp data;
    bool consistent;
    bool equal;
  };
  const QVX_VersionStamp otherCounters{kOnlStructure.guid, 3, 5};
  const Case cases[] = {
      {"all the same", 0x20, kOnlEntryConsistent, kOnlStructure, kOnlData, true, true},
      {"data stamp differs", 0x20, kOnlEntryConsistent, kOnlStructure, kOnlOther, true, false},
      {"structure counters differ", 0x20, kOnlEntryConsistent, otherCounters, kOnlData, true, false},
      {"structure differs", 0x20, kOnlEntryConsistent, kOnlOther, kOnlData, false, false},
      {"units not downloaded", 0x20, 0x40, kOnlStructure, kOnlData, false, false},
      {"type not on the device", 0x40 | 0x80, kOnlEntryConsistent, kOnlStructure, kOnlData, false, false},
      {"project says all consistent", 0xE0, 0, kOnlOther, kOnlOther, true, false},
  };
  for (const Case& c : cases) {
    placeObject(c.stateFlags, kOnlEntryConsistent, c.unitsFlags);
    device->setSysHeader(kOnlTO, YDB_CFGVAR_STRUCT, c.structure);
    device->setSysHeader(kOnlTO, YDB_CFGVAR, c.data);
    bool equal = true;
    EXPECT_EQ(config->isOnlConsistent(equal), c.consistent) << c.what;
    EXPECT_EQ(equal, c.equal) << c.what;
  }
  // A modified object is asked the long way even with all project flags.
  placeObject(0xE0, kOnlEntryConsistent, kOnlEntryConsistent);
  CComPtr<CConfigProbe> modified = testhost::make<CConfigProbe>();
  modified->startIn(GS_ExclusiveModified);
  CfgCont other{&table.holder, &types};
  ASSERT_TRUE(other.init());
  ASSERT_TRUE(modified->setBfInstCont(&other, 0));
  modified->CObjIdHolder::init(kOnlObject);
  modified->setContext(project->contextOf(kOnlObject));
  bool equal = true;
  EXPECT_FALSE(modified->isOnlConsistent(equal)) << "no device";
  modified->setOnline(static_cast<IJ6Online*>(device.p));
  EXPECT_FALSE(modified->isOnlConsistent(equal)) << "null stamps differ from the device's";
}

TEST_F(OnlineTest, ConsistencyWithoutTheDataHeaderTakesTheNullStamp) {
  CComPtr<testhost::CHostDevice> bare = testhost::make<testhost::CHostDevice>();
  bare->setSysHeader(kOnlTO, YDB_CFGVAR_STRUCT, kOnlStructure);
  config->setOnline(static_cast<IJ6Online*>(bare.p));
  bool equal = true;
  EXPECT_TRUE(config->isOnlConsistent(equal));
  EXPECT_FALSE(equal);
  // Without the structure header the device is not consistent at all.
  config->setOnline(static_cast<IJ6Online*>(testhost::make<testhost::CHostDevice>().p));
  EXPECT_FALSE(config->isOnlConsistent(equal));
}

// ---- value lists ----

TEST_F(OnlineTest, ListReadHandsOneItemAtATimeAndFillsTheArrayAtTheEnd) {
  device->setVariable(varOf("x", CFG_ACC_AREA_100), 11);
  device->setVariable(varOf("y", CFG_ACC_AREA_100), bitsOf(1.5f));
  const char* names[] = {"x", "y"};
  OwnedVariant values;
  DWORD ret = 0x55;
  ASSERT_EQ(config->getCfgActValByNameList(2, names, CFG_ACC_ONLINE, &values.v, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  const OwnedVariant first = elementOf(values.v, 0);
  const OwnedVariant second = elementOf(values.v, 1);
  EXPECT_EQ(first.v.lVal, 11);
  EXPECT_FLOAT_EQ(second.v.fltVal, 1.5f);
  const auto reads = calls("readVariables");
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_EQ(reads[0].vars, (std::vector<DeviceVar>{varOf("x", CFG_ACC_AREA_100)}));
  EXPECT_EQ(reads[1].vars, (std::vector<DeviceVar>{varOf("y", CFG_ACC_AREA_100)}));
}

TEST_F(OnlineTest, ListReadWithAMissingSecondOperandForcesAnEmptyList) {
  device->setVariable(varOf("x", CFG_ACC_AREA_100), 11);
  const char* names[] = {"x", "nope", "y"};
  OwnedVariant values;
  DWORD ret = 0;
  ASSERT_EQ(config->getCfgActValByNameList(3, names, CFG_ACC_ONLINE, &values.v, &ret), S_OK);
  const auto reads = calls("readVariables");
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].vars, (std::vector<DeviceVar>{varOf("x", CFG_ACC_AREA_100)}));
  for (LONG i = 0; i < 3; ++i) EXPECT_EQ(elementOf(values.v, i).v.vt, VT_EMPTY) << i;
  // The missing operand is reported, not hidden behind a result word 0.
  EXPECT_EQ(ret, CFG_RET_NOT_FOUND);
}

TEST_F(OnlineTest, ListReadReportsEveryFailingItem) {
  struct Case {
    DWORD deviceCode;
    DWORD ret;
  };
  const Case cases[] = {{kOnlItemRefused, CFG_RET_LIST_ITEM}, {kOnlItemOther, CFG_COMPONENT | kOnlItemOther}};
  const char* names[] = {"x", "y", "x"};
  for (const Case& c : cases) {
    device->failVariable(varOf("y", CFG_ACC_AREA_100), c.deviceCode);
    const size_t before = calls("readVariables").size();
    OwnedVariant values;
    DWORD ret = 0;
    ASSERT_EQ(config->getCfgActValByNameList(3, names, CFG_ACC_ONLINE, &values.v, &ret), S_OK);
    EXPECT_EQ(ret, c.ret) << std::hex << c.deviceCode;
    // The third item no longer reaches the device; the list is empty.
    EXPECT_EQ(calls("readVariables").size() - before, 2u);
    for (LONG i = 0; i < 3; ++i) EXPECT_EQ(elementOf(values.v, i).v.vt, VT_EMPTY) << i;
  }
}

TEST_F(OnlineTest, ListWriteStopsAtAFailingItemAndReportsIt) {
  struct Case {
    DWORD deviceCode;
    DWORD ret;
  };
  const Case cases[] = {{kOnlItemRefused, CFG_RET_LIST_ITEM}, {kOnlItemOther, CFG_COMPONENT | kOnlItemOther}};
  const DeviceVar x = varOf("x", CFG_ACC_AREA_200);
  CfgHdl hdls[] = {handle("x"), handle("y"), handle("x")};
  for (const Case& c : cases) {
    device->setVariable(x, 0);
    device->failVariable(varOf("y", CFG_ACC_AREA_200), c.deviceCode);
    OwnedVariant values = variantArray({i4(1), i4(2), i4(3)});
    DWORD ret = 0;
    // Without callback the list is written synchronously, item by item.
    ASSERT_EQ(config->writeCfgAsynchByHdl(3, hdls, CFG_ACC_ONLINE, values.v, nullptr, 0, &ret), S_OK);
    EXPECT_EQ(ret, c.ret) << std::hex << c.deviceCode;
    EXPECT_EQ(device->variable(x), 1u) << "the third item must not be written";
  }
  // An invalid handle stops the later items too, with its own code.
  device->failVariable(varOf("y", CFG_ACC_AREA_200), 0);
  CfgHdl withInvalid[] = {handle("x"), CfgHdl{}, handle("y")};
  OwnedVariant values = variantArray({i4(4), i4(5), i4(6)});
  DWORD ret = 0;
  ASSERT_EQ(config->writeCfgAsynchByHdl(3, withInvalid, CFG_ACC_ONLINE, values.v, nullptr, 0, &ret), S_OK);
  EXPECT_EQ(ret, CFG_RET_NOT_FOUND);
  EXPECT_EQ(device->variable(x), 4u);
  EXPECT_EQ(device->variable(varOf("y", CFG_ACC_AREA_200)), 0u);
}

TEST_F(OnlineTest, ListSetByNameWritesEveryEntryOnline) {
  const char* names[] = {"x", "y"};
  OwnedVariant values = variantArray({i4(8), i4(9)});
  DWORD ret = 0x55;
  ASSERT_EQ(config->setCfgActValByNameList(2, names, CFG_ACC_ONLINE, values.v, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(device->variable(varOf("x", CFG_ACC_AREA_200)), 8u);
  EXPECT_EQ(device->variable(varOf("y", CFG_ACC_AREA_200)), bitsOf(9.0f));
}

// ---- read lists ----

TEST_F(OnlineTest, PrepareAddressesCodes) {
  StASMBfOperandPtr x = cont.getOperandByName(String("x"));
  StASMBfOperandPtr y = cont.getOperandByName(String("y"));
  std::vector<StConstantValPtr> values;
  SyOnlItemList items;
  EXPECT_EQ(config->prepareAddresses({x.get(), y.get()}, values, items), 0u);
  ASSERT_EQ(values.size(), 2u);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1].addr.address, varOf("y", CFG_ACC_AREA_100).address);

  EXPECT_EQ(config->prepareAddresses({x.get(), nullptr}, values, items), 0xBE04000Du);
  StASMBfOperand noValue;
  EXPECT_EQ(config->prepareAddresses({&noValue}, values, items), 0xBE04FFFFu);
  CComPtr<CConfigProbe> unbound = testhost::make<CConfigProbe>();
  EXPECT_EQ(unbound->prepareAddresses({x.get()}, values, items), 0xBE04FFFFu);
  placeObject(0, kOnlEntryConsistent, kOnlEntryConsistent);
  EXPECT_EQ(config->prepareAddresses({x.get()}, values, items), 0xBE040019u);
  EXPECT_TRUE(values.empty());
}

// ---- asynchronous writes and reads ----

TEST_F(OnlineTest, AsynchronousWriteReportsEachItemToTheCallback) {
  const char* names[] = {"x", "y"};
  OwnedVariant values = variantArray({i4(5), i4(6)});
  DWORD ret = 0x55;
  ASSERT_EQ(config->writeCfgAsynchByName(2, names, CFG_ACC_ONLINE, values.v, writeCb(), 77, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  const auto ends = writer->ends();
  ASSERT_EQ(ends.size(), 2u);
  EXPECT_EQ(ends[0].client, 77u);
  EXPECT_EQ(ends[0].position, 1u);
  EXPECT_EQ(ends[1].position, 2u);
  EXPECT_EQ(ends[1].total, 2u);
  EXPECT_EQ(ends[1].result, 0u);
  EXPECT_EQ(device->variable(varOf("x", CFG_ACC_AREA_200)), 5u);
  EXPECT_EQ(device->variable(varOf("y", CFG_ACC_AREA_200)), bitsOf(6.0f));
}

TEST_F(OnlineTest, OneTimeOnlineReadReportsOnceToTheCallback) {
  device->setVariable(varOf("x", CFG_ACC_AREA_100), 21);
  CfgHdl hdls[] = {handle("x"), handle("y")};
  DWORD job = 0;
  DWORD ret = 0x55;
  ASSERT_EQ(config->readCfgAsynchByHdl(2, hdls, CFG_ACC_ONLINE, 0, readCb(), &job, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_NE(job, 0u);
  ASSERT_TRUE(reader->waitForCalls(1, 20000));
  const auto reports = reader->calls();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].handle, job);
  EXPECT_EQ(reports[0].types, (std::vector<VARTYPE>{VT_I4, VT_R4}));
  EXPECT_EQ(reports[0].numbers[0], 21.0);
  EXPECT_EQ(reports[0].qualities, (std::vector<SHORT>{kQualityGood, kQualityGood}));
  EXPECT_FALSE(config->hasJob(job));
}

// Each read of a run hears its one report, also where the read's end met the report still on
// its way to the job's thread (a race that a run of reads meets now and then).
TEST_F(OnlineTest, OneTimeOnlineReadsInARowEachReportToTheCallback) {
  constexpr DWORD kReads = 300;
  constexpr DWORD kReportWaitMs = 5000;
  CfgHdl hdls[] = {handle("x"), handle("y")};
  for (DWORD k = 1; k <= kReads; ++k) {
    device->setVariable(varOf("x", CFG_ACC_AREA_100), k);
    DWORD job = 0;
    DWORD ret = 0x55;
    ASSERT_EQ(config->readCfgAsynchByHdl(2, hdls, CFG_ACC_ONLINE, 0, readCb(), &job, &ret), S_OK);
    ASSERT_EQ(ret, 0u);
    ASSERT_TRUE(reader->waitForCalls(k, kReportWaitMs)) << "read " << k << " never reported";
    const auto reports = reader->calls();
    ASSERT_EQ(reports.size(), k);
    EXPECT_EQ(reports.back().handle, job);
    EXPECT_EQ(reports.back().numbers[0], static_cast<double>(k));
  }
}

class CyclicTest : public OnlineTest {
 protected:
  // The jobs' threads decode the device's replies with the back-ends the component installs.
  CyclicTest() : previousFactory(setOnlVarServicesFactory(&createOnlVarServices)) {}
  ~CyclicTest() override { setOnlVarServicesFactory(previousFactory); }

  OnlVarServicesFactory previousFactory;
  settings_test::SettingsEnvironment settings;
  void setCyclicThread(DWORD value) { ASSERT_EQ(CCoSettings::setValue(1, CBoConfig::kCyclicThreadSetting, value), 0); }
  DWORD startCyclic(DWORD cycle, DWORD* pRet) {
    CfgHdl hdls[] = {handle("x"), handle("y")};
    DWORD job = 0;
    EXPECT_EQ(config->readCfgAsynchByHdl(2, hdls, CFG_ACC_ONLINE, cycle, readCb(), &job, pRet), S_OK);
    return job;
  }
};

TEST_F(CyclicTest, WithTheSettingSetTheReadIsACyclicJobOfItsOwn) {
  setCyclicThread(1);
  device->setVariable(varOf("x", CFG_ACC_AREA_100), 3);
  DWORD ret = 0x55;
  const DWORD job = startCyclic(100, &ret);
  EXPECT_EQ(ret, 0u);
  const auto jobs = device->cyclicJobs();
  ASSERT_EQ(jobs.count(job), 1u);
  EXPECT_EQ(jobs.at(job).cj, 0u);
  EXPECT_EQ(jobs.at(job).cycle, 100u);
  EXPECT_EQ(jobs.at(job).mode, 1u);  // the setting joins the job mode
  EXPECT_TRUE(calls("openCollectionJob").empty());
  EXPECT_TRUE(config->hasJob(job));

  // Every cycle's reply reaches the job's thread, which decodes it for the client (reaching the
  // device through this thread's apartment).
  device->setVariable(varOf("x", CFG_ACC_AREA_100), 4);
  EXPECT_EQ(device->runCycle(), 1u);
  ASSERT_TRUE(reader->waitForCallsDispatching(1, 20000));
  auto reports = reader->calls();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].handle, job);
  EXPECT_EQ(reports[0].numbers[0], 4.0);

  ASSERT_EQ(config->cancelCfgAsynchService(job, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_TRUE(device->cyclicJobs().empty());
  EXPECT_FALSE(config->hasJob(job));
  EXPECT_EQ(device->runCycle(), 0u);
}

TEST_F(CyclicTest, WithoutTheSettingJobsOfOneCycleShareACollectionJob) {
  DWORD ret = 0x55;
  const DWORD first = startCyclic(50, &ret);
  EXPECT_EQ(ret, 0u);
  const DWORD second = startCyclic(50, &ret);
  EXPECT_EQ(ret, 0u);
  const auto collections = device->cjServerJobs();
  ASSERT_EQ(collections.size(), 1u);
  const DWORD cj = collections.begin()->first;
  EXPECT_EQ(collections.begin()->second.members, (std::set<DWORD>{first, second}));
  // The server runs the collection job on the device as one job of both reads' requests.
  const auto jobs = device->cyclicJobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs.at(cj).vars.size(), 4u);
  // One service for each read; the collection job's thread is its device owner's.
  EXPECT_TRUE(config->holdsCollectionJob(cj));
  EXPECT_FALSE(config->hasJob(cj));
  EXPECT_EQ(config->jobCount(), 2u);
  // One merged reply of the collection job, split by the component over both reads (whose
  // threads reach the device through this thread's apartment).
  device->setVariable(varOf("x", CFG_ACC_AREA_100), 7);
  EXPECT_EQ(device->runCycle(), 1u);
  ASSERT_TRUE(reader->waitForCallsDispatching(2, 20000));
  std::set<DWORD> reported;
  for (const auto& call : reader->calls()) {
    reported.insert(call.handle);
    ASSERT_EQ(call.numbers.size(), 2u);
    EXPECT_EQ(call.numbers[0], 7.0);
  }
  EXPECT_EQ(reported, (std::set<DWORD>{first, second}));
  EXPECT_TRUE(device->cjServerJobs().count(cj) == 1);

  // The first cancellation keeps the collection job, the last one ends it.
  ASSERT_EQ(config->cancelCfgAsynchService(first, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(device->cjServerJobs().size(), 1u);
  EXPECT_EQ(device->cyclicJobs().at(cj).vars.size(), 2u);
  EXPECT_TRUE(config->holdsCollectionJob(cj));
  ASSERT_EQ(config->cancelCfgAsynchService(second, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_FALSE(config->holdsCollectionJob(cj));
  EXPECT_TRUE(device->cjServerJobs().empty());
  EXPECT_TRUE(device->cyclicJobs().empty());
  EXPECT_EQ(config->jobCount(), 0u);

  // A setting of 0 takes the same way.
  setCyclicThread(0);
  const DWORD third = startCyclic(50, &ret);
  EXPECT_EQ(ret, 0u);
  ASSERT_EQ(device->cjServerJobs().size(), 1u);
  EXPECT_EQ(device->cjServerJobs().begin()->second.members, std::set<DWORD>{third});
}

// A read of its own (the setting set) whose reply ends it at the back-end: a variable the device
// does not access (bad, 0; the other as it came), or a cycle reply the device fails (a reply
// code: nothing decoded, no value good). The client then hears the end (quality 28), and the
// job is gone from the device and the bookkeeping, whose cancel knows no such job. With every
// variable accessed the job goes on.
TEST_F(CyclicTest, AJobOfItsOwnWhoseReplyEndsItAtTheBackEndEndsForTheClient) {
  struct Case {
    const char* name;
    DWORD itemResult;  // the device's access result of y
    WORD replyCode;
    std::vector<SHORT> qualities;
    bool ends;
  };
  const Case cases[] = {
      {"y not accessed", 5, 0, {kQualityGood, kQualityBad}, true},
      {"the cycle reply failed", 0, 5, {kQualityBad, kQualityBad}, true},
      {"every variable accessed", 0, 0, {kQualityGood, kQualityGood}, false},
  };
  setCyclicThread(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reader = testhost::make<testhost::CRecordingReadVarCallback>();
    reader->makeFreeThreaded();
    DWORD ret = 0x55;
    const DWORD job = startCyclic(100, &ret);
    ASSERT_EQ(ret, 0u);
    ASSERT_EQ(device->cyclicJobs().count(job), 1u);
    // The device stops accessing y once the job runs (its start reads every variable).
    device->failVariable(varOf("y", CFG_ACC_AREA_100), c.itemResult);
    device->setCycleReplyCode(c.replyCode);
    EXPECT_EQ(device->runCycle(), 1u);
    device->setCycleReplyCode(0);
    ASSERT_TRUE(reader->waitForCallsDispatching(1, 20000));
    const testhost::ReadVarCall first = reader->calls()[0];
    EXPECT_EQ(first.handle, job);
    EXPECT_EQ(first.qualities, c.qualities);
    if (c.ends) {
      ASSERT_TRUE(reader->waitForCallsDispatching(2, 20000)) << "no end notice";
      const testhost::ReadVarCall end = reader->calls()[1];
      EXPECT_EQ(end.handle, job);
      EXPECT_EQ(end.qualitiesType, VT_I2);
      EXPECT_EQ(end.scalarQuality, kQualityJobEnded);
      EXPECT_EQ(device->cyclicJobs().count(job), 0u);
      ASSERT_EQ(config->cancelCfgAsynchService(job, &ret), S_OK);
      EXPECT_EQ(ret, CSyAsyncServiceHandler::kNoSuchJob);
      EXPECT_FALSE(config->hasJob(job));
      device->failVariable(varOf("y", CFG_ACC_AREA_100), 0);
    } else {
      EXPECT_EQ(device->runCycle(), 1u);
      ASSERT_TRUE(reader->waitForCallsDispatching(2, 20000));
      EXPECT_EQ(reader->calls()[1].qualities, c.qualities);
      ASSERT_EQ(config->cancelCfgAsynchService(job, &ret), S_OK);
      EXPECT_EQ(ret, 0u);
    }
  }
}

// A read in a collection job of its own whose variable the device does not access: the read
// ends for the client (values, then quality 28), and the collection job it was the last of
// ends with it at the back-end; its thread ends too and the bookkeeping keeps neither.
TEST_F(CyclicTest, AReadEndedByItsReplyEndsTheCollectionJobItWasTheLastOf) {
  reader->makeFreeThreaded();
  DWORD ret = 0x55;
  const DWORD job = startCyclic(50, &ret);
  ASSERT_EQ(ret, 0u);
  ASSERT_EQ(device->cjServerJobs().size(), 1u);
  const DWORD cj = device->cjServerJobs().begin()->first;
  device->failVariable(varOf("y", CFG_ACC_AREA_100), 5);
  EXPECT_EQ(device->runCycle(), 1u);
  ASSERT_TRUE(reader->waitForCallsDispatching(2, 20000));
  EXPECT_EQ(reader->calls()[1].scalarQuality, kQualityJobEnded);
  EXPECT_TRUE(PlatformWaitForThreads(20000)) << "a thread of the ended job still runs";
  EXPECT_TRUE(device->cjServerJobs().empty());
  ASSERT_EQ(config->cancelCfgAsynchService(job, &ret), S_OK);
  EXPECT_EQ(ret, CSyAsyncServiceHandler::kNoSuchJob);
  EXPECT_FALSE(config->holdsCollectionJob(cj)) << "the collection job's thread is still held";
  device->failVariable(varOf("y", CFG_ACC_AREA_100), 0);
}

namespace {

// A client that cancels a job from inside that job's end notice, and signals the cancel's return.
class CCancelAtEndClient : public testhost::CRecordingReadVarCallback {
 public:
  STDMETHOD(OnDataChanged)(VARIANT vValues, VARIANT vQualities, VARIANT vClientHandles) override {
    const HRESULT hr = CRecordingReadVarCallback::OnDataChanged(vValues, vQualities, vClientHandles);
    if (cancel && vQualities.vt == VT_I2 && vQualities.iVal == kQualityJobEnded) {
      DWORD ret = 0x55;
      cancel->cancelCfgAsynchService(vClientHandles.ulVal, &ret);
      SetEvent(returned.get());
    }
    return hr;
  }
  CBoConfig* cancel = nullptr;  // null: no cancel inside
  CCoHandle returned{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
};

}  // namespace

// The configuration access's read that the device's refusal ends (a job of its own, or a read in
// a collection job): the client cancels it from inside the end notice, and the cancel returns;
// the read ends once and nothing of it stays. Control: the same cancel after the end notice.
TEST_F(CyclicTest, ACancelFromInsideTheEndNoticeOfAReadItsReplyEndedReturns) {
  struct Case {
    const char* name;
    DWORD ownThread;  // the setting: a job of its own
    bool inside;
  };
  const Case cases[] = {
      {"a job of its own, inside", 1, true},
      {"a read in a collection job, inside", 0, true},
      {"a job of its own, after the end notice", 1, false},
      {"a read in a collection job, after the end notice", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setCyclicThread(c.ownThread);
    CComPtr<CCancelAtEndClient> client = testhost::make<CCancelAtEndClient>();
    client->makeFreeThreaded();
    reader = client;
    if (c.inside) client->cancel = config;
    DWORD ret = 0x55;
    const DWORD job = startCyclic(100, &ret);
    ASSERT_EQ(ret, 0u);
    device->failVariable(varOf("y", CFG_ACC_AREA_100), 5);
    EXPECT_EQ(device->runCycle(), 1u);
    ASSERT_TRUE(reader->waitForCallsDispatching(2, 20000)) << "no end notice";
    if (c.inside && WaitForSingleObject(client->returned.get(), 20000) != WAIT_OBJECT_0) {
      // The callback thread hangs for good: end here rather than hold CI.
      std::fprintf(stderr, "FAILED: the cancel from inside the end notice did not return\n");
      std::fflush(stderr);
      std::_Exit(EXIT_FAILURE);
    }
    ASSERT_EQ(config->cancelCfgAsynchService(job, &ret), S_OK);
    EXPECT_EQ(ret, CSyAsyncServiceHandler::kNoSuchJob);
    EXPECT_TRUE(PlatformWaitForThreads(20000)) << "a thread of the ended read still runs";
    size_t ends = 0;
    for (const testhost::ReadVarCall& call : reader->calls())
      ends += call.qualitiesType == VT_I2 && call.scalarQuality == kQualityJobEnded ? 1 : 0;
    EXPECT_EQ(ends, 1u);
    EXPECT_TRUE(device->cyclicJobs().empty());
    EXPECT_TRUE(device->cjServerJobs().empty());
    device->failVariable(varOf("y", CFG_ACC_AREA_100), 0);
  }
}

TEST_F(CyclicTest, CancelOfAJobTheDeviceDoesNotRun) {
  DWORD ret = 0;
  // Neither the handler nor the device knows the job.
  ASSERT_EQ(config->cancelCfgAsynchService(0x4711, &ret), S_OK);
  EXPECT_EQ(ret, CSyAsyncServiceHandler::kNoSuchJob);
  // Not the object's to remove: the number may be a job of another object on the device.
  EXPECT_TRUE(device->cjServerCalls().empty());
  EXPECT_TRUE(calls("stopCyclicRead").empty());
}
