// CSyDecodeHelper: runtime identifiers (technology-object addresses, alarm and task IDs) to
// names and back, from the point of view of one object of the project. The value conversions
// and the assignment checks call these with two decode contexts: the object's identity
// (IMC_Ident) and the project-side host object (IMC_ProjectNavigate, IMC_PmObjectData,
// IMC_PmCreateObjectAccessor); either may be null.
//
// The device of an object is the super object of its parent; its tasks and alarms are asked of
// the device (IMC_CompilerSupport, IMC_TaskExtProps, IMC_AlarmSupport), the project's alarms of
// the global common object. Technology objects are found among the project's objects of class
// PmObjCl_TObject; two objects lie on the same device when the device parts of their instance
// addresses are equal.
//
// Technology-object names are read by the object-name parser (CTONameParser); the device that
// holds an object comes from CCoDvNavHelper::getParentDevice.
//
// Results: 0; 0x19 (tasks 0xBE100019) when the name, address or ID is filled but the object or
// task is not online-consistent, which callers may take as a warning; 0xBE04000A a host
// interface not offered; 0xBE04FFFF the project's interfaces missing; 0xBE04000D no technology
// object with an address; a host's result word, or 0xFFFF for a failed call without one.
// Host calls follow hostCall (co/trace/host_call.h).
//
// Thread rules: no state; runs on the caller's thread and uses the host interfaces it obtains
// only there.
#pragma once

#include <map>

#include "base/str/string.h"
#include "hostif/ident.h"
#include "hostif/project_services.h"
#include "hostif/runtime_ids.h"
#include "platform/com_ptr.h"
#include "platform/guid.h"
#include "platform/types.h"
#include "platform/unknown.h"

// The system address of a technology object: device part, object part and a 32-bit word.
struct SyTOAddress {
  USHORT device = 0;
  USHORT object = 0;
  DWORD word = 0;

  bool isNull() const { return object == 0 && word == 0; }
};

class CSyDecodeHelper {
 public:
  static constexpr const char* kNilTOName = "TO#NIL";
  static constexpr const char* kNilAlarmName = "STRUCTALARMID#NIL";
  static constexpr const char* kNilTaskName = "STRUCTTASKID#NIL";
  static constexpr DWORD kNoTask = 0xFFFFFFFF;
  // The device part that stands for the device of the current object.
  static constexpr USHORT kOwnDevice = 0xFFFF;
  // Short results.
  static constexpr DWORD kNotOnlineConsistent = 0x19;
  static constexpr DWORD kTaskNotOnlineConsistent = 0xBE100019;
  static constexpr DWORD kTONameNotFound = 14;
  // getTaskName's name until the host gives one.
  static constexpr const char* kUnknownTaskName = "???";
  // Bit of the state flags (PmStateFlags) of an object that is identical online.
  static constexpr DWORD kOnlineIdentical = 0x400;

  static DWORD getTOName(const SyTOAddress& address, String& name, IUnknown* object, IUnknown* project);
  // The name of the technology object with the project ID; on another device than the current
  // object with that device's name in front.
  static DWORD getTOName(const GUID& toID, String& name, IUnknown* object, IUnknown* project);
  static DWORD getTOAddress(const String& name, SyTOAddress& address, IUnknown* object, IUnknown* project);
  // The project object ID of the technology object named; the parser's codes come back bare.
  static DWORD getTOID(const String& name, GUID& objectID, IUnknown* object, IUnknown* project);
  // Always 0: the host's name, else the null name for ID 0 or the alarm literal
  // "StructAlarmId#<id>".
  static DWORD getAlarmName(DWORD alarmID, String& name, IUnknown* object, IUnknown* project);
  // The alarm literal is read without the host; other names are asked of the alarm navigation.
  static DWORD getAlarmID(const String& name, DWORD& alarmID, IUnknown* object, IUnknown* project);
  // A task the host cannot name answers the host's code (the null IDs: the null name and 0).
  static DWORD getTaskName(DWORD taskID, String& name, IUnknown* object, IUnknown* project);
  static DWORD getTaskID(const String& name, DWORD& taskID, IUnknown* object, IUnknown* project);
  // Every task of the object's device by runtime ID, with the null name for 0 and 0xFFFFFFFF
  // unless key 0 is there already; a key already present keeps its name. The result word of
  // the last host call (a failed level or task is passed over).
  static DWORD getTaskNameMap(IUnknown* object, IUnknown* project, std::map<DWORD, String>& names);

  // The steps the decoders share.
  // The identity of the device that holds the object (the object itself for a device object)
  // and the accessor made on the way.
  static DWORD getDevIdentIF(IUnknown* object, IUnknown* project, CComPtr<IMC_Ident>& device,
                             CComPtr<IMC_PmObjectAccessor>& accessor);
  static DWORD getPmObjAccIF(IUnknown* host, CComPtr<IMC_PmObjectAccessor>& accessor);
  // The alarm navigation of the object's device, else of the project's global common object
  // (not inside the host's platform environment). The accessor is made when empty.
  static DWORD getAlarmNavIF(IUnknown* object, IUnknown* project, CComPtr<IMC_Alarm_S_Navigate>& navigation,
                             CComPtr<IMC_PmObjectAccessor>& accessor);
  // 0 when the host decodes the runtime task ID online.
  static DWORD canDecodeTask(DWORD taskID, IMC_TaskExtProps* taskProps);
  static bool isObjectOnlIdentic(IMC_PmObjectData* objectData, const GUID& objectID);
};
