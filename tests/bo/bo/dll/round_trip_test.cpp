// Each controller version end to end, as the host meets it: the loaded component's factory
// gives the type, the type an instance, which gets its initial configuration and a value, is
// saved, and loads into a new instance of a new type object with equal data; when everything
// is released the component's lock count is back to 0.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "../../../platform/scratch.h"
#include "hostif/config.h"
#include "hostif/ident.h"
#include "hostif/instance.h"
#include "hostif/object_state.h"
#include "hostif/protection.h"
#include "hostif/shadow.h"
#include "platform/com_ptr.h"
#include "platform/com_runtime.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "platform/variant.h"
#include "testhost/inner_objects.h"
#include "testhost/objects.h"
#include "testhost/progress_sink.h"
#include "testhost/project.h"

namespace {

struct RoundTripVersion {
  const char* name;
  const char* progId;
};

const std::array<RoundTripVersion, 4> kRoundTripVersions{{
    {"V2_1", "CTOHeatLoop_V2_1_Type.CTOHeatLoop_V2_1_Type.1"},
    {"V3_0", "CTOHeatLoop_V3_0_Type.CTOHeatLoop_V3_0_Type.1"},
    {"V3_1", "CTOHeatLoop_V3_1_Type.CTOHeatLoop_V3_1_Type.1"},
    {"V3_2", "CTOHeatLoop_V3_2_Type.CTOHeatLoop_V3_2_Type.1"},
}};

constexpr GUID kObject = platform::makeGuid("5B0E7C21-9A44-4E0B-8C61-2F3D4E5F6071");
constexpr DWORD kAccessOffline = 0x2;  // the host's access word: the engineering value
constexpr const char* kValueName = "mode";
constexpr LONG kValue = 2;
// Unit-table rows: the temperature dimension and degrees Fahrenheit (the default is Celsius).
constexpr LONG kTemperature = 91;
constexpr LONG kFahrenheit = 94;
// Container versions compared after the round trip: configuration, units, system variables,
// configuration variables, each as the version stamp of its data.
constexpr std::array<DWORD, 4> kKinds{1, 2, 4, 8};
constexpr DWORD kDataStamp = 0x50000001;

std::u16string wide(const char* s) { return std::u16string(s, s + std::char_traits<char>::length(s)); }

template <class I>
CComPtr<I> query(IUnknown* object) {
  CComPtr<I> out;
  if (object != nullptr) object->QueryInterface(uuidof<I>(), reinterpret_cast<void**>(&out));
  return out;
}

HRESULT callExport(const char* name) {
  HMODULE module = LoadLibraryA(QVX_COMPONENT_FILE);
  if (module == nullptr) return E_FAIL;
  auto fn = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, name));
  const HRESULT hr = fn != nullptr ? fn() : E_FAIL;
  FreeLibrary(module);
  return hr;
}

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
  CComPtr<IMC_Config> config = query<IMC_Config>(ident);
  EXPECT_NE(config, nullptr);
  if (config && config->getCfgActValByName(kValueName, kAccessOffline, &v, &ret) == S_OK && ret == 0) {
    VARIANT asLong;
    VariantInit(&asLong);
    if (VariantChangeType(&asLong, &v, 0, VT_I4) == S_OK) seen.value = asLong.lVal;
  }
  VariantClear(&v);

  CComPtr<IMC_PhysDimUnits> units = query<IMC_PhysDimUnits>(ident);
  if (units) units->getCurrentUnit(kTemperature, &seen.temperatureUnit, &ret);

  CComPtr<IMC_InternalObjVersion> versions = query<IMC_InternalObjVersion>(ident);
  for (DWORD kind : kKinds) {
    QVX_VersionStamp stamp{};
    if (versions) versions->getContainerVersion(ESProtectObject, kind, kDataStamp, &stamp, &ret);
    seen.versions.append(reinterpret_cast<const char*>(&stamp), sizeof stamp);
  }
  return seen;
}

class RoundTrip : public ::testing::TestWithParam<RoundTripVersion> {
 protected:
  RoundTrip() : registry_("QVX_REGISTRY_FILE", dir_.file("registry.reg").c_str()) {
    PlatformSetRegistryFile(nullptr);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // As an installation would: resource language "a", the type descriptions where the build
    // puts them, beside the component.
    setString(HKEY_CURRENT_USER, "Software\\QVX\\Tools", "Language", "a");
    const std::string folder = std::filesystem::path(QVX_COMPONENT_FILE).parent_path().string();
    setString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vantrel\\QVX\\4.1", "ProductDir", folder.c_str());
    setString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vantrel\\QVX\\4.1\\Corvia", "ConfigDir", ".");
    hostClasses_ = std::make_unique<testhost::CHostClassRegistration>();
  }
  static void setString(HKEY root, const char* key, const char* name, const char* value) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExA(root, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), ERROR_SUCCESS);
    RegSetValueExA(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), static_cast<DWORD>(std::strlen(value) + 1));
    RegCloseKey(k);
  }
  ~RoundTrip() override {
    hostClasses_.reset();
    CoFreeUnusedLibraries();
    CoUninitialize();
  }

  // A new type object of the version and an instance of it for the project's object.
  CComPtr<IMC_Ident> instantiate(testhost::CHostProject* project, CComPtr<IUnknown>& type) {
    EXPECT_EQ(type.CoCreateInstance(wide(GetParam().progId).c_str(), nullptr, CLSCTX_INPROC_SERVER), S_OK);
    CComPtr<IMC_Instantiate> factory = query<IMC_Instantiate>(type);
    EXPECT_NE(factory, nullptr);
    CComPtr<IMC_Ident> ident;
    DWORD ret = 0;
    if (factory) {
      CComPtr<IMC_Context> context = project->contextOf(kObject);
      EXPECT_EQ(factory->createObject(kObject, ESProtectProject, context, &ident, &ret), S_OK);
      EXPECT_EQ(ret, 0u);
    }
    return ident;
  }

  static HRESULT persist(IMC_Ident* ident, testhost::CHostProject* project, bool save, DWORD& ret) {
    CComPtr<IMC_PersistObject> p = query<IMC_PersistObject>(ident);
    CComPtr<testhost::CRecordingProgress> sink = testhost::make<testhost::CRecordingProgress>();
    CComPtr<IStorage> storage = project->objectStorage(kObject);
    if (!p || !storage) return E_NOINTERFACE;
    return save ? p->saveObjectData(storage, 0, sink, ESProtectProject, &ret)
                : p->loadObjectData(storage, 0, sink, ESProtectProject, &ret);
  }

  scratch::TempDir dir_;
  scratch::EnvVar registry_;
  std::unique_ptr<testhost::CHostClassRegistration> hostClasses_;  // the host's extension and inner objects
};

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

    DWORD ret = 0;
    // A new object: the host opens it exclusively, then gives it its initial data.
    CComPtr<IMC_InternalObjectState> state = query<IMC_InternalObjectState>(ident);
    ASSERT_NE(state, nullptr);
    ASSERT_EQ(state->setAccessMode(ESProtectProject, AccessExclusive, &ret), S_OK);
    ASSERT_EQ(ret, 0u);
    CComPtr<IMC_TObject> placed = query<IMC_TObject>(ident);
    ASSERT_NE(placed, nullptr);
    ASSERT_EQ(placed->setInitial(&ret), S_OK);
    ASSERT_EQ(ret, 0u);
    CComPtr<IMC_InternalConfig> internal = query<IMC_InternalConfig>(ident);
    ASSERT_NE(internal, nullptr);
    ASSERT_EQ(internal->setCfgInitial(ESProtectObject, &ret), S_OK);
    ASSERT_EQ(ret, 0u);
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_I4;
    value.lVal = kValue;
    ASSERT_EQ(query<IMC_Config>(ident)->setCfgActValByName(kValueName, kAccessOffline, value, &ret), S_OK);
    ASSERT_EQ(ret, 0u);

    ASSERT_EQ(query<IMC_PhysDimUnits>(ident)->changeUnit(kTemperature, kFahrenheit, &ret), S_OK);
    ASSERT_EQ(ret, 0u);

    ASSERT_EQ(persist(ident, project, true, ret), S_OK);
    ASSERT_EQ(ret, 0u);
    before = observe(ident);
    ASSERT_EQ(project->save(file), S_OK);
    EXPECT_EQ(query<IMC_PersistObject>(ident)->shutDown(ESProtectProject), S_OK);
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
    EXPECT_EQ(query<IMC_PersistObject>(ident)->shutDown(ESProtectProject), S_OK);
  }

  EXPECT_EQ(callExport("DllCanUnloadNow"), S_OK);
  EXPECT_EQ(callExport("DllUnregisterServer"), S_OK);
}

INSTANTIATE_TEST_SUITE_P(AllVersions, RoundTrip, ::testing::ValuesIn(kRoundTripVersions),
                         [](const ::testing::TestParamInfo<RoundTripVersion>& info) { return std::string(info.param.name); });

}  // namespace
