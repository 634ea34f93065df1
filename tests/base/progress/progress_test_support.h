// Shared fixture pieces of the progress tests: the test thread in the multithreaded apartment
// (so the host doubles made here are called directly), and a progress double that fails.
#pragma once

#include <gtest/gtest.h>

#include "hostif/process_progress.h"
#include "platform/com_object.h"
#include "platform/com_runtime.h"

namespace progress_test {

class MtaTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))); }
  void TearDown() override { CoUninitialize(); }
};

// Every method fails with E_FAIL.
class CFailingProgress : public CComObjectRootEx<CComMultiThreadModel>, public IMC_ProcessProgress {
 public:
  BEGIN_COM_MAP(CFailingProgress)
    COM_INTERFACE_ENTRY(IMC_ProcessProgress)
  END_COM_MAP()
  STDMETHOD(showMsg)(BSTR, DWORD, DWORD, BSTR) override { return E_FAIL; }
  STDMETHOD(getMsgMode)(DWORD*, BOOL*) override { return E_FAIL; }
  STDMETHOD(processProgress)(SHORT, BSTR) override { return E_FAIL; }
  STDMETHOD(processFinished)(DWORD) override { return E_FAIL; }
  STDMETHOD(canContinue)(BOOL* pb) override {
    *pb = FALSE;
    return E_FAIL;
  }
};

}  // namespace progress_test
