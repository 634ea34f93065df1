// The host's collection-job server over the device double: identifiers, the assignment of reads
// to collection jobs, the collection jobs it runs on the device by its own telegrams (the merged
// request of their jobs' kept requests registered under the collection job and started, anew
// when a job joins or leaves), one-time reads, the removal actions and the refusal of what a
// collection job cannot take, and the merged replies that go to a collection job's decode
// callback (also those the device fails).
#include "testhost/cj_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "hostif/ydb_decode.h"
#include "platform/taskmem.h"
#include "testhost/device.h"
#include "testhost/objects.h"
#include "testhost/read_var_callback.h"
#include "testhost/ydb_container.h"

namespace {

using testhost::CHostDevice;
using testhost::DeviceVar;

constexpr DWORD kKind = 18;
// The object number of the variables of readRequest.
constexpr WORD kRequestObject = 0x21;

void put32(std::vector<BYTE>& out, DWORD v) {
  for (int k = 3; k >= 0; --k) out.push_back(static_cast<BYTE>(v >> (8 * k)));
}

// A read request in the device's format: a read section holding one request of code 2 with a
// trigger of the kind (1: the cycle) and the 32-bit variables of object kRequestObject at the
// offsets.
std::vector<BYTE> readRequest(std::vector<DWORD> offsets, BYTE triggerKind = 1, DWORD period = 100) {
  constexpr BYTE kDint = 2;
  std::vector<BYTE> telegram{0, 2, 0, triggerKind};
  put32(telegram, period);
  put32(telegram, static_cast<DWORD>(offsets.size()));
  for (DWORD offset : offsets) {
    telegram.push_back(0);  // an area address: word, object number
    put32(telegram, offset);
    telegram.push_back(0);
    telegram.push_back(static_cast<BYTE>(kRequestObject));
    telegram.push_back(kDint);
  }
  std::vector<BYTE> section{0xC1, 0x01, 0, 0};
  put32(section, static_cast<DWORD>(telegram.size()));
  section.insert(section.end(), telegram.begin(), telegram.end());
  return section;
}

// The merged request of the kept requests: the first one's heads, the summed count, then every
// request's variables.
std::vector<BYTE> mergedOf(const std::vector<std::vector<BYTE>>& requests) {
  constexpr size_t kVariablesAt = 20;
  std::vector<BYTE> merged(requests.front().begin(), requests.front().begin() + kVariablesAt);
  DWORD count = 0;
  for (const std::vector<BYTE>& request : requests) {
    merged.insert(merged.end(), request.begin() + kVariablesAt, request.end());
    count += request[19];
  }
  merged[19] = static_cast<BYTE>(count);
  merged[7] = static_cast<BYTE>(merged.size() - 8);
  return merged;
}

// A job request of the device's debug service (start 9 with condition flags 1, start 4, stop 6).
std::vector<BYTE> jobRequest(std::vector<BYTE> telegram) {
  std::vector<BYTE> section{0xC1, 0x01, 0, 0, 0, 0, 0, static_cast<BYTE>(telegram.size())};
  section.insert(section.end(), telegram.begin(), telegram.end());
  return section;
}
const std::vector<BYTE> kCyclicStart = jobRequest({0, 9, 1});
const std::vector<BYTE> kOnceStart = jobRequest({0, 4});
const std::vector<BYTE> kStop = jobRequest({0, 6});

// One element of a read reply of readRequest's variable at the offset: access result, the
// address as requested, data code 2 and the value.
std::vector<BYTE> replyElement(DWORD offset, DWORD value) {
  std::vector<BYTE> element{255, 0};
  put32(element, offset);
  element.push_back(0);
  element.push_back(static_cast<BYTE>(kRequestObject));
  element.push_back(2);
  put32(element, value);
  return element;
}

// The device's read reply of the elements.
std::vector<BYTE> readReply(const std::vector<std::vector<BYTE>>& elements) {
  std::vector<BYTE> telegram{1, 11};
  put32(telegram, static_cast<DWORD>(elements.size()));
  for (const std::vector<BYTE>& element : elements) telegram.insert(telegram.end(), element.begin(), element.end());
  std::vector<BYTE> section{0xC1, 0x01, 0, 1};
  put32(section, static_cast<DWORD>(telegram.size()));
  section.insert(section.end(), telegram.begin(), telegram.end());
  return section;
}

// A decode callback (no value sink) that keeps the containers it is handed.
class CRecordingDecode : public CComObjectRootEx<CComMultiThreadModel>, public IMC_YDBDecode {
 public:
  BEGIN_COM_MAP(CRecordingDecode)
    COM_INTERFACE_ENTRY(IMC_YDBDecode)
  END_COM_MAP()
  std::vector<std::pair<DWORD, std::vector<BYTE>>> calls;  // one thread in these tests
  std::vector<WORD> replyCodes;                            // of each call's reply head
  STDMETHOD(decodeYDB)(DWORD jobID, IUnknown* pYDB, DWORD* pdwRet) override {
    CComQIPtr<IJ6YDB> ydb(pYDB);
    DWORD length = 0;
    BYTE* raw = nullptr;
    std::vector<BYTE> bytes;
    if (ydb && SUCCEEDED(ydb->getRawData(&length, &raw))) bytes.assign(raw, raw + length);
    CoTaskMemFree(raw);
    calls.emplace_back(jobID, bytes);
    BYTE* head = nullptr;
    WORD code = 0;
    if (ydb && SUCCEEDED(ydb->getReplyHead(&head)) && head != nullptr)
      code = static_cast<WORD>(head[YDB_REPLY_HEAD_CODE] << 8 | head[YDB_REPLY_HEAD_CODE + 1]);
    CoTaskMemFree(head);
    replyCodes.push_back(code);
    *pdwRet = 0;
    return S_OK;
  }
  STDMETHOD(deleteJob)(DWORD, DWORD, DWORD* pdwRet) override { return *pdwRet = 0, S_OK; }
  STDMETHOD(updateJob)(DWORD, CJEntry, DWORD* pdwRet) override { return *pdwRet = 0, S_OK; }
  STDMETHOD(startService)(DWORD, DWORD, DWORD, DWORD, DWORD* pdwRet) override { return *pdwRet = 0, S_OK; }
};

std::vector<BYTE> bytesOf(IJ6YDB& container) {
  DWORD length = 0;
  BYTE* raw = nullptr;
  EXPECT_EQ(container.getRawData(&length, &raw), S_OK);
  std::vector<BYTE> bytes(raw, raw + length);
  CoTaskMemFree(raw);
  return bytes;
}

DWORD field(const CJAsyncSymRQEntry& entry, size_t offset) {
  DWORD value = 0;
  std::memcpy(&value, entry.bytes + offset, sizeof value);
  return value;
}

class CJServerTest : public ::testing::Test {
 protected:
  // First of the fixture: the device registers the host's containers in the apartment.
  struct Apartment {
    Apartment() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~Apartment() { CoUninitialize(); }
  };
  CJServerTest() {
    CComPtr<IUnknown> host;
    DWORD ret = 1;
    EXPECT_EQ(device->getCJServerIf(&host, &ret), S_OK);
    EXPECT_EQ(ret, 0u);
    host->QueryInterface(uuidof<IMC_CollectionJobSymAcc>(), reinterpret_cast<void**>(&server));
  }
  ~CJServerTest() override {
    server.Release();
    decode.Release();
    cjDecode.Release();
    device.Release();
  }
  DWORD newID() {
    DWORD id = 0;
    DWORD status = CJ_STATUS_ASK;
    EXPECT_EQ(server->getNewESJobID(&id, &status), S_OK);
    EXPECT_EQ(status, CJ_STATUS_DONE);
    return id;
  }
  // A collection job of the period set up through the server's protocol; its replies go to
  // cjDecode.
  DWORD setUpCJ(DWORD period) {
    DWORD cj = 0;
    DWORD status = CJ_STATUS_ASK;
    EXPECT_EQ(server->assignCJob(period, kKind, 0, &cj, &status), S_OK);
    EXPECT_EQ(status, CJ_STATUS_NEW);
    cj = newID();
    DWORD ret = 1;
    EXPECT_EQ(server->initCJService(period, kKind, cj, static_cast<IMC_YDBDecode*>(cjDecode.p), &ret), S_OK);
    EXPECT_EQ(ret, 0u);
    return cj;
  }
  // The read request of the job kept at the server, as the back-end's create keeps it.
  void keep(DWORD job, const std::vector<BYTE>& request, DWORD period = 100, DWORD kind = kKind) {
    CComPtr<IJ6YDB> container(testhost::make<testhost::CHostYDBContainer>());
    ASSERT_EQ(container->setRawData(static_cast<DWORD>(request.size()), request.data()), S_OK);
    DWORD ret = 1;
    ASSERT_EQ(server->registerJob(period, kind, container, job, &ret), S_OK);
    ASSERT_EQ(ret, 0u);
  }
  DWORD start(DWORD period, DWORD job, DWORD cj, DWORD kind = kKind) {
    DWORD ret = 0x55;
    EXPECT_EQ(server->startService(period, kind, job, cj, static_cast<IMC_YDBDecode*>(decode.p), &ret), S_OK);
    return ret;
  }
  size_t deviceCalls(const std::string& method) const {
    const std::vector<testhost::DeviceRequest> all = device->requests();
    return static_cast<size_t>(
        std::count_if(all.begin(), all.end(), [&](const testhost::DeviceRequest& r) { return r.method == method; }));
  }
  // The runtime-database requests the device received from the index on.
  std::vector<std::vector<BYTE>> requestsFrom(size_t first) const {
    const std::vector<std::vector<BYTE>> all = device->ydbRequestBytes();
    return std::vector<std::vector<BYTE>>(all.begin() + static_cast<std::ptrdiff_t>(first), all.end());
  }
  Apartment apartment;
  CComPtr<CHostDevice> device = testhost::make<CHostDevice>();
  CComPtr<CRecordingDecode> decode = testhost::make<CRecordingDecode>();
  CComPtr<CRecordingDecode> cjDecode = testhost::make<CRecordingDecode>();
  CComPtr<IMC_CollectionJobSymAcc> server;
};

}  // namespace

TEST_F(CJServerTest, IdentifiersAreNewUntilNoneIsLeft) {
  const DWORD first = newID();
  EXPECT_EQ(first, testhost::CHostCJServer::kFirstID);
  EXPECT_EQ(newID(), first + 1);
  // A collection job the device opens itself takes an identifier of the same series.
  DWORD cj = 0;
  BOOL isNew = FALSE;
  DWORD ret = 0;
  ASSERT_EQ(device->openCollectionJob(100, 0, &cj, &isNew, &ret), S_OK);
  EXPECT_EQ(cj, first + 2);
  device->setLastServerID(first + 3);
  EXPECT_EQ(newID(), first + 3);
  DWORD id = 0x55;
  DWORD status = CJ_STATUS_ASK;
  ASSERT_EQ(server->getNewESJobID(&id, &status), S_OK);
  EXPECT_EQ(status, CJ_RET_NO_ID);
  EXPECT_EQ(id, 0u);
}

// A collection job runs on the device as one job under its identifier: the first job's start
// registers its kept request there and starts it (service 1242, code 9); a second job stops it,
// registers the merged request of both and starts it again. No item call reaches the device.
TEST_F(CJServerTest, ACollectionJobRunsOnTheDeviceByTheServersTelegrams) {
  const DWORD cj = setUpCJ(100);
  DWORD joined = 0;
  DWORD status = CJ_STATUS_ASK;
  ASSERT_EQ(server->assignCJob(100, kKind, 0, &joined, &status), S_OK);
  EXPECT_EQ(status, CJ_STATUS_DONE);
  EXPECT_EQ(joined, cj);
  // Another kind or period fits none.
  ASSERT_EQ(server->assignCJob(100, 8, 0, &joined, &status), S_OK);
  EXPECT_EQ(status, CJ_STATUS_NEW);
  ASSERT_EQ(server->assignCJob(50, kKind, 0, &joined, &status), S_OK);
  EXPECT_EQ(status, CJ_STATUS_NEW);
  EXPECT_TRUE(device->ydbRequestBytes().empty()) << "nothing runs before the first job";

  const DWORD a = newID();
  const DWORD b = newID();
  const std::vector<BYTE> requestA = readRequest({0x40});
  const std::vector<BYTE> requestB = readRequest({0x44, 0x48});
  keep(a, requestA);
  keep(b, requestB);
  EXPECT_EQ(start(100, a, cj), 0u);
  EXPECT_EQ(requestsFrom(0), (std::vector<std::vector<BYTE>>{requestA, kCyclicStart}));
  const size_t before = device->ydbRequestBytes().size();
  EXPECT_EQ(start(100, b, cj), 0u);
  const std::vector<std::vector<BYTE>> restarted{kStop, mergedOf({requestA, requestB}), kCyclicStart};
  EXPECT_EQ(requestsFrom(before), restarted);
  // Every request named the collection job; the start went through the asynchronous start.
  for (const testhost::DeviceRequest& request : device->requests())
    if (request.method == "sendSync" || request.method == "sendAsync") {
      EXPECT_EQ(request.job, cj) << request.method;
    }
  const std::map<DWORD, testhost::DeviceCyclicJob> jobs = device->cyclicJobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs.begin()->first, cj);
  EXPECT_EQ(jobs.begin()->second.vars.size(), 3u);
  EXPECT_EQ(jobs.begin()->second.startService, CHostDevice::kServiceCJStart);
  EXPECT_EQ(jobs.begin()->second.startCode, 9);
  EXPECT_EQ(deviceCalls("startCyclicRead") + deviceCalls("stopCyclicRead") + deviceCalls("openCollectionJob"), 0u);

  DWORD kind = 0;
  DWORD count = 0;
  DWORD ret = 1;
  ASSERT_EQ(server->getJobProperties(cj, &kind, &count, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(kind, kKind);
  EXPECT_EQ(count, 2u);
  ASSERT_EQ(server->getJobProperties(b, &kind, &count, &ret), S_OK);
  EXPECT_EQ(count, 2u) << "a job's variables";
}

TEST_F(CJServerTest, WhatACollectionJobCannotTakeIsRefused) {
  const DWORD cj = setUpCJ(100);
  const DWORD job = newID();
  const DWORD unkept = newID();
  const DWORD other = newID();
  keep(job, readRequest({0}));
  keep(other, readRequest({4}, 1, 50), 50);
  struct Case {
    DWORD period, kind, job, cj, expected;
  };
  const Case cases[] = {
      {100, kKind, job, 999, CJ_RET_NO_SUCH_JOB},   // never set up
      {50, kKind, job, cj, CJ_RET_MISMATCH},        // another period
      {100, 8, job, cj, CJ_RET_MISMATCH},           // another kind
      {100, kKind, cj, cj, CJ_RET_JOB_TAKEN},       // the collection job's own identifier
      {100, kKind, unkept, cj, CJ_RET_MISMATCH},    // no request kept
      {100, kKind, other, cj, CJ_RET_MISMATCH},     // a request kept for another period
  };
  for (const Case& c : cases) EXPECT_EQ(start(c.period, c.job, c.cj, c.kind), c.expected) << c.job;
  EXPECT_TRUE(device->cyclicJobs().empty());
  EXPECT_EQ(start(100, job, cj), 0u);
  EXPECT_EQ(start(100, job, cj), CJ_RET_JOB_TAKEN);
  // The device's replies carry its bytes: a value sink cannot take them.
  CComPtr<testhost::CRecordingReadVarCallback> values = testhost::make<testhost::CRecordingReadVarCallback>();
  DWORD ret = 0x55;
  EXPECT_EQ(server->startService(100, kKind, newID(), cj, static_cast<IReadVarAsyncCallback*>(values.p), &ret),
            E_NOINTERFACE);
  // A set-up twice, one never issued and one of period 0.
  ASSERT_EQ(server->initCJService(100, kKind, cj, nullptr, &ret), S_OK);
  EXPECT_EQ(ret, CJ_RET_JOB_TAKEN);
  ASSERT_EQ(server->initCJService(100, kKind, 0x7000, nullptr, &ret), S_OK);
  EXPECT_EQ(ret, CJ_RET_NO_SUCH_JOB);
  ASSERT_EQ(server->initCJService(0, kKind, newID(), nullptr, &ret), S_OK);
  EXPECT_EQ(ret, CJ_RET_MISMATCH);
  ASSERT_EQ(device->cyclicJobs().size(), 1u);
  EXPECT_EQ(device->cyclicJobs().begin()->second.vars.size(), 1u);
}

// A start the device refuses leaves the collection job as it was.
TEST_F(CJServerTest, ARegistrationTheDeviceRefusesStartsNothing) {
  const DWORD cj = setUpCJ(100);
  const DWORD job = newID();
  keep(job, readRequest({0}));
  device->setReplyCode(CHostDevice::kReplyBadRequest);
  EXPECT_EQ(start(100, job, cj), CHostDevice::kReplyBadRequest);
  device->setReplyCode(0);
  EXPECT_TRUE(device->cjServerJobs().at(cj).members.empty());
  EXPECT_TRUE(device->cyclicJobs().empty());
  EXPECT_EQ(start(100, job, cj), 0u) << "its request is still kept";
}

// Once the back-end gave the device's job limits, the server keeps within each of them (a
// limit of 0 bounds nothing); what passes one is refused and nothing starts.
TEST_F(CJServerTest, TheJobLimitsTheBackEndGaveBoundTheServer) {
  const DWORD cj = setUpCJ(100);
  ASSERT_EQ(server->setJobLimits(1, 4, 1), S_OK);  // collection jobs, variables of one
  ASSERT_EQ(server->setJobLimitsEx(2, 3), S_OK);   // variables of a job, jobs of a collection job
  DWORD ret = 0;
  ASSERT_EQ(server->initCJService(200, kKind, newID(), nullptr, &ret), S_OK);
  EXPECT_EQ(ret, CJ_RET_LIMIT) << "a second collection job";
  const auto startOf = [&](size_t count) {
    const std::vector<DWORD> offsets{0, 4, 8};
    const DWORD job = newID();
    keep(job, readRequest(std::vector<DWORD>(offsets.begin(), offsets.begin() + static_cast<std::ptrdiff_t>(count))));
    return start(100, job, cj);
  };
  EXPECT_EQ(startOf(3), CJ_RET_LIMIT) << "three variables in one job";
  EXPECT_EQ(startOf(2), 0u);
  EXPECT_EQ(startOf(2), 0u);
  EXPECT_EQ(startOf(1), CJ_RET_LIMIT) << "a fifth variable in the collection job";
  ASSERT_EQ(server->setJobLimits(1, 0, 1), S_OK);
  EXPECT_EQ(startOf(1), 0u);
  EXPECT_EQ(startOf(1), CJ_RET_LIMIT) << "a fourth job in the collection job";
  EXPECT_EQ(device->cjServerJobs().at(cj).members.size(), 3u);
  EXPECT_EQ(device->cyclicJobs().at(cj).vars.size(), 5u);
}

// A job that leaves: the jobs left are registered anew (the old device job stopped first); the
// last one out leaves the collection job to the caller, which stops it.
TEST_F(CJServerTest, RemovalRegistersTheJobsLeftOrLeavesTheStopToTheCaller) {
  const DWORD cj = setUpCJ(100);
  const DWORD a = newID();
  const DWORD b = newID();
  const std::vector<BYTE> requestB = readRequest({4});
  keep(a, readRequest({0}));
  keep(b, requestB);
  ASSERT_EQ(start(100, a, cj), 0u);
  ASSERT_EQ(start(100, b, cj), 0u);
  DWORD ofJob = 0;
  DWORD action = 0;
  DWORD remaining = 0;
  DWORD ret = 1;
  const size_t before = device->ydbRequestBytes().size();
  ASSERT_EQ(server->removeJob(a, &ofJob, &action, &remaining, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(ofJob, cj);
  EXPECT_EQ(action, CJ_ACTION_CJ_GOES_ON);
  EXPECT_EQ(remaining, 1u);
  EXPECT_EQ(requestsFrom(before), (std::vector<std::vector<BYTE>>{kStop, requestB, kCyclicStart}));
  EXPECT_EQ(device->cyclicJobs().at(cj).vars.size(), 1u);
  EXPECT_EQ(device->cjRequests().count(a), 0u);
  ASSERT_EQ(server->updateJob(cj, kKind, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(device->cjServerJobs().at(cj).updates, 1u);

  const size_t last = device->ydbRequestBytes().size();
  ASSERT_EQ(server->removeJob(b, &ofJob, &action, &remaining, &ret), S_OK);
  EXPECT_EQ(action, CJ_ACTION_REMOVE_CJ);
  EXPECT_EQ(ofJob, cj);
  // The server forgets it; the caller stops it on the device.
  EXPECT_EQ(device->ydbRequestBytes().size(), last);
  EXPECT_EQ(device->cyclicJobs().count(cj), 1u);
  EXPECT_TRUE(device->cjServerJobs().empty());
  EXPECT_TRUE(device->cjRequests().empty());
  ASSERT_EQ(server->removeJob(b, &ofJob, &action, &remaining, &ret), S_OK);
  EXPECT_EQ(ret, CJ_RET_NO_SUCH_JOB);
  EXPECT_EQ(action, 0u);
  ASSERT_EQ(server->updateJob(cj, kKind, &ret), S_OK);
  EXPECT_EQ(ret, CJ_RET_NO_SUCH_JOB);
}

// A collection job asked to go goes with its jobs; the caller stops it.
TEST_F(CJServerTest, RemovingTheCollectionJobItselfForgetsItsJobs) {
  const DWORD cj = setUpCJ(100);
  const DWORD job = newID();
  keep(job, readRequest({0}));
  ASSERT_EQ(start(100, job, cj), 0u);
  DWORD ofJob = 0, action = 0, remaining = 0, ret = 1;
  ASSERT_EQ(server->removeJob(cj, &ofJob, &action, &remaining, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(ofJob, cj);
  EXPECT_EQ(action, CJ_ACTION_REMOVE_CJ);
  EXPECT_TRUE(device->cjServerJobs().empty());
  DWORD kind = 0, count = 0;
  ASSERT_EQ(server->getJobProperties(job, &kind, &count, &ret), S_OK);
  EXPECT_EQ(ret, CJ_RET_NO_SUCH_JOB);
}

// A one-time read: its kept request registered under the job and started once (service 1227,
// code 4); the device replies once to the job's decode callback and nothing is kept.
TEST_F(CJServerTest, AOneTimeReadRepliesOnceAndKeepsNothing) {
  device->setVariable(DeviceVar{kRequestObject, 8}, 42);
  const DWORD job = newID();
  const std::vector<BYTE> request = readRequest({8}, 1, 0);
  keep(job, request, 0, CJ_KIND_ONCE);
  EXPECT_EQ(start(0, job, 0), 0u);
  EXPECT_EQ(requestsFrom(0), (std::vector<std::vector<BYTE>>{request, kOnceStart}));
  ASSERT_EQ(decode->calls.size(), 1u);
  EXPECT_EQ(decode->calls[0].first, job);
  EXPECT_EQ(decode->calls[0].second, readReply({replyElement(8, 42)}));
  EXPECT_TRUE(device->cyclicJobs().empty());
  EXPECT_TRUE(device->cjRequests().empty());
  EXPECT_EQ(device->runCycle(), 0u);
  EXPECT_EQ(start(0, job, 0), CJ_RET_MISMATCH) << "its request went with it";
}

TEST_F(CJServerTest, TheDeviceOffersNoServerWhenToldSo) {
  device->offerCJServer(false);
  CComPtr<IUnknown> host;
  DWORD ret = 0;
  ASSERT_EQ(device->getCJServerIf(&host, &ret), S_OK);
  EXPECT_EQ(ret, CHostDevice::kNoCJServer);
  EXPECT_FALSE(host);
}

// Every cycle the collection job's decode callback gets the device's merged read reply
// (big-endian debug-service telegram of code 11, one element per variable in start order),
// which refreshJob hands out again with the entries of its jobs; the jobs' own callbacks get
// nothing from the server. After a job left, the replies hold the jobs left only; after the
// last one left, none come.
TEST_F(CJServerTest, ACollectionJobsMergedReplyGoesToItsDecodeCallback) {
  device->setVariable(DeviceVar{kRequestObject, 0x10}, 0x01020304);
  device->setVariable(DeviceVar{kRequestObject, 0x14}, 7);
  const DWORD cj = setUpCJ(100);
  keep(70, readRequest({0x10}));
  keep(71, readRequest({0x14}));
  ASSERT_EQ(start(100, 70, cj), 0u);
  ASSERT_EQ(start(100, 71, cj), 0u);

  ASSERT_EQ(device->runCycle(), 1u);
  ASSERT_EQ(cjDecode->calls.size(), 1u);
  EXPECT_EQ(cjDecode->calls[0].first, cj);
  const std::vector<BYTE> expected = readReply({replyElement(0x10, 0x01020304), replyElement(0x14, 7)});
  EXPECT_EQ(cjDecode->calls[0].second, expected);
  EXPECT_TRUE(decode->calls.empty());

  CComPtr<IJ6YDB> target;
  ASSERT_EQ(target.CoCreateInstance(CLSID_YDBContainer, nullptr, CLSCTX_ALL), S_OK);
  CJEntry entry{};
  VariantInit(&entry.value);
  DWORD ret = 1;
  const size_t readsBefore = deviceCalls("readReply");
  ASSERT_EQ(server->refreshJob(cj, nullptr, target, &entry, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(deviceCalls("readReply"), readsBefore) << "the reply of the cycle, not read again";
  ASSERT_EQ(entry.rqCount, 2u);
  EXPECT_EQ(field(entry.pRqEntries[0], CJ_RQ_CLIENT_JOB), 70u);
  EXPECT_EQ(field(entry.pRqEntries[1], CJ_RQ_CLIENT_JOB), 71u);
  EXPECT_EQ(field(entry.pRqEntries[1], CJ_RQ_COUNT), 1u);
  EXPECT_NE(field(entry.pRqEntries[1], CJ_RQ_COOKIE), 0u);
  CoTaskMemFree(entry.pRqEntries);
  DWORD length = 0;
  BYTE* raw = nullptr;
  ASSERT_EQ(target->getRawData(&length, &raw), S_OK);
  EXPECT_EQ(std::vector<BYTE>(raw, raw + length), expected);
  CoTaskMemFree(raw);

  DWORD left = 0, action = 0, remaining = 0;
  ASSERT_EQ(server->removeJob(70, &left, &action, &remaining, &ret), S_OK);
  ASSERT_EQ(device->runCycle(), 1u);
  ASSERT_EQ(cjDecode->calls.size(), 2u);
  EXPECT_EQ(cjDecode->calls[1].second, readReply({replyElement(0x14, 7)}));
  entry = CJEntry{};
  VariantInit(&entry.value);
  ASSERT_EQ(server->refreshJob(cj, nullptr, nullptr, &entry, &ret), S_OK);
  ASSERT_EQ(entry.rqCount, 1u);
  EXPECT_EQ(field(entry.pRqEntries[0], CJ_RQ_CLIENT_JOB), 71u);
  CoTaskMemFree(entry.pRqEntries);

  ASSERT_EQ(server->removeJob(71, &left, &action, &remaining, &ret), S_OK);
  EXPECT_EQ(action, static_cast<DWORD>(CJ_ACTION_REMOVE_CJ));
  device->runCycle();  // the device job runs until the caller stops it: its reply goes nowhere
  EXPECT_EQ(cjDecode->calls.size(), 2u);
  CJEntry gone{};
  VariantInit(&gone.value);
  ASSERT_EQ(server->refreshJob(cj, nullptr, nullptr, &gone, &ret), S_OK);
  EXPECT_EQ(ret, static_cast<DWORD>(CJ_RET_NO_SUCH_JOB));
}

// A cycle the device fails (setCycleReplyCode) replies with that code in the reply head and no
// data: the collection job's callback gets it as it came, the server keeps the latest good reply
// for refreshJob, and the job goes on: the next cycle replies as usual.
TEST_F(CJServerTest, AFailedCycleReplyGoesToTheCallbackAsItCameAndIsNotKept) {
  constexpr WORD kDeviceFailed = 5;
  device->setVariable(DeviceVar{kRequestObject, 0x10}, 9);
  const DWORD cj = setUpCJ(100);
  keep(70, readRequest({0x10}));
  ASSERT_EQ(start(100, 70, cj), 0u);
  const std::vector<BYTE> good = readReply({replyElement(0x10, 9)});
  ASSERT_EQ(device->runCycle(), 1u);
  device->setCycleReplyCode(kDeviceFailed);
  ASSERT_EQ(device->runCycle(), 1u);
  device->setCycleReplyCode(0);
  ASSERT_EQ(cjDecode->calls.size(), 2u);
  EXPECT_EQ(cjDecode->replyCodes, (std::vector<WORD>{0, kDeviceFailed}));
  EXPECT_TRUE(cjDecode->calls[1].second.empty());

  CComPtr<IJ6YDB> target;
  ASSERT_EQ(target.CoCreateInstance(CLSID_YDBContainer, nullptr, CLSCTX_ALL), S_OK);
  CJEntry entry{};
  VariantInit(&entry.value);
  DWORD ret = 1;
  ASSERT_EQ(server->refreshJob(cj, nullptr, target, &entry, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(entry.rqCount, 1u);
  CoTaskMemFree(entry.pRqEntries);
  EXPECT_EQ(bytesOf(*target), good);

  ASSERT_EQ(device->runCycle(), 1u);
  ASSERT_EQ(cjDecode->calls.size(), 3u);
  EXPECT_EQ(cjDecode->calls[2].second, good);
}

// A reply the back-end hands in (the first values of a start) refreshes the collection job: kept
// as its latest and handed back with its entry, without reading the device. A reply of other
// elements is refused and the latest stays.
TEST_F(CJServerTest, ARefreshFromTheCallersReplyKeepsItAsTheLatest) {
  const DWORD cj = setUpCJ(100);
  keep(70, readRequest({0x10}));
  keep(71, readRequest({0x14}));
  ASSERT_EQ(start(100, 70, cj), 0u);
  ASSERT_EQ(start(100, 71, cj), 0u);
  const std::vector<BYTE> handed = readReply({replyElement(0x10, 5), replyElement(0x14, 6)});
  CComPtr<IJ6YDB> source(testhost::make<testhost::CHostYDBContainer>());
  ASSERT_EQ(source->setRawData(static_cast<DWORD>(handed.size()), handed.data()), S_OK);
  CJEntry entry{};
  VariantInit(&entry.value);
  DWORD ret = 1;
  const size_t readsBefore = deviceCalls("readReply");
  ASSERT_EQ(server->refreshJob(cj, source, nullptr, &entry, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(entry.rqCount, 2u);
  CoTaskMemFree(entry.pRqEntries);
  EXPECT_EQ(deviceCalls("readReply"), readsBefore);
  EXPECT_EQ(device->cjServerJobs().at(cj).reply, handed);

  const std::vector<BYTE> other = readReply({replyElement(0x10, 9)});
  ASSERT_EQ(source->setRawData(static_cast<DWORD>(other.size()), other.data()), S_OK);
  entry = CJEntry{};
  VariantInit(&entry.value);
  ASSERT_EQ(server->refreshJob(cj, source, nullptr, &entry, &ret), S_OK);
  EXPECT_EQ(ret, static_cast<DWORD>(CJ_RET_MISMATCH));
  CoTaskMemFree(entry.pRqEntries);
  EXPECT_EQ(device->cjServerJobs().at(cj).reply, handed);
}

// The end of a job of the device runtime: the server stops what the device runs under the
// identifier and forgets what it kept; a job the device no longer runs is ended already.
// Another service is refused.
TEST_F(CJServerTest, TheEndOfAJobStopsItOnTheDevice) {
  const DWORD cj = setUpCJ(100);
  keep(70, readRequest({0x10}));
  ASSERT_EQ(start(100, 70, cj), 0u);
  ASSERT_EQ(device->cyclicJobs().count(cj), 1u);
  DWORD ret = 1;
  ASSERT_EQ(server->endJob(cj, kKind, CJ_SERVICE_END + 1, &ret), S_OK);
  EXPECT_EQ(ret, static_cast<DWORD>(CJ_RET_MISMATCH));
  EXPECT_EQ(device->cyclicJobs().count(cj), 1u);

  const size_t before = device->ydbRequestBytes().size();
  ASSERT_EQ(server->endJob(cj, kKind, CJ_SERVICE_END, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  const std::vector<std::vector<BYTE>> sent = requestsFrom(before);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].at(9), 6) << "the stop request";
  EXPECT_TRUE(device->cyclicJobs().empty());
  EXPECT_TRUE(device->cjServerJobs().empty());
  EXPECT_TRUE(device->cjRequests().empty());
  EXPECT_EQ(device->runCycle(), 0u);

  ret = 1;
  ASSERT_EQ(server->endJob(cj, kKind, CJ_SERVICE_END, &ret), S_OK);
  EXPECT_EQ(ret, 0u) << "ended already";
}

namespace {

// ---- jobs started by the caller's telegrams: the server keeps their requests and plans

class CJServerPlanTest : public CJServerTest {
 protected:
  // A host container made directly.
  CComPtr<IJ6YDB> container(const std::vector<BYTE>& bytes = {}) {
    CComPtr<IJ6YDB> ydb(testhost::make<testhost::CHostYDBContainer>());
    if (!bytes.empty()) {
      EXPECT_EQ(ydb->setRawData(static_cast<DWORD>(bytes.size()), bytes.data()), S_OK);
    }
    return ydb;
  }
  void registerJob(DWORD job, const std::vector<BYTE>& request) {
    DWORD ret = 1;
    ASSERT_EQ(server->registerJob(100, kKind, container(request), job, &ret), S_OK);
    ASSERT_EQ(ret, 0u);
  }
  // planStart of the job: the action, the registration placed and the job its header names.
  DWORD plan(DWORD job, std::vector<BYTE>& placed, DWORD& headerJob, DWORD& ret) {
    CComPtr<IJ6YDB> registration = container();
    DWORD cj = 0;
    DWORD action = 0;
    ret = 0x55;
    entry = CJEntry{};
    VariantInit(&entry.value);
    EXPECT_EQ(server->planStart(100, kKind, job, nullptr, registration, &cj, &entry, &action, &ret), S_OK);
    DWORD length = 0;
    BYTE* raw = nullptr;
    if (SUCCEEDED(registration->getRawData(&length, &raw))) placed.assign(raw, raw + length);
    CoTaskMemFree(raw);
    CComQIPtr<IHostYDBRequestJob> header(registration);
    headerJob = 0xFFFF;
    if (header) header->getRequestJob(&headerJob);
    return action;
  }
  ~CJServerPlanTest() override { freeEntry(); }
  void freeEntry() {
    VariantClear(&entry.value);
    CoTaskMemFree(entry.pRqEntries);
    entry = CJEntry{};
  }
  CJEntry entry{};
};

TEST_F(CJServerPlanTest, ThePeriodsSecondJobIsPlannedAsACollectionJobOfBothRequests) {
  const std::vector<BYTE> a = readRequest({4});
  const std::vector<BYTE> b = readRequest({8, 12});
  registerJob(70, a);
  registerJob(71, b);
  std::vector<BYTE> placed;
  DWORD headerJob = 0;
  DWORD ret = 0;
  EXPECT_EQ(plan(70, placed, headerJob, ret), static_cast<DWORD>(CJ_ACTION_START_SINGLE));
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(placed, a) << "a job on its own registers its own request";
  EXPECT_EQ(headerJob, 70u);
  freeEntry();
  ASSERT_EQ(server->setRuntimeJob(70, 70, &ret), S_OK);
  EXPECT_EQ(ret, 0u);

  placed.clear();
  EXPECT_EQ(plan(71, placed, headerJob, ret), static_cast<DWORD>(CJ_ACTION_CREATE_CJ | CJ_ACTION_CANCEL_SINGLES));
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(headerJob, 0u) << "the device names the new collection job";
  // The first request's heads, a count of three, then both requests' variables in start order.
  std::vector<BYTE> merged(a.begin(), a.end());
  merged.insert(merged.end(), b.begin() + 20, b.end());
  merged[19] = 3;
  merged[7] = static_cast<BYTE>(merged.size() - 8);
  EXPECT_EQ(placed, merged);
  ASSERT_EQ(entry.rqCount, 1u);
  DWORD single = 0;
  WORD state = 0;
  std::memcpy(&single, entry.pRqEntries[0].bytes + CJ_RQ_CLIENT_JOB, sizeof single);
  std::memcpy(&state, entry.pRqEntries[0].bytes + CJ_RQ_STATE, sizeof state);
  EXPECT_EQ(single, 70u);
  EXPECT_EQ(state, CJ_RQ_STATE_REPLACE);
  freeEntry();

  // The caller removes the single job it replaces, then names the collection job.
  DWORD cj = 0, action = 0, remaining = 0;
  ASSERT_EQ(server->removeJob(70, &cj, &action, &remaining, &ret), S_OK);
  EXPECT_EQ(action, static_cast<DWORD>(CJ_ACTION_CANCEL_SINGLES));
  action = CJ_ACTION_CREATE_CJ | CJ_ACTION_CANCEL_SINGLES | CJ_ACTION_CJ_CREATED;
  ASSERT_EQ(server->bindCJob(71, 90, &action, &entry, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(entry.jobId, 90u);
  ASSERT_EQ(entry.rqCount, 2u);
  DWORD count = 0;
  std::memcpy(&count, entry.pRqEntries[1].bytes + CJ_RQ_COUNT, sizeof count);
  EXPECT_EQ(count, 2u);
  DWORD kind = 0;
  ASSERT_EQ(server->getJobProperties(90, &kind, &count, &ret), S_OK);
  EXPECT_EQ(kind, kKind);
  EXPECT_EQ(count, 2u);

  // Its removal is planned only: the last job out stops the collection job.
  ASSERT_EQ(server->removeJob(70, &cj, &action, &remaining, &ret), S_OK);
  EXPECT_EQ(action, static_cast<DWORD>(CJ_ACTION_CJ_GOES_ON));
  EXPECT_EQ(cj, 90u);
  EXPECT_EQ(remaining, 1u);
  ASSERT_EQ(server->removeJob(71, &cj, &action, &remaining, &ret), S_OK);
  EXPECT_EQ(action, static_cast<DWORD>(CJ_ACTION_REMOVE_CJ));
  EXPECT_EQ(cj, 90u);
  EXPECT_TRUE(device->cjTelegramJobs().empty());
}

TEST_F(CJServerPlanTest, ARequestOfAnotherTriggerRunsOnItsOwn) {
  registerJob(70, readRequest({4}));
  registerJob(71, readRequest({8}, 2));
  std::vector<BYTE> placed;
  DWORD headerJob = 0;
  DWORD ret = 0;
  EXPECT_EQ(plan(70, placed, headerJob, ret), static_cast<DWORD>(CJ_ACTION_START_SINGLE));
  freeEntry();
  ASSERT_EQ(server->setRuntimeJob(70, 70, &ret), S_OK);
  EXPECT_EQ(plan(71, placed, headerJob, ret), static_cast<DWORD>(CJ_ACTION_START_SINGLE));
  EXPECT_EQ(ret, 0u);
}

TEST_F(CJServerPlanTest, AJobWithoutAKeptRequestIsNotPlanned) {
  std::vector<BYTE> placed;
  DWORD headerJob = 0;
  DWORD ret = 0;
  plan(70, placed, headerJob, ret);
  EXPECT_EQ(ret, CJ_RET_NO_SUCH_JOB);
  EXPECT_TRUE(placed.empty());
  ASSERT_EQ(server->setRuntimeJob(70, 70, &ret), S_OK);
  EXPECT_EQ(ret, CJ_RET_NO_SUCH_JOB);
}

}  // namespace
