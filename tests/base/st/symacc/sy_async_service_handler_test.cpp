// CSyAsyncServiceHandler: job identifiers, offline (system-variable) jobs with their reports,
// online jobs with their value sinks, updates and removals.
#include "base/st/symacc/sy_async_service_handler.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "platform/safearray.h"
#include "platform/taskmem.h"
#include "testhost/objects.h"
#include "testhost/read_var_callback.h"

using testhost::CRecordingReadVarCallback;

namespace {

// The fixture sets the offline counter to 0xFFFF and the counter is raised before use, so the
// first free identifier is 0xFFFF + 1 = 0x10000.
constexpr DWORD kFirstOffline = 0x10000;

// Opens the counter setter to the tests. The counters belong to the class and not to one handler,
// so their values would carry over from test to test if the fixture did not set them again.
class Handler : public CSyAsyncServiceHandler {
 public:
  using CSyAsyncServiceHandler::setJobCounters;
};

// Fixes every field except the address, so two descriptors made here differ only by that address
// until a test changes another field, as the object number is changed from 0x21 to 0x22 further
// down.
SyAddrDescr addressAt(DWORD address) {
  SyAddrDescr addr;
  addr.valClass = 2;
  addr.address = address;
  addr.word5 = 0;
  addr.objNumber = 0x21;
  return addr;
}

// A list of {address, VT_I4 value} entries that clears its values.
struct Values {
  Values(std::initializer_list<std::pair<DWORD, LONG>> entries) {
    for (const auto& [address, value] : entries) {
      VARIANT v;
      VariantInit(&v);
      v.vt = VT_I4;
      v.lVal = value;
      list.emplace_back(addressAt(address), v);
    }
  }
  ~Values() {
    for (auto& entry : list) VariantClear(&entry.second);
  }
  SyAddrValueList list;
};

// The zeroed record has no request entries (count 0, null pointer), so a test that wants some must
// set both fields together.
CJEntry jobEntry(DWORD jobId, DWORD cycle) {
  CJEntry entry{};
  entry.kind = kJobKindSingle;
  entry.jobId = jobId;
  entry.state = 1;
  entry.cyclic = cycle;
  VariantInit(&entry.value);
  return entry;
}

class AsyncHandlerTest : public ::testing::Test {
 protected:
  AsyncHandlerTest() {
    // Must come before any identifier is drawn: the tests expect exact numbers, 0x80000001 for the
    // first client job and 0x10000 for the first offline one.
    Handler::setJobCounters(0x80000000, 0xFFFF);
    client = testhost::make<CRecordingReadVarCallback>();
  }
  ~AsyncHandlerTest() override { client.Release(); }

  // A values VARIANT of one VT_I4, the form a device back-end reports.
  static void reportThrough(IReadVarAsyncCallback* sink, LONG value, DWORD handle) {
    VARIANT values;
    VariantInit(&values);
    values.vt = VT_ARRAY | VT_VARIANT;
    values.parray = SafeArrayCreateVector(VT_VARIANT, 0, 1);
    VARIANT element;
    VariantInit(&element);
    element.vt = VT_I4;
    element.lVal = value;
    LONG i = 0;
    // The array takes a copy of the element. Clearing the outer VARIANT at the end therefore
    // releases the array with its content, and that has to wait until the sink has returned, since
    // the call reads the array.
    SafeArrayPutElement(values.parray, &i, &element);
    VARIANT qualities;
    VariantInit(&qualities);
    qualities.vt = VT_I2;
    qualities.iVal = kQualityGood;
    VARIANT handles;
    VariantInit(&handles);
    handles.vt = VT_UI4;
    handles.ulVal = handle;
    EXPECT_EQ(sink->OnDataChanged(values, qualities, handles), S_OK);
    VariantClear(&values);
  }

  Handler handler;
  CComPtr<CRecordingReadVarCallback> client;
};

}  // namespace

TEST_F(AsyncHandlerTest, ClientJobIdsCountUpAndWrapToTheTopBit) {
  EXPECT_EQ(handler.getNewJobID(), 0x80000001u);
  EXPECT_EQ(handler.getNewJobID(), 0x80000002u);
  // One step past 0xFFFFFFFF would be 0, outside the client range, so the count goes on at
  // 0x80000000 with the top bit still set.
  Handler::setJobCounters(0xFFFFFFFF, 0xFFFF);
  EXPECT_EQ(handler.getNewJobID(), 0x80000000u);
  EXPECT_EQ(handler.getNewJobID(), 0x80000001u);
}

TEST_F(AsyncHandlerTest, OfflineJobReportsItsValuesOnceWhenMade) {
  Values values{{0x40000010, 5}, {0x40000014, -3}};
  DWORD jobId = 0;
  ASSERT_EQ(handler.createAsyncService(client, CSyAsyncServiceHandler::kKindSysVar, &jobId, values.list), 0u);
  EXPECT_EQ(jobId, kFirstOffline);
  EXPECT_TRUE(handler.hasJob(jobId));
  // The report is sent from within the create call: no change has been announced, yet the client
  // already holds one call carrying both values, a quality for each and the new identifier as its
  // handle.
  const auto calls = client->calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].handle, jobId);
  EXPECT_EQ(calls[0].types, (std::vector<VARTYPE>{VT_I4, VT_I4}));
  EXPECT_EQ(calls[0].numbers, (std::vector<double>{5, -3}));
  EXPECT_EQ(calls[0].qualities, (std::vector<SHORT>{kQualityGood, kQualityGood}));
}

TEST_F(AsyncHandlerTest, OfflineIdsSkipJobsTheObjectHolds) {
  CComPtr<IReadVarAsyncCallback> sink;
  // An online job takes 0x10000 by explicit identifier. The offline counter would hand out the
  // same number next, finds it held and moves on to 0x10001.
  ASSERT_EQ(handler.createAsyncService(client, kFirstOffline, 0, {}, &sink, nullptr), 0u);
  Values values{{0x40000010, 1}};
  DWORD jobId = 0;
  ASSERT_EQ(handler.createAsyncService(client, CSyAsyncServiceHandler::kKindSysVar, &jobId, values.list), 0u);
  EXPECT_EQ(jobId, kFirstOffline + 1);
  // Near the client range the offline counter starts again below.
  Handler::setJobCounters(0x80000000, 0x7FFFFFFF);
  // The step from 0x7FFFFFFF would enter the client range, so the search restarts at 0x10000. That
  // and 0x10001 are both held by now, which leaves 0x10002.
  ASSERT_EQ(handler.createAsyncService(client, CSyAsyncServiceHandler::kKindSysVar, &jobId, values.list), 0u);
  EXPECT_EQ(jobId, kFirstOffline + 2);
}

TEST_F(AsyncHandlerTest, ChangedValueReportsEveryWatchingJobWithAllItsValues) {
  Values first{{0x40000010, 5}, {0x40000014, 6}};
  Values second{{0x40000020, 7}};
  DWORD job1 = 0;
  DWORD job2 = 0;
  ASSERT_EQ(handler.createAsyncService(client, 1, &job1, first.list), 0u);
  ASSERT_EQ(handler.createAsyncService(client, 1, &job2, second.list), 0u);
  Values changed{{0x40000014, 60}};
  EXPECT_EQ(handler.onDataChanged(changed.list), 0u);
  auto calls = client->calls();
  // Two of the three calls are the reports made at creation. The change names only 0x40000014, so
  // job1 alone reports again, with its untouched 5 beside the new 60, and job2 stays silent.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[2].handle, job1);
  EXPECT_EQ(calls[2].numbers, (std::vector<double>{5, 60}));

  // Another object number is another variable.
  Values elsewhere{{0x40000020, 70}};
  // Same address 0x40000020 as job2 watches, but object number 0x22 instead of 0x21: the match
  // needs the whole descriptor and not just the address.
  elsewhere.list.front().first.objNumber = 0x22;
  EXPECT_EQ(handler.onDataChanged(elsewhere.list), 0u);
  EXPECT_EQ(client->calls().size(), 3u);

  EXPECT_EQ(handler.removeAsyncService(job1), 0u);
  EXPECT_EQ(handler.onDataChanged(changed.list), 0u);
  EXPECT_EQ(client->calls().size(), 3u);
}

TEST_F(AsyncHandlerTest, OfflineJobWithoutCallbackIsNotKept) {
  Values values{{0x40000010, 5}};
  DWORD jobId = 0;
  // A job without a receiver is refused and leaves nothing behind, so the later change finds no
  // job to report to and still answers 0.
  EXPECT_EQ(handler.createAsyncService(nullptr, 1, &jobId, values.list), CSyAsyncServiceHandler::kFailed);
  EXPECT_EQ(handler.jobCount(), 0u);
  EXPECT_EQ(handler.onDataChanged(values.list), 0u);
}

TEST_F(AsyncHandlerTest, RemovingUnknownJobAnswersNoSuchJob) {
  EXPECT_EQ(handler.removeAsyncService(0x80000005), CSyAsyncServiceHandler::kNoSuchJob);
  EXPECT_EQ(handler.removeAllAsyncServices(), 0u);
}

TEST_F(AsyncHandlerTest, OnlineSinkPassesValuesOnUntilTheJobIsRemoved) {
  const DWORD jobId = handler.getNewJobID();
  const CJEntry entry = jobEntry(jobId, 100);
  CComPtr<IReadVarAsyncCallback> sink;
  ASSERT_EQ(handler.createAsyncService(client, jobId, 1, {}, &sink, &entry), 0u);
  ASSERT_TRUE(sink);
  EXPECT_TRUE(handler.useIVarService(jobId));
  ASSERT_NE(handler.getJobEntry(jobId), nullptr);
  EXPECT_EQ(handler.getJobEntry(jobId)->cyclic, 100u);

  reportThrough(sink, 42, jobId);
  auto calls = client->calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].numbers, (std::vector<double>{42}));
  EXPECT_EQ(calls[0].handle, jobId);

  EXPECT_EQ(handler.removeAsyncService(jobId), 0u);
  // The test's own reference keeps the sink alive after its job is gone. A late report is still
  // answered with S_OK, as the helper checks, but no longer reaches the client.
  reportThrough(sink, 43, jobId);
  EXPECT_EQ(client->calls().size(), 1u);
  EXPECT_FALSE(handler.useIVarService(jobId));
}

TEST_F(AsyncHandlerTest, OnlineJobRefusals) {
  CComPtr<IReadVarAsyncCallback> sink;
  EXPECT_EQ(handler.createAsyncService(nullptr, 7, 0, {}, &sink, nullptr), CSyAsyncServiceHandler::kRetFailed);
  EXPECT_FALSE(sink);
  ASSERT_EQ(handler.createAsyncService(client, 7, 0, {}, &sink, nullptr), 0u);
  // Another client cannot take the identifier; the same client renews its job.
  CComPtr<CRecordingReadVarCallback> other = testhost::make<CRecordingReadVarCallback>();
  CComPtr<IReadVarAsyncCallback> second;
  EXPECT_EQ(handler.createAsyncService(other, 7, 0, {}, &second, nullptr), CSyAsyncServiceHandler::kRetFailed);
  EXPECT_FALSE(second);
  const CJEntry renewed = jobEntry(7, 250);
  EXPECT_EQ(handler.createAsyncService(client, 7, 1, {}, &second, &renewed), 0u);
  // Renewing hands out the existing sink again, so a back-end that holds the first pointer stays
  // connected while the entry and the service flag are replaced.
  EXPECT_EQ(second, sink);
  EXPECT_EQ(handler.getJobEntry(7)->cyclic, 250u);
  EXPECT_TRUE(handler.useIVarService(7));
  EXPECT_EQ(handler.jobCount(), 1u);
}

TEST_F(AsyncHandlerTest, UpdateKeepsItsOwnCopyAndMayMoveTheJob) {
  CComPtr<IReadVarAsyncCallback> sink;
  ASSERT_EQ(handler.createAsyncService(client, 7, 0, {}, &sink, nullptr), 0u);
  CJEntry update = jobEntry(7, 50);
  update.kind = kJobKindCollection;
  std::array<CJAsyncSymRQEntry, 2> requests{};
  requests[1].bytes[0] = 0xAB;
  update.rqCount = 2;
  update.pRqEntries = requests.data();
  EXPECT_EQ(handler.updateAsyncService(7, &update), 0u);
  // Overwrites the caller's buffer after the update. The kept entry must still show 0xAB, which it
  // can only do if the request array was copied along with the record.
  requests[1].bytes[0] = 0;
  const CJEntry* kept = handler.getJobEntry(7);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->kind, kJobKindCollection);
  ASSERT_EQ(kept->rqCount, 2u);
  EXPECT_NE(kept->pRqEntries, requests.data());
  EXPECT_EQ(kept->pRqEntries[1].bytes[0], 0xAB);
  // The kept record itself may be handed back.
  EXPECT_EQ(handler.updateAsyncService(7, kept), 0u);
  // Here source and target are the same record. An update that released the old request array
  // before copying from it would lose the two entries.
  ASSERT_EQ(handler.getJobEntry(7)->rqCount, 2u);
  EXPECT_EQ(handler.getJobEntry(7)->pRqEntries[1].bytes[0], 0xAB);

  // The identifier inside the entry differs from the one the job is addressed by, so the job moves
  // from 7 to 9. Addressing it by 7 afterwards is refused.
  update.jobId = 9;
  update.rqCount = 0;
  update.pRqEntries = nullptr;
  EXPECT_EQ(handler.updateAsyncService(7, &update), 0u);
  EXPECT_FALSE(handler.hasJob(7));
  EXPECT_TRUE(handler.hasJob(9));
  EXPECT_EQ(handler.removeAsyncService(9), 0u);

  EXPECT_EQ(handler.updateAsyncService(7, &update), CSyAsyncServiceHandler::kRetFailed);
}

TEST_F(AsyncHandlerTest, RemoveAllDropsOnlineAndOfflineJobs) {
  Values values{{0x40000010, 5}};
  DWORD offline = 0;
  ASSERT_EQ(handler.createAsyncService(client, 1, &offline, values.list), 0u);
  CComPtr<IReadVarAsyncCallback> sink;
  ASSERT_EQ(handler.createAsyncService(client, 0x80000010, 0, {}, &sink, nullptr), 0u);
  EXPECT_EQ(handler.removeAllAsyncServices(), 0u);
  EXPECT_EQ(handler.jobCount(), 0u);
  // Counted after the removal, so the report made when the offline job was created is included and
  // only later calls would raise the number.
  const size_t before = client->calls().size();
  reportThrough(sink, 1, 0x80000010);
  EXPECT_EQ(handler.onDataChanged(values.list), 0u);
  EXPECT_EQ(client->calls().size(), before);
}

namespace {

// A client that drops every job of the handler when it hears from one, and holds the only
// reference to itself that the test gives away.
class CRemovingClient : public CComObjectRootEx<CComMultiThreadModel>, public IReadVarAsyncCallback {
 public:
  BEGIN_COM_MAP(CRemovingClient)
    COM_INTERFACE_ENTRY(IReadVarAsyncCallback)
  END_COM_MAP()

  STDMETHOD(GetTypeInfoCount)(UINT*) override { return E_NOTIMPL; }
  // The dispatch methods only complete the interface; reports arrive through OnDataChanged
  // directly.
  STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHOD(Invoke)(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
  STDMETHOD(OnDataChanged)(VARIANT, VARIANT, VARIANT) override {
    ++reports;
    // Runs inside the handler's own reporting, so the handler must survive losing its whole job
    // list, and its reference to this client, in the middle of a report.
    if (handler != nullptr) handler->removeAllAsyncServices();
    return S_OK;
  }

  CSyAsyncServiceHandler* handler = nullptr;
  int reports = 0;
};

}  // namespace

TEST_F(AsyncHandlerTest, ClientMayRemoveItsJobWhileItIsReported) {
  Values values{{0x40000010, 5}};
  DWORD jobId = 0;
  CComPtr<CRemovingClient> remover = testhost::make<CRemovingClient>();
  ASSERT_EQ(handler.createAsyncService(remover, 1, &jobId, values.list), 0u);
  // Set only after the job exists: the report sent during creation finds a null handler and just
  // counts. The change then brings the second report, which removes the job, so a further change
  // leaves the count at 2.
  remover->handler = &handler;
  EXPECT_EQ(handler.onDataChanged(values.list), 0u);
  EXPECT_EQ(remover->reports, 2);
  EXPECT_EQ(handler.jobCount(), 0u);
  EXPECT_EQ(handler.onDataChanged(values.list), 0u);
  EXPECT_EQ(remover->reports, 2);
}
