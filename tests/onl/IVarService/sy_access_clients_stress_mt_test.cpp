// Many clients of one instance at once, as a host's clients reach it: the engine lives on the
// host thread (a single-threaded apartment), 16 client threads start and cancel cyclic reads of
// the same and of different variables through apartment proxies in a random (seeded) order
// while the device double changes the values and runs its cycles. Every start must join a live
// collection job or make a new one, every cancel must end its job before it returns (no
// callback of the job after it), nothing may be left on the device, the host must never run one
// client's start inside another's wait for its callback thread, and the whole run must end in
// bounded time (a watchdog ends the process when it does not); once the device holds its last
// values, every job a client still runs must report them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "co/com/co_msgfilter.h"
#include "onl/IVarService/sym_access.h"
#include "platform/apartment_proxy.h"
#include "platform/com_object.h"
#include "platform/com_runtime.h"
#include "platform/safearray.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "platform/wintime.h"
#include "sy_access_online_fixture.h"
#include "testhost/device.h"
#include "testhost/objects.h"
#include "testhost/read_var_callback.h"
#include "test_support/threads.h"
#include "test_support/variants.h"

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

using test_support::bitsOf;
using test_support::globalTable;
using test_support::startThread;
using test_support::waitServingOrDie;

constexpr int kClients = 16;
constexpr int kActionsPerClient = 6;
constexpr unsigned kSeed = 0x5EED;
constexpr DWORD kPeriod = 100;
constexpr DWORD kOnlineOption = 1;
// Far above a sound run's time also under ThreadSanitizer; a run that takes longer hangs.
constexpr DWORD kWatchdogMs = 240000;
// A client's wait for its jobs' last values; a report that has not come by then is lost.
constexpr DWORD kDeliveryWaitMs = 20000;
// The device's last values: pos (DINT) and temp (REAL), which the changer never writes.
constexpr LONG kLastPos = -5;
constexpr float kLastTemp = -2.5F;

// The pace of the device's cycles: the next one runs once the last one reached as many reports
// as jobs run, or the jobs changed, so that replies do not pile up faster than the component's
// threads take them; at the latest after the jobs' period, as the device's runtime would.
struct Pacer {
  std::mutex lock;
  std::condition_variable changed;
  unsigned reports = 0;  // guarded by lock
  unsigned changes = 0;  // guarded
  int running = 0;       // guarded: jobs started and not cancelled
  bool stop = false;     // guarded

  void note(unsigned Pacer::*what, int runningChange = 0) {
    {
      std::lock_guard guard(lock);
      ++(this->*what);
      running += runningChange;
    }
    changed.notify_all();
  }
  // After a cycle: false once told to stop.
  bool waitForCycle() {
    std::unique_lock guard(lock);
    const unsigned reports0 = reports;
    const unsigned changes0 = changes;
    changed.wait_for(guard, std::chrono::milliseconds(kPeriod), [&] {
      return stop || changes != changes0 || reports - reports0 >= static_cast<unsigned>(std::max(running, 1));
    });
    return !stop;
  }
  void end() {
    {
      std::lock_guard guard(lock);
      stop = true;
    }
    changed.notify_all();
  }
};
// Null outside the test's run: a report the fixture's clean-up still delivers paces nothing.
std::atomic<Pacer*> g_pacer{nullptr};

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

// A client's callback (free-threaded: the jobs' threads call it directly): the last value of
// each job, and the calls for jobs whose cancel had already returned.
class CClientReader : public CComObjectRootEx<CComMultiThreadModel>, public IReadVarAsyncCallback {
 public:
  BEGIN_COM_MAP(CClientReader)
    COM_INTERFACE_ENTRY(IReadVarAsyncCallback)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY_AGGREGATE(IID_IMarshal, m_marshaler.p)
  END_COM_MAP()
  DECLARE_GET_CONTROLLING_UNKNOWN()

  HRESULT makeFreeThreaded() { return CoCreateFreeThreadedMarshaler(GetControllingUnknown(), &m_marshaler.p); }
  void FinalRelease() { m_marshaler.Release(); }
  STDMETHOD(GetTypeInfoCount)(UINT*) override { return E_NOTIMPL; }
  STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHOD(Invoke)(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
  STDMETHOD(OnDataChanged)(VARIANT values, VARIANT /*qualities*/, VARIANT handles) override {
    const DWORD job = handles.vt == VT_UI4 ? handles.ulVal : 0;
    double number = 0;
    const bool hasValue = firstValue(values, number);
    {
      std::lock_guard guard(m_lock);
      if (m_cancelled.count(job) != 0) ++m_late;
      if (hasValue) m_last[job] = number;
    }
    m_changed.notify_all();
    if (Pacer* pacer = g_pacer.load(); hasValue && pacer != nullptr) pacer->note(&Pacer::reports);
    return S_OK;
  }

  // The cancel of the job has returned.
  void cancelled(DWORD job) {
    std::lock_guard guard(m_lock);
    m_cancelled.insert(job);
  }
  int lateCalls() const {
    std::lock_guard guard(m_lock);
    return m_late;
  }
  // Waits (on the callbacks, not on time) until the job's last value is `value`.
  bool waitForLast(DWORD job, double value, DWORD ms) {
    std::unique_lock guard(m_lock);
    return m_changed.wait_for(guard, std::chrono::milliseconds(ms), [&] {
      const auto last = m_last.find(job);
      return last != m_last.end() && last->second == value;
    });
  }

 private:
  static bool firstValue(const VARIANT& values, double& number) {
    LONG index = 0;
    VARIANT element;
    VariantInit(&element);
    if (values.vt != (VT_ARRAY | VT_VARIANT) || FAILED(SafeArrayGetElement(values.parray, &index, &element)))
      return false;
    const bool converted = SUCCEEDED(VariantChangeType(&element, &element, 0, VT_R8));
    number = converted ? element.dblVal : 0;
    VariantClear(&element);
    return converted;
  }

  CComPtr<IUnknown> m_marshaler;
  mutable std::mutex m_lock;
  std::condition_variable m_changed;
  std::map<DWORD, double> m_last;   // guarded by m_lock
  std::set<DWORD> m_cancelled;      // guarded
  int m_late = 0;                   // guarded
};

// What the clients saw; any thread.
struct Outcome {
  std::mutex lock;
  std::vector<std::string> failures;
  int starts = 0;
  int cancels = 0;
  int late = 0;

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
  void addLate(int calls) {
    std::lock_guard guard(lock);
    late += calls;
  }
};

// One client: a thread of its own apartment with the framework's message filter (a host busy
// with another client's start answers "retry later"), starting and cancelling its reads in an
// order of its own; then, once the device holds its last values, waiting for its jobs to report
// them and cancelling them.
struct Client {
  struct Job {
    DWORD id = 0;
    DWORD variable = 0;
  };

  int index = 0;
  DWORD cookie = 0;  // the host object in the global interface table
  Outcome* outcome = nullptr;
  HANDLE lastValuesSet = nullptr;  // set by the host thread once the device holds them
  UniqueHandle ready{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  UniqueHandle done{CreateEventA(nullptr, TRUE, FALSE, nullptr)};

  static unsigned run(void* arg) {
    auto& self = *static_cast<Client*>(arg);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    registerMessageFilter(CoMsgFlg_Handle_RetryLater | CoMsgFlg_Retry_After100ms);
    self.work();
    CoUninitialize();
    SetEvent(self.ready.get());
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
    CComPtr<CClientReader> reader = testhost::make<CClientReader>();
    reader->makeFreeThreaded();
    std::minstd_rand random(kSeed + static_cast<unsigned>(index));
    std::vector<Job> jobs;
    for (int action = 0; action < kActionsPerClient; ++action) {
      if (jobs.empty() || random() % 3 != 0) {
        start(*host, reader, static_cast<DWORD>(random() % 2), jobs);
      } else {
        const size_t at = random() % jobs.size();
        cancel(*host, *reader, jobs[at].id);
        jobs.erase(jobs.begin() + static_cast<std::ptrdiff_t>(at));
      }
    }
    if (jobs.empty()) start(*host, reader, static_cast<DWORD>(index % 2), jobs);
    SetEvent(ready.get());
    if (WaitForSingleObject(lastValuesSet, kWatchdogMs) != WAIT_OBJECT_0) {
      outcome->fail(index, "no last values", E_FAIL, 0);
      return;
    }
    const ULONGLONG deadline = GetTickCount64() + kDeliveryWaitMs;
    for (const Job& job : jobs) {
      const double last = job.variable == 0 ? static_cast<double>(kLastPos) : static_cast<double>(kLastTemp);
      const ULONGLONG now = GetTickCount64();
      const DWORD left = now < deadline ? static_cast<DWORD>(deadline - now) : 0;
      if (!reader->waitForLast(job.id, last, left)) outcome->fail(index, "last value", S_OK, job.id);
    }
    for (const Job& job : jobs) cancel(*host, *reader, job.id);
    outcome->addLate(reader->lateCalls());
  }

  void start(ITestCyclicReads& host, IUnknown* reader, DWORD variable, std::vector<Job>& jobs) {
    DWORD job = 0, result = 0xDEAD;
    const HRESULT hr = host.startRead(variable, reader, &job, &result);
    outcome->count(true);
    if (hr != S_OK || result != 0)
      outcome->fail(index, "start", hr, result);
    else
      jobs.push_back({job, variable});
    g_pacer.load()->note(&Pacer::changes, hr == S_OK && result == 0 ? 1 : 0);
  }

  void cancel(ITestCyclicReads& host, CClientReader& reader, DWORD job) {
    DWORD result = 0xDEAD;
    const HRESULT hr = host.cancelRead(job, &result);
    reader.cancelled(job);
    g_pacer.load()->note(&Pacer::changes, -1);
    outcome->count(false);
    if (hr != S_OK || result != 0) outcome->fail(index, "cancel", hr, result);
  }
};

// Changes both variables of the device until told to stop, as the device's runtime does.
struct ValueChanger {
  testhost::CHostDevice* device = nullptr;
  UniqueHandle stop{CreateEventA(nullptr, TRUE, FALSE, nullptr)};

  static unsigned run(void* arg) {
    auto& self = *static_cast<ValueChanger*>(arg);
    for (ULONGLONG value = 0; WaitForSingleObject(self.stop.get(), 0) == WAIT_TIMEOUT; ++value) {
      self.device->setVariable(sytest::OnlineEngineFixture::var(0), value);
      self.device->setVariable(sytest::OnlineEngineFixture::var(1), bitsOf(static_cast<float>(value % 1000)));
    }
    return 0;
  }
};

// Runs the device's cycles at the pacer's pace until it stops: every collection job's merged
// reply goes to the component's threads, which split it over their jobs while clients start
// and cancel them.
struct CycleRunner {
  testhost::CHostDevice* device = nullptr;
  std::atomic<unsigned> replies{0};

  static unsigned run(void* arg) {
    auto& self = *static_cast<CycleRunner*>(arg);
    // The device's replies travel in containers of the host's runtime database: a COM class.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    do {
      self.replies += self.device->runCycle();
    } while (g_pacer.load()->waitForCycle());
    CoUninitialize();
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

TEST_F(ManyClients, SixteenClientsStartAndCancelCyclicReadsWhileTheDeviceChanges) {
  CComObject<CHostCyclicReads>* pHost = nullptr;
  ASSERT_EQ(CComObject<CHostCyclicReads>::CreateInstance(&pHost), S_OK);
  CComPtr<ITestCyclicReads> host(pHost);
  pHost->attach(&engine, &handles);
  DWORD cookie = 0;
  ASSERT_EQ(globalTable()->RegisterInterfaceInGlobal(host, uuidof<ITestCyclicReads>(), &cookie), S_OK);

  Pacer pacer;
  g_pacer = &pacer;
  Outcome outcome;
  UniqueHandle lastValuesSet{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  std::vector<Client> clients(kClients);
  ValueChanger changer;
  changer.device = device;
  CycleRunner cycles;
  cycles.device = device;
  UniqueHandle changing = startThread(&ValueChanger::run, &changer);
  UniqueHandle cycling = startThread(&CycleRunner::run, &cycles);
  ASSERT_NE(changing.get(), nullptr);
  ASSERT_NE(cycling.get(), nullptr);
  std::vector<UniqueHandle> threads;
  std::vector<HANDLE> ready, done;
  for (int i = 0; i < kClients; ++i) {
    clients[i].index = i;
    clients[i].cookie = cookie;
    clients[i].outcome = &outcome;
    clients[i].lastValuesSet = lastValuesSet.get();
    threads.push_back(startThread(&Client::run, &clients[i]));
    ASSERT_NE(threads.back().get(), nullptr);
    ready.push_back(clients[i].ready.get());
    done.push_back(clients[i].done.get());
  }

  waitServingOrDie(ready, kWatchdogMs);
  SetEvent(changer.stop.get());
  EXPECT_EQ(WaitForSingleObject(changing.get(), INFINITE), WAIT_OBJECT_0);
  device->setVariable(var(0), static_cast<DWORD>(kLastPos));
  device->setVariable(var(1), bitsOf(kLastTemp));
  SetEvent(lastValuesSet.get());
  pacer.note(&Pacer::changes);
  waitServingOrDie(done, kWatchdogMs);
  pacer.end();
  EXPECT_EQ(WaitForSingleObject(cycling.get(), INFINITE), WAIT_OBJECT_0);
  for (const UniqueHandle& t : threads) EXPECT_EQ(WaitForSingleObject(t.get(), INFINITE), WAIT_OBJECT_0);
  globalTable()->RevokeInterfaceFromGlobal(cookie);
  g_pacer = nullptr;

  EXPECT_TRUE(outcome.failures.empty()) << ::testing::PrintToString(outcome.failures);
  EXPECT_GE(outcome.starts, kClients);
  EXPECT_EQ(outcome.cancels, outcome.starts) << "each job started was cancelled once";
  EXPECT_EQ(outcome.late, 0) << "callbacks of jobs whose cancel had returned";
  EXPECT_GT(cycles.replies.load(), 0u);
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
