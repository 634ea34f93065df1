#include "demo_host.h"

#include "demo_config_tree.h"
#include "demo_print.h"
#include "demo_values.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/bstr.h"
#include "platform/taskmem.h"
#include "platform/text.h"

#include "hostif/config.h"
#include "hostif/ident.h"
#include "hostif/instance.h"
#include "hostif/object_state.h"
#include "hostif/parent.h"
#include "hostif/protection.h"
#include "hostif/shadow.h"
#include "platform/com_runtime.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "platform/window.h"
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

// The device's input and output range.
constexpr WORD kFirstIOAddress = 64;
constexpr WORD kIOLength = 64;
constexpr DWORD kBothDirections = 2;
// The host's area type the controller's address check asks for.
constexpr DWORD kAnyHostArea = 5;

// The configuration value the demonstration sets, and the value it sets.
constexpr const char* kValueName = kOperatingMode;
constexpr LONG kValue = 602;  // manual operation
constexpr double kGivenValue = 50.0;
// The component's answer when the configuration check found errors, and the words a message
// without a text of its own shows.
constexpr DWORD kCheckFoundErrors = 0xBE130053;
constexpr const char* kNoText = "Internal error";
constexpr const char* kNoTextGerman = "Interner Fehler";
// Storage modes of saveObjectData / loadObjectData: everything.
constexpr DWORD kWholeObject = 0;
// How long the host's loop serves the workers' last calls before the component must unload.
constexpr DWORD kUnloadWaitMs = 10000;
constexpr DWORD kUnloadPollMs = 50;


// Calls one export of the component through a load of the host's own.
HRESULT callExport(const std::string& file, const char* name) { return testhost::callComponentExport(file.c_str(), name); }

bool readValue(IMC_Ident* ident, LONG& value, std::string& detail) {
  CComPtr<IMC_Config> config = CComQIPtr<IMC_Config>(ident);
  if (!config) return detail = "no IMC_Config", false;
  double number = 0;
  const bool ok = readNumber(config, kValueName, number);
  value = static_cast<LONG>(number);
  detail = ok ? std::string(kValueName) + " = " + choiceName(config, kValueName, value) : "it answers no number";
  return ok;
}

// The names of the entries whose stamp the project holds differently now (or newly).
std::vector<std::string> changedEntries(const std::vector<testhost::VersionEntry>& before,
                                        const std::vector<testhost::VersionEntry>& after) {
  std::vector<std::string> names;
  for (const testhost::VersionEntry& entry : after) {
    const auto same = std::find_if(before.begin(), before.end(), [&](const testhost::VersionEntry& old) {
      return old.name == entry.name && std::memcmp(&old.stamp, &entry.stamp, sizeof entry.stamp) == 0;
    });
    if (same == before.end()) names.push_back(entry.name);
  }
  return names;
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
  if (!hostClasses.ok()) return step(false, "register the host's extension and inner object classes");
  action("host", "registers its extension and inner object classes");
  if (!registerComponent(true)) return false;
  // The first version is printed step by step; the others, which take the same steps, follow
  // as one table beside it, so that where a version answers differently stands out.
  bool ok = true;
  const Version& first = kVersions[0];
  std::printf("\nversion %s, step by step\n", first.name);
  Transcript shown;
  {
    const Recording recording(shown, true);
    ok = runVersion(first) && ok;
  }
  std::vector<std::pair<std::string, Transcript>> others;
  std::string names;
  for (const Version& v : kVersions) {
    if (&v == &first) continue;
    Transcript t;
    {
      const Recording recording(t, false);
      ok = runVersion(v) && ok;
    }
    others.emplace_back(v.name, std::move(t));
    names += (names.empty() ? "" : ", ") + std::string(v.name);
  }
  std::printf("\nversions %s: the same steps, each version's answer beside version %s's\n", names.c_str(), first.name);
  std::printf("  (= the same answer as version %s, its own version number aside; - the version did not get there;\n"
              "   otherwise its answer follows the row; <v> stands for each version's own number)\n",
              first.name);
  printBeside(first.name, shown, others);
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
  const std::string file = (workDir_ / (std::string("project-") + v.name + ".qvxp")).string();
  CComPtr<IUnknown> type;
  if (!createType(v, type)) return false;
  CComPtr<testhost::CHostProject> project = testhost::make<testhost::CHostProject>();
  CComPtr<IMC_Ident> ident;
  const bool ok = placeInstance(v, type, project, ident) && engineer(v, ident, project) &&
                  workOnDevice(v, type, ident, project) && browseSymbols(ident) && readAndWriteSymbol(ident) &&
                  connectionSteps(v, ident, project) && editorChecks(v, ident, type, project) && saveProject(v, ident, project, file) && shutDown(ident);
  // A failed step may leave the device steps' holders: they hold the instance.
  removeNewInstance();
  accessorCookie_.reset();
  accessor_.Release();
  plc_.Release();
  // The sensor follows links through the project, which holds it open: break the circle.
  if (sensor_) sensor_->setLinkService(nullptr);
  sensor_.Release();
  ident.Release();
  type.Release();
  project.Release();
  return ok && reopenAndCompare(v, file);
}

bool Host::engineer(const Version& v, IMC_Ident* ident, testhost::CHostProject* project) {
  return giveInitialConfiguration(ident) && placeOnDevice(v, ident, project) && setValue(ident) &&
         checkVersionEntries(ident) && shapeConfiguration(ident) && setInputAndSetpoint(ident) && switchUnit(ident) &&
         readSetpointAgain(ident) && enterOutOfLimits(ident) && rebuildVersionEntries(v, ident, project) &&
         checkWhole(ident, false) && mendFindings(ident) && checkWhole(ident, true);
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
    // An identifier, so that a program can name it.
    object.name = std::string("Oven_V") + v.name;
    std::replace(object.name.begin(), object.name.end(), '.', '_');
    object.logicalAddress = kFirstAddressPart | static_cast<DWORD>(kObjectNumber) << 16;
    project->setObject(v.objectId, object);
  }
  CComPtr<IMC_Instantiate> factory = CComQIPtr<IMC_Instantiate>(type);
  if (!factory) return step(false, "create an instance in the project", "the type answers no IMC_Instantiate");
  CComPtr<IMC_Context> context = project->contextOf(v.objectId);
  DWORD ret = 0;
  const HRESULT hr = factory->createObject(v.objectId, ESProtectProject, context, &ident, &ret);
  return step(hr == S_OK && ret == 0 && ident != nullptr, "create an instance in the project", failure(hr, ret));
}

bool Host::placeOnDevice(const Version& v, IMC_Ident* ident, testhost::CHostProject* project) {
  CComPtr<testhost::CHostPhysicalDevice> physical = testhost::make<testhost::CHostPhysicalDevice>();
  physical->setIOAreas(kAnyHostArea, {testhost::ioArea(kFirstIOAddress, kIOLength, kBothDirections)});
  device_ = testhost::make<testhost::CHostPeerObject>();
  device_->setIdentity(kDeviceId, kDeviceName, "Device");
  device_->setPhysicalDevice(physical);
  testhost::ProjectObject object;
  project->object(v.objectId, object);
  object.linkedParent = kDeviceId;
  project->setObject(v.objectId, object);
  // The project's link of an object is numbered by the object's id.
  CComQIPtr<IMC_InternalParent> parent(ident);
  DWORD ret = 0;
  const HRESULT hr = parent ? parent->setParent(v.objectId.Data1, ESProtectParent, &ret) : E_NOINTERFACE;
  const std::string where = std::string(kDeviceName) + ", its I/O area: inputs and outputs " +
                            std::to_string(kFirstIOAddress) + " to " + std::to_string(kFirstIOAddress + kIOLength - 1);
  return step(hr == S_OK && ret == 0, "place it on its device", hr == S_OK && ret == 0 ? where : answer(hr, ret));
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
  const Written w = writeValue(config, kValueName, kValue, VT_I4);
  const std::string what = std::string("set ") + kValueName + " to " + choiceName(config, kValueName, kValue);
  if (!step(w.ok(), what, failure(w.hr, w.ret))) return false;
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
  const std::string text = number(kGivenValue) + " " + beforeName + " is " + number(ok ? converted.dblVal : 0.0) + " " + afterName;
  VariantClear(&converted);
  return step(ok, "convert a value into the new unit", ok ? text : answer(hr, ret));
}

bool Host::checkWhole(IMC_Ident* ident, bool mustBeClean) {
  CComPtr<IMC_InternalConfig> config = CComQIPtr<IMC_InternalConfig>(ident);
  CComPtr<testhost::CRecordingProgress> sink = makeDisplay();
  DWORD ret = 0;
  // The host's object accessor opens the objects the external checks look at (other objects,
  // the device); here it knows the instance itself.
  CComPtr<testhost::CHostObjectAccessor> externalChecks = testhost::make<testhost::CHostObjectAccessor>();
  GUID id{};
  if (externalChecks && SUCCEEDED(ident->getID(&id))) externalChecks->addObject(id, ident);
  if (externalChecks && device_) externalChecks->addObject(kDeviceId, device_);
  IUnknown* accessor = static_cast<IMC_PmObjectAccessor*>(externalChecks);
  const HRESULT hr = config ? config->checkCfgAll(ESProtectObject, sink, accessor, &ret) : E_NOINTERFACE;
  const auto messages = sink->messages();
  const std::string found =
      messages.empty() ? "no messages" : std::to_string(messages.size()) + " message(s)";
  // A new instance has findings (its device addresses are not set yet, a limit was entered
  // wrong): the check has done its work when it ends with them, and each reaches the display in
  // words.
  const bool checked = hr == S_OK && (ret == 0 || (!mustBeClean && ret == kCheckFoundErrors));
  const bool inWords = std::none_of(messages.begin(), messages.end(), [](const testhost::ShownMessage& m) {
    const std::string line = narrow(m.text);
    return line.find(kNoText) != std::string::npos || line.find(kNoTextGerman) != std::string::npos;
  });
  const bool ok = step(checked && inWords, mustBeClean ? "check the whole configuration again" : "check the whole configuration",
                       checked ? found : answer(hr, ret) + ", " + found);
  for (const testhost::ShownMessage& m : messages) note("message: " + narrow(m.text));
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

// A unit change makes the units entry out of date until the entries are built again: the
// component's check reports the entries out of date, and the build changes the entry in the
// project.
bool Host::rebuildVersionEntries(const Version& v, IMC_Ident* ident, testhost::CHostProject* project) {
  std::string detail;
  const bool agree = versionEntriesAgree(ident, detail);
  if (!step(!agree, "after the unit change its version entries are out of date",
            agree ? "the check still finds them equal" : detail))
    return false;
  testhost::ProjectObject before;
  project->object(v.objectId, before);
  CComQIPtr<IMC_CheckAndBuild> build(ident);
  DWORD ret = 0;
  const HRESULT hr = build ? build->buildConsistencyEntries(ESProtectProject, FALSE, &ret) : E_NOINTERFACE;
  testhost::ProjectObject after;
  project->object(v.objectId, after);
  const std::vector<std::string> changed = changedEntries(before.versionEntries, after.versionEntries);
  const bool built = hr == S_OK && ret == 0;
  if (!step(built && !changed.empty(), "build its version entries",
            built ? "changed in the project: " + listed(changed) : answer(hr, ret)))
    return false;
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
  heading("the project again, from its file");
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
  ok = setpointCameBack(ident) && ok;
  ok = showConnection(v, ident, project) && disconnectSensor(v, ident, project) && ok;
  return shutDown(ident) && ok;
}

bool Host::moduleUnloads() {
  // The component's workers give their last references back through the host's message
  // queue, as calls into its apartment; the host's loop serves them until the component is
  // free or the time is up.
  HRESULT hr = S_FALSE;
  for (DWORD waited = 0; waited <= kUnloadWaitMs; waited += kUnloadPollMs) {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
    CoFreeUnusedLibraries();
    hr = callExport(componentFile_, "DllCanUnloadNow");
    if (hr == S_OK) break;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, kUnloadPollMs, QS_ALLINPUT);
  }
  return step(hr == S_OK, "release every object: the component can unload",
              hr == S_OK ? std::string() : hex(static_cast<DWORD>(hr)));
}

}  // namespace demo
