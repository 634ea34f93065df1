// A cyclic online read whose device reports from a thread of its own: the values reach the
// client while the object's thread goes on, and none arrives after the cancellation.
#include <gtest/gtest.h>

#include <thread>

#include "../../co/settings/settings_test_env.h"
#include "../bf/bf_test_support.h"
#include "bo/bfcfg/bo_config.h"
#include "config_probe.h"
#include "co/settings/co_settings.h"
#include "onl/IVarService/onl_var_services_factory.h"
#include "onl/YDBservice/yconfigx.h"
#include "platform/com_object.h"
#include "testhost/device.h"
#include "testhost/objects.h"
#include "testhost/project.h"
#include "testhost/read_var_callback.h"

namespace {

constexpr GUID kMtObject = platform::makeGuid("7A4C2E19-6B3D-4F58-8C71-0E2D9B4A5C36");
constexpr QVX_VersionStamp kMtStructure{platform::makeGuid("B1C2D3E4-0001-4000-8000-000000000011"), 1, 1};
constexpr QVX_VersionStamp kMtData{platform::makeGuid("B1C2D3E4-0002-4000-8000-000000000012"), 1, 0};

class OnlineThreadsTest : public ::testing::Test {
 protected:
  // The job's thread decodes the device's replies with the back-ends the component installs.
  OnlineThreadsTest() : previousFactory(setOnlVarServicesFactory(&createOnlVarServices)) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    table.fillWithSymbols(types);
    EXPECT_TRUE(cont.init());
    cont.restoreCfgVarStamps(kMtData, kMtStructure);
    config = testhost::make<cfgtest::CConfigProbe>();
    config->startIn(GS_Exclusive);
    EXPECT_TRUE(config->setBfInstCont(&cont, 0));
    project = testhost::make<testhost::CHostProject>();
    testhost::ProjectObject object;
    object.name = "Heater_2";
    object.logicalAddress = 3 | (0x22u << 16);
    object.stateFlags = 0xE0;  // the project holds the device consistent
    project->setObject(kMtObject, object);
    config->CObjIdHolder::init(kMtObject);
    config->setContext(project->contextOf(kMtObject));
    device = testhost::make<testhost::CHostDevice>();
    config->setOnline(static_cast<IJ6Online*>(device.p));
    client = testhost::make<testhost::CRecordingReadVarCallback>();
  }
  ~OnlineThreadsTest() override {
    config.Release();
    device.Release();
    project.Release();
    client.Release();
    CoUninitialize();
    setOnlVarServicesFactory(previousFactory);
  }

  OnlVarServicesFactory previousFactory;

  settings_test::SettingsEnvironment settings;
  bftest::BfTable table;
  bftest::TestTypCont types{&table.holder};
  cfgtest::CfgCont cont{&table.holder, &types};
  CComPtr<cfgtest::CConfigProbe> config;
  CComPtr<testhost::CHostProject> project;
  CComPtr<testhost::CHostDevice> device;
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
