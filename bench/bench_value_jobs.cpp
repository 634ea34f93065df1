// Value jobs: changes delivered per second to 16 clients with cyclic jobs on the device double,
// each job served by its own callback thread (device cycle -> sink -> thread message -> the
// client's OnDataChanged), against a peer that hands the same reports to 16 plain worker
// threads over a mutex-guarded queue each. A second pair gives the latency from the device's
// change to the client's OnDataChanged (median and 99th percentile as counters).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/st/symacc/sy_callback_handler.h"
#include "bench_pairs.h"
#include "platform/com_runtime.h"
#include "platform/safearray.h"
#include "testhost/device.h"
#include "testhost/objects.h"

namespace {

constexpr int kClients = 16;
constexpr int kVars = 4;
constexpr WORD kBenchObject = 0x21;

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
  END_COM_MAP()
  STDMETHOD(GetTypeInfoCount)(UINT*) override { return E_NOTIMPL; }
  STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHOD(Invoke)(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
  STDMETHOD(OnDataChanged)(VARIANT, VARIANT, VARIANT) override {
    const LONGLONG latency = nowNanos() - g_changeAt.load();
    {
      std::lock_guard<std::mutex> guard(*lock);
      latencies.push_back(latency);
      ++*delivered;
    }
    done->notify_all();
    return S_OK;
  }
  std::mutex* lock = nullptr;
  std::condition_variable* done = nullptr;
  size_t* delivered = nullptr;
  std::vector<LONGLONG> latencies;
};

// What both sides share: 16 clients and the count of their reports.
struct Clients {
  Clients() {
    for (int c = 0; c < kClients; ++c) {
      CComPtr<CCountingClient> client = testhost::make<CCountingClient>();
      client->lock = &lock;
      client->done = &done;
      client->delivered = &delivered;
      all.push_back(client);
    }
  }
  void waitFor(size_t count) {
    std::unique_lock<std::mutex> guard(lock);
    done.wait(guard, [&] { return delivered >= count; });
  }
  std::vector<LONGLONG> latencies() {
    std::lock_guard<std::mutex> guard(lock);
    std::vector<LONGLONG> out;
    for (auto& c : all) out.insert(out.end(), c->latencies.begin(), c->latencies.end());
    return out;
  }
  std::mutex lock;
  std::condition_variable done;
  size_t delivered = 0;
  std::vector<CComPtr<CCountingClient>> all;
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
class JobsSide {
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
  Clients clients;
  SyCallbackHandler handler{nullptr, nullptr};
  CComPtr<testhost::CHostDevice> device;
  std::vector<DWORD> ids;
};

// Peer: 16 plain workers, each with its queue of reports.
class WorkersSide {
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
  Clients clients;
  std::vector<std::unique_ptr<Worker>> workers;
};

template <class Side>
void deliver(benchmark::State& state) {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  {
    Side side;
    size_t expected = 0;
    ULONGLONG value = 1;
    for (auto _ : state) {
      side.change(++value);
      expected += kClients;
      side.clients.waitFor(expected);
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

}  // namespace

int main(int argc, char** argv) {
  return bench_pairs::runAndCompare(
      argc, argv,
      {{"one change to 16 clients: callback threads / plain workers", "ValueJobs/16clients/real_time",
        "PlainWorkers/16clients/real_time", 4.0}});
}
