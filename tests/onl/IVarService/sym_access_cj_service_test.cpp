// Collection jobs that the back-end's callers set up themselves (prepareCJ, initCJService,
// startService), against the device double and its collection-job server: every read keeps its
// request at the server when it is created; the server runs the collection job on the device by
// telegrams under the collection job's identifier (registration of the merged request, then the
// start on the asynchronous service of collection jobs; anew, after a stop, when a job joins or
// leaves), the members get their own values through the back-end's split of the merged reply,
// and the cancel of the last member stops the collection job by the back-end's stop request.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "hostif/cj_server.h"
#include "onl/IVarService/sym_access.h"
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
using sytest::kStopCode;
using sytest::kVariablesAt;
using sytest::Sent;

constexpr WORD kServiceObject = 0x33;
constexpr DWORD kServicePeriod = 100;
constexpr DWORD kFirstRead = 501;
constexpr DWORD kSecondRead = 502;
constexpr DWORD kCJStartService = 1242;

void putBig32(std::vector<BYTE>& bytes, size_t at, DWORD value) {
  for (size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<BYTE>(value >> (8 * (3 - i)));
}

// The merge of kept read requests: the first one's heads, the summed count, every request's
// variables in order.
std::vector<BYTE> mergeOf(const std::vector<std::vector<BYTE>>& requests) {
  std::vector<BYTE> merged(requests.front().begin(), requests.front().begin() + kVariablesAt);
  DWORD count = 0;
  for (const std::vector<BYTE>& request : requests) {
    merged.insert(merged.end(), request.begin() + kVariablesAt, request.end());
    count += big32At(request, kCountAt);
  }
  putBig32(merged, kCountAt, count);
  putBig32(merged, sytest::kRequestLengthAt, static_cast<DWORD>(merged.size() - 8));
  return merged;
}

// A job of the test: its identifier, the variable it reads and its decode callback.
struct Read {
  DWORD job;
  DWORD address;
  CComPtr<sytest::CRecordingDecode> decode;
};

class SymAccessCJServiceTest : public ::testing::TestWithParam<DWORD> {
 protected:
  SymAccessCJServiceTest() {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    device = testhost::make<testhost::CHostDevice>();
    cjDecode = testhost::make<sytest::CRecordingDecode>();
    first = Read{kFirstRead, 4, testhost::make<sytest::CRecordingDecode>()};
    second = Read{kSecondRead, 8, testhost::make<sytest::CRecordingDecode>()};
  }
  ~SymAccessCJServiceTest() override {
    first.decode.Release();
    second.decode.Release();
    cjDecode.Release();
    device.Release();
    CoUninitialize();
  }
  IUnknown* online() const { return static_cast<IJ6Online*>(device.p); }
  static IMC_YDBDecode* decodeOf(const CComPtr<sytest::CRecordingDecode>& decode) { return decode.p; }
  // The job mode of the reads (the engine's high-priority bit keeps a read out of collection
  // jobs by its mode, yet the engine starts it in one of its own).
  DWORD flags() const { return GetParam(); }

  // The read created (its request kept at the server), its collection job found or set up, and
  // the read started in it: startService's result.
  DWORD startRead(const Read& read) {
    SymAccess access(online());
    access.setJobID(read.job);
    DWORD job = read.job;
    DWORD ret = 0xDEAD;
    EXPECT_EQ(access.getASynchValOnlineCreate(dintAt(kServiceObject, read.address), oneDint(), kServicePeriod,
                                              flags(), &job, 1, 1, &ret),
              S_OK);
    EXPECT_EQ(ret, 0u);
    DWORD status = CJ_STATUS_ASK;
    EXPECT_EQ(access.assignCJob(kServicePeriod, flags(), read.job, &cj, &status), S_OK);
    if (status == CJ_STATUS_NEW) {
      status = CJ_STATUS_ASK;
      EXPECT_EQ(access.getNewESJobID(&cj, &status), S_OK);
      EXPECT_EQ(access.initCJService(kServicePeriod, flags(), read.job, cj, decodeOf(cjDecode), nullptr, &ret), S_OK);
      EXPECT_EQ(ret, 0u);
    }
    ret = 0xDEAD;
    EXPECT_EQ(access.startService(kServicePeriod, flags(), read.job, cj, decodeOf(read.decode), nullptr, &ret), S_OK);
    return ret;
  }
  // The runtime-database requests the device received from `from` on, with the job each named;
  // the device's job limits that every new back-end asks are left out.
  std::vector<Sent> sentSince(size_t from) const { return sytest::sentSince(*device, from); }
  size_t sentCount() const { return device->ydbRequestBytes().size(); }
  size_t deviceCalls(const std::string& method) const {
    const std::vector<testhost::DeviceRequest> all = device->requests();
    return static_cast<size_t>(
        std::count_if(all.begin(), all.end(), [&](const testhost::DeviceRequest& r) { return r.method == method; }));
  }
  // What the server runs the collection job with, after a stop when it ran before: the
  // registration of the merged request, then the start.
  void expectRegistered(const std::vector<Sent>& sent, const std::vector<std::vector<BYTE>>& kept, bool restarted) {
    const size_t stops = restarted ? 1 : 0;
    ASSERT_EQ(sent.size(), stops + 2);
    if (restarted) {
      EXPECT_EQ(sent[0].bytes.at(kCodeAt), kStopCode);
    }
    EXPECT_EQ(sent[stops].bytes, mergeOf(kept));
    EXPECT_EQ(sent[stops].bytes.at(kCodeAt), kRegistrationCode);
    EXPECT_EQ(sent[stops + 1].method, "sendAsync");
    EXPECT_EQ(sent[stops + 1].bytes.at(kCodeAt), kStartCyclicCode);
    for (const Sent& each : sent) EXPECT_EQ(each.job, cj) << each.method;
  }
  // The collection job's latest reply split by the back-end over the entry the server names:
  // each read's value through its own decode callback.
  std::vector<ULONGLONG> splitLatestReply() {
    const std::vector<sytest::CRecordingDecode::Call> merged = cjDecode->calls();
    EXPECT_FALSE(merged.empty());
    if (merged.empty()) return {};
    EXPECT_EQ(merged.back().job, cj);
    CComPtr<IMC_CollectionJobSymAcc> server;
    EXPECT_EQ(device->QueryInterface(uuidof<IMC_CollectionJobSymAcc>(), reinterpret_cast<void**>(&server)), S_OK);
    CJEntry entry{};
    VariantInit(&entry.value);
    DWORD ret = 0xDEAD;
    EXPECT_EQ(server->refreshJob(cj, nullptr, nullptr, &entry, &ret), S_OK);
    EXPECT_EQ(ret, 0u);
    SymAccess splitter(online());
    EXPECT_EQ(splitter.extractCJobResponse(cj, merged.back().ydb, entry, &ret), S_OK);
    EXPECT_EQ(ret, 0u);
    std::vector<ULONGLONG> values;
    for (DWORD i = 0; i < entry.rqCount; ++i) {
      DWORD job = 0;
      std::memcpy(&job, entry.pRqEntries[i].bytes + CJ_RQ_CLIENT_JOB, sizeof job);
      const Read& read = job == first.job ? first : second;
      values.push_back(decodedLatest(read));
    }
    VariantClear(&entry.value);
    CoTaskMemFree(entry.pRqEntries);
    return values;
  }
  ULONGLONG decodedLatest(const Read& read) {
    const std::vector<sytest::CRecordingDecode::Call> calls = read.decode->calls();
    EXPECT_FALSE(calls.empty());
    if (calls.empty()) return 0;
    EXPECT_EQ(calls.back().job, read.job);
    MCVarVariantList list = oneDint();
    SymAccess decoder(online());
    DWORD decoded = 0xDEAD;
    EXPECT_EQ(decoder.resolveASynchValOnline(list, read.job, calls.back().ydb, &decoded), S_OK);
    EXPECT_EQ(decoded, 0u);
    return list.front().getValueBits();
  }

  CComPtr<testhost::CHostDevice> device;
  CComPtr<sytest::CRecordingDecode> cjDecode;
  Read first;
  Read second;
  DWORD cj = 0;
};

}  // namespace

TEST_P(SymAccessCJServiceTest, EachStartRunsTheMergedRequestsUnderTheCollectionJob) {
  const size_t before = sentCount();
  ASSERT_EQ(startRead(first), 0u);
  const std::vector<BYTE> firstKept = device->cjRequests().at(first.job).bytes;
  expectRegistered(sentSince(before), {firstKept}, false);

  const size_t joined = sentCount();
  ASSERT_EQ(startRead(second), 0u);
  const std::vector<BYTE> secondKept = device->cjRequests().at(second.job).bytes;
  expectRegistered(sentSince(joined), {firstKept, secondKept}, true);
  std::vector<DWORD> services;
  for (const testhost::DeviceRequest& request : device->requests())
    if (request.method == "prepareAsync") services.push_back(request.detail);
  EXPECT_EQ(services, (std::vector<DWORD>{kCJStartService, kCJStartService}));
  // No item call of the server reaches the device.
  EXPECT_EQ(deviceCalls("startCyclicRead") + deviceCalls("stopCyclicRead") + deviceCalls("openCollectionJob"), 0u);
  ASSERT_EQ(device->cyclicJobs().size(), 1u);
  EXPECT_EQ(device->cyclicJobs().begin()->first, cj);
}

TEST_P(SymAccessCJServiceTest, MembersGetTheirOwnValuesUntilTheLastCancelStopsTheCollectionJob) {
  device->setVariable({kServiceObject, first.address}, 0x1111);
  device->setVariable({kServiceObject, second.address}, 0x2222);
  ASSERT_EQ(startRead(first), 0u);
  ASSERT_EQ(startRead(second), 0u);
  const std::vector<BYTE> secondKept = device->cjRequests().at(second.job).bytes;
  ASSERT_EQ(device->runCycle(), 1u) << "one reply of the collection job";
  EXPECT_EQ(cjDecode->calls().size(), 1u);
  EXPECT_EQ(splitLatestReply(), (std::vector<ULONGLONG>{0x1111, 0x2222}));

  // The first leaves: the server registers the second anew; its values go on.
  SymAccess access(online());
  DWORD error = 0xDEAD, ofJob = 0, state = 0;
  CJEntry record{};
  const size_t left = sentCount();
  ASSERT_EQ(access.cancelASynch(first.job, error, ofJob, state, record), S_OK);
  EXPECT_EQ(error, 0u);
  EXPECT_EQ(state, SymAccess::kStateUpdateCJ);
  EXPECT_EQ(ofJob, cj);
  expectRegistered(sentSince(left), {secondKept}, true);
  device->setVariable({kServiceObject, second.address}, 0x3333);
  ASSERT_EQ(device->runCycle(), 1u);
  EXPECT_EQ(splitLatestReply(), (std::vector<ULONGLONG>{0x3333}));

  // The last one leaves: the back-end stops the collection job's device job, and no reply comes
  // after the cancel returned.
  const size_t last = sentCount();
  ASSERT_EQ(access.cancelASynch(second.job, error, ofJob, state, record), S_OK);
  EXPECT_EQ(error, 0u);
  EXPECT_EQ(state, SymAccess::kStateRemoveCJ);
  const std::vector<Sent> stop = sentSince(last);
  ASSERT_EQ(stop.size(), 1u);
  EXPECT_EQ(stop[0].job, cj);
  EXPECT_EQ(stop[0].bytes.at(kCodeAt), kStopCode);
  EXPECT_TRUE(device->cyclicJobs().empty());
  EXPECT_TRUE(device->cjServerJobs().empty());
  EXPECT_TRUE(device->cjRequests().empty());
  const size_t replies = cjDecode->calls().size();
  EXPECT_EQ(device->runCycle(), 0u);
  EXPECT_EQ(cjDecode->calls().size(), replies);
}

// A member whose device job ended is deleted: the server re-registers the jobs left; the last
// one's delete has the server end the collection job, which it stops on the device.
TEST_P(SymAccessCJServiceTest, DeletedMembersLeaveTheEndOfTheCollectionJobToTheServer) {
  ASSERT_EQ(startRead(first), 0u);
  ASSERT_EQ(startRead(second), 0u);
  const std::vector<BYTE> secondKept = device->cjRequests().at(second.job).bytes;
  SymAccess access(online());
  DWORD ret = 0xDEAD;
  const size_t left = sentCount();
  ASSERT_EQ(access.DeleteAsynchJob(first.job, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  // The jobs left registered anew, then the server's stop of the member, which the device runs
  // no job of (refused, nothing to end).
  std::vector<Sent> sent = sentSince(left);
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent.back().job, first.job);
  EXPECT_EQ(sent.back().bytes.at(kCodeAt), kStopCode);
  sent.pop_back();
  expectRegistered(sent, {secondKept}, true);
  ASSERT_EQ(device->runCycle(), 1u) << "the collection job goes on";

  const size_t last = sentCount();
  ASSERT_EQ(access.DeleteAsynchJob(second.job, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  const std::vector<Sent> stop = sentSince(last);
  ASSERT_EQ(stop.size(), 1u);
  EXPECT_EQ(stop[0].job, cj);
  EXPECT_EQ(stop[0].bytes.at(kCodeAt), kStopCode);
  std::vector<DWORD> ended;
  for (const testhost::CJServerCall& call : device->cjServerCalls())
    if (call.method == "endJob") ended.push_back(call.job);
  EXPECT_EQ(ended, (std::vector<DWORD>{first.job, cj}));
  EXPECT_TRUE(device->cyclicJobs().empty());
  EXPECT_TRUE(device->cjServerJobs().empty());
  const size_t replies = cjDecode->calls().size();
  EXPECT_EQ(device->runCycle(), 0u);
  EXPECT_EQ(cjDecode->calls().size(), replies);
}

// A read that has no request kept at the server (never created) is refused; nothing runs.
TEST_P(SymAccessCJServiceTest, AReadWithoutAKeptRequestIsRefused) {
  SymAccess access(online());
  DWORD status = CJ_STATUS_ASK;
  ASSERT_EQ(access.getNewESJobID(&cj, &status), S_OK);
  DWORD ret = 0xDEAD;
  ASSERT_EQ(access.initCJService(kServicePeriod, flags(), first.job, cj, decodeOf(cjDecode), nullptr, &ret), S_OK);
  ASSERT_EQ(ret, 0u);
  ASSERT_EQ(access.startService(kServicePeriod, flags(), first.job, cj, decodeOf(first.decode), nullptr, &ret), S_OK);
  EXPECT_EQ(ret, CJ_RET_MISMATCH);
  EXPECT_TRUE(device->cyclicJobs().empty());
  EXPECT_TRUE(device->cjServerJobs().at(cj).members.empty());
}

INSTANTIATE_TEST_SUITE_P(Modes, SymAccessCJServiceTest, ::testing::Values(DWORD{0}, DWORD{0x10000}),
                         [](const ::testing::TestParamInfo<DWORD>& info) {
                           return std::string(info.param == 0 ? "CollectionRead" : "HighPriorityRead");
                         });
