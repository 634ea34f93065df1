#include "base/progress/progress_dummy.h"

#include "base/progress/progress_impl.h"
#include "base/progress/progress_trace.h"
#include "platform/window.h"

using progress_detail::callTraced;
using progress_detail::traceAt;

namespace {
constexpr const char* kDummySrc = ".\\ProgressDummy";

HRESULT nullArgument(const char* function) {
  traceAt(kDummySrc, function, TRACE_ERROR, __LINE__, "error: NULL pointer argument");
  return E_POINTER;
}
}  // namespace

CProcessProgressDummy::CProcessProgressDummy() : m_tracer("CProcessProgressDummy") {
  m_finishedEvent.reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
}

CProcessProgressDummy::~CProcessProgressDummy() {
  m_finishedEvent.reset();
  m_errorDisplay.setInterface(nullptr);
  m_spIUnkMarshaler.Release();
}

HRESULT CProcessProgressDummy::FinalConstruct() {
  if (m_finishedEvent == nullptr) return E_OUTOFMEMORY;
  return createFreeThreadedMarshaler(GetControllingUnknown(), m_spIUnkMarshaler, kDummySrc,
                                     "CProcessProgressDummy::FinalConstruct");
}

void CProcessProgressDummy::FinalRelease() {
  releaseFreeThreadedMarshaler(m_spIUnkMarshaler, kDummySrc, "CProcessProgressDummy::FinalRelease");
}

void CProcessProgressDummy::setErrorDisplayIf(IUnknown* display) {
  if (!m_errorDisplay.setInterface(display))
    traceAt(kDummySrc, "CProcessProgressDummy::setErrorDisplayIf", TRACE_ERROR, __LINE__, "Failed to call setInterface");
}

CComPtr<IUnknown> CProcessProgressDummy::getErrorDisplayIf() { return m_errorDisplay.getInterface(); }

DWORD CProcessProgressDummy::wait() {
  if (WaitForSingleObject(m_finishedEvent.get(), 0) != WAIT_OBJECT_0) AtlWaitWithMessageLoop(m_finishedEvent.get());
  return m_result.load();
}

STDMETHODIMP CProcessProgressDummy::showMsg(BSTR pMsg, DWORD msgType, DWORD dwHlpId, BSTR pHlpFileName) {
  constexpr const char* fn = "CProcessProgressDummy::showMsg";
  CSmartFreeMemChecker guard(this);
  TraceCtx ctx(kDummySrc, fn);
  return guardCall(ctx, E_FAIL, [&] {
    CComQIPtr<IMC_ErrorDisplay> display(m_errorDisplay.getInterface());
    if (!display) return S_OK;
    return callTraced(kDummySrc, fn, "spIErrDisp->showMsg(pMsg, msgType, dwHlpId, pHlpFileName)",
                      [&] { return display->showMsg(pMsg, msgType, dwHlpId, pHlpFileName); });
  });
}

STDMETHODIMP CProcessProgressDummy::getMsgMode(DWORD* pmode, BOOL* warntoerr) {
  constexpr const char* fn = "CProcessProgressDummy::getMsgMode";
  CSmartFreeMemChecker guard(this);
  TraceCtx ctx(kDummySrc, fn);
  return guardCall(ctx, E_FAIL, [&] {
    if (pmode == nullptr || warntoerr == nullptr) return nullArgument(fn);
    CComQIPtr<IMC_ErrorDisplay> display(m_errorDisplay.getInterface());
    if (!display) return S_OK;
    return callTraced(kDummySrc, fn, "spIErrDisp->getMsgMode(pmode, warntoerr)",
                      [&] { return display->getMsgMode(pmode, warntoerr); });
  });
}

STDMETHODIMP CProcessProgressDummy::showMsgExt(ErrorDisplayMsgInfo msgInfo) {
  constexpr const char* fn = "CProcessProgressDummy::showMsgExt";
  CSmartFreeMemChecker guard(this);
  TraceCtx ctx(kDummySrc, fn);
  return guardCall(ctx, E_FAIL, [&] {
    CComQIPtr<IMC_ErrorDisplayExt> display(m_errorDisplay.getInterface());
    if (!display) return S_OK;
    return callTraced(kDummySrc, fn, "spIErrDispExt->showMsgExt(msgInfo)", [&] { return display->showMsgExt(msgInfo); });
  });
}

STDMETHODIMP CProcessProgressDummy::isUsingExtension(BOOL* pUsesExtension) {
  constexpr const char* fn = "CProcessProgressDummy::getUsesExtension";
  CSmartFreeMemChecker guard(this);
  TraceCtx ctx(kDummySrc, fn);
  return guardCall(ctx, E_FAIL, [&] {
    if (pUsesExtension == nullptr) return nullArgument(fn);
    CComQIPtr<IMC_ErrorDisplayExt> display(m_errorDisplay.getInterface());
    if (!display) return S_OK;
    return callTraced(kDummySrc, fn, "spIErrDispExt->isUsingExtension(pUsesExtension)",
                      [&] { return display->isUsingExtension(pUsesExtension); });
  });
}

STDMETHODIMP CProcessProgressDummy::processProgress(SHORT, BSTR) { return S_OK; }

STDMETHODIMP CProcessProgressDummy::processFinished(DWORD dwRet) {
  constexpr const char* fn = "CProcessProgressDummy::processFinished";
  CSmartFreeMemChecker guard(this);
  TraceCtx ctx(kDummySrc, fn);
  return guardCall(ctx, E_FAIL, [&] {
    DWORD expected = 0;
    m_result.compare_exchange_strong(expected, dwRet);  // the first non-zero result stays
    if (!SetEvent(m_finishedEvent.get())) {
      traceAt(kDummySrc, fn, TRACE_ERROR, __LINE__, "Failed to call SetEvent!");
      return E_FAIL;
    }
    return S_OK;
  });
}

STDMETHODIMP CProcessProgressDummy::canContinue(BOOL* pbContinue) {
  if (pbContinue == nullptr) return nullArgument("CProcessProgressDummy::canContinue");
  *pbContinue = TRUE;
  return S_OK;
}

STDMETHODIMP CProcessProgressDummy::getProcessHandlingFlag1(BOOL* pbFlag) {
  if (pbFlag == nullptr) return nullArgument("CProcessProgressDummy::getProcessHandlingFlag1");
  *pbFlag = m_flag1 ? TRUE : FALSE;
  return S_OK;
}

STDMETHODIMP CProcessProgressDummy::getProcessHandlingFlag2(BOOL* pbFlag) {
  if (pbFlag == nullptr) return nullArgument("CProcessProgressDummy::getProcessHandlingFlag2");
  *pbFlag = m_flag2 ? TRUE : FALSE;
  return S_OK;
}
