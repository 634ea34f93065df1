// Value jobs: changes delivered per second to 16 clients with cyclic jobs on the device double,
// each job served by its own callback thread (device cycle -> sink -> thread message -> the
// client's OnDataChanged), against a peer that hands the same reports to 16 plain worker
// threads over a mutex-guarded queue each. The latency from the device's change to the
// client's OnDataChanged is reported as counters (median and 99th percentile). The same jobs
// are measured once more as a host starts them: 16 cyclic reads by name through the
// `IMC_Symbol` of the loaded component's instance (version 3.2), online on the device double
// and downloaded, each client registered in the global interface table; the second pair sets
// them beside the jobs started on the engine's handler.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "base/st/symacc/cbjobs/sy_callback_handler.h"
#include "bench_host.h"
#include "bench_pairs.h"
#include "hostif/device_io.h"
#include "hostif/parent.h"
#include "hostif/symbol_access.h"
#include "platform/com_runtime.h"
#include "platform/safearray.h"
#include "platform/sync.h"
#include "platform/variant.h"
#include "testhost/device.h"
#include "testhost/interface_cookie.h"
#include "testhost/objects.h"
#include "testhost/peer_objects.h"

namespace {

constexpr int kClients = 16;
constexpr int kVars = 4;
constexpr WORD kBenchObject = 0x21;
// A report that has not arrived by then is lost: the run stops with an error instead of hanging.
constexpr auto kDeliveryWait = std::chrono::seconds(20);

LONGLONG nowNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::atomic<LONGLONG> g_changeAt{0};

// Counts its reports and keeps the latency of each since the last change.
class CCountingClient : public CComObjectRootEx<CComMultiThreadModel>, public IReadVarAsyncCallback {
 public:
  BEGIN_COM_MAP(CCountingClient)
    COM_INTERFACE_ENTRY(IReadVarAsyncCallback)
    COM_INTERFACE_ENTRY_AGGREGATE(IID_IMarshal, m_marshaler.p)
  END_COM_MAP()
  DECLARE_GET_CONTROLLING_UNKNOWN()

  // A client the host's apartment registers but does not serve while it waits: the jobs'
  // threads call it directly.
  HRESULT makeFreeThreaded() { return CoCreateFreeThreadedMarshaler(GetControllingUnknown(), &m_marshaler.p); }
  void FinalRelease() { m_marshaler.Release(); }
  STDMETHOD(GetTypeInfoCount)(UINT*) override { return E_NOTIMPL; }
  STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHOD(Invoke)(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
  STDMETHOD(OnDataChanged)(VARIANT, VARIANT, VARIANT) override {
    const LONGLONG latency = nowNanos() - g_changeAt.load();
    bool last = false;
    {
      std::lock_guard<std::mutex> guard(*lock);
      latencies.push_back(latency);
      last = ++*delivered == *awaited;
    }
    // Only the report the benchmark waits for wakes it: the others would take the CPU the
    // deliveries still under way need.
    if (last) SetEvent(arrived);
    return S_OK;
  }
  std::mutex* lock = nullptr;
  size_t* delivered = nullptr;
  const size_t* awaited = nullptr;
  HANDLE arrived = nullptr;
  std::vector<LONGLONG> latencies;

 private:
  CComPtr<IUnknown> m_marshaler;
};

// What every side shares: 16 clients and the count of their reports.
struct Clients {
  Clients() {
    for (int c = 0; c < kClients; ++c) {
      CComPtr<CCountingClient> client = testhost::make<CCountingClient>();
      client->lock = &lock;
      client->delivered = &delivered;
      client->awaited = &awaited;
      client->arrived = arrived.get();
      all.push_back(client);
    }
  }
  // False when the reports did not all arrive in time.
  // The host's apartment serves the calls the jobs' threads make into it while it waits:
  // replies reach the component's decoding through it.
  bool waitFor(size_t count) {
    {
      std::lock_guard<std::mutex> guard(lock);
      awaited = count;
    }
    const auto end = std::chrono::steady_clock::now() + kDeliveryWait;
    while (!arrivedAll(count)) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      HANDLE wake = arrived.get();
      DWORD index = 0;
      if (left.count() <= 0 || CoWaitForMultipleHandles(0, static_cast<DWORD>(left.count()), 1, &wake, &index) != S_OK)
        return arrivedAll(count);
    }
    return true;
  }
  bool arrivedAll(size_t count) {
    std::lock_guard<std::mutex> guard(lock);
    return delivered >= count;
  }
  std::vector<LONGLONG> latencies() {
    std::lock_guard<std::mutex> guard(lock);
    std::vector<LONGLONG> out;
    for (auto& c : all) out.insert(out.end(), c->latencies.begin(), c->latencies.end());
    return out;
  }
  std::mutex lock;
  size_t delivered = 0;
  size_t awaited = 0;  // the count the benchmark waits for
  UniqueHandle arrived{CreateEventA(nullptr, FALSE, FALSE, nullptr)};  // auto-reset: set when it is reached
  std::vector<CComPtr<CCountingClient>> all;
};

// What every side has: its clients, and the step of its set-up that failed (none by default).
struct Side {
  Clients clients;
  const char* failed = nullptr;
};

J6VarItem benchItem(DWORD address) {
  J6VarItem item{};
  item.address[0] = J6_ADDR_SYNTAX_VAR;
  item.address[1] = 7;  // DINT
  item.address[3] = 4;
  item.address[4] = static_cast<BYTE>(kBenchObject >> 8);
  item.address[5] = static_cast<BYTE>(kBenchObject);
  for (int k = 0; k < 4; ++k) item.address[6 + k] = static_cast<BYTE>(address >> (24 - 8 * k));
  return item;
}

// Ours: 16 cyclic jobs on the device double, each on its callback thread.
class JobsSide : public Side {
 public:
  JobsSide() {
    device = testhost::make<testhost::CHostDevice>();
    device->init("");
    std::vector<J6VarItem> items;
    for (int v = 0; v < kVars; ++v) items.push_back(benchItem(0x48000000u + 4u * static_cast<DWORD>(v)));
    for (int c = 0; c < kClients; ++c) {
      const DWORD job = SyCallbackHandler::getNewClientJobID();
      CJEntry entry{};
      VariantInit(&entry.value);
      entry.kind = kJobKindSingle;
      entry.jobId = job;
      entry.cyclic = 1;
      CComPtr<IMC_YDBDecode> decode;
      CComPtr<IReadVarAsyncCallback> sink;
      handler.insertClientAndMakeThread(static_cast<IReadVarAsyncCallback*>(clients.all[c].p), nullptr, job, 0,
                                        SyDecodeList{}, &decode, &sink, &entry);
      DWORD ret = 0;
      device->startCyclicRead(job, 0, 10, 0, kVars, items.data(), sink, &ret);
      ids.push_back(job);
    }
  }
  ~JobsSide() {
    for (DWORD job : ids) {
      DWORD cj = 0, remaining = 0, ret = 0;
      device->stopCyclicRead(job, &cj, &remaining, &ret);
    }
  }
  void change(ULONGLONG value) {
    device->setVariable({kBenchObject, 0x48000000u}, value);
    g_changeAt = nowNanos();
    device->runCycle();
  }
  SyCallbackHandler handler{nullptr, nullptr};
  CComPtr<testhost::CHostDevice> device;
  std::vector<DWORD> ids;
};

// Peer: 16 plain workers, each with its queue of reports.
class WorkersSide : public Side {
 public:
  WorkersSide() {
    for (int c = 0; c < kClients; ++c) workers.push_back(std::make_unique<Worker>(clients.all[c]));
  }
  void change(ULONGLONG value) {
    g_changeAt = nowNanos();
    for (auto& worker : workers) {
      VARIANT values;
      VariantInit(&values);
      values.vt = VT_ARRAY | VT_VARIANT;
      values.parray = SafeArrayCreateVector(VT_VARIANT, 0, kVars);
      for (LONG k = 0; k < kVars; ++k) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_I4;
        v.lVal = static_cast<LONG>(value) + k;
        SafeArrayPutElement(values.parray, &k, &v);
      }
      worker->post(values);
    }
  }
  struct Worker {
    explicit Worker(IReadVarAsyncCallback* pClient) : client(pClient), thread([this] { run(); }) {}
    ~Worker() {
      {
        std::lock_guard<std::mutex> guard(lock);
        stop = true;
      }
      ready.notify_one();
      thread.join();
    }
    void post(VARIANT values) {
      {
        std::lock_guard<std::mutex> guard(lock);
        queue.push_back(values);
      }
      ready.notify_one();
    }
    void run() {
      for (;;) {
        VARIANT values;
        {
          std::unique_lock<std::mutex> guard(lock);
          ready.wait(guard, [&] { return stop || !queue.empty(); });
          if (queue.empty()) return;
          values = queue.front();
          queue.pop_front();
        }
        VARIANT qualities;
        VariantInit(&qualities);
        VARIANT handle;
        VariantInit(&handle);
        client->OnDataChanged(values, qualities, handle);
        VariantClear(&values);
      }
    }
    IReadVarAsyncCallback* client;
    std::mutex lock;
    std::condition_variable ready;
    std::deque<VARIANT> queue;
    bool stop = false;
    std::thread thread;
  };
  std::vector<std::unique_ptr<Worker>> workers;
};

// Through the facade: the loaded component's instance on the device double, as a host sets it
// up for online work (a sub-object of the device, linked to it, device addresses inside the
// device's I/O range, saved, online, downloaded), and 16 cyclic reads by name of four LREAL
// variables through its IMC_Symbol; the first is the one the device changes.
class FacadeSide : public Side {
 public:
  FacadeSide() {
    if (!bench_host::host().ok()) failed = "registering the component";
    else if (!device->init(freshFolder("device"))) failed = "switching the device on";
    else if ((failed = placeOnline()) == nullptr) failed = startJobs();
  }
  ~FacadeSide() {
    for (DWORD job : jobs) {
      DWORD ret = 0;
      symbol->cancelAsynchService(job, &ret);
    }
    cookies.clear();
    symbol.Release();
    project.release();
    accessorCookie.reset();
  }
  void change(ULONGLONG value) {
    device->setVariable(changed, value);
    g_changeAt = nowNanos();
    device->runCycle();
  }

 private:
  static constexpr WORD kFirstPart = 3;
  static constexpr DWORD kPeriodMs = 100;
  static constexpr DWORD kOnline = 0x1;         // value option: the device's values
  static constexpr DWORD kAccessOffline = 0x2;  // the host's access word: the engineering value
  static constexpr DWORD kAddressMask = 0x00FFFFFF;
  static constexpr DWORD kJobWaitMs = 60000;
  static constexpr DWORD kMessagesWithTexts = 2;
  static constexpr WORD kFirstIOAddress = 64;
  static constexpr WORD kIOLength = 64;
  static constexpr DWORD kBothDirections = 2;
  static constexpr DWORD kAnyHostArea = 5;
  static constexpr const char* kNames[kVars] = {"setpoint", "processValue", "gain", "resetTime"};
  static constexpr std::pair<const char*, ULONG> kDeviceAddresses[] = {{"input.device.logicAddress", 64},
                                                                      {"output.out.PWM_.binaryDevice.logicAddress", 72}};

  // Each run's device starts with an empty runtime database.
  static std::string freshFolder(const char* name) {
    const std::string folder = bench_host::host().file(name);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return folder;
  }

  // The set-up up to the download; the step that failed, or none.
  const char* placeOnline() {
    const GUID deviceId = bench_host::objectId(1);
    testhost::ProjectObject deviceObject;
    deviceObject.name = "PLC_1";
    project.project->setObject(deviceId, deviceObject);
    project.project->setObjectInterface(deviceId, static_cast<IMC_OnlineInit*>(device.p));
    testhost::ProjectObject object;
    object.name = "loop0";
    object.super = deviceId;
    object.linkedParent = deviceId;
    object.logicalAddress = kFirstPart | static_cast<DWORD>(kBenchObject) << 16;
    project.project->setObject(bench_host::objectId(0), object);
    if (!project.instantiate(1) || !project.initialise()) return "creating the instance";
    IMC_Ident* ident = project.instances.front();
    if (!giveDeviceAddresses(ident) || !linkToDevice(ident) || !project.persistAll(true)) return "placing it on the device";
    if (!makeAccessor(ident, deviceId)) return "the host's object accessor";
    if (!goOnline(ident)) return "going online";
    if (!download(ident)) return "the download";
    if (!project.project->markDownloaded(bench_host::objectId(0))) return "recording the download";
    return nullptr;
  }

  bool giveDeviceAddresses(IMC_Ident* ident) {
    CComPtr<IMC_Config> config = bench_host::query<IMC_Config>(ident);
    for (const auto& [name, address] : kDeviceAddresses) {
      VARIANT value;
      VariantInit(&value);
      value.vt = VT_UI4;
      value.ulVal = address;
      DWORD ret = 0;
      if (!config || config->setCfgActValByName(name, kAccessOffline, value, &ret) != S_OK || ret != 0) return false;
    }
    return true;
  }

  // The project numbers a link by the id of the object it starts from.
  static bool linkToDevice(IMC_Ident* ident) {
    CComPtr<IMC_InternalParent> parent = bench_host::query<IMC_InternalParent>(ident);
    DWORD ret = 0;
    return parent && parent->setParent(bench_host::objectId(0).Data1, ESProtectParent, &ret) == S_OK && ret == 0;
  }

  // The download's checks open the instance and the device through it.
  bool makeAccessor(IMC_Ident* ident, const GUID& deviceId) {
    CComPtr<testhost::CHostPhysicalDevice> physical = testhost::make<testhost::CHostPhysicalDevice>();
    physical->setIOAreas(kAnyHostArea, {testhost::ioArea(kFirstIOAddress, kIOLength, kBothDirections)});
    peerDevice->setIdentity(deviceId, "PLC_1", "Device");
    peerDevice->setPhysicalDevice(physical);
    accessor->addObject(bench_host::objectId(0), ident);
    accessor->addObject(deviceId, peerDevice);
    accessorCookie = std::make_unique<testhost::CHostInterfaceCookie>(static_cast<IMC_PmObjectAccessor*>(accessor),
                                                                      uuidof<IMC_PmObjectAccessor>());
    return accessorCookie->word() != 0;
  }

  static bool goOnline(IMC_Ident* ident) {
    CComPtr<testhost::CRecordingProgress> sink = testhost::make<testhost::CRecordingProgress>();
    CComPtr<IMC_InternalIdent> internal = bench_host::query<IMC_InternalIdent>(ident);
    DWORD ret = 0;
    return internal && internal->enableOnline(TRUE, ESProtectProject, sink, &ret) == S_OK && ret == 0;
  }

  bool download(IMC_Ident* ident) {
    CComPtr<testhost::CRecordingProgress> sink = testhost::make<testhost::CRecordingProgress>();
    if (FAILED(sink->makeFreeThreaded())) return false;
    sink->setMsgMode(kMessagesWithTexts, FALSE);
    CComPtr<IMC_OnlineLoadable> loadable = bench_host::query<IMC_OnlineLoadable>(ident);
    DWORD ret = 0;
    if (!loadable || loadable->download(ESProtectBuild, sink, accessorCookie->word(), 0, &ret) != S_OK || ret != 0)
      return false;
    return sink->waitFinishedDispatching(kJobWaitMs) && sink->finishedResults() == std::vector<DWORD>{0};
  }

  // Each client registered in the global interface table; its cookie is the job's client handle.
  const char* startJobs() {
    symbol = bench_host::query<IMC_Symbol>(project.instances.front());
    CComPtr<IMC_InternalSymbol> internal = bench_host::query<IMC_InternalSymbol>(project.instances.front());
    ESTisAddress address{};
    DWORD ret = 0;
    if (!symbol || !internal || internal->getVarAddressByName(kNames[0], &address, &ret) != S_OK || ret != 0)
      return "no address of the changed variable";
    changed = {kBenchObject, address.address & kAddressMask};
    LPCSTR names[kVars];
    std::copy(std::begin(kNames), std::end(kNames), names);
    for (const CComPtr<CCountingClient>& client : clients.all) {
      if (FAILED(client->makeFreeThreaded())) return "a free-threaded client";
      cookies.push_back(std::make_unique<testhost::CHostInterfaceCookie>(static_cast<IReadVarAsyncCallback*>(client.p),
                                                                         uuidof<IReadVarAsyncCallback>()));
      DWORD job = 0;
      if (symbol->readAsynchByName(kVars, names, kOnline, kPeriodMs, cookies.back()->word(), &job, &ret) != S_OK ||
          ret != 0 || job == 0)
        return "starting a cyclic read by name";
      jobs.push_back(job);
    }
    return nullptr;
  }

  CComPtr<testhost::CHostDevice> device = testhost::make<testhost::CHostDevice>();
  bench_host::Project project;
  CComPtr<testhost::CHostPeerObject> peerDevice = testhost::make<testhost::CHostPeerObject>();
  CComPtr<testhost::CHostObjectAccessor> accessor = testhost::make<testhost::CHostObjectAccessor>();
  std::unique_ptr<testhost::CHostInterfaceCookie> accessorCookie;  // the download's way to the accessor
  CComPtr<IMC_Symbol> symbol;
  std::vector<std::unique_ptr<testhost::CHostInterfaceCookie>> cookies;  // the clients' handles
  std::vector<DWORD> jobs;
  testhost::DeviceVar changed{};
};

// The engine's jobs and the peer's workers run in the benchmark thread's multithreaded
// apartment; the facade in the host's single-threaded one.
template <class S, DWORD kApartment = COINIT_MULTITHREADED>
void deliver(benchmark::State& state) {
  // A thread already in the other apartment cannot run this side; it leaves that one alone.
  if (FAILED(CoInitializeEx(nullptr, kApartment))) {
    state.SkipWithError("the thread is in another apartment");
    return;
  }
  {
    S side;
    if (side.failed != nullptr) state.SkipWithError(side.failed);
    size_t expected = 0;
    ULONGLONG value = 1;
    for (auto _ : state) {
      side.change(++value);
      expected += kClients;
      if (!side.clients.waitFor(expected)) {
        state.SkipWithError("a report did not arrive");
        break;
      }
    }
    std::vector<LONGLONG> latencies = side.clients.latencies();
    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty()) {
      state.counters["median_us"] = static_cast<double>(latencies[latencies.size() / 2]) / 1000.0;
      state.counters["p99_us"] = static_cast<double>(latencies[latencies.size() * 99 / 100]) / 1000.0;
    }
    state.counters["changes_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kClients, benchmark::Counter::kIsRate);
  }
  CoUninitialize();
}

BENCHMARK(deliver<JobsSide>)->Name("ValueJobs/16clients")->UseRealTime();
BENCHMARK(deliver<WorkersSide>)->Name("PlainWorkers/16clients")->UseRealTime();
// Last: the host's apartment it enters stays for the rest of the process.
BENCHMARK(deliver<FacadeSide, COINIT_APARTMENTTHREADED>)->Name("FacadeJobs/16clients")->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  const int result = bench_pairs::runAndCompare(
      argc, argv,
      {{"one change to 16 clients: callback threads / plain workers", "ValueJobs/16clients/real_time",
        "PlainWorkers/16clients/real_time", 4.0},
       {"the same through IMC_Symbol / on the engine's handler", "FacadeJobs/16clients/real_time",
        "ValueJobs/16clients/real_time", 2.0}});
  bench_host::host().removeFolder();
  // The component and this process each hold a copy of the system; at exit their trace
  // clients free the trace library once too often between them, so the process ends without
  // running its statics' destructors.
  std::fflush(nullptr);
  std::_Exit(result);
}
