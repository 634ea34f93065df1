// The technology objects of the device a unit is compiled for, as the host's compiler knows
// them: the device's objects (IMC_DevNavigate of the device the project hands out), each one's
// type, and the type's compiled interface as the installation publishes it: the section "symb"
// of the installed type's data file (IMC_TypeInfo of the type that IMC_InstallNavigate, asked
// of the project's navigation, hands out). Nothing is asked before a name needs it; the list
// of objects is read once and each type's table once per compile. A name the device does not
// hold, a failing host call or a type without a readable table answer none.
//
// Threads: used by one compile on the caller's thread; the project is asked through the
// navigation the caller passed.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "hostif/project_services.h"
#include "platform/guid.h"
#include "st_sema.h"

class StSymbTable;

namespace testhost::stc {

class DeviceObjects final : public ObjectTypes {
 public:
  // navigation may be null (no objects).
  DeviceObjects(IMC_ProjectNavigate* navigation, const GUID& device);
  ~DeviceObjects();
  DeviceObjects(const DeviceObjects&) = delete;
  DeviceObjects& operator=(const DeviceObjects&) = delete;

  const StSymbTable* objectType(const std::string& name) override;

 private:
  void listObjects();
  const StSymbTable* typeTable(const GUID& type);

  IMC_ProjectNavigate* m_navigation;
  GUID m_device;
  bool m_listed = false;
  std::map<std::string, GUID> m_types;                       // object name (lower case) -> type id
  std::map<GUID, std::unique_ptr<StSymbTable>> m_tables;     // null: no readable interface
};

}  // namespace testhost::stc
