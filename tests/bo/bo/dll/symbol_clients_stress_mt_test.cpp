// Many clients of one loaded instance, as a host's clients reach it: the instance lives in the
// host's single-threaded apartment (made by ProgID through the registry, online on the device
// double and downloaded), 16 client threads, each in an apartment of its own, start and cancel
// cyclic reads by name through IMC_SymbolExt proxies in a random (seeded) order while the
// device double changes the values and runs its cycles. A call the host's apartment answers
// "retry later" must have done nothing: a client hears only of the jobs its own starts were
// given, and never of a job after its cancel returned. Every start and cancel must succeed once
// taken, nothing may be left on the device, and the run must end in bounded time (a watchdog
// ends the process when it does not).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "hostif/symbol_access.h"
#include "online_symbol.h"
#include "platform/com_object.h"
#include "platform/com_runtime.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "platform/wintime.h"
#include "testhost/device.h"
#include "testhost/read_var_callback.h"
#include "test_support/threads.h"
#include "test_support/variants.h"

namespace symbol_clients {

constexpr int kClients = 16;
constexpr int kActionsPerClient = 6;
constexpr unsigned kSeed = 0x5EED;
constexpr DWORD kPeriod = 100;
using online_symbol::kDirty;
using online_symbol::kOnline;
using test_support::bitsOf;
using test_support::globalTable;
using test_support::startThread;
using test_support::waitServingOrDie;
// A refused call comes again after this pause, as the framework's own filter retries.
constexpr DWORD kRetryAfterMs = 100;
// Far above a sound run's time also under ThreadSanitizer; a run that takes longer hangs.
constexpr DWORD kWatchdogMs = 240000;
// LREAL variables of every controller version.
constexpr const char* kVariables[] = {"setpoint", "gain"};

// What the clients saw; any thread.
struct Outcome {
  std::mutex lock;
  std::vector<std::string> failures;
  int taken = 0;    // calls the host's apartment ran
  int refused = 0;  // calls it answered "retry later"

  void fail(int client, const char* what, HRESULT hr, DWORD value) {
    char text[112];
    std::snprintf(text, sizeof text, "client %d: %s hr 0x%08X value 0x%X", client, what, static_cast<unsigned>(hr),
                  static_cast<unsigned>(value));
    std::lock_guard guard(lock);
    failures.emplace_back(text);
  }
  void count(bool wasRefused) {
    std::lock_guard guard(lock);
    ++(wasRefused ? refused : taken);
  }
};

// A client's filter: counts the calls the callee's apartment refused and has them retried.
class CRetryCountingFilter : public CComObjectRootEx<CComSingleThreadModel>, public IMessageFilter {
 public:
  BEGIN_COM_MAP(CRetryCountingFilter)
    COM_INTERFACE_ENTRY(IMessageFilter)
  END_COM_MAP()
  STDMETHOD_(DWORD, HandleInComingCall)(DWORD, HTASK, DWORD, LPINTERFACEINFO) override { return SERVERCALL_ISHANDLED; }
  STDMETHOD_(DWORD, RetryRejectedCall)(HTASK, DWORD, DWORD rejectType) override {
    if (rejectType != SERVERCALL_RETRYLATER) return static_cast<DWORD>(-1);
    outcome->count(true);
    return kRetryAfterMs;
  }
  STDMETHOD_(DWORD, MessagePending)(HTASK, DWORD, DWORD) override { return PENDINGMSG_WAITDEFPROCESS; }
  Outcome* outcome = nullptr;
};

// One client: an apartment of its own with its reader registered in the global interface table
// (its client handle), starting and cancelling its reads in an order of its own, then
// cancelling what it still runs.
struct Client {
  int index = 0;
  DWORD symbolCookie = 0;  // the instance's IMC_SymbolExt in the global interface table
  Outcome* outcome = nullptr;
  UniqueHandle done{CreateEventA(nullptr, TRUE, FALSE, nullptr)};

  static unsigned run(void* arg) {
    auto& self = *static_cast<Client*>(arg);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    self.work();
    CoUninitialize();
    SetEvent(self.done.get());
    return 0;
  }

  void work() {
    CComObject<CRetryCountingFilter>* filter = nullptr;
    if (FAILED(CComObject<CRetryCountingFilter>::CreateInstance(&filter))) return outcome->fail(index, "filter", E_FAIL, 0);
    filter->outcome = outcome;
    CComPtr<IMessageFilter> keepFilter(filter);
    CoRegisterMessageFilter(filter, nullptr);
    CComPtr<IMC_SymbolExt> symbol;
    const HRESULT got = globalTable()->GetInterfaceFromGlobal(symbolCookie, uuidof<IMC_SymbolExt>(),
                                                              reinterpret_cast<void**>(&symbol));
    if (FAILED(got)) return outcome->fail(index, "no instance", got, 0);
    CComPtr<testhost::CRecordingReadVarCallback> reader = testhost::make<testhost::CRecordingReadVarCallback>();
    reader->makeFreeThreaded();
    DWORD handle = 0;
    const HRESULT registered =
        globalTable()->RegisterInterfaceInGlobal(reader->GetUnknown(), uuidof<IReadVarAsyncCallback>(), &handle);
    if (FAILED(registered)) return outcome->fail(index, "client handle", registered, 0);

    std::minstd_rand random(kSeed + static_cast<unsigned>(index));
    std::vector<DWORD> running;
    std::set<DWORD> given;
    std::map<DWORD, size_t> cancelledAt;  // job -> the reader's call count when its cancel returned
    for (int action = 0; action < kActionsPerClient; ++action) {
      if (running.empty() || random() % 3 != 0) {
        const DWORD job = start(*symbol, handle, kVariables[random() % 2]);
        if (job != 0) {
          given.insert(job);
          running.push_back(job);
        }
      } else {
        const size_t at = random() % running.size();
        cancel(*symbol, running[at]);
        cancelledAt[running[at]] = reader->calls().size();
        running.erase(running.begin() + static_cast<std::ptrdiff_t>(at));
      }
    }
    for (DWORD job : running) {
      cancel(*symbol, job);
      cancelledAt[job] = reader->calls().size();
    }
    globalTable()->RevokeInterfaceFromGlobal(handle);

    const std::vector<testhost::ReadVarCall> calls = reader->calls();
    for (size_t i = 0; i < calls.size(); ++i) {
      const DWORD job = calls[i].handle;
      if (given.count(job) == 0)
        outcome->fail(index, calls[i].numbers.empty() ? "end notice of a job none of its starts was given"
                                                      : "values of a job none of its starts was given",
                      S_OK, job);
      const auto cancelled = cancelledAt.find(job);
      if (cancelled != cancelledAt.end() && i >= cancelled->second)
        outcome->fail(index, "report after the job's cancel returned", S_OK, job);
    }
  }

  // A call the component itself answered "retry later" comes again as well: it, too, must have
  // done nothing.
  template <class Call>
  HRESULT callUntilTaken(Call call) {
    for (;;) {
      const HRESULT hr = call();
      if (hr != RPC_E_SERVERCALL_RETRYLATER) {
        outcome->count(false);
        return hr;
      }
      outcome->count(true);
    }
  }

  DWORD start(IMC_SymbolExt& symbol, DWORD handle, const char* variable) {
    DWORD job = 0, ret = kDirty;
    const HRESULT hr = callUntilTaken([&] {
      job = 0;
      ret = kDirty;
      return symbol.readAsynchByName(1, &variable, kOnline, kPeriod, handle, &job, &ret);
    });
    if (hr != S_OK || ret != 0 || job == 0) {
      outcome->fail(index, "start", hr, ret);
      return 0;
    }
    return job;
  }

  void cancel(IMC_SymbolExt& symbol, DWORD job) {
    DWORD ret = kDirty;
    const HRESULT hr = callUntilTaken([&] {
      ret = kDirty;
      return symbol.cancelAsynchService(job, &ret);
    });
    if (hr != S_OK || ret != 0) outcome->fail(index, "cancel", hr, ret);
  }
};

// Changes both variables and runs the device's cycles at the jobs' period until told to stop,
// as the device's runtime does: every collection job's merged reply goes to the component's
// threads, which split it over their jobs while clients start and cancel them.
struct CycleRunner {
  testhost::CHostDevice* device = nullptr;
  std::vector<testhost::DeviceVar> vars;
  UniqueHandle stop{CreateEventA(nullptr, TRUE, FALSE, nullptr)};

  static unsigned run(void* arg) {
    auto& self = *static_cast<CycleRunner*>(arg);
    // The device's replies travel in containers of the host's runtime database: a COM class.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    double value = 0;
    do {
      value += 1;
      for (const testhost::DeviceVar& var : self.vars) self.device->setVariable(var, bitsOf(value));
      self.device->runCycle();
    } while (WaitForSingleObject(self.stop.get(), kPeriod) == WAIT_TIMEOUT);
    CoUninitialize();
    return 0;
  }
};

using SymbolClients = online_symbol::OnlineSymbol<IMC_SymbolExt>;

TEST_P(SymbolClients, SixteenClientsStartAndCancelCyclicReadsByNameWhileTheDeviceChanges) {
  DWORD cookie = 0;
  ASSERT_EQ(globalTable()->RegisterInterfaceInGlobal(symbol, uuidof<IMC_SymbolExt>(), &cookie), S_OK);
  CycleRunner cycles;
  cycles.device = device;
  for (const char* name : kVariables) cycles.vars.push_back(deviceVar(name));
  UniqueHandle cycling = startThread(&CycleRunner::run, &cycles);
  ASSERT_NE(cycling.get(), nullptr);

  Outcome outcome;
  std::vector<Client> clients(kClients);
  std::vector<UniqueHandle> threads;
  std::vector<HANDLE> done;
  for (int i = 0; i < kClients; ++i) {
    clients[i].index = i;
    clients[i].symbolCookie = cookie;
    clients[i].outcome = &outcome;
    threads.push_back(startThread(&Client::run, &clients[i]));
    ASSERT_NE(threads.back().get(), nullptr);
    done.push_back(clients[i].done.get());
  }
  waitServingOrDie(done, kWatchdogMs);
  SetEvent(cycles.stop.get());
  EXPECT_EQ(WaitForSingleObject(cycling.get(), INFINITE), WAIT_OBJECT_0);
  for (const UniqueHandle& t : threads) EXPECT_EQ(WaitForSingleObject(t.get(), INFINITE), WAIT_OBJECT_0);
  globalTable()->RevokeInterfaceFromGlobal(cookie);

  EXPECT_TRUE(outcome.failures.empty()) << ::testing::PrintToString(outcome.failures);
  EXPECT_GE(outcome.taken, kClients * kActionsPerClient);
  std::printf("calls taken %d, refused \"retry later\" %d (%.1f%% of all calls)\n", outcome.taken, outcome.refused,
              100.0 * outcome.refused / std::max(1, outcome.taken + outcome.refused));
  // Every job was cancelled: nothing is left at the server or on the device.
  EXPECT_TRUE(device->cjServerJobs().empty());
  EXPECT_TRUE(device->cyclicJobs().empty());
  EXPECT_TRUE(device->collectionJobs().empty());
}

INSTANTIATE_TEST_SUITE_P(Versions, SymbolClients, ::testing::Values(loaded_component::kComponentVersions[3]),
                         loaded_component::versionName);

}  // namespace symbol_clients
