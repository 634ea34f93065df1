// The configuration access's cyclic reads and the owner of the device's collection jobs: a read
// meeting a collection job at the server that no thread serves, a client's cancel whose removal
// the server puts off ("retry later"), and a read the end of all jobs overtakes. Faults enter through the device
// double's server.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "bo/bfcfg/bo_config.h"
#include "config_probe.h"
#include "hostif/symbol.h"
#include "online_config_fixture.h"
#include "platform/com_object.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "platform/wintime.h"
#include "test_support/threads.h"
#include "testhost/device.h"
#include "testhost/objects.h"
#include "testhost/read_var_callback.h"

// Named: the suite compiles in unity batches with the other files of the folder.
namespace config_device_jobs_test {

constexpr GUID kObject = platform::makeGuid("7A4C2E19-6B3D-4F58-8C71-0E2D9B4A5C38");
constexpr QVX_VersionStamp kStructure{platform::makeGuid("B1C2D3E4-0001-4000-8000-000000000031"), 1, 1};
constexpr QVX_VersionStamp kData{platform::makeGuid("B1C2D3E4-0002-4000-8000-000000000032"), 1, 0};
constexpr DWORD kWait = 20000;
constexpr DWORD kPeriod = 100;
// The owner makes a removal the server put off again every 50 ms: well within this.
constexpr DWORD kRetriedWithinMs = 3000;
// A hold the test leaves in place is answered this late, so that no test hangs.
constexpr DWORD kLateMs = 5000;
// Long enough for a delivery under way to reach its client.
constexpr DWORD kSettleMs = 250;
using Reader = CComPtr<testhost::CRecordingReadVarCallback>;

using testhost::endsOf;

using test_support::eventually;

// A configuration object online on the device double, in the multithreaded apartment.
class ConfigDeviceJobs : public cfgtest::OnlineConfigFixture {
 protected:
  ConfigDeviceJobs() : OnlineConfigFixture(kObject, kData, kStructure) {}
  ~ConfigDeviceJobs() override {
    config->removeAllAsyncServices();
    releaseObjects();
    EXPECT_TRUE(PlatformWaitForThreads(kWait));
  }
  // A cyclic online read of the variable name for client: its job; the answer into *ret.
  DWORD read(IReadVarAsyncCallback* client, const char* name, DWORD cycle, DWORD* ret) {
    StASMBfOperandPtr operand = cont.getOperandByName(String(name));
    EXPECT_TRUE(operand) << name;
    if (!operand) return 0;
    CfgHdl hdls[] = {config->operandToCfgHdl(*operand)};
    DWORD job = 0;
    *ret = 0xDEAD;
    EXPECT_EQ(config->readCfgAsynchByHdl(1, hdls, CFG_ACC_ONLINE, cycle, client, &job, ret), S_OK);
    return job;
  }
  void expectNothingLeft() {
    EXPECT_TRUE(PlatformWaitForThreads(kWait)) << "a thread of the reads still runs";
    EXPECT_TRUE(device->cyclicJobs().empty()) << device->cyclicJobs().size() << " jobs left on the device";
    EXPECT_TRUE(device->cjServerJobs().empty())
        << device->cjServerJobs().size() << " collection jobs left at the server";
  }
};

// The server keeps a collection job of the read's period that no thread serves (another client
// of the server left it). A configuration read of the period does not join it, which would never
// deliver: that collection job is removed, the server asked again, and the read delivers.
TEST_F(ConfigDeviceJobs, AReadJoinsNoCollectionJobNoThreadServes) {
  // A first read of the period shows the kind of its collection jobs.
  Reader first = testhost::make<testhost::CRecordingReadVarCallback>();
  DWORD ret = 0;
  const DWORD shown = read(first, "x", kPeriod, &ret);
  ASSERT_EQ(ret, 0u);
  ASSERT_EQ(device->cjServerJobs().size(), 1u);
  const DWORD kind = device->cjServerJobs().begin()->second.kind;
  ASSERT_EQ(config->cancelCfgAsynchService(shown, &ret), S_OK);
  ASSERT_TRUE(device->cjServerJobs().empty());
  // Another client of the server sets one up of the period and leaves it.
  DWORD orphan = 0;
  DWORD status = 0;
  DWORD setUp = 0xDEAD;
  ASSERT_EQ(device->getNewESJobID(&orphan, &status), S_OK);
  ASSERT_EQ(device->initCJService(kPeriod, kind, orphan, nullptr, &setUp), S_OK);
  ASSERT_EQ(setUp, 0u);

  Reader client = testhost::make<testhost::CRecordingReadVarCallback>();
  const DWORD job = read(client, "x", kPeriod, &ret);
  ASSERT_EQ(ret, 0u);
  EXPECT_EQ(device->cjServerJobs().count(orphan), 0u) << "the collection job no thread serves stayed";
  ASSERT_GE(device->runCycle(), 1u);
  EXPECT_TRUE(client->waitForCalls(1, kWait)) << "the read joined the collection job no thread serves";
  ASSERT_EQ(config->cancelCfgAsynchService(job, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  expectNothingLeft();
}

// A client's cancel whose removal the server puts off once ("retry later"), at either of its
// calls, while another read of the device goes on: the cancel is final for its client (success,
// its end told once), and the device's owner makes the removal again, so that only the other
// read stays on the device and at the server. Once that one is cancelled too nothing stays.
TEST_F(ConfigDeviceJobs, ACancelWhoseRemovalTheServerPutsOffIsFinalAndMadeAgain) {
  for (const char* method : {"removeJob", "getJobProperties"}) {
    SCOPED_TRACE(testing::Message() << "the server puts its " << method << " off");
    Reader client = testhost::make<testhost::CRecordingReadVarCallback>();
    DWORD ret = 0;
    const DWORD job = read(client, "x", kPeriod, &ret);
    ASSERT_EQ(ret, 0u);
    // The other read, of another period, keeps the device's owner.
    Reader other = testhost::make<testhost::CRecordingReadVarCallback>();
    const DWORD otherJob = read(other, "y", 3 * kPeriod, &ret);
    ASSERT_EQ(ret, 0u);
    ASSERT_EQ(device->cjServerJobs().size(), 2u);
    device->answerNextCall(method, RPC_E_CALL_REJECTED, 0);
    ASSERT_EQ(config->cancelCfgAsynchService(job, &ret), S_OK);
    EXPECT_EQ(ret, 0u) << "a cancel final for its client answered a failure";
    EXPECT_EQ(endsOf(client->calls(), job), 1);
    EXPECT_TRUE(eventually([&] { return device->cjServerJobs().size() == 1 && device->cyclicJobs().size() == 1; },
                           kRetriedWithinMs))
        << "the removal put off was not made again: " << device->cjServerJobs().size()
        << " collection jobs at the server, " << device->cyclicJobs().size() << " jobs on the device";
    ASSERT_EQ(config->cancelCfgAsynchService(otherJob, &ret), S_OK);
    EXPECT_EQ(ret, 0u);
    expectNothingLeft();
  }
}

// A cyclic read whose first call to the device (the back-end's query of its transport) comes
// back only once the object has ended all its jobs (its shut-down) or its device's (going
// offline): the end came during the start, so the read fails, its client hears nothing, and
// nothing of it stays on the device or at the server.
TEST_F(ConfigDeviceJobs, AReadTheEndOfAllJobsOvertakesFailsAndLeavesNothing) {
  for (const bool offline : {false, true}) {
    SCOPED_TRACE(offline ? "going offline" : "a shut-down");
    Reader client = testhost::make<testhost::CRecordingReadVarCallback>();
    const UniqueHandle entered{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
    const UniqueHandle release{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
    test_support::LateAnswer late{release.get(), kLateMs};
    device->holdNextQuery(uuidof<IJ6YDBService>(), entered.get(), release.get());
    DWORD job = 0;
    DWORD ret = 0;
    test_support::BoundedCall start([&] { job = read(client, "x", kPeriod, &ret); });
    ASSERT_EQ(WaitForSingleObject(entered.get(), kWait), WAIT_OBJECT_0) << "the read asked the device nothing";
    if (offline) {
      EXPECT_EQ(config->removeDeviceAsyncServices(), 0u);
    } else {
      // The object's own end of all jobs (the probe's override of it only counts).
      EXPECT_EQ(config->CSyAsyncServiceHandler::removeAllAsyncServices(), 0u);
    }
    late.answerNow();
    ASSERT_TRUE(start.returnedWithin(kWait));
    EXPECT_NE(ret, 0u) << "a read the end of all jobs overtook answered success";
    EXPECT_FALSE(config->hasJob(job));
    device->setVariable(testhost::DeviceVar{3, 0}, 1);
    static_cast<void>(device->runCycle());
    Sleep(kSettleMs);  // a delivery would come by now
    EXPECT_TRUE(client->calls().empty()) << "the overtaken read's client was called";
    expectNothingLeft();
  }
}

}  // namespace config_device_jobs_test
