#include "base/st/symhpacc/hp_pzd_thread.h"

#include "base/st/symhpacc/hp_pzd_acc.h"
#include "platform/com_object.h"

namespace {

const HpClientTexts kPZDClientTexts{
    .createFailed = "create HighPrioPZDAcc failed",
    .deleteFailed = "delete HighPrioPZDAcc failed",
    .contextFailed = "error calling CxtInterface",
    .traceQuitFailure = false,
};

}  // namespace

template <class Acc>
HRESULT CHighPrioPZDAccThread::createAccessor(IMC_HighPrioPZDAccInit** init, const char* caughtText,
                                              const char* errorText) {
  TraceCtx ctx(__FILE__, "CHighPrioPZDAccThread::createThreadComObj");
  if (init == nullptr) return E_POINTER;
  *init = nullptr;
  CComObject<Acc>* created = nullptr;
  HRESULT hr = E_FAIL;
  try {
    hr = CComObject<Acc>::CreateInstance(&created);
  } catch (...) {
    reportDiagnostics();
    traceAt(ctx, TRACE_ERROR, __LINE__, caughtText);
    hr = E_FAIL;
  }
  if (FAILED(hr)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, errorText, static_cast<unsigned>(hr), HResultText(hr).c_str(), 0u);
    return hr;
  }
  CComPtr<IMC_HighPrioPZDAccInit> owned(created);
  *init = owned.Detach();
  return S_OK;
}

CHighPrioPZDAccThread::CHighPrioPZDAccThread()
    : CHighPrioAccThreadBase({.family = "HighPrioPZDAcc", .traceShutDownFailure = false}) {}

CHighPrioPZDAccThread::~CHighPrioPZDAccThread() { stopThread(); }

HRESULT CHighPrioPZDAccTODrvThread::createThreadComObj(IMC_HighPrioPZDAccInit** init) {
  return createAccessor<CHighPrioPZDTODrvAcc>(
      init, "caught exception calling CComObject<CHighPrioPZDTODrvAcc>::CreateInstance(&pHPPzdObj)",
      "error calling CComObject<CHighPrioPZDTODrvAcc>::CreateInstance(&pHPPzdObj) hr = 0x%X (%s), ret=0x%X");
}

HRESULT CHighPrioPZDAccSdDvThread::createThreadComObj(IMC_HighPrioPZDAccInit** init) {
  return createAccessor<CHighPrioPZDSdDvAcc>(
      init, "caught exception calling CComObject<CHighPrioPZDSdDvAcc>::CreateInstance(&pHPPzdObj)",
      "error calling CComObject<CHighPrioPZDSdDvAcc>::CreateInstance(&pHPPzdObj) hr = 0x%X (%s), ret=0x%X");
}

HRESULT CHighPrioPZDAccSdTOThread::createThreadComObj(IMC_HighPrioPZDAccInit** init) {
  return createAccessor<CHighPrioPZDSdTOAcc>(
      init, "caught exception calling CComObject<CHighPrioPZDSdTOAcc>::CreateInstance(&pHPPzdObj)",
      "error calling CComObject<CHighPrioPZDSdTOAcc>::CreateInstance(&pHPPzdObj) hr = 0x%X (%s), ret=0x%X");
}

CHighPrioPZDAccClient::CHighPrioPZDAccClient() : CHighPrioAccClientBase(kPZDClientTexts) {}
