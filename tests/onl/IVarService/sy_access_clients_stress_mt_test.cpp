// Many clients of one instance at once, as a host's clients reach it: the engine lives on the
// host thread (a single-threaded apartment), 16 client threads start and cancel cyclic reads
// through apartment proxies in random order while the device double changes a value. Every
// start must join a live collection job or make a new one, every cancel must end its job, the
// host must never run one client's start inside another's wait for its callback thread, and
// the whole run must end in bounded time (a watchdog ends the process when it does not).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "co/com/co_msgfilter.h"
#include "onl/IVarService/sym_access.h"
#include "platform/apartment_proxy.h"
#include "platform/com_object.h"
#include "platform/com_runtime.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "platform/wintime.h"
#include "sy_access_online_fixture.h"
#include "testhost/device.h"
#include "testhost/objects.h"
#include "testhost/read_var_callback.h"

// The host object the clients call: a cyclic read of one of two variables, and a cancel.
struct DECLSPEC_NOVTABLE ITestCyclicReads : IUnknown {
  STDMETHOD(startRead)(DWORD variable, IUnknown* client, DWORD* pJob, DWORD* pResult) PURE;
  STDMETHOD(cancelRead)(DWORD job, DWORD* pResult) PURE;

 protected:
  ~ITestCyclicReads() = default;
};
QVX_DECLARE_UUID(ITestCyclicReads, "6E1D2C3B-4A59-4F68-9776-8594A3B2C1D0");
class CTestCyclicReadsProxy final : public platform::ApartmentProxy<ITestCyclicReads> {
 public:
  using ApartmentProxy::ApartmentProxy;
  STDMETHOD(startRead)(DWORD variable, IUnknown* client, DWORD* pJob, DWORD* pResult) override {
    return call(&ITestCyclicReads::startRead, variable, client, pJob, pResult);
  }
  STDMETHOD(cancelRead)(DWORD job, DWORD* pResult) override {
    return call(&ITestCyclicReads::cancelRead, job, pResult);
  }
};
QVX_APARTMENT_PROXY(ITestCyclicReads, CTestCyclicReadsProxy);

namespace many_clients {

constexpr int kClients = 16;
constexpr int kActionsPerClient = 12;
constexpr DWORD kPeriod = 100;
constexpr DWORD kOnlineOption = 1;
// Far above a sound run's time also under ThreadSanitizer; a run that takes longer hangs.
constexpr DWORD kWatchdogMs = 240000;

CComPtr<IGlobalInterfaceTable> globalTable() {
  CComPtr<IGlobalInterfaceTable> table;
  CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER, IID_IGlobalInterfaceTable,
                   reinterpret_cast<void**>(&table));
  return table;
}

// The engine's reads for the clients, on the host thread. Counts how deep the host's calls
// nest: a start that waits for its callback thread while serving another client's start
// nests two deep.
class CHostCyclicReads : public CComObjectRootEx<CComSingleThreadModel>, public ITestCyclicReads {
 public:
  BEGIN_COM_MAP(CHostCyclicReads)
    COM_INTERFACE_ENTRY(ITestCyclicReads)
  END_COM_MAP()

  void attach(SymbolAccessImpl* engine, const std::array<VARIANT, 2>* handles) {
    m_engine = engine;
    m_handles = handles;
  }
  int deepest() const { return m_deepest; }

  STDMETHOD(startRead)(DWORD variable, IUnknown* client, DWORD* pJob, DWORD* pResult) override {
    const Nesting nesting(*this);
    VARIANT handle = (*m_handles)[variable % m_handles->size()];
    return m_engine->readAsynchByHdl(1, &handle, kOnlineOption, kPeriod, client, *pJob, *pResult);
  }
  STDMETHOD(cancelRead)(DWORD job, DWORD* pResult) override {
    const Nesting nesting(*this);
    return m_engine->cancelAsynchService(job, *pResult);
  }

 private:
  class Nesting {
   public:
    explicit Nesting(CHostCyclicReads& host) : m_host(host) {
      m_host.m_deepest = std::max(m_host.m_deepest, ++m_host.m_depth);
    }
    ~Nesting() { --m_host.m_depth; }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;

   private:
    CHostCyclicReads& m_host;
  };

  SymbolAccessImpl* m_engine = nullptr;
  const std::array<VARIANT, 2>* m_handles = nullptr;
  int m_depth = 0;    // host thread only
  int m_deepest = 0;  // host thread only
};

// What the clients saw; any thread.
struct Outcome {
  std::mutex lock;
  std::vector<std::string> failures;
  int starts = 0;
  int cancels = 0;

  void fail(int client, const char* what, HRESULT hr, DWORD result) {
    char text[96];
    std::snprintf(text, sizeof text, "client %d: %s hr 0x%08X result 0x%X", client, what, static_cast<unsigned>(hr),
                  static_cast<unsigned>(result));
    std::lock_guard guard(lock);
    failures.emplace_back(text);
  }
  void count(bool start) {
    std::lock_guard guard(lock);
    ++(start ? starts : cancels);
  }
};

// One client: a thread of its own apartment with the framework's message filter (a host busy
// with another client's start answers "retry later"), starting and cancelling its reads in an
// order of its own, then cancelling what is left.
struct Client {
  int index = 0;
  DWORD cookie = 0;  // the host object in the global interface table
  Outcome* outcome = nullptr;
  UniqueHandle done{CreateEventA(nullptr, TRUE, FALSE, nullptr)};

  static unsigned run(void* arg) {
    auto& self = *static_cast<Client*>(arg);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    registerMessageFilter(CoMsgFlg_Handle_RetryLater | CoMsgFlg_Retry_After100ms);
    self.work();
    CoUninitialize();
    SetEvent(self.done.get());
    return 0;
  }

  void work() {
    CComPtr<ITestCyclicReads> host;
    if (FAILED(globalTable()->GetInterfaceFromGlobal(cookie, uuidof<ITestCyclicReads>(),
                                                     reinterpret_cast<void**>(&host)))) {
      outcome->fail(index, "no host", E_FAIL, 0);
      return;
    }
    CComPtr<testhost::CRecordingReadVarCallback> reader = testhost::make<testhost::CRecordingReadVarCallback>();
    reader->makeFreeThreaded();
    std::minstd_rand random(static_cast<unsigned>(index) + 1);
    std::vector<DWORD> jobs;
    for (int action = 0; action < kActionsPerClient; ++action) {
      if (jobs.empty() || random() % 3 != 0) {
        start(*host, reader, static_cast<DWORD>(random() % 2), jobs);
      } else {
        const size_t at = random() % jobs.size();
        cancel(*host, jobs[at]);
        jobs.erase(jobs.begin() + static_cast<std::ptrdiff_t>(at));
      }
    }
    for (DWORD job : jobs) cancel(*host, job);
  }

  void start(ITestCyclicReads& host, IUnknown* reader, DWORD variable, std::vector<DWORD>& jobs) {
    DWORD job = 0, result = 0xDEAD;
    const HRESULT hr = host.startRead(variable, reader, &job, &result);
    outcome->count(true);
    if (hr != S_OK || result != 0)
      outcome->fail(index, "start", hr, result);
    else
      jobs.push_back(job);
  }

  void cancel(ITestCyclicReads& host, DWORD job) {
    DWORD result = 0xDEAD;
    const HRESULT hr = host.cancelRead(job, &result);
    outcome->count(false);
    if (hr != S_OK || result != 0) outcome->fail(index, "cancel", hr, result);
  }
};

// Changes a variable of the device until told to stop, as the device's runtime does.
struct ValueChanger {
  testhost::CHostDevice* device = nullptr;
  UniqueHandle stop{CreateEventA(nullptr, TRUE, FALSE, nullptr)};

  static unsigned run(void* arg) {
    auto& self = *static_cast<ValueChanger*>(arg);
    for (ULONGLONG value = 0; WaitForSingleObject(self.stop.get(), 0) == WAIT_TIMEOUT; ++value)
      self.device->setVariable(sytest::OnlineEngineFixture::var(0), value);
    return 0;
  }
};

// Runs the device's cycles until told to stop: every collection job's merged reply goes to the
// component's threads, which split it over their jobs while clients start and cancel them.
struct CycleRunner {
  testhost::CHostDevice* device = nullptr;
  UniqueHandle stop{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  std::atomic<unsigned> replies{0};

  static unsigned run(void* arg) {
    auto& self = *static_cast<CycleRunner*>(arg);
    while (WaitForSingleObject(self.stop.get(), 0) == WAIT_TIMEOUT) self.replies += self.device->runCycle();
    return 0;
  }
};

// The online engine (sy_access_online_fixture.h) with the host thread in a single-threaded
// apartment.
class ManyClients : public ::testing::Test, public sytest::OnlineEngineFixture {
 protected:
  ManyClients() : OnlineEngineFixture(COINIT_APARTMENTTHREADED) {
    for (size_t i = 0; i < handles.size(); ++i) handles[i] = handle(i == 0 ? "pos" : "temp");
  }
  ~ManyClients() override {
    instance().jobs.removeAllAsyncServices();
    for (VARIANT& h : handles) VariantClear(&h);
  }

  std::array<VARIANT, 2> handles{};
};

// The host waits for every client while serving their calls; a run past the watchdog's time
// has deadlocked and ends the process (its threads cannot be unwound).
void waitForClientsOrDie(std::vector<Client>& clients) {
  std::vector<HANDLE> done;
  for (Client& c : clients) done.push_back(c.done.get());
  const ULONGLONG deadline = GetTickCount64() + kWatchdogMs;
  for (HANDLE h : done) {
    const ULONGLONG now = GetTickCount64();
    DWORD index = 0;
    const DWORD left = now < deadline ? static_cast<DWORD>(deadline - now) : 0;
    if (CoWaitForMultipleHandles(0, left, 1, &h, &index) != S_OK) {
      std::fprintf(stderr, "watchdog: the clients have not ended within %u ms (deadlock)\n",
                   static_cast<unsigned>(kWatchdogMs));
      std::abort();
    }
  }
}

TEST_F(ManyClients, SixteenClientsStartAndCancelCyclicReadsWhileTheDeviceChanges) {
  CComObject<CHostCyclicReads>* pHost = nullptr;
  ASSERT_EQ(CComObject<CHostCyclicReads>::CreateInstance(&pHost), S_OK);
  CComPtr<ITestCyclicReads> host(pHost);
  pHost->attach(&engine, &handles);
  DWORD cookie = 0;
  ASSERT_EQ(globalTable()->RegisterInterfaceInGlobal(host, uuidof<ITestCyclicReads>(), &cookie), S_OK);

  Outcome outcome;
  std::vector<Client> clients(kClients);
  ValueChanger changer;
  changer.device = device;
  CycleRunner cycles;
  cycles.device = device;
  std::vector<UniqueHandle> threads;
  threads.emplace_back(
      reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &ValueChanger::run, &changer, 0, nullptr)));
  threads.emplace_back(reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &CycleRunner::run, &cycles, 0, nullptr)));
  for (int i = 0; i < kClients; ++i) {
    clients[i].index = i;
    clients[i].cookie = cookie;
    clients[i].outcome = &outcome;
    threads.emplace_back(reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &Client::run, &clients[i], 0, nullptr)));
  }
  for (const UniqueHandle& t : threads) ASSERT_NE(t.get(), nullptr);

  waitForClientsOrDie(clients);
  SetEvent(changer.stop.get());
  SetEvent(cycles.stop.get());
  for (const UniqueHandle& t : threads) EXPECT_EQ(WaitForSingleObject(t.get(), INFINITE), WAIT_OBJECT_0);
  globalTable()->RevokeInterfaceFromGlobal(cookie);

  EXPECT_TRUE(outcome.failures.empty()) << ::testing::PrintToString(outcome.failures);
  EXPECT_GE(outcome.starts, kClients);
  EXPECT_EQ(outcome.cancels, outcome.starts) << "each job started was cancelled once";
  // Each start ran on its own: no client's start inside another's wait for its thread.
  EXPECT_EQ(pHost->deepest(), 1);
  // Every job was cancelled: nothing is left at the server or on the device.
  EXPECT_TRUE(device->cjServerJobs().empty());
  EXPECT_TRUE(device->cyclicJobs().empty());
  EXPECT_TRUE(device->collectionJobs().empty());
}

// Reads of both variables from the single-threaded host share one collection job, whose merged
// reply reaches the client through the component's threads (which reach the device through
// the host's apartment while it waits).
TEST_F(ManyClients, ReadsOfASingleThreadedHostGetTheDevicesValue) {
  CComPtr<testhost::CRecordingReadVarCallback> reader = testhost::make<testhost::CRecordingReadVarCallback>();
  reader->makeFreeThreaded();
  device->setVariable(var(0), 0x1234);
  std::vector<DWORD> jobs;
  for (VARIANT& h : handles) {
    DWORD job = 0, result = 0xDEAD;
    ASSERT_EQ(engine.readAsynchByHdl(1, &h, kOnlineOption, kPeriod, reader, job, result), S_OK);
    ASSERT_EQ(result, 0u);
    jobs.push_back(job);
  }
  ASSERT_EQ(device->cjServerJobs().size(), 1u) << "both reads share the collection job of their period";
  ASSERT_EQ(device->runCycle(), 1u);
  ASSERT_TRUE(reader->waitForCallsDispatching(2, 20000));
  bool seen = false;
  for (const testhost::ReadVarCall& call : reader->calls())
    seen = seen || (call.handle == jobs[0] && call.numbers == std::vector<double>{0x1234});
  EXPECT_TRUE(seen);
  for (DWORD job : jobs) {
    DWORD result = 0xDEAD;
    EXPECT_EQ(engine.cancelAsynchService(job, result), S_OK);
    EXPECT_EQ(result, 0u);
  }
  EXPECT_TRUE(device->cyclicJobs().empty());
}

}  // namespace many_clients
