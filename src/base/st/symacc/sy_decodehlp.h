// CSyDecodeHelper: runtime identifiers (technology-object addresses, alarm and task IDs) to
// names and back, from the point of view of one object of the project. The value conversions
// call these with the two decode contexts they were given: the object's identity and the
// project-side host object; either may be null.
//
// This is the least form: the null names, the alarm literal and its reading back. Whatever
// needs the host's project services (the names of objects, alarms and tasks) answers
// 0xBE04000A, "interface not offered", until the decoding of runtime identifiers supplies it.
//
// Thread rules: no state; callable from any thread.
#pragma once

#include "base/str/string.h"
#include "platform/unknown.h"
#include "platform/guid.h"
#include "platform/types.h"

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

  static DWORD getTOName(const SyTOAddress& address, String& name, IUnknown* object, IUnknown* project);
  static DWORD getTOAddress(const String& name, SyTOAddress& address, IUnknown* object, IUnknown* project);
  // Always 0: the null name for ID 0, else the alarm literal "StructAlarmId#<id>".
  static DWORD getAlarmName(DWORD alarmID, String& name, IUnknown* object, IUnknown* project);
  static DWORD getAlarmID(const String& name, DWORD& alarmID, IUnknown* object, IUnknown* project);
  static DWORD getTaskName(DWORD taskID, String& name, IUnknown* object, IUnknown* project);
  static DWORD getTaskID(const String& name, DWORD& taskID, IUnknown* object, IUnknown* project);
  // The project object ID of the technology object named.
  static DWORD getTOID(const String& name, GUID& objectID, IUnknown* navigator);
};
