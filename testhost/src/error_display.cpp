/*
 * Records the messages sent to a COM error display and answers its mode queries with values set
 * beforehand. The COM methods of CRecordingErrorDisplay pass straight through to MessageRecorder,
 * where m_recordMutex guards the message list, the answers and the query count. Setters and
 * readers take the same mutex, so they may run while calls arrive on other threads.
 */
#include "testhost/error_display.h"

#include "platform/com_runtime.h"
#include "platform/wintime.h"

namespace testhost {

// SysStringLen gives the stored length, so text after an embedded null is kept; a null BSTR
// becomes an empty string.
std::u16string textOf(BSTR text) { return text == nullptr ? std::u16string() : std::u16string(text, SysStringLen(text)); }

std::vector<ShownMessage> MessageRecorder::messages() const {
  std::lock_guard lock(m_recordMutex);
  return m_messages;
}

void MessageRecorder::setMsgMode(DWORD mode, BOOL warnToErr) {
  std::lock_guard lock(m_recordMutex);
  m_mode = mode;
  m_warnToErr = warnToErr;
}

void MessageRecorder::setUsesExtension(BOOL usesExtension) {
  std::lock_guard lock(m_recordMutex);
  m_usesExtension = usesExtension;
}

unsigned MessageRecorder::getMsgModeCalls() const {
  std::lock_guard lock(m_recordMutex);
  return m_getMsgModeCalls;
}

HRESULT MessageRecorder::recordShowMsg(BSTR pMsg, DWORD msgType, DWORD dwHlpId, BSTR pHlpFileName) {
  ShownMessage m;
  m.type = msgType;
  m.helpId = dwHlpId;
  m.text = textOf(pMsg);
  m.helpFile = textOf(pHlpFileName);
  m.threadId = GetCurrentThreadId();
  // The record is built before locking, so the string copies don't hold up other threads.
  std::lock_guard lock(m_recordMutex);
  m_messages.push_back(std::move(m));
  return S_OK;
}

HRESULT MessageRecorder::recordShowMsgExt(const ErrorDisplayMsgInfo& msgInfo) {
  ShownMessage m;
  m.extended = true;
  m.type = msgInfo.msgType;
  m.helpId = msgInfo.dwHlpId;
  // The strings are copied because the record outlives the call that lent the BSTRs.
  m.text = textOf(msgInfo.msg);
  m.helpFile = textOf(msgInfo.hlpFileName);
  m.lineNo = msgInfo.lineNo;
  m.msgNumber = msgInfo.msgNumber;
  m.relLine = msgInfo.relLine;
  for (int i = 0; i < 4; ++i) m.context[i] = msgInfo.context[i];
  m.objectName = textOf(msgInfo.objectName);
  m.threadId = GetCurrentThreadId();
  std::lock_guard lock(m_recordMutex);
  m_messages.push_back(std::move(m));
  return S_OK;
}

HRESULT MessageRecorder::answerMsgMode(DWORD* pmode, BOOL* warntoerr) {
  if (pmode == nullptr || warntoerr == nullptr) return E_POINTER;
  std::lock_guard lock(m_recordMutex);
  // A call with a null pointer has already returned, so it isn't counted.
  ++m_getMsgModeCalls;
  *pmode = m_mode;
  *warntoerr = m_warnToErr;
  return S_OK;
}

HRESULT MessageRecorder::answerUsesExtension(BOOL* pUsesExtension) {
  if (pUsesExtension == nullptr) return E_POINTER;
  std::lock_guard lock(m_recordMutex);
  *pUsesExtension = m_usesExtension;
  return S_OK;
}

// Aggregates the free-threaded marshaler, which lets threads of other apartments in this process
// call the object directly instead of through a proxy. A second call keeps the first marshaler and
// returns S_FALSE, which still passes SUCCEEDED.
HRESULT CRecordingErrorDisplay::makeFreeThreaded() {
  if (m_spUnkMarshaler) return S_FALSE;
  return CoCreateFreeThreadedMarshaler(GetControllingUnknown(), &m_spUnkMarshaler.p);
}

STDMETHODIMP CRecordingErrorDisplay::showMsg(BSTR pMsg, DWORD msgType, DWORD dwHlpId, BSTR pHlpFileName) {
  return recordShowMsg(pMsg, msgType, dwHlpId, pHlpFileName);
}
STDMETHODIMP CRecordingErrorDisplay::getMsgMode(DWORD* pmode, BOOL* warntoerr) {
  return answerMsgMode(pmode, warntoerr);
}
STDMETHODIMP CRecordingErrorDisplay::showMsgExt(ErrorDisplayMsgInfo msgInfo) { return recordShowMsgExt(msgInfo); }
STDMETHODIMP CRecordingErrorDisplay::isUsingExtension(BOOL* pUsesExtension) {
  return answerUsesExtension(pUsesExtension);
}

}  // namespace testhost
