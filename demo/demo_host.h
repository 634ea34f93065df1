// The simulated engineering host of the demonstration: one project per controller version,
// the component reached only through the registry and the host interfaces, as a host
// reaches it.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "hostif/ident.h"
#include "hostif/symbol_access.h"
#include "platform/com_ptr.h"
#include "platform/guid.h"
#include "testhost/device.h"
#include "testhost/interface_cookie.h"
#include "testhost/peer_objects.h"
#include "testhost/project.h"
#include "testhost/read_var_callback.h"

namespace demo {

// The device the controllers sit on, and a controller's address on it: the second part is
// its object number on the device.
inline constexpr GUID kDeviceId = platform::makeGuid("D3E0A001-5C21-4F10-9A01-0000000000D0");
inline constexpr const char* kDeviceName = "PLC_1";
// The temperature sensor on the device whose process value the controller takes.
inline constexpr GUID kSensorId = platform::makeGuid("D3E0A001-5C21-4F10-9A01-0000000000E1");
inline constexpr WORD kFirstAddressPart = 3;
inline constexpr WORD kObjectNumber = 0x21;
// The system variable written online, then set on the device by an operator; an upload brings
// the device's value into a new instance.
inline constexpr const char* kOnlineVariable = "setpoint";
inline constexpr double kOperatorValue = 140.5;

struct Version {
  const char* name;    // "3.1"
  const char* progId;  // the version's ProgID
  GUID objectId;       // the instance placed in the project
};

class Host {
 public:
  explicit Host(std::filesystem::path workDir);
  // All steps of all versions; false when any failed.
  bool run();

 private:
  bool registerComponent(bool doRegister);
  bool runVersion(const Version& v);
  // The steps of one version, each printed; false stops the version.
  // The engineer's work offline: initial data, configuration, units, limits, the check.
  bool engineer(const Version& v, IMC_Ident* ident, testhost::CHostProject* project);
  bool workOnDevice(const Version& v, IUnknown* type, IMC_Ident* ident, testhost::CHostProject* project);
  bool createType(const Version& v, CComPtr<IUnknown>& type);
  bool placeInstance(const Version& v, IUnknown* type, testhost::CHostProject* project, CComPtr<IMC_Ident>& ident);
  bool giveInitialConfiguration(IMC_Ident* ident);
  // The controller sits on a device whose inputs and outputs the extended check asks about.
  bool placeOnDevice(const Version& v, IMC_Ident* ident, testhost::CHostProject* project);
  bool showName(IMC_Ident* ident);
  bool shapeConfiguration(IMC_Ident* ident);
  bool setValue(IMC_Ident* ident);
  bool setInputAndSetpoint(IMC_Ident* ident);
  bool switchUnit(IMC_Ident* ident);
  bool readSetpointAgain(IMC_Ident* ident, const char* what = "read the setpoint in the new unit");
  bool setpointCameBack(IMC_Ident* ident) { return readSetpointAgain(ident, "its setpoint came back"); }
  bool enterOutOfLimits(IMC_Ident* ident);
  // A new instance's check has findings; once they are mended it must come out clean.
  bool checkWhole(IMC_Ident* ident, bool mustBeClean);
  bool mendFindings(IMC_Ident* ident);
  bool versionEntriesAgree(IMC_Ident* ident, std::string& detail);
  bool checkVersionEntries(IMC_Ident* ident);
  bool rebuildVersionEntries(const Version& v, IMC_Ident* ident, testhost::CHostProject* project);
  bool browseSymbols(IMC_Ident* ident);
  bool showMembers(IMC_Symbol* symbol, const char* structure);
  bool showElements(IMC_Symbol* symbol, const char* array, LONG lower, LONG upper);
  bool readAndWriteSymbol(IMC_Ident* ident);
  bool refuseOutOfLimits(IMC_Symbol* symbol, const std::string& unit);
  // The device steps (demo_device_steps.cpp): the runtime device "PLC_1" in the project, the
  // instance online on it, built, downloaded, its variables online, retain data, cleaned.
  bool connectDevice(const Version& v, IUnknown* type, IMC_Ident* ident, testhost::CHostProject* project);
  bool buildObject(IMC_Ident* ident);
  bool downloadObject(const Version& v, IMC_Ident* ident, testhost::CHostProject* project);
  // The object's folder on the device, as the device lists it.
  bool listObjectFolder();
  bool readAndWriteOnline(IMC_Ident* ident);
  // Where the device holds a variable of the object; false (detail says why) when the
  // component gives no address.
  bool deviceVariable(IMC_Ident* ident, const char* name, testhost::DeviceVar& var, std::string& detail);
  // An operator changes a variable on the device, shown as the device's action with the
  // variable's unit (" °F", as symbolUnit gives it).
  void operatorSets(const testhost::DeviceVar& var, const char* name, double value, const std::string& unit);
  // What the device holds of an LREAL variable.
  double deviceValue(const testhost::DeviceVar& var) const;
  // The value-job step (demo_value_job_steps.cpp): a cyclic read by name whose client sees the
  // device's change, then cancelled.
  bool watchCyclically(IMC_Ident* ident);
  bool clientFollows(const testhost::DeviceVar& var, const std::string& unit,
                     testhost::CRecordingReadVarCallback& client);
  bool stopWatching(IMC_Symbol* symbol, DWORD job);
  bool goOnline(IMC_Ident* ident);
  // The upload step (demo_upload_steps.cpp): a new instance of the same object in a project of
  // its own gets the device's data.
  bool uploadIntoNewInstance(const Version& v, IMC_Ident* ident, testhost::CHostProject* project);
  // The update step: the new instance, its setpoint changed, takes the first one's values.
  bool updateNewInstance(IMC_Ident* ident);
  void removeNewInstance();
  bool exportAndImportRetainData(IMC_Ident* ident);
  bool cleanObject(IMC_Ident* ident);
  // The device refuses every request: the component reports the device's reply in words.
  bool refusedByTheDevice(IMC_Ident* ident);
  bool goOffline(IMC_Ident* ident);
  bool saveProject(const Version& v, IMC_Ident* ident, testhost::CHostProject* project, const std::string& file);
  bool shutDown(IMC_Ident* ident);
  bool reopenAndCompare(const Version& v, const std::string& file);
  bool moduleUnloads();
  // The connection steps (demo_connection_steps.cpp): the connectors, the check with the
  // required process value open, the connection to a sensor, the check again; after the
  // project was read again, the connection that came back and its removal.
  bool connectionSteps(const Version& v, IMC_Ident* ident, testhost::CHostProject* project);
  bool listConnectors(IMC_Ident* ident);
  bool checkConnections(const Version& v, IMC_Ident* ident, testhost::CHostProject* project, bool mustBeClean);
  bool connectSensor(const Version& v, IMC_Ident* ident, testhost::CHostProject* project);
  bool showConnection(const Version& v, IMC_Ident* ident, testhost::CHostProject* project);
  bool disconnectSensor(const Version& v, IMC_Ident* ident, testhost::CHostProject* project);
  // The editor steps (demo_editor_steps.cpp): a program on the device, its symbol checker made
  // as the host's program editor makes it, and the names an engineer types.
  struct Editor;
  bool editorChecks(const Version& v, IMC_Ident* ident, IUnknown* type, testhost::CHostProject* project);
  bool openProgramEditor(const Version& v, IMC_Ident* ident, IUnknown* type, testhost::CHostProject* project,
                         Editor& editor);
  bool compileTempSource(Editor& editor);
  bool checkNames(Editor& editor);
  bool completeMembers(Editor& editor);
  bool checkAssignments(Editor& editor);
  bool checkCall(Editor& editor);

  std::filesystem::path workDir_;
  std::string componentFile_;
  CComPtr<testhost::CHostPeerObject> device_;
  CComPtr<testhost::CHostPeerObject> sensor_;
  // The runtime device behind "PLC_1" and the host's object accessor the jobs get as a word.
  CComPtr<testhost::CHostDevice> plc_;
  CComPtr<testhost::CHostObjectAccessor> accessor_;
  std::unique_ptr<testhost::CHostInterfaceCookie> accessorCookie_;
  // The new instance the upload fills.
  struct SecondInstance {
    CComPtr<testhost::CHostProject> project;
    CComPtr<IUnknown> type;
    CComPtr<IMC_Ident> ident;
  };
  SecondInstance second_;
  double minTemperature_ = 0;  // the value the demonstration mends back
};

}  // namespace demo
