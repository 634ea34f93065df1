// Asynchronous and cyclic configuration access: the direction table of reads, the offline read
// job, the refusals of asynchronous writes and the cancellation.
#include <gtest/gtest.h>

#include <vector>

#include "../bf/bf_test_support.h"
#include "bo/bfcfg/bo_config.h"
#include "bo/bfcfg/cfg_codes.h"
#include "config_probe.h"
#include "platform/com_object.h"
#include "testhost/objects.h"
#include "testhost/progress_sink.h"
#include "testhost/project.h"
#include "testhost/read_var_callback.h"

using bftest::BfTable;
using bftest::TestTypCont;
using cfgtest::CfgCont;

namespace {

constexpr GUID kObject = platform::makeGuid("6E1F0A42-9B3D-4C57-8E21-7D4B5A9C3F10");
// Answer to a read that sets both the online and the offline bit. The direction table expects it
// whether or not the object is online, so the contradiction is found before the online state
// matters.
constexpr DWORD kBothDirections = 0xBE040009;
constexpr DWORD kAsyncNotOnline = 0xBE040018;

// The probe that also records the jobs it is asked to create and answers removals as set.
class CAsyncProbe : public cfgtest::CConfigProbe {
 public:
  using cfgtest::CConfigProbe::createAsyncService;
  // Creates nothing: it notes what it was asked for and answers success with the fixed job id 42,
  // so a test can tell a job id that was handed on from one left untouched. The lists are appended
  // to and never cleared, so their contents describe one job only while there has been a single
  // creation.
  DWORD createAsyncService(IUnknown* pCallback, DWORD kind, DWORD* pJobId, const SySysVarList& values) override {
    ++creations;
    createdKind = kind;
    callback = pCallback;
    for (const auto& [addr, value] : values) {
      addresses.push_back(addr.address);
      // The value is converted only to learn its VARIANT type. The type has to be read before
      // VariantClear, which sets it back to VT_EMPTY and frees a string the conversion may have
      // allocated.
      VARIANT converted;
      VariantInit(&converted);
      CfgVariantConvert::constVal2Variant(converted, value);
      valueTypes.push_back(converted.vt);
      VariantClear(&converted);
    }
    *pJobId = 42;
    return 0;
  }
  // Notes each id, even when the answer is a failure, and leaves the caller without a device job
  // list, so a cancellation here ends with removeAnswer alone.
  DWORD cancelForClient(DWORD jobId, std::shared_ptr<SyDeviceJobs>& device) override {
    device.reset();
    removed.push_back(jobId);
    return removeAnswer;
  }

  int creations = 0;
  DWORD createdKind = 0;
  // Kept without a reference, for comparing identity only; it must not be called through.
  IUnknown* callback = nullptr;
  std::vector<DWORD> addresses;
  std::vector<VARTYPE> valueTypes;
  std::vector<DWORD> removed;
  // Unless a test sets another answer, each job counts as unknown.
  DWORD removeAnswer = kNoSuchJob;
};

// Sets up one online-capable object in exclusive state, bound to a container with the operands x
// and y. It has no project context at first; tests that need record addresses call placeInProject
// themselves.
class AsyncTest : public ::testing::Test {
 protected:
  AsyncTest() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // y has to become a REAL before the symbols are filled in from the table. This is what lets
    // the tests tell the two operands apart by type: x arrives as VT_I4, y as VT_R4.
    table.t.findEntry(table.y)->setTypeID(StTypeID{ST_REAL});
    table.fillWithSymbols(types);
    EXPECT_TRUE(cont.init());
    config = make(GS_Exclusive);
    sink = testhost::make<testhost::CRecordingProgress>();
  }
  // The interfaces are released by hand because members are destroyed only after this body, which
  // would be after CoUninitialize.
  ~AsyncTest() override {
    config.Release();
    sink.Release();
    project.Release();
    CoUninitialize();
  }

  // Makes a further probe on the same container, so handles obtained through `config` can be used
  // with it as well. The container must be initialised before this is called.
  CComPtr<CAsyncProbe> make(GlobState start) {
    CComPtr<CAsyncProbe> probe = testhost::make<CAsyncProbe>();
    probe->startIn(start);
    EXPECT_TRUE(probe->setBfInstCont(&cont, 0));
    return probe;
  }
  // The object gets a project context whose logical address has object number 0x21.
  void placeInProject() { placeInProject(config); }
  void placeInProject(cfgtest::CConfigProbe* probe) {
    project = testhost::make<testhost::CHostProject>();
    testhost::ProjectObject object;
    object.name = "Heater_1";
    // The object number sits in the upper 16 bits: 0x21 << 16 is 0x00210000, and with the 3 the
    // address becomes 0x00210003.
    object.logicalAddress = 3 | (0x21u << 16);
    project->setObject(kObject, object);
    probe->CObjIdHolder::init(kObject);
    probe->setContext(project->contextOf(kObject));
  }
  IUnknown* cb() const { return static_cast<IMC_ProcessProgress*>(sink.p); }
  // The progress sink merely stands in as a non-null online interface; there is no device behind
  // it. Passing nullptr to setOnline takes the object offline again.
  void goOnline(CAsyncProbe* probe) { probe->setOnline(cb()); }
  // An unknown name fails the test but still yields an empty handle, so the operand pointer is not
  // dereferenced when null.
  CfgHdl handle(const char* name) {
    StASMBfOperandPtr op = cont.getOperandByName(String(name));
    EXPECT_TRUE(op) << name;
    return op ? config->operandToCfgHdl(*op) : CfgHdl{};
  }

  BfTable table;
  TestTypCont types{&table.holder};
  CfgCont cont{&table.holder, &types};
  CComPtr<testhost::CHostProject> project;
  CComPtr<CAsyncProbe> config;
  CComPtr<testhost::CRecordingProgress> sink;
};

}  // namespace

// No direction bit means offline, and the offline bit alone reads offline even on an online
// object. Refusals also return S_OK; the reason is found only in `ret`.
TEST_F(AsyncTest, ReadDirectionTable) {
  struct Case {
    bool online;
    DWORD access;
    DWORD ret;
    bool offlineJob;
  };
  const Case cases[] = {
      {false, CFG_ACC_ONLINE, kAsyncNotOnline, false},
      {false, CFG_ACC_ONLINE | CFG_ACC_OFFLINE, kBothDirections, false},
      {true, CFG_ACC_ONLINE | CFG_ACC_OFFLINE, kBothDirections, false},
      {false, 0, 0, true},
      {false, CFG_ACC_OFFLINE, 0, true},
      {true, CFG_ACC_OFFLINE, 0, true},
  };
  placeInProject();
  CfgHdl hdls[] = {handle("x")};
  for (const Case& c : cases) {
    // The same object serves all cases, so the online state of the previous one has to be undone
    // first.
    config->setOnline(nullptr);
    if (c.online) goOnline(config);
    // The counter runs on through the cases: the last three raise it to 1, 2 and 3, so only the
    // difference tells whether this case made a job.
    const int before = config->creations;
    DWORD job = 0;
    DWORD ret = 0;
    EXPECT_EQ(config->readCfgAsynchByHdl(1, hdls, c.access, 0, cb(), &job, &ret), S_OK);
    EXPECT_EQ(ret, c.ret) << std::hex << c.access << " online " << c.online;
    EXPECT_EQ(config->creations - before, c.offlineJob ? 1 : 0) << std::hex << c.access << " online " << c.online;
  }
}

TEST_F(AsyncTest, OfflineReadHandsAddressesAndValuesToTheJob) {
  placeInProject();
  CfgHdl hdls[] = {handle("x"), handle("y")};
  DWORD job = 0;
  DWORD ret = 0;
  ASSERT_EQ(config->readCfgAsynchByHdl(2, hdls, 0, 0, cb(), &job, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(job, 42u);
  EXPECT_EQ(config->createdKind, 1u);
  EXPECT_EQ(config->callback, cb());
  EXPECT_EQ(config->valueTypes, (std::vector<VARTYPE>{VT_I4, VT_R4}));
  ASSERT_EQ(config->addresses.size(), 2u);
  // The mask keeps the top five bits, so the address of x must lie between 0x40000000 and
  // 0x47FFFFFF.
  EXPECT_EQ(config->addresses[0] & 0xF8000000u, 0x40000000u);
}

// The empty handle stands between two good ones, so neither the entry before it nor the one after
// it may lead to a job for part of the list. The caller's job id keeps its 7.
TEST_F(AsyncTest, OfflineReadMakesNoJobWhenOneEntryFails) {
  placeInProject();
  CfgHdl hdls[] = {handle("x"), CfgHdl{}, handle("y")};
  DWORD job = 7;
  DWORD ret = 0;
  EXPECT_EQ(config->readCfgAsynchByHdl(3, hdls, CFG_ACC_OFFLINE, 0, cb(), &job, &ret), S_OK);
  EXPECT_EQ(ret, CFG_RET_INTERNAL);
  EXPECT_EQ(config->creations, 0);
  EXPECT_EQ(job, 7u);

  // Without a logical address no record can be made.
  CComPtr<CAsyncProbe> unplaced = make(GS_Exclusive);
  // The handle itself is good, since both probes share the container; what this object lacks is
  // the project context.
  CfgHdl one[] = {handle("x")};
  EXPECT_EQ(unplaced->readCfgAsynchByHdl(1, one, 0, 0, cb(), &job, &ret), S_OK);
  EXPECT_EQ(ret, CFG_RET_INTERNAL);
  EXPECT_EQ(unplaced->creations, 0);
}

// The object is not yet in a project, and still the answer is "not found" and not the internal
// error of a missing address: names are resolved before addresses are needed.
TEST_F(AsyncTest, ReadByNameStopsAtAnUnknownName) {
  const char* names[] = {"x", "nope"};
  DWORD job = 7;
  DWORD ret = 0;
  EXPECT_EQ(config->readCfgAsynchByName(2, names, 0, 0, cb(), &job, &ret), S_OK);
  EXPECT_EQ(ret, CFG_RET_NOT_FOUND);
  EXPECT_EQ(job, 7u);
  EXPECT_EQ(config->creations, 0);
  // A missing job pointer is reported through the HRESULT, unlike the unknown name, which gives
  // S_OK and a code in `ret`.
  EXPECT_EQ(config->readCfgAsynchByName(2, names, 0, 0, cb(), nullptr, &ret), E_POINTER);

  placeInProject();
  const char* good[] = {"y"};
  EXPECT_EQ(config->readCfgAsynchByName(1, good, 0, 0, cb(), &job, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(job, 42u);
}

// The cycle -1 arrives as 0xFFFFFFFF. The call counts as a success, as `ret` goes from 0x55 to 0,
// yet no job is created and the job id stays 7.
TEST_F(AsyncTest, OnlineReadWithNegativeCycleStartsNothing) {
  goOnline(config);
  CfgHdl hdls[] = {handle("x")};
  DWORD job = 7;
  DWORD ret = 0x55;
  EXPECT_EQ(config->readCfgAsynchByHdl(1, hdls, CFG_ACC_ONLINE, static_cast<DWORD>(-1), cb(), &job, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(job, 7u);
  EXPECT_EQ(config->creations, 0);
}

TEST_F(AsyncTest, AsyncWriteRefusals) {
  const char* names[] = {"x"};
  VARIANT values;
  VariantInit(&values);
  DWORD ret = 0;
  // The offline bit is refused before the state is asked.
  CComPtr<CAsyncProbe> down = make(GS_ShutDown);
  EXPECT_EQ(down->writeCfgAsynchByName(1, names, CFG_ACC_OFFLINE, values, cb(), 0, &ret), S_OK);
  EXPECT_EQ(ret, CFG_RET_ACCESS_REFUSED);
  EXPECT_EQ(down->writeCfgAsynchByName(1, names, 0, values, cb(), 0, &ret), S_OK);
  EXPECT_EQ(ret, CFG_RET_STATE);

  // Checked as if online, then refused for want of the online interface.
  CfgHdl hdls[] = {handle("x")};
  EXPECT_EQ(config->writeCfgAsynchByHdl(1, hdls, 0, values, cb(), 0, &ret), S_OK);
  EXPECT_EQ(ret, CFG_RET_NOT_ONLINE);
  // The object is still offline, yet the answer is now a refused access: the access bits are
  // checked before the online interface is looked for.
  EXPECT_EQ(config->writeCfgAsynchByHdl(1, hdls, CFG_ACC_ONLINE | CFG_ACC_AREA_100, values, cb(), 0, &ret), S_OK);
  EXPECT_EQ(ret, CFG_RET_ACCESS_REFUSED);
}

TEST_F(AsyncTest, CancelPassesTheHandlersAnswer) {
  DWORD ret = 0;
  // Unknown job, offline object: the handler's "not found" is the result.
  EXPECT_EQ(config->cancelCfgAsynchService(9, &ret), S_OK);
  EXPECT_EQ(ret, CSyAsyncServiceHandler::kNoSuchJob);
  EXPECT_EQ(config->removed, (std::vector<DWORD>{9}));

  // Success and "no such job" reach the caller unchanged, while the handler's general failure is
  // turned into CFG_RET_INTERNAL.
  config->removeAnswer = 0;
  EXPECT_EQ(config->cancelCfgAsynchService(10, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  config->removeAnswer = CSyAsyncServiceHandler::kFailed;
  EXPECT_EQ(config->cancelCfgAsynchService(11, &ret), S_OK);
  EXPECT_EQ(ret, CFG_RET_INTERNAL);
  EXPECT_EQ(config->cancelCfgAsynchService(11, nullptr), E_POINTER);

  // No state check: a shut-down object cancels too.
  CComPtr<CAsyncProbe> down = make(GS_ShutDown);
  down->removeAnswer = 0;
  EXPECT_EQ(down->cancelCfgAsynchService(12, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
}

// With the object's own job bookkeeping: one offline job that reports the values to the
// client, and no job at all after a failure.
TEST_F(AsyncTest, OfflineReadMakesOneJobOfTheBookkeeping) {
  // The plain probe is used here because CAsyncProbe answers job creation itself and would leave
  // the bookkeeping empty.
  CComPtr<cfgtest::CConfigProbe> real = testhost::make<cfgtest::CConfigProbe>();
  real->startIn(GS_Exclusive);
  ASSERT_TRUE(real->setBfInstCont(&cont, 0));
  placeInProject(real);
  CComPtr<testhost::CRecordingReadVarCallback> client = testhost::make<testhost::CRecordingReadVarCallback>();
  // Reports come on the job's callback thread; this thread does not pump while it waits.
  ASSERT_EQ(client->makeFreeThreaded(), S_OK);
  IUnknown* clientUnknown = static_cast<IReadVarAsyncCallback*>(client.p);

  CfgHdl bad[] = {handle("x"), CfgHdl{}};
  DWORD job = 7;
  DWORD ret = 0;
  EXPECT_EQ(real->readCfgAsynchByHdl(2, bad, 0, 0, clientUnknown, &job, &ret), S_OK);
  EXPECT_EQ(ret, CFG_RET_INTERNAL);
  CfgHdl hdls[] = {handle("x"), handle("y")};
  // Both handles are good this time; the missing client alone makes the handler refuse, and no job
  // may be left behind.
  EXPECT_EQ(real->readCfgAsynchByHdl(2, hdls, 0, 0, nullptr, &job, &ret), S_OK);
  EXPECT_EQ(ret, CSyAsyncServiceHandler::kFailed);
  EXPECT_EQ(real->jobCount(), 0u);
  EXPECT_TRUE(client->calls().empty());

  ASSERT_EQ(real->readCfgAsynchByHdl(2, hdls, 0, 0, clientUnknown, &job, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(real->jobCount(), 1u);
  EXPECT_TRUE(real->hasJob(job));
  // Job ids lie between 0x10000 and 0x7FFFFFFF: they do not fit into 16 bits, and the top bit
  // stays clear.
  EXPECT_GT(job, 0xFFFFu);
  EXPECT_LT(job, 0x80000000u);
  ASSERT_TRUE(client->waitForCalls(1, 20000));
  const auto calls = client->calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].handle, job);
  EXPECT_EQ(calls[0].types, (std::vector<VARTYPE>{VT_I4, VT_R4}));

  // The job outlives its first report, so cancelling it still succeeds and only then does the
  // count fall to 0.
  EXPECT_EQ(real->cancelCfgAsynchService(job, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(real->jobCount(), 0u);
}

namespace {

// The configuration object whose changed values go to its own job bookkeeping.
class CChangeProbe : public cfgtest::CConfigProbe {
 public:
  // Names the handler's version explicitly, so that an override in between cannot keep the change
  // from the jobs.
  DWORD onDataChanged(const SySysVarList& values) override {
    return CSyAsyncServiceHandler::onDataChanged(values);
  }
};

}  // namespace

// Two reports are expected: the values at the start of the job, then the values after the change.
TEST_F(AsyncTest, ChangedOfflineValueReachesTheReadingClient) {
  CComPtr<CChangeProbe> real = testhost::make<CChangeProbe>();
  real->startIn(GS_Exclusive);
  ASSERT_TRUE(real->setBfInstCont(&cont, 0));
  placeInProject(real);
  CComPtr<testhost::CRecordingReadVarCallback> client = testhost::make<testhost::CRecordingReadVarCallback>();
  // Reports come on the job's callback thread; this thread does not pump while it waits.
  ASSERT_EQ(client->makeFreeThreaded(), S_OK);
  CfgHdl hdls[] = {handle("x"), handle("y")};
  DWORD job = 0;
  DWORD ret = 0;
  ASSERT_EQ(real->readCfgAsynchByHdl(2, hdls, 0, 0, static_cast<IReadVarAsyncCallback*>(client.p), &job, &ret), S_OK);
  ASSERT_EQ(ret, 0u);

  StASMBfOperandPtr x = cont.getOperandByName(String("x"));
  ASSERT_TRUE(x);
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = 99;
  ASSERT_EQ(cont.setActValByOperand(x.get(), v), 0);
  // The value was set directly in the container, so the test announces the change to the object
  // itself.
  real->onCfgVarChanged(*x);
  ASSERT_TRUE(client->waitForCalls(2, 20000));
  const auto calls = client->calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].handle, job);
  // The second report carries both values of the job, not just the changed one, in the order of
  // the handles; x is therefore at index 0.
  ASSERT_EQ(calls[1].numbers.size(), 2u);
  EXPECT_EQ(calls[1].numbers[0], 99);
}
