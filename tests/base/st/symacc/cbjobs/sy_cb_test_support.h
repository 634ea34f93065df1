// Shared by the tests of the value jobs' callback threads: a recording online back-end
// installed as the threads' factory, events, and the fixture (recording settings with a
// generous thread start time-out, the test thread in the MTA, the fake back-end's state reset).
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../../co/com/thread_test_env.h"
#include "../../../co/settings/settings_test_env.h"
#include "base/st/symacc/cbjobs/sy_callback_handler.h"
#include "base/st/symacc/cbjobs/sy_cb_thread.h"
#include "base/st/symacc/cbjobs/sy_device_jobs.h"
#include "base/st/symacc/cbjobs/sy_onl_var_services.h"
#include "platform/com_runtime.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "testhost/objects.h"
#include "testhost/read_var_callback.h"

namespace cbjobs {

struct Event {
  HANDLE h = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ~Event() { CloseHandle(h); }
  Event() = default;
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  bool wait(DWORD ms = 20000) const { return WaitForSingleObject(h, ms) == WAIT_OBJECT_0; }
  void set() const { SetEvent(h); }
};

// What the fake back-ends did, and how they answer. Guarded by `lock`; hooks run outside it.
struct FakeOnlState {
  std::mutex lock;
  std::vector<std::string> log;
  std::vector<std::pair<DWORD, DWORD>> batchEnds;  // (curr, currLast) of reads with curr == currLast
  std::deque<DWORD> extractYdbRets;                // answers of extractCJobResponse with runtime data
  DWORD resolveRet = 0;
  DWORD startRet = 0;
  DWORD startAction = 0;
  DWORD startRtService = 0;
  DWORD endedCJ = 0;  // the collection job a resolve reports ended with its job
  DWORD driveMaxRead = 8000;
  OnlCancelResult memberCancel;  // the answer of cancelMember
  DWORD memberCancelDescribes = 0;     // the job ID of the description it hands back (0: none)
  std::function<void()> onExtractYdb;  // runs inside the first extract with runtime data
  std::function<void()> onResolve;     // runs inside the next resolve of runtime data
  std::function<void()> onCancel;      // runs inside the next cancel of a job
  // A silent server: while set, every cancel of a job or a member sets `cancelEntered` and
  // waits for it.
  HANDLE cancelHold = nullptr;
  HANDLE cancelEntered = nullptr;
  std::atomic<int> destroyed{0};
  Event* destroyedEvent = nullptr;

  void reset() {
    std::lock_guard<std::mutex> guard(lock);
    log.clear();
    batchEnds.clear();
    extractYdbRets.clear();
    resolveRet = startRet = startAction = startRtService = endedCJ = 0;
    driveMaxRead = 8000;
    memberCancel = {};
    memberCancelDescribes = 0;
    onExtractYdb = nullptr;
    onResolve = nullptr;
    onCancel = nullptr;
    cancelHold = nullptr;
    cancelEntered = nullptr;
    destroyed = 0;
    destroyedEvent = nullptr;
  }
  void add(std::string entry) {
    std::lock_guard<std::mutex> guard(lock);
    log.push_back(std::move(entry));
  }
  std::vector<std::string> entries() {
    std::lock_guard<std::mutex> guard(lock);
    return log;
  }
};

inline FakeOnlState& fakeOnl() {
  static FakeOnlState state;
  return state;
}

// Signalled when a fake back-end is destroyed, for as long as it is in scope. A callback thread
// may destroy a second back-end after the test has seen the first: the watch unhooks itself
// under the state's lock, so that late destructor never reaches an event already gone.
class DestroyedWatch {
 public:
  DestroyedWatch() {
    std::lock_guard<std::mutex> guard(fakeOnl().lock);
    fakeOnl().destroyedEvent = &m_event;
  }
  ~DestroyedWatch() {
    std::lock_guard<std::mutex> guard(fakeOnl().lock);
    fakeOnl().destroyedEvent = nullptr;
  }
  DestroyedWatch(const DestroyedWatch&) = delete;
  DestroyedWatch& operator=(const DestroyedWatch&) = delete;
  bool wait(DWORD ms = 20000) const { return m_event.wait(ms); }

 private:
  Event m_event;
};

class FakeOnl : public OnlVarServices {
 public:
  explicit FakeOnl(bool drive) : m_drive(drive) {}
  ~FakeOnl() override {
    FakeOnlState& s = fakeOnl();
    ++s.destroyed;
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.destroyedEvent != nullptr) s.destroyedEvent->set();
  }
  void setJobID(DWORD jobID) override { m_job = jobID; }
  DWORD getMaxReadCount() const override {
    std::lock_guard<std::mutex> guard(fakeOnl().lock);
    return m_drive ? fakeOnl().driveMaxRead : 0x7FFFFFFF;
  }
  HRESULT getASynchValOnlineStart(DWORD, IMC_YDBDecode*, IReadVarAsyncCallback*, DWORD, OnlStartResult& start,
                                  CJEntry&, DWORD* pdwRet) override {
    FakeOnlState& s = fakeOnl();
    s.add("start:" + std::to_string(m_job));
    std::lock_guard<std::mutex> guard(s.lock);
    start.rtService = s.startRtService;
    start.action = s.startAction;
    *pdwRet = s.startRet;
    return S_OK;
  }
  HRESULT getASynchValOnlineStart(DWORD, IMC_YDBDecode*, IReadVarAsyncCallback*, DWORD, DWORD* pRT,
                                  DWORD* pdwRet) override {
    fakeOnl().add("startCJ:" + std::to_string(m_job));
    *pRT = 0;
    *pdwRet = 0;
    return S_OK;
  }
  HRESULT updateJob(DWORD cj, DWORD* pdwRet) override {
    fakeOnl().add("updateCJ:" + std::to_string(cj));
    *pdwRet = 0;
    return S_OK;
  }
  HRESULT cancelASynch(DWORD jobID, DWORD* pdwRet, const CJEntry&) override {
    FakeOnlState& s = fakeOnl();
    s.add(std::string(m_drive ? "drive-" : "") + "cancel:" + std::to_string(jobID));
    std::function<void()> hook;
    HANDLE hold = nullptr;
    {
      std::lock_guard<std::mutex> guard(s.lock);
      hook = std::exchange(s.onCancel, nullptr);
      hold = s.cancelHold;
      if (hold != nullptr) SetEvent(s.cancelEntered);
    }
    if (hook) hook();
    if (hold != nullptr) WaitForSingleObject(hold, INFINITE);
    *pdwRet = 0;
    return S_OK;
  }
  HRESULT cancelMember(DWORD jobID, DWORD* pdwRet, OnlCancelResult& cancel, CJEntry& entry) override {
    FakeOnlState& s = fakeOnl();
    s.add("cancelMember:" + std::to_string(jobID));
    std::function<void()> hook;
    HANDLE hold = nullptr;
    {
      std::lock_guard<std::mutex> guard(s.lock);
      cancel = s.memberCancel;
      if (s.memberCancelDescribes != 0) entry.jobId = s.memberCancelDescribes;
      hook = std::exchange(s.onCancel, nullptr);
      hold = s.cancelHold;
      if (hold != nullptr) SetEvent(s.cancelEntered);
    }
    if (hook) hook();
    if (hold != nullptr) WaitForSingleObject(hold, INFINITE);
    *pdwRet = 0;
    return S_OK;
  }
  HRESULT extractCJobResponse(DWORD jobID, const VARIANT&, const VARIANT&, const VARIANT&, const CJEntry&,
                              DWORD* pdwRet) override {
    fakeOnl().add("extract-values:" + std::to_string(jobID));
    *pdwRet = 0;
    return S_OK;
  }
  HRESULT extractCJobResponse(DWORD jobID, IUnknown*, const CJEntry&, DWORD* pdwRet) override {
    FakeOnlState& s = fakeOnl();
    s.add("extract-ydb:" + std::to_string(jobID));
    std::function<void()> hook;
    {
      std::lock_guard<std::mutex> guard(s.lock);
      *pdwRet = 0;
      if (!s.extractYdbRets.empty()) {
        *pdwRet = s.extractYdbRets.front();
        s.extractYdbRets.pop_front();
      }
      hook = std::exchange(s.onExtractYdb, nullptr);
    }
    if (hook) hook();
    return S_OK;
  }
  HRESULT resolveASynchValOnline(MCVarVariantList&, DWORD jobID, IUnknown*, DWORD* pdwRet) override {
    FakeOnlState& s = fakeOnl();
    s.add("resolve:" + std::to_string(jobID));
    std::function<void()> hook;
    {
      std::lock_guard<std::mutex> guard(s.lock);
      *pdwRet = s.resolveRet;
      hook = std::exchange(s.onResolve, nullptr);
    }
    if (hook) hook();
    return S_OK;
  }
  DWORD endedCollectionJob() const override {
    std::lock_guard<std::mutex> guard(fakeOnl().lock);
    return fakeOnl().endedCJ;
  }
  HRESULT DeleteAsynchJob(DWORD jobID, DWORD* pdwRet) override {
    fakeOnl().add("deleteAsynch:" + std::to_string(jobID));
    *pdwRet = 0;
    return S_OK;
  }
  // Each item reads the number of its call; as every back-end does, the last call of a request
  // gives the items of all its variables, in request order, in its own list.
  HRESULT getSynchValOnline(const SyAddrDescr&, MCVarVariantList& items, DWORD* pdwRet, DWORD curr,
                            DWORD currLast, VARIANT*, VARIANT*) override {
    if (curr <= 1) m_gathered.clear();
    for (MCVarVariant& item : items) {
      item.setValueBits(curr);
      item.setAccessResult(MCVarVariant::kAccessed);
    }
    m_gathered.insert(m_gathered.end(), items.begin(), items.end());
    if (curr == currLast) {
      items = std::move(m_gathered);
      m_gathered.clear();
      std::lock_guard<std::mutex> guard(fakeOnl().lock);
      fakeOnl().batchEnds.emplace_back(curr, currLast);
    }
    *pdwRet = 0;
    return S_OK;
  }
  // The callback threads write nothing.
  HRESULT setSynchValOnline(const SyAddrDescr&, const MCVarVariantList&, DWORD*, DWORD, DWORD, VARIANT*, DWORD*,
                            LPSTR**, IUnknown*) override {
    return E_NOTIMPL;
  }
  HRESULT setSynchValOnlineExcl(const SyAddrDescr&, const MCVarVariantList&, DWORD*, DWORD, DWORD, VARIANT*, DWORD*,
                                LPSTR**, IUnknown*) override {
    return E_NOTIMPL;
  }

 private:
  bool m_drive;
  DWORD m_job = 0;
  MCVarVariantList m_gathered;  // the request's items so far
};

inline std::unique_ptr<OnlVarServices> makeFakeOnl(IUnknown*, bool drive) { return std::make_unique<FakeOnl>(drive); }

// A thread of the device owner's for collection job cj (kind of its record; drive: the drive's);
// false when none came up.
inline bool setUpCollectionJob(SyDeviceJobs& device, DWORD cj, DWORD kind, bool drive = false) {
  auto made = std::make_shared<bool>(false);
  const bool ran = device.submit(
      [cj, kind, drive, made](SyDeviceJobs::Jobs& jobs) {
        CJEntry record{};
        VariantInit(&record.value);
        record.kind = kind;
        record.jobId = cj;
        record.cyclic = 1;
        SyDeviceJobs::Jobs::Sinks sinks;
        *made = jobs.setUp(cj, record, drive, sinks);
      },
      20000);
  return ran && *made;
}

// A cyclic job record of one job.
inline CJEntry cyclicJob(DWORD jobID, DWORD kind = kJobKindSingle) {
  CJEntry entry{};
  VariantInit(&entry.value);
  entry.kind = kind;
  entry.jobId = jobID;
  entry.cyclic = 1;
  return entry;
}

// Values and qualities of one report: n VT_I4 values, quality 192 each.
struct Report {
  VARIANT values;
  VARIANT qualities;
  VARIANT handle;
  Report(DWORD jobID, std::initializer_list<LONG> numbers) {
    VariantInit(&values);
    VariantInit(&qualities);
    VariantInit(&handle);
    values.vt = VT_ARRAY | VT_VARIANT;
    values.parray = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(numbers.size()));
    qualities.vt = VT_ARRAY | VT_I2;
    qualities.parray = SafeArrayCreateVector(VT_I2, 0, static_cast<ULONG>(numbers.size()));
    LONG i = 0;
    for (LONG n : numbers) {
      VARIANT v;
      VariantInit(&v);
      v.vt = VT_I4;
      v.lVal = n;
      SHORT q = 192;
      SafeArrayPutElement(values.parray, &i, &v);
      SafeArrayPutElement(qualities.parray, &i, &q);
      ++i;
    }
    handle.vt = VT_UI4;
    handle.ulVal = jobID;
  }
  ~Report() {
    VariantClear(&values);
    VariantClear(&qualities);
  }
  Report(const Report&) = delete;
  Report& operator=(const Report&) = delete;
  HRESULT sendTo(IReadVarAsyncCallback* sink) const { return sink->OnDataChanged(values, qualities, handle); }
};

class CbJobsTest : public settings_test::SettingsTest {
 protected:
  void SetUp() override {
    fakeOnl().reset();
    previousFactory = setOnlVarServicesFactory(&makeFakeOnl);
    thread_test::setStartTimeOut(env, thread_test::kLoadedMachineStartTimeOut);
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    client = testhost::make<testhost::CRecordingReadVarCallback>();
    ASSERT_TRUE(client);
  }
  void TearDown() override {
    handler.reset();
    client.Release();
    PlatformWaitForThreads(20000);  // the auto-deleting callback threads
    setOnlVarServicesFactory(previousFactory);
    CSyCBThread::setReleaseWaitForTests(CSyCBThread::kReleaseWaitMs);
    CoUninitialize();
  }
  IUnknown* clientUnk() { return static_cast<IReadVarAsyncCallback*>(client.p); }
  // An online job (cyclic single job) for the client, its start returned; the sinks into the out
  // pointers.
  bool insertOnline(DWORD jobID, CComPtr<IMC_YDBDecode>& decode, CComPtr<IReadVarAsyncCallback>& sink,
                    const CJEntry& entry, BYTE drive = 0, IUnknown* pClient = nullptr) {
    return handler->insertClientAndMakeThread(pClient != nullptr ? pClient : clientUnk(), nullptr, jobID, drive,
                                              SyDecodeList{}, &decode, &sink, &entry) &&
           (entry.cyclic == 0 || handler->handOut(jobID));
  }

  OnlVarServicesFactory previousFactory = nullptr;
  std::unique_ptr<SyCallbackHandler> handler = std::make_unique<SyCallbackHandler>(nullptr, nullptr);
  CComPtr<testhost::CRecordingReadVarCallback> client;
};

}  // namespace cbjobs
