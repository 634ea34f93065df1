// Shared by the COM plumbing tests: the recording trace library (settings and the platform
// context come from the real stand-ins, see ../settings/fake_libraries.h), a search over the
// recorded traces, and a small host object behind IMC_ErrorDisplay that records the thread
// each call ran on.
#pragma once

#include <string>
#include <vector>

#include "../settings/fake_libraries.h"
#include "hostif/error_display.h"
#include "platform/com_object.h"
#include "platform/wintime.h"

namespace com_test {

inline bool traced(const std::string& part, int level = -1) {
  for (const auto& r : fake::state().takeRecords())
    if (r.message.find(part) != std::string::npos && (level < 0 || r.level == level)) return true;
  return false;
}

class CDisplay : public CComObjectRootEx<CComMultiThreadModel>, public IMC_ErrorDisplay {
 public:
  BEGIN_COM_MAP(CDisplay)
    COM_INTERFACE_ENTRY(IMC_ErrorDisplay)
  END_COM_MAP()

  STDMETHOD(showMsg)(BSTR, DWORD msgType, DWORD, BSTR) override {
    lastType = msgType;
    callThread = GetCurrentThreadId();
    return S_OK;
  }
  STDMETHOD(getMsgMode)(DWORD* pmode, BOOL* warntoerr) override {
    if (pmode) *pmode = 1;
    if (warntoerr) *warntoerr = FALSE;
    return S_OK;
  }
  ULONG refs() {
    AddRef();
    return Release();
  }

  DWORD lastType = 0;
  DWORD callThread = 0;
};

// A new display with one reference held by the caller.
inline CComObject<CDisplay>* makeDisplay() {
  CComObject<CDisplay>* p = nullptr;
  if (FAILED(CComObject<CDisplay>::CreateInstance(&p))) return nullptr;
  p->AddRef();
  return p;
}

}  // namespace com_test
