// A device object as the runtime identifier decoders meet it: its identity (IMC_Ident,
// IMC_DeviceObject), its tasks (IMC_CompilerSupport, IMC_TaskExtProps), its alarm container
// (IMC_AlarmSupport, the container being the device itself as IMC_Alarm_S_Navigate) and the
// proxy addresses of technology objects (IMC_InternalDevice), the list of its technology
// objects, its processing unit and its installed packages (IMC_DevNavigate, without a physical
// device). Tests name tasks, alarms, addresses, the unit and the packages; every call is
// recorded as "<method> <argument>" in arrival order.
//
// Host result codes: kUnknownTask, kUnknownAlarm, kUnknownProxy for what was not set up, and
// kNotOnline from decodeRtTaskIDOnline for a task set up as not online-consistent. Texts are
// handed out in task memory, alarm names as BSTRs.
//
// Threads: of the multithreaded model; set up before handing out, read records afterwards.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "hostif/device_io.h"
#include "hostif/ident.h"
#include "hostif/runtime_ids.h"
#include "platform/com_module.h"
#include "platform/com_ptr.h"

namespace testhost {

class CHostDecodeDevice : public CComObjectRootEx<CComMultiThreadModel>,
                          public IMC_Ident,
                          public IMC_DeviceObject,
                          public IMC_CompilerSupport,
                          public IMC_TaskExtProps,
                          public IMC_TaskLevel,
                          public IMC_AlarmSupport,
                          public IMC_Alarm_S_Navigate,
                          public IMC_InternalDevice,
                          public IMC_DevNavigate {
 public:
  BEGIN_COM_MAP(CHostDecodeDevice)
    COM_INTERFACE_ENTRY(IMC_Ident)
    COM_INTERFACE_ENTRY(IMC_DeviceObject)
    COM_INTERFACE_ENTRY(IMC_CompilerSupport)
    COM_INTERFACE_ENTRY(IMC_TaskExtProps)
    COM_INTERFACE_ENTRY(IMC_TaskLevel)
    COM_INTERFACE_ENTRY(IMC_AlarmSupport)
    COM_INTERFACE_ENTRY(IMC_Alarm_S_Navigate)
    COM_INTERFACE_ENTRY(IMC_InternalDevice)
    COM_INTERFACE_ENTRY(IMC_DevNavigate)
  END_COM_MAP()

  static constexpr DWORD kUnknownTask = 0x20;
  static constexpr DWORD kUnknownAlarm = 0x21;
  static constexpr DWORD kUnknownProxy = 0x22;
  static constexpr DWORD kNotOnline = 0x23;
  static constexpr DWORD kNoProcessingUnit = 0x24;

  void setIdentity(const GUID& id, std::string name);
  // The device's type (getTypeId; default the null id).
  void setTypeId(const GUID& typeID);
  void addTask(const std::string& name, DWORD rtTaskID, bool onlineConsistent = true);
  void addAlarm(const std::string& name, DWORD alarmID);
  // The address getProxyTOAdr answers for a technology object (device part low, object part high).
  void setProxyAddress(const GUID& toID, DWORD address);
  // The technology objects getTObjectIDList lists, in this order; `result` is the HRESULT it
  // answers (the list only with S_OK).
  void setTObjects(std::vector<GUID> ids, HRESULT result = S_OK);
  // The processing unit getProcessingUnit answers, with this result word (default: none, with
  // kNoProcessingUnit).
  void setProcessingUnit(const GUID& puID, DWORD result = 0);
  // A package installed on the device, listed by getPackageList in the order added.
  void addPackage(const GUID& packageType, const std::string& name);
  // getAlarmContainerInterface hands out no container when off (default on).
  void setOfferAlarmContainer(bool offer);
  // getLevelIDList answers this result word while it is nonzero (default 0). All tasks lie on
  // one level; a task's engineering id is {rtTaskID, 0x7A5C}.
  void setLevelListResult(DWORD result);
  std::vector<std::string> calls() const;

  // IMC_Ident
  STDMETHOD(getName)(LPSTR* pszName) override;
  STDMETHOD(getID)(GUID* pObjId) override;
  STDMETHOD(getTypeName)(LPSTR* pszName) override;
  STDMETHOD(getTypeId)(GUID* pTypeId) override;
  // IMC_CompilerSupport
  STDMETHOD(getTaskInfo)(LPCSTR name, DWORD* pRtTaskID, QVX_TaskProps* pProps, DWORD* pdwRet) override;
  // IMC_TaskExtProps
  STDMETHOD(getTaskNameByRtTaskID)(DWORD rtTaskID, LPSTR* pszName, DWORD* pdwRet) override;
  STDMETHOD(decodeRtTaskIDOnline)(DWORD rtTaskID, GUID* pTaskID, DWORD* pdwRet) override;
  // IMC_TaskLevel
  STDMETHOD(getLevelIDList)(DWORD filter, DWORD* pCount, GUID** ppLevelIDs, DWORD* pdwRet) override;
  STDMETHOD(getTaskIDList)(GUID levelID, DWORD filter, DWORD* pCount, GUID** ppTaskIDs, DWORD* pdwRet) override;
  STDMETHOD(getTaskPropsByID)(GUID taskID, QVX_TaskProps* pProps, DWORD* pdwRet) override;
  // IMC_AlarmSupport
  STDMETHOD(getAlarmContainerInterface)(IUnknown** ppContainer, DWORD* pdwRet) override;
  // IMC_Alarm_S_Navigate
  STDMETHOD(getAlarmIdByName)(LPCSTR name, DWORD* pAlarmID, DWORD* pdwRet) override;
  STDMETHOD(GetAlarm)(DWORD alarmID, BSTR* pData, DWORD* pdwRet) override;
  // The alarms in the order they were added.
  STDMETHOD(getAlarmIdList)(DWORD* pCount, DWORD** ppIds) override;
  // IMC_InternalDevice
  STDMETHOD(getProxyTOAdr)(GUID toID, IMC_PmObjectAccessor* pAccessor, DWORD* pAddr, DWORD* pdwRet) override;
  // IMC_DevNavigate
  STDMETHOD(getPhysicalDevice)(IUnknown** ppDevice, DWORD* pdwRet) override;
  STDMETHOD(getTObjectIDList)(DWORD* pCount, GUID** ppIds) override;
  STDMETHOD(getProcessingUnit)(GUID* pPuID, DWORD* pdwRet) override;
  STDMETHOD(getPackageList)(DWORD* pCount, QVX_DevPackage** ppPackages, DWORD* pdwRet) override;

 private:
  struct Task {
    DWORD id = 0;
    bool online = true;
  };
  void record(const std::string& call);

  mutable std::mutex m_mutex;
  GUID m_id{};
  GUID m_typeID{};
  std::string m_name;
  GUID m_processingUnit{};
  DWORD m_processingUnitResult = kNoProcessingUnit;
  std::vector<std::pair<GUID, std::string>> m_packages;
  std::map<std::string, Task> m_tasks;
  std::map<std::string, DWORD> m_alarms;
  std::map<GUID, DWORD> m_proxies;
  std::vector<DWORD> m_alarmOrder;
  std::vector<GUID> m_tobjects;
  HRESULT m_tobjectsResult = S_OK;
  bool m_offerAlarms = true;
  DWORD m_levelListResult = 0;
  std::vector<std::string> m_calls;
};

}  // namespace testhost
