// A client's cancel of a value job against the job's deliveries, and the bounds of everything
// that ends jobs when the server does not answer. After a cancel returns, no callback of the job
// reaches its client: a cancel from outside waits for a delivery under way, one from inside the
// job's callback chain (on the job's thread, in the client's apartment through its proxy, or in
// a third apartment the callback calls) returns at once, the wait of one from outside serves the
// calls the delivery makes into the canceller's apartment, and a delivery that the canceller's
// apartment puts off ("retry later") is given up. With the back-end's cancel held (a silent
// server) a cancel, the end of all jobs and a release return within a short bound, and ending
// the jobs of many handlers (a project's instances closed in turn) within one bound in all.
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "co/com/co_ifcookie.h"
#include "co/com/co_msgfilter.h"
#include "co/com/co_thread.h"
#include "platform/thread.h"
#include "platform/wintime.h"
#include "sy_cb_test_support.h"
#include "test_support/threads.h"

namespace {

using cbjobs::CbJobsTest;
using cbjobs::DestroyedWatch;
using cbjobs::Event;
using cbjobs::fakeOnl;
using cbjobs::Report;

constexpr DWORD kJob = 0x80000300;
constexpr DWORD kWait = 20000;
// How long a call may take that waits for nothing but the component's own threads (the short
// bound of a second, and slack for a loaded machine).
constexpr DWORD kPromptMs = 2500;
// How long a cancel must at least be held by a callback of its job that does not return.
constexpr DWORD kHeldMs = 300;

bool isValues(const VARIANT& values) { return values.vt == (VT_ARRAY | VT_VARIANT); }

// A client that runs `react` inside its first value callback, on whatever thread that runs.
class CReactingClient : public testhost::CRecordingReadVarCallback {
 public:
  STDMETHOD(OnDataChanged)(VARIANT vValues, VARIANT vQualities, VARIANT vClientHandles) override {
    const HRESULT hr = CRecordingReadVarCallback::OnDataChanged(vValues, vQualities, vClientHandles);
    std::function<void()> reaction;
    if (isValues(vValues)) {
      std::lock_guard<std::mutex> lock(m_lock);
      reaction = std::exchange(react, nullptr);
    }
    if (reaction) reaction();
    return hr;
  }
  std::function<void()> react;  // set before the job starts; guarded by m_lock afterwards

 private:
  std::mutex m_lock;
};

// A thread in a single-threaded apartment that runs `setUp` and then serves its apartment until
// stop() (or the wait's end); `tearDown` runs there before it leaves the apartment.
class StaThread {
 public:
  StaThread(std::function<void()> setUp, std::function<void()> tearDown)
      : m_thread([this, setUp = std::move(setUp), tearDown = std::move(tearDown)] {
          CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
          setUp();
          m_ready.set();
          HANDLE stop = m_stop.h;
          DWORD index = 0;
          CoWaitForMultipleHandles(0, 2 * kWait, 1, &stop, &index);
          tearDown();
          CoUninitialize();
        }) {}
  StaThread(const StaThread&) = delete;
  StaThread& operator=(const StaThread&) = delete;
  ~StaThread() {
    stop();
    m_thread.join();
  }
  bool ready() const { return m_ready.wait(kWait); }
  void stop() const { m_stop.set(); }

 private:
  Event m_ready;
  Event m_stop;
  std::thread m_thread;
};

// The cancel's time and what the client had heard when it returned.
struct CancelRecord {
  ULONGLONG tookMs = 0;
  size_t callsAtReturn = 0;
  bool found = false;
  Event returned;
};

class CbCancel : public CbJobsTest {
 protected:
  // The cancel of kJob as its client makes it; the record gets its time and the client's calls.
  void cancel(testhost::CRecordingReadVarCallback& reader, CancelRecord& record) {
    const ULONGLONG before = GetTickCount64();
    DWORD kind = 0;
    record.found = handler->removeSingleService(kJob, &kind);
    record.tookMs = GetTickCount64() - before;
    record.callsAtReturn = reader.calls().size();
    record.returned.set();
  }
  // A cyclic job kJob of the client; with an online interface its removal goes to the back-end.
  bool insert(IUnknown* pClient, CComPtr<IMC_YDBDecode>& decode, CComPtr<IReadVarAsyncCallback>& sink,
              IUnknown* pOnline = nullptr) {
    const CJEntry entry = cbjobs::cyclicJob(kJob);
    return handler->insertClientAndMakeThread(pClient, pOnline, kJob, 0, SyDecodeList{}, &decode, &sink, &entry) &&
           (entry.cyclic == 0 || handler->handOut(kJob));  // its start returned
  }
};

// A client whose value callback holds until the test lets it go.
class CSlowClient : public testhost::CRecordingReadVarCallback {
 public:
  STDMETHOD(OnDataChanged)(VARIANT vValues, VARIANT vQualities, VARIANT vClientHandles) override {
    const HRESULT hr = CRecordingReadVarCallback::OnDataChanged(vValues, vQualities, vClientHandles);
    if (isValues(vValues)) {
      entered.set();
      release.wait(kWait);
    }
    return hr;
  }
  Event entered;
  Event release;
};

}  // namespace

// The client cancels from its own thread, outside every callback, while the job's value callback
// is still on the job's thread: the cancel returns only once that callback has, and nothing of
// the job reaches the client after it (neither values nor the end notice).
TEST_F(CbCancel, ACancelFromOutsideWaitsForTheCallbackUnderWayAndNothingComesAfterIt) {
  const test_support::Watchdog guard(4 * kWait, "the cancel during a slow callback");
  DestroyedWatch destroyed;
  CComPtr<CSlowClient> slow = testhost::make<CSlowClient>();
  IUnknown* pClient = static_cast<IReadVarAsyncCallback*>(slow.p);
  CComPtr<IMC_YDBDecode> decode;
  CComPtr<IReadVarAsyncCallback> sink;
  ASSERT_TRUE(insert(pClient, decode, sink));
  ASSERT_EQ(Report(kJob, {5}).sendTo(sink), S_OK);
  ASSERT_TRUE(slow->entered.wait(kWait)) << "no values";
  CancelRecord record;
  std::thread canceller([&] {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    cancel(*slow, record);
    CoUninitialize();
  });
  EXPECT_FALSE(record.returned.wait(kHeldMs)) << "the cancel returned while the job's callback ran";
  slow->release.set();
  const bool returned = record.returned.wait(kWait);
  canceller.join();
  ASSERT_TRUE(returned);
  EXPECT_TRUE(record.found);
  decode.Release();
  sink.Release();
  ASSERT_TRUE(destroyed.wait()) << "the job's thread goes on";
  EXPECT_EQ(slow->calls().size(), record.callsAtReturn) << "a callback of the job came after its cancel returned";
}

// A job that ends after its last values (as a one-time read after its one report), not by its
// client's cancel: values still in the thread's queue when the end comes reach the client, then
// the job's end, and the end returns once the thread has handled it.
TEST_F(CbCancel, AnEndAfterTheLastValuesLetsTheValuesOnTheirWayReachTheClient) {
  const test_support::Watchdog guard(4 * kWait, "the end after the last values");
  CComPtr<CSlowClient> slow = testhost::make<CSlowClient>();
  IUnknown* pClient = static_cast<IReadVarAsyncCallback*>(slow.p);
  CComPtr<IMC_YDBDecode> decode;
  CComPtr<IReadVarAsyncCallback> sink;
  ASSERT_TRUE(insert(pClient, decode, sink));
  ASSERT_EQ(Report(kJob, {5}).sendTo(sink), S_OK);
  ASSERT_TRUE(slow->entered.wait(kWait)) << "no values";
  // The last values wait in the thread's queue behind the delivery under way when the end comes.
  ASSERT_EQ(Report(kJob, {6}).sendTo(sink), S_OK);
  CancelRecord record;
  std::thread ender([&] {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    record.found = handler->finishSingleService(kJob);
    record.callsAtReturn = slow->calls().size();
    record.returned.set();
    CoUninitialize();
  });
  EXPECT_FALSE(record.returned.wait(kHeldMs)) << "the end returned while the job's callback ran";
  slow->release.set();
  const bool returned = record.returned.wait(kWait);
  ender.join();
  ASSERT_TRUE(returned);
  EXPECT_TRUE(record.found);
  EXPECT_FALSE(handler->hasJob(kJob));
  const auto calls = slow->calls();
  ASSERT_GE(calls.size(), 2u);
  ASSERT_EQ(calls[1].numbers.size(), 1u) << "the values on their way were dropped";
  EXPECT_EQ(calls[1].numbers[0], 6.0);
  EXPECT_EQ(calls.size(), record.callsAtReturn) << "a callback of the job came after its end returned";
}

namespace {

// Where the client's callback makes its cancel from.
enum class Inside { jobThread, ownApartment, thirdApartment };
struct InsideCase {
  const char* name;
  Inside where;
};
const InsideCase kInsideCases[] = {
    {"a free-threaded client, on the job's thread", Inside::jobThread},
    {"a client bound to its own apartment, through its proxy", Inside::ownApartment},
    {"a call the callback makes into another apartment, through its proxy", Inside::thirdApartment},
};

// What another apartment offers the client's callback: its OnDataChanged runs `react` there.
class CApartmentHop : public testhost::CRecordingReadVarCallback {
 public:
  STDMETHOD(OnDataChanged)(VARIANT, VARIANT, VARIANT) override {
    if (react) react();
    return S_OK;
  }
  std::function<void()> react;
};

}  // namespace

// From inside its job's value callback the client cancels the job: the cancel returns at once
// (the job's thread cannot get on before it does), wherever the callback runs and however many
// apartments lie between, and nothing of the job reaches the client after it.
TEST_F(CbCancel, ACancelFromInsideTheJobsCallbackChainReturnsAtOnceAndNothingComesAfterIt) {
  for (const InsideCase& c : kInsideCases) {
    SCOPED_TRACE(c.name);
    const test_support::Watchdog guard(4 * kWait, "the cancel from inside the callback");
    fakeOnl().reset();
    handler = std::make_unique<SyCallbackHandler>(nullptr, nullptr);
    DestroyedWatch destroyed;
    CComPtr<CReactingClient> reader;
    CComPtr<IMC_YDBDecode> decode;
    CComPtr<IReadVarAsyncCallback> sink;
    CancelRecord record;
    CCoIfHolderPtr<IReadVarAsyncCallback> hop;  // the third apartment's object, for the client's apartment
    std::unique_ptr<StaThread> third;
    if (c.where == Inside::thirdApartment) {
      third = std::make_unique<StaThread>(
          [&] {
            CComPtr<CApartmentHop> object = testhost::make<CApartmentHop>();
            object->react = [&] { cancel(*reader, record); };
            hop.setInterface(object);
          },
          [&] { hop.setInterface(nullptr); });
      ASSERT_TRUE(third->ready());
    }
    const auto makeClient = [&] {
      reader = testhost::make<CReactingClient>();
      if (c.where == Inside::thirdApartment) {
        CComPtr<IReadVarAsyncCallback> proxy = hop.getInterface();
        reader->react = [proxy] {
          VARIANT none;
          VariantInit(&none);
          proxy->OnDataChanged(none, none, none);
        };
      } else {
        reader->react = [&] { cancel(*reader, record); };
      }
      ASSERT_TRUE(insert(static_cast<IReadVarAsyncCallback*>(reader.p), decode, sink));
    };
    std::unique_ptr<StaThread> own;
    if (c.where == Inside::jobThread) {
      makeClient();
    } else {
      own = std::make_unique<StaThread>(makeClient, [&] { reader.Release(); });
      ASSERT_TRUE(own->ready());
    }
    ASSERT_TRUE(sink);
    ASSERT_EQ(Report(kJob, {5}).sendTo(sink), S_OK);
    ASSERT_TRUE(record.returned.wait(kWait)) << "the cancel did not return";
    EXPECT_TRUE(record.found);
    EXPECT_LT(record.tookMs, ULONGLONG{kPromptMs}) << "the cancel waited for the callback it was made from";
    decode.Release();
    sink.Release();
    ASSERT_TRUE(destroyed.wait()) << "the job's thread goes on";
    const size_t heard = reader->calls().size();  // the apartments still serve: a late call would be in
    own.reset();
    third.reset();
    EXPECT_EQ(heard, record.callsAtReturn) << "a callback of the job came after its cancel returned";
  }
}

namespace {

// A client whose value callback, once the cancel has begun, calls into the canceller's apartment
// (as a client reads through the instance it cancels at) before it returns.
class CCallingBackClient : public testhost::CRecordingReadVarCallback {
 public:
  STDMETHOD(OnDataChanged)(VARIANT vValues, VARIANT vQualities, VARIANT vClientHandles) override {
    const HRESULT hr = CRecordingReadVarCallback::OnDataChanged(vValues, vQualities, vClientHandles);
    if (isValues(vValues) && target) {
      entered.set();
      cancelling.wait(kWait);
      VARIANT none;
      VariantInit(&none);
      called = target->OnDataChanged(none, none, none);
      target.Release();
    }
    return hr;
  }
  CComPtr<IReadVarAsyncCallback> target;  // a proxy into the canceller's apartment
  Event entered;
  Event cancelling;
  HRESULT called = E_FAIL;  // not made
};

}  // namespace

namespace {

// On the host's thread: another thread calls into the host (through host's proxy) while the
// host waits for that thread's end, serving its calls; true when it ended within the bound.
bool callFromAnotherThreadWhileWaiting(CCoIfHolderPtr<IReadVarAsyncCallback>& host) {
  struct Other {
    CCoIfHolderPtr<IReadVarAsyncCallback>* host;
    static unsigned main(void* self) {
      CoInitializeEx(nullptr, COINIT_MULTITHREADED);
      CComPtr<IReadVarAsyncCallback> proxy = static_cast<Other*>(self)->host->getInterface();
      VARIANT none;
      VariantInit(&none);
      if (proxy) static_cast<void>(proxy->OnDataChanged(none, none, none));
      proxy.Release();
      CoUninitialize();
      return 0;
    }
  } other{&host};
  unsigned id = 0;
  const auto handle = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &Other::main, &other, 0, &id));
  const CCoThreadJoin join{CCoHandle(handle), id};
  const bool done = CCoThreadJoin::waitForAll({{&join, nullptr}}, kWait)[0];
  WaitForSingleObject(handle, INFINITE);
  return done;
}

}  // namespace

// The host cancels the job (outside its callback chain) while the job's value callback, in the
// client's apartment (with the framework's message filter), calls into the host's apartment:
// the cancel's wait takes that call, which comes on behalf of the job's thread, so the callback
// returns, the cancel returns within the short bound, and nothing of the job comes after it. So
// also when the host's cancel runs inside a call that an enclosing wait of the host serves (the
// host waits for another thread, whose call into the host cancels, as a client's cancel served
// while an end of all jobs waits for its threads).
TEST_F(CbCancel, ACancelsWaitServesTheCallsTheDeliveryUnderWayMakesThroughOtherApartments) {
  struct Case {
    const char* name;
    bool insideAnotherWait;
  };
  const Case cases[] = {{"the host's cancel served at once", false},
                        {"the host's cancel served inside another wait of the host", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const test_support::Watchdog guard(4 * kWait, "the cancel whose delivery calls into the host");
    DestroyedWatch destroyed;
    CComPtr<CCallingBackClient> reader;
    CComPtr<IMC_YDBDecode> decode;
    CComPtr<IReadVarAsyncCallback> sink;
    CancelRecord record;
    CCoIfHolderPtr<IReadVarAsyncCallback> host;
    // Calls into the host inside another wait: the test's (the host then waits for another
    // thread), that thread's (the cancel), the client's from inside its callback (nothing).
    std::atomic<int> hostCalls{0};
    bool outerDone = false;
    StaThread hostThread(
        [&] {
          CComPtr<CApartmentHop> object = testhost::make<CApartmentHop>();
          object->react = [&] {
            const int call = ++hostCalls;
            if (c.insideAnotherWait && call == 1) {
              outerDone = callFromAnotherThreadWhileWaiting(host);
              return;
            }
            // The client's call from inside its callback.
            if (c.insideAnotherWait ? call > 2 : record.returned.wait(0)) return;
            reader->cancelling.set();
            cancel(*reader, record);
          };
          host.setInterface(object);
        },
        [&] { host.setInterface(nullptr); });
    ASSERT_TRUE(hostThread.ready());
    StaThread client(
        [&] {
          ASSERT_TRUE(registerMessageFilter(CoMsgFlg_Handle_RetryLater | CoMsgFlg_Retry_After100ms));
          reader = testhost::make<CCallingBackClient>();
          reader->target = host.getInterface();
          ASSERT_TRUE(insert(static_cast<IReadVarAsyncCallback*>(reader.p), decode, sink));
        },
        [&] { reader.Release(); });
    ASSERT_TRUE(client.ready());
    ASSERT_TRUE(sink);
    ASSERT_EQ(Report(kJob, {5}).sendTo(sink), S_OK);
    ASSERT_TRUE(reader->entered.wait(kWait)) << "no values";
    CComPtr<IReadVarAsyncCallback> canceller = host.getInterface();  // from the test's apartment: a proxy
    ASSERT_TRUE(canceller);
    VARIANT none;
    VariantInit(&none);
    EXPECT_EQ(canceller->OnDataChanged(none, none, none), S_OK);
    canceller.Release();
    if (c.insideAnotherWait) EXPECT_TRUE(outerDone) << "the host's wait for the other thread";
    ASSERT_TRUE(record.returned.wait(0)) << "the cancel did not run";
    EXPECT_TRUE(record.found);
    EXPECT_LT(record.tookMs, ULONGLONG{kPromptMs}) << "the cancel held the call its job's callback made";
    decode.Release();
    sink.Release();
    ASSERT_TRUE(destroyed.wait()) << "the job's thread goes on";
    EXPECT_EQ(reader->called, S_OK) << "the callback's call into the host's apartment";
    EXPECT_EQ(reader->calls().size(), record.callsAtReturn) << "a callback of the job came after its cancel returned";
  }
}

// A client thread with the framework's message filter (a top-level call that arrives while it
// waits in a call of its own is answered "retry later") cancels its job through a call into the
// host's apartment, while the job's values are on their way into the client's apartment. The
// delivery is given up, not retried: the cancel returns within the short bound and nothing of
// the job arrives after it.
TEST_F(CbCancel, ADeliveryTheCancellersApartmentPutsOffIsGivenUpNotRetried) {
  const test_support::Watchdog guard(4 * kWait, "the cancel of a client that answers retry later");
  DestroyedWatch destroyed;
  CComPtr<testhost::CRecordingReadVarCallback> reader;
  CComPtr<IMC_YDBDecode> decode;
  CComPtr<IReadVarAsyncCallback> sink;
  CancelRecord record;
  CCoIfHolderPtr<IReadVarAsyncCallback> host;
  StaThread hostThread(
      [&] {
        CComPtr<CApartmentHop> object = testhost::make<CApartmentHop>();
        object->react = [&] {
          ASSERT_EQ(Report(kJob, {5}).sendTo(sink), S_OK);  // on its way as the client cancels
          cancel(*reader, record);
        };
        host.setInterface(object);
      },
      [&] { host.setInterface(nullptr); });
  ASSERT_TRUE(hostThread.ready());
  Event cancelled;
  StaThread client(
      [&] {
        ASSERT_TRUE(registerMessageFilter(CoMsgFlg_Handle_RetryLater | CoMsgFlg_Retry_After100ms));
        reader = testhost::make<testhost::CRecordingReadVarCallback>();
        ASSERT_TRUE(insert(static_cast<IReadVarAsyncCallback*>(reader.p), decode, sink));
        CComPtr<IReadVarAsyncCallback> proxy = host.getInterface();
        ASSERT_TRUE(proxy);
        VARIANT none;
        VariantInit(&none);
        EXPECT_EQ(proxy->OnDataChanged(none, none, none), S_OK);
        cancelled.set();
      },
      [&] { reader.Release(); });
  ASSERT_TRUE(client.ready());
  ASSERT_TRUE(cancelled.wait(kWait)) << "the cancel did not return";
  ASSERT_TRUE(record.returned.wait(0));
  EXPECT_TRUE(record.found);
  EXPECT_LT(record.tookMs, ULONGLONG{kPromptMs}) << "the cancel waited for the deliveries put off";
  decode.Release();
  sink.Release();
  ASSERT_TRUE(destroyed.wait()) << "the job's thread goes on";
  EXPECT_EQ(reader->calls().size(), record.callsAtReturn) << "a callback of the job came after its cancel returned";
}

namespace {

// The back-end's cancels held, as at a server that does not answer, until the scope ends.
class SilentServer {
 public:
  SilentServer() {
    std::lock_guard<std::mutex> guard(fakeOnl().lock);
    fakeOnl().cancelHold = m_hold.h;
    fakeOnl().cancelEntered = m_entered.h;
  }
  ~SilentServer() { answer(); }
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;
  bool reached() const { return m_entered.wait(kWait); }
  // The server answers again: the held cancels return.
  void answer() {
    {
      std::lock_guard<std::mutex> guard(fakeOnl().lock);
      if (fakeOnl().cancelHold == m_hold.h) fakeOnl().cancelHold = nullptr;
    }
    m_hold.set();
  }

 private:
  Event m_hold;
  Event m_entered;
};

// How the jobs end.
enum class Ending { cancel, endAll, release };
struct EndingCase {
  const char* name;
  Ending how;
};
const EndingCase kEndings[] = {
    {"a client's cancel", Ending::cancel},
    {"the end of all jobs", Ending::endAll},
    {"the release of the handler", Ending::release},
};

class CbSilentServer : public CbCancel {
 protected:
  void TearDown() override {
    silent.reset();  // the threads end once the server answers
    CbCancel::TearDown();
  }
  void end(Ending how, std::unique_ptr<SyCallbackHandler>& target) {
    DWORD kind = 0;
    if (how == Ending::cancel) EXPECT_TRUE(target->removeSingleService(kJob, &kind));
    if (how == Ending::endAll) static_cast<void>(target->resetAllServices());
    if (how == Ending::release) target.reset();
  }
  std::unique_ptr<SilentServer> silent = std::make_unique<SilentServer>();
};

}  // namespace

// The server does not answer the removal of the job: a cancel, the end of all jobs and the
// release each return within the short bound; the thread ends by itself once the server answers.
TEST_F(CbSilentServer, EndingAJobWhileTheServerIsSilentReturnsWithinTheShortBound) {
  for (const EndingCase& c : kEndings) {
    SCOPED_TRACE(c.name);
    handler = std::make_unique<SyCallbackHandler>(nullptr, nullptr);
    silent = std::make_unique<SilentServer>();
    CComPtr<IMC_YDBDecode> decode;
    CComPtr<IReadVarAsyncCallback> sink;
    ASSERT_TRUE(insert(clientUnk(), decode, sink, clientUnk()));
    decode.Release();
    sink.Release();
    {
      const test_support::Watchdog guard(4 * kWait, "an end at the silent server");
      const ULONGLONG before = GetTickCount64();
      end(c.how, handler);
      const ULONGLONG took = GetTickCount64() - before;
      EXPECT_TRUE(silent->reached()) << "the removal never reached the server";
      EXPECT_LT(took, ULONGLONG{kPromptMs}) << "the end waited for the silent server";
    }
    silent->answer();
    EXPECT_TRUE(PlatformWaitForThreads(kWait)) << "the job's thread did not end once the server answered";
  }
}

// A project of n instances, each with a cyclic read, is closed one instance after another on
// the host's thread while the server is silent: the close is bounded as a whole, not per
// instance. (Each instance's jobs end as its shut-down ends them: the end of all its jobs.)
TEST_F(CbSilentServer, ClosingManyInstancesAtASilentServerIsBoundedAsAWhole) {
  for (const size_t n : {1u, 2u, 8u, 20u}) {
    SCOPED_TRACE(testing::Message() << n << " instances");
    silent = std::make_unique<SilentServer>();
    std::vector<std::unique_ptr<SyCallbackHandler>> instances;
    for (size_t i = 0; i < n; ++i) {
      instances.push_back(std::make_unique<SyCallbackHandler>(nullptr, nullptr));
      CComPtr<IMC_YDBDecode> decode;
      CComPtr<IReadVarAsyncCallback> sink;
      const CJEntry entry = cbjobs::cyclicJob(kJob);
      ASSERT_TRUE(instances.back()->insertClientAndMakeThread(clientUnk(), clientUnk(), kJob, 0, SyDecodeList{},
                                                              &decode, &sink, &entry));
      ASSERT_TRUE(entry.cyclic == 0 || instances.back()->handOut(kJob));
    }
    {
      const test_support::Watchdog guard(4 * kWait, "the close of the project");
      const ULONGLONG before = GetTickCount64();
      for (std::unique_ptr<SyCallbackHandler>& instance : instances) static_cast<void>(instance->resetAllServices());
      const ULONGLONG took = GetTickCount64() - before;
      std::printf("close of %zu instances at the silent server: %llu ms\n", n, static_cast<unsigned long long>(took));
      EXPECT_LT(took, ULONGLONG{kPromptMs}) << "the close waited per instance";
      instances.clear();
    }
    silent->answer();
    EXPECT_TRUE(PlatformWaitForThreads(kWait)) << "a thread did not end once the server answered";
  }
}
