// Each controller version end to end, as the host meets it: the loaded component's factory
// gives the type, the type an instance, which gets its initial configuration and a value, is
// saved, and loads into a new instance of a new type object with equal data; when everything
// is released the component's lock count is back to 0.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "hostif/config.h"
#include "hostif/instance.h"
#include "hostif/object_state.h"
#include "loaded_component.h"
#include "platform/variant.h"

namespace {

using loaded_component::callExport;
using loaded_component::kObject;

constexpr DWORD kAccessOffline = 0x2;  // the host's access word: the engineering value
// The controller's operating mode (an enumeration of the configuration structure): manual.
constexpr const char* kValueName = "generalParameter.operatingMode";
constexpr LONG kValue = 602;
// Unit-table rows: the temperature dimension and degrees Fahrenheit (the default is Celsius).
constexpr LONG kTemperature = 91;
constexpr LONG kFahrenheit = 94;
// Container versions compared after the round trip: configuration, units, system variables,
// configuration variables, each as the version stamp of its data.
constexpr std::array<DWORD, 4> kKinds{1, 2, 4, 8};
constexpr DWORD kDataStamp = 0x50000001;

// What the host can read of an instance's data: the value, the current temperature unit and
// the container versions.
struct Observed {
  LONG value = -1;
  LONG temperatureUnit = -1;
  std::string versions;  // the stamps' bytes, in kind order
};

Observed observe(IMC_Ident* ident) {
  Observed seen;
  VARIANT v;
  VariantInit(&v);
  DWORD ret = 0;
  CComPtr<IMC_Config> config = CComQIPtr<IMC_Config>(ident);
  EXPECT_NE(config, nullptr);
  if (config && config->getCfgActValByName(kValueName, kAccessOffline, &v, &ret) == S_OK && ret == 0) {
    VARIANT asLong;
    VariantInit(&asLong);
    if (VariantChangeType(&asLong, &v, 0, VT_I4) == S_OK) seen.value = asLong.lVal;
  }
  VariantClear(&v);

  CComPtr<IMC_PhysDimUnits> units = CComQIPtr<IMC_PhysDimUnits>(ident);
  if (units) units->getCurrentUnit(kTemperature, &seen.temperatureUnit, &ret);

  CComPtr<IMC_InternalObjVersion> versions = CComQIPtr<IMC_InternalObjVersion>(ident);
  for (DWORD kind : kKinds) {
    QVX_VersionStamp stamp{};
    if (versions) versions->getContainerVersion(ESProtectObject, kind, kDataStamp, &stamp, &ret);
    seen.versions.append(reinterpret_cast<const char*>(&stamp), sizeof stamp);
  }
  return seen;
}

class RoundTrip : public loaded_component::LoadedComponent {};

TEST_P(RoundTrip, SavedInstanceLoadsIntoANewOneWithEqualData) {
  ASSERT_EQ(callExport("DllRegisterServer"), S_OK);
  const std::string file = dir_.file("project.qvxp");
  Observed before;
  {
    CComPtr<testhost::CHostProject> project = testhost::make<testhost::CHostProject>();
    testhost::ProjectObject object;
    object.name = "oven";
    project->setObject(kObject, object);
    CComPtr<IUnknown> type;
    CComPtr<IMC_Ident> ident = instantiate(project, type);
    ASSERT_NE(ident, nullptr);

    ASSERT_NO_FATAL_FAILURE(openAsNew(ident));
    DWORD ret = 0;
    CComPtr<IMC_InternalConfig> internal = CComQIPtr<IMC_InternalConfig>(ident);
    ASSERT_NE(internal, nullptr);
    ASSERT_EQ(internal->setCfgInitial(ESProtectObject, &ret), S_OK);
    ASSERT_EQ(ret, 0u);
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_I4;
    value.lVal = kValue;
    ASSERT_EQ(CComQIPtr<IMC_Config>(ident)->setCfgActValByName(kValueName, kAccessOffline, value, &ret), S_OK);
    ASSERT_EQ(ret, 0u);

    ASSERT_EQ(CComQIPtr<IMC_PhysDimUnits>(ident)->changeUnit(kTemperature, kFahrenheit, &ret), S_OK);
    ASSERT_EQ(ret, 0u);

    ASSERT_EQ(persist(ident, project, true, ret), S_OK);
    ASSERT_EQ(ret, 0u);
    before = observe(ident);
    ASSERT_EQ(project->save(file), S_OK);
    EXPECT_EQ(CComQIPtr<IMC_PersistObject>(ident)->shutDown(ESProtectProject), S_OK);
  }
  EXPECT_EQ(before.value, kValue);
  EXPECT_EQ(before.temperatureUnit, kFahrenheit);

  {
    CComPtr<testhost::CHostProject> project = testhost::make<testhost::CHostProject>();
    ASSERT_EQ(project->load(file), S_OK);
    CComPtr<IUnknown> type;
    CComPtr<IMC_Ident> ident = instantiate(project, type);
    ASSERT_NE(ident, nullptr);
    DWORD ret = 0;
    ASSERT_EQ(persist(ident, project, false, ret), S_OK);
    ASSERT_EQ(ret, 0u);
    const Observed after = observe(ident);
    EXPECT_EQ(after.value, kValue);
    EXPECT_EQ(after.temperatureUnit, kFahrenheit);
    EXPECT_EQ(after.versions, before.versions);
    EXPECT_EQ(CComQIPtr<IMC_PersistObject>(ident)->shutDown(ESProtectProject), S_OK);
  }

  EXPECT_EQ(callExport("DllCanUnloadNow"), S_OK);
  EXPECT_EQ(callExport("DllUnregisterServer"), S_OK);
}

INSTANTIATE_TEST_SUITE_P(AllVersions, RoundTrip, ::testing::ValuesIn(loaded_component::kComponentVersions),
                         loaded_component::versionName);

}  // namespace
