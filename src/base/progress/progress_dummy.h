// CProcessProgressDummy: the progress object handed to host calls that need one when nobody
// is interested in progress (the symbol checker's compiler calls, the instance's data
// handling). It ignores progress, always allows continuing, forwards messages to an error
// display when one was set, and keeps the first non-zero result so its creator can wait.
//
// Threads: free-threaded (multithreaded model with the free-threaded marshaler); the display
// is fetched through a cross-apartment holder for each call. The result and the event need no
// lock beyond the atomic store (one writer; the event orders it for the waiter).
#pragma once

#include <atomic>

#include "co/com/co_ifcookie.h"
#include "co/settings/ctordtor_tracer.h"
#include "hostif/process_progress.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"
#include "platform/sync.h"

class CProcessProgressDummy : public IMC_ProcessProgress,
                              public IMC_ErrorDisplayExt,
                              public IMC_InternalProcessHandling,
                              public CComObjectRootEx<CComMultiThreadModel> {
 public:
  CProcessProgressDummy();
  ~CProcessProgressDummy();

  BEGIN_COM_MAP(CProcessProgressDummy)
    COM_INTERFACE_ENTRY(IMC_ProcessProgress)
    COM_INTERFACE_ENTRY2(IMC_ErrorDisplay, IMC_ProcessProgress)
    COM_INTERFACE_ENTRY(IMC_InternalProcessHandling)
    COM_INTERFACE_ENTRY(IMC_ErrorDisplayExt)
    COM_INTERFACE_ENTRY_AGGREGATE(IID_IMarshal, m_spIUnkMarshaler.p)
  END_COM_MAP()
  DECLARE_GET_CONTROLLING_UNKNOWN()

  HRESULT FinalConstruct();
  void FinalRelease();

  // Messages go to `display` (any interface of it) from now on; null drops them.
  void setErrorDisplayIf(IUnknown* display);
  CComPtr<IUnknown> getErrorDisplayIf();
  // Waits, dispatching messages, until processFinished; returns the stored result.
  DWORD wait();
  DWORD getResult() const { return m_result.load(); }
  // The two state flags read through IMC_InternalProcessHandling.
  void setProcessHandlingFlag1() { m_flag1 = true; }
  void setProcessHandlingFlag2() { m_flag2 = true; }

  STDMETHOD(showMsg)(BSTR pMsg, DWORD msgType, DWORD dwHlpId, BSTR pHlpFileName) override;
  STDMETHOD(getMsgMode)(DWORD* pmode, BOOL* warntoerr) override;
  STDMETHOD(processProgress)(SHORT nPercent, BSTR pMsg) override;
  STDMETHOD(processFinished)(DWORD dwRet) override;
  STDMETHOD(canContinue)(BOOL* pbContinue) override;
  STDMETHOD(showMsgExt)(ErrorDisplayMsgInfo msgInfo) override;
  STDMETHOD(isUsingExtension)(BOOL* pUsesExtension) override;
  STDMETHOD(getProcessHandlingFlag1)(BOOL* pbFlag) override;
  STDMETHOD(getProcessHandlingFlag2)(BOOL* pbFlag) override;

  CComPtr<IUnknown> m_spIUnkMarshaler;

 private:
  CCoCtorDtorTracer m_tracer;
  UniqueHandle m_finishedEvent;  // manual-reset
  std::atomic<DWORD> m_result{0};
  CCoIfHolderPtr<IUnknown> m_errorDisplay;
  std::atomic<bool> m_flag1{false};
  std::atomic<bool> m_flag2{false};
};
