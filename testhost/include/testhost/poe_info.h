// The host's information about the program units of its sources (IMC_POEInfo): the source
// line each unit starts at, with the unit's source and language names. A test sets up the
// units it knows; every call is recorded (the unit asked for, the thread) in arrival order.
//
// A unit that was set up answers result 0 and a record whose texts are task memory the caller
// frees. A unit the host does not know answers S_OK with result kUnknownPOE and the record
// untouched; failWith(hr) makes every call answer that HRESULT instead, nothing filled.
//
// Threads: of the multithreaded model; set up before handing out, read records afterwards.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "hostif/poe_info.h"
#include "platform/com_module.h"
#include "platform/com_ptr.h"

namespace testhost {

// What the host knows of one program unit.
struct POESource {
  LONG startLine = 0;
  std::string sourceName;
  std::string languageName;
};

// One getStartLineOfPOE call as the host received it.
struct POEInfoCall {
  std::string name;
  DWORD threadId = 0;
};

class CHostPOEInfo : public CComObjectRootEx<CComMultiThreadModel>, public IMC_POEInfo {
 public:
  BEGIN_COM_MAP(CHostPOEInfo)
    COM_INTERFACE_ENTRY(IMC_POEInfo)
  END_COM_MAP()

  // The result word for a unit the host's sources do not hold.
  static constexpr DWORD kUnknownPOE = 0x0D;

  void addUnit(const std::string& name, POESource source);
  void failWith(HRESULT hr);  // S_OK: answer normally again
  std::vector<POEInfoCall> calls() const;

  STDMETHOD(getStartLineOfPOE)(const char* pszName, ESPOEInfo* info, DWORD* pdwRet) override;

 private:
  mutable std::mutex m_mutex;
  std::map<std::string, POESource> m_units;  // guarded by m_mutex
  HRESULT m_failure = S_OK;                  // guarded
  std::vector<POEInfoCall> m_calls;          // guarded
};

}  // namespace testhost
