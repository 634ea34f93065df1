// The device double: a runtime device as the objects reach it when online. IMC_OnlineInit
// binds it (setOnlineInterface, recorded) and hands out its online service
// (getOnlineInterface: the device's own IJ6Online, result 0), the stand-in for its
// runtime-database streams and variable access. The device keeps its runtime database in a
// folder, created by init.
//
// Threads: of the multithreaded model; every method may be called from any thread.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "hostif/online.h"
#include "platform/com_module.h"
#include "platform/com_ptr.h"

namespace testhost {

// One setOnlineInterface call as the device received it.
struct OnlineBinding {
  DWORD protect = 0;
  bool hadInterface = false;
  DWORD mode = 0;
  DWORD threadId = 0;
};

class CHostDevice : public CComObjectRootEx<CComMultiThreadModel>, public IMC_OnlineInit, public IJ6Online {
 public:
  BEGIN_COM_MAP(CHostDevice)
    COM_INTERFACE_ENTRY(IMC_OnlineInit)
    COM_INTERFACE_ENTRY(IJ6Online)
  END_COM_MAP()

  // Creates the runtime-database folder (with its parents); false when it cannot. Called once,
  // before the device is handed out.
  bool init(const std::string& runtimeDatabaseFolder);
  const std::string& runtimeDatabaseFolder() const { return m_folder; }

  std::vector<OnlineBinding> bindings() const;
  unsigned onlineInterfaceRequests() const;

  STDMETHOD(setOnlineInterface)(DWORD protect, IUnknown* pOnline, DWORD mode, DWORD* pdwRet) override;
  STDMETHOD(getOnlineInterface)(DWORD protect, IUnknown** ppOnline, DWORD* pdwRet) override;

 private:
  std::string m_folder;  // set by init, constant afterwards
  mutable std::mutex m_mutex;
  std::vector<OnlineBinding> m_bindings;  // guarded by m_mutex
  unsigned m_requests = 0;                // guarded
};

}  // namespace testhost
