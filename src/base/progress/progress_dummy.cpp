/*
 * Implements a progress sink whose calls fall into three groups. Message calls fetch the display
 * from its holder afresh, query it for the interface they need and return S_OK when there is none.
 * The questions about continuing and the two flags are answered by the object itself.
 * processFinished stores the result and then sets the event, while wait blocks on the event and
 * then reads the result, so the store has to stay ahead of the signal.
 */
#include "base/progress/progress_dummy.h"

#include "base/progress/progress_impl.h"
#include "base/progress/progress_trace.h"
#include "co/trace/com_frame.h"
#include "platform/window.h"

using progress_detail::callTraced;
using progress_detail::traceAt;

namespace {
constexpr const char* kDummySrc = ".\\ProgressDummy";

// The frame of the forwarding methods: the outputs are the display's to write, left alone
// without one.
ComFrame<> dummyFrame(const char* function, std::initializer_list<ComOut> outputs) {
  ComFrame<> frame{.function = function, .resultRequired = false, .source = kDummySrc, .zero = ComZero::None};
  frame.takeSlots(outputs);
  return frame;
}

// The frame of the methods that answer from the object itself: no memory checker.
ComFrame<> answerFrame(const char* function, BOOL* answer) {
  ComFrame<> frame = dummyFrame(function, {answer});
  frame.guardMemory = false;
  return frame;
}
}  // namespace

CProcessProgressDummy::CProcessProgressDummy() : m_tracer("CProcessProgressDummy") {
  // Manual-reset and initially unsignalled: once processFinished has set it, it stays set, and
  // later calls of wait return at once. A constructor cannot return an error, so a null handle is
  // left for FinalConstruct to report.
  m_finishedEvent.reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
}

CProcessProgressDummy::~CProcessProgressDummy() {
  m_finishedEvent.reset();
  m_errorDisplay.setInterface(nullptr);
  m_spIUnkMarshaler.Release();
}

HRESULT CProcessProgressDummy::FinalConstruct() {
  if (m_finishedEvent == nullptr) return E_OUTOFMEMORY;
  // The COM map answers IID_IMarshal with this aggregated marshaler, which lets other apartments
  // of the same process call the object directly instead of through a proxy.
  return createFreeThreadedMarshaler(GetControllingUnknown(), m_spIUnkMarshaler, kDummySrc,
                                     "CProcessProgressDummy::FinalConstruct");
}

void CProcessProgressDummy::FinalRelease() {
  releaseFreeThreadedMarshaler(m_spIUnkMarshaler, kDummySrc, "CProcessProgressDummy::FinalRelease");
}

void CProcessProgressDummy::setErrorDisplayIf(IUnknown* display) {
  // The method returns nothing, so a failure shows only in the trace.
  if (!m_errorDisplay.setInterface(display))
    traceAt(kDummySrc, "CProcessProgressDummy::setErrorDisplayIf", TRACE_ERROR, __LINE__, "Failed to call setInterface");
}

CComPtr<IUnknown> CProcessProgressDummy::getErrorDisplayIf() { return m_errorDisplay.getInterface(); }

DWORD CProcessProgressDummy::wait() {
  // The zero-timeout test skips the message loop when the event is already set. Otherwise the loop
  // keeps dispatching, so that an apartment thread can still serve incoming COM calls while it
  // waits.
  if (WaitForSingleObject(m_finishedEvent.get(), 0) != WAIT_OBJECT_0) AtlWaitWithMessageLoop(m_finishedEvent.get());
  return m_result.load();
}

STDMETHODIMP CProcessProgressDummy::showMsg(BSTR pMsg, DWORD msgType, DWORD dwHlpId, BSTR pHlpFileName) {
  constexpr const char* fn = "CProcessProgressDummy::showMsg";
  return comFrame(this, dummyFrame(fn, {}), [&]() -> HRESULT {
    // The smart pointer holds its own reference during the call, so replacing the display
    // meanwhile does not pull it away. It is null both when no display is set and when the display
    // does not offer IMC_ErrorDisplay.
    CComQIPtr<IMC_ErrorDisplay> display(m_errorDisplay.getInterface());
    if (!display) return S_OK;
    return callTraced(kDummySrc, fn, "spIErrDisp->showMsg(pMsg, msgType, dwHlpId, pHlpFileName)",
                      [&] { return display->showMsg(pMsg, msgType, dwHlpId, pHlpFileName); });
  });
}

STDMETHODIMP CProcessProgressDummy::getMsgMode(DWORD* pmode, BOOL* warntoerr) {
  constexpr const char* fn = "CProcessProgressDummy::getMsgMode";
  return comFrame(this, dummyFrame(fn, {pmode, warntoerr}), [&]() -> HRESULT {
    CComQIPtr<IMC_ErrorDisplay> display(m_errorDisplay.getInterface());
    if (!display) return S_OK;
    return callTraced(kDummySrc, fn, "spIErrDisp->getMsgMode(pmode, warntoerr)",
                      [&] { return display->getMsgMode(pmode, warntoerr); });
  });
}

STDMETHODIMP CProcessProgressDummy::showMsgExt(ErrorDisplayMsgInfo msgInfo) {
  constexpr const char* fn = "CProcessProgressDummy::showMsgExt";
  return comFrame(this, dummyFrame(fn, {}), [&]() -> HRESULT {
    // Needs the extended interface: a display that offers only IMC_ErrorDisplay receives nothing
    // from this method.
    CComQIPtr<IMC_ErrorDisplayExt> display(m_errorDisplay.getInterface());
    if (!display) return S_OK;
    return callTraced(kDummySrc, fn, "spIErrDispExt->showMsgExt(msgInfo)", [&] { return display->showMsgExt(msgInfo); });
  });
}

STDMETHODIMP CProcessProgressDummy::isUsingExtension(BOOL* pUsesExtension) {
  // Traces of this method carry the name getUsesExtension, so search for that name.
  constexpr const char* fn = "CProcessProgressDummy::getUsesExtension";
  return comFrame(this, dummyFrame(fn, {pUsesExtension}), [&]() -> HRESULT {
    CComQIPtr<IMC_ErrorDisplayExt> display(m_errorDisplay.getInterface());
    if (!display) return S_OK;
    return callTraced(kDummySrc, fn, "spIErrDispExt->isUsingExtension(pUsesExtension)",
                      [&] { return display->isUsingExtension(pUsesExtension); });
  });
}

STDMETHODIMP CProcessProgressDummy::processProgress(SHORT, BSTR) { return S_OK; }

STDMETHODIMP CProcessProgressDummy::processFinished(DWORD dwRet) {
  constexpr const char* fn = "CProcessProgressDummy::processFinished";
  return comFrame(this, dummyFrame(fn, {}), [&]() -> HRESULT {
    DWORD expected = 0;
    // Stores dwRet only while the result is still 0. Calls with 0, 5 and 7 leave 5: the first
    // swaps 0 for 0, the second stores 5, the third finds 5 and changes nothing.
    m_result.compare_exchange_strong(expected, dwRet);  // the first non-zero result stays
    if (!SetEvent(m_finishedEvent.get())) {
      traceAt(kDummySrc, fn, TRACE_ERROR, __LINE__, "Failed to call SetEvent!");
      return E_FAIL;
    }
    return S_OK;
  });
}

STDMETHODIMP CProcessProgressDummy::canContinue(BOOL* pbContinue) {
  return comFrame(this, answerFrame("CProcessProgressDummy::canContinue", pbContinue), [&] {
    *pbContinue = TRUE;
    return S_OK;
  });
}

// The setters can only raise the flags and nothing clears them, so each answer changes at most
// once, from FALSE to TRUE.
STDMETHODIMP CProcessProgressDummy::getProcessHandlingFlag1(BOOL* pbFlag) {
  return comFrame(this, answerFrame("CProcessProgressDummy::getProcessHandlingFlag1", pbFlag), [&] {
    *pbFlag = m_flag1 ? TRUE : FALSE;
    return S_OK;
  });
}

STDMETHODIMP CProcessProgressDummy::getProcessHandlingFlag2(BOOL* pbFlag) {
  return comFrame(this, answerFrame("CProcessProgressDummy::getProcessHandlingFlag2", pbFlag), [&] {
    *pbFlag = m_flag2 ? TRUE : FALSE;
    return S_OK;
  });
}
