// The host's progress callback, simulated: records progress reports, messages and
// processFinished calls with the thread each arrived on, answers canContinue as set, and
// lets a test wait for the first processFinished. getNativeCallback serves the kind 0x400000
// with the configured callback (the sink itself unless set) and refuses other kinds (E_FAIL).
//
// Threads: as CRecordingErrorDisplay (error_display.h).
#pragma once

#include "hostif/process_progress.h"
#include "platform/sync.h"
#include "testhost/error_display.h"

namespace testhost {

struct ProgressReport {
  SHORT percent = 0;
  bool hasText = false;  // pMsg was not null
  std::u16string text;
  DWORD threadId = 0;
};

class CRecordingProgress : public CComObjectRootEx<CComMultiThreadModel>,
                           public IMC_ProcessProgress,
                           public IMC_ErrorDisplayExt,
                           public IMC_QueryNativeCallback,
                           public MessageRecorder {
 public:
  BEGIN_COM_MAP(CRecordingProgress)
    COM_INTERFACE_ENTRY(IMC_ProcessProgress)
    COM_INTERFACE_ENTRY2(IMC_ErrorDisplay, IMC_ProcessProgress)
    COM_INTERFACE_ENTRY(IMC_ErrorDisplayExt)
    COM_INTERFACE_ENTRY(IMC_QueryNativeCallback)
    COM_INTERFACE_ENTRY_AGGREGATE(IID_IMarshal, m_spUnkMarshaler.p)
  END_COM_MAP()
  DECLARE_GET_CONTROLLING_UNKNOWN()

  HRESULT FinalConstruct();
  void FinalRelease();
  HRESULT makeFreeThreaded();

  void setCanContinue(BOOL canContinue);
  // The object getNativeCallback hands out (null: the sink itself).
  void setNativeCallback(IUnknown* callback);

  std::vector<ProgressReport> progress() const;
  std::vector<DWORD> finishedResults() const;
  unsigned canContinueCalls() const;
  std::vector<DWORD> nativeCallbackKinds() const;
  // True once processFinished has been called, waiting up to `milliseconds` for it
  // (dispatching no messages: call it from a thread the sink's calls do not need).
  bool waitFinished(DWORD milliseconds) const;
  // The same, serving the calling apartment's incoming calls meanwhile (for a thread whose
  // objects the job calls back).
  bool waitFinishedDispatching(DWORD milliseconds) const;

  STDMETHOD(showMsg)(BSTR pMsg, DWORD msgType, DWORD dwHlpId, BSTR pHlpFileName) override;
  STDMETHOD(getMsgMode)(DWORD* pmode, BOOL* warntoerr) override;
  STDMETHOD(processProgress)(SHORT nPercent, BSTR pMsg) override;
  STDMETHOD(processFinished)(DWORD dwRet) override;
  STDMETHOD(canContinue)(BOOL* pbContinue) override;
  STDMETHOD(showMsgExt)(ErrorDisplayMsgInfo msgInfo) override;
  STDMETHOD(isUsingExtension)(BOOL* pUsesExtension) override;
  STDMETHOD(getNativeCallback)(DWORD dwKind, IUnknown** ppCallback) override;

  CComPtr<IUnknown> m_spUnkMarshaler;

 private:
  UniqueHandle m_finished;  // manual-reset
  std::vector<ProgressReport> m_progress;   // guarded by m_recordMutex
  std::vector<DWORD> m_finishedResults;     // guarded
  std::vector<DWORD> m_nativeKinds;         // guarded
  unsigned m_canContinueCalls = 0;          // guarded
  BOOL m_canContinue = TRUE;                // guarded
  CComPtr<IUnknown> m_nativeCallback;       // guarded
};

}  // namespace testhost
