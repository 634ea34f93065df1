// The device double's transport is free-threaded: the runtime's job threads call the object
// itself on their own threads, whether or not the host's apartment serves calls meanwhile, and
// the device asks nothing of a sink under its lock.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "../platform/com_test_threads.h"
#include "hostif/symbol.h"
#include "platform/sync.h"
#include "testhost/device.h"
#include "testhost/interface_cookie.h"
#include "testhost/objects.h"
#include "testhost/read_var_callback.h"
#include "testhost/ydb_container.h"

namespace {

constexpr WORD kTransportObject = 0x21;
constexpr DWORD kTransportAddress = 0x48000000;
// Long enough for a device that is not blocked; a blocked one never answers in it.
constexpr DWORD kTransportWaitMs = 5000;

J6VarItem transportItem() {
  J6VarItem item{};
  item.address[0] = J6_ADDR_SYNTAX_VAR;
  item.address[1] = 7;  // DINT
  item.address[3] = 4;
  item.address[5] = static_cast<BYTE>(kTransportObject);
  item.address[6] = static_cast<BYTE>(kTransportAddress >> 24);
  return item;
}

CComPtr<IGlobalInterfaceTable> transportTable() {
  CComPtr<IGlobalInterfaceTable> table;
  CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER, IID_IGlobalInterfaceTable,
                   reinterpret_cast<void**>(&table));
  return table;
}

// What a job thread asks of the transport for each reply, and the server it fetches.
void askPerReply(IJ6Online& online, DWORD& job) {
  CComQIPtr<IJ6YDBService> ydb(&online);
  DWORD order = 0;
  ASSERT_TRUE(ydb);
  EXPECT_EQ(ydb->getRemoteEndian(&order), S_OK);
  EXPECT_EQ(order, static_cast<DWORD>(YDB_ORDER_BIG));
  CComPtr<IJ6YDB> container;
  ASSERT_EQ(container.CoCreateInstance(CLSID_YDBContainer, nullptr, CLSCTX_ALL), S_OK);
  EXPECT_EQ(ydb->prepareAsync(container, 0, 0, 0, 0, &job), S_OK);
  CComPtr<IUnknown> server;
  DWORD ret = 0xDEAD;
  EXPECT_EQ(online.getCJServerIf(&server, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_TRUE(server);
}

// A host whose apartment made the device and registered its online service.
struct TransportHost {
  TransportHost() {
    host.run([&] {
      device = testhost::make<testhost::CHostDevice>();
      device->init("");
      cookie = std::make_unique<testhost::CHostInterfaceCookie>(static_cast<IJ6Online*>(device.p),
                                                                uuidof<IJ6Online>());
    });
  }
  ~TransportHost() {
    host.run([&] {
      cookie.reset();
      device.Release();
    });
  }
  // The online service as a thread outside the host's apartment gets it.
  static CComPtr<IJ6Online> fetch(DWORD word) {
    CComPtr<IJ6Online> online;
    CComPtr<IGlobalInterfaceTable> table = transportTable();
    if (table) table->GetInterfaceFromGlobal(word, uuidof<IJ6Online>(), reinterpret_cast<void**>(&online));
    return online;
  }
  comtest::ComThread host{COINIT_APARTMENTTHREADED};
  CComPtr<testhost::CHostDevice> device;
  std::unique_ptr<testhost::CHostInterfaceCookie> cookie;
};

TEST(DeviceTransportThreads, AJobThreadCallsTheDeviceItselfOnItsOwnThread) {
  TransportHost fixture;
  comtest::ComThread worker(COINIT_MULTITHREADED);
  const DWORD word = fixture.cookie->word();
  ASSERT_NE(word, 0u);
  IJ6Online* got = nullptr;
  DWORD job = 0;
  worker.run([&] {
    CComPtr<IJ6Online> online = TransportHost::fetch(word);
    ASSERT_TRUE(online);
    got = online.p;
    askPerReply(*online, job);
  });
  EXPECT_EQ(got, static_cast<IJ6Online*>(fixture.device.p));
  EXPECT_EQ(job, 1u);
  const std::vector<testhost::DeviceRequest> requests = fixture.device->requests();
  ASSERT_EQ(requests.size(), 2u);  // prepareAsync, getCJServerIf
  for (const testhost::DeviceRequest& request : requests) EXPECT_EQ(request.threadId, worker.id()) << request.method;
}

// The host's thread busy (not serving its apartment) does not hold the job threads' replies up.
TEST(DeviceTransportThreads, RepliesGoOnWhileTheHostsThreadIsBusy) {
  TransportHost fixture;
  const DWORD word = fixture.cookie->word();
  UniqueHandle answered(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  HANDLE busy = fixture.host.post([&] {
    // Blocked without serving calls until the worker's calls are answered, or well after the
    // test stopped waiting for them.
    WaitForSingleObject(answered.get(), 2 * kTransportWaitMs);
  });
  comtest::ComThread worker(COINIT_MULTITHREADED);
  HANDLE done = worker.post([&] {
    CComPtr<IJ6Online> online = TransportHost::fetch(word);
    DWORD job = 0;
    if (online) askPerReply(*online, job);
    SetEvent(answered.get());
  });
  // Answered while the host's thread still waits.
  EXPECT_EQ(WaitForSingleObject(answered.get(), kTransportWaitMs), WAIT_OBJECT_0);
  AtlWaitWithMessageLoop(done);
  AtlWaitWithMessageLoop(busy);
  CloseHandle(done);
  CloseHandle(busy);
}

// The test's thread in the process's multithreaded apartment for the test's span (the device
// registers its container class there).
struct TransportApartment {
  TransportApartment() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
  ~TransportApartment() { CoUninitialize(); }
};

TEST(DeviceTransportThreads, JobThreadsAndTheHostUseTheDeviceAtOnce) {
  constexpr int kWorkers = 6;
  constexpr int kRounds = 40;
  const TransportApartment apartment;
  CComPtr<testhost::CHostDevice> device = testhost::make<testhost::CHostDevice>();
  device->init("");  // no folder: the files in memory
  CComPtr<testhost::CRecordingReadVarCallback> sink = testhost::make<testhost::CRecordingReadVarCallback>();
  ASSERT_EQ(sink->makeFreeThreaded(), S_OK);
  J6VarItem item = transportItem();
  DWORD ret = 0xDEAD;
  ASSERT_EQ(device->startCyclicRead(7, 0, 10, 0, 1, &item, static_cast<IReadVarAsyncCallback*>(sink.p), &ret), S_OK);
  ASSERT_EQ(ret, 0u);
  std::latch start(kWorkers + 1);
  std::vector<std::vector<DWORD>> ids(kWorkers);
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&, w] {
      CoInitializeEx(nullptr, COINIT_MULTITHREADED);
      start.arrive_and_wait();
      for (int round = 0; round < kRounds; ++round) {
        DWORD job = 0;
        askPerReply(*device, job);
        DWORD id = 0;
        DWORD status = 0;
        device->getNewESJobID(&id, &status);
        ids[static_cast<size_t>(w)].push_back(id);
      }
      CoUninitialize();
    });
  }
  start.arrive_and_wait();
  for (int round = 0; round < kRounds; ++round) {
    device->setVariable({kTransportObject, kTransportAddress}, static_cast<ULONGLONG>(round), 4);
    device->runCycle();
  }
  for (std::thread& t : workers) t.join();
  std::set<DWORD> distinct;
  for (const auto& issued : ids) distinct.insert(issued.begin(), issued.end());
  EXPECT_EQ(distinct.size(), static_cast<size_t>(kWorkers * kRounds));
  std::set<DWORD> asyncJobs;
  for (const testhost::DeviceRequest& request : device->requests())
    if (request.method == "prepareAsync") asyncJobs.insert(request.job);
  EXPECT_EQ(asyncJobs.size(), static_cast<size_t>(kWorkers * kRounds));
  EXPECT_EQ(sink->calls().size(), static_cast<size_t>(kRounds));
  EXPECT_EQ(sink->calls().back().numbers, std::vector<double>{kRounds - 1});
}

// A value sink that, whenever it is asked for an interface, has another thread ask the device
// something and waits (bounded) for the answer: a proxied sink whose apartment calls the device.
class CAskingSink : public IReadVarAsyncCallback {
 public:
  explicit CAskingSink(testhost::CHostDevice& device) : m_device(device) {}
  ~CAskingSink() {
    for (std::thread& t : m_askers) t.join();
  }
  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    askFromAnotherThread();
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == uuidof<IReadVarAsyncCallback>()) {
      *ppv = static_cast<IReadVarAsyncCallback*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHOD_(ULONG, AddRef)() override { return 2; }
  STDMETHOD_(ULONG, Release)() override { return 1; }
  STDMETHOD(GetTypeInfoCount)(UINT*) override { return E_NOTIMPL; }
  STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHOD(Invoke)(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
  STDMETHOD(OnDataChanged)(VARIANT, VARIANT, VARIANT) override {
    ++reports;
    return S_OK;
  }
  std::atomic<int> blocked{0};
  std::atomic<int> reports{0};

 private:
  void askFromAnotherThread() {
    auto answered = std::make_shared<UniqueHandle>(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    m_askers.emplace_back([this, answered] {
      DWORD order = 0;
      m_device.getRemoteEndian(&order);
      SetEvent(answered->get());
    });
    if (WaitForSingleObject(answered->get(), kTransportWaitMs) != WAIT_OBJECT_0) ++blocked;
  }
  testhost::CHostDevice& m_device;
  std::vector<std::thread> m_askers;
};

TEST(DeviceTransportThreads, TheDeviceAsksASinkForItsInterfaceOutsideItsLock) {
  CComPtr<testhost::CHostDevice> device = testhost::make<testhost::CHostDevice>();
  device->init("");  // no folder: the files in memory
  CAskingSink sink(*device);
  J6VarItem item = transportItem();
  DWORD ret = 0xDEAD;
  ASSERT_EQ(device->startCyclicRead(7, 0, 10, 0, 1, &item, &sink, &ret), S_OK);
  EXPECT_EQ(device->runCycle(), 1u);
  EXPECT_EQ(sink.reports.load(), 1);
  EXPECT_EQ(sink.blocked.load(), 0);
  DWORD cj = 0;
  DWORD remaining = 0;
  EXPECT_EQ(device->stopCyclicRead(7, &cj, &remaining, &ret), S_OK);
}

}  // namespace
