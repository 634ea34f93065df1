// A job's decode callback that keeps the jobs and containers it is handed, for the tests of the
// back-end's starts and replies.
#pragma once

#include <mutex>
#include <vector>

#include "base/st/symacc/cbjobs/sy_ydb_decode.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"
#include "platform/com_runtime.h"

namespace sytest {

class CRecordingDecode : public CComObjectRootEx<CComMultiThreadModel>, public IMC_YDBDecode {
 public:
  BEGIN_COM_MAP(CRecordingDecode)
    COM_INTERFACE_ENTRY(IMC_YDBDecode)
  END_COM_MAP()

  struct Call {
    DWORD job;
    CComPtr<IUnknown> ydb;
  };
  std::vector<Call> calls() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
  }
  STDMETHOD(decodeYDB)(DWORD jobID, IUnknown* pYDB, DWORD* pdwRet) override {
    std::lock_guard lock(m_mutex);
    m_calls.push_back({jobID, CComPtr<IUnknown>(pYDB)});
    *pdwRet = 0;
    return S_OK;
  }
  STDMETHOD(deleteJob)(DWORD, DWORD, DWORD* pdwRet) override { return *pdwRet = 0, S_OK; }
  STDMETHOD(updateJob)(DWORD, CJEntry, DWORD* pdwRet) override { return *pdwRet = 0, S_OK; }
  STDMETHOD(startService)(DWORD, DWORD, DWORD, DWORD, DWORD* pdwRet) override { return *pdwRet = 0, S_OK; }

 private:
  mutable std::mutex m_mutex;
  std::vector<Call> m_calls;
};

}  // namespace sytest
