// The start of an asynchronous read through the interface of SymAccess, as the engine's callers
// make it after getASynchValOnlineCreate, against the device double and its collection-job
// server: a one-time read outside collection jobs hands its request to the callback, a cyclic
// read with a job mode is a job of its own (sent at once: the job from the reply word), a read
// without one goes into the collection job the server plans (one sent at once, which its create
// registered, by its start request alone), and a start the device refuses ends the job.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "base/st/stsymtab/st_typeword.h"
#include "base/st/symacc/cbjobs/sy_ydb_decode.h"
#include "hostif/cj_server.h"
#include "onl/IVarService/sym_access.h"
#include "dint_request.h"
#include "recording_decode.h"
#include "platform/taskmem.h"
#include "sent_requests.h"
#include "testhost/device.h"
#include "testhost/objects.h"

namespace {

using sytest::dintAt;
using sytest::oneDint;

constexpr WORD kStartObject = 0x21;
// Jobs of the caller's own numbering, apart from the server's identifiers.
constexpr DWORD kStartJob = 201;
constexpr DWORD kStartPeriod = 100;
constexpr DWORD kModeHighPrio = 1;
constexpr DWORD kStartRetServiceFailed = 0xBE090030;
constexpr WORD kStartReadSection = 0xC101;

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
      EXPECT_EQ(access.getASynchValOnlineCreate(dintAt(kStartObject, offsets[i]), oneDint(), period, flags, &job, i + 1,
                                                last, &ret),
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
  // A read of the variable at the address created and started through the collection-job path
  // under job (the current job id): the job of the entry the start filled.
  DWORD startInPeriod(DWORD job, DWORD address, DWORD flags, OnlStartResult& start, DWORD& ret) {
    SymAccess access(online());
    access.setJobID(job);
    create(access, {address}, kStartPeriod, flags, ret);
    start.rtService = job;
    return startWithEntry(access, flags, start, ret);
  }
  // The collection-job start of access's job (start.rtService) with an entry of its own: the
  // job of the entry the start filled.
  DWORD startWithEntry(SymAccess& access, DWORD flags, OnlStartResult& start, DWORD& ret) {
    CJEntry entry{};
    VariantInit(&entry.value);
    EXPECT_EQ(access.getASynchValOnlineStart(kStartPeriod, decode, nullptr, flags, start, entry, &ret), S_OK);
    const DWORD cj = entry.jobId;
    VariantClear(&entry.value);
    CoTaskMemFree(entry.pRqEntries);
    return cj;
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
  // Kind 8: no collection job was asked for, the device runs it on its own with the period.
  const std::vector<std::string> server = serverMethods();
  EXPECT_EQ(std::count(server.begin(), server.end(), "assignCJob"), 0);
  const auto jobs = device->cyclicJobs();
  ASSERT_EQ(jobs.count(job), 1u);
  EXPECT_EQ(jobs.at(job).cj, 0u);
  EXPECT_EQ(jobs.at(job).cycle, kStartPeriod);
  // Its replies reach the job's decode callback, undecoded by the device.
  device->runCycle();
  const std::vector<sytest::CRecordingDecode::Call> calls = decode->calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().job, job);
}

// The telegrams of a job of its own as the device received them: the cyclic read request
// registers the job (at the create when sent at once, under a job the device picks; else at the
// start, under the caller's job), then the start request goes as the asynchronous send of
// service 1226 for that job.
struct OwnJobTelegrams {
  const char* name;
  bool sendAtOnce;
};

class SymAccessOwnJobTelegramTest : public SymAccessStartTest, public ::testing::WithParamInterface<OwnJobTelegrams> {};

TEST_P(SymAccessOwnJobTelegramTest, RegistrationThenStartRequest) {
  SymAccess access(online());
  const size_t before = device->requests().size();
  const size_t bytesBefore = device->ydbRequestBytes().size();
  const DWORD flags = kModeHighPrio | (GetParam().sendAtOnce ? SymAccess::kFlagSendAtOnce : 0);
  DWORD ret = 0;
  DWORD job = create(access, {8, 12}, kStartPeriod, flags, ret);
  ASSERT_EQ(ret, 0u);
  DWORD rt = job;
  ASSERT_EQ(access.getASynchValOnlineStart(kStartPeriod, decode, nullptr, flags, &rt, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(rt, job);
  if (GetParam().sendAtOnce) {
    EXPECT_GE(job, testhost::CHostCJServer::kFirstID);
    EXPECT_NE(job, kStartJob);
  } else {
    EXPECT_EQ(job, kStartJob);
  }

  std::vector<testhost::DeviceRequest> sent;
  const std::vector<testhost::DeviceRequest> all = device->requests();
  for (size_t i = before; i < all.size(); ++i)
    if (all[i].method == "sendSync" || all[i].method == "prepareAsync" || all[i].method == "sendAsync")
      sent.push_back(all[i]);
  ASSERT_EQ(sent.size(), 3u);
  // The registration: a read request (header 1) naming the caller's job, or none when sent at once.
  EXPECT_EQ(sent[0].method, "sendSync");
  EXPECT_EQ(sent[0].detail, 1u);
  EXPECT_EQ(sent[0].job, GetParam().sendAtOnce ? 0u : kStartJob);
  // The start: the asynchronous send of service 1226 for the job, its request naming the job.
  EXPECT_EQ(sent[1].method, "prepareAsync");
  EXPECT_EQ(sent[1].detail, 1226u);
  EXPECT_EQ(sent[1].job, job);
  EXPECT_EQ(sent[2].method, "sendAsync");
  EXPECT_EQ(sent[2].detail, 1u);
  EXPECT_EQ(sent[2].job, job);

  const std::vector<std::vector<BYTE>> bytes = device->ydbRequestBytes();
  ASSERT_EQ(bytes.size(), bytesBefore + 2);
  const std::vector<BYTE>& registration = bytes[bytesBefore];
  // Section 0xC101; request flag 0, code 2, trigger option 0, cyclic trigger (1) with the period,
  // two variables.
  ASSERT_GE(registration.size(), 20u);
  EXPECT_EQ(big16At(registration, 0), kStartReadSection);
  EXPECT_EQ(std::vector<BYTE>(registration.begin() + 8, registration.begin() + 20),
            (std::vector<BYTE>{0, 2, 0, 1, 0, 0, 0, kStartPeriod, 0, 0, 0, 2}));
  // The start request: flag 0 and code 4, nothing else.
  EXPECT_EQ(bytes[bytesBefore + 1], (std::vector<BYTE>{0xC1, 0x01, 0, 0, 0, 0, 0, 2, 0, 4}));

  const auto jobs = device->cyclicJobs();
  ASSERT_EQ(jobs.count(job), 1u);
  EXPECT_EQ(jobs.at(job).requested.size(), 2u);
  EXPECT_TRUE(jobs.at(job).decoder) << "started: its replies go to the online callback";
}

INSTANTIATE_TEST_SUITE_P(Starts, SymAccessOwnJobTelegramTest,
                         ::testing::Values(OwnJobTelegrams{"SentAtOnce", true}, OwnJobTelegrams{"SentAtStart", false}),
                         [](const ::testing::TestParamInfo<OwnJobTelegrams>& info) {
                           return std::string(info.param.name);
                         });

// Each cycle the device hands its reply to the job's online callback; the component decodes the
// device's changed value from it.
TEST_F(SymAccessStartTest, AJobStartedByTelegramDeliversTheDevicesChanges) {
  SymAccess access(online());
  DWORD ret = 0;
  DWORD job = create(access, {8}, kStartPeriod, kModeHighPrio, ret);
  ASSERT_EQ(access.getASynchValOnlineStart(kStartPeriod, decode, nullptr, kModeHighPrio, &job, &ret), S_OK);
  ASSERT_EQ(ret, 0u);
  EXPECT_TRUE(decode->calls().empty()) << "no reply before a cycle";
  for (const LONG value : {0x01020304, -7}) {
    device->setVariable({kStartObject, 8}, static_cast<ULONG>(value));
    device->runCycle();
    const std::vector<sytest::CRecordingDecode::Call> calls = decode->calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().job, job);
    MCVarVariantList list = oneDint();
    SymAccess reader(online());
    DWORD decoded = 0xDEAD;
    EXPECT_EQ(reader.resolveASynchValOnline(list, job, calls.back().ydb, &decoded), S_OK);
    EXPECT_EQ(decoded, 0u);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(static_cast<LONG>(list.front().getValueBits()), value);
  }
}

// A start request for a job the device never registered is refused (no such job): the start
// answers the device's code with 0xBE090030 and CheckAbort cancels the job, which the server
// does not hold (a job of its own): nothing is removed.
TEST_F(SymAccessStartTest, AStartForAJobTheDeviceDoesNotKnowIsRefused) {
  SymAccess access(online());
  DWORD ret = 0;
  const DWORD flags = SymAccess::kFlagSendAtOnce | kModeHighPrio;
  const DWORD registered = create(access, {8}, kStartPeriod, flags, ret);
  ASSERT_EQ(ret, 0u);
  DWORD unknown = registered + 100;
  const HRESULT hr = access.getASynchValOnlineStart(kStartPeriod, decode, nullptr, flags, &unknown, &ret);
  EXPECT_EQ(hr, static_cast<HRESULT>(testhost::CHostDevice::kNoSuchJob));
  EXPECT_EQ(ret, kStartRetServiceFailed);
  const std::vector<testhost::CJServerCall> calls = device->cjServerCalls();
  EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [&](const testhost::CJServerCall& call) {
    return call.method == "getJobProperties" && call.job == registered + 100;
  })) << "CheckAbort cancelled the job";
  EXPECT_TRUE(std::none_of(calls.begin(), calls.end(),
                           [](const testhost::CJServerCall& call) { return call.method == "removeJob"; }));
  const auto jobs = device->cyclicJobs();
  EXPECT_EQ(jobs.count(registered + 100), 0u);
  ASSERT_EQ(jobs.count(registered), 1u);
  EXPECT_FALSE(jobs.at(registered).decoder) << "the registered job was not started";
  device->runCycle();
  EXPECT_TRUE(decode->calls().empty());
}

// A job ends on the device by its stop request (code 6, the job in the request's header; a job
// it does not hold: no such job) or has no more replies once its asynchronous service ends.
struct JobEnd {
  const char* name;
  bool stopRequest;
  bool knownJob;
  WORD code;
  bool stillRegistered;
};

class SymAccessJobEndTest : public SymAccessStartTest, public ::testing::WithParamInterface<JobEnd> {
 protected:
  // The stop request of a job as the device receives it: the device's reply code.
  WORD stop(DWORD job) {
    CComPtr<IJ6YDB> request;
    EXPECT_EQ(request.CoCreateInstance(CLSID_YDBContainer, nullptr, CLSCTX_ALL), S_OK);
    DWORD done = 1;
    request->initHeader(1, 4, 0, job, 0, &done);
    const std::vector<BYTE> telegram{0xC1, 0x01, 0, 0, 0, 0, 0, 2, 0, 6};
    request->setRawData(static_cast<DWORD>(telegram.size()), telegram.data());
    VARIANT route;
    VariantInit(&route);
    EXPECT_EQ(device->sendSync(route, request), S_OK);
    BYTE* head = nullptr;
    EXPECT_EQ(request->getReplyHead(&head), S_OK);
    const WORD code = head == nullptr ? 0xFFFF : static_cast<WORD>((head[YDB_REPLY_HEAD_CODE] << 8) | head[YDB_REPLY_HEAD_CODE + 1]);
    CoTaskMemFree(head);
    return code;
  }
};

TEST_P(SymAccessJobEndTest, NoReplyAfterTheEnd) {
  const JobEnd& c = GetParam();
  SymAccess access(online());
  DWORD ret = 0;
  DWORD job = create(access, {8}, kStartPeriod, kModeHighPrio, ret);
  ASSERT_EQ(access.getASynchValOnlineStart(kStartPeriod, decode, nullptr, kModeHighPrio, &job, &ret), S_OK);
  ASSERT_EQ(ret, 0u);
  device->runCycle();
  ASSERT_EQ(decode->calls().size(), 1u);
  const DWORD ended = c.knownJob ? job : job + 1;
  if (c.stopRequest)
    EXPECT_EQ(stop(ended), c.code);
  else
    EXPECT_EQ(device->finishAsync(testhost::CHostDevice::kFinishAsync, ended), S_OK);
  device->runCycle();
  EXPECT_EQ(decode->calls().size(), c.knownJob ? 1u : 2u);
  EXPECT_EQ(device->cyclicJobs().count(job), c.stillRegistered ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Ends, SymAccessJobEndTest,
                         ::testing::Values(JobEnd{"StopRequest", true, true, 0, false},
                                           JobEnd{"StopOfAnotherJob", true, false, 0x0D, true},
                                           JobEnd{"EndOfTheAsynchronousService", false, true, 0, true}),
                         [](const ::testing::TestParamInfo<JobEnd>& info) { return std::string(info.param.name); });

// The back-end's cancel of a job of its own ends it on the device: no reply after the cancel.
TEST_F(SymAccessStartTest, ACancelledJobOfItsOwnGetsNoMoreReplies) {
  DWORD ret = 0;
  DWORD job = 0;
  {
    SymAccess access(online());
    job = create(access, {8}, kStartPeriod, kModeHighPrio, ret);
    ASSERT_EQ(access.getASynchValOnlineStart(kStartPeriod, decode, nullptr, kModeHighPrio, &job, &ret), S_OK);
    ASSERT_EQ(ret, 0u);
  }
  device->runCycle();
  ASSERT_EQ(decode->calls().size(), 1u);
  SymAccess canceller(online());
  CJEntry none{};
  EXPECT_EQ(canceller.cancelASynch(job, &ret, none), S_OK);
  device->runCycle();
  EXPECT_EQ(decode->calls().size(), 1u);
  EXPECT_EQ(device->cyclicJobs().count(job), 0u);
}

// The collection-job path: where the server plans each job of one period, by the action. A
// collection job is one device job of the merged request of the period's jobs: a new one
// replaces the single job or the collection job that ran before.
struct CJStartCase {
  const char* name;
  DWORD flags;
  unsigned before;  // jobs of the period started before
  DWORD action;
  bool inCJ;
  DWORD service;  // of the device job's start
};

class SymAccessCJStartTest : public SymAccessStartTest, public ::testing::WithParamInterface<CJStartCase> {};

TEST_P(SymAccessCJStartTest, TheActionSaysWhereTheJobWent) {
  const CJStartCase& c = GetParam();
  DWORD ret = 0;
  DWORD previous = 0;
  for (unsigned i = 0; i < c.before; ++i) {
    OnlStartResult earlier;
    startInPeriod(kStartJob + 1 + i, 4 * (i + 1), 0, earlier, ret);
    ASSERT_EQ(ret, 0u);
    previous = earlier.cjService;
  }
  OnlStartResult start;
  const size_t serverBefore = device->cjServerCalls().size();
  const DWORD cj = startInPeriod(kStartJob, 64, c.flags, start, ret);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(start.action, c.action);
  EXPECT_EQ(start.cjService != 0, c.inCJ);
  const auto jobs = device->cyclicJobs();
  const DWORD runtimeJob = c.inCJ ? start.cjService : kStartJob;
  EXPECT_EQ(start.rtService, c.inCJ ? kStartJob : runtimeJob);
  ASSERT_EQ(jobs.count(runtimeJob), 1u);
  // One device job reads every job of the period.
  EXPECT_EQ(jobs.at(runtimeJob).requested.size(), c.inCJ ? c.before + 1 : 1u);
  EXPECT_EQ(jobs.at(runtimeJob).startService, c.service);
  if (c.inCJ) {
    EXPECT_EQ(cj, start.cjService);
    EXPECT_EQ(jobs.count(kStartJob), 0u);
    // What ran before was stopped on the device: the replaced single job, or collection job.
    for (unsigned i = 0; i < c.before; ++i) EXPECT_EQ(jobs.count(kStartJob + 1 + i), 0u);
    if (previous != 0) {
      EXPECT_EQ(start.cjOld, previous);
      EXPECT_EQ(jobs.count(previous), 0u);
    }
    EXPECT_EQ(device->cjTelegramJobs().size(), 1u);
  }
  std::vector<testhost::CJServerCall> calls = device->cjServerCalls();
  calls.erase(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(serverBefore));
  const auto called = [&](const char* method, DWORD job) {
    return std::any_of(calls.begin(), calls.end(), [&](const testhost::CJServerCall& call) {
      return call.method == method && (job == 0 || call.job == job);
    });
  };
  EXPECT_EQ(called("bindCJob", kStartJob), (c.action & CJ_ACTION_CREATE_CJ) != 0);
  EXPECT_FALSE(called("initCJService", 0));
  // The single job that the new collection job replaces was removed first.
  EXPECT_EQ(called("removeJob", kStartJob + 1), (c.action & CJ_ACTION_CANCEL_SINGLES) != 0);
}

INSTANTIATE_TEST_SUITE_P(
    Starts, SymAccessCJStartTest,
    ::testing::Values(
        CJStartCase{"JobModeKeepsItOutOfCollectionJobs", kModeHighPrio, 0, CJ_ACTION_START_SINGLE, false, 1226},
        CJStartCase{"FirstOfItsPeriodRunsOnItsOwn", 0, 0, CJ_ACTION_START_SINGLE, false, 1242},
        CJStartCase{"SecondMakesACollectionJobReplacingTheSingle", 0, 1,
                    CJ_ACTION_CREATE_CJ | CJ_ACTION_CANCEL_SINGLES | CJ_ACTION_CJ_CREATED, true, 1242},
        CJStartCase{"ThirdMakesOneReplacingTheCollectionJob", 0, 2,
                    CJ_ACTION_CREATE_CJ | CJ_ACTION_CANCEL_OLD_CJ | CJ_ACTION_CJ_CREATED, true, 1242}),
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

// A read sent at once is registered on the device by its create (the reply word names the job):
// started on its own through the collection-job path, only its start request goes, for that
// job, which the device then runs; its first reply is decoded at once.
TEST_F(SymAccessStartTest, AReadSentAtOnceStartsTheJobItsRequestRegistered) {
  device->setVariable({kStartObject, 8}, 0x1234);
  SymAccess access(online());
  DWORD ret = 0;
  const DWORD job = create(access, {8}, kStartPeriod, SymAccess::kFlagSendAtOnce, ret);
  ASSERT_EQ(ret, 0u);
  ASSERT_EQ(device->cyclicJobs().count(job), 1u) << "registered by the create";
  const size_t before = device->ydbRequestBytes().size();
  OnlStartResult start;
  start.rtService = job;
  startWithEntry(access, SymAccess::kFlagSendAtOnce, start, ret);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(start.action, CJ_ACTION_START_SINGLE);
  EXPECT_EQ(start.rtService, job);
  const std::vector<sytest::Sent> sent = sytest::sentSince(*device, before);
  ASSERT_EQ(sent.size(), 1u) << "no second registration";
  EXPECT_EQ(sent[0].method, "sendAsync");
  EXPECT_EQ(sent[0].job, job);
  EXPECT_EQ(sent[0].bytes.at(sytest::kCodeAt), sytest::kStartCyclicCode);
  const auto jobs = device->cyclicJobs();
  EXPECT_EQ(jobs.size(), 1u);
  ASSERT_EQ(jobs.count(job), 1u);
  EXPECT_TRUE(jobs.at(job).decoder) << "started: its replies go to the online callback";
  EXPECT_EQ(jobs.at(job).startService, 1242u);
  const std::vector<sytest::CRecordingDecode::Call> calls = decode->calls();
  ASSERT_EQ(calls.size(), 1u) << "the first reply";
  EXPECT_EQ(calls[0].job, job);
  DWORD position = 0;
  const std::vector<BYTE> bytes = containerBytes(calls[0].ydb, position);
  const std::vector<BYTE> value{0, 0, 0x12, 0x34};
  EXPECT_NE(std::search(bytes.begin(), bytes.end(), value.begin(), value.end()), bytes.end());
}

// A read sent at once whose period runs a collection job: the new collection job reads its
// variables with the others' (the server merges the request it kept), and the old one, stopped,
// is also ended at the server.
TEST_F(SymAccessStartTest, AReadSentAtOnceJoinsTheCollectionJobOfItsPeriod) {
  DWORD ret = 0;
  OnlStartResult earlier;
  for (DWORD i = 1; i <= 2; ++i) {
    startInPeriod(kStartJob + i, 4 * i, 0, earlier, ret);
    ASSERT_EQ(ret, 0u);
  }
  const DWORD previous = earlier.cjService;
  ASSERT_NE(previous, 0u);
  SymAccess access(online());
  const DWORD job = create(access, {64}, kStartPeriod, SymAccess::kFlagSendAtOnce, ret);
  ASSERT_EQ(ret, 0u);
  const size_t serverBefore = device->cjServerCalls().size();
  OnlStartResult start;
  start.rtService = job;
  startWithEntry(access, SymAccess::kFlagSendAtOnce, start, ret);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(start.action,
            static_cast<DWORD>(CJ_ACTION_CREATE_CJ | CJ_ACTION_CANCEL_OLD_CJ | CJ_ACTION_CJ_CREATED));
  EXPECT_EQ(start.cjOld, previous);
  const auto jobs = device->cyclicJobs();
  EXPECT_EQ(jobs.count(previous), 0u);
  ASSERT_EQ(jobs.count(start.cjService), 1u);
  EXPECT_EQ(jobs.at(start.cjService).requested.size(), 3u);
  EXPECT_TRUE(jobs.at(start.cjService).decoder);
  const std::vector<testhost::CJServerCall> calls = device->cjServerCalls();
  EXPECT_TRUE(std::any_of(calls.begin() + static_cast<std::ptrdiff_t>(serverBefore), calls.end(),
                          [&](const testhost::CJServerCall& call) {
                            return call.method == "endJob" && call.job == previous;
                          }));
}

// The create of a read sent at once registers its job on the device. Whatever becomes of it,
// the device is left holding no job that nobody will start or stop: merged into a new collection
// job (which reads its variables under a job of its own), or refused by the server after the
// send, it is stopped; with a current job set, the start finds the job the create registered
// and starts it.
struct SentAtOnceJobCase {
  const char* name;
  unsigned before;  // jobs of the period started before
  DWORD current;    // the current job (setJobID), 0 for none
  DWORD mode;       // the job mode: one with the period keeps the read out of collection jobs
  HRESULT registerHr;
  DWORD registerRet;  // the server's answer to the create's registration
  DWORD createRet;
  bool startsItsJob;  // the start runs the job the create registered
};

class SymAccessSentAtOnceJobTest : public SymAccessStartTest,
                                   public ::testing::WithParamInterface<SentAtOnceJobCase> {};

TEST_P(SymAccessSentAtOnceJobTest, TheDeviceHoldsNoJobThatNobodyStartsOrStops) {
  const SentAtOnceJobCase& c = GetParam();
  DWORD ret = 0;
  for (unsigned i = 0; i < c.before; ++i) {
    OnlStartResult earlier;
    startInPeriod(kStartJob + 1 + i, 4 * (i + 1), 0, earlier, ret);
    ASSERT_EQ(ret, 0u);
  }
  if (c.registerHr != S_OK || c.registerRet != 0) device->answerNextCall("registerJob", c.registerHr, c.registerRet);
  SymAccess access(online());
  access.setJobID(c.current);
  const DWORD flags = SymAccess::kFlagSendAtOnce | c.mode;
  const DWORD job = create(access, {64}, kStartPeriod, flags, ret);
  EXPECT_EQ(ret, c.createRet);
  if (ret == 0) {
    OnlStartResult start;
    start.rtService = job;
    startWithEntry(access, flags, start, ret);
    EXPECT_EQ(ret, 0u);
    if (c.startsItsJob) {
      EXPECT_EQ(start.rtService, job);
      const auto jobs = device->cyclicJobs();
      ASSERT_EQ(jobs.count(job), 1u);
      EXPECT_TRUE(jobs.at(job).decoder) << "started: its replies go to the online callback";
    }
  }
  for (const auto& [id, held] : device->cyclicJobs())
    EXPECT_TRUE(held.decoder || held.valueSink) << "job " << id << " is registered and never started";
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, SymAccessSentAtOnceJobTest,
    ::testing::Values(
        SentAtOnceJobCase{"MergedIntoACollectionJobReplacingASingle", 1, 0, 0, S_OK, 0, 0, false},
        SentAtOnceJobCase{"MergedIntoACollectionJobReplacingTheOldOne", 2, 0, 0, S_OK, 0, 0, false},
        SentAtOnceJobCase{"RegistrationRefusedByTheServersWord", 0, 0, 0, S_OK, CJ_RET_MISMATCH, CJ_RET_MISMATCH,
                          false},
        SentAtOnceJobCase{"RegistrationCallFailed", 0, 0, 0, E_FAIL, 0, kStartRetServiceFailed, false},
        SentAtOnceJobCase{"CurrentJobSetStartsInItsPeriod", 0, kStartJob, 0, S_OK, 0, 0, true},
        SentAtOnceJobCase{"CurrentJobSetStartsAJobOfItsOwn", 0, kStartJob, kModeHighPrio, S_OK, 0, 0, true}),
    [](const ::testing::TestParamInfo<SentAtOnceJobCase>& info) { return std::string(info.param.name); });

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


// A host whose collection-job server is not one: what it hands out for the server lacks the
// server's interface.
class CForeignServerDevice : public testhost::CHostDevice {
 public:
  void handOut(IUnknown* foreign) { m_foreign = foreign; }
  STDMETHOD(getCJServerIf)(IUnknown** ppServer, DWORD* pdwRet) override {
    if (ppServer == nullptr || pdwRet == nullptr) return E_POINTER;
    *pdwRet = 0;
    return m_foreign.CopyTo(ppServer);
  }

 private:
  CComPtr<IUnknown> m_foreign;
};

// Every call that needs the server fails with a result word that says so, never 0: a caller
// reading only the word would count the start as done.
TEST_F(SymAccessStartTest, AServerWithoutTheServersInterfaceFailsEveryCallThatNeedsIt) {
  CComPtr<CForeignServerDevice> foreign = testhost::make<CForeignServerDevice>();
  foreign->handOut(static_cast<IMC_YDBDecode*>(decode.p));
  SymAccess access(static_cast<IJ6Online*>(foreign.p));
  access.setJobID(kStartJob);
  DWORD ret = 0;
  DWORD job = create(access, {4}, kStartPeriod, 0, ret);
  OnlStartResult start;
  start.rtService = job;
  CJEntry entry{};
  VariantInit(&entry.value);
  EXPECT_TRUE(FAILED(access.getASynchValOnlineStart(kStartPeriod, decode, nullptr, 0, start, entry, &ret)));
  EXPECT_NE(ret, 0u);
  DWORD status = 0;
  DWORD cj = 0;
  EXPECT_TRUE(FAILED(access.assignCJob(kStartPeriod, 0, kStartJob, &cj, &status)));
  OnlCancelResult cancel;
  ret = 0;
  EXPECT_TRUE(FAILED(access.cancelMember(kStartJob, &ret, cancel, entry)));
  EXPECT_NE(ret, 0u);
  VariantClear(&entry.value);
  foreign->handOut(nullptr);
}

}  // namespace
