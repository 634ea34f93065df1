// CHostConnectService: the host's connection service (IJ6ServiceObject, class
// CLSID_J6ServiceObject) as far as the high-priority accessors use it. Records every opening
// and closing of a high-priority connection (online service, options, connection type, calling
// thread) and answers as the test configures it; holdOpen makes an opening wait until release,
// as a device that does not answer. The other two operations answer E_NOTIMPL.
//
// CHostConnectRegistration registers one service for the process, so that whatever thread
// creates the class gets that service, and revokes it on destruction.
//
// Threads: multithreaded model; any thread may call and read the record.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "hostif/ydb.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"

namespace testhost {

struct ConnectCall {
  std::string method;  // "open" or "close"
  IUnknown* online = nullptr;
  DWORD options = 0;
  DWORD conType = 0;
  DWORD thread = 0;
};

class CHostConnectService : public CComObjectRootEx<CComMultiThreadModel>, public IJ6ServiceObject {
 public:
  BEGIN_COM_MAP(CHostConnectService)
    COM_INTERFACE_ENTRY(IJ6ServiceObject)
  END_COM_MAP()

  STDMETHOD(callServiceAlt)(VARIANT route, IUnknown* pOnline, DWORD value) override;
  STDMETHOD(callService)(VARIANT route, IUnknown* pOnline, DWORD value) override;
  STDMETHOD(OpenHighPrioConnection)(IUnknown* pOnline, DWORD options, DWORD conType, DWORD* pdwRet) override;
  STDMETHOD(CloseHighPrioConnection)(IUnknown* pOnline, DWORD* pdwRet) override;

  std::vector<ConnectCall> calls() const;
  // Waits until `count` calls are recorded; false after the time-out.
  bool waitForCalls(size_t count, DWORD ms) const;
  // The answer of every opening (default S_OK, 0).
  void setOpenResult(HRESULT hr, DWORD code);
  // Openings wait (without limit) until release.
  void holdOpen();
  // Closings wait (without limit) until release.
  void holdClose();
  void release();

 private:
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_changed;
  std::vector<ConnectCall> m_calls;
  HRESULT m_openHr = S_OK;
  DWORD m_openCode = 0;
  bool m_held = false;
  bool m_closeHeld = false;
};

class CHostConnectRegistration {
 public:
  CHostConnectRegistration();
  ~CHostConnectRegistration();
  CHostConnectRegistration(const CHostConnectRegistration&) = delete;
  CHostConnectRegistration& operator=(const CHostConnectRegistration&) = delete;
  bool ok() const { return m_cookie != 0; }
  CHostConnectService& service() { return *m_service; }

 private:
  CComPtr<CHostConnectService> m_service;
  DWORD m_cookie = 0;
};

}  // namespace testhost
