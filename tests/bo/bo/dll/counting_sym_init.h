// The host's double of an accessor's set-up interface: it counts the variables the instance
// hands it, as the symbol tests check a high-priority set-up. Any thread (the count is the
// test's to read after the call).
#pragma once

#include "hostif/high_prio.h"
#include "platform/com_object.h"

namespace symbol_doubles {

class CCountingSymInit : public CComObjectRootEx<CComMultiThreadModel>, public IMC_HighPrioSymAccInit {
 public:
  BEGIN_COM_MAP(CCountingSymInit)
    COM_INTERFACE_ENTRY(IMC_HighPrioSymAccInit)
  END_COM_MAP()
  STDMETHOD(setOnlineAccess)(DWORD, IUnknown*, DWORD, IUnknown*, DWORD*) override { return E_NOTIMPL; }
  STDMETHOD(setVarAccess)(DWORD, ESVarAddress, VARIANT, DWORD* pdwRet) override {
    ++calls;
    *pdwRet = 0;
    return S_OK;
  }
  STDMETHOD(shutDown)(DWORD) override { return S_OK; }
  int calls = 0;
};

}  // namespace symbol_doubles
