// The host's services that give runtime identifiers their names: the tasks of a device
// (IMC_CompilerSupport, IMC_TaskExtProps, IMC_TaskLevel), the alarms of a device or of the project
// (IMC_AlarmSupport, IMC_Alarm_S_Navigate), device objects (IMC_DeviceObject, only asked for,
// and IMC_InternalDevice with the proxy addresses of technology objects) and the factory of the
// project's object accessor (IMC_PmCreateObjectAccessor, on the project object).
//
// Only the methods the system calls are declared; their positions among the host's other
// methods are not known to us, so each interface starts with them.
//
// Texts handed out are in task memory (CoTaskMemFree), alarm texts are BSTRs (SysFreeString);
// *pdwRet is the host's result code (0 success). Called on the thread that holds the interface.
#pragma once

#include "hostif/device_io.h"
#include "platform/bstr.h"
#include "platform/compiler.h"
#include "platform/guid.h"
#include "platform/types.h"
#include "platform/unknown.h"

// Object classes of the project (getObjClass, getObjectIdListByClass).
inline constexpr LONG PmObjCl_TObject = 2;
inline constexpr LONG PmObjCl_Device = 3;

// The fixed object id of the project's global common object, which holds the project's alarms.
inline constexpr GUID ESObjectID_PmGlobCommon = {
    0xD2545197, 0xFB39, 0x11D3, {0x85, 0xA7, 0x00, 0x50, 0x04, 0x6A, 0x30, 0xDE}};

// A task's properties as getTaskInfo fills them; both texts are in task memory and the caller
// frees them.
struct QVX_TaskProps {
  LPSTR lpszName;
  LPSTR lpszText;
};

struct DECLSPEC_NOVTABLE IMC_CompilerSupport : IUnknown {
  // The runtime id of the task with the name, and its properties.
  STDMETHOD(getTaskInfo)(LPCSTR name, DWORD* pRtTaskID, QVX_TaskProps* pProps, DWORD* pdwRet) PURE;

 protected:
  ~IMC_CompilerSupport() = default;
};
QVX_DECLARE_UUID(IMC_CompilerSupport, "C08DBAA0-F028-11D3-857C-0050046A30DE");

struct DECLSPEC_NOVTABLE IMC_TaskExtProps : IUnknown {
  // The name of the task with the runtime id (task memory).
  STDMETHOD(getTaskNameByRtTaskID)(DWORD rtTaskID, LPSTR* pszName, DWORD* pdwRet) PURE;
  // Whether the device decodes the runtime id as the project does (0: online-consistent); the
  // engineering id of the task comes back.
  STDMETHOD(decodeRtTaskIDOnline)(DWORD rtTaskID, GUID* pTaskID, DWORD* pdwRet) PURE;

 protected:
  ~IMC_TaskExtProps() = default;
};
QVX_DECLARE_UUID(IMC_TaskExtProps, "9414B140-260D-417E-9CAD-A05980BD50C9");

// Every level or task of a list.
inline constexpr DWORD VF_ALL = 0xFFFFFFFF;

// The task levels of a device and their tasks, by engineering id (lists in task memory).
struct DECLSPEC_NOVTABLE IMC_TaskLevel : IUnknown {
  STDMETHOD(getLevelIDList)(DWORD filter, DWORD* pCount, GUID** ppLevelIDs, DWORD* pdwRet) PURE;
  STDMETHOD(getTaskIDList)(GUID levelID, DWORD filter, DWORD* pCount, GUID** ppTaskIDs, DWORD* pdwRet) PURE;
  // The task's properties; both texts in task memory.
  STDMETHOD(getTaskPropsByID)(GUID taskID, QVX_TaskProps* pProps, DWORD* pdwRet) PURE;

 protected:
  ~IMC_TaskLevel() = default;
};
QVX_DECLARE_UUID(IMC_TaskLevel, "465E5607-3ACA-47BF-BDD4-4BF2745EB401");

struct DECLSPEC_NOVTABLE IMC_AlarmSupport : IUnknown {
  // The device's alarm container (a new reference), which offers IMC_Alarm_S_Navigate.
  STDMETHOD(getAlarmContainerInterface)(IUnknown** ppContainer, DWORD* pdwRet) PURE;

 protected:
  ~IMC_AlarmSupport() = default;
};
QVX_DECLARE_UUID(IMC_AlarmSupport, "F5FC0378-4D83-41F6-A997-A7E878896835");

struct DECLSPEC_NOVTABLE IMC_Alarm_S_Navigate : IUnknown {
  STDMETHOD(getAlarmIdByName)(LPCSTR name, DWORD* pAlarmID, DWORD* pdwRet) PURE;
  // The alarm's name as a BSTR.
  STDMETHOD(GetAlarm)(DWORD alarmID, BSTR* pData, DWORD* pdwRet) PURE;
  // The ids of every alarm of the container, in its order (task memory).
  STDMETHOD(getAlarmIdList)(DWORD* pCount, DWORD** ppIds) PURE;

 protected:
  ~IMC_Alarm_S_Navigate() = default;
};
QVX_DECLARE_UUID(IMC_Alarm_S_Navigate, "6CC27C1F-10F4-11D4-874C-00500440F251");

// Offered by device objects; the decoders only ask whether it is there.
struct DECLSPEC_NOVTABLE IMC_DeviceObject : IUnknown {
 protected:
  ~IMC_DeviceObject() = default;
};
QVX_DECLARE_UUID(IMC_DeviceObject, "04F4977F-1170-45E9-8A16-B1B4654004AD");

struct DECLSPEC_NOVTABLE IMC_InternalDevice : IUnknown {
  // The address under which the device reaches the technology object: device part in the low,
  // object part in the high word. The accessor may be null.
  STDMETHOD(getProxyTOAdr)(GUID toID, IMC_PmObjectAccessor* pAccessor, DWORD* pAddr, DWORD* pdwRet) PURE;

 protected:
  ~IMC_InternalDevice() = default;
};
QVX_DECLARE_UUID(IMC_InternalDevice, "02C240B6-CB51-4E51-96EB-96BB97E848A6");

struct DECLSPEC_NOVTABLE IMC_PmCreateObjectAccessor : IUnknown {
  // A new accessor that opens objects of the project by id.
  STDMETHOD(createAsyncObjectAccessor)(IMC_PmObjectAccessor** ppAccessor, DWORD* pdwRet) PURE;

 protected:
  ~IMC_PmCreateObjectAccessor() = default;
};
QVX_DECLARE_UUID(IMC_PmCreateObjectAccessor, "987EB520-42F8-11D5-AE48-0040C7998E91");
