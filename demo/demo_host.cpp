#include "demo_host.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "hostif/config.h"
#include "hostif/instance.h"
#include "hostif/object_state.h"
#include "hostif/protection.h"
#include "hostif/shadow.h"
#include "platform/com_runtime.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "platform/variant.h"
#include "testhost/inner_objects.h"
#include "testhost/objects.h"
#include "testhost/progress_sink.h"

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
constexpr const char* kValueName = "mode";
constexpr LONG kValue = 2;
// Unit-table rows: the temperature dimension and its units.
constexpr LONG kTemperature = 91;
constexpr LONG kCelsius = 93;
constexpr LONG kFahrenheit = 94;
constexpr double kSetpointCelsius = 50.0;
// The host's access word of configuration values: the engineering (offline) value.
constexpr DWORD kAccessOffline = 0x2;
// Storage modes of saveObjectData / loadObjectData: everything.
constexpr DWORD kWholeObject = 0;

std::u16string wide(const char* s) { return std::u16string(s, s + std::char_traits<char>::length(s)); }

std::string narrow(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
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

template <class I>
CComPtr<I> query(IUnknown* object) {
  CComPtr<I> out;
  if (object != nullptr) object->QueryInterface(uuidof<I>(), reinterpret_cast<void**>(&out));
  return out;
}

// Calls one export of the component through a load of the host's own.
HRESULT callExport(const std::string& file, const char* name) {
  HMODULE module = LoadLibraryA(file.c_str());
  if (module == nullptr) return E_FAIL;
  auto fn = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, name));
  const HRESULT hr = fn != nullptr ? fn() : E_FAIL;
  FreeLibrary(module);
  return hr;
}

bool readValue(IMC_Ident* ident, LONG& value, std::string& detail) {
  CComPtr<IMC_Config> config = query<IMC_Config>(ident);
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
  CComPtr<IMC_PhysDimUnits> units = query<IMC_PhysDimUnits>(ident);
  DWORD ret = 0;
  return units && units->getCurrentUnit(kTemperature, &unit, &ret) == S_OK && ret == 0;
}

void setString(HKEY root, const char* key, const char* name, const std::string& value) {
  HKEY k = nullptr;
  RegCreateKeyExA(root, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
  RegSetValueExA(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), static_cast<DWORD>(value.size() + 1));
  RegCloseKey(k);
}

}  // namespace

Host::Host(std::filesystem::path workDir) : workDir_(std::move(workDir)), componentFile_(QVX_COMPONENT_FILE) {
  // The host's settings: a registry file of the demonstration's own, resource language "a".
  const std::string registry = (workDir_ / "registry.reg").string();
  std::filesystem::remove(registry);
  setenv("QVX_REGISTRY_FILE", registry.c_str(), 1);
  PlatformSetRegistryFile(nullptr);
  // What an installation writes: the type descriptions lie beside the component.
  setString(HKEY_CURRENT_USER, "Software\\QVX\\Tools", "Language", "a");
  const std::string folder = std::filesystem::path(componentFile_).parent_path().string();
  setString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vantrel\\QVX\\4.1", "ProductDir", folder);
  setString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vantrel\\QVX\\4.1\\Corvia", "ConfigDir", ".");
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
  return step(hr == S_OK, doRegister ? "register the component" : "unregister the component", hex(static_cast<DWORD>(hr)));
}

bool Host::runVersion(const Version& v) {
  std::printf("\nversion %s\n", v.name);
  const std::string file = (workDir_ / (std::string("project-") + v.name + ".qvxp")).string();
  CComPtr<IUnknown> type;
  if (!createType(v, type)) return false;
  CComPtr<testhost::CHostProject> project = testhost::make<testhost::CHostProject>();
  CComPtr<IMC_Ident> ident;
  const bool ok = placeInstance(v, type, project, ident) && giveInitialConfiguration(ident) &&
                  setValueAndReadInOtherUnit(ident) && checkWhole(ident, project) && saveProject(v, ident, project, file) &&
                  closeInstance(ident);
  ident.Release();
  type.Release();
  project.Release();
  return ok && reopenAndCompare(v, file);
}

bool Host::createType(const Version& v, CComPtr<IUnknown>& type) {
  const HRESULT hr = type.CoCreateInstance(wide(v.progId).c_str(), nullptr, CLSCTX_INPROC_SERVER);
  return step(hr == S_OK && type != nullptr, "create the type object by ProgID", v.progId);
}

bool Host::placeInstance(const Version& v, IUnknown* type, testhost::CHostProject* project, CComPtr<IMC_Ident>& ident) {
  testhost::ProjectObject object;
  object.name = std::string("Oven_V") + v.name;
  project->setObject(v.objectId, object);
  CComPtr<IMC_Instantiate> factory = query<IMC_Instantiate>(type);
  if (!factory) return step(false, "create an instance", "the type answers no IMC_Instantiate");
  CComPtr<IMC_Context> context = project->contextOf(v.objectId);
  DWORD ret = 0;
  const HRESULT hr = factory->createObject(v.objectId, ESProtectProject, context, &ident, &ret);
  return step(hr == S_OK && ret == 0 && ident != nullptr, "create an instance", object.name + ", " + answer(hr, ret));
}

bool Host::giveInitialConfiguration(IMC_Ident* ident) {
  // A new object: the host opens it exclusively, gives it its initial data, then its initial
  // configuration.
  CComPtr<IMC_InternalObjectState> state = query<IMC_InternalObjectState>(ident);
  DWORD ret = 0;
  HRESULT hr = state ? state->setAccessMode(ESProtectProject, AccessExclusive, &ret) : E_NOINTERFACE;
  if (!step(hr == S_OK && ret == 0, "open it exclusively", answer(hr, ret))) return false;
  CComPtr<IMC_TObject> object = query<IMC_TObject>(ident);
  hr = object ? object->setInitial(&ret) : E_NOINTERFACE;
  if (!step(hr == S_OK && ret == 0, "give it its initial data", answer(hr, ret))) return false;
  CComPtr<IMC_InternalConfig> config = query<IMC_InternalConfig>(ident);
  hr = config ? config->setCfgInitial(ESProtectObject, &ret) : E_NOINTERFACE;
  return step(hr == S_OK && ret == 0, "give it its initial configuration", answer(hr, ret));
}

bool Host::setValueAndReadInOtherUnit(IMC_Ident* ident) {
  CComPtr<IMC_Config> config = query<IMC_Config>(ident);
  if (!config) return step(false, "set a configuration value", "no IMC_Config");
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_I4;
  value.lVal = kValue;
  DWORD ret = 0;
  HRESULT hr = config->setCfgActValByName(kValueName, kAccessOffline, value, &ret);
  if (!step(hr == S_OK && ret == 0, "set a configuration value", std::string(kValueName) + " := " + std::to_string(kValue) + ", " + answer(hr, ret))) return false;
  LONG back = 0;
  std::string detail;
  if (!step(readValue(ident, back, detail) && back == kValue, "read it back", detail)) return false;

  CComPtr<IMC_PhysDimUnits> units = query<IMC_PhysDimUnits>(ident);
  if (!units) return step(false, "switch the temperature unit", "no IMC_PhysDimUnits");
  hr = units->changeUnit(kTemperature, kFahrenheit, &ret);
  LONG unit = 0;
  if (!step(hr == S_OK && ret == 0 && currentTemperatureUnit(ident, unit) && unit == kFahrenheit,
            "switch the temperature unit from degC to degF", answer(hr, ret)))
    return false;
  VARIANT celsius;
  VariantInit(&celsius);
  celsius.vt = VT_R8;
  celsius.dblVal = kSetpointCelsius;
  VARIANT converted;
  VariantInit(&converted);
  hr = units->convertValue(celsius, 0, kCelsius, kFahrenheit, &converted, &ret);
  const bool ok = hr == S_OK && ret == 0 && converted.vt == VT_R8 && converted.dblVal > 121.99 && converted.dblVal < 122.01;
  char text[96];
  std::snprintf(text, sizeof text, "50 degC = %.2f degF", converted.vt == VT_R8 ? converted.dblVal : 0.0);
  VariantClear(&converted);
  return step(ok, "read a setpoint in the other unit", ok ? text : answer(hr, ret));
}

bool Host::checkWhole(IMC_Ident* ident, testhost::CHostProject* project) {
  CComPtr<IMC_InternalConfig> config = query<IMC_InternalConfig>(ident);
  CComPtr<testhost::CRecordingProgress> sink = testhost::make<testhost::CRecordingProgress>();
  DWORD ret = 0;
  // The project's services stand for the host's external checks (other objects, I/O areas).
  CComPtr<IUnknown> externalChecks;
  project->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&externalChecks));
  const HRESULT hr = config ? config->checkCfgAll(ESProtectObject, sink, externalChecks, &ret) : E_NOINTERFACE;
  const auto messages = sink->messages();
  const bool ok = step(hr == S_OK && ret == 0, "run the whole check",
                       answer(hr, ret) + ", " + std::to_string(messages.size()) + " message(s)");
  for (const testhost::ShownMessage& m : messages) std::printf("      message: %s\n", narrow(m.text).c_str());
  return ok;
}

bool Host::saveProject(const Version& v, IMC_Ident* ident, testhost::CHostProject* project, const std::string& file) {
  CComPtr<IMC_PersistObject> persist = query<IMC_PersistObject>(ident);
  CComPtr<testhost::CRecordingProgress> sink = testhost::make<testhost::CRecordingProgress>();
  DWORD ret = 0;
  HRESULT hr = E_NOINTERFACE;
  {
    CComPtr<IStorage> storage = project->objectStorage(v.objectId);
    if (persist && storage) hr = persist->saveObjectData(storage, kWholeObject, sink, ESProtectProject, &ret);
  }
  if (!step(hr == S_OK && ret == 0, "save the instance's object data", answer(hr, ret))) return false;
  hr = project->save(file);
  return step(hr == S_OK, "save the project", file);
}

bool Host::closeInstance(IMC_Ident* ident) {
  CComPtr<IMC_PersistObject> persist = query<IMC_PersistObject>(ident);
  const HRESULT hr = persist ? persist->shutDown(ESProtectProject) : E_NOINTERFACE;
  return step(hr == S_OK, "close the project", hex(static_cast<DWORD>(hr)));
}

bool Host::reopenAndCompare(const Version& v, const std::string& file) {
  CComPtr<IUnknown> type;
  if (!createType(v, type)) return false;
  CComPtr<testhost::CHostProject> project = testhost::make<testhost::CHostProject>();
  HRESULT hr = project->load(file);
  if (!step(hr == S_OK, "open the project again", file)) return false;
  testhost::ProjectObject object;
  if (!step(project->object(v.objectId, object), "the instance is in the project", object.name)) return false;
  CComPtr<IMC_Ident> ident;
  if (!placeInstance(v, type, project, ident)) return false;
  CComPtr<IMC_PersistObject> persist = query<IMC_PersistObject>(ident);
  CComPtr<testhost::CRecordingProgress> sink = testhost::make<testhost::CRecordingProgress>();
  DWORD ret = 0;
  hr = E_NOINTERFACE;
  {
    CComPtr<IStorage> storage = project->objectStorage(v.objectId);
    if (persist && storage) hr = persist->loadObjectData(storage, kWholeObject, sink, ESProtectProject, &ret);
  }
  if (!step(hr == S_OK && ret == 0, "load the instance's object data", answer(hr, ret))) return false;
  LONG back = 0;
  std::string detail;
  bool ok = step(readValue(ident, back, detail) && back == kValue, "its value came back", detail);
  LONG unit = 0;
  const bool unitRead = currentTemperatureUnit(ident, unit);
  ok = step(unitRead && unit == kFahrenheit, "its temperature unit came back", "unit row " + std::to_string(unit) + " (degF)") && ok;
  return step(persist && persist->shutDown(ESProtectProject) == S_OK, "close the project") && ok;
}

bool Host::moduleUnloads() {
  CoFreeUnusedLibraries();
  const HRESULT hr = callExport(componentFile_, "DllCanUnloadNow");
  return step(hr == S_OK, "every object released: module lock count back to 0", hex(static_cast<DWORD>(hr)));
}

}  // namespace demo
