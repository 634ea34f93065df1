// The update as a host starts it on the loaded component: a fresh instance of another object
// of the project, with its own operating mode and setpoint, is the source; the instance takes
// both over and the job ends without error. The configuration's top-level structures are
// user-type entries of its table, and the 3.x types list a system variable of another
// configuration (no value in the current one): the walk has to reach the first and pass the
// second over.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostif/config.h"
#include "hostif/instance.h"
#include "hostif/object_state.h"
#include "loaded_component.h"
#include "platform/variant.h"
#include "testhost/interface_cookie.h"

namespace update_test {
namespace {

using loaded_component::kObject;

constexpr GUID kSourceObject = platform::makeGuid("7A1B2C3D-4E5F-4061-8273-8495A6B7C8D9");
constexpr DWORD kAccessOffline = 0x2;  // the host's access word: the engineering value
constexpr DWORD kWaitMs = 60000;
constexpr const char* kOperatingMode = "generalParameter.operatingMode";
constexpr const char* kSetpoint = "generalParameter.setpoint";
constexpr LONG kManual = 602;
constexpr double kSourceSetpoint = 61.5;

double valueOf(IMC_Ident* ident, const char* name) {
  VARIANT v;
  VariantInit(&v);
  DWORD ret = 0;
  double value = -1;
  CComPtr<IMC_Config> config = CComQIPtr<IMC_Config>(ident);
  if (config && config->getCfgActValByName(name, kAccessOffline, &v, &ret) == S_OK && ret == 0) {
    VARIANT asDouble;
    VariantInit(&asDouble);
    if (VariantChangeType(&asDouble, &v, 0, VT_R8) == S_OK) value = asDouble.dblVal;
  }
  VariantClear(&v);
  return value;
}

void write(IMC_Ident* ident, const char* name, VARIANT value) {
  DWORD ret = 0;
  ASSERT_EQ(CComQIPtr<IMC_Config>(ident)->setCfgActValByName(name, kAccessOffline, value, &ret), S_OK);
  ASSERT_EQ(ret, 0u) << name;
}

class Update : public loaded_component::LoadedComponent {
 protected:
  void SetUp() override {
    ASSERT_EQ(loaded_component::callExport("DllRegisterServer"), S_OK);
    project = testhost::make<testhost::CHostProject>();
    for (const auto& [id, name] : {std::pair{kObject, "Heater_1"}, {kSourceObject, "Heater_2"}}) {
      testhost::ProjectObject object;
      object.name = name;
      project->setObject(id, object);
    }
    target = newInstance(kObject, targetType);
    source = newInstance(kSourceObject, sourceType);
    ASSERT_NE(target, nullptr);
    ASSERT_NE(source, nullptr);
  }
  void TearDown() override {
    for (IMC_Ident* ident : {target.p, source.p}) {
      if (ident != nullptr) {
        EXPECT_EQ(CComQIPtr<IMC_PersistObject>(ident)->shutDown(ESProtectProject), S_OK);
      }
    }
    target.Release();
    source.Release();
    targetType.Release();
    sourceType.Release();
    project.Release();
    EXPECT_EQ(loaded_component::callExport("DllUnregisterServer"), S_OK);
  }

  // A new instance of the version for the object, opened by the host and with its initial data.
  CComPtr<IMC_Ident> newInstance(const GUID& id, CComPtr<IUnknown>& type) {
    EXPECT_EQ(type.CoCreateInstance(loaded_component::wide(GetParam().progId).c_str(), nullptr,
                                    CLSCTX_INPROC_SERVER),
              S_OK);
    CComPtr<IMC_Instantiate> factory = CComQIPtr<IMC_Instantiate>(type);
    CComPtr<IMC_Ident> ident;
    DWORD ret = 0;
    if (!factory || factory->createObject(id, ESProtectProject, project->contextOf(id), &ident, &ret) != S_OK)
      return nullptr;
    CComQIPtr<IMC_InternalObjectState>(ident)->setAccessMode(ESProtectProject, AccessExclusive, &ret);
    EXPECT_EQ(CComQIPtr<IMC_TObject>(ident)->setInitial(&ret), S_OK);
    EXPECT_EQ(ret, 0u);
    return ident;
  }

  // The host's update of the target from the source, handed as its interface cookie.
  std::vector<DWORD> update(std::string& messages) {
    testhost::CHostInterfaceCookie cookie(static_cast<IMC_Ident*>(source.p), uuidof<IMC_Ident>());
    CComPtr<testhost::CRecordingProgress> sink = testhost::make<testhost::CRecordingProgress>();
    EXPECT_EQ(sink->makeFreeThreaded(), S_OK);
    sink->setMsgMode(2, FALSE);  // texts shown
    DWORD ret = 0xAA;
    EXPECT_EQ(CComQIPtr<IMC_InternalUpdate>(target)->update(cookie.word(), sink, ESProtectProject, &ret), S_OK);
    EXPECT_EQ(ret, 0u);
    EXPECT_TRUE(sink->waitFinishedDispatching(kWaitMs));
    for (const testhost::ShownMessage& m : sink->messages()) {
      for (char16_t c : m.text) messages += c < 0x80 ? static_cast<char>(c) : '?';
      messages += '\n';
    }
    return sink->finishedResults();
  }

  CComPtr<testhost::CHostProject> project;
  CComPtr<IUnknown> targetType;
  CComPtr<IUnknown> sourceType;
  CComPtr<IMC_Ident> target;
  CComPtr<IMC_Ident> source;
};

TEST_P(Update, TheInstanceTakesTheFreshSourcesOperatingModeAndSetpoint) {
  VARIANT mode;
  VariantInit(&mode);
  mode.vt = VT_I4;
  mode.lVal = kManual;
  write(source, kOperatingMode, mode);
  VARIANT setpoint;
  VariantInit(&setpoint);
  setpoint.vt = VT_R8;
  setpoint.dblVal = kSourceSetpoint;
  write(source, kSetpoint, setpoint);
  ASSERT_NE(valueOf(target, kSetpoint), kSourceSetpoint);
  ASSERT_NE(valueOf(target, kOperatingMode), kManual);

  std::string messages;
  EXPECT_EQ(update(messages), std::vector<DWORD>{0}) << messages;
  EXPECT_EQ(valueOf(target, kOperatingMode), kManual) << messages;
  EXPECT_EQ(valueOf(target, kSetpoint), kSourceSetpoint) << messages;
}


INSTANTIATE_TEST_SUITE_P(AllVersions, Update, ::testing::ValuesIn(loaded_component::kComponentVersions),
                         loaded_component::versionName);

}  // namespace
}  // namespace update_test
