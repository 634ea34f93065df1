// A configuration object online on the device double, in the multithreaded apartment: its
// container filled from the test tables and stamped, held consistent by the project, and its
// jobs' threads decoding the device's replies with the back-ends the component installs.
#pragma once

#include <gtest/gtest.h>

#include "../../co/settings/settings_test_env.h"
#include "../bf/bf_test_support.h"
#include "config_probe.h"
#include "onl/IVarService/onl_var_services_factory.h"
#include "platform/com_object.h"
#include "platform/com_runtime.h"
#include "testhost/device.h"
#include "testhost/objects.h"
#include "testhost/project.h"

namespace cfgtest {

class OnlineConfigFixture : public ::testing::Test {
 protected:
  OnlineConfigFixture(const GUID& object, const QVX_VersionStamp& data, const QVX_VersionStamp& structure)
      : previousFactory(setOnlVarServicesFactory(&createOnlVarServices)) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    table.fillWithSymbols(types);
    EXPECT_TRUE(cont.init());
    cont.restoreCfgVarStamps(data, structure);
    config = testhost::make<CConfigProbe>();
    config->startIn(GS_Exclusive);
    EXPECT_TRUE(config->setBfInstCont(&cont, 0));
    project = testhost::make<testhost::CHostProject>();
    testhost::ProjectObject entry;
    entry.name = "Heater_2";
    entry.logicalAddress = 3 | (0x22u << 16);
    entry.stateFlags = 0xE0;  // the project holds the device consistent
    project->setObject(object, entry);
    config->CObjIdHolder::init(object);
    config->setContext(project->contextOf(object));
    device = testhost::make<testhost::CHostDevice>();
    config->setOnline(static_cast<IJ6Online*>(device.p));
  }
  ~OnlineConfigFixture() override {
    releaseObjects();
    CoUninitialize();
    setOnlVarServicesFactory(previousFactory);
  }
  void releaseObjects() {
    config.Release();
    device.Release();
    project.Release();
  }

  OnlVarServicesFactory previousFactory;
  settings_test::SettingsEnvironment settings;
  bftest::BfTable table;
  bftest::TestTypCont types{&table.holder};
  CfgCont cont{&table.holder, &types};
  CComPtr<CConfigProbe> config;
  CComPtr<testhost::CHostProject> project;
  CComPtr<testhost::CHostDevice> device;
};

}  // namespace cfgtest
