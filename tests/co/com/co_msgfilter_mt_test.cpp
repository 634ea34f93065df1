// The wait for one thread (CCoThreadWaitFilterScope, as CCoThreadJoin::waitForEvent uses it)
// with the framework's message filters on the threads around it.
#include <gtest/gtest.h>

#include "../../platform/com_test_objects.h"
#include "../../platform/com_test_threads.h"
#include "co/com/co_msgfilter.h"
#include "platform/com_runtime.h"
#include "platform/sync.h"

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
    // Not serving: the worker's call waits in the queue meanwhile.
    ASSERT_EQ(WaitForSingleObject(workerCalling.get(), kWaitMs), WAIT_OBJECT_0);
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
