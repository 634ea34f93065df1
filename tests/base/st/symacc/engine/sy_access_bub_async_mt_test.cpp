// Asynchronous reads by HMI address of SymbolAccessImpl over a drive back-end double: the read
// is created at the back-end, which names the job; the bookkeeping registers it and the
// back-end starts it; a collection job the device opens for it is registered and started under
// its own ID. A start that fails leaves nothing in the bookkeeping that would never deliver.
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "base/st/symacc/engine/sy_bub_address.h"
#include "base/st/symacc/conv/sy_result_codes.h"
#include "platform/thread.h"
#include "sy_engine_fixtures.h"
#include "testhost/objects.h"
#include "testhost/read_var_callback.h"

namespace bubasynctest {

using Bytes = std::vector<BYTE>;

constexpr DWORD kJob = 0x77;
constexpr DWORD kCollectionJob = 0x90;
constexpr DWORD kPeriod = 100;

Bytes dintAddr(BYTE at) {
  return {BubAnyPointer::SYNTAX_EXTENDED, ST_TT_DINT, 0, 4, 0, 5, 0, 0, 0, at};
}

// What the back-ends of a test were asked, and how they answer the starts.
struct JobLog {
  std::vector<DWORD> creates;  // position of each create
  std::vector<DWORD> periods;
  std::vector<DWORD> starts;   // the job each start was for
  std::vector<IReadVarAsyncCallback*> sinks;
  DWORD startAction = OnlVarServices::kActionStartCJ;
  HRESULT startHr = S_OK;
  HRESULT shortStartHr = S_OK;
};

class JobBackEnd : public OnlVarServices {
 public:
  explicit JobBackEnd(JobLog& log) : m_log(log) {}
  HRESULT getSynchValOnline(const SyAddrDescr&, MCVarVariantList&, DWORD*, DWORD, DWORD, VARIANT*, VARIANT*) override {
    return E_NOTIMPL;
  }
  HRESULT setSynchValOnline(const SyAddrDescr&, const MCVarVariantList&, DWORD*, DWORD, DWORD, VARIANT*, DWORD*,
                            LPSTR**, IUnknown*) override {
    return E_NOTIMPL;
  }
  HRESULT setSynchValOnlineExcl(const SyAddrDescr&, const MCVarVariantList&, DWORD*, DWORD, DWORD, VARIANT*, DWORD*,
                                LPSTR**, IUnknown*) override {
    return E_NOTIMPL;
  }
  using OnlVarServices::getASynchValOnlineCreate;
  HRESULT getASynchValOnlineCreate(const SyAddrDescr&, const MCVarVariantList&, DWORD period, DWORD, DWORD* jobID,
                                   DWORD curr, DWORD currLast, DWORD* pRet) override {
    *pRet = 0;
    m_log.creates.push_back(curr);
    m_log.periods.push_back(period);
    if (curr == currLast) *jobID = kJob;
    return S_OK;
  }
  void setJobID(DWORD jobID) override { m_current = jobID; }
  // The device opens a collection job; its description comes with one request entry, the
  // read's, which the caller must free.
  HRESULT getASynchValOnlineStart(DWORD, IMC_YDBDecode*, IReadVarAsyncCallback* sink, DWORD, OnlStartResult& start,
                                  CJEntry& entry, DWORD* pdwRet) override {
    m_log.starts.push_back(m_current);
    m_log.sinks.push_back(sink);
    *pdwRet = 0;
    start.action = m_log.startAction;
    start.cjService = kCollectionJob;
    entry.kind = kJobKindCollection;
    entry.jobId = kCollectionJob;
    entry.rqCount = 1;
    entry.pRqEntries = static_cast<CJAsyncSymRQEntry*>(CoTaskMemAlloc(sizeof(CJAsyncSymRQEntry)));
    if (entry.pRqEntries != nullptr) {
      std::memset(entry.pRqEntries, 0, sizeof(CJAsyncSymRQEntry));
      std::memcpy(entry.pRqEntries->bytes + CJ_RQ_CLIENT_JOB, &kJob, sizeof kJob);
    }
    return m_log.startHr;
  }
  HRESULT getASynchValOnlineStart(DWORD, IMC_YDBDecode*, IReadVarAsyncCallback*, DWORD, DWORD*,
                                  DWORD* pdwRet) override {
    m_log.starts.push_back(m_current);
    *pdwRet = 0;
    return m_log.shortStartHr;
  }

 private:
  JobLog& m_log;
  DWORD m_current = 0;
};

using sytest::Connection;

// A connected instance over the standard table whose drive back-ends record into log.
class SyBubAsync : public ::testing::Test, public sytest::EngineFixture {
 protected:
  SyBubAsync() {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    instance().online = &connection;
    // The device the jobs' owner knows them by: any COM object stands in for it.
    device = clientUnk();
    instance().jobs.online = &device;
    instance().backEnds = [this](bool) { return std::make_unique<JobBackEnd>(log); };
  }
  ~SyBubAsync() override {
    instance().jobs.removeAllAsyncServices();
    client.Release();
    PlatformWaitForThreads(20000);  // the auto-deleting callback threads
    CoUninitialize();
  }
  sytest::RecordingInstance& instance() { return owner.instance(); }
  IUnknown* clientUnk() { return static_cast<IReadVarAsyncCallback*>(client.p); }
  DWORD read(DWORD& job) {
    const Bytes address = dintAddr(0x10);
    DWORD result = 0xDEAD;
    EXPECT_EQ(engine.getActValByAddrAsync(address.data(), 0, nullptr, kPeriod, 0, clientUnk(), job, result), S_OK);
    return result;
  }

  Connection connection;
  IUnknown* device = nullptr;
  JobLog log;
  CComPtr<testhost::CRecordingReadVarCallback> client = testhost::make<testhost::CRecordingReadVarCallback>();
};

// The device opens a collection job for the read: the read is in the bookkeeping as a drive
// job, the collection job's thread held for the drive reads of every instance on the device
// (the owner of its device's collection jobs, SyDeviceJobs), each started once under its own ID;
// the read's values reach the client.
TEST_F(SyBubAsync, AReadByAddressInACollectionJobRegistersAndStartsBothJobs) {
  DWORD job = 0;
  EXPECT_EQ(read(job), 0u);
  EXPECT_EQ(job, kJob);
  EXPECT_EQ(log.periods, std::vector<DWORD>{kPeriod});
  EXPECT_EQ(log.starts, (std::vector<DWORD>{kJob, kCollectionJob}));
  CSyAsyncServiceHandler& jobs = instance().jobs;
  EXPECT_TRUE(jobs.hasJob(kJob));
  EXPECT_TRUE(jobs.holdsCollectionJob(kCollectionJob));
  EXPECT_TRUE(jobs.useIVarService(kJob));

  ASSERT_EQ(log.sinks.size(), 1u);
  VARIANT values, qualities, handle;
  VariantInit(&values);
  VariantInit(&qualities);
  VariantInit(&handle);
  values.vt = VT_I4;
  values.lVal = 42;
  qualities.vt = VT_I2;
  qualities.iVal = 192;
  handle.vt = VT_UI4;
  handle.ulVal = kJob;
  ASSERT_EQ(log.sinks[0]->OnDataChanged(values, qualities, handle), S_OK);
  ASSERT_TRUE(client->waitForCalls(1, 20000));
  EXPECT_NE(client->calls()[0].thread, GetCurrentThreadId());
}

// Without a collection job only the read's job is registered; a start that fails (the read's
// or the collection job's) is 0xBE04FFFF and its job leaves the bookkeeping: a read whose
// collection job does not start would never deliver.
TEST_F(SyBubAsync, WhatDoesNotStartLeavesTheBookkeeping) {
  struct Case {
    const char* name;
    DWORD action;
    HRESULT startHr;
    HRESULT shortStartHr;
    DWORD result;
    bool job;
    bool collectionJob;
  };
  const Case cases[] = {
      {"no collection job", 0, S_OK, S_OK, 0, true, false},
      {"the read does not start", OnlVarServices::kActionStartCJ, E_FAIL, S_OK, kSyRetFailed, false, false},
      {"the collection job does not start", OnlVarServices::kActionStartCJ, S_OK, E_FAIL, kSyRetFailed, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.startAction = c.action;
    log.startHr = c.startHr;
    log.shortStartHr = c.shortStartHr;
    DWORD job = 0;
    EXPECT_EQ(read(job), c.result);
    EXPECT_EQ(instance().jobs.hasJob(kJob), c.job);
    EXPECT_EQ(instance().jobs.hasJob(kCollectionJob) || instance().jobs.holdsCollectionJob(kCollectionJob),
              c.collectionJob);
    instance().jobs.removeAllAsyncServices();
  }
}

// A list of records is one read, created at positions 1 and 2 of 2, and one job.
TEST_F(SyBubAsync, AReadListIsOneJob) {
  ESBubAddress records[2]{};
  const Bytes first = dintAddr(0x10);
  const Bytes second = dintAddr(0x14);
  std::memcpy(records[0].address, first.data(), first.size());
  std::memcpy(records[1].address, second.data(), second.size());
  log.startAction = 0;
  DWORD job = 0, result = 0xDEAD;
  EXPECT_EQ(engine.getActValByAddrListAsync(2, records, kPeriod, 0, clientUnk(), job, result), S_OK);
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(job, kJob);
  EXPECT_EQ(log.creates, (std::vector<DWORD>{1, 2}));
  EXPECT_EQ(log.starts, std::vector<DWORD>{kJob});
  EXPECT_EQ(instance().jobs.jobCount(), 1u);
}

// Refusals reach no back-end: a type (0xFFFF as the HRESULT), an instance offline.
TEST_F(SyBubAsync, RefusalsCreateNothing) {
  instance().online = nullptr;
  DWORD job = 0;
  EXPECT_EQ(read(job), SymbolAccessImpl::kRetNotOnline);
  EXPECT_TRUE(log.creates.empty());

  sytest::EngineFixture type;
  const Bytes address = dintAddr(0x10);
  DWORD result = 0xDEAD;
  EXPECT_EQ(type.engine.getActValByAddrAsync(address.data(), 0, nullptr, kPeriod, 0, clientUnk(), job, result),
            static_cast<HRESULT>(kSyRetNoOperand));
  EXPECT_EQ(type.engine.getActValByAddrListAsync(1, nullptr, kPeriod, 0, clientUnk(), job, result),
            static_cast<HRESULT>(kSyRetNoOperand));
}

}  // namespace bubasynctest
