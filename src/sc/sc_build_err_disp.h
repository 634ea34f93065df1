// CSymbolChecker::CScBuildErrDisp: the error display the checker hands the host compiler for one
// compile of a check program. It shows nothing: it keeps every message record the compiler
// reports (number and parameter text, in order of arrival) for the checker to read afterwards.
//
// Threads: single-threaded model; made, called and read on the host's thread.
#pragma once

#include <vector>

#include "base/str/string.h"
#include "co/settings/ctordtor_tracer.h"
#include "hostif/error_display.h"
#include "platform/com_object.h"
#include "sc/symbol_checker.h"

class CSymbolChecker::CScBuildErrDisp : public CComObjectRootEx<CComSingleThreadModel>,
                                        public IMC_ErrorDisplay,
                                        public IMC_ErrorDisplayExt {
 public:
  BEGIN_COM_MAP(CScBuildErrDisp)
    COM_INTERFACE_ENTRY(IMC_ErrorDisplay)
    COM_INTERFACE_ENTRY(IMC_ErrorDisplayExt)
  END_COM_MAP()

  // The display mode a check compile asks for: all messages, warnings as errors.
  static constexpr DWORD kMsgMode = 2;

  struct Message {
    String text;
    DWORD number = 0;
  };

  // Plain messages carry no number: ignored.
  STDMETHOD(showMsg)(BSTR pMsg, DWORD msgType, DWORD dwHlpId, BSTR pHlpFileName) override;
  STDMETHOD(showMsgExt)(ErrorDisplayMsgInfo msgInfo) override;
  STDMETHOD(isUsingExtension)(BOOL* pUsesExtension) override;
  STDMETHOD(getMsgMode)(DWORD* pmode, BOOL* warntoerr) override;

  const std::vector<Message>& messages() const { return m_messages; }

 protected:
  CScBuildErrDisp() = default;
  ~CScBuildErrDisp() = default;

 private:
  CCoCtorDtorTracer m_tracer{"CScBuildErrDisp"};
  std::vector<Message> m_messages;
};
