// The connection steps of the demonstration: the controller's connectors as the instance lists
// them, the connection check with the required "process value" connector open, the connection
// to a temperature sensor of the project, the check once it is connected; after the project was
// read again from its file, the connection that came back, and its removal.
#include <string>
#include <vector>

#include "demo_host.h"
#include "demo_print.h"
#include "hostif/connect.h"
#include "hostif/object_state.h"
#include "hostif/protection.h"
#include "hostif/runtime_ids.h"
#include "platform/taskmem.h"
#include "testhost/objects.h"

namespace demo {

namespace {

// The sensor's one connector: it gives the process value the controller takes.
constexpr USHORT kSensorConnector = 1;
// The controller's end of the connection in connect, disconnect and the target query, which must
// all name the same connector. connectorLine prints ids in decimal, so this one appears as 16.
constexpr USHORT kProcessValueConnector = 0x10;
// Given to the sensor's connector as its interface when the peer object is set up.
constexpr GUID kProcessValueInterface = platform::makeGuid("8A3F5D43-A164-4F54-8D43-000000000010");

// An incoming, required connector "x" with id 16 and no group gives "x (16): incoming, required".
// A null name is shown as "?".
std::string connectorLine(const ESConProps& p) {
  std::string line = std::string(p.name != nullptr ? p.name : "?") + " (" + std::to_string(p.id) + "):";
  if (p.incoming != 0) line += " incoming";
  if (p.outgoing != 0) line += " outgoing";
  if (p.required != 0) line += ", required";
  if (p.multipoint != 0) line += ", several connections";
  if (p.remote != 0) line += ", also to other devices";
  // Only -1 means no group, so group 0 is printed like the others.
  if (p.exclusiveGroup != -1) line += ", exclusive group " + std::to_string(p.exclusiveGroup);
  return line;
}

std::string objectName(testhost::CHostProject* project, const GUID& id) {
  testhost::ProjectObject object;
  return project->object(id, object) ? object.name : std::string("?");
}

}  // namespace

// The order is part of the demonstration: the first check expects the open connector as a finding,
// so it must come before connectSensor, and the second expects none, so it must come after. The
// first failure ends the chain.
bool Host::connectionSteps(const Version& v, IMC_Ident* ident, testhost::CHostProject* project) {
  return listConnectors(ident) && checkConnections(v, ident, project, false) && connectSensor(v, ident, project) &&
         checkConnections(v, ident, project, true);
}

bool Host::listConnectors(IMC_Ident* ident) {
  CComQIPtr<IMC_ConnectorNav> nav(ident);
  DWORD count = 0;
  ESConProps* list = nullptr;
  DWORD ret = 0;
  const HRESULT hr = nav ? nav->getConnectorPropsList(&count, &list, &ret) : E_NOINTERFACE;
  const bool ok = step(hr == S_OK && ret == 0 && count > 0, "list the controller's connectors",
                       hr == S_OK && ret == 0 ? std::to_string(count) + " connectors" : answer(hr, ret));
  // The list belongs to the caller, and so does each name in it. The names are freed here, before
  // the array that holds their pointers. With no interface count stays 0 and list stays null,
  // which CoTaskMemFree accepts.
  for (DWORD i = 0; i < count; ++i) {
    note(connectorLine(list[i]));
    CoTaskMemFree(list[i].name);
  }
  CoTaskMemFree(list);
  return ok;
}

// Serves both checks. With mustBeClean false, a clean answer counts as a failure: ret must be
// nonzero with exactly one message, so a second finding fails the step too. With it true, ret must
// be zero and the messages empty.
bool Host::checkConnections(const Version& v, IMC_Ident* ident, testhost::CHostProject* project, bool mustBeClean) {
  CComQIPtr<IMC_InternalConnect> connect(ident);
  CComPtr<testhost::CRecordingProgress> sink = makeDisplay();
  DWORD ret = 0;
  const HRESULT hr = connect ? connect->checkConnections(ESProtectObject, static_cast<IMC_PmObjectAccessor*>(project),
                                                         static_cast<IMC_ProcessProgress*>(sink), &ret)
                             : E_NOINTERFACE;
  const auto messages = sink->messages();
  // Open, the required connector is the check's one finding; connected, there is none.
  const bool expected = hr == S_OK && (mustBeClean ? ret == 0 && messages.empty() : ret != 0 && messages.size() == 1);
  const std::string what = mustBeClean ? "check the connections again" : "check the connections";
  // The check's findings come as messages in words; its answer only says that there were some.
  const std::string found = messages.empty() ? std::string("no findings") : std::to_string(messages.size()) + " finding(s)";
  // An unexpected outcome prints the answer and the number of findings together, since either one
  // can be the reason.
  const bool ok = step(expected, what, expected ? found : answer(hr, ret) + ", " + found);
  // The messages are printed even when the step failed, as they are what explains it.
  for (const testhost::ShownMessage& m : messages) note("message: " + narrow(m.text));
  (void)v;
  return ok;
}

// Builds the sensor as a project object with a peer behind it, then connects the controller to it.
// The project entry, the connector, the link service and the interface are all set up before
// connect is called, so that the ids passed to it refer to something that exists.
bool Host::connectSensor(const Version& v, IMC_Ident* ident, testhost::CHostProject* project) {
  testhost::ProjectObject object;
  object.name = "TempSensor_1";
  object.objClass = PmObjCl_TObject;
  object.linkedParent = kDeviceId;
  project->setObject(kSensorId, object);
  // Held in a member, so the peer lives on after this step returns.
  sensor_ = testhost::make<testhost::CHostPeerObject>();
  sensor_->setIdentity(kSensorId, object.name, "TemperatureSensor");
  sensor_->addConnector(kSensorConnector);
  sensor_->setConnectorProps(kSensorConnector, "temperature", kProcessValueInterface, false, true, true, true);
  sensor_->setLinkService(static_cast<IMC_Link*>(project));
  project->setObjectInterface(kSensorId, static_cast<IMC_Ident*>(sensor_.p));

  CComQIPtr<IMC_Connect> connect(ident);
  DWORD ret = 0;
  const HRESULT hr = connect ? connect->connect(ESConID{v.objectId, kProcessValueConnector, 0},
                                                ESConID{kSensorId, kSensorConnector, 0}, &ret)
                             : E_NOINTERFACE;
  const auto links = project->links();
  // Success is checked at both ends, not just by the answer. The project must hold exactly one
  // link in total, so this step relies on there being no others beforehand.
  const bool linked = links.size() == 1 && sensor_->connections().size() == 1;
  return step(hr == S_OK && ret == 0 && linked, "connect its process value to the sensor TempSensor_1",
              hr == S_OK && ret == 0 ? "one link in the project, the sensor holds the other end" : answer(hr, ret));
}

// Asks from the controller's side which connector its process value leads to, and accepts only a
// single target that belongs to the sensor.
bool Host::showConnection(const Version& v, IMC_Ident* ident, testhost::CHostProject* project) {
  CComQIPtr<IMC_ConnectorNav> nav(ident);
  DWORD count = 0;
  ESConID* ids = nullptr;
  DWORD ret = 0;
  const HRESULT hr = nav ? nav->getTargetConnectorIDList(ESConID{v.objectId, kProcessValueConnector, 0}, &count, &ids, &ret)
                         : E_NOINTERFACE;
  std::string detail = answer(hr, ret);
  // The count is tested before ids[0] is read, so an empty or failed answer never touches the
  // array.
  const bool back = hr == S_OK && ret == 0 && count == 1 && IsEqualGUID(ids[0].objectId, kSensorId);
  // The text has to be built before ids is freed below.
  if (back) detail = "process value -> " + objectName(project, ids[0].objectId) + ", connector " + std::to_string(ids[0].connectorId);
  CoTaskMemFree(ids);
  return step(back, "its connection came back", detail);
}

bool Host::disconnectSensor(const Version& v, IMC_Ident* ident, testhost::CHostProject* project) {
  // Changing a connection needs the object opened for changes, as the host opens it.
  CComQIPtr<IMC_InternalObjectState> state(ident);
  DWORD ret = 0;
  if (!state || state->setAccessMode(ESProtectProject, AccessExclusive, &ret) != S_OK || ret != 0)
    return step(false, "open the object for changes", answer(E_NOINTERFACE, ret));
  CComQIPtr<IMC_Connect> connect(ident);
  // Names the same two ends in the same order as connectSensor did.
  const HRESULT hr = connect ? connect->disconnect(ESConID{v.objectId, kProcessValueConnector, 0},
                                                   ESConID{kSensorId, kSensorConnector, 0}, &ret)
                             : E_NOINTERFACE;
  // The counterpart of the single link required after connecting: the project must have no links
  // left at all, so another link in it would fail this step.
  const bool gone = project->links().empty();
  return step(hr == S_OK && ret == 0 && gone, "disconnect the sensor",
              hr == S_OK && ret == 0 ? "the link is gone from the project" : answer(hr, ret));
}

}  // namespace demo
