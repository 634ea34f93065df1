// Test double for the OLE Automation tests: a COM object that counts its references and
// offers IDispatch only when asked to, so tests can see AddRef/Release balance.
#pragma once

#include "platform/variant.h"

namespace oleauto_test {

class CountedObject final : public IDispatch {
 public:
  explicit CountedObject(bool dispatch) : dispatch_(dispatch) {}

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || (dispatch_ && riid == IID_IDispatch)) {
      *ppv = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
  STDMETHODIMP_(ULONG) Release() override { return --refs; }
  STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }

  // The test holds the object on the stack; only the count is observed.
  ULONG refs = 1;

 private:
  bool dispatch_;
};

}  // namespace oleauto_test
