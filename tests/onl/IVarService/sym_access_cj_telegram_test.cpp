// The collection-job path of SymAccess by telegrams, against the device double and its
// collection-job server: the server keeps each job's request and places the registration that
// the back-end sends (a job's own, or the merged request of a new collection job), the start
// request goes on the asynchronous service of collection jobs (a one-time read on its own), the
// members of one collection job get their own values through the back-end's split, the cancel
// of the last member stops the collection job by the stop request, and a registration the
// device refuses ends the job.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/st/stsymtab/st_typeword.h"
#include "hostif/cj_server.h"
#include "onl/IVarService/sym_access.h"
#include "onl/YDBservice/upp_deb_service.h"
#include "platform/taskmem.h"
#include "dint_request.h"
#include "sent_requests.h"
#include "recording_decode.h"
#include "testhost/device.h"
#include "testhost/objects.h"

namespace {

using sytest::dintAt;
using sytest::oneDint;
using sytest::big32At;
using sytest::kCodeAt;
using sytest::kCountAt;
using sytest::kRegistrationCode;
using sytest::kStartCyclicCode;
using sytest::kStartOnceCode;
using sytest::kStopCode;
using sytest::Sent;

constexpr WORD kTeleObject = 0x31;
constexpr DWORD kTelePeriod = 100;
// Jobs of the caller's own numbering, apart from the server's identifiers.
constexpr DWORD kFirstJob = 301;
constexpr DWORD kSecondJob = 302;
constexpr DWORD kTeleRetServiceFailed = 0xBE090030;
constexpr BYTE kConditionNone = 1;
// The preparation of a running job's next reply, which is no start.
constexpr DWORD kNextService = 1240;

class SymAccessCJTelegramTest : public ::testing::Test {
 protected:
  SymAccessCJTelegramTest() {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    device = testhost::make<testhost::CHostDevice>();
    first = testhost::make<sytest::CRecordingDecode>();
    second = testhost::make<sytest::CRecordingDecode>();
  }
  ~SymAccessCJTelegramTest() override {
    first.Release();
    second.Release();
    device.Release();
    CoUninitialize();
  }
  IUnknown* online() const { return static_cast<IJ6Online*>(device.p); }

  // getASynchValOnlineCreate of one variable, then the start through the collection-job path.
  HRESULT start(DWORD job, DWORD address, DWORD period, IMC_YDBDecode* decode, OnlStartResult& started, CJEntry& entry,
                DWORD& ret) {
    SymAccess access(online());
    DWORD created = job;
    ret = 0xDEAD;
    EXPECT_EQ(access.getASynchValOnlineCreate(dintAt(kTeleObject, address), oneDint(), period, 0, &created, 1, 1, &ret),
              S_OK);
    EXPECT_EQ(ret, 0u);
    started.rtService = job;
    VariantClear(&entry.value);
    CoTaskMemFree(entry.pRqEntries);
    entry = CJEntry{};
    VariantInit(&entry.value);
    return access.getASynchValOnlineStart(period, decode, nullptr, 0, started, entry, &ret);
  }
  // The runtime-database requests the device received from `from` on, with the job each named
  // (the request log and the bytes log hold one record each, in the same order).
  std::vector<Sent> sentSince(size_t from) const { return sytest::sentSince(*device, from); }
  size_t sentCount() const { return device->ydbRequestBytes().size(); }
  // The service numbers of the asynchronous starts the device was prepared for.
  std::vector<DWORD> asyncServices() const {
    std::vector<DWORD> out;
    for (const testhost::DeviceRequest& request : device->requests())
      if (request.method == "prepareAsync" && request.detail != 0 && request.detail != kNextService)
        out.push_back(request.detail);
    return out;
  }
  // The one variable's value that a job's decode callback received, decoded as a client's
  // reply path does.
  ULONGLONG decodedValue(const sytest::CRecordingDecode::Call& call, DWORD job) const {
    EXPECT_EQ(call.job, job);
    MCVarVariantList list = oneDint();
    SymAccess decoder(online());
    DWORD decoded = 0xDEAD;
    EXPECT_EQ(decoder.resolveASynchValOnline(list, job, call.ydb, &decoded), S_OK);
    EXPECT_EQ(decoded, 0u);
    return list.front().getValueBits();
  }
  static void release(CJEntry& entry) {
    VariantClear(&entry.value);
    CoTaskMemFree(entry.pRqEntries);
    entry = CJEntry{};
  }

  CComPtr<testhost::CHostDevice> device;
  CComPtr<sytest::CRecordingDecode> first;
  CComPtr<sytest::CRecordingDecode> second;
};

// The telegrams of a start, in order: the registration the server placed, then the start.
struct StartCase {
  const char* name;
  DWORD period;
  bool joinsCJ;       // a job of the period runs already: a new collection job merges both
  DWORD service;      // of the start request's asynchronous send
  BYTE startCode;
};

class SymAccessCJStartTelegramTest : public SymAccessCJTelegramTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(SymAccessCJStartTelegramTest, RegistrationAsPlacedThenTheStartRequest) {
  const StartCase& c = GetParam();
  OnlStartResult started;
  CJEntry entry{};
  VariantInit(&entry.value);
  DWORD ret = 0;
  if (c.joinsCJ) {
    ASSERT_EQ(start(kFirstJob, 4, c.period, first, started, entry, ret), S_OK);
    ASSERT_EQ(ret, 0u);
  }
  const std::vector<BYTE> earlier = device->cjRequests()[kFirstJob].bytes;
  const size_t before = sentCount();
  SymAccess access(online());
  DWORD created = kSecondJob;
  ASSERT_EQ(access.getASynchValOnlineCreate(dintAt(kTeleObject, 8), oneDint(), c.period, 0, &created, 1, 1, &ret),
            S_OK);
  ASSERT_EQ(ret, 0u);
  const std::vector<BYTE> own = device->cjRequests()[kSecondJob].bytes;
  ASSERT_FALSE(own.empty()) << "the server keeps the request of getASynchValOnlineCreate";
  started = OnlStartResult{};
  started.rtService = kSecondJob;
  release(entry);
  VariantInit(&entry.value);
  ASSERT_EQ(access.getASynchValOnlineStart(c.period, second, nullptr, 0, started, entry, &ret), S_OK);
  EXPECT_EQ(ret, 0u);

  std::vector<Sent> sent = sentSince(before);
  // A new collection job first stops the single job it replaces.
  if (c.joinsCJ) {
    ASSERT_GE(sent.size(), 1u);
    EXPECT_EQ(sent.front().job, kFirstJob);
    EXPECT_EQ(sent.front().bytes.at(kCodeAt), kStopCode);
    sent.erase(sent.begin());
  }
  ASSERT_EQ(sent.size(), 2u);
  const Sent& registration = sent[0];
  EXPECT_EQ(registration.method, "sendSync");
  EXPECT_EQ(registration.bytes.at(kCodeAt), kRegistrationCode);
  if (c.joinsCJ) {
    // The merged request: the first job's head, both jobs' variables, under no job.
    EXPECT_EQ(registration.job, 0u);
    EXPECT_EQ(big32At(registration.bytes, kCountAt), 2u);
    std::vector<BYTE> merged(earlier.begin(), earlier.end());
    merged.insert(merged.end(), own.begin() + kCountAt + 4, own.end());
    EXPECT_EQ(registration.bytes.size(), merged.size());
    EXPECT_TRUE(std::equal(merged.begin() + kCountAt + 4, merged.end(), registration.bytes.begin() + kCountAt + 4));
    EXPECT_NE(started.cjService, 0u);
    EXPECT_EQ(started.action & CJ_ACTION_CJ_CREATED, CJ_ACTION_CJ_CREATED);
  } else {
    EXPECT_EQ(registration.job, kSecondJob);
    EXPECT_EQ(registration.bytes, own);
    EXPECT_EQ(started.action, static_cast<DWORD>(CJ_ACTION_START_SINGLE));
  }
  const DWORD runtimeJob = c.joinsCJ ? started.cjService : kSecondJob;
  const Sent& startRequest = sent[1];
  EXPECT_EQ(startRequest.method, "sendAsync");
  EXPECT_EQ(startRequest.job, runtimeJob);
  EXPECT_EQ(startRequest.bytes.at(kCodeAt), c.startCode);
  if (c.startCode == kStartCyclicCode) {
    ASSERT_GT(startRequest.bytes.size(), kCodeAt + 1);
    EXPECT_EQ(startRequest.bytes[kCodeAt + 1], kConditionNone);
  }
  ASSERT_FALSE(asyncServices().empty());
  EXPECT_EQ(asyncServices().back(), c.service);
  release(entry);
}

INSTANTIATE_TEST_SUITE_P(
    Starts, SymAccessCJStartTelegramTest,
    ::testing::Values(StartCase{"FirstOfItsPeriodOnItsOwn", kTelePeriod, false, 1242, kStartCyclicCode},
                      StartCase{"SecondMakesACollectionJobOfBoth", kTelePeriod, true, 1242, kStartCyclicCode},
                      StartCase{"OneTimeRead", 0, false, 1227, kStartOnceCode}),
    [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

TEST_F(SymAccessCJTelegramTest, OneTimeReadInACollectionJobRepliesOnceAndEnds) {
  device->setVariable({kTeleObject, 12}, 0x5A5A);
  DWORD ret = 0;
  SymAccess access(online());
  DWORD job = kFirstJob;
  ASSERT_EQ(access.getASynchValOnlineCreate(dintAt(kTeleObject, 12), oneDint(), 0, 0, &job, 1, 1, &ret), S_OK);
  DWORD rt = kFirstJob;
  ASSERT_EQ(access.getASynchValOnlineStart(0, first, nullptr, 0, &rt, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  const std::vector<sytest::CRecordingDecode::Call> calls = first->calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(decodedValue(calls[0], kFirstJob), 0x5A5Au);
  EXPECT_EQ(device->cyclicJobs().count(kFirstJob), 0u);
  EXPECT_EQ(device->cjSingleJobs().count(kFirstJob), 0u) << "the server keeps nothing of it";
  device->runCycle();
  EXPECT_EQ(first->calls().size(), 1u);
}

TEST_F(SymAccessCJTelegramTest, MembersOfOneCollectionJobGetTheirOwnValues) {
  device->setVariable({kTeleObject, 4}, 0x1111);
  device->setVariable({kTeleObject, 8}, 0x2222);
  OnlStartResult started;
  CJEntry entry{};
  VariantInit(&entry.value);
  DWORD ret = 0;
  ASSERT_EQ(start(kFirstJob, 4, kTelePeriod, first, started, entry, ret), S_OK);
  ASSERT_EQ(ret, 0u);
  started = OnlStartResult{};
  ASSERT_EQ(start(kSecondJob, 8, kTelePeriod, second, started, entry, ret), S_OK);
  ASSERT_EQ(ret, 0u);
  const DWORD cj = started.cjService;
  ASSERT_NE(cj, 0u);
  ASSERT_EQ(entry.rqCount, 2u);
  const size_t firstBefore = first->calls().size();

  // One cycle: the collection job's device job sends its merged reply to the starter's callback.
  device->runCycle();
  const std::vector<sytest::CRecordingDecode::Call> merged = second->calls();
  ASSERT_EQ(merged.size(), 1u);
  EXPECT_EQ(merged[0].job, cj);
  SymAccess splitter(online());
  ASSERT_EQ(splitter.extractCJobResponse(cj, merged[0].ydb, entry, &ret), S_OK);
  EXPECT_EQ(ret, 0u);

  const auto valueOf = [&](sytest::CRecordingDecode& decode, size_t from, DWORD job) {
    const std::vector<sytest::CRecordingDecode::Call> calls = decode.calls();
    EXPECT_EQ(calls.size(), from + 1);
    return calls.size() == from + 1 ? decodedValue(calls.back(), job) : ULONGLONG{0};
  };
  EXPECT_EQ(valueOf(*first, firstBefore, kFirstJob), 0x1111u);
  EXPECT_EQ(valueOf(*second, 1, kSecondJob), 0x2222u);
  release(entry);
}

// A cyclic job on its own gets its first values with its start: the start's reply goes to the
// server, which names the job's entry, and the back-end splits it to the job's callback; no
// device cycle has run, and the server read nothing of the device itself. A start reply
// without its telegram (the section's value word is not 1) fails the start instead.
struct FirstReplyCase {
  const char* name;
  bool bare;  // the device answers the start with a section of value word 0
  DWORD ret;
  bool delivered;  // the job's callback got the first values
};

class SymAccessFirstReplyTest : public SymAccessCJTelegramTest, public ::testing::WithParamInterface<FirstReplyCase> {};

TEST_P(SymAccessFirstReplyTest, TheStartsReplyCarriesTheFirstValues) {
  const FirstReplyCase& c = GetParam();
  device->setVariable({kTeleObject, 4}, 0x1111);
  if (c.bare)
    device->answerNextWith({0xC1, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x01, kStartCyclicCode}, "sendAsync");
  OnlStartResult started;
  CJEntry entry{};
  VariantInit(&entry.value);
  DWORD ret = 0;
  ASSERT_EQ(start(kFirstJob, 4, kTelePeriod, first, started, entry, ret), S_OK);
  release(entry);
  EXPECT_EQ(ret, c.ret);
  const std::vector<testhost::CJServerCall> server = device->cjServerCalls();
  EXPECT_EQ(std::count_if(server.begin(), server.end(),
                          [](const testhost::CJServerCall& call) { return call.method == "refreshJob"; }),
            c.delivered ? 1 : 0);
  const std::vector<testhost::DeviceRequest> requests = device->requests();
  EXPECT_FALSE(std::any_of(requests.begin(), requests.end(),
                           [](const testhost::DeviceRequest& r) { return r.method == "readReply"; }));
  const std::vector<sytest::CRecordingDecode::Call> calls = first->calls();
  ASSERT_EQ(calls.size(), c.delivered ? 1u : 0u);
  if (!c.delivered) return;
  EXPECT_EQ(decodedValue(calls[0], kFirstJob), 0x1111u);
}

INSTANTIATE_TEST_SUITE_P(Starts, SymAccessFirstReplyTest,
                         ::testing::Values(FirstReplyCase{"WithItsTelegram", false, 0, true},
                                           FirstReplyCase{"WithoutItsTelegram", true, kTeleRetServiceFailed, false}),
                         [](const ::testing::TestParamInfo<FirstReplyCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(SymAccessCJTelegramTest, CancelOfTheLastMemberStopsTheCollectionJob) {
  OnlStartResult started;
  CJEntry entry{};
  VariantInit(&entry.value);
  DWORD ret = 0;
  ASSERT_EQ(start(kFirstJob, 4, kTelePeriod, first, started, entry, ret), S_OK);
  started = OnlStartResult{};
  ASSERT_EQ(start(kSecondJob, 8, kTelePeriod, second, started, entry, ret), S_OK);
  const DWORD cj = started.cjService;
  ASSERT_NE(cj, 0u);

  // The first leaves: the collection job goes on, nothing is stopped.
  size_t before = sentCount();
  SymAccess cancelFirst(online());
  OnlCancelResult cancel;
  CJEntry left{};
  VariantInit(&left.value);
  ASSERT_EQ(cancelFirst.cancelMember(kFirstJob, &ret, cancel, left), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(cancel.action, static_cast<DWORD>(CJ_ACTION_CJ_GOES_ON));
  EXPECT_TRUE(sentSince(before).empty());
  release(left);

  // The last leaves: the back-end stops the collection job on the device and ends its service.
  before = sentCount();
  SymAccess cancelSecond(online());
  VariantInit(&left.value);
  ASSERT_EQ(cancelSecond.cancelMember(kSecondJob, &ret, cancel, left), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(cancel.action, static_cast<DWORD>(CJ_ACTION_REMOVE_CJ));
  const std::vector<Sent> sent = sentSince(before);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].job, cj);
  EXPECT_EQ(sent[0].bytes.at(kCodeAt), kStopCode);
  const std::vector<testhost::DeviceRequest> requests = device->requests();
  EXPECT_TRUE(std::any_of(requests.begin(), requests.end(), [&](const testhost::DeviceRequest& r) {
    return r.method == "finishAsync" && r.job == cj;
  }));
  EXPECT_EQ(device->cyclicJobs().count(cj), 0u);
  // No reply after the cancel returned.
  const size_t replies = second->calls().size();
  device->runCycle();
  EXPECT_EQ(second->calls().size(), replies);
  release(left);
  release(entry);
}

// A registration that the device refuses ends the job through CheckAbort.
struct RefusalCase {
  const char* name;
  bool joinsCJ;
};

class SymAccessCJRefusalTest : public SymAccessCJTelegramTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(SymAccessCJRefusalTest, RefusedRegistrationEndsTheJob) {
  const RefusalCase& c = GetParam();
  OnlStartResult started;
  CJEntry entry{};
  VariantInit(&entry.value);
  DWORD ret = 0;
  if (c.joinsCJ) {
    ASSERT_EQ(start(kFirstJob, 4, kTelePeriod, first, started, entry, ret), S_OK);
    ASSERT_EQ(ret, 0u);
  }
  SymAccess access(online());
  DWORD created = kSecondJob;
  ASSERT_EQ(access.getASynchValOnlineCreate(dintAt(kTeleObject, 8), oneDint(), kTelePeriod, 0, &created, 1, 1, &ret),
            S_OK);
  device->setReplyCode(testhost::CHostDevice::kReplyBadRequest);
  started = OnlStartResult{};
  started.rtService = kSecondJob;
  release(entry);
  VariantInit(&entry.value);
  EXPECT_EQ(access.getASynchValOnlineStart(kTelePeriod, second, nullptr, 0, started, entry, &ret), S_OK);
  EXPECT_EQ(ret, kTeleRetServiceFailed);
  const std::vector<testhost::CJServerCall> calls = device->cjServerCalls();
  EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [&](const testhost::CJServerCall& call) {
    return call.method == "removeJob" && call.job == kSecondJob;
  })) << "CheckAbort cancels the job";
  EXPECT_EQ(device->cjSingleJobs().count(kSecondJob), 0u);
  EXPECT_EQ(device->cjRequests().count(kSecondJob), 0u);
  EXPECT_TRUE(device->cjTelegramJobs().empty());
  device->setReplyCode(0);
  device->runCycle();
  EXPECT_TRUE(second->calls().empty());
  release(entry);
}

INSTANTIATE_TEST_SUITE_P(Refusals, SymAccessCJRefusalTest,
                         ::testing::Values(RefusalCase{"OnItsOwn", false}, RefusalCase{"IntoACollectionJob", true}),
                         [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

}  // namespace
