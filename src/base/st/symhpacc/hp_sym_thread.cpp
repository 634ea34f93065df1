#include "base/st/symhpacc/hp_sym_thread.h"

#include "base/st/symhpacc/hp_sym_acc.h"
#include "platform/com_object.h"

namespace {

const HpClientTexts kSymClientTexts{
    .createFailed = "create HighPrioSymAcc failed",
    .deleteFailed = "delete HighPrioSymAcc failed",
    .contextFailed = "error calling setCxtInterface",
    .traceQuitFailure = true,
};

}  // namespace

CHighPrioSymAccThread::CHighPrioSymAccThread()
    : CHighPrioAccThreadBase({.family = "HighPrioSymAcc", .traceShutDownFailure = true}) {}

CHighPrioSymAccThread::~CHighPrioSymAccThread() { stopThread(); }

HRESULT CHighPrioSymAccThread::createInit(CComPtr<IMC_HighPrioSymAccInit>& init) {
  CComObject<CHighPrioSymAcc>* created = nullptr;
  const HRESULT hr = CComObject<CHighPrioSymAcc>::CreateInstance(&created);
  init = created;  // owns the new object from here
  return hr;
}

CHighPrioSymAccClient::CHighPrioSymAccClient() : CHighPrioAccClientBase(kSymClientTexts) {}
