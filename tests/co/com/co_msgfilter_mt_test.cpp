// The wait for one thread (CCoThreadWaitFilterScope, as CCoThreadJoin::waitForEvent uses it)
// with the framework's message filters on the threads around it, and the one wait for several
// threads (CCoThreadJoin::waitForAll).
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "../../platform/com_test_objects.h"
#include "../../platform/com_test_threads.h"
#include "co/com/co_msgfilter.h"
#include "co/com/co_thread.h"
#include "platform/com_runtime.h"
#include "platform/sync.h"
#include "platform/thread.h"

namespace {

constexpr DWORD kWaitMs = 10000;
// Long enough that the client's call, refused throughout, gives up only after it.
constexpr DWORD kHostWaitMs = 4000;
constexpr DWORD kFramework = CoMsgFlg_Handle_RetryLater | CoMsgFlg_Retry_After100ms;

// The probe registered under cookie, for the calling thread's apartment.
CComPtr<ITestProbe> probeOf(DWORD cookie) {
  CComPtr<ITestProbe> proxy;
  EXPECT_EQ(comtest::git()->GetInterfaceFromGlobal(cookie, uuidof<ITestProbe>(), reinterpret_cast<void**>(&proxy)),
            S_OK);
  return proxy;
}

}  // namespace

// The host waits for a worker, serving only the worker's calls. The worker calls into a client's
// apartment while the client calls into the host's, not on the worker's behalf; the client's
// filter puts the worker's call off ("retry later") while its own call waits. The host's wait
// takes the client's call, since the worker waits on the client's apartment: each call gets
// through, and the wait ends when the client's call has run, not at its bound.
TEST(ThreadWaitFilter, TakesTheCallOfAThreadWhoseApartmentTheServedThreadWaitsOn) {
  comtest::ComThread host(COINIT_APARTMENTTHREADED);
  comtest::ComThread client(COINIT_APARTMENTTHREADED);
  comtest::ComThread worker(COINIT_APARTMENTTHREADED);
  UniqueHandle hostWaiting{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  UniqueHandle hostReached{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  UniqueHandle clientReady{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  UniqueHandle workerCalling{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  UniqueHandle workerCallRan{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  DWORD hostCookie = 0, clientCookie = 0;
  host.run([&] {
    CComPtr<ITestProbe> probe = comtest::CProbe::make(nullptr, false, [&] { SetEvent(hostReached.get()); });
    ASSERT_EQ(comtest::git()->RegisterInterfaceInGlobal(probe, uuidof<ITestProbe>(), &hostCookie), S_OK);
  });
  client.run([&] {
    ASSERT_TRUE(registerMessageFilter(kFramework));
    CComPtr<ITestProbe> probe = comtest::CProbe::make(nullptr, false, [&] { SetEvent(workerCallRan.get()); });
    ASSERT_EQ(comtest::git()->RegisterInterfaceInGlobal(probe, uuidof<ITestProbe>(), &clientCookie), S_OK);
  });
  worker.run([&] { ASSERT_TRUE(registerMessageFilter(kFramework)); });

  HRESULT waited = E_FAIL;
  HANDLE hostDone = host.post([&] {
    const CCoThreadWaitFilterScope workersCallsOnly(worker.id());
    SetEvent(hostWaiting.get());
    HANDLE reached = hostReached.get();
    DWORD index = 0;
    waited = CoWaitForMultipleHandles(0, kHostWaitMs, 1, &reached, &index);
  });
  HRESULT clientCall = E_FAIL;
  HANDLE clientDone = client.post([&] {
    CComPtr<ITestProbe> proxy = probeOf(hostCookie);
    ASSERT_TRUE(proxy);
    SetEvent(clientReady.get());
    // Not serving: the worker's call waits in the queue meanwhile. Ours goes out only once the
    // platform has the worker waiting on this apartment (its mark comes just after the event), or
    // a retry of ours could meet the worker's call already answered in a pause between retries.
    ASSERT_EQ(WaitForSingleObject(workerCalling.get(), kWaitMs), WAIT_OBJECT_0);
    const ULONGLONG until = GetTickCount64() + kWaitMs;
    while (!PlatformWaitsOnCallTo(worker.id(), GetCurrentThreadId()) && GetTickCount64() < until) Sleep(1);
    DWORD ranOn = 0;
    clientCall = proxy->whereAmI(&ranOn);
  });
  ASSERT_EQ(WaitForSingleObject(hostWaiting.get(), kWaitMs), WAIT_OBJECT_0);
  ASSERT_EQ(WaitForSingleObject(clientReady.get(), kWaitMs), WAIT_OBJECT_0);
  HRESULT workerCall = E_FAIL;
  HANDLE workerDone = worker.post([&] {
    CComPtr<ITestProbe> proxy = probeOf(clientCookie);
    ASSERT_TRUE(proxy);
    SetEvent(workerCalling.get());
    DWORD ranOn = 0;
    workerCall = proxy->whereAmI(&ranOn);
  });
  ASSERT_EQ(WaitForSingleObject(hostDone, kWaitMs), WAIT_OBJECT_0);
  EXPECT_EQ(waited, S_OK) << "the host's wait ran out: the client's call was refused throughout";
  ASSERT_EQ(WaitForSingleObject(clientDone, kWaitMs), WAIT_OBJECT_0);
  ASSERT_EQ(WaitForSingleObject(workerDone, kWaitMs), WAIT_OBJECT_0);
  EXPECT_EQ(clientCall, S_OK);
  EXPECT_EQ(workerCall, S_OK);
  EXPECT_EQ(WaitForSingleObject(workerCallRan.get(), 0), WAIT_OBJECT_0) << "the worker's call never ran";
  for (HANDLE h : {hostDone, clientDone, workerDone}) CloseHandle(h);
  host.run([&] { EXPECT_EQ(comtest::git()->RevokeInterfaceFromGlobal(hostCookie), S_OK); });
  client.run([&] { EXPECT_EQ(comtest::git()->RevokeInterfaceFromGlobal(clientCookie), S_OK); });
}

namespace {

// A thread of the test's own (a join needs its handle): runs work in the multi-threaded apartment.
struct AwaitedThread {
  explicit AwaitedThread(std::function<void()> work) : work(std::move(work)) {
    unsigned id = 0;
    handle = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &AwaitedThread::main, this, 0, &id));
    join = CCoThreadJoin(CCoHandle(handle), id);
  }
  AwaitedThread(const AwaitedThread&) = delete;
  AwaitedThread& operator=(const AwaitedThread&) = delete;
  ~AwaitedThread() { WaitForSingleObject(handle, INFINITE); }
  static unsigned main(void* self) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    static_cast<AwaitedThread*>(self)->work();
    CoUninitialize();
    return 0;
  }
  std::function<void()> work;
  HANDLE handle = nullptr;  // owned by join
  CCoThreadJoin join;
};

}  // namespace

// The host waits for two threads at once. The first ends only once the second's call into the
// host has run; the second's call comes while the first is still awaited. One wait serves the
// calls of each thread it awaits, so both end and the wait ends then, not at its bound (a wait
// for one thread after the other refuses the second's call until the first has ended).
TEST(ThreadWaitFilter, OneWaitForSeveralThreadsTakesTheCallsOfEach) {
  comtest::ComThread host(COINIT_APARTMENTTHREADED);
  UniqueHandle secondCallRan{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  UniqueHandle hostWaiting{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  DWORD hostCookie = 0;
  host.run([&] {
    CComPtr<ITestProbe> probe = comtest::CProbe::make(nullptr, false, [&] { SetEvent(secondCallRan.get()); });
    ASSERT_EQ(comtest::git()->RegisterInterfaceInGlobal(probe, uuidof<ITestProbe>(), &hostCookie), S_OK);
  });
  HRESULT secondCall = E_FAIL;
  AwaitedThread first([&] { WaitForSingleObject(secondCallRan.get(), kHostWaitMs * 2); });
  AwaitedThread second([&] {
    ASSERT_EQ(WaitForSingleObject(hostWaiting.get(), kWaitMs), WAIT_OBJECT_0);
    CComPtr<ITestProbe> proxy = probeOf(hostCookie);
    ASSERT_TRUE(proxy);
    DWORD ranOn = 0;
    secondCall = proxy->whereAmI(&ranOn);
  });
  std::vector<bool> done;
  ULONGLONG took = 0;
  host.run([&] {
    SetEvent(hostWaiting.get());
    const ULONGLONG before = GetTickCount64();
    done = CCoThreadJoin::waitForAll({{&first.join, nullptr}, {&second.join, nullptr}}, kHostWaitMs);
    took = GetTickCount64() - before;
  });
  EXPECT_EQ(done, (std::vector<bool>{true, true}));
  EXPECT_LT(took, ULONGLONG{kHostWaitMs}) << "the second thread's call was refused while the first was awaited";
  EXPECT_EQ(secondCall, S_OK);
  host.run([&] { EXPECT_EQ(comtest::git()->RevokeInterfaceFromGlobal(hostCookie), S_OK); });
}

// Each awaited is done by its event or by its thread's end, whichever comes first; one neither
// set nor ended is not done at the bound.
TEST(ThreadWaitFilter, OneWaitForSeveralThreadsTellsWhichAreDone) {
  comtest::ComThread host(COINIT_APARTMENTTHREADED);
  UniqueHandle set{CreateEventA(nullptr, TRUE, TRUE, nullptr)};
  UniqueHandle never{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  UniqueHandle letGo{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  AwaitedThread ended([] {});
  AwaitedThread running([&] { WaitForSingleObject(letGo.get(), kWaitMs); });
  std::vector<bool> done;
  host.run([&] {
    done = CCoThreadJoin::waitForAll(
        {{&running.join, set.get()}, {&ended.join, never.get()}, {&running.join, never.get()}}, 200);
  });
  EXPECT_EQ(done, (std::vector<bool>{true, true, false}));
  SetEvent(letGo.get());
}

// A wait nested in a call that an enclosing wait served: the host waits for thread A; A's call
// into the host waits there for thread B, which sets its event only once its own call into the
// host has run. The nested wait serves B's call although the enclosing one awaits A only (B's
// call belongs to the wait the host is in now), so it ends then, not at its bound.
TEST(ThreadWaitFilter, AWaitNestedInAServedCallTakesTheCallsOfItsOwnThread) {
  comtest::ComThread host(COINIT_APARTMENTTHREADED);
  UniqueHandle innerWaiting{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  UniqueHandle bCallRan{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  UniqueHandle hostWaiting{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  UniqueHandle bMayEnd{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  CCoThreadJoin* bJoin = nullptr;
  bool innerDone = false;
  ULONGLONG innerTook = 0;
  DWORD aCookie = 0;
  DWORD bCookie = 0;
  host.run([&] {
    CComPtr<ITestProbe> aProbe = comtest::CProbe::make(nullptr, false, [&] {
      SetEvent(innerWaiting.get());
      const ULONGLONG before = GetTickCount64();
      innerDone = bJoin->waitForEvent(bCallRan.get(), kHostWaitMs);
      innerTook = GetTickCount64() - before;
    });
    CComPtr<ITestProbe> bProbe = comtest::CProbe::make(nullptr, false, [&] { SetEvent(bCallRan.get()); });
    ASSERT_EQ(comtest::git()->RegisterInterfaceInGlobal(aProbe, uuidof<ITestProbe>(), &aCookie), S_OK);
    ASSERT_EQ(comtest::git()->RegisterInterfaceInGlobal(bProbe, uuidof<ITestProbe>(), &bCookie), S_OK);
  });
  HRESULT aCall = E_FAIL;
  HRESULT bCall = E_FAIL;
  AwaitedThread b([&] {
    ASSERT_EQ(WaitForSingleObject(innerWaiting.get(), kWaitMs), WAIT_OBJECT_0);
    CComPtr<ITestProbe> proxy = probeOf(bCookie);
    ASSERT_TRUE(proxy);
    DWORD ranOn = 0;
    bCall = proxy->whereAmI(&ranOn);
    WaitForSingleObject(bMayEnd.get(), kWaitMs);
  });
  bJoin = &b.join;
  AwaitedThread a([&] {
    ASSERT_EQ(WaitForSingleObject(hostWaiting.get(), kWaitMs), WAIT_OBJECT_0);
    CComPtr<ITestProbe> proxy = probeOf(aCookie);
    ASSERT_TRUE(proxy);
    DWORD ranOn = 0;
    aCall = proxy->whereAmI(&ranOn);
  });
  std::vector<bool> done;
  host.run([&] {
    SetEvent(hostWaiting.get());
    done = CCoThreadJoin::waitForAll({{&a.join, nullptr}}, kHostWaitMs * 2);
  });
  SetEvent(bMayEnd.get());
  EXPECT_EQ(done, (std::vector<bool>{true}));
  EXPECT_EQ(aCall, S_OK);
  EXPECT_EQ(bCall, S_OK);
  EXPECT_TRUE(innerDone) << "the nested wait refused its own thread's call";
  EXPECT_LT(innerTook, ULONGLONG{kHostWaitMs});
  host.run([&] {
    EXPECT_EQ(comtest::git()->RevokeInterfaceFromGlobal(aCookie), S_OK);
    EXPECT_EQ(comtest::git()->RevokeInterfaceFromGlobal(bCookie), S_OK);
  });
}
