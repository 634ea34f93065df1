// The host lets go of everything it holds of an online instance while a cyclic read runs, without
// a cancel: the last release ends the read as a shut-down does. The client hears the end once
// and nothing after it, the device and the collection-job server keep nothing of the read, the
// instance is freed and the library can unload. Control: the same with a shut-down first. In a
// project whose reads share one collection job, an instance shut down and released is freed too
// (control: a period each).
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "hostif/shadow.h"
#include "hostif/symbol_access.h"
#include "online_clients.h"
#include "online_symbol.h"
#include "platform/com_runtime.h"
#include "platform/window.h"
#include "platform/wintime.h"
#include "testhost/device.h"
#include "testhost/read_var_callback.h"

namespace symbol_release {

using online_symbol::kDirty;
using online_symbol::kOnline;

constexpr DWORD kPeriod = 100;
constexpr DWORD kWaitMs = 20000;
// How long the host serves its apartment for the component's objects to go.
constexpr ULONGLONG kFreeMs = 10000;
constexpr const char* kVariable = "setpoint";
constexpr GUID kSecond = platform::makeGuid("5B0E7C22-9A44-4E0B-8C61-2F3D4E5F6072");
constexpr WORD kSecondNumber = online_object::kObjectNumber + 1;
using testhost::endsOf;

// Serves the host's apartment until the component holds no object (its release reaches it as
// posted calls); false after kFreeMs.
bool serveUntilUnloadable() {
  const ULONGLONG end = GetTickCount64() + kFreeMs;
  while (loaded_component::callExport("DllCanUnloadNow") != S_OK) {
    if (GetTickCount64() >= end) return false;
    MSG msg{};
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    Sleep(1);
  }
  return true;
}

// The most members of one collection job at the server. Only the count is kept: a copy of the
// server's record holds the decode sink of the job's thread, which would keep the library loaded.
size_t mostMembersOfOneCollectionJob(testhost::CHostDevice& device) {
  size_t most = 0;
  for (const auto& [cj, job] : device.cjServerJobs()) most = std::max(most, job.members.size());
  return most;
}

enum class Before { nothing, shutDown };

class SymbolRelease : public online_symbol::OnlineSymbol<IMC_SymbolExt> {
 protected:
  // A running cyclic read of the client through the symbol interface; its job.
  DWORD startRead() { return startRead(*symbol, client); }
  DWORD startRead(IMC_SymbolExt& through, online_clients::RegisteredClient& by, DWORD period = kPeriod) {
    LPCSTR name = kVariable;
    DWORD job = 0;
    DWORD ret = kDirty;
    EXPECT_EQ(through.readAsynchByName(1, &name, kOnline, period, by.handle, &job, &ret), S_OK);
    EXPECT_EQ(ret, 0u);
    device->runCycle();
    EXPECT_TRUE(by.reader->waitForCallsDispatching(1, kWaitMs)) << "the read delivers nothing";
    return job;
  }
  void shutDown() { shutDown(ident); }
  static void shutDown(IMC_Ident* instance) {
    CComPtr<IMC_PersistObject> persist = CComQIPtr<IMC_PersistObject>(instance);
    ASSERT_NE(persist, nullptr);
    EXPECT_EQ(persist->shutDown(ESProtectProject), S_OK);
  }
  // Everything the host holds of the instance goes, its symbol interface too.
  void releaseAll() {
    symbol.Release();
    letGo();
  }
  void releaseWithReadRunning(Before before) {
    const DWORD job = startRead();
    ASSERT_NE(job, 0u);
    if (before == Before::shutDown) ASSERT_NO_FATAL_FAILURE(shutDown());
    releaseAll();
    EXPECT_TRUE(serveUntilUnloadable()) << "the released instance stays (its read holds it)";
    testhost::CRecordingReadVarCallback& reader = *client.reader;
    for (size_t seen = reader.calls().size(); endsOf(reader.calls(), job) == 0;) {
      if (!reader.waitForCallsDispatching(seen + 1, kWaitMs)) break;
      seen = reader.calls().size();
    }
    const size_t heard = reader.calls().size();
    EXPECT_EQ(endsOf(reader.calls(), job), 1) << "the read did not end once for its client";
    EXPECT_EQ(device->runCycle(), 0u) << "the device still runs the read";
    EXPECT_TRUE(device->cyclicJobs().empty());
    EXPECT_TRUE(device->collectionJobs().empty());
    EXPECT_TRUE(device->cjServerJobs().empty()) << "the server keeps the read's collection job";
    EXPECT_FALSE(reader.waitForCallsDispatching(heard + 1, kPeriod * 3)) << "the client heard more after the end";
  }

  // Two instances on one device, each with a cyclic read: the first is shut down and released,
  // then the second. With one period the server merges the reads into one collection job (of
  // members members), served by the thread of the first read. Both instances go.
  void releaseTwoInstances(DWORD secondPeriod, size_t members) {
    CComPtr<IUnknown> secondType;
    CComPtr<IMC_Ident> second = placeFurther(kSecond, "Heater_2", kSecondNumber, secondType);
    ASSERT_NE(second, nullptr);
    ASSERT_NO_FATAL_FAILURE(downloadAndRecord(second, kSecond));
    CComPtr<IMC_SymbolExt> secondSymbol = CComQIPtr<IMC_SymbolExt>(second);
    ASSERT_NE(secondSymbol, nullptr);
    online_clients::RegisteredClient secondClient;
    ASSERT_NE(startRead(), 0u);
    ASSERT_NE(startRead(*secondSymbol, secondClient, secondPeriod), 0u);
    ASSERT_EQ(mostMembersOfOneCollectionJob(*device), members);
    ASSERT_NO_FATAL_FAILURE(shutDown());
    releaseAll();
    ASSERT_NO_FATAL_FAILURE(shutDown(second));
    secondSymbol.Release();
    second.Release();
    secondType.Release();
    EXPECT_TRUE(serveUntilUnloadable()) << "a released instance stays";
    EXPECT_EQ(device->runCycle(), 0u) << "the device still runs a read";
    EXPECT_TRUE(device->cyclicJobs().empty());
    EXPECT_TRUE(device->collectionJobs().empty());
    EXPECT_TRUE(device->cjServerJobs().empty()) << "the server keeps a collection job";
  }

  online_clients::RegisteredClient client;
};

TEST_P(SymbolRelease, InstancesWhoseReadsShareACollectionJobAreFreedOnceShutDownAndReleased) {
  releaseTwoInstances(kPeriod, 2u);
}

TEST_P(SymbolRelease, InstancesReadingAPeriodEachAreFreedOnceShutDownAndReleased) {
  releaseTwoInstances(kPeriod * 2, 1u);
}

TEST_P(SymbolRelease, TheLastReleaseEndsARunningReadOnceAndFreesTheInstance) {
  releaseWithReadRunning(Before::nothing);
}

TEST_P(SymbolRelease, AReleaseAfterAShutDownEndsTheReadOnceAndFreesTheInstance) {
  releaseWithReadRunning(Before::shutDown);
}

INSTANTIATE_TEST_SUITE_P(Versions, SymbolRelease, ::testing::Values(loaded_component::kComponentVersions[3]),
                         loaded_component::versionName);

}  // namespace symbol_release
