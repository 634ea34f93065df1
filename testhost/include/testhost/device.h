// The device double: a runtime device as the objects reach it when online. IMC_OnlineInit
// binds it (setOnlineInterface, recorded) and hands out its online service
// (getOnlineInterface: the device's own IJ6Online, result 0). The online service keeps the
// variables of the runtime database in memory (every variable reads 0 until written), the
// system headers of runtime-database files as a test sets them, the cyclic read jobs and their
// collection jobs; it records every request in arrival order and answers per-item codes and
// request codes as a test configures them. The runtime-database folder is created by init.
//
// The device checks what it receives: a malformed online address (syntax other than 0xA1, an
// unknown transport type, a size that is not the transport type's) refuses the whole call with
// E_INVALIDARG and touches nothing (the call is recorded as refused); null item arrays with a
// count give E_POINTER.
//
// Threads: of the multithreaded model; every method may be called from any thread. An
// asynchronous write reports to its callback before writeVariablesAsynch returns, outside the
// device's lock.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <utility>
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

// A variable of the runtime database: object number and address word.
struct DeviceVar {
  WORD toNumber = 0;
  DWORD address = 0;
  auto operator<=>(const DeviceVar&) const = default;
};

// One IJ6Online call as the device received it: the method, the variables it named (in
// order), and its numbers (the job or collection job, the request code, the YDB type). A call
// refused for a malformed address is recorded without variables and with `refused`.
struct DeviceRequest {
  std::string method;
  std::vector<DeviceVar> vars;
  DWORD job = 0;
  DWORD detail = 0;
  DWORD threadId = 0;
  bool refused = false;
};

// A cyclic read job as the device runs it.
struct DeviceCyclicJob {
  DWORD cj = 0;
  DWORD cycle = 0;
  DWORD mode = 0;
  std::vector<std::pair<DeviceVar, BYTE>> vars;  // variable and transport type
  CComPtr<IUnknown> sink;
};

class CHostDevice : public CComObjectRootEx<CComMultiThreadModel>, public IMC_OnlineInit, public IJ6Online {
 public:
  // Device codes.
  static constexpr DWORD kNoSuchFile = 2;
  static constexpr DWORD kJobTaken = 0x0C;
  static constexpr DWORD kNoSuchJob = 0x0D;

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

  // --- the runtime database ---
  // The raw value bytes (little-endian) of a variable; 0 until written.
  void setVariable(DeviceVar var, ULONGLONG raw);
  ULONGLONG variable(DeviceVar var) const;
  // Every read and write of var answers code (0 clears it).
  void failVariable(DeviceVar var, DWORD code);
  void setSysHeader(WORD toNumber, BYTE ydbType, const QVX_VersionStamp& stamp);
  // The answer of requestCfgData (default 0).
  void setCfgDataResult(DWORD code);
  std::vector<DeviceRequest> requests() const;
  std::map<DWORD, DeviceCyclicJob> cyclicJobs() const;
  std::map<DWORD, DWORD> collectionJobs() const;  // id -> cycle
  // One cycle: every running job reports its variables' values to its sink (VARIANTs by
  // transport type, quality 192; 0 and VT_EMPTY for a failing variable). Answers the number
  // of reports made; called outside the device's lock.
  unsigned runCycle();

  STDMETHOD(setOnlineInterface)(DWORD protect, IUnknown* pOnline, DWORD mode, DWORD* pdwRet) override;
  STDMETHOD(getOnlineInterface)(DWORD protect, IUnknown** ppOnline, DWORD* pdwRet) override;

  STDMETHOD(readVariables)(DWORD count, J6VarItem* items, DWORD* pdwRet) override;
  STDMETHOD(writeVariables)(DWORD count, J6VarItem* items, DWORD* pdwRet) override;
  STDMETHOD(writeVariablesAsynch)(DWORD count, J6VarItem* items, IUnknown* pCallback, DWORD client, DWORD position,
                                  DWORD total, DWORD* pdwRet) override;
  STDMETHOD(startCyclicRead)(DWORD jobID, DWORD cjID, DWORD cycle, DWORD mode, DWORD count, const J6VarItem* items,
                             IUnknown* pSink, DWORD* pdwRet) override;
  STDMETHOD(openCollectionJob)(DWORD cycle, DWORD mode, DWORD* pCJ, BOOL* pbNew, DWORD* pdwRet) override;
  STDMETHOD(stopCyclicRead)(DWORD jobID, DWORD* pCJ, DWORD* pRemaining, DWORD* pdwRet) override;
  STDMETHOD(endCollectionJob)(DWORD cjID, DWORD* pdwRet) override;
  STDMETHOD(readSysHeader)(WORD toNumber, BYTE ydbType, QVX_VersionStamp* pStamp, DWORD* pdwRet) override;
  STDMETHOD(requestCfgData)(WORD toNumber, DWORD request, DWORD* pdwRet) override;

 private:
  // The variables of items, false when an address is malformed.
  // Each item's variable and transport type.
  static bool parseItems(DWORD count, const J6VarItem* items, std::vector<std::pair<DeviceVar, BYTE>>& out);
  // Reads or writes the items under the lock; the first failing item's code.
  DWORD transfer(const char* method, DWORD count, J6VarItem* items, bool write,
                 const std::vector<std::pair<DeviceVar, BYTE>>& vars);
  void record(DeviceRequest request);  // caller holds m_mutex
  // Records a call refused for a malformed address; answers E_INVALIDARG.
  HRESULT refuse(const char* method);

  std::string m_folder;  // set by init, constant afterwards
  mutable std::mutex m_mutex;
  std::vector<OnlineBinding> m_bindings;  // guarded by m_mutex
  unsigned m_requests = 0;                // guarded
  std::map<DeviceVar, ULONGLONG> m_values;                               // guarded
  std::map<DeviceVar, DWORD> m_failures;                                 // guarded
  std::map<std::pair<WORD, BYTE>, QVX_VersionStamp> m_headers;           // guarded
  DWORD m_cfgDataResult = 0;                                             // guarded
  std::vector<DeviceRequest> m_log;                                      // guarded
  std::map<DWORD, DeviceCyclicJob> m_jobs;                               // guarded
  std::map<DWORD, DWORD> m_collections;                                  // guarded
  DWORD m_nextCollection = 1;                                            // guarded
};

// A caller's callback of asynchronous writes that records each end in arrival order.
struct WriteEnd {
  DWORD client = 0;
  DWORD position = 0;
  DWORD total = 0;
  DWORD result = 0;
};

class CRecordingWriteCallback : public CComObjectRootEx<CComMultiThreadModel>, public IJ6OnlineCallback {
 public:
  BEGIN_COM_MAP(CRecordingWriteCallback)
    COM_INTERFACE_ENTRY(IJ6OnlineCallback)
  END_COM_MAP()

  std::vector<WriteEnd> ends() const;
  STDMETHOD(writeFinished)(DWORD client, DWORD position, DWORD total, DWORD result) override;

 private:
  mutable std::mutex m_mutex;
  std::vector<WriteEnd> m_ends;  // guarded by m_mutex
};

}  // namespace testhost
