// A cyclic online read whose device reports from a thread of its own: the values reach the
// client while the object's thread goes on, and none arrives after the cancellation, also when
// the collection-job server holds the cancel's removal.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "bo/bfcfg/bo_config.h"
#include "config_probe.h"
#include "co/settings/co_settings.h"
#include "onl/YDBservice/yconfigx.h"
#include "online_config_fixture.h"
#include "platform/com_object.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "platform/wintime.h"
#include "test_support/threads.h"
#include "testhost/device.h"
#include "testhost/objects.h"
#include "testhost/read_var_callback.h"

namespace {

constexpr GUID kMtObject = platform::makeGuid("7A4C2E19-6B3D-4F58-8C71-0E2D9B4A5C36");
constexpr QVX_VersionStamp kMtStructure{platform::makeGuid("B1C2D3E4-0001-4000-8000-000000000011"), 1, 1};
constexpr QVX_VersionStamp kMtData{platform::makeGuid("B1C2D3E4-0002-4000-8000-000000000012"), 1, 0};

class OnlineThreadsTest : public cfgtest::OnlineConfigFixture {
 protected:
  OnlineThreadsTest() : OnlineConfigFixture(kMtObject, kMtData, kMtStructure) {
    client = testhost::make<testhost::CRecordingReadVarCallback>();
  }
  ~OnlineThreadsTest() override {
    releaseObjects();
    client.Release();
  }

  CComPtr<testhost::CRecordingReadVarCallback> client;
};

}  // namespace

TEST_F(OnlineThreadsTest, DeviceCyclesOnItsOwnThreadReachTheClient) {
  ASSERT_EQ(CCoSettings::setValue(1, CBoConfig::kCyclicThreadSetting, 1), 0);
  StASMBfOperandPtr x = cont.getOperandByName(String("x"));
  ASSERT_TRUE(x);
  CfgHdl hdls[] = {config->operandToCfgHdl(*x)};
  DWORD job = 0;
  DWORD ret = 0x55;
  ASSERT_EQ(config->readCfgAsynchByHdl(1, hdls, CFG_ACC_ONLINE, 20, static_cast<IReadVarAsyncCallback*>(client.p),
                                       &job, &ret),
            S_OK);
  ASSERT_EQ(ret, 0u);

  std::thread cycles([this] {
    for (int i = 0; i < 3; ++i) device->runCycle();
  });
  EXPECT_TRUE(client->waitForCalls(3, 10000));
  cycles.join();
  for (const auto& call : client->calls()) EXPECT_EQ(call.handle, job);

  ASSERT_EQ(config->cancelCfgAsynchService(job, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  // The job's thread tells the client that the job ended; no value follows.
  ASSERT_TRUE(client->waitForCalls(4, 10000));
  std::thread late([this] { device->runCycle(); });
  late.join();
  const auto calls = client->calls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls.back().scalarQuality, kQualityJobEnded);
}

namespace {

constexpr DWORD kWait = 20000;
// How long a cancel may take that waits for nothing of a silent server: the short bound (a
// second) and slack for a loaded machine.
constexpr ULONGLONG kPromptMs = 2000;

using test_support::BoundedCall;

// The server's removal of a job held until the scope ends (or release).
class HeldRemoval {
 public:
  explicit HeldRemoval(testhost::CHostDevice& device) {
    device.holdNextCall("removeJob", m_entered.get(), m_release.get());
  }
  ~HeldRemoval() { release(); }
  HeldRemoval(const HeldRemoval&) = delete;
  HeldRemoval& operator=(const HeldRemoval&) = delete;
  [[nodiscard]] bool reached() const { return WaitForSingleObject(m_entered.get(), kWait) == WAIT_OBJECT_0; }
  void release() const { SetEvent(m_release.get()); }

 private:
  UniqueHandle m_entered{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  UniqueHandle m_release{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
};

}  // namespace

// A client's cancel of a cyclic read in a collection job while the collection-job server holds
// the removal: the cancel returns within the short bound and answers success, the read tells its
// client nothing more, and once the server answers what the removal leaves is made: the
// collection job goes on with the other read or goes with its last one; nothing stays at the
// server, on the device or in the bookkeeping, and no thread is left. Control: the server
// answering.
TEST_F(OnlineThreadsTest, ACancelAtASilentServerReturnsWithinTheShortBound) {
  struct Case {
    const char* name;
    bool otherRead;  // a second read of the cycle: the collection job goes on without the first
  };
  const Case cases[] = {{"a read whose collection job goes on", true}, {"the collection job's last read", false}};
  StASMBfOperandPtr x = cont.getOperandByName(String("x"));
  StASMBfOperandPtr y = cont.getOperandByName(String("y"));
  ASSERT_TRUE(x && y);
  CfgHdl xs[] = {config->operandToCfgHdl(*x)};
  CfgHdl ys[] = {config->operandToCfgHdl(*y)};
  for (const Case& c : cases) {
    for (const bool held : {true, false}) {
      SCOPED_TRACE(testing::Message() << c.name << (held ? ", the server holds the removal" : ", the server answers"));
      client = testhost::make<testhost::CRecordingReadVarCallback>();
      CComPtr<testhost::CRecordingReadVarCallback> other = testhost::make<testhost::CRecordingReadVarCallback>();
      DWORD cancelled = 0;
      DWORD staying = 0;
      DWORD ret = 0x55;
      ASSERT_EQ(config->readCfgAsynchByHdl(1, xs, CFG_ACC_ONLINE, 100, static_cast<IReadVarAsyncCallback*>(client.p),
                                           &cancelled, &ret),
                S_OK);
      ASSERT_EQ(ret, 0u);
      if (c.otherRead) {
        ASSERT_EQ(config->readCfgAsynchByHdl(1, ys, CFG_ACC_ONLINE, 100, static_cast<IReadVarAsyncCallback*>(other.p),
                                             &staying, &ret),
                  S_OK);
        ASSERT_EQ(ret, 0u);
      }
      ASSERT_EQ(device->cjServerJobs().size(), 1u);
      ASSERT_GE(device->runCycle(), 1u);
      ASSERT_TRUE(client->waitForCalls(1, kWait)) << "the read delivers nothing";
      size_t toldBeforeReturn = 0;
      {
        HeldRemoval hold(*device);
        if (!held) hold.release();
        HRESULT hr = E_FAIL;
        DWORD answer = 0x55;
        const ULONGLONG before = GetTickCount64();
        BoundedCall cancel([&] { hr = config->cancelCfgAsynchService(cancelled, &answer); });
        const bool prompt = cancel.returnedWithin(kPromptMs);
        const ULONGLONG took = GetTickCount64() - before;
        toldBeforeReturn = client->calls().size();
        EXPECT_TRUE(hold.reached()) << "the removal never reached the server";
        EXPECT_TRUE(prompt) << "the cancel waited for the silent server";
        EXPECT_LT(took, kPromptMs);
        hold.release();
        ASSERT_TRUE(cancel.returnedWithin(kWait));
        EXPECT_EQ(hr, S_OK);
        EXPECT_EQ(answer, 0u);
      }
      EXPECT_FALSE(config->hasJob(cancelled));
      if (c.otherRead) {
        // (Held: the removal's rest may still be under way, so the cycle is left to the control.)
        if (!held) {
          const size_t before = other->calls().size();
          ASSERT_GE(device->runCycle(), 1u);
          ASSERT_TRUE(other->waitForCalls(before + 1, kWait)) << "the read left got nothing more";
          EXPECT_EQ(other->calls().back().handle, staying);
        }
        ASSERT_EQ(config->cancelCfgAsynchService(staying, &ret), S_OK);
        EXPECT_EQ(ret, 0u);
      }
      EXPECT_TRUE(PlatformWaitForThreads(kWait)) << "a thread of the reads still runs";
      EXPECT_EQ(config->jobCount(), 0u);
      EXPECT_TRUE(device->cjServerJobs().empty());
      EXPECT_TRUE(device->cyclicJobs().empty());
      EXPECT_EQ(device->runCycle(), 0u);
      EXPECT_EQ(client->calls().size(), toldBeforeReturn) << "a callback of the job came after its cancel returned";
      config->removeAllAsyncServices();
    }
  }
}
