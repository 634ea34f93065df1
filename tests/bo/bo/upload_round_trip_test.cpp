// Each controller version through the device double: an instance with changed settings is
// downloaded, and an upload into a new instance of the same type for the same object gives
// equal configuration values, units, alarm settings and version stamps. The four type classes
// over the generated descriptions with the component's instance class; its configuration check
// is passed over (see CheckedInstance). Also per version: the structure's upload (the telegrams
// handed to the instance, the reset rule) and the update's header, activation and
// configuration values against the real instance.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "../../platform/scratch.h"
#include "co/com/co_ifcookie.h"
#include "hostif/alarm_config.h"
#include "hostif/config.h"
#include "hostif/instance.h"
#include "hostif/object_state.h"
#include "hostif/online.h"
#include "hostif/shadow.h"
#include "hostif/type_config.h"
#include "bo/alc/alarm.h"
#include "bo/bo/to_instance.h"
#include "bo/bo/to_types.h"
#include "testhost/inner_objects.h"
#include "testhost/progress_sink.h"
#include "testhost/project.h"
#include "type_test_support.h"
#include "job_doubles.h"
#include "update_source_stubs.h"
#include "onl/YDBservice/config_loader.h"
#include "platform/bstr.h"
#include "platform/safearray.h"
#include "platform/taskmem.h"
#include "platform/variant.h"
#include "testhost/device.h"

namespace upload_round_trip {
namespace {

constexpr GUID kObject = platform::makeGuid("5B0E7C21-9A44-4E0B-8C61-2F3D4E5F6071");

constexpr LONG kTemperature = 91;
constexpr LONG kFahrenheit = 94;
// The object on the device: first address part 3, second 5.
constexpr DWORD kLogAddrWord = 0x00050003;
constexpr SHORT kFirst = 3;
constexpr SHORT kSecond = 5;
constexpr GUID kIdentification = platform::makeGuid("6E1F2A3B-4C5D-4E6F-8091-A2B3C4D5E6F7");
// The sections uploaded: header, units, system variables, configuration, alarms (and the
// activation where the version has it).
constexpr DWORD kUploadedSections = 0x1F;
constexpr DWORD kWaitMs = 20000;
// Online version stamps (version, online, data) of header, units, system variables,
// configuration and alarms, the configuration's structure stamp, and the activation's stamp
// where the version has it.
constexpr std::array<DWORD, 5> kKinds{1, 2, 4, 8, 16};
constexpr DWORD kOnlineData = 0x50000001;
constexpr DWORD kOnlineStructure = 0x50000002;
constexpr DWORD kConfigKind = 8;
constexpr DWORD kActivation = 0x40;

constexpr DWORD kAccessOffline = 0x2;  // the host's access word: the engineering value
// Configuration values the download carries (each other than its initial value): the operating
// mode manual, a setpoint, a limit two levels down.
struct ConfigValue {
  const char* name;
  VARTYPE type;  // the member's: enumerations take integers
  double value;
};
// The device addresses first: a new instance's are 0, which its configuration check refuses.
constexpr std::array<ConfigValue, 5> kConfigValues{{
    {"input.device.logicAddress", VT_UI4, 64},
    {"output.out.PWM_.binaryDevice.logicAddress", VT_UI4, 100},
    {"generalParameter.operatingMode", VT_I4, 602},
    {"generalParameter.setpoint", VT_R8, 75.5},
    {"limits.controller.maxGain", VT_R8, 500},
}};

// Alarm 1 with settings other than its type's defaults: reaction 2, alarm type 2, local
// reaction 0 at index 0.
constexpr DWORD kAlarm = 1;
constexpr LONG kAlarmReaction = 2;
constexpr LONG kAlarmType = 2;
constexpr LONG kLocalIndex = 0;
constexpr LONG kLocalReaction = 0;

struct Observed {
  LONG temperatureUnit = -1;
  std::vector<double> config;  // the values of kConfigValues, NaN where unreadable
  std::vector<LONG> alarms;    // per alarm: reaction, confirmation, type, diagnostic entry, local reactions
  std::string versions;        // the stamps' bytes, in kind order
};

double configValue(IMC_Ident* ident, const char* name) {
  double value = std::nan("");
  VARIANT v;
  VariantInit(&v);
  DWORD ret = 0;
  CComPtr<IMC_Config> config = CComQIPtr<IMC_Config>(ident);
  if (config && config->getCfgActValByName(name, kAccessOffline, &v, &ret) == S_OK && ret == 0) {
    VARIANT asDouble;
    VariantInit(&asDouble);
    if (VariantChangeType(&asDouble, &v, 0, VT_R8) == S_OK) value = asDouble.dblVal;
  }
  VariantClear(&v);
  return value;
}

void observeAlarm(IMC_AlarmConfig* alarms, DWORD id, std::vector<LONG>& seen) {
  DWORD ret = 0;
  LONG r = 0, c = 0, t = 0, d = 0;
  alarms->getActGlobalReaction(id, &r, &c, &t, &d, &ret);
  seen.insert(seen.end(), {r, c, t, d});
  DWORD reactionCount = 0;
  ESAlmIndexValue* reactions = nullptr;
  DWORD paramCount = 0;
  ESAlmIndexValue* params = nullptr;
  if (alarms->getActLocalAlarmValues(id, &reactionCount, &reactions, &paramCount, &params, &ret) == S_OK) {
    for (DWORD k = 0; k < reactionCount; ++k) seen.insert(seen.end(), {reactions[k].index, reactions[k].value});
  }
  CoTaskMemFree(reactions);
  CoTaskMemFree(params);
}

Observed observe(IMC_Ident* ident, bool activation) {
  Observed seen;
  DWORD ret = 0;
  CComPtr<IMC_PhysDimUnits> units = CComQIPtr<IMC_PhysDimUnits>(ident);
  if (units) units->getCurrentUnit(kTemperature, &seen.temperatureUnit, &ret);
  for (const ConfigValue& value : kConfigValues) seen.config.push_back(configValue(ident, value.name));

  CComPtr<IMC_AlarmConfig> alarms = CComQIPtr<IMC_AlarmConfig>(ident);
  DWORD count = 0;
  DWORD* ids = nullptr;
  BSTR* names = nullptr;
  if (alarms && alarms->getAlarmList(&count, &ids, &names, &ret) == S_OK && ret == 0) {
    for (DWORD i = 0; i < count; ++i) {
      observeAlarm(alarms, ids[i], seen.alarms);
      SysFreeString(names[i]);
    }
  }
  CoTaskMemFree(ids);
  CoTaskMemFree(names);

  CComPtr<IMC_InternalObjVersion> versions = CComQIPtr<IMC_InternalObjVersion>(ident);
  const auto add = [&](DWORD kind, DWORD flags) {
    QVX_VersionStamp stamp{};
    if (versions) versions->getContainerVersion(ESProtectObject, kind, flags, &stamp, &ret);
    seen.versions.append(reinterpret_cast<const char*>(&stamp), sizeof stamp);
  };
  for (DWORD kind : kKinds) add(kind, kOnlineData);
  add(kConfigKind, kOnlineStructure);
  if (activation) add(kActivation, kOnlineData);
  return seen;
}

// The messages a job showed, one a line (for a failure's report).
std::string shownTexts(const std::vector<testhost::ShownMessage>& shown) {
  std::string lines;
  for (const testhost::ShownMessage& m : shown) {
    for (char16_t c : m.text) lines += c < 0x80 ? static_cast<char>(c) : '?';
    lines += '\n';
  }
  return lines;
}

// The component's instance class with its configuration check passed over: with the device
// addresses set the check's only findings are that the device does not confirm them (10522,
// 10523 or their 3.x numbers), which needs the object's rack with its I/O areas in the test host.
// The system-variable check runs as it is.
class CheckedInstance : public CTOInstance {
 public:
  STDMETHOD(checkCfgAll)(DWORD, IMC_ProcessProgress* pICB, IUnknown*, DWORD* pdwRet) override {
    *pdwRet = 0;
    pICB->processFinished(0);
    return S_OK;
  }
};

template <class T>
HRESULT makeType(CComPtr<IUnknown>& type) {
  CComObject<T>* made = nullptr;
  const HRESULT hr = CComObject<T>::CreateInstance(&made);
  type = made != nullptr ? made->GetUnknown() : nullptr;
  return hr;
}

struct Version {
  const char* name;
  HRESULT (*create)(CComPtr<IUnknown>& type);
  DWORD sections;  // with the activation where the version has it
};

const std::array<Version, 4> kVersions{{
    {"V2_1", makeType<CTOHeatLoop_V2_1_Type<CheckedInstance>>, kUploadedSections},
    {"V3_0", makeType<CTOHeatLoop_V3_0_Type<CheckedInstance>>, kUploadedSections},
    {"V3_1", makeType<CTOHeatLoop_V3_1_Type<CheckedInstance>>, kUploadedSections | kActivation},
    {"V3_2", makeType<CTOHeatLoop_V3_2_Type<CheckedInstance>>, kUploadedSections | kActivation},
}};

class UploadRoundTrip : public ::testing::TestWithParam<Version> {
 protected:
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    registration = std::make_unique<testhost::CHostClassRegistration>();
    type_test::linkConfigFolder(dir_.str());
  }
  void TearDown() override {
    registration.reset();
    CoUninitialize();
  }
  CComPtr<IMC_Ident> instantiate(testhost::CHostProject* project, CComPtr<IUnknown>& type) {
    EXPECT_EQ(GetParam().create(type), S_OK);
    CComPtr<IMC_Instantiate> factory = CComQIPtr<IMC_Instantiate>(type);
    CComPtr<IMC_Ident> ident;
    DWORD ret = 0;
    if (factory) {
      EXPECT_EQ(factory->createObject(kObject, ESProtectProject, project->contextOf(kObject), &ident, &ret), S_OK);
      EXPECT_EQ(ret, 0u);
    }
    return ident;
  }
  static HRESULT persist(IMC_Ident* ident, testhost::CHostProject* project, DWORD& ret) {
    CComPtr<IMC_PersistObject> p = CComQIPtr<IMC_PersistObject>(ident);
    CComPtr<testhost::CRecordingProgress> sink = testhost::make<testhost::CRecordingProgress>();
    CComPtr<IStorage> storage = project->objectStorage(kObject);
    if (!p || !storage) return E_NOINTERFACE;
    return p->saveObjectData(storage, 0, sink, ESProtectProject, &ret);
  }

  CComPtr<testhost::CHostProject> newProject() {
    CComPtr<testhost::CHostProject> project = testhost::make<testhost::CHostProject>();
    testhost::ProjectObject object;
    object.name = "oven";
    object.logicalAddress = kLogAddrWord;
    object.instanceIdent = kIdentification;
    project->setObject(kObject, object);
    return project;
  }
  // The host opens a new object exclusively and binds it to the device.
  static void openOnline(IMC_Ident* ident, testhost::CHostDevice* device) {
    DWORD ret = 0;
    ASSERT_EQ(CComQIPtr<IMC_InternalObjectState>(ident)->setAccessMode(ESProtectProject, AccessExclusive, &ret),
              S_OK);
    ASSERT_EQ(ret, 0u);
    ASSERT_EQ(CComQIPtr<IMC_TObject>(ident)->setInitial(&ret), S_OK);
    ASSERT_EQ(ret, 0u);
    ASSERT_EQ(CComQIPtr<IMC_OnlineInit>(ident)->setOnlineInterface(ESProtectBuild, device->GetUnknown(), 0, &ret),
              S_OK);
    ASSERT_EQ(ret, 0u);
  }
  // The device holds the object with the type's runtime identifier, as the host's creation
  // of the object would leave it.
  static void deviceCreates(testhost::CHostDevice* device, IUnknown* type) {
    QVX_VersionStamp rtid{};
    ASSERT_EQ(CComQIPtr<IMC_RtTypeIdent>(type)->getRuntimeID(&rtid), S_OK);
    const ConfigLoaderIdentity identity{CLogAddr(kFirst, kSecond), kIdentification, 0};
    ConfigLoader loader(device->GetUnknown());
    ASSERT_TRUE(loader.setTOIdentity(identity));
    ASSERT_TRUE(loader.setTOSysHeader(YDB_CREATION, CVersionStamp(kIdentification, 1, 0), {}));
    ASSERT_TRUE(loader.addCreateRecord(Ydb_VersionStamp{}, rtid, identity, "oven"));
    ASSERT_TRUE(loader.endConfigTO());
  }
  // Configuration values and alarm settings other than a new instance's.
  static void changeSettings(IMC_Ident* ident) {
    DWORD ret = 0;
    ASSERT_EQ(CComQIPtr<IMC_InternalConfig>(ident)->setCfgInitial(ESProtectObject, &ret), S_OK);
    ASSERT_EQ(ret, 0u);
    for (const ConfigValue& value : kConfigValues) {
      VARIANT number;
      VariantInit(&number);
      number.vt = VT_R8;
      number.dblVal = value.value;
      VARIANT v;
      VariantInit(&v);
      ASSERT_EQ(VariantChangeType(&v, &number, 0, value.type), S_OK);
      ASSERT_EQ(CComQIPtr<IMC_Config>(ident)->setCfgActValByName(value.name, kAccessOffline, v, &ret), S_OK);
      ASSERT_EQ(ret, 0u) << value.name;
    }
    CComPtr<IMC_AlarmConfig> alarms = CComQIPtr<IMC_AlarmConfig>(ident);
    ASSERT_NE(alarms, nullptr);
    ASSERT_EQ(alarms->setActGlobalReaction(kAlarm, kAlarmReaction, &ret), S_OK);
    ASSERT_EQ(ret, 0u);
    ASSERT_EQ(alarms->setActGlobalType(kAlarm, kAlarmType, &ret), S_OK);
    ASSERT_EQ(ret, 0u);
    ASSERT_EQ(alarms->setActLocalReaction(kAlarm, kLocalIndex, kLocalReaction, &ret), S_OK);
    ASSERT_EQ(ret, 0u);
  }
  // Runs a job the call starts and waits for its end, serving the job's calls meanwhile.
  template <class Start>
  std::vector<DWORD> runJob(Start start) {
    CComPtr<testhost::CRecordingProgress> sink = testhost::make<testhost::CRecordingProgress>();
    EXPECT_EQ(sink->makeFreeThreaded(), S_OK);
    sink->setMsgMode(2, FALSE);  // texts shown
    DWORD ret = 0xAA;
    EXPECT_EQ(start(sink.p, ret), S_OK);
    EXPECT_EQ(ret, 0u);
    EXPECT_TRUE(sink->waitFinishedDispatching(kWaitMs));
    shown = sink->messages();
    return sink->finishedResults();
  }
  // The host's download of the instance, with the project as the checks' object accessor.
  std::vector<DWORD> download(IMC_Ident* ident, testhost::CHostProject* project) {
    DWORD accessor = 0;
    EXPECT_TRUE(co_ifcookie::registerInGlobal(static_cast<IMC_PmObjectAccessor*>(project),
                                              uuidof<IMC_PmObjectAccessor>(), &accessor));
    auto results = runJob([&](IMC_ProcessProgress* sink, DWORD& r) {
      return CComQIPtr<IMC_OnlineLoadable>(ident)->download(ESProtectBuild, sink, accessor, 0, &r);
    });
    co_ifcookie::revokeFromGlobal(accessor);
    return results;
  }
  std::vector<testhost::ShownMessage> shown;
  scratch::TempDir dir_;
  std::unique_ptr<testhost::CHostClassRegistration> registration;
};

TEST_P(UploadRoundTrip, AnUploadIntoANewInstanceGivesTheDownloadedData) {
  const bool activation = (GetParam().sections & kActivation) != 0;
  CComPtr<testhost::CHostDevice> device = testhost::make<testhost::CHostDevice>();
  ASSERT_TRUE(device->init(dir_.file("device")));
  Observed before;
  {
    CComPtr<testhost::CHostProject> project = newProject();
    CComPtr<IUnknown> type;
    CComPtr<IMC_Ident> ident = instantiate(project, type);
    ASSERT_NE(ident, nullptr);
    openOnline(ident, device);
    deviceCreates(device, type);
    DWORD ret = 0;
    ASSERT_EQ(CComQIPtr<IMC_PhysDimUnits>(ident)->changeUnit(kTemperature, kFahrenheit, &ret), S_OK);
    ASSERT_EQ(ret, 0u);
    changeSettings(ident);
    ASSERT_EQ(persist(ident, project, ret), S_OK);

    ASSERT_EQ(download(ident, project), std::vector<DWORD>{0}) << shownTexts(shown) << tracelog::text();
    before = observe(ident, activation);
    EXPECT_EQ(CComQIPtr<IMC_PersistObject>(ident)->shutDown(ESProtectProject), S_OK);
  }
  EXPECT_EQ(before.temperatureUnit, kFahrenheit);
  for (size_t k = 0; k < kConfigValues.size(); ++k) EXPECT_EQ(before.config[k], kConfigValues[k].value);

  {
    CComPtr<testhost::CHostProject> project = newProject();
    CComPtr<IUnknown> type;
    CComPtr<IMC_Ident> ident = instantiate(project, type);
    ASSERT_NE(ident, nullptr);
    openOnline(ident, device);
    const Observed fresh = observe(ident, activation);
    ASSERT_NE(fresh.temperatureUnit, kFahrenheit);
    ASSERT_NE(fresh.alarms, before.alarms);
    const auto results = runJob([&](IMC_ProcessProgress* sink, DWORD& r) {
      return CComQIPtr<IMC_ObjectOnline>(ident)->uploadContents(GetParam().sections, sink, &r);
    });
    EXPECT_EQ(results, std::vector<DWORD>{0}) << shownTexts(shown) << tracelog::text();
    const Observed after = observe(ident, activation);
    EXPECT_EQ(after.temperatureUnit, kFahrenheit);
    EXPECT_EQ(after.config, before.config);
    EXPECT_EQ(after.alarms, before.alarms);
    EXPECT_EQ(after.versions, before.versions);
    EXPECT_EQ(CComQIPtr<IMC_PersistObject>(ident)->shutDown(ESProtectProject), S_OK);
  }
}

INSTANTIATE_TEST_SUITE_P(AllVersions, UploadRoundTrip, ::testing::ValuesIn(kVersions),
                         [](const ::testing::TestParamInfo<Version>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace upload_round_trip

namespace upload_round_trip {
namespace {

constexpr DWORD kMsgUnknownConfiguration = 11000;

using UpdateHeader = UploadRoundTrip;

// A source whose current configuration the instance does not have: message 11000 with the
// configuration's name, and the update ends after the header with 0, taking nothing else over.
TEST_P(UpdateHeader, AConfigurationTheInstanceLacksEndsTheUpdateWithoutError) {
  CComPtr<testhost::CHostProject> project = newProject();
  CComPtr<IUnknown> type;
  CComPtr<IMC_Ident> ident = instantiate(project, type);
  ASSERT_NE(ident, nullptr);
  DWORD ret = 0;
  ASSERT_EQ(CComQIPtr<IMC_InternalObjectState>(ident)->setAccessMode(ESProtectProject, AccessExclusive, &ret), S_OK);
  ASSERT_EQ(CComQIPtr<IMC_TObject>(ident)->setInitial(&ret), S_OK);
  const LONG unitBefore = observe(ident, false).temperatureUnit;
  CComObject<bo_test::UpdateSource>* made = nullptr;
  ASSERT_EQ(CComObject<bo_test::UpdateSource>::CreateInstance(&made), S_OK);
  CComPtr<bo_test::UpdateSource> source(made);
  source->configuration = 4711;
  source->currentUnit = kFahrenheit;
  DWORD word = 0;
  ASSERT_TRUE(co_ifcookie::registerInGlobal(static_cast<IMC_Ident*>(source.p), uuidof<IMC_Ident>(), &word));
  const auto results = runJob([&](IMC_ProcessProgress* sink, DWORD& r) {
    return CComQIPtr<IMC_InternalUpdate>(ident)->update(word, sink, ESProtectProject, &r);
  });
  co_ifcookie::revokeFromGlobal(word);
  EXPECT_EQ(results, std::vector<DWORD>{0}) << tracelog::text();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].helpId, kMsgUnknownConfiguration);
  EXPECT_NE(shown[0].text.find(u"Special"), std::u16string::npos);
  EXPECT_EQ(observe(ident, false).temperatureUnit, unitBefore);
  EXPECT_EQ(CComQIPtr<IMC_PersistObject>(ident)->shutDown(ESProtectProject), S_OK);
}

INSTANTIATE_TEST_SUITE_P(AllVersions, UpdateHeader, ::testing::ValuesIn(kVersions),
                         [](const ::testing::TestParamInfo<Version>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace upload_round_trip

namespace upload_round_trip {
namespace {

constexpr const char* kTimeConstant = "input.analog.filterParameter.controlTimeConstant";
constexpr DWORD kValueByName = 2;

// An update of a version's new instance from a source that gives the instance's own
// configuration and units back (so header and units take nothing new over).
class UpdateSteps : public UploadRoundTrip {
 protected:
  void SetUp() override {
    UploadRoundTrip::SetUp();
    project = newProject();
    ident = instantiate(project, type);
    ASSERT_NE(ident, nullptr);
    DWORD ret = 0;
    ASSERT_EQ(CComQIPtr<IMC_InternalObjectState>(ident)->setAccessMode(ESProtectProject, AccessExclusive, &ret),
              S_OK);
    ASSERT_EQ(CComQIPtr<IMC_TObject>(ident)->setInitial(&ret), S_OK);
    CComObject<bo_test::WalkSource>* made = nullptr;
    ASSERT_EQ(CComObject<bo_test::WalkSource>::CreateInstance(&made), S_OK);
    source = made;
    ConfigurationDsc current{};
    ASSERT_EQ(CComQIPtr<IMC_Configuration>(ident)->getCfgActConfiguration(&current, &ret), S_OK);
    CoTaskMemFree(current.text);
    source->configuration = current.id;
    source->currentUnit = observe(ident, false).temperatureUnit;
  }
  void TearDown() override {
    source.Release();
    if (ident) {
      EXPECT_EQ(CComQIPtr<IMC_PersistObject>(ident)->shutDown(ESProtectProject), S_OK);
    }
    ident.Release();
    type.Release();
    project.Release();
    UploadRoundTrip::TearDown();
  }
  std::vector<DWORD> update() {
    DWORD word = 0;
    EXPECT_TRUE(co_ifcookie::registerInGlobal(static_cast<IMC_Ident*>(source.p), uuidof<IMC_Ident>(), &word));
    auto results = runJob([&](IMC_ProcessProgress* sink, DWORD& r) {
      return CComQIPtr<IMC_InternalUpdate>(ident)->update(word, sink, ESProtectProject, &r);
    });
    co_ifcookie::revokeFromGlobal(word);
    return results;
  }
  // The instance's description of a configuration value as the update reads it.
  bo_test::VarDsc describe(const char* name) {
    const char* names[] = {name};
    DWORD count = 0;
    ESSymDsc* records = nullptr;
    DWORD ret = 0;
    EXPECT_EQ(CComQIPtr<IMC_Config>(ident)->getCfgDscByName(0x210, 1, names, &count, &records, &ret), S_OK);
    bo_test::VarDsc dsc;
    if (count == 1) {
      CSySymbolDescr taken;
      taken.takeFromDsc(records[0]);
      dsc = bo_test::VarDsc{name, taken.m_dscClass, taken.m_typeCode, VT_EMPTY, taken.m_ids[0]};
    }
    CoTaskMemFree(records);
    return dsc;
  }

  CComPtr<testhost::CHostProject> project;
  CComPtr<IUnknown> type;
  CComPtr<IMC_Ident> ident;
  CComPtr<bo_test::WalkSource> source;
};

// The source's header answering 30 (a configuration it lacks) still gives its number, and an
// activation answering 9 (not supported, on either side) is nothing to take over; other codes
// end the job.
TEST_P(UpdateSteps, Code30OfTheHeaderAnd9OfTheActivationAreNoFailures) {
  struct Case {
    DWORD configurationResult;
    DWORD activationResult;
    DWORD result;
  };
  for (const Case& c : {Case{30, 9, 0}, Case{0x21, 0, 0xBE130021}, Case{0, 0x22, 0xBE130022}}) {
    SCOPED_TRACE(testing::Message() << c.configurationResult << "/" << c.activationResult);
    source->configurationResult = c.configurationResult;
    source->activationResult = c.activationResult;
    EXPECT_EQ(update(), std::vector<DWORD>{c.result}) << tracelog::text();
    if (c.result == 0) {
      EXPECT_TRUE(shown.empty());
    }
  }
}

// A configuration value of another type goes over in the type of the instance's member.
TEST_P(UpdateSteps, AConfigurationValueOfAnotherTypeGoesOverInTheMembersType) {
  bo_test::VarDsc offered = describe(kTimeConstant);
  ASSERT_EQ(offered.name, kTimeConstant);
  offered.typeCode += 1;
  source->configs.emplace_back(offered, test_support::i4(42));
  source->cfgGlobals = {0};
  EXPECT_EQ(update(), std::vector<DWORD>{0}) << tracelog::text();
  VARIANT now;
  VariantInit(&now);
  DWORD ret = 0;
  ASSERT_EQ(CComQIPtr<IMC_Config>(ident)->getCfgActValByName(kTimeConstant, kValueByName, &now, &ret), S_OK);
  ASSERT_EQ(ret, 0u);
  EXPECT_EQ(now.vt, VT_R8);
  EXPECT_EQ(now.dblVal, 42.0);
}

INSTANTIATE_TEST_SUITE_P(AllVersions, UpdateSteps, ::testing::ValuesIn(kVersions),
                         [](const ::testing::TestParamInfo<Version>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace upload_round_trip

namespace upload_round_trip {
namespace {

constexpr double kChangedTimeConstant = 1234.5;
constexpr DWORD kStructureSection = 0x08;
constexpr DWORD kForceSteps = 0x40000;
// The project's version entry of the configuration structure, and a structure the device has not.
constexpr const char* kStructureEntry = "\\config.ydb";
constexpr GUID kOtherStructure = platform::makeGuid("3C2B1A09-0807-4605-8403-020100FFEEDD");

// One telegram's values as setCfgInstanceVal received them.
struct ReceivedTelegram {
  CfgHdl handle{};
  VARTYPE vt = VT_EMPTY;
  UINT dims = 0;
  LONG lower = -1;
  std::vector<double> values;  // each element as a number (NaN where it is none)
};

// What the structure's upload handed to the instances (the type makes them, so the record is
// the test's, on the host's thread): resets, the handles given out and the telegrams.
struct StructureRecord {
  int resets = 0;
  std::vector<CfgHdl> handles;
  std::vector<ReceivedTelegram> telegrams;
};
StructureRecord& structureRecord() {
  static StructureRecord record;
  return record;
}

ReceivedTelegram receive(const CfgHdl& handle, const VARIANT& values) {
  ReceivedTelegram t;
  t.handle = handle;
  t.vt = values.vt;
  if ((values.vt & VT_ARRAY) == 0 || values.parray == nullptr) return t;
  t.dims = SafeArrayGetDim(values.parray);
  LONG upper = -1;
  SafeArrayGetLBound(values.parray, 1, &t.lower);
  SafeArrayGetUBound(values.parray, 1, &upper);
  for (LONG i = t.lower; i <= upper; ++i) {
    VARIANT element;
    VariantInit(&element);
    SafeArrayGetElement(values.parray, &i, &element);
    VARIANT number;
    VariantInit(&number);
    t.values.push_back(SUCCEEDED(VariantChangeType(&number, &element, 0, VT_R8)) ? number.dblVal : std::nan(""));
    VariantClear(&element);
  }
  return t;
}

// Records the structure's upload; the telegrams are taken as written.
class StructureInstance : public CheckedInstance {
 public:
  STDMETHOD(setCfgInitial)(DWORD dwProtect, DWORD* pdwRet) override {
    ++structureRecord().resets;
    return CheckedInstance::setCfgInitial(dwProtect, pdwRet);
  }
  STDMETHOD(getCfgInstanceHdl)(DWORD dwBootSet, DWORD dwTelAddress, DWORD dwProtect, CfgHdl* pHdl,
                               DWORD* pdwRet) override {
    const HRESULT hr = CheckedInstance::getCfgInstanceHdl(dwBootSet, dwTelAddress, dwProtect, pHdl, pdwRet);
    if (SUCCEEDED(hr) && *pdwRet == 0) structureRecord().handles.push_back(*pHdl);
    return hr;
  }
  STDMETHOD(setCfgInstanceVal)(CfgHdl hdl, VARIANT values, DWORD, DWORD* pdwRet) override {
    structureRecord().telegrams.push_back(receive(hdl, values));
    *pdwRet = 0;
    return S_OK;
  }
};

const std::array<Version, 4> kStructureVersions{{
    {"V2_1", makeType<CTOHeatLoop_V2_1_Type<StructureInstance>>, 0},
    {"V3_0", makeType<CTOHeatLoop_V3_0_Type<StructureInstance>>, 0},
    {"V3_1", makeType<CTOHeatLoop_V3_1_Type<StructureInstance>>, 0},
    {"V3_2", makeType<CTOHeatLoop_V3_2_Type<StructureInstance>>, 0},
}};

class StructureUpload : public UploadRoundTrip {
 protected:
  // The structure's upload, forced, on the instance's worker as the instance starts it.
  std::vector<DWORD> uploadStructure(IMC_Ident* ident) {
    structureRecord() = StructureRecord{};
    CBOThread* jobs = dynamic_cast<CTOInstance*>(ident)->getBOThreadPtr();
    return runJob([&](IMC_ProcessProgress* sink, DWORD& r) {
      r = jobs->upload(sink, nullptr, kStructureSection, kForceSteps, 0, 1);
      return S_OK;
    });
  }
  // Every telegram a one-dimensional vector of VARIANTs from 0 for the handle the instance gave
  // for it, one holding the changed value.
  static void expectTelegrams() {
    const StructureRecord& record = structureRecord();
    ASSERT_FALSE(record.telegrams.empty());
    ASSERT_EQ(record.telegrams.size(), record.handles.size());
    bool changedSeen = false;
    for (size_t i = 0; i < record.telegrams.size(); ++i) {
      const ReceivedTelegram& t = record.telegrams[i];
      SCOPED_TRACE(i);
      EXPECT_EQ(t.vt, VT_ARRAY | VT_VARIANT);
      EXPECT_EQ(t.dims, 1u);
      EXPECT_EQ(t.lower, 0);
      EXPECT_EQ(std::memcmp(&t.handle, &record.handles[i], sizeof(CfgHdl)), 0);
      for (double v : t.values) changedSeen = changedSeen || v == kChangedTimeConstant;
    }
    EXPECT_TRUE(changedSeen);
  }
};

// The device's telegrams go to the instance, each as a vector of its values; the configuration
// is reset first only where the project does not know the device's structure.
TEST_P(StructureUpload, TheDevicesTelegramsGoToTheInstanceResetOnlyForAnUnknownStructure) {
  CComPtr<testhost::CHostDevice> device = testhost::make<testhost::CHostDevice>();
  ASSERT_TRUE(device->init(dir_.file("device")));
  CComPtr<testhost::CHostProject> project = newProject();
  CComPtr<IUnknown> type;
  CComPtr<IMC_Ident> ident = instantiate(project, type);
  ASSERT_NE(ident, nullptr);
  openOnline(ident, device);
  deviceCreates(device, type);
  VARIANT changed;
  VariantInit(&changed);
  changed.vt = VT_R8;
  changed.dblVal = kChangedTimeConstant;
  DWORD ret = 0;
  ASSERT_EQ(CComQIPtr<IMC_Config>(ident)->setCfgActValByName(kTimeConstant, kValueByName, changed, &ret), S_OK);
  ASSERT_EQ(ret, 0u);
  ASSERT_EQ(persist(ident, project, ret), S_OK);
  ASSERT_EQ(download(ident, project), std::vector<DWORD>{0}) << tracelog::text();

  // The project that downloaded knows the device's structure: no reset.
  EXPECT_EQ(uploadStructure(ident), std::vector<DWORD>{0}) << tracelog::text();
  EXPECT_EQ(structureRecord().resets, 0);
  expectTelegrams();
  EXPECT_EQ(CComQIPtr<IMC_PersistObject>(ident)->shutDown(ESProtectProject), S_OK);

  // A project whose structure is another does not: reset first.
  CComPtr<testhost::CHostProject> other = newProject();
  CComPtr<IUnknown> otherType;
  CComPtr<IMC_Ident> fresh = instantiate(other, otherType);
  ASSERT_NE(fresh, nullptr);
  openOnline(fresh, device);
  testhost::ProjectObject object;
  ASSERT_TRUE(other->object(kObject, object));
  int structureEntries = 0;
  for (testhost::VersionEntry& e : object.versionEntries) {
    if (e.name.find(kStructureEntry) == std::string::npos) continue;
    e.stamp.guid = kOtherStructure;
    ++structureEntries;
  }
  ASSERT_EQ(structureEntries, 1);
  other->setObject(kObject, object);
  EXPECT_EQ(uploadStructure(fresh), std::vector<DWORD>{0}) << tracelog::text();
  EXPECT_EQ(structureRecord().resets, 1);
  expectTelegrams();
  EXPECT_EQ(CComQIPtr<IMC_PersistObject>(fresh)->shutDown(ESProtectProject), S_OK);
}

INSTANTIATE_TEST_SUITE_P(AllVersions, StructureUpload, ::testing::ValuesIn(kStructureVersions),
                         [](const ::testing::TestParamInfo<Version>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace upload_round_trip
