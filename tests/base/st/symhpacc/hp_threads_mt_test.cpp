// The high-priority threads: handlers that start an accessor in a thread of its own, the
// accessor reached from other threads through the global interface table, its writes arriving
// at the device double from the accessor's thread, the answer time-out against a connection
// that does not answer, and the process-data factory.
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../symacc/sy_engine_fixtures.h"
#include "base/st/symhpacc/hp_pzd_thread.h"
#include "base/st/symhpacc/hp_sym_thread.h"
#include "co/com/co_thread.h"
#include "hp_fixtures.h"
#include "platform/wintime.h"
#include "test_support/threads.h"

namespace {

using hptest::HighPrioWorld;
using test_support::bitsOf;
using test_support::r4;

class HighPrioThreads : public ::testing::Test, public HighPrioWorld {
 protected:
  // The thread the accessor opened its connection on.
  DWORD accessorThread() { return service().calls().at(0).thread; }
};

TEST_F(HighPrioThreads, WithoutOnlineServiceNoThreadStarts) {
  CHighPrioSymAccHandler handler;
  CComPtr<IUnknown> out;
  EXPECT_EQ(handler.createHighPrioSymAcc(nullptr, ctx(), out), kHpHandlerNotOnline);
  EXPECT_FALSE(handler.hasAccessor());
  EXPECT_EQ(handler.removeHighPrioSymAcc(), 0u);  // "no Entry"
  EXPECT_TRUE(service().calls().empty());
}

// Two host threads write through the accessor; every write runs on the accessor's thread and
// reaches the device; removal shuts the accessor down there.
TEST_F(HighPrioThreads, WritesReachTheDeviceFromTheAccessorsThread) {
  CHighPrioSymAccHandler handler;
  CComPtr<IUnknown> out;
  ASSERT_EQ(handler.createHighPrioSymAcc(online(), ctx(), out), 0u);
  ASSERT_TRUE(out);
  CComPtr<IUnknown> again;
  EXPECT_EQ(handler.createHighPrioSymAcc(online(), ctx(), again), kHpHandlerExists);
  EXPECT_FALSE(again);
  ASSERT_EQ(service().calls().size(), 1u);
  EXPECT_NE(accessorThread(), GetCurrentThreadId());

  CComQIPtr<IMC_HighPrioSymAccInit> init(out);
  ASSERT_TRUE(init);
  DWORD ret = 0xDEAD;
  ASSERT_EQ(init->setVarAccess(ESProtectObject, realVariable(), r4(0).v, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  CComQIPtr<IMC_HighPrioSymAcc> acc(out);
  ASSERT_TRUE(acc);
  constexpr int kWrites = 20;
  auto writer = [&](float base) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    for (int i = 0; i < kWrites; ++i) {
      DWORD result = 0xDEAD;
      EXPECT_EQ(acc->writeValue(r4(base + static_cast<float>(i)).v, &result), S_OK);
      EXPECT_EQ(result, 0u);
    }
    CoUninitialize();
  };
  std::thread first(writer, 100.0f);
  std::thread second(writer, 200.0f);
  first.join();
  second.join();
  const std::vector<testhost::DeviceRequest> requests = device->requests();
  ASSERT_GE(requests.size(), static_cast<size_t>(2 * kWrites));
  for (const testhost::DeviceRequest& request : requests) EXPECT_EQ(request.threadId, accessorThread());
  const ULONGLONG last = device->variable({hptest::kObject, hptest::kVarAddress});
  EXPECT_TRUE(last == bitsOf(100.0f + kWrites - 1) || last == bitsOf(200.0f + kWrites - 1));

  acc.Release();
  init.Release();
  out.Release();
  EXPECT_EQ(handler.removeHighPrioSymAcc(), 0u);
  EXPECT_FALSE(handler.hasAccessor());
  ASSERT_EQ(service().calls().size(), 2u);
  EXPECT_EQ(service().calls()[1].method, "close");
  EXPECT_EQ(service().calls()[1].thread, accessorThread());
}

// The engine names the variable; the host's write then lands at its address on the device.
TEST_F(HighPrioThreads, TheEngineSetsUpTheAccessorsVariable) {
  sytest::EngineFixture engine;
  sytest::TableBuilder sys;
  sys.sysVar("pos", ST_DINT);
  std::unique_ptr<sytest::TestSymbTable> sysTable = sytest::systemVariables(sys);
  engine.owner.cont.insertStab(1, sysTable.get(), true, false, nullptr);
  engine.owner.cont.setLogAddr(CLogAddr(3, hptest::kObject));
  sysTable->initAddressContext(0x00050001);

  CHighPrioSymAccHandler handler;
  CComPtr<IUnknown> out;
  ASSERT_EQ(handler.createHighPrioSymAcc(online(), ctx(), out), 0u);
  DWORD ret = 0xDEAD;
  ASSERT_EQ(engine.engine.initHighPrioSymAcc("pos", out, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  CComQIPtr<IMC_HighPrioSymAcc> acc(out);
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_I4;
  value.lVal = 4711;
  ASSERT_EQ(acc->writeValue(value, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(device->variable({hptest::kObject, 0}), 4711u);
  acc.Release();
  out.Release();
  EXPECT_EQ(handler.removeHighPrioSymAcc(), 0u);
}

// A connection that does not answer: the create gives up after the answer time-out, the
// handler is idle again, and once the connection answers the thread shuts its accessor down
// and ends.
TEST_F(HighPrioThreads, CreateGivesUpWhenTheThreadDoesNotAnswer) {
  service().holdOpen();
  CHighPrioSymAccHandler handler;
  CComPtr<IUnknown> out;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(handler.createHighPrioSymAcc(online(), ctx(), out), kHpHandlerFailed);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(kHighPrioAnswerTimeOut - 100));
  EXPECT_FALSE(out);
  EXPECT_FALSE(handler.hasAccessor());
  service().release();
  ASSERT_TRUE(service().waitForCalls(2, 10000));
  EXPECT_EQ(service().calls()[1].method, "close");
}

// A connection that does not answer its closing: the removal gives up after the answer
// time-out, the handler is idle again, and once the connection answers the thread ends.
TEST_F(HighPrioThreads, RemovalGivesUpWhenTheThreadDoesNotAnswer) {
  CHighPrioSymAccHandler handler;
  CComPtr<IUnknown> out;
  ASSERT_EQ(handler.createHighPrioSymAcc(online(), ctx(), out), 0u);
  out.Release();
  service().holdClose();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(handler.removeHighPrioSymAcc(), kHpHandlerFailed);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(kHighPrioAnswerTimeOut - 100));
  EXPECT_FALSE(handler.hasAccessor());
  ASSERT_TRUE(service().waitForCalls(2, 10000));
  EXPECT_EQ(service().calls()[1].method, "close");
  service().release();
}

// The handler (its instance) goes while the thread of a removal that gave up still waits at the
// connection: the handler's end returns at once, and the thread ends by itself once the
// connection answers. (A connection that answers late whatever happens bounds a waiting end.)
TEST_F(HighPrioThreads, TheHandlersEndLeavesAThreadHeldAtTheConnectionToEndByItself) {
  constexpr DWORD kLateMs = 8000;  // past the removal's own answer time-out
  constexpr DWORD kAtOnceMs = 1000;
  constexpr DWORD kEndMs = 10000;
  const LONG threadsBefore = CCoThread::liveThreadCount();
  test_support::LateAnswer connection([this] { service().release(); }, kLateMs);
  ULONGLONG start = 0;
  {
    CHighPrioSymAccHandler handler;
    CComPtr<IUnknown> out;
    ASSERT_EQ(handler.createHighPrioSymAcc(online(), ctx(), out), 0u);
    out.Release();
    service().holdClose();
    ASSERT_EQ(handler.removeHighPrioSymAcc(), kHpHandlerFailed);
    start = GetTickCount64();
  }
  const ULONGLONG took = GetTickCount64() - start;
  EXPECT_EQ(CCoThread::liveThreadCount(), threadsBefore + 1) << "the handler's end waited for the thread";
  connection.answerNow();
  EXPECT_LT(took, kAtOnceMs);
  EXPECT_TRUE(CCoThread::waitForLiveThreads(kEndMs));
  EXPECT_EQ(CCoThread::liveThreadCount(), threadsBefore);
}

TEST_F(HighPrioThreads, TheSystemsProcessDataFactoryMakesNoThread) {
  CHighPrioPZDAccHandler handler;
  CComPtr<IUnknown> out;
  EXPECT_EQ(handler.createHighPrioPZDAcc(nullptr, ctx(), out), kHpHandlerNotOnline);
  EXPECT_EQ(handler.createHighPrioPZDAcc(online(), ctx(), out), kHpHandlerFailed);
  EXPECT_FALSE(out);
  EXPECT_EQ(handler.getHighPrioPZDAcc(out), kHpHandlerFailed);
  EXPECT_EQ(handler.removeHighPrioPZDAcc(), 0u);
  EXPECT_TRUE(service().calls().empty());
}

// A handler whose factory makes the two-variable kind.
class SdTOHandler : public CHighPrioPZDAccHandler {
 public:
  std::unique_ptr<CHighPrioPZDAccThread> createPZDAccThread() override {
    return std::make_unique<CHighPrioPZDAccSdTOThread>();
  }
};

TEST_F(HighPrioThreads, AProcessDataKindLivesInItsThread) {
  SdTOHandler handler;
  CComPtr<IUnknown> out;
  ASSERT_EQ(handler.createHighPrioPZDAcc(online(), ctx(), out), 0u);
  CComPtr<IUnknown> published;
  EXPECT_EQ(handler.getHighPrioPZDAcc(published), 0u);
  EXPECT_EQ(handler.createHighPrioPZDAcc(online(), ctx(), published), kHpHandlerExists);
  ASSERT_EQ(service().calls().size(), 1u);
  EXPECT_EQ(service().calls()[0].conType, 1u);
  EXPECT_NE(accessorThread(), GetCurrentThreadId());
  CComQIPtr<IMC_HighPrioPZDAccInit> init(out);
  ASSERT_TRUE(init);
  BYTE addresses[20] = {};
  DWORD ret = 0xDEAD;
  ASSERT_EQ(init->setVarAccess(ESProtectObject, 2, addresses, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  init.Release();
  published.Release();
  out.Release();
  EXPECT_EQ(handler.removeHighPrioPZDAcc(), 0u);
  ASSERT_EQ(service().calls().size(), 2u);
  EXPECT_EQ(service().calls()[1].thread, accessorThread());
}

// A handler whose factory makes the drive's kind.
class TODrvHandler : public CHighPrioPZDAccHandler {
 public:
  std::unique_ptr<CHighPrioPZDAccThread> createPZDAccThread() override {
    return std::make_unique<CHighPrioPZDAccTODrvThread>();
  }
};

// Two host threads write process data; every write reaches the drive from the accessor's thread.
TEST_F(HighPrioThreads, ProcessDataWritesReachTheDriveFromTheAccessorsThread) {
  TODrvHandler handler;
  CComPtr<IUnknown> out;
  ASSERT_EQ(handler.createHighPrioPZDAcc(online(), ctx(), out), 0u);
  CComQIPtr<IMC_HighPrioPZDAcc> acc(out);
  ASSERT_TRUE(acc);
  constexpr int kWrites = 20;
  auto writer = [&](WORD base) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    for (int i = 0; i < kWrites; ++i) {
      ESPZDData data{};
      data.stw = static_cast<WORD>(base + i);
      data.hsw.vt = VT_UI4;
      data.hsw.ulVal = 1000;
      DWORD result = 0xDEAD;
      EXPECT_EQ(acc->writePZD(data, &result), S_OK);
      EXPECT_EQ(result, 0u);
    }
    CoUninitialize();
  };
  std::thread first(writer, WORD{0x100});
  std::thread second(writer, WORD{0x200});
  first.join();
  second.join();
  const std::vector<testhost::DriveCall> calls = device->driveCalls();
  ASSERT_EQ(calls.size(), static_cast<size_t>(2 * kWrites));
  for (const testhost::DriveCall& call : calls) {
    EXPECT_EQ(call.method, "WriteExclusive");
    EXPECT_EQ(call.threadId, accessorThread());
  }
  acc.Release();
  out.Release();
  EXPECT_EQ(handler.removeHighPrioPZDAcc(), 0u);
}

}  // namespace
