// The apartment rule across threads: calls through global-interface-table cookies run on the
// registering STA while it pumps, re-entrant callbacks complete, free-threaded and MTA objects
// come back directly, ended apartments disconnect, and message filters decide per thread.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "com_test_objects.h"
#include "com_test_threads.h"
#include "platform/com_runtime.h"

namespace {

using comtest::ComThread;
using comtest::CProbe;
using comtest::ProbeEnd;

// Longest a wait of these tests may take.
constexpr DWORD kBound = 10000;

// Waits for `done`. A thread stuck in a call cannot be joined: past kBound the test fails and
// ends the process rather than hang.
void waitOrEnd(HANDLE done, const char* what) {
  if (WaitForSingleObject(done, kBound) == WAIT_OBJECT_0) return;
  ADD_FAILURE() << what << " did not end within " << kBound << " ms";
  std::fflush(nullptr);
  std::_Exit(EXIT_FAILURE);
}

// Fetches the probe registered under `cookie` into the calling thread's apartment and asks it
// whereAmI.
HRESULT whereAmIThrough(DWORD cookie, DWORD& ranOn) {
  CComPtr<ITestProbe> probe;
  const HRESULT hr =
      comtest::git()->GetInterfaceFromGlobal(cookie, uuidof<ITestProbe>(), reinterpret_cast<void**>(&probe));
  return FAILED(hr) ? hr : probe->whereAmI(&ranOn);
}

// A probe's hook that holds the answer until `go` is set, without serving calls meanwhile;
// `started` tells that it holds.
std::function<void()> holdUntil(HANDLE started, HANDLE go) {
  return [started, go] {
    SetEvent(started);
    WaitForSingleObject(go, INFINITE);
  };
}

void leaveAndEnterANewApartment() {
  CoUninitialize();
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);  // keeps the thread's count balanced
}

TEST(ComApartmentThreads, StaCookieCallsRunOnTheRegisteringThreadAndCallbacksReenter) {
  ComThread host(COINIT_APARTMENTTHREADED);
  ComThread worker(COINIT_APARTMENTTHREADED);
  ProbeEnd hostProbeEnd;
  DWORD hostCookie = 0;
  DWORD workerCookie = 0;
  CComPtr<ITestProbe> workerProbe;  // lives on the worker
  CComPtr<comtest::CScriptedFilter> hostFilter = comtest::CScriptedFilter::make();
  CComPtr<comtest::CScriptedFilter> workerFilter = comtest::CScriptedFilter::make();

  host.run([&] {
    CComPtr<ITestProbe> probe = CProbe::make(&hostProbeEnd);
    ASSERT_EQ(comtest::git()->RegisterInterfaceInGlobal(probe, uuidof<ITestProbe>(), &hostCookie), S_OK);
    ASSERT_EQ(CoRegisterMessageFilter(hostFilter, nullptr), S_OK);
  });
  DWORD ranOn = 0;
  DWORD calledBackOn = 0;
  HRESULT direct = E_FAIL;
  HRESULT nested = E_FAIL;
  worker.run([&] {
    workerProbe = CProbe::make();
    ASSERT_EQ(comtest::git()->RegisterInterfaceInGlobal(workerProbe, uuidof<ITestProbe>(), &workerCookie), S_OK);
    ASSERT_EQ(CoRegisterMessageFilter(workerFilter, nullptr), S_OK);
    CComPtr<ITestProbe> proxy;
    ASSERT_EQ(comtest::git()->GetInterfaceFromGlobal(hostCookie, uuidof<ITestProbe>(), reinterpret_cast<void**>(&proxy)),
              S_OK);
    direct = proxy->whereAmI(&ranOn);
    // The host fetches the worker's probe and calls it while the worker waits for this call.
    nested = proxy->callBack(workerCookie, &calledBackOn);
  });

  EXPECT_EQ(direct, S_OK);
  EXPECT_EQ(ranOn, host.id());
  EXPECT_EQ(nested, S_OK);
  EXPECT_EQ(calledBackOn, worker.id());
  // The host saw two top-level calls (whereAmI is vtable slot 3, callBack 4); the worker saw
  // the callback as part of its own pending call.
  EXPECT_EQ(hostFilter->callTypes(), (std::vector<DWORD>{CALLTYPE_TOPLEVEL, CALLTYPE_TOPLEVEL}));
  EXPECT_EQ(hostFilter->methods(), (std::vector<WORD>{3, 4}));
  EXPECT_EQ(workerFilter->callTypes(), (std::vector<DWORD>{CALLTYPE_NESTED}));

  // Revoking the last holder releases the host's probe, on the host's thread.
  worker.run([&] {
    EXPECT_EQ(comtest::git()->RevokeInterfaceFromGlobal(workerCookie), S_OK);
    workerProbe.Release();
  });
  host.run([] {});  // the host has run everything posted to it so far
  EXPECT_EQ(WaitForSingleObject(hostProbeEnd.released, 0), WAIT_TIMEOUT);
  worker.run([&] { EXPECT_EQ(comtest::git()->RevokeInterfaceFromGlobal(hostCookie), S_OK); });
  ASSERT_TRUE(hostProbeEnd.waitReleased());
  EXPECT_EQ(hostProbeEnd.thread.load(), host.id());
  EXPECT_EQ(PlatformGlobalInterfaceTableCount(), 0u);
}

TEST(ComApartmentThreads, ProxyKeepsTheObjectAfterTheCookieIsRevoked) {
  ComThread host(COINIT_APARTMENTTHREADED);
  ComThread worker(COINIT_MULTITHREADED);
  ProbeEnd end;
  DWORD cookie = 0;
  host.run([&] {
    ASSERT_EQ(comtest::git()->RegisterInterfaceInGlobal(CProbe::make(&end), uuidof<ITestProbe>(), &cookie), S_OK);
  });
  CComPtr<ITestProbe> proxy;
  worker.run([&] {
    ASSERT_EQ(comtest::git()->GetInterfaceFromGlobal(cookie, uuidof<ITestProbe>(), reinterpret_cast<void**>(&proxy)),
              S_OK);
    EXPECT_EQ(comtest::git()->RevokeInterfaceFromGlobal(cookie), S_OK);
    DWORD ranOn = 0;
    EXPECT_EQ(proxy->whereAmI(&ranOn), S_OK);
    EXPECT_EQ(ranOn, host.id());
  });
  host.run([] {});  // the host has run everything posted to it so far
  EXPECT_EQ(WaitForSingleObject(end.released, 0), WAIT_TIMEOUT);
  worker.run([&] { proxy.Release(); });
  ASSERT_TRUE(end.waitReleased());
  EXPECT_EQ(end.thread.load(), host.id());
}

// What a thread gets back for a cookie: the object itself, or a proxy.
TEST(ComApartmentThreads, FreeThreadedAndMtaRegistrationsComeBackDirectly) {
  struct Case {
    const char* name;
    DWORD registeringModel;
    bool freeThreaded;
    bool direct;
  };
  const std::array<Case, 3> cases{{
      {"STA object", COINIT_APARTMENTTHREADED, false, false},
      {"STA object with the free-threaded marshaler", COINIT_APARTMENTTHREADED, true, true},
      {"MTA registration", COINIT_MULTITHREADED, false, true},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ComThread owner(c.registeringModel);
    ComThread fetcher(COINIT_APARTMENTTHREADED);
    ITestProbe* registered = nullptr;
    DWORD cookie = 0;
    owner.run([&] {
      CComPtr<ITestProbe> probe = CProbe::make(nullptr, c.freeThreaded);
      registered = probe;
      ASSERT_EQ(comtest::git()->RegisterInterfaceInGlobal(probe, uuidof<ITestProbe>(), &cookie), S_OK);
    });
    fetcher.run([&] {
      CComPtr<ITestProbe> fetched;
      ASSERT_EQ(
          comtest::git()->GetInterfaceFromGlobal(cookie, uuidof<ITestProbe>(), reinterpret_cast<void**>(&fetched)),
          S_OK);
      EXPECT_EQ(fetched.p == registered, c.direct);
      if (c.direct) return;  // calling a single-threaded object here would break its rule
      DWORD ranOn = 0;
      EXPECT_EQ(fetched->whereAmI(&ranOn), S_OK);
      EXPECT_EQ(ranOn, owner.id());
    });
    owner.run([&] { EXPECT_EQ(comtest::git()->RevokeInterfaceFromGlobal(cookie), S_OK); });
  }
}

TEST(ComApartmentThreads, EndedApartmentDisconnectsItsProxiesAndCookies) {
  auto host = std::make_unique<ComThread>(COINIT_APARTMENTTHREADED);
  ComThread worker(COINIT_MULTITHREADED);
  ProbeEnd end;
  DWORD cookie = 0;
  const DWORD hostId = host->id();
  host->run([&] {
    ASSERT_EQ(comtest::git()->RegisterInterfaceInGlobal(CProbe::make(&end), uuidof<ITestProbe>(), &cookie), S_OK);
  });
  CComPtr<ITestProbe> proxy;
  worker.run([&] {
    ASSERT_EQ(comtest::git()->GetInterfaceFromGlobal(cookie, uuidof<ITestProbe>(), reinterpret_cast<void**>(&proxy)),
              S_OK);
  });
  host.reset();  // CoUninitialize on the host releases what the table and the proxy held
  ASSERT_TRUE(end.waitReleased(0));
  EXPECT_EQ(end.thread.load(), hostId);
  worker.run([&] {
    DWORD ranOn = 0;
    EXPECT_EQ(proxy->whereAmI(&ranOn), RPC_E_DISCONNECTED);
    CComPtr<ITestProbe> again;
    EXPECT_EQ(comtest::git()->GetInterfaceFromGlobal(cookie, uuidof<ITestProbe>(), reinterpret_cast<void**>(&again)),
              RPC_E_DISCONNECTED);
    EXPECT_EQ(comtest::git()->RevokeInterfaceFromGlobal(cookie), S_OK);
    proxy.Release();
  });
}

// The apartment, not the thread, owns a registration: the registering thread that has left its
// STA and entered a new one is disconnected from the old one like any other thread, and owns
// only what it registers in the new one.
TEST(ComApartmentThreads, RegisteringThreadInANewApartmentIsDisconnectedFromTheOldOne) {
  ComThread host(COINIT_APARTMENTTHREADED);
  ProbeEnd end;
  host.run([&] {
    DWORD oldCookie = 0;
    ASSERT_EQ(comtest::git()->RegisterInterfaceInGlobal(CProbe::make(&end), uuidof<ITestProbe>(), &oldCookie), S_OK);
    CoUninitialize();
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    EXPECT_TRUE(end.waitReleased(0));

    CComPtr<ITestProbe> stale;
    EXPECT_EQ(comtest::git()->GetInterfaceFromGlobal(oldCookie, uuidof<ITestProbe>(), reinterpret_cast<void**>(&stale)),
              RPC_E_DISCONNECTED);
    EXPECT_EQ(stale.p, nullptr);
    EXPECT_EQ(comtest::git()->RevokeInterfaceFromGlobal(oldCookie), S_OK);

    CComPtr<ITestProbe> probe = CProbe::make();
    DWORD newCookie = 0;
    ASSERT_EQ(comtest::git()->RegisterInterfaceInGlobal(probe, uuidof<ITestProbe>(), &newCookie), S_OK);
    CComPtr<ITestProbe> fetched;
    ASSERT_EQ(
        comtest::git()->GetInterfaceFromGlobal(newCookie, uuidof<ITestProbe>(), reinterpret_cast<void**>(&fetched)),
        S_OK);
    EXPECT_EQ(fetched.p, probe.p);
    EXPECT_EQ(comtest::git()->RevokeInterfaceFromGlobal(newCookie), S_OK);
  });
  EXPECT_EQ(PlatformGlobalInterfaceTableCount(), 0u);
}

// An object released by its apartment's teardown finds its own cookie disconnected, as every
// other caller does, though its thread still counts as initialised.
TEST(ComApartmentThreads, CookieFetchedDuringItsApartmentsTeardownIsDisconnected) {
  ComThread host(COINIT_APARTMENTTHREADED);
  ProbeEnd end;
  DWORD cookie = 0;
  HRESULT fetchedOnRelease = S_OK;
  end.onRelease = [&] {
    CComPtr<ITestProbe> again;
    fetchedOnRelease =
        comtest::git()->GetInterfaceFromGlobal(cookie, uuidof<ITestProbe>(), reinterpret_cast<void**>(&again));
  };
  host.run([&] {
    ASSERT_EQ(comtest::git()->RegisterInterfaceInGlobal(CProbe::make(&end), uuidof<ITestProbe>(), &cookie), S_OK);
    CoUninitialize();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);  // keeps the thread's count balanced
    EXPECT_EQ(comtest::git()->RevokeInterfaceFromGlobal(cookie), S_OK);
  });
  ASSERT_TRUE(end.waitReleased(0));
  EXPECT_EQ(fetchedOnRelease, RPC_E_DISCONNECTED);
}

// A served call may leave its apartment and enter a new one: it is answered all the same, and
// the thread serves the next call in its new apartment as any other.
TEST(ComApartmentThreads, CallThatLeavesItsApartmentIsAnsweredAndTheNextIsServed) {
  ComThread host(COINIT_APARTMENTTHREADED);
  ComThread worker(COINIT_MULTITHREADED);
  // Held here too, so that the apartment's teardown does not end the probe inside its call.
  CComPtr<ITestProbe> leaving;
  DWORD leavingCookie = 0;
  host.run([&] {
    leaving = CProbe::make(nullptr, false, [] {
      CoUninitialize();
      CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);  // keeps the thread's count balanced
    });
    ASSERT_EQ(comtest::git()->RegisterInterfaceInGlobal(leaving, uuidof<ITestProbe>(), &leavingCookie), S_OK);
  });
  auto callOnce = [&](DWORD cookie, DWORD& ranOn) {
    HRESULT hr = E_FAIL;
    worker.run([&] {
      CComPtr<ITestProbe> proxy;
      ASSERT_EQ(comtest::git()->GetInterfaceFromGlobal(cookie, uuidof<ITestProbe>(), reinterpret_cast<void**>(&proxy)),
                S_OK);
      hr = proxy->whereAmI(&ranOn);
    });
    return hr;
  };
  DWORD ranOn = 0;
  EXPECT_EQ(callOnce(leavingCookie, ranOn), S_OK);
  EXPECT_EQ(ranOn, host.id());

  DWORD nextCookie = 0;
  host.run([&] {
    EXPECT_EQ(comtest::git()->RevokeInterfaceFromGlobal(leavingCookie), S_OK);
    leaving.Release();
    ASSERT_EQ(comtest::git()->RegisterInterfaceInGlobal(CProbe::make(), uuidof<ITestProbe>(), &nextCookie), S_OK);
  });
  ranOn = 0;
  EXPECT_EQ(callOnce(nextCookie, ranOn), S_OK);
  EXPECT_EQ(ranOn, host.id());
  host.run([&] { EXPECT_EQ(comtest::git()->RevokeInterfaceFromGlobal(nextCookie), S_OK); });
}

// The same while the thread waits for a call of its own: the callback it serves meanwhile
// leaves the apartment and enters a new one. Its call is answered, and its next call returns.
TEST(ComApartmentThreads, CallbackThatLeavesTheApartmentDuringAnOutgoingCallLetsItAndTheNextReturn) {
  ComThread host(COINIT_APARTMENTTHREADED);
  ComThread worker(COINIT_APARTMENTTHREADED);
  // Held here too, so that the apartment's teardown does not end the probe inside its call.
  CComPtr<ITestProbe> leaving;
  DWORD leavingCookie = 0;
  DWORD workerCookie = 0;
  host.run([&] {
    leaving = CProbe::make(nullptr, false, leaveAndEnterANewApartment);
    ASSERT_EQ(comtest::git()->RegisterInterfaceInGlobal(leaving, uuidof<ITestProbe>(), &leavingCookie), S_OK);
  });
  worker.run([&] {
    ASSERT_EQ(comtest::git()->RegisterInterfaceInGlobal(CProbe::make(), uuidof<ITestProbe>(), &workerCookie), S_OK);
  });
  HRESULT outer = E_FAIL;
  HRESULT next = E_FAIL;
  DWORD calledBackOn = 0;
  DWORD nextRanOn = 0;
  // The worker calls back into the host's leaving probe while the host waits for it.
  HANDLE done = host.post([&] {
    CComPtr<ITestProbe> proxy;
    ASSERT_EQ(
        comtest::git()->GetInterfaceFromGlobal(workerCookie, uuidof<ITestProbe>(), reinterpret_cast<void**>(&proxy)),
        S_OK);
    outer = proxy->callBack(leavingCookie, &calledBackOn);
    next = whereAmIThrough(workerCookie, nextRanOn);
  });
  waitOrEnd(done, "the host's calls");
  CloseHandle(done);
  EXPECT_EQ(outer, S_OK);
  EXPECT_EQ(calledBackOn, host.id());
  EXPECT_EQ(next, S_OK);
  EXPECT_EQ(nextRanOn, worker.id());
  host.run([&] {
    EXPECT_EQ(comtest::git()->RevokeInterfaceFromGlobal(leavingCookie), S_OK);
    leaving.Release();
  });
  worker.run([&] { EXPECT_EQ(comtest::git()->RevokeInterfaceFromGlobal(workerCookie), S_OK); });
}

// A call served during an outgoing wait leaves the apartment, enters a new one and makes a call
// of its own there. That call waits for its own answer: the outer call's answer, which arrives
// first, neither ends it nor is lost.
TEST(ComApartmentThreads, ACallMadeAfterLeavingTheApartmentInsideAnOutgoingWaitWaitsForItsOwnAnswer) {
  constexpr DWORD kGrace = 200;  // ample for a wrongly woken wait to return
  ComThread host(COINIT_APARTMENTTHREADED);
  ComThread first(COINIT_APARTMENTTHREADED);
  ComThread second(COINIT_APARTMENTTHREADED);
  ComThread caller(COINIT_MULTITHREADED);
  HANDLE firstStarted = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE firstGo = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE secondStarted = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE secondGo = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE secondReturned = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DWORD firstCookie = 0;
  DWORD secondCookie = 0;
  DWORD leavingCookie = 0;
  first.run([&] {
    CComPtr<ITestProbe> probe = CProbe::make(nullptr, false, holdUntil(firstStarted, firstGo));
    ASSERT_EQ(comtest::git()->RegisterInterfaceInGlobal(probe, uuidof<ITestProbe>(), &firstCookie), S_OK);
  });
  second.run([&] {
    CComPtr<ITestProbe> probe = CProbe::make(nullptr, false, holdUntil(secondStarted, secondGo));
    ASSERT_EQ(comtest::git()->RegisterInterfaceInGlobal(probe, uuidof<ITestProbe>(), &secondCookie), S_OK);
  });
  HRESULT secondResult = E_FAIL;
  DWORD secondRanOn = 0;
  CComPtr<ITestProbe> leaving;  // held here too, as above
  host.run([&] {
    leaving = CProbe::make(nullptr, false, [&] {
      leaveAndEnterANewApartment();
      secondResult = whereAmIThrough(secondCookie, secondRanOn);
      SetEvent(secondReturned);
    });
    ASSERT_EQ(comtest::git()->RegisterInterfaceInGlobal(leaving, uuidof<ITestProbe>(), &leavingCookie), S_OK);
  });
  HRESULT firstResult = E_FAIL;
  DWORD firstRanOn = 0;
  HANDLE hostDone = host.post([&] { firstResult = whereAmIThrough(firstCookie, firstRanOn); });
  waitOrEnd(firstStarted, "the first call's start");
  HRESULT leavingResult = E_FAIL;
  DWORD leavingRanOn = 0;
  HANDLE callerDone = caller.post([&] { leavingResult = whereAmIThrough(leavingCookie, leavingRanOn); });
  waitOrEnd(secondStarted, "the second call's start");
  SetEvent(firstGo);
  first.run([] {});  // the first call has been answered
  EXPECT_EQ(WaitForSingleObject(secondReturned, kGrace), WAIT_TIMEOUT) << "the second call took the first's answer";
  SetEvent(secondGo);
  waitOrEnd(callerDone, "the call served by the host");
  waitOrEnd(hostDone, "the host's first call");
  EXPECT_EQ(secondResult, S_OK);
  EXPECT_EQ(secondRanOn, second.id());
  EXPECT_EQ(leavingResult, S_OK);
  EXPECT_EQ(leavingRanOn, host.id());
  EXPECT_EQ(firstResult, S_OK);
  EXPECT_EQ(firstRanOn, first.id());
  host.run([&] {
    EXPECT_EQ(comtest::git()->RevokeInterfaceFromGlobal(leavingCookie), S_OK);
    leaving.Release();
  });
  first.run([&] { EXPECT_EQ(comtest::git()->RevokeInterfaceFromGlobal(firstCookie), S_OK); });
  second.run([&] { EXPECT_EQ(comtest::git()->RevokeInterfaceFromGlobal(secondCookie), S_OK); });
  for (HANDLE h : {firstStarted, firstGo, secondStarted, secondGo, secondReturned, hostDone, callerDone}) CloseHandle(h);
}

// The thread's other waits that serve calls: a call served in them leaves the apartment, for a
// new one or for good. The wait ends as it would have (CoWaitForMultipleHandles when its handle
// is set, the pause before a retry when its time is up, the retried call answered), and the
// thread's next call returns.
TEST(ComApartmentThreads, AServingWaitOutlivesACallThatLeavesTheApartment) {
  enum class Wait { coWait, retryPause };
  struct Case {
    const char* name;
    Wait wait;
    void (*leave)();
  };
  const std::array<Case, 3> cases{{
      {"CoWaitForMultipleHandles, into a new apartment", Wait::coWait, leaveAndEnterANewApartment},
      {"CoWaitForMultipleHandles, for good", Wait::coWait, CoUninitialize},
      {"the pause before a retry, for good", Wait::retryPause, CoUninitialize},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ComThread host(COINIT_APARTMENTTHREADED);
    ComThread worker(COINIT_APARTMENTTHREADED);
    ComThread caller(COINIT_MULTITHREADED);  // also the implicit MTA of a host that left for good
    HANDLE waiting = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    CComPtr<comtest::CScriptedFilter> workerFilter = comtest::CScriptedFilter::make();
    CComPtr<comtest::CScriptedFilter> hostFilter = comtest::CScriptedFilter::make();
    // The worker puts the host's first call off once; the host retries after a pause, once
    // the caller's call waits to be served in it.
    workerFilter->script({SERVERCALL_RETRYLATER}, 0);
    hostFilter->script({}, 100);
    hostFilter->onRetry([waiting] {
      SetEvent(waiting);
      MsgWaitForMultipleObjects(0, nullptr, FALSE, kBound, QS_ALLPOSTMESSAGE);
    });
    DWORD workerCookie = 0;
    DWORD leavingCookie = 0;
    CComPtr<ITestProbe> leaving;  // held here too, as above
    worker.run([&] {
      if (c.wait == Wait::retryPause) ASSERT_EQ(CoRegisterMessageFilter(workerFilter, nullptr), S_OK);
      ASSERT_EQ(comtest::git()->RegisterInterfaceInGlobal(CProbe::make(), uuidof<ITestProbe>(), &workerCookie), S_OK);
    });
    host.run([&] {
      ASSERT_EQ(CoRegisterMessageFilter(hostFilter, nullptr), S_OK);
      leaving = CProbe::make(nullptr, false, c.leave);
      ASSERT_EQ(comtest::git()->RegisterInterfaceInGlobal(leaving, uuidof<ITestProbe>(), &leavingCookie), S_OK);
    });
    HRESULT waited = E_FAIL;
    DWORD index = 1;
    DWORD waitedRanOn = 0;
    HRESULT next = E_FAIL;
    DWORD nextRanOn = 0;
    HANDLE hostDone = host.post([&] {
      if (c.wait == Wait::coWait) {
        SetEvent(waiting);
        waited = CoWaitForMultipleHandles(0, kBound, 1, &go, &index);
      } else {
        waited = whereAmIThrough(workerCookie, waitedRanOn);
      }
      next = whereAmIThrough(workerCookie, nextRanOn);
    });
    waitOrEnd(waiting, "the host's wait");
    HRESULT served = E_FAIL;
    DWORD servedOn = 0;
    caller.run([&] { served = whereAmIThrough(leavingCookie, servedOn); });
    SetEvent(go);
    waitOrEnd(hostDone, "the host's wait and next call");
    EXPECT_EQ(served, S_OK);
    EXPECT_EQ(servedOn, host.id());
    EXPECT_EQ(waited, S_OK);
    if (c.wait == Wait::coWait) EXPECT_EQ(index, 0u);
    if (c.wait == Wait::retryPause) EXPECT_EQ(waitedRanOn, worker.id());
    EXPECT_EQ(next, S_OK);
    EXPECT_EQ(nextRanOn, worker.id());
    host.run([&] { leaving.Release(); });
    caller.run([&] {
      EXPECT_EQ(comtest::git()->RevokeInterfaceFromGlobal(leavingCookie), S_OK);
      EXPECT_EQ(comtest::git()->RevokeInterfaceFromGlobal(workerCookie), S_OK);
    });
    for (HANDLE h : {waiting, go, hostDone}) CloseHandle(h);
  }
}

// A wait that serves calls wakes once for all that are queued when it wakes. The first one it
// runs (here a posted release, which wakes nobody, then a call) waits serving calls itself:
// that inner wait runs the call queued behind it, which is what it waits for, rather than
// sleep through it until its own end. The outer wait: CoWaitForMultipleHandles, or the wait
// for the answer of an outgoing call.
TEST(ComApartmentThreads, AWaitInsideAServedCallRunsTheCallsQueuedBehindIt) {
  enum class Outer { coWait, outgoingCall };
  struct Case {
    const char* name;
    Outer outer;
  };
  const std::array<Case, 2> cases{{
      {"CoWaitForMultipleHandles", Outer::coWait},
      {"an outgoing call's wait for its answer", Outer::outgoingCall},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ComThread host(COINIT_APARTMENTTHREADED);
    ComThread held(COINIT_APARTMENTTHREADED);  // answers the host's outgoing call once let go
    ComThread worker(COINIT_MULTITHREADED);
    ComThread caller(COINIT_MULTITHREADED);
    HANDLE waiting = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE behindRan = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HRESULT inner = E_FAIL;
    DWORD innerIndex = 1;
    ProbeEnd releasedEnd;
    // Shorter than the test's own waits, so that one that sleeps through fails the case.
    constexpr DWORD kInnerBound = 3000;
    releasedEnd.onRelease = [&] { inner = CoWaitForMultipleHandles(0, kInnerBound, 1, &behindRan, &innerIndex); };
    DWORD releasedCookie = 0, behindCookie = 0, heldCookie = 0;
    host.run([&] {
      ASSERT_EQ(
          comtest::git()->RegisterInterfaceInGlobal(CProbe::make(&releasedEnd), uuidof<ITestProbe>(), &releasedCookie),
          S_OK);
      CComPtr<ITestProbe> behind = CProbe::make(nullptr, false, [behindRan] { SetEvent(behindRan); });
      ASSERT_EQ(comtest::git()->RegisterInterfaceInGlobal(behind, uuidof<ITestProbe>(), &behindCookie), S_OK);
    });
    held.run([&] {
      CComPtr<ITestProbe> probe = CProbe::make(nullptr, false, holdUntil(waiting, go));
      ASSERT_EQ(comtest::git()->RegisterInterfaceInGlobal(probe, uuidof<ITestProbe>(), &heldCookie), S_OK);
    });
    CComPtr<ITestProbe> released;  // the worker's proxy: its release goes to the host
    worker.run([&] {
      ASSERT_EQ(comtest::git()->GetInterfaceFromGlobal(releasedCookie, uuidof<ITestProbe>(),
                                                       reinterpret_cast<void**>(&released)),
                S_OK);
      EXPECT_EQ(comtest::git()->RevokeInterfaceFromGlobal(releasedCookie), S_OK);
    });
    HRESULT outer = E_FAIL;
    DWORD outerIndex = 1, heldRanOn = 0;
    HANDLE hostDone = host.post([&] {
      if (c.outer == Outer::coWait) {
        SetEvent(waiting);
        outer = CoWaitForMultipleHandles(0, kBound, 1, &go, &outerIndex);
      } else {
        outer = whereAmIThrough(heldCookie, heldRanOn);  // `waiting` once it is held there
      }
    });
    waitOrEnd(waiting, "the host's wait");
    worker.run([&] { released.Release(); });
    HRESULT behind = E_FAIL;
    DWORD behindRanOn = 0;
    HANDLE behindDone = caller.post([&] { behind = whereAmIThrough(behindCookie, behindRanOn); });
    waitOrEnd(behindDone, "the call queued behind the release");
    // Its answer reaches the caller from inside the release's wait, before the release ends.
    EXPECT_TRUE(releasedEnd.waitReleased());
    SetEvent(go);
    waitOrEnd(hostDone, "the host's wait");
    EXPECT_EQ(inner, S_OK) << "the inner wait slept through the call queued behind";
    EXPECT_EQ(innerIndex, 0u);
    EXPECT_EQ(behind, S_OK);
    EXPECT_EQ(behindRanOn, host.id());
    EXPECT_EQ(outer, S_OK);
    if (c.outer == Outer::coWait) EXPECT_EQ(outerIndex, 0u);
    if (c.outer == Outer::outgoingCall) EXPECT_EQ(heldRanOn, held.id());
    caller.run([&] {
      EXPECT_EQ(comtest::git()->RevokeInterfaceFromGlobal(behindCookie), S_OK);
      EXPECT_EQ(comtest::git()->RevokeInterfaceFromGlobal(heldCookie), S_OK);
    });
    for (HANDLE h : {waiting, go, behindRan, hostDone, behindDone}) CloseHandle(h);
  }
}

TEST(ComApartmentThreads, CallerWaitingOnAnEndedApartmentIsAnswered) {
  // The host leaves its apartment while the worker's call sits in its queue: the call must be
  // answered rather than leave the worker waiting.
  auto host = std::make_unique<ComThread>(COINIT_APARTMENTTHREADED);
  ComThread worker(COINIT_MULTITHREADED);
  DWORD cookie = 0;
  host->run([&] {
    ASSERT_EQ(comtest::git()->RegisterInterfaceInGlobal(CProbe::make(), uuidof<ITestProbe>(), &cookie), S_OK);
  });
  CComPtr<ITestProbe> proxy;
  worker.run([&] {
    ASSERT_EQ(comtest::git()->GetInterfaceFromGlobal(cookie, uuidof<ITestProbe>(), reinterpret_cast<void**>(&proxy)),
              S_OK);
  });
  HANDLE hostReady = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE hostDone = host->post([&] {
    SetEvent(hostReady);
    // Wait without dispatching until the worker's call is queued, then leave the apartment.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_ALLPOSTMESSAGE);
    CoUninitialize();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);  // keeps the thread's count balanced
  });
  WaitForSingleObject(hostReady, INFINITE);
  HRESULT answer = S_OK;
  worker.run([&] {
    DWORD ranOn = 0;
    answer = proxy->whereAmI(&ranOn);
  });
  WaitForSingleObject(hostDone, INFINITE);
  EXPECT_EQ(answer, RPC_E_DISCONNECTED);
  worker.run([&] {
    proxy.Release();
    EXPECT_EQ(comtest::git()->RevokeInterfaceFromGlobal(cookie), S_OK);
  });
  CloseHandle(hostReady);
  CloseHandle(hostDone);
}

// As COM's proxy manager does, the object is asked for another interface once per
// registration: later requests, from any thread, are answered without a call. What it answered
// is released on its thread with the registration's last proxy.
TEST(ComApartmentThreads, AnotherInterfaceIsAskedOfTheObjectOnce) {
  ComThread host(COINIT_APARTMENTTHREADED);
  ComThread sta(COINIT_APARTMENTTHREADED);
  ComThread mta(COINIT_MULTITHREADED);
  ProbeEnd end;
  DWORD cookie = 0;
  CComPtr<comtest::CScriptedFilter> filter = comtest::CScriptedFilter::make();
  host.run([&] {
    ASSERT_EQ(CoRegisterMessageFilter(filter, nullptr), S_OK);
    ASSERT_EQ(comtest::git()->RegisterInterfaceInGlobal(CProbe::make(&end), uuidof<ITestProbe>(), &cookie), S_OK);
  });
  CComPtr<IUnknown> kept;  // lives on after the cookie is revoked
  auto askTwice = [&] {
    for (int i = 0; i < 2; ++i) {
      CComPtr<IUnknown> unknown;
      ASSERT_EQ(comtest::git()->GetInterfaceFromGlobal(cookie, IID_IUnknown, reinterpret_cast<void**>(&unknown)),
                S_OK);
      CComPtr<ITestProbe> probe;
      ASSERT_EQ(unknown->QueryInterface(uuidof<ITestProbe>(), reinterpret_cast<void**>(&probe)), S_OK);
      if (!kept) kept = unknown;
    }
  };
  sta.run(askTwice);
  mta.run(askTwice);
  DWORD ranOn = 0;
  sta.run([&] {
    CComPtr<ITestProbe> probe;
    ASSERT_EQ(kept->QueryInterface(uuidof<ITestProbe>(), reinterpret_cast<void**>(&probe)), S_OK);
    EXPECT_EQ(probe->whereAmI(&ranOn), S_OK);
  });
  EXPECT_EQ(ranOn, host.id());
  // IUnknown asked through the registration, ITestProbe through that answer, then whereAmI.
  EXPECT_EQ(filter->methods(), (std::vector<WORD>{0, 0, 3}));

  host.run([&] { EXPECT_EQ(comtest::git()->RevokeInterfaceFromGlobal(cookie), S_OK); });
  host.run([] {});  // the host has run everything posted to it so far
  EXPECT_EQ(WaitForSingleObject(end.released, 0), WAIT_TIMEOUT) << "a proxy still holds it";
  sta.run([&] { kept.Release(); });
  ASSERT_TRUE(end.waitReleased());
  EXPECT_EQ(end.thread.load(), host.id());
  EXPECT_EQ(PlatformGlobalInterfaceTableCount(), 0u);
}

// A caller waiting for its call serves a callback that makes a call of its own; the outer
// answer arrives first and must wait for the inner call's end rather than end that wait.
TEST(ComApartmentThreads, AnOuterAnswerDuringANestedCallWaitsForItsTurn) {
  ComThread host(COINIT_APARTMENTTHREADED);
  ComThread worker(COINIT_APARTMENTTHREADED);
  ComThread third(COINIT_APARTMENTTHREADED);
  ComThread caller(COINIT_MULTITHREADED);
  HANDLE hostStarted = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE hostGo = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE thirdStarted = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE thirdGo = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DWORD hostCookie = 0, workerCookie = 0, thirdCookie = 0;
  host.run([&] {
    CComPtr<ITestProbe> probe = CProbe::make(nullptr, false, holdUntil(hostStarted, hostGo));
    ASSERT_EQ(comtest::git()->RegisterInterfaceInGlobal(probe, uuidof<ITestProbe>(), &hostCookie), S_OK);
  });
  third.run([&] {
    CComPtr<ITestProbe> probe = CProbe::make(nullptr, false, holdUntil(thirdStarted, thirdGo));
    ASSERT_EQ(comtest::git()->RegisterInterfaceInGlobal(probe, uuidof<ITestProbe>(), &thirdCookie), S_OK);
  });
  worker.run([&] {
    ASSERT_EQ(comtest::git()->RegisterInterfaceInGlobal(CProbe::make(), uuidof<ITestProbe>(), &workerCookie), S_OK);
  });
  HRESULT outer = E_FAIL, inner = E_FAIL;
  DWORD outerRanOn = 0, innerRanOn = 0;
  HANDLE outerDone = worker.post([&] {
    CComPtr<ITestProbe> proxy;
    ASSERT_EQ(comtest::git()->GetInterfaceFromGlobal(hostCookie, uuidof<ITestProbe>(), reinterpret_cast<void**>(&proxy)),
              S_OK);
    outer = proxy->whereAmI(&outerRanOn);
  });
  ASSERT_EQ(WaitForSingleObject(hostStarted, 10000), WAIT_OBJECT_0);
  // The worker, waiting for the host, serves this callback and calls the third thread from it.
  HANDLE innerDone = caller.post([&] {
    CComPtr<ITestProbe> proxy;
    ASSERT_EQ(
        comtest::git()->GetInterfaceFromGlobal(workerCookie, uuidof<ITestProbe>(), reinterpret_cast<void**>(&proxy)),
        S_OK);
    inner = proxy->callBack(thirdCookie, &innerRanOn);
  });
  ASSERT_EQ(WaitForSingleObject(thirdStarted, 10000), WAIT_OBJECT_0);
  SetEvent(hostGo);
  host.run([] {});  // the host has answered the outer call
  EXPECT_EQ(WaitForSingleObject(innerDone, 0), WAIT_TIMEOUT) << "the inner call still runs";
  SetEvent(thirdGo);
  ASSERT_EQ(WaitForSingleObject(innerDone, 10000), WAIT_OBJECT_0);
  ASSERT_EQ(WaitForSingleObject(outerDone, 10000), WAIT_OBJECT_0);
  EXPECT_EQ(inner, S_OK);
  EXPECT_EQ(innerRanOn, third.id());
  EXPECT_EQ(outer, S_OK);
  EXPECT_EQ(outerRanOn, host.id());
  host.run([&] { EXPECT_EQ(comtest::git()->RevokeInterfaceFromGlobal(hostCookie), S_OK); });
  worker.run([&] { EXPECT_EQ(comtest::git()->RevokeInterfaceFromGlobal(workerCookie), S_OK); });
  third.run([&] { EXPECT_EQ(comtest::git()->RevokeInterfaceFromGlobal(thirdCookie), S_OK); });
  for (HANDLE h : {hostStarted, hostGo, thirdStarted, thirdGo, outerDone, innerDone}) CloseHandle(h);
}

// The host serves a call that reaches it from the origin through a middle apartment: both
// wait for it, so it is serving a call from each; not from itself nor from a thread that
// waits outside the chain (the test's). Once the call is answered it serves none, and the
// origin, which only made the call, serves none at any time.
TEST(ComApartmentThreads, AServedCallKnowsEveryThreadWaitingAlongItsChain) {
  ComThread host(COINIT_APARTMENTTHREADED);
  ComThread middle(COINIT_APARTMENTTHREADED);
  ComThread origin(COINIT_APARTMENTTHREADED);
  const std::array<std::pair<const char*, DWORD>, 4> threads{{
      {"origin", origin.id()},
      {"middle", middle.id()},
      {"host", host.id()},
      {"test", GetCurrentThreadId()},
  }};
  auto servingCallsFrom = [&threads] {
    std::vector<std::string> serving;
    for (const auto& [name, id] : threads)
      if (PlatformIsServingCallFrom(id)) serving.emplace_back(name);
    return serving;
  };
  std::vector<std::string> inCall;
  bool servingAnyInCall = false;
  DWORD hostCookie = 0, middleCookie = 0;
  host.run([&] {
    CComPtr<ITestProbe> probe = CProbe::make(nullptr, false, [&] {
      inCall = servingCallsFrom();
      servingAnyInCall = PlatformIsServingACall();
    });
    ASSERT_EQ(comtest::git()->RegisterInterfaceInGlobal(probe, uuidof<ITestProbe>(), &hostCookie), S_OK);
  });
  middle.run([&] {
    ASSERT_EQ(comtest::git()->RegisterInterfaceInGlobal(CProbe::make(), uuidof<ITestProbe>(), &middleCookie), S_OK);
  });
  HRESULT hr = E_FAIL;
  DWORD ranOn = 0;
  origin.run([&] {
    CComPtr<ITestProbe> proxy;
    ASSERT_EQ(
        comtest::git()->GetInterfaceFromGlobal(middleCookie, uuidof<ITestProbe>(), reinterpret_cast<void**>(&proxy)),
        S_OK);
    hr = proxy->callBack(hostCookie, &ranOn);  // the middle calls the host's probe
  });
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(ranOn, host.id());
  EXPECT_EQ(inCall, (std::vector<std::string>{"origin", "middle"}));
  EXPECT_TRUE(servingAnyInCall);
  std::vector<std::string> afterCall{"not asked"};
  bool servingAnyAfter = true;
  host.run([&] {
    afterCall = servingCallsFrom();
    servingAnyAfter = PlatformIsServingACall();
  });
  EXPECT_EQ(afterCall, std::vector<std::string>{});
  EXPECT_FALSE(servingAnyAfter);
  bool originServing = true;
  origin.run([&] { originServing = PlatformIsServingACall(); });
  EXPECT_FALSE(originServing);
  host.run([&] { EXPECT_EQ(comtest::git()->RevokeInterfaceFromGlobal(hostCookie), S_OK); });
  middle.run([&] { EXPECT_EQ(comtest::git()->RevokeInterfaceFromGlobal(middleCookie), S_OK); });
}

// While the origin's call through a middle apartment reaches the host, the origin waits on a
// call into the middle's apartment and the middle on one into the host's; the host waits on
// none, nor does a thread outside the chain (the test's). Once answered, none waits.
TEST(ComApartmentThreads, AThreadWaitingOnACallKnowsEachApartmentItWaitsOn) {
  ComThread host(COINIT_APARTMENTTHREADED);
  ComThread middle(COINIT_APARTMENTTHREADED);
  ComThread origin(COINIT_APARTMENTTHREADED);
  const std::array<std::pair<const char*, DWORD>, 4> threads{{
      {"origin", origin.id()},
      {"middle", middle.id()},
      {"host", host.id()},
      {"test", GetCurrentThreadId()},
  }};
  auto waits = [&threads] {
    std::vector<std::string> pairs;
    for (const auto& [waiter, waiterId] : threads)
      for (const auto& [callee, calleeId] : threads)
        if (PlatformWaitsOnCallTo(waiterId, calleeId)) pairs.emplace_back(std::string(waiter) + " on " + callee);
    return pairs;
  };
  std::vector<std::string> inCall;
  DWORD hostCookie = 0, middleCookie = 0;
  host.run([&] {
    CComPtr<ITestProbe> probe = CProbe::make(nullptr, false, [&] { inCall = waits(); });
    ASSERT_EQ(comtest::git()->RegisterInterfaceInGlobal(probe, uuidof<ITestProbe>(), &hostCookie), S_OK);
  });
  middle.run([&] {
    ASSERT_EQ(comtest::git()->RegisterInterfaceInGlobal(CProbe::make(), uuidof<ITestProbe>(), &middleCookie), S_OK);
  });
  HRESULT hr = E_FAIL;
  DWORD ranOn = 0;
  origin.run([&] {
    CComPtr<ITestProbe> proxy;
    ASSERT_EQ(
        comtest::git()->GetInterfaceFromGlobal(middleCookie, uuidof<ITestProbe>(), reinterpret_cast<void**>(&proxy)),
        S_OK);
    hr = proxy->callBack(hostCookie, &ranOn);  // the middle calls the host's probe
  });
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(ranOn, host.id());
  EXPECT_EQ(inCall, (std::vector<std::string>{"origin on middle", "middle on host"}));
  EXPECT_EQ(waits(), std::vector<std::string>{});
  host.run([&] { EXPECT_EQ(comtest::git()->RevokeInterfaceFromGlobal(hostCookie), S_OK); });
  middle.run([&] { EXPECT_EQ(comtest::git()->RevokeInterfaceFromGlobal(middleCookie), S_OK); });
}

// While the host's message filter decides on a call that reaches it from the origin through a
// middle apartment, the call is known to come on behalf of both (a wait of the host for either
// may take it), not of the host itself nor of a thread outside the chain (the test's); outside
// a filter's decision no call is.
TEST(ComApartmentThreads, AFilterDecidingOnACallKnowsEveryThreadWaitingAlongItsChain) {
  ComThread host(COINIT_APARTMENTTHREADED);
  ComThread middle(COINIT_APARTMENTTHREADED);
  ComThread origin(COINIT_APARTMENTTHREADED);
  const std::array<std::pair<const char*, DWORD>, 4> threads{{
      {"origin", origin.id()},
      {"middle", middle.id()},
      {"host", host.id()},
      {"test", GetCurrentThreadId()},
  }};
  auto callsFrom = [&threads] {
    std::vector<std::string> from;
    for (const auto& [name, id] : threads)
      if (PlatformIncomingCallIsFrom(id)) from.emplace_back(name);
    return from;
  };
  std::vector<std::string> deciding{"not asked"};
  std::vector<std::string> inCall{"not asked"};
  CComPtr<comtest::CScriptedFilter> filter = comtest::CScriptedFilter::make();
  filter->onIncoming([&] { deciding = callsFrom(); });
  DWORD hostCookie = 0, middleCookie = 0;
  host.run([&] {
    ASSERT_EQ(CoRegisterMessageFilter(filter, nullptr), S_OK);
    CComPtr<ITestProbe> probe = CProbe::make(nullptr, false, [&] { inCall = callsFrom(); });
    ASSERT_EQ(comtest::git()->RegisterInterfaceInGlobal(probe, uuidof<ITestProbe>(), &hostCookie), S_OK);
  });
  middle.run([&] {
    ASSERT_EQ(comtest::git()->RegisterInterfaceInGlobal(CProbe::make(), uuidof<ITestProbe>(), &middleCookie), S_OK);
  });
  HRESULT hr = E_FAIL;
  DWORD ranOn = 0;
  origin.run([&] {
    CComPtr<ITestProbe> proxy;
    ASSERT_EQ(
        comtest::git()->GetInterfaceFromGlobal(middleCookie, uuidof<ITestProbe>(), reinterpret_cast<void**>(&proxy)),
        S_OK);
    hr = proxy->callBack(hostCookie, &ranOn);  // the middle calls the host's probe
  });
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(ranOn, host.id());
  EXPECT_EQ(deciding, (std::vector<std::string>{"origin", "middle"}));
  EXPECT_EQ(inCall, std::vector<std::string>{});
  host.run([&] {
    EXPECT_EQ(CoRegisterMessageFilter(nullptr, nullptr), S_OK);
    EXPECT_EQ(comtest::git()->RevokeInterfaceFromGlobal(hostCookie), S_OK);
  });
  middle.run([&] { EXPECT_EQ(comtest::git()->RevokeInterfaceFromGlobal(middleCookie), S_OK); });
}

TEST(ComApartmentThreads, MessageFiltersDecideRejectedCalls) {
  struct Case {
    const char* name;
    std::deque<DWORD> calleeAnswers;
    bool callerFilter;
    DWORD retry;
    HRESULT expected;
    std::vector<DWORD> rejectTypesSeen;
  };
  const std::array<Case, 5> cases{{
      {"accepted", {}, true, 0, S_OK, {}},
      {"rejected, no caller filter", {SERVERCALL_REJECTED}, false, 0, RPC_E_CALL_REJECTED, {}},
      {"retry later, no caller filter", {SERVERCALL_RETRYLATER}, false, 0, RPC_E_SERVERCALL_RETRYLATER, {}},
      {"retry later twice, caller retries at once",
       {SERVERCALL_RETRYLATER, SERVERCALL_RETRYLATER},
       true,
       0,
       S_OK,
       {SERVERCALL_RETRYLATER, SERVERCALL_RETRYLATER}},
      {"rejected, caller cancels", {SERVERCALL_REJECTED}, true, 0xFFFFFFFF, RPC_E_CALL_REJECTED, {SERVERCALL_REJECTED}},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ComThread host(COINIT_APARTMENTTHREADED);
    ComThread worker(COINIT_APARTMENTTHREADED);
    CComPtr<comtest::CScriptedFilter> calleeFilter = comtest::CScriptedFilter::make();
    CComPtr<comtest::CScriptedFilter> callerFilter = comtest::CScriptedFilter::make();
    calleeFilter->script(c.calleeAnswers, 0);
    callerFilter->script({}, c.retry);
    DWORD cookie = 0;
    host.run([&] {
      ASSERT_EQ(CoRegisterMessageFilter(calleeFilter, nullptr), S_OK);
      ASSERT_EQ(comtest::git()->RegisterInterfaceInGlobal(CProbe::make(), uuidof<ITestProbe>(), &cookie), S_OK);
    });
    HRESULT hr = E_FAIL;
    worker.run([&] {
      if (c.callerFilter) {
        ASSERT_EQ(CoRegisterMessageFilter(callerFilter, nullptr), S_OK);
      }
      CComPtr<ITestProbe> proxy;
      ASSERT_EQ(comtest::git()->GetInterfaceFromGlobal(cookie, uuidof<ITestProbe>(), reinterpret_cast<void**>(&proxy)),
                S_OK);
      DWORD ranOn = 0;
      hr = proxy->whereAmI(&ranOn);
    });
    EXPECT_EQ(hr, c.expected);
    EXPECT_EQ(callerFilter->rejectTypes(), c.rejectTypesSeen);
    host.run([&] { EXPECT_EQ(comtest::git()->RevokeInterfaceFromGlobal(cookie), S_OK); });
  }
}

TEST(ComApartmentThreads, MessageFiltersBelongToTheirThread) {
  ComThread a(COINIT_APARTMENTTHREADED);
  ComThread b(COINIT_APARTMENTTHREADED);
  ComThread mta(COINIT_MULTITHREADED);
  CComPtr<comtest::CScriptedFilter> first = comtest::CScriptedFilter::make();
  CComPtr<comtest::CScriptedFilter> second = comtest::CScriptedFilter::make();
  a.run([&] {
    IMessageFilter* previous = first;  // must come back null
    EXPECT_EQ(CoRegisterMessageFilter(first, &previous), S_OK);
    EXPECT_EQ(previous, nullptr);
  });
  b.run([&] {
    IMessageFilter* previous = second;
    EXPECT_EQ(CoRegisterMessageFilter(nullptr, &previous), S_OK);
    EXPECT_EQ(previous, nullptr);  // a's filter is not b's
  });
  a.run([&] {
    IMessageFilter* previous = nullptr;
    EXPECT_EQ(CoRegisterMessageFilter(second, &previous), S_OK);
    EXPECT_EQ(previous, static_cast<IMessageFilter*>(first.p));
    if (previous) previous->Release();
  });
  mta.run([&] { EXPECT_EQ(CoRegisterMessageFilter(first, nullptr), CO_E_NOT_SUPPORTED); });
  // Leaving a's apartment drops its hold on `second`: our reference is the last one.
  a.stop();
  EXPECT_EQ(second.p->AddRef(), 2u);
  second.p->Release();
}

TEST(ComApartmentThreads, ImplicitMtaLastsWhileAThreadHoldsTheMta) {
  APTTYPE type = APTTYPE_CURRENT;
  APTTYPEQUALIFIER qualifier = APTTYPEQUALIFIER_NONE;
  EXPECT_EQ(CoGetApartmentType(&type, &qualifier), CO_E_NOTINITIALIZED);
  {
    ComThread mta(COINIT_MULTITHREADED);
    EXPECT_EQ(CoGetApartmentType(&type, &qualifier), S_OK);
    EXPECT_EQ(type, APTTYPE_MTA);
    EXPECT_EQ(qualifier, APTTYPEQUALIFIER_IMPLICIT_MTA);
    CComPtr<IGlobalInterfaceTable> table;
    EXPECT_EQ(table.CoCreateInstance(CLSID_StdGlobalInterfaceTable), S_OK);
  }
  EXPECT_EQ(CoGetApartmentType(&type, &qualifier), CO_E_NOTINITIALIZED);
}

}  // namespace
