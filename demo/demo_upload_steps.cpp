// The step that brings the device's data back: a new instance of the same object, in a project
// of its own on the same device, gets by an upload the downloaded data and the system variable
// an operator changed on the device since.
#include <cstdio>
#include <string>

#include "demo_host.h"
#include "demo_jobs.h"
#include "demo_print.h"
#include "demo_values.h"
#include "hostif/config.h"
#include "hostif/instance.h"
#include "hostif/shadow.h"
#include "testhost/interface_cookie.h"
#include "testhost/objects.h"

namespace demo {
namespace {

// The values the demonstration follows: operating mode, setpoint and its unit.
std::string valuesOf(IMC_Ident* ident) {
  CComQIPtr<IMC_Config> config(ident);
  double mode = 0, setpoint = 0;
  LONG unit = 0;
  std::string unitName;
  if (!config || !readNumber(config, kOperatingMode, mode) || !readNumber(config, kSetpoint, setpoint) ||
      !temperatureUnit(ident, unit, unitName))
    return "it answers no values";
  return std::string(kOperatingMode) + " = " + choiceName(config, kOperatingMode, static_cast<LONG>(mode)) + ", " +
         kSetpoint + " = " + number(setpoint) + " " + unitName;
}

// The setpoint the new instance gets before its update, in its current unit.
constexpr double kOtherSetpoint = 65.5;

// The system variable the operator changed on the device, as the instance stores it.
std::string storedOnlineVariable(IMC_Ident* ident, double& value) {
  if (!readStoredSymbol(ident, kOnlineVariable, value)) return "it answers no value";
  return std::string(kOnlineVariable) + " = " + number(value) + symbolUnit(ident, kOnlineVariable);
}

}  // namespace

bool Host::goOnline(IMC_Ident* ident) {
  CComQIPtr<IMC_InternalIdent> online(ident);
  CComPtr<testhost::CRecordingProgress> display = makeDisplay();
  DWORD ret = 0;
  const HRESULT hr = online ? online->enableOnline(TRUE, ESProtectProject, display, &ret) : E_NOINTERFACE;
  return step(hr == S_OK && ret == 0, std::string("go online on ") + kDeviceName, failure(hr, ret));
}

bool Host::uploadIntoNewInstance(const Version& v, IMC_Ident* ident, testhost::CHostProject* project) {
  heading("a new instance of the same object, from the device");
  second_ = SecondInstance{};
  second_.project = testhost::make<testhost::CHostProject>();
  testhost::ProjectObject object;
  project->object(v.objectId, object);
  object.versionEntries.clear();
  object.stateFlags = 0;
  second_.project->setObject(v.objectId, object);
  testhost::ProjectObject deviceObject;
  deviceObject.name = kDeviceName;
  second_.project->setObject(kDeviceId, deviceObject);
  second_.project->setObjectInterface(kDeviceId, static_cast<IMC_OnlineInit*>(plc_.p));
  if (!createType(v, second_.type) || !placeInstance(v, second_.type, second_.project, second_.ident) ||
      !giveInitialConfiguration(second_.ident) || !placeOnDevice(v, second_.ident, second_.project) ||
      !goOnline(second_.ident))
    return false;
  step(true, "the new instance's values", valuesOf(second_.ident));
  double value = 0;
  step(true, "its system variable before the upload", storedOnlineVariable(second_.ident, value));
  CComQIPtr<IMC_OnlineLoadable> loadable(second_.ident);
  const bool ok = runJob(std::string("upload from ") + kDeviceName, [&](IMC_ProcessProgress* display, DWORD& ret) {
                    return loadable ? loadable->upload(ESProtectBuild, display, 0, 0, &ret) : E_NOINTERFACE;
                  }).ok();
  if (!ok) return false;
  const std::string back = valuesOf(second_.ident);
  const std::string expected = valuesOf(ident);
  if (!step(back == expected, "its values came back from the device", back)) return false;
  // The operator's last change on the device, as the device holds it.
  testhost::DeviceVar var{};
  std::string where;
  if (!deviceVariable(ident, kOnlineVariable, var, where))
    return step(false, "the operator's change on the device came back", where);
  const std::string changed = storedOnlineVariable(second_.ident, value);
  return step(value == deviceValue(var), "the operator's change on the device came back", changed);
}

bool Host::updateNewInstance(IMC_Ident* ident) {
  heading("update the new instance from the first one");
  CComQIPtr<IMC_Config> other(second_.ident);
  const bool written = other && writeValue(other, kSetpoint, kOtherSetpoint, VT_R8).ok();
  if (!step(written, "give the new instance another setpoint", valuesOf(second_.ident))) return false;
  // The host hands the update source as its cookie in the global interface table.
  testhost::CHostInterfaceCookie source(ident, uuidof<IMC_Ident>());
  CComQIPtr<IMC_InternalUpdate> update(second_.ident);
  const bool ok = runJob("update it from the first instance", [&](IMC_ProcessProgress* display, DWORD& ret) {
                    return update ? update->update(source.word(), display, ESProtectProject, &ret) : E_NOINTERFACE;
                  }).ok();
  if (!ok) return false;
  const std::string now = valuesOf(second_.ident);
  return step(now == valuesOf(ident), "the first instance's values came over", now);
}

void Host::removeNewInstance() {
  if (second_.ident) {
    CComQIPtr<IMC_PersistObject> persist(second_.ident);
    if (persist) persist->shutDown(ESProtectProject);
  }
  second_ = SecondInstance{};
}

}  // namespace demo
