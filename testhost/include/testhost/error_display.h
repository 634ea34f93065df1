// The host's error display, simulated: records every message the system shows, in arrival
// order, with the thread it arrived on; answers getMsgMode and isUsingExtension as set.
//
// Threads: of the multithreaded model; every method may be called from any thread. The
// object behaves as a host object of the host's thread (calls from other apartments reach it
// through proxies) unless makeFreeThreaded() aggregates the free-threaded marshaler, which
// makes the global interface table hand it out directly everywhere.
#pragma once

#include <array>
#include <mutex>
#include <string>
#include <vector>

#include "hostif/error_display.h"
#include "platform/com_module.h"
#include "platform/com_ptr.h"

namespace testhost {

// One message as the display received it.
struct ShownMessage {
  bool extended = false;  // through showMsgExt
  DWORD type = 0;
  DWORD helpId = 0;
  std::u16string text;
  std::u16string helpFile;
  // showMsgExt only:
  DWORD lineNo = 0;
  DWORD msgNumber = 0;
  DWORD relLine = 0;
  std::array<DWORD, 4> context{};
  std::u16string objectName;
  DWORD threadId = 0;  // the thread the call ran on
};

// Texts of BSTRs (null is empty).
std::u16string textOf(BSTR text);

// Records messages; shared by the display and the progress sink.
class MessageRecorder {
 public:
  std::vector<ShownMessage> messages() const;
  void setMsgMode(DWORD mode, BOOL warnToErr);
  void setUsesExtension(BOOL usesExtension);
  unsigned getMsgModeCalls() const;

 protected:
  HRESULT recordShowMsg(BSTR pMsg, DWORD msgType, DWORD dwHlpId, BSTR pHlpFileName);
  HRESULT recordShowMsgExt(const ErrorDisplayMsgInfo& msgInfo);
  HRESULT answerMsgMode(DWORD* pmode, BOOL* warntoerr);
  HRESULT answerUsesExtension(BOOL* pUsesExtension);

  mutable std::mutex m_recordMutex;

 private:
  std::vector<ShownMessage> m_messages;  // guarded by m_recordMutex
  DWORD m_mode = 1;                      // guarded
  BOOL m_warnToErr = FALSE;              // guarded
  BOOL m_usesExtension = TRUE;           // guarded
  unsigned m_getMsgModeCalls = 0;        // guarded
};

class CRecordingErrorDisplay : public CComObjectRootEx<CComMultiThreadModel>,
                               public IMC_ErrorDisplay,
                               public IMC_ErrorDisplayExt,
                               public MessageRecorder {
 public:
  BEGIN_COM_MAP(CRecordingErrorDisplay)
    COM_INTERFACE_ENTRY(IMC_ErrorDisplay)
    COM_INTERFACE_ENTRY(IMC_ErrorDisplayExt)
    COM_INTERFACE_ENTRY_AGGREGATE(IID_IMarshal, m_spUnkMarshaler.p)
  END_COM_MAP()
  DECLARE_GET_CONTROLLING_UNKNOWN()

  // Aggregates the free-threaded marshaler (before the object is handed out).
  HRESULT makeFreeThreaded();
  void FinalRelease() { m_spUnkMarshaler.Release(); }

  // Both interfaces' showMsg and getMsgMode.
  STDMETHOD(showMsg)(BSTR pMsg, DWORD msgType, DWORD dwHlpId, BSTR pHlpFileName) override;
  STDMETHOD(getMsgMode)(DWORD* pmode, BOOL* warntoerr) override;
  STDMETHOD(showMsgExt)(ErrorDisplayMsgInfo msgInfo) override;
  STDMETHOD(isUsingExtension)(BOOL* pUsesExtension) override;

  CComPtr<IUnknown> m_spUnkMarshaler;
};

}  // namespace testhost
