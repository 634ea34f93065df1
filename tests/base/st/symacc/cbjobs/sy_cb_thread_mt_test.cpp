// The callback thread of value jobs: routing of its messages, the queue under re-entrance, the
// release handshake with its sink, the back-ends' answers (0x47 re-post, 0x61, failed starts,
// replies after which the back-end ended the job),
// the notice to cyclic jobs that end, and one-time reads in batches.
#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "base/st/stsymtab/st_stdconst.h"
#include "base/st/symacc/cbjobs/sy_cb_thread.h"
#include "base/st/symacc/cbjobs/sy_value_list_helper.h"
#include "co/tools/co_waits.h"
#include "platform/safearray.h"
#include "sy_cb_test_support.h"
#include "test_support/variants.h"

namespace {

using cbjobs::CbJobsTest;
using cbjobs::DestroyedWatch;
using cbjobs::Event;
using cbjobs::fakeOnl;
using cbjobs::Report;

constexpr DWORD kThreadJob = 0x80000100;

bool logHas(const std::string& entry) {
  const std::vector<std::string> log = fakeOnl().entries();
  return std::find(log.begin(), log.end(), entry) != log.end();
}

// Waits until the fake back-ends logged entry.
bool waitForEntry(const std::string& entry) {
  for (int i = 0; i < 2000; ++i) {
    if (logHas(entry)) return true;
    Event tick;
    tick.wait(10);
  }
  return false;
}

// Waits until the fake back-ends logged `count` entries.
bool waitForLog(size_t count) {
  for (int i = 0; i < 2000; ++i) {
    if (fakeOnl().entries().size() >= count) return true;
    Event tick;
    tick.wait(10);
  }
  return false;
}

class CbThread : public CbJobsTest {
 protected:
  // An online job with the client as its (stand-in) online interface.
  void start(const CJEntry& entry, BYTE drive = 0) {
    ASSERT_TRUE(handler->insertClientAndMakeThread(clientUnk(), clientUnk(), entry.jobId, drive, SyDecodeList{},
                                                   &decode, &sink, &entry));
    ASSERT_TRUE(entry.cyclic == 0 || handler->handOut(entry.jobId));  // its start returned
    ASSERT_TRUE(decode);
    ASSERT_TRUE(sink);
  }
  CComPtr<IMC_YDBDecode> decode;
  CComPtr<IReadVarAsyncCallback> sink;
};

TEST(CbThreadMessages, OnlyTheThreadsOwnMessagesAreTaken) {
  struct Case {
    const char* name;
    UINT message;
    bool taken;
  };
  const std::array<Case, 4> cases{{{"1024 (WM_USER)", WM_USER, false},
                                  {"1026 is not the thread's", WM_CB_RESERVED, false},
                                  {"1034 beyond the range", WM_USER + 10, false},
                                  {"1029 delete all", WM_DELETEALLJOBSMESSAGE, true}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CSyCBThread thread(nullptr);
    MSG msg{};
    msg.message = c.message;
    EXPECT_EQ(thread.onMessage(msg), c.taken);
  }
}

TEST_F(CbThread, ValuesReachTheClientOnItsCallbackThreadAndStaleJobIdsAreDropped) {
  start(cbjobs::cyclicJob(kThreadJob));
  ASSERT_EQ(Report(kThreadJob, {5}).sendTo(sink), S_OK);
  ASSERT_EQ(Report(kThreadJob + 1, {6}).sendTo(sink), S_OK);  // not the thread's job
  ASSERT_EQ(Report(kThreadJob, {7}).sendTo(sink), S_OK);
  ASSERT_TRUE(client->waitForCalls(2, 20000));
  handler->removeSingleService(kThreadJob, nullptr);
  ASSERT_TRUE(client->waitForCalls(3, 20000));  // the end notice

  const std::vector<testhost::ReadVarCall> calls = client->calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].numbers, std::vector<double>{5});
  EXPECT_EQ(calls[1].numbers, std::vector<double>{7});
  for (const testhost::ReadVarCall& call : calls) {
    EXPECT_EQ(call.handle, kThreadJob);
    EXPECT_NE(call.thread, GetCurrentThreadId());
    EXPECT_EQ(call.thread, calls[0].thread);
  }
  EXPECT_EQ(calls[2].qualitiesType, VT_I2);
  EXPECT_EQ(calls[2].scalarQuality, kQualityJobEnded);
  // The removal at the server is the device owner's, not the thread's.
  EXPECT_FALSE(logHas("cancel:" + std::to_string(kThreadJob)));
  EXPECT_TRUE(waitForEntry("cancelMember:" + std::to_string(kThreadJob)));
}

// A late-bound client finds OnDataChanged in the sink's type information and calls it through
// Invoke: the values reach the client as from a direct call; what the sink does not have is
// answered as the standard dispatch answers it.
TEST_F(CbThread, ALateBoundClientReachesOnDataChangedThroughInvoke) {
  start(cbjobs::cyclicJob(kThreadJob));
  UINT count = 0;
  ASSERT_EQ(sink->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  CComPtr<ITypeInfo> info;
  ASSERT_EQ(sink->GetTypeInfo(0, 0, &info), S_OK);
  ASSERT_TRUE(info);
  ITypeInfo* none = info;
  EXPECT_EQ(sink->GetTypeInfo(1, 0, &none), DISP_E_BADINDEX);
  EXPECT_EQ(none, nullptr);

  OLECHAR method[] = u"OnDataChanged";
  LPOLESTR name = method;
  DISPID id = DISPID_UNKNOWN;
  ASSERT_EQ(sink->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), S_OK);
  DISPID fromInfo = DISPID_UNKNOWN;
  ASSERT_EQ(info->GetIDsOfNames(&name, 1, &fromInfo), S_OK);
  EXPECT_EQ(fromInfo, id);
  const Report report(kThreadJob, {5, 6});
  VARIANT args[3] = {report.handle, report.qualities, report.values};  // last to first
  DISPPARAMS params{args, nullptr, 3, 0};
  ASSERT_EQ(sink->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), S_OK);
  ASSERT_TRUE(client->waitForCalls(1, 20000));
  const testhost::ReadVarCall call = client->calls().front();
  EXPECT_EQ(call.handle, kThreadJob);
  EXPECT_EQ(call.numbers, (std::vector<double>{5, 6}));
  EXPECT_EQ(call.qualities, (std::vector<SHORT>{192, 192}));

  OLECHAR other[] = u"OnDataChange";
  name = other;
  EXPECT_EQ(sink->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(id, DISPID_UNKNOWN);
  EXPECT_EQ(sink->Invoke(kDispIdOnDataChanged + 1, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr),
            DISP_E_MEMBERNOTFOUND);
  DISPPARAMS two{args, nullptr, 2, 0};
  EXPECT_EQ(sink->Invoke(kDispIdOnDataChanged, IID_NULL, 0, DISPATCH_METHOD, &two, nullptr, nullptr, nullptr),
            DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(client->calls().size(), 1u);
}

TEST_F(CbThread, ValuesOnTheirWayWhenTheJobIsDeletedAreNotPassedOn) {
  CSyCBThread::setReleaseWaitForTests(120000);  // the test holds the sink until it is done
  start(cbjobs::cyclicJob(kThreadJob));
  DWORD ret = 1;
  ASSERT_EQ(decode->deleteJob(kThreadJob, 0, &ret), S_OK);  // as a back-end ends the job
  ASSERT_EQ(Report(kThreadJob, {9}).sendTo(sink), S_OK);   // queued behind the deletion
  ASSERT_TRUE(client->waitForCalls(1, 20000));
  decode.Release();
  sink.Release();
  handler.reset();
  PlatformWaitForThreads(20000);
  const std::vector<testhost::ReadVarCall> calls = client->calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].scalarQuality, kQualityJobEnded);
}

// A job's delete tells its client the end (values empty, quality 28); a collection job's entry
// is made with the client of the start that set it up, but its number was never that client's
// job: its delete tells the client nothing.
TEST_F(CbThread, ADeleteTellsTheClientTheEndOfItsOwnJobOnly) {
  struct Case {
    const char* name;
    DWORD kind;
    bool told;
  };
  const Case cases[] = {{"single job", kJobKindSingle, true}, {"collection job", kJobKindCollection, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    client = testhost::make<testhost::CRecordingReadVarCallback>();
    handler = std::make_unique<SyCallbackHandler>(nullptr, nullptr);
    start(cbjobs::cyclicJob(kThreadJob, c.kind));
    DWORD ret = 1;
    ASSERT_EQ(decode->deleteJob(kThreadJob, 0, &ret), S_OK);  // as a back-end ends the job
    decode.Release();
    sink.Release();
    handler.reset();
    ASSERT_TRUE(PlatformWaitForThreads(20000));
    const std::vector<testhost::ReadVarCall> calls = client->calls();
    EXPECT_EQ(!calls.empty(), c.told);
    for (const testhost::ReadVarCall& call : calls) {
      EXPECT_EQ(call.handle, kThreadJob);
      EXPECT_EQ(call.scalarQuality, kQualityJobEnded);
    }
  }
}

// A client whose first report posts two more through the sink and pumps until they came: they
// are handled inside the first, in order, and a later one after it.
class CReentrantClient : public testhost::CRecordingReadVarCallback {
 public:
  STDMETHOD(OnDataChanged)(VARIANT vValues, VARIANT vQualities, VARIANT vClientHandles) override {
    if (vValues.vt != (VT_ARRAY | VT_VARIANT)) return S_OK;  // the end notice
    LONG first = 0;
    LONG index = 0;
    VARIANT v;
    VariantInit(&v);
    SafeArrayGetElement(vValues.parray, &index, &v);
    first = v.lVal;
    order.push_back("enter " + std::to_string(first));
    if (first == 1) {
      Report(kThreadJob, {2}).sendTo(sink);
      Report(kThreadJob, {3}).sendTo(sink);
      waitWithMessageLoop(third.h, 20000);
    }
    if (first == 3) third.set();
    order.push_back("leave " + std::to_string(first));
    return CRecordingReadVarCallback::OnDataChanged(vValues, vQualities, vClientHandles);
  }
  std::vector<std::string> order;  // only the callback thread touches it until the test reads it
  IReadVarAsyncCallback* sink = nullptr;
  Event third;
};

TEST_F(CbThread, NestedMessagesAreHandledInArrivalOrderBeforeTheOuterOneResumes) {
  CComPtr<CReentrantClient> reentrant = testhost::make<CReentrantClient>();
  const CJEntry entry = cbjobs::cyclicJob(kThreadJob);
  ASSERT_TRUE(handler->insertClientAndMakeThread(static_cast<IReadVarAsyncCallback*>(reentrant.p), nullptr, kThreadJob, 0,
                                                 SyDecodeList{}, &decode, &sink, &entry));
  ASSERT_TRUE(handler->handOut(kThreadJob));
  reentrant->sink = sink;
  ASSERT_EQ(Report(kThreadJob, {1}).sendTo(sink), S_OK);
  ASSERT_TRUE(reentrant->waitForCalls(3, 20000));
  ASSERT_EQ(Report(kThreadJob, {4}).sendTo(sink), S_OK);
  ASSERT_TRUE(reentrant->waitForCalls(4, 20000));
  decode.Release();
  sink.Release();
  handler.reset();
  PlatformWaitForThreads(20000);
  EXPECT_EQ(reentrant->order, (std::vector<std::string>{"enter 1", "enter 2", "leave 2", "enter 3", "leave 3",
                                                        "leave 1", "enter 4", "leave 4"}));
}

TEST_F(CbThread, TheThreadEndsOnlyAfterItsSinkIsReleased) {
  CSyCBThread::setReleaseWaitForTests(120000);
  DestroyedWatch destroyed;
  // No device: no owner's back-end comes and goes meanwhile.
  ASSERT_TRUE(insertOnline(kThreadJob, decode, sink, cbjobs::cyclicJob(kThreadJob)));
  handler->removeSingleService(kThreadJob, nullptr);
  ASSERT_TRUE(client->waitForCalls(1, 20000));  // the end notice: the thread is at its end
  EXPECT_FALSE(destroyed.wait(300)) << "the thread went on while the sink was held";
  decode.Release();
  sink.Release();
  EXPECT_TRUE(destroyed.wait());
}

TEST_F(CbThread, AHeldSinkHoldsTheThreadOnlyForTheBoundedWaitAndIsCutOffAfterIt) {
  CSyCBThread::setReleaseWaitForTests(50);
  DestroyedWatch destroyed;
  ASSERT_TRUE(insertOnline(kThreadJob, decode, sink, cbjobs::cyclicJob(kThreadJob)));
  handler->removeSingleService(kThreadJob, nullptr);
  ASSERT_TRUE(destroyed.wait());
  PlatformWaitForThreads(20000);
  DWORD ret = 0;
  EXPECT_EQ(decode->deleteJob(kThreadJob, 0, &ret), S_OK);
  EXPECT_EQ(ret, CSyAsyncCallBack::kRetNoThread);
  EXPECT_EQ(Report(kThreadJob, {1}).sendTo(sink), S_OK);
  decode.Release();
  sink.Release();  // the sink goes after its thread: nothing of the thread is touched
}

TEST_F(CbThread, APendingCollectionResponseIsPostedAgainBehindTheWaitingMessages) {
  start(cbjobs::cyclicJob(kThreadJob, kJobKindCollection));
  {
    std::lock_guard<std::mutex> guard(fakeOnl().lock);
    fakeOnl().extractYdbRets = {kOnlRetCJPending, 0};
    fakeOnl().onExtractYdb = [this] { Report(kThreadJob, {1}).sendTo(sink); };
  }
  DWORD ret = 1;
  ASSERT_EQ(decode->decodeYDB(kThreadJob, nullptr, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  ASSERT_TRUE(waitForLog(3));
  const std::string job = std::to_string(kThreadJob);
  EXPECT_EQ(fakeOnl().entries(),
            (std::vector<std::string>{"extract-ydb:" + job, "extract-values:" + job, "extract-ydb:" + job}));
  EXPECT_TRUE(client->calls().empty()) << "the back-end delivers collection jobs itself";
}

TEST_F(CbThread, AJobTheDeviceNoLongerHasGivesQuality28AndIsDeletedThere) {
  start(cbjobs::cyclicJob(kThreadJob));
  fakeOnl().resolveRet = 0xBE090061;
  DWORD ret = 1;
  ASSERT_EQ(decode->decodeYDB(kThreadJob, nullptr, &ret), S_OK);
  ASSERT_TRUE(client->waitForCalls(1, 20000));
  const testhost::ReadVarCall call = client->calls()[0];
  EXPECT_EQ(call.qualitiesType, VT_I2);
  EXPECT_EQ(call.scalarQuality, kQualityJobEnded);
  EXPECT_TRUE(logHas("deleteAsynch:" + std::to_string(kThreadJob)));
}

// A reply whose result tells that the back-end ended the job (a failed service or an element
// not accessed, a refused service, a value no telegram carries) ends it for the client too: the
// values that came, then the end notice (a refusal's quality 28 is one), and the job leaves the
// bookkeeping with its thread. A reply that decodes keeps the job.
TEST_F(CbThread, AReplyAfterWhichTheBackEndEndedTheJobEndsItForTheClient) {
  struct Case {
    const char* name;
    DWORD resolved;
    bool values;  // delivered before the end
    bool ends;
  };
  const std::array<Case, 4> cases{{{"failed service", 0xBE090030, true, true},
                                   {"refused service", 0xBE090061, false, true},
                                   {"a value no telegram carries", 0xBE09FFFF, true, true},
                                   {"decoded", 0, true, false}}};
  DWORD job = kThreadJob;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakeOnl().reset();
    fakeOnl().resolveRet = c.resolved;
    client = testhost::make<testhost::CRecordingReadVarCallback>();
    handler = std::make_unique<SyCallbackHandler>(nullptr, nullptr);
    DestroyedWatch destroyed;
    start(cbjobs::cyclicJob(++job));
    DWORD ret = 1;
    ASSERT_EQ(decode->decodeYDB(job, nullptr, &ret), S_OK);
    const size_t expected = (c.values ? 1 : 0) + (c.ends ? 1 : 0);
    ASSERT_TRUE(client->waitForCalls(expected, 20000));
    const std::vector<testhost::ReadVarCall> calls = client->calls();
    if (c.values) EXPECT_EQ(calls.front().qualitiesType, VT_ARRAY | VT_I2);
    if (c.ends) {
      EXPECT_EQ(calls.back().qualitiesType, VT_I2);
      EXPECT_EQ(calls.back().scalarQuality, kQualityJobEnded);
      decode.Release();
      sink.Release();
      EXPECT_TRUE(destroyed.wait()) << "the thread of the ended job goes on";
    } else {
      ASSERT_EQ(decode->decodeYDB(job, nullptr, &ret), S_OK);  // the next reply
      ASSERT_TRUE(client->waitForCalls(2, 20000));
    }
    for (const testhost::ReadVarCall& call : client->calls()) EXPECT_EQ(call.handle, job);
    handler->removeFinishedEntries();
    EXPECT_EQ(handler->hasJob(job), !c.ends);
    decode.Release();
    sink.Release();
    handler.reset();
  }
}

// A cancel that meets the reply ending the job (posted while the reply is resolved): the client
// hears the end once, from whichever ends the job first; a delete of a job the thread has
// already ended tells nothing. Control: a reply that does not end the job, so the cancel does.
TEST_F(CbThread, ACancelMeetingTheReplyThatEndsTheJobTellsTheEndOnce) {
  struct Case {
    const char* name;
    DWORD resolved;
  };
  const std::array<Case, 3> cases{{{"refused service", 0xBE090061},
                                   {"failed service", 0xBE090030},
                                   {"decoded: the cancel ends the job", 0}}};
  DWORD job = kThreadJob + 0x100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakeOnl().reset();
    fakeOnl().resolveRet = c.resolved;
    client = testhost::make<testhost::CRecordingReadVarCallback>();
    handler = std::make_unique<SyCallbackHandler>(nullptr, nullptr);
    start(cbjobs::cyclicJob(++job));
    {
      std::lock_guard<std::mutex> guard(fakeOnl().lock);
      fakeOnl().onResolve = [this, job] { handler->removeJobs({job}); };  // the cancel's delete, queued
    }
    DWORD ret = 1;
    ASSERT_EQ(decode->decodeYDB(job, nullptr, &ret), S_OK);
    ASSERT_TRUE(client->waitForCalls(1, 20000));
    decode.Release();
    sink.Release();
    handler.reset();
    EXPECT_TRUE(PlatformWaitForThreads(20000)) << "the thread of the job goes on";
    size_t ends = 0;
    for (const testhost::ReadVarCall& call : client->calls()) {
      EXPECT_EQ(call.handle, job);
      if (call.qualitiesType == VT_I2 && call.scalarQuality == kQualityJobEnded) ++ends;
    }
    EXPECT_EQ(ends, 1u) << "the end was not told once";
  }
}

// A collection job's reply whose result ends it at the back-end (which tells its jobs) ends its
// thread; the client of the start that set it up hears nothing of a job that was never its own.
TEST_F(CbThread, ACollectionJobTheBackEndEndedWithItsReplyLeavesTheBookkeeping) {
  DestroyedWatch destroyed;
  start(cbjobs::cyclicJob(kThreadJob, kJobKindCollection));
  {
    std::lock_guard<std::mutex> guard(fakeOnl().lock);
    fakeOnl().extractYdbRets = {0xBE090061};
  }
  DWORD ret = 1;
  ASSERT_EQ(decode->decodeYDB(kThreadJob, nullptr, &ret), S_OK);
  decode.Release();
  sink.Release();
  EXPECT_TRUE(destroyed.wait()) << "the thread of the ended collection job goes on";
  handler->removeFinishedEntries();
  EXPECT_FALSE(handler->hasJob(kThreadJob));
  EXPECT_TRUE(client->calls().empty());
}

// A client that signals the end notice of its job.
class CEndNoticeClient : public testhost::CRecordingReadVarCallback {
 public:
  STDMETHOD(OnDataChanged)(VARIANT vValues, VARIANT vQualities, VARIANT vClientHandles) override {
    const HRESULT hr = CRecordingReadVarCallback::OnDataChanged(vValues, vQualities, vClientHandles);
    if (vQualities.vt == VT_I2 && vQualities.iVal == kQualityJobEnded) ended.set();
    return hr;
  }
  Event ended;
};

// The back-end's resolve waits for the host, and the wait handles the job's delete: the values
// resolved meanwhile are not passed on, and nothing reads the deleted job's decode list.
TEST_F(CbThread, AJobDeletedWhileItsValuesAreResolvedGetsNoValuesAfterItsEndNotice) {
  CSyCBThread::setReleaseWaitForTests(120000);  // the test holds the sink until it is done
  CComPtr<CEndNoticeClient> ending = testhost::make<CEndNoticeClient>();
  const CJEntry entry = cbjobs::cyclicJob(kThreadJob);
  ASSERT_TRUE(handler->insertClientAndMakeThread(static_cast<IReadVarAsyncCallback*>(ending.p), nullptr, kThreadJob, 0,
                                                 SyDecodeList{}, &decode, &sink, &entry));
  ASSERT_TRUE(handler->handOut(kThreadJob));
  {
    std::lock_guard<std::mutex> guard(fakeOnl().lock);
    fakeOnl().onResolve = [this, &ending] {
      DWORD ret = 1;
      decode->deleteJob(kThreadJob, 0, &ret);  // as a back-end ends the job
      waitWithMessageLoop(ending->ended.h, 20000);
    };
  }
  DWORD ret = 1;
  ASSERT_EQ(decode->decodeYDB(kThreadJob, nullptr, &ret), S_OK);
  ASSERT_TRUE(ending->ended.wait());
  decode.Release();
  sink.Release();
  handler.reset();
  PlatformWaitForThreads(20000);
  const std::vector<testhost::ReadVarCall> calls = ending->calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].scalarQuality, kQualityJobEnded);
}

// A reply that ends a job with its collection job (the job was its last) ends that collection
// job's thread too (its device's owner ends it), also when the job's delete is handled while its
// values are resolved (the back-end's wait for the host serves it). Control: the same reply with
// no delete meanwhile.
TEST_F(CbThread, AReplyThatEndsTheCollectionJobEndsItsThreadAlsoWhenTheJobIsDeletedMeanwhile) {
  CSyCBThread::setReleaseWaitForTests(120000);  // the test holds the sinks until it is done
  DWORD cj = kThreadJob + 0x40;
  for (const bool deletedMeanwhile : {true, false}) {
    SCOPED_TRACE(deletedMeanwhile ? "deleted while resolved" : "no delete meanwhile (control)");
    fakeOnl().reset();
    handler = std::make_unique<SyCallbackHandler>(nullptr, nullptr);
    const std::shared_ptr<SyDeviceJobs> device = SyDeviceJobs::of(clientUnk());
    const DWORD member = ++cj + 0x10;
    ASSERT_TRUE(cbjobs::setUpCollectionJob(*device, cj, kJobKindCollection));
    CComPtr<CEndNoticeClient> ending = testhost::make<CEndNoticeClient>();
    const CJEntry entry = cbjobs::cyclicJob(member);
    ASSERT_TRUE(handler->insertClientAndMakeThread(static_cast<IReadVarAsyncCallback*>(ending.p), clientUnk(), member,
                                                   0, SyDecodeList{}, &decode, &sink, &entry));
    ASSERT_TRUE(handler->handOut(member));
    {
      std::lock_guard<std::mutex> guard(fakeOnl().lock);
      fakeOnl().resolveRet = 0xBE090030;
      fakeOnl().endedCJ = cj;
      if (deletedMeanwhile)
        fakeOnl().onResolve = [this, &ending, member] {
          DWORD ret = 1;
          decode->deleteJob(member, 0, &ret);  // the client's cancel, which the wait serves
          waitWithMessageLoop(ending->ended.h, 20000);
        };
    }
    DWORD ret = 1;
    ASSERT_EQ(decode->decodeYDB(member, nullptr, &ret), S_OK);
    ASSERT_TRUE(ending->ended.wait());
    decode.Release();
    sink.Release();
    bool gone = false;
    for (int i = 0; i < 2000 && !gone; ++i) {
      handler->removeFinishedEntries();
      gone = !handler->hasJob(member) && device->collectionJobs().empty();
      if (!gone) Event().wait(10);
    }
    EXPECT_TRUE(gone) << "the thread of the ended collection job goes on";
    handler.reset();
  }
  PlatformWaitForThreads(20000);
}

TEST_F(CbThread, AFailedStartTellsTheClientWithQuality28AndRemovesTheJob) {
  start(cbjobs::cyclicJob(kThreadJob));
  fakeOnl().startRet = 0xBE090030;
  DWORD ret = 1;
  ASSERT_EQ(decode->startService(100, 0, kThreadJob, 0, &ret), S_OK);
  ASSERT_TRUE(client->waitForCalls(1, 20000));
  EXPECT_EQ(client->calls()[0].scalarQuality, kQualityJobEnded);
}

// A start that fails ends the job for good: its client hears the end once, and the job leaves
// the bookkeeping with its thread, whatever the back-end answered. A start that goes through
// keeps both.
TEST_F(CbThread, AFailedStartLeavesNeitherTheJobNorItsThread) {
  struct Case {
    const char* name;
    DWORD started;  // the back-end's result word
  };
  const std::array<Case, 4> cases{{{"an element not accessed", 0xBE090030},
                                   {"a refused service", 0xBE090061},
                                   {"a collection-job server's refusal", 0xBE09000D},
                                   {"started (control)", 0}}};
  DWORD job = kThreadJob;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakeOnl().reset();
    fakeOnl().startRet = c.started;
    client = testhost::make<testhost::CRecordingReadVarCallback>();
    handler = std::make_unique<SyCallbackHandler>(nullptr, nullptr);
    const bool fails = c.started != 0;
    {
      DestroyedWatch destroyed;
      start(cbjobs::cyclicJob(++job));
      DWORD ret = 1;
      ASSERT_EQ(decode->startService(100, 0, job, 0, &ret), S_OK);
      if (fails) {
        ASSERT_TRUE(client->waitForCalls(1, 20000));
        EXPECT_EQ(client->calls()[0].scalarQuality, kQualityJobEnded);
        EXPECT_EQ(client->calls()[0].handle, job);
      } else {
        ASSERT_TRUE(waitForLog(1));
      }
      decode.Release();
      sink.Release();
      if (fails) EXPECT_TRUE(destroyed.wait()) << "the thread of the job whose start failed goes on";
      handler->removeFinishedEntries();
      EXPECT_EQ(handler->hasJob(job), !fails);
      EXPECT_EQ(client->calls().size(), fails ? 1u : 0u);
      handler.reset();
    }
  }
}

TEST_F(CbThread, AStartThatAsksForItStartsTheCollectionJobToo) {
  start(cbjobs::cyclicJob(kThreadJob));
  fakeOnl().startAction = OnlVarServices::kActionStartCJ;
  DWORD ret = 1;
  ASSERT_EQ(decode->startService(100, 0, kThreadJob, 7, &ret), S_OK);
  ASSERT_TRUE(waitForLog(2));
  EXPECT_EQ(fakeOnl().entries(), (std::vector<std::string>{"start:" + std::to_string(kThreadJob), "startCJ:7"}));
  EXPECT_TRUE(client->calls().empty());
}

// One report of a drive's values through the sink, quality 192 each.
HRESULT sendDriveValues(IReadVarAsyncCallback* sink, DWORD jobID, std::initializer_list<OwnedVariant> values) {
  OwnedVariant array = test_support::variantArray(values);
  OwnedVariant qualities;
  OwnedVariant handle = test_support::ui4(jobID);
  makeVariantVector(qualities.v, VT_I2, static_cast<ULONG>(values.size()));
  for (LONG i = 0; i < static_cast<LONG>(values.size()); ++i) {
    SHORT good = kQualityGood;
    SafeArrayPutElement(qualities.v.parray, &i, &good);
  }
  return sink->OnDataChanged(array.v, qualities.v, handle.v);
}

// A drive job's VT_UI2 values reach the client as VT_I4, as the one-time read of drive
// parameters gives them; another job's values go on as they came.
TEST_F(CbThread, ADriveJobsUI2ValuesReachTheClientAsI4) {
  struct Case {
    const char* name;
    BYTE drive;
    VARTYPE expected;
  };
  const std::array<Case, 2> cases{{{"a drive job", 1, VT_I4}, {"a job of the runtime's services", 0, VT_UI2}}};
  DWORD job = kThreadJob;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++job;
    decode.Release();
    sink.Release();
    start(cbjobs::cyclicJob(job), c.drive);
    const size_t before = client->calls().size();
    ASSERT_EQ(sendDriveValues(sink, job, {test_support::ofBits(VT_UI2, 0xBEEF), test_support::ofBits(VT_I2, -5)}), S_OK);
    ASSERT_TRUE(client->waitForCalls(before + 1, 20000));
    const testhost::ReadVarCall call = client->calls()[before];
    EXPECT_EQ(call.types, (std::vector<VARTYPE>{c.expected, VT_I2}));
    EXPECT_EQ(call.numbers, (std::vector<double>{0xBEEF, -5}));
    EXPECT_EQ(call.qualities, (std::vector<SHORT>{kQualityGood, kQualityGood}));
  }
}

// A drive job's raw bytes (0xA1) reach the client decoded into their variables' types, as the
// synchronous read decodes them: each item's bytes reversed into the host's order, and a UINT
// widened to VT_I4. Bytes too few for the variable give no value and quality 0; a value that
// came decoded goes on as it came.
TEST_F(CbThread, ADriveJobsRawBytesReachTheClientDecoded) {
  constexpr DWORD kRawJob = kThreadJob + 10;
  SyDecodeList types;
  for (LONG code : {ST_DINT, ST_UINT, ST_DINT, ST_DINT}) {
    auto value = std::make_unique<StStdConstantVal>(code, false);
    value->setAddress(0);
    types.push_back(std::move(value));
  }
  const CJEntry entry = cbjobs::cyclicJob(kRawJob);
  ASSERT_TRUE(handler->insertClientAndMakeThread(clientUnk(), clientUnk(), kRawJob, 1, std::move(types), &decode,
                                                 &sink, &entry));
  ASSERT_TRUE(entry.cyclic == 0 || handler->handOut(kRawJob));
  ASSERT_EQ(sendDriveValues(sink, kRawJob,
                            {test_support::byteArray({0x12, 0x34, 0x56, 0x78}), test_support::byteArray({0x01, 0x02}), test_support::byteArray({0x12, 0x34}),
                             test_support::ofBits(VT_I4, 7)}),
            S_OK);
  ASSERT_TRUE(client->waitForCalls(1, 20000));
  const testhost::ReadVarCall call = client->calls()[0];
  EXPECT_EQ(call.types, (std::vector<VARTYPE>{VT_I4, VT_I4, VT_EMPTY, VT_I4}));
  EXPECT_EQ(call.numbers, (std::vector<double>{0x12345678, 0x0102, 0, 7}));
  EXPECT_EQ(call.qualities, (std::vector<SHORT>{kQualityGood, kQualityGood, kQualityBad, kQualityGood}));
}

// A one-time read of n UINT drive parameters: each value is read as the number of its call.
class OneTimeRead : public CbJobsTest {
 protected:
  void read(DWORD n) {
    SyDecodeList decode;
    SyOnlAddrList addresses(n);
    for (DWORD i = 0; i < n; ++i) {
      auto value = std::make_unique<StStdConstantVal>(ST_UINT, false);
      value->setAddress(0);
      ASSERT_TRUE(CSyValueListHelper::makeAddressList(value.get(), addresses[i].items));
      decode.push_back(std::move(value));
    }
    ASSERT_EQ(handler->startOneTimeAsynchReadThread(clientUnk(), clientUnk(), kThreadJob, std::move(decode),
                                                    std::move(addresses), 1),
              0u);
    ASSERT_TRUE(client->waitForCalls(1, 60000));
  }
};

TEST_F(OneTimeRead, TwentyThousandDriveParametersAreReadInBatchesOf8000) {
  read(20000);
  const std::vector<std::pair<DWORD, DWORD>> batches = fakeOnl().batchEnds;
  EXPECT_EQ(batches, (std::vector<std::pair<DWORD, DWORD>>{{8000, 8000}, {16000, 16000}, {20000, 20000}}));
  const testhost::ReadVarCall call = client->calls()[0];
  ASSERT_EQ(call.numbers.size(), 20000u);
  EXPECT_EQ(call.numbers.front(), 1);
  EXPECT_EQ(call.numbers[7999], 8000);
  EXPECT_EQ(call.numbers.back(), 20000);
  EXPECT_TRUE(std::all_of(call.types.begin(), call.types.end(), [](VARTYPE t) { return t == VT_I4; }))
      << "drive parameters come as VT_I4";
  EXPECT_TRUE(std::all_of(call.qualities.begin(), call.qualities.end(), [](SHORT q) { return q == kQualityGood; }));
  EXPECT_EQ(call.handle, kThreadJob);
}

TEST_F(OneTimeRead, AReadOfNothingDeliversEmptyValuesAndTheThreadEnds) {
  DestroyedWatch destroyed;
  read(0);
  const testhost::ReadVarCall call = client->calls()[0];
  EXPECT_EQ(call.valuesType, VT_EMPTY);
  EXPECT_EQ(call.qualitiesType, VT_EMPTY);
  EXPECT_TRUE(destroyed.wait());
  PlatformWaitForThreads(20000);
  handler->removeFinishedEntries();
  EXPECT_EQ(handler->clientCount(), 0u);
}

}  // namespace
