// Calls a client makes through IMC_SymbolExt proxies from inside an end notice, as a client in an
// apartment of its own uses the loaded instance: the instance lives in the host's
// single-threaded apartment, the client's thread in another. A read the device's refusal ends
// tells the client its end; from inside that notice the client cancels the read or starts a new
// one through its proxy, with a callback bound to its apartment or a free-threaded one. The call
// goes to the instance's apartment while the job's thread waits for the callback (itself, or
// through the client's thread): it must return, and the read ends once. Control: the same call
// after the end notice. A hang ends the process (a watchdog).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "hostif/symbol_access.h"
#include "online_symbol.h"
#include "platform/com_object.h"
#include "platform/com_runtime.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "testhost/device.h"
#include "testhost/read_var_callback.h"
#include "test_support/threads.h"

namespace symbol_reentry {

using online_symbol::kDirty;
using online_symbol::kOnline;
using test_support::globalTable;
using test_support::startThread;
using test_support::waitServingOrDie;

constexpr DWORD kPeriod = 100;
constexpr DWORD kWaitMs = 20000;
constexpr DWORD kWatchdogMs = 60000;
constexpr DWORD kNotAccessed = 5;  // the device's access result of a variable it refuses
constexpr const char* kVariable = "setpoint";
constexpr const char* kOtherVariable = "gain";
using testhost::isEndNotice;

// A client whose end notice runs a reaction once, and signals its return.
class CEndReactingReader : public testhost::CRecordingReadVarCallback {
 public:
  STDMETHOD(OnDataChanged)(VARIANT vValues, VARIANT vQualities, VARIANT vClientHandles) override {
    const HRESULT hr = CRecordingReadVarCallback::OnDataChanged(vValues, vQualities, vClientHandles);
    if (react && vQualities.vt == VT_I2 && vQualities.iVal == kQualityJobEnded) {
      std::function<void()> once = std::move(react);
      react = nullptr;
      once();
      SetEvent(reacted.get());
    }
    return hr;
  }
  std::function<void()> react;  // set before the job runs; the end notice comes once
  UniqueHandle reacted{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
};

enum class Reaction { cancel, newRead };

struct Case {
  const char* name;
  bool freeThreaded;  // the callback; else bound to the client's apartment
  Reaction reaction;
  bool inside;        // inside the end notice; else after it (control)
};

// The client's thread: an apartment of its own, the instance through its proxy.
struct ClientRun {
  DWORD symbolCookie = 0;
  testhost::CHostDevice* device = nullptr;
  testhost::DeviceVar refused;
  Case c{};
  UniqueHandle done{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  std::vector<std::string> failures;
  size_t endNotices = 0;

  static unsigned run(void* arg) {
    auto& self = *static_cast<ClientRun*>(arg);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    self.work();
    CoUninitialize();
    SetEvent(self.done.get());
    return 0;
  }
  void fail(const std::string& what, HRESULT hr, DWORD value) {
    failures.push_back(what + " hr " + std::to_string(hr) + " value " + std::to_string(value));
  }
  // Waits for the event serving calls into this apartment (the bound callback comes here).
  static bool wait(HANDLE event) {
    DWORD index = 0;
    return CoWaitForMultipleHandles(0, kWaitMs, 1, &event, &index) == S_OK;
  }

  void work() {
    CComPtr<IMC_SymbolExt> symbol;
    HRESULT hr = globalTable()->GetInterfaceFromGlobal(symbolCookie, uuidof<IMC_SymbolExt>(),
                                                       reinterpret_cast<void**>(&symbol));
    if (FAILED(hr)) return fail("no instance", hr, 0);
    CComPtr<CEndReactingReader> reader = testhost::make<CEndReactingReader>();
    if (c.freeThreaded) reader->makeFreeThreaded();
    DWORD handle = 0;
    hr = globalTable()->RegisterInterfaceInGlobal(reader->GetUnknown(), uuidof<IReadVarAsyncCallback>(), &handle);
    if (FAILED(hr)) return fail("client handle", hr, 0);
    LPCSTR name = kVariable;
    DWORD job = 0, ret = kDirty;
    hr = symbol->readAsynchByName(1, &name, kOnline, kPeriod, handle, &job, &ret);
    if (hr != S_OK || ret != 0) return fail("start", hr, ret);
    DWORD fresh = 0;
    const std::function<void()> react = [&] {
      DWORD result = kDirty;
      if (c.reaction == Reaction::cancel) {
        const HRESULT cancelled = symbol->cancelAsynchService(job, &result);
        if (cancelled != S_OK) fail("cancel", cancelled, result);
      } else {
        LPCSTR other = kOtherVariable;
        const HRESULT started = symbol->readAsynchByName(1, &other, kOnline, kPeriod, handle, &fresh, &result);
        if (started != S_OK || result != 0) fail("new read", started, result);
      }
    };
    if (c.inside) reader->react = react;
    device->failVariable(refused, kNotAccessed);
    device->runCycle();
    if (c.inside) {
      if (!wait(reader->reacted.get())) fail("the call from inside the end notice did not return", E_FAIL, 0);
    } else {
      for (size_t seen = 1; reader->waitForCallsDispatching(seen, kWaitMs) && !isEndNotice(reader->calls().back());)
        seen = reader->calls().size() + 1;
      react();
    }
    if (fresh != 0) {
      DWORD result = kDirty;
      hr = symbol->cancelAsynchService(fresh, &result);
      if (hr != S_OK || result != 0) fail("cancel of the new read", hr, result);
    }
    for (const testhost::ReadVarCall& call : reader->calls()) endNotices += call.handle == job && isEndNotice(call);
    globalTable()->RevokeInterfaceFromGlobal(handle);
  }
};

using SymbolReentry = online_symbol::OnlineSymbol<IMC_SymbolExt>;

TEST_P(SymbolReentry, ACallThroughTheProxiesFromInsideAnEndNoticeReturns) {
  const Case cases[] = {
      {"bound callback, a cancel inside", false, Reaction::cancel, true},
      {"bound callback, a new read inside", false, Reaction::newRead, true},
      {"free-threaded callback, a cancel inside", true, Reaction::cancel, true},
      {"free-threaded callback, a new read inside", true, Reaction::newRead, true},
      {"bound callback, a cancel after the end notice", false, Reaction::cancel, false},
  };
  DWORD cookie = 0;
  ASSERT_EQ(globalTable()->RegisterInterfaceInGlobal(symbol, uuidof<IMC_SymbolExt>(), &cookie), S_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClientRun client;
    client.symbolCookie = cookie;
    client.device = device;
    client.refused = deviceVar(kVariable);
    client.c = c;
    // The hang would sit inside a call this thread serves, where no wait of its own can bound it.
    const test_support::Watchdog watchdog(kWatchdogMs, "the call through the proxies from inside the end notice");
    ASSERT_TRUE(watchdog.armed());
    UniqueHandle thread = startThread(&ClientRun::run, &client);
    ASSERT_NE(thread.get(), nullptr);
    waitServingOrDie({client.done.get()}, kWatchdogMs);
    EXPECT_EQ(WaitForSingleObject(thread.get(), INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(client.failures.empty()) << ::testing::PrintToString(client.failures);
    EXPECT_EQ(client.endNotices, 1u) << "the read did not end once";
    device->failVariable(deviceVar(kVariable), 0);
    EXPECT_TRUE(device->cjServerJobs().empty());
    EXPECT_TRUE(device->cyclicJobs().empty());
  }
  globalTable()->RevokeInterfaceFromGlobal(cookie);
}

INSTANTIATE_TEST_SUITE_P(Versions, SymbolReentry, ::testing::Values(loaded_component::kComponentVersions[3]),
                         loaded_component::versionName);

}  // namespace symbol_reentry
