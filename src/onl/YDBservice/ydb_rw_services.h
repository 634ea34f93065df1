// YDBrwServices: the transport that brings a runtime-database container to its destination.
// Results are HRESULTs or device reply codes: a value above 0xFFFF is a failing host result, a
// value up to 0xFFFF the device's reply code (0 success).
//
// Threads: the host interface sits in a shared holder; any thread may use a transport, one at
// a time.
#pragma once

#include "base/str/string.h"
#include "co/com/co_send_gate.h"
#include "hostif/online.h"
#include "hostif/ydb.h"
#include "platform/com_ptr.h"
#include "platform/types.h"

class CmMessageHandler;

// The transport's error when its host object offers no runtime interface.
inline constexpr DWORD kYdbNoInterface = 0xBE090018;
// Medium kinds: 1 the device online; 2 and above files.
inline constexpr DWORD kMediumOnline = 1;
inline constexpr DWORD kMediumFiles = 2;

class YDBrwServices {
 public:
  YDBrwServices() = default;
  virtual ~YDBrwServices() = default;
  YDBrwServices(const YDBrwServices&) = delete;
  YDBrwServices& operator=(const YDBrwServices&) = delete;

  virtual DWORD SendSync(IJ6YDB* container) = 0;
  // Once the stop event is set (the job this transport serves was cancelled or ended) or its gate
  // is closed (going offline, a shut-down), nothing more goes to the device: every later request
  // fails as without an interface. Files have nothing to stop.
  virtual void stopWhen(const CCoSendStop& /*stop*/) {}
  // What stops this transport, for another accessor of the same job (a file access it opens).
  virtual CCoSendStop sendStop() const { return {}; }
  // The pass of a request made with GetInterface, taken after it and held until the answer;
  // false once the gate is closed.
  [[nodiscard]] virtual CCoSendGate::Pass passToDevice() { return {}; }
  virtual DWORD SendASync(IJ6YDB* container, DWORD a, DWORD b, DWORD c, DWORD d, DWORD* e, bool onlyPrepare) = 0;
  virtual DWORD SendASyncPrepare(IJ6YDB* container, DWORD a, DWORD b, DWORD c, DWORD d, DWORD* e) = 0;
  virtual DWORD SendASyncEnd(IJ6YDB* container, DWORD service) = 0;
  virtual DWORD UploadASync(IJ6YDB* container, DWORD service) = 0;
  virtual DWORD SetMediumKind(DWORD kind) = 0;
  virtual DWORD SetWriteFlags(DWORD flags) = 0;
  virtual DWORD GetMediumKind() = 0;
  virtual DWORD SetPath(const String& path) = 0;
  virtual DWORD SetFileName(const String& name) = 0;
  virtual DWORD UploadSync(IJ6YDB* container) = 0;
  virtual DWORD CallServiceObject(DWORD value) = 0;
  virtual DWORD CallServiceObjectAlt(DWORD value) = 0;
  virtual String GetPath() = 0;
  virtual String GetRoot() = 0;
  virtual DWORD SendASyncSimple(IJ6YDB* a, DWORD b, DWORD c, DWORD* d) = 0;
  virtual DWORD SendASyncEndWith(DWORD a, DWORD code, DWORD service) = 0;
  virtual DWORD GetRemoteEndian(DWORD* order) = 0;
  virtual DWORD GetReplyCode(IJ6YDB* container) = 0;
  virtual DWORD TestSaveMedium(DWORD* error) = 0;
  virtual SHORT GetReplyWord() = 0;
  virtual void SetRoute(const String& route) = 0;
  virtual CComPtr<IJ6Online> GetInterface() = 0;
  // The runtime interface of the transport (IJ6Online or IJ6YDBinFile).
  virtual CComPtr<IUnknown> GetInterfaceRef() = 0;

  // Reports the stored error: the host result through the runtime decoder, else the message of
  // the last error's low 16 bits. Answers what was reported, 0 for nothing.
  DWORD reportError(CmMessageHandler* handler);

  DWORD lastError() const { return m_lastError; }
  void setLastError(DWORD error) { m_lastError = error; }
  HRESULT lastHostResult() const { return m_lastHostResult; }
  bool isValid() const { return m_valid; }

 protected:
  DWORD m_lastError = 0;
  HRESULT m_lastHostResult = S_OK;
  bool m_valid = false;
};
