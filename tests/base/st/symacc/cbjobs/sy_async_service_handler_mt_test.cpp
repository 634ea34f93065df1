// CSyAsyncServiceHandler: job identifiers, offline (system-variable) jobs through the server,
// online jobs with the sinks of their callback threads, updates, removals and the shut-down of
// all jobs. Every client hears its values on its job's callback thread.
#include "base/st/symacc/cbjobs/sy_async_service_handler.h"

#include <vector>

#include "base/st/stsymtab/st_stdconst.h"
#include "sy_cb_test_support.h"

namespace {

using cbjobs::CbJobsTest;
using cbjobs::Report;
using testhost::ReadVarCall;

// The offline counter is stepped before it is used, so the start value 0xFFFF set in SetUp makes
// this the first identifier handed out.
constexpr DWORD kFirstOffline = 0x10000;

// Makes setJobCounters callable from the tests, which need known start values to predict
// identifiers.
class Bookkeeping : public CSyAsyncServiceHandler {
 public:
  using CSyAsyncServiceHandler::setJobCounters;
};

// The object number belongs to a variable's identity just as the address does; the same address
// under another object is a different variable.
SyAddrDescr addressAt(DWORD address, USHORT object = 0x21) {
  SyAddrDescr addr;
  addr.valClass = 2;
  addr.address = address;
  addr.word5 = 0;
  addr.objNumber = object;
  return addr;
}

// DINT constants at addresses, and the list that names them.
struct Values {
  // The list gets the plain pointer while constants keeps the ownership, so a Values object must
  // outlive each use of its list. Moving the smart pointer does not move the constant itself, and
  // the pointers stay good while the vector grows.
  Values(std::initializer_list<std::pair<DWORD, LONG>> entries, USHORT object = 0x21) {
    for (const auto& [address, value] : entries) {
      auto constant = std::make_unique<StStdConstantVal>(ST_DINT, false);
      constant->setIntValue(value);
      list.emplace_back(addressAt(address, object), constant.get());
      constants.push_back(std::move(constant));
    }
  }
  std::vector<StConstantValPtr> constants;
  SySysVarList list;
};

class AsyncHandler : public CbJobsTest {
 protected:
  void SetUp() override {
    CbJobsTest::SetUp();
    // The counters are static and would carry over from one test to the next. After this the next
    // client identifier is 0x80000001 and the next offline one 0x10000.
    Bookkeeping::setJobCounters(0x80000000, 0xFFFF);
  }
  void TearDown() override {
    jobs.reset();
    CbJobsTest::TearDown();
  }
  // The calls for one job once `count` of them came.
  std::vector<ReadVarCall> callsOf(DWORD job, size_t count) {
    std::vector<ReadVarCall> mine;
    // Each round waits briefly for one call more than there are now, then rebuilds the result from
    // the full record, so no call is counted twice. After 2000 rounds it gives up and returns what
    // it has; callers must check the size before indexing.
    for (int attempt = 0; attempt < 2000 && mine.size() < count; ++attempt) {
      client->waitForCalls(client->calls().size() + 1, 10);
      mine.clear();
      for (const ReadVarCall& call : client->calls())
        if (call.handle == job) mine.push_back(call);
    }
    return mine;
  }

  std::unique_ptr<Bookkeeping> jobs = std::make_unique<Bookkeeping>();
};

TEST_F(AsyncHandler, ClientJobIdsCountUpAndWrapToTheTopBit) {
  EXPECT_EQ(jobs->getNewJobID(), 0x80000001u);
  EXPECT_EQ(jobs->getNewJobID(), 0x80000002u);
  // One step below the largest DWORD: the next identifier is 0xFFFFFFFF, and the one after it
  // would overflow to 0. It becomes 0x80000000 instead, which keeps the top bit that client
  // identifiers carry.
  Bookkeeping::setJobCounters(0xFFFFFFFE, 0xFFFF);
  EXPECT_EQ(jobs->getNewJobID(), 0xFFFFFFFFu);
  EXPECT_EQ(jobs->getNewJobID(), 0x80000000u);
}

TEST_F(AsyncHandler, RemovalBeforeAnyJobAnswers13AndMakesNoHandler) {
  // The callback handler is made on demand. Removals and data notices must not create it, and
  // except for the removal of a single job they count as success when there is nothing to do.
  EXPECT_EQ(jobs->removeAsyncService(0x80000005), CSyAsyncServiceHandler::kNoSuchJob);
  EXPECT_FALSE(jobs->hasCallbackHandler());
  EXPECT_EQ(jobs->removeAllAsyncServices(), 0u);
  Values values{{0x40, 1}};
  EXPECT_EQ(jobs->onDataChanged(values.list), 0u);
  EXPECT_EQ(jobs->onDataRemoved(values.list), 0u);
  EXPECT_FALSE(jobs->hasCallbackHandler());
}

TEST_F(AsyncHandler, AnOfflineJobReportsItsValuesWhenMadeAndItsChangesLater) {
  Values values{{0x40, 7}, {0x44, 8}};
  DWORD job = 0;
  ASSERT_EQ(jobs->createAsyncService(clientUnk(), CSyAsyncServiceHandler::kKindSysVar, &job, values.list), 0u);
  EXPECT_EQ(job, kFirstOffline);
  Values changed{{0x44, 80}};
  EXPECT_EQ(jobs->onDataChanged(changed.list), 0u);
  const std::vector<ReadVarCall> calls = callsOf(job, 2);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].numbers, (std::vector<double>{7, 8}));
  // A change report keeps the job's full width and order. Only 0x44 changed, so the first position
  // is VT_NULL and the new value 80 stands at index 1.
  EXPECT_EQ(calls[1].types, (std::vector<VARTYPE>{VT_NULL, VT_I4}));
  EXPECT_EQ(calls[1].numbers[1], 80);
  EXPECT_NE(calls[0].thread, GetCurrentThreadId());

  // Another object number is another variable: nobody hears of it.
  Values other({{0x44, 90}}, 0x22);
  // A change that concerns no job still answers 0.
  EXPECT_EQ(jobs->onDataChanged(other.list), 0u);
  EXPECT_EQ(jobs->removeAsyncService(job), 0u);
  EXPECT_FALSE(jobs->hasJob(job));
}

TEST_F(AsyncHandler, OfflineIdsSkipJobsTheObjectHolds) {
  Values values{{0x40, 1}};
  CComPtr<IMC_YDBDecode> decode;
  CComPtr<IReadVarAsyncCallback> sink;
  // An online job placed on the very number the offline counter would give next. The offline job
  // must step over it to 0x10001, or two jobs would share one identifier.
  const CJEntry online = cbjobs::cyclicJob(kFirstOffline);
  ASSERT_EQ(jobs->createAsyncService(clientUnk(), kFirstOffline, 0, {}, &decode, &sink, &online), 0u);
  DWORD job = 0;
  ASSERT_EQ(jobs->createAsyncService(clientUnk(), CSyAsyncServiceHandler::kKindSysVar, &job, values.list), 0u);
  EXPECT_EQ(job, kFirstOffline + 1);
}

TEST_F(AsyncHandler, AnOfflineJobTheServerRefusesIsNotKept) {
  // An address without a constant is what the server refuses. The job has to be taken back then,
  // since the caller sees a failure and would not remove it.
  SySysVarList noValue{{addressAt(0x40), nullptr}};
  DWORD job = 0;
  EXPECT_EQ(jobs->createAsyncService(clientUnk(), CSyAsyncServiceHandler::kKindSysVar, &job, noValue),
            CSyAsyncServiceHandler::kFailed);
  EXPECT_FALSE(jobs->hasJob(job));
  Values values{{0x40, 1}};
  EXPECT_EQ(jobs->createAsyncService(nullptr, CSyAsyncServiceHandler::kKindSysVar, &job, values.list),
            CSyAsyncServiceHandler::kFailed);
  EXPECT_EQ(jobs->jobCount(), 0u);
}

TEST_F(AsyncHandler, AnOnlineSinkPassesValuesOnUntilTheJobIsRemovedThenTheClientHearsTheEnd) {
  constexpr DWORD kOnline = 0x80000010;
  CComPtr<IMC_YDBDecode> decode;
  CComPtr<IReadVarAsyncCallback> sink;
  const CJEntry entry = cbjobs::cyclicJob(kOnline);
  ASSERT_EQ(jobs->createAsyncService(clientUnk(), kOnline, 1, {}, &decode, &sink, &entry), 0u);
  ASSERT_TRUE(decode);
  ASSERT_TRUE(sink);
  EXPECT_TRUE(jobs->useIVarService(kOnline));
  // The sink stands where the online back-end would report; the value reaches the client through
  // the job's callback thread, so the test has to wait for it.
  ASSERT_EQ(Report(kOnline, {5}).sendTo(sink), S_OK);
  ASSERT_TRUE(client->waitForCalls(1, 20000));
  EXPECT_EQ(jobs->removeAsyncService(kOnline), 0u);
  ASSERT_TRUE(client->waitForCalls(2, 20000));
  // The result is left unchecked because both outcomes are allowed, depending on how far the
  // thread has come.
  Report(kOnline, {6}).sendTo(sink);  // the thread is ending or gone: nothing more arrives
  // Both references go before the handler does, because a callback thread's end waits for the
  // release of its sink. Waiting for the threads afterwards makes the record final, so a stray
  // third call would be seen.
  decode.Release();
  sink.Release();
  jobs.reset();
  PlatformWaitForThreads(20000);
  const std::vector<ReadVarCall> calls = client->calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].numbers, std::vector<double>{5});
  EXPECT_EQ(calls[1].scalarQuality, kQualityJobEnded);
}

TEST_F(AsyncHandler, OnlineJobRefusals) {
  CComPtr<IMC_YDBDecode> decode;
  CComPtr<IReadVarAsyncCallback> sink;
  EXPECT_EQ(jobs->createAsyncService(nullptr, 7, 0, {}, &decode, &sink, nullptr), CSyAsyncServiceHandler::kRetFailed);
  // The refused call with a null client left identifier 7 free. A job without an entry is accepted
  // too.
  ASSERT_EQ(jobs->createAsyncService(clientUnk(), 7, 0, {}, &decode, &sink, nullptr), 0u);
  // Another client cannot take the identifier.
  CComPtr<testhost::CRecordingReadVarCallback> other = testhost::make<testhost::CRecordingReadVarCallback>();
  CComPtr<IMC_YDBDecode> otherDecode;
  CComPtr<IReadVarAsyncCallback> otherSink;
  EXPECT_EQ(jobs->createAsyncService(static_cast<IReadVarAsyncCallback*>(other.p), 7, 0, {}, &otherDecode,
                                     &otherSink, nullptr),
            CSyAsyncServiceHandler::kRetFailed);
  // A refusal hands out no sink, and the first client's job stays as the only one.
  EXPECT_FALSE(otherSink);
  EXPECT_EQ(jobs->jobCount(), 1u);
}

TEST_F(AsyncHandler, AnUpdateMayMoveTheJob) {
  CComPtr<IMC_YDBDecode> decode;
  CComPtr<IReadVarAsyncCallback> sink;
  const CJEntry entry = cbjobs::cyclicJob(0x80000020);
  ASSERT_EQ(jobs->createAsyncService(clientUnk(), 0x80000020, 0, {}, &decode, &sink, &entry), 0u);
  const CJEntry moved = cbjobs::cyclicJob(0x80000021);
  // The new identifier comes from the entry, the old one only finds the job. Afterwards the old
  // number is unknown, so repeating the same update fails.
  EXPECT_EQ(jobs->updateAsyncService(0x80000020, &moved), 0u);
  EXPECT_TRUE(jobs->hasJob(0x80000021));
  EXPECT_FALSE(jobs->hasJob(0x80000020));
  EXPECT_EQ(jobs->updateAsyncService(0x80000020, &moved), CSyAsyncServiceHandler::kRetFailed);
  EXPECT_EQ(jobs->removeAsyncService(0x80000021), 0u);
}

TEST_F(AsyncHandler, RemoveAllDropsOnlineAndOfflineJobsAndBothParts) {
  Values values{{0x40, 1}};
  DWORD offline = 0;
  ASSERT_EQ(jobs->createAsyncService(clientUnk(), 1, &offline, values.list), 0u);
  CComPtr<IMC_YDBDecode> decode;
  CComPtr<IReadVarAsyncCallback> sink;
  ASSERT_EQ(jobs->createAsyncService(clientUnk(), 0x80000030, 0, {}, &decode, &sink, nullptr), 0u);
  EXPECT_EQ(jobs->jobCount(), 2u);
  EXPECT_EQ(jobs->removeAllAsyncServices(), 0u);
  EXPECT_EQ(jobs->jobCount(), 0u);
  // The callback handler is dropped along with the jobs, so a later removal is answered as if no
  // job had ever been made.
  EXPECT_FALSE(jobs->hasCallbackHandler());
  EXPECT_EQ(jobs->removeAsyncService(offline), CSyAsyncServiceHandler::kNoSuchJob);
}

TEST_F(AsyncHandler, AOneTimeReadWithoutCallbackAnswersTheComponentsCode) {
  // A null callback is refused with this code before any thread starts. With a callback, even
  // empty lists lead to one call, which carries the job identifier as its handle.
  EXPECT_EQ(jobs->startOneTimeAsynchReadThread(nullptr, nullptr, 0x80000040, {}, {}, 0), 0xBE04000Cu);
  EXPECT_EQ(jobs->startOneTimeAsynchReadThread(clientUnk(), nullptr, 0x80000040, {}, {}, 0), 0u);
  ASSERT_TRUE(client->waitForCalls(1, 20000));
  EXPECT_EQ(client->calls()[0].handle, 0x80000040u);
}

}  // namespace
