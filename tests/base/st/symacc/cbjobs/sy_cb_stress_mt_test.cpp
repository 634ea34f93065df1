// Value jobs under load: 16 clients with cyclic jobs on the device double while values change,
// jobs are added, re-keyed and removed, and one client's apartment ends. Every client still
// watching gets the last value of every variable it watches; the sanitizers watch for leaks
// and races.
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "base/st/symacc/cbjobs/sy_cb_thread.h"
#include "platform/safearray.h"
#include "platform/window.h"
#include "sy_cb_test_support.h"
#include "testhost/device.h"

namespace {

using cbjobs::Event;

// The last index, 15, stands for the client in an apartment of its own; clients 0 to 14 are called
// directly.
constexpr int kClients = 16;
constexpr int kVars = 4;
constexpr BYTE kTransportDint = 7;
constexpr WORD kObject = 0x21;

J6VarItem deviceItem(DWORD address) {
  J6VarItem item{};
  item.address[0] = J6_ADDR_SYNTAX_VAR;
  item.address[1] = kTransportDint;
  item.address[3] = 4;
  item.address[4] = static_cast<BYTE>(kObject >> 8);
  item.address[5] = static_cast<BYTE>(kObject);
  // Writes the address high byte first, with shifts of 24, 16, 8 and 0: 0x48000004 becomes 48 00
  // 00 04 in bytes 6 to 9.
  for (int k = 0; k < 4; ++k) item.address[6 + k] = static_cast<BYTE>(address >> (24 - 8 * k));
  return item;
}

// Variables lie 4 bytes apart, so variable 3 is at 0x4800000C.
DWORD varAddress(int v) { return 0x48000000u + 4u * static_cast<DWORD>(v); }

// Keeps the last values each job reported; waits for given values.
class CLastValues : public testhost::CRecordingReadVarCallback {
 public:
  // Runs on the jobs' callback threads while the test thread reads, so the maps change only under
  // m_lock. The base class is not called, so its record of calls stays empty here.
  STDMETHOD(OnDataChanged)(VARIANT vValues, VARIANT vQualities, VARIANT vClientHandles) override {
    // An end notice carries no array of values; skipping it keeps the job's last real values in
    // place.
    if (vValues.vt != (VT_ARRAY | VT_VARIANT) || vClientHandles.vt != VT_UI4) return S_OK;
    std::vector<LONG> values;
    // Stays -1 if the bound can't be read, and the loop then runs zero times.
    LONG upper = -1;
    SafeArrayGetUBound(vValues.parray, 1, &upper);
    for (LONG i = 0; i <= upper; ++i) {
      VARIANT v;
      VariantInit(&v);
      SafeArrayGetElement(vValues.parray, &i, &v);
      // An element of another type counts as -1, which matches none of the values the test waits
      // for.
      values.push_back(v.vt == VT_I4 ? v.lVal : -1);
      VariantClear(&v);
    }
    {
      std::lock_guard<std::mutex> guard(m_lock);
      m_last[vClientHandles.ulVal] = values;
      m_threads[vClientHandles.ulVal] = GetCurrentThreadId();
      ++m_reports;
    }
    m_changed.notify_all();
    return S_OK;
  }
  // Returns at once if the job's latest report already matches, otherwise checks again after each
  // report until ms have passed. The whole list must match in one report; a job that has not
  // reported yet does not match.
  bool waitFor(DWORD job, const std::vector<LONG>& values, int ms) {
    std::unique_lock<std::mutex> guard(m_lock);
    return m_changed.wait_for(guard, std::chrono::milliseconds(ms),
                              [&] { return m_last.count(job) != 0 && m_last[job] == values; });
  }
  // Gives the thread of the job's latest report, or 0 if it has had none.
  DWORD threadOf(DWORD job) {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_threads.count(job) != 0 ? m_threads[job] : 0;
  }
  size_t reports() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_reports;
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::map<DWORD, std::vector<LONG>> m_last;
  std::map<DWORD, DWORD> m_threads;
  size_t m_reports = 0;
};

// A client living in a single-threaded apartment of its own, reached through its proxy.
class ApartmentClient {
 public:
  ApartmentClient() {
    // Started in the body, not in an initializer: run() uses m_threadId, m_cookie and m_ready,
    // which are declared after m_thread and must exist first.
    m_thread = std::thread([this] { run(); });
    // run() sets the event after it has stored the thread ID and the cookie, so end() and proxy()
    // can read both without a lock.
    m_ready.wait();
  }
  ~ApartmentClient() { end(); }
  // A proxy valid in the calling (multithreaded) apartment.
  CComPtr<IUnknown> proxy() {
    CComPtr<IGlobalInterfaceTable> git;
    CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER, IID_IGlobalInterfaceTable,
                     reinterpret_cast<void**>(&git));
    CComPtr<IUnknown> unk;
    if (git) git->GetInterfaceFromGlobal(m_cookie, IID_IUnknown, reinterpret_cast<void**>(&unk));
    return unk;
  }
  void end() {
    // Makes a second call do nothing: the test ends the apartment itself, and the destructor calls
    // this again.
    if (!m_thread.joinable()) return;
    PostThreadMessageA(m_threadId, WM_QUIT, 0, 0);
    m_thread.join();
  }

 private:
  void run() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    m_threadId = GetCurrentThreadId();
    MSG msg{};
    // A posted message needs an existing queue. Peeking creates it before m_ready is set, so the
    // WM_QUIT from end() has somewhere to go.
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue
    {
      // The inner block releases the client and the table before CoUninitialize. Calls from other
      // apartments reach the client through the message loop below, which WM_QUIT ends.
      CComPtr<CLastValues> client = testhost::make<CLastValues>();
      CComPtr<IGlobalInterfaceTable> git;
      CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER, IID_IGlobalInterfaceTable,
                       reinterpret_cast<void**>(&git));
      git->RegisterInterfaceInGlobal(static_cast<IReadVarAsyncCallback*>(client.p), IID_IUnknown, &m_cookie);
      m_ready.set();
      while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
      git->RevokeInterfaceFromGlobal(m_cookie);
    }
    CoUninitialize();
  }

  std::thread m_thread;
  DWORD m_threadId = 0;
  DWORD m_cookie = 0;
  Event m_ready;
};

class CbStress : public cbjobs::CbJobsTest {
 protected:
  struct Job {
    int client;
    DWORD id;
    CComPtr<IMC_YDBDecode> decode;
    CComPtr<IReadVarAsyncCallback> sink;
  };

  void SetUp() override {
    // Must come first: the base enters the multithreaded apartment and installs the fake factory,
    // which the next call replaces. The base's TearDown puts the earlier factory back.
    CbJobsTest::SetUp();
    // The device double reports through the sinks; no back-end of the threads is needed.
    setOnlVarServicesFactory(nullptr);
    device = testhost::make<testhost::CHostDevice>();
    ASSERT_TRUE(device);
    ASSERT_TRUE(device->init(testing::TempDir() + "cb_stress_device"));
    for (int v = 0; v < kVars; ++v) items.push_back(deviceItem(varAddress(v)));
  }

  IUnknown* clientOf(int c) { return c == kClients - 1 ? apartmentProxy.p : static_cast<IReadVarAsyncCallback*>(clients[c].p); }

  void addJob(int c) {
    Job job{c, SyCallbackHandler::getNewClientJobID(), nullptr, nullptr};
    const CJEntry entry = cbjobs::cyclicJob(job.id);
    // The handler makes the sink here, so this has to precede startCyclicRead, which hands that
    // sink to the device.
    ASSERT_TRUE(handler->insertClientAndMakeThread(clientOf(c), nullptr, job.id, 0, SyDecodeList{}, &job.decode,
                                                   &job.sink, &entry));
    ASSERT_TRUE(handler->handOut(job.id));
    DWORD ret = 0;
    ASSERT_EQ(device->startCyclicRead(job.id, 0, 10, 0, kVars, items.data(), job.sink, &ret), S_OK);
    jobs.push_back(std::move(job));
  }
  void removeJob(size_t index) {
    DWORD cj = 0, remaining = 0, ret = 0;
    // The device stops reporting before the handler drops the job. The erase then releases decode
    // and sink, which the job's callback thread waits for, within a limit, before it ends. Later
    // jobs move down one index.
    device->stopCyclicRead(jobs[index].id, &cj, &remaining, &ret);
    EXPECT_TRUE(handler->removeSingleService(jobs[index].id, nullptr));
    jobs.erase(jobs.begin() + static_cast<long>(index));
  }
  // Moves a job to a new ID, at the device as at the handler.
  void rekeyJob(size_t index) {
    Job& job = jobs[index];
    const DWORD newId = SyCallbackHandler::getNewClientJobID();
    DWORD cj = 0, remaining = 0, ret = 0;
    device->stopCyclicRead(job.id, &cj, &remaining, &ret);
    const CJEntry entry = cbjobs::cyclicJob(newId);
    // The handler learns the new number before the device reports under it, because a callback
    // thread drops values whose number is not its job's. The sink and its thread stay the same.
    ASSERT_TRUE(handler->updateCJobEntry(job.id, &entry));
    job.id = newId;
    ASSERT_EQ(device->startCyclicRead(job.id, 0, 10, 0, kVars, items.data(), job.sink, &ret), S_OK);
  }

  CComPtr<testhost::CHostDevice> device;
  std::vector<J6VarItem> items;
  std::vector<CComPtr<CLastValues>> clients;
  CComPtr<IUnknown> apartmentProxy;
  // Order matters, as the test picks jobs by index: new ones go to the end, and a removal shifts
  // those behind it.
  std::vector<Job> jobs;
};

TEST_F(CbStress, SixteenClientsGetTheLastValueOfEveryVariableTheyStillWatch) {
  ApartmentClient apartment;
  apartmentProxy = apartment.proxy();
  ASSERT_TRUE(apartmentProxy);
  for (int c = 0; c < kClients; ++c) clients.push_back(testhost::make<CLastValues>());
  for (int c = 0; c < kClients; ++c) addJob(c);

  // Two flags, because the cycles must outlast the changes: the final values are only set after
  // the changer has stopped, and still have to be reported.
  std::atomic<bool> stopCycles{false};
  std::atomic<bool> stopChanges{false};
  std::thread cycler([&] {
    while (!stopCycles) device->runCycle();
  });
  std::thread changer([&] {
    // Variable v gets n * 10 + v, so its last digit is v: n = 900 gives variable 0 the value 9000,
    // while the test later waits for 9001. A leftover value is thus not taken for the final one.
    for (ULONGLONG n = 1; !stopChanges; ++n)
      for (int v = 0; v < kVars; ++v) device->setVariable({kObject, varAddress(v)}, n * 10 + static_cast<ULONGLONG>(v));
  });

  for (size_t round = 0; round < 6; ++round) {
    addJob(static_cast<int>(round % (kClients - 1)));  // a second job of a client: a thread of its own
    // Indexes 0 to 5 still hold the first jobs of clients 0 to 5, since adds go to the end and the
    // removal below takes index 15.
    rekeyJob(round);                                    // a running job moves to a new ID
    // The add made 16 jobs into 17, so index 15 goes and the new job at 16 moves into its place.
    // From the second round on, that is the job added the round before.
    removeJob(jobs.size() - 2);                         // and one goes
    if (round == 2) {
      // Released while the apartment still runs its message loop.
      apartmentProxy.Release();
      apartment.end();  // its job stays until the next round: reports to it fail, traced
    }
    if (round == 3)
      for (size_t i = jobs.size(); i-- > 0;)
        if (jobs[i].client == kClients - 1) removeJob(i);
  }

  stopChanges = true;
  // Joined before the final values are set, or a late change could overwrite them.
  changer.join();
  const std::vector<LONG> last = {9001, 9002, 9003, 9004};
  for (int v = 0; v < kVars; ++v) device->setVariable({kObject, varAddress(v)}, static_cast<ULONGLONG>(last[v]));
  for (const Job& job : jobs) {
    SCOPED_TRACE(job.id);
    ASSERT_LT(job.client, kClients - 1);
    EXPECT_TRUE(clients[job.client]->waitFor(job.id, last, 60000));
    EXPECT_NE(clients[job.client]->threadOf(job.id), GetCurrentThreadId());
  }
  stopCycles = true;
  cycler.join();

  // Each job was served on a thread of its own.
  std::set<DWORD> threads;
  // At the end 16 jobs belong to 15 clients: client 5 has two, and they must show two different
  // threads.
  for (const Job& job : jobs) threads.insert(clients[job.client]->threadOf(job.id));
  EXPECT_EQ(threads.size(), jobs.size());

  for (const Job& job : jobs) {
    DWORD cj = 0, remaining = 0, ret = 0;
    device->stopCyclicRead(job.id, &cj, &remaining, &ret);
  }
  // Drops the sinks and decoders before the handler goes, so that no callback thread is left
  // waiting for their release when TearDown waits for the threads.
  jobs.clear();
  handler.reset();
}

}  // namespace
