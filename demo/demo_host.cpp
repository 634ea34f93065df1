#include "demo_host.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/bstr.h"
#include "platform/taskmem.h"
#include "platform/text.h"

#include "hostif/config.h"
#include "hostif/ident.h"
#include "hostif/instance.h"
#include "hostif/object_state.h"
#include "hostif/protection.h"
#include "hostif/shadow.h"
#include "platform/com_runtime.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "platform/variant.h"
#include "testhost/component_exports.h"
#include "testhost/inner_objects.h"
#include "testhost/objects.h"
#include "testhost/peer_objects.h"
#include "testhost/progress_sink.h"
#include "testhost/settings.h"

namespace demo {
namespace {

// The four versions; each instance gets an object id of its own.
const Version kVersions[] = {
    {"2.1", "CTOHeatLoop_V2_1_Type.CTOHeatLoop_V2_1_Type.1", platform::makeGuid("D3E0A001-5C21-4F10-9A01-000000000021")},
    {"3.0", "CTOHeatLoop_V3_0_Type.CTOHeatLoop_V3_0_Type.1", platform::makeGuid("D3E0A001-5C21-4F10-9A01-000000000030")},
    {"3.1", "CTOHeatLoop_V3_1_Type.CTOHeatLoop_V3_1_Type.1", platform::makeGuid("D3E0A001-5C21-4F10-9A01-000000000031")},
    {"3.2", "CTOHeatLoop_V3_2_Type.CTOHeatLoop_V3_2_Type.1", platform::makeGuid("D3E0A001-5C21-4F10-9A01-000000000032")},
};

// The configuration value the demonstration sets, and the value it sets.
constexpr const char* kValueName = "generalParameter.operatingMode";
constexpr LONG kValue = 602;  // manual operation
// Unit-table rows: the temperature dimension and its units.
constexpr LONG kTemperature = 91;
constexpr LONG kCelsius = 93;
constexpr LONG kFahrenheit = 94;
constexpr double kGivenValue = 50.0;
// The host's access word of configuration values: the engineering (offline) value.
constexpr DWORD kAccessOffline = 0x2;
// The display's message mode that shows each message with its text.
constexpr DWORD kMessagesWithTexts = 2;
// The component's answer when the configuration check found errors, and the words a message
// without a text of its own shows.
constexpr DWORD kCheckFoundErrors = 0xBE130053;
constexpr const char* kNoText = "Internal error";
constexpr const char* kNoTextGerman = "Interner Fehler";
// Storage modes of saveObjectData / loadObjectData: everything.
constexpr DWORD kWholeObject = 0;

std::u16string wide(const char* s) { return std::u16string(s, s + std::char_traits<char>::length(s)); }

// UTF-8 for the terminal.
std::string narrow(const std::u16string& s) {
  const int size = static_cast<int>(s.size());
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, s.data(), size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, s.data(), size, out.data(), bytes, nullptr, nullptr);
  return out;
}

// Prints one step and passes its outcome on.
bool step(bool ok, const char* what, const std::string& detail = {}) {
  std::printf("  %-58s %s%s%s\n", what, ok ? "ok" : "FAILED", detail.empty() ? "" : "  ", detail.c_str());
  return ok;
}

std::string hex(DWORD value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

std::string answer(HRESULT hr, DWORD ret) { return "hr " + hex(static_cast<DWORD>(hr)) + ", result " + hex(ret); }

// The host's display: messages with their texts (message mode 2), warnings kept as warnings.
CComPtr<testhost::CRecordingProgress> makeDisplay() {
  CComPtr<testhost::CRecordingProgress> sink = testhost::make<testhost::CRecordingProgress>();
  sink->setMsgMode(kMessagesWithTexts, FALSE);
  return sink;
}

// The codes, only where the call failed.
std::string failure(HRESULT hr, DWORD ret) { return hr == S_OK && ret == 0 ? std::string() : answer(hr, ret); }

// Calls one export of the component through a load of the host's own.
HRESULT callExport(const std::string& file, const char* name) { return testhost::callComponentExport(file.c_str(), name); }

bool readValue(IMC_Ident* ident, LONG& value, std::string& detail) {
  CComPtr<IMC_Config> config = CComQIPtr<IMC_Config>(ident);
  if (!config) return detail = "no IMC_Config", false;
  VARIANT v;
  VariantInit(&v);
  DWORD ret = 0;
  const HRESULT hr = config->getCfgActValByName(kValueName, kAccessOffline, &v, &ret);
  VARIANT asLong;
  VariantInit(&asLong);
  const bool ok = hr == S_OK && ret == 0 && VariantChangeType(&asLong, &v, 0, VT_I4) == S_OK;
  if (ok) value = asLong.lVal;
  VariantClear(&v);
  detail = ok ? std::string(kValueName) + " = " + std::to_string(value) : answer(hr, ret);
  return ok;
}

bool currentTemperatureUnit(IMC_Ident* ident, LONG& unit) {
  CComPtr<IMC_PhysDimUnits> units = CComQIPtr<IMC_PhysDimUnits>(ident);
  DWORD ret = 0;
  return units && units->getCurrentUnit(kTemperature, &unit, &ret) == S_OK && ret == 0;
}

// The unit's name as the component gives it; empty when it gives none.
std::string unitName(IMC_Ident* ident, LONG unit) {
  CComPtr<IMC_PhysDimUnits> units = CComQIPtr<IMC_PhysDimUnits>(ident);
  DWORD count = 0;
  BSTR* texts = nullptr;
  DWORD ret = 0;
  if (!units || units->getUnitStrings(1, &unit, &count, &texts, &ret) != S_OK || ret != 0) return {};
  std::string name = count == 1 && texts[0] != nullptr ? narrow(std::u16string(texts[0], SysStringLen(texts[0]))) : std::string();
  for (DWORD i = 0; i < count; ++i) SysFreeString(texts[i]);
  CoTaskMemFree(texts);
  return name;
}

// The current temperature unit and its name; false when the component answers neither.
bool temperatureUnit(IMC_Ident* ident, LONG& unit, std::string& name) {
  if (!currentTemperatureUnit(ident, unit)) return false;
  name = unitName(ident, unit);
  return !name.empty();
}

// A name the component hands out in task memory.
template <class I>
std::string nameOf(I* object) {
  LPSTR text = nullptr;
  if (object == nullptr || object->getName(&text) != S_OK || text == nullptr) return {};
  std::string name(text);
  CoTaskMemFree(text);
  return name;
}


}  // namespace

Host::Host(std::filesystem::path workDir) : workDir_(std::move(workDir)), componentFile_(QVX_COMPONENT_FILE) {
  // The host's settings: a registry file of the demonstration's own, resource language "a".
  const std::string registry = (workDir_ / "registry.reg").string();
  std::filesystem::remove(registry);
  setenv("QVX_REGISTRY_FILE", registry.c_str(), 1);
  PlatformSetRegistryFile(nullptr);
  // What an installation writes: the type descriptions lie beside the component.
  testhost::setRegistryString(HKEY_CURRENT_USER, "Software\\QVX\\Tools", "Language", "a");
  const std::string folder = std::filesystem::path(componentFile_).parent_path().string();
  testhost::setRegistryString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vantrel\\QVX\\4.1", "ProductDir", folder);
  testhost::setRegistryString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vantrel\\QVX\\4.1\\Corvia", "ConfigDir", ".");
}

bool Host::run() {
  std::printf("component: %s\n", componentFile_.c_str());
  // The host's own classes that every object aggregates: its extension and inner objects.
  const testhost::CHostClassRegistration hostClasses;
  if (!step(hostClasses.ok(), "register the host's extension and inner object classes")) return false;
  if (!registerComponent(true)) return false;
  bool ok = true;
  for (const Version& v : kVersions) ok = runVersion(v) && ok;
  std::printf("\n");
  ok = moduleUnloads() && ok;
  return registerComponent(false) && ok;
}

bool Host::registerComponent(bool doRegister) {
  const HRESULT hr = callExport(componentFile_, doRegister ? "DllRegisterServer" : "DllUnregisterServer");
  return step(hr == S_OK, doRegister ? "register the component" : "unregister the component",
              hr == S_OK ? std::string() : hex(static_cast<DWORD>(hr)));
}

bool Host::runVersion(const Version& v) {
  std::printf("\nversion %s\n", v.name);
  const std::string file = (workDir_ / (std::string("project-") + v.name + ".qvxp")).string();
  CComPtr<IUnknown> type;
  if (!createType(v, type)) return false;
  CComPtr<testhost::CHostProject> project = testhost::make<testhost::CHostProject>();
  CComPtr<IMC_Ident> ident;
  const bool ok = placeInstance(v, type, project, ident) && giveInitialConfiguration(ident) && setValue(ident) &&
                  checkVersionEntries(ident) && switchUnit(ident) && rebuildVersionEntries(ident) &&
                  checkWhole(ident) && saveProject(v, ident, project, file) &&
                  shutDown(ident);
  ident.Release();
  type.Release();
  project.Release();
  return ok && reopenAndCompare(v, file);
}

bool Host::createType(const Version& v, CComPtr<IUnknown>& type) {
  const HRESULT hr = type.CoCreateInstance(wide(v.progId).c_str(), nullptr, CLSCTX_INPROC_SERVER);
  if (hr != S_OK || type == nullptr) return step(false, "create the controller type", v.progId + (", " + hex(static_cast<DWORD>(hr))));
  const std::string name = nameOf(CComQIPtr<IMC_TypeIdent>(type).p);
  return step(!name.empty(), "create the controller type", name.empty() ? "it gives no name" : name);
}

bool Host::placeInstance(const Version& v, IUnknown* type, testhost::CHostProject* project, CComPtr<IMC_Ident>& ident) {
  testhost::ProjectObject object;
  if (!project->object(v.objectId, object)) {  // a project read from its file holds it already
    object.name = std::string("Oven_V") + v.name;
    project->setObject(v.objectId, object);
  }
  CComPtr<IMC_Instantiate> factory = CComQIPtr<IMC_Instantiate>(type);
  if (!factory) return step(false, "create an instance in the project", "the type answers no IMC_Instantiate");
  CComPtr<IMC_Context> context = project->contextOf(v.objectId);
  DWORD ret = 0;
  const HRESULT hr = factory->createObject(v.objectId, ESProtectProject, context, &ident, &ret);
  return step(hr == S_OK && ret == 0 && ident != nullptr, "create an instance in the project", failure(hr, ret));
}

bool Host::showName(IMC_Ident* ident) {
  const std::string name = nameOf(ident);
  return step(!name.empty(), "ask the instance for its name", name.empty() ? "it gives none" : name);
}

bool Host::giveInitialConfiguration(IMC_Ident* ident) {
  // A new object: the host opens it exclusively, gives it its initial data, then its initial
  // configuration.
  CComPtr<IMC_InternalObjectState> state = CComQIPtr<IMC_InternalObjectState>(ident);
  DWORD ret = 0;
  HRESULT hr = state ? state->setAccessMode(ESProtectProject, AccessExclusive, &ret) : E_NOINTERFACE;
  if (!step(hr == S_OK && ret == 0, "open it for editing", failure(hr, ret))) return false;
  CComPtr<IMC_TObject> object = CComQIPtr<IMC_TObject>(ident);
  hr = object ? object->setInitial(&ret) : E_NOINTERFACE;
  if (!step(hr == S_OK && ret == 0, "give it its initial data", failure(hr, ret))) return false;
  CComPtr<IMC_InternalConfig> config = CComQIPtr<IMC_InternalConfig>(ident);
  hr = config ? config->setCfgInitial(ESProtectObject, &ret) : E_NOINTERFACE;
  return step(hr == S_OK && ret == 0, "give it its initial configuration", failure(hr, ret)) && showName(ident);
}

bool Host::setValue(IMC_Ident* ident) {
  CComPtr<IMC_Config> config = CComQIPtr<IMC_Config>(ident);
  if (!config) return step(false, "set a configuration value", "no IMC_Config");
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_I4;
  value.lVal = kValue;
  DWORD ret = 0;
  const HRESULT hr = config->setCfgActValByName(kValueName, kAccessOffline, value, &ret);
  const std::string what = std::string("set the configuration value ") + kValueName + " to " + std::to_string(kValue);
  if (!step(hr == S_OK && ret == 0, what.c_str(), failure(hr, ret))) return false;
  LONG back = 0;
  std::string detail;
  return step(readValue(ident, back, detail) && back == kValue, "read it back", detail);
}

bool Host::switchUnit(IMC_Ident* ident) {
  LONG before = 0;
  std::string beforeName;
  const bool asked = temperatureUnit(ident, before, beforeName);
  if (!step(asked, "ask for the temperature unit", beforeName.empty() ? "it gives none" : beforeName)) return false;
  CComPtr<IMC_PhysDimUnits> units = CComQIPtr<IMC_PhysDimUnits>(ident);
  if (!units) return step(false, "switch the temperature unit", "no IMC_PhysDimUnits");
  const LONG wanted = before == kFahrenheit ? kCelsius : kFahrenheit;
  DWORD ret = 0;
  HRESULT hr = units->changeUnit(kTemperature, wanted, &ret);
  if (!step(hr == S_OK && ret == 0, "switch the temperature unit", failure(hr, ret))) return false;
  LONG after = 0;
  std::string afterName;
  const bool switched = temperatureUnit(ident, after, afterName) && after == wanted;
  if (!step(switched, "ask for the temperature unit again", afterName.empty() ? "it gives none" : afterName)) return false;
  // The component's conversion of a value in the old unit into the new one.
  VARIANT given;
  VariantInit(&given);
  given.vt = VT_R8;
  given.dblVal = kGivenValue;
  VARIANT converted;
  VariantInit(&converted);
  hr = units->convertValue(given, 0, before, after, &converted, &ret);
  const bool ok = hr == S_OK && ret == 0 && converted.vt == VT_R8;
  char text[96];
  std::snprintf(text, sizeof text, "%g %s is %.2f %s", kGivenValue, beforeName.c_str(), ok ? converted.dblVal : 0.0,
                afterName.c_str());
  VariantClear(&converted);
  return step(ok, "convert a value into the new unit", ok ? text : answer(hr, ret));
}

bool Host::checkWhole(IMC_Ident* ident) {
  CComPtr<IMC_InternalConfig> config = CComQIPtr<IMC_InternalConfig>(ident);
  CComPtr<testhost::CRecordingProgress> sink = makeDisplay();
  DWORD ret = 0;
  // The host's object accessor opens the objects the external checks look at (other objects,
  // the device); here it knows the instance itself.
  CComPtr<testhost::CHostObjectAccessor> externalChecks = testhost::make<testhost::CHostObjectAccessor>();
  GUID id{};
  if (externalChecks && SUCCEEDED(ident->getID(&id))) externalChecks->addObject(id, ident);
  IUnknown* accessor = static_cast<IMC_PmObjectAccessor*>(externalChecks);
  const HRESULT hr = config ? config->checkCfgAll(ESProtectObject, sink, accessor, &ret) : E_NOINTERFACE;
  const auto messages = sink->messages();
  const std::string found =
      messages.empty() ? "no messages" : std::to_string(messages.size()) + " message(s)";
  // A new instance has findings (its device addresses are not set yet): the check has done its
  // work when it ends with them, and each reaches the display in words.
  const bool checked = hr == S_OK && (ret == 0 || ret == kCheckFoundErrors);
  const bool inWords = std::none_of(messages.begin(), messages.end(), [](const testhost::ShownMessage& m) {
    const std::string line = narrow(m.text);
    return line.find(kNoText) != std::string::npos || line.find(kNoTextGerman) != std::string::npos;
  });
  const bool ok = step(checked && inWords, "check the whole configuration",
                       checked ? found : answer(hr, ret) + ", " + found);
  for (const testhost::ShownMessage& m : messages) std::printf("      message: %s\n", narrow(m.text).c_str());
  return ok;
}

// The instance compares its version entries in the project with its own stamps; a problem
// comes as a message on the display.
bool Host::versionEntriesAgree(IMC_Ident* ident, std::string& detail) {
  CComQIPtr<IMC_InternalConsistency> consistency(ident);
  CComPtr<testhost::CRecordingProgress> sink = makeDisplay();
  IMC_ProcessProgress* display = sink;
  DWORD ret = 0;
  const HRESULT hr = consistency ? consistency->checkConsistencyEntriesAndCount(ESProtectObject, display, &ret) : E_NOINTERFACE;
  const auto messages = sink->messages();
  detail = hr == S_OK && ret == 0 ? "all present and equal" : answer(hr, ret);
  if (!messages.empty()) detail = narrow(messages.front().text);
  return hr == S_OK && ret == 0;
}

bool Host::checkVersionEntries(IMC_Ident* ident) {
  std::string detail;
  const bool agree = versionEntriesAgree(ident, detail);
  return step(agree, "check its version entries in the project", detail);
}

// A unit change makes the units entry out of date until the entries are built again.
bool Host::rebuildVersionEntries(IMC_Ident* ident) {
  std::string detail;
  const bool agree = versionEntriesAgree(ident, detail);
  if (!step(!agree, "check its version entries again", agree ? "still equal after the unit change" : detail)) return false;
  CComQIPtr<IMC_CheckAndBuild> build(ident);
  DWORD ret = 0;
  const HRESULT hr = build ? build->buildConsistencyEntries(ESProtectProject, FALSE, &ret) : E_NOINTERFACE;
  if (!step(hr == S_OK && ret == 0, "build its version entries", failure(hr, ret))) return false;
  return checkVersionEntries(ident);
}

bool Host::saveProject(const Version& v, IMC_Ident* ident, testhost::CHostProject* project, const std::string& file) {
  CComPtr<IMC_PersistObject> persist = CComQIPtr<IMC_PersistObject>(ident);
  CComPtr<testhost::CRecordingProgress> sink = makeDisplay();
  DWORD ret = 0;
  HRESULT hr = E_NOINTERFACE;
  {
    CComPtr<IStorage> storage = project->objectStorage(v.objectId);
    if (persist && storage) hr = persist->saveObjectData(storage, kWholeObject, sink, ESProtectProject, &ret);
  }
  if (!step(hr == S_OK && ret == 0, "save its object data into the project", failure(hr, ret))) return false;
  hr = project->save(file);
  return step(hr == S_OK, "write the project file", file);
}

bool Host::shutDown(IMC_Ident* ident) {
  CComPtr<IMC_PersistObject> persist = CComQIPtr<IMC_PersistObject>(ident);
  const HRESULT hr = persist ? persist->shutDown(ESProtectProject) : E_NOINTERFACE;
  return step(hr == S_OK, "shut the instance down", hr == S_OK ? std::string() : hex(static_cast<DWORD>(hr)));
}

bool Host::reopenAndCompare(const Version& v, const std::string& file) {
  std::printf("  -- the project again, from its file\n");
  CComPtr<IUnknown> type;
  if (!createType(v, type)) return false;
  CComPtr<testhost::CHostProject> project = testhost::make<testhost::CHostProject>();
  HRESULT hr = project->load(file);
  if (!step(hr == S_OK, "read the project file", file)) return false;
  CComPtr<IMC_Ident> ident;
  if (!placeInstance(v, type, project, ident)) return false;
  CComPtr<IMC_PersistObject> persist = CComQIPtr<IMC_PersistObject>(ident);
  CComPtr<testhost::CRecordingProgress> sink = makeDisplay();
  DWORD ret = 0;
  hr = E_NOINTERFACE;
  {
    CComPtr<IStorage> storage = project->objectStorage(v.objectId);
    if (persist && storage) hr = persist->loadObjectData(storage, kWholeObject, sink, ESProtectProject, &ret);
  }
  if (!step(hr == S_OK && ret == 0, "load its object data from the project", failure(hr, ret)) || !showName(ident) ||
      !checkVersionEntries(ident))
    return false;
  LONG back = 0;
  std::string detail;
  bool ok = step(readValue(ident, back, detail) && back == kValue, "its configuration value came back", detail);
  LONG unit = 0;
  std::string name;
  const bool unitBack = temperatureUnit(ident, unit, name) && unit == kFahrenheit;
  ok = step(unitBack, "its temperature unit came back", name.empty() ? "it gives none" : name) && ok;
  return shutDown(ident) && ok;
}

bool Host::moduleUnloads() {
  CoFreeUnusedLibraries();
  const HRESULT hr = callExport(componentFile_, "DllCanUnloadNow");
  return step(hr == S_OK, "release every object: the component can unload",
              hr == S_OK ? std::string() : hex(static_cast<DWORD>(hr)));
}

}  // namespace demo
