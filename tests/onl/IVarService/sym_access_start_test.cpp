// The start of an asynchronous read through the interface of SymAccess, as the engine's callers
// make it after getASynchValOnlineCreate, against the device double and its collection-job
// server: a one-time read outside collection jobs hands its request to the callback, a cyclic
// read with a job mode is a job of its own (sent at once: the job from the reply word), a read
// without one goes into the collection job the server plans, and a start the device refuses
// ends the job.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "base/st/stsymtab/st_typeword.h"
#include "base/st/symacc/cbjobs/sy_ydb_decode.h"
#include "hostif/cj_server.h"
#include "onl/IVarService/sym_access.h"
#include "recording_decode.h"
#include "platform/taskmem.h"
#include "testhost/device.h"
#include "testhost/objects.h"

namespace {

constexpr WORD kStartObject = 0x21;
// Jobs of the caller's own numbering, apart from the server's identifiers.
constexpr DWORD kStartJob = 201;
constexpr DWORD kStartAreaKind = 0;
constexpr DWORD kStartPeriod = 100;
constexpr DWORD kModeHighPrio = 1;
constexpr LONG kStartInt32 = 2;
constexpr DWORD kStartRetServiceFailed = 0xBE090030;
constexpr WORD kStartReadSection = 0xC101;

// A 32-bit variable of the object at an offset, as the engine describes it.
SyAddrDescr dintAt(DWORD address) {
  SyAddrDescr addr;
  addr.valClass = ST_VC_DINT;
  addr.objNumber = kStartObject;
  addr.word5 = kStartAreaKind;
  addr.word4 = kStartObject;
  addr.address = address;
  return addr;
}

MCVarVariantList oneDint() {
  MCVarVariantList list;
  list.emplace_back(kStartInt32, 0);
  return list;
}

std::vector<BYTE> containerBytes(IUnknown* ydb, DWORD& position) {
  CComQIPtr<IJ6YDB> container(ydb);
  DWORD length = 0;
  BYTE* raw = nullptr;
  position = 0xFFFF;
  if (!container || FAILED(container->Tell(&position)) || FAILED(container->getRawData(&length, &raw))) return {};
  std::vector<BYTE> bytes(raw, raw + length);
  CoTaskMemFree(raw);
  return bytes;
}

WORD big16At(const std::vector<BYTE>& bytes, size_t at) {
  return at + 1 < bytes.size() ? static_cast<WORD>((bytes[at] << 8) | bytes[at + 1]) : 0;
}

class SymAccessStartTest : public ::testing::Test {
 protected:
  SymAccessStartTest() {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    device = testhost::make<testhost::CHostDevice>();
    decode = testhost::make<sytest::CRecordingDecode>();
  }
  ~SymAccessStartTest() override {
    decode.Release();
    device.Release();
    CoUninitialize();
  }
  IUnknown* online() const { return static_cast<IJ6Online*>(device.p); }
  // getASynchValOnlineCreate of variables at the offsets, one call each; the job it answers.
  DWORD create(SymAccess& access, std::vector<DWORD> offsets, DWORD period, DWORD flags, DWORD& ret) {
    DWORD job = kStartJob;
    const DWORD last = static_cast<DWORD>(offsets.size());
    for (DWORD i = 0; i < last; ++i) {
      ret = 0xDEAD;
      EXPECT_EQ(access.getASynchValOnlineCreate(dintAt(offsets[i]), oneDint(), period, flags, &job, i + 1, last, &ret),
                S_OK);
    }
    return job;
  }
  std::vector<std::string> serverMethods() const {
    std::vector<std::string> out;
    for (const testhost::CJServerCall& call : device->cjServerCalls()) out.push_back(call.method);
    return out;
  }
  size_t deviceCalls(const std::string& method) const {
    const std::vector<testhost::DeviceRequest> all = device->requests();
    return static_cast<size_t>(
        std::count_if(all.begin(), all.end(), [&](const testhost::DeviceRequest& r) { return r.method == method; }));
  }
  CComPtr<testhost::CHostDevice> device;
  CComPtr<sytest::CRecordingDecode> decode;
};

TEST_F(SymAccessStartTest, OneTimeReadOutsideCollectionJobsHandsItsRequestToTheCallback) {
  device->setCJSupport(0);
  SymAccess access(online());
  ASSERT_EQ(access.cjSupport(), 0u);
  DWORD ret = 0;
  DWORD job = create(access, {8, 12}, 0, 0, ret);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(job, SymAccess::kOneTimeJob);
  const size_t sentBefore = deviceCalls("sendSync");

  ASSERT_EQ(access.getASynchValOnlineStart(0, decode, nullptr, 0, &job, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  const std::vector<sytest::CRecordingDecode::Call> calls = decode->calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].job, SymAccess::kOneTimeJob);
  // The request as built, from its beginning: the read section with its telegram.
  DWORD position = 0;
  const std::vector<BYTE> bytes = containerBytes(calls[0].ydb, position);
  EXPECT_EQ(position, 0u);
  EXPECT_EQ(big16At(bytes, 0), kStartReadSection);
  // Nothing went to the device: the callback's owner sends it.
  EXPECT_EQ(deviceCalls("sendSync"), sentBefore);
  EXPECT_EQ(deviceCalls("startCyclicRead"), 0u);
}

// A request sent at once that the device cannot take: code 17 asks once more.
struct SendAtOnceRefusal {
  WORD code;
  size_t sends;
  DWORD ret;
};

class SymAccessSendAtOnceTest : public SymAccessStartTest, public ::testing::WithParamInterface<SendAtOnceRefusal> {};

TEST_P(SymAccessSendAtOnceTest, RefusedRequestIsTheCreatesResult) {
  SymAccess access(online());
  const size_t sentBefore = deviceCalls("sendSync");
  device->setReplyCode(GetParam().code);
  DWORD ret = 0;
  const DWORD job = create(access, {8}, kStartPeriod, SymAccess::kFlagSendAtOnce | kModeHighPrio, ret);
  EXPECT_EQ(deviceCalls("sendSync"), sentBefore + GetParam().sends);
  EXPECT_EQ(ret, GetParam().ret);
  EXPECT_EQ(job, kStartJob);  // no job
}

INSTANTIATE_TEST_SUITE_P(Refusals, SymAccessSendAtOnceTest,
                         ::testing::Values(SendAtOnceRefusal{17, 2, 0xBE090097}, SendAtOnceRefusal{5, 1, 0xBE090030}));

TEST_F(SymAccessStartTest, CyclicReadWithJobModeSentAtOnceIsAJobOfItsOwn) {
  SymAccess access(online());
  const size_t sentBefore = deviceCalls("sendSync");
  DWORD ret = 0;
  const DWORD flags = SymAccess::kFlagSendAtOnce | kModeHighPrio;
  DWORD job = create(access, {8}, kStartPeriod, flags, ret);
  EXPECT_EQ(ret, 0u);
  // Sent at once: the request reached the device, and the job is the reply word.
  ASSERT_EQ(deviceCalls("sendSync"), sentBefore + 1);
  const std::vector<BYTE> request = device->ydbRequestBytes().back();
  EXPECT_EQ(big16At(request, 0), kStartReadSection);
  EXPECT_NE(job, kStartJob);
  EXPECT_NE(job, SymAccess::kOneTimeJob);

  DWORD rt = job;
  ASSERT_EQ(access.getASynchValOnlineStart(kStartPeriod, decode, nullptr, flags, &rt, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(rt, job);
  // Kind 8: no collection job was asked for, the device runs it on its own with the job mode.
  const std::vector<std::string> server = serverMethods();
  EXPECT_EQ(std::count(server.begin(), server.end(), "assignCJob"), 0);
  const auto jobs = device->cyclicJobs();
  ASSERT_EQ(jobs.count(job), 1u);
  EXPECT_EQ(jobs.at(job).cj, 0u);
  EXPECT_EQ(jobs.at(job).mode, kModeHighPrio);
  // Its replies reach the job's decode callback, undecoded by the device.
  device->runCycle();
  const std::vector<sytest::CRecordingDecode::Call> calls = decode->calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().job, job);
}

// The collection-job path: where the server plans each job of one period, by the action.
struct CJStartCase {
  const char* name;
  DWORD flags;
  unsigned before;  // jobs of the period started before
  DWORD action;
  bool inCJ;
};

class SymAccessCJStartTest : public SymAccessStartTest, public ::testing::WithParamInterface<CJStartCase> {
 protected:
  DWORD startInPeriod(DWORD job, DWORD address, DWORD flags, OnlStartResult& start, DWORD& ret) {
    SymAccess access(online());
    create(access, {address}, kStartPeriod, flags, ret);
    start.rtService = job;
    CJEntry entry{};
    VariantInit(&entry.value);
    EXPECT_EQ(access.getASynchValOnlineStart(kStartPeriod, decode, nullptr, flags, start, entry, &ret), S_OK);
    const DWORD cj = entry.jobId;
    VariantClear(&entry.value);
    CoTaskMemFree(entry.pRqEntries);
    return cj;
  }
};

TEST_P(SymAccessCJStartTest, TheActionSaysWhereTheJobWent) {
  const CJStartCase& c = GetParam();
  DWORD ret = 0;
  for (unsigned i = 0; i < c.before; ++i) {
    OnlStartResult earlier;
    startInPeriod(kStartJob + 1 + i, 4 * (i + 1), 0, earlier, ret);
    ASSERT_EQ(ret, 0u);
  }
  OnlStartResult start;
  const size_t serverBefore = device->cjServerCalls().size();
  const DWORD cj = startInPeriod(kStartJob, 64, c.flags, start, ret);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(start.action, c.action);
  EXPECT_EQ(start.rtService, kStartJob);
  const auto jobs = device->cyclicJobs();
  ASSERT_EQ(jobs.count(kStartJob), 1u);
  EXPECT_EQ(jobs.at(kStartJob).cj, start.cjService);
  EXPECT_EQ(start.cjService != 0, c.inCJ);
  if (c.inCJ) {
    EXPECT_EQ(cj, start.cjService);
    EXPECT_EQ(device->collectionJobs().count(start.cjService), 1u);
    // Every job of the period runs in it, the replaced single job too.
    for (unsigned i = 0; i < c.before; ++i) {
      ASSERT_EQ(jobs.count(kStartJob + 1 + i), 1u);
      EXPECT_EQ(jobs.at(kStartJob + 1 + i).cj, start.cjService);
    }
  }
  std::vector<testhost::CJServerCall> calls = device->cjServerCalls();
  calls.erase(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(serverBefore));
  const auto called = [&](const char* method, DWORD job) {
    return std::any_of(calls.begin(), calls.end(), [&](const testhost::CJServerCall& call) {
      return call.method == method && (job == 0 || call.job == job);
    });
  };
  EXPECT_EQ(called("initCJService", 0), (c.action & CJ_ACTION_CREATE_CJ) != 0);
  // The single job that the new collection job replaces was removed first.
  EXPECT_EQ(called("removeJob", kStartJob + 1), (c.action & CJ_ACTION_CANCEL_SINGLES) != 0);
}

INSTANTIATE_TEST_SUITE_P(
    Starts, SymAccessCJStartTest,
    ::testing::Values(CJStartCase{"JobModeKeepsItOutOfCollectionJobs", kModeHighPrio, 0, CJ_ACTION_START_SINGLE, false},
                      CJStartCase{"FirstOfItsPeriodRunsOnItsOwn", 0, 0, CJ_ACTION_START_SINGLE, false},
                      CJStartCase{"SecondMakesACollectionJobReplacingTheSingle", 0, 1,
                                  CJ_ACTION_CREATE_CJ | CJ_ACTION_CANCEL_SINGLES | CJ_ACTION_CJ_CREATED, true},
                      CJStartCase{"ThirdJoinsIt", 0, 2, 0, true}),
    [](const ::testing::TestParamInfo<CJStartCase>& info) { return std::string(info.param.name); });

TEST_F(SymAccessStartTest, FirstReplyOfAJobOnItsOwnIsDecodedAtOnce) {
  device->setVariable({kStartObject, 8}, 0x1234);
  SymAccess access(online());
  DWORD ret = 0;
  create(access, {8}, kStartPeriod, 0, ret);
  OnlStartResult start;
  start.rtService = kStartJob;
  CJEntry entry{};
  VariantInit(&entry.value);
  ASSERT_EQ(access.getASynchValOnlineStart(kStartPeriod, decode, nullptr, 0, start, entry, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  ASSERT_EQ(start.action, CJ_ACTION_START_SINGLE);
  // Before any cycle: the job's part of its first reply reached its callback.
  const std::vector<sytest::CRecordingDecode::Call> calls = decode->calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].job, kStartJob);
  DWORD position = 0;
  const std::vector<BYTE> bytes = containerBytes(calls[0].ydb, position);
  // Four words with the job's id, then the read section holding the device's value.
  EXPECT_EQ(big16At(bytes, 2), kStartJob);
  EXPECT_EQ(big16At(bytes, 8), kStartReadSection);
  const std::vector<BYTE> value{0, 0, 0x12, 0x34};
  EXPECT_NE(std::search(bytes.begin(), bytes.end(), value.begin(), value.end()), bytes.end());
  EXPECT_EQ(entry.jobId, kStartJob);
  EXPECT_EQ(entry.rqCount, 1u);
  VariantClear(&entry.value);
  CoTaskMemFree(entry.pRqEntries);
}

TEST_F(SymAccessStartTest, StartTheDeviceRefusesEndsTheJob) {
  SymAccess running(online());
  DWORD ret = 0;
  create(running, {4}, kStartPeriod, kModeHighPrio, ret);
  DWORD job = kStartJob;
  ASSERT_EQ(running.getASynchValOnlineStart(kStartPeriod, decode, nullptr, kModeHighPrio, &job, &ret), S_OK);
  ASSERT_EQ(ret, 0u);

  // The same job once more: the device answers "job taken".
  SymAccess again(online());
  create(again, {8}, kStartPeriod, kModeHighPrio, ret);
  const HRESULT hr = again.getASynchValOnlineStart(kStartPeriod, decode, nullptr, kModeHighPrio, &job, &ret);
  EXPECT_EQ(hr, static_cast<HRESULT>(testhost::CHostDevice::kJobTaken));
  EXPECT_EQ(ret, kStartRetServiceFailed);
  // CheckAbort cancelled it: the server removed it and the device runs it no more.
  const std::vector<testhost::CJServerCall> calls = device->cjServerCalls();
  EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [&](const testhost::CJServerCall& call) {
    return call.method == "removeJob" && call.job == kStartJob;
  }));
  EXPECT_EQ(device->cyclicJobs().count(kStartJob), 0u);
}

}  // namespace
