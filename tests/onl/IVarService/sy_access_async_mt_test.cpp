// The engine's asynchronous reads and cancel over the debug-service back-end, the host's
// collection-job server and the device double: the mode table, a cyclic read whose values
// reach the client on its callback thread, the cancel actions 0x20 / 0x80 on the collection
// job, what a refused start or a failed re-registration leaves at the server and in the
// bookkeeping, and the end of jobs by their replies (a variable not accessed, also in one of
// two reads of a collection job; a failed merged reply).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "../../co/settings/settings_test_env.h"
#include "base/st/symacc/cbjobs/sy_device_jobs.h"
#include "base/st/symacc/conv/sy_result_codes.h"
#include "co/settings/co_settings.h"
#include "onl/IVarService/sym_access.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "sy_access_online_fixture.h"
#include "test_support/threads.h"
#include "testhost/device.h"
#include "testhost/objects.h"
#include "testhost/read_var_callback.h"

namespace {

constexpr DWORD kWait = 20000;

// The debug services' back-end with a hook after each collection-job look-up: what other
// threads do at the server between a start's look-up and its start. A look-up can also be
// refused before it reaches the server, as the server's apartment refuses a call it is too
// busy for ("retry later").
class HookedSymAccess : public SymAccess {
 public:
  HookedSymAccess(IUnknown* online, std::function<void()>& afterAssign, const HRESULT& assignRefusal,
                  std::function<void()>& afterCancelMember)
      : SymAccess(online),
        m_afterAssign(afterAssign),
        m_assignRefusal(assignRefusal),
        m_afterCancelMember(afterCancelMember) {}
  HRESULT assignCJob(DWORD period, DWORD flags, DWORD jobID, DWORD* pCJ, DWORD* pStatus) override {
    if (FAILED(m_assignRefusal)) return m_assignRefusal;
    const HRESULT hr = SymAccess::assignCJob(period, flags, jobID, pCJ, pStatus);
    if (std::function<void()> hook = std::exchange(m_afterAssign, nullptr)) hook();
    return hr;
  }
  HRESULT cancelMember(DWORD jobID, DWORD* pdwRet, OnlCancelResult& cancel, CJEntry& entry) override {
    const HRESULT hr = SymAccess::cancelMember(jobID, pdwRet, cancel, entry);
    if (std::function<void()> hook = std::exchange(m_afterCancelMember, nullptr)) hook();
    return hr;
  }

 private:
  std::function<void()>& m_afterAssign;        // the fixture's, run once
  const HRESULT& m_assignRefusal;              // the fixture's
  std::function<void()>& m_afterCancelMember;  // the fixture's, run once
};

// The online engine with a back-end that runs a hook after its first collection-job look-up.
class EngineAsync : public ::testing::Test, public sytest::OnlineEngineFixture {
 protected:
  EngineAsync() : OnlineEngineFixture(COINIT_MULTITHREADED) {
    instance().backEnds = [this](bool) -> std::unique_ptr<OnlVarServices> {
      return std::make_unique<HookedSymAccess>(instance().online, afterAssign, assignRefusal, afterCancelMember);
    };
  }
  ~EngineAsync() override { reader.Release(); }
  HRESULT read(const char* name, DWORD option, DWORD period, DWORD& job, DWORD& result) {
    return readFor(reader, name, option, period, job, result);
  }
  HRESULT readFor(IReadVarAsyncCallback* client, const char* name, DWORD option, DWORD period, DWORD& job,
                  DWORD& result) {
    VARIANT hdl = handle(name);
    const HRESULT hr = engine.readAsynchByHdl(1, &hdl, option, period, client, job, result);
    VariantClear(&hdl);
    return hr;
  }
  // Nothing of the job stays: no job on the device or at the server, and the bookkeeping no
  // longer knows it (its cancel answers no such job).
  void expectGone(DWORD job) {
    EXPECT_TRUE(device->cyclicJobs().empty());
    EXPECT_TRUE(device->cjServerJobs().empty());
    EXPECT_EQ(device->runCycle(), 0u);
    DWORD result = 0xDEAD;
    EXPECT_EQ(engine.cancelAsynchService(job, result), S_OK);
    EXPECT_EQ(result, CSyAsyncServiceHandler::kNoSuchJob);
    EXPECT_FALSE(instance().jobs.hasJob(job));
  }
  // A collection job of period 100 at the server, of the kind a read with option joins, that no
  // thread serves (another client of the server left it): the server's kind is taken from a read
  // of its own, cancelled before.
  void leaveCollectionJobNoThreadServes(DWORD option, DWORD& orphan) {
    DWORD job = 0;
    DWORD result = 0xDEAD;
    ASSERT_EQ(read("pos", option, 100, job, result), S_OK);
    ASSERT_EQ(result, 0u);
    ASSERT_EQ(device->cjServerJobs().size(), 1u);
    const DWORD cjKind = device->cjServerJobs().begin()->second.kind;
    ASSERT_EQ(engine.cancelAsynchService(job, result), S_OK);
    ASSERT_TRUE(device->cjServerJobs().empty());
    DWORD status = 0;
    DWORD ret = 0xDEAD;
    ASSERT_EQ(device->getNewESJobID(&orphan, &status), S_OK);
    ASSERT_EQ(device->initCJService(100, cjKind, orphan, nullptr, &ret), S_OK);
    ASSERT_EQ(ret, 0u);
  }
  // Cyclic reads of "pos" and "temp" (option, period 100), which share one collection job `cj`.
  void startTwoReads(DWORD option, DWORD& pos, DWORD& temp, DWORD& cj) {
    DWORD result = 0xDEAD;
    ASSERT_EQ(read("pos", option, 100, pos, result), S_OK);
    ASSERT_EQ(result, 0u);
    ASSERT_EQ(read("temp", option, 100, temp, result), S_OK);
    ASSERT_EQ(result, 0u);
    ASSERT_EQ(device->cjServerJobs().size(), 1u);
    cj = device->cjServerJobs().begin()->first;
  }
  size_t serverCalls(const char* method) const {
    size_t n = 0;
    for (const auto& call : device->cjServerCalls()) n += call.method == method ? 1 : 0;
    return n;
  }

  CComPtr<testhost::CRecordingReadVarCallback> reader = testhost::make<testhost::CRecordingReadVarCallback>();
  std::function<void()> afterAssign;
  HRESULT assignRefusal = S_OK;
  std::function<void()> afterCancelMember;  // on the removal's thread, after the server's answer
};

}  // namespace

// Option bits 0-1 and the connection choose device, stored values or a refusal; an offline
// read of period 0 is refused only while the setting says 1.
TEST_F(EngineAsync, TheModeTableChoosesDeviceStoredValuesOrARefusal) {
  settings_test::SettingsEnvironment settings;
  struct Case {
    DWORD option;
    bool connected;
    DWORD result;
    bool reachesServer;
  };
  // Offline reads take system variables of the standard table only: pos answers 0xBE040032.
  constexpr DWORD kOffline = 0xBE040032;
  const Case cases[] = {
      {0, true, 0, true},            {1, true, 0, true},
      {2, true, kOffline, false},    {3, true, 0xBE040018, false},
      {0, false, kOffline, false},   {2, false, kOffline, false},
      {1, false, 0xBE040009, false}, {3, false, 0xBE040009, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "option " << c.option << (c.connected ? " connected" : " not connected"));
    instance().online = c.connected ? online() : nullptr;
    const size_t before = serverCalls("startService");
    DWORD job = 0;
    DWORD result = 0xDEAD;
    ASSERT_EQ(read("pos", c.option, 100, job, result), S_OK);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(serverCalls("startService") - before, c.reachesServer ? 1u : 0u);
    if (c.result == 0) {
      EXPECT_TRUE(instance().jobs.hasJob(job));
    }
  }

  instance().online = nullptr;
  DWORD job = 0;
  DWORD result = 0xDEAD;
  ASSERT_EQ(read("pos", 2, 0, job, result), S_OK);
  EXPECT_EQ(result, kOffline);
  ASSERT_EQ(CCoSettings::setValue(SETTINGS_ROOT_MACHINE, SymbolAccessImpl::kSingleAsyncOfflineSetting, 1), 0);
  ASSERT_EQ(read("pos", 2, 0, job, result), S_OK);
  EXPECT_EQ(result, 0xBE040009u);
}

// A type refuses every asynchronous read and cancel.
TEST(EngineAsyncTypes, ATypeRefuses) {
  sytest::EngineFixture type;
  VARIANT none;
  VariantInit(&none);
  DWORD job = 0;
  DWORD result = 0;
  EXPECT_EQ(type.engine.readAsynchByHdl(1, &none, 0, 100, nullptr, job, result), S_OK);
  EXPECT_EQ(result, 0xFFFFu);
  EXPECT_EQ(type.engine.cancelAsynchService(1, result), static_cast<HRESULT>(0xFFFF));
}

// A cyclic read joins a collection job of its period; each device cycle's value reaches the
// client on its callback thread, not on the thread that runs the device.
TEST_F(EngineAsync, ACyclicReadDeliversTheDevicesChangesOnTheCallbackThread) {
  DWORD job = 0;
  DWORD result = 0xDEAD;
  ASSERT_EQ(read("pos", 1, 100, job, result), S_OK);
  ASSERT_EQ(result, 0u);
  const auto cjs = device->cjServerJobs();
  ASSERT_EQ(cjs.size(), 1u);
  const DWORD cj = cjs.begin()->first;
  EXPECT_EQ(cjs.begin()->second.members, (std::set<DWORD>{job}));
  EXPECT_TRUE(instance().jobs.holdsCollectionJob(cj));  // the collection job's own thread

  device->setVariable(var(0), 41);
  ASSERT_EQ(device->runCycle(), 1u);
  ASSERT_TRUE(reader->waitForCalls(1, kWait));
  device->setVariable(var(0), 42);
  ASSERT_EQ(device->runCycle(), 1u);
  ASSERT_TRUE(reader->waitForCalls(2, kWait));
  const auto calls = reader->calls();
  EXPECT_EQ(calls[0].numbers, std::vector<double>{41.0});
  EXPECT_EQ(calls[1].numbers, std::vector<double>{42.0});
  EXPECT_EQ(calls[1].handle, job);
  EXPECT_NE(calls[1].thread, GetCurrentThreadId());
}

// Cancelling a member of a collection job that goes on updates it (0x80); cancelling the last
// one removes it from the device and from the bookkeeping (0x20).
TEST_F(EngineAsync, CancelUpdatesOrRemovesTheCollectionJob) {
  DWORD first = 0;
  DWORD second = 0;
  DWORD result = 0xDEAD;
  ASSERT_EQ(read("pos", 1, 100, first, result), S_OK);
  ASSERT_EQ(result, 0u);
  ASSERT_EQ(read("temp", 1, 100, second, result), S_OK);
  ASSERT_EQ(result, 0u);
  ASSERT_EQ(device->cjServerJobs().size(), 1u);
  const DWORD cj = device->cjServerJobs().begin()->first;

  ASSERT_EQ(engine.cancelAsynchService(first, result), S_OK);
  EXPECT_EQ(result, 0u);
  EXPECT_FALSE(instance().jobs.hasJob(first));
  EXPECT_TRUE(instance().jobs.holdsCollectionJob(cj));
  EXPECT_EQ(device->cjServerJobs().at(cj).members, (std::set<DWORD>{second}));
  EXPECT_EQ(device->cyclicJobs().size(), 1u);
  // The member left goes on getting the device's values through the collection job (after
  // the end notice of the cancelled one).
  device->setVariable(var(1), 0x40490FDB);  // 3.1415927f
  ASSERT_EQ(device->runCycle(), 1u);
  ASSERT_TRUE(reader->waitForCalls(2, kWait));
  EXPECT_EQ(reader->calls().back().handle, second);
  EXPECT_EQ(reader->calls().back().numbers, std::vector<double>{static_cast<double>(3.1415927F)});

  ASSERT_EQ(engine.cancelAsynchService(second, result), S_OK);
  EXPECT_EQ(result, 0u);
  EXPECT_TRUE(device->cjServerJobs().empty());
  EXPECT_TRUE(device->collectionJobs().empty());
  EXPECT_FALSE(instance().jobs.holdsCollectionJob(cj));
  EXPECT_EQ(device->runCycle(), 0u);

  // A job nobody holds: the bookkeeping's 13 stays when the device knows none either.
  ASSERT_EQ(engine.cancelAsynchService(0x4711, result), S_OK);
  EXPECT_EQ(result, testhost::CHostDevice::kNoSuchJob);
}

// A start that found a collection job which its last member's cancel ends before the start
// reaches it joins a new one instead of failing with the server's 0x0D.
TEST_F(EngineAsync, AStartWhoseCollectionJobEndedMeanwhileJoinsANewOne) {
  DWORD first = 0;
  DWORD result = 0xDEAD;
  ASSERT_EQ(read("pos", 1, 100, first, result), S_OK);
  ASSERT_EQ(result, 0u);
  ASSERT_EQ(device->cjServerJobs().size(), 1u);
  const DWORD ended = device->cjServerJobs().begin()->first;
  afterAssign = [this, first] {
    DWORD cj = 0, action = 0, remaining = 0, ret = 0xDEAD;
    EXPECT_EQ(device->removeJob(first, &cj, &action, &remaining, &ret), S_OK);
    EXPECT_EQ(ret, 0u);
    EXPECT_EQ(action, static_cast<DWORD>(CJ_ACTION_REMOVE_CJ));
  };

  DWORD second = 0;
  result = 0xDEAD;
  ASSERT_EQ(read("temp", 1, 100, second, result), S_OK);
  EXPECT_EQ(result, 0u);
  const auto cjs = device->cjServerJobs();
  ASSERT_EQ(cjs.size(), 1u);
  EXPECT_NE(cjs.begin()->first, ended);
  EXPECT_EQ(cjs.begin()->second.members, (std::set<DWORD>{second}));
  EXPECT_TRUE(instance().jobs.hasJob(second));
  device->setVariable(var(1), 0x40490FDB);  // 3.1415927f
  ASSERT_EQ(device->runCycle(), 1u);
  ASSERT_TRUE(reader->waitForCalls(1, kWait));
  EXPECT_EQ(reader->calls().back().handle, second);
}

// A start whose collection-job look-up is refused ("retry later", nothing done at the server)
// has done nothing either: it answers the refusal and no job, nothing of it stays at the server,
// on the device or in the bookkeeping, and the client hears nothing of it (no end notice of a
// job it was never given). Called again, the start runs as if it were the first.
TEST_F(EngineAsync, AStartWhoseCollectionJobLookUpIsRefusedHasDoneNothing) {
  assignRefusal = RPC_E_SERVERCALL_RETRYLATER;
  DWORD job = 0xDEAD;
  DWORD result = 0xDEAD;
  EXPECT_EQ(read("pos", 1, 100, job, result), RPC_E_SERVERCALL_RETRYLATER);
  EXPECT_EQ(job, 0u);
  EXPECT_EQ(serverCalls("initCJService"), 0u);
  EXPECT_EQ(serverCalls("startService"), 0u);
  EXPECT_TRUE(device->cjServerJobs().empty());
  EXPECT_TRUE(device->cyclicJobs().empty());
  EXPECT_TRUE(device->collectionJobs().empty());
  EXPECT_TRUE(PlatformWaitForThreads(kWait)) << "a callback thread of the refused start still runs";
  EXPECT_TRUE(reader->calls().empty());

  assignRefusal = S_OK;
  result = 0xDEAD;
  ASSERT_EQ(read("pos", 1, 100, job, result), S_OK);
  ASSERT_EQ(result, 0u);
  ASSERT_EQ(device->cjServerJobs().size(), 1u);
  EXPECT_EQ(device->cjServerJobs().begin()->second.members, (std::set<DWORD>{job}));
  device->setVariable(var(0), 7);
  ASSERT_EQ(device->runCycle(), 1u);
  ASSERT_TRUE(reader->waitForCalls(1, kWait));
  for (const testhost::ReadVarCall& call : reader->calls()) EXPECT_EQ(call.handle, job);
  ASSERT_EQ(engine.cancelAsynchService(job, result), S_OK);
  EXPECT_EQ(result, 0u);
  EXPECT_TRUE(device->cjServerJobs().empty());
  EXPECT_TRUE(device->cyclicJobs().empty());
}

// A read of period 0 is delivered once on a thread of its own.
TEST_F(EngineAsync, AOneTimeReadDeliversOnce) {
  device->setVariable(var(0), 9);
  DWORD job = 0;
  DWORD result = 0xDEAD;
  ASSERT_EQ(read("pos", 1, 0, job, result), S_OK);
  EXPECT_EQ(result, 0u);
  EXPECT_NE(job, 0u);
  ASSERT_TRUE(reader->waitForCalls(1, kWait));
  EXPECT_EQ(reader->calls()[0].handle, job);
}

// A start the server refuses in the collection job set up for it leaves neither that empty
// collection job at the server nor its thread in the bookkeeping; the next read finds the
// server as before and sets up one of its own.
TEST_F(EngineAsync, ARefusedFirstStartLeavesNoEmptyCollectionJob) {
  struct Case {
    const char* name;
    DWORD refusal;
  };
  const Case cases[] = {{"a job limit of the device", CJ_RET_LIMIT}, {"another kind", CJ_RET_MISMATCH}};
  // The device's limits are known once a back-end asked for them; then one variable per job.
  { SymAccess first(online()); }
  ASSERT_EQ(device->setJobLimitsEx(1, testhost::CHostDevice::kJobLimitFourth), S_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Two variables pass the limit; the mismatch is the server's answer as it comes.
    if (c.refusal == CJ_RET_MISMATCH) device->answerNextCall("startService", S_OK, CJ_RET_MISMATCH);
    VARIANT handles[2] = {handle("pos"), handle("temp")};
    const DWORD count = c.refusal == CJ_RET_LIMIT ? 2 : 1;
    DWORD job = 0;
    DWORD result = 0;
    ASSERT_EQ(engine.readAsynchByHdl(count, handles, 1, 100, reader, job, result), S_OK);
    for (VARIANT& h : handles) VariantClear(&h);
    EXPECT_EQ(result, c.refusal);
    DWORD cj = 0;
    for (const auto& call : device->cjServerCalls())
      if (call.method == "initCJService") cj = call.cj;
    ASSERT_NE(cj, 0u);
    EXPECT_TRUE(device->cjServerJobs().empty());
    EXPECT_FALSE(instance().jobs.holdsCollectionJob(cj));
    EXPECT_FALSE(instance().jobs.hasJob(job));

    DWORD next = 0;
    ASSERT_EQ(read("pos", 1, 100, next, result), S_OK);
    ASSERT_EQ(result, 0u);
    const auto cjs = device->cjServerJobs();
    ASSERT_EQ(cjs.size(), 1u);
    EXPECT_EQ(cjs.begin()->second.members, (std::set<DWORD>{next}));
    ASSERT_EQ(engine.cancelAsynchService(next, result), S_OK);
    EXPECT_EQ(result, 0u);
  }
}

// A member's cancel whose collection job the server cannot register anew on the device: the
// server answers the device's code with the member gone and the collection job going on with
// the job left; the bookkeeping's record of the collection job follows the server, as after a
// cancel that succeeds.
TEST_F(EngineAsync, ACancelWhoseReRegistrationFailsLeavesTheRecordAsTheServerHasIt) {
  constexpr WORD kDeviceRefuses = 5;
  DWORD first = 0;
  DWORD second = 0;
  DWORD result = 0xDEAD;
  ASSERT_EQ(read("pos", 1, 100, first, result), S_OK);
  ASSERT_EQ(result, 0u);
  ASSERT_EQ(read("temp", 1, 100, second, result), S_OK);
  ASSERT_EQ(result, 0u);
  ASSERT_EQ(device->cjServerJobs().size(), 1u);
  const DWORD cj = device->cjServerJobs().begin()->first;

  device->setReplyCode(kDeviceRefuses);
  ASSERT_EQ(engine.cancelAsynchService(first, result), S_OK);
  device->setReplyCode(0);
  EXPECT_EQ(result, kDeviceRefuses);
  EXPECT_EQ(device->cjServerJobs().at(cj).members, (std::set<DWORD>{second}));
  EXPECT_FALSE(instance().jobs.hasJob(first));
  EXPECT_TRUE(instance().jobs.hasJob(second));
  EXPECT_TRUE(instance().jobs.holdsCollectionJob(cj));
  EXPECT_EQ(instance().jobs.deviceJobs()->describedState(cj), 1u) << "the record does not name the one job left";
}


// The cyclic reads of the engine: one in a collection job of its period, and one of high
// priority (option 0x10000), which the server keeps in collection jobs of their own kind.
struct CyclicRead {
  const char* name;
  DWORD option;
};
constexpr CyclicRead kCyclicReads[] = {{"in a collection job", 1}, {"of high priority", 0x10001}};
constexpr DWORD kNotAccessed = 5;  // the device's access result of a variable it refuses

// A variable that the device does not access reaches the client as bad (0), the others as they
// came; the back-end ends the job with that reply, and so the client hears the end (quality
// 28) and nothing of the job stays: not on the device, at the server or in the bookkeeping,
// whose cancel then knows no such job, nor the thread of the collection job it was the last of.
// With every variable accessed the job goes on.
TEST_F(EngineAsync, AVariableTheDeviceDoesNotAccessIsBadAndTheJobEndsForTheClient) {
  struct Case {
    const char* name;
    std::vector<const char*> variables;
    bool refused;  // temp, the variable at address 1
    std::vector<SHORT> qualities;
    std::vector<VARTYPE> types;
  };
  const Case cases[] = {
      {"two variables, one refused", {"pos", "temp"}, true, {kQualityGood, kQualityBad}, {VT_I4, VT_EMPTY}},
      {"a job of one, refused", {"temp"}, true, {kQualityBad}, {VT_EMPTY}},
      {"every variable accessed", {"pos", "temp"}, false, {kQualityGood, kQualityGood}, {VT_I4, VT_R4}},
  };
  device->setVariable(var(0), 41);
  for (const CyclicRead& kind : kCyclicReads) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << kind.name << ", " << c.name);
      reader = testhost::make<testhost::CRecordingReadVarCallback>();
      device->failVariable(var(1), c.refused ? kNotAccessed : 0);
      std::vector<VARIANT> handles;
      for (const char* name : c.variables) handles.push_back(handle(name));
      DWORD job = 0;
      DWORD result = 0xDEAD;
      ASSERT_EQ(engine.readAsynchByHdl(static_cast<DWORD>(handles.size()), handles.data(), kind.option, 100, reader,
                                       job, result),
                S_OK);
      for (VARIANT& h : handles) VariantClear(&h);
      ASSERT_EQ(result, 0u);
      ASSERT_EQ(device->cjServerJobs().size(), 1u);
      const DWORD cj = device->cjServerJobs().begin()->first;

      ASSERT_EQ(device->runCycle(), 1u);
      ASSERT_TRUE(reader->waitForCalls(1, kWait));
      const testhost::ReadVarCall first = reader->calls()[0];
      EXPECT_EQ(first.handle, job);
      EXPECT_EQ(first.numbers.size(), c.variables.size());
      EXPECT_EQ(first.qualities, c.qualities);
      EXPECT_EQ(first.types, c.types);
      if (c.refused) {
        ASSERT_TRUE(reader->waitForCalls(2, kWait)) << "no end notice";
        const testhost::ReadVarCall end = reader->calls()[1];
        EXPECT_EQ(end.handle, job);
        EXPECT_EQ(end.qualitiesType, VT_I2);
        EXPECT_EQ(end.scalarQuality, kQualityJobEnded);
        EXPECT_TRUE(PlatformWaitForThreads(kWait)) << "a thread of the ended job still runs";
        expectGone(job);
        EXPECT_FALSE(instance().jobs.holdsCollectionJob(cj)) << "the collection job's thread is still held";
        EXPECT_EQ(reader->calls().size(), 2u) << "nothing after the end";
      } else {
        ASSERT_EQ(device->runCycle(), 1u);
        ASSERT_TRUE(reader->waitForCalls(2, kWait));
        EXPECT_EQ(reader->calls()[1].qualities, c.qualities);
        EXPECT_TRUE(instance().jobs.hasJob(job));
        ASSERT_EQ(engine.cancelAsynchService(job, result), S_OK);
        EXPECT_EQ(result, 0u);
      }
      instance().jobs.removeAllAsyncServices();
    }
  }
}

// A collection job's merged reply that the device fails (a reply code, no data) ends the
// collection job at the back-end: no value goes out as good, each read's client hears the end
// of its job, and nothing of the jobs stays on the device, at the server or in the bookkeeping
// (the collection job's thread ends with them).
TEST_F(EngineAsync, AFailedCollectionReplyEndsEveryJobOfItForItsClient) {
  constexpr WORD kDeviceFailed = 5;
  for (const CyclicRead& kind : kCyclicReads) {
    SCOPED_TRACE(kind.name);
    reader = testhost::make<testhost::CRecordingReadVarCallback>();
    DWORD first = 0;
    DWORD second = 0;
    DWORD cj = 0;
    ASSERT_NO_FATAL_FAILURE(startTwoReads(kind.option, first, second, cj));
    ASSERT_EQ(device->runCycle(), 1u);
    ASSERT_TRUE(reader->waitForCalls(2, kWait));

    device->setCycleReplyCode(kDeviceFailed);
    ASSERT_EQ(device->runCycle(), 1u);
    device->setCycleReplyCode(0);
    ASSERT_TRUE(reader->waitForCalls(4, kWait));
    std::set<DWORD> ended;
    for (size_t i = 2; i < reader->calls().size(); ++i) {
      const testhost::ReadVarCall call = reader->calls()[i];
      for (SHORT quality : call.qualities) EXPECT_NE(quality, kQualityGood);
      if (call.qualitiesType == VT_I2 && call.scalarQuality == kQualityJobEnded) ended.insert(call.handle);
    }
    EXPECT_EQ(ended, (std::set<DWORD>{first, second}));
    EXPECT_TRUE(PlatformWaitForThreads(kWait)) << "a thread of the ended jobs still runs";
    expectGone(first);
    EXPECT_FALSE(instance().jobs.hasJob(second));
    EXPECT_FALSE(instance().jobs.holdsCollectionJob(cj));
  }
}

// Two reads share a collection job and the device refuses the variable of one: that read ends
// for its client (bad, then 28), the other goes on with good values at every later cycle, and
// once it is cancelled too nothing stays, the collection job's thread included.
TEST_F(EngineAsync, AReadEndedByARefusedVariableLeavesItsCollectionJobsOtherReadDelivering) {
  device->setVariable(var(0), 41);
  for (const CyclicRead& kind : kCyclicReads) {
    SCOPED_TRACE(kind.name);
    reader = testhost::make<testhost::CRecordingReadVarCallback>();
    DWORD kept = 0;
    DWORD refused = 0;
    DWORD cj = 0;
    ASSERT_NO_FATAL_FAILURE(startTwoReads(kind.option, kept, refused, cj));
    DWORD result = 0xDEAD;
    device->failVariable(var(1), kNotAccessed);
    ASSERT_EQ(device->runCycle(), 1u);
    ASSERT_TRUE(reader->waitForCalls(3, kWait)) << "values of both reads and the end of the refused one";
    bool endHeard = false;
    for (const testhost::ReadVarCall& call : reader->calls()) {
      if (call.handle == kept) EXPECT_EQ(call.qualities, std::vector<SHORT>{kQualityGood});
      if (call.handle == refused && call.qualitiesType == VT_I2) endHeard = call.scalarQuality == kQualityJobEnded;
      if (call.handle == refused && call.qualitiesType != VT_I2)
        EXPECT_EQ(call.qualities, std::vector<SHORT>{kQualityBad});
    }
    EXPECT_TRUE(endHeard);
    for (int cycle = 0; cycle < 2; ++cycle) {
      const size_t before = reader->calls().size();
      device->setVariable(var(0), 42 + cycle);
      ASSERT_EQ(device->runCycle(), 1u);
      ASSERT_TRUE(reader->waitForCalls(before + 1, kWait)) << "the other read no longer delivers";
      const testhost::ReadVarCall next = reader->calls()[before];
      EXPECT_EQ(next.handle, kept);
      EXPECT_EQ(next.qualities, std::vector<SHORT>{kQualityGood});
    }
    ASSERT_EQ(engine.cancelAsynchService(kept, result), S_OK);
    EXPECT_EQ(result, 0u);
    EXPECT_TRUE(PlatformWaitForThreads(kWait)) << "a thread of the ended jobs still runs";
    expectGone(kept);
    expectGone(refused);
    EXPECT_FALSE(instance().jobs.holdsCollectionJob(cj));
    device->failVariable(var(1), 0);
    instance().jobs.removeAllAsyncServices();
  }
}

// A read's reply ends it (a variable not accessed) while the server refuses its removal once
// ("retry later", which has done nothing): the read is not ended yet; its next reply tries the
// removal again, and then the client hears the end once and
// nothing of the read or of its collection job stays. Control: the removal goes through at once.
TEST_F(EngineAsync, AReadWhoseRemovalTheServerPutsOffEndsAtItsNextReplyAndLeavesNothing) {
  device->setVariable(var(0), 41);
  for (const CyclicRead& kind : kCyclicReads) {
    for (const HRESULT refusal : {RPC_E_CALL_REJECTED, RPC_E_SERVERCALL_RETRYLATER, S_OK}) {
      SCOPED_TRACE(testing::Message() << kind.name << ", removal answered 0x" << std::hex << refusal);
      reader = testhost::make<testhost::CRecordingReadVarCallback>();
      device->failVariable(var(1), kNotAccessed);
      std::vector<VARIANT> handles{handle("pos"), handle("temp")};
      DWORD job = 0;
      DWORD result = 0xDEAD;
      ASSERT_EQ(engine.readAsynchByHdl(2, handles.data(), kind.option, 100, reader, job, result), S_OK);
      for (VARIANT& h : handles) VariantClear(&h);
      ASSERT_EQ(result, 0u);
      ASSERT_EQ(device->cjServerJobs().size(), 1u);
      const DWORD cj = device->cjServerJobs().begin()->first;
      const bool putOff = FAILED(refusal);
      if (putOff) device->answerNextCall("removeJob", refusal, 0);

      ASSERT_EQ(device->runCycle(), 1u);
      ASSERT_TRUE(reader->waitForCalls(1, kWait));
      if (putOff) {
        const testhost::ReadVarCall first = reader->calls()[0];
        EXPECT_EQ(first.handle, job);
        EXPECT_NE(first.qualitiesType, VT_I2) << "ended although its removal was not done";
        EXPECT_TRUE(instance().jobs.hasJob(job)) << "forgotten although its removal was not done";
        EXPECT_EQ(device->cjServerJobs().size(), 1u);
        ASSERT_EQ(device->runCycle(), 1u) << "the read's next reply";
      }
      const size_t calls = putOff ? 3 : 2;
      ASSERT_TRUE(reader->waitForCalls(calls, kWait)) << "no end notice after the removal went through";
      EXPECT_TRUE(PlatformWaitForThreads(kWait)) << "a thread of the ended read still runs";
      const std::vector<testhost::ReadVarCall> heard = reader->calls();
      ASSERT_EQ(heard.size(), calls);
      EXPECT_EQ(heard.back().qualitiesType, VT_I2);
      EXPECT_EQ(heard.back().scalarQuality, kQualityJobEnded);
      for (size_t i = 0; i + 1 < heard.size(); ++i) EXPECT_NE(heard[i].qualitiesType, VT_I2) << "an end before the last";
      for (const testhost::ReadVarCall& call : heard) EXPECT_EQ(call.handle, job);
      expectGone(job);
      EXPECT_FALSE(instance().jobs.holdsCollectionJob(cj)) << "the collection job's thread is still held";
      device->failVariable(var(1), 0);
      instance().jobs.removeAllAsyncServices();
    }
  }
}

// The device reports a collection job's cycle without its values (service code 15), so the
// back-end asks for them again. When that request fails, no value goes out as good, each read's
// client hears the end of its job once, and nothing of the jobs stays (their threads and the
// collection job's included). Control: the repeat is answered and both reads deliver its values
// and go on.
TEST_F(EngineAsync, ACycleReportedWithoutValuesWhoseRepeatFailsEndsEveryJobOfIt) {
  constexpr BYTE kCycleReportOnly = 15;
  device->setVariable(var(0), 41);
  for (const CyclicRead& kind : kCyclicReads) {
    for (const bool repeatFails : {true, false}) {
      SCOPED_TRACE(testing::Message() << kind.name << (repeatFails ? ", the repeat fails" : ", repeat answered"));
      reader = testhost::make<testhost::CRecordingReadVarCallback>();
      DWORD first = 0;
      DWORD second = 0;
      DWORD cj = 0;
      ASSERT_NO_FATAL_FAILURE(startTwoReads(kind.option, first, second, cj));
      ASSERT_EQ(device->runCycle(), 1u);
      ASSERT_TRUE(reader->waitForCalls(2, kWait));

      device->setCycleServiceCode(kCycleReportOnly);
      if (repeatFails) device->failNextSend(E_FAIL);
      ASSERT_EQ(device->runCycle(), 1u);
      device->setCycleServiceCode(0);
      ASSERT_TRUE(reader->waitForCalls(4, kWait));
      if (repeatFails) {
        EXPECT_TRUE(PlatformWaitForThreads(kWait)) << "a thread of the ended jobs still runs";
        std::map<DWORD, int> ends;
        for (size_t i = 2; i < reader->calls().size(); ++i) {
          const testhost::ReadVarCall call = reader->calls()[i];
          for (SHORT quality : call.qualities) EXPECT_NE(quality, kQualityGood);
          if (call.qualitiesType == VT_I2 && call.scalarQuality == kQualityJobEnded) ++ends[call.handle];
        }
        EXPECT_EQ(ends, (std::map<DWORD, int>{{first, 1}, {second, 1}}));
        expectGone(first);
        EXPECT_FALSE(instance().jobs.hasJob(second));
        EXPECT_FALSE(instance().jobs.holdsCollectionJob(cj));
      } else {
        for (size_t i = 2; i < 4; ++i) {
          const testhost::ReadVarCall call = reader->calls()[i];
          EXPECT_NE(call.qualitiesType, VT_I2);
          EXPECT_EQ(call.qualities, std::vector<SHORT>{kQualityGood});
        }
        EXPECT_TRUE(instance().jobs.hasJob(first));
        EXPECT_TRUE(instance().jobs.hasJob(second));
        DWORD result = 0xDEAD;
        ASSERT_EQ(engine.cancelAsynchService(first, result), S_OK);
        ASSERT_EQ(engine.cancelAsynchService(second, result), S_OK);
        EXPECT_TRUE(PlatformWaitForThreads(kWait));
        expectGone(first);
        EXPECT_FALSE(instance().jobs.holdsCollectionJob(cj));
      }
      instance().jobs.removeAllAsyncServices();
    }
  }
}

// The server cannot give a collection job's latest data when its merged reply comes (its refresh
// fails), which ends the collection job. Its jobs are told all the same, also when the server
// fails the second refresh too, which would name them: each read's client hears the end once and
// nothing of the jobs stays. Control: the second refresh is answered.
TEST_F(EngineAsync, ACollectionJobWhoseRefreshFailsTellsEachOfItsJobsTheEnd) {
  for (const CyclicRead& kind : kCyclicReads) {
    for (const int failures : {2, 1}) {
      SCOPED_TRACE(testing::Message() << kind.name << ", refreshes failed: " << failures);
      reader = testhost::make<testhost::CRecordingReadVarCallback>();
      DWORD first = 0;
      DWORD second = 0;
      DWORD cj = 0;
      ASSERT_NO_FATAL_FAILURE(startTwoReads(kind.option, first, second, cj));
      ASSERT_EQ(device->runCycle(), 1u);
      ASSERT_TRUE(reader->waitForCalls(2, kWait));

      for (int i = 0; i < failures; ++i) device->answerNextCall("refreshJob", E_FAIL, 0);
      ASSERT_EQ(device->runCycle(), 1u);
      ASSERT_TRUE(reader->waitForCalls(4, kWait)) << "the jobs were not told the end";
      EXPECT_TRUE(PlatformWaitForThreads(kWait)) << "a thread of the ended jobs still runs";
      std::map<DWORD, int> ends;
      for (size_t i = 2; i < reader->calls().size(); ++i) {
        const testhost::ReadVarCall call = reader->calls()[i];
        if (call.qualitiesType == VT_I2 && call.scalarQuality == kQualityJobEnded) ++ends[call.handle];
      }
      EXPECT_EQ(ends, (std::map<DWORD, int>{{first, 1}, {second, 1}}));
      expectGone(first);
      EXPECT_FALSE(instance().jobs.hasJob(second));
      EXPECT_FALSE(instance().jobs.holdsCollectionJob(cj));
      instance().jobs.removeAllAsyncServices();
    }
  }
}

// A client's cancel that the server puts off ("retry later") at the count or at the removal is
// final all the same: it answers success, the read is gone from the bookkeeping, its client
// hears the end once, and the component makes the removal
// again until the server takes it, so nothing stays at the server or on the device. For one read
// and for one of two reads of a collection job, whose other read goes on. Control: the cancel
// goes through at once.
TEST_F(EngineAsync, AClientsCancelTheServerPutsOffIsFinalAndLeavesNothing) {
  device->setVariable(var(0), 41);
  using testhost::endsOf;
  for (const CyclicRead& kind : kCyclicReads) {
    for (const char* method : {"getJobProperties", "removeJob", ""}) {
      for (const bool two : {false, true}) {
        SCOPED_TRACE(testing::Message() << kind.name << ", put off at '" << method << "'" << (two ? ", two reads" : ""));
        reader = testhost::make<testhost::CRecordingReadVarCallback>();
        DWORD first = 0;
        DWORD second = 0;
        DWORD cj = 0;
        if (two) {
          ASSERT_NO_FATAL_FAILURE(startTwoReads(kind.option, first, second, cj));
        } else {
          DWORD result = 0xDEAD;
          ASSERT_EQ(read("pos", kind.option, 100, first, result), S_OK);
          ASSERT_EQ(result, 0u);
        }
        ASSERT_EQ(device->runCycle(), 1u);
        const size_t perCycle = two ? 2 : 1;
        ASSERT_TRUE(reader->waitForCalls(perCycle, kWait));
        if (*method != '\0') device->answerNextCall(method, RPC_E_CALL_REJECTED, 0);
        DWORD result = 0xDEAD;
        EXPECT_EQ(engine.cancelAsynchService(first, result), S_OK);
        EXPECT_EQ(result, 0u) << "a cancel the server put off was not final";
        EXPECT_FALSE(instance().jobs.hasJob(first));
        const size_t seen = reader->calls().size();
        if (two) {
          device->setVariable(var(1), 7);
          ASSERT_GE(device->runCycle(), 1u);
          ASSERT_TRUE(reader->waitForCalls(seen + 1, kWait)) << "the other read stopped delivering";
          for (size_t i = seen; i < reader->calls().size(); ++i) EXPECT_EQ(reader->calls()[i].handle, second);
          EXPECT_EQ(engine.cancelAsynchService(second, result), S_OK);
          EXPECT_EQ(result, 0u);
        }
        EXPECT_TRUE(PlatformWaitForThreads(kWait)) << "a thread of the cancelled reads still runs";
        EXPECT_EQ(endsOf(reader->calls(), first), 1);
        expectGone(first);
        instance().jobs.removeAllAsyncServices();
      }
    }
  }
}

namespace {

// How long a call may take that waits for nothing of a silent server.
constexpr DWORD kPromptMs = 2000;
// The bound of an end of all jobs that meets calls still at the server: its one wait for the
// jobs' deletes and threads (10 s) and some slack.
constexpr DWORD kEndBoundMs = 13000;

using test_support::BoundedCall;

// The server's gate, always opened at the end of the test's scope.
struct ServerHold {
  CCoHandle entered{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  CCoHandle release{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  ServerHold() = default;
  ServerHold(const ServerHold&) = delete;
  ServerHold& operator=(const ServerHold&) = delete;
  ~ServerHold() { SetEvent(release.get()); }
  bool reached() const { return WaitForSingleObject(entered.get(), kWait) == WAIT_OBJECT_0; }
};

}  // namespace

// The server is silent during a cycle: its refresh of the collection job whose merged reply that
// job's thread handles is held. Another client's cancel of its read needs nothing of that call
// and returns at once, its job gone: a read of that collection job that goes on with the first
// one, and the collection job's last read (the first one cancelled before the cycle). Once the
// server answers, what is left goes on. Control: each cancel with the server answering.
TEST_F(EngineAsync, ACancelWhileTheServerIsSilentDuringACycleReturnsAtOnce) {
  struct Case {
    const char* name;
    DWORD otherPeriod;
    bool firstCancelledBefore;
  };
  const Case cases[] = {
      {"a read of the held collection job that goes on", 100, false},
      {"the held collection job's last read", 100, true},
  };
  for (const Case& c : cases) {
    for (const bool held : {true, false}) {
      SCOPED_TRACE(testing::Message() << c.name << (held ? ", the server holds the cycle's refresh" : ", the server answers"));
      reader = testhost::make<testhost::CRecordingReadVarCallback>();
      CComPtr<testhost::CRecordingReadVarCallback> other = testhost::make<testhost::CRecordingReadVarCallback>();
      DWORD first = 0;
      DWORD second = 0;
      DWORD result = 0xDEAD;
      ASSERT_EQ(read("pos", 1, 100, first, result), S_OK);
      ASSERT_EQ(result, 0u);
      ASSERT_EQ(readFor(other, "temp", 1, c.otherPeriod, second, result), S_OK);
      ASSERT_EQ(result, 0u);
      if (c.firstCancelledBefore) {
        ASSERT_EQ(engine.cancelAsynchService(first, result), S_OK);
        ASSERT_EQ(result, 0u);
      }
      {
        ServerHold hold;
        if (held) device->holdNextCall("refreshJob", hold.entered.get(), hold.release.get());
        device->setVariable(var(0), 5);
        ASSERT_GE(device->runCycle(), 1u);
        if (held) ASSERT_TRUE(hold.reached()) << "the cycle did not reach the server";
        DWORD cancelled = 0xDEAD;
        HRESULT hr = E_FAIL;
        const ULONGLONG before = GetTickCount64();
        BoundedCall cancel([&] { hr = engine.cancelAsynchService(second, cancelled); });
        EXPECT_TRUE(cancel.returnedWithin(kPromptMs)) << "the cancel waited for the server's refresh";
        const ULONGLONG took = GetTickCount64() - before;
        SetEvent(hold.release.get());
        ASSERT_TRUE(cancel.returnedWithin(kWait));
        EXPECT_LT(took, ULONGLONG{kPromptMs});
        EXPECT_EQ(hr, S_OK);
        EXPECT_EQ(cancelled, 0u);
      }
      EXPECT_FALSE(instance().jobs.hasJob(second));
      if (!c.firstCancelledBefore) {
        device->setVariable(var(0), 6);
        ASSERT_GE(device->runCycle(), 1u);
        ASSERT_TRUE(reader->waitForCalls(1, kWait)) << "the first read did not go on";
        EXPECT_EQ(reader->calls().back().handle, first);
        ASSERT_EQ(engine.cancelAsynchService(first, result), S_OK);
      }
      EXPECT_TRUE(PlatformWaitForThreads(kWait)) << "a thread of the reads still runs";
      EXPECT_TRUE(device->cjServerJobs().empty());
      EXPECT_TRUE(device->cyclicJobs().empty());
      for (const testhost::ReadVarCall& call : other->calls()) EXPECT_EQ(call.handle, second);
      instance().jobs.removeAllAsyncServices();
    }
  }
}

// All jobs end while threads of the component wait at the silent server: a cancel's removal of a
// read, or the threads of two collection jobs in a cycle's refresh. The end returns within its
// one bound however many wait, the cancel once the server answers, and nothing of the reads
// stays. Control: the same end with the server answering.
TEST_F(EngineAsync, EndingAllJobsWhileTheServerIsSilentReturnsWithinABound) {
  struct Case {
    const char* name;
    const char* method;
    DWORD calls;
    bool cancelling;
  };
  const Case cases[] = {
      {"a cancel's removal waits at the server", "removeJob", 1, true},
      {"two collection jobs' threads wait in a cycle's refresh", "refreshJob", 2, false},
  };
  for (const Case& c : cases) {
    for (const bool held : {true, false}) {
      SCOPED_TRACE(testing::Message() << c.name << (held ? "" : ", control: the server answers"));
      reader = testhost::make<testhost::CRecordingReadVarCallback>();
      CComPtr<testhost::CRecordingReadVarCallback> other = testhost::make<testhost::CRecordingReadVarCallback>();
      DWORD first = 0;
      DWORD second = 0;
      DWORD result = 0xDEAD;
      ASSERT_EQ(read("pos", 1, 100, first, result), S_OK);
      ASSERT_EQ(result, 0u);
      ASSERT_EQ(readFor(other, "temp", 1, 200, second, result), S_OK);
      ASSERT_EQ(result, 0u);
      {
        ServerHold hold;
        if (held) device->holdNextCall(c.method, hold.entered.get(), hold.release.get(), c.calls);
        DWORD cancelled = 0xDEAD;
        std::unique_ptr<BoundedCall> cancel;
        if (c.cancelling) {
          cancel = std::make_unique<BoundedCall>([&] { static_cast<void>(engine.cancelAsynchService(second, cancelled)); });
        } else {
          ASSERT_GE(device->runCycle(), 1u);
        }
        if (held) ASSERT_TRUE(hold.reached()) << "nothing reached the server";
        const ULONGLONG before = GetTickCount64();
        BoundedCall endAll([&] { static_cast<void>(instance().jobs.removeAllAsyncServices()); });
        EXPECT_TRUE(endAll.returnedWithin(kEndBoundMs)) << "the end of all jobs waited for the server";
        const ULONGLONG took = GetTickCount64() - before;
        SetEvent(hold.release.get());
        ASSERT_TRUE(endAll.returnedWithin(kWait));
        if (cancel) ASSERT_TRUE(cancel->returnedWithin(kWait));
        EXPECT_LT(took, ULONGLONG{kEndBoundMs});
      }
      EXPECT_EQ(instance().jobs.removeAllAsyncServices(), 0u);
      EXPECT_TRUE(PlatformWaitForThreads(kWait)) << "a thread of the reads still runs";
      EXPECT_FALSE(instance().jobs.hasJob(first));
      EXPECT_FALSE(instance().jobs.hasJob(second));
      EXPECT_TRUE(device->cyclicJobs().empty());
    }
  }
}

// A client's cancel whose removal the server holds (silent): a thread of its own waits there, not
// the client. The cancel returns within the short bound with the job gone for its client (no
// callback of it after the return); once the server answers, the removal is made and what it
// leaves follows: the read left in the collection job goes on, the last read's collection job
// goes. Control: the server answers.
TEST_F(EngineAsync, AClientsCancelAtASilentServerReturnsWithinTheShortBound) {
  struct Case {
    const char* name;
    bool otherRead;  // a second read of the period: the collection job goes on without the first
  };
  const Case cases[] = {{"a read whose collection job goes on", true}, {"the collection job's last read", false}};
  for (const Case& c : cases) {
    for (const bool held : {true, false}) {
      SCOPED_TRACE(testing::Message() << c.name << (held ? ", the server holds the removal" : ", the server answers"));
      reader = testhost::make<testhost::CRecordingReadVarCallback>();
      CComPtr<testhost::CRecordingReadVarCallback> other = testhost::make<testhost::CRecordingReadVarCallback>();
      DWORD cancelled = 0;
      DWORD staying = 0;
      DWORD result = 0xDEAD;
      ASSERT_EQ(read("pos", 1, 100, cancelled, result), S_OK);
      ASSERT_EQ(result, 0u);
      if (c.otherRead) {
        ASSERT_EQ(readFor(other, "temp", 1, 100, staying, result), S_OK);
        ASSERT_EQ(result, 0u);
      }
      size_t toldBeforeReturn = 0;
      {
        ServerHold hold;
        if (held) device->holdNextCall("removeJob", hold.entered.get(), hold.release.get());
        HRESULT hr = E_FAIL;
        DWORD answer = 0xDEAD;
        const ULONGLONG before = GetTickCount64();
        BoundedCall cancel([&] { hr = engine.cancelAsynchService(cancelled, answer); });
        const bool prompt = cancel.returnedWithin(kPromptMs);
        const ULONGLONG took = GetTickCount64() - before;
        toldBeforeReturn = reader->calls().size();
        if (held) EXPECT_TRUE(hold.reached()) << "the removal never reached the server";
        EXPECT_TRUE(prompt) << "the cancel waited for the silent server";
        EXPECT_LT(took, ULONGLONG{kPromptMs});
        SetEvent(hold.release.get());
        ASSERT_TRUE(cancel.returnedWithin(kWait));
        EXPECT_EQ(hr, S_OK);
        EXPECT_EQ(answer, 0u);
      }
      if (c.otherRead) {
        // (Held: the removal may still be under way, so the cycle is left to the control.)
        if (!held) {
          device->setVariable(var(1), 0x40490FDB);  // 3.1415927f
          ASSERT_GE(device->runCycle(), 1u);
          ASSERT_TRUE(other->waitForCalls(1, kWait)) << "the read left got nothing more";
          EXPECT_EQ(other->calls().back().handle, staying);
        }
        ASSERT_EQ(engine.cancelAsynchService(staying, result), S_OK);
        EXPECT_EQ(result, 0u);
      }
      EXPECT_TRUE(PlatformWaitForThreads(kWait)) << "a thread of the reads still runs";
      EXPECT_FALSE(instance().jobs.hasJob(cancelled));
      EXPECT_TRUE(device->cjServerJobs().empty());
      EXPECT_TRUE(device->cyclicJobs().empty());
      EXPECT_EQ(reader->calls().size(), toldBeforeReturn) << "a callback of the job came after its cancel returned";
      instance().jobs.removeAllAsyncServices();
    }
  }
}

// The server keeps a collection job of the period that no thread serves (left by another of its
// clients) and is silent on its removal. A read of that period neither joins it nor holds its
// caller at the server: it is refused within the short bound. Once the server answers, that
// collection job is gone and a read of the period delivers. Control: the server answers, the
// read is taken.
TEST_F(EngineAsync, AReadMeetingACollectionJobNoThreadServesAtASilentServerIsRefusedWithinTheShortBound) {
  for (const CyclicRead& kind : kCyclicReads) {
    for (const bool held : {true, false}) {
      SCOPED_TRACE(testing::Message() << kind.name
                                      << (held ? ", the server holds the removal" : ", the server answers"));
      DWORD orphan = 0;
      ASSERT_NO_FATAL_FAILURE(leaveCollectionJobNoThreadServes(kind.option, orphan));
      DWORD job = 0;
      DWORD result = 0xDEAD;
      reader = testhost::make<testhost::CRecordingReadVarCallback>();
      {
        ServerHold hold;
        if (held) device->holdNextCall("removeJob", hold.entered.get(), hold.release.get());
        HRESULT hr = E_FAIL;
        result = 0xDEAD;
        job = 0;
        BoundedCall start([&] { hr = read("pos", kind.option, 100, job, result); });
        const bool prompt = start.returnedWithin(kPromptMs);
        if (held) EXPECT_TRUE(hold.reached()) << "the removal never reached the server";
        EXPECT_TRUE(prompt) << "the read waited for the silent server";
        SetEvent(hold.release.get());
        ASSERT_TRUE(start.returnedWithin(kWait));
        EXPECT_EQ(hr, S_OK);
        EXPECT_EQ(result, held ? kSyRetFailed : 0u);
      }
      // Held: the removal's thread makes it once the server answers.
      if (held) EXPECT_TRUE(PlatformWaitForThreads(kWait)) << "the removal's thread still runs";
      EXPECT_EQ(device->cjServerJobs().count(orphan), 0u) << "the collection job no thread serves stayed";
      if (held) {
        EXPECT_FALSE(instance().jobs.hasJob(job));
        ASSERT_EQ(read("pos", kind.option, 100, job, result), S_OK);
        ASSERT_EQ(result, 0u);
      }
      device->setVariable(var(0), 9);
      ASSERT_GE(device->runCycle(), 1u);
      ASSERT_TRUE(reader->waitForCalls(1, kWait)) << "the read joined a collection job no thread serves";
      EXPECT_EQ(reader->calls()[0].handle, job);
      ASSERT_EQ(engine.cancelAsynchService(job, result), S_OK);
      EXPECT_EQ(result, 0u);
      EXPECT_TRUE(PlatformWaitForThreads(kWait));
      EXPECT_TRUE(device->cjServerJobs().empty());
      EXPECT_TRUE(device->cyclicJobs().empty());
    }
  }
}

namespace {

// A recording client that runs a call from inside each end notice it gets (with the job).
class CCallingInEndNotice : public testhost::CRecordingReadVarCallback {
 public:
  STDMETHOD(OnDataChanged)(VARIANT values, VARIANT qualities, VARIANT handles) override {
    const HRESULT hr = CRecordingReadVarCallback::OnDataChanged(values, qualities, handles);
    if (qualities.vt == VT_I2 && qualities.iVal == kQualityJobEnded && handles.vt == VT_UI4 && onEnd)
      onEnd(handles.ulVal);
    return hr;
  }
  std::function<void(DWORD)> onEnd;  // set before the job's end
};

}  // namespace

// A client's cancel past the bound while all jobs of the instance end, the server still holding
// the removal: the end returns within its bound; the cancelled read hears nothing more, the
// other (in the same collection job or one of its own) its end once, and nothing stays once the
// server answers.
TEST_F(EngineAsync, EndingAllJobsWhileACancelsRemovalIsHeldEndsEachReadOnce) {
  for (const DWORD otherPeriod : {100u, 200u}) {
    SCOPED_TRACE(testing::Message() << "the other read's period " << otherPeriod);
    reader = testhost::make<testhost::CRecordingReadVarCallback>();
    CComPtr<testhost::CRecordingReadVarCallback> other = testhost::make<testhost::CRecordingReadVarCallback>();
    DWORD cancelled = 0;
    DWORD staying = 0;
    DWORD result = 0xDEAD;
    ASSERT_EQ(read("pos", 1, 100, cancelled, result), S_OK);
    ASSERT_EQ(readFor(other, "temp", 1, otherPeriod, staying, result), S_OK);
    size_t toldBefore = 0;
    {
      ServerHold hold;
      device->holdNextCall("removeJob", hold.entered.get(), hold.release.get());
      HRESULT hr = E_FAIL;
      DWORD answer = 0xDEAD;
      BoundedCall cancel([&] { hr = engine.cancelAsynchService(cancelled, answer); });
      ASSERT_TRUE(hold.reached());
      ASSERT_TRUE(cancel.returnedWithin(kPromptMs)) << "the cancel waited for the silent server";
      EXPECT_EQ(hr, S_OK);
      EXPECT_EQ(answer, 0u);
      toldBefore = reader->calls().size();
      BoundedCall endAll([&] { static_cast<void>(instance().jobs.removeAllAsyncServices()); });
      EXPECT_TRUE(endAll.returnedWithin(kPromptMs)) << "the end of all jobs waited for the held removal";
      SetEvent(hold.release.get());
      ASSERT_TRUE(endAll.returnedWithin(kWait));
    }
    ASSERT_TRUE(other->waitForCalls(1, kWait));
    EXPECT_TRUE(PlatformWaitForThreads(kWait)) << "a thread of the reads still runs";
    EXPECT_EQ(testhost::endsOf(other->calls(), staying), 1);
    EXPECT_EQ(reader->calls().size(), toldBefore) << "the cancelled read's client heard of it after the cancel";
    EXPECT_TRUE(device->cjServerJobs().empty());
    EXPECT_TRUE(device->cyclicJobs().empty());
    EXPECT_FALSE(instance().jobs.hasJob(cancelled));
    EXPECT_FALSE(instance().jobs.hasJob(staying));
  }
}

// A read its reply ends (a variable not accessed) is cancelled by its client once it has heard
// the end, from inside the end notice or later, with the server held: the cancel answers "no
// such job" at once as it does with the server answering, not success (the client would have
// two ends of the job). Control: the server answers.
TEST_F(EngineAsync, ACancelAfterTheEndNoticeAnswersNoSuchJobAlsoAtASilentServer) {
  for (const bool inNotice : {true, false}) {
    for (const bool held : {true, false}) {
      SCOPED_TRACE(testing::Message() << (inNotice ? "inside the end notice" : "after the end notice")
                                      << (held ? ", the server holds the removal" : ", the server answers"));
      CComPtr<CCallingInEndNotice> client = testhost::make<CCallingInEndNotice>();
      DWORD refused = 0;
      DWORD answer = 0xDEAD;
      ASSERT_EQ(readFor(client, "temp", 1, 100, refused, answer), S_OK);
      ASSERT_EQ(answer, 0u);
      CCoHandle cancelled(CreateEventA(nullptr, TRUE, FALSE, nullptr));
      HRESULT hr = E_FAIL;
      ServerHold hold;
      const auto cancel = [&](DWORD job) {
        // The removal's first call asks the server for the job.
        if (held) device->holdNextCall("getJobProperties", hold.entered.get(), hold.release.get());
        hr = engine.cancelAsynchService(job, answer);
        SetEvent(cancelled.get());
      };
      if (inNotice) client->onEnd = cancel;
      device->failVariable(var(1), kNotAccessed);
      ASSERT_GE(device->runCycle(), 1u);
      ASSERT_TRUE(client->waitForCalls(2, kWait)) << "no end notice";
      std::unique_ptr<BoundedCall> outside;
      if (!inNotice) outside = std::make_unique<BoundedCall>([&] { cancel(refused); });
      if (held) {
        EXPECT_EQ(WaitForSingleObject(cancelled.get(), kPromptMs), WAIT_OBJECT_0) << "the cancel waited for the server";
        SetEvent(hold.release.get());
      }
      ASSERT_EQ(WaitForSingleObject(cancelled.get(), kWait), WAIT_OBJECT_0);
      outside.reset();
      EXPECT_EQ(hr, S_OK);
      EXPECT_EQ(answer, CSyAsyncServiceHandler::kNoSuchJob) << "the cancel of a job told its end answered success";
      EXPECT_EQ(testhost::endsOf(client->calls(), refused), 1);
      client->onEnd = nullptr;
      EXPECT_TRUE(PlatformWaitForThreads(kWait)) << "a thread of the read still runs";
      EXPECT_TRUE(device->cjServerJobs().empty());
      EXPECT_TRUE(device->cyclicJobs().empty());
      EXPECT_FALSE(instance().jobs.hasJob(refused));
      device->failVariable(var(1), 0);
      instance().jobs.removeAllAsyncServices();
    }
  }
}

// Two reads of one collection job; the first one's cancel returns past the bound (the server
// holds its removal), the second read is cancelled meanwhile, and then the first once more. The
// cancels return at once, each read told its end before its cancel returned; the repeated one
// answers "no such job" (the first already answered success), and once the server answers
// nothing stays, the collection job's thread included.
TEST_F(EngineAsync, ASecondCancelOfAJobWhoseCancelReturnedPastTheBoundAnswersNoSuchJob) {
  DWORD first = 0;
  DWORD second = 0;
  DWORD cj = 0;
  startTwoReads(1, first, second, cj);
  size_t toldBefore = 0;
  const auto cancel = [&](DWORD job, DWORD expected) {
    HRESULT hr = E_FAIL;
    DWORD answer = 0xDEAD;
    BoundedCall call([&] { hr = engine.cancelAsynchService(job, answer); });
    EXPECT_TRUE(call.returnedWithin(kPromptMs)) << "the cancel waited for the silent server";
    EXPECT_TRUE(call.returnedWithin(kWait));
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(answer, expected) << "job " << job;
  };
  {
    ServerHold hold;
    device->holdNextCall("removeJob", hold.entered.get(), hold.release.get());
    cancel(first, 0);
    ASSERT_TRUE(hold.reached());
    cancel(second, 0);
    toldBefore = reader->calls().size();
    cancel(first, CSyAsyncServiceHandler::kNoSuchJob);
  }
  EXPECT_TRUE(PlatformWaitForThreads(kWait)) << "a thread of the reads still runs";
  EXPECT_EQ(reader->calls().size(), toldBefore) << "a callback came after the cancels returned";
  EXPECT_EQ(testhost::endsOf(reader->calls(), first), 1);
  EXPECT_EQ(testhost::endsOf(reader->calls(), second), 1);
  EXPECT_TRUE(device->cjServerJobs().empty());
  EXPECT_TRUE(device->cyclicJobs().empty());
  EXPECT_FALSE(instance().jobs.hasJob(first));
  EXPECT_FALSE(instance().jobs.hasJob(second));
  EXPECT_FALSE(instance().jobs.holdsCollectionJob(cj)) << "the collection job's thread stays";
}

namespace {

// A recording client whose next value callback blocks until the test releases it.
class CBlockingReader : public testhost::CRecordingReadVarCallback {
 public:
  STDMETHOD(OnDataChanged)(VARIANT values, VARIANT qualities, VARIANT handles) override {
    const HRESULT hr = CRecordingReadVarCallback::OnDataChanged(values, qualities, handles);
    if (blocking.exchange(false)) {
      SetEvent(inside.get());
      static_cast<void>(WaitForSingleObject(release.get(), kWait));
    }
    return hr;
  }
  std::atomic<bool> blocking{false};
  CCoHandle inside{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  CCoHandle release{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
};

// Polls a state no event tells, within kWait.
bool becomes(const std::function<bool()>& condition) {
  const ULONGLONG until = GetTickCount64() + kWait;
  while (!condition()) {
    if (GetTickCount64() > until) return false;
    Sleep(1);
  }
  return true;
}

}  // namespace

// A client's cancel while a value callback of the job is under way, the server holding the
// removal: the cancel waits for the callback, tells the job its end once before it returns, and
// returns within the short bound however long the server holds the removal; the device's owner
// makes the removal once (the collection job updated or removed) when the server answers, and
// nothing stays at the server, on the device or as a thread; the read left goes on.
TEST_F(EngineAsync, ACancelAfterTheCallbackUnderWayTellsTheEndAndLeavesTheSilentServerToTheOwner) {
  for (const bool otherRead : {true, false}) {
    SCOPED_TRACE(otherRead ? "a read whose collection job goes on" : "the collection job's last read");
    CComPtr<CBlockingReader> client = testhost::make<CBlockingReader>();
    CComPtr<testhost::CRecordingReadVarCallback> other = testhost::make<testhost::CRecordingReadVarCallback>();
    DWORD cancelled = 0;
    DWORD staying = 0;
    DWORD result = 0xDEAD;
    ASSERT_EQ(readFor(client, "pos", 1, 100, cancelled, result), S_OK);
    ASSERT_EQ(result, 0u);
    if (otherRead) {
      ASSERT_EQ(readFor(other, "temp", 1, 100, staying, result), S_OK);
      ASSERT_EQ(result, 0u);
    }
    const size_t removalsBefore = serverCalls("removeJob");
    client->blocking = true;
    device->setVariable(var(0), 41);
    ASSERT_GE(device->runCycle(), 1u);
    ASSERT_EQ(WaitForSingleObject(client->inside.get(), kWait), WAIT_OBJECT_0) << "no value callback";
    size_t toldBeforeReturn = 0;
    {
      ServerHold hold;
      device->holdNextCall("removeJob", hold.entered.get(), hold.release.get());
      HRESULT hr = E_FAIL;
      DWORD answer = 0xDEAD;
      BoundedCall cancel([&] { hr = engine.cancelAsynchService(cancelled, answer); });
      EXPECT_FALSE(cancel.returnedWithin(300)) << "the cancel did not wait for the callback under way";
      SetEvent(client->release.get());
      ASSERT_TRUE(hold.reached()) << "the removal never reached the server";
      const ULONGLONG held = GetTickCount64();
      ASSERT_TRUE(cancel.returnedWithin(kWait));
      EXPECT_LT(GetTickCount64() - held, 1000u) << "the cancel waited for the silent server";
      toldBeforeReturn = client->calls().size();
      EXPECT_EQ(testhost::endsOf(client->calls(), cancelled), 1) << "not told its end before the cancel returned";
      EXPECT_EQ(hr, S_OK);
      EXPECT_EQ(answer, 0u);
      SetEvent(hold.release.get());
      EXPECT_TRUE(becomes([&] { return serverCalls("removeJob") > removalsBefore; })) << "the server did not answer";
    }
    EXPECT_TRUE(becomes([&] { return !instance().jobs.hasJob(cancelled); })) << "the rest of the cancel was not made";
    if (otherRead) {
      EXPECT_EQ(device->cjServerJobs().size(), 1u);
      EXPECT_EQ(device->cyclicJobs().size(), 1u);
      device->setVariable(var(1), 0x40490FDB);  // 3.1415927f
      ASSERT_GE(device->runCycle(), 1u);
      ASSERT_TRUE(other->waitForCalls(2, kWait)) << "the read left got nothing more";
      EXPECT_EQ(other->calls().back().handle, staying);
      ASSERT_EQ(engine.cancelAsynchService(staying, result), S_OK);
      EXPECT_EQ(result, 0u);
    }
    EXPECT_TRUE(PlatformWaitForThreads(kWait)) << "a thread of the reads still runs";
    EXPECT_EQ(serverCalls("removeJob") - removalsBefore, otherRead ? 2u : 1u);
    EXPECT_EQ(client->calls().size(), toldBeforeReturn) << "a callback of the job came after its cancel returned";
    EXPECT_FALSE(instance().jobs.hasJob(cancelled));
    EXPECT_TRUE(device->cjServerJobs().empty());
    EXPECT_TRUE(device->cyclicJobs().empty());
    EXPECT_TRUE(device->collectionJobs().empty());
    instance().jobs.removeAllAsyncServices();
  }
}

// The server puts a client's removal off ("retry later") for longer than the owner retries it by
// itself. The cancel is final for the client (success, its end told once); the job stays at the
// server meanwhile, kept by the device's owner, and the next change on the device, here another
// read's start, makes the removal again before it: that read's collection job names only it, and
// once it is cancelled nothing is left.
TEST_F(EngineAsync, ARemovalPutOffPastTheRetryBoundIsMadeAgainAtTheNextStart) {
  constexpr DWORD kRetryBoundMs = 200;
  SyDeviceJobs::setBoundsForTests(SyDeviceJobs::kSilentMs, kRetryBoundMs);
  DWORD first = 0;
  DWORD result = 0xDEAD;
  ASSERT_EQ(read("pos", 1, 100, first, result), S_OK);
  ASSERT_EQ(result, 0u);
  ASSERT_EQ(device->cjServerJobs().size(), 1u);
  for (int i = 0; i < 1000; ++i) device->answerNextCall("removeJob", RPC_E_CALL_REJECTED, 0);
  ASSERT_EQ(engine.cancelAsynchService(first, result), S_OK);
  EXPECT_EQ(result, 0u) << "a cancel the server put off was not final";
  EXPECT_EQ(testhost::endsOf(reader->calls(), first), 1);
  Sleep(3 * kRetryBoundMs);  // the owner's own retries are over
  device->forgetNextAnswers("removeJob");
  const size_t removals = serverCalls("removeJob");
  Sleep(4 * SyDeviceJobs::kRemovalRetryMs);
  EXPECT_EQ(serverCalls("removeJob"), removals) << "retried past the bound with no change on the device";
  ASSERT_EQ(device->cjServerJobs().size(), 1u) << "the put-off removal was given up or made";
  EXPECT_EQ(device->cjServerJobs().begin()->second.members, (std::set<DWORD>{first}));

  DWORD second = 0;
  ASSERT_EQ(read("temp", 1, 100, second, result), S_OK);
  ASSERT_EQ(result, 0u);
  ASSERT_EQ(device->cjServerJobs().size(), 1u);
  EXPECT_EQ(device->cjServerJobs().begin()->second.members, (std::set<DWORD>{second}))
      << "the start joined the cancelled read's collection job with it still in it";
  ASSERT_EQ(engine.cancelAsynchService(second, result), S_OK);
  EXPECT_EQ(result, 0u);
  EXPECT_TRUE(PlatformWaitForThreads(kWait)) << "a thread of the reads still runs";
  expectGone(second);
  SyDeviceJobs::setBoundsForTests(SyDeviceJobs::kSilentMs, SyDeviceJobs::kRemovalRetryBoundMs);
}

// Two cancels of one read at once (its client's and another's from a callback, say): the second
// comes while the first one's removal is being made at the server. The one that took the job
// answers success, the other no such job (the server, asked after the first's removal, has none);
// the collection job is updated or, for its last read, removed, so nothing stays at the server,
// on the device or as a thread.
TEST_F(EngineAsync, TwoCancelsOfOneReadAtOnceLeaveNothing) {
  for (const bool otherRead : {true, false}) {
    SCOPED_TRACE(otherRead ? "a read whose collection job goes on" : "the collection job's last read");
    CComPtr<testhost::CRecordingReadVarCallback> other = testhost::make<testhost::CRecordingReadVarCallback>();
    DWORD cancelled = 0;
    DWORD staying = 0;
    DWORD result = 0xDEAD;
    ASSERT_EQ(read("pos", 1, 100, cancelled, result), S_OK);
    ASSERT_EQ(result, 0u);
    if (otherRead) {
      ASSERT_EQ(readFor(other, "temp", 1, 100, staying, result), S_OK);
      ASSERT_EQ(result, 0u);
    }
    ASSERT_EQ(device->cjServerJobs().size(), 1u);
    const DWORD cj = device->cjServerJobs().begin()->first;
    HRESULT secondHr = E_FAIL;
    DWORD secondAnswer = 0xDEAD;
    std::unique_ptr<BoundedCall> second;
    CCoHandle secondAsked(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    afterCancelMember = [&] {
      second = std::make_unique<BoundedCall>([&] { secondHr = engine.cancelAsynchService(cancelled, secondAnswer); });
      SetEvent(secondAsked.get());
    };
    DWORD firstAnswer = 0xDEAD;
    EXPECT_EQ(engine.cancelAsynchService(cancelled, firstAnswer), S_OK);
    ASSERT_EQ(WaitForSingleObject(secondAsked.get(), kWait), WAIT_OBJECT_0) << "no removal reached the server";
    EXPECT_TRUE(second->returnedWithin(kWait));
    second.reset();
    EXPECT_EQ(secondHr, S_OK);
    EXPECT_EQ(testhost::endsOf(reader->calls(), cancelled), 1) << "the read was not told its end once";
    EXPECT_EQ(std::min(firstAnswer, secondAnswer), 0u) << "neither cancel answered success";
    EXPECT_NE(firstAnswer, secondAnswer) << "first " << firstAnswer << ", second " << secondAnswer;
    if (otherRead) {
      EXPECT_EQ(device->cjServerJobs().at(cj).members, (std::set<DWORD>{staying}));
      device->setVariable(var(1), 0x40490FDB);  // 3.1415927f
      ASSERT_GE(device->runCycle(), 1u);
      ASSERT_TRUE(other->waitForCalls(1, kWait)) << "the read left got nothing";
      ASSERT_EQ(engine.cancelAsynchService(staying, result), S_OK);
      EXPECT_EQ(result, 0u);
    }
    EXPECT_TRUE(PlatformWaitForThreads(kWait)) << "a thread of the reads still runs";
    EXPECT_FALSE(instance().jobs.hasJob(cancelled));
    EXPECT_FALSE(instance().jobs.holdsCollectionJob(cj))
        << "the collection job stays in the bookkeeping (answers " << firstAnswer << ", " << secondAnswer << ")";
    EXPECT_TRUE(device->cjServerJobs().empty());
    EXPECT_TRUE(device->cyclicJobs().empty());
    EXPECT_TRUE(device->collectionJobs().empty()) << "the collection job stays on the device";
    afterCancelMember = nullptr;
    instance().jobs.removeAllAsyncServices();
  }
}

// The server keeps a collection job of the period that no thread serves and refuses its removal
// ("retry later", or a failure). A read of that period must not join it (it would never
// deliver): the start is refused; once the server takes the removal, a read of the period
// delivers and nothing is left after its cancel.
TEST_F(EngineAsync, AReadWhoseRemovalOfACollectionJobNoThreadServesIsRefusedDoesNotJoinIt) {
  struct Refusal {
    const char* name;
    HRESULT hr;
    DWORD ret;
  };
  const Refusal refusals[] = {{"retry later", RPC_E_SERVERCALL_RETRYLATER, 0}, {"a failure", S_OK, 0x1234}};
  for (const CyclicRead& kind : kCyclicReads) {
    for (const Refusal& refusal : refusals) {
      SCOPED_TRACE(testing::Message() << kind.name << ", the server answers the removal with " << refusal.name);
      DWORD orphan = 0;
      ASSERT_NO_FATAL_FAILURE(leaveCollectionJobNoThreadServes(kind.option, orphan));
      DWORD job = 0;
      DWORD result = 0xDEAD;
      reader = testhost::make<testhost::CRecordingReadVarCallback>();
      device->answerNextCall("removeJob", refusal.hr, refusal.ret);
      result = 0xDEAD;
      job = 0;
      ASSERT_EQ(read("pos", kind.option, 100, job, result), S_OK);
      EXPECT_EQ(result, kSyRetFailed) << "the read joined a collection job no thread serves";
      if (result == 0) ASSERT_EQ(engine.cancelAsynchService(job, result), S_OK);
      EXPECT_TRUE(PlatformWaitForThreads(kWait));
      // The server answers now: the next read removes it and delivers.
      ASSERT_EQ(read("pos", kind.option, 100, job, result), S_OK);
      ASSERT_EQ(result, 0u);
      EXPECT_EQ(device->cjServerJobs().count(orphan), 0u) << "the collection job no thread serves stayed";
      device->setVariable(var(0), 9);
      ASSERT_GE(device->runCycle(), 1u);
      ASSERT_TRUE(reader->waitForCalls(1, kWait)) << "the read joined a collection job no thread serves";
      EXPECT_EQ(reader->calls().back().handle, job);
      ASSERT_EQ(engine.cancelAsynchService(job, result), S_OK);
      EXPECT_EQ(result, 0u);
      EXPECT_TRUE(PlatformWaitForThreads(kWait));
      EXPECT_TRUE(device->cjServerJobs().empty());
      EXPECT_TRUE(device->cyclicJobs().empty());
      instance().jobs.removeAllAsyncServices();
    }
  }
}
