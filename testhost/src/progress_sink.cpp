/*
 * Records progress and finish reports and lets a waiting thread know when the work is done.
 * Reports arrive through the COM methods on whichever thread makes them and are stored under
 * m_recordMutex; the plain getters return copies. processFinished also signals m_finished, on
 * which the two wait methods wait, so FinalConstruct must have created that event first.
 */
#include "testhost/progress_sink.h"

#include "platform/com_runtime.h"
#include "platform/sync.h"
#include "platform/wintime.h"

namespace testhost {

HRESULT CRecordingProgress::FinalConstruct() {
  // Manual reset and not signaled at first: once processFinished has set it, later waits succeed
  // at once, however many threads wait.
  m_finished.reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  return m_finished == nullptr ? E_OUTOFMEMORY : S_OK;
}

void CRecordingProgress::FinalRelease() {
  m_spUnkMarshaler.Release();
  m_nativeCallback.Release();
  m_finished.reset();
}

HRESULT CRecordingProgress::makeFreeThreaded() {
  // A second marshaler would overwrite the raw pointer passed below and leak the first.
  if (m_spUnkMarshaler) return S_FALSE;
  return CoCreateFreeThreadedMarshaler(GetControllingUnknown(), &m_spUnkMarshaler.p);
}

void CRecordingProgress::setCanContinue(BOOL canContinue) {
  std::lock_guard lock(m_recordMutex);
  m_canContinue = canContinue;
}

void CRecordingProgress::setNativeCallback(IUnknown* callback) {
  CComPtr<IUnknown> old;  // released outside the lock
  std::lock_guard lock(m_recordMutex);
  old = std::move(m_nativeCallback);
  m_nativeCallback = callback;
}

std::vector<ProgressReport> CRecordingProgress::progress() const {
  std::lock_guard lock(m_recordMutex);
  return m_progress;
}

std::vector<DWORD> CRecordingProgress::finishedResults() const {
  std::lock_guard lock(m_recordMutex);
  return m_finishedResults;
}

unsigned CRecordingProgress::canContinueCalls() const {
  std::lock_guard lock(m_recordMutex);
  return m_canContinueCalls;
}

std::vector<DWORD> CRecordingProgress::nativeCallbackKinds() const {
  std::lock_guard lock(m_recordMutex);
  return m_nativeKinds;
}

bool CRecordingProgress::waitFinished(DWORD milliseconds) const {
  return WaitForSingleObject(m_finished.get(), milliseconds) == WAIT_OBJECT_0;
}

// In a single-threaded apartment CoWaitForMultipleHandles keeps serving incoming COM calls while
// it waits, so reports that must be delivered to this very thread can arrive. waitFinished would
// hold them up.
bool CRecordingProgress::waitFinishedDispatching(DWORD milliseconds) const {
  HANDLE handle = m_finished.get();
  DWORD index = 0;
  return CoWaitForMultipleHandles(0, milliseconds, 1, &handle, &index) == S_OK;
}

STDMETHODIMP CRecordingProgress::showMsg(BSTR pMsg, DWORD msgType, DWORD dwHlpId, BSTR pHlpFileName) {
  return recordShowMsg(pMsg, msgType, dwHlpId, pHlpFileName);
}
STDMETHODIMP CRecordingProgress::getMsgMode(DWORD* pmode, BOOL* warntoerr) { return answerMsgMode(pmode, warntoerr); }
STDMETHODIMP CRecordingProgress::showMsgExt(ErrorDisplayMsgInfo msgInfo) { return recordShowMsgExt(msgInfo); }
STDMETHODIMP CRecordingProgress::isUsingExtension(BOOL* pUsesExtension) { return answerUsesExtension(pUsesExtension); }

STDMETHODIMP CRecordingProgress::processProgress(SHORT nPercent, BSTR pMsg) {
  ProgressReport r;
  r.percent = nPercent;
  r.hasText = pMsg != nullptr;
  r.text = textOf(pMsg);
  r.threadId = GetCurrentThreadId();
  std::lock_guard lock(m_recordMutex);
  m_progress.push_back(std::move(r));
  return S_OK;
}

STDMETHODIMP CRecordingProgress::processFinished(DWORD dwRet) {
  {
    std::lock_guard lock(m_recordMutex);
    m_finishedResults.push_back(dwRet);
  }
  // Signaled after the result is stored, so a thread woken by the event finds it in
  // finishedResults.
  SetEvent(m_finished.get());
  return S_OK;
}

STDMETHODIMP CRecordingProgress::canContinue(BOOL* pbContinue) {
  if (pbContinue == nullptr) return E_POINTER;
  std::lock_guard lock(m_recordMutex);
  ++m_canContinueCalls;
  *pbContinue = m_canContinue;
  return S_OK;
}

STDMETHODIMP CRecordingProgress::getNativeCallback(DWORD dwKind, IUnknown** ppCallback) {
  if (ppCallback == nullptr) return E_POINTER;
  *ppCallback = nullptr;
  std::lock_guard lock(m_recordMutex);
  m_nativeKinds.push_back(dwKind);
  // The kind is already logged, so refused kinds show up in nativeCallbackKinds too.
  if (dwKind != kNativeCallbackProgress) return E_FAIL;
  // Without a set callback the object offers itself.
  IUnknown* callback = m_nativeCallback ? m_nativeCallback.p : GetUnknown();
  callback->AddRef();
  *ppCallback = callback;
  return S_OK;
}

}  // namespace testhost
