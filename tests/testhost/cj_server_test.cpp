// The host's collection-job server over the device double: identifiers, the assignment of reads
// to collection jobs, cyclic and one-time reads with values from the device's memory, the
// removal actions and the refusal of what a collection job cannot take, and the merged replies
// of jobs whose replies the symbol access decodes.
#include "testhost/cj_server.h"

#include <gtest/gtest.h>

#include <cstring>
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

J6VarItem dintItem(WORD to, DWORD address) {
  J6VarItem item{};
  item.address[0] = J6_ADDR_SYNTAX_VAR;
  item.address[1] = 7;  // DINT
  item.address[3] = 4;
  item.address[5] = static_cast<BYTE>(to);
  for (int k = 0; k < 4; ++k) item.address[6 + k] = static_cast<BYTE>(address >> (24 - 8 * k));
  return item;
}

class CJServerTest : public ::testing::Test {
 protected:
  CJServerTest() {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    CComPtr<IUnknown> host;
    DWORD ret = 1;
    EXPECT_EQ(device->getCJServerIf(&host, &ret), S_OK);
    EXPECT_EQ(ret, 0u);
    host->QueryInterface(uuidof<IMC_CollectionJobSymAcc>(), reinterpret_cast<void**>(&server));
  }
  ~CJServerTest() override {
    server.Release();
    reader.Release();
    device.Release();
    CoUninitialize();
  }
  DWORD newID() {
    DWORD id = 0;
    DWORD status = CJ_STATUS_ASK;
    EXPECT_EQ(server->getNewESJobID(&id, &status), S_OK);
    EXPECT_EQ(status, CJ_STATUS_DONE);
    return id;
  }
  // A collection job of the period set up through the server's protocol.
  DWORD setUpCJ(DWORD period) {
    DWORD cj = 0;
    DWORD status = CJ_STATUS_ASK;
    EXPECT_EQ(server->assignCJob(period, kKind, 0, &cj, &status), S_OK);
    EXPECT_EQ(status, CJ_STATUS_NEW);
    cj = newID();
    DWORD ret = 1;
    EXPECT_EQ(server->initCJService(period, kKind, cj, nullptr, &ret), S_OK);
    EXPECT_EQ(ret, 0u);
    return cj;
  }
  DWORD start(DWORD period, DWORD job, DWORD cj, const J6VarItem& item, DWORD kind = kKind) {
    DWORD ret = 0x55;
    EXPECT_EQ(server->startService(period, kind, job, cj, 1, &item, reader, &ret), S_OK);
    return ret;
  }
  CComPtr<CHostDevice> device = testhost::make<CHostDevice>();
  CComPtr<testhost::CRecordingReadVarCallback> reader = testhost::make<testhost::CRecordingReadVarCallback>();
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

TEST_F(CJServerTest, ReadsOfOnePeriodShareACollectionJobAndGetTheDevicesValues) {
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

  const DWORD a = newID();
  const DWORD b = newID();
  EXPECT_EQ(start(100, a, cj, dintItem(1, 0x40000000)), 0u);
  EXPECT_EQ(start(100, b, cj, dintItem(1, 0x40000004)), 0u);
  EXPECT_EQ(device->cyclicJobs().at(a).cj, cj);
  DWORD kind = 0;
  DWORD count = 0;
  DWORD ret = 1;
  ASSERT_EQ(server->getJobProperties(cj, &kind, &count, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(kind, kKind);
  EXPECT_EQ(count, 2u);

  device->setVariable(DeviceVar{1, 0x40000004}, 7);
  EXPECT_EQ(device->runCycle(), 2u);
  ASSERT_TRUE(reader->waitForCalls(2, 20000));
  bool seen = false;
  for (const auto& call : reader->calls())
    if (call.handle == b) seen = call.numbers == std::vector<double>{7.0};
  EXPECT_TRUE(seen);
}

TEST_F(CJServerTest, WhatACollectionJobCannotTakeIsRefused) {
  const DWORD cj = setUpCJ(100);
  const J6VarItem item = dintItem(1, 0);
  const DWORD job = newID();
  struct Case {
    DWORD period, kind, job, cj, expected;
  };
  const Case cases[] = {
      {100, kKind, job, 999, CJ_RET_NO_SUCH_JOB},  // never set up
      {50, kKind, job, cj, CJ_RET_MISMATCH},       // another period
      {100, 8, job, cj, CJ_RET_MISMATCH},          // another kind
      {100, kKind, cj, cj, CJ_RET_JOB_TAKEN},      // the collection job's own identifier
  };
  for (const Case& c : cases) EXPECT_EQ(start(c.period, c.job, c.cj, item, c.kind), c.expected) << c.job;
  EXPECT_EQ(start(100, job, cj, item), 0u);
  EXPECT_EQ(start(100, job, cj, item), CJ_RET_JOB_TAKEN);
  DWORD ret = 0;
  // A set-up twice, one never issued and one of period 0.
  ASSERT_EQ(server->initCJService(100, kKind, cj, nullptr, &ret), S_OK);
  EXPECT_EQ(ret, CJ_RET_JOB_TAKEN);
  ASSERT_EQ(server->initCJService(100, kKind, 0x7000, nullptr, &ret), S_OK);
  EXPECT_EQ(ret, CJ_RET_NO_SUCH_JOB);
  ASSERT_EQ(server->initCJService(0, kKind, newID(), nullptr, &ret), S_OK);
  EXPECT_EQ(ret, CJ_RET_MISMATCH);
  EXPECT_EQ(device->cyclicJobs().size(), 1u);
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
  const std::vector<J6VarItem> items{dintItem(1, 0), dintItem(1, 1), dintItem(1, 2)};
  const auto startItems = [&](size_t count) {
    DWORD result = 0x55;
    EXPECT_EQ(server->startService(100, kKind, newID(), cj, static_cast<DWORD>(count), items.data(), reader, &result),
              S_OK);
    return result;
  };
  EXPECT_EQ(startItems(3), CJ_RET_LIMIT) << "three variables in one job";
  EXPECT_EQ(startItems(2), 0u);
  EXPECT_EQ(startItems(2), 0u);
  EXPECT_EQ(startItems(1), CJ_RET_LIMIT) << "a fifth variable in the collection job";
  ASSERT_EQ(server->setJobLimits(1, 0, 1), S_OK);
  EXPECT_EQ(startItems(1), 0u);
  EXPECT_EQ(startItems(1), CJ_RET_LIMIT) << "a fourth job in the collection job";
  EXPECT_EQ(device->cyclicJobs().size(), 3u);
}

TEST_F(CJServerTest, RemovalTellsWhetherTheCollectionJobGoesOn) {
  const DWORD cj = setUpCJ(100);
  const DWORD a = newID();
  const DWORD b = newID();
  ASSERT_EQ(start(100, a, cj, dintItem(1, 0)), 0u);
  ASSERT_EQ(start(100, b, cj, dintItem(1, 4)), 0u);
  DWORD ofJob = 0;
  DWORD action = 0;
  DWORD remaining = 0;
  DWORD ret = 1;
  ASSERT_EQ(server->removeJob(a, &ofJob, &action, &remaining, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(ofJob, cj);
  EXPECT_EQ(action, CJ_ACTION_CJ_GOES_ON);
  EXPECT_EQ(remaining, 1u);
  ASSERT_EQ(server->updateJob(cj, kKind, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(device->cjServerJobs().at(cj).updates, 1u);
  ASSERT_EQ(server->removeJob(b, &ofJob, &action, &remaining, &ret), S_OK);
  EXPECT_EQ(action, CJ_ACTION_REMOVE_CJ);
  // The server forgets it; the caller stops it on the device.
  EXPECT_EQ(device->collectionJobs().count(cj), 1u);
  EXPECT_TRUE(device->cjServerJobs().empty());
  ASSERT_EQ(server->removeJob(b, &ofJob, &action, &remaining, &ret), S_OK);
  EXPECT_EQ(ret, CHostDevice::kNoSuchJob);
  EXPECT_EQ(action, 0u);
  ASSERT_EQ(server->updateJob(cj, kKind, &ret), S_OK);
  EXPECT_EQ(ret, CJ_RET_NO_SUCH_JOB);
}

TEST_F(CJServerTest, AOneTimeReadReportsOnceAndKeepsNothing) {
  device->setVariable(DeviceVar{1, 8}, 42);
  const DWORD job = newID();
  EXPECT_EQ(start(0, job, 0, dintItem(1, 8)), 0u);
  ASSERT_TRUE(reader->waitForCalls(1, 20000));
  EXPECT_EQ(reader->calls()[0].handle, job);
  EXPECT_EQ(reader->calls()[0].numbers, std::vector<double>{42.0});
  EXPECT_TRUE(device->cyclicJobs().empty());
  EXPECT_EQ(device->runCycle(), 0u);
}

TEST_F(CJServerTest, TheDeviceOffersNoServerWhenToldSo) {
  device->offerCJServer(false);
  CComPtr<IUnknown> host;
  DWORD ret = 0;
  ASSERT_EQ(device->getCJServerIf(&host, &ret), S_OK);
  EXPECT_EQ(ret, CHostDevice::kNoCJServer);
  EXPECT_FALSE(host);
}

namespace {

// A decode callback (no value sink) that keeps the containers it is handed.
class CRecordingDecode : public CComObjectRootEx<CComMultiThreadModel>, public IMC_YDBDecode {
 public:
  BEGIN_COM_MAP(CRecordingDecode)
    COM_INTERFACE_ENTRY(IMC_YDBDecode)
  END_COM_MAP()
  std::vector<std::pair<DWORD, std::vector<BYTE>>> calls;  // one thread in these tests
  STDMETHOD(decodeYDB)(DWORD jobID, IUnknown* pYDB, DWORD* pdwRet) override {
    CComQIPtr<IJ6YDB> ydb(pYDB);
    DWORD length = 0;
    BYTE* raw = nullptr;
    std::vector<BYTE> bytes;
    if (ydb && SUCCEEDED(ydb->getRawData(&length, &raw))) bytes.assign(raw, raw + length);
    CoTaskMemFree(raw);
    calls.emplace_back(jobID, bytes);
    *pdwRet = 0;
    return S_OK;
  }
  STDMETHOD(deleteJob)(DWORD, DWORD, DWORD* pdwRet) override { return *pdwRet = 0, S_OK; }
  STDMETHOD(updateJob)(DWORD, CJEntry, DWORD* pdwRet) override { return *pdwRet = 0, S_OK; }
  STDMETHOD(startService)(DWORD, DWORD, DWORD, DWORD, DWORD* pdwRet) override { return *pdwRet = 0, S_OK; }
};

DWORD field(const CJAsyncSymRQEntry& entry, size_t offset) {
  DWORD value = 0;
  std::memcpy(&value, entry.bytes + offset, sizeof value);
  return value;
}



// Jobs whose sink is a decode callback: every cycle the collection job's decode callback gets
// the device's merged read reply (big-endian debug-service telegram of code 11, one element per
// variable in job order), which refreshJob hands out again with the entries of its jobs; the
// jobs' own callbacks get nothing from the server.
TEST(CJServerReplies, ACollectionJobsMergedReplyGoesToItsDecodeCallback) {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  {
    CComPtr<CHostDevice> device = testhost::make<CHostDevice>();  // registers the containers here
    CComPtr<IMC_CollectionJobSymAcc> server(static_cast<IMC_CollectionJobSymAcc*>(device.p));
    CComPtr<CRecordingDecode> cjDecode = testhost::make<CRecordingDecode>();
    CComPtr<CRecordingDecode> jobDecode = testhost::make<CRecordingDecode>();
    device->setVariable(DeviceVar{5, 0x10}, 0x01020304);
    device->setVariable(DeviceVar{5, 0x14}, 7);
    DWORD cj = 0, status = CJ_STATUS_ASK, ret = 1;
    ASSERT_EQ(server->getNewESJobID(&cj, &status), S_OK);
    ASSERT_EQ(server->initCJService(100, kKind, cj, static_cast<IMC_YDBDecode*>(cjDecode.p), &ret), S_OK);
    ASSERT_EQ(ret, 0u);
    const J6VarItem first = dintItem(5, 0x10), second = dintItem(5, 0x14);
    ASSERT_EQ(server->startService(100, kKind, 70, cj, 1, &first, static_cast<IMC_YDBDecode*>(jobDecode.p), &ret),
              S_OK);
    ASSERT_EQ(ret, 0u);
    ASSERT_EQ(server->startService(100, kKind, 71, cj, 1, &second, static_cast<IMC_YDBDecode*>(jobDecode.p), &ret),
              S_OK);
    ASSERT_EQ(ret, 0u);
    EXPECT_EQ(device->cyclicJobs().at(70).sink, nullptr) << "the device never gets a decode callback";

    ASSERT_EQ(device->runCycle(), 1u);
    ASSERT_EQ(cjDecode->calls.size(), 1u);
    EXPECT_EQ(cjDecode->calls[0].first, cj);
    const std::vector<BYTE> element70{255, 0, 0, 0, 0, 0x10, 0, 5, 2, 1, 2, 3, 4};
    const std::vector<BYTE> element71{255, 0, 0, 0, 0, 0x14, 0, 5, 2, 0, 0, 0, 7};
    std::vector<BYTE> expected{0xC1, 0x01, 0, 1, 0, 0, 0, 32, 1, 11, 0, 0, 0, 2};
    expected.insert(expected.end(), element70.begin(), element70.end());
    expected.insert(expected.end(), element71.begin(), element71.end());
    EXPECT_EQ(cjDecode->calls[0].second, expected);
    EXPECT_TRUE(jobDecode->calls.empty());

    CComPtr<IJ6YDB> target;
    ASSERT_EQ(target.CoCreateInstance(CLSID_YDBContainer, nullptr, CLSCTX_ALL), S_OK);
    CJEntry entry{};
    VariantInit(&entry.value);
    ASSERT_EQ(server->refreshJob(cj, target, &entry, &ret), S_OK);
    EXPECT_EQ(ret, 0u);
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
    ASSERT_EQ(server->removeJob(71, &left, &action, &remaining, &ret), S_OK);
    EXPECT_EQ(action, static_cast<DWORD>(CJ_ACTION_REMOVE_CJ));
    CJEntry gone{};
    VariantInit(&gone.value);
    ASSERT_EQ(server->refreshJob(cj, nullptr, &gone, &ret), S_OK);
    EXPECT_EQ(ret, static_cast<DWORD>(CJ_RET_NO_SUCH_JOB));
  }
  CoUninitialize();
}

// ---- jobs started by the caller's telegrams: the server keeps their requests and plans

// A read request in the device's format: a read section holding one request of code 2 with a
// trigger of the kind (1: the cycle) and the 32-bit variables at the offsets.
std::vector<BYTE> readRequest(std::vector<DWORD> offsets, BYTE triggerKind = 1) {
  constexpr BYTE kDint = 2;
  std::vector<BYTE> telegram{0, 2, 0, triggerKind, 0, 0, 0, 100};
  const auto put32 = [](std::vector<BYTE>& out, DWORD v) {
    for (int k = 3; k >= 0; --k) out.push_back(static_cast<BYTE>(v >> (8 * k)));
  };
  put32(telegram, static_cast<DWORD>(offsets.size()));
  for (DWORD offset : offsets) {
    telegram.push_back(0);  // an area address: word, object number
    put32(telegram, offset);
    telegram.push_back(0);
    telegram.push_back(0x21);
    telegram.push_back(kDint);
  }
  std::vector<BYTE> section{0xC1, 0x01, 0, 0};
  put32(section, static_cast<DWORD>(telegram.size()));
  section.insert(section.end(), telegram.begin(), telegram.end());
  return section;
}

class CJServerPlanTest : public CJServerTest {
 protected:
  // A host container made directly: this fixture's device is made before COM starts, so its
  // class is not registered.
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
